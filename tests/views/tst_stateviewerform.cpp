// State window: the command panel's enable rules and the module texts as
// tables; the window offline; against the fake line controller with
// monitoring on: the controller panel following the fake and its values after
// each kind of loss, commands of every kind to one module, a group and all
// modules as the fake receives them, the command target after the tables are
// read again, group sizes that never wrap, and a lost link.

#include "commandpanelrules.h"
#include "controllerconfigmodel.h"
#include "fakemodulestates.h"
#include "flagsviewerwidget.h"
#include "lantrelclient.h"
#include "linemodulesmodel.h"
#include "modulestatetext.h"
#include "stateviewerform.h"
#include "windowtestsupport.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using namespace LantrelProtocol;
using FakeModuleStates::Sensor;

// Registers both types with the meta-type system so they can be used as QTest data columns and
// fetched with QFETCH.
Q_DECLARE_METATYPE(CommandPanelState)
Q_DECLARE_METATYPE(LineModuleRecord)

namespace {

// The generated configuration: sensors at addresses 1-24 (table index =
// address - 1), I/O modules at 201-206 with loop 1 in alarm mode and loop 2
// in mode (index mod 4), line-protection modules at 301-303.
constexpr int SensorCount = 24;
// Counts given to the generated configuration; they also give the last addresses that
// waitForStates checks, 200 + 6 = 206 and 300 + 3 = 303.
constexpr int IoCount = 6;
constexpr int ScpCount = 3;

// Whole label texts: the tests compare lblConnStatus with these exactly, not by part.
const QString Connected = QStringLiteral("<p><b>Подключен к ЦУ-Л</b></p>");
const QString NoLink = QStringLiteral("<p style=\"color:red\"><b>Нет связи с ЦУ-Л</b></p>");

// The window as the user sees it.
struct Window
{
    // Each Window owns its own top-level form, destroyed with the struct; a Window that is never
    // shown is still built, which lets tests read the texts a newly opened window starts with.
    std::unique_ptr<StateViewerForm> form {new StateViewerForm(nullptr, Qt::Window)};

    // Returns whether the window got exposed; callers wrap it in QVERIFY.
    bool show()
    {
        form->show();
        return QTest::qWaitForWindowExposed(form.get());
    }
    // Finds a widget by object name; a missing one ends the whole run through qFatal.
    template <typename T> T *get(const char *name) const
    {
        T *w = form->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QString text(const char *label) const { return get<QLabel>(label)->text(); }
    QGroupBox *panel() const { return get<QGroupBox>("gbControls"); }
    // Cell index is address minus 1: address 202 clicks cell 201 of the flags grid.
    void selectAddress(int address) const
    {
        auto *grid = get<FlagsViewerWidget>("wgtFlagsViewer");
        QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier,
                          grid->cellRect(address - 1).center().toPoint());
    }
    void click(const char *name) const
    {
        // A radio button takes clicks on its mark and text only.
        auto *button = get<QAbstractButton>(name);
        // Eight pixels from the left edge at mid-height lands on a radio button's mark; other
        // buttons are clicked in their centre.
        const QPoint at = qobject_cast<QRadioButton *>(button) ? QPoint(8, button->height() / 2)
                                                                : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
    }
};

// A module record at line address 7 with both loops in mode 1; the tests vary only the type, state
// flags and the three status bytes, plus a few fields they set afterwards.
LineModuleRecord record(int type, uint flags, int s0 = 0, int s1 = 0, int s2 = 0)
{
    LineModuleRecord r;
    r.lineAddress = 7;
    r.deviceType = quint8(type);
    r.stateFlags = flags;
    r.status0 = quint8(s0);
    r.status1 = quint8(s1);
    r.status2 = quint8(s2);
    r.loop1Mode = 1;
    r.loop2Mode = 1;
    return r;
}

// The controller reports relay 1 on, `faults` in its status byte 3, a
// leaking line that is on, and its line voltage and currents.
Status_Line_t setFaultyStatus(FakeController &fake, quint8 faults)
{
    // Status byte 2 set to 0x01 shows relay 1 on; byte 3 carries the given controller faults.
    Status_Device_t controller;
    controller.Status2 = 0x01;
    controller.Status3 = faults;
    fake.setControllerStatus(controller);
    Feature_Device_t power;
    // Shown as "23,5 В." with the Russian locale; IddSens 150 as "150 мА." and IddLin 2 as "2
    // мА.".
    power.VddLin = 23460;
    power.IddSens = 150;
    power.IddLin = 2;
    fake.setPowerStatus(power);
    Status_Line_t line;
    line.Flags = 1;
    line.State = LN_ONN;
    // A line fault shown as "утечка на линии" in controllerPanelFollowsFake.
    line.Faults = 0x10;
    fake.setLineStatus(line);
    // Returned so a caller can change the state or faults and send the line status again.
    return line;
}

} // namespace

// The tests share one PublishedClient, made once in initTestCase, and run in the order declared:
// the table and offline tests need no link, connectWithModuleStates makes the link and module
// states that the later tests use, and tests that change the fake or the settings put them back
// before they end.
class TestStateViewerForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandPanelRules_data();
    void commandPanelRules();
    void moduleTexts_data();
    void moduleTexts();
    void offline();
    void geometry_data();
    void geometry();
    void connectWithModuleStates();
    void controllerPanelFollowsFake();
    void valuesAfterLoss_data();
    void valuesAfterLoss();
    void idleControllerAfterNewLink();
    void moduleDetails();
    void commands_data();
    void commands();
    void targetAfterReread();
    void commandRefusedWhenModuleGone();
    void groupSizeNeverWraps();
    void lostLink();

private:
    bool readConfiguration();
    bool waitForStates();
    bool reconnect();

    QTemporaryDir m_dir;
    std::unique_ptr<WindowTest::PublishedClient> m_rig;
};

void TestStateViewerForm::initTestCase()
{
    ClientTest::setUpQuietEnvironment(m_dir, this);
    // Set and synced before the client is made, so the driver that connects later runs with
    // monitoring on.
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), true);
    appSettings->sync();
    m_rig.reset(new WindowTest::PublishedClient);
}

bool TestStateViewerForm::readConfiguration()
{
    // True once the client reports a new dataset, false if none comes within LongWaitMs.
    QSignalSpy done(&m_rig->client, &LantrelClient::datasetChanged);
    m_rig->client.readConfiguration();
    return done.wait(ClientTest::LongWaitMs);
}

// Monitoring has delivered a state for every module of the generated
// configuration.
bool TestStateViewerForm::waitForStates()
{
    // Checks the first and last address of each kind of module (1 and 24, 201 and 206, 301 and
    // 303); zero state flags mean no state has come for that module yet.
    LineModulesModel *model = m_rig->client.lineModulesModel();
    return ClientTest::waitFor([model]() {
        for (int a : {1, SensorCount, 201, 200 + IoCount, 301, 300 + ScpCount})
            if (model->moduleAt(quint16(a)).stateFlags == 0)
                return false;
        return true;
    });
}

// A new driver, which takes the driver settings as they are now.
bool TestStateViewerForm::reconnect()
{
    // The old driver goes first so the new one reads the settings as they are now, such as a
    // BusyTimeLimit just written; the configuration is then read again.
    m_rig->client.shutdownDriver();
    return ClientTest::connectClient(m_rig->client) && readConfiguration();
}

// ---------------------------------------------------------------------------
// Tables

void TestStateViewerForm::commandPanelRules_data()
{
    QTest::addColumn<CommandPanelState>("state");
    // Names of the true flags, space-separated, in the fixed order of the names list in
    // commandPanelRules.
    QTest::addColumn<QString>("enabled");   // names of what the rules enable
    QTest::addColumn<int>("forcedLoop");

    // A state with modulePresent, online, lineOn and commandsAllowed true; actionsEnabled keeps
    // the default of CommandPanelState.
    auto st = [](int page, int mode, int n, int left, QSet<int> loops = {}) {
        CommandPanelState s;
        s.modulePresent = s.online = s.lineOn = s.commandsAllowed = true;
        s.page = page;
        s.targetMode = mode;
        s.groupSize = n;
        s.modulesLeft = left;
        s.alarmLoops = loops;
        return s;
    };
    // Copies the state and clears one flag through a pointer to member, e.g. without(single,
    // &CommandPanelState::online).
    auto without = [](CommandPanelState s, bool CommandPanelState::*flag) {
        s.*flag = false;
        return s;
    };
    // A sensor page, a single selected module, a group of 1 and 10 modules left.
    const CommandPanelState single = st(SensorPage, SelectedModule, 1, 10);

    QTest::newRow("sensor, selected") << single << "visible enabled choices sensor" << -1;
    // With no module the panel is hidden, while the rules still report it enabled with its
    // choices.
    QTest::newRow("no module") << without(single, &CommandPanelState::modulePresent)
                               << "enabled choices sensor" << -1;
    QTest::newRow("offline") << without(single, &CommandPanelState::online) << "visible choices sensor" << -1;
    QTest::newRow("line off") << without(single, &CommandPanelState::lineOn) << "visible choices sensor" << -1;
    QTest::newRow("task runs") << without(single, &CommandPanelState::actionsEnabled)
                               << "visible choices sensor" << -1;
    QTest::newRow("state refuses") << without(single, &CommandPanelState::commandsAllowed)
                                   << "visible choices sensor" << -1;
    // A group of 250 keeps the sensor commands when 300 are left; 251 loses them, as do 4 with
    // only 3 left and 1 with none left, while the count stays editable.
    QTest::newRow("sensor, group 250 of 300") << st(SensorPage, ModuleGroup, 250, 300)
                                              << "visible enabled count choices sensor" << -1;
    QTest::newRow("sensor, group 251") << st(SensorPage, ModuleGroup, 251, 400)
                                       << "visible enabled count choices" << -1;
    QTest::newRow("sensor, group past the last") << st(SensorPage, ModuleGroup, 4, 3)
                                                 << "visible enabled count choices" << -1;
    QTest::newRow("sensor, group, none left") << st(SensorPage, ModuleGroup, 1, 0)
                                              << "visible enabled count choices" << -1;
    // All sensors: commands open and the group count closed.
    QTest::newRow("sensor, all") << st(SensorPage, AllModules, 300, 0) << "visible enabled choices sensor" << -1;
    // Both loops in alarm mode open the loop choice and arming; with only loop 2, arming stays but
    // the loop is forced to 2; with none, arming closes.
    QTest::newRow("i/o, selected, both loops") << st(IoModulePage, SelectedModule, 1, 5, {1, 2})
                                               << "visible enabled choices loop arm relay disable" << -1;
    QTest::newRow("i/o, selected, loop 2") << st(IoModulePage, SelectedModule, 1, 5, {2})
                                           << "visible enabled choices arm relay disable" << 2;
    QTest::newRow("i/o, selected, no alarm loop") << st(IoModulePage, SelectedModule, 1, 5)
                                                  << "visible enabled choices relay disable" << -1;
    // An I/O group of 25 keeps relay and disable; 26 keeps only disable; a group past the last
    // keeps none.
    QTest::newRow("i/o, group 25") << st(IoModulePage, ModuleGroup, 25, 25, {1, 2})
                                   << "visible enabled count choices relay disable" << -1;
    QTest::newRow("i/o, group 26") << st(IoModulePage, ModuleGroup, 26, 90)
                                   << "visible enabled count choices disable" << -1;
    QTest::newRow("i/o, group past the last") << st(IoModulePage, ModuleGroup, 3, 2)
                                              << "visible enabled count choices" << -1;
    // All I/O modules: arming and disable, no relay, and the loop forced to 0.
    QTest::newRow("i/o, all") << st(IoModulePage, AllModules, 1, 5) << "visible enabled choices arm disable" << 0;
    // A protection module opens the panel and none of the sensor or I/O commands.
    QTest::newRow("protection") << st(ScpModulePage, SelectedModule, 1, 1) << "visible enabled" << -1;
}

void TestStateViewerForm::commandPanelRules()
{
    QFETCH(CommandPanelState, state);
    QFETCH(QString, enabled);
    QFETCH(int, forcedLoop);

    // Joins the names of the true flags into one string, so a failure shows which flag differs by
    // name.
    const CommandPanelEnables e = commandPanelEnables(state);
    QStringList got;
    const QList<QPair<const char *, bool>> names = {
        {"visible", e.panelVisible}, {"enabled", e.panelEnabled}, {"count", e.groupSizeEnabled},
        {"choices", e.targetChoicesEnabled}, {"sensor", e.sensorCommands}, {"loop", e.loopChoiceEnabled},
        {"arm", e.ioArming}, {"relay", e.ioRelay}, {"disable", e.ioDisable}};
    for (const auto &n : names)
        if (n.second)
            got << QLatin1String(n.first);
    QCOMPARE(got.join(QLatin1Char(' ')), enabled);
    QCOMPARE(e.forcedLoop, forcedLoop);
}

void TestStateViewerForm::moduleTexts_data()
{
    // The Russian locale gives the decimal comma in the expected texts, e.g. "23,50".
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTest::addColumn<LineModuleRecord>("module");
    QTest::addColumn<QString>("state");      // the lines between the heading and </p>
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("faults");     // the lines, "-" for no fault text

    // Each item starts with a non-breaking space and a bullet and ends with a line break; red
    // wraps the text in a red span.
    const QString dot = QStringLiteral("&nbsp;&#9679; ");
    auto plain = [dot](const char *t) { return dot + QString::fromUtf8(t) + QStringLiteral("<br/>"); };
    auto red = [dot](const char *t) {
        return dot + QStringLiteral("<span style=\"color:red\">") + QString::fromUtf8(t)
               + QStringLiteral("</span><br/>");
    };
    // Closes the state paragraph and opens the voltages one, so protection rows carry both inside
    // the state text.
    const QString volts = QStringLiteral("</p><p><u>Напряжения:</u><br/>") + plain("на входе 23,50 В.")
                          + plain("на выходе 0,90 В.");

    // No state flags: the state is unknown and commands are refused.
    QTest::newRow("no state") << record(4, 0) << plain("неизвестно") << false << "-";
    QTest::newRow("no link") << record(3, 0x402, 0x01) << red("нет связи") << false << "-";
    QTest::newRow("switched off") << record(2, 0x104, 0, 0x01) << red("отключен") << false << "-";
    QTest::newRow("changed and added") << record(4, 0x110, 0, 0x60) << red("изменён") + red("добавлен") << false
                                       << "-";
    QTest::newRow("excluded") << record(4, 0x108, 0, 0x04) << red("исключён") << false << "-";
    // A fault leaves commands allowed and lists two fault lines under their own heading.
    QTest::newRow("sensor fault") << record(4, 0x120, 0x20, 0x02, 0x0C) << red("неисправность") << true
                                  << red("ИК-канал неисправен") + red("виброканал неисправен");
    // A fault with no fault bit set says so under its heading.
    const QString noDetail = plain("модуль не сообщил подробностей");
    // The same fault flag with no fault bits in the status bytes gives the no-detail line instead
    // of an empty list.
    QTest::newRow("sensor fault, no detail") << record(3, 0x120, 0x20) << red("неисправность") << true << noDetail;
    QTest::newRow("sensor normal") << record(4, 0x100, 0, 0x02) << plain("норма") << true << "-";
    QTest::newRow("sensor disarmed") << record(4, 0x540, 0x04) << plain("снят с охраны") << true << "-";
    QTest::newRow("infrared sensor alarm")
        << record(3, 0x400, 0x0C, 0x02) << red("тревога") + QStringLiteral(
               "&nbsp;&nbsp;&#9679; <span style=\"color:red\">сработка ВК</span><br/>"
               "&nbsp;&nbsp;&#9679; <span style=\"color:red\">сработка ИК</span><br/>")
        << true << "-";
    QTest::newRow("vibration sensor alarm") << record(4, 0x400, 0x0C, 0x02) << red("тревога") << true << "-";

    LineModuleRecord io = record(2, 0x40 | 0x1000 | 0x10000 | 0x800);
    QTest::newRow("i/o disarmed open, relay, active")
        << io << plain("шлейф 1 - снят с охраны")
                     + QStringLiteral("&nbsp;&nbsp; <span style=\"color:red\">(обрыв шлейфа)</span><br/>")
                     + plain("реле - включено") + plain("шлейф 2 - активен")
        << true << "-";
    io = record(2, 0x4000 | 0x80 | 0x8000, 0x04, 0, 0x09);
    // Loop mode 0 shows loop 2 as switched off, whatever its state bits say.
    io.loop2Mode = 0;
    QTest::newRow("i/o short, loop 2 off whatever its bits")
        << io << red("шлейф 1 - замыкание") + plain("реле - отключено") + plain("шлейф 2 - отключен") << true
        << red("неисправность, выявленная<br/>программой") + red("ошибка приема данных");
    io = record(2, 0x100 | 0x2000);
    QTest::newRow("i/o normal, open") << io << plain("шлейф 1 - норма") + plain("реле - отключено")
                                                    + red("шлейф 2 - обрыв")
                                      << true << "-";

    LineModuleRecord scp = record(5, 0x20000, 0x80);
    // With the Russian locale 23500 and 900 read "23,50 В." and "0,90 В." in the voltages block.
    scp.inputVoltage = 23500;
    scp.outputVoltage = 900;
    QTest::newRow("protection auto") << scp << plain("режим - «Авто»") + plain("реле включено") + volts << true
                                     << "-";
    // The same record changed step by step: manual mode, then a fault with two fault lines, then
    // the same fault with status2 cleared, which gives the no-detail line.
    scp.status0 = 0x40;
    scp.stateFlags = 0x400;
    QTest::newRow("protection manual") << scp << red("режим - «Ручной»") + red("реле разомкнуто") + volts << true
                                       << "-";
    scp.status0 = 0x08;
    scp.status2 = 0x81;
    scp.stateFlags = 0x420;
    QTest::newRow("protection fault") << scp << red("неисправность") + volts << true
                                      << red("не норма питания") + red("ошибка в программе");
    scp.status2 = 0;
    QTest::newRow("protection fault, no detail") << scp << red("неисправность") + volts << true << noDetail;
}

void TestStateViewerForm::moduleTexts()
{
    QFETCH(LineModuleRecord, module);
    QFETCH(QString, state);
    QFETCH(bool, allowed);
    QFETCH(QString, faults);

    // Starts as the opposite of the expected value, so the check proves that moduleStateHtml
    // writes it.
    bool commandsAllowed = !allowed;
    QCOMPARE(moduleStateHtml(module, &commandsAllowed),
             QStringLiteral("<p><u>Состояние модуля:</u><br/>") + state + QStringLiteral("</p>"));
    QCOMPARE(commandsAllowed, allowed);
    // "-" in the data means moduleFaultsHtml returns an empty string.
    const QString expected = faults == QLatin1String("-")
                                 ? QString()
                                 : QStringLiteral("<p><u>Ошибки модуля:</u><br/>") + faults + QStringLiteral("</p>");
    QCOMPARE(moduleFaultsHtml(module), expected);
}

// ---------------------------------------------------------------------------
// Offline

void TestStateViewerForm::offline()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    LineModuleRecord sensor;
    sensor.lineAddress = 2;
    sensor.deviceType = SECT_ACC;
    sensor.typeName = QStringLiteral("ВТ-Л");
    // The serial shown comes from serialNumberText, "77.24", not from the packed number.
    sensor.serialNumber = (4u << 18) | 77u;
    sensor.serialNumberText = QStringLiteral("77.24");
    // Put straight into the model, with no link, as a module read from a file would be.
    m_rig->client.lineModulesModel()->setModule(sensor);

    Window w;
    QVERIFY(w.show());
    QCOMPARE(w.text("lblConnStatus"), NoLink);
    QCOMPARE(w.text("lblRelay1"), QStringLiteral("<p>?</p>"));
    QCOMPARE(w.text("lblRelay2"), QStringLiteral("<p>?</p>"));
    QCOMPARE(w.text("lblVddLin"), QStringLiteral("?"));
    QCOMPARE(w.text("lblIddSens"), QStringLiteral("?"));
    QCOMPARE(w.text("lblIddLin"), QStringLiteral("?"));
    QVERIFY(w.text("lblLineStatus").contains(QStringLiteral("неизвестно")));
    QVERIFY(w.text("lblLineFaults").isEmpty());
    QVERIFY(w.text("lblControllerFaults").isEmpty());

    // Address 1 is free.
    QCOMPARE(w.text("lblModAddr"), QStringLiteral("1"));
    QCOMPARE(w.text("lblModType"), QStringLiteral("Нет"));
    QVERIFY(!w.get<QWidget>("frameModuleData")->isVisible());
    QVERIFY(!w.panel()->isVisible());

    // A module from a file shows its details; offline it takes no commands.
    w.selectAddress(2);
    QCOMPARE(w.text("lblModType"), QStringLiteral("ВТ-Л"));
    QCOMPARE(w.text("lblSerialNo"), QStringLiteral("77.24"));
    QVERIFY(w.text("lblStatusDetail").contains(QStringLiteral("неизвестно")));
    QVERIFY(w.panel()->isVisible());
    // The module's panel shows, but with no link it stays disabled.
    QVERIFY(!w.panel()->isEnabled());

    // Empties the model again so the hand-made record is not there for the later tests.
    m_rig->client.lineModulesModel()->clear(0);
}

void TestStateViewerForm::geometry_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("restored");
    // "saved" is a marker: that row lets a real window write the value instead of storing the
    // text.
    QTest::newRow("not hexadecimal") << QStringLiteral("zzzz") << false;
    QTest::newRow("not a geometry") << QStringLiteral("ABCD") << false;
    QTest::newRow("saved by the window") << QStringLiteral("saved") << true;
}

void TestStateViewerForm::geometry()
{
    QFETCH(QString, stored);
    QFETCH(bool, restored);
    const QString key = QStringLiteral("StateViewer/Geometry");
    appSettings->remove(key);
    // A window that is never shown gives the size a form opens with when nothing is stored.
    const QSize opening = Window().form->size();
    if (stored == QLatin1String("saved")) {
        Window first;
        QVERIFY(first.show());
        // Resized and closed, the window stores its geometry under the key.
        first.form->resize(700, 420);
        first.form->close();
        stored = appSettings->value(key).toString();
        QVERIFY(!stored.isEmpty());
        QCOMPARE(stored, stored.toUpper());
    } else {
        appSettings->setValue(key, stored);
    }

    Window w;
    // Read without showing, so the stored geometry is applied while the form is built; a value
    // that is not hexadecimal or not a geometry leaves the opening size.
    QCOMPARE(w.form->size(), restored ? QSize(700, 420) : opening);
    // Removed so no later window opens with this geometry.
    appSettings->remove(key);
}

// ---------------------------------------------------------------------------
// Against the fake controller

void TestStateViewerForm::connectWithModuleStates()
{
    FakeController &fake = m_rig->fake;
    fake.loadGeneratedConfiguration(ClientTest::LineAddress, QHostAddress(QStringLiteral("127.0.0.1")),
                                    SensorCount, IoCount, ScpCount);
    // Varied states first, then every sensor armed and the one at index 4 (address 5) in alarm,
    // which moduleDetails reads.
    FakeModuleStates::applyVariedStates(fake);
    for (int i = 0; i < SensorCount; ++i)
        fake.setSensorStatus(i, FakeModuleStates::sensor(Sensor::Armed));
    fake.setSensorStatus(4, FakeModuleStates::sensor(Sensor::Alarm));
    // I/O and protection modules get statuses with no flags set.
    for (int i = 0; i < IoCount; ++i)
        fake.setIoModuleStatus(i, FakeModuleStates::ioModule({}));
    for (int i = 0; i < ScpCount; ++i)
        fake.setScpModuleStatus(i, FakeModuleStates::scpModule({}));
    QVERIFY(ClientTest::listenAndConnect(m_rig->server, m_rig->client));
    QVERIFY(readConfiguration());
    // The later tests need a state for each module, not only the configuration.
    QVERIFY(waitForStates());
}

void TestStateViewerForm::controllerPanelFollowsFake()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    FakeController &fake = m_rig->fake;
    Window w;
    QVERIFY(w.show());
    QCOMPARE(w.text("lblConnStatus"), Connected);
    // Address 2 is a sensor, so the panel shows and, with the line on, is enabled.
    w.selectAddress(2);
    QVERIFY(w.panel()->isEnabled());

    Status_Line_t line = setFaultyStatus(fake, 0x01);

    // Each label is awaited on its own until the new status shows; the exact comparisons after
    // them then read settled texts.
    QVERIFY(ClientTest::waitFor([&w]() { return w.text("lblIddLin") == QStringLiteral("2 мА."); }));
    QVERIFY(ClientTest::waitFor([&w]() { return !w.text("lblLineFaults").isEmpty(); }));
    QVERIFY(ClientTest::waitFor([&w]() { return !w.text("lblControllerFaults").isEmpty(); }));
    QCOMPARE(w.text("lblRelay1"), QStringLiteral("<p style=\"color:red;\">ВКЛ</p>"));
    QCOMPARE(w.text("lblRelay2"), QStringLiteral("<p>ВЫКЛ</p>"));
    QCOMPARE(w.text("lblVddLin"), QStringLiteral("23,5 В."));
    QCOMPARE(w.text("lblIddSens"), QStringLiteral("150 мА."));
    QVERIFY(w.text("lblLineStatus").contains(QStringLiteral("включена, опрос модулей")));
    QVERIFY(w.text("lblLineFaults").contains(QStringLiteral("утечка на линии")));
    QVERIFY(w.text("lblControllerFaults").contains(QStringLiteral("не норма первичного питания")));

    // Only a line that is on takes commands.
    line.State = LN_POW;
    // With the line only powered and not on, the panel disables and the line status says so.
    fake.setLineStatus(line);
    QVERIFY(ClientTest::waitFor([&w]() { return !w.panel()->isEnabled(); }));
    QVERIFY(w.text("lblLineStatus").contains(QStringLiteral("напряжение подано")));
    line.State = LN_ONN;
    line.Faults = 0;
    // Back on and with no line faults: the panel enables and the line fault list empties.
    fake.setLineStatus(line);
    QVERIFY(ClientTest::waitFor([&w]() { return w.panel()->isEnabled(); }));
    QVERIFY(w.text("lblLineFaults").isEmpty());
    // A default controller status has no fault bits, which empties the controller fault label.
    fake.setControllerStatus(Status_Device_t());
    QVERIFY(ClientTest::waitFor([&w]() { return w.text("lblControllerFaults").isEmpty(); }));
}

namespace {
// The three ways the controller's state is lost: its status refused, the connection dropped, or
// the controller no longer answering.
enum Loss { StatusRefused, LinkClosed, ControllerSilent };
}

void TestStateViewerForm::valuesAfterLoss_data()
{
    QTest::addColumn<int>("loss");
    QTest::newRow("status refused") << int(StatusRefused);
    QTest::newRow("link closed") << int(LinkClosed);
    QTest::newRow("controller silent") << int(ControllerSilent);
}

// Once the controller's state is lost, by a refused status or a lost link,
// every value that came from its status reads unknown, in an open window and
// in one opened then, also after a new link until its first status; that
// status shows them all again, unchanged or not.
void TestStateViewerForm::valuesAfterLoss()
{
    QFETCH(int, loss);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Written before reconnect, which makes a driver that reads it.
    appSettings->setValue(QStringLiteral("Driver/BusyTimeLimit"), 500);
    appSettings->sync();
    QVERIFY(reconnect());
    // The tests that follow find the link and the module states as before.
    const auto restore = qScopeGuard([this]() {
        m_rig->fake.clearInjections();
        m_rig->fake.setControllerStatus(Status_Device_t());
        Status_Line_t on;
        on.Flags = 1;
        on.State = LN_ONN;
        m_rig->fake.setLineStatus(on);
        appSettings->remove(QStringLiteral("Driver/BusyTimeLimit"));
        appSettings->remove(QStringLiteral("Driver/ResponseTimeout"));
        appSettings->sync();
        if (!reconnect() || !waitForStates())
            qWarning("the link or the module states did not come back");
    });
    FakeController &fake = m_rig->fake;
    LantrelClient &client = m_rig->client;
    // Sets status byte 3 to 0x03 instead of the 0x01 used in controllerPanelFollowsFake.
    setFaultyStatus(fake, 0x03);

    Window open;
    QVERIFY(open.show());
    open.selectAddress(2);
    // The order matters: the wait below picks relays at 1 and 2, VddLin at 3, IddLin at 5 and the
    // two fault labels at 7 and 8.
    const QStringList labels = {QStringLiteral("lblConnStatus"), QStringLiteral("lblRelay1"),
                                QStringLiteral("lblRelay2"), QStringLiteral("lblVddLin"),
                                QStringLiteral("lblIddSens"), QStringLiteral("lblIddLin"),
                                QStringLiteral("lblLineStatus"), QStringLiteral("lblLineFaults"),
                                QStringLiteral("lblControllerFaults")};
    const auto texts = [&labels](const Window &w) {
        QStringList all;
        for (const QString &name : labels)
            all << w.text(name.toLatin1().constData());
        return all;
    };
    const QString relayOn = QStringLiteral("<p style=\"color:red;\">ВКЛ</p>");
    // Waits until the open window shows the whole faulty status and an enabled panel.
    QVERIFY(ClientTest::waitFor([&]() {
        const QStringList shown = texts(open);
        return shown.at(1) == relayOn && shown.at(2) == relayOn && shown.at(3) == QStringLiteral("23,5 В.")
               && shown.at(5) == QStringLiteral("2 мА.") && !shown.at(7).isEmpty() && !shown.at(8).isEmpty()
               && open.panel()->isEnabled();
    }));
    // The texts of the known status; the same status must bring back exactly these at the end.
    const QStringList known = texts(open);

    // The paragraph a list shows when its state is unknown, under the given heading.
    const auto item = [](const QString &heading) {
        return QStringLiteral("<p><u>%1</u><br/>&nbsp;&#9679; неизвестно<br/></p>").arg(heading);
    };
    const QString unknownRelay = QStringLiteral("<p>?</p>");
    const QString unknownValue = QStringLiteral("?");
    // Connected, without a status.
    const QStringList unknown = {Connected, unknownRelay, unknownRelay, unknownValue, unknownValue, unknownValue,
                                 item(QStringLiteral("Состояние линии:")),
                                 item(QStringLiteral("Ошибки работы линии:")), item(QStringLiteral("Ошибки ЦУ-Л:"))};
    // Without a link: no fault is listed.
    const QStringList offline = {NoLink, unknownRelay, unknownRelay, unknownValue, unknownValue, unknownValue,
                                 item(QStringLiteral("Состояние линии:")), QString(), QString()};

    FakeInjection refused = FakeInjection::exception(6, 3, -1);
    refused.address = 22;
    if (loss == StatusRefused) {
        fake.addInjection(refused);
    } else {
        // The link is lost either by dropping the connections or by a fake that stays silent; both
        // must end in deviceDisconnected.
        QSignalSpy lost(&client, &LantrelClient::deviceDisconnected);
        if (loss == LinkClosed)
            fake.dropConnections();
        else
            fake.addInjection(FakeInjection::make(FakeInjection::Silence, -1, -1));
        QVERIFY(lost.wait(ClientTest::LongWaitMs));
    }
    const QStringList lost = loss == StatusRefused ? unknown : offline;
    QVERIFY(ClientTest::waitFor([&]() { return texts(open) == lost; }));
    // With the status unknown the panel stays disabled.
    QVERIFY(!open.panel()->isEnabled());
    {
        Window opened;
        // A window opened after the loss shows the same unknown values from the start.
        QCOMPARE(texts(opened), lost);
    }

    if (loss != StatusRefused) {
        // A new link whose controller does not give its status yet shows
        // nothing of the old one's.
        QVERIFY(ClientTest::waitFor([&client]() { return !client.hasDriver(); }));
        fake.clearInjections();
        fake.addInjection(refused);
        // Clears the log so the requests checked below come only from the new link.
        fake.clearLog();
        QVERIFY(ClientTest::connectClient(client));
        // The new link has asked for the refused status, yet nothing of the old link's status
        // comes back.
        QVERIFY(ClientTest::waitFor([&fake]() {
            for (const FakeRequest &r : fake.requests(3))
                if (r.address == 22)
                    return true;
            return false;
        }));
        QCOMPARE(texts(open), unknown);
        Window opened;
        QCOMPARE(texts(opened), unknown);
        QVERIFY(!open.panel()->isEnabled());
    }

    // The controller's own status did not change meanwhile.
    Window opened;
    fake.clearInjections();
    // The status is the same as before the loss, and both windows must show it again.
    QVERIFY(ClientTest::waitFor([&]() { return texts(open) == known && texts(opened) == known; }));
    QVERIFY(ClientTest::waitFor([&open]() { return open.panel()->isEnabled(); }));
}

// A new link to a controller whose status is all zero (a line not active,
// no relay on, nothing measured) shows that status, not "unknown".
void TestStateViewerForm::idleControllerAfterNewLink()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    FakeController &fake = m_rig->fake;
    const auto restore = qScopeGuard([this]() {
        Status_Line_t on;
        on.Flags = 1;
        on.State = LN_ONN;
        m_rig->fake.setLineStatus(on);
        if (!reconnect() || !waitForStates())
            qWarning("the link or the module states did not come back");
    });
    Window w;
    QVERIFY(w.show());
    // All-zero statuses are set before the reconnect, so the new link's first status is the
    // all-zero one.
    fake.setControllerStatus(Status_Device_t());
    fake.setPowerStatus(Feature_Device_t());
    fake.setLineStatus(Status_Line_t());
    QVERIFY(reconnect());
    // An all-zero line status reads "не активна", relays "ВЫКЛ", voltage "0,0 В." and current "0
    // мА.", not the unknown texts.
    QVERIFY(ClientTest::waitFor([&w]() { return w.text("lblLineStatus").contains(QStringLiteral("не активна")); }));
    QCOMPARE(w.text("lblConnStatus"), Connected);
    QCOMPARE(w.text("lblRelay1"), QStringLiteral("<p>ВЫКЛ</p>"));
    QCOMPARE(w.text("lblVddLin"), QStringLiteral("0,0 В."));
    QCOMPARE(w.text("lblIddSens"), QStringLiteral("0 мА."));
    QVERIFY(w.text("lblControllerFaults").isEmpty());
}

void TestStateViewerForm::moduleDetails()
{
    Window w;
    QVERIFY(w.show());
    // Address 5 is the sensor set in alarm in connectWithModuleStates.
    w.selectAddress(5);
    QCOMPARE(w.text("lblModAddr"), QStringLiteral("5"));
    QCOMPARE(w.text("lblModType"), QStringLiteral("ВС-Л"));
    QVERIFY(w.text("lblStatusDetail").contains(QStringLiteral("сработка ВК")));
    QCOMPARE(w.get<QStackedWidget>("stackedWidget")->currentIndex(), int(SensorPage));

    // The state follows the fake: the alarm ends.
    m_rig->fake.setSensorStatus(4, FakeModuleStates::sensor(Sensor::Armed));
    // Once the fake arms it again, the text follows without selecting the cell again.
    QVERIFY(ClientTest::waitFor([&w]() { return w.text("lblStatusDetail").contains(QStringLiteral("норма")); }));

    // Loop 2's mode follows the table index modulo 4: 202 is index 1, mode 1, "норма"; 201 is
    // index 0, mode 0, "отключен".
    w.selectAddress(202);
    QCOMPARE(w.get<QStackedWidget>("stackedWidget")->currentIndex(), int(IoModulePage));
    QVERIFY(w.text("lblStatusDetail").contains(QStringLiteral("шлейф 2 - норма")));
    w.selectAddress(201);
    QVERIFY(w.text("lblStatusDetail").contains(QStringLiteral("шлейф 2 - отключен")));
    w.selectAddress(302);
    QCOMPARE(w.get<QStackedWidget>("stackedWidget")->currentIndex(), int(ScpModulePage));
    // 302 is a protection module, shown with its input voltage.
    QVERIFY(w.text("lblStatusDetail").contains(QStringLiteral("на входе 23,50 В.")));

    // No module is configured at 400, so the frame and the panel hide.
    w.selectAddress(400);
    QCOMPARE(w.text("lblModType"), QStringLiteral("Нет"));
    QVERIFY(!w.panel()->isVisible());
    QVERIFY(!w.get<QWidget>("frameModuleData")->isVisible());
}

void TestStateViewerForm::commands_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("target");    // the radio button chosen before the module
    QTest::addColumn<int>("groupSize");
    QTest::addColumn<int>("loop");          // cbLoop's item data, -1 as it is
    QTest::addColumn<QString>("button");
    // Code, first and count as in "12 20 5": arm a group of 5 from sensor 20, the five sensors 20
    // to 24.
    QTest::addColumn<QString>("command");   // code, first, count as the fake saw them

    const QString single = QStringLiteral("rbSingleModule");
    const QString group = QStringLiteral("rbGroupModule");
    const QString all = QStringLiteral("rbAllModule");
    // For one sensor the first parameter is the table position plus one: address 2 at index 1
    // gives 2.
    QTest::newRow("arm one sensor") << 2 << single << 1 << -1 << "btnArmSensor" << QStringLiteral("12 2 1");
    QTest::newRow("disarm a sensor group") << 4 << group << 5 << -1 << "btnDisarmSensor" << QStringLiteral("13 4 5");
    QTest::newRow("arm a group to the last sensor")
        << 20 << group << 5 << -1 << "btnArmSensor" << QStringLiteral("12 20 5");
    // All modules are sent as first 0 and count 0, whatever the selected module.
    QTest::newRow("arm all sensors") << 2 << all << 1 << -1 << "btnArmSensor" << QStringLiteral("12 0 0");
    QTest::newRow("disarm all sensors") << 3 << all << 1 << -1 << "btnDisarmSensor" << QStringLiteral("13 0 0");
    QTest::newRow("disable one sensor") << 2 << single << 1 << -1 << "btnDisableSensor" << QStringLiteral("32 2 1");
    QTest::newRow("disable a sensor group") << 10 << group << 3 << -1 << "btnDisableSensor"
                                            << QStringLiteral("32 10 3");
    QTest::newRow("disable all sensors") << 2 << all << 1 << -1 << "btnDisableSensor" << QStringLiteral("32 0 0");
    // 201 has only loop 1 in alarm mode, so the command carries loop 1 with no choice made.
    QTest::newRow("arm the one alarm loop") << 201 << single << 1 << -1 << "btnArmIoModule"
                                            << QStringLiteral("14 1 1");
    // Loop data 0 means both loops; 202 is I/O module 2.
    QTest::newRow("disarm both loops") << 202 << single << 1 << 0 << "btnDisarmIoModule" << QStringLiteral("15 2 0");
    QTest::newRow("arm loop 2") << 206 << single << 1 << 2 << "btnArmIoModule" << QStringLiteral("14 6 2");
    QTest::newRow("arm all i/o modules") << 202 << all << 1 << -1 << "btnArmIoModule" << QStringLiteral("14 0 0");
    QTest::newRow("relay on, one") << 203 << single << 1 << -1 << "btnRelayOn" << QStringLiteral("16 3 1");
    QTest::newRow("relay off, group") << 201 << group << 4 << -1 << "btnRelayOff" << QStringLiteral("17 1 4");
    // Disable sends the line address 202 instead of the module's number in its table.
    QTest::newRow("disable an i/o group") << 202 << group << 2 << -1 << "btnDisableIoModule"
                                          << QStringLiteral("32 202 2");
    QTest::newRow("disable all i/o modules") << 204 << all << 1 << -1 << "btnDisableIoModule"
                                             << QStringLiteral("32 0 0");
    QTest::newRow("protection automatic") << 302 << single << 1 << -1 << "btnScpOn" << QStringLiteral("28 2 1");
    // A protection group is sent with a count of 1 whatever the spin box holds.
    QTest::newRow("protection off, group forced to one")
        << 303 << group << 3 << -1 << "btnScpOff" << QStringLiteral("29 3 1");
}

void TestStateViewerForm::commands()
{
    QFETCH(int, address);
    QFETCH(QString, target);
    QFETCH(int, groupSize);
    QFETCH(int, loop);
    QFETCH(QString, button);
    QFETCH(QString, command);

    Window w;
    QVERIFY(w.show());
    // Choose the target on a sensor, where every choice is open.
    w.selectAddress(1);
    w.click(target.toLatin1().constData());
    w.get<QSpinBox>("edtModuleCount")->setValue(groupSize);
    w.selectAddress(address);
    if (loop >= 0) {
        auto *loops = w.get<QComboBox>("cbLoop");
        QVERIFY(loops->isEnabled());
        // Picks the combo item whose data is the loop number.
        loops->setCurrentIndex(loops->findData(loop));
    }
    auto *b = w.get<QPushButton>(button.toLatin1().constData());
    QVERIFY(w.panel()->isEnabled());
    QVERIFY2(b->isEnabled(), qPrintable(button));

    FakeController &fake = m_rig->fake;
    // Emptied so the one command of this click is the only one seen.
    fake.clearCommands();
    QSignalSpy finished(&m_rig->client, &LantrelClient::taskCompleted);
    w.click(button.toLatin1().constData());
    QVERIFY(finished.wait(ClientTest::LongWaitMs));

    const QList<FakeCommand> seen = fake.commands();
    QCOMPARE(seen.size(), 1);
    const FakeCommand &c = seen.first();
    QCOMPARE(QStringLiteral("%1 %2 %3").arg(c.code).arg(c.param1).arg(c.param2), command);
}

void TestStateViewerForm::targetAfterReread()
{
    // Sensors at addresses 10 and 1 change places in the controller's table.
    FakeController &fake = m_rig->fake;
    // Swaps records 0 and 9 in each of these files, which puts the sensor at address 10 at index 0
    // and the one at address 1 at index 9.
    for (int file : {10, 13, 9}) {
        const QByteArray first = fake.recordBytes(file, 0);
        fake.setRecordBytes(file, 0, fake.recordBytes(file, 9));
        fake.setRecordBytes(file, 9, first);
    }

    Window w;
    QVERIFY(w.show());
    // Address 10 is selected before the tables are read again.
    w.selectAddress(10);
    QVERIFY(readConfiguration());
    QVERIFY(ClientTest::waitFor([&w]() { return w.panel()->isEnabled(); }));

    fake.clearCommands();
    QSignalSpy finished(&m_rig->client, &LantrelClient::taskCompleted);
    w.click("btnArmSensor");
    QVERIFY(finished.wait(ClientTest::LongWaitMs));
    QCOMPARE(fake.commands().size(), 1);
    QCOMPARE(fake.commands().first().code, int(SEQRE_REM_SECT));
    // The command follows the new table: address 10 now sits at index 0, so its first parameter is
    // 1, not 10.
    QCOMPARE(fake.commands().first().param1, 1);

    // And back, for the tests after this one.
    for (int file : {10, 13, 9}) {
        const QByteArray first = fake.recordBytes(file, 0);
        fake.setRecordBytes(file, 0, fake.recordBytes(file, 9));
        fake.setRecordBytes(file, 9, first);
    }
    QVERIFY(readConfiguration());
    QVERIFY(waitForStates());
}

void TestStateViewerForm::commandRefusedWhenModuleGone()
{
    Window w;
    QVERIFY(w.show());
    w.selectAddress(12);
    QVERIFY(w.panel()->isEnabled());

    // The module leaves the tables before the window hears of it: the
    // command must not go to whatever module now has its place.
    LineModulesModel *model = m_rig->client.lineModulesModel();
    {
        // Blocks the model's signals, so the window keeps showing address 12 after its module is
        // removed.
        const QSignalBlocker quiet(model);
        // Index 11 is the sensor at address 12.
        model->removeModule(11);
    }
    WindowTest::MessageBoxRecorder boxes;
    QSignalSpy started(&m_rig->client, &LantrelClient::taskStarted);
    w.click("btnArmSensor");

    // No task starts; one warning naming address 12 is shown instead, and the window then shows
    // the address as empty.
    QCOMPARE(started.count(), 0);
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked.first().icon, QMessageBox::Warning);
    QVERIFY(boxes.asked.first().text.contains(QStringLiteral("12")));
    QCOMPARE(w.text("lblModType"), QStringLiteral("Нет"));
    QVERIFY(!w.panel()->isVisible());

    // Reading the configuration again brings the removed module back for the later tests.
    QVERIFY(readConfiguration());
    QVERIFY(waitForStates());
}

void TestStateViewerForm::groupSizeNeverWraps()
{
    Window w;
    QVERIFY(w.show());
    auto *count = w.get<QSpinBox>("edtModuleCount");
    auto *arm = w.get<QPushButton>("btnArmSensor");
    w.click("rbGroupModule");

    // Sensor 22 of 24: three to the end of the table.
    w.selectAddress(22);
    // From sensor 22, a group of 3 reaches the last of the 24 sensors; 4 would pass it and closes
    // the command.
    count->setValue(3);
    QVERIFY(arm->isEnabled());
    count->setValue(4);
    QVERIFY(!arm->isEnabled());

    // Counts that lag behind the tables leave no module for a group, not
    // 65 thousand of them.
    ControllerConfigModel *controller = m_rig->client.controllerConfigModel();
    const Konfig_Line_t saved = controller->lineConfig;
    Konfig_Line_t lagging = saved;
    lagging.SensorCount = 5;
    // The line configuration now counts 5 sensors while address 11 stays in the tables, so a group
    // has no module left; a single module is still allowed.
    controller->setLineConfig(lagging);
    w.selectAddress(11);
    count->setValue(1);
    QVERIFY(!arm->isEnabled());
    w.click("rbSingleModule");
    QVERIFY(arm->isEnabled());
    // Restores the line configuration for the later tests.
    controller->setLineConfig(saved);
}

void TestStateViewerForm::lostLink()
{
    Window w;
    QVERIFY(w.show());
    w.selectAddress(2);
    QVERIFY(w.panel()->isEnabled());

    QSignalSpy lost(&m_rig->client, &LantrelClient::deviceDisconnected);
    m_rig->fake.dropConnections();
    QVERIFY(lost.wait(ClientTest::LongWaitMs));
    // The lost link disables the panel and resets the connection and relay texts.
    QVERIFY(!w.panel()->isEnabled());
    QCOMPARE(w.text("lblConnStatus"), NoLink);
    QCOMPARE(w.text("lblRelay1"), QStringLiteral("<p>?</p>"));

    // A window opened while a new link is being made is not connected yet,
    // although the client holds a driver and the last line status said "on".
    QVERIFY(ClientTest::waitFor([this]() { return !m_rig->client.hasDriver(); }));
    QSignalSpy connected(&m_rig->client, &LantrelClient::deviceConnected);
    // The client holds a driver at once, before the link is made.
    m_rig->client.connectToDevice(0, QStringLiteral("127.0.0.1"), ClientTest::LineAddress);
    QVERIFY(m_rig->client.hasDriver());
    // Opened while the link is being made: it shows no link and an unknown line state, though the
    // last line status said the line was on.
    Window retrying;
    QCOMPARE(retrying.text("lblConnStatus"), NoLink);
    QCOMPARE(retrying.text("lblRelay1"), QStringLiteral("<p>?</p>"));
    QVERIFY(retrying.text("lblLineStatus").contains(QStringLiteral("неизвестно")));
    QVERIFY(!retrying.panel()->isEnabled());

    // Once connected, both the new and the old window show the connected text.
    QVERIFY(connected.wait(ClientTest::LongWaitMs));
    QCOMPARE(retrying.text("lblConnStatus"), Connected);
    QCOMPARE(w.text("lblConnStatus"), Connected);
}

QTEST_MAIN(TestStateViewerForm)
#include "tst_stateviewerform.moc"
