// Main window: the question of a controller command is asked by the
// command's task once it is let in. While it is open the tasks the program
// starts by itself (a re-read after a change of the module counts or a
// restart of the controller) wait; "Нет" sends nothing and lets them run;
// "Да" sends the command before them, or, when the link went meanwhile,
// says that nothing was done.

#include "lantrelclient.h"
#include "mainformrig.h"

#include <QtTest>

using namespace LantrelProtocol;
using namespace MainFormTest;

namespace {

enum Meanwhile { CountsChange, ControllerRestarts, LinkDrops };

// The requests that carry a command (what the user's "Да" sends), as the
// fake logged them.
struct CommandRequest
{
    int coil = -1;      // a coil action
    int code = -1;      // a command of the command block
    bool read = false;  // the read of the configuration
};

// Where the command first reached the fake, from place `from` of its log
// on; -1 never.
int commandPosition(FakeController &fake, const CommandRequest &command, int from)
{
    if (command.code >= 0) {
        for (const FakeCommand &c : fake.commands())
            if (c.code == command.code && c.position >= from)
                return c.position;
        return -1;
    }
    for (const FakeRequest &r : fake.requestsFrom(from)) {
        if (command.read ? ClientTest::isConfigurationRead(r)
                         : r.function == 5 && r.address == command.coil && r.values.value(0) == 0xFF00)
            return r.position;
    }
    return -1;
}

int firstReadFrom(const FakeController &fake, int from)
{
    for (const FakeRequest &r : fake.requestsFrom(from))
        if (ClientTest::isConfigurationRead(r))
            return r.position;
    return -1;
}

int questionBoxes(const QList<Question> &asked)
{
    int n = 0;
    for (const Question &q : asked)
        n += q.buttons.testFlag(QMessageBox::Yes) ? 1 : 0;
    return n;
}

} // namespace

Q_DECLARE_METATYPE(Meanwhile)

class TestCommandQuestions : public QObject, public MainFormRig
{
    Q_OBJECT

private slots:
    void initTestCase() { initApp(); }
    void init() { initRig(); }
    void cleanup() { cleanupRig(); }

    void questionInsideTheTask_data();
    void questionInsideTheTask();
};

void TestCommandQuestions::questionInsideTheTask_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("task");
    QTest::addColumn<int>("coil");
    QTest::addColumn<int>("code");
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<bool>("yes");

    struct Command
    {
        const char *name;
        const char *action;
        const char *task;
        int coil;
        int code;
    };
    const Command commands[] = {
        {"restart", "actRebootController", "Перезапуск ЦУ-Л", 2, -1},
        {"controller defaults", "actSetDefaults", "Восстановление параметров ЦУ-Л по умолчанию", 3, -1},
        {"restore from flash", "actReadFlash", "Восстановление конфигурации ИОП", -1, RD_KONF_REG},
        {"module defaults", "actSetModuleDefaults", "Восстановление параметров модулей по умолчанию", -1, SET_MOD_DEF},
        {"read", "actGetConfig", "Чтение конфигурации ИОП из ЦУ-Л", -1, -1},
    };
    for (const Command &c : commands) {
        const auto row = [&](const char *what, Meanwhile meanwhile, bool yes) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3")
                                         .arg(QString::fromUtf8(c.name), QString::fromUtf8(what),
                                              yes ? QStringLiteral("yes") : QStringLiteral("no"))))
                << QString::fromUtf8(c.action) << QString::fromUtf8(c.task) << c.coil << c.code << meanwhile
                << yes;
        };
        row("module counts change", CountsChange, true);
        row("module counts change", CountsChange, false);
        row("controller restarts", ControllerRestarts, true);
        row("controller restarts", ControllerRestarts, false);
        row("link drops", LinkDrops, true);
    }
}

void TestCommandQuestions::questionInsideTheTask()
{
    QFETCH(QString, action);
    QFETCH(QString, task);
    QFETCH(int, coil);
    QFETCH(int, code);
    QFETCH(Meanwhile, meanwhile);
    QFETCH(bool, yes);

    FakeLine line;
    makeForm();
    LantrelClient *client = m_manager->client();
    // A restart flag told with the first status block came before the link
    // (the connection's own read takes it): the rows' flag comes after one.
    QSignalSpy statusBlocks(client, &LantrelClient::powerStatusChanged);
    QVERIFY(connectToFake(line));
    waitIdle();
    // The fake reports the line on: the line actions become available.
    QTRY_VERIFY_WITH_TIMEOUT(act(action)->isEnabled(), LongWaitMs);
    // A module added and not yet written: the restart and the read ask too,
    // and a re-read asks whether to drop it.
    quint16 index = 0;
    client->addModule(SECT_ACC, 0x54321, 499, index);
    QVERIFY(client->lineModulesChanged());
    QVERIFY(client->hasUnsentEdits());

    const CommandRequest command{coil, code, code < 0 && coil < 0};
    QSignalSpy stopped(client, &LantrelClient::driverStopped);
    // The fake's log as the question opened and as it closed.
    int openAt = -1;
    int closeAt = -1;
    int questionsAtOpen = 0;
    int questionsAtClose = 0;
    // Only the command's own question, the first box.
    m_boxes.whileOpen = [&]() {
        if (openAt >= 0)
            return;
        openAt = line.fake.logPosition();
        questionsAtOpen = questionBoxes(m_boxes.asked);
        switch (meanwhile) {
        case CountsChange:
            // Kept until the row ends: a read takes the counts of file 8.
            line.fake.overrideRegister(22, quint16(line.fake.lineConfig().SensorCount + 1));
            QVERIFY(line.waitStatusBlocksFrom(openAt, 3));
            break;
        case ControllerRestarts:
            // Its status says it restarted (another client restarted it),
            // until the program clears the flag.
            line.fake.setCoil(10, true);
            QVERIFY(QTest::qWaitFor([&]() { return !line.fake.coil(10); }, LongWaitMs));
            break;
        case LinkDrops:
            line.fake.refuseConnections(600000);
            line.fake.dropConnections();
            QVERIFY(stopped.wait(LongWaitMs));
            break;
        }
        // Whatever was asked for meanwhile had its chance to start.
        QTest::qWait(300);
        questionsAtClose = questionBoxes(m_boxes.asked);
        closeAt = line.fake.logPosition();
    };
    // The command's answer; a re-read's question about the added module
    // after it is answered "Да".
    m_boxes.answers = {yes ? QMessageBox::Yes : QMessageBox::No, QMessageBox::Yes, QMessageBox::Yes,
                       QMessageBox::Yes};
    QVERIFY(statusBlocks.count() > 0 || statusBlocks.wait(LongWaitMs));
    act(action)->trigger();
    QVERIFY(openAt >= 0);
    // Nothing else started, and nothing else asked, while it was open.
    QCOMPARE(questionsAtClose, questionsAtOpen);
    QCOMPARE(ClientTest::configurationReads(line.fake.requestsFrom(openAt, closeAt)), 0);

    if (meanwhile == LinkDrops) {
        const QString words = QStringLiteral("Операция «%1» не выполнена: пока был открыт вопрос, связь с ЦУ-Л "
                                             "потеряна. В ЦУ-Л ничего не передано")
                                  .arg(task);
        const auto told = [&]() {
            int n = 0;
            for (const Question &box : qAsConst(m_boxes.asked))
                n += box.text == words && box.icon == QMessageBox::Critical ? 1 : 0;
            return n;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(told() > 0, qPrintable(m_boxes.texts().join(QStringLiteral("\n---\n"))),
                                  LongWaitMs);
        settle();
        QTest::qWait(200);
        settle();
        QVERIFY2(told() == 1, qPrintable(m_boxes.texts().join(QStringLiteral("\n---\n"))));
        QVERIFY(!client->taskRunning());
        return;
    }

    if (yes) {
        // The command goes first; what waited for it comes after it.
        QVERIFY(QTest::qWaitFor([&]() { return commandPosition(line.fake, command, closeAt) >= 0; }, LongWaitMs));
        const int sent = commandPosition(line.fake, command, closeAt);
        const int firstRead = firstReadFrom(line.fake, closeAt);
        QVERIFY2(firstRead < 0 || firstRead >= sent, qPrintable(QStringLiteral("%1 < %2").arg(firstRead).arg(sent)));
    } else {
        // What waited runs now, and the command never went.
        QVERIFY2(QTest::qWaitFor([&]() { return firstReadFrom(line.fake, closeAt) >= 0; }, LongWaitMs),
                 qPrintable(m_boxes.texts().join(QStringLiteral("\n---\n"))));
        QTest::qWait(300);
        if (!command.read)
            QCOMPARE(commandPosition(line.fake, command, openAt), -1);
    }
    m_boxes.whileOpen = nullptr;
    line.fake.clearRegisterOverride(22);
}

QTEST_MAIN(TestCommandQuestions)
#include "tst_commandquestions.moc"
