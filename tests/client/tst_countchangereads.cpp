// The status block tells module counts the client has not read (here from
// the connection on): that starts one read. When that read fails at one of
// its steps, the status goes on telling the same counts; they start no read
// again, only the user or another change of the counts does.

#include <QScopeGuard>

#include "clienttestsupport.h"
#include "linemodulesmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;

namespace {

enum Ending { BusyPastTheLimit, Refused, Silent };

const QString ReadText = QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л...");

} // namespace

class TestCountChangeReads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneReadPerChange_data();
    void oneReadPerChange();
    void anotherChangeReadsAgain();
    void connectionReadFailsBeforeTheCounts();
    void countsReadBeforeReadAgain();

private:
    QTemporaryDir m_dir;
};

void TestCountChangeReads::initTestCase()
{
    setUpQuietEnvironment(m_dir, this);
    LantrelProtocol::registerMetaTypes();
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), true);
    appSettings->setValue(QStringLiteral("Driver/BusyTimeLimit"), 300);
    appSettings->sync();
}

void TestCountChangeReads::oneReadPerChange_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("ending");

    const QList<QPair<const char *, QPair<int, int>>> steps = {
        {"controller settings", {28, 0}}, {"a sensor page", {10, 30}}, {"the interactions", {11, 60}}};
    const QList<QPair<const char *, int>> endings = {
        {"busy past the limit", BusyPastTheLimit}, {"refused", Refused}, {"silent", Silent}};
    for (const auto &step : steps)
        for (const auto &ending : endings)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(step.first), QLatin1String(ending.first))))
                << step.second.first << step.second.second << ending.second;
}

void TestCountChangeReads::oneReadPerChange()
{
    QFETCH(int, file);
    QFETCH(int, record);
    QFETCH(int, ending);

    // A silent controller is given up after three short time-outs; where
    // everything is answered, the transport's own time-out, which an answer
    // late on a busy machine does not outrun.
    if (ending == Silent)
        appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), 200);
    const auto restore = qScopeGuard([]() { appSettings->remove(QStringLiteral("Driver/ResponseTimeout")); });
    Connected c;
    c.fake.loadGeneratedConfiguration(LineAddress);
    FakeInjection fault = ending == BusyPastTheLimit ? FakeInjection::exception(6, 20, -1)
                          : ending == Refused       ? FakeInjection::exception(2, 20, -1)
                                                    : FakeInjection::make(FakeInjection::Silence, 20, -1);
    fault.file = file;
    fault.record = record;
    c.fake.addInjection(fault);

    QSignalSpy started(&c.client, &LantrelClient::taskStarted);
    QSignalSpy datasets(&c.client, &LantrelClient::datasetChanged);
    QSignalSpy stopped(&c.client, &LantrelClient::driverStopped);
    QSignalSpy errors(&c.client, &LantrelClient::clientError);
    QVERIFY(listenAndConnect(c.server, c.client));
    // The first status block tells counts no read took: a read starts and fails.
    QVERIFY(waitFor([&]() { return !datasets.isEmpty() || !stopped.isEmpty(); }, LongWaitMs));
    QVERIFY(!c.client.datasetComplete());

    if (ending == Silent) {
        // The link goes with the silent controller, and nothing starts anew.
        QVERIFY(waitFor([&]() { return !stopped.isEmpty(); }));
        QTest::qWait(500);
    } else {
        // The status goes on telling the same counts, cycle after cycle.
        const int from = c.fake.logPosition();
        QVERIFY(waitFor([&]() { return statusBlocksFrom(c.fake, from) >= 8; }));
        QVERIFY(c.client.isConnected());
        QCOMPARE(errors.count(), 1);
    }
    int reads = 0;
    for (const QList<QVariant> &args : started)
        reads += args.at(0).toString() == ReadText ? 1 : 0;
    QCOMPARE(reads, 1);
}

// After a read that failed, the user's read, and then another change of the
// counts, read again; the same counts told once more do not.
void TestCountChangeReads::anotherChangeReadsAgain()
{
    Connected c;
    c.fake.loadGeneratedConfiguration(LineAddress);
    c.fake.addInjection(FakeInjection::busyFile(20, 28));

    QSignalSpy started(&c.client, &LantrelClient::taskStarted);
    QSignalSpy datasets(&c.client, &LantrelClient::datasetChanged);
    QVERIFY(listenAndConnect(c.server, c.client));
    QVERIFY(waitFor([&]() { return datasets.size() == 1; }, LongWaitMs));
    QVERIFY(!c.client.datasetComplete());

    // The user reads again while the controller is still busy: one read,
    // and the counts it could not take start none after it either.
    c.client.readConfiguration();
    QVERIFY(waitFor([&]() { return datasets.size() == 2; }, LongWaitMs));
    int from = c.fake.logPosition();
    QVERIFY(waitFor([&]() { return statusBlocksFrom(c.fake, from) >= 10; }));
    QCOMPARE(started.count(), 2);

    // Another client adds a sensor: the new counts start one read, which
    // fails as well; then nothing more.
    c.fake.overrideRegister(22, quint16(c.fake.lineConfig().SensorCount + 1));
    QVERIFY(waitFor([&]() { return datasets.size() == 3; }, LongWaitMs));
    from = c.fake.logPosition();
    QVERIFY(waitFor([&]() { return statusBlocksFrom(c.fake, from) >= 10; }));
    QCOMPARE(started.count(), 3);

    // The controller is free again and the user reads: the counts are read.
    c.fake.clearInjections();
    c.client.readConfiguration();
    c.fake.clearRegisterOverride(22);
    QVERIFY(waitFor([&]() { return datasets.size() == 4; }, LongWaitMs));
    QVERIFY(c.client.datasetComplete());
    from = c.fake.logPosition();
    QVERIFY(waitFor([&]() { return statusBlocksFrom(c.fake, from) >= 5; }, LongWaitMs));
    QCOMPARE(started.count(), 4);
}

// The read that follows the connection (as the main window asks for it)
// fails at the controller settings, which carry the module counts: the
// counts the status blocks then tell are the ones it tried, and start no
// read of their own.
void TestCountChangeReads::connectionReadFailsBeforeTheCounts()
{
    Connected c;
    c.fake.loadGeneratedConfiguration(LineAddress);
    c.fake.addInjection(FakeInjection::busyFile(20, 28));
    connect(&c.client, &LantrelClient::deviceConnected, &c.client, [&c]() { c.client.rereadConfiguration(); });

    QSignalSpy started(&c.client, &LantrelClient::taskStarted);
    QSignalSpy datasets(&c.client, &LantrelClient::datasetChanged);
    QSignalSpy errors(&c.client, &LantrelClient::clientError);
    QVERIFY(listenAndConnect(c.server, c.client));
    QVERIFY(waitFor([&]() { return datasets.size() == 1; }, LongWaitMs));
    QVERIFY(!c.client.datasetComplete());
    const int from = c.fake.logPosition();
    QVERIFY(waitFor([&]() { return statusBlocksFrom(c.fake, from) >= 8; }));
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().at(0).toString(), ReadText);
    QCOMPARE(errors.count(), 1);
}

// Counts a read took are no failed try: the program's own deletion lowers
// them, another tool brings them back, and they are read once more, once.
void TestCountChangeReads::countsReadBeforeReadAgain()
{
    Connected c;
    c.fake.loadGeneratedConfiguration(LineAddress);
    QSignalSpy started(&c.client, &LantrelClient::taskStarted);
    QSignalSpy errors(&c.client, &LantrelClient::clientError);
    const auto reads = [&]() {
        int n = 0;
        for (const QList<QVariant> &args : started)
            n += args.at(0).toString() == ReadText ? 1 : 0;
        return n;
    };
    // The read to its end.
    const auto settled = [&](int read) {
        return waitFor([&]() { return reads() == read && !c.client.taskRunning(); }, LongWaitMs)
               && c.client.datasetComplete();
    };
    QVERIFY(listenAndConnect(c.server, c.client));
    QVERIFY(settled(1));
    const quint16 sensors = c.fake.lineConfig().SensorCount;

    // Another tool adds a sensor: the new counts are read.
    const quint32 added = 0x00ABCDEF;
    c.fake.appendModuleRow(10, 450, added, SECT_ACC);
    QVERIFY(settled(2));
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(450);
    QCOMPARE(line.serialNumber, added);

    // The program deletes it: the counts are those of the first read again.
    c.fake.clearLog();
    c.client.deleteModule(line.deviceType, line.tableIndex, 450);
    QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }));
    QCOMPARE(errors.count(), 0);
    QVERIFY(!writeRequests(c.fake).isEmpty());
    for (const Konfig_Section_t &r : c.fake.sensors())
        QVERIFY(r.DeviceType == 0 || r.LineAddr != 450);
    QCOMPARE(c.fake.lineConfig().SensorCount, sensors);
    QCOMPARE(reads(), 2);

    // Another tool adds one again: the counts the second read took.
    const quint32 again = 0x00ABCDF0;
    c.fake.appendModuleRow(10, 451, again, SECT_ACC);
    QVERIFY(settled(3));
    QCOMPARE(c.client.lineModulesModel()->moduleAt(451).serialNumber, again);
    const int from = c.fake.logPosition();
    QVERIFY(waitFor([&]() { return statusBlocksFrom(c.fake, from) >= 5; }, LongWaitMs));
    QCOMPARE(reads(), 3);
    QCOMPARE(errors.count(), 0);
}

QTEST_GUILESS_MAIN(TestCountChangeReads)
#include "tst_countchangereads.moc"
