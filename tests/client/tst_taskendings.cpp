// Each task ends once, in words that are true: a lost link is told in one
// box with what it cut short, a failure with the reason of its own request,
// never with that of a request no task made; the end of the addressing mode
// that cannot restart the controller says that it stays in that mode; and
// edits kept across a reconnect go to the controller before its flash or
// its modules are given the configuration.

#include "clienttestsupport.h"
#include "interactionsconfigmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;

using Call = std::function<void(LantrelClient &)>;
Q_DECLARE_METATYPE(Call)

namespace {

struct Said
{
    QStringList errors;
    QStringList log;

    explicit Said(LantrelClient &client)
    {
        QObject::connect(&client, &LantrelClient::clientError, [this](const QString &t) { errors << t; });
        QObject::connect(&client, &LantrelClient::writeToLog, [this](const QString &t) { log << t; });
    }
};

} // namespace

class TestTaskEndings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lostLinkIsOneBox_data();
    void lostLinkIsOneBox();
    void failureOfNoTaskIsNoReason();
    void leavingAddressingModeSaysItStays_data();
    void leavingAddressingModeSaysItStays();
    void keptEditsGoFirst_data();
    void keptEditsGoFirst();

private:
    QTemporaryDir m_dir;
};

void TestTaskEndings::initTestCase()
{
    setUpQuietEnvironment(m_dir, this);
    LantrelProtocol::registerMetaTypes();
    appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), 300);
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

// The shut-down ends the addressing mode with a restart. When the controller
// refuses it, or does not answer, the words say that it stays in the mode
// and what to do.
void TestTaskEndings::leavingAddressingModeSaysItStays_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("restart refused") << false;
    QTest::newRow("restart unanswered") << true;
}

void TestTaskEndings::leavingAddressingModeSaysItStays()
{
    QFETCH(bool, silent);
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

    const QString stays = QStringLiteral("ЦУ-Л остался в режиме конфигурирования линии и не опрашивает модули. "
                                         "Перезапустите ЦУ-Л");
    // Unanswered, the link goes: the words go with its loss, in its one box.
    const QStringList told = silent ? c.client.linkLossEffects() : said.errors;
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(QStringLiteral("Ошибка выполнения команды перезапуска ЦУ-Л. Причина: ")),
             qPrintable(told.first()));
    QVERIFY2(told.first().contains(stays), qPrintable(told.first()));
    if (silent)
        QCOMPARE(said.errors, QStringList());
    QVERIFY(!c.client.hasDriver());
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
    InteractionsConfigModel *interactions = c.client.interactionsConfigModel();
    InteractionRecord edited = interactions->interactionAt(0);
    edited.function = edited.function == 255 ? 0 : 255;
    QVERIFY(interactions->updateInteraction(0, edited));

    c.client.shutdownDriver();
    QSignalSpy connected(&c.client, &LantrelClient::deviceConnected);
    c.client.connectToDevice(0, QStringLiteral("127.0.0.1"), LineAddress);
    QVERIFY(connected.wait(LongWaitMs));
    QVERIFY(c.client.hasUnsentEdits());

    c.fake.clearLog();
    c.fake.clearCommands();
    call(c.client);
    QVERIFY(waitFor([&]() { return !c.fake.commands().isEmpty(); }, LongWaitMs));
    QCOMPARE(c.fake.commands().first().code, code);
    QCOMPARE(c.fake.requests(21).size(), 126);
    QCOMPARE(int(c.fake.interactions().at(0).DestFunc), int(edited.function));
}

QTEST_GUILESS_MAIN(TestTaskEndings)
#include "tst_taskendings.moc"
