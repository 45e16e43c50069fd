// Controller page: settings edits into the model, the strict address
// editors, the refill, the state tab's status texts, the remote-control
// indication, the enable rules, and the clearing of the event memory; end to
// end against the fake line controller.

#include "controllerconfigform.h"
#include "controllerconfigfields.h"
#include "controllerconfigmodel.h"
#include "lantrelclient.h"
#include "lantrelprotocol.h"
#include "texthelpers.h"
#include "windowtestsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace LantrelProtocol;

namespace {

// Index of the state tab in "tabWidget"; index 0 is the settings tab, whose caption
// disconnectShowsSettings checks as "Конфигурация".
const int StateTab = 1;
// Field ids that fieldsOf snapshots. The rows of editsReachModel tie each id to an editor, from 4
// for the block identifier to 23 for the line mode. Id 18 is not listed because edits to loop 2
// land in field 17, beside loop 1, as editsReachModel's expected map shows.
const QVector<int> AllIds = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 23};

using ControllerConfigTest::fieldOf;

// Snapshot of every listed field, so a test can compare the whole model at once and catch an edit
// that also changes a field it should leave alone.
QMap<int, QVariant> fieldsOf(const ControllerConfigModel &m)
{
    QMap<int, QVariant> fields;
    for (int id : AllIds)
        fields.insert(id, fieldOf(m, id));
    return fields;
}

// A complete set of settings as a read would bring them. The defaults lie inside every editor's
// range, and tests change single members before calling applyTo.
struct Settings
{
    // Cyrillic, so even the default identifier goes through the UTF-8 byte limit rather than a
    // character count.
    QString blockId = QStringLiteral("Периметр");
    Konfig_Device_t device;
    ETH_konf_t network;
    Konfig_Line_t line;

    Settings()
    {
        // Device values that the editors show as plain values. spinBoxBoundaries relies on them
        // being in range, so that each box shows its own range.
        device.LineAddr = 3;
        device.TSign = 10;
        device.MRef = 500;
        device.TWork = 20;
        device.NExc = 3;
        device.Ratio = 4;
        device.Dist = 10;
        device.Range = 1;
        device.LPF = 2;
        device.HPF = 0;
        device.DAF = 0;
        device.RuleJP = 0;
        device.CfgLoop = 0xD0; // loop 1 alarm, loop 2 technological
        network.IPAddr = 0xC0A80001;
        network.NetMask = 0xFFFFFF00;
        network.Gateway = 0xC0A800FE;
        // No editor writes these six bytes; lblMacAddr shows them as "00-1A-2B-3C-4D-5E".
        const quint8 mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        std::copy(mac, mac + 6, network.MAC);
        line.LineMode = 1;
    }
    // Goes through the model's own setConfig, the same path a read takes, so the page sees a
    // refill and not a user edit.
    void applyTo(ControllerConfigModel *m) const { m->setConfig(blockId, device, network, line); }
};

// Key by key, as a user types; QTest::keyClicks takes ASCII only.
void typeText(QWidget *widget, const QString &text)
{
    // Qt::Key_unknown with the character as the event text lets Cyrillic letters through. Each
    // character is its own key event, so the editors' key-by-key checks run at every step.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Builds a controller status from its three status bytes; the rows of controllerStatus_data show
// what each bit tested here means to the page.
Status_Device_t deviceStatus(quint8 status1, quint8 status2, quint8 status3)
{
    Status_Device_t s;
    s.Status1 = status1;
    s.Status2 = status2;
    s.Status3 = status3;
    return s;
}

} // namespace

// Widget tests of ControllerConfigForm. Most tests fill the client's model and emit the client's
// signals by hand; the tests at the end run against the fake controller.
class TestControllerConfigForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void editsReachModel_data();
    void editsReachModel();
    void addressEditors_data();
    void addressEditors();
    void blockIdFitsController_data();
    void blockIdFitsController();
    void longBlockIdShownWholeAndMarked();
    void undecodedBlockIdMarkedUntilEdited_data();
    void undecodedBlockIdMarkedUntilEdited();
    void spinBoxBoundaries_data();
    void spinBoxBoundaries();
    void refillReplacesEditors();
    void outOfRangeShownAndKept_data();
    void outOfRangeShownAndKept();
    void settingsNotReadShowNoValue_data();
    void settingsNotReadShowNoValue();
    void identityLabels_data();
    void identityLabels();
    void longestTextsFitAtLeastSize();

    void controllerStatus_data();
    void controllerStatus();
    void loopLabelsFollowSettings();
    void powerLineAndEvents();
    void statusUnknown_data();
    void statusUnknown();
    void remoteControlClearedWhileHidden();
    void enableRules_data();
    void enableRules();
    void disconnectShowsSettings();

    void clearEvents_data();
    void clearEvents();
    void editWriteAndReadBack();
    void liveStateFromController();

private:
    // Finds a named child of the page. qFatal ends the run at once, so a renamed widget cannot
    // lead to a call through a null pointer.
    template <typename T> T *child(const char *name) const
    {
        T *widget = page->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    QString text(const char *label) const { return child<QLabel>(label)->text(); }
    // The tests reach the page's model through the published client. They fill it directly and
    // read back what the editors wrote into it.
    ControllerConfigModel *model() const { return published->client.controllerConfigModel(); }
    void makePage();
    // Emits the client's status signal without any controller, so a test decides the exact bytes
    // the state tab receives.
    void emitStatus(const Status_Device_t &s) { emit published->client.controllerStatusChanged(s); }
    void connectToFake();
    // The settings editors that show a value, a mark or may be edited.
    QStringList valuesShown() const;
    // The page of a connected controller with these loop settings, on its
    // state tab; the settings as given to the page.
    Settings openStateTab(quint8 cfgLoop);

    // Lives as long as the test object; initTestCase hands it to the quiet environment set-up.
    QTemporaryDir dir;
    std::unique_ptr<WindowTest::PublishedClient> published;
    std::unique_ptr<ControllerConfigForm> page;
};

void TestControllerConfigForm::initTestCase()
{
    // Runs once for the whole run, before any test function.
    ClientTest::setUpQuietEnvironment(dir, this);
}

void TestControllerConfigForm::init()
{
    // A new client, with its fake, for each test function and data row, so no model or fake state
    // carries over. The page is not made here: some tests fill the model before makePage and
    // others after it.
    published.reset(new WindowTest::PublishedClient);
}

void TestControllerConfigForm::cleanup()
{
    // The page goes before the client whose model it shows. The monitoring switch that
    // liveStateFromController turns on is set back and synced, so later tests start with it off.
    page.reset();
    published.reset();
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), false);
    appSettings->sync();
}

void TestControllerConfigForm::makePage()
{
    // The page is shown and waited for until exposed, because isVisible checks and layout sizes
    // only hold for an exposed window.
    page.reset(new ControllerConfigForm);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
}

void TestControllerConfigForm::connectToFake()
{
    QVERIFY(ClientTest::connectToFake(*published));
    // The spy is made before readConfiguration, so a quick answer's signal is not missed.
    QSignalSpy read(&published->client, &LantrelClient::datasetChanged);
    published->client.readConfiguration();
    QVERIFY(read.wait(ClientTest::LongWaitMs));
}

// ------------------------------------------------------------ settings tab

void TestControllerConfigForm::editsReachModel_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("input"); // typed text, or the item index of a combo box
    QTest::addColumn<int>("id");
    QTest::addColumn<QVariant>("stored");

    // Each row gives an editor, what to put into it, the field id it writes and the value stored.
    // Numbers are stored unsigned, so the expected QVariants use unsigned literals.
    QTest::newRow("block identifier") << "edtBlockID" << "Участок 7" << 4 << QVariant("Участок 7");
    QTest::newRow("line address") << "edtLineAddr" << "17" << 5 << QVariant(17u);
    QTest::newRow("hold time") << "edtTsign" << "25" << 6 << QVariant(25u);
    QTest::newRow("detection threshold") << "edtMRef" << "1234" << 7 << QVariant(1234u);
    QTest::newRow("analysis time") << "edtTwork" << "12" << 8 << QVariant(12u);
    QTest::newRow("exceedances") << "edtNExc" << "6" << 9 << QVariant(6u);
    QTest::newRow("level ratio") << "edtRatio" << "15" << 10 << QVariant(15u);
    QTest::newRow("zone width") << "edtDist" << "42" << 11 << QVariant(42u);
    QTest::newRow("range") << "cbRange" << "3" << 12 << QVariant(3u);
    QTest::newRow("low-pass") << "cbLPFs" << "1" << 13 << QVariant(1u);
    QTest::newRow("high-pass") << "cbHPFs" << "2" << 14 << QVariant(2u);
    QTest::newRow("adaptive filter") << "ckDAFs" << "" << 15 << QVariant(1u);
    QTest::newRow("joint rule") << "cbSRule" << "1" << 16 << QVariant(1u);
    // CfgLoop 0xD0: loop 1 alarm, loop 2 technological; the other loop stays.
    QTest::newRow("loop 1 fault") << "cbLoop1" << "2" << 17 << QVariant(0xE0u);
    // Worked out from these rows: loop 1 sits in bits 0x30 of CfgLoop and loop 2 in bits 0xC0.
    // From 0xD0, fault (2) gives 0x20 | 0xC0 = 0xE0, and off clears 0x10 and leaves 0xC0.
    QTest::newRow("loop 1 off") << "cbLoop1" << "0" << 17 << QVariant(0xC0u);
    // Loop 2 alarm (1) puts 0x40 in place of 0xC0 next to loop 1's 0x10, giving 0x50; loop 2 off
    // leaves only 0x10.
    QTest::newRow("loop 2 alarm") << "cbLoop2" << "1" << 18 << QVariant(0x50u);
    QTest::newRow("loop 2 off") << "cbLoop2" << "0" << 18 << QVariant(0x10u);
    QTest::newRow("IP address") << "edtIpAddr" << "10.1.2.3" << 19 << QVariant(0x0A010203u);
    QTest::newRow("netmask") << "edtSubnetMask" << "255.255.0.0" << 20 << QVariant(0xFFFF0000u);
    QTest::newRow("gateway") << "edtGateway" << "10.1.0.1" << 21 << QVariant(0x0A010001u);
    QTest::newRow("line mode") << "cbLineMode" << "2" << 23 << QVariant(2u);
}

void TestControllerConfigForm::editsReachModel()
{
    QFETCH(QString, editor);
    QFETCH(QString, input);
    QFETCH(int, id);
    QFETCH(QVariant, stored);

    // The settings go into the model before the page exists, so the page takes them as it is
    // built, not through a refill.
    Settings().applyTo(model());
    makePage();
    // Taken before any input, so the comparison below shows exactly which fields the edit changed.
    const QMap<int, QVariant> before = fieldsOf(*model());
    QWidget *widget = page->findChild<QWidget *>(editor);
    QVERIFY(widget);
    // Focus set as a user's would be when typing into the editor.
    widget->setFocus();

    // Each kind of editor gets its own kind of input: combo boxes by index, the check box by a
    // mouse click in its middle, and spin boxes and line edits by selecting all and typing over
    // it.
    if (auto *box = qobject_cast<QComboBox *>(widget)) {
        box->setCurrentIndex(input.toInt());
    } else if (auto *check = qobject_cast<QCheckBox *>(widget)) {
        QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        spin->selectAll();
        typeText(spin, input);
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        edit->selectAll();
        typeText(edit, input);
    }

    // The edited field has the value, every other one is as it was.
    QMap<int, QVariant> expected = before;
    // Loop 2's editor writes field 17, the CfgLoop byte it shares with loop 1, so its expected
    // value goes there.
    expected[id == 18 ? 17 : id] = stored;
    // Comparing all fields catches an edit that changes a neighbouring field too.
    QCOMPARE(fieldsOf(*model()), expected);
}

void TestControllerConfigForm::addressEditors_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<bool>("paste"); // the whole text at once, or typed key by key
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<uint>("stored");

    // The model starts with 192.168.0.1, 255.255.255.0 and 192.168.0.254.
    QTest::newRow("typed address") << "edtIpAddr" << false << "10.20.30.40" << "10.20.30.40" << 0x0A141E28u;
    QTest::newRow("pasted gateway") << "edtGateway" << true << "172.16.0.1" << "172.16.0.1" << 0xAC100001u;
    QTest::newRow("typed netmask") << "edtSubnetMask" << false << "255.255.252.0" << "255.255.252.0"
                                   << 0xFFFFFC00u;
    // All zeros is a complete address, so it is stored like any other.
    QTest::newRow("0.0.0.0") << "edtGateway" << true << "0.0.0.0" << "0.0.0.0" << 0u;
    // Each group of three digits gets its dot; a dot typed after it is dropped.
    QTest::newRow("typed digits only") << "edtIpAddr" << false << "192168100200" << "192.168.100.200"
                                       << 0xC0A864C8u;
    // The dots typed after 172 and after 100 follow full groups and are dropped; the one after 16
    // is kept. The text therefore ends up exactly as typed.
    QTest::newRow("typed dots after full groups") << "edtGateway" << false << "172.16.100.1" << "172.16.100.1"
                                                  << 0xAC106401u;
    // A leading zero is refused key by key: what stays is what is stored.
    QTest::newRow("typed 08") << "edtIpAddr" << false << "10.0.0.08" << "10.0.0.0" << 0x0A000000u;
    QTest::newRow("typed 001.010") << "edtIpAddr" << false << "192.168.001.010" << "192.168.0.0"
                                   << 0xC0A80000u;
    // Pasted in one piece, a text with a leading zero is refused whole, so both the editor and the
    // model keep 192.168.0.1.
    QTest::newRow("pasted 08") << "edtIpAddr" << true << "10.0.0.08" << "192.168.0.1" << 0xC0A80001u;
    QTest::newRow("pasted 001.010") << "edtGateway" << true << "192.168.001.010" << "192.168.0.254"
                                    << 0xC0A800FEu;
    // A leading space makes the whole paste invalid, and nothing changes.
    QTest::newRow("pasted with a space") << "edtIpAddr" << true << " 10.0.0.1" << "192.168.0.1" << 0xC0A80001u;
    QTest::newRow("pasted five parts") << "edtIpAddr" << true << "1.2.3.4.5" << "192.168.0.1" << 0xC0A80001u;
    // 256 does not fit in an octet, so the paste is refused and the mask stays 255.255.255.0.
    QTest::newRow("pasted 256") << "edtSubnetMask" << true << "256.0.0.0" << "255.255.255.0" << 0xFFFFFF00u;
    // After "30" the last 0 would make 300, beyond 255, so that key is refused. "30" alone is no
    // full address, so the model keeps 192.168.0.1.
    QTest::newRow("typed 300") << "edtIpAddr" << false << "300" << "30" << 0xC0A80001u;
    // Unfinished texts stay on screen but are not written.
    QTest::newRow("three parts") << "edtIpAddr" << false << "10.0.0." << "10.0.0." << 0xC0A80001u;
    // Backspace erases the selected text. The empty editor stays on screen, and the old gateway
    // stays stored.
    QTest::newRow("erased") << "edtGateway" << false << "" << "" << 0xC0A800FEu;
}

void TestControllerConfigForm::addressEditors()
{
    QFETCH(QString, editor);
    QFETCH(bool, paste);
    QFETCH(QString, input);
    QFETCH(QString, shown);
    QFETCH(uint, stored);

    Settings().applyTo(model());
    makePage();
    // Field ids of the three address editors, as in editsReachModel.
    const int id = editor == QLatin1String("edtIpAddr") ? 19 : editor == QLatin1String("edtSubnetMask") ? 20 : 21;
    auto *edit = page->findChild<QLineEdit *>(editor);
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    // insert over the selection brings the whole text in as one edit, the way a paste arrives.
    if (paste)
        edit->insert(input);
    else if (input.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        typeText(edit, input);

    QCOMPARE(edit->text(), shown);
    // The stored value is checked along with the text, because unfinished or refused texts must
    // not change what would be written.
    QCOMPARE(fieldOf(*model(), id).toUInt(), stored);
}

void TestControllerConfigForm::blockIdFitsController_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("kept");

    // 64 one-byte letters fill the controller's 64 bytes exactly.
    const QString latin(64, QLatin1Char('z'));
    const QString cyrillic(32, QChar(0x0416)); // 64 bytes of UTF-8
    QTest::newRow("64 Latin letters") << latin << latin;
    // The 65th byte does not fit, so the 65th letter is cut.
    QTest::newRow("65 Latin letters") << latin + "z" << latin;
    QTest::newRow("32 Cyrillic letters") << cyrillic << cyrillic;
    // 40 two-byte letters are 80 bytes; only the first 32 fit and are kept.
    QTest::newRow("40 Cyrillic letters") << cyrillic + QString(8, QChar(0x0416)) << cyrillic;
    // 63 bytes plus a two-byte letter make 65. The letter is dropped whole rather than split,
    // which leaves 63 bytes.
    QTest::newRow("a Cyrillic letter on the last byte") << QString(63, QLatin1Char('z')) + QChar(0x0416)
                                                        << QString(63, QLatin1Char('z'));
}

// The editor keeps exactly what reaches the controller's 64 bytes.
void TestControllerConfigForm::blockIdFitsController()
{
    QFETCH(QString, input);
    QFETCH(QString, kept);

    // Here the page exists first, and the settings reach it as a refill.
    makePage();
    Settings().applyTo(model());
    auto *edit = child<QLineEdit>("edtBlockID");
    edit->setFocus();
    edit->selectAll();
    typeText(edit, input);
    QCOMPARE(edit->text(), kept);
    QCOMPARE(model()->blockId, kept);

    // Pasted text is cut the same way.
    edit->selectAll();
    // The same input as one paste over the selection must be cut to the same text.
    edit->insert(input);
    QCOMPARE(edit->text(), kept);
    QCOMPARE(model()->blockId, kept);
    // Text cut while it is entered gets no note; the note is for identifiers that arrive longer,
    // as in the next test.
    QVERIFY(child<QLabel>("lblBlockIdCut")->isHidden());
}

// An identifier longer than the controller keeps (from a file) is shown
// whole and marked, with a word that the controller gets its first bytes;
// edits may shorten it but not make it longer.
void TestControllerConfigForm::longBlockIdShownWholeAndMarked()
{
    makePage();
    // 40 two-byte letters, a hyphen and five more two-byte letters: 80 + 1 + 10 = 91 bytes, well
    // over 64.
    Settings read;
    read.blockId = QString(40, QChar(0x0416)) + QStringLiteral("-конец");
    read.applyTo(model());
    auto *edit = child<QLineEdit>("edtBlockID");
    QCOMPARE(edit->text(), read.blockId);
    QCOMPARE(edit->palette().color(QPalette::Text), QColor(Qt::red));
    QVERIFY(!child<QLabel>("lblBlockIdCut")->isHidden());
    QVERIFY(child<QLabel>("lblBlockIdCut")->text().contains(QStringLiteral("64 байта")));
    // The model keeps the whole text, not just its first 64 bytes.
    QCOMPARE(model()->blockId, read.blockId);

    edit->setFocus();
    // Moves the cursor to the end without selecting, so the next key would append.
    edit->end(false);
    // A letter at the end would make the over-long text longer still, so it is refused and the
    // text stays as read.
    QTest::keyClick(edit, Qt::Key_Z);
    QCOMPARE(edit->text(), read.blockId);
    // Backspace shortens the text to 89 bytes. The edit is accepted and reaches the model even
    // though the result is still over 64.
    QTest::keyClick(edit, Qt::Key_Backspace);
    const QString shorter = read.blockId.chopped(1);
    QCOMPARE(edit->text(), shorter);
    QCOMPARE(model()->blockId, shorter);

    edit->selectAll();
    // "Юг" is four bytes, within the limit, so both the red mark and the note go away.
    typeText(edit, QStringLiteral("Юг"));
    QVERIFY(edit->palette().color(QPalette::Text) != QColor(Qt::red));
    QVERIFY(child<QLabel>("lblBlockIdCut")->isHidden());
}

void TestControllerConfigForm::undecodedBlockIdMarkedUntilEdited_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CP1251 text") << QByteArray("\xD3\xF7\xE0\xF1\xF2\xEE\xEA 1");
    QTest::newRow("a character cut at byte 64") << QByteArray(63, 'a') + "\xD0";
    // The explicit length of 9 keeps the bytes after the zero in the array; a zero byte ends the
    // text, yet the bytes after it are part of what was read.
    QTest::newRow("bytes after the end") << QByteArray("North\0old", 9);
}

// An identifier whose bytes are no text is shown as far as it decodes,
// marked, with a word that it goes back as read; an edit makes it text.
void TestControllerConfigForm::undecodedBlockIdMarkedUntilEdited()
{
    QFETCH(QByteArray, bytes);
    makePage();
    Settings read;
    // The shown text comes from blockIdToString and the raw bytes from undecodedBlockId; setConfig
    // takes both, the latter as the identifier to hold.
    read.blockId = blockIdToString(bytes);
    model()->setConfig(read.blockId, read.device, read.network, read.line, undecodedBlockId(bytes));
    auto *edit = child<QLineEdit>("edtBlockID");
    auto *note = child<QLabel>("lblBlockIdCut");
    QCOMPARE(edit->text(), read.blockId);
    QCOMPARE(edit->palette().color(QPalette::Text), QColor(Qt::red));
    QVERIFY(!note->isHidden());
    QVERIFY2(note->text().contains(QStringLiteral("Не текст UTF-8")), qPrintable(note->text()));
    // Until an edit, heldBlockId keeps the exact bytes read.
    QCOMPARE(model()->heldBlockId, bytes);

    edit->setFocus();
    edit->selectAll();
    typeText(edit, QStringLiteral("Юг"));
    QCOMPARE(model()->blockId, QStringLiteral("Юг"));
    // After an edit the held bytes are dropped, null rather than empty, and blockId alone stands
    // for the identifier.
    QVERIFY(model()->heldBlockId.isNull());
    QVERIFY(edit->palette().color(QPalette::Text) != QColor(Qt::red));
    QVERIFY(note->isHidden());
}

void TestControllerConfigForm::spinBoxBoundaries_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<int>("id");
    // Pairs of spin box name and field id. Ids 5 and 7 are 16-bit fields and the others 8-bit,
    // which sets how far past a box's range a test value can go.
    const QList<QPair<const char *, int>> editors = {{"edtLineAddr", 5}, {"edtTsign", 6}, {"edtMRef", 7},
                                                     {"edtTwork", 8},    {"edtNExc", 9},  {"edtRatio", 10},
                                                     {"edtDist", 11}};
    for (const auto &e : editors)
        QTest::newRow(e.first) << QString::fromLatin1(e.first) << e.second;
}

// The ends of a spin box's range are plain values; one step beyond either
// end is held.
void TestControllerConfigForm::spinBoxBoundaries()
{
    QFETCH(QString, editor);
    QFETCH(int, id);

    makePage();
    auto *spin = child<QSpinBox>(qPrintable(editor));
    // Settings in range: the box shows its own range.
    Settings().applyTo(model());
    // The range is read from the box itself, so the test follows any change to it.
    const int minimum = spin->minimum();
    const int maximum = spin->maximum();
    // LineAddr and MRef are quint16 and the rest quint8; a value past the field's own limit cannot
    // be tried, since the field cannot hold it.
    const int fieldMax = id == 5 || id == 7 ? 0xFFFF : 0xFF;
    struct Case
    {
        int value;
        bool held;
    };
    // Worked for the hold time box, whose range refillReplacesEditors gives as 5..30: the cases
    // are 5, 30 and 5, then 4 and 31 held, then 30 again. A held value is thus always followed by
    // a plain one that must clear the mark.
    QVector<Case> cases = {{minimum, false}, {maximum, false}, {minimum, false}};
    // A box that starts at 0 has no value below its range to try.
    if (minimum > 0)
        cases.append({minimum - 1, true});
    if (maximum < fieldMax)
        cases.append({maximum + 1, true});
    cases.append({maximum, false});
    for (const Case &c : qAsConst(cases)) {
        // Fresh default settings for every case, with only the field under test changed.
        Settings read;
        Konfig_Device_t &d = read.device;
        switch (id) {
        case 5: d.LineAddr = quint16(c.value); break;
        case 6: d.TSign = quint8(c.value); break;
        case 7: d.MRef = quint16(c.value); break;
        case 8: d.TWork = quint8(c.value); break;
        case 9: d.NExc = quint8(c.value); break;
        case 10: d.Ratio = quint8(c.value); break;
        case 11: d.Dist = quint8(c.value); break;
        }
        // Each case is a refill, the same path a new read takes.
        read.applyTo(model());
        const QString text = spin->text();
        // The mark is the text "вне диапазона" after the number, and only held values may carry
        // it.
        QVERIFY2(text.contains(QStringLiteral("вне диапазона")) == c.held,
                 qPrintable(QStringLiteral("%1: %2").arg(c.value).arg(text)));
        // A held value is not the box's value, since the box cannot hold it, so only in-range
        // values are compared there.
        if (!c.held)
            QCOMPARE(spin->value(), c.value);
        // Either way the model keeps the exact value read, so a write would send back what was
        // read.
        QCOMPARE(fieldOf(*model(), id).toInt(), c.value);
    }
}

void TestControllerConfigForm::refillReplacesEditors()
{
    makePage();
    Settings read;
    read.blockId = QStringLiteral("Северный участок");
    read.device.LineAddr = 200;
    read.device.TSign = 0;      // below the editor's 5..30: shown as it is and kept
    read.device.MRef = 65000;
    read.device.TWork = 7;
    read.device.NExc = 9;       // above 2..7
    read.device.Ratio = 12;
    read.device.Dist = 33;
    read.device.Range = 7;      // no item: an extra one
    read.device.LPF = 3;
    read.device.HPF = 1;
    read.device.DAF = 1;
    read.device.RuleJP = 1;
    read.device.CfgLoop = 0xB0; // loop 1 technological, loop 2 fault
    read.network.IPAddr = 0x0A000002;
    read.network.NetMask = 0xFF000000;
    read.network.Gateway = 0x0A0000FE;
    read.line.LineMode = 2;

    // The spy is made before the refill, so it counts everything the refill emits.
    QSignalSpy edits(model(), &ControllerConfigModel::dataChanged);
    read.applyTo(model());
    // The refill itself writes nothing back.
    QCOMPARE(edits.count(), 1);
    // Exactly one change, carrying the vector {0}; the editors that the refill filled send no
    // change of their own.
    QCOMPARE(edits.at(0).at(0).value<QVector<int>>(), QVector<int>{0});
    // The out-of-range TSign, NExc and Range stay in the model as read, not clamped by the editors
    // that cannot show them.
    QCOMPARE(model()->deviceConfig.TSign, quint8(0));
    QCOMPARE(model()->deviceConfig.NExc, quint8(9));
    QCOMPARE(model()->deviceConfig.Range, quint8(7));

    QCOMPARE(child<QLineEdit>("edtBlockID")->text(), read.blockId);
    QCOMPARE(child<QLineEdit>("edtIpAddr")->text(), QStringLiteral("10.0.0.2"));
    QCOMPARE(child<QLineEdit>("edtSubnetMask")->text(), QStringLiteral("255.0.0.0"));
    QCOMPARE(child<QLineEdit>("edtGateway")->text(), QStringLiteral("10.0.0.254"));
    // The MAC has no editor but is still shown from the settings.
    QCOMPARE(text("lblMacAddr"), QStringLiteral("00-1A-2B-3C-4D-5E"));
    QCOMPARE(child<QSpinBox>("edtLineAddr")->value(), 200);
    // An out-of-range number is shown with the mark, as the spin box's text.
    QCOMPARE(child<QSpinBox>("edtTsign")->text(), QStringLiteral("0 (вне диапазона)"));
    QCOMPARE(child<QSpinBox>("edtMRef")->value(), 65000);
    QCOMPARE(child<QSpinBox>("edtTwork")->value(), 7);
    QCOMPARE(child<QSpinBox>("edtNExc")->text(), QStringLiteral("9 (вне диапазона)"));
    QCOMPARE(child<QSpinBox>("edtRatio")->value(), 12);
    QCOMPARE(child<QSpinBox>("edtDist")->value(), 33);
    // Range 7 has no item of its own, so an extra marked item shows it.
    QCOMPARE(child<QComboBox>("cbRange")->currentText(), QStringLiteral("7 (вне диапазона)"));
    QCOMPARE(child<QComboBox>("cbLPFs")->currentText(), QStringLiteral("25 Гц"));
    QCOMPARE(child<QComboBox>("cbHPFs")->currentText(), QStringLiteral("6,5 Гц"));
    QVERIFY(child<QCheckBox>("ckDAFs")->isChecked());
    QCOMPARE(child<QComboBox>("cbSRule")->currentText(), QStringLiteral("И"));
    QCOMPARE(child<QComboBox>("cbLoop1")->currentText(), QStringLiteral("технологический"));
    QCOMPARE(child<QComboBox>("cbLoop2")->currentText(), QStringLiteral("неисправность"));
    QCOMPARE(child<QComboBox>("cbLineMode")->currentText(), QStringLiteral("ведомый"));

    // An edit after the refill is written again.
    child<QComboBox>("cbRange")->setCurrentIndex(2);
    QCOMPARE(model()->deviceConfig.Range, quint8(2));
}

void TestControllerConfigForm::outOfRangeShownAndKept_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<int>("id");
    QTest::addColumn<uint>("held");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("action"); // up, click, or pick <index>
    QTest::addColumn<uint>("picked");

    // Either arrow leaves a held value for the nearest value in range.
    QTest::newRow("hold time 255, up") << "edtTsign" << 6 << 255u << "255 (вне диапазона)" << "up" << 30u;
    QTest::newRow("hold time 255, down") << "edtTsign" << 6 << 255u << "255 (вне диапазона)" << "down" << 30u;
    QTest::newRow("hold time 0, up") << "edtTsign" << 6 << 0u << "0 (вне диапазона)" << "up" << 5u;
    QTest::newRow("hold time 0, down") << "edtTsign" << 6 << 0u << "0 (вне диапазона)" << "down" << 5u;
    // Down from 0 goes up to 1, the zone width box's lowest value.
    QTest::newRow("zone width 0, down") << "edtDist" << 11 << 0u << "0 (вне диапазона)" << "down" << 1u;
    // 65535 goes to 255, the line address box's highest value.
    QTest::newRow("line address 65535, up") << "edtLineAddr" << 5 << 65535u << "65535 (вне диапазона)" << "up"
                                            << 255u;
    QTest::newRow("exceedances 8, up") << "edtNExc" << 9 << 8u << "8 (вне диапазона)" << "up" << 7u;
    QTest::newRow("exceedances 8, down") << "edtNExc" << 9 << 8u << "8 (вне диапазона)" << "down" << 7u;
    QTest::newRow("exceedances 8, arrow clicked") << "edtNExc" << 9 << 8u << "8 (вне диапазона)" << "arrow" << 7u;
    // Page down from 46 lands on 20, the nearest value in range, not on 46 less a page step.
    QTest::newRow("ratio 46, page down") << "edtRatio" << 10 << 46u << "46 (вне диапазона)" << "page down" << 20u;
    // For combo boxes a held value is an extra marked item, and picking a real item replaces it.
    QTest::newRow("joint rule 17") << "cbSRule" << 16 << 17u << "17 (вне диапазона)" << "pick 1" << 1u;
    QTest::newRow("joint rule 4") << "cbSRule" << 16 << 4u << "4 (вне диапазона)" << "pick 0" << 0u;
    QTest::newRow("range 9") << "cbRange" << 12 << 9u << "9 (вне диапазона)" << "pick 2" << 2u;
    QTest::newRow("line mode 3") << "cbLineMode" << 23 << 3u << "3 (вне диапазона)" << "pick 1" << 1u;
    // A check box shows a held value, and its mark, in its caption.
    QTest::newRow("adaptive filter 2") << "ckDAFs" << 15 << 2u << "Адаптивная фильтрация: 2 (вне диапазона)"
                                       << "click" << 1u;
}

// A value the editor has no place for is shown as it is, marked, and stays
// in the model (so it is written back) until the user picks another one.
void TestControllerConfigForm::outOfRangeShownAndKept()
{
    QFETCH(QString, editor);
    QFETCH(int, id);
    QFETCH(uint, held);
    QFETCH(QString, shown);
    QFETCH(QString, action);
    QFETCH(uint, picked);

    makePage();
    Settings read;
    Konfig_Device_t &d = read.device;
    // Only ids that have rows in the data table are set; every other field keeps its default.
    switch (id) {
    case 5: d.LineAddr = quint16(held); break;
    case 6: d.TSign = quint8(held); break;
    case 9: d.NExc = quint8(held); break;
    case 10: d.Ratio = quint8(held); break;
    case 11: d.Dist = quint8(held); break;
    case 12: d.Range = quint8(held); break;
    case 15: d.DAF = quint8(held); break;
    case 16: d.RuleJP = quint8(held); break;
    case 23: read.line.LineMode = quint8(held); break;
    }
    read.applyTo(model());
    // Snapshot right after the refill, with the held value still in place.
    const QMap<int, QVariant> loaded = fieldsOf(*model());
    QCOMPARE(fieldOf(*model(), id).toUInt(), held);

    QWidget *widget = page->findChild<QWidget *>(editor);
    QVERIFY(widget);
    QString text;
    // Where the value shows depends on the kind of editor: a spin box's text, a combo's current
    // text or a check box's caption.
    if (auto *spin = qobject_cast<QSpinBox *>(widget))
        text = spin->text();
    else if (auto *box = qobject_cast<QComboBox *>(widget))
        text = box->currentText();
    else if (auto *check = qobject_cast<QCheckBox *>(widget))
        text = check->text();
    QCOMPARE(text, shown);
    QCOMPARE(widget->palette().color(QPalette::Text), QColor(Qt::red));

    // Other edits leave the held value as it is.
    auto *blockId = child<QLineEdit>("edtBlockID");
    blockId->setFocus();
    blockId->selectAll();
    typeText(blockId, QStringLiteral("Юг"));
    QMap<int, QVariant> expected = loaded;
    expected[4] = QStringLiteral("Юг");
    QCOMPARE(fieldsOf(*model()), expected);

    widget->setFocus();
    if (action == QLatin1String("up"))
        QTest::keyClick(widget, Qt::Key_Up);
    else if (action == QLatin1String("down"))
        QTest::keyClick(widget, Qt::Key_Down);
    else if (action == QLatin1String("page down"))
        QTest::keyClick(widget, Qt::Key_PageDown);
    else if (action == QLatin1String("arrow"))
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() - 4, widget->height() / 4));
    else if (action == QLatin1String("click"))
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
    else
        qobject_cast<QComboBox *>(widget)->setCurrentIndex(action.mid(5).toInt());
    // Only the edited field may differ from the state after the block identifier edit.
    expected[id] = picked;
    QCOMPARE(fieldsOf(*model()), expected);
    QVERIFY(widget->palette().color(QPalette::Text) != QColor(Qt::red));
    if (auto *box = qobject_cast<QComboBox *>(widget))
        QCOMPARE(box->findText(shown), -1);
    if (auto *check = qobject_cast<QCheckBox *>(widget))
        QCOMPARE(check->text(), QStringLiteral("Адаптивная фильтрация"));
}

QStringList TestControllerConfigForm::valuesShown() const
{
    QStringList shown;
    // Records three kinds of leak for each editor: any non-blank text, the red mark, and being
    // editable.
    const auto check = [&shown](const QWidget *editor, const QString &text) {
        const QString name = editor->objectName();
        if (!text.trimmed().isEmpty())
            shown << QStringLiteral("%1 shows \"%2\"").arg(name, text);
        if (editor->palette().color(QPalette::Text) == QColor(Qt::red))
            shown << name + QStringLiteral(" is marked");
        if (editor->isEnabled())
            shown << name + QStringLiteral(" may be edited");
    };
    // Every spin box and combo box on the page is checked, not only named ones.
    for (const QSpinBox *spin : page->findChildren<QSpinBox *>())
        check(spin, spin->text());
    for (const QComboBox *box : page->findChildren<QComboBox *>())
        check(box, box->currentText());
    for (const char *name : {"edtBlockID", "edtIpAddr", "edtSubnetMask", "edtGateway"})
        check(child<QLineEdit>(name), child<QLineEdit>(name)->text());
    const QCheckBox *daf = child<QCheckBox>("ckDAFs");
    // Partially checked is how the check box shows no value; checked and unchecked both count as a
    // value shown.
    check(daf, daf->checkState() == Qt::PartiallyChecked ? QString() : QStringLiteral("checked or not"));
    if (daf->text() != QStringLiteral("Адаптивная фильтрация"))
        shown << QStringLiteral("ckDAFs reads \"%1\"").arg(daf->text());
    if (!text("lblMacAddr").isEmpty())
        shown << QStringLiteral("lblMacAddr shows \"%1\"").arg(text("lblMacAddr"));
    // isVisibleTo(page) counts the note even when it sits on a tab that is not on screen.
    if (child<QLabel>("lblBlockIdCut")->isVisibleTo(page.get()))
        shown << QStringLiteral("lblBlockIdCut shown");
    // The state tab reads the loops by their modes, which are settings too.
    for (const char *loop : {"lblLoop1", "lblLoop2"}) {
        // "<p>?</p>" is the loop text when no settings are there to go by.
        if (text(loop) != QStringLiteral("<p>?</p>"))
            shown << QStringLiteral("%1 reads \"%2\"").arg(QLatin1String(loop), text(loop));
    }
    return shown;
}

void TestControllerConfigForm::settingsNotReadShowNoValue_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("never read") << "never read";
    QTest::newRow("read running") << "read running";
    QTest::newRow("controller settings step given up") << "given up";
}

// Settings not read show no value, none of them as out of range, and are not
// edited; what a read then brings is shown, a value beyond its editor marked.
void TestControllerConfigForm::settingsNotReadShowNoValue()
{
    QFETCH(QString, stage);
    LantrelClient &client = published->client;
    makePage();
    QSignalSpy read(&client, &LantrelClient::datasetChanged);
    if (stage != QLatin1String("never read")) {
        // A first read succeeds and fills the editors, so the later checks prove the editors were
        // emptied, not just never filled.
        connectToFake();
        QVERIFY(!child<QSpinBox>("edtLineAddr")->text().isEmpty());
        Konfig_Device_t device = published->fake.controllerConfig();
        // The fake's TSign becomes 255, so the next complete read brings an out-of-range value.
        device.TSign = 255;
        published->fake.setControllerConfig(device);
        if (stage == QLatin1String("given up")) {
            // The fake answers with FakeInjection::exception(2, 20) on file 3, record 0; the test
            // then expects the read to end with datasetComplete false.
            FakeInjection refuse = FakeInjection::exception(2, 20);
            refuse.file = 3;
            refuse.record = 0;
            published->fake.addInjection(refuse);
        }
        // Cleared so only the new read's signal counts.
        read.clear();
        client.readConfiguration();
        // In "read running" nothing is awaited, so the checks below run while the read is still in
        // progress.
        if (stage == QLatin1String("given up")) {
            QVERIFY(read.wait(ClientTest::LongWaitMs));
            QVERIFY(!client.datasetComplete());
        }
    }
    // A status arrives too. With the loop modes not known, the loop labels must still read
    // "<p>?</p>".
    emitStatus(deviceStatus(0, 0, 0));
    const QStringList shown = valuesShown();
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char('\n'))));
    if (stage == QLatin1String("never read"))
        return;

    if (stage == QLatin1String("given up"))
        client.readConfiguration();
    QVERIFY(read.wait(ClientTest::LongWaitMs));
    QVERIFY(client.datasetComplete());
    auto *tsign = child<QSpinBox>("edtTsign");
    // The 255 read now is shown, marked and editable.
    QCOMPARE(tsign->text(), QStringLiteral("255 (вне диапазона)"));
    QCOMPARE(tsign->palette().color(QPalette::Text), QColor(Qt::red));
    QVERIFY(tsign->isEnabled());
    // The line address equals the fake's ClientTest::LineAddress, so the values came from this
    // read.
    QCOMPARE(child<QSpinBox>("edtLineAddr")->value(), int(ClientTest::LineAddress));
}

void TestControllerConfigForm::identityLabels_data()
{
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<QStringList>("shown");

    // Only device type 7 gets its identity shown; types 0 and 16 leave all four labels empty.
    QTest::newRow("line controller") << 7 << QStringList{"1234.23", "1.02", "3.05", "31.10.2022"};
    QTest::newRow("no identity") << 0 << QStringList{"", "", "", ""};
    QTest::newRow("another device") << 16 << QStringList{"", "", "", ""};
}

void TestControllerConfigForm::identityLabels()
{
    QFETCH(int, deviceType);
    QFETCH(QStringList, shown);

    makePage();
    // The form's placeholders never stay.
    for (const char *label : {"lblSerialNo", "lblPcbVer", "lblFwVer", "lblFwDate"})
        QCOMPARE(text(label), QString());

    // The same texts in every row; only deviceType decides whether they appear.
    ControllerInfo info;
    info.deviceType = deviceType;
    info.serialNumber = QStringLiteral("1234.23");
    info.boardVersion = QStringLiteral("1.02");
    info.firmwareVersion = QStringLiteral("3.05");
    info.firmwareDate = QStringLiteral("31.10.2022");
    model()->setControllerInfo(info);
    QCOMPARE((QStringList{text("lblSerialNo"), text("lblPcbVer"), text("lblFwVer"), text("lblFwDate")}), shown);
}

void TestControllerConfigForm::longestTextsFitAtLeastSize()
{
    makePage();
    ControllerInfo info;
    // The longest texts each identity label is given in these tests.
    info.deviceType = BOS_LIN;
    info.serialNumber = QStringLiteral("65535.2023");
    info.boardVersion = QStringLiteral("10.12");
    info.firmwareVersion = QStringLiteral("10.12");
    info.firmwareDate = QStringLiteral("31.12.2099");
    model()->setControllerInfo(info);
    Settings().applyTo(model());
    QCOMPARE(text("lblMacAddr"), QStringLiteral("00-1A-2B-3C-4D-5E"));

    // As narrow as the page goes, once its layouts have taken the new texts.
    page->resize(1, 1);
    for (const char *name : {"lblSerialNo", "lblPcbVer", "lblFwVer", "lblFwDate", "lblMacAddr"}) {
        const auto *label = child<QLabel>(name);
        // QTRY because the layouts settle through queued events. Each label's contents must be at
        // least as wide as its text's advance.
        QTRY_VERIFY2(label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text()), name);
    }
}

// --------------------------------------------------------------- state tab

void TestControllerConfigForm::controllerStatus_data()
{
    QTest::addColumn<int>("cfgLoop");
    QTest::addColumn<int>("status1");
    QTest::addColumn<int>("status2");
    QTest::addColumn<int>("status3");
    QTest::addColumn<QStringList>("io"); // loop 1, loop 2, alarm relay, fault relay, tamper
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("remoteControl");

    // Each state text is a paragraph, red for states that call for attention.
    const QString normal = "<p>НОРМА</p>";
    const QString off = "<p>ОТКЛ</p>";
    const QString open = "<p style=\"color:red;\">ОБРЫВ</p>";
    const QString shorted = "<p style=\"color:red;\">КЗ</p>";
    const QString active = "<p style=\"color:red;\">АКТИВ</p>";
    const QString relayOn = "<p style=\"color:red;\">ВКЛ</p>";
    const QString relayOff = "<p>ВЫКЛ</p>";

    // From these rows: loop 1 sits in status3 bits 0x30 (0x10 open, 0x20 short, both set active)
    // and loop 2 in bits 0xC0 (0x40 open, 0x80 short). 0x01 is the alarm relay, 0x02 the fault
    // relay.
    QTest::newRow("all normal") << 0x50 << 0 << 0 << 0x00
                                << QStringList{normal, normal, relayOff, relayOff, normal} << QStringList() << false;
    QTest::newRow("loop 1 open, loop 2 short") << 0x50 << 0 << 0 << 0x90
                                               << QStringList{open, shorted, relayOff, relayOff, normal}
                                               << QStringList() << false;
    QTest::newRow("loop 1 short, loop 2 open") << 0x50 << 0 << 0 << 0x60
                                               << QStringList{shorted, open, relayOff, relayOff, normal}
                                               << QStringList() << false;
    QTest::newRow("both loops active") << 0xF0 << 0 << 0 << 0xF0
                                       << QStringList{active, active, relayOff, relayOff, normal} << QStringList()
                                       << false;
    // CfgLoop 0x00 turns both loops off in the settings, so their status bits are ignored.
    QTest::newRow("loops off") << 0x00 << 0 << 0 << 0xF0 << QStringList{off, off, relayOff, relayOff, normal}
                               << QStringList() << false;
    // CfgLoop 0x20 leaves loop 1 on and loop 2 off: loop 1 reads active from 0x30, and loop 2
    // reads off despite its bits 0xC0.
    QTest::newRow("loop 2 off only") << 0x20 << 0 << 0 << 0xF0
                                     << QStringList{active, off, relayOff, relayOff, normal} << QStringList()
                                     << false;
    QTest::newRow("alarm relay") << 0x50 << 0 << 0 << 0x01
                                 << QStringList{normal, normal, relayOn, relayOff, normal} << QStringList() << false;
    QTest::newRow("fault relay") << 0x50 << 0 << 0 << 0x02
                                 << QStringList{normal, normal, relayOff, relayOn, normal} << QStringList() << false;
    // status1 bits as the rows use them: 0x08 tamper, 0x04 a restart that is no fault, 0x10 serial
    // number, 0x20 sensor configuration, 0x01 remote control.
    QTest::newRow("tamper") << 0x50 << 0x08 << 0 << 0x00
                            << QStringList{normal, normal, relayOff, relayOff, active} << QStringList() << false;
    QTest::newRow("restart flag is no fault") << 0x50 << 0x04 << 0 << 0x00
                                              << QStringList{normal, normal, relayOff, relayOff, normal}
                                              << QStringList() << false;
    QTest::newRow("serial-number fault alone") << 0x50 << 0x10 << 0 << 0x00
                                               << QStringList{normal, normal, relayOff, relayOff, normal}
                                               << QStringList{"ошибки в серийном номере"} << false;
    QTest::newRow("sensor configuration differs") << 0x50 << 0x20 << 0 << 0x00
                                                  << QStringList{normal, normal, relayOff, relayOff, normal}
                                                  << QStringList{"конфигурация датчиков не соответствует хранимой"}
                                                  << false;
    // status2 0x05 is 0x01 and 0x04: two separate fault lines, primary power and battery.
    QTest::newRow("power faults") << 0x50 << 0 << 0x05 << 0x00
                                  << QStringList{normal, normal, relayOff, relayOff, normal}
                                  << QStringList{"не норма первичного питания", "не норма батареи"} << false;
    QTest::newRow("program integrity") << 0x50 << 0 << 0x80 << 0x00
                                       << QStringList{normal, normal, relayOff, relayOff, normal}
                                       << QStringList{"ошибка контроля целостности программы"} << false;
    QTest::newRow("remote control") << 0x50 << 0x01 << 0 << 0x00
                                    << QStringList{normal, normal, relayOff, relayOff, normal} << QStringList()
                                    << true;
    // 0x39 is 0x20 | 0x10 | 0x08 | 0x01, and status3 0xF3 sets both loops active and both relays
    // on. Only some of the fault lines are checked, by contains.
    QTest::newRow("everything at once") << 0x50 << 0x39 << 0xFF << 0xF3
                                        << QStringList{active, active, relayOn, relayOn, active}
                                        << QStringList{"ошибки в серийном номере", "не норма питания линии"} << true;
}

Settings TestControllerConfigForm::openStateTab(quint8 cfgLoop)
{
    Settings settings;
    settings.device.CfgLoop = cfgLoop;
    // Applied before the page is made, so the page starts with them.
    settings.applyTo(model());
    makePage();
    // Connecting enables the state tab, and a default ClientConnection is enough for that.
    emit published->client.deviceConnected(ClientConnection());
    // The state tab must be current, because the isVisible checks need its widgets on screen.
    child<QTabWidget>("tabWidget")->setCurrentIndex(StateTab);
    return settings;
}

void TestControllerConfigForm::controllerStatus()
{
    QFETCH(int, cfgLoop);
    QFETCH(int, status1);
    QFETCH(int, status2);
    QFETCH(int, status3);
    QFETCH(QStringList, io);
    QFETCH(QStringList, faults);
    QFETCH(bool, remoteControl);

    openStateTab(quint8(cfgLoop));

    emitStatus(deviceStatus(quint8(status1), quint8(status2), quint8(status3)));

    QCOMPARE((QStringList{text("lblLoop1"), text("lblLoop2"), text("lblRelay1"), text("lblRelay2"),
                          text("lblTamper")}),
             io);
    const QString faultText = text("lblControllerFaults");
    if (faults.isEmpty()) {
        QCOMPARE(faultText, QString());
    } else {
        // Faults come as a list under the "Ошибки ЦУ-Л:" heading; with no faults the label is
        // empty, heading included.
        QVERIFY(faultText.startsWith(QStringLiteral("<p><u>Ошибки ЦУ-Л:</u><br/>")));
        for (const QString &fault : faults)
            QVERIFY2(faultText.contains(fault), qPrintable(faultText));
    }
    // The indication and the button go opposite ways: the command is not offered while a check
    // runs.
    QCOMPARE(child<QLabel>("lblRemoteControl")->isVisible(), remoteControl);
    QCOMPARE(child<QPushButton>("btnRemoteControl")->isEnabled(), !remoteControl);
}

// The controller repeats no unchanged status: new loop modes redraw the
// last one, but only settings read or written count, not those being edited.
void TestControllerConfigForm::loopLabelsFollowSettings()
{
    Settings settings;
    settings.device.CfgLoop = 0x00;
    settings.applyTo(model());
    makePage();
    // Read again with both loops on before any status: the label stays empty, since no status has
    // come yet.
    settings.device.CfgLoop = 0x50;
    settings.applyTo(model());
    QCOMPARE(text("lblLoop1"), QString()); // nothing before the first status

    emitStatus(deviceStatus(0, 0, 0x10)); // loop 1 open
    QCOMPARE(text("lblLoop1"), QStringLiteral("<p style=\"color:red;\">ОБРЫВ</p>"));
    settings.device.CfgLoop = 0x40; // re-read: loop 1 off
    settings.applyTo(model());
    QCOMPARE(text("lblLoop1"), QStringLiteral("<p>ОТКЛ</p>"));
    // Loop 2's mode from 0x40 is on, and 0x10 sets none of its bits, so it reads normal.
    QCOMPARE(text("lblLoop2"), QStringLiteral("<p>НОРМА</p>"));

    // Index 3 is only edited, not written, so the label keeps loop 1 as off.
    child<QComboBox>("cbLoop1")->setCurrentIndex(3);
    QCOMPARE(text("lblLoop1"), QStringLiteral("<p>ОТКЛ</p>"));
    // writeFinished makes the edited mode count. With loop 1 on and the last status 0x10, loop 1
    // reads open again.
    emit published->client.writeFinished();
    QCOMPARE(text("lblLoop1"), QStringLiteral("<p style=\"color:red;\">ОБРЫВ</p>"));
}

void TestControllerConfigForm::powerLineAndEvents()
{
    makePage();
    // Before any status the frame shows its captions and the values nothing.
    QCOMPARE(text("lblLineStatus"), QStringLiteral("Состояние линии:"));
    QCOMPARE(text("lblVddExt"), QString());

    Feature_Device_t power;
    // Shown divided by 1000 with one decimal and a comma, rounded: 24000 gives "24,0", 980 gives
    // "1,0", 13460 gives "13,5". Currents are shown as given, in mA.
    power.VddExt = 24000;
    power.VddInt = 980;
    power.VddBat = 13460;
    power.VddLin = 0;
    power.IddSens = 150;
    power.IddLin = 2;
    emit published->client.powerStatusChanged(power);
    QCOMPARE((QStringList{text("lblVddExt"), text("lblVddInt"), text("lblVddBat"), text("lblVddLin"),
                          text("lblIddSens"), text("lblIddLin")}),
             (QStringList{"24,0 В.", "1,0 В.", "13,5 В.", "0,0 В.", "150 мА.", "2 мА."}));

    Status_Line_t line;
    line.Flags = 1;
    line.State = LN_ONN;
    // 0x41 brings the two fault lines checked below.
    line.Faults = 0x41;
    emit published->client.lineStatusChanged(line);
    QCOMPARE(text("lblLineStatus"),
             QStringLiteral("<p><u>Состояние линии:</u><br/>&nbsp;&#9679; включена, опрос модулей</p>"));
    QVERIFY(text("lblLineFaults").startsWith(QStringLiteral("<p><u>Ошибки работы линии:</u><br/>")));
    QVERIFY(text("lblLineFaults").contains(QStringLiteral("обрыв на линии")));
    QVERIFY(text("lblLineFaults").contains(QStringLiteral("авария (возможно короткое замыкание)")));
    // With no faults the label empties altogether, heading included.
    line.Faults = 0;
    emit published->client.lineStatusChanged(line);
    QCOMPARE(text("lblLineFaults"), QString());

    // Total and unread counts, shown as plain numbers.
    emit published->client.eventMemoryStatus(4095, 17);
    QCOMPARE(text("lblEventsTotal"), QStringLiteral("4095"));
    QCOMPARE(text("lblEventsUnread"), QStringLiteral("17"));
}

void TestControllerConfigForm::statusUnknown_data()
{
    QTest::addColumn<int>("cfgLoop");
    QTest::addColumn<QStringList>("loops");   // while the status is unknown

    const QString unknown = QStringLiteral("<p>?</p>");
    const QString off = QStringLiteral("<p>ОТКЛ</p>");
    QTest::newRow("both loops on") << 0x50 << QStringList{unknown, unknown};
    // Off in the settings, not by the status: that still holds.
    QTest::newRow("loop 1 off") << 0x40 << QStringList{off, unknown};
    QTest::newRow("both loops off") << 0x00 << QStringList{off, off};
}

// While the controller does not give its status, every value the tab took
// from it reads unknown, until the next status shows them all again.
void TestControllerConfigForm::statusUnknown()
{
    QFETCH(int, cfgLoop);
    QFETCH(QStringList, loops);

    const Settings settings = openStateTab(quint8(cfgLoop));

    // Every label on the tab that takes a value from the controller.
    const QStringList labels = {"lblLoop1", "lblLoop2", "lblRelay1", "lblRelay2", "lblTamper",
                                "lblVddExt", "lblVddInt", "lblVddBat", "lblVddLin", "lblIddSens",
                                "lblIddLin", "lblEventsTotal", "lblEventsUnread", "lblLineStatus",
                                "lblLineFaults", "lblControllerFaults"};
    const auto texts = [this, &labels]() {
        QStringList all;
        for (const QString &name : labels)
            all << text(name.toLatin1().constData());
        return all;
    };
    const auto publish = [this]() {
        emitStatus(deviceStatus(0x09, 0x04, 0x53));   // remote control, tamper, battery, relays, loop 1 open
        Feature_Device_t power;
        power.VddExt = 24000;
        power.VddInt = 5000;
        power.VddBat = 13460;
        power.VddLin = 23460;
        power.IddSens = 150;
        power.IddLin = 2;
        emit published->client.powerStatusChanged(power);
        Status_Line_t line;
        line.Flags = 1;
        line.State = LN_ONN;
        line.Faults = 0x10;
        emit published->client.lineStatusChanged(line);
        emit published->client.eventMemoryStatus(4095, 17);
    };
    // The known texts are recorded first, to compare once the unknown state ends.
    publish();
    const QStringList known = texts();
    QVERIFY(child<QLabel>("lblRemoteControl")->isVisible());

    Status_Line_t unknownLine;
    // A line status whose State is UnknownLineState is what tells the page that the controller
    // gives no status.
    unknownLine.State = LantrelClient::UnknownLineState;
    emit published->client.lineStatusChanged(unknownLine);
    const QString value = QStringLiteral("?");
    const auto list = [](const QString &caption) {
        return QStringLiteral("<p><u>%1</u><br/>&nbsp;&#9679; неизвестно</p>").arg(caption);
    };
    // Loop labels as the row gives them, relays and tamper as "<p>?</p>", the eight numbers as a
    // bare "?", and each of the three lists with a single "неизвестно" item.
    const QStringList unknown = loops
                                + QStringList{"<p>?</p>", "<p>?</p>", "<p>?</p>", value, value, value, value,
                                              value, value, value, value, list("Состояние линии:"),
                                              list("Ошибки работы линии:"), list("Ошибки ЦУ-Л:")};
    QCOMPARE(texts(), unknown);
    // Whether a check runs is not known either: the command is offered.
    QVERIFY(!child<QLabel>("lblRemoteControl")->isVisible());
    QVERIFY(child<QPushButton>("btnRemoteControl")->isEnabled());
    // Settings read again meanwhile show no old status.
    settings.applyTo(model());
    QCOMPARE(texts(), unknown);

    // One complete new publish restores exactly the texts seen before.
    publish();
    QCOMPARE(texts(), known);
    QVERIFY(child<QLabel>("lblRemoteControl")->isVisible());
}

// The indication follows the controller's bit also while the settings tab
// is on screen.
void TestControllerConfigForm::remoteControlClearedWhileHidden()
{
    makePage();
    emit published->client.deviceConnected(ClientConnection());
    auto *tabs = child<QTabWidget>("tabWidget");
    auto *label = child<QLabel>("lblRemoteControl");
    auto *button = child<QPushButton>("btnRemoteControl");
    // Connecting leaves the settings tab on screen.
    QCOMPARE(tabs->currentIndex(), 0);

    emitStatus(deviceStatus(0x01, 0, 0));
    // isHidden tests the label's own flag, since the label cannot be visible on a tab that is not
    // current.
    QVERIFY(!label->isHidden());
    QVERIFY(!button->isEnabled());
    emitStatus(deviceStatus(0x00, 0, 0));
    QVERIFY(label->isHidden());
    QVERIFY(button->isEnabled());

    tabs->setCurrentIndex(StateTab);
    // After switching tabs the label stays hidden, because the bit was cleared while the tab was
    // off screen.
    QVERIFY(!label->isVisible());
    QVERIFY(button->isEnabled());
}

void TestControllerConfigForm::enableRules_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("stateTab");
    QTest::addColumn<bool>("remoteControl");
    QTest::addColumn<bool>("clearEvents");

    // From the rows: the state tab is enabled exactly when connected; remote control only when
    // neither busy nor a check is running; clearing events only when not busy.
    QTest::newRow("offline") << false << false << false << false << true << true;
    QTest::newRow("offline, busy") << false << true << false << false << false << false;
    QTest::newRow("connected") << true << false << false << true << true << true;
    QTest::newRow("connected, busy") << true << true << false << true << false << false;
    QTest::newRow("check running") << true << false << true << true << false << true;
    QTest::newRow("check running, busy") << true << true << true << true << false << false;
    QTest::newRow("offline, check running") << false << false << true << false << false << true;
    QTest::newRow("offline, all") << false << true << true << false << false << false;
}

void TestControllerConfigForm::enableRules()
{
    QFETCH(bool, connected);
    QFETCH(bool, busy);
    QFETCH(bool, running);
    QFETCH(bool, stateTab);
    QFETCH(bool, remoteControl);
    QFETCH(bool, clearEvents);

    makePage();
    Settings().applyTo(model());
    // Busy first and done last: ending a task must not re-enable the
    // remote-control button while the controller still runs the check.
    page->disableFormActions(true);
    if (connected)
        emit published->client.deviceConnected(ClientConnection());
    emitStatus(deviceStatus(running ? 0x01 : 0x00, 0, 0));
    page->disableFormActions(busy);

    // isEnabledTo(tab) judges the buttons within their own tab, so the state tab being disabled
    // while offline does not hide what the page decided for them.
    auto *tab = child<QWidget>("tabMonitoring");
    QCOMPARE(child<QTabWidget>("tabWidget")->isTabEnabled(StateTab), stateTab);
    QCOMPARE(child<QPushButton>("btnRemoteControl")->isEnabledTo(tab), remoteControl);
    QCOMPARE(child<QPushButton>("btnClearEvents")->isEnabledTo(tab), clearEvents);
    // The settings read stay editable in every state.
    QVERIFY(child<QWidget>("tabParams")->isEnabled());
    QVERIFY(child<QLineEdit>("edtIpAddr")->isEnabled());
}

void TestControllerConfigForm::disconnectShowsSettings()
{
    makePage();
    auto *tabs = child<QTabWidget>("tabWidget");
    QCOMPARE(tabs->tabText(0), QStringLiteral("Конфигурация"));
    QCOMPARE(tabs->tabText(StateTab), QStringLiteral("Состояние"));
    emit published->client.deviceConnected(ClientConnection());
    QCOMPARE(tabs->currentIndex(), 0); // connecting does not switch
    tabs->setCurrentIndex(StateTab);
    // Tamper and alarm relay, so there are texts to come back after reconnecting.
    emitStatus(deviceStatus(0x08, 0, 0x01));

    emit published->client.deviceDisconnected();
    // Disconnecting brings the settings tab back to the front and disables the state tab.
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(!tabs->isTabEnabled(StateTab));
    // The last texts come back with the next connection.
    emit published->client.deviceConnected(ClientConnection());
    QVERIFY(tabs->isTabEnabled(StateTab));
    // The alarm relay text from before the disconnect is shown again.
    QCOMPARE(text("lblRelay1"), QStringLiteral("<p style=\"color:red;\">ВКЛ</p>"));
}

// ------------------------------------------------------ against the fake

void TestControllerConfigForm::clearEvents_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("sent");

    // The button given to the question, and whether the clear command should then go out.
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

void TestControllerConfigForm::clearEvents()
{
    QFETCH(int, answer);
    QFETCH(bool, sent);

    // Five new events in the fake, so clearing shows as the count dropping to 0.
    published->fake.addEvents(5);
    makePage();
    QVERIFY(ClientTest::connectToFake(*published));
    child<QTabWidget>("tabWidget")->setCurrentIndex(StateTab);
    // Answers every message box with the row's button and records what was asked.
    WindowTest::MessageBoxRecorder boxes(static_cast<QMessageBox::StandardButton>(answer));
    QSignalSpy tasks(&published->client, &LantrelClient::taskStarted);
    // Cleared so requests from connecting do not count below.
    published->fake.clearLog();

    auto *button = child<QPushButton>("btnClearEvents");
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());

    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked.at(0).icon, QMessageBox::Question);
    // The program's caption, as every other question has.
    QCOMPARE(boxes.asked.at(0).title, QStringLiteral("Настройка ИОП «Лантрел-А»"));
    QCOMPARE(boxes.asked.at(0).text, QStringLiteral("Очистить все сохраненные в памяти ЦУ-Л события?"));
    // True once the fake has logged CMD_CLR_EVENTS with result 0.
    auto ran = [this] {
        for (const FakeCommand &c : published->fake.commands()) {
            if (c.code == CMD_CLR_EVENTS && c.result == 0)
                return true;
        }
        return false;
    };
    // On "no" there is nothing to wait for; the fixed 300 ms gives a command wrongly sent time to
    // show up.
    if (sent)
        QVERIFY(ClientTest::waitFor(ran));
    else
        QTest::qWait(300);
    QCOMPARE(ran(), sent);
    bool commandWritten = false;
    for (const FakeRequest &r : published->fake.requestLog())
        commandWritten |= r.function == 16 && r.address <= 52 && r.address + r.count > 52;
    QCOMPARE(commandWritten, sent);
    QCOMPARE(published->fake.newEventCount(), sent ? 0 : 5);
    // One task starts for the clearing, and none when the question is declined.
    QCOMPARE(tasks.count(), sent ? 1 : 0);
}

// A user edits the settings, writes them to the controller, and a new read
// shows them unchanged without writing anything back.
void TestControllerConfigForm::editWriteAndReadBack()
{
    makePage();
    connectToFake();
    // Both lambdas type over the whole editor as a user would, key by key.
    auto typeInto = [this](const char *name, const QString &keys) {
        auto *edit = child<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        typeText(edit, keys);
    };
    auto typeNumber = [this](const char *name, const QString &keys) {
        auto *spin = child<QSpinBox>(name);
        spin->setFocus();
        spin->selectAll();
        typeText(spin, keys);
    };
    // Loop 1 switched off in the controller: its bits do not count.
    child<QComboBox>("cbLoop1")->setCurrentIndex(0);
    QSignalSpy written(&published->client, &LantrelClient::writeFinished);
    // Written with loop 1 off before the other edits.
    published->client.writeConfiguration();
    QVERIFY(written.wait(ClientTest::LongWaitMs));
    // status3 0x30 would make loop 1 active, but loop 1 is off in the written settings.
    emitStatus(deviceStatus(0, 0, 0x30));
    QCOMPARE(text("lblLoop1"), QStringLiteral("<p>ОТКЛ</p>"));

    typeInto("edtBlockID", QStringLiteral("Южный периметр"));
    typeInto("edtGateway", QStringLiteral("127.0.0.254"));
    typeInto("edtSubnetMask", QStringLiteral("255.255.0.0"));
    typeNumber("edtTsign", QStringLiteral("17"));
    typeNumber("edtMRef", QStringLiteral("777"));
    typeNumber("edtDist", QStringLiteral("21"));
    child<QComboBox>("cbRange")->setCurrentIndex(3);
    child<QComboBox>("cbHPFs")->setCurrentIndex(2);
    // Loop 1 at index 1 puts 0x10 and loop 2 at index 2 puts 0x80, so CfgLoop's high nibble
    // becomes 0x90 as checked below.
    child<QComboBox>("cbLoop1")->setCurrentIndex(1);
    child<QComboBox>("cbLoop2")->setCurrentIndex(2);
    child<QComboBox>("cbLineMode")->setCurrentIndex(2);
    auto *daf = child<QCheckBox>("ckDAFs");
    const bool dafBefore = daf->isChecked();
    // The check box is toggled from whatever it was; the expected DAF follows dafBefore.
    QTest::mouseClick(daf, Qt::LeftButton, {}, daf->rect().center());

    // Edited but not written: the state tab still reads loop 1 as off.
    emitStatus(deviceStatus(0, 0, 0x10));
    QCOMPARE(text("lblLoop1"), QStringLiteral("<p>ОТКЛ</p>"));

    published->client.writeConfiguration();
    QVERIFY(written.wait(ClientTest::LongWaitMs));
    // After the write loop 1 is on again, so the same 0x30 now reads active.
    emitStatus(deviceStatus(0, 0, 0x30));
    QCOMPARE(text("lblLoop1"), QStringLiteral("<p style=\"color:red;\">АКТИВ</p>"));

    const Konfig_Device_t device = published->fake.controllerConfig();
    QCOMPARE(device.TSign, quint8(17));
    QCOMPARE(device.MRef, quint16(777));
    QCOMPARE(device.Dist, quint8(21));
    QCOMPARE(device.Range, quint8(3));
    QCOMPARE(device.HPF, quint8(2));
    QCOMPARE(device.DAF, quint8(dafBefore ? 0 : 1));
    QCOMPARE(device.CfgLoop & 0xF0, 0x90);
    QCOMPARE(published->fake.networkConfig().Gateway, 0x7F0000FEu);
    QCOMPARE(published->fake.networkConfig().NetMask, 0xFFFF0000u);
    QCOMPARE(published->fake.lineConfig().LineMode, quint8(2));
    // The fake holds the identifier as UTF-8 bytes, and only their start is compared.
    QVERIFY(published->fake.blockId().startsWith(QStringLiteral("Южный периметр").toUtf8()));

    // Snapshot after the write; the new read must leave it as it is.
    const QMap<int, QVariant> edited = fieldsOf(*model());
    QSignalSpy changes(model(), &ControllerConfigModel::dataChanged);
    QSignalSpy read(&published->client, &LantrelClient::datasetChanged);
    published->client.readConfiguration();
    QVERIFY(read.wait(ClientTest::LongWaitMs));
    // No change from the read may carry ParameterEdited; that would mean editors wrote back while
    // being refilled.
    for (const QList<QVariant> &change : changes)
        QVERIFY(!change.at(0).value<QVector<int>>().contains(ControllerConfigModel::ParameterEdited));
    QCOMPARE(fieldsOf(*model()), edited);
    QCOMPARE(child<QLineEdit>("edtBlockID")->text(), QStringLiteral("Южный периметр"));
    QCOMPARE(child<QLineEdit>("edtGateway")->text(), QStringLiteral("127.0.0.254"));
    QCOMPARE(child<QSpinBox>("edtMRef")->value(), 777);
    QCOMPARE(child<QComboBox>("cbLoop2")->currentText(), QStringLiteral("неисправность"));
    QCOMPARE(child<QComboBox>("cbLineMode")->currentText(), QStringLiteral("ведомый"));
}

// With monitoring on, the controller's faults reach the state tab, and the
// remote-control command shows its indication while the check runs.
void TestControllerConfigForm::liveStateFromController()
{
    // Turned on before the client connects; cleanup turns it back off.
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), true);
    appSettings->sync();
    FakeController &fake = published->fake;
    // The fake runs a remote-control check for 800 ms, long enough to see the label first shown
    // and then gone.
    fake.setRemoteControlMs(800);
    Status_Line_t line;
    line.Flags = 1;
    line.State = LN_ONN;
    line.Faults = 0x10;

    // Tamper, battery fault and alarm relay, as in controllerStatus_data; the line fault 0x10
    // gives "утечка на линии".
    fake.setControllerStatus(deviceStatus(0x08, 0x04, 0x01));
    fake.setLineStatus(line);
    makePage();
    connectToFake();
    child<QTabWidget>("tabWidget")->setCurrentIndex(StateTab);

    QVERIFY(ClientTest::waitFor([this] { return text("lblControllerFaults").contains("не норма батареи"); }));
    QVERIFY(ClientTest::waitFor([this] { return text("lblLineFaults").contains("утечка на линии"); }));
    QCOMPARE(text("lblTamper"), QStringLiteral("<p style=\"color:red;\">АКТИВ</p>"));
    QCOMPARE(text("lblRelay1"), QStringLiteral("<p style=\"color:red;\">ВКЛ</p>"));
    // The power values also arrive through monitoring, so the test waits until one is shown.
    QVERIFY(ClientTest::waitFor([this] { return !text("lblVddExt").isEmpty(); }));

    auto *button = child<QPushButton>("btnRemoteControl");
    auto *label = child<QLabel>("lblRemoteControl");
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // SET_CMD_DC as the fake's last command shows that the click sent the command.
    QVERIFY(ClientTest::waitFor([&fake] {
        const QList<FakeCommand> commands = fake.commands();
        return !commands.isEmpty() && commands.last().code == SET_CMD_DC;
    }));
    QVERIFY(ClientTest::waitFor([label] { return label->isVisible(); }));
    // While the check runs the command is not offered again.
    QVERIFY(!button->isEnabled());
    QVERIFY(ClientTest::waitFor([label] { return !label->isVisible(); }));
    QVERIFY(ClientTest::waitFor([button] { return button->isEnabled(); }));
}

// QTEST_MAIN makes the application object these widgets need, unlike QTEST_APPLESS_MAIN.
QTEST_MAIN(TestControllerConfigForm)
#include "tst_controllerconfigform.moc"
