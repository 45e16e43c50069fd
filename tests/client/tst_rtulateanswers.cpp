// A whole read over Modbus RTU while the controller answers late: it ends
// well only with the controller's own tables (a write of what was read then
// changes nothing), and otherwise as incomplete, naming the late answers.
// An answer late to the monitoring cycle or the addressing mode may come
// into the read that follows as well.

#include "iomodulesconfigmodel.h"
#include "peertestsupport.h"
#include "processingconfigmodel.h"
#include "scpmodulesconfigmodel.h"
#include "sensorsconfigmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace PeerTest;

Q_DECLARE_METATYPE(FakeInjection)
Q_DECLARE_METATYPE(QList<FakeInjection>)

namespace {

// Late answers here come in turn, ahead of the next page's answer, however
// long Qt waits: a short wait keeps the rows short.
const int ResponseMs = 1000;

FakeInjection latePage(int file, int record)
{
    FakeInjection inj = FakeInjection::make(FakeInjection::LateReply, 20);
    inj.file = file;
    inj.record = record;
    return inj;
}

// What the driver was doing when the answer came late.
enum Mode { Monitoring, Addressing };

FakeInjection onPage(FakeInjection::Kind kind, int file, int record, int param)
{
    FakeInjection inj = FakeInjection::make(kind, 20, 1, param);
    inj.file = file;
    inj.record = record;
    return inj;
}

// Pages of the tables asked for more than once: read again.
int pagesReadAgain(const QList<FakeRequest> &log)
{
    static const QSet<int> pageFiles{10, 11, 13, 15, 17, 20};
    QSet<QPair<int, int>> asked;
    int again = 0;
    for (const FakeRequest &r : log) {
        if (r.function != 20 || !pageFiles.contains(r.file()))
            continue;
        const QPair<int, int> page(r.file(), r.record());
        again += asked.contains(page) ? 1 : 0;
        asked << page;
    }
    return again;
}

// Where the module tables and processing rules of the models differ from
// the controller's records.
QStringList modelDifferences(const LantrelClient &client, const FakeController &fake)
{
    QStringList out;
    const QVector<Konfig_Section_t> sensors = fake.sensors();
    for (int row = 0; row < sensors.size(); ++row) {
        const SensorModuleRecord m = client.sensorsConfigModel()->moduleAt(row);
        const Konfig_Section_t &r = sensors.at(row);
        if (m.lineAddress != r.LineAddr || m.serialNumber != r.SerialNo || m.deviceType != r.DeviceType
            || m.range != r.Range || m.lowPassFilter != r.LPF || m.highPassFilter != r.HPF
            || m.adaptiveFilter != r.DAF || m.irThreshold != r.ThrIR || m.irExceedCount != r.NExcIR
            || m.waitTime != r.RuleJP || m.refCount != r.RefCount)
            out << QStringLiteral("sensor row %1").arg(row);
    }
    const QVector<Konfig_MVV_t> io = fake.ioModules();
    for (int row = 0; row < io.size(); ++row) {
        const IoModuleRecord m = client.ioModulesConfigModel()->moduleAt(row);
        const Konfig_MVV_t &r = io.at(row);
        if (m.lineAddress != r.LineAddr || m.serialNumber != r.SerialNo || m.deviceType != r.DeviceType
            || m.config != r.CfgIO || m.relayTime != r.TSign || m.loop1RefCount != r.RefCountL1
            || m.loop2RefCount != r.RefCountL2)
            out << QStringLiteral("I/O row %1").arg(row);
    }
    const QVector<Konfig_MKZ_t> scp = fake.scpModules();
    for (int row = 0; row < scp.size(); ++row) {
        const ScpModuleRecord m = client.scpModulesConfigModel()->moduleAt(row);
        const Konfig_MKZ_t &r = scp.at(row);
        if (m.lineAddress != r.LineAddr || m.serialNumber != r.SerialNo || m.deviceType != r.DeviceType
            || m.thrMin != r.ThrMin || m.thrOff != r.ThrOff || m.thrOn != r.ThrOn)
            out << QStringLiteral("line-protection row %1").arg(row);
    }
    const QVector<Konfig_Proc_t> rules = fake.processing();
    for (int row = 0; row < qMin(rules.size(), 500); ++row) {
        const Konfig_Proc_t m = client.processingConfigModel()->ruleAt(quint16(row)).config;
        const Konfig_Proc_t &r = rules.at(row);
        if (m.MRef != r.MRef || m.NExc != r.NExc || m.SensLeft != r.SensLeft || m.SensRight != r.SensRight
            || m.Ratio != r.Ratio)
            out << QStringLiteral("processing row %1").arg(row);
    }
    return out;
}

} // namespace

class TestRtuLateAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readEndsWithOwnTables_data();
    void readEndsWithOwnTables();
    void pageThatNeverAgrees();
    void lateAnswerBeforeRead_data();
    void lateAnswerBeforeRead();

private:
    QTemporaryDir m_dir;
};

void TestRtuLateAnswers::initTestCase()
{
    setUpQuietEnvironment(m_dir, this);
    registerMetaTypes();
    appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), ResponseMs);
    appSettings->sync();
}

void TestRtuLateAnswers::readEndsWithOwnTables_data()
{
    QTest::addColumn<QList<FakeInjection>>("late");
    QTest::newRow("a sensor page") << QList<FakeInjection>{latePage(10, 0)};
    QTest::newRow("a sensor page and an interactions page")
        << QList<FakeInjection>{latePage(10, 0), latePage(11, 0)};
}

void TestRtuLateAnswers::readEndsWithOwnTables()
{
    QFETCH(QList<FakeInjection>, late);

    Peer peer;
    QVERIFY(peer.connect(Rtu));
    QSignalSpy steps(&peer.client, &LantrelClient::taskCompleted);
    QSignalSpy errors(&peer.client, &LantrelClient::clientError);
    for (const FakeInjection &inj : late)
        peer.fake.addInjection(inj);
    peer.fake.clearLog();
    QVERIFY(peer.read(steps, LongWaitMs));
    QCOMPARE(failedSteps(steps), 0);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
    QVERIFY(peer.client.datasetComplete());
    // The late answers came, and pages were read again after them.
    QCOMPARE(peer.fake.requests(20).size() > 127 + late.size(), true);
    for (const FakeInjection &inj : late) {
        const QList<FakeRequest> reads = peer.fake.requests(20, inj.file);
        QVERIFY(std::any_of(reads.begin(), reads.end(), [](const FakeRequest &r) {
            return r.injection == FakeInjection::LateReply;
        }));
    }

    // The models hold the controller's tables: written back, nothing changes.
    QString changed;
    QVERIFY(peer.writeWhole(steps, changed));
    QCOMPARE(failedSteps(steps), 0);
    QVERIFY(errors.isEmpty());
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
}

// After a late answer a page reads differently every time: the read is
// incomplete, names that page and the late answers, and is no source for a
// write.
void TestRtuLateAnswers::pageThatNeverAgrees()
{
    Peer peer;
    QVERIFY(peer.connect(Rtu));
    QSignalSpy steps(&peer.client, &LantrelClient::taskCompleted);
    QSignalSpy errors(&peer.client, &LantrelClient::clientError);
    peer.fake.addInjection(latePage(10, 0));
    connect(&peer.fake, &FakeController::requestReceived, this, [&peer](const FakeRequest &r) {
        if (r.function != 20 || r.file() != 15 || r.record() != 15)
            return;
        Konfig_MVV_t m = peer.fake.record<Konfig_MVV_t>(15, 16);
        ++m.SerialNo;
        peer.fake.setRecord(15, 16, m);
    });
    QVERIFY(peer.read(steps, LongWaitMs));
    QCOMPARE(failedSteps(steps), 1);
    QVERIFY(!peer.client.datasetComplete());
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(),
             QStringLiteral("Конфигурация ИОП прочитана из ЦУ-Л не полностью, не прочитаны: записи 16–30 таблицы "
                            "модулей ПС-Л. Причина: ответы ЦУ-Л приходят с опозданием, повторные чтения не совпали. "
                            "Пока она не прочитана полностью, передать её в ЦУ-Л нельзя"));

    errors.clear();
    peer.fake.clearLog();
    peer.client.writeConfiguration();
    QCOMPARE(errors.count(), 1);
    QTest::qWait(50);
    QVERIFY(peer.fake.requests(21).isEmpty());
}

void TestRtuLateAnswers::lateAnswerBeforeRead_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<FakeInjection>("late");

    using I = FakeInjection;
    const int t = ResponseMs;
    // The generated line: a page of 40 sensor states, and the first page of
    // samples, is as long as a sensor configuration page.
    QTest::newRow("state page, in turn") << int(Monitoring) << onPage(I::LateReply, 9, 0, 0);
    QTest::newRow("state page, just past the time-out") << int(Monitoring) << onPage(I::LateReply, 9, 0, t + t / 4);
    QTest::newRow("samples page, past Qt's retry") << int(Monitoring) << onPage(I::LateReply, 23, 0, 2 * t + t / 4);
    // Both copies slow alike: the second one's answer comes after the
    // driver's quiet time, amid the read.
    FakeInjection bothSlow = onPage(I::Delay, 9, 0, t + t / 4);
    bothSlow.times = 2;
    QTest::newRow("state page, the second copy's answer past the quiet time") << int(Monitoring) << bothSlow;
    FakeInjection identity = FakeInjection::make(I::LateReply, 16, 1, 2 * t + t / 4);
    identity.address = 52;
    QTest::newRow("addressing mode, identity command past Qt's retry") << int(Addressing) << identity;
}

// «Прочитать конфигурацию» while an answer to the monitoring cycle or the
// addressing mode is late: the models hold the controller's tables, and a
// whole write of them right after changes nothing.
void TestRtuLateAnswers::lateAnswerBeforeRead()
{
    QFETCH(int, mode);
    QFETCH(FakeInjection, late);

    MonitoringFor monitoring(mode == Monitoring);
    Peer peer;
    QVERIFY(peer.connect(Rtu));
    QSignalSpy steps(&peer.client, &LantrelClient::taskCompleted);
    QSignalSpy errors(&peer.client, &LantrelClient::clientError);
    if (mode == Monitoring) {
        // One whole pass over the module pages.
        QVERIFY(waitFor([&]() { return !peer.fake.requests(20, 23).isEmpty(); }));
    } else {
        QSignalSpy started(&peer.client, &LantrelClient::addressModeStarted);
        peer.client.setAddressingMode(true, true);
        QVERIFY(waitFor([&]() { return !started.isEmpty(); }));
        QVERIFY(started.first().first().toBool());
        QVERIFY(waitFor([&]() { return !peer.fake.requests(3).isEmpty() && peer.fake.requests(3).last().address == 52; }));
    }
    steps.clear();

    bool asked = false;
    connect(&peer.fake, &FakeController::requestReceived, this, [&](const FakeRequest &r) {
        if (asked || r.injection != late.kind)
            return;
        asked = true;
        peer.client.readConfiguration();
    });
    // Answers take a while: the read lasts.
    peer.fake.setResponseDelay(5);
    const int from = peer.fake.logPosition();
    peer.fake.addInjection(late);
    QVERIFY(waitFor([&]() { return asked && steps.count() >= 127; }));
    QCOMPARE(failedSteps(steps), 0);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
    QVERIFY(peer.client.datasetComplete());
    const QStringList differences = modelDifferences(peer.client, peer.fake);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.mid(0, 10).join(QStringLiteral(", "))));
    // Read again after the late answer.
    QVERIFY(pagesReadAgain(peer.fake.requestsFrom(from)) > 0);

    QString changed;
    QVERIFY(peer.writeWhole(steps, changed));
    QCOMPARE(failedSteps(steps), 0);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
}

QTEST_GUILESS_MAIN(TestRtuLateAnswers)
#include "tst_rtulateanswers.moc"
