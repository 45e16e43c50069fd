// Command workflows of LantrelClient: which request each command slot makes,
// which task it announces, and how the results come back to the windows.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "clienttestsupport.h"
#include "controllerconfigmodel.h"
#include "iomodulesconfigmodel.h"
#include "lantrelclient.h"
#include "lantreldriver.h"
#include "linemodulesmodel.h"
#include "sensorsconfigmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;

using Call = std::function<void(LantrelClient &)>;
// Lets a std::function travel inside a QVariant, so the data functions can put a slot call in a
// test column and the test functions can QFETCH it back.
Q_DECLARE_METATYPE(Call)

namespace {
// Serial numbers as the modules carry them: running number and year - 20.
constexpr quint32 serialOf(quint32 year, quint32 number) { return ((year - 20) << 18) | number; }
// Worked through serialOf: year 25 gives 25 - 20 = 5, shifted to bit 18 and up, with 1234 in the
// low 18 bits; the expected texts rely on the client printing it as number.year.
const quint32 SerialA = serialOf(25, 1234);   // "1234.25"
// Year 26 gives 6 << 18 | 777. This serial is never put on the fake's line in the module tests, so
// nothing answers to it there, and its printed form 777.26 appears in their error texts.
const quint32 SerialB = serialOf(26, 777);    // "777.26"

// Spells a bool the way the Events records spell it, so expected lists can be written as plain
// strings.
QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Everything a window could wait for, in the order it came.
struct Events
{
    // One text per window-facing emission, in arrival order, log lines excepted; tests compare the
    // whole list, so a missing or an extra signal both fail.
    QStringList all;
    // Each taskStarted as its text and its announced step count; a task announced with 0 still
    // ends with one completion.
    QList<QPair<QString, int>> started;
    // Each taskCompleted as step number and success; the tests expect a task announced with N
    // steps to complete with its last step numbered N, and one with 0 steps as step 0.
    QList<QPair<int, bool>> steps;
    // Texts of clientError, also kept in all.
    QStringList errors;
    // writeToLog texts, kept apart from all so logging never disturbs the order checks.
    QStringList log;
    // Count of datasetChanged emissions, checked against the datasets column of commandSlots.
    int datasets = 0;

    // Must be built after the client and before the slot under test is called, or the first
    // signals of the call are lost.
    explicit Events(LantrelClient &c)
    {
        // Every recorded signal goes through this one helper, so all keeps the order of emission.
        auto add = [this](const QString &s) { all << s; };
        // Kept both as a pair with its count and as task(text,count), the same form task() builds
        // for expected lists.
        QObject::connect(&c, &LantrelClient::taskStarted, [this, add](const QString &t, ushort n) {
            started.append({t, n});
            add(QStringLiteral("task(%1,%2)").arg(t).arg(n));
        });
        // Only ok goes into the text form; the step number stays in steps, so expected lists say
        // just step(true) or step(false).
        QObject::connect(&c, &LantrelClient::taskCompleted, [this, add](ushort n, bool ok) {
            steps.append({n, ok});
            add(QStringLiteral("step(%1)").arg(flag(ok)));
        });
        QObject::connect(&c, &LantrelClient::clientError, [this, add](const QString &t) {
            errors << t;
            add(QStringLiteral("error(%1)").arg(t));
        });
        // Log lines never reach all.
        QObject::connect(&c, &LantrelClient::writeToLog, [this](const QString &t) { log << t; });
        QObject::connect(&c, &LantrelClient::datasetChanged, [this, add]() {
            ++datasets;
            add(QStringLiteral("datasetChanged"));
        });
        // The boolean-result signals from here on are recorded as name(true) or name(false).
        QObject::connect(&c, &LantrelClient::addressModeStarted,
                         [add](bool b) { add(QStringLiteral("addressModeStarted(%1)").arg(flag(b))); });
        QObject::connect(&c, &LantrelClient::moduleAddressChanged,
                         [add](bool b) { add(QStringLiteral("moduleAddressChanged(%1)").arg(flag(b))); });
        QObject::connect(&c, &LantrelClient::linePollStopped,
                         [add](bool b) { add(QStringLiteral("linePollStopped(%1)").arg(flag(b))); });
        QObject::connect(&c, &LantrelClient::controllerSerialChanged,
                         [add](bool b) { add(QStringLiteral("controllerSerialChanged(%1)").arg(flag(b))); });
        QObject::connect(&c, &LantrelClient::firmwareUpdated,
                         [add](bool b) { add(QStringLiteral("firmwareUpdated(%1)").arg(flag(b))); });
        QObject::connect(&c, &LantrelClient::firmwareUploaded,
                         [add](bool b) { add(QStringLiteral("firmwareUploaded(%1)").arg(flag(b))); });
        QObject::connect(&c, &LantrelClient::deviceRebooted, [add]() { add(QStringLiteral("deviceRebooted")); });
        // Address, serial and type are printed as numbers; the expected texts show SECT_ACC as 4.
        QObject::connect(&c, &LantrelClient::foundLineModule, [add](ushort a, uint s, uchar t) {
            add(QStringLiteral("found(%1,%2,%3)").arg(a).arg(s).arg(t));
        });
    }
    // Matches by prefix, so a bare signal name counts both its true and its false records.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &s : all)
            n += s.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// The text Events records for taskStarted; steps defaults to 0, the count of tasks announced
// without progress.
QString task(const QString &text, int steps = 0) { return QStringLiteral("task(%1,%2)").arg(text).arg(steps); }
// The text Events records for clientError.
QString error(const QString &text) { return QStringLiteral("error(%1)").arg(text); }
}

// Each test builds its own client, mostly inside a Connected fixture with a fake controller, so no
// state carries over between tests or rows.
class TestClientCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir dataDir;

    // Picks the requests the fake saw with a given Modbus function whose address equals the given
    // one; used for reads as well, such as function 3 at 0 for the identity.
    static QList<FakeRequest> writes(FakeController &fake, int function, int address)
    {
        QList<FakeRequest> out;
        for (const FakeRequest &r : fake.requests(function))
            if (r.address == address)
                out << r;
        return out;
    }

private slots:
    // Runs once before all tests; dataDir is a member, so its directory lives as long as the test
    // object.
    void initTestCase() { setUpQuietEnvironment(dataDir, this); }

    // ---------------------------------------------------------------- offline

    void nothingWithoutController()
    {
        // A client that was never connected.
        LantrelClient client;
        Events ev(client);
        // Every command slot is called once, with arguments that would be valid with a controller;
        // none may announce a task or emit anything.
        client.readControllerInfo();
        client.setVoltageMeasurementMode(true);
        client.checkModulesFwVersion();
        client.readModulesFwVersion();
        client.restoreConfigFromFlash();
        client.rebootController();
        client.findLineModules();
        client.eraseFlash();
        client.setControllerDefaults();
        client.setModulesDefaults();
        client.setModulesDefaults(7);
        client.setModulesDefaults(7, 3);
        client.setAddressingMode(true, true);
        client.getModuleAddress(SerialA);
        client.setModuleAddressSerial(SECT_ACC, SerialA, 12, false);
        client.setModuleAddressSerial(SECT_ACC, SerialA, 12, true);
        client.setControllerSerial(2024, 77, 0x0102);
        client.switchLineState();
        client.stopLinePolling();
        client.startRemoteControl();
        client.clearEvents();
        client.calibrateModules();
        client.checkModulesSupplyVoltage();
        client.changeArmedState(SECT_ACC, 0, 0, true);
        client.changeRelayState(SECT_MVV, 1, 1, true);
        client.disableModule(5, 1);
        client.uploadFirmware(3, QByteArray(300, 'x'));
        client.updateFirmware();
        // Gives any queued signal the chance to arrive before the check.
        QTest::qWait(50);
        // On failure, prints every recorded event.
        QVERIFY2(ev.all.isEmpty(), qPrintable(ev.all.join(QLatin1Char('\n'))));
    }

    // A command the controller refuses ends its task with its own words and
    // the reason the driver gave, then tells the window that waits for it.
    void refusalsSayWhy_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("function");   // the request refused: 16 the command block, 5 a coil
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("skip");       // requests of it let through first
        // The exact event list, in order, from the first announcement to the last signal.
        QTest::addColumn<QStringList>("expected");

        // The two step records every row uses.
        const QString ok = QStringLiteral("step(true)");
        const QString failed = QStringLiteral("step(false)");
        // The driver's reason for the injected Modbus exception 2, as the client appends it after
        // the command's own error words.
        const auto because = [](const QString &words) {
            return error(words + QStringLiteral(". Причина: ЦУ-Л отклонил запрос: Ответ-исключение Modbus: "
                                                "недопустимый адрес данных (код 0x02)."));
        };
        // A row whose refusal hits the first write of function 16 to address 52, the command
        // block, with nothing let through first.
        const auto command = [&](const char *name, Call call, const QString &text, const QString &words,
                                 const QStringList &after = {}) {
            QTest::newRow(name) << call << 16 << 52 << 0
                                << (QStringList{task(text), failed, because(words)} + after);
        };
        // A row whose refusal hits the single-coil write (function 5) to the given coil; the coil
        // numbers are the ones driverSlots expects for the same slots.
        const auto coil = [&](const char *name, Call call, int coil, const QString &text, const QString &words,
                              const QStringList &after = {}) {
            QTest::newRow(name) << call << 5 << coil << 0 << (QStringList{task(text), failed, because(words)} + after);
        };

        command("flash save", [](LantrelClient &c) { c.saveConfigToFlash(); },
                QStringLiteral("Сохранение конфигурации ИОП..."), QStringLiteral("Ошибка сохранения конфигурации ИОП"));
        command("line upload", [](LantrelClient &c) { c.uploadConfigToLine(); },
                QStringLiteral("Передача параметров конфигурации в линейные модули..."),
                QStringLiteral("Ошибка передачи параметров конфигурации в линейные модули"));
        command("restore", [](LantrelClient &c) { c.restoreConfigFromFlash(); },
                QStringLiteral("Восстановление конфигурации ИОП..."), QStringLiteral("Ошибка восстановления конфигурации"));
        // The loop number and the direction go into the task text; arming a loop has its own error
        // words, disarming gets the generic ones.
        command("arm a loop", [](LantrelClient &c) { c.changeArmedState(SECT_MVV, 3, 1, true); },
                QStringLiteral("Постановка на охрану шлейф 1 ПС-Л..."),
                QStringLiteral("Отказ в постановке на охрану шлейфа ПС-Л. Проверьте состояние шлейфа"));
        command("disarm a loop", [](LantrelClient &c) { c.changeArmedState(SECT_MVV, 3, 1, false); },
                QStringLiteral("Снятие с охраны шлейф 1 ПС-Л..."), QStringLiteral("Ошибка выполнения команды"));
        // Arming all sensors also ends with the generic error words.
        command("arm the sensors", [](LantrelClient &c) { c.changeArmedState(SECT_ACC, 0, 0, true); },
                QStringLiteral("Постановка на охрану всех ВТ-Л..."), QStringLiteral("Ошибка выполнения команды"));
        // Nothing told the module counts it is measured against: they are read first.
        QTest::newRow("module search")
            << Call([](LantrelClient &c) { c.findLineModules(); }) << 16 << 52 << 0
            << QStringList{task(QStringLiteral("Чтение числа модулей в ЦУ-Л..."), 1), ok,
                           task(QStringLiteral("Поиск линейных модулей...")), failed,
                           because(QStringLiteral("Ошибка выполнения команды поиска линейных модулей"))};
        command("supply voltage", [](LantrelClient &c) { c.checkModulesSupplyVoltage(); },
                QStringLiteral("Контроль напряжения питания на входе модулей..."),
                QStringLiteral("Ошибка выполнения команды контроля напряжения питания на входе модулей"));
        command("remote control", [](LantrelClient &c) { c.startRemoteControl(); },
                QStringLiteral("Дистанционный контроль..."),
                QStringLiteral("Ошибка выполнения команды дистанционного контроля"));
        command("versions", [](LantrelClient &c) { c.checkModulesFwVersion(); },
                QStringLiteral("Запрос версий прошивок модулей..."),
                QStringLiteral("Ошибка выполнения команды запроса версий линейных модулей"));
        command("line switch", [](LantrelClient &c) { c.switchLineState(); },
                QStringLiteral("Включение/отключение линии связи с модулями..."),
                QStringLiteral("Ошибка выполнения процедуры переключения состояния линии связи"));
        command("module defaults", [](LantrelClient &c) { c.setModulesDefaults(); },
                QStringLiteral("Восстановление параметров модулей по умолчанию..."),
                QStringLiteral("Ошибка выполнения процедуры восстановления параметров модулей к значениям по умолчанию"));
        command("disable a module", [](LantrelClient &c) { c.disableModule(17, 2); },
                QStringLiteral("Отключение модуля..."), QStringLiteral("Ошибка выполнения команды"));
        // Like the firmware upload and the line polling stop below, this one adds after the error
        // the signal its window waits for.
        command("addressing mode", [](LantrelClient &c) { c.setAddressingMode(true, false); },
                QStringLiteral("Установка режима конфигурирования линии..."),
                QStringLiteral("Ошибка установки режима конфигурирования линии"),
                {QStringLiteral("addressModeStarted(false)")});
        // The preparation is the LOAD_PROG write, so its refusal ends the upload before any block
        // is sent.
        command("prepare a firmware upload", [](LantrelClient &c) { c.uploadFirmware(1, QByteArray(300, 'x')); },
                QStringLiteral("Подготовка ЦУ-Л к приему прошивки..."),
                QStringLiteral("Ошибка подготовки ЦУ-Л к приему прошивки"), {QStringLiteral("firmwareUploaded(false)")});
        coil("erase the flash", [](LantrelClient &c) { c.eraseFlash(); }, 5,
             QStringLiteral("Очистка установок во флеш-памяти ЦУ-Л..."),
             QStringLiteral("Ошибка выполнения команды очистки установок в энергонезависимой памяти ЦУ-Л"));
        coil("controller defaults", [](LantrelClient &c) { c.setControllerDefaults(); }, 3,
             QStringLiteral("Восстановление параметров ЦУ-Л по умолчанию..."),
             QStringLiteral("Ошибка выполнения команды восстановления параметров ЦУ-Л по умолчанию"));
        coil("restart", [](LantrelClient &c) { c.rebootController(); }, 2, QStringLiteral("Перезапуск ЦУ-Л..."),
             QStringLiteral("Ошибка выполнения команды перезапуска ЦУ-Л"));
        coil("stop the line polling", [](LantrelClient &c) { c.stopLinePolling(); }, 1,
             QStringLiteral("Остановка чтения линии..."),
             QStringLiteral("Ошибка выполнения процедуры остановки чтения линии"),
             {QStringLiteral("linePollStopped(false)")});

        // The later steps of a task: the command block's first write goes through.
        const auto firmware = [](quint8 type) {
            // Uploads, waits for the upload to end, then starts the update; skip 1 lets the
            // LOAD_PROG write through, skip 2 the next command block write as well.
            return Call([type](LantrelClient &c) {
                QSignalSpy uploaded(&c, &LantrelClient::firmwareUploaded);
                c.uploadFirmware(type, QByteArray(300, 'x'));
                QVERIFY(uploaded.wait(LongWaitMs));
                c.updateFirmware();
            });
        };
        // With 300 bytes the transfer task counts 3 steps: 300 / 128 = 2.34, rounded up to 3, one
        // step per block.
        const QStringList uploaded{task(QStringLiteral("Подготовка ЦУ-Л к приему прошивки...")), ok,
                                   task(QStringLiteral("Передача файла прошивки в ЦУ-Л..."), 3), ok, ok, ok,
                                   QStringLiteral("firmwareUploaded(true)")};
        // Type 1, per the row names, is a controller firmware: its update starts with the unpack,
        // the write refused here, and the failed unpack reports two failed steps.
        QTest::newRow("unpack a controller firmware")
            << firmware(1) << 16 << 52 << 1
            << (uploaded + QStringList{task(QStringLiteral("Распаковка прошивки...")), failed, failed,
                                       because(QStringLiteral("Ошибка распаковки файла прошивки")),
                                       QStringLiteral("firmwareUpdated(false)")});
        // Type 3 is a module firmware: its second task passes it on, with 2 steps since 300 / 256
        // = 1.17 rounds up to 2.
        QTest::newRow("pass a module firmware on")
            << firmware(3) << 16 << 52 << 1
            << (uploaded + QStringList{task(QStringLiteral("Передача прошивки в модули..."), 2), failed, failed,
                                       because(QStringLiteral("Ошибка передачи прошивки из ЦУ-Л в модули")),
                                       QStringLiteral("firmwareUpdated(false)")});
        // With the unpack through, the third command block write, the one under the controller
        // update task, is refused.
        QTest::newRow("save a firmware")
            << firmware(1) << 16 << 52 << 2
            << (uploaded + QStringList{task(QStringLiteral("Распаковка прошивки...")), ok,
                                       task(QStringLiteral("Обновление прошивки ЦУ-Л...")), failed,
                                       because(QStringLiteral("Ошибка обновления прошивки")),
                                       QStringLiteral("firmwareUpdated(false)")});
        // The serial step passes and the module restart that follows it is refused, so the chain
        // ends with the restart's error words.
        QTest::newRow("restart a module after its serial number")
            << Call([](LantrelClient &c) { c.setModuleAddressSerial(SECT_ACC, SerialB, 45, true); }) << 16 << 52 << 0
            << QStringList{task(QStringLiteral("Установка серийного номера модуля...")), ok,
                           task(QStringLiteral("Перезапуск модуля...")), failed,
                           because(QStringLiteral("Ошибка выполнения команды перезапуска модуля"))};
    }

    void refusalsSayWhy()
    {
        QFETCH(Call, call);
        QFETCH(int, function);
        QFETCH(int, address);
        QFETCH(int, skip);
        QFETCH(QStringList, expected);

        Connected c;
        QVERIFY(connectToFake(c));
        // One module, SerialA at line address 45, so the module commands have something to act on.
        c.fake.setLineModules({{SerialA, 45, SECT_ACC}});
        // Gives MOVE_PROG a busy time of 50 in the fake, so the pass-on command in the module
        // firmware row does not finish at once.
        c.fake.setCommandBusyTime(MOVE_PROG, 50);
        // Exception code 2 is what the expected text renders as code 0x02; address and skip aim it
        // at the one request the row names.
        FakeInjection refusal = FakeInjection::exception(2, function, -1);
        refusal.address = address;
        refusal.skip = skip;
        c.fake.addInjection(refusal);
        Events ev(c.client);
        call(c.client);
        // Waits until at least the expected number of events arrived, then lingers so any extra
        // event would also land in the comparison.
        QVERIFY(waitFor([&]() { return ev.all.size() >= expected.size(); }, LongWaitMs));
        QTest::qWait(200);
        QVERIFY2(ev.all == expected, qPrintable(ev.all.join(QLatin1Char('\n'))));
        // Its end leaves nothing running.
        QVERIFY(!c.client.taskRunning());
    }

    void commandResultsAreLogged_data()
    {
        // The command code handed to the slot.
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("lines");
        // A successful save logs the generic success line and then its own completion line.
        QTest::newRow("flash save") << int(WR_KONF_REG) << true
                                    << QStringList{QStringLiteral("Команда WR_KONF_REG успешно выполнена"),
                                                   QStringLiteral("Сохранение конфигурации ИОП завершено успешно")};
        // A failure logs only the generic line.
        QTest::newRow("addressing failed") << int(SET_KONF_SECT) << false
                                           << QStringList{QStringLiteral("Команда SET_KONF_SECT не выполнена")};
        // A result no task waits for is only logged.
        QTest::newRow("firmware saved, no update waits") << int(SAVE_PROG) << true
                                                         << QStringList{QStringLiteral("Команда SAVE_PROG успешно выполнена")};
        // Code 200 has no name, so the name stays empty and the line keeps two spaces in a row.
        QTest::newRow("code without a name") << 200 << false << QStringList{QStringLiteral("Команда  не выполнена")};
    }

    void commandResultsAreLogged()
    {
        QFETCH(int, code);
        QFETCH(bool, ok);
        QFETCH(QStringList, lines);
        LantrelClient client;
        Events ev(client);
        // The slot is reached by name through the meta-object, as a driver signal would reach it,
        // with no connection or controller needed.
        QVERIFY(QMetaObject::invokeMethod(&client, "onCommandCompleted", Q_ARG(ushort, ushort(code)), Q_ARG(bool, ok)));
        QCOMPARE(ev.log, lines);
    }

    void addressingModeStartsOnce()
    {
        LantrelClient client;
        Events ev(client);
        // A fresh client starts outside the mode.
        QVERIFY(!client.addressingMode());
        // The first successful SET_KONF_SECT result switches the mode on and announces it.
        QVERIFY(QMetaObject::invokeMethod(&client, "onCommandCompleted", Q_ARG(ushort, ushort(SET_KONF_SECT)), Q_ARG(bool, true)));
        QVERIFY(client.addressingMode());
        // Later results while the mode is on only log; no task waits for
        // them, so they count as no step.
        QVERIFY(QMetaObject::invokeMethod(&client, "onCommandCompleted", Q_ARG(ushort, ushort(SET_KONF_SECT)), Q_ARG(bool, true)));
        // Even a failed result leaves the mode on.
        QVERIFY(QMetaObject::invokeMethod(&client, "onCommandCompleted", Q_ARG(ushort, ushort(SET_KONF_SECT)), Q_ARG(bool, false)));
        QCOMPARE(ev.count(QStringLiteral("addressModeStarted")), 1);
        QVERIFY(client.addressingMode());
        QCOMPARE(ev.steps.size(), 0);

        // The completed restart ends the mode; the next start is announced again.
        QVERIFY(QMetaObject::invokeMethod(&client, "onRebootCompleted", Q_ARG(bool, true)));
        QVERIFY(!client.addressingMode());
        QVERIFY(QMetaObject::invokeMethod(&client, "onCommandCompleted", Q_ARG(ushort, ushort(SET_KONF_SECT)), Q_ARG(bool, true)));
        // Counts only the true records: the first start and this one.
        QCOMPARE(ev.count(QStringLiteral("addressModeStarted(true)")), 2);
    }

    void lineUploadCopiesLoopModes()
    {
        LantrelClient client;
        auto *io = client.ioModulesConfigModel();
        auto *line = client.lineModulesModel();
        // An I/O table row for a SECT_MVV module at the given line address with the given loop
        // modes.
        auto ioRow = [](quint16 addr, quint8 l1, quint8 l2) {
            IoModuleRecord r;
            r.lineAddress = addr;
            r.deviceType = SECT_MVV;
            r.loop1Mode = l1;
            r.loop2Mode = l2;
            return r;
        };
        // I/O rows for line addresses 30 and 31.
        QVERIFY(io->setModule(0, ioRow(30, 1, 2)));
        QVERIFY(io->setModule(1, ioRow(31, 0, 1)));
        // The line table gets 30, 31 and 40 with default loop modes, which the checks below read
        // as 3.
        for (quint16 addr : {30, 31, 40}) {
            LineModuleRecord m;
            m.lineAddress = addr;
            m.deviceType = SECT_MVV;
            line->setModule(m);
        }

        // A failed upload changes nothing.
        QVERIFY(QMetaObject::invokeMethod(&client, "onCommandCompleted", Q_ARG(ushort, ushort(MOV_SETT_SECT)), Q_ARG(bool, false)));
        // Still the line table's own default.
        QCOMPARE(line->moduleAt(30).loop1Mode, 3);

        // A successful MOV_SETT_SECT result copies both loop modes from the I/O row with the same
        // line address into the line table.
        QVERIFY(QMetaObject::invokeMethod(&client, "onCommandCompleted", Q_ARG(ushort, ushort(MOV_SETT_SECT)), Q_ARG(bool, true)));
        QCOMPARE(line->moduleAt(30).loop1Mode, 1);
        QCOMPARE(line->moduleAt(30).loop2Mode, 2);
        QCOMPARE(line->moduleAt(31).loop1Mode, 0);
        QCOMPARE(line->moduleAt(31).loop2Mode, 1);
        // Not in the I/O table: left alone.
        QCOMPARE(line->moduleAt(40).loop1Mode, 3);
        QCOMPARE(line->moduleAt(40).loop2Mode, 3);
    }

    void foundModuleInAddressingModeStartsNoStep()
    {
        LantrelClient client;
        Events ev(client);
        // One section record as the controller would report it.
        Konfig_Section_t found;
        found.SerialNo = SerialA;
        found.LineAddr = 45;
        found.DeviceType = SECT_ACC;
        // Record number 500, holding the found section.
        QVERIFY(QMetaObject::invokeMethod(&client, "onSensorConfig", Q_ARG(ushort, 500),
                                          Q_ARG(QVector<LantrelProtocol::Konfig_Section_t>, {found})));
        // Only foundLineModule: line address 45, SerialA and type 4, with no task, step or dataset
        // signal.
        QCOMPARE(ev.all, QStringList{QStringLiteral("found(45,%1,4)").arg(SerialA)});
        // Record 500 is a scratch record, never a sensor row.
        QCOMPARE(client.lineModulesModel()->moduleAt(45).deviceType, quint8(0));
    }

    // ------------------------------------------------------- with a controller

    // Slot -> command in the controller's command block -> task.
    void commandSlots_data()
    {
        QTest::addColumn<Call>("call");
        // The code of the first command-block command the fake receives; p1 and p2 are its two
        // parameters.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("p1");
        QTest::addColumn<int>("p2");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("waitEnd");     // false: the controller takes seconds
        QTest::addColumn<QString>("nextText"); // follow-up task
        // Steps announced by the follow-up task; unused when nextText is empty.
        QTest::addColumn<int>("nextSteps");
        // How many datasetChanged signals the whole chain emits.
        QTest::addColumn<int>("datasets");
        QTest::addColumn<QString>("firstText"); // a step before the command

        // Defaults: wait for the end, no follow-up, no dataset change, no step before the command.
        auto row = [](const char *name, Call call, int code, int p1, int p2, const QString &text, bool waitEnd = true,
                      const QString &nextText = QString(), int nextSteps = 0, int datasets = 0,
                      const QString &firstText = QString()) {
            QTest::newRow(name) << call << code << p1 << p2 << text << waitEnd << nextText << nextSteps << datasets
                                << firstText;
        };
        // The placeholder names the target: all, one, a group or a loop.
        const QString armSensors = QStringLiteral("Постановка на охрану %1 ВТ-Л...");
        const QString disarmSensors = QStringLiteral("Снятие с охраны %1 ВТ-Л...");
        const QString armIo = QStringLiteral("Постановка на охрану %1 ПС-Л...");
        const QString disarmIo = QStringLiteral("Снятие с охраны %1 ПС-Л...");

        // The version request is followed by a read of the versions in 5 steps.
        row("versions", [](LantrelClient &c) { c.checkModulesFwVersion(); }, RD_SECT_VER, 0, 0,
            QStringLiteral("Запрос версий прошивок модулей..."), true,
            QStringLiteral("Чтение версий прошивок модулей..."), 5);
        row("supply voltage", [](LantrelClient &c) { c.checkModulesSupplyVoltage(); }, RD_VOLT_SECT, 0, 0,
            QStringLiteral("Контроль напряжения питания на входе модулей..."), true,
            QStringLiteral("Чтение напряжения питания на входе модулей..."), 5);
        // Restore sends RD_KONF_REG with 0 and 63, then reads the configuration in 127 steps and
        // announces one dataset change.
        row("restore", [](LantrelClient &c) { c.restoreConfigFromFlash(); }, RD_KONF_REG, 0, 63,
            QStringLiteral("Восстановление конфигурации ИОП..."), true,
            QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л..."), 127, 1);
        // The search itself takes the controller long, so only its command is checked; the count
        // read runs first as a 1-step task.
        row("module search", [](LantrelClient &c) { c.findLineModules(); }, RD_SETT_SECT, 0, 0,
            QStringLiteral("Поиск линейных модулей..."), false, QString(), 0, 0,
            QStringLiteral("Чтение числа модулей в ЦУ-Л..."));
        // With nothing edited, no write goes first.
        row("flash save", [](LantrelClient &c) { c.saveConfigToFlash(); }, WR_KONF_REG, 0, 63,
            QStringLiteral("Сохранение конфигурации ИОП..."), false);
        // Only the command and its parameters are checked; the controller's work is not waited
        // for.
        row("line upload", [](LantrelClient &c) { c.uploadConfigToLine(); }, MOV_SETT_SECT, 0, 0,
            QStringLiteral("Передача параметров конфигурации в линейные модули..."), false);
        row("module defaults ()", [](LantrelClient &c) { c.setModulesDefaults(); }, SET_MOD_DEF, 0, 0,
            QStringLiteral("Восстановление параметров модулей по умолчанию..."), false);
        // The optional arguments pass through as param1 and param2; left out, both are 0.
        row("module defaults (7)", [](LantrelClient &c) { c.setModulesDefaults(7); }, SET_MOD_DEF, 7, 0,
            QStringLiteral("Восстановление параметров модулей по умолчанию..."), false);
        row("module defaults (7, 3)", [](LantrelClient &c) { c.setModulesDefaults(7, 3); }, SET_MOD_DEF, 7, 3,
            QStringLiteral("Восстановление параметров модулей по умолчанию..."), false);
        // No status is read in the mode: the module counts are read as it starts.
        row("addressing mode", [](LantrelClient &c) { c.setAddressingMode(true, false); }, SET_KONF_SECT, 0, 0,
            QStringLiteral("Установка режима конфигурирования линии..."), true,
            QStringLiteral("Чтение числа модулей в ЦУ-Л..."), 1);
        row("line on/off", [](LantrelClient &c) { c.switchLineState(); }, CMD_ONOF_LIN, 0, 0,
            QStringLiteral("Включение/отключение линии связи с модулями..."));
        row("remote control", [](LantrelClient &c) { c.startRemoteControl(); }, SET_CMD_DC, 0, 0,
            QStringLiteral("Дистанционный контроль..."));
        row("clear events", [](LantrelClient &c) { c.clearEvents(); }, CMD_CLR_EVENTS, 0, 0,
            QStringLiteral("Очистка памяти событий..."));
        row("calibrate", [](LantrelClient &c) { c.calibrateModules(); }, SET_CORR, 0, 0,
            QStringLiteral("Калибровка значений питающего напряжения модулей..."));
        row("disable module", [](LantrelClient &c) { c.disableModule(17, 2); }, CMD_MOD_OFF, 17, 2,
            QStringLiteral("Отключение модуля..."));
        // For 300 bytes of type 1, param1 carries the type in its high byte and bits 16 and up of
        // the length in its low byte, param2 the low 16 bits: 0x0100 and 300.
        row("firmware upload", [](LantrelClient &c) { c.uploadFirmware(1, QByteArray(300, 'x')); }, LOAD_PROG,
            0x0100, 300, QStringLiteral("Подготовка ЦУ-Л к приему прошивки..."), false);

        // Arming maps to the SEQRE_REM codes and disarming to SEQRE_SET, index and count passed as
        // param1 and param2; index 0 reads as all, count 1 as one, a larger count such as 250 as a
        // group.
        row("arm all sensors", [](LantrelClient &c) { c.changeArmedState(SECT_ACC, 0, 0, true); },
            SEQRE_REM_SECT, 0, 0, armSensors.arg(QStringLiteral("всех")));
        row("disarm one sensor", [](LantrelClient &c) { c.changeArmedState(SECT_ACCI, 5, 1, false); },
            SEQRE_SET_SECT, 5, 1, disarmSensors.arg(QStringLiteral("одного")));
        row("arm sensor group", [](LantrelClient &c) { c.changeArmedState(SECT_ACC, 2, 250, true); },
            SEQRE_REM_SECT, 2, 250, armSensors.arg(QStringLiteral("группы")));
        // For the I/O modules the second number picks the loop: 1 or 2 names that loop, 0 names
        // both.
        row("arm loop 2", [](LantrelClient &c) { c.changeArmedState(SECT_MVV, 3, 2, true); },
            SEQRE_REM_MVV, 3, 2, armIo.arg(QStringLiteral("шлейф 2")));
        row("disarm loop 1", [](LantrelClient &c) { c.changeArmedState(SECT_MVV, 3, 1, false); },
            SEQRE_SET_MVV, 3, 1, disarmIo.arg(QStringLiteral("шлейф 1")));
        row("arm both loops", [](LantrelClient &c) { c.changeArmedState(SECT_MVV, 3, 0, true); },
            SEQRE_REM_MVV, 3, 0, armIo.arg(QStringLiteral("все шлейфы")));
        // With index 0 the text names all modules even though the second number is 9.
        row("disarm all io", [](LantrelClient &c) { c.changeArmedState(SECT_MVV, 0, 9, false); },
            SEQRE_SET_MVV, 0, 9, disarmIo.arg(QStringLiteral("всех")));

        // Count 1 leaves the target blank in this text, hence two spaces; 25, the largest group
        // accepted for SECT_MVV (26 is refused), reads as a group.
        row("output on", [](LantrelClient &c) { c.changeRelayState(SECT_MVV, 4, 1, true); },
            SET_COIL_MOVV, 4, 1, QStringLiteral("Включение выхода  ПС-Л..."));
        row("outputs off", [](LantrelClient &c) { c.changeRelayState(SECT_MVV, 4, 25, false); },
            CLR_COIL_MOVV, 4, 25, QStringLiteral("Выключение выхода группы ПС-Л..."));
        // For SECT_MKZ, on maps to ON_OUT_MKZ and off to OFF_OUT_MKZ, one module at a time.
        row("protection auto", [](LantrelClient &c) { c.changeRelayState(SECT_MKZ, 4, 1, true); },
            ON_OUT_MKZ, 4, 1, QStringLiteral("Переключение ТЗ-Л в режим «Авто»..."));
        row("protection off", [](LantrelClient &c) { c.changeRelayState(SECT_MKZ, 4, 1, false); },
            OFF_OUT_MKZ, 4, 1, QStringLiteral("Отключение реле питания выходной линии ТЗ-Л..."));
    }

    void commandSlots()
    {
        QFETCH(Call, call);
        QFETCH(int, code);
        QFETCH(int, p1);
        QFETCH(int, p2);
        QFETCH(QString, text);
        QFETCH(bool, waitEnd);
        QFETCH(QString, nextText);
        QFETCH(int, nextSteps);
        QFETCH(int, datasets);
        QFETCH(QString, firstText);

        Connected c;
        QVERIFY(connectToFake(c));
        Events ev(c.client);
        call(c.client);
        // Without a step before, the command's own task is the first announcement, with no count.
        if (firstText.isEmpty()) {
            QCOMPARE(ev.started.value(0), qMakePair(text, 0));
        } else {
            QCOMPARE(ev.started.value(0), qMakePair(firstText, 1));
            // The count read must end before the command's task is announced.
            QVERIFY(waitFor([&]() { return ev.started.size() > 1; }));
            QCOMPARE(ev.started.value(1), qMakePair(text, 0));
        }

        // The first command the fake received must carry the row's code and parameters.
        QVERIFY(waitFor([&]() { return !c.fake.commands().isEmpty(); }, LongWaitMs));
        const FakeCommand sent = c.fake.commands().first();
        QCOMPARE(sent.code, code);
        QCOMPARE(sent.param1, p1);
        QCOMPARE(sent.param2, p2);
        // Rows whose controller takes long stop here.
        if (!waitEnd)
            return;

        // The command's task completes as step 0.
        QVERIFY(waitFor([&]() { return !ev.steps.isEmpty(); }));
        QCOMPARE(ev.steps.first(), qMakePair(0, true));
        if (nextText.isEmpty()) {
            // Lingers so an unexpected follow-up task would still be counted.
            QTest::qWait(100);
            QCOMPARE(ev.started.size(), 1);
        } else {
            // The follow-up's steps plus the command's one.
            QVERIFY(waitFor([&]() { return ev.steps.size() == 1 + nextSteps; }));
            QCOMPARE(ev.started.size(), 2);
            QCOMPARE(ev.started[1], qMakePair(nextText, nextSteps));
            QCOMPARE(ev.steps.last(), qMakePair(nextSteps, true));
        }
        QCOMPARE(ev.steps.size(), 1 + nextSteps);
        // Retries until the dataset count matches or the long timeout runs out.
        QTRY_COMPARE_WITH_TIMEOUT(ev.datasets, datasets, LongWaitMs);
        QVERIFY2(ev.errors.isEmpty(), qPrintable(ev.errors.join(QLatin1Char('\n'))));
        // The whole chain sends exactly one command-block command; the follow-up reads add none.
        QCOMPARE(c.fake.commands().size(), 1);
    }

    // A finished module search reads the module tables again, as its next step.
    void moduleSearchRereadsTheModules()
    {
        Connected c;
        QVERIFY(connectToFake(c));
        // Busy time 0 lets the search end at once, so the whole chain runs within the wait.
        c.fake.setCommandBusyTime(RD_SETT_SECT, 0);
        Events ev(c.client);
        c.client.findLineModules();
        // The reread ends with one dataset change.
        QVERIFY(waitFor([&]() { return ev.datasets == 1; }));
        // Nothing told the counts: they are read first.
        QCOMPARE(ev.started.value(0), qMakePair(QStringLiteral("Чтение числа модулей в ЦУ-Л..."), 1));
        QCOMPARE(ev.started.value(1), qMakePair(QStringLiteral("Поиск линейных модулей..."), 0));
        QCOMPARE(ev.started.value(2), qMakePair(QStringLiteral("Чтение конфигурации модулей из ЦУ-Л..."), 125));
        // One step for the count read, one for the search, 125 for the module tables.
        QCOMPARE(ev.steps.size(), 1 + 1 + 125);
        QCOMPARE(ev.steps.last(), qMakePair(125, true));
        QVERIFY(ev.errors.isEmpty());
        // The first sensor row now holds the serial of the fake's first sensor, so the reread
        // reached the model.
        QCOMPARE(c.client.sensorsConfigModel()->moduleAt(0).serialNumber, c.fake.sensors().at(0).SerialNo);
    }

    void outOfRangeArgumentsSendNothing()
    {
        Connected c;
        QVERIFY(connectToFake(c));
        Events ev(c.client);
        c.client.changeArmedState(SECT_ACC, 5, 0, true);     // a first index without a count
        c.client.changeArmedState(SECT_ACCI, 1, 251, false); // group above 250
        c.client.changeArmedState(SECT_MKZ, 0, 0, true);     // no such arming
        c.client.changeArmedState(EXT_RELY, 0, 0, true);
        c.client.changeRelayState(SECT_MKZ, 4, 2, true);     // one protection module at a time
        c.client.changeRelayState(SECT_MVV, 0, 26, true);    // group above 25
        c.client.changeRelayState(SECT_MVV, 3, 0, false);    // no count
        c.client.changeRelayState(SECT_ACC, 1, 1, true);
        // None of these may announce a task, send a command, or write to the command block.
        QTest::qWait(150);
        QVERIFY(ev.all.isEmpty());
        QVERIFY(c.fake.commands().isEmpty());
        QVERIFY(writes(c.fake, 16, 52).isEmpty());
    }

    void driverSlots_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("text");      // empty: no task
        QTest::addColumn<QStringList>("result"); // empty: not waited for

        // The identity is a read (function 3) at address 0 and starts no task.
        QTest::newRow("identity") << Call([](LantrelClient &c) { c.readControllerInfo(); }) << 3 << 0 << QString()
                                  << QStringList();
        // The coil slots write single coils (function 5): 5 here, then 3, 2 and 1.
        QTest::newRow("erase flash") << Call([](LantrelClient &c) { c.eraseFlash(); }) << 5 << 5
                                     << QStringLiteral("Очистка установок во флеш-памяти ЦУ-Л...")
                                     << QStringList{QStringLiteral("step(true)")};
        // Controller defaults and the restart are checked only up to their write.
        QTest::newRow("controller defaults") << Call([](LantrelClient &c) { c.setControllerDefaults(); }) << 5 << 3
                                             << QStringLiteral("Восстановление параметров ЦУ-Л по умолчанию...")
                                             << QStringList();
        QTest::newRow("restart") << Call([](LantrelClient &c) { c.rebootController(); }) << 5 << 2
                                 << QStringLiteral("Перезапуск ЦУ-Л...") << QStringList();
        // Stopping the line ends with its step, then linePollStopped(true).
        QTest::newRow("stop line") << Call([](LantrelClient &c) { c.stopLinePolling(); }) << 5 << 1
                                   << QStringLiteral("Остановка чтения линии...")
                                   << QStringList{QStringLiteral("step(true)"), QStringLiteral("linePollStopped(true)")};
    }

    void driverSlots()
    {
        QFETCH(Call, call);
        QFETCH(int, function);
        QFETCH(int, address);
        QFETCH(QString, text);
        QFETCH(QStringList, result);

        Connected c;
        QVERIFY(connectToFake(c));
        Events ev(c.client);
        // Drops the requests made while connecting, so the awaited one is the slot's own.
        c.fake.clearLog();
        call(c.client);
        // Waits for the slot's request with its function and address.
        QVERIFY(waitFor([&]() { return !writes(c.fake, function, address).isEmpty(); }));
        if (text.isEmpty()) {
            QVERIFY(ev.started.isEmpty());
        } else {
            QCOMPARE(ev.started.value(0), qMakePair(text, 0));
        }
        if (result.isEmpty())
            return;
        // The announcement plus the expected results.
        QVERIFY(waitFor([&]() { return ev.all.size() == 1 + result.size(); }));
        QTest::qWait(100);
        // Skips the announcement, already checked above.
        QCOMPARE(ev.all.mid(1), result);
        // These slots use coils or plain reads and never the command block.
        QVERIFY(c.fake.commands().isEmpty());
    }

    void stopLinePollingFails()
    {
        Connected c;
        QVERIFY(connectToFake(c));
        // The fake keeps the line polling running after the stop coil.
        c.fake.setIgnoreLinePollStop(true);
        Events ev(c.client);
        QSignalSpy stopped(&c.client, &LantrelClient::linePollStopped);
        c.client.stopLinePolling();
        QVERIFY(stopped.wait(LongWaitMs));
        // The failure still runs through the task: failed step, error, then the signal the window
        // waits for.
        QCOMPARE(ev.all, (QStringList{task(QStringLiteral("Остановка чтения линии...")), QStringLiteral("step(false)"),
                                      error(QStringLiteral("Ошибка выполнения процедуры остановки чтения линии")),
                                      QStringLiteral("linePollStopped(false)")}));
    }

    void addressingModeAgainstController()
    {
        Connected c;
        QVERIFY(connectToFake(c));
        Events ev(c.client);
        QSignalSpy started(&c.client, &LantrelClient::addressModeStarted);
        c.client.setAddressingMode(true, true);
        QVERIFY(started.wait(LongWaitMs));
        // The first argument of the first emission.
        QCOMPARE(started.first().first().toBool(), true);
        // The fake itself is now in the mode.
        QVERIFY(c.fake.addressingMode());

        // The command's step and the read of the counts, which nothing told.
        QCOMPARE(ev.steps.size(), 2);

        // Asked again while the mode is on: no second announcement; the
        // command's step, and the counts read again, since what the first
        // read served that task alone.
        c.client.setAddressingMode(true, true);
        // Waits for both new steps and for the task to be over.
        QVERIFY(waitFor([&]() { return ev.steps.size() == 4 && !c.client.taskRunning(); }));
        QCOMPARE(ev.steps.mid(2), (QList<QPair<int, bool>>{qMakePair(0, true), qMakePair(1, true)}));
        QCOMPARE(started.size(), 1);
        // The fake saw the function 20 read behind the counts twice, once per setAddressingMode
        // call.
        QCOMPARE(c.fake.requests(20, 8).size(), 2);

        // A module that answers in the mode is reported with no task step.
        c.fake.setMagnetModule({SerialB, 0, SECT_ACCI});
        QSignalSpy found(&c.client, &LantrelClient::foundLineModule);
        QVERIFY(found.wait(LongWaitMs));
        // Argument 1 is the serial, argument 2 the type.
        QCOMPARE(found.first().at(1).toUInt(), SerialB);
        QCOMPARE(found.first().at(2).value<uchar>(), uchar(SECT_ACCI));
        // Still four: the report adds no step.
        QCOMPARE(ev.steps.size(), 4);
        QVERIFY(ev.errors.isEmpty());
    }

    void addressingModeRefused()
    {
        Connected c;
        QVERIFY(connectToFake(c));
        // The fake answers SET_KONF_SECT with a failed result, which the client reports as code 1.
        c.fake.failCommand(SET_KONF_SECT);
        Events ev(c.client);
        QSignalSpy started(&c.client, &LantrelClient::addressModeStarted);
        c.client.setAddressingMode(true, false);
        QVERIFY(started.wait(LongWaitMs));
        const QStringList expected{task(QStringLiteral("Установка режима конфигурирования линии...")),
                                   QStringLiteral("step(false)"),
                                   error(QStringLiteral("Ошибка установки режима конфигурирования линии. Причина: ЦУ-Л "
                                                        "сообщил об ошибке выполнения команды (код 1).")),
                                   QStringLiteral("addressModeStarted(false)")};
        QVERIFY2(ev.all == expected, qPrintable(ev.all.join(QLatin1Char('\n'))));
        // A refused start leaves the mode off.
        QVERIFY(!c.client.addressingMode());
    }

    // A search by serial number ends with exactly one step, found or not.
    void moduleSearchEnds_data()
    {
        QTest::addColumn<quint32>("serial");
        QTest::addColumn<QStringList>("expected");
        const QString text = QStringLiteral("Поиск модуля по серийному номеру...");
        // SerialA sits at 45 on the fake's line: one good step, then the found report.
        QTest::newRow("found") << SerialA
                               << QStringList{task(text), QStringLiteral("step(true)"),
                                              QStringLiteral("found(45,%1,4)").arg(SerialA)};
        // SerialB is not on the line: one failed step, an error naming line address 0 and the
        // serial as number.year, then moduleAddressChanged(false).
        QTest::newRow("not on the line")
            << SerialB
            << QStringList{task(text), QStringLiteral("step(false)"),
                           error(QStringLiteral("Ошибка выполнения процедуры установки линейного адреса 0 для модуля с серийным номером 777.26. "
                                                "Причина: модуль не ответил.")),
                           QStringLiteral("moduleAddressChanged(false)")};
    }

    void moduleSearchEnds()
    {
        QFETCH(quint32, serial);
        QFETCH(QStringList, expected);
        Connected c;
        QVERIFY(connectToFake(c));
        c.fake.setLineModules({{SerialA, 45, SECT_ACC}});
        Events ev(c.client);
        c.client.getModuleAddress(serial);
        QVERIFY(waitFor([&]() { return ev.all.size() >= expected.size(); }));
        // Lingers so a second step or an extra report would break the comparison.
        QTest::qWait(300);
        QVERIFY2(ev.all == expected, qPrintable(ev.all.join(QLatin1Char('\n'))));
        // The single step is numbered 0.
        QCOMPARE(ev.steps.first().first, 0);
        QVERIFY(!c.fake.commands().isEmpty());
        // The search goes through CMD_EN_RID_ID as the first command.
        QCOMPARE(c.fake.commands().first().code, int(CMD_EN_RID_ID));
    }

    void moduleAddressAndSerial_data()
    {
        QTest::addColumn<quint8>("type");
        QTest::addColumn<quint32>("serial");
        QTest::addColumn<quint16>("address");
        QTest::addColumn<bool>("setSerial");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<quint32>("finalSerial");  // of the module on the line
        QTest::addColumn<quint16>("finalAddress");

        const QString addrText = QStringLiteral("Установка линейного адреса модуля...");
        const QString serialText = QStringLiteral("Установка серийного номера модуля...");
        // SerialA is on the line, so its module moves from 45 to 46.
        QTest::newRow("new address") << quint8(SECT_ACC) << SerialA << quint16(46) << false
                                     << QStringList{task(addrText), QStringLiteral("step(true)"),
                                                    QStringLiteral("moduleAddressChanged(true)")}
                                     << SerialA << quint16(46);
        // SerialB is not: the controller reports code 1 and the module keeps 45.
        QTest::newRow("address for a missing module")
            << quint8(SECT_ACC) << SerialB << quint16(46) << false
            << QStringList{task(addrText), QStringLiteral("step(false)"),
                           error(QStringLiteral("Ошибка выполнения процедуры установки линейного адреса 46 для ВТ-Л с серийным номером 777.26. "
                                                "Причина: ЦУ-Л сообщил об ошибке выполнения команды (код 1).")),
                           QStringLiteral("moduleAddressChanged(false)")}
            << SerialA << quint16(45);
        // The module at 45 takes SerialB as its serial, then the module restart runs as a task of
        // its own.
        QTest::newRow("new serial") << quint8(SECT_ACC) << SerialB << quint16(45) << true
                                    << QStringList{task(serialText), QStringLiteral("step(true)"),
                                                   task(QStringLiteral("Перезапуск модуля...")), QStringLiteral("step(true)")}
                                    << SerialB << quint16(45);
        // Nothing sits at 60, so the serial write fails and the line's module stays as it was; no
        // signal follows the error here.
        QTest::newRow("serial on a free address")
            << quint8(SECT_MVV) << SerialB << quint16(60) << true
            << QStringList{task(serialText), QStringLiteral("step(false)"),
                           error(QStringLiteral("Ошибка выполнения команды установки серийного номера 777.26 для ПС-Л с линейным адресом 60. "
                                                "Причина: ЦУ-Л сообщил об ошибке выполнения команды (код 1)."))}
            << SerialA << quint16(45);
        // Type 9 has no name: the text uses the generic module word and carries no reason clause.
        QTest::newRow("serial for an unnamed type")
            << quint8(9) << SerialB << quint16(45) << true
            << QStringList{task(serialText), QStringLiteral("step(false)"),
                           error(QStringLiteral("Ошибка выполнения команды установки серийного номера 777.26 для модуля с линейным адресом 45"))}
            << SerialA << quint16(45);
    }

    void moduleAddressAndSerial()
    {
        QFETCH(quint8, type);
        QFETCH(quint32, serial);
        QFETCH(quint16, address);
        QFETCH(bool, setSerial);
        QFETCH(QStringList, expected);
        QFETCH(quint32, finalSerial);
        QFETCH(quint16, finalAddress);

        Connected c;
        QVERIFY(connectToFake(c));
        c.fake.setLineModules({{SerialA, 45, SECT_ACC}});
        Events ev(c.client);
        c.client.setModuleAddressSerial(type, serial, address, setSerial);
        QVERIFY(waitFor([&]() { return ev.all.size() >= expected.size(); }));
        QTest::qWait(200);
        QVERIFY2(ev.all == expected, qPrintable(ev.all.join(QLatin1Char('\n'))));
        // The fake still holds one module, with the serial and address the row expects.
        QCOMPARE(c.fake.lineModules().size(), 1);
        QCOMPARE(c.fake.lineModules().first().serial, finalSerial);
        QCOMPARE(c.fake.lineModules().first().lineAddr, finalAddress);
        // A successful serial change sends two commands: the serial, then the module restart.
        if (setSerial && ev.errors.isEmpty()) {
            const QList<FakeCommand> cmds = c.fake.commands();
            QCOMPARE(cmds.size(), 2);
            QCOMPARE(cmds[0].code, int(SET_MOD_SERIAL));
            QCOMPARE(cmds[1].code, int(RESET_SECT));
        }
    }

    void controllerSerialRestartsAndRereads()
    {
        Connected c;
        QVERIFY(connectToFake(c));
        // Short restart delays, so the restart and the reread finish within the wait.
        c.fake.setRestartDelays(50, 200);
        Events ev(c.client);
        QSignalSpy rebooted(&c.client, &LantrelClient::deviceRebooted);
        c.client.setControllerSerial(2024, 77, 0x0102);
        QVERIFY(rebooted.wait(LongWaitMs));

        // The serial goes out as one write of function 16 to address 60.
        const QList<FakeRequest> serialWrites = writes(c.fake, 16, 60);
        QCOMPARE(serialWrites.size(), 1);
        // Year and number come first and the third argument fourth, as passed; 7 and 199 are what
        // the client writes into the other two registers.
        QCOMPARE(serialWrites.first().values, (QVector<quint16>{2024, 77, 7, 0x0102, 199}));
        // The first five events: the serial task, its step, the window's signal, then the restart
        // task and its step.
        QCOMPARE(ev.all.mid(0, 5),
                 (QStringList{task(QStringLiteral("Изменение серийного номера ЦУ-Л...")), QStringLiteral("step(true)"),
                              QStringLiteral("controllerSerialChanged(true)"), task(QStringLiteral("Перезапуск ЦУ-Л...")),
                              QStringLiteral("step(true)")}));
        QCOMPARE(c.fake.restartCount(), 1);
        // The identity is read again after the restart.
        QTRY_COMPARE_WITH_TIMEOUT(c.client.controllerConfigModel()->info.serialNumber, QStringLiteral("77.2024"), LongWaitMs);
        QVERIFY(ev.errors.isEmpty());
    }

    void controllerSerialRefused()
    {
        Connected c;
        QVERIFY(connectToFake(c));
        // Exception 2 on every function 16 write to address 60.
        FakeInjection refuse = FakeInjection::exception(2, 16);
        refuse.address = 60;
        c.fake.addInjection(refuse);
        Events ev(c.client);
        QSignalSpy changed(&c.client, &LantrelClient::controllerSerialChanged);
        c.client.setControllerSerial(2024, 77, 0x0102);
        QVERIFY(changed.wait(LongWaitMs));
        // Lingers so a restart, if one came, would show.
        QTest::qWait(100);
        const QStringList expected{task(QStringLiteral("Изменение серийного номера ЦУ-Л...")), QStringLiteral("step(false)"),
                                   error(QStringLiteral("Ошибка выполнения команды установки серийного номера ЦУ-Л. "
                                                        "Причина: ЦУ-Л отклонил запрос: Ответ-исключение Modbus: "
                                                        "недопустимый адрес данных (код 0x02).")),
                                   QStringLiteral("controllerSerialChanged(false)")};
        QVERIFY2(ev.all == expected, qPrintable(ev.all.join(QLatin1Char('\n'))));
        // A refused serial never restarts the controller.
        QCOMPARE(c.fake.restartCount(), 0);
    }

    // 70000 bytes: LOAD_PROG carries the type and the length, the transfer
    // counts 128-byte blocks and the module update 256-byte blocks.
    void firmwareBlockCounts()
    {
        Connected c;
        QVERIFY(connectToFake(c));
        // The first chunk is refused, so the test does not wait for 547 of them.
        FakeInjection chunk = FakeInjection::exception(2, 21);
        // Aimed at the first firmware file request (function 21), so the transfer fails at its
        // first block.
        chunk.file = FakeController::FirmwareFileFirst;
        c.fake.addInjection(chunk);
        Events ev(c.client);
        QSignalSpy uploaded(&c.client, &LantrelClient::firmwareUploaded);
        // 70000 bytes of type 3.
        c.client.uploadFirmware(3, QByteArray(70000, '\x5a'));
        QVERIFY(uploaded.wait(LongWaitMs));

        QCOMPARE(c.fake.commands().size(), 1);
        QCOMPARE(c.fake.commands().first().code, int(LOAD_PROG));
        // 0x0301: type 3 in the high byte, 70000 >> 16 = 1 in the low one.
        QCOMPARE(c.fake.commands().first().param1, 0x0301);
        // 70000 & 0xFFFF = 70000 - 65536 = 4464.
        QCOMPARE(c.fake.commands().first().param2, 4464);
        // The transfer is announced with 70000 / 128 = 546.875, rounded up to 547 steps; the
        // failure then reports two failed steps.
        QCOMPARE(ev.all, (QStringList{task(QStringLiteral("Подготовка ЦУ-Л к приему прошивки...")), QStringLiteral("step(true)"),
                                      task(QStringLiteral("Передача файла прошивки в ЦУ-Л..."), 547),
                                      QStringLiteral("step(false)"), QStringLiteral("step(false)"),
                                      error(QStringLiteral("Ошибка передачи файла прошивки в ЦУ-Л. Причина: ЦУ-Л "
                                                           "отклонил запрос: Ответ-исключение Modbus: недопустимый "
                                                           "адрес данных (код 0x02).")),
                                      QStringLiteral("firmwareUploaded(false)")}));
        // The second failed step carries the full count, 547.
        QCOMPARE(ev.steps.at(2), qMakePair(547, false));

        // The update still starts after the failed upload; its pass-on task counts 70000 / 256 =
        // 273.4, rounded up to 274 steps.
        c.client.updateFirmware();
        // Checked right away, so the announcement must be emitted inside the call.
        QCOMPARE(ev.started.last(), qMakePair(QStringLiteral("Передача прошивки в модули..."), 274));
        QVERIFY(waitFor([&]() { return c.fake.commands().size() == 2; }));
        QCOMPARE(c.fake.commands().last().code, int(MOVE_PROG));
        // MOVE_PROG carries only the type.
        QCOMPARE(c.fake.commands().last().param1, 3);
    }

    // Upload, unpack and save of a module firmware, end to end, up to the
    // restart that follows (restarts are covered with the serial number).
    void firmwareUpdateChain()
    {
        Connected c;
        QVERIFY(connectToFake(c));
        // Busy times keep MOVE_PROG and SAVE_PROG from ending at once.
        c.fake.setCommandBusyTime(MOVE_PROG, 100);
        c.fake.setCommandBusyTime(SAVE_PROG, 100);
        Events ev(c.client);
        // Bytes i * 7 truncated to char, so neighbouring positions differ and a shifted or
        // reordered block would show in the image.
        QByteArray body(300, '\0');
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(i * 7);

        QSignalSpy uploaded(&c.client, &LantrelClient::firmwareUploaded);
        c.client.uploadFirmware(4, body);
        QVERIFY(uploaded.wait(LongWaitMs));
        QCOMPARE(uploaded.first().first().toBool(), true);
        // The fake's image begins with the uploaded bytes.
        QCOMPARE(c.fake.firmwareImage().left(body.size()), body);

        QSignalSpy updated(&c.client, &LantrelClient::firmwareUpdated);
        c.client.updateFirmware();
        QVERIFY(updated.wait(LongWaitMs));

        // Preparation, 3 block steps for 300 bytes, the upload signal, then the pass-on task with
        // 2 steps (300 / 256 rounded up).
        QStringList expected{task(QStringLiteral("Подготовка ЦУ-Л к приему прошивки...")), QStringLiteral("step(true)"),
                             task(QStringLiteral("Передача файла прошивки в ЦУ-Л..."), 3)};
        expected << QStringLiteral("step(true)") << QStringLiteral("step(true)") << QStringLiteral("step(true)")
                 << QStringLiteral("firmwareUploaded(true)")
                 << task(QStringLiteral("Передача прошивки в модули..."), 2);
        QCOMPARE(ev.all.mid(0, expected.size()), expected);
        // The unpack step (and any progress) is followed by the save and the restart.
        const QStringList rest = ev.all.mid(expected.size());
        // What comes before the save is not fixed, so the save is searched for instead of placed.
        const int save = rest.indexOf(task(QStringLiteral("Обновление прошивки модулей...")));
        // At least one entry must come before the save task.
        QVERIFY2(save >= 1, qPrintable(rest.join(QLatin1Char('\n'))));
        // From the save on: its task, its step, the update signal and the restart announcement.
        QCOMPARE(rest.mid(save), (QStringList{task(QStringLiteral("Обновление прошивки модулей...")), QStringLiteral("step(true)"),
                                              QStringLiteral("firmwareUpdated(true)"), task(QStringLiteral("Перезапуск ЦУ-Л..."))}));
        QVERIFY(ev.errors.isEmpty());

        QList<int> codes;
        for (const FakeCommand &cmd : c.fake.commands())
            codes << cmd.code;
        // Three command-block commands in this order, each for type 4.
        QCOMPARE(codes, (QList<int>{LOAD_PROG, MOVE_PROG, SAVE_PROG}));
        // 300 bytes of type 4: 0x0400 and 300.
        QCOMPARE(c.fake.commands().at(0).param1, 0x0400);
        QCOMPARE(c.fake.commands().at(0).param2, 300);
        QCOMPARE(c.fake.commands().at(1).param1, 4);
        QCOMPARE(c.fake.commands().at(2).param1, 4);
    }
};

// Runs every test with a QCoreApplication and no GUI, which is all the signals, timers and fake
// controller need.
QTEST_GUILESS_MAIN(TestClientCommands)
#include "tst_clientcommands.moc"
