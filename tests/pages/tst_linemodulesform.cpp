// Line modules page against the fake line controller: the enable rules as
// tables, the table with its filters and counters, and the module actions.

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "appglobals.h"
#include "controllerconfigmodel.h"
#include "devicetables.h"
#include "iomodulesconfigmodel.h"
#include "linemodulespagerig.h"
#include "linemodulesrules.h"
#include "sensorsconfigmodel.h"

using namespace LineModulesTest;

namespace {

// Names of a state's true flags and of the enabled actions, for the truth table.
LineModulesPageState pageState(const QStringList &flags)
{
    LineModulesPageState s;
    s.connected = flags.contains(QStringLiteral("connected"));
    // The one inverted flag: a row that does not name "busy" gets actionsEnabled true, so "busy"
    // is what turns the actions off.
    s.actionsEnabled = !flags.contains(QStringLiteral("busy"));
    s.waiting = flags.contains(QStringLiteral("waiting"));
    s.addressingMode = flags.contains(QStringLiteral("mode"));
    s.allowGroup = flags.contains(QStringLiteral("group"));
    // "typed" takes precedence over "table", so a row naming both gets mode 2; a row naming
    // neither gets 0.
    s.selectionMode = flags.contains(QStringLiteral("typed")) ? 2 : flags.contains(QStringLiteral("table")) ? 1 : 0;
    s.addressChangeAllowed = flags.contains(QStringLiteral("allowed"));
    s.enableChangeSerial = flags.contains(QStringLiteral("serialOption"));
    // Without "oneModule" the total is 30, which the serial-number rows use as the case of more
    // than one module.
    s.lineModulesTotal = flags.contains(QStringLiteral("oneModule")) ? 1 : 30;
    s.newSerialAcceptable = flags.contains(QStringLiteral("serialOk"));
    return s;
}

// Turns the action flags back into the short names the truth table uses, so a failing row prints
// readable word lists.
QStringList actionNames(const LineModulesPageActions &a)
{
    QStringList on;
    // These names must match the words in the pageActions_data rows exactly. If an entry is
    // renamed here but not there, every row that lists it fails.
    const QList<QPair<bool, const char *>> all = {
        {a.clearModules, "clear"},       {a.findModules, "find"},
        {a.startAddressing, "start"},    {a.setAddress, "setAddr"},
        {a.stopAddressing, "stop"},      {a.modCountVisible, "modCount"},
        {a.moduleInfoEditable, "moduleInfo"}, {a.serialGroupVisible, "serialGroup"},
        {a.serialGroupEnabled, "serialGroupEnabled"}, {a.setSerial, "setSerial"}};
    for (const auto &p : all) {
        // Only true flags are named, so an all-false result is the empty list, as the "offline"
        // row expects.
        if (p.first)
            on << QLatin1String(p.second);
    }
    return on;
}

} // namespace

// Each slot with a _data partner runs once per row of its table. The page tests build a fresh Rig
// per run, so no page state carries from one row to the next.
class TestLineModulesForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls init before every test function and before each data row.
    void init();

    void pageActions_data();
    void pageActions();
    void addressChangeRule_data();
    void addressChangeRule();

    void tableFiltersAndCounters();
    void contextMenu_data();
    void contextMenu();
    void deletionSendsUnsentEdits_data();
    void deletionSendsUnsentEdits();
    void deletionAtASharedAddress();
    void clearModules_data();
    void clearModules();
    void findModules();
    void serialNumberChange_data();
    void serialNumberChange();

private:
    // Lives as long as the test object, so whatever the quiet environment keeps in it stays for
    // all slots; QTemporaryDir deletes it when destroyed.
    QTemporaryDir m_dir;
};

void TestLineModulesForm::initTestCase()
{
    ClientTest::setUpQuietEnvironment(m_dir, this);
}

void TestLineModulesForm::init()
{
    // Removing the group removes every key under it, including HideEmptyLines, which
    // tableFiltersAndCounters sets and then flips. Without this, that value would carry into the
    // next Rig.
    appSettings->remove(QStringLiteral("LineModulesForm"));
    appSettings->remove(QStringLiteral("Common/EnableChangeSerial"));
}

// ---------------------------------------------------------------- enable rules

void TestLineModulesForm::pageActions_data()
{
    QTest::addColumn<QStringList>("state");
    QTest::addColumn<QStringList>("enabled");

    // The set enabled when connected, idle and outside the mode. The serial-number rows append to
    // it.
    const QString all = QStringLiteral("clear find start serialGroupEnabled");
    // SkipEmptyParts makes an empty QString give an empty list rather than a list holding one
    // empty string.
    auto row = [](const char *name, const QString &state, const QString &enabled) {
        QTest::newRow(name) << state.split(QLatin1Char(' '), Qt::SkipEmptyParts)
                            << enabled.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    row("offline", QString(), QString());
    row("connected", QStringLiteral("connected"), all);
    row("client task running", QStringLiteral("connected busy"), QString());
    // Waiting for the controller turns everything off, even with the mode on and the change
    // allowed.
    row("waiting for the controller", QStringLiteral("connected waiting mode allowed"), QString());
    // In the mode, start is off and stop is on. setAddr comes only with "allowed", as the next row
    // shows.
    row("mode on: no second start", QStringLiteral("connected mode"),
        QStringLiteral("clear stop serialGroupEnabled"));
    row("mode on, change allowed", QStringLiteral("connected mode allowed"),
        QStringLiteral("clear setAddr stop serialGroupEnabled"));
    row("mode on, busy", QStringLiteral("connected busy mode allowed"), QString());
    // modCount needs the group flag with table selection in the mode. moduleInfo needs typed
    // selection in the mode. Outside the mode, the next rows add neither.
    row("mode on, group", QStringLiteral("connected mode table group"),
        QStringLiteral("clear stop modCount serialGroupEnabled"));
    row("mode on, typed module", QStringLiteral("connected mode typed"),
        QStringLiteral("clear stop moduleInfo serialGroupEnabled"));
    row("group box only in the mode", QStringLiteral("connected group typed"), all);
    // The serial group shows only with the option and exactly one module. setSerial follows
    // serialOk outside the mode even where the group stays hidden, as the next two rows expect.
    row("serial number: one module", QStringLiteral("connected serialOption oneModule serialOk"),
        all + QStringLiteral(" serialGroup setSerial"));
    row("serial number: not with more modules", QStringLiteral("connected serialOption serialOk"),
        all + QStringLiteral(" setSerial"));
    row("serial number: not without the option", QStringLiteral("connected oneModule serialOk"),
        all + QStringLiteral(" setSerial"));
    row("serial number: not in the mode", QStringLiteral("connected mode serialOption oneModule"),
        QStringLiteral("clear stop serialGroupEnabled"));
    row("serial number: incomplete", QStringLiteral("connected serialOption oneModule"),
        all + QStringLiteral(" serialGroup"));
}

void TestLineModulesForm::pageActions()
{
    QFETCH(QStringList, state);
    QFETCH(QStringList, enabled);
    QStringList actual = actionNames(lineModulesPageActions(pageState(state)));
    // actionNames returns names in its fixed list order, while rows are written freely. Sorting
    // both sides makes the comparison ignore order.
    actual.sort();
    enabled.sort();
    QCOMPARE(actual, enabled);
}

void TestLineModulesForm::addressChangeRule_data()
{
    QTest::addColumn<QList<int>>("occupied");
    QTest::addColumn<int>("selection");
    QTest::addColumn<int>("stored");    // A
    QTest::addColumn<int>("current");   // B
    QTest::addColumn<int>("target");    // V
    QTest::addColumn<int>("groupSize"); // 0: single change
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("groupEnd");

    // The addresses 8, 9 and 10 are occupied. Every other address from 1 to 500 counts as free in
    // the test.
    const QList<int> block = {8, 9, 10};
    QTest::newRow("new module, new address") << block << 0 << 0 << 0 << 30 << 0 << true << 0;
    QTest::newRow("new module, its own address") << block << 0 << 0 << 30 << 30 << 0 << false << 0;
    // A module with no address but a stored one may only go to that stored address, though 10 is
    // occupied. The free address 11 is refused.
    QTest::newRow("no address: only the stored one") << block << 0 << 10 << 0 << 10 << 0 << true << 0;
    QTest::newRow("no address: another") << block << 0 << 10 << 0 << 11 << 0 << false << 0;
    // The same address is refused in selection mode 0 but allowed in table mode 1, as the next row
    // shows.
    QTest::newRow("magnet: the same address") << block << 0 << 10 << 10 << 10 << 0 << false << 0;
    QTest::newRow("table: the same address again") << block << 1 << 10 << 10 << 10 << 0 << true << 0;
    QTest::newRow("to a free address") << block << 1 << 10 << 10 << 30 << 0 << true << 0;
    QTest::newRow("to an occupied address") << block << 1 << 10 << 10 << 9 << 0 << false << 0;
    // The expected groupEnd is the far end of the group, walked from the current address away from
    // the target. For target 20, the walk from 10 goes 10, 9, 8, and 20, 19, 18 must be free.
    QTest::newRow("group up to free addresses") << block << 1 << 10 << 10 << 20 << 3 << true << 8;
    // Address 19 occupied by another module blocks the group. groupEnd is still reported as 8.
    QTest::newRow("group blocked by another module") << (QList<int>(block) << 19) << 1 << 10 << 10 << 20 << 3 << false << 8;
    // Moving onto its own members is allowed: the target 11 overlaps 10 and 9, which the group
    // itself frees.
    QTest::newRow("group onto itself") << block << 1 << 10 << 10 << 11 << 3 << true << 8;
    // With the target below, the walk goes upward, 10, 11, 12, so groupEnd is 12.
    QTest::newRow("group down") << QList<int>{10, 11, 12} << 1 << 10 << 10 << 5 << 3 << true << 12;
    // The walk from 2 runs 2, 1 and then leaves the line, so groupEnd is 1 though groupSize is 3,
    // and the change stays allowed.
    QTest::newRow("group walk leaves the line") << QList<int>{1, 2} << 1 << 2 << 2 << 5 << 3 << true << 1;
    QTest::newRow("group at its own address") << block << 1 << 10 << 10 << 10 << 3 << true << 10;
}

void TestLineModulesForm::addressChangeRule()
{
    QFETCH(QList<int>, occupied);
    QFETCH(int, selection);
    QFETCH(int, stored);
    QFETCH(int, current);
    QFETCH(int, target);
    QFETCH(int, groupSize);
    QFETCH(bool, enabled);
    QFETCH(int, groupEnd);

    // Rebuilt per row from the row's occupied list.
    QSet<quint16> freeAddresses;
    for (quint16 a = 1; a <= 500; ++a) {
        if (!occupied.contains(a))
            freeAddresses.insert(a);
    }
    AddressChangeQuery q;
    // Type and serial are the same for every row; only the addresses, selection and group fields
    // vary.
    q.moduleType = SECT_ACC;
    q.moduleSerial = 77;
    q.storedAddress = quint16(stored);
    q.moduleAddress = quint16(current);
    q.newAddress = quint16(target);
    q.selectionMode = selection;
    // group is derived from groupSize, so the size-0 rows test the single change.
    q.group = groupSize > 0;
    q.groupSize = groupSize;
    // The global qualifier is needed because the slot of the same name would otherwise hide the
    // free function.
    const AddressChangeRule rule = ::addressChangeRule(q, freeAddresses);
    QCOMPARE(rule.enabled, enabled);
    QCOMPARE(int(rule.groupEnd), groupEnd);

    // A zero serial must disable the change in every row, including the rows expected to be
    // enabled.
    q.moduleSerial = 0;
    QVERIFY(!::addressChangeRule(q, freeAddresses).enabled);
}

// ---------------------------------------------------------------- the page

void TestLineModulesForm::tableFiltersAndCounters()
{
    // Set before the Rig is built, so the page picks up the remembered choice when it opens.
    appSettings->setValue(QStringLiteral("LineModulesForm/HideEmptyLines"), true);
    Rig rig;
    QVERIFY(rig.ready);
    QTableView *table = rig.table();

    // The four counters agree: 24 sensors, 4 I/O modules and 2 line-protection modules make the 30
    // modules.
    QCOMPARE(rig.w<QLabel>("lblModulesCount")->text(), QStringLiteral("30"));
    QCOMPARE(rig.w<QLabel>("lblSensorsCount")->text(), QStringLiteral("24"));
    QCOMPARE(rig.w<QLabel>("lblIoModulesCount")->text(), QStringLiteral("4"));
    QCOMPARE(rig.w<QLabel>("lblScpModulesCount")->text(), QStringLiteral("2"));
    // The remembered choice hides the free addresses from the start, and the
    // read selected the first row.
    QCOMPARE(table->model()->rowCount(), 30);
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(table->currentIndex().row(), 0);

    // Filter index 1 leaves the 24 rows that lblSensorsCount reports. Index 3 later leaves the 2
    // that lblScpModulesCount reports.
    rig.selectInCombo("cbFilter", 1);
    QCOMPARE(table->model()->rowCount(), 24);
    QTest::mouseClick(rig.w<QCheckBox>("ckHideEmpty"), Qt::LeftButton);
    // The free rows appear whatever the filter, so both filtered counts add the same 470.
    // Unchecking is stored at once as false.
    QCOMPARE(table->model()->rowCount(), 24 + 470);
    QCOMPARE(appSettings->value(QStringLiteral("LineModulesForm/HideEmptyLines")).toBool(), false);
    rig.selectInCombo("cbFilter", 3);
    QCOMPARE(table->model()->rowCount(), 2 + 470);

    // Serial numbers sort by value: the I/O modules (year 23) before the sensors (year 24).
    QTest::mouseClick(rig.w<QCheckBox>("ckHideEmpty"), Qt::LeftButton);
    rig.selectInCombo("cbFilter", 0);
    // Column 0 holds the address, so the two checks read which modules sorted first and last: the
    // one at 24 and the one at 301.
    table->sortByColumn(2, Qt::DescendingOrder);
    QCOMPARE(table->model()->index(0, 0).data().toInt(), 24);
    QCOMPARE(table->model()->index(29, 0).data().toInt(), 301);
}

void TestLineModulesForm::contextMenu_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("status1");   // 0x04: excluded from processing
    QTest::addColumn<int>("status0");   // 0x01: no link
    QTest::addColumn<QStringList>("items");

    // The test finds menu actions by text, so these strings must match the page's items exactly.
    const QString config = QStringLiteral("Конфигурация модуля");
    const QString processing = QStringLiteral("Параметры обработки");
    const QString remove = QStringLiteral("Удалить модуль");
    // A free address opens no menu, so the test returns before any signal checks.
    QTest::newRow("free address: no menu") << 100 << 0 << 0 << QStringList();
    QTest::newRow("sensor") << 6 << 0 << 0 << QStringList{config, processing};
    // The no-link status adds deletion for a sensor. The excluded I/O module gets deletion without
    // the processing item. The line-protection module offers only configuration.
    QTest::newRow("sensor without a link") << 6 << 0 << 0x01 << QStringList{config, processing, remove};
    QTest::newRow("input/output module excluded") << 202 << 0x04 << 0 << QStringList{config, remove};
    QTest::newRow("line-protection module") << 302 << 0 << 0 << QStringList{config};
}

void TestLineModulesForm::contextMenu()
{
    QFETCH(int, address);
    QFETCH(int, status1);
    QFETCH(int, status0);
    QFETCH(QStringList, items);

    Rig rig;
    QVERIFY(rig.ready);
    // The state is set before the row is selected, so the menu is built from it.
    rig.pc.client.lineModulesModel()->setModuleState(quint16(address), quint8(status0), quint8(status1), 0);
    // Copied before any deletion, so its type and table index are still at hand after removal.
    const LineModuleRecord module = rig.pc.client.lineModulesModel()->moduleAt(quint16(address));
    QTableView *table = rig.table();
    table->setCurrentIndex(rig.shownIndex(quint16(address), 0));

    // Created before the menu opens, so the jump emitted while the menu runs is caught.
    QSignalSpy jumped(rig.page.get(), &LineModulesForm::jumpToModuleConfig);
    const QStringList shown = contextMenuTexts(table, [](QMenu *menu) {
        menuAction(menu, QStringLiteral("Конфигурация модуля"))->trigger();
    });
    QCOMPARE(shown, items);
    if (items.isEmpty())
        return;
    QCOMPARE(jumped.size(), 1);
    // The jump carries the device type and the table index, read back as uchar and ushort.
    QCOMPARE(jumped.first().at(0).value<uchar>(), module.deviceType);
    QCOMPARE(jumped.first().at(1).value<ushort>(), module.tableIndex);

    if (!items.contains(QStringLiteral("Удалить модуль")))
        return;
    // Deleting asks first; No keeps the module, Yes removes it everywhere.
    WindowTest::MessageBoxRecorder boxes(QMessageBox::No);
    const auto remove = [](QMenu *menu) { menuAction(menu, QStringLiteral("Удалить модуль"))->trigger(); };
    // Clears the log so that writeRequests sees only what the refused deletion might have sent.
    rig.pc.fake.clearLog();
    contextMenuTexts(table, remove);
    // Asked once the controller's counts are read (no status here).
    QTRY_COMPARE_WITH_TIMEOUT(boxes.asked.size(), 1, LongWaitMs);
    // Waits for the client's task to end before checking that nothing changed, so a write still in
    // flight cannot slip past the checks.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.pc.client.taskRunning(), LongWaitMs);
    QVERIFY(boxes.asked.first().text.startsWith(QStringLiteral("<p>Удалить модуль из конфигурации ЦУ-Л?")));
    QCOMPARE(rig.pc.client.lineModulesModel()->moduleAt(quint16(address)).deviceType, module.deviceType);
    QCOMPARE(ClientTest::writeRequests(rig.pc.fake), QStringList());

    boxes.setAnswer(QMessageBox::Yes);
    // Created before the menu is triggered. The isEmpty-or-wait check covers a signal that came
    // during the trigger as well as a later one.
    QSignalSpy written(&rig.pc.client, &LantrelClient::writeFinished);
    contextMenuTexts(table, remove);
    QVERIFY(!written.isEmpty() || written.wait(LongWaitMs));
    // The No from the first try counts as the first question.
    QCOMPARE(boxes.asked.size(), 2);
    QCOMPARE(rig.pc.client.lineModulesModel()->moduleAt(quint16(address)).deviceType, quint8(0));
    QCOMPARE(rig.invariants(), QStringList());
    QCOMPARE(fakeTablesDiffer(rig.pc.fake, rig.pc.client), QStringList());
}

// The deletion writes its tables at once: unsent edits in them go too, and
// the question says so; those elsewhere stay unsent, and marked so.
void TestLineModulesForm::deletionSendsUnsentEdits_data()
{
    QTest::addColumn<QStringList>("edits");   // "sensor" (another sensor), "line mode", "controller", "io"
    QTest::addColumn<QString>("named");       // what the question says goes too; empty: nothing is said
    QTest::addColumn<bool>("unsentAfter");

    // The name the question must give when an edit to another sensor goes out with the deletion.
    const QString sensors = QStringLiteral("таблица модулей ВТ-Л и ВС-Л");
    QTest::newRow("no edits") << QStringList() << QString() << false;
    QTest::newRow("another sensor") << QStringList{"sensor"} << sensors << false;
    // The line settings are no table; they are named by what they hold.
    QTest::newRow("line mode") << QStringList{"line mode"}
                               << QStringLiteral("параметры линии (режим работы с линией связи и число модулей)")
                               << false;
    // Edits outside the deletion's tables are not named, and they stay unsent afterwards.
    QTest::newRow("controller page") << QStringList{"controller"} << QString() << true;
    QTest::newRow("input/output module") << QStringList{"io"} << QString() << true;
    QTest::newRow("another sensor and controller page") << QStringList{"sensor", "controller"} << sensors << true;
}

void TestLineModulesForm::deletionSendsUnsentEdits()
{
    QFETCH(QStringList, edits);
    QFETCH(QString, named);
    QFETCH(bool, unsentAfter);

    Rig rig;
    QVERIFY(rig.ready);
    LantrelClient &client = rig.pc.client;
    FakeController &fake = rig.pc.fake;
    // Address 6 is deleted. The edited sensor sits at 9 and the edited I/O module at 202.
    const quint16 deleted = 6;
    // These are the rows before the deletion. Rows after 6 move up, which is why the check further
    // on searches the fake by LineAddr.
    const quint16 sensorRow = client.lineModulesModel()->moduleAt(9).tableIndex;
    const quint16 ioRow = client.lineModulesModel()->moduleAt(202).tableIndex;
    // The edits flip the controller's current values, so each edit always differs from what the
    // fake holds.
    const quint8 adaptive = fake.sensors().at(sensorRow).DAF;
    const quint8 lineMode = fake.lineConfig().LineMode;
    // Raw bytes before any edit. They must come back identical, which shows those files were not
    // written.
    const QByteArray controllerBefore = fake.fileBytes(3);
    const QByteArray ioBefore = fake.fileBytes(15);

    ControllerConfigModel *settings = client.controllerConfigModel();
    if (edits.contains(QStringLiteral("sensor"))) {
        SensorsConfigModel *model = client.sensorsConfigModel();
        QVERIFY(model->setData(model->index(sensorRow, SensorsConfigModel::AdaptiveColumn), adaptive ? 0 : 1));
    }
    if (edits.contains(QStringLiteral("line mode")))
        settings->setData(ControllerConfigModel::LineModeParam, lineMode ? 0 : 1, Qt::EditRole);
    if (edits.contains(QStringLiteral("controller")))
        settings->setData(ControllerConfigModel::TSignParam, settings->deviceConfig.TSign == 7 ? 8 : 7, Qt::EditRole);
    if (edits.contains(QStringLiteral("io"))) {
        IoModulesConfigModel *model = client.ioModulesConfigModel();
        const QModelIndex contact = model->index(ioRow, IoModulesConfigModel::RelayContactColumn);
        QVERIFY(model->setData(contact, model->data(contact, Qt::EditRole).toUInt() ? 0 : 1));
    }
    // Any edit leaves unsent edits; no edits leaves none.
    QCOMPARE(client.hasUnsentEdits(), !edits.isEmpty());

    WindowTest::MessageBoxRecorder boxes(QMessageBox::Yes);
    QSignalSpy written(&client, &LantrelClient::writeFinished);
    rig.deleteFromMenu(deleted);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.asked.size(), 1, LongWaitMs);
    const QString question = boxes.asked.first().text;
    QVERIFY(question.startsWith(QStringLiteral("<p>Удалить модуль из конфигурации ЦУ-Л?")));
    // With nothing named, the sending phrase must be absent. With a name, both the phrase and the
    // name appear, and "в таблицах" never does.
    if (named.isEmpty()) {
        QVERIFY2(!question.contains(QStringLiteral("будут переданы")), qPrintable(question));
    } else {
        QVERIFY2(question.contains(QStringLiteral("будут переданы")), qPrintable(question));
        QVERIFY2(question.contains(named), qPrintable(question));
        QVERIFY2(!question.contains(QStringLiteral("в таблицах")), qPrintable(question));
    }
    QVERIFY(!written.isEmpty() || written.wait(LongWaitMs));
    QCOMPARE(client.lineModulesModel()->moduleAt(deleted).deviceType, quint8(0));

    // What reached the controller: the tables the deletion wrote, as the
    // window holds them; nothing else.
    // The rows after the deleted one moved up.
    int sensorAfter = -1;
    const auto sensorsAfter = fake.sensors();
    // sensorAfter stays -1 until a record at address 9 is found, and the loop condition stops at
    // that first match.
    for (int k = 0; k < sensorsAfter.size() && sensorAfter < 0; ++k)
        sensorAfter = sensorsAfter.at(k).LineAddr == 9 ? k : -1;
    QVERIFY(sensorAfter >= 0);
    // DAF must be flipped only when the sensor was edited. !adaptive turns 0 into 1 and anything
    // nonzero into 0.
    QCOMPARE(sensorsAfter.at(sensorAfter).DAF, quint8(edits.contains(QStringLiteral("sensor")) ? !adaptive : adaptive));
    QCOMPARE(fake.lineConfig().LineMode,
             quint8(edits.contains(QStringLiteral("line mode")) ? (lineMode ? 0 : 1) : lineMode));
    // The controller and I/O edits were not sent, so their files are unchanged.
    QCOMPARE(fake.fileBytes(3), controllerBefore);
    QCOMPARE(fake.fileBytes(15), ioBefore);
    QCOMPARE(fakeTablesDiffer(fake, client), QStringList());
    QCOMPARE(client.hasUnsentEdits(), unsentAfter);
}

// Another tool left an I/O module at the address of sensor 24; the page
// shows the I/O module there. Deleting it takes out the I/O module; the row
// then shows the sensor, which is deleted the same way.
void TestLineModulesForm::deletionAtASharedAddress()
{
    Rig rig;
    QVERIFY(rig.ready);
    LantrelClient &client = rig.pc.client;
    FakeController &fake = rig.pc.fake;
    // The first I/O record, moved to address 24 and written back to the fake, so two modules share
    // that address.
    Konfig_MVV_t io = fake.ioModules().at(0);
    io.LineAddr = 24;
    fake.setRecord(15, 0, io);
    QSignalSpy read(&client, &LantrelClient::datasetChanged);
    // The client must read again to see the changed table. The spy exists before the call, so the
    // signal cannot be missed.
    client.readConfiguration();
    QVERIFY(read.wait(LongWaitMs));
    rig.page->disableFormActions(false);

    WindowTest::MessageBoxRecorder boxes(QMessageBox::Yes);
    QSignalSpy errors(&client, &LantrelClient::clientError);
    // Column 1 of the row shown for address 24 holds the type name.
    const auto typeShown = [&]() { return rig.shownIndex(24, 1).data().toString(); };
    const auto deleteShown = [&]() {
        // A new spy per deletion, so each call waits for its own write.
        QSignalSpy written(&client, &LantrelClient::writeFinished);
        rig.deleteFromMenu(24);
        return !written.isEmpty() || written.wait(LongWaitMs);
    };
    QCOMPARE(typeShown(), QStringLiteral("ПС-Л"));
    QVERIFY(deleteShown());
    // After the first deletion the row shows the sensor of record 23, and the first I/O record is
    // the one at 202.
    QCOMPARE(typeShown(), deviceTypeNames.value(fake.sensors().at(23).DeviceType));
    QCOMPARE(fake.ioModules().at(0).LineAddr, quint16(202));
    QVERIFY(deleteShown());
    QCOMPARE(client.lineModulesModel()->moduleAt(24).deviceType, quint8(0));
    // One sensor fewer once the sensor at 24 goes too.
    QCOMPARE(fake.lineConfig().SensorCount, quint16(23));
    QCOMPARE(errors.count(), 0);
    // One question per deletion.
    QCOMPARE(boxes.asked.size(), 2);
    QCOMPARE(rig.invariants(), QStringList());
    QCOMPARE(fakeTablesDiffer(fake, client), QStringList());
}

void TestLineModulesForm::clearModules_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("modulesLeft");
    QTest::newRow("refused") << int(QMessageBox::No) << 30;
    QTest::newRow("cleared") << int(QMessageBox::Yes) << 0;
}

void TestLineModulesForm::clearModules()
{
    QFETCH(int, answer);
    QFETCH(int, modulesLeft);
    Rig rig;
    QVERIFY(rig.ready);
    WindowTest::MessageBoxRecorder boxes{QMessageBox::StandardButton(answer)};
    QSignalSpy written(&rig.pc.client, &LantrelClient::writeFinished);
    rig.click("btnClearModules");
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked.first().title, QStringLiteral("Очистка конфигурации"));
    // Only Yes writes. On No there is nothing to wait for, and 30 modules remain.
    if (modulesLeft == 0)
        QVERIFY(!written.isEmpty() || written.wait(LongWaitMs));
    QCOMPARE(rig.w<QLabel>("lblModulesCount")->text(), QString::number(modulesLeft));
    // When refused, the fake keeps its 24 sensors.
    QCOMPARE(rig.pc.fake.lineConfig().SensorCount, modulesLeft == 0 ? 0 : 24);
    QCOMPARE(fakeTablesDiffer(rig.pc.fake, rig.pc.client), QStringList());
}

// The search is the controller's command; the client reads the modules again after it.
void TestLineModulesForm::findModules()
{
    Rig rig;
    QVERIFY(rig.ready);
    // Created before the click. The first command the fake starts must be the read of the modules.
    QSignalSpy started(&rig.pc.fake, &FakeController::commandStarted);
    rig.click("btnFindModules");
    QVERIFY(!started.isEmpty() || started.wait(LongWaitMs));
    QCOMPARE(started.first().first().toInt(), int(RD_SETT_SECT));
}

void TestLineModulesForm::serialNumberChange_data()
{
    QTest::addColumn<bool>("option");
    QTest::addColumn<int>("sensors");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("shownDuringRead");
    QTest::newRow("one module") << true << 1 << true << true;
    QTest::newRow("one module, read from another page") << true << 1 << true << false;
    QTest::newRow("more modules") << true << 2 << false << true;
    QTest::newRow("option off") << false << 1 << false << true;
}

void TestLineModulesForm::serialNumberChange()
{
    QFETCH(bool, option);
    QFETCH(int, sensors);
    QFETCH(bool, offered);
    QFETCH(bool, shownDuringRead);
    appSettings->setValue(QStringLiteral("Common/EnableChangeSerial"), option);
    // The first argument sets the number of sensors. The last one chooses whether the read happens
    // while the page is shown.
    Rig rig(sensors, 0, 0, shownDuringRead);
    QVERIFY(rig.ready);
    auto *group = rig.w<QGroupBox>("gbSerialNumber");
    // The group shows only with the option on and exactly one module. The other rows stop here.
    QCOMPARE(group->isVisible(), offered);
    if (!offered)
        return;

    // No number yet: nothing to change to.
    QVERIFY(!rig.button("btnSetSerialNumber")->isEnabled());
    auto *edit = rig.w<QLineEdit>("edtNewSerialNo");
    // keyClicks appends: "77.2" leaves the button off, and the added "5" makes the number
    // acceptable.
    QTest::keyClicks(edit, QStringLiteral("77.2"));
    QVERIFY(!rig.button("btnSetSerialNumber")->isEnabled());
    QTest::keyClicks(edit, QStringLiteral("5"));
    QVERIFY(rig.button("btnSetSerialNumber")->isEnabled());
    rig.click("btnSetSerialNumber");
    // The module at the selected row (address 1) takes the new number.
    QVERIFY(waitFor([&]() { return commandCount(rig.pc.fake, SET_MOD_SERIAL) == 1; }));
    // The fake must then report the new serial at line address 1.
    QVERIFY(waitFor([&]() { return lineAddressOnFake(rig.pc.fake, serialOf(25, 77)) == 1; }));
}

// QTEST_MAIN builds the application and runs every private slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestLineModulesForm)
#include "tst_linemodulesform.moc"
