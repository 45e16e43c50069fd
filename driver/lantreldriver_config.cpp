/*
 * Builds and queues the Modbus requests that read and write the controller's configuration, then
 * decodes their replies. Single blocks go out as Holding Register reads (function 3), one-register
 * writes (function 6), or Read/Write File Record requests (functions 20/21) whose sub-requests are
 * assembled with the helpers below. Tables are read in pages, each tagged with its first record,
 * and written as runs of consecutive keys packed under the request byte limit. Every queue-head
 * reply passes through takePageAnswer before decodeQueuedReply's per-kind switch; pages held there
 * are emitted later through emitPage.
 */
#include "lantreldriver.h"

#include <QModbusReply>

using namespace LantrelProtocol;

namespace {

// Read File Record / Write File Record limits: a reply carries at most
// 120 registers, a request's byte count is at most 251.
const int maxWriteByteCount = TableLayout::MaxWriteByteCount;
// Each sub-request header adds this much to a request's byte count; appendSubRequestHeader writes
// one byte of reference type and three 16-bit fields.
const int subRequestHeader = TableLayout::SubRequestHeader;
// Reference type 6 is the value Modbus requires in every File Record sub-request.
const quint8 referenceType = 6;

// Returns the same stream so a caller can set the order and keep using the stream; each payload
// built here goes through it so field order on the wire is big-endian.
QDataStream &bigEndian(QDataStream &s)
{
    s.setByteOrder(QDataStream::BigEndian);
    return s;
}

// The length field counts 16-bit registers, not records or bytes.
void appendSubRequestHeader(QDataStream &out, quint16 file_no, quint16 record, quint16 length)
{
    out << referenceType << file_no << record << length;
}

// Records asked for by a Read File Record item: its length field, in records.
int requestedRecords(const QByteArray &payload, int record_size)
{
    // Expects one Read File Record sub-request: byte 0 is the byte count, bytes 6–7 the length in
    // registers. Example: 120 registers with 16-byte records gives 240 / 16 = 15 records. A short
    // payload or a non-positive record size gives 0.
    if (payload.size() < 8 || record_size <= 0)
        return 0;
    const int registers = (quint8(payload.at(6)) << 8) | quint8(payload.at(7));
    return registers * 2 / record_size;
}

} // namespace

// ---------------------------------------------------------------- reads

void LantrelDriver::getControllerInfo()
{
    // Eight holding registers from address 0; REQ_CONTROLLER_INFO unpacks them in
    // decodeQueuedReply.
    enqueue(REQ_CONTROLLER_INFO, 3, readRegistersPayload(0, 8));
}

void LantrelDriver::getControllerClock()
{
    enqueue(REQ_CLOCK_READ, 20, readFilePayload(1, 0, 4));
}

void LantrelDriver::getControllerConfig()
{
    // One request carries four sub-requests (files 3, 4, 8 and 28), so the byte count is four
    // headers with no data. The lengths of 16, 12, 4 and 32 registers match the blocks
    // setControllerConfig writes and the order REQ_CONTROLLER_CONFIG decodes them in.
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    bigEndian(out);
    out << quint8(4 * subRequestHeader);
    appendSubRequestHeader(out, 3, 0, 16);
    appendSubRequestHeader(out, 4, 0, 12);
    appendSubRequestHeader(out, 8, 0, 4);
    appendSubRequestHeader(out, 28, 0, 32);
    enqueue(REQ_CONTROLLER_CONFIG, 20, payload);
}

void LantrelDriver::getNetworkConfig()
{
    enqueue(REQ_NETWORK_CONFIG, 20, readFilePayload(4, 0, 12));
}

void LantrelDriver::getLineConfig()
{
    enqueue(REQ_LINE_CONFIG, 20, readFilePayload(8, 0, 4));
}

void LantrelDriver::getLineStatus()
{
    enqueue(REQ_LINE_STATUS, 20, readFilePayload(7, 0, 2));
}

void LantrelDriver::queueTableRead(int kind, const TableLayout &table)
{
    // Splits the table into pages of at most perRead records, each tagged with its first record.
    // Example: 50 records with perRead 20 give pages at 0 (20 records), 20 (20) and 40 (10). The
    // length is n × registers, so emitPage can recover the record count with requestedRecords.
    for (int first = 0; first < table.records; first += table.perRead) {
        const int n = qMin(table.perRead, table.records - first);
        enqueue(kind, 20, readFilePayload(table.file, quint16(first), quint16(n * table.registers)),
                quint16(first));
    }
}

void LantrelDriver::getSensorsConfig()
{
    // Each getter queues one page per perRead records of its table under its own kind; the replies
    // reach emitPage, which emits the matching signal with the page's first record as tag.
    queueTableRead(REQ_SENSORS_CONFIG, ConfigTables::sensors);
}

void LantrelDriver::getIoModulesConfig()
{
    queueTableRead(REQ_IO_MODULES_CONFIG, ConfigTables::ioModules);
}

void LantrelDriver::getScpModulesConfig()
{
    queueTableRead(REQ_SCP_MODULES_CONFIG, ConfigTables::scpModules);
}

void LantrelDriver::getRelayModulesConfig()
{
    queueTableRead(REQ_RELAY_MODULES_CONFIG, ConfigTables::relayModules);
}

void LantrelDriver::getProcessingConfig()
{
    queueTableRead(REQ_PROCESSING_CONFIG, ConfigTables::processing);
}

void LantrelDriver::getInteractionsConfig()
{
    queueTableRead(REQ_INTERACTIONS_CONFIG, ConfigTables::interactions);
}

// ---------------------------------------------------------------- clock

void LantrelDriver::setControllerClock()
{
    // The payload is filled in when the item is sent.
    enqueue(REQ_CLOCK_WRITE, 21, QByteArray(), 0, -1, 1, 3);
    // Setting register 30 to 64 follows the clock write. The poll that comes next passes 64 as its
    // expected value, which REQ_CLOCK_APPLY_POLL uses as a bit mask.
    enqueue(REQ_CLOCK_APPLY, 6, writeRegisterPayload(30, 64), 0, -1, 2, 3);
    // While every bit of the mask is still set in register 30, decodeQueuedReply reads it again.
    enqueue(REQ_CLOCK_APPLY_POLL, 3, readRegistersPayload(30, 1), 0, 64, 3, 3);
}

QByteArray LantrelDriver::clockWritePayload()
{
    // Local time is read at send time, so the written clock is as fresh as possible.
    const QDateTime now = QDateTime::currentDateTime();
    Clock_Device_t clk;
    // QDate::dayOfWeek counts from 1 for Monday to 7 for Sunday; the year is kept whole in 16
    // bits.
    clk.DayOfWeek = quint8(now.date().dayOfWeek());
    clk.Second = quint8(now.time().second());
    clk.Minute = quint8(now.time().minute());
    clk.Hour = quint8(now.time().hour());
    clk.Day = quint8(now.date().day());
    clk.Month = quint8(now.date().month());
    clk.Year = quint16(now.date().year());

    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    bigEndian(out);
    // One header plus 8 data bytes, which is the 4 registers the header announces for file 5.
    out << quint8(subRequestHeader + 8);
    appendSubRequestHeader(out, 5, 0, 4);
    out << clk;
    return payload;
}

// ---------------------------------------------------------------- writes

void LantrelDriver::setControllerConfig(QByteArray block_id, Konfig_Device_t dev_cfg,
                                        ETH_konf_t net_cfg, Konfig_Line_t line_cfg)
{
    // The block is cut or zero-padded to exactly 64 bytes, filling the 32 registers of file 28's
    // sub-request.
    QByteArray block = block_id.left(64);
    if (block.size() < 64)
        block.append(QByteArray(64 - block.size(), '\0'));

    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    bigEndian(out);
    // Four headers plus the data bytes 32, 24, 8 and 64, which are the register lengths 16, 12, 4
    // and 32 doubled.
    out << quint8(4 * subRequestHeader + 32 + 24 + 8 + 64);
    appendSubRequestHeader(out, 3, 0, 16);
    out << dev_cfg;
    appendSubRequestHeader(out, 4, 0, 12);
    out << net_cfg;
    appendSubRequestHeader(out, 8, 0, 4);
    out << line_cfg;
    appendSubRequestHeader(out, 28, 0, 32);
    out.writeRawData(block.constData(), block.size());
    enqueue(REQ_SET_CONTROLLER_CONFIG, 21, payload);
}

void LantrelDriver::setLineConfig(Konfig_Line_t line_cfg)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    bigEndian(out);
    // A single sub-request for file 8 with its 8 data bytes.
    out << quint8(subRequestHeader + 8);
    appendSubRequestHeader(out, 8, 0, 4);
    out << line_cfg;
    enqueue(REQ_SET_LINE_CONFIG, 21, payload);
}

// Packs the records named by keys into as few Write File Record requests as the byte limit allows.
// Each run of consecutive keys becomes one sub-request, and each request closes when the next
// header and record would not fit. Returns the number of requests queued. An empty key list queues
// nothing, emits writeCompleted(false) and returns 0. Callers pass QMap::keys(), so keys are
// ascending and unique.
int LantrelDriver::queueTableWrite(int kind, quint16 file_no, int record_size, const QList<quint16> &keys,
                                   const std::function<void(QDataStream &, quint16)> &write_record)
{
    if (keys.isEmpty()) {
        emit writeCompleted(false);
        return 0;
    }

    int items = 0;
    QByteArray body;          // sub-requests of the request being built
    // count is the byte count of the request being built, counting the headers of its runs and the
    // records placed so far; it starts with the first run's header.
    int count = subRequestHeader;

    // The run's header names its first key as the record number and gives its length in registers:
    // records × record_size / 2.
    auto closeRun = [&](int first, int last) {
        QDataStream out(&body, QIODevice::WriteOnly | QIODevice::Append);
        bigEndian(out);
        const int records = last - first + 1;
        appendSubRequestHeader(out, file_no, keys.at(first), quint16(records * record_size / 2));
        for (int k = first; k <= last; ++k)
            write_record(out, keys.at(k));
    };
    // The byte count goes first, ahead of the collected sub-requests; the body is then emptied for
    // the next request.
    auto closeRequest = [&](int byte_count) {
        QByteArray payload;
        payload.reserve(body.size() + 1);
        payload.append(char(quint8(byte_count)));
        payload.append(body);
        enqueue(kind, 21, payload);
        body.clear();
        ++items;
    };

    int i = 0;
    while (i < keys.size()) {
        const int runStart = i;
        // next is the byte count once record i is placed.
        int next = count + record_size;
        for (;;) {
            next = count + record_size;
            // The last key closes both its run and its request. Example with 16-byte records and
            // keys 0, 1, 2, 5, where H is the header: keys 0–2 form one run and count reaches H +
            // 48. Key 5 starts a second run in the same request, so count becomes 2H + 48. The
            // request closes with 2H + 64.
            if (i == keys.size() - 1) {
                closeRun(runStart, i);
                closeRequest(next);
                return items;
            }
            // The run grows only when the next key follows on and one more record still fits under
            // the limit.
            if (keys.at(i + 1) == keys.at(i) + 1 && next <= maxWriteByteCount - record_size) {
                count = next;
                ++i;
                continue;
            }
            closeRun(runStart, i);
            break;
        }
        // Another run can share the request if a header and a record still fit; otherwise the
        // request is closed and the next run starts a fresh one.
        if (next <= maxWriteByteCount - subRequestHeader - record_size) {
            count = next + subRequestHeader;
        } else {
            closeRequest(next);
            count = subRequestHeader;
        }
        ++i;
    }
    return items;
}

void LantrelDriver::setSensorsConfig(QMap<quint16, Konfig_Section_t> cfg)
{
    // The lambda reads cfg by reference; queueTableWrite calls it only while building the
    // payloads, before this function returns.
    queueTableWrite(REQ_SET_SENSORS_CONFIG, ConfigTables::sensors.file, 16, cfg.keys(),
                    [&cfg](QDataStream &out, quint16 key) { out << cfg.value(key); });
}

void LantrelDriver::setIoModulesConfig(QMap<quint16, Konfig_MVV_t> cfg)
{
    queueTableWrite(REQ_SET_IO_MODULES_CONFIG, ConfigTables::ioModules.file, 16, cfg.keys(),
                    [&cfg](QDataStream &out, quint16 key) { out << cfg.value(key); });
}

void LantrelDriver::setScpModulesConfig(QMap<quint16, Konfig_MKZ_t> cfg)
{
    queueTableWrite(REQ_SET_SCP_MODULES_CONFIG, ConfigTables::scpModules.file, 16, cfg.keys(),
                    [&cfg](QDataStream &out, quint16 key) { out << cfg.value(key); });
}

void LantrelDriver::setRelayModulesConfig(QMap<quint16, Konfig_Modul_t> cfg, bool update_count)
{
    // Counts the modules whose IPAddr is nonzero. Register 25 gets this count only if at least one
    // write was queued and update_count is set.
    quint16 occupied = 0;
    for (auto it = cfg.cbegin(); it != cfg.cend(); ++it) {
        if (it.value().IPAddr != 0)
            ++occupied;
    }
    const int items = queueTableWrite(REQ_SET_RELAY_MODULES_CONFIG, ConfigTables::relayModules.file, 76, cfg.keys(),
                                      [&cfg](QDataStream &out, quint16 key) { out << cfg.value(key); });
    if (items > 0 && update_count)
        enqueue(REQ_SET_RELAY_MODULES_COUNT, 6, writeRegisterPayload(25, occupied));
}

void LantrelDriver::setProcessingConfig(QMap<quint16, Konfig_Proc_t> cfg)
{
    queueTableWrite(REQ_SET_PROCESSING_CONFIG, ConfigTables::processing.file, 6, cfg.keys(),
                    [&cfg](QDataStream &out, quint16 key) { out << cfg.value(key); });
}

void LantrelDriver::setInteractionsConfig(QMap<quint16, Control_Relay_t> cfg)
{
    queueTableWrite(REQ_SET_INTERACTIONS_CONFIG, ConfigTables::interactions.file, 4, cfg.keys(),
                    [&cfg](QDataStream &out, quint16 key) { out << cfg.value(key); });
}

void LantrelDriver::storeLineCounts(const Konfig_Line_t &line_cfg)
{
    sensorCount = line_cfg.SensorCount;
    ioModuleCount = line_cfg.IoCount;
    scpModuleCount = line_cfg.ScpCount;
    // The sum is truncated to 16 bits. The monitoring cycle sizes its pages with these counts.
    moduleCount = quint16(sensorCount + ioModuleCount + scpModuleCount);
}

// ---------------------------------------------------------------- replies

void LantrelDriver::emitPage(int kind, quint16 tag, const QByteArray &payload, const QByteArray &data)
{
    // Decodes one table page. Records start after three leading reply bytes, and their number
    // comes from the request payload rather than the reply. Both decodeQueuedReply and
    // releaseHeldPages call it; the latter passes the agreed answer.
    switch (kind) {
    case REQ_SENSORS_CONFIG:
        // Only the record 500 read (REQ_FOUND_MODULE_READ) answers a module-address job.
        emit sensorConfig(tag, readRecords<Konfig_Section_t>(data, 3, 16, requestedRecords(payload, 16)));
        break;
    case REQ_IO_MODULES_CONFIG:
        emit ioModuleConfig(tag, readRecords<Konfig_MVV_t>(data, 3, 16, requestedRecords(payload, 16)));
        break;
    case REQ_SCP_MODULES_CONFIG:
        emit scpModuleConfig(tag, readRecords<Konfig_MKZ_t>(data, 3, 16, requestedRecords(payload, 16)));
        break;
    case REQ_RELAY_MODULES_CONFIG:
        emit relayModuleConfig(tag, readRecords<Konfig_Modul_t>(data, 3, 76, requestedRecords(payload, 76)));
        break;
    case REQ_PROCESSING_CONFIG:
        emit processingConfig(tag, readRecords<Konfig_Proc_t>(data, 3, 6, requestedRecords(payload, 6)));
        break;
    case REQ_INTERACTIONS_CONFIG:
        emit interactionsConfig(tag, readRecords<Control_Relay_t>(data, 3, 4, requestedRecords(payload, 4)));
        break;
    case REQ_MODULES_FW_VERSION:
        // No more than 120 values are taken, and never past record 500. Example: tag 480 gives 20
        // values; tag 0 gives 120.
        emit modulesFwVersion(tag, recordValues(data, qMin(120, 500 - int(tag))));
        break;
    case REQ_MODULES_SUPPLY_VOLTAGE:
        emit modulesSupplyVoltage(tag, recordValues(data, qMin(120, 500 - int(tag))));
        break;
    default:
        break;
    }
}

// Replies that do not belong to the queue head are ignored. Most kinds end in finishRequest.
// Command kinds hand the reply to decodeCommandReply, and a clock poll that must read again
// returns without finishing, so its request stays at the head.
void LantrelDriver::decodeQueuedReply(QModbusReply *reply, qint64 now)
{
    if (queue.isEmpty())
        return;
    DriverRequest *head = queue.first();
    if (head->reply != reply)
        return;

    // The reply has the shape of the request (replyAnswersRequest): every
    // record asked for is there.
    const QByteArray data = replyData(reply);
    // A page answer held for checking is not decoded now; the request is finished and its page is
    // emitted only once repeated reads agree.
    if (takePageAnswer(head, data)) {
        finishRequest(reply, false);
        return;
    }
    QDataStream in(data);
    bigEndian(in);

    switch (head->kind) {
    case REQ_CONTROLLER_INFO: {
        quint8 byteCount = 0;
        // The reply is a byte count followed by the eight registers.
        quint16 regs[8] = {};
        in >> byteCount;
        for (quint16 &r : regs)
            in >> r;
        Info_Device_t info;
        info.ProdYear = regs[0];
        info.SerialNo = regs[1];
        info.DeviceType = regs[2];
        info.PCBVer = regs[3];
        info.FwVer = regs[4];
        // Register 6 holds the year; register 5 holds the month in its high byte and the day in
        // its low byte.
        const QDate fwDate(regs[6], regs[5] >> 8, regs[5] & 0xFF);
        // A device of another type only fails the connection attempt; after connecting it is
        // silently ignored. On the first matching reply, connected is emitted before the info. The
        // driver then goes idle with the controller and line status reset.
        if (regs[2] != BOS_LIN && driverMode == MODE_CONNECTING) {
            failConnection(QStringLiteral("Устройство с линейным адресом %1 не является ЦУ-Л (тип устройства %2)")
                               .arg(serverAddress)
                               .arg(regs[2]));
        } else if (regs[2] == BOS_LIN) {
            const bool announcing = driverMode == MODE_CONNECTING;
            if (announcing)
                emit connected();
            emit controllerInfo(info, regs[7], fwDate);
            if (announcing) {
                driverMode = MODE_IDLE;
                lastControllerStatus = Status_Device_t();
                emit controllerStatus(lastControllerStatus);
                forgetLineStatus();
            }
        }
        break;
    }

    case REQ_CLOCK_READ: {
        Clock_Device_t clk;
        // Skips the byte count, the sub-response length and the reference type.
        in.skipRawData(3);
        in >> clk;
        emit controllerDateTime(QDateTime(QDate(clk.Year, clk.Month, clk.Day),
                                          QTime(clk.Hour, clk.Minute, clk.Second)));
        break;
    }

    case REQ_CONTROLLER_CONFIG: {
        Konfig_Device_t dev;
        ETH_konf_t net;
        Konfig_Line_t line;
        in.skipRawData(3);
        in >> dev;
        // The following sub-responses each start with only two bytes: their length and reference
        // type.
        in.skipRawData(2);
        in >> net;
        in.skipRawData(2);
        in >> line;
        in.skipRawData(2);
        QByteArray block(64, '\0');
        in.readRawData(block.data(), block.size());
        emit controllerConfig(block, dev, net, line);
        // Keeps the module counts that size the monitoring pages.
        storeLineCounts(line);
        break;
    }

    case REQ_NETWORK_CONFIG: {
        ETH_konf_t net;
        in.skipRawData(3);
        in >> net;
        emit networkConfig(net);
        break;
    }

    case REQ_LINE_CONFIG: {
        Konfig_Line_t line;
        in.skipRawData(3);
        in >> line;
        emit lineConfig(line);
        storeLineCounts(line);
        break;
    }

    case REQ_LINE_STATUS: {
        Status_Line_t status;
        in.skipRawData(3);
        in >> status;
        lastLineStatus = status;
        emit lineStatus(status);
        // serveLinePollStopWait gets each fresh line status.
        serveLinePollStopWait(now);
        break;
    }

    case REQ_SENSORS_CONFIG:
    case REQ_IO_MODULES_CONFIG:
    case REQ_SCP_MODULES_CONFIG:
    case REQ_RELAY_MODULES_CONFIG:
    case REQ_PROCESSING_CONFIG:
    case REQ_INTERACTIONS_CONFIG:
        emitPage(head->kind, head->tag, head->payload, data);
        break;

    case REQ_SET_CONTROLLER_CONFIG: {
        // The echo equals the request: these are the settings written.
        Konfig_Device_t dev;
        // The echo repeats the request, so 8 bytes cover the byte count and the first 7-byte
        // sub-request header.
        in.skipRawData(8);
        in >> dev;
        // A zero line address is not taken as a new address.
        if (dev.LineAddr != 0 && dev.LineAddr != serverAddress) {
            serverAddress = dev.LineAddr;
            addressChangePending = serverAddress != savedServerAddress;
            emit deviceAddressChanged(serverAddress);
        }
        // The network block is decoded only when connectionType is 0; another 7 bytes skip its
        // sub-request header.
        if (connectionType == 0) {
            ETH_konf_t net;
            in.skipRawData(7);
            in >> net;
            if (net.IPAddr != 0 && net.IPAddr != deviceIp) {
                deviceIp = net.IPAddr;
                ipChangePending = deviceIp != savedDeviceIp;
            }
        }
        // The next status block is then emitted in full.
        statusRefreshPending = true;
        break;
    }

    case REQ_SET_LINE_CONFIG: {
        Konfig_Line_t line;
        // The same 8 bytes of byte count and header precede the line block in the echo.
        in.skipRawData(8);
        in >> line;
        storeLineCounts(line);
        break;
    }

    // These echoes carry nothing to decode, so the request is simply finished.
    case REQ_SET_SENSORS_CONFIG:
    case REQ_SET_IO_MODULES_CONFIG:
    case REQ_SET_SCP_MODULES_CONFIG:
    case REQ_SET_RELAY_MODULES_CONFIG:
    case REQ_SET_RELAY_MODULES_COUNT:
    case REQ_SET_PROCESSING_CONFIG:
    case REQ_SET_INTERACTIONS_CONFIG:
    case REQ_CLOCK_WRITE:
    case REQ_CLOCK_APPLY:
        break;

    case REQ_CLOCK_APPLY_POLL: {
        quint8 byteCount = 0;
        quint16 control = 0;
        in >> byteCount >> control;
        const quint16 mask = quint16(head->expected);
        // The bits are still set, so the controller has not applied the clock yet. The register is
        // read every 20 ms, for 500 reads in all, before giving up.
        if ((control & mask) == mask) {
            ++pollRetryCount;
            if (pollRetryCount <= 499) {
                nextSendTime = now + 20;
                // Returning without finishRequest keeps the poll at the queue head, to be sent
                // again at nextSendTime.
                return; // read again
            }
            pollRetryCount = 0;
            nextSendTime = 0;
            emit writeToLog(QStringLiteral("Ошибка синхронизации показаний часов: достигнут лимит повторов ожидания"));
        } else {
            pollRetryCount = 0;
            nextSendTime = 0;
            emit writeToLog(QStringLiteral("Показания часов синхронизированы с локальным источником"));
        }
        break;
    }

    case REQ_CMD_WAIT_READY:
    case REQ_CMD_WRITE:
    case REQ_CMD_POLL:
    case REQ_COIL_READ:
    case REQ_COIL_WRITE:
    case REQ_FOUND_MODULE_READ:
    case REQ_MODULES_FW_VERSION:
    case REQ_FIRMWARE_CHUNK:
    case REQ_MODULES_SUPPLY_VOLTAGE:
    case REQ_SET_CONTROLLER_SERIAL:
        decodeCommandReply(reply, now);
        return;

    default:
        break;
    }
    finishRequest(reply, false);
}
