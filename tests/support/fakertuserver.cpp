/*
 * Serves the controller over Modbus RTU on a serial port. onReadyRead() gathers bytes, and parse()
 * cuts frames by the length their function code implies, checks the CRC, passes the PDU to
 * handleRequest() and frames the reply with unit id and CRC. A reply goes out at once, after a
 * delay, or held back. An untimed late reply waits in m_lateReply until a different request comes.
 * A timed one joins m_busyReplies, which endBusy() sends one frame per line time. FakeRtuLine
 * opens a server on the first end of a PtyPair.
 */
#include "fakertuserver.h"

#include "crc16.h"
#include "ptypair.h"

#include <QSerialPort>
#include <QTimer>

FakeRtuServer::FakeRtuServer(FakeController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_port(new QSerialPort(this))
    , m_gapTimer(new QTimer(this))
    , m_busyTimer(new QTimer(this))
{
    // A frame that stays incomplete this long is line noise.
    m_gapTimer->setSingleShot(true);
    m_gapTimer->setInterval(50);
    connect(m_gapTimer, &QTimer::timeout, this, [this]() { m_buffer.clear(); });
    connect(m_port, &QSerialPort::readyRead, this, &FakeRtuServer::onReadyRead);
    m_busyTimer->setSingleShot(true);
    connect(m_busyTimer, &QTimer::timeout, this, &FakeRtuServer::endBusy);
}

FakeRtuServer::~FakeRtuServer()
{
    close();
}

bool FakeRtuServer::open(const QString &portName)
{
    // Closing first lets open() move to another port. The held and queued replies are reset so
    // nothing from an earlier line goes out.
    close();
    m_port->setPortName(portName);
    if (!m_port->open(QIODevice::ReadWrite))
        return false;
    m_port->setBaudRate(115200);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::TwoStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_buffer.clear();
    m_lateReply.clear();
    m_lateRequest.clear();
    m_busyTimer->stop();
    m_busyReplies.clear();
    m_busyLate = -1;
    return true;
}

void FakeRtuServer::close()
{
    if (m_port->isOpen())
        m_port->close();
}

bool FakeRtuServer::isOpen() const
{
    return m_port->isOpen();
}

namespace {

quint16 crc16(const QByteArray &data)
{
    return crc16Modbus(0xFFFF, data.constData(), data.size());
}

} // namespace

void FakeRtuServer::sendLate(const QByteArray &reply)
{
    // The position is taken before the write: logged requests below it came before the late
    // answer.
    if (m_controller)
        m_lateAnswerPlaces.append(m_controller->logPosition());
    m_port->write(reply);
}

void FakeRtuServer::endBusy()
{
    // With nothing queued or the port closed, the queue and the late index are dropped.
    if (m_busyReplies.isEmpty() || !m_port->isOpen()) {
        m_busyReplies.clear();
        m_busyLate = -1;
        return;
    }
    const QByteArray reply = m_busyReplies.takeFirst();
    if (m_busyLate == 0)
        sendLate(reply);
    else
        m_port->write(reply);
    // m_busyLate counts down as frames ahead of the late answer leave. Queued at index 2, it is
    // sent through sendLate() on the third call.
    m_busyLate = m_busyLate > 0 ? m_busyLate - 1 : -1;
    // One frame at a time: the next goes out once this one has had its
    // time on the line.
    m_busyTimer->start(lineTimeMs(reply));
}

int FakeRtuServer::lineTimeMs(const QByteArray &frame)
{
    // 11 bits a character at 115200 baud.
    return int((frame.size() * 11 * 1000 + 115199) / 115200);
}

void FakeRtuServer::onReadyRead()
{
    m_buffer.append(m_port->readAll());
    parse();
    // Each arrival restarts the gap while a partial frame remains.
    if (!m_buffer.isEmpty())
        m_gapTimer->start();
    else
        m_gapTimer->stop();
}

int FakeRtuServer::frameLength() const
{
    if (m_buffer.size() < 2)
        return 0;
    switch (quint8(m_buffer[1])) {
    case 1: case 2: case 3: case 4: case 5: case 6:
        return 8;
    case 7:
        return 4;
    case 15: case 16:
        // For 15 and 16 the byte count at index 6 gives 9 plus the count. A write of two registers
        // has count 4, so the frame is 13 bytes.
        return m_buffer.size() < 7 ? 0 : 9 + quint8(m_buffer[6]);
    case 20: case 21:
        // For 20 and 21 the byte count sits at index 2, so the frame is 5 plus the count.
        return m_buffer.size() < 3 ? 0 : 5 + quint8(m_buffer[2]);
    default:
        return -1;
    }
}

void FakeRtuServer::parse()
{
    while (!m_buffer.isEmpty()) {
        const int len = frameLength();
        if (len < 0) {
            // Without a known length no frame boundary can be found, so everything buffered is
            // dropped.
            m_buffer.clear();
            return;
        }
        if (len == 0 || m_buffer.size() < len)
            return;
        const QByteArray frame = m_buffer.left(len);
        m_buffer.remove(0, len);
        const quint16 crc = crc16(frame.left(len - 2));
        // The CRC is sent low byte first. On a mismatch the rest of the buffer is dropped as well.
        if (quint8(frame[len - 2]) != (crc & 0xFF) || quint8(frame[len - 1]) != (crc >> 8)) {
            ++m_crcErrors;
            m_buffer.clear();
            return;
        }
        const int unit = quint8(frame[0]);
        if (!m_controller)
            return;
        // The program has gone on to another request: the late answer to
        // the one before comes now, ahead of this one's.
        if (!m_lateReply.isEmpty() && frame != m_lateRequest) {
            sendLate(m_lateReply);
            // It takes its time on the line: the answers after it follow.
            m_busyTimer->start(lineTimeMs(m_lateReply));
            m_lateReply.clear();
            m_lateRequest.clear();
        }
        // The PDU is the frame without its unit byte and its two CRC bytes.
        const FakeOutcome out = m_controller->handleRequest(unit, frame.mid(1, len - 3));
        if (out.action != FakeOutcome::Reply)
            continue;
        QByteArray reply;
        // unitOffset makes the reply carry another unit id.
        reply.append(char(unit + out.unitOffset));
        reply.append(out.pdu);
        // The byte count after the function code claims more than follows.
        if (out.lengthSurplus && reply.size() > 2)
            reply[2] = char(quint8(reply.at(2)) + out.lengthSurplus);
        // The CRC covers the whole reply before chop(), so cutBytes 2 removes just the CRC of a
        // frame that was valid.
        const quint16 rc = crc16(reply);
        reply.append(char(rc & 0xFF));
        reply.append(char(rc >> 8));
        reply.chop(out.cutBytes);
        if (out.late && out.lateMs > 0) {
            m_busyLate = m_busyReplies.size();
            m_busyReplies.append(reply);
            // The timer is only ever pushed later, never cut short, so earlier queued answers keep
            // their time.
            if (!m_busyTimer->isActive() || m_busyTimer->remainingTime() < out.lateMs)
                m_busyTimer->start(out.lateMs);
            continue;
        }
        if (out.late && out.lateMs == 0) {
            // A repeat of this same frame leaves the answer held. Only a different request
            // releases it.
            m_lateRequest = frame;
            m_lateReply = reply;
            continue;
        }
        // Still busy with a late answer: this one comes after it.
        if (m_busyTimer->isActive()) {
            m_busyReplies.append(reply);
            continue;
        }
        // Through the QPointer, a delayed write after the port is gone does nothing.
        QPointer<QSerialPort> port(m_port);
        if (out.delayMs > 0) {
            QTimer::singleShot(out.delayMs, this, [port, reply]() {
                if (port && port->isOpen())
                    port->write(reply);
            });
        } else {
            m_port->write(reply);
        }
    }
}

FakeRtuLine::FakeRtuLine(FakeController *controller, QObject *parent)
    : QObject(parent)
    , m_pty(new PtyPair(this))
    , m_server(new FakeRtuServer(controller, this))
{
}

FakeRtuLine::~FakeRtuLine()
{
    m_server->close();
    m_pty->stop();
}

bool FakeRtuLine::start()
{
    if (!m_pty->start()) {
        m_error = m_pty->errorText();
        return false;
    }
    // The server takes the first end; the program opens the second, as clientPortName() returns.
    if (!m_server->open(m_pty->first())) {
        m_error = QStringLiteral("cannot open ") + m_pty->first();
        return false;
    }
    return true;
}

QString FakeRtuLine::clientPortName() const
{
    return m_pty->second();
}
