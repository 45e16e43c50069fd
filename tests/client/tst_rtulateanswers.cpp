// A whole read over Modbus RTU while the controller answers late: it ends
// well only with the controller's own tables (a write of what was read then
// changes nothing), and otherwise as incomplete, naming the late answers.

#include "peertestsupport.h"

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

const QList<int> tableFiles = {3, 8, 10, 11, 13, 15, 17, 20, 28};

} // namespace

class TestRtuLateAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readEndsWithOwnTables_data();
    void readEndsWithOwnTables();
    void pageThatNeverAgrees();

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
    QHash<int, QByteArray> before;
    for (int file : tableFiles)
        before.insert(file, peer.fake.fileBytes(file));
    QSignalSpy finished(&peer.client, &LantrelClient::writeFinished);
    steps.clear();
    peer.client.writeConfiguration();
    QVERIFY(waitFor([&]() { return !finished.isEmpty(); }));
    QCOMPARE(failedSteps(steps), 0);
    QVERIFY(errors.isEmpty());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(peer.fake.fileBytes(it.key()) == it.value(), qPrintable(QString::number(it.key())));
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

QTEST_GUILESS_MAIN(TestRtuLateAnswers)
#include "tst_rtulateanswers.moc"
