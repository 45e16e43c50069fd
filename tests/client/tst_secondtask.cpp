// A command a monitoring window starts while a read or a write of the
// configuration runs, held up by a busy controller: the running task counts
// its own steps to its end and says what it says without the command; the
// command waits for it and reaches the controller only after it. What waits
// starts in the order of the queue.

#include <memory>

#include "clienttestsupport.h"
#include "sensorsconfigmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;

using Call = std::function<void(LantrelClient &)>;
Q_DECLARE_METATYPE(Call)

namespace {

const QString ReadText = QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л...");
const QString WriteText = QStringLiteral("Передача конфигурации ИОП в ЦУ-Л...");
const QString ClearText = QStringLiteral("Очистка памяти событий...");
const QString CalibrateText = QStringLiteral("Калибровка значений питающего напряжения модулей...");
const QString Busy = QStringLiteral(" Причина: ЦУ-Л отвечает, но остаётся занятым: запрос не выполнен за 0,5 с.");

struct Tasks
{
    QList<QPair<QString, int>> started;
    // The steps told after each start, numbered as told.
    QList<QList<QPair<int, bool>>> steps;
    QStringList errors;

    explicit Tasks(LantrelClient &client)
    {
        QObject::connect(&client, &LantrelClient::taskStarted, [this](const QString &text, ushort n) {
            started.append({text, n});
            steps.append(QList<QPair<int, bool>>());
        });
        QObject::connect(&client, &LantrelClient::taskCompleted, [this](ushort n, bool ok) {
            if (steps.isEmpty())
                steps.append(QList<QPair<int, bool>>());
            steps.last().append({n, ok});
        });
        QObject::connect(&client, &LantrelClient::clientError, [this](const QString &t) { errors << t; });
    }
};

// Kinds of request: a command (written at register 52), a read or write of
// a configuration table (the event file 22 is none), a read of file records.
bool isCommand(const FakeRequest &r)
{
    return r.function == 16 && r.address == 52;
}

bool isTransfer(const FakeRequest &r)
{
    return (r.function == 20 || r.function == 21) && r.file() != 22;
}

bool isRead(const FakeRequest &r)
{
    return r.function == 20;
}

// The index of the first or the last request of a kind in `log`; -1 for none.
int firstOf(const QList<FakeRequest> &log, bool (*kind)(const FakeRequest &))
{
    for (int i = 0; i < log.size(); ++i)
        if (kind(log[i]))
            return i;
    return -1;
}

int lastOf(const QList<FakeRequest> &log, bool (*kind)(const FakeRequest &))
{
    for (int i = log.size() - 1; i >= 0; --i)
        if (kind(log[i]))
            return i;
    return -1;
}

} // namespace

class TestSecondTask : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandWaitsForTheRunningTask_data();
    void commandWaitsForTheRunningTask();
    void refusedWhileATaskRuns_data();
    void refusedWhileATaskRuns();
    void commandAskedDuringARestartQuestionWaits();
    void waitingTasksKeepTheirOrder_data();
    void waitingTasksKeepTheirOrder();

private:
    QTemporaryDir m_dir;
};

void TestSecondTask::initTestCase()
{
    setUpQuietEnvironment(m_dir, this);
    LantrelProtocol::registerMetaTypes();
    appSettings->setValue(QStringLiteral("Driver/BusyTimeLimit"), 500);
    appSettings->sync();
}

void TestSecondTask::commandWaitsForTheRunningTask_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("code");   // -1: nothing is sent for it
    QTest::addColumn<int>("p1");
    QTest::addColumn<int>("p2");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("readSteps");   // a read the command starts after it

    struct Command
    {
        const char *name;
        Call call;
        int code;
        int p1;
        int p2;
        QString text;
        int readSteps;
    };
    const QList<Command> commands = {
        {"supply voltage", [](LantrelClient &c) { c.checkModulesSupplyVoltage(); }, RD_VOLT_SECT, 0, 0,
         QStringLiteral("Контроль напряжения питания на входе модулей..."), 5},
        {"calibration", [](LantrelClient &c) { c.calibrateModules(); }, SET_CORR, 0, 0,
         QStringLiteral("Калибровка значений питающего напряжения модулей..."), 0},
        {"clear events", [](LantrelClient &c) { c.clearEvents(); }, CMD_CLR_EVENTS, 0, 0,
         QStringLiteral("Очистка памяти событий..."), 0},
        {"arm all sensors", [](LantrelClient &c) { c.changeArmedState(SECT_ACC, 0, 0, true); }, SEQRE_REM_SECT, 0, 0,
         QStringLiteral("Постановка на охрану всех ВТ-Л..."), 0},
        {"disarm a loop", [](LantrelClient &c) { c.changeArmedState(SECT_MVV, 2, 1, false); }, SEQRE_SET_MVV, 2, 1,
         QStringLiteral("Снятие с охраны шлейф 1 ПС-Л..."), 0},
        {"output on", [](LantrelClient &c) { c.changeRelayState(SECT_MVV, 1, 1, true); }, SET_COIL_MOVV, 1, 1,
         QStringLiteral("Включение выхода  ПС-Л..."), 0},
        {"protection relay off", [](LantrelClient &c) { c.changeRelayState(SECT_MKZ, 1, 1, false); }, OFF_OUT_MKZ,
         1, 1, QStringLiteral("Отключение реле питания выходной линии ТЗ-Л..."), 0},
        {"disable a module", [](LantrelClient &c) { c.disableModule(5, 1); }, CMD_MOD_OFF, 5, 1,
         QStringLiteral("Отключение модуля..."), 0},
        {"voltage measurement mode", [](LantrelClient &c) { c.setVoltageMeasurementMode(true); }, -1, 0, 0,
         QString(), 0},
    };
    for (bool write : {false, true}) {
        for (const Command &cmd : commands) {
            QTest::newRow(qPrintable(QStringLiteral("%1 during a %2").arg(QLatin1String(cmd.name),
                                                                           write ? "write" : "read")))
                << write << cmd.call << cmd.code << cmd.p1 << cmd.p2 << cmd.text << cmd.readSteps;
        }
    }
}

void TestSecondTask::commandWaitsForTheRunningTask()
{
    QFETCH(bool, write);
    QFETCH(Call, call);
    QFETCH(int, code);
    QFETCH(int, p1);
    QFETCH(int, p2);
    QFETCH(QString, text);
    QFETCH(int, readSteps);

    Connected c;
    QVERIFY(connectToFake(c));
    if (write)
        QVERIFY(readWholeConfiguration(c));
    const QVector<Konfig_Section_t> sensors = c.fake.sensors();
    const QByteArray sensorBytes = c.fake.fileBytes(10);
    const int function = write ? 21 : 20;
    // Busy from the third sensor page on, for as long as it is asked.
    c.fake.addInjection(FakeInjection::busyFile(function, 10, 2));
    c.fake.clearLog();
    c.fake.clearCommands();

    Tasks tasks(c.client);
    QSignalSpy datasets(&c.client, &LantrelClient::datasetChanged);
    QSignalSpy written(&c.client, &LantrelClient::writeFinished);
    if (write)
        c.client.writeConfiguration();
    else
        c.client.readConfiguration();
    // Held up at the third sensor page.
    QVERIFY(waitFor([&]() { return c.fake.requests(function, 10).size() >= 4; }));
    call(c.client);
    QVERIFY(waitFor([&]() { return !(write ? written : datasets).isEmpty(); }));
    if (code >= 0)
        QVERIFY(waitFor([&]() { return tasks.steps.size() == (readSteps ? 3 : 2)
                                       && tasks.steps.last().size() == qMax(1, readSteps); }, 10000));
    QTest::qWait(200);

    // The running task counted its own steps, every one, to its end.
    const int total = write ? 126 : 127;
    QVERIFY(!tasks.started.isEmpty());
    QCOMPARE(tasks.started.first(), qMakePair(write ? WriteText : ReadText, total));
    QList<int> numbers;
    int good = 0;
    for (const QPair<int, bool> &step : tasks.steps.first()) {
        numbers << step.first;
        good += step.second ? 1 : 0;
    }
    QList<int> expected;
    for (int n = 1; n <= total; ++n)
        expected << n;
    QCOMPARE(numbers, expected);
    QCOMPARE(good, write ? 2 : 3);

    // Its words and records as without the command.
    QCOMPARE(tasks.errors.size(), 1);
    const QString words = write ? QStringLiteral("В процессе передачи данных в ЦУ-Л были ошибки, не переданы: "
                                                 "записи 31–500 таблицы модулей ВТ-Л и ВС-Л, записи 1–100 таблицы "
                                                 "модулей ПС-Л, записи 1–32 таблицы модулей ТЗ-Л, записи 1–4 таблицы "
                                                 "модулей ЖН-Т, параметры ЦУ-Л, записи 1–500 таблицы совместной "
                                                 "обработки, записи 1–4000 таблицы взаимодействий.")
                                : QStringLiteral("Конфигурация ИОП прочитана из ЦУ-Л не полностью, не прочитаны: "
                                                 "записи 31–500 таблицы модулей ВТ-Л и ВС-Л, записи 1–100 таблицы "
                                                 "модулей ПС-Л, записи 1–32 таблицы модулей ТЗ-Л, записи 1–4 таблицы "
                                                 "модулей ЖН-Т, записи 1–500 таблицы совместной обработки, записи "
                                                 "1–4000 таблицы взаимодействий.");
    QCOMPARE(tasks.errors.first(), words + Busy + (write ? QString()
                                                         : QStringLiteral(" Пока она не прочитана полностью, "
                                                                          "передать её в ЦУ-Л нельзя")));
    for (int row = 0; row < 30; ++row)
        QCOMPARE(c.client.sensorsConfigModel()->moduleAt(quint16(row)).serialNumber, sensors.at(row).SerialNo);
    QVERIFY(c.fake.fileBytes(10) == sensorBytes);
    QList<int> pages;
    for (const FakeRequest &r : c.fake.requests(function, 10))
        pages << r.record();
    QCOMPARE(pages.mid(0, 2), QList<int>({0, 15}));
    QCOMPARE(pages.mid(2).count(30), pages.size() - 2);

    // The command went to the controller after the task, as a task of its own.
    const QList<FakeCommand> sent = c.fake.commands();
    if (code < 0) {
        QVERIFY(sent.isEmpty());
        QCOMPARE(tasks.started.size(), 1);
        return;
    }
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().code, code);
    QCOMPARE(sent.first().param1, p1);
    QCOMPARE(sent.first().param2, p2);
    const QList<FakeRequest> log = c.fake.requestLog();
    const int firstCommand = firstOf(log, isCommand);
    const int lastTransfer = lastOf(log, isTransfer);
    QVERIFY2(firstCommand > lastTransfer, qPrintable(QStringLiteral("%1 %2").arg(firstCommand).arg(lastTransfer)));
    QCOMPARE(tasks.started.value(1), qMakePair(text, 0));
    QCOMPARE(tasks.steps.value(1), (QList<QPair<int, bool>>{{0, true}}));
    if (readSteps) {
        QCOMPARE(tasks.started.value(2).second, readSteps);
        QCOMPARE(tasks.steps.value(2).size(), readSteps);
        QCOMPARE(tasks.steps.value(2).last(), qMakePair(readSteps, true));
    }
    QCOMPARE(tasks.errors.size(), 1);
}

// What must not wait (a window waits a limited time for its answer, or it
// would act on the tables the read fills) is refused at once in words that
// name the running task; its answer comes as a failure, nothing is sent.
void TestSecondTask::refusedWhileATaskRuns_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("answer");   // the answer signal's name, empty for none
    // A step of an action that ends in a restart: the agreement to restart
    // given for it goes with it; any other leaves it to its own action.
    QTest::addColumn<bool>("restartStep");

    const auto refused = [](const char *lead) {
        return QStringLiteral("%1: выполняется операция «Чтение конфигурации ИОП из ЦУ-Л». Повторите после её "
                              "завершения")
            .arg(QString::fromUtf8(lead));
    };

    QTest::newRow("stop the line polling") << Call([](LantrelClient &c) { c.stopLinePolling(); })
                                           << refused("Чтение линии не остановлено") << "linePollStopped"
                                           << true;
    QTest::newRow("addressing mode") << Call([](LantrelClient &c) { c.setAddressingMode(true, false); })
                                     << refused("Режим конфигурирования линии не установлен")
                                     << "addressModeStarted" << false;
    QTest::newRow("module address") << Call([](LantrelClient &c) { c.setModuleAddressSerial(SECT_ACC, 77, 40, false); })
                                    << refused("Линейный адрес модуля не изменён") << "moduleAddressChanged"
                                    << false;
    QTest::newRow("controller serial") << Call([](LantrelClient &c) { c.setControllerSerial(2024, 5, 0x0102); })
                                       << refused("Серийный номер ЦУ-Л не изменён") << "controllerSerialChanged"
                                       << true;
    QTest::newRow("firmware upload") << Call([](LantrelClient &c) { c.uploadFirmware(3, QByteArray(300, 'x')); })
                                     << refused("Передача файла прошивки в ЦУ-Л не начата") << "firmwareUploaded"
                                     << true;
    QTest::newRow("firmware update") << Call([](LantrelClient &c) { c.updateFirmware(); })
                                     << refused("Обновление прошивки не начато") << "firmwareUpdated" << true;
    QTest::newRow("write") << Call([](LantrelClient &c) { c.writeConfiguration(); })
                           << refused("Передача конфигурации в ЦУ-Л не начата") << QString() << false;
    QTest::newRow("save to flash") << Call([](LantrelClient &c) { c.saveConfigToFlash(); })
                                   << refused("Сохранение конфигурации ИОП не начато") << QString() << false;
    QTest::newRow("delete a module") << Call([](LantrelClient &c) { c.deleteModule(SECT_ACC, 0, 1); })
                                     << refused("Модуль с адресом 1 не удалён") << QString() << false;
    QTest::newRow("clear the module tables") << Call([](LantrelClient &c) { c.clearModulesConfig(); })
                                             << refused("Конфигурация линейных модулей не очищена") << QString()
                                             << false;
    // A file's name is the file's, whatever it holds; its words say once what runs.
    const QString file = QStringLiteral("/tmp/конфигурация %1.xml");
    QTest::newRow("load a file") << Call([file](LantrelClient &c) { c.loadConfigFile(file); })
                                 << QStringLiteral("Загрузка конфигурации из файла «%1» невозможна: выполняется чтение "
                                                   "конфигурации. Повторите загрузку после её завершения")
                                        .arg(file)
                                 << QString() << false;
    QTest::newRow("save a file") << Call([file](LantrelClient &c) { c.saveConfigFile(file); })
                                 << QStringLiteral("Сохранение конфигурации в файл «%1» не выполнено: выполняется "
                                                   "операция «Чтение конфигурации ИОП из ЦУ-Л». Повторите после её "
                                                   "завершения")
                                        .arg(file)
                                 << QString() << false;
}

void TestSecondTask::refusedWhileATaskRuns()
{
    QFETCH(Call, call);
    QFETCH(QString, words);
    QFETCH(QString, answer);
    QFETCH(bool, restartStep);

    Connected c;
    QVERIFY(connectToFake(c));
    // A whole read first: the tables hold a module to delete.
    QVERIFY(readWholeConfiguration(c));
    c.fake.addInjection(FakeInjection::busyFile(20, 10, 2));
    c.fake.clearLog();
    c.fake.clearCommands();

    Tasks tasks(c.client);
    // The answer a window would wait for, by its signature.
    std::unique_ptr<QSignalSpy> spy;
    if (!answer.isEmpty())
        spy.reset(new QSignalSpy(&c.client, QByteArray("2" + answer.toLatin1() + "(bool)").constData()));
    QSignalSpy datasets(&c.client, &LantrelClient::datasetChanged);
    c.client.readConfiguration();
    QVERIFY(waitFor([&]() { return c.fake.requests(20, 10).size() >= 4; }));
    // "Да" to the question of an action whose steps end in a restart.
    c.client.acceptRestart();
    call(c.client);

    QCOMPARE(tasks.errors.size(), 1);
    QCOMPARE(tasks.errors.first(), words);
    if (spy) {
        QCOMPARE(spy->count(), 1);
        QCOMPARE(spy->first().first().toBool(), false);
    }
    QCOMPARE(c.client.restartAccepted(), !restartStep);
    // The window that waited for the step says why it failed.
    if (restartStep)
        QCOMPARE(c.client.stepFailureReason(), QStringLiteral("выполняется операция «Чтение конфигурации ИОП из ЦУ-Л»"));
    QCOMPARE(tasks.started.size(), 1);

    // The read ends as it would have; nothing of the refused task follows.
    QVERIFY(datasets.wait(LongWaitMs));
    QTest::qWait(300);
    QCOMPARE(tasks.steps.first().size(), 127);
    QCOMPARE(tasks.started.size(), 1);
    QVERIFY(c.fake.commands().isEmpty());
    for (int function : {5, 6, 16, 21})
        QVERIFY2(c.fake.requests(function).isEmpty(), qPrintable(QString::number(function)));
}

// A restart that waited for a read asks its question when it starts: a
// command asked for while the question is open waits for the restart too,
// and never goes to the controller beside it.
void TestSecondTask::commandAskedDuringARestartQuestionWaits()
{
    Connected c;
    QVERIFY(connectToFake(c));
    c.fake.setRestartDelays(50, 200);
    QVERIFY(writeUnflashed(c));
    c.fake.addInjection(FakeInjection::busyFile(20, 10, 2));
    c.fake.clearCommands();

    int asked = 0;
    c.client.setRestartQuestion([&](const QString &) {
        ++asked;
        c.client.clearEvents();
        return true;
    });
    Tasks tasks(c.client);
    QSignalSpy rebooted(&c.client, &LantrelClient::deviceRebooted);
    c.client.readConfiguration();
    QVERIFY(waitFor([&]() { return c.fake.requests(20, 10).size() >= 4; }));
    c.client.rebootController();
    QVERIFY(rebooted.wait(LongWaitMs));
    QVERIFY(waitFor([&]() { return !c.fake.commands().isEmpty(); }));
    QCOMPARE(asked, 1);

    QStringList started;
    for (const auto &task : qAsConst(tasks.started))
        started << task.first;
    QVERIFY2(started.mid(0, 3)
                 == (QStringList{ReadText, QStringLiteral("Перезапуск ЦУ-Л..."),
                                 QStringLiteral("Очистка памяти событий...")}),
             qPrintable(started.join(QLatin1Char('\n'))));
    // The restart went alone and counted its one step.
    QCOMPARE(tasks.steps.value(1), (QList<QPair<int, bool>>{{0, true}}));
    QCOMPARE(c.fake.restartCount(), 1);
    QCOMPARE(c.fake.commands().size(), 1);
    QCOMPARE(c.fake.commands().first().code, int(CMD_CLR_EVENTS));
    c.client.setRestartQuestion({});
}

// What is asked for while a write runs starts after it in the order of the
// queue: a task that waits goes before a re-read that is due, which goes last
// and reads what they left; a re-read asked for again while one is due is
// that one; a task asked for from the handler of the write's end goes after
// those that waited for the write.
void TestSecondTask::waitingTasksKeepTheirOrder_data()
{
    QTest::addColumn<QList<Call>>("during");
    QTest::addColumn<Call>("atEnd");   // asked for when the write has ended; empty for none
    QTest::addColumn<QStringList>("after");   // the tasks that start after the write, in order
    QTest::addColumn<QList<int>>("codes");    // the commands that reach the controller, in order

    // The module counts change, or the controller restarts: a read is due.
    const Call reread = [](LantrelClient &c) { c.rereadConfiguration(); };
    const Call clear = [](LantrelClient &c) { c.clearEvents(); };
    const Call calibrate = [](LantrelClient &c) { c.calibrateModules(); };

    QTest::newRow("two re-reads due: one read")
        << QList<Call>{reread, reread} << Call() << QStringList{ReadText} << QList<int>{};
    QTest::newRow("a command asked while a re-read is due goes before it")
        << QList<Call>{reread, clear} << Call() << QStringList{ClearText, ReadText} << QList<int>{CMD_CLR_EVENTS};
    QTest::newRow("commands around re-reads: the commands in their order, one read last")
        << QList<Call>{clear, reread, calibrate, reread} << Call() << QStringList{ClearText, CalibrateText, ReadText}
        << QList<int>{CMD_CLR_EVENTS, SET_CORR};
    QTest::newRow("asked at the write's end: after the command that waited")
        << QList<Call>{clear} << calibrate << QStringList{ClearText, CalibrateText}
        << QList<int>{CMD_CLR_EVENTS, SET_CORR};
    QTest::newRow("asked at the write's end: after the command, before the due re-read")
        << QList<Call>{clear, reread} << calibrate << QStringList{ClearText, CalibrateText, ReadText}
        << QList<int>{CMD_CLR_EVENTS, SET_CORR};
}

void TestSecondTask::waitingTasksKeepTheirOrder()
{
    QFETCH(QList<Call>, during);
    QFETCH(Call, atEnd);
    QFETCH(QStringList, after);
    QFETCH(QList<int>, codes);

    Connected c;
    QVERIFY(connectToFake(c));
    QVERIFY(readWholeConfiguration(c));
    c.fake.clearLog();
    c.fake.clearCommands();

    Tasks tasks(c.client);
    if (atEnd)
        connect(&c.client, &LantrelClient::writeFinished, &c.client, [&c, atEnd]() { atEnd(c.client); });
    c.client.writeConfiguration();
    QVERIFY(c.client.taskRunning());
    for (const Call &call : during)
        call(c.client);
    QVERIFY(waitFor([&]() { return tasks.started.size() >= 1 + after.size() && !c.client.taskRunning(); }, LongWaitMs));
    // Nothing more starts after them.
    QTest::qWait(300);

    QStringList started;
    for (const auto &task : qAsConst(tasks.started))
        started << task.first;
    QVERIFY2(started == QStringList{WriteText} + after, qPrintable(started.join(QLatin1Char('\n'))));
    QCOMPARE(tasks.errors, QStringList());
    QList<int> sent;
    for (const FakeCommand &command : c.fake.commands())
        sent << command.code;
    QCOMPARE(sent, codes);
    // One whole read, after the last command.
    const QList<FakeRequest> log = c.fake.requestLog();
    const int lastCommand = lastOf(log, isCommand);
    const int firstRead = firstOf(log, isRead);
    const int reads = after.count(ReadText);
    QCOMPARE(c.fake.requests(20, 3).size(), reads);
    if (reads > 0)
        QVERIFY2(firstRead > lastCommand, qPrintable(QStringLiteral("%1 %2").arg(firstRead).arg(lastCommand)));
}

QTEST_GUILESS_MAIN(TestSecondTask)
#include "tst_secondtask.moc"
