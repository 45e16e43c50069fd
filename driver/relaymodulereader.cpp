/*
 * Probes a relay module over Modbus TCP. getControllerInfo queues an identity read and connects,
 * or sends at once if the link is up. sendCommand sends the head of the queue one request at a
 * time, guarded by ready and replyInFlight. handleReply retries exceptions that BusyWait allows,
 * fails the probe on any other error, and otherwise decodes the reply. A matching identity
 * switches to the module's own server address and queues an input read, whose result is emitted as
 * controllerInfo. An empty queue ends the probe with a single readCompleted and drops the link.
 */
#include "relaymodulereader.h"

#include "mbapheadercheck.h"
#include "modbuserrortext.h"
#include "modbusreplycheck.h"

#include <QDataStream>
#include <QHostAddress>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QTimer>
#include <QVariant>

namespace {
constexpr int ModbusPort = 502;
constexpr int FirstServerAddress = 49;
constexpr int IdentityRegisters = 21;
constexpr quint16 RelayModuleCode = 2;
constexpr int TimeoutMs = 1000;
constexpr int Retries = 2;
// Beyond Qt's own time-outs and retries: a frame Qt waits on for ever.
constexpr int WatchdogMs = TimeoutMs * (Retries + 1) + 1000;

QByteArray readPayload(quint16 start, quint16 count)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    // Writes two big-endian words. For example, readPayload(1, 21) gives the bytes 00 01 00 15.
    out << start << count;
    return payload;
}

quint16 registerAt(const QByteArray &data, int reg)
{
    // Register 1 follows the byte count.
    const int offset = 1 + (reg - 1) * 2;
    // Register n sits at bytes 2n-1 and 2n, so register 1 is bytes 1–2 and register 21 is bytes
    // 41–42.
    return quint16((quint8(data.at(offset)) << 8) | quint8(data.at(offset + 1)));
}
}

RelayModuleReader::RelayModuleReader(QString ip_addr, QObject *parent)
    : QObject(parent)
    , serverAddress(FirstServerAddress)
    , ip(std::move(ip_addr))
{
    modbusClient = new QModbusTcpClient(this);
    connect(modbusClient, &QModbusDevice::stateChanged, this, &RelayModuleReader::onModbusClientStateChanged);
    modbusClient->setConnectionParameter(QModbusDevice::NetworkAddressParameter, ip);
    modbusClient->setConnectionParameter(QModbusDevice::NetworkPortParameter, ModbusPort);
    modbusClient->setTimeout(TimeoutMs);
    modbusClient->setNumberOfRetries(Retries);
    // Each send calls expect(serverAddress) on this check, and replies are judged by its
    // framesMatch and lastPdu.
    mbapCheck = new MbapHeaderCheck(modbusClient);
    requestWatchdog = new QTimer(this);
    requestWatchdog->setSingleShot(true);
    requestWatchdog->setInterval(WatchdogMs);
    connect(requestWatchdog, &QTimer::timeout, this, &RelayModuleReader::onRequestWatchdog);
}

// modbusClient is a child that QObject's destructor deletes after this body, so any signal it
// emits then would otherwise still reach this object's slots.
RelayModuleReader::~RelayModuleReader()
{
    // The owner is gone: nobody waits for the answers any more.
    disconnect(modbusClient, nullptr, this, nullptr);
}

void RelayModuleReader::getControllerInfo()
{
    // Reopens the probe so that complete() can emit readCompleted again.
    completed = false;
    queue.append({ReaderRequest::READ_IDENTITY, 3, readPayload(1, IdentityRegisters)});
    // If the link is down, the ConnectedState transition schedules sendCommand instead.
    if (linkUp)
        QMetaObject::invokeMethod(this, "sendCommand", Qt::QueuedConnection);
    else
        modbusClient->connectDevice();
}

void RelayModuleReader::onModbusClientStateChanged(QModbusDevice::State state)
{
    if (state == QModbusDevice::UnconnectedState) {
        // The link went down without ever coming up, so the connection attempt failed. The failure
        // is reported only if this probe has not already completed.
        if (!linkUp) {
            queue.clear();
            if (!completed) {
                fail(QStringLiteral("Не удалось подключиться к ЖН-Т %1").arg(ip));
                complete(false, errorText);
            }
        } else if (!queue.isEmpty()) {
            // The link went down under a request: the probe ends here.
            queue.clear();
            ready = true;
            replyInFlight = nullptr;
            requestWatchdog->stop();
            // A failure already recorded keeps its text, so each probe logs one failure.
            if (!failed)
                fail(QStringLiteral("Ошибка выполнения запроса к ЖН-Т %1. %2").arg(ip, modbusErrorText(modbusClient->error(), modbusClient->errorString())));
            complete(false, errorText);
        }
        // Cleared after the branches, so the next ConnectedState counts as a new connection.
        linkUp = false;
    } else if (state == QModbusDevice::ConnectedState) {
        if (!linkUp) {
            // A new connection starts without the previous probe's failure.
            failed = false;
            errorText.clear();
            QMetaObject::invokeMethod(this, "sendCommand", Qt::QueuedConnection);
        }
        linkUp = true;
    }
}

void RelayModuleReader::sendCommand()
{
    // false while a reply is awaited, so extra queued calls do nothing.
    if (!ready)
        return;
    if (queue.isEmpty()) {
        complete(!failed, errorText);
        // The disconnect leads to UnconnectedState with linkUp set and an empty queue, which
        // changes no state, and complete() already guards against a second emission.
        if (linkUp)
            modbusClient->disconnectDevice();
        return;
    }
    const ReaderRequest head = queue.first();
    // No reply was created: the failure is recorded, the request is dropped and the next one is
    // tried. An empty queue then completes the probe with the failure.
    if (!sendRequest(head.functionCode, head.payload)) {
        popRequest();
        QMetaObject::invokeMethod(this, "sendCommand", Qt::QueuedConnection);
    }
}

QModbusReply *RelayModuleReader::sendRequest(int function_code, const QByteArray &payload)
{
    // serverAddress starts at 49 and becomes the module's own address once its identity is read.
    QModbusReply *reply = modbusClient->sendRawRequest(
        QModbusRequest(QModbusPdu::FunctionCode(function_code), payload), serverAddress);
    if (!reply) {
        ready = true;
        fail(QStringLiteral("Ошибка отправки: некорректно сформированный запрос"),
             QStringLiteral("Ошибка отправки запроса к ЖН-Т %1: некорректно сформированный запрос").arg(ip));
        return nullptr;
    }
    ready = false;
    replyInFlight = reply;
    mbapCheck->expect(serverAddress);
    requestWatchdog->start();
    // A reply that is finished already is decoded like any other.
    if (reply->isFinished())
        QMetaObject::invokeMethod(this, [this, reply]() { handleReply(reply); }, Qt::QueuedConnection);
    else
        connect(reply, &QModbusReply::finished, this, &RelayModuleReader::decodeModbusResponse, Qt::QueuedConnection);
    return reply;
}

void RelayModuleReader::decodeModbusResponse()
{
    if (auto *reply = qobject_cast<QModbusReply *>(sender()))
        handleReply(reply);
}

void RelayModuleReader::handleReply(QModbusReply *reply)
{
    // The watchdog or a dropped link cleared replyInFlight, so this reply is only deleted.
    if (reply != replyInFlight) {
        reply->deleteLater();   // given up already
        return;
    }
    replyInFlight = nullptr;
    requestWatchdog->stop();
    // An exception reply without its code is one still, though Qt's client
    // drops it as invalid.
    const int function = queue.isEmpty() ? -1 : queue.first().functionCode;
    // Qt reports UnknownError with no valid result, the frames matched, and the last PDU is just
    // the function code with its high bit set. For function 3 that is the single byte 0x83, with
    // no code byte after it.
    const bool noCodeException = reply->error() == QModbusDevice::UnknownError && !reply->rawResult().isValid()
                                 && function > 0 && mbapCheck->framesMatch()
                                 && mbapCheck->lastPdu() == QByteArray(1, char(quint8(function | 0x80)));
    if (reply->error() == QModbusDevice::ProtocolError || noCodeException) {
        const int code = noCodeException ? -1 : modbusExceptionCode(reply->rawResult());
        // Started at the first exception. It is not restarted here, so tooLong sees the whole time
        // spent retrying.
        if (!clock.isValid())
            clock.start();
        const bool retry = BusyWait::retryable(code);
        if (retry && !busyWait.tooLong(clock.elapsed())) {
            // The same request again after the spacing.
            ready = true;
            reply->deleteLater();
            // The head is not popped, so the same request is sent again. The precise timer plus
            // one millisecond keeps the gap no shorter than BusyWait::RetryDelayMs.
            QTimer::singleShot(BusyWait::RetryDelayMs + 1, Qt::PreciseTimer, this, &RelayModuleReader::sendCommand);
            return;
        }
        // Code 6 gives "MODBUS код 0x06".
        const QString codeText = code < 0 ? QStringLiteral("MODBUS: исключение без кода")
                                          : QStringLiteral("MODBUS код 0x%1").arg(code, 2, 16, QLatin1Char('0'));
        // Here retry means the busy wait ran out, so the give-up text is used instead of the
        // exception name.
        failRequest(QStringLiteral("%1 (%2)")
                        .arg(retry ? busyWait.giveUpText(QStringLiteral("ЖН-Т")) : modbusExceptionText(code),
                             codeText));
    } else if (reply->error() != QModbusDevice::NoError) {
        failRequest(modbusErrorText(reply));
    } else if (!answersHead(reply)) {
        failRequest(QStringLiteral("Ответ устройства не соответствует запросу"));
    } else {
        // decodeReply may append the input read before popRequest removes the head.
        busyWait.reset();
        decodeReply(reply);
        popRequest();
    }
    // Reached on every path except a retry. After failRequest the queue is empty, so sendCommand
    // ends the probe with the failure.
    ready = true;
    reply->deleteLater();
    QMetaObject::invokeMethod(this, "sendCommand", Qt::QueuedConnection);
}

bool RelayModuleReader::answersHead(const QModbusReply *reply) const
{
    if (queue.isEmpty())
        return false;
    const ReaderRequest &head = queue.first();
    const QModbusResponse response = reply->rawResult();
    return !response.isException() && int(response.functionCode()) == head.functionCode
           && mbapCheck->framesMatch()
           && ModbusReplyCheck::answers(head.functionCode, head.payload, response.data());
}

void RelayModuleReader::failRequest(const QString &reason)
{
    fail(QStringLiteral("Ошибка выполнения запроса к ЖН-Т %1. %2").arg(ip, reason));
    // An empty queue makes the next sendCommand complete the probe and disconnect.
    queue.clear();
}

void RelayModuleReader::onRequestWatchdog()
{
    QModbusReply *reply = replyInFlight;
    // A finished reply already has a handleReply call on its way.
    if (!reply || reply->isFinished())
        return;   // its answer is on the way
    // Cleared first, so handleReply treats any later delivery of this reply as given up.
    replyInFlight = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    failRequest(QStringLiteral("Ответ устройства не получен полностью"));
    ready = true;
    QMetaObject::invokeMethod(this, "sendCommand", Qt::QueuedConnection);
}

void RelayModuleReader::decodeReply(QModbusReply *reply)
{
    if (queue.isEmpty())
        return;
    // The reply has the shape of the request (answersHead).
    const QByteArray data = reply->rawResult().data();
    const quint8 kind = queue.first().kind;

    if (kind == ReaderRequest::READ_IDENTITY) {
        // Register 1 holds the module's address and register 5 its type code. The low bytes of
        // registers 18–21 form an IPv4 address: for example, 192, 168, 1, 10 give 0xC0A8010A,
        // which is the same form toIPv4Address returns.
        const quint16 address = registerAt(data, 1);
        const quint16 code = registerAt(data, 5);
        const quint32 configured = (quint32(registerAt(data, 18) & 0xFF) << 24)
                                   | (quint32(registerAt(data, 19) & 0xFF) << 16)
                                   | (quint32(registerAt(data, 20) & 0xFF) << 8)
                                   | quint32(registerAt(data, 21) & 0xFF);
        bool ok = false;
        const quint32 probed = QHostAddress(ip).toIPv4Address(&ok);
        // An ip that is not an IPv4 address leaves ok false, and the probe then fails as "not
        // ЖН-Т".
        if (ok && configured == probed && code == RelayModuleCode) {
            serverAddress = quint8(address & 0xFF);
            // A single input read with function 2 from input 2, sent to the module's own address.
            queue.append({ReaderRequest::READ_INPUT, 2, readPayload(2, 1)});
        } else {
            // The queue is not cleared here, but popRequest then removes the head and the probe
            // completes with this failure.
            fail(QStringLiteral("Ответ устройства получен, но это не ЖН-Т"),
                 QStringLiteral("Ответ устройства %1 получен, но это не ЖН-Т").arg(ip));
        }
    } else if (kind == ReaderRequest::READ_INPUT) {
        // data[0] is the byte count. The flag is true only when the whole first data byte equals
        // 1.
        emit controllerInfo(serverAddress, quint8(data.at(1)) == 1);
    }
}

void RelayModuleReader::popRequest()
{
    if (!queue.isEmpty())
        queue.removeFirst();
}

// Every failure of a probe is logged once, when it happens, naming the module.
void RelayModuleReader::fail(const QString &text, const QString &logText)
{
    // Stays set until the next connection, and sets the success value that sendCommand passes on.
    failed = true;
    errorText = text;
    emit writeToLog(logText.isEmpty() ? text : logText);
}

void RelayModuleReader::complete(bool success, const QString &text)
{
    // Allows one readCompleted per probe until getControllerInfo clears completed.
    if (completed)
        return;
    completed = true;
    emit readCompleted(success, text);
}
