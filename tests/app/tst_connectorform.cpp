// Connection dialog: remembered controllers, address entry, button states,
// connecting to the fake controller, cancelling and the offline choice.

#include "appglobals.h"
#include "connectorform.h"
#include "fakecontroller.h"
#include "faketcpserver.h"
#include "lantrelclient.h"
#include "taskmanager.h"
#include "uiseams.h"
#include "windowtestsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHostAddress>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUdpSocket>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QValidator>
#include <QtTest>

#include <memory>

using HostMap = QMap<quint32, quint8>;
// Lets QTest::addColumn and QFETCH carry the host map, which is keyed by IPv4 address and holds
// the controller's line address as its value.
Q_DECLARE_METATYPE(HostMap)

namespace {

quint32 ip(const char *text)
{
    // Gives the host-order IPv4 number used as a map key; text that Qt cannot parse as IPv4 gives
    // 0, so a mistyped row would quietly key its entry at 0.
    return QHostAddress(QString::fromLatin1(text)).toIPv4Address();
}

// The line address the fake controller answers to. Tests write it to Connection/LineAddress so the
// form asks for that address, and it appears in every expected failure message.
constexpr int FakeLineAddress = 3;
// What follows real work (a file read, a driver's end) is waited for with
// this limit: an ASan build on a loaded machine is many times slower.
constexpr int WorkWaitMs = 30000;

// One message box as the seam received it; only the icon and the text are kept, because those are
// all the checks compare.
struct MessageRecord
{
    QMessageBox::Icon icon;
    QString text;
};

} // namespace

// Each test gets a fresh temporary data home, its own task manager and its own connector form. UI
// seams answer for the serial port list, the open-file dialog and message boxes, so no test ever
// waits on a real dialog.
class TestConnectorForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void encodeHostList_data();
    void encodeHostList();
    void decodeHostList_data();
    void decodeHostList();
    void addressValidator_data();
    void addressValidator();
    void automaticDot_data();
    void automaticDot();
    void backspaceOverDot();
    void buttonStates_data();
    void buttonStates();
    void portList();
    void restoresSettings();
    void restoresWithMissingChoices();
    void hostRowClick();
    void offlineControlsHidden();
    void searchFindsNothing_data();
    void searchFindsNothing();
    void interfaceAfterStartUp();
    void searchFindsControllers();
    void quitDuringSearchKeepsList();
    void connectToFake_data();
    void connectToFake();
    void cancelStoresNothing();
    void connectionFailures_data();
    void connectionFailures();
    void closingStartDialogEndsProgram_data();
    void closingStartDialogEndsProgram();
    void closedWhileConnecting();
    void connectWaitHasLimit();
    void offlineLoad_data();
    void offlineLoad();

private:
    // Settings written before the controller starts, as "group/key" pairs.
    void startManager(const QVariantMap &settings = {});
    // Opens the form through the manager's start-up and keeps it in a QPointer, which turns null
    // once the form deletes itself on close.
    ConnectorForm *openForm();
    // Looks a child up by object name and ends the whole run with qFatal when the form or the
    // widget is missing, so a renamed widget is reported here rather than as a crash on a null
    // pointer later.
    template <typename T> T *child(const char *name) const
    {
        T *widget = m_form ? m_form->findChild<T *>(QLatin1String(name)) : nullptr;
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    bool addEthernetInterface();
    // The current settings as a key-to-value map, taken before and after an attempt to show that
    // the attempt stored nothing.
    QVariantMap settingsSnapshot() const;

    // Each test's data home; init points XDG_DATA_HOME at it, so the settings written by one test
    // never reach the next.
    std::unique_ptr<QTemporaryDir> m_home;
    // Created only by startManager, so a test that needs written settings has them on disk before
    // the manager exists.
    std::unique_ptr<TaskManager> m_manager;
    QPointer<ConnectorForm> m_form;
    // Read by the port-list seam at every call, so changing it mid-test emulates ports appearing
    // and disappearing.
    QStringList m_ports;
    // The open-file dialog's answer; an empty string stands for a cancelled dialog.
    QString m_openFile;
    // Caption, folder, filter and options (as a decimal number) from the dialog's last call.
    QStringList m_openDialogArgs;
    QList<MessageRecord> m_messages;
    // Set as soon as the bridge exists, so cleanup deletes it even when giving it an address or
    // bringing it up failed.
    bool m_testInterface = false;
};

void TestConnectorForm::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestu"));
    QCoreApplication::setApplicationName(QStringLiteral("LantrelProg"));
    // The version is set the way the program sets it at start-up.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.1.776"));
    // Forms are closed and deleted all through the tests; without this, closing the last window
    // would quit the application and end later event loops.
    QApplication::setQuitOnLastWindowClosed(false);
    // Messages are compared as the program writes them in the Russian locale, for example a 500 ms
    // limit appears as "0,5 с" with a decimal comma.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestConnectorForm::init()
{
    // A fresh empty folder for each test; if it cannot be made, the test fails before any seam is
    // installed.
    m_home.reset(new QTemporaryDir);
    QVERIFY(m_home->isValid());
    // Must be set before the task manager exists, so that its settings file lands under the
    // temporary folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path()));
    m_ports.clear();
    m_openFile.clear();
    m_openDialogArgs.clear();
    m_messages.clear();
    // The lambda reads m_ports at each call rather than copying it, so a later change shows at the
    // next refresh.
    UiSeams::setPortListHandler([this]() { return m_ports; });
    UiSeams::setOpenFileHandler([this](QWidget *, const QString &caption, const QString &dir,
                                       const QString &filter, QFileDialog::Options options) {
        // Kept for offlineLoad, which checks the caption, starting folder, filter and options the
        // form asked for.
        m_openDialogArgs = QStringList{caption, dir, filter, QString::number(int(options))};
        return m_openFile;
    });
    // Every box is recorded and answered Ok at once, so no message ever waits for a user.
    UiSeams::setMessageBoxHandler([this](QWidget *, QMessageBox::Icon icon, const QString &, const QString &text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        m_messages.append({icon, text});
        return QMessageBox::Ok;
    });
}

void TestConnectorForm::cleanup()
{
    // The form goes first, while the manager and its client still exist; the QPointer is null if
    // the form already closed itself, and deleting null does nothing.
    delete m_form.data();
    if (m_manager) {
        // The driver is stopped before the manager that owns the client is destroyed.
        m_manager->client()->shutdownDriver();
        m_manager.reset();
    }
    // Otherwise the global pointer would still point at the destroyed manager during the next
    // test.
    appTaskManager = nullptr;
    if (m_testInterface) {
        // Removes the bridge, so the next test again sees only loopback, which
        // addEthernetInterface requires.
        QProcess::execute(QStringLiteral("ip"), {"link", "del", "lantrel0"});
        m_testInterface = false;
    }
    UiSeams::setPortListHandler(nullptr);
    UiSeams::setOpenFileHandler(nullptr);
    UiSeams::setMessageBoxHandler(nullptr);
    // Override cursors stack, so every one is popped; a cursor left by a failed test would
    // otherwise break a later check of overrideCursor().
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // Done last, after everything that may still write settings under the folder.
    m_home.reset();
}

void TestConnectorForm::startManager(const QVariantMap &settings)
{
    // With no settings given, no file is written at all and the program starts from its own
    // defaults.
    if (!settings.isEmpty()) {
        // The file is written by hand at its place under the temporary data home before the
        // manager that reads it is created.
        const QString folder = m_home->path() + QStringLiteral("/Kestu/Lantrel");
        QDir().mkpath(folder);
        QSettings ini(folder + QStringLiteral("/lantrelprog.ini"), QSettings::IniFormat);
        // Keys come as "group/key", so QSettings stores each one under its group in the ini file.
        for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
            ini.setValue(it.key(), it.value());
    }
    m_manager.reset(new TaskManager);
    // Code that reaches the manager through the global pointer now gets this one.
    appTaskManager = m_manager.get();
}

ConnectorForm *TestConnectorForm::openForm()
{
    // The way the program opens it at start-up.
    m_manager->startApp();
    m_form = m_manager->connectorForm();
    return m_form;
}

// The search and the Ethernet choice need an Ethernet interface that is up.
// Only inside the test's own network namespace may one be made.
bool TestConnectorForm::addEthernetInterface()
{
    // Adding a link changes the host's network, so it is done only when the environment says the
    // test runs in its own namespace.
    if (qgetenv("LANTREL_IN_NETNS") != "1")
        return false;
    // Anything but loopback means this is not the test's private namespace.
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        // Loopback alone is the state of a fresh namespace; any other interface means this is not
        // one.
        if (!iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            return false;
    }
    // A bridge: an Ethernet-type device that is up without any peer.
    if (QProcess::execute(QStringLiteral("ip"), {"link", "add", "lantrel0", "type", "bridge"}) != 0)
        return false;
    m_testInterface = true;
    return QProcess::execute(QStringLiteral("ip"), {"addr", "add", "10.77.0.1/24", "dev", "lantrel0"}) == 0
           && QProcess::execute(QStringLiteral("ip"), {"link", "set", "lantrel0", "up"}) == 0;
}

QVariantMap TestConnectorForm::settingsSnapshot() const
{
    // Pending changes are written out and the file reread first, so the snapshot reflects what is
    // stored.
    appSettings->sync();
    QVariantMap values;
    const QStringList keys = appSettings->allKeys();
    for (const QString &key : keys)
        values.insert(key, appSettings->value(key));
    return values;
}

void TestConnectorForm::encodeHostList_data()
{
    QTest::addColumn<HostMap>("hosts");
    QTest::addColumn<QString>("text");

    // Even an empty map encodes a count, and that text decodes back to an empty map, as the
    // zero-entries decode row checks as well.
    QTest::newRow("empty") << HostMap() << "00000000";
    QTest::newRow("one") << HostMap{{ip("192.168.1.10"), 3}} << "00000001c0a8010a03";
    // Descending address order, as Qt writes a map.
    QTest::newRow("two") << HostMap{{ip("10.0.0.1"), 1}, {ip("192.168.1.10"), 255}}
                         << "00000002c0a8010aff0a00000101";
}

void TestConnectorForm::encodeHostList()
{
    QFETCH(HostMap, hosts);
    QFETCH(QString, text);
    // Each row checks both directions: decoding the encoded text must give back the same map.
    QCOMPARE(ConnectorForm::encodeHostList(hosts), text);
    QCOMPARE(ConnectorForm::decodeHostList(text), hosts);
}

void TestConnectorForm::decodeHostList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<HostMap>("hosts");

    const HostMap one{{ip("192.168.1.10"), 3}};
    const HostMap two{{ip("10.0.0.1"), 1}, {ip("192.168.1.10"), 3}};
    QTest::newRow("empty text") << "" << HostMap();
    // The decoder accepts entries in ascending order too, even though the encoder writes them
    // descending.
    QTest::newRow("ascending order") << "000000020a00000101c0a8010a03" << two;
    // Neither the case of the hex digits nor separators between them change the result.
    QTest::newRow("upper case") << "00000001C0A8010A03" << one;
    QTest::newRow("separators skipped") << "00 00 00 01 c0-a8-01-0a 03" << one;
    // Text that stops before its stated number of entries, or in the middle of an entry, gives an
    // empty map, never a partial one.
    QTest::newRow("ends early") << "00000002c0a8010a03" << HostMap();
    QTest::newRow("entry cut") << "00000001c0a8010a" << HostMap();
    QTest::newRow("count only") << "00000001" << HostMap();
    // A count that the text could never satisfy gives an empty map as well.
    QTest::newRow("huge count") << "ffffffffc0a8010a03" << HostMap();
    QTest::newRow("not hex at all") << "garbage" << HostMap();
    QTest::newRow("zero entries") << "00000000" << HostMap();
}

void TestConnectorForm::decodeHostList()
{
    QFETCH(QString, text);
    QFETCH(HostMap, hosts);
    QCOMPARE(ConnectorForm::decodeHostList(text), hosts);
}

void TestConnectorForm::addressValidator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");

    QTest::newRow("plain") << "192.168.1.10" << int(QValidator::Acceptable);
    QTest::newRow("zeros") << "0.0.0.0" << int(QValidator::Acceptable);
    QTest::newRow("highest") << "255.255.255.255" << int(QValidator::Acceptable);
    QTest::newRow("partial") << "192.168." << int(QValidator::Intermediate);
    QTest::newRow("above 255") << "192.168.1.256" << int(QValidator::Invalid);
    // Qt would read these as octal numbers: 010 is 8, 08 is 0.
    QTest::newRow("leading zeros") << "192.168.001.010" << int(QValidator::Invalid);
    QTest::newRow("leading zero 08") << "08" << int(QValidator::Invalid);
    QTest::newRow("leading zero last") << "10.0.0.01" << int(QValidator::Invalid);
    QTest::newRow("five groups") << "1.2.3.4.5" << int(QValidator::Invalid);
    QTest::newRow("letters") << "1.a" << int(QValidator::Invalid);
}

void TestConnectorForm::addressValidator()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    // The validator belongs to the address field, so a manager and an open form are needed to
    // reach it.
    startManager();
    openForm();
    const QValidator *validator = child<QLineEdit>("edtIpAddr")->validator();
    QVERIFY(validator);
    // validate takes the position by reference; only the returned state is checked.
    int pos = 0;
    QCOMPARE(int(validator->validate(text, pos)), state);
}

void TestConnectorForm::automaticDot_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");

    QTest::newRow("three digits") << "192" << "192.";
    // Two digits may still grow into three, so no dot is added yet.
    QTest::newRow("two digits") << "10" << "10";
    // Each completed three-digit group brings a dot: 192, 168 and 110 give "192.168.110.", with
    // the cursor after the last dot.
    QTest::newRow("digits only") << "192168110" << "192.168.110.";
    QTest::newRow("full address") << "192.168.1.10" << "192.168.1.10";
    // The fourth group gets no dot after it, because an address holds at most three dots.
    QTest::newRow("at most three dots") << "255255255255" << "255.255.255.255";
    // After "192" the dot is already there, so the typed dot would make "192.." and is rejected;
    // the "1" is then accepted.
    QTest::newRow("dot after dot rejected") << "192.1" << "192.1";
    // "0" is accepted, but "01" and "00" would both start with a leading zero, so the last two
    // keys are rejected.
    QTest::newRow("leading zero rejected") << "010" << "0";
}

void TestConnectorForm::automaticDot()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    startManager();
    openForm();
    QLineEdit *edit = child<QLineEdit>("edtIpAddr");
    QSignalSpy changed(edit, &QLineEdit::textChanged);
    // keyClicks sends one key at a time, so the automatic dot appears between keys just as it does
    // when a user types.
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), text);
    // The cursor ends after any added dot, ready for the next group.
    QCOMPARE(edit->cursorPosition(), text.size());
    // The added dot is no extra change of its own.
    QVERIFY(changed.count() <= typed.size());
}

void TestConnectorForm::backspaceOverDot()
{
    startManager();
    openForm();
    QLineEdit *edit = child<QLineEdit>("edtIpAddr");
    // Six digits complete two groups and therefore bring two automatic dots.
    QTest::keyClicks(edit, QStringLiteral("192168"));
    QCOMPARE(edit->text(), QStringLiteral("192.168."));
    // The first Backspace takes away only the automatic dot and leaves the digits.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QStringLiteral("192.168"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    // The next Backspace removes a digit, leaving an incomplete group of two.
    QCOMPARE(edit->text(), QStringLiteral("192.16"));
    QTest::keyClicks(edit, QStringLiteral("9"));
    // Typing a third digit completes the group again, and the dot comes back.
    QCOMPARE(edit->text(), QStringLiteral("192.169."));
}

void TestConnectorForm::buttonStates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("interface");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<bool>("load");
    QTest::addColumn<bool>("search");
    QTest::addColumn<bool>("frame");

    const QStringList port{QStringLiteral("ttyS0")};
    const QString full = QStringLiteral("192.168.1.10");
    // With Ethernet, OK needs both an interface and a complete address; search needs only the
    // interface. With RS-485, OK needs a port, but search still follows the interface. Offline
    // turns OK, search and the parameter frame off and turns Load on.
    QTest::newRow("ethernet, no interface") << 0 << full << port << false << false << false << false << false << true;
    QTest::newRow("ethernet, interface") << 0 << full << port << false << true << true << false << true << true;
    // A partial or empty address keeps OK off even with an interface, while search stays on.
    QTest::newRow("ethernet, partial address") << 0 << "192.168.1." << port << false << true << false << false << true
                                              << true;
    QTest::newRow("ethernet, empty address") << 0 << "" << port << false << true << false << false << true << true;
    QTest::newRow("rs-485 with a port") << 1 << "" << port << false << false << true << false << false << true;
    // RS-485 ignores the address, so without ports OK stays off although the address is complete.
    QTest::newRow("rs-485 without ports") << 1 << full << QStringList() << false << true << false << false << true
                                          << true;
    QTest::newRow("offline") << 0 << full << port << true << true << false << true << false << false;
    QTest::newRow("offline, rs-485") << 1 << "" << port << true << false << false << true << false << false;
}

void TestConnectorForm::buttonStates()
{
    QFETCH(int, type);
    QFETCH(QString, address);
    QFETCH(QStringList, ports);
    QFETCH(bool, offline);
    QFETCH(bool, interface);
    QFETCH(bool, connect);
    QFETCH(bool, load);
    QFETCH(bool, search);
    QFETCH(bool, frame);

    // Set before the form opens, so its port list is built from this row's ports.
    m_ports = ports;
    startManager();
    if (interface) {
        if (!addEthernetInterface())
            QSKIP("cannot make an Ethernet interface in this network namespace");
        // The client's interface list is refreshed before the form opens, so the form starts out
        // knowing the new bridge.
        m_manager->client()->scanNetworkInterfaces();
        QVERIFY(!m_manager->client()->networkInterfaces().isEmpty());
    } else {
        // Without the bridge the namespace must have no Ethernet interface, or the row would not
        // test what it claims to.
        QVERIFY(m_manager->client()->networkInterfaces().isEmpty());
    }
    openForm();
    // Index 0 is Ethernet and 1 is RS-485; the stacked page must follow whichever type is chosen.
    child<QComboBox>("cbConnectType")->setCurrentIndex(type);
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentIndex(), type);
    child<QLineEdit>("edtIpAddr")->setText(address);
    // Set last, so the checks see offline mode on top of the chosen connection.
    child<QCheckBox>("ckEnableOffline")->setChecked(offline);

    QCOMPARE(child<QPushButton>("btnConnect")->isEnabled(), connect);
    QCOMPARE(child<QPushButton>("btnLoad")->isEnabled(), load);
    QCOMPARE(child<QToolButton>("btnSearch")->isEnabled(), search);
    QCOMPARE(child<QFrame>("frameConnectParams")->isEnabled(), frame);
    // Cancel is on in every row.
    QVERIFY(child<QPushButton>("btnCancel")->isEnabled());

    // Leaving offline mode restores the connection choice.
    child<QCheckBox>("ckEnableOffline")->setChecked(false);
    QVERIFY(child<QFrame>("frameConnectParams")->isEnabled());
    QVERIFY(!child<QPushButton>("btnLoad")->isEnabled());
}

void TestConnectorForm::portList()
{
    // Given unsorted on purpose: the combo must list ttyS0 first and ttyUSB2 before ttyUSB10, an
    // order plain text sorting would not give, since "ttyUSB10" sorts before "ttyUSB2" as text.
    m_ports = QStringList{"ttyUSB10", "ttyUSB2", "ttyS0", "ttyUSB1"};
    // Type 1 is RS-485, so OK depends on the port list alone.
    startManager({{"Connection/Type", 1}});
    openForm();
    QComboBox *ports = child<QComboBox>("cbSerialPort");
    QStringList shown;
    for (int i = 0; i < ports->count(); ++i)
        shown << ports->itemText(i);
    QCOMPARE(shown, QStringList({"ttyS0", "ttyUSB1", "ttyUSB2", "ttyUSB10"}));
    QVERIFY(child<QPushButton>("btnConnect")->isEnabled());

    // The refresh button follows the system's list, and OK follows it too.
    m_ports.clear();
    // The refresh asks the seam again; with no ports the combo empties and OK turns off.
    QTest::mouseClick(child<QToolButton>("btnUpdate"), Qt::LeftButton);
    QCOMPARE(ports->count(), 0);
    QVERIFY(!child<QPushButton>("btnConnect")->isEnabled());
    m_ports = QStringList{"ttyACM0"};
    QTest::mouseClick(child<QToolButton>("btnUpdate"), Qt::LeftButton);
    QCOMPARE(ports->currentText(), QStringLiteral("ttyACM0"));
    QVERIFY(child<QPushButton>("btnConnect")->isEnabled());
}

void TestConnectorForm::restoresSettings()
{
    m_ports = QStringList{"ttyUSB0", "ttyUSB1"};
    const HostMap hosts{{ip("10.0.0.2"), 7}, {ip("10.0.0.1"), 5}, {ip("192.168.0.254"), 1}};
    // The stored line address 300 is out of the field's range, and the host list is given out of
    // order to see the table sort it.
    startManager({{"Connection/Type", 1},
                  {"Connection/SerialPort", "ttyUSB1"},
                  {"Connection/LineAddress", 300},
                  {"Connection/Host", "10.0.0.2"},
                  {"Connection/List", ConnectorForm::encodeHostList(hosts)}});
    openForm();

    QCOMPARE(m_form->windowTitle(), QStringLiteral("Подключение к ЦУ-Л"));
    QCOMPARE(child<QComboBox>("cbConnectType")->currentText(), QStringLiteral("RS-485"));
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentIndex(), 1);
    QCOMPARE(child<QComboBox>("cbSerialPort")->currentText(), QStringLiteral("ttyUSB1"));
    // The stored 300 is shown as 255, the highest value the field accepts.
    QCOMPARE(child<QSpinBox>("edtLineAddress")->value(), 255);
    QCOMPARE(child<QLineEdit>("edtIpAddr")->text(), QStringLiteral("10.0.0.2"));

    QTableWidget *table = child<QTableWidget>("tblHosts");
    // One column and one row per remembered host, sorted by address, each row keeping its line
    // address under Qt::UserRole.
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->columnCount(), 1);
    const QStringList rows{"10.0.0.1", "10.0.0.2", "192.168.0.254"};
    const QList<int> lines{5, 7, 1};
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(table->item(row, 0)->text(), rows.at(row));
        QCOMPARE(table->item(row, 0)->data(Qt::UserRole).toInt(), lines.at(row));
    }
    QCOMPARE(table->currentRow(), 1);
}

void TestConnectorForm::restoresWithMissingChoices()
{
    m_ports = QStringList{"ttyUSB0", "ttyUSB1"};
    // None of these choices exists: type 5 has no entry, ttyUSB7 is not among the ports, and the
    // list text is too short to read.
    startManager({{"Connection/Type", 5},
                  {"Connection/SerialPort", "ttyUSB7"},
                  {"Connection/Host", "10.0.0.9"},
                  {"Connection/List", "0000000"}});
    openForm();
    // The unknown type falls back to Ethernet, the missing port to the first one found and the
    // unreadable list to an empty table, while the host text is still restored.
    QCOMPARE(child<QComboBox>("cbConnectType")->currentText(), QStringLiteral("Ethernet"));
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentIndex(), 0);
    QCOMPARE(child<QComboBox>("cbSerialPort")->currentText(), QStringLiteral("ttyUSB0"));
    QCOMPARE(child<QTableWidget>("tblHosts")->rowCount(), 0);
    QCOMPARE(child<QLineEdit>("edtIpAddr")->text(), QStringLiteral("10.0.0.9"));
}

void TestConnectorForm::hostRowClick()
{
    const HostMap hosts{{ip("10.0.0.2"), 7}, {ip("10.0.0.1"), 5}};
    startManager({{"Connection/List", ConnectorForm::encodeHostList(hosts)}});
    openForm();
    QTableWidget *table = child<QTableWidget>("tblHosts");
    const QRect rect = table->visualItemRect(table->item(1, 0));
    // A single click on the row fills both the address field and the line address from the row's
    // stored value.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QCOMPARE(child<QLineEdit>("edtIpAddr")->text(), QStringLiteral("10.0.0.2"));
    QCOMPARE(child<QSpinBox>("edtLineAddress")->value(), 7);
    // A complete address picked from the list gets no extra dot.
    QCOMPARE(child<QLineEdit>("edtIpAddr")->text().count(QLatin1Char('.')), 3);
}

void TestConnectorForm::offlineControlsHidden()
{
    startManager();
    openForm();
    // The checkbox and the Load button are hidden and shown together.
    m_form->setOfflineControlsVisible(false);
    QVERIFY(child<QCheckBox>("ckEnableOffline")->isHidden());
    QVERIFY(child<QPushButton>("btnLoad")->isHidden());
    m_form->setOfflineControlsVisible(true);
    QVERIFY(!child<QCheckBox>("ckEnableOffline")->isHidden());
    QVERIFY(!child<QPushButton>("btnLoad")->isHidden());
}

void TestConnectorForm::searchFindsNothing_data()
{
    QTest::addColumn<bool>("withInterface");
    QTest::newRow("no interface") << false;
    // Broadcasts go out on the interface, and nobody answers.
    QTest::newRow("nobody answers") << true;
}

void TestConnectorForm::searchFindsNothing()
{
    QFETCH(bool, withInterface);
    const HostMap hosts{{ip("10.0.0.1"), 5}};
    startManager({{"Connection/List", ConnectorForm::encodeHostList(hosts)}, {"Connection/Host", "10.0.0.1"}});
    if (withInterface) {
        if (!addEthernetInterface())
            QSKIP("cannot make an Ethernet interface in this network namespace");
        m_manager->client()->scanNetworkInterfaces();
        QVERIFY(!m_manager->client()->networkInterfaces().isEmpty());
    } else {
        QVERIFY(m_manager->client()->networkInterfaces().isEmpty());
    }
    openForm();
    QCOMPARE(child<QTableWidget>("tblHosts")->rowCount(), 1);

    // A search that finds nothing says so and keeps the remembered controllers.
    QVERIFY(QMetaObject::invokeMethod(m_form, "searchDevices"));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().icon, QMessageBox::Information);
    QCOMPARE(m_messages.first().text,
             QStringLiteral("Ни один контроллер не ответил на поиск. Список контроллеров не изменён."));
    QCOMPARE(child<QTableWidget>("tblHosts")->rowCount(), 1);
    QCOMPARE(child<QLineEdit>("edtIpAddr")->text(), QStringLiteral("10.0.0.1"));
    // The remembered list in the settings is left untouched as well.
    QCOMPARE(ConnectorForm::decodeHostList(appSettings->value(QStringLiteral("Connection/List")).toString()), hosts);
    QCOMPARE(child<QPushButton>("btnConnect")->isEnabled(), withInterface);
    // The search's progress window closes in the end, and no wait cursor is left behind.
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->findChild<QProgressDialog *>(), WorkWaitMs);
    QVERIFY(!QApplication::overrideCursor());
}

// The search's broadcasts come back to this namespace's own sockets; a
// socket on the search port answers them as a controller would.
void TestConnectorForm::interfaceAfterStartUp()
{
    // The program started without a network; the adapter comes up while the
    // dialog is open: the next input looks again.
    startManager();
    openForm();
    QLineEdit *edit = child<QLineEdit>("edtIpAddr");
    // The address is complete, yet both buttons stay off for lack of an interface.
    edit->setText(QStringLiteral("10.77.0.9"));
    QVERIFY(!child<QPushButton>("btnConnect")->isEnabled());
    QVERIFY(!child<QToolButton>("btnSearch")->isEnabled());
    if (!addEthernetInterface())
        QSKIP("needs the test's own network namespace");
    // Clicking the refresh button is the input that makes the form look at the interfaces again.
    QTest::mouseClick(child<QToolButton>("btnUpdate"), Qt::LeftButton);
    QVERIFY(child<QPushButton>("btnConnect")->isEnabled());
    QVERIFY(child<QToolButton>("btnSearch")->isEnabled());
}

void TestConnectorForm::searchFindsControllers()
{
    const HostMap stored{{ip("10.0.0.1"), 5}};
    startManager({{"Connection/List", ConnectorForm::encodeHostList(stored)}, {"Connection/Host", "10.0.0.1"}});
    if (!addEthernetInterface())
        QSKIP("cannot make an Ethernet interface in this network namespace");
    m_manager->client()->scanNetworkInterfaces();

    QUdpSocket responder;
    // Bound on every IPv4 address at the search port, so the search's broadcasts reach it.
    QVERIFY(responder.bind(QHostAddress::AnyIPv4, 49502));
    // Counts the requests that arrive, to tell afterwards whether broadcasts were delivered at
    // all.
    int requests = 0;
    connect(&responder, &QUdpSocket::readyRead, this, [&responder, &requests]() {
        while (responder.hasPendingDatagrams()) {
            const QNetworkDatagram request = responder.receiveDatagram();
            ++requests;
            // Identity registers 0 to 7: device type 7 (line controller),
            // line address 42 in register 7.
            QByteArray reply = QByteArray::fromHex("000000000013000310"
                                                   "07e8" "0011" "0007" "0000" "0000" "0000" "0000" "002a");
            // The reply's first two bytes are replaced by the request's, so each answer echoes the
            // request it answers.
            reply.replace(0, 2, request.data().left(2));
            responder.writeDatagram(reply, request.senderAddress(), quint16(request.senderPort()));
        }
    });

    openForm();
    QVERIFY(child<QToolButton>("btnSearch")->isEnabled());
    // The checks follow straight after the click, so the search, with all its waiting, is over by
    // the time mouseClick returns.
    QTest::mouseClick(child<QToolButton>("btnSearch"), Qt::LeftButton);

    if (requests == 0)
        QSKIP("broadcasts are not delivered back inside this namespace");
    QTableWidget *table = child<QTableWidget>("tblHosts");
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("10.77.0.1"));
    QCOMPARE(table->item(0, 0)->data(Qt::UserRole).toInt(), 42);
    // The address field is emptied, so OK stays off until a row is picked.
    QVERIFY(child<QLineEdit>("edtIpAddr")->text().isEmpty());
    QVERIFY(!child<QPushButton>("btnConnect")->isEnabled());
    // The remembered list now holds exactly what the search found.
    const HostMap found{{ip("10.77.0.1"), 42}};
    QCOMPARE(ConnectorForm::decodeHostList(appSettings->value(QStringLiteral("Connection/List")).toString()), found);
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->findChild<QProgressDialog *>(), WorkWaitMs);
    QVERIFY(!QApplication::overrideCursor());

    // Picking the row makes the address complete again.
    const QRect rect = table->visualItemRect(table->item(0, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QVERIFY(child<QPushButton>("btnConnect")->isEnabled());
}

void TestConnectorForm::quitDuringSearchKeepsList()
{
    // Cancelling the start-up dialog while a search runs ends the program;
    // the unfinished search must not replace the remembered controllers.
    const HostMap stored{{ip("10.0.0.1"), 5}, {ip("10.0.0.2"), 7}};
    startManager({{"Connection/List", ConnectorForm::encodeHostList(stored)}, {"Connection/Host", "10.0.0.1"}});
    if (!addEthernetInterface())
        QSKIP("cannot make an Ethernet interface in this network namespace");
    m_manager->client()->scanNetworkInterfaces();
    openForm();
    QVERIFY(child<QToolButton>("btnSearch")->isEnabled());

    QToolButton *search = child<QToolButton>("btnSearch");
    QPushButton *cancel = child<QPushButton>("btnCancel");
    // Posted with no delay, so the click runs inside the event loop started below, where the
    // canceller's timer also fires.
    QTimer::singleShot(0, search, [search]() { QTest::mouseClick(search, Qt::LeftButton); });
    bool cancelled = false;
    QTimer canceller;
    // Every 50 ms the canceller looks for the search's progress window.
    canceller.setInterval(50);
    connect(&canceller, &QTimer::timeout, this, [this, cancel, &cancelled, &canceller]() {
        QProgressDialog *progress = m_form ? m_form->findChild<QProgressDialog *>() : nullptr;
        if (!progress || !progress->isVisible())
            return;
        QCOMPARE(progress->labelText(), QStringLiteral("Поиск контроллеров в линии Ethernet..."));
        canceller.stop();
        cancelled = true;
        // This clicks the start-up dialog's own Cancel, not the progress window's, and that ends
        // the program.
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    canceller.start();
    // Returns once the program quits, within the long limit.
    QVERIFY(WindowTest::execUntilQuit(TestTimes::LongWaitMs));

    QVERIFY(cancelled);
    QVERIFY(!m_form);
    appSettings->sync();
    // The stored list and host are still the ones written before the search.
    QCOMPARE(ConnectorForm::decodeHostList(appSettings->value(QStringLiteral("Connection/List")).toString()), stored);
    QCOMPARE(appSettings->value(QStringLiteral("Connection/Host")).toString(), QStringLiteral("10.0.0.1"));
}

void TestConnectorForm::connectToFake_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("return in the address field") << "return";
    QTest::newRow("double click on a row") << "double click";
    QTest::newRow("return on a row") << "row return";
}

void TestConnectorForm::connectToFake()
{
    QFETCH(QString, how);

    FakeController fake;
    fake.loadGeneratedConfiguration(FakeLineAddress);
    FakeTcpServer server(&fake);
    // Listens on loopback at port 502, the port the form connects to, as its refusal message
    // names.
    QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 502));

    // A listed controller under another line address, and one more.
    const HostMap before{{ip("127.0.0.1"), 9}, {ip("10.0.0.1"), 5}};
    startManager({{"Connection/List", ConnectorForm::encodeHostList(before)},
                  {"Connection/LineAddress", FakeLineAddress},
                  {"Driver/EnableMonitoring", false}});
    openForm();
    QSignalSpy shown(m_form.data(), &ConnectorForm::showMainForm);
    QLineEdit *edit = child<QLineEdit>("edtIpAddr");
    QTableWidget *table = child<QTableWidget>("tblHosts");
    // No Ethernet interface here: OK stays disabled, the other ways work.
    QVERIFY(!child<QPushButton>("btnConnect")->isEnabled());

    // Return in the address field starts the connection even though OK is off.
    if (how == QLatin1String("return")) {
        edit->setText(QStringLiteral("127.0.0.1"));
        QTest::keyClick(edit, Qt::Key_Return);
    } else {
        // The row still carries the old line address; the user corrects it.
        QTableWidgetItem *item = table->item(0, 0);
        QCOMPARE(item->text(), QStringLiteral("10.0.0.1"));
        item = table->item(1, 0);
        QCOMPARE(item->text(), QStringLiteral("127.0.0.1"));
        // The row's stored line address changes from 9 to 3, so the connection asks the fake's
        // address.
        item->setData(Qt::UserRole, FakeLineAddress);
        if (how == QLatin1String("double click")) {
            const QRect rect = table->visualItemRect(item);
            // A widget double click in QtTest is the second click only.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        } else {
            table->setCurrentItem(item);
            QTest::keyClick(table, Qt::Key_Return);
        }
    }

    // On success the form closes and deletes itself.
    QTRY_VERIFY_WITH_TIMEOUT(!m_form, WorkWaitMs);
    QCOMPARE(shown.count(), 1);
    QVERIFY(m_manager->mainForm()->isVisible());
    QVERIFY(m_manager->client()->hasDriver());

    appSettings->sync();
    QSettings ini(appSettings->fileName(), QSettings::IniFormat);
    // Type 0 is Ethernet.
    QCOMPARE(ini.value(QStringLiteral("Connection/Type")).toInt(), 0);
    QCOMPARE(ini.value(QStringLiteral("Connection/Host")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(ini.value(QStringLiteral("Connection/LineAddress")).toInt(), FakeLineAddress);
    const HostMap after{{ip("127.0.0.1"), FakeLineAddress}, {ip("10.0.0.1"), 5}};
    QCOMPARE(ConnectorForm::decodeHostList(ini.value(QStringLiteral("Connection/List")).toString()), after);
}

void TestConnectorForm::cancelStoresNothing()
{
    // A controller that takes the connection and never answers.
    FakeController fake;
    fake.loadGeneratedConfiguration(FakeLineAddress);
    fake.addInjection(FakeInjection::make(FakeInjection::Silence, -1, -1));
    FakeTcpServer server(&fake);
    QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 502));

    startManager({{"Connection/LineAddress", FakeLineAddress}});
    openForm();
    QSignalSpy shown(m_form.data(), &ConnectorForm::showMainForm);
    // Taken before the attempt, so the end of the test can show that cancelling stored nothing.
    const QVariantMap settingsBefore = settingsSnapshot();

    bool cancelled = false;
    QTimer canceller;
    canceller.setInterval(50);
    connect(&canceller, &QTimer::timeout, this, [this, &cancelled, &canceller, &server]() {
        QProgressDialog *progress = m_form ? m_form->findChild<QProgressDialog *>() : nullptr;
        // Waits until the fake has taken a connection, so the click cancels the wait for an answer
        // rather than the TCP connect.
        if (!progress || !progress->isVisible() || server.connectionCount() == 0)
            return;
        QCOMPARE(progress->labelText(), QStringLiteral("Проверка подключения к контроллеру..."));
        QVERIFY(QApplication::overrideCursor());
        // The progress window's own push button, which is expected to read Отмена.
        QPushButton *button = progress->findChild<QPushButton *>();
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Отмена"));
        canceller.stop();
        cancelled = true;
        QTest::mouseClick(button, Qt::LeftButton);
    });
    canceller.start();

    QLineEdit *edit = child<QLineEdit>("edtIpAddr");
    edit->setText(QStringLiteral("127.0.0.1"));
    QTest::keyClick(edit, Qt::Key_Return);

    QTRY_VERIFY_WITH_TIMEOUT(cancelled, WorkWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->client()->hasDriver(), WorkWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->findChild<QProgressDialog *>(), WorkWaitMs);
    // The dialog stays open for another try, with the address it had.
    QVERIFY(m_form);
    QVERIFY(m_form->isVisible());
    QCOMPARE(shown.count(), 0);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(edit->text(), QStringLiteral("127.0.0.1"));
    // No host, list or line address was written.
    QCOMPARE(settingsSnapshot(), settingsBefore);
}

void TestConnectorForm::connectionFailures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("deviceType");  // 0: nothing listens; -1: a silent controller; -2: a busy one
    QTest::addColumn<QString>("reason");

    QTest::newRow("refused") << "127.0.0.1" << 0
                             << "Хост 127.0.0.1 отклонил соединение: на порту 502 нет службы Modbus TCP";
    // The test's namespace has no route but to loopback.
    QTest::newRow("unreachable") << "10.99.0.1" << 0 << "Хост 10.99.0.1 недоступен: нет маршрута в сети";
    QTest::newRow("not a line controller")
        << "127.0.0.1" << 5
        << QStringLiteral("Устройство с линейным адресом %1 не является ЦУ-Л (тип устройства 5)").arg(FakeLineAddress);
    // The fake takes the connection but stays silent.
    QTest::newRow("no answer") << "127.0.0.1" << -1 << "Устройство не ответило на запрос идентификации ЦУ-Л";
    // Answers "busy" for ever: not the cabling's fault (a short busy limit here).
    QTest::newRow("busy") << "127.0.0.1" << -2
                          << "ЦУ-Л отвечает, но остаётся занятым: запрос идентификации не выполнен за 0,5 с";
}

void TestConnectorForm::connectionFailures()
{
    QFETCH(QString, address);
    QFETCH(int, deviceType);
    QFETCH(QString, reason);

    FakeController fake;
    fake.loadGeneratedConfiguration(FakeLineAddress);
    // Only the device type, 5, shows in the expected message.
    if (deviceType > 0)
        fake.setIdentity(2023, 1234, quint16(deviceType), 258, 773, QDate(2022, 10, 31));
    if (deviceType == -1)
        fake.addInjection(FakeInjection::make(FakeInjection::Silence, -1, -1));
    if (deviceType == -2)
        fake.addInjection(FakeInjection::exception(5, -1, -1));
    FakeTcpServer server(&fake);
    if (deviceType != 0)
        QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 502));

    // With monitoring off, the failed attempt is the only traffic.
    QVariantMap settings{{"Connection/LineAddress", FakeLineAddress}, {"Driver/EnableMonitoring", false}};
    // The busy limit is what ends the busy attempt: short, with response
    // time-outs far above it.
    if (deviceType == -2) {
        settings.insert("Driver/BusyTimeLimit", 500);
        settings.insert("Driver/ResponseTimeout", 20000);
    }
    startManager(settings);
    openForm();
    QSignalSpy shown(m_form.data(), &ConnectorForm::showMainForm);
    QSignalSpy logged(m_form.data(), &ConnectorForm::writeToLog);
    QLineEdit *edit = child<QLineEdit>("edtIpAddr");
    edit->setText(address);
    QTest::keyClick(edit, Qt::Key_Return);

    QTRY_VERIFY_WITH_TIMEOUT(!m_messages.isEmpty(), WorkWaitMs);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().icon, QMessageBox::Critical);
    const QString text = QStringLiteral("Не удалось подключиться к ЦУ-Л (адрес %1, линейный адрес %2).\n%3")
                             .arg(address)
                             .arg(FakeLineAddress)
                             .arg(reason);
    QVERIFY2(m_messages.first().text == text, qPrintable(m_messages.first().text));
    // Each failure also goes to the log once.
    QCOMPARE(logged.count(), 1);
    // The dialog stays for another try; nothing is left running.
    QVERIFY(m_form && m_form->isVisible());
    QCOMPARE(shown.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->client()->hasDriver(), WorkWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->findChild<QProgressDialog *>(), WorkWaitMs);
    QVERIFY(!QApplication::overrideCursor());
}

void TestConnectorForm::closingStartDialogEndsProgram_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("title bar") << "close";
    QTest::newRow("escape") << "escape";
    QTest::newRow("cancel button") << "cancel";
}

void TestConnectorForm::closingStartDialogEndsProgram()
{
    QFETCH(QString, how);
    startManager();
    openForm();
    // The controller's stopApp would end every later event loop of the test:
    // see that the dialog asks for it, once.
    QVERIFY(disconnect(m_form.data(), &ConnectorForm::closeApp, m_manager.get(), &TaskManager::stopApp));
    QSignalSpy closeApp(m_form.data(), &ConnectorForm::closeApp);
    if (how == QLatin1String("close"))
        m_form->close();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(child<QLineEdit>("edtIpAddr"), Qt::Key_Escape);
    else
        QTest::mouseClick(child<QPushButton>("btnCancel"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_form, WorkWaitMs);
    // The dialog asks to end the program exactly once, whichever way it was closed.
    QCOMPARE(closeApp.count(), 1);
}

void TestConnectorForm::closedWhileConnecting()
{
    // A controller that takes the connection and never answers.
    FakeController fake;
    fake.loadGeneratedConfiguration(FakeLineAddress);
    fake.addInjection(FakeInjection::make(FakeInjection::Silence, -1, -1));
    FakeTcpServer server(&fake);
    QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 502));

    // The driver's own time-outs far beyond the test: only the click ends the wait.
    startManager({{"Connection/LineAddress", FakeLineAddress}, {"Driver/ResponseTimeout", 60000}});
    // Opened the way the main window opens it: its Cancel only closes it,
    // and the dialog stays usable while it waits for the controller.
    QWidget owner;
    // Built the way the main window builds it: a dialog owned by another window, deleted on close,
    // application-modal and without offline controls.
    m_form = new ConnectorForm(&owner, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    m_form->setAttribute(Qt::WA_DeleteOnClose);
    m_form->setWindowModality(Qt::ApplicationModal);
    m_form->setOfflineControlsVisible(false);
    // Here its closeApp only closes the dialog instead of ending the program.
    connect(m_form.data(), &ConnectorForm::closeApp, m_form.data(), &QWidget::close);
    connect(m_form.data(), &ConnectorForm::showWaitCursor, m_manager.get(), &TaskManager::showWaitCursor);
    owner.show();
    m_form->show();
    QPushButton *cancel = child<QPushButton>("btnCancel");

    bool closed = false;
    bool stopped = false;
    QTimer driver;
    driver.setInterval(50);
    connect(&driver, &QTimer::timeout, this, [&]() {
        // In the first phase, once the progress window shows and the fake holds a connection,
        // Cancel is clicked once.
        if (!closed) {
            QProgressDialog *progress = m_form ? m_form->findChild<QProgressDialog *>() : nullptr;
            if (!progress || !progress->isVisible() || server.connectionCount() == 0)
                return;
            closed = true;
            QTest::mouseClick(cancel, Qt::LeftButton);
            return;
        }
        // In the second phase the timer keeps waiting until the form has been deleted.
        if (m_form)
            return;
        // The dialog is gone while the client still tries: the end of the
        // attempt must reach no dialog.
        driver.stop();
        // The attempt is ended only after the dialog is gone, so its end has no dialog to report
        // to.
        m_manager->client()->shutdownDriver();
        stopped = true;
    });
    driver.start();

    QLineEdit *edit = child<QLineEdit>("edtIpAddr");
    edit->setText(QStringLiteral("127.0.0.1"));
    QTest::keyClick(edit, Qt::Key_Return);

    QTRY_VERIFY_WITH_TIMEOUT(stopped, WorkWaitMs);
    // The form is already deleted by the time the driver is stopped.
    QVERIFY(!m_form);
    // The driver is deleted once its thread has finished.
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->client()->hasDriver(), WorkWaitMs);
    QVERIFY(!QApplication::overrideCursor());
}

void TestConnectorForm::offlineLoad_data()
{
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid file") << true;
    QTest::newRow("invalid file") << false;
}

void TestConnectorForm::offlineLoad()
{
    QFETCH(bool, valid);

    QTemporaryDir files;
    QVERIFY(files.isValid());
    // This folder is never created.
    const QString goneFolder = files.filePath(QStringLiteral("gone"));
    // A remembered folder that no longer exists is not offered.
    startManager({{"Common/LastPath", valid ? goneFolder : files.path()}});

    const QString path = files.filePath(QStringLiteral("system.xml"));
    if (valid) {
        // The client writes its own configuration, so the file is one it can load back.
        QVERIFY(m_manager->client()->saveConfigFile(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // XML that breaks off in the middle of a tag.
        file.write("<RUZConfig><broken");
    }
    m_openFile = path;

    openForm();
    QSignalSpy shown(m_form.data(), &ConnectorForm::showMainForm);
    // Offline mode enables the Load button.
    child<QCheckBox>("ckEnableOffline")->setChecked(true);
    QTest::mouseClick(child<QPushButton>("btnLoad"), Qt::LeftButton);

    QCOMPARE(m_openDialogArgs.value(0), QStringLiteral("Загрузка конфигурации системы"));
    // In the valid row the vanished folder gives way to appDataPath; in the invalid row the
    // existing folder is offered.
    QCOMPARE(m_openDialogArgs.value(1), valid ? appDataPath : files.path());
    QCOMPARE(m_openDialogArgs.value(2), QStringLiteral("XML файлы (*.xml);;Все файлы (*.*)"));
    // The options arrive as a decimal number and are turned back into flags.
    const QFileDialog::Options options(m_openDialogArgs.value(3).toInt());
    QCOMPARE(options, QFileDialog::DontResolveSymlinks | QFileDialog::ReadOnly
                          | QFileDialog::DontUseCustomDirectoryIcons);

    if (valid) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_form, WorkWaitMs);
        QCOMPARE(shown.count(), 1);
        QVERIFY(m_manager->mainForm()->isVisible());
        // After a successful load, the folder of the loaded file is remembered.
        QCOMPARE(appSettings->value(QStringLiteral("Common/LastPath")).toString(), files.path());
        QVERIFY(m_messages.isEmpty());
    } else {
        // The client's reason is shown over the dialog, which stays.
        QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, WorkWaitMs);
        QCOMPARE(m_messages.first().icon, QMessageBox::Critical);
        // The box names the file that failed.
        QVERIFY(m_messages.first().text.contains(QStringLiteral("system.xml")));
        QVERIFY(m_form && m_form->isVisible());
        QCOMPARE(shown.count(), 0);
        // The main window stays hidden after a failed load.
        QVERIFY(!m_manager->mainForm()->isVisible());
        QCOMPARE(appSettings->value(QStringLiteral("Common/LastPath")).toString(), files.path());
        QVERIFY(!QApplication::overrideCursor());
    }

    // Nothing chosen: nothing happens.
    if (!valid) {
        // An empty answer stands for a cancelled dialog.
        m_openFile.clear();
        m_messages.clear();
        QTest::mouseClick(child<QPushButton>("btnLoad"), Qt::LeftButton);
        // A short wait gives anything the click queued a chance to run before the check.
        QTest::qWait(50);
        QVERIFY(m_messages.isEmpty());
        QVERIFY(m_form);
    }
}

void TestConnectorForm::connectWaitHasLimit()
{
    // A controller that takes the connection and never answers: the dialog
    // gives the attempt up at its own limit, before the driver's time-outs.
    const int savedLimit = ConnectorForm::connectWaitLimitMs;
    const auto restore = qScopeGuard([savedLimit]() { ConnectorForm::connectWaitLimitMs = savedLimit; });
    // The 1500 ms limit appears in the expected message below as "1 с".
    ConnectorForm::connectWaitLimitMs = 1500;
    FakeController fake;
    fake.loadGeneratedConfiguration(FakeLineAddress);
    fake.addInjection(FakeInjection::make(FakeInjection::Silence, -1, -1));
    FakeTcpServer server(&fake);
    QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 502));

    // The driver's own time-outs far beyond the test's wait: only the
    // dialog's limit can end the attempt in time.
    startManager({{"Connection/LineAddress", FakeLineAddress}, {"Driver/ResponseTimeout", 120000}});
    openForm();
    QSignalSpy shown(m_form.data(), &ConnectorForm::showMainForm);
    const QVariantMap settingsBefore = settingsSnapshot();
    QLineEdit *edit = child<QLineEdit>("edtIpAddr");
    edit->setText(QStringLiteral("127.0.0.1"));
    QTest::keyClick(edit, Qt::Key_Return);

    // On a loaded machine the limit may come before the fake takes the
    // connection: the dialog's limit ends the attempt either way.
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, WorkWaitMs);
    // Once the attempt is given up, the driver goes away as well.
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->client()->hasDriver(), WorkWaitMs);
    const QString text = QStringLiteral("Не удалось подключиться к ЦУ-Л (адрес 127.0.0.1, линейный адрес %1).\n"
                                        "Контроллер не ответил за 1 с.")
                             .arg(FakeLineAddress);
    QVERIFY2(m_messages.first().text == text, qPrintable(m_messages.first().text));
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->findChild<QProgressDialog *>(), WorkWaitMs);
    // The dialog stays open for another try.
    QVERIFY(m_form->isVisible());
    QCOMPARE(shown.count(), 0);
    QVERIFY(!QApplication::overrideCursor());
    // As with cancelling, an attempt that runs out of time stores nothing.
    QCOMPARE(settingsSnapshot(), settingsBefore);
}

QTEST_MAIN(TestConnectorForm)
#include "tst_connectorform.moc"
