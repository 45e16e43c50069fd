// Answers that come late on a serial line (Modbus RTU has no transaction
// id): a late answer is never taken for another request's data, a page read
// after one is read again before it is told, and a request whose reply was
// not its answer waits for its own answer before it is sent again.

#include <algorithm>

#include <QSet>

#include "drivertestsupport.h"
#include "fakertuserver.h"

using namespace LantrelProtocol;
using namespace DriverTest;

Q_DECLARE_METATYPE(FakeInjection)
Q_DECLARE_METATYPE(QList<FakeInjection>)

class TestDriverLateAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void lateAnswerInRead_data();
    void lateAnswerInRead();
    void pageThatNeverAgrees();
    void latePageInMonitoring();
    void ownAnswerBeforeRepeat();
    void lateAnswerBeforeRead_data();
    void lateAnswerBeforeRead();
    void lateAgainOnTheSameLink();
    void failedPageAfterLateAnswer_data();
    void failedPageAfterLateAnswer();
    void linkLostWithPagesHeld();

private:
    QTemporaryDir m_dir;
};

namespace {

// Qt's response time-out in these rows; the fake's delays are set apart
// from it and from twice it by a second or more.
const int ResponseMs = 2000;
// Where late answers come in turn, ahead of the next request's answer,
// however long Qt waits, or are timed from it: a short wait keeps the rows
// short.
const int ShortResponseMs = 1000;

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

int pageKey(int file, int record)
{
    return file * 10000 + record;
}

// What the program asks for while answers come late.
enum Work { WholeRead, RelayModules, SupplyVoltages, Sensors, SensorsAndIo };

// What the driver was doing when the answer came late.
enum Mode { Monitoring, Addressing };

// A controller whose tables fill many pages, so that a page taken for
// another differs from it.
void loadFullConfiguration(FakeController &fake)
{
    fake.loadGeneratedConfiguration(3, QHostAddress(QStringLiteral("127.0.0.1")), 130, 30, 20);
}

// The module tables and readings as the driver tells them, page by page,
// laid out as the controller's files.
struct TablesRead
{
    QHash<int, QByteArray> files;
    QList<int> pagesTold;   // pageKey(file, first) record, in order

    void put(int file, int recordBytes, ushort first, const QByteArray &bytes)
    {
        QByteArray &f = files[file];
        const int at = first * recordBytes;
        if (f.size() < at + bytes.size())
            f.resize(at + bytes.size());
        f.replace(at, bytes.size(), bytes);
        pagesTold << pageKey(file, first);
    }

    void follow(LantrelDriver *d, QObject *context)
    {
        QObject::connect(d, &LantrelDriver::sensorConfig, context, [this](ushort i, QVector<Konfig_Section_t> r) {
            put(10, 16, i, encodeAll(r));
        });
        QObject::connect(d, &LantrelDriver::ioModuleConfig, context, [this](ushort i, QVector<Konfig_MVV_t> r) {
            put(15, 16, i, encodeAll(r));
        });
        QObject::connect(d, &LantrelDriver::scpModuleConfig, context, [this](ushort i, QVector<Konfig_MKZ_t> r) {
            put(20, 16, i, encodeAll(r));
        });
        QObject::connect(d, &LantrelDriver::relayModuleConfig, context, [this](ushort i, QVector<Konfig_Modul_t> r) {
            put(17, 76, i, encodeAll(r));
        });
        QObject::connect(d, &LantrelDriver::processingConfig, context, [this](ushort i, QVector<Konfig_Proc_t> r) {
            put(13, 6, i, encodeAll(r));
        });
        QObject::connect(d, &LantrelDriver::interactionsConfig, context, [this](ushort i, QVector<Control_Relay_t> r) {
            put(11, 4, i, encodeAll(r));
        });
        QObject::connect(d, &LantrelDriver::modulesSupplyVoltage, context, [this](ushort i, QVector<quint16> v) {
            QByteArray bytes;
            for (quint16 x : v)
                bytes.append(char(x & 0xFF)).append(char(x >> 8));
            put(22, 2, i, bytes);
        });
    }
};

// What the fake holds: tables that fill many pages, or the plain generated
// configuration.
enum Tables { FullTables, GeneratedTables };

// The fake on a serial line and a driver for it, made with Qt's response
// time-out given, and what the driver tells. The tables are followed only
// where a row asks, from where it asks.
struct RtuRig
{
    FakeController fake;
    FakeRtuLine line{&fake};
    bool lineUp = false;
    TablesRead tables;
    LantrelDriver *driver;
    QSignalSpy read;
    QSignalSpy failures;
    QSignalSpy lost;

    explicit RtuRig(int responseMs, Tables held = FullTables)
        : driver(makeDriver(responseMs, held)),
          read(driver, &LantrelDriver::readCompleted),
          failures(driver, &LantrelDriver::requestFailed),
          lost(driver, &LantrelDriver::disconnected)
    {
    }
    ~RtuRig() { stopAndDelete(driver); }
    RtuRig(const RtuRig &) = delete;
    RtuRig &operator=(const RtuRig &) = delete;

    void followTables(QObject *context) { tables.follow(driver, context); }

    // The line up and the driver connected through it (the line's error
    // text says why the line is not).
    bool startDriver() { return lineUp && startAndConnect(driver, LongWaitMs); }

private:
    // The driver reads its settings when it is made, on a line already up.
    LantrelDriver *makeDriver(int responseMs, Tables held)
    {
        setDriverSetting(QStringLiteral("ResponseTimeout"), responseMs);
        if (held == FullTables)
            loadFullConfiguration(fake);
        else
            fake.loadGeneratedConfiguration(3);
        lineUp = line.start();
        return new LantrelDriver(1, line.clientPortName(), 3);
    }
};

// The files a piece of work reads, as many bytes as it reads of each.
QList<QPair<int, int>> filesOf(int work)
{
    if (work == SupplyVoltages)
        return {{22, 500 * 2}};
    if (work == RelayModules)
        return {{17, 4 * 76}};
    if (work == Sensors)
        return {{10, 500 * 16}};
    if (work == SensorsAndIo)
        return {{10, 500 * 16}, {15, 100 * 16}};
    return {{10, 500 * 16}, {15, 100 * 16}, {20, 32 * 16}, {17, 4 * 76}, {13, 500 * 6}, {11, 4000 * 4}};
}

int requestsOf(int work)
{
    switch (work) {
    case SupplyVoltages: return 5;
    case RelayModules: return 2;
    case Sensors: return 34;
    case SensorsAndIo: return 34 + 7;
    default: return 127;
    }
}

// Waits for the reads of a piece of work: empty when every one ended well
// and the pages told are the controller's tables, else what went wrong.
QString readWell(RtuRig &rig, int work)
{
    if (!waitForCount(rig.read, requestsOf(work), LongWaitMs))
        return QStringLiteral("%1 of %2 reads ended").arg(rig.read.count()).arg(requestsOf(work));
    if (!rig.failures.isEmpty())
        return texts(rig.failures).join(QLatin1Char('\n'));
    if (const int failed = countValue(rig.read, false))
        return QStringLiteral("%1 reads failed").arg(failed);
    for (const auto &file : filesOf(work)) {
        if (rig.tables.files.value(file.first) != rig.fake.fileBytes(file.first).left(file.second))
            return QStringLiteral("file %1").arg(file.first);
    }
    return QString();
}

// Pages of the configuration tables and readings that were asked for more
// than once: read again.
int pagesReadAgain(const QList<FakeRequest> &log)
{
    static const QSet<int> pageFiles{10, 11, 13, 15, 17, 20, 22};
    QSet<int> asked;
    int again = 0;
    for (const FakeRequest &r : log) {
        if (r.function != 20 || !pageFiles.contains(r.file()))
            continue;
        const int key = pageKey(r.file(), r.record());
        again += asked.contains(key) ? 1 : 0;
        asked << key;
    }
    return again;
}

void startWork(LantrelDriver *d, int work)
{
    if (work == SupplyVoltages) {
        d->getModulesSupplyVoltage();
        return;
    }
    if (work == RelayModules) {
        // Two pages of one length: no page of another ends the read.
        d->getRelayModulesConfig();
        return;
    }
    if (work == Sensors || work == SensorsAndIo) {
        d->getSensorsConfig();
        if (work == SensorsAndIo)
            d->getIoModulesConfig();
        return;
    }
    // As the client reads the whole configuration.
    d->getControllerConfig();
    d->getSensorsConfig();
    d->getIoModulesConfig();
    d->getScpModulesConfig();
    d->getRelayModulesConfig();
    d->getProcessingConfig();
    d->getInteractionsConfig();
}

} // namespace

void TestDriverLateAnswers::initTestCase()
{
    setUpEnvironment(m_dir);
    qRegisterMetaType<FakeInjection>();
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

void TestDriverLateAnswers::lateAnswerInRead_data()
{
    QTest::addColumn<int>("work");
    QTest::addColumn<QList<FakeInjection>>("late");
    QTest::addColumn<int>("responseMs");      // Qt's response time-out
    QTest::addColumn<int>("responseDelay");   // ms before every answer: a read that lasts
    QTest::addColumn<bool>("readAgain");      // pages are read again

    using I = FakeInjection;
    // Timed from the request: apart from Qt's time-out and twice it by a
    // second or more.
    const int timed = ResponseMs;
    FakeInjection timedOut = onPage(I::Delay, 10, 15, 2 * timed + 1000);
    timedOut.times = 2;
    // In turn: ahead of the next page's answer, whenever that comes.
    const int inTurn = 1000;
    const FakeInjection sensorPage = onPage(I::LateReply, 10, 15);

    QTest::newRow("slow, within Qt's time-out")
        << int(WholeRead) << QList<I>{onPage(I::Delay, 10, 15, timed / 4)} << timed << 0 << false;
    QTest::newRow("after Qt's second copy was answered, within the quiet that follows")
        << int(WholeRead) << QList<I>{onPage(I::Delay, 10, 15, timed + 1000)} << timed << 0 << true;
    QTest::newRow("after the quiet, amid the pages read then")
        << int(WholeRead) << QList<I>{onPage(I::Delay, 10, 15, 2 * timed + 1000)} << timed << 10 << true;
    QTest::newRow("both copies answered after Qt gave up") << int(WholeRead) << QList<I>{timedOut} << timed << 10
                                                           << true;
    QTest::newRow("after the quiet, ahead of the next page's answer")
        << int(WholeRead) << QList<I>{sensorPage} << inTurn << 0 << true;
    QTest::newRow("two sensor pages") << int(WholeRead) << QList<I>{sensorPage, onPage(I::LateReply, 10, 60)}
                                      << inTurn << 0 << true;
    QTest::newRow("a sensor page and an interactions page")
        << int(WholeRead) << QList<I>{sensorPage, onPage(I::LateReply, 11, 0)} << inTurn << 0 << true;
    QTest::newRow("a relay module page") << int(RelayModules) << QList<I>{onPage(I::LateReply, 17, 0)} << inTurn
                                         << 0 << true;
    // The first page late again when it is read again: its late answer is
    // the second page's again.
    FakeInjection again = onPage(I::LateReply, 17, 0);
    again.skip = 1;
    QTest::newRow("a relay module page, and late again when read again")
        << int(RelayModules) << QList<I>{onPage(I::LateReply, 17, 0), again} << inTurn << 0 << true;
    QTest::newRow("a supply voltage page") << int(SupplyVoltages) << QList<I>{onPage(I::LateReply, 22, 0)}
                                           << inTurn << 0 << true;
}

// Whenever the answer comes, what the driver tells is the controller's
// tables; pages are read again only after an answer came late.
void TestDriverLateAnswers::lateAnswerInRead()
{
    QFETCH(int, work);
    QFETCH(QList<FakeInjection>, late);
    QFETCH(int, responseMs);
    QFETCH(int, responseDelay);
    QFETCH(bool, readAgain);

    RtuRig rig(responseMs);
    rig.followTables(this);
    QVERIFY2(rig.startDriver(), qPrintable(rig.line.errorText()));
    for (const FakeInjection &inj : late)
        rig.fake.addInjection(inj);
    rig.fake.setResponseDelay(responseDelay);
    rig.fake.clearLog();

    startWork(rig.driver, work);
    const QString wrong = readWell(rig, work);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(rig.lost.count(), 0);

    const QList<FakeRequest> log = rig.fake.requestLog();
    for (const FakeInjection &inj : late)
        QVERIFY(std::any_of(log.begin(), log.end(), [&inj](const FakeRequest &r) {
            return r.injection == inj.kind && r.file() == inj.file && r.record() == inj.record;
        }));
    // Pages besides the late ones (which Qt asks for twice) are read again
    // after a late answer, and only then.
    QSet<int> lateKeys;
    for (const FakeInjection &inj : late)
        lateKeys << pageKey(inj.file, inj.record);
    int again = 0;
    QSet<int> asked;
    for (const FakeRequest &r : log) {
        const int key = pageKey(r.file(), r.record());
        if (r.function != 20 || r.file() == 3 || lateKeys.contains(key))
            continue;
        if (asked.contains(key))
            ++again;
        asked << key;
    }
    QCOMPARE(again > 0, readAgain);
}

// A page read after a late answer that reads differently each time is told
// as failed, in words that name the late answers, in its turn; the others
// are the controller's.
void TestDriverLateAnswers::pageThatNeverAgrees()
{
    RtuRig rig(ResponseMs);
    rig.followTables(this);
    QVERIFY2(rig.startDriver(), qPrintable(rig.line.errorText()));
    rig.fake.addInjection(onPage(FakeInjection::LateReply, 10, 15));
    // Every read of the second page of the I/O modules finds it changed.
    connect(&rig.fake, &FakeController::requestReceived, this, [&rig](const FakeRequest &r) {
        if (r.function != 20 || r.file() != 15 || r.record() != 15)
            return;
        Konfig_MVV_t m = rig.fake.record<Konfig_MVV_t>(15, 16);
        ++m.SerialNo;
        rig.fake.setRecord(15, 16, m);
    });
    const QByteArray ioBefore = rig.fake.fileBytes(15);
    rig.fake.clearLog();

    startWork(rig.driver, WholeRead);
    QVERIFY(waitForCount(rig.read, 127, LongWaitMs));
    // 1 controller settings, 34 sensor pages, then the I/O pages.
    QCOMPARE(countValue(rig.read, false), 1);
    QCOMPARE(rig.read.at(1 + 34 + 1).first().toBool(), false);
    QCOMPARE(rig.failures.count(), 1);
    QCOMPARE(rig.failures.first().at(0).toString(), QStringLiteral("ответы ЦУ-Л приходят с опозданием, повторные чтения не совпали"));
    QCOMPARE(rig.failures.first().at(2).toInt(), int(LantrelDriver::REQ_IO_MODULES_CONFIG));
    QVERIFY(!rig.tables.pagesTold.contains(pageKey(15, 15)));
    QCOMPARE(rig.tables.pagesTold.size(), 125);
    // Four reads of it: the first and three more.
    QCOMPARE(rig.fake.requests(20, 15).size(), 7 + 3 * 1 + 6);
    for (const auto &file : filesOf(WholeRead)) {
        QByteArray expected = rig.fake.fileBytes(file.first).left(file.second);
        QByteArray got = rig.tables.files.value(file.first);
        if (file.first == 15) {
            expected = ioBefore.left(file.second).remove(15 * 16, 15 * 16);
            got.remove(15 * 16, 15 * 16);
        }
        QVERIFY2(got == expected, qPrintable(QStringLiteral("file %1").arg(file.first)));
    }
}

// The monitoring cycle reads the module states and samples page by page:
// a page answered after Qt's time-out ends the pass, so that the other
// answer to it is not the next page's. Every page told is the controller's.
void TestDriverLateAnswers::latePageInMonitoring()
{
    setDriverSetting(QStringLiteral("EnableMonitoring"), true);
    // 130 sensors: states in pages of 40, 40, 40 and 10, samples of 120 and 10.
    RtuRig rig(1000);
    QList<QPair<int, QByteArray>> states;
    QList<QPair<int, QByteArray>> samples;
    int lastPages = 0;
    connect(rig.driver, &LantrelDriver::sensorStatus, this, [&](ushort i, QVector<Status_Section_t> r) {
        // Its layout is its byte form in the file.
        states << qMakePair(int(i), QByteArray(reinterpret_cast<const char *>(r.constData()),
                                               int(r.size() * sizeof(Status_Section_t))));
        lastPages += i == 120 ? 1 : 0;
    });
    connect(rig.driver, &LantrelDriver::sensorSamples, this, [&](ushort i, QVector<quint16> v) {
        QByteArray bytes;
        for (quint16 x : v)
            bytes.append(char(x & 0xFF)).append(char(x >> 8));
        samples << qMakePair(int(i), bytes);
    });
    QVERIFY2(rig.startDriver(), qPrintable(rig.line.errorText()));
    // The module counts, which the pass reads by.
    rig.driver->getLineConfig();
    QVERIFY(QTest::qWaitFor([&]() { return lastPages > 0; }, LongWaitMs));

    FakeInjection late = onPage(FakeInjection::LateReply, 9, 0);
    rig.fake.addInjection(late);
    const int from = rig.fake.logPosition();
    states.clear();
    samples.clear();
    lastPages = 0;
    // The late page and two whole passes after it.
    QVERIFY(QTest::qWaitFor(
        [&]() {
            const QList<FakeRequest> log = rig.fake.requestsFrom(from);
            const bool met = std::any_of(log.begin(), log.end(),
                                         [](const FakeRequest &r) { return r.injection == FakeInjection::LateReply; });
            return met && lastPages >= 3;
        },
        LongWaitMs));
    QVERIFY(!states.isEmpty() && !samples.isEmpty());
    for (const auto &page : states)
        QVERIFY2(page.second == rig.fake.recordBytes(9, page.first, page.second.size() / 6),
                 qPrintable(QStringLiteral("states from %1").arg(page.first)));
    for (const auto &page : samples)
        QVERIFY2(page.second == rig.fake.recordBytes(23, page.first, page.second.size() / 2),
                 qPrintable(QStringLiteral("samples from %1").arg(page.first)));
    QCOMPARE(rig.lost.count(), 0);
}

// The line settings' answer comes late, ahead of the first sensor page's,
// which the controller, still busy, gives a second later. Sent again at
// once, the page would take its own slow answer for the second copy, and
// the second copy's answer would be the next page's.
void TestDriverLateAnswers::ownAnswerBeforeRepeat()
{
    RtuRig rig(ResponseMs, GeneratedTables);
    QVERIFY2(rig.startDriver(), qPrintable(rig.line.errorText()));

    FakeInjection settings = FakeInjection::make(FakeInjection::LateReply, 20);
    settings.file = 8;
    rig.fake.addInjection(settings);
    rig.fake.addInjection(onPage(FakeInjection::LateReply, 10, 0, 1000));
    rig.fake.clearLog();
    rig.driver->getLineConfig();
    rig.driver->getSensorsConfig();
    QVERIFY(waitForCount(rig.read, 1 + 34, LongWaitMs));
    QCOMPARE(countValue(rig.read, false), 0);
    QVERIFY2(rig.failures.isEmpty(), qPrintable(texts(rig.failures).join(QLatin1Char('\n'))));

    // The stray answer came, then the page's own; only then its second copy.
    const QList<int> late = rig.line.server()->lateAnswerPlaces();
    QCOMPARE(late.size(), 2);
    const QList<int> page = readsOf(rig.fake, 10, 0);
    QVERIFY2(page.size() >= 2, qPrintable(QString::number(page.size())));
    QVERIFY2(page.at(1) >= late.at(1), qPrintable(QStringLiteral("second copy at %1, own answer out at %2")
                                                      .arg(page.at(1)).arg(late.at(1))));
}

void TestDriverLateAnswers::lateAnswerBeforeRead_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<FakeInjection>("late");
    QTest::addColumn<int>("responseDelay");   // ms before every answer: a read that lasts

    using I = FakeInjection;
    const int t = ShortResponseMs;
    // 130 sensors: a page of 40 sensor states, and the first page of 120
    // samples, is as long as a sensor configuration page.
    QTest::newRow("state page, in turn") << int(Monitoring) << onPage(I::LateReply, 9, 0) << 0;
    QTest::newRow("state page, just past the time-out")
        << int(Monitoring) << onPage(I::LateReply, 9, 0, t + t / 4) << 0;
    QTest::newRow("state page, past Qt's retry") << int(Monitoring) << onPage(I::LateReply, 9, 0, 2 * t + t / 4)
                                                 << 0;
    QTest::newRow("samples page, past Qt's retry")
        << int(Monitoring) << onPage(I::LateReply, 23, 0, 2 * t + t / 4) << 0;
    // Both copies slow alike: the first is answered while Qt waits for the
    // second, whose answer comes after the driver's quiet time, amid the read.
    FakeInjection bothSlow = onPage(I::Delay, 9, 0, t + t / 10);
    bothSlow.times = 2;
    QTest::newRow("state page, the second copy's answer past the quiet time") << int(Monitoring) << bothSlow << 10;
    // An answer of another length: another request's.
    QTest::newRow("state page answered with another's length")
        << int(Monitoring) << onPage(I::ShortReply, 9, 0, 6) << 0;

    FakeInjection identity = FakeInjection::make(I::LateReply, 16);
    identity.address = 52;
    QTest::newRow("identity command, in turn") << int(Addressing) << identity << 0;
    FakeInjection poll = FakeInjection::make(I::LateReply, 3, 1, t + t / 4);
    poll.address = 52;
    QTest::newRow("command poll, just past the time-out") << int(Addressing) << poll << 0;
}

// Whatever the driver was doing when an answer came late, or was
// another's, the answer still owed may come into the read that follows:
// that read holds its pages and reads them again, and tells the
// controller's tables.
void TestDriverLateAnswers::lateAnswerBeforeRead()
{
    QFETCH(int, mode);
    QFETCH(FakeInjection, late);
    QFETCH(int, responseDelay);
    // The sensor pages, which a state or samples page looks like.
    const int work = Sensors;
    setDriverSetting(QStringLiteral("EnableMonitoring"), mode == Monitoring);

    RtuRig rig(ShortResponseMs);
    int passes = 0;
    QSignalSpy monitoring(rig.driver, &LantrelDriver::monitoringStateChanged);
    connect(rig.driver, &LantrelDriver::sensorSamples, this, [&passes](ushort i) { passes += i == 120 ? 1 : 0; });
    QVERIFY2(rig.startDriver(), qPrintable(rig.line.errorText()));
    if (mode == Monitoring) {
        // The module counts, which the pass reads by; then one whole pass.
        rig.driver->getLineConfig();
        QVERIFY(QTest::qWaitFor([&]() { return passes > 0; }, LongWaitMs));
    } else {
        rig.driver->executeCommand(SET_KONF_SECT);
        QVERIFY(QTest::qWaitFor([&]() { return !monitoring.isEmpty(); }, LongWaitMs));
        QVERIFY(QTest::qWaitFor([&]() { return countRequests(rig.fake.requestLog(), 3, 52, 2) > 0; }, LongWaitMs));
    }
    rig.followTables(this);
    rig.read.clear();

    // The read is asked for while the late answer is out.
    bool asked = false;
    connect(&rig.fake, &FakeController::requestReceived, this, [&](const FakeRequest &r) {
        if (asked || r.injection != late.kind)
            return;
        asked = true;
        startWork(rig.driver, work);
    });
    rig.fake.setResponseDelay(responseDelay);
    const int from = rig.fake.logPosition();
    rig.fake.addInjection(late);

    QVERIFY(QTest::qWaitFor([&]() { return asked; }, LongWaitMs));
    const QString wrong = readWell(rig, work);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY2(pagesReadAgain(rig.fake.requestsFrom(from)) > 0, "no page was read again");
    QCOMPARE(rig.lost.count(), 0);
}

// A second read on the same link with an answer late in it is read again
// as often as the first. The late answer to the first relay module page is
// the second page's: that page agrees only in the second round of reads
// again.
void TestDriverLateAnswers::lateAgainOnTheSameLink()
{
    const int work = RelayModules;
    const FakeInjection late = onPage(FakeInjection::LateReply, 17, 0);
    RtuRig rig(ShortResponseMs);
    rig.followTables(this);
    QVERIFY2(rig.startDriver(), qPrintable(rig.line.errorText()));

    for (int episode = 1; episode <= 2; ++episode) {
        rig.read.clear();
        rig.tables = TablesRead();
        rig.fake.addInjection(late);
        const int from = rig.fake.logPosition();
        startWork(rig.driver, work);
        const QString wrong = readWell(rig, work);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("read %1: %2").arg(episode).arg(wrong)));
        QVERIFY(pagesReadAgain(rig.fake.requestsFrom(from)) > 0);
    }
}

void TestDriverLateAnswers::failedPageAfterLateAnswer_data()
{
    QTest::addColumn<FakeInjection>("refusal");
    // The third I/O module page, after the last three sensor pages, which
    // are held.
    FakeInjection refusal = FakeInjection::exception(2, 20);
    refusal.file = 15;
    refusal.record = 30;
    QTest::newRow("refused when first read") << refusal;
    refusal.skip = 1;
    QTest::newRow("refused when read again") << refusal;
}

// After an answer came late, a page the controller refuses fails with the
// refusal's words in its turn; the pages held before it are checked and
// told as the controller's, in their order.
void TestDriverLateAnswers::failedPageAfterLateAnswer()
{
    QFETCH(FakeInjection, refusal);

    RtuRig rig(ShortResponseMs);
    rig.followTables(this);
    QVERIFY2(rig.startDriver(), qPrintable(rig.line.errorText()));
    rig.fake.addInjection(onPage(FakeInjection::LateReply, 10, 465));
    rig.fake.addInjection(refusal);

    startWork(rig.driver, SensorsAndIo);
    QVERIFY(waitForCount(rig.read, requestsOf(SensorsAndIo), LongWaitMs));
    // 34 sensor pages, then the I/O pages.
    QCOMPARE(countValue(rig.read, false), 1);
    QCOMPARE(rig.read.at(34 + 2).first().toBool(), false);
    QCOMPARE(texts(rig.failures), QStringList{QStringLiteral("ЦУ-Л отклонил запрос: Ответ-исключение Modbus: "
                                                             "недопустимый адрес данных (код 0x02)")});
    QCOMPARE(rig.failures.first().at(2).toInt(), int(LantrelDriver::REQ_IO_MODULES_CONFIG));
    // Every other page told once, in the order asked for.
    QList<int> expected;
    for (const TableLayout &table : {ConfigTables::sensors, ConfigTables::ioModules}) {
        for (int first = 0; first < table.records; first += table.perRead)
            if (pageKey(table.file, first) != pageKey(15, 30))
                expected << pageKey(table.file, first);
    }
    QCOMPARE(rig.tables.pagesTold, expected);
    for (const auto &file : filesOf(SensorsAndIo)) {
        QByteArray got = rig.tables.files.value(file.first);
        QByteArray want = rig.fake.fileBytes(file.first).left(file.second);
        if (file.first == 15) {
            got.replace(30 * 16, 15 * 16, QByteArray(15 * 16, '\0'));
            want.replace(30 * 16, 15 * 16, QByteArray(15 * 16, '\0'));
        }
        QVERIFY2(got == want, qPrintable(QStringLiteral("file %1").arg(file.first)));
    }
}

// The controller falls silent while pages are held: the link goes, and
// every page of the read ends, those not yet checked as failed.
void TestDriverLateAnswers::linkLostWithPagesHeld()
{
    RtuRig rig(ShortResponseMs);
    QVERIFY2(rig.startDriver(), qPrintable(rig.line.errorText()));
    rig.fake.addInjection(onPage(FakeInjection::LateReply, 10, 465));
    FakeInjection silent = onPage(FakeInjection::Silence, 15, 0);
    silent.times = -1;
    rig.fake.addInjection(silent);

    startWork(rig.driver, SensorsAndIo);
    QVERIFY(waitForCount(rig.read, requestsOf(SensorsAndIo), LongWaitMs));
    QCOMPARE(rig.lost.count(), 1);
    // The sensor pages before the late answer are told; the rest fail.
    const int before = 465 / 15;
    QCOMPARE(countValue(rig.read, true), before);
    for (int i = 0; i < before; ++i)
        QVERIFY(rig.read.at(i).first().toBool());
    QCOMPARE(rig.failures.count(), requestsOf(SensorsAndIo) - before);
    const QStringList said = texts(rig.failures);
    const QSet<QString> reasons(said.begin(), said.end());
    QCOMPARE(reasons, (QSet<QString>{QStringLiteral("нет связи с ЦУ-Л"), QStringLiteral("ЦУ-Л не ответил на запрос")}));
    QTest::qWait(50);
    QCOMPARE(rig.read.count(), requestsOf(SensorsAndIo));
}

QTEST_GUILESS_MAIN(TestDriverLateAnswers)
#include "tst_driverlateanswers.moc"
