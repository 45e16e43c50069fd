/*
 * Emulates the Modbus TCP side of a relay module. listen() binds port 502 on the given address and
 * stores that address as the one the module reports. onConnection() ties each new socket to
 * serve(). serve() cuts whole frames out of one buffer that every socket shares, logs unit id and
 * function in requests, and wraps the PDU from answer() into a reply. The fault field changes each
 * stage: no reply, a dropped connection, a wrong unit id, a cut frame, or an odd PDU.
 */
#include "fakerelaymodule.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QVector>

bool FakeRelayModule::listen(const QString &ip)
{
    configuredIp = QHostAddress(ip).toIPv4Address();
    connect(&server, &QTcpServer::newConnection, this, &FakeRelayModule::onConnection);
    return server.listen(QHostAddress(ip), 502);
}

void FakeRelayModule::onConnection()
{
    while (QTcpSocket *s = server.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s]() { serve(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
}

void FakeRelayModule::serve(QTcpSocket *s)
{
    buffer += s->readAll();
    while (buffer.size() >= 7) {
        // The big-endian length in bytes 4 and 5 counts the unit id plus the PDU. A read of 21
        // registers has a 5-byte PDU, so the length is 6 and the frame is 12 bytes.
        const int length = (quint8(buffer[4]) << 8) | quint8(buffer[5]);
        if (buffer.size() < 6 + length)
            return;
        const QByteArray adu = buffer.left(6 + length);
        buffer.remove(0, 6 + length);
        const quint8 unit = quint8(adu[6]);
        const quint8 function = quint8(adu[7]);
        requests.append({unit, function});
        QByteArray pdu = answer(function);
        // The frame is still taken and logged; only the reply is left out.
        if (fault == Silent)
            continue;
        if (fault == CloseOnIdentity && function == 3) {
            s->disconnectFromHost();
            return;
        }
        // The reply keeps the request's transaction and protocol ids and gives a new length of the
        // PDU plus the unit byte.
        QByteArray reply = adu.left(4);
        reply.append(char((pdu.size() + 1) >> 8)).append(char((pdu.size() + 1) & 0xFF));
        reply.append(char(fault == OtherUnit ? unit + 1 : unit)).append(pdu);
        if (fault == CutIdentity && function == 3)
            reply.chop(10);   // the header promises bytes that never come
        s->write(reply);
    }
}

QByteArray FakeRelayModule::answer(quint8 function)
{
    QByteArray pdu;
    if (function == 3) {
        if (fault == ExceptionOnIdentity)
            return QByteArray::fromHex("8302");
        if (busyAnswers != 0) {
            // -1 never counts down, so every identity read is answered busy.
            if (busyAnswers > 0)
                --busyAnswers;
            QByteArray busy(1, char(0x83));
            if (busyCode >= 0)
                busy.append(char(busyCode));
            return busy;
        }
        QVector<quint16> regs(21, 0);
        regs[0] = addressRegister;
        regs[4] = deviceCode;
        for (int k = 0; k < 4; ++k)   // high bytes are noise the probe must ignore
            regs[17 + k] = quint16(0xAB00 | ((configuredIp >> (24 - 8 * k)) & 0xFF));
        // ShortIdentity sends 10 registers, with byte count 20, instead of the 21 asked for.
        const int count = fault == ShortIdentity ? 10 : 21;
        pdu.append(char(fault == IdentityAsInputRegisters ? 4 : 3)).append(char(count * 2));
        for (int k = 0; k < count; ++k)
            pdu.append(char(regs[k] >> 8)).append(char(regs[k] & 0xFF));
    } else if (function == 2) {
        if (fault == ExceptionOnInput)
            return QByteArray::fromHex("8203");
        if (fault == ShortInput)
            return QByteArray::fromHex("0200");   // byte count 0, no status byte
        if (fault == InputAsRegisters)
            return QByteArray::fromHex("03020001");   // "on" to an input read that was never made
        pdu.append(char(2)).append(char(1)).append(char(inputByte));
    } else {
        // Any other function gets exception 1 under its own code with the high bit set, for
        // example 06 gives 86 01.
        pdu = QByteArray::fromHex("8101");
        pdu[0] = char(function | 0x80);
    }
    return pdu;
}
