// The client's own hold on every command that restarts the controller: after
// a write its flash does not hold, nobody set to ask means the command is
// refused, logged, and its waiter told; nothing reaches the controller. An
// agreement to lose the unsaved memory belongs to the action it was given
// for: when that action fails, is refused or is closed, the next restart
// asks again.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "clienttestsupport.h"
#include "firmwaretestsupport.h"
#include "lantrelclient.h"

using namespace ClientTest;

using Call = std::function<void(LantrelClient &)>;
// QFETCH can only fetch a column whose type is a registered metatype, so the lambdas in the data
// rows need this declaration.
Q_DECLARE_METATYPE(Call)

class TestRestartGuard : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every test row: the temporary directory backs the quiet environment, and
    // the protocol's types are registered before any client or spy is made.
    void initTestCase()
    {
        setUpQuietEnvironment(m_dir, this);
        LantrelProtocol::registerMetaTypes();
    }

    void refusedWithoutAsker_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("answer");   // the signal a waiting window gets, if any
        // Restart and the two defaults commands have no answer signal, so their rows expect an
        // empty list of answers.
        QTest::newRow("restart") << Call([](LantrelClient &c) { c.rebootController(); }) << QString();
        QTest::newRow("module defaults") << Call([](LantrelClient &c) { c.setModulesDefaults(0, 0); }) << QString();
        QTest::newRow("controller defaults") << Call([](LantrelClient &c) { c.setControllerDefaults(); }) << QString();
        // These three commands have a waiter, which must get exactly one failure signal.
        QTest::newRow("serial number") << Call([](LantrelClient &c) { c.setControllerSerial(2024, 321, 0x0102); })
                                       << QStringLiteral("controllerSerialChanged(false)");
        QTest::newRow("line stop for a firmware") << Call([](LantrelClient &c) { c.stopLinePolling(); })
                                                  << QStringLiteral("linePollStopped(false)");
        QTest::newRow("firmware update") << Call([](LantrelClient &c) { c.updateFirmware(); })
                                         << QStringLiteral("firmwareUpdated(false)");
    }

    void refusedWithoutAsker()
    {
        QFETCH(Call, call);
        QFETCH(QString, answer);
        Connected c;
        QVERIFY(connectToFake(c));
        // Precondition for every row: a write the controller has not yet saved to flash, with no
        // restart question set.
        QVERIFY(writeUnflashed(c));

        // Each answer signal is recorded as text, so the compare below checks which signal came,
        // with which value and how often, in one list.
        QStringList answers;
        connect(&c.client, &LantrelClient::controllerSerialChanged, this,
                [&answers](bool ok) { answers << QStringLiteral("controllerSerialChanged(%1)").arg(ok ? "true" : "false"); });
        connect(&c.client, &LantrelClient::linePollStopped, this,
                [&answers](bool ok) { answers << QStringLiteral("linePollStopped(%1)").arg(ok ? "true" : "false"); });
        connect(&c.client, &LantrelClient::firmwareUpdated, this,
                [&answers](bool ok) { answers << QStringLiteral("firmwareUpdated(%1)").arg(ok ? "true" : "false"); });
        QSignalSpy log(&c.client, &LantrelClient::writeToLog);
        QSignalSpy tasks(&c.client, &LantrelClient::taskStarted);
        // Only requests caused by the call under test should be left in the log.
        c.fake.clearLog();
        call(c.client);
        // Gives a command the guard let through time to reach the fake, so an empty log means it
        // was really withheld.
        QTest::qWait(300);

        QStringList writes;
        // Modbus write function codes: 5 and 15 write coils, 6 and 16 write registers, 21 writes a
        // file record. Reads may still pass.
        for (const FakeRequest &r : c.fake.requestLog())
            if (r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16 || r.function == 21)
                writes << QString::number(r.function);
        QVERIFY2(writes.isEmpty(), qPrintable(writes.join(QLatin1Char(' '))));
        // A refused command must not even start a task.
        QCOMPARE(tasks.count(), 0);
        QCOMPARE(answers, answer.isEmpty() ? QStringList() : QStringList{answer});
        QStringList lines;
        for (const QList<QVariant> &args : qAsConst(log))
            lines << args.first().toString();
        QVERIFY2(lines.contains(QStringLiteral("Перезапуск ЦУ-Л отменён: изменения конфигурации ЦУ-Л не "
                                               "сохранены в его энергонезависимой памяти")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // The refusal leaves the unsaved state as it was.
        QVERIFY(!c.client.configSaved());
        c.client.shutdownDriver();
    }

    void agreementEndsWithItsAction_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("line stop fails") << "line stop fails";
        QTest::newRow("line stop given up") << "line stop given up";
        QTest::newRow("transfer refused") << "transfer refused";
        QTest::newRow("update refused") << "update refused";
        QTest::newRow("restart refused") << "restart refused";
        QTest::newRow("the window that asked closed") << "window closed";
        QTest::newRow("configuration written after it") << "written";
    }

    void agreementEndsWithItsAction()
    {
        QFETCH(QString, ending);
        Connected c;
        // Lets the fake take part in the firmware transfer and update paths, with the MOVE_PROG
        // command staying busy for a while.
        c.fake.emulateFirmwareUpdate();
        c.fake.setCommandBusyTime(LantrelProtocol::MOVE_PROG, 100);
        QVERIFY(connectToFake(c));
        QVERIFY(writeUnflashed(c));
        QSignalSpy written(&c.client, &LantrelClient::writeFinished);

        // "Да" to the action's question.
        int asked = 0;
        bool answer = true;
        // The question counts how often it is asked and returns whatever answer holds; answer
        // turns false before the final restart.
        c.client.setRestartQuestion([&asked, &answer](const QString &) {
            ++asked;
            return answer;
        });
        // The agreement is bound to this object; the window closed row deletes it, and otherwise
        // it is deleted at the end.
        auto *action = new QObject;
        // One yes here sets restartAccepted; each ending below must clear it without asking again.
        QVERIFY(c.client.mayRestartController(QStringLiteral("Для передачи прошивки…"), action));
        QCOMPARE(asked, 1);
        QVERIFY(c.client.restartAccepted());

        QSignalSpy stopped(&c.client, &LantrelClient::linePollStopped);
        QSignalSpy uploaded(&c.client, &LantrelClient::firmwareUploaded);
        QSignalSpy updated(&c.client, &LantrelClient::firmwareUpdated);
        QSignalSpy restartFailed(&c.client, &LantrelClient::controllerRestartFailed);
        const QByteArray image = FirmwareTest::uploadImageOf(
            FirmwareTest::makeFile(FirmwareTest::patternBody(600), 193, 0x0211));
        // Makes the fake answer the given function, at the given address, with Modbus exception 2.
        auto refuse = [&c](int function, int address) {
            FakeInjection refusal = FakeInjection::exception(2, function, -1);
            refusal.address = address;
            c.fake.addInjection(refusal);
        };
        if (ending == QLatin1String("line stop fails")) {
            c.fake.setIgnoreLinePollStop(true);
            c.client.stopLinePolling();
            QVERIFY(stopped.wait(LongWaitMs));
            QCOMPARE(stopped.first().first().toBool(), false);
        } else if (ending == QLatin1String("line stop given up")) {
            // The stop never finishes by itself; once coil 1 has been written once, the stop is
            // cancelled by hand.
            c.fake.setLinePollStopMs(600000);
            c.client.stopLinePolling();
            QTRY_VERIFY_WITH_TIMEOUT(c.fake.coilWrites(1) == 1, LongWaitMs);
            c.client.cancelLinePollStop();
        } else if (ending == QLatin1String("transfer refused")) {
            refuse(21, -1);
            c.client.uploadFirmware(3, image);
            QVERIFY(uploaded.wait(LongWaitMs));
            QCOMPARE(uploaded.first().first().toBool(), false);
        } else if (ending == QLatin1String("update refused")) {
            c.client.uploadFirmware(3, image);
            QVERIFY(uploaded.wait(LongWaitMs));
            QCOMPARE(uploaded.first().first().toBool(), true);
            // The upload has already succeeded, so only the update command at address 52 is
            // refused.
            refuse(16, 52);
            c.client.updateFirmware();
            QVERIFY(updated.wait(LongWaitMs));
            QCOMPARE(updated.first().first().toBool(), false);
        } else if (ending == QLatin1String("restart refused")) {
            refuse(5, 2);
            c.client.rebootController();
            QVERIFY(restartFailed.wait(LongWaitMs));
        } else if (ending == QLatin1String("window closed")) {
            // Nulling the pointer makes the delete at the end of the test do nothing in this row.
            delete action;
            action = nullptr;
        } else {
            // A new write after the agreement makes the memory unsaved again, and the old
            // agreement does not cover it.
            c.client.writeConfiguration();
            QVERIFY(written.wait(LongWaitMs));
        }
        // None of the endings may ask the question a second time.
        QCOMPARE(asked, 1);
        QVERIFY(!c.client.restartAccepted());

        // The next restart asks again; "Нет" sends nothing.
        c.fake.clearInjections();
        c.fake.clearLog();
        answer = false;
        c.client.rebootController();
        // The question is asked during the call itself, so the count is already 2 without any
        // wait.
        QCOMPARE(asked, 2);
        QTest::qWait(300);
        QCOMPARE(c.fake.coilWrites(2), 0);
        delete action;
        // The question lambda holds references to asked and answer, so it is cleared before they
        // go out of scope.
        c.client.setRestartQuestion({});
        c.client.shutdownDriver();
    }

    void moduleSearchLeavesMemoryUnflashed_data()
    {
        QTest::addColumn<QString>("found");
        QTest::addColumn<bool>("unflashed");
        // For example, an added module the tables lack must leave the memory unsaved, while a
        // search that finds nothing new leaves it saved.
        QTest::newRow("a module the tables lack") << "new" << true;
        QTest::newRow("nothing new") << "nothing" << false;
        QTest::newRow("modules again after the clearing") << "cleared" << true;
        // Unknown counts may hide a change.
        QTest::newRow("a module, its counts unread") << "counts unread" << true;
    }

    // The controller puts the modules a search found into its tables in its
    // working memory alone: a search that changed them leaves the memory
    // unsaved to flash as a write does, and the restart waits for a question.
    void moduleSearchLeavesMemoryUnflashed()
    {
        QFETCH(QString, found);
        QFETCH(bool, unflashed);
        Connected c;
        QVERIFY(connectToFake(c));
        // The client must know the controller's tables before a search can show whether they
        // changed.
        QVERIFY(readWholeConfiguration(c));
        if (found == QLatin1String("cleared")) {
            // After the clearing the memory counts as saved, with no sensor modules, so finding a
            // module again must make it unsaved anew.
            c.client.clearModulesConfig();
            QVERIFY(waitFor([&c]() { return !c.client.taskRunning(); }));
            QVERIFY(c.client.configSaved());
            QCOMPARE(c.fake.lineConfig().SensorCount, quint16(0));
        }
        if (found != QLatin1String("nothing"))
            c.fake.addLineModule({0x54321, 480, LantrelProtocol::SECT_ACC});
        if (found == QLatin1String("counts unread")) {
            // The read of the line settings after the search; the one of
            // their counts before it (nothing told them) goes through.
            FakeInjection refusal = FakeInjection::exception(4, 20, -1);
            // Limits the refusal to file 8, and skip lets the first matching read through.
            refusal.file = 8;
            refusal.skip = 1;
            c.fake.addInjection(refusal);
        }

        c.client.findLineModules();
        QVERIFY(waitFor([&c]() { return !c.client.taskRunning(); }));
        c.fake.clearInjections();
        // The search ran to its end: its last command is RD_SETT_SECT, and that command succeeded.
        QCOMPARE(c.fake.commands().last().code, int(LantrelProtocol::RD_SETT_SECT));
        QCOMPARE(c.fake.commands().last().result, 0);
        QCOMPARE(c.client.configSaved(), !unflashed);
        // The unflashed list is non-empty exactly when configSaved is false.
        QCOMPARE(c.client.unflashedController().isEmpty(), !unflashed);

        // Nobody to ask: a restart goes only while nothing is at stake.
        c.client.rebootController();
        // No question is set here, so with unsaved memory coil 2 must stay unwritten; otherwise
        // the restart goes out once.
        if (unflashed) {
            QTest::qWait(300);
            QCOMPARE(c.fake.coilWrites(2), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(c.fake.coilWrites(2), 1, LongWaitMs);
        }
        c.client.shutdownDriver();
    }

private:
    // Kept for the whole run, so the environment set up in initTestCase stays valid.
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestRestartGuard)
#include "tst_restartguard.moc"
