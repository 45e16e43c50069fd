// Answers that come late on a serial line (Modbus RTU has no transaction
// id): a request whose reply was not its answer waits for its own answer
// before it is sent again.

#include <QScopeGuard>

#include "drivertestsupport.h"
#include "fakertuserver.h"

using namespace LantrelProtocol;
using namespace DriverTest;

class TestDriverLateAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void ownAnswerBeforeRepeat();

private:
    QTemporaryDir m_dir;
};

namespace {

// Qt's response time-out in these rows; the fake's delays are set apart
// from it by a second or more.
const int ResponseMs = 2000;

FakeInjection onPage(FakeInjection::Kind kind, int file, int record, int param = 0)
{
    FakeInjection inj = FakeInjection::make(kind, 20, 1, param);
    inj.file = file;
    inj.record = record;
    return inj;
}

// The places in the fake's log of the reads of this page.
QList<int> readsOf(const FakeController &fake, int file, int record)
{
    QList<int> places;
    for (const FakeRequest &r : fake.requestLog())
        if (r.function == 20 && r.file() == file && r.record() == record)
            places << r.position;
    return places;
}

} // namespace

void TestDriverLateAnswers::initTestCase()
{
    setUpEnvironment(m_dir);
}

void TestDriverLateAnswers::init()
{
    resetDriverSettings();
    setDriverSetting(QStringLiteral("ResponseTimeout"), ResponseMs);
}

void TestDriverLateAnswers::cleanupTestCase()
{
    tearDownEnvironment();
}

// The line settings' answer comes late, ahead of the first sensor page's,
// which the controller, still busy, gives a second later. Sent again at
// once, the page would take its own slow answer for the second copy, and
// the second copy's answer would be the next page's.
void TestDriverLateAnswers::ownAnswerBeforeRepeat()
{
    FakeController fake;
    fake.loadGeneratedConfiguration(3);
    FakeRtuLine line(&fake);
    QVERIFY2(line.start(), qPrintable(line.errorText()));
    LantrelDriver *d = new LantrelDriver(1, line.clientPortName(), 3);
    const auto cleanup = qScopeGuard([&d]() { stopAndDelete(d); });
    QSignalSpy read(d, &LantrelDriver::readCompleted);
    QSignalSpy failures(d, &LantrelDriver::requestFailed);
    QVERIFY(startAndConnect(d, LongWaitMs));

    FakeInjection settings = FakeInjection::make(FakeInjection::LateReply, 20);
    settings.file = 8;
    fake.addInjection(settings);
    fake.addInjection(onPage(FakeInjection::LateReply, 10, 0, 1000));
    fake.clearLog();
    d->getLineConfig();
    d->getSensorsConfig();
    QVERIFY(waitForCount(read, 1 + 34, LongWaitMs));
    QCOMPARE(countValue(read, false), 0);
    QVERIFY2(failures.isEmpty(), qPrintable(texts(failures).join(QLatin1Char('\n'))));

    // The stray answer came, then the page's own; only then its second copy.
    const QList<int> late = line.server()->lateAnswerPlaces();
    QCOMPARE(late.size(), 2);
    const QList<int> page = readsOf(fake, 10, 0);
    QVERIFY2(page.size() >= 2, qPrintable(QString::number(page.size())));
    QVERIFY2(page.at(1) >= late.at(1), qPrintable(QStringLiteral("second copy at %1, own answer out at %2")
                                                      .arg(page.at(1)).arg(late.at(1))));
}

QTEST_GUILESS_MAIN(TestDriverLateAnswers)
#include "tst_driverlateanswers.moc"
