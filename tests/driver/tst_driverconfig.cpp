// Configuration transfers against the fake line controller: whole reads and
// writes byte-exact, request paging and packing, the controller settings
// write with its address bookkeeping, the clock, and replies of the wrong size.

#include <functional>

#include "drivertestsupport.h"

using namespace LantrelProtocol;
using namespace DriverTest;

namespace {

struct TableShape {
    int file;
    int records;
    int recordSize;
};

// Each shape is the file number, the record count and the bytes per record. Read pages hold at
// most 240 bytes, which is 15 records of 16 bytes, 3 of 76, 40 of 6 or 60 of 4.
const TableShape sensorShape{10, 500, 16};
const TableShape ioShape{15, 100, 16};
const TableShape scpShape{20, 32, 16};
const TableShape relayShape{17, 4, 76};
const TableShape procShape{13, 500, 6};
const TableShape interactionShape{11, 4000, 4};

// Copies the first shape.records records of the source file into a map keyed by record index, the
// form the driver's set calls take. The source must hold at least that many records, because at()
// is used with no bound check.
template <typename T>
QMap<quint16, T> tableMap(const FakeController &source, const TableShape &shape)
{
    QMap<quint16, T> map;
    const QVector<T> all = source.records<T>(shape.file);
    for (int i = 0; i < shape.records; ++i)
        map.insert(quint16(i), all.at(i));
    return map;
}

// Collects the pages of one table signal into the table's bytes.
struct TableCollector {
    // Zero-filled to size*count bytes at construction, so a page that never arrives leaves zeros
    // and the comparison with the fake's file fails.
    QByteArray bytes;
    QList<QPair<int, int>> pages; // first index, records
    int recordSize = 0;
    int records = 0;
    // Set when a page runs past the last record. Such a page is still logged in pages, but its
    // bytes are not copied.
    bool outOfRange = false;

    TableCollector(int size, int count) : bytes(size * count, '\0'), recordSize(size), records(count) {}

    // Each page lands at index*recordSize. For sensors, page (495, 5) starts at byte 7920 and
    // covers 80 bytes, ending exactly at the 8000 preallocated.
    template <typename T>
    void add(ushort index, const QVector<T> &v)
    {
        pages.append({index, v.size()});
        if (index + v.size() > records) {
            outOfRange = true;
            return;
        }
        const QByteArray b = encodeAll(v);
        bytes.replace(index * recordSize, b.size(), b);
    }
};

// Takes the first data byte of each request, the byte count that leads a file-record write. A
// request with no data gives -1, which no real count from 0 to 255 can equal.
QList<int> byteCounts(const QList<FakeRequest> &requests)
{
    QList<int> out;
    for (const FakeRequest &r : requests)
        out << (r.data.isEmpty() ? -1 : quint8(r.data.at(0)));
    return out;
}

} // namespace

// Each private slot is a Qt Test function; the _data slots feed table rows to the slot of the same
// name.
class TestDriverConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void wholeRead();
    void wholeWrite();
    void writePacking_data();
    void writePacking();
    void emptyMapWrite();
    void blockIdentifier_data();
    void blockIdentifier();
    void lineConfigWrite();
    void lineAddressChange();
    void clockRead();
    void clockWrite();
    void clockGroupFails();
    void tableReplySizes_data();
    void tableReplySizes();
    void failedTransferTellsWhetherItWentOut_data();
    void failedTransferTellsWhetherItWentOut();

private:
    // Lives for the whole test case and is handed to setUpEnvironment, so whatever is placed in it
    // outlasts every test function.
    QTemporaryDir m_dir;
};

void TestDriverConfig::initTestCase()
{
    setUpEnvironment(m_dir);
}

// Runs before every test function, so each test starts after resetDriverSettings, even the ones
// after the test that changes ResponseTimeout.
void TestDriverConfig::init()
{
    resetDriverSettings();
}

void TestDriverConfig::cleanupTestCase()
{
    tearDownEnvironment();
}

// Reads the controller group and all six tables in one go. The 127 completions are 1 for the
// controller group plus the pages: 34 sensor, 7 io, 3 scp, 2 relay, 13 processing and 67
// interaction pages.
void TestDriverConfig::wholeRead()
{
    TcpFixture f;
    LantrelDriver *d = f.connectDriver();
    QVERIFY(d);

    QSignalSpy read(d, &LantrelDriver::readCompleted);
    QSignalSpy controller(d, &LantrelDriver::controllerConfig);
    TableCollector sensors(16, 500), io(16, 100), scp(16, 32), relays(76, 4), proc(6, 500), inter(4, 4000);
    // Owns the six lambda connections. It is declared after the collectors, so it is destroyed
    // first and the lambdas never outlive what they capture.
    QObject context;
    connect(d, &LantrelDriver::sensorConfig, &context, [&](ushort i, QVector<Konfig_Section_t> v) { sensors.add(i, v); });
    connect(d, &LantrelDriver::ioModuleConfig, &context, [&](ushort i, QVector<Konfig_MVV_t> v) { io.add(i, v); });
    connect(d, &LantrelDriver::scpModuleConfig, &context, [&](ushort i, QVector<Konfig_MKZ_t> v) { scp.add(i, v); });
    connect(d, &LantrelDriver::relayModuleConfig, &context, [&](ushort i, QVector<Konfig_Modul_t> v) { relays.add(i, v); });
    connect(d, &LantrelDriver::processingConfig, &context, [&](ushort i, QVector<Konfig_Proc_t> v) { proc.add(i, v); });
    connect(d, &LantrelDriver::interactionsConfig, &context, [&](ushort i, QVector<Control_Relay_t> v) { inter.add(i, v); });

    // Clearing after connecting leaves only this test's traffic, so the log size equals the
    // completion count: one request per completion, none repeated.
    f.fake.clearLog();
    d->getControllerConfig();
    d->getSensorsConfig();
    d->getIoModulesConfig();
    d->getScpModulesConfig();
    d->getRelayModulesConfig();
    d->getProcessingConfig();
    d->getInteractionsConfig();
    QVERIFY(waitForCount(read, 127, LongWaitMs));
    // The short wait lets any surplus readCompleted arrive before the exact counts are checked.
    QTest::qWait(50);

    QCOMPARE(read.count(), 127);
    QCOMPARE(countValue(read, true), 127);
    QCOMPARE(f.fake.requestLog().size(), 127);

    QCOMPARE(controller.count(), 1);
    const QList<QVariant> &c = controller.at(0);
    // The four signal arguments are re-encoded and compared with files 28, 3, 4 and 8, the same
    // files the controller group writes.
    QCOMPARE(c.at(0).toByteArray(), f.fake.fileBytes(28));
    QCOMPARE(FakeController::encode(c.at(1).value<Konfig_Device_t>()), f.fake.fileBytes(3));
    QCOMPARE(FakeController::encode(c.at(2).value<ETH_konf_t>()), f.fake.fileBytes(4));
    QCOMPARE(FakeController::encode(c.at(3).value<Konfig_Line_t>()), f.fake.fileBytes(8));

    QCOMPARE(sensors.pages.size(), 34);
    QCOMPARE(sensors.pages.last(), qMakePair(495, 5));
    QCOMPARE(io.pages.size(), 7);
    QCOMPARE(scp.pages.size(), 3);
    QCOMPARE(relays.pages.size(), 2);
    QCOMPARE(proc.pages.size(), 13);
    QCOMPARE(inter.pages.size(), 67);
    QCOMPARE(inter.pages.last(), qMakePair(3960, 40));
    // The fake's sensor file is compared only over its first 500 records, 8000 bytes.
    QCOMPARE(sensors.bytes, f.fake.fileBytes(10).left(500 * 16));
    QCOMPARE(io.bytes, f.fake.fileBytes(15));
    QCOMPARE(scp.bytes, f.fake.fileBytes(20));
    QCOMPARE(relays.bytes, f.fake.fileBytes(17));
    QCOMPARE(proc.bytes, f.fake.fileBytes(13));
    QCOMPARE(inter.bytes, f.fake.fileBytes(11));

    // Paging of the sensor table: first and last request.
    const QList<FakeRequest> sensorReqs = f.fake.requests(20, 10);
    // Traced: byte count 7, reference type 6, file 0x000A, record 0, length 0x78 = 120 registers =
    // 240 bytes = 15 records. The last request asks for record 0x01EF = 495 with 0x28 = 40
    // registers, the 5 records left.
    QCOMPARE(sensorReqs.first().data, QByteArray::fromHex("0706000A00000078"));
    QCOMPARE(sensorReqs.last().data, QByteArray::fromHex("0706000A01EF0028"));
}

// Writes a configuration different from the fake's over it, then compares every file byte for
// byte. All steps but the relay count are file-record writes, hence 126 function 21 requests for
// 127 completions.
void TestDriverConfig::wholeWrite()
{
    TcpFixture f;
    QVERIFY(f.listening);
    // Another configuration to write over the fake's own.
    FakeController source;
    source.loadGeneratedConfiguration(3, QHostAddress(QStringLiteral("127.0.0.1")), 480, 90, 30);
    // If the two configurations were alike, equal files after the write would prove nothing.
    QVERIFY(source.fileBytes(10) != f.fake.fileBytes(10));

    LantrelDriver *d = f.makeDriver();
    QVERIFY(startAndConnect(d));
    QSignalSpy write(d, &LantrelDriver::writeCompleted);
    f.fake.clearLog();

    d->setControllerConfig(source.fileBytes(28), source.record<Konfig_Device_t>(3, 0),
                           source.record<ETH_konf_t>(4, 0), source.record<Konfig_Line_t>(8, 0));
    d->setSensorsConfig(tableMap<Konfig_Section_t>(source, sensorShape));
    d->setIoModulesConfig(tableMap<Konfig_MVV_t>(source, ioShape));
    d->setScpModulesConfig(tableMap<Konfig_MKZ_t>(source, scpShape));
    d->setRelayModulesConfig(tableMap<Konfig_Modul_t>(source, relayShape), true);
    d->setProcessingConfig(tableMap<Konfig_Proc_t>(source, procShape));
    d->setInteractionsConfig(tableMap<Control_Relay_t>(source, interactionShape));

    // 1 + 34 + 7 + 3 + 2 + 1 (relay count) + 13 + 66
    QVERIFY(waitForCount(write, 127, LongWaitMs));
    QTest::qWait(50);
    QCOMPARE(write.count(), 127);
    QCOMPARE(countValue(write, true), 127);
    // The one completion not counted here is the relay count, which goes out as a single-register
    // write with function 6.
    QCOMPARE(f.fake.requests(21).size(), 126);

    for (int file : {3, 4, 8, 28, 11, 13, 15, 17, 20})
        QVERIFY2(f.fake.fileBytes(file) == source.fileBytes(file), qPrintable(QString::number(file)));
    QCOMPARE(f.fake.fileBytes(10).left(500 * 16), source.fileBytes(10).left(500 * 16));

    // With true, setRelayModulesConfig also writes the number of modules whose IPAddr is non-zero
    // to register 25. The expected value is rebuilt here from the same records.
    int occupied = 0;
    for (const Konfig_Modul_t &m : source.records<Konfig_Modul_t>(17))
        occupied += m.IPAddr != 0 ? 1 : 0;
    const QList<FakeRequest> count = f.fake.requests(6);
    QCOMPARE(count.size(), 1);
    QCOMPARE(count.at(0).address, 25);
    QCOMPARE(count.at(0).values.value(0), quint16(occupied));
}

// A write carries at most 251 data bytes, and each sub-request costs 7 header bytes plus its
// records. So one sensor write is 7 + 15*16 = 247, and a sixteenth record would overflow.
void TestDriverConfig::writePacking_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<int>>("expectedByteCounts");
    QTest::addColumn<QList<int>>("expectedSubRecords"); // record of every sub-request, in order

    QList<int> all500, all4000, all4;
    for (int i = 0; i < 500; ++i)
        all500 << i;
    for (int i = 0; i < 4000; ++i)
        all4000 << i;
    all4 << 0 << 1 << 2 << 3;

    QList<int> sensorCounts, sensorSubs;
    // 33 writes of 15 sensors cover records 0 to 494. The last carries 5 records at 495, 7 + 80 =
    // 87 bytes.
    for (int i = 0; i < 33; ++i)
        sensorCounts << 247, sensorSubs << i * 15;
    sensorCounts << 87;
    sensorSubs << 495;
    QTest::newRow("all sensors") << "sensors" << all500 << sensorCounts << sensorSubs;

    // Records 0 and 2 are not adjacent, so they make two sub-requests of 7 + 16 = 23 bytes, 46 in
    // one write. In the pairs row, six 39-byte sub-requests make 234, and a seventh would reach
    // 273.
    QTest::newRow("sensors 0 and 2") << "sensors" << QList<int>{0, 2} << QList<int>{46} << QList<int>{0, 2};
    // A run breaks where a new sub-request would no longer fit.
    QTest::newRow("sensors in pairs") << "sensors" << QList<int>{0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16, 18, 19}
                                      << QList<int>{6 * (7 + 32), 7 + 32}
                                      << QList<int>{0, 3, 6, 9, 12, 15, 18};

    QList<int> interCounts, interSubs;
    // Four-byte interaction records fit 61 to a sub-request, 7 + 244 = 251. 65 writes cover 3965
    // records, and the last takes the 35 left, 7 + 140 = 147.
    for (int i = 0; i < 65; ++i)
        interCounts << 251, interSubs << i * 61;
    interCounts << 147;
    interSubs << 3965;
    QTest::newRow("all interactions") << "interactions" << all4000 << interCounts << interSubs;

    // Three 76-byte modules give 7 + 228 = 235, and the fourth alone gives 7 + 76 = 83. Forty
    // 6-byte rules give 7 + 240 = 247, and rule 40 alone gives 7 + 6 = 13.
    QTest::newRow("relay modules") << "relays" << all4 << QList<int>{235, 83} << QList<int>{0, 3};
    QTest::newRow("processing rules 0 to 40") << "processing" << all500.mid(0, 41) << QList<int>{247, 13}
                                              << QList<int>{0, 40};
}

// Builds the row's map from a generated configuration and checks every write sent: its byte count,
// that the count fits the data, that each sub-request names the table's file with two data bytes
// per register, and where each starts.
void TestDriverConfig::writePacking()
{
    QFETCH(QString, table);
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, expectedByteCounts);
    QFETCH(QList<int>, expectedSubRecords);

    TcpFixture f;
    LantrelDriver *d = f.connectDriver();
    QVERIFY(d);
    QSignalSpy write(d, &LantrelDriver::writeCompleted);
    f.fake.clearLog();

    FakeController source;
    source.loadGeneratedConfiguration(3);
    int file = 0;
    if (table == "sensors") {
        QMap<quint16, Konfig_Section_t> map;
        for (int k : keys)
            map.insert(quint16(k), source.record<Konfig_Section_t>(10, k));
        d->setSensorsConfig(map);
        file = 10;
    } else if (table == "interactions") {
        QMap<quint16, Control_Relay_t> map;
        for (int k : keys)
            map.insert(quint16(k), source.record<Control_Relay_t>(11, k));
        d->setInteractionsConfig(map);
        file = 11;
    } else if (table == "relays") {
        QMap<quint16, Konfig_Modul_t> map;
        for (int k : keys)
            map.insert(quint16(k), source.record<Konfig_Modul_t>(17, k));
        // Passes false for the flag that in wholeWrite adds the register-25 count write; only
        // function 21 requests are examined here.
        d->setRelayModulesConfig(map, false);
        file = 17;
    } else if (table == "processing") {
        QMap<quint16, Konfig_Proc_t> map;
        for (int k : keys)
            map.insert(quint16(k), source.record<Konfig_Proc_t>(13, k));
        d->setProcessingConfig(map);
        file = 13;
    }

    QVERIFY(waitForCount(write, expectedByteCounts.size(), LongWaitMs));
    QTest::qWait(50);
    QCOMPARE(write.count(), expectedByteCounts.size());
    QCOMPARE(countValue(write, true), write.count());

    const QList<FakeRequest> reqs = f.fake.requests(21);
    QCOMPARE(byteCounts(reqs), expectedByteCounts);
    QList<int> subRecords;
    for (const FakeRequest &r : reqs) {
        // The leading byte counts every byte after it, so the data holds that many plus one.
        QCOMPARE(r.data.size(), 1 + quint8(r.data.at(0)));
        for (const FakeSubRequest &s : r.subs) {
            QCOMPARE(s.file, file);
            QCOMPARE(s.data.size(), s.length * 2);
            subRecords << s.record;
        }
    }
    QCOMPARE(subRecords, expectedSubRecords);
    // What was written is exactly the source's records.
    for (int k : keys)
        QCOMPARE(f.fake.recordBytes(file, k), source.recordBytes(file, k));
}

// An empty map ends the call at once. writeCompleted(false) is already emitted twice before any
// event loop runs, and the wait shows nothing more is emitted or sent, not even the relay count
// that true asks for.
void TestDriverConfig::emptyMapWrite()
{
    TcpFixture f;
    LantrelDriver *d = f.connectDriver();
    QVERIFY(d);
    QSignalSpy write(d, &LantrelDriver::writeCompleted);
    f.fake.clearLog();

    d->setSensorsConfig({});
    d->setRelayModulesConfig({}, true);
    QCOMPARE(write.count(), 2);
    QCOMPARE(countValue(write, false), 2);
    QTest::qWait(100);
    QCOMPARE(write.count(), 2);
    QVERIFY(f.fake.requests(21).isEmpty());
    QVERIFY(f.fake.requests(6).isEmpty());
}

// The stored identifier is always 64 bytes: shorter input is padded with zero bytes, and longer
// input is cut to its first 64.
void TestDriverConfig::blockIdentifier_data()
{
    QTest::addColumn<QByteArray>("blockId");
    QTest::addColumn<QByteArray>("stored");

    const QByteArray ten("0123456789");
    QTest::newRow("10 bytes, padded") << ten << ten + QByteArray(54, '\0');
    const QByteArray full(64, 'x');
    QTest::newRow("64 bytes") << full << full;
    const QByteArray longer = QByteArray(64, 'y') + QByteArray("zzzzzz");
    QTest::newRow("70 bytes, cut") << longer << QByteArray(64, 'y');
}

// The controller group is one write with four sub-requests, files 3, 4, 8 and 28 of 16, 12, 4 and
// 32 registers. That is 2*64 = 128 data bytes plus 4*7 header bytes, the 156 in the byte count.
void TestDriverConfig::blockIdentifier()
{
    QFETCH(QByteArray, blockId);
    QFETCH(QByteArray, stored);

    TcpFixture f;
    LantrelDriver *d = f.connectDriver();
    QVERIFY(d);
    QSignalSpy write(d, &LantrelDriver::writeCompleted);
    QSignalSpy address(d, &LantrelDriver::deviceAddressChanged);
    f.fake.clearLog();

    d->setControllerConfig(blockId, f.fake.record<Konfig_Device_t>(3, 0), f.fake.record<ETH_konf_t>(4, 0),
                           f.fake.record<Konfig_Line_t>(8, 0));
    QVERIFY(waitForCount(write, 1, LongWaitMs));
    QCOMPARE(write.at(0).at(0).toBool(), true);
    QCOMPARE(address.count(), 0); // same line address
    QCOMPARE(f.fake.fileBytes(28), stored);

    const QList<FakeRequest> reqs = f.fake.requests(21);
    QCOMPARE(reqs.size(), 1);
    QCOMPARE(quint8(reqs.at(0).data.at(0)), quint8(156));
    QCOMPARE(reqs.at(0).subs.size(), 4);
    const int files[] = {3, 4, 8, 28};
    const int lengths[] = {16, 12, 4, 32};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(reqs.at(0).subs.at(i).file, files[i]);
        QCOMPARE(reqs.at(0).subs.at(i).length, lengths[i]);
    }
}

// The line record alone is one write of 15 bytes after the count byte: 7 header bytes (reference
// 6, file 8, record 0, 4 registers) and 8 data bytes that land in file 8 unchanged. SensorCount
// 300 is 0x012C, sent low byte first as 2C01.
void TestDriverConfig::lineConfigWrite()
{
    TcpFixture f;
    LantrelDriver *d = f.connectDriver();
    QVERIFY(d);
    QSignalSpy write(d, &LantrelDriver::writeCompleted);
    f.fake.clearLog();

    Konfig_Line_t line;
    line.SensorCount = 300;
    line.IoCount = 2;
    line.ScpCount = 1;
    line.RelayCount = 4;
    line.LineMode = 1;
    d->setLineConfig(line);
    QVERIFY(waitForCount(write, 1, LongWaitMs));
    QCOMPARE(write.at(0).at(0).toBool(), true);
    const QList<FakeRequest> reqs = f.fake.requests(21);
    QCOMPARE(reqs.size(), 1);
    QCOMPARE(reqs.at(0).data, QByteArray::fromHex("0F06000800000004" "2C01020001000401"));
    QCOMPARE(f.fake.fileBytes(8), QByteArray::fromHex("2C01020001000401"));
}

// The new line address is seen through the unitId of the next request the fake logs, while no
// deviceIpChanged is emitted.
void TestDriverConfig::lineAddressChange()
{
    TcpFixture f;
    LantrelDriver *d = f.connectDriver();
    QVERIFY(d);
    QSignalSpy write(d, &LantrelDriver::writeCompleted);
    QSignalSpy read(d, &LantrelDriver::readCompleted);
    QSignalSpy address(d, &LantrelDriver::deviceAddressChanged);
    QSignalSpy ip(d, &LantrelDriver::deviceIpChanged);

    sendNewAddress(d, f.fake, 12, QStringLiteral("127.0.0.12"));
    QVERIFY(waitForCount(write, 1, LongWaitMs));
    QCOMPARE(address.count(), 1);
    QCOMPARE(address.at(0).at(0).toInt(), 12);
    QCOMPARE(ip.count(), 0); // the link stays on the old address until a restart

    // Every later request goes to the new line address.
    f.fake.clearLog();
    d->getLineConfig();
    QVERIFY(waitForCount(read, 1, LongWaitMs));
    QCOMPARE(read.at(0).at(0).toBool(), true);
    QCOMPARE(f.fake.requestLog().size(), 1);
    QCOMPARE(f.fake.requestLog().at(0).unitId, 12);
}

// Only startAndConnect runs before controllerDateTime arrives, so the clock is read as part of
// connecting.
void TestDriverConfig::clockRead()
{
    TcpFixture f;
    QVERIFY(f.listening);
    const QDateTime set(QDate(2024, 3, 5), QTime(14, 7, 9));
    f.fake.setClock(set);
    QElapsedTimer sinceSet;
    sinceSet.start();
    LantrelDriver *d = f.makeDriver();
    QSignalSpy clock(d, &LantrelDriver::controllerDateTime);
    QVERIFY(startAndConnect(d));
    QVERIFY(waitForCount(clock, 1, LongWaitMs));
    const QDateTime got = clock.at(0).at(0).toDateTime();
    // The fake's clock has run on since it was set, by what the test waited.
    QVERIFY2(got >= set && got <= set.addMSecs(sinceSet.elapsed() + 1000), qPrintable(got.toString(Qt::ISODate)));
    // The reported time carries no milliseconds.
    QCOMPARE(got.time().msec(), 0);
}

// Checks that the clock record is retried while the controller answers busy, and that the time is
// taken again for each try. It also checks that the apply-bit write and its polls follow only
// after the accepted clock write.
void TestDriverConfig::clockWrite()
{
    TcpFixture f;
    QVERIFY(f.listening);
    f.fake.setClockApplyMs(1000); // the apply bit stays set for a few polls, even on a busy machine
    LantrelDriver *d = f.makeDriver();
    QVERIFY(startAndConnect(d));
    QSignalSpy log(d, &LantrelDriver::writeToLog);
    QSignalSpy write(d, &LantrelDriver::writeCompleted);
    QSignalSpy read(d, &LantrelDriver::readCompleted);
    f.fake.clearLog();

    // A busy reply delays the clock write: the record carries the time of
    // sending, not of the call.
    FakeInjection busy = FakeInjection::exception(6, 21, 50);
    busy.file = 5;
    f.fake.addInjection(busy);
    d->setControllerClock();
    // Its readCompleted is what the test waits on, because the clock group itself emits no
    // writeCompleted, as checked below.
    d->getLineConfig(); // after the group

    QVERIFY(waitForCount(read, 1, LongWaitMs));
    QVERIFY(texts(log).contains(QStringLiteral("Показания часов синхронизированы с локальным источником")));
    QCOMPARE(write.count(), 0);

    const QList<FakeRequest> writes = f.fake.requests(21, 5);
    QCOMPARE(writes.size(), 51);
    const FakeRequest &last = writes.last();
    // Byte count 15, reference 6, file 5, record 0, 4 registers. The 8 clock bytes after it are
    // read big-endian into Clock_Device_t.
    QCOMPARE(last.data.left(8), QByteArray::fromHex("0F06000500000004"));
    QDataStream in(last.data.mid(8));
    in.setByteOrder(QDataStream::BigEndian);
    Clock_Device_t clk;
    in >> clk;
    const QDateTime sent(QDate(clk.Year, clk.Month, clk.Day), QTime(clk.Hour, clk.Minute, clk.Second));
    // DayOfWeek must agree with Qt's dayOfWeek, Monday 1 to Sunday 7.
    QCOMPARE(int(clk.DayOfWeek), sent.date().dayOfWeek());
    // Taken as it went, after the try before it had come back busy.
    const QDateTime before = writes.at(writes.size() - 2).time;
    // The lower bound drops the milliseconds of the previous try, since the record holds whole
    // seconds.
    QVERIFY2(sent >= before.addMSecs(-before.time().msec()) && sent <= last.time,
             qPrintable(sent.toString(Qt::ISODate)));
    // At least a second passes between the first and last try, and their data differ, so the time
    // was taken again rather than once at the call.
    QVERIFY(writes.first().time.msecsTo(last.time) >= 1000);
    QVERIFY(writes.first().data != last.data);

    // Then the apply bit and its polls, in order.
    const QList<FakeRequest> apply = f.fake.requests(6);
    // The apply is a single-register write of 0x0040 to register 0x001E, and each poll reads that
    // one register.
    QCOMPARE(apply.size(), 1);
    QCOMPARE(apply.at(0).data, QByteArray::fromHex("001E0040"));
    const QList<FakeRequest> polls = f.fake.requests(3);
    // With the bit held for 1000 ms, at least two polls see it before the fake clears it.
    QVERIFY(polls.size() >= 2);
    for (const FakeRequest &p : polls)
        QCOMPARE(p.data, QByteArray::fromHex("001E0001"));
    QVERIFY(apply.at(0).position > last.position);
    QVERIFY(polls.first().position > apply.at(0).position);
}

// A refused clock record ends its group while the next queued read still runs and succeeds.
void TestDriverConfig::clockGroupFails()
{
    TcpFixture f;
    LantrelDriver *d = f.connectDriver();
    QVERIFY(d);
    QSignalSpy log(d, &LantrelDriver::writeToLog);
    QSignalSpy read(d, &LantrelDriver::readCompleted);
    f.fake.clearLog();

    // The clock record is refused: the apply and poll items of its group
    // are dropped, the next operation runs.
    FakeInjection refused = FakeInjection::exception(2, 21);
    refused.file = 5;
    f.fake.addInjection(refused);
    d->setControllerClock();
    d->getLineConfig();
    QVERIFY(waitForCount(read, 1, LongWaitMs));
    QCOMPARE(read.at(0).at(0).toBool(), true);
    // The refused clock write is the only file-record write. No apply write (function 6) or poll
    // (function 3) follows, and no sync message is logged.
    QCOMPARE(f.fake.requests(21).size(), 1);
    QVERIFY(f.fake.requests(6).isEmpty());
    QVERIFY(f.fake.requests(3).isEmpty());
    QVERIFY(log.isEmpty());
}

// Each row gives the reply for the sensor page at record a wrong size. The row names tie param to
// bytes: 16 is one sensor record, 16*8 is eight records, and 3 and 5 fall inside a record.
void TestDriverConfig::tableReplySizes_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("param");
    QTest::addColumn<int>("record");

    // A full page (15 records at record 15) fills the Modbus data unit, so
    // only the last page (5 records at 495) can come back longer.
    QTest::newRow("one record too many") << int(FakeInjection::LongReply) << 16 << 495;
    // The page at 495 asks for 5 records, so 8 more would run to record 508, past the 500 the
    // table holds.
    QTest::newRow("beyond the table") << int(FakeInjection::LongReply) << 16 * 8 << 495;
    QTest::newRow("three bytes over") << int(FakeInjection::LongReply) << 3 << 495;
    QTest::newRow("one record short") << int(FakeInjection::ShortReply) << 16 << 15;
    QTest::newRow("ends inside a record") << int(FakeInjection::ShortReply) << 5 << 15;
}

// Of the 34 sensor pages, the one with the bad reply must be reported as failed and emit no
// sensorConfig, and the others must arrive intact.
void TestDriverConfig::tableReplySizes()
{
    QFETCH(int, shape);
    QFETCH(int, param);
    QFETCH(int, record);

    TcpFixture f;
    LantrelDriver *d = f.connectDriver();
    QVERIFY(d);

    FakeInjection inj = FakeInjection::make(FakeInjection::Kind(shape), 20, 1, param);
    inj.file = 10;
    inj.record = record;
    f.fake.addInjection(inj);

    QSignalSpy read(d, &LantrelDriver::readCompleted);
    TableCollector sensors(16, 500);
    QObject context;
    connect(d, &LantrelDriver::sensorConfig, &context,
            [&](ushort i, QVector<Konfig_Section_t> v) { sensors.add(i, v); });
    d->getSensorsConfig();
    QVERIFY(waitForCount(read, 34, LongWaitMs));
    QTest::qWait(50);

    // A page with other records than asked is a failed step, not data;
    // the other pages come whole.
    QCOMPARE(countValue(read, false), 1);
    // 34 pages less the failed one.
    QCOMPARE(sensors.pages.size(), 33);
    for (const auto &page : sensors.pages)
        QVERIFY(page.first != record && page.second == qMin(15, 500 - page.first));
    QVERIFY(!sensors.outOfRange);
}

// The input/output table (7 requests) and then the line-protection table
// (3) are written or read; the controller refuses the second request of the
// first, or the link goes there. Only a write that went out and was never
// answered may have been taken; the requests behind it never went out.
void TestDriverConfig::failedTransferTellsWhetherItWentOut_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("kind");      // FakeInjection::Kind at that request
    QTest::addColumn<int>("param");
    QTest::addColumn<QList<bool>>("mayHaveRun");  // of each failure told, in order

    const QList<bool> cut = {true, false, false, false, false, false, false, false, false};
    // A refusal fails only that request; the other nine still complete with true.
    QTest::newRow("write refused") << true << int(FakeInjection::Exception) << 2 << QList<bool>{false};
    QTest::newRow("write taken, then the link closed") << true << int(FakeInjection::CloseSocket) << 1 << cut;
    QTest::newRow("write not taken, the link closed") << true << int(FakeInjection::CloseSocket) << 0 << cut;
    QTest::newRow("write never answered") << true << int(FakeInjection::Silence) << 1 << cut;
    QTest::newRow("read, the link closed") << false << int(FakeInjection::CloseSocket) << 0
                                           << QList<bool>{false, false, false, false, false, false, false, false, false};
}

// Writes or reads the io then scp tables with one fault on the second io request. It then checks
// which request types failed, whether each may have run, and what reached the fake.
void TestDriverConfig::failedTransferTellsWhetherItWentOut()
{
    QFETCH(bool, write);
    QFETCH(int, kind);
    QFETCH(int, param);
    QFETCH(QList<bool>, mayHaveRun);

    // A silent controller is given up after three short time-outs.
    if (kind == FakeInjection::Silence)
        setDriverSetting(QStringLiteral("ResponseTimeout"), 300);
    // Set before connectDriver creates the driver.
    TcpFixture f;
    LantrelDriver *d = f.connectDriver();
    QVERIFY(d);
    QSignalSpy failures(d, &LantrelDriver::requestFailed);
    QSignalSpy done(d, write ? &LantrelDriver::writeCompleted : &LantrelDriver::readCompleted);
    // With skip = 1 the first io request passes, and the fault hits the second, records 15 to 29.
    FakeInjection fault = FakeInjection::make(FakeInjection::Kind(kind), write ? 21 : 20,
                                              kind == FakeInjection::Silence ? -1 : 1, param);
    fault.file = ioShape.file;
    fault.skip = 1;
    f.fake.addInjection(fault);
    f.fake.clearLog();

    // The tables written differ from the controller's on the second page.
    FakeController other;
    // Record 15 opens the second io page. Its changed SerialNo shows in the fake only if that
    // write was taken.
    other.loadGeneratedConfiguration(3);
    Konfig_MVV_t moved = other.record<Konfig_MVV_t>(ioShape.file, 15);
    moved.SerialNo = 0x00ABCDEF;
    other.setRecord(ioShape.file, 15, moved);
    if (write) {
        d->setIoModulesConfig(tableMap<Konfig_MVV_t>(other, ioShape));
        d->setScpModulesConfig(tableMap<Konfig_MKZ_t>(other, scpShape));
    } else {
        d->getIoModulesConfig();
        d->getScpModulesConfig();
    }
    QVERIFY(waitForCount(done, 7 + 3, LongWaitMs));
    // Every reported failure also ends in a false completion, so the false count equals the
    // failures expected.
    QCOMPARE(countValue(done, false), mayHaveRun.size());

    QList<bool> told;
    for (const QList<QVariant> &failure : qAsConst(failures)) {
        // The first six failures belong to the io table, the failing second request and the five
        // after it. The next three belong to scp.
        QCOMPARE(failure.at(2).toInt(), int(write ? (told.size() < 6 ? LantrelDriver::REQ_SET_IO_MODULES_CONFIG
                                                                      : LantrelDriver::REQ_SET_SCP_MODULES_CONFIG)
                                                  : (told.size() < 6 ? LantrelDriver::REQ_IO_MODULES_CONFIG
                                                                      : LantrelDriver::REQ_SCP_MODULES_CONFIG)));
        told << failure.at(3).toBool();
    }
    QCOMPARE(told, mayHaveRun);
    // Cut there, nothing after it went out.
    if (mayHaveRun.size() > 1) {
        // After a cut no scp request reached the fake, while io shows at least the first request
        // and the failing second.
        QCOMPARE(f.fake.requests(write ? 21 : 20, scpShape.file).size(), 0);
        QVERIFY(f.fake.requests(write ? 21 : 20, ioShape.file).size() >= 2);
    }
    // Taken, the second page is the controller's.
    if (write && param == 1)
        QCOMPARE(f.fake.record<Konfig_MVV_t>(ioShape.file, 15).SerialNo, moved.SerialNo);
}

// Runs the tests without a GUI application object. The moc include supplies the Q_OBJECT code for
// a class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDriverConfig)
#include "tst_driverconfig.moc"
