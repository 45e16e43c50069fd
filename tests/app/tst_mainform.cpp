// Main window: its menus, pages and actions with their enable rules, the
// status bar, file dialogs, boxes, geometry and the other windows it opens.

#include "appglobals.h"
#include "connectorform.h"
#include "linemodulesform.h"
#include "mainformrig.h"
#include "stateviewerform.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSizeGrip>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

using namespace LantrelProtocol;
using namespace MainFormTest;

// Each private slot is one test that QtTest runs in the order declared. The rig supplies the
// helpers used throughout, such as makeForm, act, enabledActions, settle, m_boxes and m_manager. A
// slot ending in _data supplies the rows for the slot of the same name without the suffix.
class TestMainForm : public QObject, public MainFormRig
{
    Q_OBJECT

private slots:
    // Runs once, before the first test, so every test shares the application that initApp sets up.
    void initTestCase() { initApp(); }
    // QtTest calls init before each test function and before each of its data rows, so every row
    // starts from a freshly prepared rig.
    void init() { initRig(); }
    // Runs after each test or row, even one that failed, so nothing from one row reaches the next.
    void cleanup() { cleanupRig(); }

    void construction();
    void treeShowsPages_data();
    void treeShowsPages();
    void serialAction_data();
    void serialAction();
    void enableRules_data();
    void enableRules();
    void statusIndicators_data();
    void statusIndicators();
    void connectionTitle_data();
    void connectionTitle();
    void firstRunTextsWhole();
    void saveAddsSuffix_data();
    void saveAddsSuffix();
    void clientErrorShowsBox_data();
    void clientErrorShowsBox();
    void closeWhileSessionEnds();
    void sessionEndsWhileBoxIsOpen_data();
    void sessionEndsWhileBoxIsOpen();
    void sessionEndsWhileCommandAsks();
    void geometryStoredAsUpperHex();
    void pageJumps_data();
    void pageJumps();
    void fileDialogsStartFolder_data();
    void fileDialogsStartFolder();
    void loadFailureKeepsFolder();
    void failedLoadShowsItsResult_data();
    void failedLoadShowsItsResult();
    void singleInstanceWindows();
    void dialogsFromMenus();
};

// A new form starts offline. The test checks its title and least size, the order of its menus and
// toolbar, the page tree and the stack, and the actions enabled before anything happens.
void TestMainForm::construction()
{
    MainForm *form = makeForm();
    QCOMPARE(form->windowTitle(), BaseTitle + QStringLiteral(" (Режим автономной работы)"));
    QVERIFY(form->height() >= 400);
    QVERIFY(form->width() >= 600);

    // Turns an action list into one string: a separator becomes "|", and a named action loses its
    // first three characters. For example, "actConnect" becomes "Connect", so the expected strings
    // compare the visible order of actions.
    auto order = [](const QList<QAction *> &actions) {
        QStringList names;
        for (QAction *a : actions)
            names << (a->isSeparator() ? QStringLiteral("|") : a->objectName().mid(3));
        return names.join(QLatin1Char(' '));
    };
    // Looks up a menu by object name. A missing menu gives null, and the call on it ends the test.
    auto menu = [form](const char *name) { return form->findChild<QMenu *>(QString::fromLatin1(name)); };
    // The expected strings also show the grouping, since each "|" marks where a separator must
    // stand.
    QCOMPARE(order(menu("menuSystem")->actions()), QStringLiteral("Connect Disconnect | LoadConfig SaveConfig | Exit"));
    QCOMPARE(order(menu("menuControl")->actions()),
             QStringLiteral("GetConfig | SetConfig UploadConfigToLine SaveFlash | RebootController | FirmwareUpdate | "
                            "ReadFlash | SetDefaults SetModuleDefaults ChangeSerial"));
    QCOMPARE(order(menu("menuMonitoring")->actions()), QStringLiteral("ShowStateViewer ShowSamplesViewer"));
    QCOMPARE(order(menu("menuHelp")->actions()), QStringLiteral("AboutProgram AboutQt"));
    QCOMPARE(order(form->findChild<QToolBar *>(QStringLiteral("mainToolBar"))->actions()),
             QStringLiteral("Connect Disconnect | GetConfig | UploadConfigToLine SaveFlash | RebootController | "
                            "LoadConfig SaveConfig | ShowStateViewer ShowSamplesViewer | Exit"));
    QCOMPARE(menu("menuControl")->title(), QStringLiteral("Управление"));
    // AboutRole lets the platform move this action into its application menu where it has one.
    QCOMPARE(act(QStringLiteral("actAboutProgram"))->menuRole(), QAction::AboutRole);

    auto *tree = form->findChild<QTreeWidget *>(QStringLiteral("treePages"));
    // The tree has four top-level items, and the sensor, IO and protection pages are children
    // under "Модули".
    QCOMPARE(tree->topLevelItemCount(), 4);
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        // Each entry is the item's text followed by its type number, and children get a leading
        // "-". For example, the top item gives "ЦУ-Л1001" and the first child of "Модули" gives
        // "-ВТ-Л1003".
        texts << item->text(0) + QString::number(item->type());
        for (int c = 0; c < item->childCount(); ++c)
            texts << QStringLiteral("-") + item->child(c)->text(0) + QString::number(item->child(c)->type());
    }
    QCOMPARE(texts.join(QLatin1Char(' ')),
             QStringLiteral("ЦУ-Л1001 Модули1002 -ВТ-Л1003 -ПС-Л1004 -ТЗ-Л1005 ЖН-Т1006 Взаимодействия1007"));
    QVERIFY(tree->isHeaderHidden());
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
    auto *stack = form->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    // Eight pages against seven tree items: the extra page is the one shown when no item is
    // selected, as treeShowsPages checks with its "none" row.
    QCOMPARE(stack->count(), 8);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageController"));

    // Offline and idle, only the actions that need no controller are enabled.
    QCOMPARE(enabledActions().join(QLatin1Char(' ')),
             QStringLiteral("Connect LoadConfig SaveConfig Exit ShowStateViewer AboutProgram AboutQt"));
}

void TestMainForm::treeShowsPages_data()
{
    // The item column is tree text, matched exactly; an empty text means the selection is cleared.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("page");
    QTest::newRow("controller") << "ЦУ-Л" << "pageController";
    QTest::newRow("modules") << "Модули" << "pageLineModules";
    QTest::newRow("sensors") << "ВТ-Л" << "pageSensors";
    QTest::newRow("io") << "ПС-Л" << "pageIoModules";
    QTest::newRow("scp") << "ТЗ-Л" << "pageScpModules";
    QTest::newRow("relay") << "ЖН-Т" << "pageRelayModules";
    QTest::newRow("interactions") << "Взаимодействия" << "pageInteractions";
    QTest::newRow("none") << "" << "pageEmpty";
}

void TestMainForm::treeShowsPages()
{
    QFETCH(QString, item);
    QFETCH(QString, page);
    MainForm *form = makeForm();
    auto *tree = form->findChild<QTreeWidget *>(QStringLiteral("treePages"));
    auto *stack = form->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    // Start from another page, so the change is visible.
    tree->setCurrentItem(tree->topLevelItem(3));
    // Clearing the current item must bring up pageEmpty instead of leaving the last page on
    // screen.
    if (item.isEmpty()) {
        tree->setCurrentItem(nullptr);
    } else {
        // MatchRecursive also finds the children under "Модули". Requiring exactly one match makes
        // a row fail if a text is ambiguous.
        const QList<QTreeWidgetItem *> found = tree->findItems(item, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        tree->setCurrentItem(found.first());
    }
    QCOMPARE(stack->currentWidget()->objectName(), page);
}

void TestMainForm::serialAction_data()
{
    // An invalid QVariant means the key is never written, so "absent" tests the form's default for
    // a missing setting.
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<bool>("visible");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
}

void TestMainForm::serialAction()
{
    QFETCH(QVariant, setting);
    QFETCH(bool, visible);
    // The setting is written before the form is made, so the new form sees it as it is built.
    if (setting.isValid())
        appSettings->setValue(QStringLiteral("Common/EnableChangeSerial"), setting);
    MainForm *form = makeForm();
    QAction *a = act(QStringLiteral("actChangeSerial"));
    // The action is shown only when the setting is true; both an absent key and false hide it.
    QCOMPARE(a->isVisible(), visible);
    QCOMPARE(a->text(), QStringLiteral("Смена серийного номера ЦУ-Л"));
    // The action stays the last entry of the control menu whether it is shown or hidden.
    QCOMPARE(form->findChild<QMenu *>(QStringLiteral("menuControl"))->actions().last(), a);
}

void TestMainForm::enableRules_data()
{
    // online emits deviceConnected, monitoring sets the driver setting, lineReports are line
    // states emitted in order, busy emits taskStarted, and enabled is the expected set of action
    // names without their prefix.
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<QList<int>>("lineReports");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("serialSetting");
    QTest::addColumn<QString>("enabled");

    // Offline and idle, whatever the settings or line reports are, as the offline rows show.
    const QString offlineIdle = QStringLiteral("Connect LoadConfig SaveConfig Exit ShowStateViewer AboutProgram AboutQt");
    // Online with no line on: the controller commands are enabled, but not the ones that need the
    // line, namely UploadConfigToLine, SetModuleDefaults and ShowSamplesViewer.
    const QString onlineIdle = QStringLiteral(
        "Disconnect LoadConfig SaveConfig Exit GetConfig SetConfig SaveFlash RebootController FirmwareUpdate "
        "ReadFlash SetDefaults ShowStateViewer AboutProgram AboutQt");
    // The online set plus the three line-dependent actions, which a line-on report enables.
    const QString onlineIdleLineOn = QStringLiteral(
        "Disconnect LoadConfig SaveConfig Exit GetConfig SetConfig UploadConfigToLine SaveFlash RebootController "
        "FirmwareUpdate ReadFlash SetDefaults SetModuleDefaults ShowStateViewer ShowSamplesViewer AboutProgram "
        "AboutQt");
    // The online set plus ChangeSerial, which needs the setting and also needs to be online and
    // idle.
    const QString onlineIdleSerial = QStringLiteral(
        "Disconnect LoadConfig SaveConfig Exit GetConfig SetConfig SaveFlash RebootController FirmwareUpdate "
        "ReadFlash SetDefaults ChangeSerial ShowStateViewer AboutProgram AboutQt");
    // No line reports at all.
    const QList<int> none;

    QTest::newRow("offline") << false << true << none << false << false << offlineIdle;
    QTest::newRow("offline, serial setting") << false << true << none << false << true << offlineIdle;
    // Busy while offline leaves only the actions that never depend on connection state.
    QTest::newRow("offline, busy") << false << true << none << true << false
                                   << "ShowStateViewer AboutProgram AboutQt";
    // A line report that comes while offline changes nothing.
    QTest::newRow("offline, line report") << false << true << QList<int>{LN_ONN} << false << false << offlineIdle;
    QTest::newRow("online, no line report") << true << true << none << false << false << onlineIdle;
    QTest::newRow("online, line on") << true << true << QList<int>{LN_ONN} << false << false << onlineIdleLineOn;
    QTest::newRow("online, line on twice") << true << true << QList<int>{LN_ONN, LN_ONN} << false << false
                                           << onlineIdleLineOn;
    // A voltage-only report does not count as the line being on.
    QTest::newRow("online, voltage only") << true << true << QList<int>{LN_POW} << false << false << onlineIdle;
    // The last report decides: on followed by off gives the plain online set again.
    QTest::newRow("online, line on then off") << true << true << QList<int>{LN_ONN, LN_OFF} << false << false
                                              << onlineIdle;
    QTest::newRow("online, command off") << true << true << QList<int>{LN_ONN, CMD_OFF} << false << false
                                         << onlineIdle;
    // Busy while online keeps Disconnect and the state viewer, and disables every command.
    QTest::newRow("online, busy") << true << true << none << true << false
                                  << "Disconnect ShowStateViewer AboutProgram AboutQt";
    // The samples viewer stays available while busy, as long as the line is on.
    QTest::newRow("online, busy, line on") << true << true << QList<int>{LN_ONN} << true << false
                                           << "Disconnect ShowStateViewer ShowSamplesViewer AboutProgram AboutQt";
    QTest::newRow("online, serial setting") << true << true << none << false << true << onlineIdleSerial;
    QTest::newRow("online, busy, serial setting") << true << true << none << true << true
                                                  << "Disconnect ShowStateViewer AboutProgram AboutQt";
    // With monitoring off, the line-dependent actions are enabled without any report.
    QTest::newRow("no monitoring, online") << true << false << none << false << false << onlineIdleLineOn;
    // With monitoring off, even off and none reports leave them enabled.
    QTest::newRow("no monitoring, reports ignored") << true << false << QList<int>{LN_OFF, LN_NON} << false << false
                                                    << onlineIdleLineOn;
    // Offline still wins over monitoring being off.
    QTest::newRow("no monitoring, offline") << false << false << QList<int>{LN_ONN} << false << false << offlineIdle;
}

void TestMainForm::enableRules()
{
    QFETCH(bool, online);
    QFETCH(bool, monitoring);
    QFETCH(QList<int>, lineReports);
    QFETCH(bool, busy);
    QFETCH(bool, serialSetting);
    QFETCH(QString, enabled);

    // Both settings are written before makeForm, so the form is built with them.
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), monitoring);
    appSettings->setValue(QStringLiteral("Common/EnableChangeSerial"), serialSetting);
    makeForm();
    LantrelClient *client = m_manager->client();
    // The client's signals are emitted directly, so no device is needed; the form only sees the
    // signals.
    if (online)
        emit client->deviceConnected(tcpConnection());
    for (int state : lineReports)
        emit client->lineStatusChanged(lineStatus(state));
    if (busy)
        emit client->taskStarted(QStringLiteral("Работа..."), 0);
    // Lets the form's queued reactions to these signals run before the action states are read.
    settle();

    QStringList expected = enabled.split(QLatin1Char(' '));
    QStringList actual = enabledActions();
    // Both lists are sorted, so the row may list names in any order.
    expected.sort();
    actual.sort();
    QCOMPARE(actual, expected);
}

void TestMainForm::statusIndicators_data()
{
    // Each of the last three columns says whether the two indicators are shown before connecting,
    // while connected and after disconnecting.
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<bool>("beforeConnect");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("afterDisconnect");
    QTest::newRow("monitoring") << true << false << true << false;
    QTest::newRow("no monitoring") << false << true << false << false;
}

void TestMainForm::statusIndicators()
{
    QFETCH(bool, monitoring);
    QFETCH(bool, beforeConnect);
    QFETCH(bool, connected);
    QFETCH(bool, afterDisconnect);

    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), monitoring);
    MainForm *form = makeForm();
    form->show();
    QList<QWidget *> bar;
    // Class names drive the outer loop, so bar.at(0) is always the controller-errors widget and
    // bar.at(1) the line-status widget, whatever order the children have.
    for (const char *cls : {"ControllerErrorsWidget", "LineStatusWidget"})
        for (QWidget *w : form->statusBar()->findChildren<QWidget *>())
            if (QByteArray(w->metaObject()->className()) == cls)
                bar << w;
    QCOMPARE(bar.size(), 2);
    // The connection picture is taken to be the status bar's first direct QLabel child. value(0)
    // gives null when there is none, and the branch below checks for that.
    auto *connection = qobject_cast<QLabel *>(form->statusBar()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).value(0));
    // visible needs both indicators shown and hidden needs both hidden, so a mixed state fails
    // either check.
    auto visible = [&]() { return !bar.at(0)->isHidden() && !bar.at(1)->isHidden(); };
    auto hidden = [&]() { return bar.at(0)->isHidden() && bar.at(1)->isHidden(); };

    QVERIFY(beforeConnect ? visible() : hidden());
    if (beforeConnect) {
        // Fault indicator, line indicator, connection picture, left to right.
        QTRY_VERIFY(bar.at(0)->x() < bar.at(1)->x());
        QVERIFY(connection);
        QVERIFY(bar.at(1)->x() < connection->x());
    }
    emit m_manager->client()->deviceConnected(tcpConnection());
    QVERIFY(connected ? visible() : hidden());
    // Faults once shown are not shown on as present once the controller
    // stops giving its status.
    LantrelProtocol::Status_Device_t faulty;
    // Setting a fault bit in Status2 makes the error indicator's tooltip open with the
    // controller's error list.
    faulty.Status2 = 0x04;
    emit m_manager->client()->controllerStatusChanged(faulty);
    QVERIFY(bar.at(0)->toolTip().startsWith(QStringLiteral("<p>Ошибки ЦУ-Л:")));
    LantrelProtocol::Status_Line_t unknown;
    // After an unknown line state, the tooltip must say the faults are unknown instead of still
    // listing them.
    unknown.State = LantrelClient::UnknownLineState;
    emit m_manager->client()->lineStatusChanged(unknown);
    QVERIFY2(bar.at(0)->toolTip().contains(QStringLiteral("неизвестны")), qPrintable(bar.at(0)->toolTip()));
    emit m_manager->client()->deviceDisconnected();
    // After disconnecting, the expected visibility depends only on the row.
    QVERIFY(afterDisconnect ? visible() : hidden());
}

void TestMainForm::connectionTitle_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");
    // Type 0 shows the address alone; type 1 shows the port and the line address.
    QTest::newRow("ethernet") << 0 << "10.1.2.3" << 3 << "Подключен к ЦУ-Л 10.1.2.3";
    QTest::newRow("rs-485") << 1 << "/dev/ttyUSB0" << 17 << "Подключен к ЦУ-Л, порт /dev/ttyUSB0, линейный адрес 17";
}

void TestMainForm::connectionTitle()
{
    QFETCH(int, type);
    QFETCH(QString, address);
    QFETCH(int, line);
    QFETCH(QString, text);

    MainForm *form = makeForm();
    // Finds the connection label by its offline tooltip. If several labels match, the last one is
    // kept.
    QLabel *connection = nullptr;
    for (QLabel *l : form->statusBar()->findChildren<QLabel *>())
        if (l->toolTip() == QStringLiteral("<p>Режим автономной работы</p>"))
            connection = l;
    QVERIFY(connection);

    ClientConnection conn;
    conn.connType = type;
    conn.address = address;
    conn.lineAddress = line;
    // The link is up, the controller not yet identified.
    emit m_manager->client()->connectionChanged(conn);
    QString checking = text;
    checking.replace(QStringLiteral("Подключен к"), QStringLiteral("Подключение к"));
    QCOMPARE(form->windowTitle(), BaseTitle + QStringLiteral(" (") + checking + QStringLiteral(")"));
    emit m_manager->client()->deviceConnected(conn);
    QCOMPARE(form->windowTitle(), BaseTitle + QStringLiteral(" (") + text + QStringLiteral(")"));
    // The label's tooltip carries the same text as the title, wrapped in a paragraph.
    QCOMPARE(connection->toolTip(), QStringLiteral("<p>") + text + QStringLiteral("</p>"));

    // A restart with a new line address renames the window.
    conn.lineAddress = line + 1;
    conn.address = address + QStringLiteral("9");
    emit m_manager->client()->connectionChanged(conn);
    QVERIFY(form->windowTitle().contains(address + QStringLiteral("9")));

    emit m_manager->client()->deviceDisconnected();
    // Disconnecting brings back the offline title and tooltip exactly.
    QCOMPARE(form->windowTitle(), BaseTitle + QStringLiteral(" (Режим автономной работы)"));
    QCOMPARE(connection->toolTip(), QStringLiteral("<p>Режим автономной работы</p>"));
}

void TestMainForm::firstRunTextsWhole()
{
    // The desktop's font, for which the offscreen platform's small screen has
    // room: the first size stays within the screen.
    const QFont offscreenFont = QApplication::font();
    // The scope guard puts the font back when the test leaves, even when a failed check returns
    // early, so later tests keep the platform font.
    const auto restoreFont = qScopeGuard([offscreenFont] { QApplication::setFont(offscreenFont); });
    QApplication::setFont(QFont(offscreenFont.family(), 9));
    MainForm *form = makeForm();
    form->show();
    emit m_manager->client()->deviceConnected(tcpConnection());
    QVERIFY(QTest::qWaitForWindowExposed(form));

    // The longest task message fits beside the indicators.
    const QString message = QStringLiteral("Передача параметров конфигурации в линейные модули - успешно");
    form->statusBar()->showMessage(message);
    int indicators = 0;
    // Adds up the widths of the visible direct children except the size grip. The message plus
    // these widths must be narrower than the bar, so the whole text shows.
    for (QWidget *w : form->statusBar()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible() && !qobject_cast<QSizeGrip *>(w))
            indicators += w->width();
    QVERIFY2(form->statusBar()->fontMetrics().horizontalAdvance(message) + indicators < form->statusBar()->width(),
             qPrintable(QStringLiteral("status bar %1, indicators %2").arg(form->statusBar()->width()).arg(indicators)));
    // Whatever is cut is whole in the tooltip.
    QCOMPARE(form->statusBar()->toolTip(), message);

    // The progress window is wide enough for its title.
    emit m_manager->client()->taskStarted(ReadTask, 3);
    settle();
    QProgressDialog *progress = visibleProgress();
    QVERIFY(progress);
    // The progress window must be wider than the window title's text in its own font, so the title
    // is not cut.
    QVERIFY(progress->width() > progress->fontMetrics().horizontalAdvance(BaseTitle));
}

void TestMainForm::saveAddsSuffix_data()
{
    // typed is the name the save dialog returns, saved is the file expected on disk, answer goes
    // to the overwrite question, asked says whether that question comes, and replaced says whether
    // the file content changes.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    // A file of that name is there before; the answer to the question about it.
    QTest::addColumn<QString>("existing");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("replaced");
    // NoButton fills the answer column in rows where no question is expected.
    const int none = int(QMessageBox::NoButton);
    // A name without a suffix gets ".xml", while any suffix already given is kept, as the
    // "site.cfg" row shows.
    QTest::newRow("no suffix") << "site" << "site.xml" << "" << none << false << true;
    QTest::newRow("xml suffix") << "site.xml" << "site.xml" << "" << none << false << true;
    QTest::newRow("other suffix") << "site.cfg" << "site.cfg" << "" << none << false << true;
    // The dialog asked about the typed name only.
    QTest::newRow("completed name exists, kept")
        << "site" << "site.xml" << "site.xml" << int(QMessageBox::No) << true << false;
    QTest::newRow("completed name exists, replaced")
        << "site" << "site.xml" << "site.xml" << int(QMessageBox::Yes) << true << true;
    QTest::newRow("typed name exists: the dialog asked")
        << "site.xml" << "site.xml" << "site.xml" << none << false << true;
}

void TestMainForm::saveAddsSuffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(QString, existing);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, replaced);
    // Each row gets its own temporary folder, removed when the folder object is destroyed, so no
    // file carries over between rows.
    QTemporaryDir dir;
    const QByteArray older("an older file");
    if (!existing.isEmpty()) {
        QFile file(dir.filePath(existing));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(older);
    }
    makeForm();
    // The path the save dialog hands back for this row.
    m_saveAnswer = dir.filePath(typed);
    // One queued answer for the only box that may come.
    m_boxes.answers = {QMessageBox::StandardButton(answer)};
    act(QStringLiteral("actSaveConfig"))->trigger();
    QCOMPARE(m_boxes.asked.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(m_boxes.asked.at(0).icon, QMessageBox::Warning);
        // The question names the completed path with native separators, so on Windows it shows
        // backslashes.
        QCOMPARE(m_boxes.asked.at(0).text,
                 QStringLiteral("<p>Файл «%1» уже существует.</p><p>Заменить его?</p>")
                     .arg(QDir::toNativeSeparators(dir.filePath(saved))));
        // No is the default button, so pressing Enter keeps the older file.
        QCOMPARE(m_boxes.asked.at(0).defaultButton, QMessageBox::No);
    }
    QFile file(dir.filePath(saved));
    // The older content is 13 bytes. The test waits until the file grows past that, because the
    // new file may be written after the action returns.
    if (replaced)
        QTRY_VERIFY_WITH_TIMEOUT(file.size() > older.size(), LongWaitMs);
    settle();
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (!replaced)
        QCOMPARE(file.readAll(), older);
    // Exactly one file remains: no copy without the suffix and no second file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{saved});
    waitIdle();
}

void TestMainForm::clientErrorShowsBox_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");

    // A one-line message is logged as it is.
    QTest::newRow("one line") << QStringLiteral("Ошибка выполнения команды")
                              << QStringLiteral("Ошибка выполнения команды");
    // One log line for one error.
    QTest::newRow("two lines") << QStringLiteral("Связь с ЦУ-Л (адрес 127.0.0.1, линейный адрес 3) потеряна.\n"
                                                 "Устройство не отвечает на запросы")
                               << QStringLiteral("Связь с ЦУ-Л (адрес 127.0.0.1, линейный адрес 3) потеряна. "
                                                 "Устройство не отвечает на запросы");
}

void TestMainForm::clientErrorShowsBox()
{
    QFETCH(QString, message);
    QFETCH(QString, logged);

    MainForm *form = makeForm();
    QSignalSpy log(form, &MainForm::writeToLog);
    // The log has the error when it happens, however long its box stays open.
    QStringList loggedWhileOpen;
    // The hook runs while the box is open and copies what has been logged by then.
    m_boxes.whileOpen = [&log, &loggedWhileOpen]() {
        for (const QList<QVariant> &args : log)
            loggedWhileOpen << args.at(0).toString();
    };
    emit m_manager->client()->clientError(message);
    // Queued: shown from the event loop, not inside the client's call.
    QCOMPARE(m_boxes.asked.size(), 0);
    settle();
    QCOMPARE(m_boxes.asked.size(), 1);
    // The box is critical, carries the program's title and offers only OK.
    QCOMPARE(m_boxes.asked.at(0).icon, QMessageBox::Critical);
    QCOMPARE(m_boxes.asked.at(0).title, BaseTitle);
    QCOMPARE(m_boxes.asked.at(0).text, message);
    QCOMPARE(m_boxes.asked.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The newline in the message becomes a space, so the error takes one log line. For example,
    // "...потеряна.\nУстройство..." is logged as "...потеряна. Устройство...".
    QCOMPARE(loggedWhileOpen, QStringList{logged});
    // Exactly one entry: nothing more is logged after the box closes.
    QCOMPARE(log.count(), 1);
}

void TestMainForm::closeWhileSessionEnds()
{
    // Even with a module added and a read task under way, a close while the desktop session ends
    // must not stop to ask anything.
    MainForm *form = makeForm();
    form->show();
    quint16 idx = 0;
    m_manager->client()->addModule(SECT_ACC, 0x12345, 7, idx);
    emit m_manager->client()->taskStarted(ReadTask, 127);
    settle();
    QSignalSpy shutdown(form, &MainForm::shutdown);
    // Marks the desktop session as ending before the close.
    sessionEnding = true;
    QVERIFY(form->close());
    QCOMPARE(m_boxes.asked.size(), 0);
    // No question box and no shutdown signal; the close succeeds on its own.
    QCOMPARE(shutdown.count(), 0);
    // The task's progress window does not outlive the close.
    QVERIFY(!visibleProgress());
    // The window's geometry, state and splitter are still stored on this path.
    QVERIFY(appSettings->contains(QStringLiteral("MainForm/Geometry")));
    QVERIFY(appSettings->contains(QStringLiteral("MainForm/State")));
    QVERIFY(appSettings->contains(QStringLiteral("MainForm/Splitter")));
}

void TestMainForm::sessionEndsWhileBoxIsOpen_data()
{
    // Each row opens a modal box over the main window in a different way.
    QTest::addColumn<QString>("box");
    QTest::newRow("client error") << "error";
    QTest::newRow("close question") << "close";
    QTest::newRow("about box") << "about";
}

void TestMainForm::sessionEndsWhileBoxIsOpen()
{
    QFETCH(QString, box);
    // Real boxes: the desktop session's save request deletes the main
    // window, and the box parented to it, while the box waits for the user.
    UiSeams::setMessageBoxHandler(nullptr);
    // Builds the application's windows as a real start does. The connector window is then deleted,
    // so the main window is the one the box opens over.
    m_manager->startApp();
    delete m_manager->connectorForm();
    QPointer<QWidget> form = m_manager->mainForm();
    QVERIFY(form);
    form->show();
    QApplication::setActiveWindow(form);

    bool requested = false;
    int ticksAfter = 0;
    // Polls every 20 ms. The first tick that finds a modal box checks that it belongs to the main
    // window and sends the session save request once. Later ticks close any box still open after
    // 100 ticks, about two seconds, so the test cannot hang.
    QTimer saveRequest;
    saveRequest.setInterval(20);
    connect(&saveRequest, &QTimer::timeout, this, [&]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!requested) {
            if (!modal)
                return;
            QVERIFY(modal->parent() == form);
            requested = true;
            onSessionSaveRequest();
            return;
        }
        // A box that outlived its window would wait for ever.
        if (modal && ++ticksAfter > 100)
            modal->close();
    });
    saveRequest.start();

    // The close row opens the close question, and the about row opens the about box.
    if (box == QLatin1String("close")) {
        form->close();
    } else if (box == QLatin1String("about")) {
        form->findChild<QAction *>(QStringLiteral("actAboutProgram"))->trigger();
    } else {
        // The error box is queued, so settle lets it open.
        emit m_manager->client()->clientError(QStringLiteral("Ошибка выполнения команды"));
        settle();
    }
    // The box must be open long enough for the request to be sent.
    QTRY_VERIFY_WITH_TIMEOUT(requested, LongWaitMs);
    // The request must delete the main window while its box is still waiting.
    QTRY_VERIFY_WITH_TIMEOUT(!form, LongWaitMs);
    // No modal box is left behind once its window is gone.
    QVERIFY(!QApplication::activeModalWidget());
}

// The session ends while a command's question is open: the program's end
// ends the command's task in words that say so, and "Да" given after it
// sends nothing.
void TestMainForm::sessionEndsWhileCommandAsks()
{
    // A fake controller on a line, so the command runs against real traffic.
    FakeLine line;
    MainForm *form = makeForm();
    form->show();
    QVERIFY(connectToFake(line));
    LantrelClient *client = m_manager->client();
    // SetDefaults becomes enabled only once the connection is up and the client is idle.
    QTRY_VERIFY_WITH_TIMEOUT(act(QStringLiteral("actSetDefaults"))->isEnabled(), LongWaitMs);
    QSignalSpy log(client, &LantrelClient::writeToLog);
    // While the command's question is open, the session save request comes. The queued Yes answers
    // the question after that.
    m_boxes.whileOpen = []() { onSessionSaveRequest(); };
    m_boxes.answers = {QMessageBox::Yes};
    act(QStringLiteral("actSetDefaults"))->trigger();
    // Clears the hook, so no later box sends the request again.
    m_boxes.whileOpen = nullptr;
    settle();

    QStringList logged;
    for (const QList<QVariant> &args : qAsConst(log))
        logged << args.at(0).toString();
    // The task ends exactly once, with the words that explain it, not as a plain failure.
    QCOMPARE(logged.count(QStringLiteral("Операция «Восстановление параметров ЦУ-Л по умолчанию» не выполнена: пока "
                                         "был открыт вопрос, работа программы завершена. В ЦУ-Л ничего не передано")),
             1);
    // The program's end has released the client's driver.
    QVERIFY(!client->hasDriver());
    // No write to coil 3 reached the fake, so the late Yes sent nothing.
    QCOMPARE(line.fake.coilWrites(3), 0);
}

void TestMainForm::geometryStoredAsUpperHex()
{
    // The size of a form made with no stored geometry, which the end of the test compares against.
    const QSize firstRun = makeForm()->size();
    MainForm *form = makeForm();
    form->show();
    // Above the least size the pages leave the window.
    const QSize size = form->minimumSizeHint().expandedTo(QSize(730, 510)) + QSize(20, 20);
    form->resize(size);
    auto *splitter = form->findChild<QSplitter *>(QStringLiteral("splitter"));
    splitter->setSizes({260, 400});
    const QList<int> sizes = splitter->sizes();
    const QByteArray geometry = form->saveGeometry();
    // A Yes is ready in case the close asks a question.
    m_boxes.answers = {QMessageBox::Yes};
    QVERIFY(form->close());

    // Each stored value must be uppercase hex digits only. For example, the bytes 0x0a 0xff are
    // stored as "0AFF".
    const QRegularExpression upperHex(QStringLiteral("^[0-9A-F]+$"));
    for (const char *key : {"Geometry", "State", "Splitter"}) {
        const QString text = appSettings->value(QStringLiteral("MainForm/") + QLatin1String(key)).toString();
        QVERIFY2(upperHex.match(text).hasMatch(), key);
    }
    // The stored geometry is exactly the window's saveGeometry bytes as uppercase hex.
    QCOMPARE(appSettings->value(QStringLiteral("MainForm/Geometry")).toString(),
             QString::fromLatin1(geometry.toHex().toUpper()));

    // A new window comes back the same.
    m_form.reset();
    MainForm *again = makeForm();
    QCOMPARE(again->size(), size);
    again->show();
    QCOMPARE(again->findChild<QSplitter *>(QStringLiteral("splitter"))->sizes(), sizes);

    // Empty keys leave the defaults.
    m_form.reset();
    // Empty strings are written instead of removing the keys. The form must treat them as absent
    // and fall back to the first-run size.
    for (const char *key : {"Geometry", "State", "Splitter"})
        appSettings->setValue(QStringLiteral("MainForm/") + QLatin1String(key), QString());
    QCOMPARE(makeForm()->size(), firstRun);
}

void TestMainForm::pageJumps_data()
{
    // Type values not matched to a page, and the controller, leave the line modules page in place.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("processing");
    QTest::addColumn<QString>("page");
    QTest::newRow("io module") << 2 << false << "pageIoModules";
    QTest::newRow("sensor with ir") << 3 << false << "pageSensors";
    QTest::newRow("sensor") << 4 << false << "pageSensors";
    QTest::newRow("line protection") << 5 << false << "pageScpModules";
    QTest::newRow("relay module") << 16 << false << "pageLineModules";
    QTest::newRow("no module") << 0 << false << "pageLineModules";
    QTest::newRow("controller") << 7 << false << "pageLineModules";
    // A processing jump goes to the sensor page whatever its type value.
    QTest::newRow("processing") << 4 << true << "pageSensors";
}

void TestMainForm::pageJumps()
{
    QFETCH(int, type);
    QFETCH(bool, processing);
    QFETCH(QString, page);

    MainForm *form = makeForm();
    auto *tree = form->findChild<QTreeWidget *>(QStringLiteral("treePages"));
    auto *stack = form->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    // Starts on the line modules page, so the rows that keep it show that nothing moved.
    tree->setCurrentItem(tree->topLevelItem(1));
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageLineModules"));

    auto *lineModules = form->findChild<LineModulesForm *>(QStringLiteral("pageLineModules"));
    if (processing)
        emit lineModules->jumpToProcessingConfig(3);
    else
        emit lineModules->jumpToModuleConfig(uchar(type), 3);
    QCOMPARE(stack->currentWidget()->objectName(), page);
    // Tree item types number the stack pages from 1000. For example, the sensor item has type 1003
    // and its page is stack index 3, so the tree follows the jump.
    QCOMPARE(tree->currentItem()->type() - 1000, stack->currentIndex());
}

void TestMainForm::fileDialogsStartFolder_data()
{
    // A saved folder is used only if it exists; otherwise the dialogs start in appDataPath.
    QTest::addColumn<QString>("lastPath");
    QTest::addColumn<bool>("useLast");
    QTest::newRow("none") << QString() << false;
    QTest::newRow("deleted folder") << QStringLiteral("/nonexistent/lantrel/folder") << false;
    QTest::newRow("existing folder") << QStringLiteral("tmp") << true;
}

void TestMainForm::fileDialogsStartFolder()
{
    QFETCH(QString, lastPath);
    QFETCH(bool, useLast);

    QTemporaryDir dir;
    // The existing folder row is given the path of this test's temporary folder.
    if (lastPath == QLatin1String("tmp"))
        lastPath = dir.path();
    // Rows without a path leave the setting unwritten.
    if (!lastPath.isEmpty())
        appSettings->setValue(QStringLiteral("Common/LastPath"), lastPath);
    makeForm();

    act(QStringLiteral("actLoadConfig"))->trigger();
    act(QStringLiteral("actSaveConfig"))->trigger();
    // Each action opened exactly one dialog.
    QCOMPARE(m_openCalls.size(), 1);
    QCOMPARE(m_saveCalls.size(), 1);
    const QString expected = useLast ? lastPath : appDataPath;
    QCOMPARE(m_openCalls.at(0).dir, expected);
    QCOMPARE(m_saveCalls.at(0).dir, expected);
    QCOMPARE(m_openCalls.at(0).caption, QStringLiteral("Загрузка конфигурации из файла"));
    QCOMPARE(m_openCalls.at(0).filter, QStringLiteral("XML файлы (*.xml);;Все файлы (*.*)"));
    // The open dialog is read-only and does not follow symlinks; the save dialog differs only by
    // lacking ReadOnly.
    QCOMPARE(m_openCalls.at(0).options, QFileDialog::DontResolveSymlinks | QFileDialog::ReadOnly
                                            | QFileDialog::DontUseCustomDirectoryIcons);
    QCOMPARE(m_saveCalls.at(0).caption, QStringLiteral("Сохранение конфигурации в файл"));
    QCOMPARE(m_saveCalls.at(0).filter, QStringLiteral("XML файлы (*.xml)"));
    QCOMPARE(m_saveCalls.at(0).options, QFileDialog::DontResolveSymlinks | QFileDialog::DontUseCustomDirectoryIcons);
    // Both dialogs were cancelled: nothing changed.
    QCOMPARE(appSettings->value(QStringLiteral("Common/LastPath")).toString(), lastPath);
    settle();
    // A cancelled dialog shows no box.
    QCOMPARE(m_boxes.asked.size(), 0);
}

void TestMainForm::loadFailureKeepsFolder()
{
    QTemporaryDir before;
    QTemporaryDir other;
    // The folder that must still be stored after both failures.
    appSettings->setValue(QStringLiteral("Common/LastPath"), before.path());
    makeForm();

    QFile bad(other.filePath(QStringLiteral("bad.xml")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // Not valid XML, so the load fails once the file is read.
    bad.write("<not a configuration");
    bad.close();
    m_openAnswer = bad.fileName();
    act(QStringLiteral("actLoadConfig"))->trigger();
    settle();
    // The folder of the failed file is not stored as the last folder.
    QCOMPARE(appSettings->value(QStringLiteral("Common/LastPath")).toString(), before.path());
    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked.at(0).icon, QMessageBox::Critical);
    // The failure is a critical box whose text begins with "Ошибка".
    QVERIFY2(m_boxes.asked.at(0).text.startsWith(QStringLiteral("Ошибка")), qPrintable(m_boxes.asked.at(0).text));

    // A folder that cannot take the file: the save fails the same way.
    m_saveAnswer = other.filePath(QStringLiteral("missing/sub/folder/config.xml"));
    act(QStringLiteral("actSaveConfig"))->trigger();
    settle();
    // A failed save also keeps the earlier folder.
    QCOMPARE(appSettings->value(QStringLiteral("Common/LastPath")).toString(), before.path());
    QCOMPARE(m_boxes.asked.size(), 2);
    QCOMPARE(m_boxes.asked.at(1).icon, QMessageBox::Critical);
}

// A load that fails is the task the status bar tells of, not the one before it.
void TestMainForm::failedLoadShowsItsResult_data()
{
    // An empty array writes no file, so the path then names a missing file.
    QTest::addColumn<QByteArray>("content");   // empty: no such file
    QTest::newRow("not a configuration") << QByteArray("<not a configuration");
    QTest::newRow("no such file") << QByteArray();
}

void TestMainForm::failedLoadShowsItsResult()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    MainForm *form = makeForm();
    LantrelClient *client = m_manager->client();
    // A completed read task puts its success message in the status bar before the load.
    emit client->taskStarted(ReadTask, 1);
    emit client->taskCompleted(1, true);
    settle();
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л - успешно"));

    m_openAnswer = dir.filePath(QStringLiteral("config.xml"));
    // Only a row with content creates the file at the path the open dialog returns.
    if (!content.isEmpty()) {
        QFile file(m_openAnswer);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    act(QStringLiteral("actLoadConfig"))->trigger();
    settle();
    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked.at(0).icon, QMessageBox::Critical);
    // The status bar now names the failed load, not the earlier read.
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Загрузка конфигурации ИОП из файла - ошибка"));
    // No progress window is left, and the load action is enabled again.
    QVERIFY(!visibleProgress());
    QVERIFY(act(QStringLiteral("actLoadConfig"))->isEnabled());
}

void TestMainForm::singleInstanceWindows()
{
    MainForm *form = makeForm();
    // A second trigger must reuse the open viewer instead of making another one.
    act(QStringLiteral("actShowStateViewer"))->trigger();
    act(QStringLiteral("actShowStateViewer"))->trigger();
    QList<StateViewerForm *> states;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *s = qobject_cast<StateViewerForm *>(w))
            states << s;
    QCOMPARE(states.size(), 1);
    QVERIFY(states.first()->isVisible());
    // The viewer is a top-level window without a parent.
    QVERIFY(!states.first()->parentWidget());
    QPointer<StateViewerForm> state = states.first();
    state->close();
    settle();
    // Closing the viewer deletes it, so the next trigger makes a new one.
    QVERIFY(state.isNull());
    act(QStringLiteral("actShowStateViewer"))->trigger();
    // The new viewer is not a child of the main form either.
    QVERIFY(form->findChildren<StateViewerForm *>().isEmpty());

    // The windows without a parent go with the main window.
    QPointer<QWidget> reopened;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<StateViewerForm *>(w))
            reopened = w;
    QVERIFY(reopened);
    m_form.reset();
    // Even without a parent, the viewer is deleted along with the main window.
    QVERIFY(reopened.isNull());
}

void TestMainForm::dialogsFromMenus()
{
    MainForm *form = makeForm();
    form->show();

    // The connection dialog: one at a time, modal, its busy state is the window's.
    act(QStringLiteral("actConnect"))->trigger();
    act(QStringLiteral("actConnect"))->trigger();
    // A second trigger while the dialog is open makes no second dialog.
    const QList<ConnectorForm *> connectors = form->findChildren<ConnectorForm *>();
    QCOMPARE(connectors.size(), 1);
    QPointer<ConnectorForm> connector = connectors.first();
    QVERIFY(connector->isVisible());
    // The dialog is application modal and has no close button, so it ends only through its own
    // controls.
    QCOMPARE(connector->windowModality(), Qt::ApplicationModal);
    QVERIFY(!(connector->windowFlags() & Qt::WindowCloseButtonHint));
    QSignalSpy cursor(form, &MainForm::showWaitCursor);
    emit connector->showWaitCursor(true);
    // The form passes on the dialog's wait cursor request exactly once.
    QCOMPARE(cursor.count(), 1);
    // Its "close the program" only closes the dialog here.
    QSignalSpy shutdown(form, &MainForm::shutdown);
    emit connector->closeApp();
    settle();
    // The dialog is deleted by its closeApp, while the main window stays and no shutdown is sent.
    QVERIFY(connector.isNull());
    QVERIFY(form->isVisible());
    QCOMPARE(shutdown.count(), 0);

    // The about box runs modally and has no context-help button.
    QString aboutClass;
    Qt::WindowFlags aboutFlags;
    // The timer fires inside the about box's modal loop, because trigger does not return until the
    // box closes. It records the box's class and flags, then closes the box so trigger returns.
    QTimer::singleShot(0, [&]() {
        if (QWidget *w = QApplication::activeModalWidget()) {
            aboutClass = QString::fromLatin1(w->metaObject()->className());
            aboutFlags = w->windowFlags();
            w->close();
        }
    });
    act(QStringLiteral("actAboutProgram"))->trigger();
    QCOMPARE(aboutClass, QStringLiteral("AboutForm"));
    // The about box has no context-help button in its title bar.
    QVERIFY(!(aboutFlags & Qt::WindowContextHelpButtonHint));
}

// Creates the application object and runs every test slot above. The moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
