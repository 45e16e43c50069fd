// A question a task asks is asked once the task is let in: other tasks wait
// while it is open, and after the answer the task goes on with what the
// question showed, or, when its controller went meanwhile, ends in words
// that say nothing was done. The program's end while it is open, or while
// a task runs, ends the task at once, in its own words, and ends the
// addressing mode with the restart all the same. A task on a file is no
// task of the link: a link lost as it runs leaves it to end on its own.

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstring>

#include "clienttestsupport.h"
#include "configurationmanager.h"
#include "controllerstates.h"
#include "interactionsconfigmodel.h"
#include "sensorsconfigmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace ControllerStates;

namespace {

// NoQuestion: the task runs, and asks nothing.
// What runs when the program ends: a task's question, or (the last two) a task without one.
enum Question { Overwrite, Restart, Deletion, NoQuestion, WholeRead };
enum Meanwhile { CountsChange, ControllerRestarts, LinkDrops };

int usedInteractionRecords(const FakeController &fake)
{
    int n = 0;
    for (const Control_Relay_t &r : fake.interactions())
        n += r.DeviceType != 0 ? 1 : 0;
    return n;
}

} // namespace

Q_DECLARE_METATYPE(Question)
Q_DECLARE_METATYPE(Meanwhile)

class TestTaskQuestions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void questionOpenAtStart_data();
    void questionOpenAtStart();
    void programEndsMidTask_data();
    void programEndsMidTask();
    void fileTaskOutlivesTheLink_data();
    void fileTaskOutlivesTheLink();

private:
    QTemporaryDir m_dir;
};

void TestTaskQuestions::initTestCase()
{
    setUpQuietEnvironment(m_dir, this);
    LantrelProtocol::registerMetaTypes();
}

void TestTaskQuestions::init()
{
    // The status blocks tell the module counts and a restart.
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), true);
    appSettings->sync();
}

void TestTaskQuestions::questionOpenAtStart_data()
{
    QTest::addColumn<Question>("question");
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<QString>("words");   // empty: the task goes on with what the question showed

    const QString notSent = QStringLiteral("Операция «%1» не выполнена: пока был открыт вопрос, связь с ЦУ-Л потеряна. "
                                           "В ЦУ-Л ничего не передано");
    QTest::newRow("overwrite, module counts change") << Overwrite << CountsChange << QString();
    QTest::newRow("overwrite, controller tells a restart") << Overwrite << ControllerRestarts << QString();
    QTest::newRow("overwrite, link drops") << Overwrite << LinkDrops
                                           << notSent.arg(QStringLiteral("Передача конфигурации ИОП в ЦУ-Л"));
    QTest::newRow("restart, link drops") << Restart << LinkDrops << notSent.arg(QStringLiteral("Перезапуск ЦУ-Л"));
}

void TestTaskQuestions::questionOpenAtStart()
{
    QFETCH(Question, question);
    QFETCH(Meanwhile, meanwhile);
    QFETCH(QString, words);

    Connected c;
    Outcome outcome(c.client);
    // Records beyond the counters are held; an interaction added lands on
    // them, and the write asks before it replaces them.
    QVERIFY(readInState(c, recordsBeyondCounts(), outcome));
    if (question == Overwrite) {
        QVERIFY(addSensorInteraction(c.client));
    } else {
        QSignalSpy written(&c.client, &LantrelClient::writeFinished);
        c.client.writeConfiguration();
        QVERIFY(written.wait(LongWaitMs));
        QVERIFY(!c.client.configSaved());
    }
    // A restart flag told with the first status block came before the link
    // (the connection's own read takes it): the rows' flag comes after one.
    QSignalSpy statusSeen(&c.client, &LantrelClient::powerStatusChanged);
    QVERIFY(statusSeen.wait(LongWaitMs));
    const QVector<Konfig_Section_t> sensors = c.fake.sensors();
    const int usedRecords = usedInteractionRecords(c.fake);
    // A read takes a while: one asked for while the question is open is
    // still under way when it is answered.
    c.fake.setResponseDelay(15);
    // A window told that the controller changed reads it anew at once.
    connect(&c.client, &LantrelClient::controllerConfigurationChanged, this, [&c]() {
        c.client.acceptDroppingEdits();
        c.client.rereadConfiguration();
    });
    QSignalSpy stopped(&c.client, &LantrelClient::driverStopped);

    int asked = 0;
    const auto whileOpen = [&]() {
        ++asked;
        const int from = c.fake.logPosition();
        switch (meanwhile) {
        case CountsChange:
            c.fake.overrideRegister(22, quint16(c.fake.lineConfig().SensorCount + 1));
            QVERIFY(waitFor([&]() { return statusBlocksFrom(c.fake, from) >= 3; }));
            c.fake.clearRegisterOverride(22);
            break;
        case ControllerRestarts:
            // Its status says it restarted (another client restarted it),
            // until the program clears the flag.
            c.fake.setCoil(10, true);
            QVERIFY(waitFor([&]() { return !c.fake.coil(10); }));
            break;
        case LinkDrops:
            c.fake.refuseConnections(600000);
            c.fake.dropConnections();
            QVERIFY(stopped.wait(LongWaitMs));
            break;
        }
        // Whatever was asked for meanwhile had its chance to start.
        QTest::qWait(100);
    };
    c.client.setOverwriteQuestion([&](const QString &) {
        whileOpen();
        return true;
    });
    c.client.setRestartQuestion([&](const QString &) {
        whileOpen();
        return true;
    });
    const int errors = outcome.errors.size();
    const int writes = outcome.writes;
    const int restarts = c.fake.restartCount();
    if (question == Overwrite)
        c.client.writeConfiguration();
    else
        c.client.rebootController();
    QCOMPARE(asked, 1);

    if (!words.isEmpty()) {
        QVERIFY(waitFor([&]() { return outcome.errors.size() > errors; }));
        QTest::qWait(300);
        QCOMPARE(outcome.errors.mid(errors), QStringList{words});
        QCOMPARE(outcome.writes, writes);
        QCOMPARE(c.fake.restartCount(), restarts);
        QVERIFY(!c.client.taskRunning());
        QVERIFY(!c.client.configurationManager()->hasDocument());
        return;
    }
    // The write went with the tables as the question showed them, and
    // whatever read was asked for meanwhile came after it.
    QVERIFY(waitFor([&]() { return outcome.writes == writes + 1; }, LongWaitMs));
    QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }, LongWaitMs));
    QTest::qWait(500);
    QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }, LongWaitMs));
    QCOMPARE(outcome.errors.mid(errors), QStringList());
    // No module row came from cleared or half-filled tables.
    const QVector<Konfig_Section_t> sensorsAfter = c.fake.sensors();
    for (int row = 0; row < 500; ++row) {
        QCOMPARE(sensorsAfter.at(row).SerialNo, sensors.at(row).SerialNo);
        QCOMPARE(sensorsAfter.at(row).LineAddr, sensors.at(row).LineAddr);
        QCOMPARE(sensorsAfter.at(row).DeviceType, sensors.at(row).DeviceType);
    }
    // The interaction the question was about went with it.
    QCOMPARE(int(sensorsAfter.at(1).RefCount), sensors.at(1).RefCount + 1);
    QVERIFY2(usedInteractionRecords(c.fake) >= usedRecords,
             qPrintable(QStringLiteral("%1 < %2").arg(usedInteractionRecords(c.fake)).arg(usedRecords)));
    c.client.setOverwriteQuestion({});
    c.client.setRestartQuestion({});
}

void TestTaskQuestions::programEndsMidTask_data()
{
    QTest::addColumn<Question>("question");
    QTest::addColumn<bool>("addressing");   // the line is in its configuration mode
    QTest::addColumn<QString>("words");     // the log's words of the task cut

    const QString whileAsking = QStringLiteral("Операция «%1» не выполнена: пока был открыт вопрос, работа "
                                               "программы завершена. В ЦУ-Л ничего не передано");
    const QString deletion = whileAsking.arg(QStringLiteral("Удаление модуля ВТ-Л с адресом 1"));
    const QString restart = whileAsking.arg(QStringLiteral("Перезапуск ЦУ-Л"));
    QTest::newRow("deletion") << Deletion << false << deletion;
    QTest::newRow("restart") << Restart << false << restart;
    QTest::newRow("deletion, addressing mode") << Deletion << true << deletion;
    QTest::newRow("restart, addressing mode") << Restart << true << restart;
    // The mode's restart does not wait for what the task would still do.
    QTest::newRow("module job runs, addressing mode")
        << NoQuestion << true
        << QStringLiteral("Операция «Установка серийного номера модуля» прервана завершением работы программы");
    // The reads still queued do not go before it either.
    QTest::newRow("whole read runs, addressing mode")
        << WholeRead << true
        << QStringLiteral("Операция «Чтение конфигурации ИОП из ЦУ-Л» прервана завершением работы программы");
}

void TestTaskQuestions::programEndsMidTask()
{
    QFETCH(Question, question);
    QFETCH(bool, addressing);
    QFETCH(QString, words);
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), false);
    appSettings->sync();

    Connected c;
    QVERIFY(connectToFake(c));
    c.fake.setRestartDelays(50, 200);
    // The restart asks only while the memory holds what the flash does not.
    QVERIFY(question == Restart ? writeUnflashed(c) : readWholeConfiguration(c));
    if (addressing) {
        QSignalSpy started(&c.client, &LantrelClient::addressModeStarted);
        c.client.setAddressingMode(true, false);
        QVERIFY(started.wait(LongWaitMs));
        QVERIFY(c.fake.addressingMode());
    }
    Said said(c.client);

    // The program ends while the question is open, or while the task's
    // first step runs, a command waiting for it; "Да" comes after.
    int ended = 0;
    int endedAt = -1;
    qint64 shutDownMs = -1;
    const auto endProgram = [&]() {
        ++ended;
        endedAt = c.fake.logPosition();
        c.client.restoreConfigFromFlash();
        QElapsedTimer shutDown;
        shutDown.start();
        c.client.shutdownDriver(LantrelClient::ProgramEnd);
        shutDownMs = shutDown.elapsed();
        return true;
    };
    const SensorModuleRecord sensor = c.client.sensorsConfigModel()->moduleAt(0);
    switch (question) {
    case Restart:
        c.client.setRestartQuestion([&](const QString &) { return endProgram(); });
        c.client.rebootController();
        break;
    case Deletion:
        c.client.askFirst(endProgram, [&]() { c.client.deleteModule(sensor.deviceType, 0, sensor.lineAddress); });
        break;
    case NoQuestion:
        // A new serial number, then the module's restart, which would keep
        // the controller busy past the mode's restart limit. The program
        // ends as the first command reaches the controller, before its
        // answer can.
        c.fake.setCommandBusyTime(RESET_SECT, -1);
        connect(&c.fake, &FakeController::commandStarted, &c.client, [&](int code) {
            if (code == SET_MOD_SERIAL)
                QMetaObject::invokeMethod(&c.client, endProgram, Qt::QueuedConnection);
        });
        c.client.setModuleAddressSerial(sensor.deviceType, sensor.serialNumber + 1, sensor.lineAddress, true);
        QVERIFY(waitFor([&]() { return ended > 0; }, LongWaitMs));
        break;
    case WholeRead: {
        // Slow answers keep most of the read queued when the program ends;
        // the restart's own answer comes before its link drops.
        c.fake.setResponseDelay(200);
        c.fake.setRestartDelays(400, 200);
        int reads = 0;
        connect(&c.fake, &FakeController::requestReceived, &c.client, [&](const FakeRequest &r) {
            if (isConfigurationRead(r) && ++reads == 3)
                QMetaObject::invokeMethod(&c.client, endProgram, Qt::QueuedConnection);
        });
        c.client.readConfiguration();
        QVERIFY(waitFor([&]() { return ended > 0; }, LongWaitMs));
        break;
    }
    default:
        QFAIL("no such row");
    }
    QTest::qWait(200);

    QCOMPARE(ended, 1);
    QVERIFY(!c.client.hasDriver());
    QVERIFY(!c.client.taskRunning());
    // Told once, as what happened: the program's end, no lost link.
    QCOMPARE(said.log.count(words), 1);
    QCOMPARE(said.log.count(QStringLiteral("Операция «Восстановление конфигурации ИОП» не выполнена: работа "
                                           "программы завершена")),
             1);
    for (const QString &line : said.log + said.errors)
        QVERIFY2(!line.contains(QStringLiteral("потеряна")) && !line.contains(QStringLiteral("потерей")),
                 qPrintable(line));
    QVERIFY2(said.errors.isEmpty(), qPrintable(said.errors.join(QLatin1Char('\n'))));
    // The reads dropped unsent are no answers; the one on the wire may
    // answer after the task ended, as any late answer does.
    QVERIFY2(said.log.count(QStringLiteral("Ответ на запрос чтения вне выполняемого чтения конфигурации не учтён"))
                 <= 1,
             qPrintable(said.log.join(QLatin1Char('\n'))));
    // Nothing more of the task reached the controller; the addressing mode
    // ended with its restart, which did not wait for the answer or for the
    // task's next step.
    int coilRestarts = 0;
    int reads = 0;
    for (const FakeRequest &r : c.fake.requestsFrom(endedAt)) {
        // The one on the wire when the program ended ends with its answer.
        reads += isConfigurationRead(r) ? 1 : 0;
        QVERIFY2(reads <= 1, "a read sent after the program's end");
        QVERIFY2(r.function != 21, qPrintable(QStringLiteral("file %1 written").arg(r.file())));
        QVERIFY2(r.function != 16, "a command sent");
        coilRestarts += r.function == 5 && r.address == 2 && r.values.value(0) == 0xFF00 ? 1 : 0;
    }
    QCOMPARE(coilRestarts, addressing ? 1 : 0);
    QVERIFY(!c.fake.addressingMode());
    // Not held until the mode's restart limit of 20 s runs out, however
    // slow a busy machine makes the rest.
    QVERIFY2(shutDownMs < TestTimes::earliestMs(20000), qPrintable(QString::number(shutDownMs)));
    c.client.setRestartQuestion({});
}

// The link is lost as a file is saved or loaded: the file task ends on its
// own, and the next write after a new connection reaches the controller.
void TestTaskQuestions::fileTaskOutlivesTheLink_data()
{
    QTest::addColumn<bool>("load");
    QTest::newRow("file save") << false;
    QTest::newRow("file load") << true;
}

void TestTaskQuestions::fileTaskOutlivesTheLink()
{
    QFETCH(bool, load);
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), false);
    appSettings->sync();

    Connected c;
    QVERIFY(connectToFake(c));
    QVERIFY(readWholeConfiguration(c));
    const QString path = m_dir.filePath(QStringLiteral("outlives.xml"));
    QFile::remove(path);
    if (load)
        QVERIFY(c.client.saveConfigFile(path));
    const QString text = load ? QStringLiteral("Загрузка конфигурации ИОП из файла...")
                              : QStringLiteral("Сохранение параметров ИОП в файл конфигурации...");

    // The link goes as the file task begins: its loss reaches the client
    // before the document's answers.
    connect(&c.client, &LantrelClient::taskStarted, this, [&c, text](const QString &started) {
        if (started != text)
            return;
        c.fake.dropConnections();
        QMetaObject::invokeMethod(&c.client, "onDeviceDisconnected", Qt::QueuedConnection);
    });
    QSignalSpy datasets(&c.client, &LantrelClient::datasetChanged);
    QSignalSpy stopped(&c.client, &LantrelClient::driverStopped);
    bool released = false;
    QTimer release;
    release.setSingleShot(true);
    connect(&release, &QTimer::timeout, this, [&]() {
        // What a save that never ends would wait for.
        released = true;
        emit c.client.writeFinished();
    });
    release.start(LongWaitMs);
    if (load) {
        QVERIFY(c.client.loadConfigFile(path));
        QVERIFY(datasets.wait(LongWaitMs));
        // The file's rows are what was loaded, none of them an edit.
        QVERIFY(!c.client.hasUnsentEdits());
        QVERIFY(c.client.datasetComplete());
        QCOMPARE(c.client.sensorsConfigModel()->moduleAt(0).serialNumber, c.fake.sensors().at(0).SerialNo);
    } else {
        QVERIFY(c.client.saveConfigFile(path));
        QVERIFY(!released);
        QVERIFY(QFile::exists(path));
    }
    release.stop();
    QVERIFY(!c.client.taskRunning());
    QVERIFY(stopped.count() > 0 || stopped.wait(LongWaitMs));

    // A new connection: its write goes to the controller, whole.
    QVERIFY(connectClient(c.client));
    QVERIFY(readWholeConfiguration(c));
    c.fake.clearLog();
    QSignalSpy written(&c.client, &LantrelClient::writeFinished);
    c.client.writeConfiguration();
    QVERIFY(written.wait(LongWaitMs));
    QCOMPARE(c.fake.requests(21).size(), 126);
}

QTEST_GUILESS_MAIN(TestTaskQuestions)
#include "tst_taskquestions.moc"
