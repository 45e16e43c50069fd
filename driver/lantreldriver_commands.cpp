// Commands of the controller's command block, coil actions, module addressing,
// module readings and the firmware transfer.
#include "lantreldriver.h"

#include <QModbusReply>

using namespace LantrelProtocol;

namespace {

// Register 52 states in which the command block takes a new command.
bool commandBlockReady(quint16 state)
{
    // VOID, REDY and ERR all accept a new command, so a block left in error by an earlier command
    // does not hold up the next one.
    return state == STATE_VOID || state == STATE_REDY || state == STATE_ERR;
}

// While the block reports any of these states the poll step keeps re-reading register 52 instead
// of judging the result.
bool commandBlockBusy(quint16 state)
{
    return state == STATE_BUSY || state == STATE_FULL || state == STATE_SEND;
}

// Builds the body of a Write Multiple Registers request: start, register count, byte count, then
// each value big-endian. Example: start 52 with four values gives 00 34 00 04 08 and then 8 data
// bytes. The byte count is a single byte, so at most 127 values fit.
QByteArray writeRegistersPayload(quint16 start, const QVector<quint16> &values)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << start << quint16(values.size()) << quint8(values.size() * 2);
    for (quint16 v : values)
        out << v;
    return payload;
}

// Write File Record of record 500 of file 10 (the module named) together with
// the module command record of file 27.
QByteArray moduleCommandPayload(const Konfig_Section_t &module, const Command_Record_t &command)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    // Byte count of the two sub-requests: each has a 7-byte header (reference type, file, record,
    // length), so 7 + 16 module bytes + 7 + 6 command bytes = 36.
    out << quint8(36);
    // Reference type 6 and a length of 8 registers; the module record therefore has to stream as
    // exactly 16 bytes, which moduleFromPayload also relies on.
    out << quint8(6) << quint16(10) << quint16(500) << quint16(8) << module;
    out << quint8(6) << quint16(27) << quint16(0) << quint16(3) << command;
    return payload;
}

// Recovers the module record from a payload built by moduleCommandPayload by skipping its 8
// leading bytes (byte count, reference type, file, record, length). A payload shorter than 24
// bytes yields a default-constructed record.
Konfig_Section_t moduleFromPayload(const QByteArray &payload)
{
    Konfig_Section_t module;
    if (payload.size() < 8 + 16)
        return module;
    QDataStream in(payload);
    in.setByteOrder(QDataStream::BigEndian);
    in.skipRawData(8);
    in >> module;
    return module;
}

// First poll of a command after its write, by code.
qint64 firstPollDelay(quint16 code, quint8 target)
{
    // The returned delay is added to now before the first poll; 0 means poll at once. SAVE_PROG
    // waits longer for targets above 2, whose polls also report progress.
    switch (code) {
    case MOV_SETT_SECT:
    case RD_SETT_SECT:
    case SET_MOD_DEF:
        return 9000;
    case WR_KONF_REG:
        return 7000;
    case LOAD_PROG:
        return 3500;
    case MOVE_PROG:
        return 1800;
    case SAVE_PROG:
        return target > 2 ? 500 : 200;
    default:
        return 0;
    }
}

// Firmware bodies are written to files 0x8000 to 0x80FF; each chunk item
// counts in 16-bit group fields.
const qint64 kFirmwareChunk = 128;
// 256 files of 65536 record numbers each: the high bits of a byte offset select file 0x8000 plus n
// and the low 16 bits give the record, so a body must stay below 16 MiB.
const qint64 kFirmwareMaxSize = 0x100 * 0x10000;
// The chunk number and chunk count travel as 16-bit group fields, so at most 0xFFFF chunks are
// allowed.
const qint64 kFirmwareMaxChunks = 0xFFFF;

} // namespace

void LantrelDriver::saveConfigToFlash()
{
    executeCommand(WR_KONF_REG, 0, 63);
}

void LantrelDriver::restoreConfigFromFlash()
{
    // Remembered so that a successful RD_KONF_REG reverts the current address to the saved one,
    // and a successful WR_KONF_REG instead makes the current one the saved one.
    addressChangePending = serverAddress != savedServerAddress;
    // The IP address is tracked only for connection type 0.
    if (connectionType == 0)
        ipChangePending = deviceIp != savedDeviceIp;
    executeCommand(RD_KONF_REG, 0, 63);
}

void LantrelDriver::eraseFlash()
{
    executeCoilCommand(5);
}

void LantrelDriver::setDefaults()
{
    executeCoilCommand(3);
}

void LantrelDriver::rebootController()
{
    executeCoilCommand(2);
}

// Queues one command as a group of up to three steps: wait until register 52 accepts a command,
// write registers 52 to 55 with {0, code, dev_addr, count}, then poll four registers from 52. The
// last two arguments of enqueue are the step index and the group size.
void LantrelDriver::executeCommand(ushort cmd_code, ushort dev_addr, ushort count)
{
    quint16 size = 3;
    if (cmd_code == SAVE_PROG) {
        // Set here for the queued job; the write step reads it again from its own payload, so
        // another SAVE_PROG queued meanwhile cannot change the target of this one.
        firmwareTarget = quint8(dev_addr & 0xFF);
        if (firmwareTarget == 2)
            size = 2;   // the controller restarts: nothing to poll
    }
    enqueue(REQ_CMD_WAIT_READY, 3, readRegistersPayload(52, 1), cmd_code, -1, 1, size);
    enqueue(REQ_CMD_WRITE, 16, writeRegistersPayload(52, {0, cmd_code, dev_addr, count}),
            cmd_code, -1, 2, size);
    if (size == 3)
        enqueue(REQ_CMD_POLL, 3, readRegistersPayload(52, 4), cmd_code, -1, 3, size);
}

void LantrelDriver::executeCommand(ushort cmd_code, ushort dev_addr)
{
    executeCommand(cmd_code, dev_addr, 0);
}

void LantrelDriver::executeCommand(ushort cmd_code)
{
    executeCommand(cmd_code, 0, 0);
}

void LantrelDriver::setControllerSerial(ushort prod_year, ushort serial_no, ushort pcb_ver)
{
    // Writes five registers from 60 in one request with no poll step; completion is reported when
    // the write is acknowledged.
    enqueue(REQ_SET_CONTROLLER_SERIAL, 16,
            writeRegistersPayload(60, {prod_year, serial_no, BOS_LIN, pcb_ver, SET_CTRL_SERIAL}),
            SET_CTRL_SERIAL);
}

void LantrelDriver::setModuleAddressSerial(uchar mod_type, uint serial_no, ushort line_addr, bool set_serial)
{
    // Only these four module types are addressed. Any other type is answered at once with a
    // failure on the signal that matches the job: commandCompleted for a serial change,
    // moduleAddressChanged for an address change.
    if (mod_type != SECT_MVV && mod_type != SECT_ACCI && mod_type != SECT_ACC && mod_type != SECT_MKZ) {
        if (set_serial)
            emit commandCompleted(SET_MOD_SERIAL, false);
        else
            emit moduleAddressChanged(false);
        return;
    }
    const quint16 cmd = set_serial ? SET_MOD_SERIAL : WR_ADDR_SECT;
    // The expectations of an address job travel in its own write request and
    // are taken when that write is acknowledged, so a second job queued
    // meanwhile cannot overwrite them.
    Konfig_Section_t module;
    module.SerialNo = serial_no;
    module.LineAddr = line_addr;
    module.DeviceType = mod_type;
    Command_Record_t command;
    command.Command = quint8(cmd);
    command.Address = line_addr;
    enqueue(REQ_CMD_WAIT_READY, 3, readRegistersPayload(52, 1), cmd, -1, 1, 3);
    // Function 21 is Write File Record: the module record and the command record go out in a
    // single request.
    enqueue(REQ_CMD_WRITE, 21, moduleCommandPayload(module, command), cmd, -1, 2, 3);
    enqueue(REQ_CMD_POLL, 3, readRegistersPayload(52, 4), cmd, -1, 3, 3);
}

void LantrelDriver::getModuleAddress(uint serial_no)
{
    queueIdentityRequest(serial_no, false);
}

// Five-step group: wait until the block is ready, write CMD_EN_RID_ID for the serial, poll, write
// REP_ID_SECT, poll. A successful final poll inserts a record 500 read right behind itself.
void LantrelDriver::queueIdentityRequest(quint32 serial_no, bool next)
{
    Konfig_Section_t module;
    module.SerialNo = serial_no;
    Command_Record_t enable;
    enable.Command = CMD_EN_RID_ID;
    Command_Record_t identify;
    identify.Command = REP_ID_SECT;
    const QList<DriverRequest> items = {
        {REQ_CMD_WAIT_READY, 3, readRegistersPayload(52, 1), nullptr, CMD_EN_RID_ID, -1, 1, 5},
        {REQ_CMD_WRITE, 21, moduleCommandPayload(module, enable), nullptr, CMD_EN_RID_ID, -1, 2, 5},
        {REQ_CMD_POLL, 3, readRegistersPayload(52, 4), nullptr, CMD_EN_RID_ID, -1, 3, 5},
        {REQ_CMD_WRITE, 21, moduleCommandPayload(module, identify), nullptr, REP_ID_SECT, -1, 4, 5},
        {REQ_CMD_POLL, 3, readRegistersPayload(52, 4), nullptr, REP_ID_SECT, -1, 5, 5},
    };
    placeItems(items, next);
}

// Items are stored as heap copies in the given order. Example: queue [head, A, B] with next and
// items X, Y gives [head, X, Y, A, B]; without next it gives [head, A, B, X, Y]. On an empty queue
// both cases start at position 0.
void LantrelDriver::placeItems(const QList<DriverRequest> &items, bool next)
{
    // "next": right behind the head item (the one being decoded), so that the
    // steps of one job follow each other with nothing in between.
    int pos = next && !queue.isEmpty() ? 1 : queue.size();
    for (const DriverRequest &item : items)
        queue.insert(pos++, new DriverRequest(item));
}

// answer_owed is true only when called from a REP_ID_SECT poll; the addressing loop passes false.
void LantrelDriver::queueFoundModuleRead(bool answer_owed, bool next)
{
    // expected = 1 marks a read that owes its caller an answer even when
    // no module record comes back.
    placeItems({{REQ_FOUND_MODULE_READ, 20, readFilePayload(10, 500, 8), nullptr, 500,
                 qint16(answer_owed ? 1 : -1), 1, 1}},
               next);
}

void LantrelDriver::getModulesFwVersion()
{
    // Reads the 500 records of file 30 in pages of at most 120. Starts are 0, 120, 240, 360 and
    // 480, and the lengths are 120, 120, 120, 120 and 20. Each request is tagged with its start
    // record.
    for (quint16 r = 0; r < 500; r += 120)
        enqueue(REQ_MODULES_FW_VERSION, 20, readFilePayload(30, r, quint16(qMin(120, 500 - r))), r);
}

void LantrelDriver::getModulesSupplyVoltage()
{
    for (quint16 r = 0; r < 500; r += 120)
        enqueue(REQ_MODULES_SUPPLY_VOLTAGE, 20, readFilePayload(22, r, quint16(qMin(120, 500 - r))), r);
}

// Splits the body into 128-byte Write File Record items. Example: 300 bytes give m = 3 chunks at
// offsets 0, 128 and 256, with lengths 128, 128 and 44, carrying 64, 64 and 22 registers.
void LantrelDriver::uploadFirmware(QByteArray fw_body)
{
    const qint64 n = fw_body.size();
    const qint64 m = (n + kFirmwareChunk - 1) / kFirmwareChunk;
    // Empty, too large or too many chunks: the upload is refused with a log line and a failure
    // signal, and nothing is queued.
    if (n == 0 || n >= kFirmwareMaxSize || m > kFirmwareMaxChunks) {
        emit writeToLog(QStringLiteral("Недопустимый размер файла прошивки: %1 байт").arg(n));
        emit firmwareUploadCompleted(false);
        return;
    }
    for (qint64 k = 1; k <= m; ++k) {
        const qint64 offset = kFirmwareChunk * (k - 1);
        const int length = int(qMin(kFirmwareChunk, n - offset));
        const quint16 registers = quint16((length + 1) / 2);
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::BigEndian);
        // Byte count = register bytes + 7 header bytes, e.g. 64 registers give 135. The file is
        // 0x8000 plus offset >> 16 and the record is the low 16 bits of the byte offset.
        out << quint8(registers * 2 + 7) << quint8(6) << quint16(0x8000 + (offset >> 16))
            << quint16(offset & 0xFFFF) << registers;
        payload.append(fw_body.constData() + offset, length);
        // An odd last chunk is padded to the whole register it announces.
        if (length % 2)
            payload.append('\0');
        // k and m are the step index and group size, so a failed chunk fails the rest of the
        // upload group.
        enqueue(REQ_FIRMWARE_CHUNK, 21, payload, LOAD_PROG, -1, quint16(k), quint16(m));
    }
}

void LantrelDriver::enableUseMagneticSensor(bool yes)
{
    useMagneticSensor = yes;
}

// Stopping runs in stages: a fresh line status read; if the line is on, coil 1 is written; once
// the coil read confirms it, the line status is re-read about every 1800 until the line is off,
// flag bit 0 is set, or 500 reads have passed.
void LantrelDriver::stopLinePolling()
{
    // Decide on a line status read now, not on the last one monitoring saw.
    if (linePollStopCheck || waitLinePollStop)
        return;   // a stop is already running; its answer serves this call too
    linePollStopCancelled = false;
    linePollStopCheck = true;
    getLineStatus();
}

// Clears every stage; a coil 1 confirmation that arrives afterwards sees linePollStopCancelled and
// starts no waiting.
void LantrelDriver::cancelLinePollStop()
{
    linePollStopCancelled = true;
    linePollStopCheck = false;
    waitLinePollStop = false;
    linePollStopReads = 0;
}

// readBack is the coil read to confirm the action: the coil itself, except coil 2, which is
// confirmed on coil 10. expected is the value that means "not yet": coils 3 and 5 wait until their
// coil reads 0, while coils 1 and 2 wait until the read coil is 1.
void LantrelDriver::executeCoilCommand(quint16 coil)
{
    const quint16 readBack = coil == 2 ? 10 : coil;
    const qint16 expected = (coil == 3 || coil == 5) ? 1 : 0;
    // Coil write 0xFF00 sets the coil on; the wait-ready step gives the block a chance to finish a
    // running command first.
    enqueue(REQ_CMD_WAIT_READY, 3, readRegistersPayload(52, 1), quint16(coil + 127), -1, 1, 3);
    enqueue(REQ_COIL_WRITE, 5, writeRegisterPayload(coil, 0xFF00), coil, -1, 2, 3);
    enqueue(REQ_COIL_READ, 1, readRegistersPayload(readBack, 1), coil, expected, 3, 3);
}

void LantrelDriver::readCoil10()
{
    // Tagged 2 with expected 0, so it is decoded like the confirmation of a restart: it waits
    // until coil 10 reads 1 and then reports rebootCompleted.
    enqueue(REQ_COIL_READ, 1, readRegistersPayload(10, 1), 2, 0);
}

void LantrelDriver::clearCoil10()
{
    // Tag 10 makes the write acknowledgement ask for a status refresh.
    enqueue(REQ_COIL_WRITE, 5, writeRegisterPayload(10, 0x0000), 10);
}

void LantrelDriver::endLinePollStop(bool ok)
{
    // Does nothing when no stop is running, so the restart paths can call it without emitting
    // linePollStopped.
    if (!linePollStopCheck && !waitLinePollStop)
        return;
    linePollStopCheck = false;
    waitLinePollStop = false;
    linePollStopReads = 0;
    emit linePollStopped(ok);
}

void LantrelDriver::serveLinePollStopWait(qint64 now)
{
    // First stage: the fresh status decides. A line already off ends the stop at once; otherwise
    // coil 1 is written.
    if (linePollStopCheck) {
        linePollStopCheck = false;
        if (lastLineStatus.State != LN_ONN)
            emit linePollStopped(true);
        else
            executeCoilCommand(1);
        return;
    }
    if (!waitLinePollStop)
        return;
    if (lastLineStatus.State != LN_ONN) {
        endLinePollStop(true);
        return;
    }
    // Flag bit 0 while the line is still on ends the stop as failed.
    if (lastLineStatus.Flags & 0x01) {
        endLinePollStop(false);
        return;
    }
    // Counted before the test, so the 500th read without an answer fails the stop.
    if (++linePollStopReads > 499) {
        emit writeToLog(QStringLiteral("Достигнут лимит повторов ожидания завершения"));
        endLinePollStop(false);
        return;
    }
    // One re-read at a time, even when someone else also asked for the line status.
    for (int i = 1; i < queue.size(); ++i) {
        if (queue.at(i)->kind == REQ_LINE_STATUS)
            return;
    }
    nextSendTime = now + 1800;
    getLineStatus();
}

void LantrelDriver::takeFoundModule(const QVector<Konfig_Section_t> &records)
{
    // Only the record 500 read answers a job; see decodeCommandReply.
    if (!addressJobPending)
        return;
    addressJobPending = false;
    // The found record must match all three expectations taken when the address write was
    // acknowledged; an empty result counts as a mismatch.
    const bool match = !records.isEmpty() && records.first().LineAddr == expectedLineAddress
            && records.first().SerialNo == expectedSerial
            && records.first().DeviceType == expectedModuleType;
    emit moduleAddressChanged(match);
}

// Decodes the head item. Branches that return without calling finishRequest leave it in the queue
// with nextSendTime set for the next try; the second argument of finishRequest marks the step as
// failed.
void LantrelDriver::decodeCommandReply(QModbusReply *reply, qint64 now)
{
    if (queue.isEmpty())
        return;
    DriverRequest *item = queue.first();
    const QByteArray data = replyData(reply);
    const quint16 tag = item->tag;

    switch (item->kind) {
    case REQ_CMD_WAIT_READY: {
        if (commandBlockReady(registerAt(data, 0))) {
            pollRetryCount = 0;
            nextSendTime = 0;
            finishRequest(reply, false);
            return;
        }
        // Up to 499 re-reads 20 apart before the command is given up as not accepted.
        if (++pollRetryCount <= 499) {
            nextSendTime = now + 20;
            return;
        }
        pollRetryCount = 0;
        nextSendTime = 0;
        emit writeToLog(QStringLiteral("Достигнут лимит повторов ожидания готовности ЦУ-Л к выполнению команды"));
        failureReason = QStringLiteral("ЦУ-Л не готов к выполнению команды (достигнут лимит повторов ожидания)");
        finishRequest(reply, true);
        return;
    }

    case REQ_CMD_WRITE: {
        // The expectations come from this write's own payload, so an address job queued behind it
        // does not change them.
        if (tag == WR_ADDR_SECT) {
            const Konfig_Section_t module = moduleFromPayload(item->payload);
            expectedModuleType = module.DeviceType;
            expectedLineAddress = module.LineAddr;
            expectedSerial = module.SerialNo;
        }
        // In the 16-function payload, byte 10 is the low byte of dev_addr: 5 header bytes, then
        // the words 0, code and dev_addr.
        if (tag == SAVE_PROG && item->functionCode == 16 && item->payload.size() >= 11) {
            // low byte of dev_addr, register 54 of the written block
            firmwareTarget = quint8(item->payload.at(10));
        }
        // For target 2 the controller restarts and no poll was queued, so completion is told here.
        // The driver then waits 7000 before queuing the restart confirmation read and the
        // controller info read.
        if (tag == SAVE_PROG && firmwareTarget == 2) {
            emit commandCompleted(SAVE_PROG, true);
            reconnectPending = true;
            restartAwaited = true;
            cycleDueMs = 0;
            moduleDataDueMs = 0;
            nextSendTime = now + 7000;
            endLinePollStop(false);
            finishRequest(reply, false);
            readCoil10();
            getControllerInfo();
            return;
        }
        // A delay applies only when a poll step follows this write. Example: MOV_SETT_SECT as step
        // 2 of 3 gives 9000; a last step gives 0.
        const qint64 delay = item->groupIndex < item->groupSize ? firstPollDelay(tag, firmwareTarget) : 0;
        nextSendTime = delay ? now + delay : 0;
        pollRetryCount = 0;
        commandSeenBusy = false;
        finishRequest(reply, false);
        return;
    }

    case REQ_CMD_POLL: {
        const quint16 state = registerAt(data, 0);
        // Every busy read is remembered, because the final state alone cannot tell a finished
        // command from one that never started.
        if (commandBlockBusy(state)) {
            commandSeenBusy = true;
            if (++pollRetryCount > 499) {
                pollRetryCount = 0;
                nextSendTime = 0;
                emit writeToLog(QStringLiteral("Достигнут лимит повторов ожидания завершения выполнения команды"));
                failureReason = QStringLiteral("ЦУ-Л не завершил выполнение команды (достигнут лимит повторов "
                                               "ожидания)");
                finishRequest(reply, true);
                return;
            }
            // MOVE_PROG and SAVE_PROG to targets above 2 report register 55 as progress on every
            // busy read.
            if (tag == MOVE_PROG) {
                emit firmwareMoveProgress(registerAt(data, 3));
                nextSendTime = now + 800;
            } else if (tag == SAVE_PROG && firmwareTarget > 2) {
                emit firmwareUpdateProgress(registerAt(data, 3));
                nextSendTime = now + 500;
            } else if (tag == SAVE_PROG) {
                nextSendTime = now + 200;
            } else {
                nextSendTime = now + 20;
            }
            return;
        }
        pollRetryCount = 0;
        nextSendTime = 0;
        // The count of the read that ends the update is its last report.
        if (tag == SAVE_PROG && firmwareTarget > 2)
            emit firmwareUpdateProgress(registerAt(data, 3));
        // Success is the block's word for this command: seen running since
        // the write, or done and ready. A void block ran nothing (a write
        // that never reached the controller leaves it as it was).
        const bool ok = registerAt(data, 1) == 0 && (commandSeenBusy || state == STATE_REDY);
        // A failed step fails its group: the core emits the one failure
        // signal of the tag and drops the rest of the group.
        if (!ok || (tag == REP_ID_SECT && state != STATE_REDY)) {
            const quint16 result = registerAt(data, 1);
            // The message names the result code when there is one; otherwise REP_ID_SECT means no
            // module answered and any other tag means the command never started.
            failureReason = result != 0 ? QStringLiteral("ЦУ-Л сообщил об ошибке выполнения команды (код %1)").arg(result)
                            : tag == REP_ID_SECT ? QStringLiteral("модуль не ответил")
                                : QStringLiteral("ЦУ-Л не начал выполнение команды");
            failureAnswer = CommandEndFailed;
            finishRequest(reply, true);
            return;
        }
        switch (tag) {
        case REP_ID_SECT:
            nextSendTime = now + 20;
            // The record read goes right behind this poll, ahead of other queued work, and owes
            // the caller an answer even when no record comes back.
            queueFoundModuleRead(true, true);
            break;
        case SET_KONF_SECT:
            emit commandCompleted(tag, true);
            // Switches the driver into addressing mode and stops monitoring; the driver leaves
            // this mode when a restart coil write is acknowledged.
            addressingMode = true;
            cycleDueMs = 0;
            moduleDataDueMs = 0;
            emit monitoringStateChanged(false);
            getLineStatus();
            break;
        case WR_ADDR_SECT:
            // The identity group for the expected serial goes next; its record 500 read then goes
            // to takeFoundModule instead of sensorConfig.
            addressJobPending = true;
            nextSendTime = now + 100;
            queueIdentityRequest(expectedSerial, true);
            break;
        case CMD_EN_RID_ID:
            nextSendTime = now + 20;
            break;
        case WR_KONF_REG:
            emit commandCompleted(tag, true);
            // Flash now holds the current settings, so they become the saved ones.
            if (addressChangePending) {
                savedServerAddress = serverAddress;
                addressChangePending = false;
            }
            if (ipChangePending) {
                savedDeviceIp = deviceIp;
                ipChangePending = false;
            }
            break;
        case RD_KONF_REG:
            emit commandCompleted(tag, true);
            // The controller reloaded its settings from flash, so the driver's copy reverts to the
            // saved address and IP.
            if (addressChangePending) {
                serverAddress = savedServerAddress;
                addressChangePending = false;
                emit deviceAddressChanged(serverAddress);
            }
            if (ipChangePending) {
                deviceIp = savedDeviceIp;
                ipChangePending = false;
            }
            statusRefreshPending = true;
            break;
        case RD_VOLT_SECT:
        case RD_SECT_VER:
            emit commandCompleted(tag, true);
            nextSendTime = now + 1800;
            break;
        case SAVE_PROG:
            emit commandCompleted(tag, true);
            nextSendTime = now + 4000;
            break;
        default:
            emit commandCompleted(tag, true);
            break;
        }
        finishRequest(reply, false);
        return;
    }

    case REQ_COIL_WRITE: {
        // Coils 3 and 5 get 3500 before their confirmation read starts.
        if (tag == 3 || tag == 5) {
            nextSendTime = now + 3500;
        } else if (tag == 2) {
            if (addressingMode) {
                addressingMode = false;
                emit monitoringStateChanged(true);
                addressJobPending = false;
            }
            // A restart invalidates the cached controller and line status; the driver clears them
            // and expects to reconnect after 4000.
            lastControllerStatus = Status_Device_t();
            emit controllerStatus(lastControllerStatus);
            forgetLineStatus();
            reconnectPending = true;
            restartAwaited = true;
            cycleDueMs = 0;
            moduleDataDueMs = 0;
            nextSendTime = now + 4000;
            endLinePollStop(false);
        } else if (tag == 10) {
            // The restart flag is cleared, which the status last seen still
            // has set: the next block is news in full, so that the flag set
            // there again tells another restart.
            statusRefreshPending = true;
        }
        finishRequest(reply, false);
        return;
    }

    case REQ_COIL_READ: {
        // Bit 0 of byte 1 of the reply data holds the coil read; while it equals expected the
        // action is not done yet.
        const int status = quint8(data.at(1)) & 0x01;
        if (status == item->expected) {
            // Told once a wait: the first answer shows the controller is there.
            if (tag == 2 && pollRetryCount == 0)
                emit restartNotYetTold();
            // Up to 499 re-reads 20 apart, the same limit as the command block waits.
            if (++pollRetryCount <= 499) {
                nextSendTime = now + 20;
                return;
            }
            pollRetryCount = 0;
            nextSendTime = 0;
            emit writeToLog(QStringLiteral("Достигнут лимит повторов ожидания завершения"));
            failureReason = QStringLiteral("ЦУ-Л не подтвердил выполнение (достигнут лимит повторов ожидания)");
            finishRequest(reply, true);
            return;
        }
        pollRetryCount = 0;
        nextSendTime = 0;
        switch (tag) {
        case 2:
            emit rebootCompleted(true);
            statusRefreshPending = true;
            emit writeToLog(QStringLiteral("Перезапуск ЦУ-Л - успешно"));
            clearCoil10();
            break;
        case 1:
            if (linePollStopCancelled)
                break;
            // Coil 1 confirmed: the second stage of stopLinePolling begins, with the first status
            // read after 1800.
            waitLinePollStop = true;
            linePollStopReads = 0;
            nextSendTime = now + 1800;
            getLineStatus();
            break;
        case 3:
            emit setDefaultsCompleted(true);
            factoryReconnectPending = true;
            statusRefreshPending = true;
            emit writeToLog(QStringLiteral("Восстановление параметров ЦУ-Л по умолчанию - успешно"));
            break;
        case 5:
            emit eraseFlashCompleted(true);
            factoryReconnectPending = true;
            statusRefreshPending = true;
            emit writeToLog(QStringLiteral("Очистка установок в энергонезависимой памяти ЦУ-Л - успешно"));
            break;
        default:
            break;
        }
        finishRequest(reply, false);
        return;
    }

    case REQ_FOUND_MODULE_READ: {
        // One whole record; a reply without it failed the item before this.
        const QVector<Konfig_Section_t> records = readRecords<Konfig_Section_t>(data, 3, 16, 1);
        // While an address job is pending the record answers that job; otherwise it is published
        // as the sensor configuration of record 500.
        if (addressJobPending)
            takeFoundModule(records);
        else
            emit sensorConfig(500, records);
        finishRequest(reply, false);
        return;
    }

    case REQ_MODULES_FW_VERSION:
    case REQ_MODULES_SUPPLY_VOLTAGE:
        emitPage(item->kind, tag, item->payload, data);
        finishRequest(reply, false);
        return;

    case REQ_FIRMWARE_CHUNK:
        nextSendTime = now + 20;
        // Emitted on the acknowledgement of each chunk.
        emit firmwareUploadCompleted(true);
        finishRequest(reply, false);
        return;

    case REQ_SET_CONTROLLER_SERIAL:
        nextSendTime = now + 20;
        emit commandCompleted(SET_CTRL_SERIAL, true);
        finishRequest(reply, false);
        return;

    default:
        finishRequest(reply, false);
        return;
    }
}

void LantrelDriver::sendAddressModeRequest()
{
    // Step 0 writes REP_ID_SECT straight into the command block with no wait-ready step; step 1
    // reads the state and result registers.
    if (addressingStep == 0)
        sendRequest(16, writeRegistersPayload(52, {0, REP_ID_SECT, 0, 0}));
    else
        sendRequest(3, readRegistersPayload(52, 2));
}

void LantrelDriver::decodeAddressModeReply(QModbusReply *reply, qint64 now)
{
    // The reply answers the request of the step (replyAnswersRequest).
    if (addressingStep == 0) {
        // The write is acknowledged; the first status read follows after 20.
        addressingStep = 1;
        moduleDataDueMs = now + 1000;
        cycleDueMs = now + 20;
        return;
    }
    const QByteArray data = replyData(reply);
    const quint16 state = registerAt(data, 0);
    // Decided only with result 0 and state REDY or VOID; any other combination is read again at
    // the loop interval.
    const bool done = registerAt(data, 1) == 0 && (state == STATE_REDY || state == STATE_VOID);
    if (!done) {
        // Not decided yet: read again at the loop's pace, not the reply's.
        cycleDueMs = now + loopIntervalMs;
        return;
    }
    cycleDueMs = 0;
    addressingStep = 0;
    // VOID ends the step with nothing read, and the next identity command starts from step 0.
    if (state == STATE_REDY)
        queueFoundModuleRead(false, false);   // a module answered
}

void LantrelDriver::deferAddressingPoll(qint64 now)
{
    // While a status read is pending, only the next module data time moves; step 0 moves both
    // times forward by 20.
    if (addressingStep == 1) {
        moduleDataDueMs = now + 1000;
    } else {
        // The identity command goes out when moduleDataDueMs comes: without
        // moving it a refusing controller would get one every pass.
        cycleDueMs = now + 20;
        moduleDataDueMs = now + 20;
    }
}
