// The monitoring cycle: events, status block, module pages, samples and the
// infrared-channel voltage measurement.
#include "lantreldriver.h"
#include "modbuserrortext.h"

#include <QMetaEnum>
#include <QModbusReply>
#include <QTextStream>

using namespace LantrelProtocol;

namespace {

// Module-data cycles run from the event count through the status block to the sensor, sample, I/O
// and SCP pages. The infrared states form a separate step of command, poll and voltage read,
// entered from the status block or from the end of a module pass.
enum MonitorState {
    MON_EVENT_COUNT = 0,
    MON_EVENTS = 1,
    MON_STATUS = 2,
    MON_SENSOR_STATUS = 3,
    MON_SAMPLES = 4,
    MON_IO_STATUS = 5,
    MON_SCP_STATUS = 6,
    MON_IR_COMMAND = 7,
    MON_IR_POLL = 8,
    MON_IR_VOLTAGE = 9
};

// A failed infrared measurement is tried again after this pause.
const qint64 kIrSettleMs = 3000;
// Wrong answers in a row to the polls that close the link, as time-outs do.
const int monitorRejectLimit = 3;

quint8 lowByte(quint16 value)
{
    return quint8(value & 0xFF);
}

// Records left for a page. Example: 95 modules, index 80, page 40 gives 15; an index at or past
// the count gives 0.
int remaining(int count, int index, int page)
{
    return qMax(0, qMin(count - index, page));
}

template <typename E>
QString enumKey(int value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(value));
}

// A Write Multiple Registers payload: start register 52, 4 registers, 8 data bytes, then the four
// values 0, RD_IKOUT_VOLT, 0 and 0.
QByteArray irCommandPayload()
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << quint16(52) << quint16(4) << quint8(8) << quint16(0) << quint16(RD_IKOUT_VOLT)
        << quint16(0) << quint16(0);
    return payload;
}

} // namespace

// Enabling is ignored when there are no sensors. Any accepted change clears both infrared timers,
// so a command is due at once.
void LantrelDriver::setVoltageMeasurementMode(bool yes)
{
    if (yes && sensorCount == 0)
        return;
    irReadyMs = 0;
    irCommandDueMs = 0;
    voltageMeasurement = yes;
}

bool LantrelDriver::irStepDue(qint64 now) const
{
    if (!voltageMeasurement || sensorCount == 0)
        return false;
    // With no measurement pending, the step is due when the command back-off has passed; otherwise
    // it is due once the voltage is ready.
    return irReadyMs == 0 ? now >= irCommandDueMs : irReadyMs <= now;
}

void LantrelDriver::startIrStep()
{
    cycleDueMs = 0;
    pageIndex = 0;
    monitorState = irReadyMs == 0 ? MON_IR_COMMAND : MON_IR_VOLTAGE;
}

// Each cycle is due 200 ms after the previous one. If that moment has already passed, the schedule
// resets to 0 instead of catching up. Example: due 1000, now 1500, gives 1200, which is past, so
// 0.
void LantrelDriver::endMonitoringCycle(qint64 now)
{
    cycleDueMs += 200;
    if (cycleDueMs < now)
        cycleDueMs = 0;
    driverMode = MODE_IDLE;
}

// The same rule with an 800 ms step for module data.
void LantrelDriver::advanceModuleDataDue(qint64 now)
{
    moduleDataDueMs += 800;
    if (moduleDataDueMs < now)
        moduleDataDueMs = 0;
}

// With samples read, module data is rescheduled before the infrared check. Without them it is
// rescheduled only when the cycle ends here, so an infrared step leaves module data still due.
void LantrelDriver::endModulePass(qint64 now, bool after_samples)
{
    if (after_samples)
        advanceModuleDataDue(now);
    if (irStepDue(now)) {
        // without samples the module pages are read again in the cycle after
        // the infrared step
        startIrStep();
        return;
    }
    endMonitoringCycle(now);
    if (!after_samples)
        advanceModuleDataDue(now);
}

void LantrelDriver::failIrMeasurement(qint64 now)
{
    irReadyMs = 0;
    // The next command waits kIrSettleMs.
    irCommandDueMs = now + kIrSettleMs;
    pageIndex = 0;
    cycleDueMs = 0;
    driverMode = MODE_IDLE;
}

// Sends one request for the current state; state changes happen in decodeMonitoringReply. Each
// page stays within 120 registers: 40 sensors × 3, 120 samples × 1, 40 I/O modules × 3 and 30 SCP
// modules × 4.
void LantrelDriver::sendMonitoringRequest()
{
    const qint64 now = clock.elapsed();
    switch (monitorState) {
    case MON_EVENT_COUNT:
        // Modbus function 7 (Read Exception Status); its single data byte is taken as the count of
        // new events.
        sendRequest(7, QByteArray());
        return;
    case MON_EVENTS: {
        // At most 20 events per read, each 6 registers (12 bytes).
        const int count = qMin(int(newEventCount), 20);
        if (count == 0) {
            monitorState = MON_STATUS;
            sendRequest(3, readRegistersPayload(22, 20));
            return;
        }
        sendRequest(20, readFilePayload(6, 0, quint16(count * 6)));
        return;
    }
    case MON_STATUS:
        sendRequest(3, readRegistersPayload(22, 20));
        return;
    case MON_SENSOR_STATUS: {
        const int n = remaining(sensorCount, pageIndex, 40);
        if (n == 0)
            break;
        // pageIndex is the first record of the page.
        sendRequest(20, readFilePayload(9, pageIndex, quint16(n * 3)));
        return;
    }
    case MON_SAMPLES: {
        const int n = remaining(sensorCount, pageIndex, 120);
        if (n == 0)
            break;
        sendRequest(20, readFilePayload(23, pageIndex, quint16(n)));
        return;
    }
    case MON_IO_STATUS: {
        const int n = remaining(ioModuleCount, pageIndex, 40);
        if (n == 0)
            break;
        sendRequest(20, readFilePayload(14, pageIndex, quint16(n * 3)));
        return;
    }
    case MON_SCP_STATUS: {
        const int n = remaining(scpModuleCount, pageIndex, 30);
        if (n == 0)
            break;
        sendRequest(20, readFilePayload(19, pageIndex, quint16(n * 4)));
        return;
    }
    case MON_IR_COMMAND:
        sendRequest(16, irCommandPayload());
        return;
    case MON_IR_POLL:
        sendRequest(3, readRegistersPayload(52, 2));
        return;
    case MON_IR_VOLTAGE: {
        cycleDueMs = 0;
        const int n = remaining(sensorCount, pageIndex, 120);
        // With no sensors left to read, the measurement is failed and retried after the back-off.
        if (n == 0) {
            failIrMeasurement(now);
            return;
        }
        sendRequest(20, readFilePayload(26, pageIndex, quint16(n)));
        return;
    }
    default:
        break;
    }
    // Nothing left to ask for (the module counts changed under the pass).
    pageIndex = 0;
    advanceModuleDataDue(now);
    endMonitoringCycle(now);
}

int LantrelDriver::partialRecordSize() const
{
    // 12 is the byte size of one event record.
    return driverMode == MODE_MONITORING && monitorState == MON_EVENTS ? 12 : 0;
}

// Decides how the cycle continues after a request in the current state fails. Event failures go on
// to the status block, and a failed infrared poll is retried 20 ms later. A failed command or
// voltage read backs off like a failed measurement. Any other state ends the cycle.
void LantrelDriver::abandonMonitoringCycle(qint64 now, int exceptionCode)
{
    if (monitorState == MON_EVENT_COUNT || monitorState == MON_EVENTS) {
        // Events that cannot be read never hold the status block back.
        monitorState = MON_STATUS;
        return;
    }
    if (monitorState == MON_IR_POLL) {
        cycleDueMs = now + 20;   // the command state is asked again
        return;
    }
    if (monitorState == MON_IR_COMMAND || monitorState == MON_IR_VOLTAGE) {
        // The infrared step would be due again at once: back off as after a
        // failed measurement, so the status and module pages keep their pace.
        failIrMeasurement(now);
        return;
    }
    if (monitorState == MON_STATUS)
        noteStatusRefused(now, exceptionCode);
    // The same 200 ms step and reset as in endMonitoringCycle.
    cycleDueMs = (cycleDueMs + 200 < now) ? 0 : cycleDueMs + 200;
    if (moduleDataDueMs < now)
        moduleDataDueMs = 0;
    driverMode = MODE_IDLE;
}

// Returns true only in a module page state, after ending the pass there.
bool LantrelDriver::endModulePass(qint64 now)
{
    switch (monitorState) {
    case MON_SENSOR_STATUS:
    case MON_SAMPLES:
    case MON_IO_STATUS:
    case MON_SCP_STATUS:
        pageIndex = 0;
        advanceModuleDataDue(now);
        endMonitoringCycle(now);
        return true;
    default:
        return false;
    }
}

void LantrelDriver::endPassAfterLateAnswer(qint64 now)
{
    // Only file-record reads during monitoring are affected, and endModulePass leaves event and
    // infrared states untouched.
    if (driverMode == MODE_MONITORING && sentFunction == 20)
        endModulePass(now);
}

bool LantrelDriver::rejectMonitoringReply(qint64 now)
{
    if (++monitorRejects >= monitorRejectLimit)
        return true;
    // A module page that is no answer ends the pass rather than being asked
    // again at once; elsewhere asking again at once would flood the link with
    // the same request.
    if (!endModulePass(now))
        abandonMonitoringCycle(now);
    return false;
}

void LantrelDriver::decodeMonitoringReply(QModbusReply *reply, qint64 now)
{
    // The reply answers the request of the state (replyAnswersRequest).
    const QByteArray data = replyData(reply);

    switch (monitorState) {
    case MON_EVENT_COUNT:
        // The data's first byte is the event count from function 7.
        newEventCount = quint8(data.at(0));
        monitorState = newEventCount == 0 ? MON_STATUS : MON_EVENTS;
        return;

    case MON_EVENTS: {
        const int asked = qMin(int(newEventCount), 20);
        const int length = data.size() > 1 ? quint8(data.at(1)) : 0;
        // The sub-response length includes the reference type byte, so 241 announces 20 records.
        const int announced = length == 0 ? 0 : (length - 1) / 12;
        const QVector<Event_Record_t> records =
                readRecords<Event_Record_t>(data, 3, 12, qMin(asked, announced));
        for (const Event_Record_t &record : records)
            logEventRecord(record);
        // No records although some were announced: go on with the status
        // block instead of asking again at once.
        monitorState = (newEventCount < 21 || records.isEmpty()) ? MON_STATUS : MON_EVENT_COUNT;
        return;
    }

    case MON_STATUS:
        decodeStatusBlock(data);
        pageIndex = 0;
        // With polling stopped or no modules, only the status block is read. An infrared step that
        // is due comes before module pages, and pages wait until module data is due.
        if (!linePolling || moduleCount == 0) {
            endMonitoringCycle(now);
        } else if (irStepDue(now)) {
            startIrStep();
        } else if (moduleDataDueMs != 0 && moduleDataDueMs > now) {
            endMonitoringCycle(now);
        } else {
            // Starting from now makes the 800 ms step count from this pass.
            if (moduleDataDueMs == 0)
                moduleDataDueMs = now;
            monitorState = sensorCount != 0 ? MON_SENSOR_STATUS
                                            : ioModuleCount != 0 ? MON_IO_STATUS : MON_SCP_STATUS;
        }
        return;

    case MON_SENSOR_STATUS: {
        const QVector<Status_Section_t> records =
                readRecords<Status_Section_t>(data, 3, 6, remaining(sensorCount, pageIndex, 40));
        if (records.isEmpty())
            break;
        emit sensorStatus(pageIndex, records);
        // Advances by the records actually received, which may be fewer than asked.
        pageIndex += quint16(records.size());
        if (pageIndex >= sensorCount) {
            monitorState = MON_SAMPLES;
            pageIndex = 0;
        }
        return;
    }

    case MON_SAMPLES: {
        const QVector<quint16> values = recordValues(data, remaining(sensorCount, pageIndex, 120));
        if (values.isEmpty())
            break;
        emit sensorSamples(pageIndex, values);
        pageIndex += quint16(values.size());
        if (pageIndex >= sensorCount) {
            pageIndex = 0;
            if (ioModuleCount != 0)
                monitorState = MON_IO_STATUS;
            else if (scpModuleCount != 0)
                monitorState = MON_SCP_STATUS;
            else
                endModulePass(now, true);
        }
        return;
    }

    case MON_IO_STATUS: {
        const QVector<Status_MVV_t> records =
                readRecords<Status_MVV_t>(data, 3, 6, remaining(ioModuleCount, pageIndex, 40));
        if (records.isEmpty())
            break;
        emit ioModuleStatus(pageIndex, records);
        pageIndex += quint16(records.size());
        if (pageIndex >= ioModuleCount) {
            pageIndex = 0;
            if (scpModuleCount != 0)
                monitorState = MON_SCP_STATUS;
            else
                endModulePass(now, false);
        }
        return;
    }

    case MON_SCP_STATUS: {
        const QVector<Status_MKZ_t> records =
                readRecords<Status_MKZ_t>(data, 3, 8, remaining(scpModuleCount, pageIndex, 30));
        if (records.isEmpty())
            break;
        emit scpModuleStatus(pageIndex, records);
        pageIndex += quint16(records.size());
        if (pageIndex >= scpModuleCount) {
            pageIndex = 0;
            endModulePass(now, false);
        }
        return;
    }

    case MON_IR_COMMAND:
        monitorState = MON_IR_POLL;
        // The command state is polled 20 ms later.
        cycleDueMs = now + 20;
        return;

    case MON_IR_POLL: {
        // Registers 52 and 53 hold the command state and error code. On success the voltage is
        // read kIrSettleMs later.
        const quint16 state = registerAt(data, 0);
        const quint16 code = registerAt(data, 1);
        if (state == STATE_ERR || code == Err_CMD) {
            failIrMeasurement(now);
            return;
        }
        irReadyMs = now + kIrSettleMs;
        cycleDueMs = 0;
        driverMode = MODE_IDLE;
        return;
    }

    case MON_IR_VOLTAGE: {
        const QVector<quint16> values = recordValues(data, remaining(sensorCount, pageIndex, 120));
        if (values.isEmpty()) {
            failIrMeasurement(now);
            return;
        }
        emit sensorIrVoltage(pageIndex, values);
        pageIndex += quint16(values.size());
        // After the last page, irReadyMs is cleared, so the next step starts with a command.
        if (pageIndex >= sensorCount) {
            cycleDueMs = 0;
            pageIndex = 0;
            irReadyMs = 0;
            driverMode = MODE_IDLE;
        }
        return;
    }

    default:
        return;
    }

    // A module page without records ends the pass rather than asking again.
    pageIndex = 0;
    advanceModuleDataDue(now);
    endMonitoringCycle(now);
}

void LantrelDriver::noteStatusRefused(qint64 now, int code)
{
    // Acts only after the busy wait on the status block has lasted too long, and only once until a
    // status block clears statusUnknown.
    if (!statusBusy.tooLong(now) || statusUnknown)
        return;
    // What the windows show is no longer the controller's state.
    statusUnknown = true;
    // The next status block is news in full, changed or not.
    statusRefreshPending = true;
    lastLineStatus = Status_Line_t();
    lastLineStatus.State = 0xFF;   // no line state
    // A negative code or a busy exception is reported as the controller being busy; any other
    // exception is named.
    if (code < 0 || BusyWait::busyCode(code))
        emit writeToLog(QStringLiteral("%1 и не сообщает своё состояние").arg(busyText()));
    else
        emit writeToLog(QStringLiteral("ЦУ-Л отклоняет запрос своего состояния: %1").arg(modbusExceptionCodeText(code)));
    emit statusUnavailable();
}

// Until the next status block the line state is not known: that block is
// news in full, changed or not, even when it is all zero.
void LantrelDriver::forgetLineStatus()
{
    statusRefreshPending = true;
    lastLineStatus = Status_Line_t();
    lastLineStatus.State = 0xFF;   // no line state
    emit lineStatus(lastLineStatus);
}

// Decodes the 20 registers read from address 22, clearing the busy and unknown state first.
void LantrelDriver::decodeStatusBlock(const QByteArray &data)
{
    statusBusy.reset();
    statusUnknown = false;
    // registers 22 to 41
    auto reg = [&data](int number) { return registerAt(data, number - 22); };

    // A change in the counts is only signalled; the stored counts change through storeLineCounts.
    if (reg(22) != sensorCount || reg(23) != ioModuleCount || reg(24) != scpModuleCount)
        emit modulesCountChanged(reg(22), reg(23), reg(24));

    Status_Device_t device;
    device.Status0 = lowByte(reg(26));
    device.Status1 = lowByte(reg(27));
    device.Status2 = lowByte(reg(28));
    device.Status3 = lowByte(reg(29));
    device.Status4 = 0;
    device.Status5 = lowByte(reg(30));
    // The status is emitted when it changed or when a refresh is pending; bit 0x04 of Status1 is
    // treated as a reboot and clears coil 10.
    if (device != lastControllerStatus || statusRefreshPending) {
        statusRefreshPending = false;
        emit controllerStatus(device);
        lastControllerStatus = device;
        if (device.Status1 & 0x04) {
            emit controllerRebooted();
            clearCoil10();
        }
    }

    Feature_Device_t power;
    power.VddExt = reg(31);
    power.VddInt = reg(32);
    power.VddBat = reg(33);
    power.VddLin = reg(34);
    power.IddSens = reg(35);
    power.IddLin = reg(36);
    emit powerStatus(power);

    Status_Line_t line;
    line.Flags = lowByte(reg(37));
    line.State = lowByte(reg(38));
    line.Faults = lowByte(reg(39));
    line.Reserved3 = 0;
    if (line != lastLineStatus) {
        emit lineStatus(line);
        lastLineStatus = line;
    }
    // Module pages are read only while bit 0 of the flags is set and the line is LN_ONN.
    linePolling = (line.Flags & 0x01) && line.State == LN_ONN;

    emit eventMemoryStatus(reg(40), reg(41));
}

void LantrelDriver::logEventRecord(const Event_Record_t &record)
{
    if (!readEventsEnabled)
        return;
    // Event years count from 2000.
    const QDateTime time(QDate(2000 + record.Year, record.Month, record.Day),
                         QTime(record.Hour, record.Minute, record.Second), Qt::LocalTime);
    uint address = record.Address;
    QString flags = QStringLiteral("0x%1").arg(record.Flags, 2, 16, QLatin1Char('0'));
    // For BOS_LIN events, the flags of an EVN_NORMA event are named as an event type, and an
    // EVN_LNOFF event has its address and flags fields swapped.
    if (record.DeviceType == BOS_LIN && record.Event == EVN_NORMA) {
        flags = enumKey<Event_TypeDef>(record.Flags);
    } else if (record.DeviceType == BOS_LIN && record.Event == EVN_LNOFF) {
        address = record.Flags;
        flags = QStringLiteral("0x%1").arg(record.Address, 2, 16, QLatin1Char('0'));
    }

    QString line;
    QTextStream out(&line);
    out.setFieldAlignment(QTextStream::AlignLeft);
    out << time.toString(Qt::ISODate) << "  ";
    // Fixed widths keep the event, device and address columns aligned.
    out.setFieldWidth(14);
    out << enumKey<Event_TypeDef>(record.Event);
    out.setFieldWidth(11);
    out << enumKey<Dev_Type_t>(record.DeviceType);
    out.setFieldWidth(0);
    out << "Address: ";
    out.setFieldWidth(5);
    out << address;
    out.setFieldWidth(0);
    out << "Flags: " << flags;
    out.flush();
    emit capturedEvent(line);
}
