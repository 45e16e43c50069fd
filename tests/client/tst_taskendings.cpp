// Each task ends once, in words that are true: a lost link is told in one
// box with what it cut short, a failure with the reason of its own request,
// never with that of a request no task made; an answer that comes late, for
// another command or from the other target, is no step of the task that
// runs; the end of the addressing mode that cannot restart the controller
// says that it stays in that mode; a restart taken and not seen back is not
// confirmed, which is no failure, and the controller's refusal or silence
// then is told as its restart until it is back; edits kept across a reconnect go to the
// controller before its flash or its modules are given the configuration,
// and nothing of the task follows a write the lost link ended.

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>

#include "clienttestsupport.h"
#include "configurationmanager.h"
#include "interactionsconfigmodel.h"
#include "lantreldriver.h"
#include "restartwaits.h"

using namespace LantrelProtocol;
using namespace ClientTest;

using Call = std::function<void(LantrelClient &)>;
Q_DECLARE_METATYPE(Call)
// A call given a file path; false when it reports that it failed.
using FileCall = std::function<bool(LantrelClient &, const QString &)>;
Q_DECLARE_METATYPE(FileCall)

namespace {

// The first interaction's function changed in the models, not sent: a write
// that follows carries it. True when the model took the edit.
bool editFirstInteraction(LantrelClient &client, InteractionRecord &edited)
{
    InteractionsConfigModel *interactions = client.interactionsConfigModel();
    edited = interactions->interactionAt(0);
    edited.function = edited.function == 255 ? 0 : 255;
    return interactions->updateInteraction(0, edited);
}

} // namespace

class TestTaskEndings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lostLinkIsOneBox_data();
    void lostLinkIsOneBox();
    void failureOfNoTaskIsNoReason();
    void lateResultOfAnotherCommand_data();
    void lateResultOfAnotherCommand();
    void lateAnswerOfTheOtherTarget_data();
    void lateAnswerOfTheOtherTarget();
    void leavingAddressingModeSaysItStays_data();
    void leavingAddressingModeSaysItStays();
    void restartCutByShutDown_data();
    void restartCutByShutDown();
    void restartTakenNotSeenBack_data();
    void restartTakenNotSeenBack();
    void restartNotSeenBackToldUntilBack();
    void keptEditsGoFirst_data();
    void keptEditsGoFirst();
    void nothingFollowsAWriteEndedByTheLink_data();
    void nothingFollowsAWriteEndedByTheLink();

private:
    QTemporaryDir m_dir;
};

void TestTaskEndings::initTestCase()
{
    setUpQuietEnvironment(m_dir, this);
    LantrelProtocol::registerMetaTypes();
    appSettings->sync();
}

// The controller closes the link at the task's request: the task's words go
// with the loss into its one box (the client's list of what the loss cut
// short), with no box of their own.
void TestTaskEndings::lostLinkIsOneBox_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("words");

    QTest::newRow("flash save") << Call([](LantrelClient &c) { c.saveConfigToFlash(); }) << 16 << 52
                                << QStringLiteral("Ошибка сохранения конфигурации ИОП. Причина: ");
    QTest::newRow("line upload") << Call([](LantrelClient &c) { c.uploadConfigToLine(); }) << 16 << 52
                                 << QStringLiteral("Ошибка передачи параметров конфигурации в линейные модули. Причина: ");
    QTest::newRow("restore") << Call([](LantrelClient &c) { c.restoreConfigFromFlash(); }) << 16 << 52
                             << QStringLiteral("Ошибка восстановления конфигурации. Причина: ");
    QTest::newRow("erase the flash") << Call([](LantrelClient &c) { c.eraseFlash(); }) << 5 << 5
                                     << QStringLiteral("Ошибка выполнения команды очистки установок в "
                                                       "энергонезависимой памяти ЦУ-Л. Причина: ");
    QTest::newRow("controller defaults") << Call([](LantrelClient &c) { c.setControllerDefaults(); }) << 5 << 3
                                         << QStringLiteral("Ошибка выполнения команды восстановления параметров ЦУ-Л "
                                                           "по умолчанию. Причина: ");
}

void TestTaskEndings::lostLinkIsOneBox()
{
    QFETCH(Call, call);
    QFETCH(int, function);
    QFETCH(int, address);
    QFETCH(QString, words);

    Connected c;
    QVERIFY(connectToFake(c));
    FakeInjection close = FakeInjection::make(FakeInjection::CloseSocket, function);
    close.address = address;
    c.fake.addInjection(close);
    c.fake.refuseConnections(600000);
    Said said(c.client);
    QSignalSpy stopped(&c.client, &LantrelClient::driverStopped);
    call(c.client);
    QVERIFY(stopped.wait(LongWaitMs));
    QTest::qWait(100);

    QVERIFY(!c.client.lastLinkError().isEmpty());
    QCOMPARE(said.errors, QStringList());
    const QStringList effects = c.client.linkLossEffects();
    QCOMPARE(effects.size(), 1);
    QVERIFY2(effects.first().startsWith(words), qPrintable(effects.first()));
    QCOMPARE(said.log.count(effects.first()), 1);
    QVERIFY(!c.client.taskRunning());
}

// After a restart the driver clears the controller's restarted flag, a
// request no task made. Refused, it is no reason for the failure of the
// command that runs then.
void TestTaskEndings::failureOfNoTaskIsNoReason()
{
    Connected c;
    QVERIFY(connectToFake(c));
    c.fake.setRestartDelays(50, 200);
    c.fake.setIgnoreLinePollStop(true);
    FakeInjection refuse = FakeInjection::exception(2, 5, -1);
    refuse.address = 10;
    c.fake.addInjection(refuse);
    Said said(c.client);
    // Asked for as soon as the restart is told, before the flag is cleared.
    connect(&c.client, &LantrelClient::deviceRebooted, &c.client, [&c]() { c.client.stopLinePolling(); });
    QSignalSpy stopped(&c.client, &LantrelClient::linePollStopped);
    c.client.rebootController();
    QVERIFY(stopped.wait(LongWaitMs));
    QCOMPARE(stopped.first().first().toBool(), false);
    // The clearing of the flag was refused while the stop ran.
    const auto flagClearRefused = [&c]() {
        for (const FakeRequest &r : c.fake.requestLog())
            if (r.function == 5 && r.address == 10 && r.exceptionCode != 0)
                return true;
        return false;
    };
    QVERIFY(flagClearRefused());
    QCOMPARE(said.errors, QStringList{QStringLiteral("Ошибка выполнения процедуры остановки чтения линии")});
    QCOMPARE(c.client.stepFailureReason(), QString());
}

// The window gave up waiting for the addressing mode; the result of its
// command comes while the next command waits for its own. It is no answer of
// that one, which counts its one step when the controller has carried it out
// and fails for no reason of the other.
void TestTaskEndings::lateResultOfAnotherCommand_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("late success") << true;
    QTest::newRow("late failure") << false;
}

void TestTaskEndings::lateResultOfAnotherCommand()
{
    QFETCH(bool, ok);
    Connected c;
    QVERIFY(connectToFake(c));
    c.fake.setCommandBusyTime(SET_KONF_SECT, 1500);
    if (!ok)
        c.fake.failCommand(SET_KONF_SECT);
    c.client.setAddressingMode(true, false);
    QVERIFY(waitFor([&]() { return !c.fake.commands().isEmpty(); }));
    QVERIFY(c.client.taskRunning());
    c.client.abandonAwaitedTask();
    QVERIFY(!c.client.taskRunning());

    Said said(c.client);
    // Each step counted, and whether the controller had ended the command then.
    QList<QPair<bool, bool>> steps;
    connect(&c.client, &LantrelClient::taskCompleted, &c.client, [&](ushort, bool good) {
        bool carriedOut = false;
        for (const FakeCommand &command : c.fake.commands())
            carriedOut = carriedOut || (command.code == CMD_CLR_EVENTS && command.result >= 0);
        steps.append({good, carriedOut});
    });
    c.client.clearEvents();
    QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }, LongWaitMs));
    QTest::qWait(100);

    QVERIFY2(said.log.contains(ok ? QStringLiteral("Команда SET_KONF_SECT успешно выполнена")
                                  : QStringLiteral("Команда SET_KONF_SECT не выполнена")),
             qPrintable(said.log.join(QLatin1Char('\n'))));
    QCOMPARE(steps, (QList<QPair<bool, bool>>{{true, true}}));
    QCOMPARE(said.errors, QStringList());
    QCOMPARE(c.client.stepFailureReason(), QString());
}

// A late answer of the controller while a file is saved or loaded, or of the
// document while a read or a write of the controller runs: the task that runs
// counts only the answers of its own target, and ends whole.
void TestTaskEndings::lateAnswerOfTheOtherTarget_data()
{
    QTest::addColumn<FileCall>("call");
    QTest::addColumn<QString>("text");   // the task's step, when the late answer comes
    QTest::addColumn<Call>("late");
    QTest::addColumn<QString>("ignored");   // the log line of the answer no task took

    const QString save = QStringLiteral("Сохранение параметров ИОП в файл конфигурации...");
    const QString load = QStringLiteral("Загрузка конфигурации ИОП из файла...");
    const QString write = QStringLiteral("Передача конфигурации ИОП в ЦУ-Л...");
    const QString read = QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л...");
    const QString writeIgnored = QStringLiteral("Ответ на запрос записи вне выполняемой передачи конфигурации не учтён");
    const QString readIgnored = QStringLiteral("Ответ на запрос чтения вне выполняемого чтения конфигурации не учтён");
    const Call controllerWrite = [](LantrelClient &c) { emit c.driver()->writeCompleted(false); };
    const Call controllerRead = [](LantrelClient &c) { emit c.driver()->readCompleted(false); };
    const Call documentWrite = [](LantrelClient &c) { emit c.configurationManager()->writeCompleted(false); };
    const Call documentRead = [](LantrelClient &c) { emit c.configurationManager()->readCompleted(false); };

    QTest::newRow("a controller's write answer during a file save")
        << FileCall([](LantrelClient &c, const QString &path) { return c.saveConfigFile(path); }) << save
        << controllerWrite << writeIgnored;
    QTest::newRow("a controller's read answer during a file load")
        << FileCall([](LantrelClient &c, const QString &path) { return c.loadConfigFile(path); }) << load
        << controllerRead << readIgnored;
    QTest::newRow("a document's write answer during a write to the controller")
        << FileCall([](LantrelClient &c, const QString &) {
               c.writeConfiguration();
               return true;
           })
        << write << documentWrite << writeIgnored;
    QTest::newRow("a document's read answer during a read of the controller")
        << FileCall([](LantrelClient &c, const QString &) {
               c.readConfiguration();
               return true;
           })
        << read << documentRead << readIgnored;
}

void TestTaskEndings::lateAnswerOfTheOtherTarget()
{
    QFETCH(FileCall, call);
    QFETCH(QString, text);
    QFETCH(Call, late);
    QFETCH(QString, ignored);

    Connected c;
    QVERIFY(connectToFake(c));
    QVERIFY(readWholeConfiguration(c));
    const QString path = m_dir.filePath(QStringLiteral("late.xml"));
    QVERIFY(c.client.saveConfigFile(path));

    Said said(c.client);
    QList<bool> steps;
    bool told = false;
    connect(&c.client, &LantrelClient::taskStarted, &c.client, [&](const QString &started) {
        if (started == text && !told) {
            told = true;
            late(c.client);
        }
    });
    connect(&c.client, &LantrelClient::taskCompleted, &c.client, [&](ushort, bool good) { steps << good; });
    QVERIFY(call(c.client, path));
    QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }, LongWaitMs));
    QTest::qWait(100);

    QVERIFY(told);
    QCOMPARE(said.errors, QStringList());
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.count(false), 0);
    QVERIFY(c.client.datasetComplete());
    QCOMPARE(said.log.count(ignored), 1);
}

// The shut-down ends the addressing mode with a restart. When the controller
// refuses it, the words say that it stays in the mode and what to do; when it
// does not answer, that the restart is not confirmed (it may have taken it),
// and that it stays in the mode if it did not restart.
void TestTaskEndings::leavingAddressingModeSaysItStays_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("lead");
    QTest::newRow("restart refused") << false << QStringLiteral("Ошибка выполнения команды перезапуска ЦУ-Л. Причина: ");
    QTest::newRow("restart unanswered")
        << true
        << QStringLiteral("Перезапуск ЦУ-Л, завершающий режим конфигурирования линии, не подтверждён: ответ ЦУ-Л на "
                          "команду перезапуска не получен: ");
}

void TestTaskEndings::leavingAddressingModeSaysItStays()
{
    QFETCH(bool, silent);
    QFETCH(QString, lead);
    Connected c;
    QVERIFY(connectToFake(c));
    QSignalSpy started(&c.client, &LantrelClient::addressModeStarted);
    c.client.setAddressingMode(true, false);
    QVERIFY(started.wait(LongWaitMs));
    QVERIFY(c.client.addressingMode());

    FakeInjection fault = silent ? FakeInjection::make(FakeInjection::Silence, 5, -1) : FakeInjection::exception(2, 5, -1);
    fault.address = 2;
    c.fake.addInjection(fault);
    Said said(c.client);
    c.client.shutdownDriver();
    QTest::qWait(100);

    const QString stays = QStringLiteral("остался в режиме конфигурирования линии и не опрашивает модули. "
                                         "Перезапустите ЦУ-Л");
    // Unanswered, the link goes: the words go with its loss, in its one box.
    const QStringList told = silent ? c.client.linkLossEffects() : said.errors;
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(lead), qPrintable(told.first()));
    QVERIFY2(told.first().contains(stays), qPrintable(told.first()));
    if (silent)
        QCOMPARE(said.errors, QStringList());
    QVERIFY(!c.client.hasDriver());
}

// The controller took "Перезапуск ЦУ-Л" and the program waits for it to come
// back when the installer disconnects or the program ends: the restart is
// not confirmed, for that reason, in the log alone; no link was lost.
void TestTaskEndings::restartCutByShutDown_data()
{
    QTest::addColumn<int>("cause");   // LantrelClient::ShutdownCause
    QTest::addColumn<QString>("why");
    QTest::newRow("disconnect") << int(LantrelClient::UserDisconnect) << QStringLiteral("выполнено отключение от ЦУ-Л");
    QTest::newRow("program end") << int(LantrelClient::ProgramEnd) << QStringLiteral("работа программы завершена");
}

void TestTaskEndings::restartCutByShutDown()
{
    QFETCH(int, cause);
    QFETCH(QString, why);
    // Timeouts far longer than the test: the driver does not give the
    // controller up before the shut-down.
    appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), 5000);
    const auto restore = qScopeGuard([]() { appSettings->remove(QStringLiteral("Driver/ResponseTimeout")); });
    Connected c;
    QVERIFY(connectToFake(c));
    // Taken, then the controller restarts for far longer than the program
    // waits, taking connections and answering nothing on them.
    c.fake.setRestartDelays(50, 600000);
    c.fake.setRestartRefusesConnections(false);
    Said said(c.client);
    QStringList results;
    connect(&c.client, &LantrelClient::taskResult, &c.client, [&results](const QString &t) { results << t; });
    c.client.rebootController();
    QVERIFY(waitFor([&]() { return c.fake.isDown(); }, LongWaitMs));
    QVERIFY(c.client.taskRunning());
    c.client.shutdownDriver(LantrelClient::ShutdownCause(cause));
    QVERIFY(!c.client.hasDriver());
    QVERIFY(!c.client.taskRunning());

    const QString words = QStringLiteral("Перезапуск ЦУ-Л не подтверждён: %1. Если ЦУ-Л не перезапустился, он работает с "
                                         "конфигурацией, которая была в его памяти до команды. Перезапустите ЦУ-Л: "
                                         "подключитесь к нему снова и выполните команду «Перезапуск ЦУ-Л» или выключите "
                                         "и включите его питание")
                              .arg(why);
    QCOMPARE(said.log.count(words), 1);
    QCOMPARE(said.errors, QStringList());
    QCOMPARE(c.client.linkLossEffects(), QStringList());
    for (const QString &text : qAsConst(said.log))
        QVERIFY2(!text.contains(QStringLiteral("потер")), qPrintable(text));
    QCOMPARE(results, QStringList(QStringLiteral("Перезапуск ЦУ-Л - не подтверждён")));
}

// Every command that ends in a restart, when the controller takes the
// restart and then refuses connections, or takes them and answers nothing,
// for longer than the program waits: the restart is not confirmed, no
// failure. The status bar is told so before the progress ends, the words go
// with the loss into its one box and into the log once, and those who wait
// for the restart hear that it is not confirmed, never that it failed.
void TestTaskEndings::restartTakenNotSeenBack_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<bool>("refuses");
    QTest::addColumn<QString>("why");   // {N}: the seconds waited

    const Call restart = [](LantrelClient &c) { c.rebootController(); };
    const Call moduleDefaults = [](LantrelClient &c) { c.setModulesDefaults(); };
    const Call serial = [](LantrelClient &c) { c.setControllerSerial(2024, 77, 0x0102); };
    const QString lost = QStringLiteral("связь с ЦУ-Л потеряна");
    const QString taken = QStringLiteral("ЦУ-Л принял команду перезапуска, но не ответил за {N} с после неё");
    QTest::newRow("restart, refusing") << restart << true << lost;
    QTest::newRow("restart, silent") << restart << false << taken;
    QTest::newRow("module defaults, refusing") << moduleDefaults << true << lost;
    QTest::newRow("module defaults, silent") << moduleDefaults << false << taken;
    QTest::newRow("serial number, refusing") << serial << true << lost;
    QTest::newRow("serial number, silent") << serial << false << taken;
}

void TestTaskEndings::restartTakenNotSeenBack()
{
    QFETCH(Call, call);
    QFETCH(bool, refuses);
    QFETCH(QString, why);
    Connected c;
    QVERIFY(connectToFake(c));
    c.fake.setRestartDelays(50, 600000);
    c.fake.setRestartRefusesConnections(refuses);
    Said said(c.client);
    // What the status bar and the windows hear, from the restart's start on.
    QStringList heard;
    bool restarting = false;
    connect(&c.client, &LantrelClient::taskStarted, &c.client, [&](const QString &text) {
        restarting = restarting || text == QStringLiteral("Перезапуск ЦУ-Л...");
    });
    connect(&c.client, &LantrelClient::taskResult, &c.client, [&](const QString &text) { heard << text; });
    connect(&c.client, &LantrelClient::taskCompleted, &c.client, [&](ushort, bool ok) {
        if (restarting)
            heard << QStringLiteral("progress ended (%1)").arg(ok ? "true" : "false");
    });
    connect(&c.client, &LantrelClient::controllerRestartFailed, &c.client,
            [&](const QString &reason) { heard << QStringLiteral("failed: ") + reason; });
    connect(&c.client, &LantrelClient::restartUnconfirmed, &c.client,
            [&](const QString &told, const QString &wayOn) { heard << told << wayOn; });
    QSignalSpy stopped(&c.client, &LantrelClient::driverStopped);
    QElapsedTimer elapsed;
    elapsed.start();
    call(c.client);
    QVERIFY(stopped.wait(LongWaitMs * 2));
    const qint64 waited = elapsed.elapsed();
    QTest::qWait(100);

    QVERIFY(restarting);
    const QString wayOn = QStringLiteral("Если ЦУ-Л не перезапустился, он работает с конфигурацией, которая была в его "
                                         "памяти до команды. Перезапустите ЦУ-Л: подключитесь к нему снова и "
                                         "выполните команду «Перезапуск ЦУ-Л» или выключите и включите его питание");
    const QString told = RestartWaitTest::withToldWait(why, heard.value(2), c.fake, waited);
    QCOMPARE(heard, (QStringList{QStringLiteral("Перезапуск ЦУ-Л - не подтверждён"),
                                 QStringLiteral("progress ended (false)"), told, wayOn}));
    const QString words = QStringLiteral("Перезапуск ЦУ-Л не подтверждён: %1. %2").arg(told, wayOn);
    QCOMPARE(c.client.linkLossEffects(), QStringList{words});
    QCOMPARE(said.log.count(words), 1);
    QCOMPARE(said.errors, QStringList());
    QVERIFY(c.fake.coilWrites(2) > 0);

    // The loss is told as the restart, not as a missing service; so is the
    // failure of a connection made again at once, the controller still away.
    const QString stillRestarting = QStringLiteral(": возможно, ЦУ-Л ещё перезапускается");
    QCOMPARE(c.client.lastLinkError(), (refuses ? QStringLiteral("Хост 127.0.0.1 отклонил соединение")
                                                : QStringLiteral("Устройство не отвечает на запросы"))
                                           + stillRestarting);
    QSignalSpy again(&c.client, &LantrelClient::driverStopped);
    c.client.connectToDevice(0, QStringLiteral("127.0.0.1"), LineAddress);
    QVERIFY(again.wait(LongWaitMs * 2));
    QCOMPARE(c.client.lastLinkError(), (refuses ? QStringLiteral("Хост 127.0.0.1 отклонил соединение")
                                                : QStringLiteral("Устройство не ответило на запрос идентификации ЦУ-Л"))
                                           + stillRestarting);
    QVERIFY(c.fake.isDown());
}

// Once the controller is seen back (its restarted flag read, or a connection
// to it made), its refusal or silence is its own again: told as such. A
// connection elsewhere is never told as that restart.
void TestTaskEndings::restartNotSeenBackToldUntilBack()
{
    const QString silent = QStringLiteral("Устройство не отвечает на запросы");
    const QString refused = QStringLiteral("Хост %1 отклонил соединение: на порту 502 нет службы Modbus TCP");
    // The controller stops answering: the next request finds it so.
    const auto goSilent = [](LantrelClient &client, FakeController &fake) {
        QSignalSpy stopped(&client, &LantrelClient::driverStopped);
        fake.addInjection(FakeInjection::make(FakeInjection::Silence, -1, -1));
        client.readControllerInfo();
        return stopped.wait(LongWaitMs);
    };

    // A restart seen back.
    {
        Connected c;
        QVERIFY(connectToFake(c));
        c.fake.setRestartDelays(50, 200);
        QSignalSpy rebooted(&c.client, &LantrelClient::deviceRebooted);
        c.client.rebootController();
        QVERIFY(rebooted.wait(LongWaitMs));
        QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }));
        QVERIFY(goSilent(c.client, c.fake));
        QCOMPARE(c.client.lastLinkError(), silent);
    }

    Connected c;
    QVERIFY(connectToFake(c));
    c.fake.setRestartDelays(50, 600000);
    c.fake.setRestartRefusesConnections(true);
    QSignalSpy stopped(&c.client, &LantrelClient::driverStopped);
    c.client.rebootController();
    QVERIFY(stopped.wait(LongWaitMs * 2));
    QCOMPARE(c.client.lastLinkError(),
             QStringLiteral("Хост 127.0.0.1 отклонил соединение: возможно, ЦУ-Л ещё перезапускается"));

    QVERIFY(!c.client.hasDriver());
    c.client.connectToDevice(0, QStringLiteral("127.0.0.2"), LineAddress);
    QVERIFY(stopped.wait(LongWaitMs * 2));
    QCOMPARE(c.client.lastLinkError(), refused.arg(QStringLiteral("127.0.0.2")));

    // The controller back: connected to, then silent; let go of, then refusing.
    c.server.close();
    FakeController back;
    back.loadGeneratedConfiguration(LineAddress);
    FakeTcpServer backServer(&back);
    QVERIFY(listenAndConnect(backServer, c.client));
    QVERIFY(goSilent(c.client, back));
    QCOMPARE(c.client.lastLinkError(), silent);
    back.clearInjections();
    back.refuseConnections(600000);
    QVERIFY(!c.client.hasDriver());
    c.client.connectToDevice(0, QStringLiteral("127.0.0.1"), LineAddress);
    QVERIFY(stopped.wait(LongWaitMs * 2));
    QCOMPARE(c.client.lastLinkError(), refused.arg(QStringLiteral("127.0.0.1")));
}

// Edits kept across a reconnect (the windows ask before they drop them) are
// written before the flash save or the line upload.
void TestTaskEndings::keptEditsGoFirst_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("code");
    QTest::newRow("flash save") << Call([](LantrelClient &c) { c.saveConfigToFlash(); }) << int(WR_KONF_REG);
    QTest::newRow("line upload") << Call([](LantrelClient &c) { c.uploadConfigToLine(); }) << int(MOV_SETT_SECT);
}

void TestTaskEndings::keptEditsGoFirst()
{
    QFETCH(Call, call);
    QFETCH(int, code);
    Connected c;
    QVERIFY(connectToFake(c));
    QVERIFY(readWholeConfiguration(c));
    InteractionRecord edited;
    QVERIFY(editFirstInteraction(c.client, edited));

    c.client.shutdownDriver();
    QVERIFY(connectClient(c.client));
    QVERIFY(c.client.hasUnsentEdits());

    c.fake.clearLog();
    c.fake.clearCommands();
    call(c.client);
    QVERIFY(waitFor([&]() { return !c.fake.commands().isEmpty(); }, LongWaitMs));
    QCOMPARE(c.fake.commands().first().code, code);
    // The whole write, each request once: one the short response time made
    // the driver send again on a loaded machine counts once.
    QSet<QByteArray> written;
    for (const FakeRequest &request : c.fake.requests(21))
        written.insert(request.data);
    QCOMPARE(written.size(), 126);
    QCOMPARE(int(c.fake.interactions().at(0).DestFunc), int(edited.function));
}

// The link goes just after the last answer of the write that the flash save
// or the line upload follows: the task ends with the link, and its next step
// does not start after that.
void TestTaskEndings::nothingFollowsAWriteEndedByTheLink_data()
{
    QTest::addColumn<Call>("call");
    QTest::newRow("flash save") << Call([](LantrelClient &c) { c.saveConfigToFlash(); });
    QTest::newRow("line upload") << Call([](LantrelClient &c) { c.uploadConfigToLine(); });
}

void TestTaskEndings::nothingFollowsAWriteEndedByTheLink()
{
    QFETCH(Call, call);
    Connected c;
    QVERIFY(connectToFake(c));
    QVERIFY(readWholeConfiguration(c));
    InteractionRecord edited;
    QVERIFY(editFirstInteraction(c.client, edited));
    c.fake.clearLog();
    c.fake.clearCommands();

    Said said(c.client);
    QStringList started;
    connect(&c.client, &LantrelClient::taskStarted, &c.client, [&](const QString &text) { started << text; });
    // The driver tells the loss as it does when the controller closes the link.
    connect(&c.client, &LantrelClient::writeFinished, &c.client, [&c]() {
        emit c.client.driver()->linkError(QStringLiteral("Хост 127.0.0.1 закрыл соединение"));
        emit c.client.driver()->disconnected();
    });
    call(c.client);
    QVERIFY(waitFor([&]() { return !c.client.isConnected() && !c.client.taskRunning(); }, LongWaitMs));
    QTest::qWait(200);

    // The write went to its end, with the edit; nothing after it.
    QCOMPARE(int(c.fake.interactions().at(0).DestFunc), int(edited.function));
    QCOMPARE(started, QStringList{QStringLiteral("Передача конфигурации ИОП в ЦУ-Л...")});
    QVERIFY(c.fake.requests(16).isEmpty());
    QVERIFY(c.fake.commands().isEmpty());
    QCOMPARE(c.client.linkLossEffects(),
             QStringList{QStringLiteral("Операция «Передача конфигурации ИОП в ЦУ-Л» прервана потерей связи с ЦУ-Л")});
    QCOMPARE(said.errors, QStringList());
}

QTEST_GUILESS_MAIN(TestTaskEndings)
#include "tst_taskendings.moc"
