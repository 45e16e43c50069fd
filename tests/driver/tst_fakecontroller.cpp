// Self-test of the fake line controller, spoken to with Qt's own Modbus
// clients and raw requests, so the framing is checked independently of the
// driver.

#include "fakecontroller.h"
#include "faketcpserver.h"
#include "fakertuserver.h"
#include "ptypair.h"

#include <QModbusRtuSerialMaster>
#include <QModbusTcpClient>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include "testtimes.h"

using namespace LantrelProtocol;
using TestTimes::LongWaitMs;

namespace {

// Collects what send learned from one reply; error stays UnknownError when no reply object was
// made, and exceptionCode is 0 unless the reply is an exception.
struct Answer
{
    QModbusDevice::Error error = QModbusDevice::UnknownError;
    bool exception = false;
    int exceptionCode = 0;
    int function = 0;
    QByteArray data;
};

// Encodes a register high byte first, as Modbus does: be16(0x0134) gives the bytes 01 34.
QByteArray be16(quint16 v)
{
    QByteArray b;
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
    return b;
}

// One sub-request of functions 20 and 21: reference type 6, then file, record and length as
// registers, 7 bytes in all; readSub(8, 0, 4) is 06 0008 0000 0004.
QByteArray readSub(int file, int record, int length)
{
    return QByteArray(1, char(6)) + be16(quint16(file)) + be16(quint16(record)) + be16(quint16(length));
}

// Puts the byte count of all the sub-requests in front of them, so the four seven-byte
// sub-requests of controllerConfigRead give a first byte of 28.
QByteArray readFilePayload(const QList<QByteArray> &subs)
{
    QByteArray body;
    for (const QByteArray &s : subs)
        body.append(s);
    return QByteArray(1, char(body.size())) + body;
}

// A negative regs makes the register count the data length rounded up to whole registers: 16 bytes
// give 8 and 7 bytes give 4. The leading byte counts the 7-byte header plus the data, 0x0f for an
// 8-byte record.
QByteArray writeFilePayload(int file, int record, const QByteArray &data, int regs = -1)
{
    const QByteArray body = readSub(file, record, regs >= 0 ? regs : (data.size() + 1) / 2) + data;
    return QByteArray(1, char(body.size())) + body;
}

// Reads register i of a function 3 reply, skipping its leading byte count: register 0 is data
// bytes 1 and 2.
quint16 reg(const QByteArray &data, int i)
{
    return quint16((quint8(data.at(1 + 2 * i)) << 8) | quint8(data.at(2 + 2 * i)));
}

} // namespace

class TestFakeController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void identityAndUnitId();
    void controllerConfigRead();
    void tableReadMatchesGenerator();
    void writeFileRecordEchoesAndStores();
    void vacatedRowLeavesTheRestInPlace_data();
    void vacatedRowLeavesTheRestInPlace();
    void badFileRequests_data();
    void badFileRequests();
    void commandBlock();
    void commandBusyAndFailure();
    void moduleSearchFillsRamAlone();
    void coils();
    void lineSwitchCommand_data();
    void lineSwitchCommand();
    void restartDropsLinkAndSetsCoil10();
    void factoryDefaultsTakeEffectAtRestart();
    void firmwareSaveRestarts();
    void clockWrite();
    void eventsFunction7();
    void statusBlock();
    void firmwareRebuilt();
    void moduleAddressing();
    void injections_data();
    void injections();
    void injectionSilenceAndClose();
    void requestLog();
    void addressChangeAndFlash();
    void rtuFraming();
    void rtuLateAnswerComesInTurn();

private:
    Answer send(QModbusClient *client, int function, const QByteArray &data, int unit = -1);
    // Goes through the fixture's TCP client; a negative unit becomes the fake's unit id at the
    // time of sending.
    Answer send(int function, const QByteArray &data, int unit = -1)
    {
        return send(m_client.get(), function, data, unit);
    }
    // A request the fake must not answer: its time-out is short, as no
    // answer comes at all.
    Answer sendUnanswered(int function, const QByteArray &data, int unit = -1)
    {
        m_client->setTimeout(SilenceMs);
        const Answer a = send(m_client.get(), function, data, unit);
        m_client->setTimeout(AnswerTimeoutMs);
        return a;
    }
    // An answer may be late on a busy machine; silence is told sooner.
    static constexpr int AnswerTimeoutMs = 5000;
    static constexpr int SilenceMs = 300;
    bool connectClient();

    // The server is given the fake's pointer, so cleanup resets the client, then the server, then
    // the fake, the reverse of the order of creation.
    std::unique_ptr<FakeController> m_fake;
    std::unique_ptr<FakeTcpServer> m_server;
    std::unique_ptr<QModbusTcpClient> m_client;
};

void TestFakeController::init()
{
    m_fake.reset(new FakeController);
    // Tests below rely on this configuration: unit id 3, 24 sensors, 4 I/O modules, 2
    // line-protection and 2 relay modules, as statusBlock reads them.
    m_fake->loadGeneratedConfiguration(3, QHostAddress(QStringLiteral("127.0.0.1")));
    m_server.reset(new FakeTcpServer(m_fake.get()));
    QVERIFY(m_server->listen(QHostAddress::Any, 502));
    m_client.reset(new QModbusTcpClient);
    m_client->setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
    m_client->setConnectionParameter(QModbusDevice::NetworkPortParameter, 502);
    m_client->setTimeout(AnswerTimeoutMs);
    // With no retries, a lost answer shows as one time-out and one logged request instead of a
    // repeat.
    m_client->setNumberOfRetries(0);
    QVERIFY(connectClient());
}

void TestFakeController::cleanup()
{
    // Disconnected first so the client closes its socket while the server still exists.
    if (m_client)
        m_client->disconnectDevice();
    m_client.reset();
    m_server.reset();
    m_fake.reset();
}

// Returns at once when already connected; otherwise polls every 5 ms while the client is
// connecting, for at most LongWaitMs, and reports whether it came up. A refused connection ends
// the wait early, as the client then leaves the connecting state.
bool TestFakeController::connectClient()
{
    if (m_client->state() == QModbusDevice::ConnectedState)
        return true;
    m_client->connectDevice();
    QElapsedTimer t;
    t.start();
    while (m_client->state() == QModbusDevice::ConnectingState && t.elapsed() < LongWaitMs)
        QTest::qWait(5);
    return m_client->state() == QModbusDevice::ConnectedState;
}

// Sends the request as a raw PDU and, unless the reply has already finished, waits up to
// LongWaitMs for it. A null reply gives the default Answer with UnknownError. The wait's result is
// not checked: the reply's error at that moment is taken as it is.
Answer TestFakeController::send(QModbusClient *client, int function, const QByteArray &data, int unit)
{
    Answer a;
    QModbusRequest req(QModbusPdu::FunctionCode(function), data);
    QModbusReply *reply = client->sendRawRequest(req, unit < 0 ? m_fake->unitId() : unit);
    if (!reply)
        return a;
    if (!reply->isFinished()) {
        QSignalSpy spy(reply, &QModbusReply::finished);
        spy.wait(LongWaitMs);
    }
    a.error = reply->error();
    const QModbusResponse r = reply->rawResult();
    // Qt decodes no reply to functions 7, 20 and 21 itself and flags them as
    // unknown errors; the raw result is what counts.
    if (a.error == QModbusDevice::UnknownError && !r.isException() && !r.data().isEmpty())
        a.error = QModbusDevice::NoError;
    // Exception replies carry their code; for other replies exceptionCode stays 0, which tests
    // compare against directly.
    a.exception = r.isException();
    a.exceptionCode = r.isException() ? int(r.exceptionCode()) : 0;
    a.function = r.functionCode();
    a.data = r.data();
    // The reply object belongs to the caller of sendRawRequest and is released through the event
    // loop.
    reply->deleteLater();
    return a;
}

void TestFakeController::identityAndUnitId()
{
    m_fake->setIdentity(2023, 1234, 7, 258, 773, QDate(2022, 10, 31));
    // Eight identity registers from address 0: the reply starts with the byte count 0x10, then
    // 2023 as 07e7 and 1234 as 04d2.
    const Answer a = send(3, be16(0) + be16(8));
    QCOMPARE(a.error, QModbusDevice::NoError);
    QCOMPARE(a.data.toHex(), QByteArray("1007e704d20007010203050a1f07e60003"));

    // Another unit id gets no answer at all.
    const Answer other = sendUnanswered(3, be16(0) + be16(8), 4);
    // Unit 4 is not the fake's 3, so no answer comes; the log still holds both requests, the
    // second marked as not for this unit and unanswered.
    QCOMPARE(other.error, QModbusDevice::TimeoutError);
    const QList<FakeRequest> log = m_fake->requestLog();
    QCOMPARE(log.size(), 2);
    QVERIFY(log.at(0).forUs && log.at(0).answered);
    QVERIFY(!log.at(1).forUs && !log.at(1).answered);
    QCOMPARE(log.at(1).unitId, 4);
}

void TestFakeController::controllerConfigRead()
{
    // Four files in one function-20 request: 16, 12, 4 and 32 registers.
    const QByteArray payload = readFilePayload({readSub(3, 0, 16), readSub(4, 0, 12), readSub(8, 0, 4),
                                                readSub(28, 0, 32)});
    const Answer a = send(20, payload);
    QCOMPARE(a.error, QModbusDevice::NoError);
    // length byte, then four sub-responses of length + 6 + data
    QCOMPARE(a.data.size(), 1 + 4 * 2 + 32 + 24 + 8 + 64);
    // Each sub-response has a length byte and a reference byte; its length counts the data plus
    // the reference byte, 33 for 32 bytes. The data of the next file starts 2 bytes after the last
    // ends: 3, 37, 63 and 73.
    QCOMPARE(int(quint8(a.data.at(0))), a.data.size() - 1);
    QCOMPARE(int(quint8(a.data.at(1))), 33);
    QCOMPARE(int(quint8(a.data.at(2))), 6);
    QCOMPARE(a.data.mid(3, 32), m_fake->fileBytes(3));
    QCOMPARE(a.data.mid(37, 24), m_fake->fileBytes(4));
    QCOMPARE(a.data.mid(63, 8), m_fake->fileBytes(8));
    QCOMPARE(a.data.mid(73, 64), m_fake->fileBytes(28));

    const Konfig_Device_t dev = m_fake->record<Konfig_Device_t>(3, 0);
    QCOMPARE(int(dev.LineAddr), 3);
    QCOMPARE(dev.Reserved0, 115200u);
    const ETH_konf_t eth = m_fake->record<ETH_konf_t>(4, 0);
    QCOMPARE(QHostAddress(eth.IPAddr), QHostAddress(QStringLiteral("127.0.0.1")));
    // The IPv4 address lies 2 bytes into file 4's data, in network byte order.
    QCOMPARE(a.data.mid(3 + 32 + 2, 4).toHex(), QByteArray("7f000001"));
}

void TestFakeController::tableReadMatchesGenerator()
{
    // The generated configuration is consistent: counts and reference counters.
    const Konfig_Line_t line = m_fake->record<Konfig_Line_t>(8, 0);
    // The counting loops below stop at the first record whose DeviceType is 0, so a table's used
    // rows form a leading run.
    const QVector<Konfig_Section_t> sensors = m_fake->records<Konfig_Section_t>(10);
    const QVector<Konfig_MVV_t> io = m_fake->records<Konfig_MVV_t>(15);
    const QVector<Control_Relay_t> links = m_fake->records<Control_Relay_t>(11);
    const QVector<Konfig_Modul_t> relays = m_fake->records<Konfig_Modul_t>(17);
    int usedSensors = 0, refs = 0, kinds3 = 0, kinds4 = 0;
    for (int i = 0; i < 500; ++i) {
        if (sensors[i].DeviceType == 0)
            break;
        ++usedSensors;
        refs += sensors[i].RefCount;
        kinds3 += sensors[i].DeviceType == SECT_ACCI;
        kinds4 += sensors[i].DeviceType == SECT_ACC;
    }
    int usedIo = 0;
    for (const Konfig_MVV_t &m : io) {
        if (m.DeviceType == 0)
            break;
        ++usedIo;
        refs += m.RefCountL1 + m.RefCountL2;
    }
    int usedLinks = 0;
    bool relay32 = false;
    for (const Control_Relay_t &c : links) {
        if (c.DeviceType == 0)
            break;
        ++usedLinks;
        // Looks for a link to external relay 32 through the low byte of DestRef; the relay table's
        // 32nd entry must then hold relay number 32.
        relay32 = relay32 || (c.DeviceType == EXT_RELY && (c.DestRef & 0xFF) == 32);
    }
    QCOMPARE(usedSensors, int(line.SensorCount));
    QCOMPARE(usedIo, int(line.IoCount));
    QVERIFY(kinds3 > 0 && kinds4 > 0);
    // Every used interaction record is counted once by a reference counter: the sensors' RefCount
    // plus both loop counters of the I/O modules.
    QCOMPARE(usedLinks, refs);
    QVERIFY(relay32);
    QCOMPARE(int(relays[0].Relays[31].RelayNum), 32);
    // Holding register 25 mirrors the line's relay count.
    QCOMPARE(int(m_fake->holdingRegister(25)), int(line.RelayCount));

    // First and last sensor pages as the driver asks for them.
    Answer a = send(20, readFilePayload({readSub(10, 0, 120)}));
    // 120 registers are 15 sensor records of 16 bytes each; the data follows the 3 header bytes.
    QCOMPARE(a.error, QModbusDevice::NoError);
    QCOMPARE(a.data.mid(3), m_fake->recordBytes(10, 0, 15));
    // 40 registers from record 495 are the last 5 of the 500 sensor rows.
    a = send(20, readFilePayload({readSub(10, 495, 40)}));
    QCOMPARE(a.data.mid(3), m_fake->recordBytes(10, 495, 5));
    // Interaction records are 4 bytes, so 80 registers from 3960 are 40 records.
    a = send(20, readFilePayload({readSub(11, 3960, 80)}));
    QCOMPARE(a.data.mid(3), m_fake->recordBytes(11, 3960, 40));
    a = send(20, readFilePayload({readSub(17, 2, 76)}));
    // 76 registers of file 17 give 152 bytes after the 3 header bytes.
    QCOMPARE(a.data.size(), 3 + 152);
}

void TestFakeController::writeFileRecordEchoesAndStores()
{
    Konfig_Line_t line;
    line.SensorCount = 300;
    line.IoCount = 2;
    line.ScpCount = 1;
    line.RelayCount = 4;
    line.LineMode = 1;
    const QByteArray payload = writeFilePayload(8, 0, FakeController::encode(line));
    // Fields are stored low byte first, so a SensorCount of 300 becomes 2c 01; the leading 0x0f
    // counts the 7 header bytes and 8 data bytes.
    QCOMPARE(payload.toHex(), QByteArray("0f06000800000004") + QByteArray("2c01020001000401"));
    const Answer a = send(21, payload);
    QCOMPARE(a.error, QModbusDevice::NoError);
    // A function 21 reply echoes the request unchanged.
    QCOMPARE(a.data, payload);
    QCOMPARE(m_fake->fileBytes(8).toHex(), QByteArray("2c01020001000401"));
    // Holding register 22 follows the sensor count of the stored line record.
    QCOMPARE(int(m_fake->holdingRegister(22)), 300);
    // RAM only: flash keeps the old settings until saved.
    QVERIFY(m_fake->flashFileBytes(8) != m_fake->fileBytes(8));

    // Two runs in one request (records 0 and 2).
    QByteArray r0(16, char(0x11)), r2(16, char(0x22));
    // Two sub-requests of 8 registers each write records 0 and 2 and leave record 1 as it was.
    QByteArray body = readSub(10, 0, 8) + r0 + readSub(10, 2, 8) + r2;
    const Answer b = send(21, QByteArray(1, char(body.size())) + body);
    QCOMPARE(b.error, QModbusDevice::NoError);
    QCOMPARE(m_fake->recordBytes(10, 0), r0);
    QCOMPARE(m_fake->recordBytes(10, 2), r2);
    QVERIFY(m_fake->recordBytes(10, 1) != r0);
}

void TestFakeController::vacatedRowLeavesTheRestInPlace_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("firstRecord");  // of the row's interactions
    QTest::addColumn<int>("records");
    // Generated: sensor k has k % 3 references (24 in all), I/O module k one
    // on loop 1 and k % 2 on loop 2.
    QTest::newRow("sensor row 5") << 10 << 5 << 4 << 2;
    // Sensor row 5: rows 0 to 4 hold 0, 1, 2, 0 and 1 references, so its records start at 4 and it
    // has 5 % 3 = 2. I/O row 1: the 24 sensor records come first and module 0 holds 1 + 0, so it
    // starts at 25 with 1 + 1 = 2. Line-protection rows hold none.
    QTest::newRow("I/O row 1") << 15 << 1 << 25 << 2;
    QTest::newRow("line-protection row 0") << 20 << 0 << 0 << 0;
}

// The row is empty and the rows after it where they were; the interaction
// records of its sources are gone, those after them moved up.
void TestFakeController::vacatedRowLeavesTheRestInPlace()
{
    // The slot's comment above holds for all three tables; the tables' records are 16 bytes, file
    // 13's 6 and file 11's 4.
    QFETCH(int, file);
    QFETCH(int, row);
    QFETCH(int, firstRecord);
    QFETCH(int, records);
    const QByteArray table = m_fake->fileBytes(file);
    const QByteArray rules = m_fake->fileBytes(13);
    const QByteArray interactions = m_fake->fileBytes(11);
    const Konfig_Line_t line = m_fake->lineConfig();

    m_fake->vacateModuleRow(file, row);
    const QByteArray vacated = m_fake->fileBytes(file);
    QCOMPARE(vacated.mid(row * 16, 16), QByteArray(16, '\0'));
    QCOMPARE(vacated.left(row * 16), table.left(row * 16));
    QCOMPARE(vacated.mid((row + 1) * 16), table.mid((row + 1) * 16));
    // File 13 is cleared for the row only when a sensor row is vacated; for other tables it keeps
    // its bytes.
    QCOMPARE(m_fake->fileBytes(13).mid(row * 6, 6), file == 10 ? QByteArray(6, '\0') : rules.mid(row * 6, 6));
    // The row's interaction records are cut out, those after them move up, and the file is padded
    // with zeros to its old size.
    QCOMPARE(m_fake->fileBytes(11),
             (interactions.left(firstRecord * 4) + interactions.mid((firstRecord + records) * 4))
                 .leftJustified(interactions.size(), '\0'));
    const Konfig_Line_t after = m_fake->lineConfig();
    // Only the count of the table that lost its row drops, by one.
    QCOMPARE(after.SensorCount, quint16(line.SensorCount - (file == 10 ? 1 : 0)));
    QCOMPARE(after.IoCount, quint16(line.IoCount - (file == 15 ? 1 : 0)));
    QCOMPARE(after.ScpCount, quint16(line.ScpCount - (file == 20 ? 1 : 0)));
}

void TestFakeController::badFileRequests_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("code");
    QTest::newRow("unknown file") << 20 << readFilePayload({readSub(12, 0, 1)}) << 2;
    // 48 registers from record 496 are 6 records, past the 500 rows of the sensor table.
    QTest::newRow("past the end") << 20 << readFilePayload({readSub(10, 496, 48)}) << 2;
    QTest::newRow("read write-only file") << 20 << readFilePayload({readSub(27, 0, 3)}) << 2;
    // 126 registers make 252 data bytes, and with the headers the reply would exceed the 253-byte
    // Modbus PDU; the fake answers exception 3.
    QTest::newRow("too long reply") << 20 << readFilePayload({readSub(11, 0, 126)}) << 3;
    QTest::newRow("write status file") << 21 << writeFilePayload(9, 0, QByteArray(6, '\0')) << 2;
    // Function 3 rows carry only the start address; badFileRequests appends the count of 4.
    QTest::newRow("register out of range") << 3 << be16(98) << 2;
    QTest::newRow("write identity register") << 6 << (be16(2) + be16(5)) << 2;
    // Function 4 is not served by the fake at all, so the exception is 1.
    QTest::newRow("unknown function") << 4 << (be16(0) + be16(1)) << 1;
}

void TestFakeController::badFileRequests()
{
    QFETCH(int, function);
    QFETCH(QByteArray, payload);
    QFETCH(int, code);
    if (function == 3)
        payload += be16(4);
    const Answer a = send(function, payload);
    // Qt reports an exception reply as a protocol error and keeps the exception code in the raw
    // result.
    QCOMPARE(a.error, QModbusDevice::ProtocolError);
    QVERIFY(a.exception);
    QCOMPARE(a.exceptionCode, code);
}

void TestFakeController::commandBlock()
{
    // Busy long enough to be seen busy on a busy machine.
    m_fake->setCommandBusyTime(WR_KONF_REG, 2000);
    // Change RAM, then save it through the command block.
    m_fake->setRecordBytes(10, 7, QByteArray(16, char(0x5A)));
    // Record 7 was changed in RAM only, so RAM and flash differ until the save.
    QVERIFY(m_fake->flashFileBytes(10) != m_fake->fileBytes(10));
    // Register 52 holds the command state and reads STATE_REDY before any command.
    Answer a = send(3, be16(52) + be16(1));
    QCOMPARE(reg(a.data, 0), quint16(STATE_REDY));
    // The command write: function 16, 4 registers from 52, 8 bytes, with the values 0, the
    // command, and two parameters, here 0 and 63.
    a = send(16, be16(52) + be16(4) + QByteArray(1, 8) + be16(0) + be16(WR_KONF_REG) + be16(0) + be16(63));
    QCOMPARE(a.error, QModbusDevice::NoError);
    // The reply echoes the start address 0x0034 and the count 4.
    QCOMPARE(a.data.toHex(), QByteArray("00340004"));
    a = send(3, be16(52) + be16(4));
    QCOMPARE(reg(a.data, 0), quint16(STATE_BUSY));
    // Register 53 holds the running command and is cleared to 0 when it ends.
    QCOMPARE(reg(a.data, 1), quint16(WR_KONF_REG));
    QTRY_COMPARE_WITH_TIMEOUT(reg(send(3, be16(52) + be16(4)).data, 0), quint16(STATE_REDY), LongWaitMs);
    a = send(3, be16(52) + be16(4));
    QCOMPARE(reg(a.data, 1), quint16(0));
    // The save copies RAM to flash, and the command log notes the parameter 63 and result 0.
    QCOMPARE(m_fake->flashFileBytes(10), m_fake->fileBytes(10));
    QCOMPARE(m_fake->commands().size(), 1);
    QCOMPARE(m_fake->commands().first().param2, 63);
    QCOMPARE(m_fake->commands().first().result, 0);

    // Progress of MOVE_PROG in register 55 (long enough to be read mid-way
    // on a busy machine).
    m_fake->setCommandBusyTime(MOVE_PROG, 4000);
    // Register 55, index 3 of the block, counts progress up to 100.
    send(16, be16(52) + be16(4) + QByteArray(1, 8) + be16(0) + be16(MOVE_PROG) + be16(0) + be16(0));
    QTest::qWait(300);
    a = send(3, be16(52) + be16(4));
    QCOMPARE(reg(a.data, 0), quint16(STATE_BUSY));
    // After 300 ms of 4000 the progress must be part of the way; the value is printed on failure.
    QVERIFY2(reg(a.data, 3) > 5 && reg(a.data, 3) < 100, qPrintable(QString::number(reg(a.data, 3))));
    QTRY_COMPARE_WITH_TIMEOUT(reg(send(3, be16(52) + be16(4)).data, 3), quint16(100), LongWaitMs);
}

// The search puts the modules on the line that no table holds after the
// last used rows, in RAM; a restart loads the tables without them.
void TestFakeController::moduleSearchFillsRamAlone()
{
    const Konfig_Line_t line = m_fake->lineConfig();
    const QByteArray sensors = m_fake->fileBytes(10);
    // A sensor, an I/O and a line-protection module at free addresses; a
    // module at a held address is no new one.
    const QVector<FakeLineModule> found = {{0x51001, 480, SECT_ACCI}, {0x52001, 250, SECT_MVV}, {0x53001, 330, SECT_MKZ}};
    // The sensor at address 1 is held by the table already, so only the three found modules are
    // added.
    for (const FakeLineModule &m : found)
        m_fake->addLineModule(m);
    m_fake->addLineModule({0x51002, 1, SECT_ACC});
    QVERIFY(send(16, be16(52) + be16(4) + QByteArray(1, 8) + be16(0) + be16(RD_SETT_SECT) + be16(0) + be16(0)).error
            == QModbusDevice::NoError);
    QTRY_COMPARE_WITH_TIMEOUT(reg(send(3, be16(52) + be16(4)).data, 0), quint16(STATE_REDY), LongWaitMs);

    const Konfig_Line_t after = m_fake->lineConfig();
    QCOMPARE(after.SensorCount, quint16(line.SensorCount + 1));
    QCOMPARE(after.IoCount, quint16(line.IoCount + 1));
    QCOMPARE(after.ScpCount, quint16(line.ScpCount + 1));
    // The found modules are appended after the used rows and the old rows keep their bytes.
    QCOMPARE(m_fake->fileBytes(10).left(line.SensorCount * 16), sensors.left(line.SensorCount * 16));
    const Konfig_Section_t sensor = m_fake->sensors().at(line.SensorCount);
    QCOMPARE(sensor.SerialNo, found.at(0).serial);
    QCOMPARE(sensor.LineAddr, found.at(0).lineAddr);
    QCOMPARE(sensor.DeviceType, found.at(0).type);
    QCOMPARE(m_fake->ioModules().at(line.IoCount).LineAddr, found.at(1).lineAddr);
    QCOMPARE(m_fake->scpModules().at(line.ScpCount).LineAddr, found.at(2).lineAddr);
    // The status block counts them too.
    QCOMPARE(reg(send(3, be16(22) + be16(3)).data, 0), after.SensorCount);
    // The search fills RAM alone; flash keeps the old table, and a restart reloads it.
    QCOMPARE(m_fake->flashFileBytes(10), sensors);

    m_fake->setRestartDelays(50, 100);
    QSignalSpy restarted(m_fake.get(), &FakeController::restarted);
    m_fake->restartNow();
    QVERIFY(restarted.wait(LongWaitMs));
    QCOMPARE(m_fake->lineConfig().SensorCount, line.SensorCount);
    QCOMPARE(m_fake->fileBytes(10), sensors);
}

void TestFakeController::commandBusyAndFailure()
{
    // A busy time of -1 keeps the command busy until the state is set by hand below.
    m_fake->setCommandBusyTime(RD_SECT_VER, -1);
    const QByteArray cmd = be16(52) + be16(4) + QByteArray(1, 8) + be16(0) + be16(RD_SECT_VER) + be16(0) + be16(0);
    QCOMPARE(send(16, cmd).error, QModbusDevice::NoError);
    // A second command while busy: exception 6 (busy).
    const Answer busy = send(16, cmd);
    // A command sent while another runs gets exception 6 and does not replace it.
    QCOMPARE(busy.exceptionCode, 6);
    QTest::qWait(100);
    QCOMPARE(reg(send(3, be16(52) + be16(1)).data, 0), quint16(STATE_BUSY));

    // Ends the endless command by hand so the next one can start.
    m_fake->setCommandState(STATE_REDY);
    // The next RD_VOLT_SECT fails once with error 5, which register 53 reports after the state
    // turns STATE_ERR.
    m_fake->failCommand(RD_VOLT_SECT, 5);
    const QByteArray volt = be16(52) + be16(4) + QByteArray(1, 8) + be16(0) + be16(RD_VOLT_SECT) + be16(0) + be16(0);
    send(16, volt);
    QTRY_VERIFY_WITH_TIMEOUT(reg(send(3, be16(52) + be16(2)).data, 0) != STATE_BUSY, LongWaitMs);
    Answer a = send(3, be16(52) + be16(2));
    QCOMPARE(reg(a.data, 0), quint16(STATE_ERR));
    QCOMPARE(reg(a.data, 1), quint16(5));
    // Only once.
    send(16, volt);
    QTRY_VERIFY_WITH_TIMEOUT(reg(send(3, be16(52) + be16(2)).data, 0) != STATE_BUSY, LongWaitMs);
    QCOMPARE(reg(send(3, be16(52) + be16(2)).data, 1), quint16(0));
}

void TestFakeController::coils()
{
    // Coil 1 stops line polling; the line status follows (slowly enough to be
    // seen stopping on a busy machine).
    m_fake->setLinePollStopMs(2000);
    // Coil 1 reads 0 at first: one data byte, 00.
    Answer a = send(1, be16(1) + be16(1));
    QCOMPARE(a.data.toHex(), QByteArray("0100"));
    QCOMPARE(int(m_fake->lineStatus().State), int(LN_ONN));
    QCOMPARE(int(m_fake->lineStatus().Flags & 1), 1);
    // Function 5 echoes the coil address and the value 0xFF00.
    a = send(5, be16(1) + be16(0xFF00));
    QCOMPARE(a.data.toHex(), QByteArray("0001ff00"));
    QCOMPARE(send(1, be16(1) + be16(1)).data.toHex(), QByteArray("0101"));
    Answer line = send(20, readFilePayload({readSub(7, 0, 2)}));
    QCOMPARE(line.data.mid(3).toHex(), QByteArray("00020000"));
    QTRY_COMPARE_WITH_TIMEOUT(send(20, readFilePayload({readSub(7, 0, 2)})).data.mid(3).toHex(),
                              QByteArray("00030000"), LongWaitMs);
    // Holding register 38 gives the line state, which reaches LN_OFF only after the 2000 ms stop.
    QCOMPARE(int(m_fake->holdingRegister(38)), int(LN_OFF));
    send(5, be16(1) + be16(0));
    // Clearing coil 1 puts the line back in LN_ONN at once.
    QCOMPARE(int(m_fake->lineStatus().State), int(LN_ONN));

    // Coil 3: reads 1 while the defaults are restored, then 0; the flash
    // holds line address 1 but the controller keeps its address until a restart.
    m_fake->setCoilBusyMs(2000);
    // Coil 3 starts the factory defaults, and stays 1 for the 2000 ms busy time.
    QCOMPARE(send(5, be16(3) + be16(0xFF00)).error, QModbusDevice::NoError);
    QCOMPARE(send(1, be16(3) + be16(1)).data.toHex(), QByteArray("0101"));
    QTRY_COMPARE_WITH_TIMEOUT(send(1, be16(3) + be16(1)).data.toHex(), QByteArray("0100"), LongWaitMs);
    // Unit id stays 3 though the record's line address is 1, and ipAddress already gives the
    // factory address; activeIpAddress changes only at the restart, as
    // factoryDefaultsTakeEffectAtRestart shows.
    QCOMPARE(m_fake->unitId(), 3);
    QCOMPARE(int(m_fake->record<Konfig_Device_t>(3, 0).LineAddr), 1);
    QCOMPARE(m_fake->flashFileBytes(4), m_fake->fileBytes(4));
    QCOMPARE(m_fake->ipAddress(), QHostAddress(QStringLiteral("192.168.0.254")));

    // Bad coil value.
    QCOMPARE(send(5, be16(1) + be16(0x1234)).exceptionCode, 3);
}

void TestFakeController::lineSwitchCommand_data()
{
    // Each row runs the whole test with coil 1 leaving the line in a different state.
    QTest::addColumn<int>("stopState");   // what coil 1 leaves the line in
    QTest::newRow("stopped to LN_OFF") << int(LN_OFF);
    QTest::newRow("stopped to CMD_OFF") << int(CMD_OFF);
}

// CMD_ONOF_LIN toggles the line: one stopped by coil 1 is switched on and
// polled again, a line on is switched off; a failed command changes nothing.
void TestFakeController::lineSwitchCommand()
{
    QFETCH(int, stopState);
    // A short command and an immediate stop keep the toggles below quick.
    m_fake->setCommandBusyTime(CMD_ONOF_LIN, 50);
    m_fake->setLinePollStopMs(0);
    m_fake->setLineStopState(quint8(stopState));
    const QByteArray toggle = be16(52) + be16(4) + QByteArray(1, 8) + be16(0) + be16(CMD_ONOF_LIN) + be16(0) + be16(0);
    // Reads the two registers of file 7 and returns them as hex without the 3 header bytes.
    auto lineFile = [this]() { return send(20, readFilePayload({readSub(7, 0, 2)})).data.mid(3).toHex(); };
    // The command's end state, 0 when it was not taken.
    auto runToggle = [&]() -> quint16 {
        if (send(16, toggle).error != QModbusDevice::NoError)
            return 0;
        // runToggle polls register 52 until it leaves STATE_BUSY, or LongWaitMs passes, and
        // returns the last state read.
        quint16 state = STATE_BUSY;
        QTest::qWaitFor([&]() { return (state = reg(send(3, be16(52) + be16(2)).data, 0)) != STATE_BUSY; }, LongWaitMs);
        return state;
    };

    QCOMPARE(send(5, be16(1) + be16(0xFF00)).error, QModbusDevice::NoError);
    QCOMPARE(int(m_fake->holdingRegister(38)), stopState);
    // Bit 0 of register 37 shows whether the line is polled, cleared while coil 1 stops it.
    QCOMPARE(int(m_fake->holdingRegister(37) & 1), 0);

    m_fake->failCommand(CMD_ONOF_LIN, 1);
    // The failure is taken once with code 1, shown in register 53; the line stays stopped and coil
    // 1 set.
    QCOMPARE(runToggle(), quint16(STATE_ERR));
    QCOMPARE(reg(send(3, be16(52) + be16(2)).data, 1), quint16(1));
    QCOMPARE(int(m_fake->holdingRegister(38)), stopState);
    QCOMPARE(send(1, be16(1) + be16(1)).data.toHex(), QByteArray("0101"));

    // A stopped line is switched on: register 38 is LN_ONN again and coil 1 reads 0.
    QCOMPARE(runToggle(), quint16(STATE_REDY));
    QCOMPARE(lineFile(), QByteArray("01020000"));
    QCOMPARE(int(m_fake->holdingRegister(38)), int(LN_ONN));
    QCOMPARE(send(1, be16(1) + be16(1)).data.toHex(), QByteArray("0100"));

    // Each later toggle flips the line, off then on again.
    QCOMPARE(runToggle(), quint16(STATE_REDY));
    QCOMPARE(lineFile(), QByteArray("00040000"));
    QCOMPARE(runToggle(), quint16(STATE_REDY));
    QCOMPARE(lineFile(), QByteArray("01020000"));

    // A restart gives back a line switched off.
    QCOMPARE(runToggle(), quint16(STATE_REDY));
    // A line switched off by the command ends in CMD_OFF; the restart puts it back on LN_ONN with
    // polling.
    QCOMPARE(int(m_fake->holdingRegister(38)), int(CMD_OFF));
    m_fake->setRestartDelays(0, 50);
    QSignalSpy restarted(m_fake.get(), &FakeController::restarted);
    m_fake->restartNow();
    QVERIFY(restarted.wait(LongWaitMs));
    QCOMPARE(int(m_fake->holdingRegister(38)), int(LN_ONN));
    QCOMPARE(int(m_fake->holdingRegister(37) & 1), 1);
}

void TestFakeController::restartDropsLinkAndSetsCoil10()
{
    // Down long enough to be seen refusing on a busy machine.
    m_fake->setRestartDelays(100, 4000);
    // Spy made before the restart so the signal is not missed.
    QSignalSpy restarted(m_fake.get(), &FakeController::restarted);
    // An unsaved change of the line address is dropped by the restart.
    Konfig_Device_t dev = m_fake->record<Konfig_Device_t>(3, 0);
    dev.LineAddr = 9;
    // Writing line address 9 moves the fake's unit id at once, without saving.
    QCOMPARE(send(21, writeFilePayload(3, 0, FakeController::encode(dev))).error, QModbusDevice::NoError);
    QCOMPARE(m_fake->unitId(), 9);

    // Writing coil 2 restarts the fake and the link drops.
    QCOMPARE(send(5, be16(2) + be16(0xFF00)).error, QModbusDevice::NoError);
    QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), QModbusDevice::UnconnectedState, LongWaitMs);
    // Refused while restarting.
    QVERIFY(!connectClient());
    // The restart may have ended already, hence the count check before waiting.
    QVERIFY(restarted.count() > 0 || restarted.wait(LongWaitMs));
    // The server listens again on a timer of its own, about as the restart ends.
    QTRY_VERIFY_WITH_TIMEOUT(connectClient(), LongWaitMs);
    // The unsaved address 9 is gone: unit id 3 again.
    QCOMPARE(m_fake->unitId(), 3);
    // After the restart coil 10 reads 1 and bit 2 of register 27 is set; writing 0 to the coil
    // clears both.
    QCOMPARE(send(1, be16(10) + be16(1)).data.toHex(), QByteArray("0101"));
    QCOMPARE(reg(send(3, be16(27) + be16(1)).data, 0) & 4, 4);
    QCOMPARE(send(5, be16(10) + be16(0)).error, QModbusDevice::NoError);
    QCOMPARE(send(1, be16(10) + be16(1)).data.toHex(), QByteArray("0100"));
    QCOMPARE(reg(send(3, be16(27) + be16(1)).data, 0) & 4, 0);
    QCOMPARE(m_fake->restartCount(), 1);
}

void TestFakeController::factoryDefaultsTakeEffectAtRestart()
{
    // The server then takes connections only on the fake's active address, so the old address
    // stops working after the restart.
    m_server->setAcceptOnlyActiveAddress(true);
    m_fake->setCoilBusyMs(50);
    m_fake->setRestartDelays(50, 300);
    QCOMPARE(send(5, be16(3) + be16(0xFF00)).error, QModbusDevice::NoError);
    QTRY_COMPARE_WITH_TIMEOUT(send(1, be16(3) + be16(1)).data.toHex(), QByteArray("0100"), LongWaitMs);
    // Still line address 3 on 127.0.0.1 until the restart.
    QCOMPARE(reg(send(3, be16(7) + be16(1)).data, 0), quint16(3));
    // Register 7 holds the line address; it reads 3 before the restart.
    QSignalSpy restarted(m_fake.get(), &FakeController::restarted);
    QCOMPARE(send(5, be16(2) + be16(0xFF00)).error, QModbusDevice::NoError);
    QVERIFY(restarted.count() > 0 || restarted.wait(LongWaitMs));
    // The restart makes the defaults take effect: unit 1 on 192.168.0.254.
    QCOMPARE(m_fake->unitId(), 1);
    QCOMPARE(m_fake->activeIpAddress(), QHostAddress(QStringLiteral("192.168.0.254")));
    // The old address is no longer served, the factory one is.
    m_client->disconnectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), QModbusDevice::UnconnectedState, LongWaitMs);
    connectClient();
    QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), QModbusDevice::UnconnectedState, LongWaitMs);
    QCOMPARE(m_server->connectionCount(), 0);
    m_client->setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("192.168.0.254"));
    QVERIFY(connectClient());
    // Unit 1 is given explicitly, as the fake's unit id changed after the connection parameters
    // were set.
    QCOMPARE(reg(send(3, be16(7) + be16(1), 1).data, 0), quint16(1));
    QCOMPARE(m_server->lastLocalAddress(), QHostAddress(QStringLiteral("192.168.0.254")));
}

void TestFakeController::firmwareSaveRestarts()
{
    // SAVE_PROG to target 2 replaces the controller's own firmware: it
    // restarts without a poll; other targets report progress in register 55.
    m_fake->setRestartDelays(100, 300);
    // A 4000 ms save with 24 as the end of progress lets the progress be read mid-way.
    m_fake->setCommandBusyTime(SAVE_PROG, 4000);
    m_fake->setProgressEnd(24);
    QSignalSpy restarted(m_fake.get(), &FakeController::restarted);
    // The first parameter is not 2, so the fake reports progress and does not restart.
    const QByteArray modules = be16(52) + be16(4) + QByteArray(1, 8) + be16(0) + be16(SAVE_PROG) + be16(0x0103) + be16(0);
    QCOMPARE(send(16, modules).error, QModbusDevice::NoError);
    QTest::qWait(300);
    const quint16 progress = reg(send(3, be16(52) + be16(4)).data, 3);
    // After 300 ms the progress must be between 0 and 24; printed on failure.
    QVERIFY2(progress > 0 && progress < 24, qPrintable(QString::number(progress)));
    QTRY_COMPARE_WITH_TIMEOUT(reg(send(3, be16(52) + be16(4)).data, 3), quint16(24), LongWaitMs);
    QCOMPARE(reg(send(3, be16(52) + be16(4)).data, 0), quint16(STATE_REDY));
    QCOMPARE(restarted.count(), 0);

    const QByteArray own = be16(52) + be16(4) + QByteArray(1, 8) + be16(0) + be16(SAVE_PROG) + be16(2) + be16(0);
    // With parameter 2 the link drops without progress and the fake restarts; coil 10 then reads
    // 1.
    QCOMPARE(send(16, own).error, QModbusDevice::NoError);
    QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), QModbusDevice::UnconnectedState, LongWaitMs);
    QVERIFY(restarted.count() > 0 || restarted.wait(LongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(connectClient(), LongWaitMs);
    QCOMPARE(send(1, be16(10) + be16(1)).data.toHex(), QByteArray("0101"));
}

void TestFakeController::clockWrite()
{
    m_fake->setClockApplyMs(2000);
    const QByteArray clock = QByteArray::fromHex("0209070e0503e807"); // Tue 5 Mar 2024 14:07:09
    QCOMPARE(send(21, writeFilePayload(5, 0, clock)).error, QModbusDevice::NoError);
    // Function 6 writes 64 into register 30 and is echoed; bit 6 of the register reads 1 until the
    // clock is applied 2000 ms later.
    QCOMPARE(send(6, be16(30) + be16(64)).data.toHex(), QByteArray("001e0040"));
    QCOMPARE(reg(send(3, be16(30) + be16(1)).data, 0) & 64, 64);
    QTRY_COMPARE_WITH_TIMEOUT(reg(send(3, be16(30) + be16(1)).data, 0) & 64, 0, LongWaitMs);
    // Four registers of file 1 give 8 bytes; only those from offset 2 are compared with what was
    // written, and the fake's clock may be off by less than 3 s.
    const Answer a = send(20, readFilePayload({readSub(1, 0, 4)}));
    QCOMPARE(a.data.size(), 3 + 8);
    QCOMPARE(a.data.mid(3 + 2).toHex(), QByteArray("070e0503e807"));
    QVERIFY(qAbs(m_fake->clock().secsTo(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)))) < 3);
}

void TestFakeController::eventsFunction7()
{
    m_fake->addEvents(25);
    // Function 7 answers one byte, 0x19 = 25 events waiting; register 41 holds the same 25.
    Answer a = send(7, QByteArray());
    QCOMPARE(a.error, QModbusDevice::NoError);
    QCOMPARE(a.data.toHex(), QByteArray("19"));
    QCOMPARE(int(m_fake->holdingRegister(41)), 25);
    // 120 registers are 240 bytes; the next function 7 reports the 5 events left, which fill 30
    // registers.
    a = send(20, readFilePayload({readSub(6, 0, 120)}));
    QCOMPARE(a.data.size(), 3 + 240);
    QCOMPARE(send(7, QByteArray()).data.toHex(), QByteArray("05"));
    a = send(20, readFilePayload({readSub(6, 0, 30)}));
    QCOMPARE(a.data.size(), 3 + 60);
    // The 21st event comes first in the second batch.
    QCOMPARE(int(quint8(a.data.at(3 + 4))), int(EVN_FAULT));
    // Byte 4 of an event holds its kind; with every event read, function 7 answers 0 and register
    // 40 reads 25.
    QCOMPARE(send(7, QByteArray()).data.toHex(), QByteArray("00"));
    QCOMPARE(int(m_fake->holdingRegister(40)), 25);
}

void TestFakeController::statusBlock()
{
    Status_Device_t st;
    st.Status0 = 0x11;
    st.Status1 = 0x20;
    st.Status2 = 0x03;
    st.Status3 = 0x51;
    st.Status5 = 0x07;
    m_fake->setControllerStatus(st);
    Feature_Device_t f;
    f.VddExt = 24100;
    f.IddLin = 7;
    m_fake->setPowerStatus(f);
    // Twenty registers from 22: the four table counts, then the status fields, supply values,
    // polling and line state.
    const Answer a = send(3, be16(22) + be16(20));
    QCOMPARE(a.error, QModbusDevice::NoError);
    QCOMPARE(reg(a.data, 0), quint16(24));     // sensors
    QCOMPARE(reg(a.data, 1), quint16(4));      // I/O modules
    QCOMPARE(reg(a.data, 2), quint16(2));      // line-protection modules
    QCOMPARE(reg(a.data, 3), quint16(2));      // relay modules
    // Status0, Status1, Status3 and Status5 are at indexes 4, 5, 7 and 8; VddExt at 9 and IddLin
    // at 14.
    QCOMPARE(reg(a.data, 4), quint16(0x11));
    QCOMPARE(reg(a.data, 5), quint16(0x20));
    QCOMPARE(reg(a.data, 7), quint16(0x51));
    QCOMPARE(reg(a.data, 8), quint16(0x07));
    QCOMPARE(reg(a.data, 9), quint16(24100));
    QCOMPARE(reg(a.data, 14), quint16(7));
    QCOMPARE(reg(a.data, 15), quint16(1));     // polling
    QCOMPARE(reg(a.data, 16), quint16(LN_ONN));
    // An overridden register reads the given value whatever the tables hold.
    m_fake->overrideRegister(22, 25);
    QCOMPARE(reg(send(3, be16(22) + be16(1)).data, 0), quint16(25));

    // Monitoring files.
    Answer s = send(20, readFilePayload({readSub(9, 0, 72)}));
    // 72 registers are 24 records of 6 bytes.
    QCOMPARE(s.data.mid(3), m_fake->recordBytes(9, 0, 24));
    s = send(20, readFilePayload({readSub(19, 0, 8)}));
    QCOMPARE(s.data.mid(3), m_fake->recordBytes(19, 0, 2));
    // The value at data offset 4 of file 19 is stored low byte first.
    QCOMPARE(quint16(quint8(s.data.at(7)) | (quint8(s.data.at(8)) << 8)), quint16(23000));
    s = send(20, readFilePayload({readSub(23, 0, 24)}));
    QCOMPARE(s.data.mid(3), m_fake->recordBytes(23, 0, 24));
    s = send(20, readFilePayload({readSub(26, 480, 20)}));
    QCOMPARE(s.data.size(), 3 + 40);
    s = send(20, readFilePayload({readSub(30, 0, 120)}));
    // Module values are stored low byte first, so 0x0102 reads 02 01.
    QCOMPARE(m_fake->moduleValue(30, 0), quint16(0x0102));
    QCOMPARE(s.data.mid(3, 2).toHex(), QByteArray("0201"));
    // 120 registers from 120 are 120 records, each one register long.
    s = send(20, readFilePayload({readSub(22, 120, 120)}));
    QCOMPARE(s.data.mid(3), m_fake->recordBytes(22, 120, 120));
    s = send(20, readFilePayload({readSub(14, 0, 12)}));
    // 12 registers are 4 records of 6 bytes.
    QCOMPARE(s.data.mid(3), m_fake->recordBytes(14, 0, 4));
}

void TestFakeController::firmwareRebuilt()
{
    // An odd length leaves a last chunk with a half register.
    QByteArray body(70001, '\0');
    for (int i = 0; i < body.size(); ++i)
        body[i] = char((i * 7 + i / 256) & 0xFF);
    // Chunks of 128 bytes, 64 registers; the file is 0x8000 plus the offset's multiple of 65536
    // and the record the remainder, so the last chunk at 69888 goes to file 0x8001 record 4352.
    for (int o = 0; o < body.size(); o += 128) {
        const QByteArray chunk = body.mid(o, 128);
        const QByteArray payload = writeFilePayload(0x8000 + o / 65536, o % 65536, chunk, (chunk.size() + 1) / 2);
        // Length byte 0x87 = 7 + 128, then file 0x8000, record 0 and 0x40 = 64 registers.
        if (o == 0)
            QCOMPARE(payload.left(8).toHex(), QByteArray("8706800000000040"));
        const Answer a = send(21, payload);
        QVERIFY2(a.error == QModbusDevice::NoError, qPrintable(QString::number(o)));
    }
    QCOMPARE(m_fake->firmwareImage().size(), body.size());
    QVERIFY(m_fake->firmwareImage() == body);
    const QList<FakeRequest> chunks = m_fake->requests(21);
    QCOMPARE(chunks.last().file(), 0x8001);
    // 70001 % 128 = 113 bytes in the last chunk.
    QCOMPARE(chunks.last().subs.first().data.size(), 70001 % 128);
}

void TestFakeController::moduleAddressing()
{
    // One function-21 request with two sub-requests: the module record to record 500 of file 10,
    // past the 500 table rows, and a command record to file 27; 7 + 16 + 7 + 6 = 36 bytes. It then
    // waits until the command is no longer busy.
    auto moduleCommand = [this](int cmd, quint32 serial, int addr, int type) {
        Konfig_Section_t s;
        s.SerialNo = serial;
        s.LineAddr = quint16(addr);
        s.DeviceType = quint8(type);
        Command_Record_t c;
        c.Command = quint8(cmd);
        c.Address = quint16(addr);
        const QByteArray body = readSub(10, 500, 8) + FakeController::encode(s)
            + readSub(27, 0, 3) + FakeController::encode(c);
        QCOMPARE(body.size(), 36);
        const Answer a = send(21, QByteArray(1, char(body.size())) + body);
        QCOMPARE(a.error, QModbusDevice::NoError);
        QTRY_VERIFY_WITH_TIMEOUT(reg(send(3, be16(52) + be16(2)).data, 0) != STATE_BUSY, LongWaitMs);
    };
    // The last module on the line has address 0, so it is in no table yet.
    const FakeLineModule loose = m_fake->lineModules().last();
    QCOMPARE(int(loose.lineAddr), 0);

    // Address job: WR_ADDR_SECT, then the identity request finds the module.
    moduleCommand(WR_ADDR_SECT, loose.serial, 77, loose.type);
    // Addressing succeeds with result 0; the identity commands then write the module into record
    // 500.
    QCOMPARE(reg(send(3, be16(52) + be16(2)).data, 1), quint16(0));
    moduleCommand(CMD_EN_RID_ID, loose.serial, 0, 0);
    moduleCommand(REP_ID_SECT, loose.serial, 0, 0);
    Answer st = send(3, be16(52) + be16(2));
    QCOMPARE(reg(st.data, 0), quint16(STATE_REDY));
    QCOMPARE(reg(st.data, 1), quint16(0));
    const Konfig_Section_t found = m_fake->record<Konfig_Section_t>(10, 500);
    QCOMPARE(found.SerialNo, loose.serial);
    QCOMPARE(int(found.LineAddr), 77);
    QCOMPARE(int(found.DeviceType), int(loose.type));
    const Answer rec = send(20, readFilePayload({readSub(10, 500, 8)}));
    QCOMPARE(rec.data.mid(3), m_fake->recordBytes(10, 500));

    // Unknown serial: WR_ADDR_SECT fails; identity gets no module (VOID).
    moduleCommand(WR_ADDR_SECT, 0x123456, 78, 4);
    // A serial on no module makes the address command fail with a nonzero code, and the identity
    // command ends in STATE_VOID.
    st = send(3, be16(52) + be16(2));
    QCOMPARE(reg(st.data, 0), quint16(STATE_ERR));
    QVERIFY(reg(st.data, 1) != 0);
    moduleCommand(CMD_EN_RID_ID, 0x123456, 0, 0);
    moduleCommand(REP_ID_SECT, 0x123456, 0, 0);
    QCOMPARE(reg(send(3, be16(52) + be16(2)).data, 0), quint16(STATE_VOID));

    // Addressing mode: the magnet module answers one identity command only.
    FakeLineModule magnet{0x00A1B2C3, 0, SECT_ACCI};
    // The magnet module answers the first identity command only; the second ends in STATE_VOID.
    m_fake->setMagnetModule(magnet);
    const QByteArray ident = be16(52) + be16(4) + QByteArray(1, 8) + be16(0) + be16(REP_ID_SECT) + be16(0) + be16(0);
    QCOMPARE(send(16, ident).error, QModbusDevice::NoError);
    QTRY_VERIFY_WITH_TIMEOUT(reg(send(3, be16(52) + be16(2)).data, 0) != STATE_BUSY, LongWaitMs);
    st = send(3, be16(52) + be16(2));
    QCOMPARE(reg(st.data, 0), quint16(STATE_REDY));
    QCOMPARE(m_fake->record<Konfig_Section_t>(10, 500).SerialNo, magnet.serial);
    send(16, ident);
    QTRY_VERIFY_WITH_TIMEOUT(reg(send(3, be16(52) + be16(2)).data, 0) != STATE_BUSY, LongWaitMs);
    QCOMPARE(reg(send(3, be16(52) + be16(2)).data, 0), quint16(STATE_VOID));

    // Serial number of the module at address 77.
    moduleCommand(SET_MOD_SERIAL, 0x0BADCAFE, 77, loose.type);
    bool changed = false;
    for (const FakeLineModule &m : m_fake->lineModules())
        changed = changed || (m.lineAddr == 77 && m.serial == 0x0BADCAFE);
    QVERIFY(changed);
}

void TestFakeController::injections_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("param");
    QTest::addColumn<int>("expectError");
    QTest::addColumn<int>("expectCode");
    QTest::addColumn<int>("expectDataSize"); // -1: not checked
    // Sensor page of 2 records: reply data = 3 + 32 bytes.
    QTest::newRow("exception 2") << int(FakeInjection::Exception) << 2 << int(QModbusDevice::ProtocolError) << 2 << -1;
    // A code above 0x7F is kept whole; the check masks it to its low byte.
    QTest::newRow("exception 0x83") << int(FakeInjection::Exception) << 0x83 << int(QModbusDevice::ProtocolError) << 0x83 << -1;
    // Qt cannot parse an exception without its code: an error with an empty result.
    QTest::newRow("exception without code") << int(FakeInjection::Exception) << -1 << int(QModbusDevice::UnknownError) << -1 << 0;
    // Short by 5: 35 - 5 = 30 bytes. Long by a record: 35 + 16 = 51.
    QTest::newRow("short by 5") << int(FakeInjection::ShortReply) << 5 << int(QModbusDevice::NoError) << 0 << 30;
    QTest::newRow("long by a record") << int(FakeInjection::LongReply) << 0 << int(QModbusDevice::NoError) << 0 << 51;
    QTest::newRow("delay 100") << int(FakeInjection::Delay) << 100 << int(QModbusDevice::NoError) << 0 << 35;
}

void TestFakeController::injections()
{
    QFETCH(int, kind);
    QFETCH(int, param);
    QFETCH(int, expectError);
    QFETCH(int, expectCode);
    QFETCH(int, expectDataSize);
    FakeInjection inj;
    inj.kind = FakeInjection::Kind(kind);
    inj.param = param;
    inj.function = 20;
    inj.file = 10;
    inj.record = 2;
    // skip 1 lets one matching request pass before the injection is applied.
    inj.skip = 1;
    m_fake->addInjection(inj);
    const QByteArray req = readFilePayload({readSub(10, 2, 16)});
    // The first matching request passes (skip 1), a different record never matches.
    QCOMPARE(send(20, readFilePayload({readSub(10, 4, 16)})).data.size(), 35);
    QCOMPARE(send(20, req).data.size(), 35);
    QElapsedTimer t;
    t.start();
    const Answer a = send(20, req);
    QCOMPARE(int(a.error), expectError);
    if (expectError == QModbusDevice::ProtocolError && expectCode >= 0) {
        QVERIFY(a.exception);
        QCOMPARE(a.exceptionCode & 0xFF, expectCode);
    }
    if (expectDataSize == 0)
        QVERIFY(a.data.isEmpty());
    if (expectDataSize > 0) {
        QCOMPARE(a.data.size(), expectDataSize);
        // The byte count and the sub-response length follow the changed size: size - 1 and size -
        // 2.
        QCOMPARE(int(quint8(a.data.at(0))), expectDataSize - 1);
        QCOMPARE(int(quint8(a.data.at(1))), expectDataSize - 2);
        QCOMPARE(a.data.mid(3, 16), m_fake->recordBytes(10, 2));
    }
    if (kind == FakeInjection::Delay)
        QVERIFY(t.elapsed() >= 90);
    // The log records which injection was applied to the request.
    QCOMPARE(m_fake->requestLog().last().injection, kind);
    // Used up: the next one is normal.
    QCOMPARE(send(20, req).data.size(), 35);

    if (kind == FakeInjection::Exception && param == 2) {
        // Persistent injection until cleared; an empty reply arrives with no data.
        m_fake->addInjection(FakeInjection::make(FakeInjection::EmptyReply, 3, -1));
        // Count -1 keeps the empty reply for every function-3 request until clearInjections.
        for (int i = 0; i < 3; ++i) {
            const Answer e = send(3, be16(0) + be16(1));
            QVERIFY(e.data.isEmpty());
        }
        m_fake->clearInjections();
        // One register normally gives 3 bytes: the byte count and the register.
        QCOMPARE(send(3, be16(0) + be16(1)).data.size(), 3);
    }
}

void TestFakeController::injectionSilenceAndClose()
{
    // Silence: the request is lost and has no effect.
    m_fake->addInjection(FakeInjection::make(FakeInjection::Silence, 6));
    // Register 25 held 2 before; the lost write leaves it so.
    QCOMPARE(sendUnanswered(6, be16(25) + be16(4)).error, QModbusDevice::TimeoutError);
    QCOMPARE(int(m_fake->holdingRegister(25)), 2);
    // Silence with effect: only the reply is lost.
    m_fake->addInjection(FakeInjection::make(FakeInjection::Silence, 6, 1, 1));
    // Parameter 1 applies the write though the reply is lost, so register 25 becomes 4.
    QCOMPARE(sendUnanswered(6, be16(25) + be16(4)).error, QModbusDevice::TimeoutError);
    QCOMPARE(int(m_fake->holdingRegister(25)), 4);

    // Closed socket.
    m_fake->addInjection(FakeInjection::make(FakeInjection::CloseSocket, 3));
    // The socket is closed instead of answering; the client reconnects and is answered as before.
    send(3, be16(0) + be16(8));
    QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), QModbusDevice::UnconnectedState, LongWaitMs);
    QVERIFY(connectClient());
    QCOMPARE(send(3, be16(0) + be16(8)).error, QModbusDevice::NoError);
    // Closed instead of the answer: the request is lost, or (param 1) taken.
    for (const int taken : {0, 1}) {
        // Parameter 0 drops the write of 10 and register 25 stays 4; parameter 1 stores 11.
        m_fake->addInjection(FakeInjection::make(FakeInjection::CloseSocket, 6, 1, taken));
        send(6, be16(25) + be16(quint16(10 + taken)));
        QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), QModbusDevice::UnconnectedState, LongWaitMs);
        QCOMPARE(int(m_fake->holdingRegister(25)), taken ? 11 : 4);
        QVERIFY(connectClient());
    }

    // Refused connections, then for a while only.
    m_fake->refuseConnections(600000);
    // Dropping connections while refusing them keeps the client out until the refusal is shortened
    // to 300 ms.
    m_fake->dropConnections();
    QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), QModbusDevice::UnconnectedState, LongWaitMs);
    QVERIFY(!connectClient());
    m_fake->refuseConnections(300);
    QTRY_VERIFY_WITH_TIMEOUT(connectClient(), LongWaitMs);
    // Accepted connections: the first, and one after each of the four drops, 5 in all.
    QCOMPARE(m_server->acceptedCount(), 5);

    // Taking them again from now on: a connection made at once, before
    // any event is handled, finds the port open.
    m_fake->refuseConnections(600000);
    // Refusal ended at once; a raw socket connecting before any event is handled must find the
    // port open.
    m_fake->refuseConnections(0);
    QTcpSocket atOnce;
    atOnce.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), m_server->port());
    QVERIFY2(atOnce.waitForConnected(LongWaitMs), qPrintable(atOnce.errorString()));
}

void TestFakeController::requestLog()
{
    QSignalSpy spy(m_fake.get(), &FakeController::requestReceived);
    // A SET_KONF_SECT command with parameters 7 and 9.
    send(16, be16(52) + be16(4) + QByteArray(1, 8) + be16(0) + be16(SET_KONF_SECT) + be16(7) + be16(9));
    send(20, readFilePayload({readSub(3, 0, 16), readSub(8, 0, 4)}));
    send(5, be16(1) + be16(0xFF00));
    // One requestReceived signal per request, each carrying the logged request.
    QCOMPARE(spy.count(), 3);
    const FakeRequest w = spy.at(0).at(0).value<FakeRequest>();
    QCOMPARE(w.function, 16);
    QCOMPARE(w.address, 52);
    QCOMPARE(w.count, 4);
    QCOMPARE(w.values, (QVector<quint16>{0, SET_KONF_SECT, 7, 9}));
    QCOMPARE(w.unitId, 3);
    const FakeRequest r = spy.at(1).at(0).value<FakeRequest>();
    QCOMPARE(r.subs.size(), 2);
    QCOMPARE(r.subs.at(1).file, 8);
    QCOMPARE(r.subs.at(1).length, 4);
    QCOMPARE(r.file(), 3);
    QCOMPARE(r.length(), 16);
    const FakeRequest c = spy.at(2).at(0).value<FakeRequest>();
    QCOMPARE(c.address, 1);
    QCOMPARE(c.values.value(0), quint16(0xFF00));
    // Places in the order the requests came, the command at its request's.
    QCOMPARE(QList<int>({w.position, r.position, c.position}), QList<int>({0, 1, 2}));
    QCOMPARE(m_fake->logPosition(), 3);
    QCOMPARE(m_fake->commands().value(0).position, 0);
    // requests(20, 8) matches a request naming file 8 in any sub-request, not only the first.
    QCOMPARE(m_fake->requests(20, 8).size(), 1);
    QCOMPARE(m_fake->requests(20, 10).size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_fake->addressingMode(), LongWaitMs);
    // requestsFrom(1, 2) takes the positions from 1 up to but not including 2; without an end it
    // takes all from 1.
    QCOMPARE(m_fake->requestsFrom(1, 2).size(), 1);
    QCOMPARE(m_fake->requestsFrom(1, 2).first().function, 20);
    QCOMPARE(m_fake->requestsFrom(1).size(), 2);

    // The log cleared, the places go on: a place taken before still parts
    // what came before it from what came after.
    m_fake->clearLog();
    // Clearing the log keeps the position counter, so the new request gets position 3 and nothing
    // is left before it.
    send(3, be16(0) + be16(8));
    QCOMPARE(m_fake->logPosition(), 4);
    QCOMPARE(m_fake->requestsFrom(2).size(), 1);
    QCOMPARE(m_fake->requestsFrom(2).first().position, 3);
    QCOMPARE(m_fake->requestsFrom(0, 3).size(), 0);
}

void TestFakeController::addressChangeAndFlash()
{
    m_fake->setCommandBusyTime(WR_KONF_REG, 10);
    m_fake->setCommandBusyTime(RD_KONF_REG, 10);
    Konfig_Device_t dev = m_fake->record<Konfig_Device_t>(3, 0);
    dev.LineAddr = 12;
    // Written to RAM: the fake answers on unit 12 at once, and unit 3 gets silence.
    const Answer a = send(21, writeFilePayload(3, 0, FakeController::encode(dev)));
    QCOMPARE(a.error, QModbusDevice::NoError);
    // The controller moves to the new address at once.
    QCOMPARE(sendUnanswered(3, be16(7) + be16(1), 3).error, QModbusDevice::TimeoutError);
    QCOMPARE(reg(send(3, be16(7) + be16(1), 12).data, 0), quint16(12));
    // Restoring from flash goes back to 3.
    send(16, be16(52) + be16(4) + QByteArray(1, 8) + be16(0) + be16(RD_KONF_REG) + be16(0) + be16(63), 12);
    // RD_KONF_REG loads the settings from flash, taking the fake back to 3.
    QTRY_COMPARE_WITH_TIMEOUT(m_fake->unitId(), 3, LongWaitMs);
    // Written and saved: kept over a restart.
    send(21, writeFilePayload(3, 0, FakeController::encode(dev)), 3);
    // Written on unit 3, the fake moves to 12, so the save goes to 12; the saved address survives
    // the restart.
    send(16, be16(52) + be16(4) + QByteArray(1, 8) + be16(0) + be16(WR_KONF_REG) + be16(0) + be16(63), 12);
    QTRY_COMPARE_WITH_TIMEOUT(reg(send(3, be16(52) + be16(2), 12).data, 0), quint16(STATE_REDY), LongWaitMs);
    m_fake->setRestartDelays(0, 100);
    QSignalSpy restarted(m_fake.get(), &FakeController::restarted);
    m_fake->restartNow();
    QVERIFY(restarted.wait(LongWaitMs));
    QCOMPARE(m_fake->unitId(), 12);
}

void TestFakeController::rtuFraming()
{
    // The fake is served over a pseudo-terminal pair whose client end lies under /dev/.
    FakeRtuLine line(m_fake.get());
    QVERIFY2(line.start(), qPrintable(line.errorText()));
    QVERIFY(line.clientPortName().startsWith(QLatin1String("/dev/")));
    QModbusRtuSerialMaster master;
    master.setConnectionParameter(QModbusDevice::SerialPortNameParameter, line.clientPortName());
    master.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, 115200);
    master.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, 8);
    master.setConnectionParameter(QModbusDevice::SerialParityParameter, 0);
    // 115200 baud, 8 data bits, no parity, 2 stop bits.
    master.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, 2);
    master.setTimeout(AnswerTimeoutMs);
    master.setNumberOfRetries(0);
    QVERIFY(master.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(master.state(), QModbusDevice::ConnectedState, LongWaitMs);

    Answer a = send(&master, 3, be16(0) + be16(8));
    QCOMPARE(a.error, QModbusDevice::NoError);
    // Register 7 of the identity block is the line address 3.
    QCOMPARE(reg(a.data, 7), quint16(3));
    a = send(&master, 20, readFilePayload({readSub(10, 0, 120)}));
    QCOMPARE(a.error, QModbusDevice::NoError);
    QCOMPARE(a.data.mid(3), m_fake->recordBytes(10, 0, 15));
    a = send(&master, 7, QByteArray());
    QCOMPARE(a.data.size(), 1);
    a = send(&master, 21, writeFilePayload(10, 3, QByteArray(16, char(0x42))));
    QCOMPARE(a.error, QModbusDevice::NoError);
    QCOMPARE(m_fake->recordBytes(10, 3), QByteArray(16, char(0x42)));
    // The next function-3 request gets exception 6.
    m_fake->addInjection(FakeInjection::exception(6, 3));
    a = send(&master, 3, be16(0) + be16(1));
    QCOMPARE(a.exceptionCode, 6);
    // Another line address: silence.
    master.setTimeout(SilenceMs);
    a = send(&master, 3, be16(0) + be16(1), 5);
    QCOMPARE(a.error, QModbusDevice::TimeoutError);
    // No CRC errors on the fake's side: every frame was read whole.
    QCOMPARE(line.server()->crcErrors(), 0);

    // The program closes and reopens its port around a controller restart.
    m_fake->setRestartDelays(0, 3000);
    // During the 3000 ms restart the fake is silent; the port is closed, reopened after the
    // restart, and coil 10 then reads 1.
    QSignalSpy restarted(m_fake.get(), &FakeController::restarted);
    m_fake->restartNow();
    QTest::qWait(50);
    QCOMPARE(send(&master, 3, be16(0) + be16(1)).error, QModbusDevice::TimeoutError);
    master.setTimeout(AnswerTimeoutMs);
    master.disconnectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(master.state(), QModbusDevice::UnconnectedState, LongWaitMs);
    QVERIFY(restarted.count() > 0 || restarted.wait(LongWaitMs));
    QVERIFY(master.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(master.state(), QModbusDevice::ConnectedState, LongWaitMs);
    a = send(&master, 1, be16(10) + be16(1));
    QCOMPARE(a.error, QModbusDevice::NoError);
    QCOMPARE(a.data.toHex(), QByteArray("0101"));
    master.disconnectDevice();
}

// A controller busy with one request on a serial line answers it late, and
// what was asked meanwhile only after it: the next request gets the late
// answer.
void TestFakeController::rtuLateAnswerComesInTurn()
{
    FakeRtuLine line(m_fake.get());
    QVERIFY2(line.start(), qPrintable(line.errorText()));
    QModbusRtuSerialMaster master;
    master.setConnectionParameter(QModbusDevice::SerialPortNameParameter, line.clientPortName());
    master.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, 115200);
    master.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, 8);
    master.setConnectionParameter(QModbusDevice::SerialParityParameter, 0);
    master.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, 2);
    master.setTimeout(300);
    master.setNumberOfRetries(0);
    QVERIFY(master.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(master.state(), QModbusDevice::ConnectedState, 3000);

    // The first function-3 request from address 0 is answered late, after the master's 300 ms
    // time-out.
    FakeInjection late = FakeInjection::make(FakeInjection::LateReply, 3, 1, 1000);
    late.address = 0;
    m_fake->addInjection(late);
    QCOMPARE(send(&master, 3, be16(0) + be16(1)).error, QModbusDevice::TimeoutError);
    // The position the next request will take.
    const int meanwhile = m_fake->logPosition();
    master.setTimeout(5000);
    const Answer a = send(&master, 3, be16(7) + be16(2));
    QCOMPARE(a.error, QModbusDevice::NoError);
    // One register, the first request's: the production year.
    QCOMPARE(a.data.size(), 3);
    // The second request gets the first request's answer: one register, identity register 0.
    QCOMPARE(reg(a.data, 0), m_fake->identityRegister(0));
    // It went out once the second request had come.
    QCOMPARE(line.server()->lateAnswerPlaces(), QList<int>{meanwhile + 1});
    master.disconnectDevice();
}

QTEST_GUILESS_MAIN(TestFakeController)
#include "tst_fakecontroller.moc"
