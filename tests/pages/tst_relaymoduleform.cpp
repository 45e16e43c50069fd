// Relay module editor: the IPv4 field, the duplicate-address mark, the probe
// against a fake relay module, saving new and edited modules (relay numbers,
// the expansion flag and the interactions on relays 17 to 32), and a table
// replaced while the window is open.

#include <QCheckBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "appcontext.h"
#include "configinvariants.h"
#include "configuredclient.h"
#include "fakerelaymodule.h"
#include "interactionsconfigmodel.h"
#include "ipv4text.h"
#include "lantrelclient.h"
#include "relaymoduleform.h"
#include "relaymodulesconfigmodel.h"

using LantrelProtocol::EXT_RELY;

namespace {

// Relay 32 of this module is in use by at least one interaction, which clearExpansion relies on in
// its "in use" rows.
const QString FirstModule = QStringLiteral("192.168.0.60");   // slot 0, expansion, relay 32 in use
const QString SecondModule = QStringLiteral("192.168.0.61");  // slot 1, 16 relays

// Goes through QPixmap so the resource image can be compared pixel by pixel with what the status
// label shows.
QImage imageOf(const QString &path)
{
    return QPixmap(path).toImage();
}

// A host whose connection requests are never answered: its listening
// socket's queue is full, so the system drops every new request.
struct SilentHost
{
    // Stays -1 until the socket call succeeds; the destructor closes it only when it is not
    // negative.
    int listener = -1;
    // Takes the only place in the listener's queue, which a backlog of 0 allows. Nothing ever
    // accepts it, so later connection requests get no answer.
    QTcpSocket filler;

    // Returns false if the socket cannot be made, bound or put into listening. Otherwise it
    // returns whether the filler connected within 5 s. The short-circuit keeps bind and listen
    // from running on a failed socket.
    bool listen(const QString &address)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at {};
        at.sin_family = AF_INET;
        at.sin_port = htons(502);
        at.sin_addr.s_addr = htonl(QHostAddress(address).toIPv4Address());
        // Port 502 is the same port the saved module records carry (see saveNewModule).
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0
            || ::listen(listener, 0) != 0)
            return false;
        filler.connectToHost(address, 502);
        return filler.waitForConnected(5000);
    }
    // Aborts the filler before closing the listener, so neither connection is left to outlive the
    // test.
    ~SilentHost()
    {
        filler.abort();
        if (listener >= 0)
            ::close(listener);
    }
};

} // namespace

class TestRelayModuleForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addressEntry_data();
    void addressEntry();
    void backspaceOverDot();
    void duplicateAddressMarked();
    void probe_data();
    void probe();
    void closeDuringProbe();
    void hostThatNeverAnswers();
    void saveNewModule_data();
    void saveNewModule();
    void clearExpansion_data();
    void clearExpansion();
    void newAddressReachesInteractions();
    void tableReplacedWhileOpen_data();
    void tableReplacedWhileOpen();

private:
    // Each test gets a fresh client in init, so these models always belong to the current test's
    // configuration.
    RelayModulesConfigModel *modules() const { return m_config->client.relayModulesConfigModel(); }
    InteractionsConfigModel *interactions() const { return m_config->client.interactionsConfigModel(); }
    // A negative index opens the form to add a new module. An index of 0 or more loads that slot
    // for editing before the form is shown.
    RelayModuleForm *open(int editIndex = -1);
    // Looks widgets up by object name. It returns null if the form has no such child, and the
    // tests then dereference it directly.
    template <typename T> T *child(const char *name) const { return m_form->findChild<T *>(QLatin1String(name)); }
    bool isShowing(const char *image) const;
    int upperRelayInteractions(int number) const;

    // Holds the files of the quiet environment for the whole test run.
    QTemporaryDir m_dir;
    std::unique_ptr<WindowTest::ConfiguredClient> m_config;
    std::unique_ptr<WindowTest::MessageBoxRecorder> m_boxes;
    // A QPointer becomes null when the form is deleted, so cleanup's delete is harmless after a
    // test has already deleted the form.
    QPointer<RelayModuleForm> m_form;
};

void TestRelayModuleForm::initTestCase()
{
    // Runs once before all tests, with the temporary directory kept for their whole duration.
    ClientTest::setUpQuietEnvironment(m_dir, this);
}

void TestRelayModuleForm::init()
{
    // A new configured client per test gives every test the same two-module table, whatever
    // earlier tests saved or removed.
    m_config = std::make_unique<WindowTest::ConfiguredClient>();
    QVERIFY(m_config->start());
    // Records every message box the form raises. It answers with whatever setAnswer last gave it,
    // so no dialog blocks the test.
    m_boxes = std::make_unique<WindowTest::MessageBoxRecorder>();
}

void TestRelayModuleForm::cleanup()
{
    // The form goes first, then the message box recorder, then the client the form's models belong
    // to.
    delete m_form;
    m_boxes.reset();
    m_config.reset();
}

RelayModuleForm *TestRelayModuleForm::open(int editIndex)
{
    m_form = new RelayModuleForm(nullptr, Qt::Dialog);
    if (editIndex >= 0)
        m_form->loadRelayModule(ushort(editIndex));
    m_form->show();
    return m_form;
}

bool TestRelayModuleForm::isShowing(const char *image) const
{
    // True only when the label's current pixmap has the same pixels as the named resource image.
    return child<QLabel>("lblCheckStatus")->pixmap(Qt::ReturnByValue).toImage() == imageOf(QLatin1String(image));
}

// Counts the interactions driving relay module number `number` on relays 17 to 32. The numbers are
// one-based, so module 1 is slot 0.
int TestRelayModuleForm::upperRelayInteractions(int number) const
{
    int count = 0;
    for (int row = 0; row < interactions()->rowCount(); ++row) {
        const InteractionRecord r = interactions()->interactionAt(row);
        // The bool condition adds 1 per matching row and 0 otherwise.
        count += r.executorType == EXT_RELY && r.executorNumber == number && r.relay > 16;
    }
    return count;
}

void TestRelayModuleForm::addressEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");

    // The field inserts a dot after three digits, so typing 192 already reads "192." and is not
    // yet a whole address.
    QTest::newRow("dot after three digits") << "192" << "192." << false;
    QTest::newRow("short group keeps the typed dot") << "10.1" << "10.1" << false;
    // Twelve digits become four groups: each group of three digits gets a dot, except the last.
    QTest::newRow("whole address by digits") << "192168100200" << "192.168.100.200" << true;
    QTest::newRow("no dot after the last group") << "10.0.0.255" << "10.0.0.255" << true;
    // A leading zero would read as octal elsewhere; the field refuses it.
    QTest::newRow("leading zero refused") << "10.010" << "10.0" << false;
    // The digit that would make 256 is dropped, leaving "10.25".
    QTest::newRow("above 255 refused") << "10.256" << "10.25" << false;
}

void TestRelayModuleForm::addressEntry()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    open();
    auto *edit = child<QLineEdit>("edtIpAddr");
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), text);
    // After each insertion or refusal, the cursor must stay at the end of the text.
    QCOMPARE(edit->cursorPosition(), text.size());
    // The check button and the save button are both enabled only for a complete, acceptable
    // address.
    QCOMPARE(child<QToolButton>("btnCheck")->isEnabled(), acceptable);
    // Two modules are configured: slot 2 is free.
    QCOMPARE(child<QLabel>("lblNumber")->text(), QStringLiteral("3"));
    QCOMPARE(child<QPushButton>("btnSave")->isEnabled(), acceptable);
}

void TestRelayModuleForm::backspaceOverDot()
{
    open();
    auto *edit = child<QLineEdit>("edtIpAddr");
    QTest::keyClicks(edit, QStringLiteral("192168"));
    QCOMPARE(edit->text(), QStringLiteral("192.168."));
    // Backspace right after an automatic dot removes only that dot. Typing the dot by hand is then
    // accepted again.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QStringLiteral("192.168"));
    QTest::keyClicks(edit, QStringLiteral(".1.7"));
    QCOMPARE(edit->text(), QStringLiteral("192.168.1.7"));
    QVERIFY(child<QPushButton>("btnSave")->isEnabled());
}

void TestRelayModuleForm::duplicateAddressMarked()
{
    open();
    // SecondModule is already configured in slot 1, so typing it into a new module is a duplicate.
    QTest::keyClicks(child<QLineEdit>("edtIpAddr"), SecondModule);
    QVERIFY(isShowing(":/images/exclamation.png"));
    QCOMPARE(child<QLabel>("lblCheckStatus")->toolTip(), QStringLiteral("ЖН-Т с таким IP адресом уже есть в конфигурации"));
    // Only marked: saving stays possible.
    QVERIFY(child<QPushButton>("btnSave")->isEnabled());
    // Deleting the form nulls m_form, and open then replaces it with a form that edits slot 1.
    delete m_form;

    // The edited module's own address is no duplicate.
    open(1);
    QCOMPARE(child<QLineEdit>("edtIpAddr")->text(), SecondModule);
    // The question mark means no probe has run yet. It replaces the duplicate mark because the
    // address matches only the module being edited.
    QVERIFY(isShowing(":/images/question.png"));
    QCOMPARE(child<QLabel>("lblCheckStatus")->toolTip(), QStringLiteral("Не выполнена проверка связи с ЖН-Т"));
    // When editing an existing module, the save button gets this text instead of the one used for
    // adding.
    QCOMPARE(child<QPushButton>("btnSave")->text(), QStringLiteral("Сохранить"));
}

void TestRelayModuleForm::probe_data()
{
    // The fake answers with device code 2 as a relay module. Code 16 gives a reply from a device
    // of another kind. Code 0 means nothing listens.
    QTest::addColumn<int>("listen");          // 0 none, else the fake's device code
    QTest::addColumn<int>("addressRegister");
    QTest::addColumn<int>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<int>("lineAddress");
    QTest::addColumn<bool>("expansion");
    QTest::addColumn<QString>("logged");      // the application log's line, if any

    const QString success = QStringLiteral("Проверка связи завершена успешно");
    // The expected line address is the low byte of the address register: 0x0107 gives 7 and 0x0021
    // gives 33. The expansion flag follows the fake's reply in the same way.
    QTest::newRow("found, expansion") << 2 << 0x0107 << 1 << true << success << 7 << true << QString();
    QTest::newRow("found, 16 relays") << 2 << 0x0021 << 0 << true << success << 33 << false << QString();
    // The spin box keeps its range.
    QTest::newRow("line address 0") << 2 << 0x0000 << 0 << true << success << 1 << false << QString();
    QTest::newRow("line address 250") << 2 << 0x00FA << 0 << true << success << 247 << false << QString();
    // After a failed probe, the line address keeps the 42 and the expansion flag keeps the tick
    // set before the click.
    QTest::newRow("not found") << 0 << 0 << 0 << false
                               << QStringLiteral("Не удалось подключиться к ЖН-Т 127.0.0.5") << 42 << true
                               << QStringLiteral("Не удалось подключиться к ЖН-Т 127.0.0.5");
    QTest::newRow("wrong reply") << 16 << 0x0107 << 1 << false
                                 << QStringLiteral("Ответ устройства получен, но это не ЖН-Т") << 42 << true
                                 << QStringLiteral("Ответ устройства 127.0.0.5 получен, но это не ЖН-Т");
}

void TestRelayModuleForm::probe()
{
    QFETCH(int, listen);
    QFETCH(int, addressRegister);
    QFETCH(int, input);
    QFETCH(bool, ok);
    QFETCH(QString, toolTip);
    QFETCH(int, lineAddress);
    QFETCH(bool, expansion);
    QFETCH(QString, logged);

    const QString address = QStringLiteral("127.0.0.5");
    FakeRelayModule module;
    module.addressRegister = quint16(addressRegister);
    module.inputByte = quint8(input);
    module.deviceCode = quint16(listen);
    if (listen)
        QVERIFY(module.listen(address));

    open();
    // These values are set before the probe so that the rows can tell whether the probe overwrote
    // them or left them alone.
    child<QSpinBox>("edtLineAddr")->setValue(42);
    child<QCheckBox>("ckExpand")->setChecked(true);
    QTest::keyClicks(child<QLineEdit>("edtIpAddr"), address);
    // The spy starts after the address is typed, so it counts only log lines written by the probe
    // itself.
    QSignalSpy log(&m_config->client, &LantrelClient::writeToLog);
    // The click returns only once the probe has finished, because every check below reads its
    // final state.
    QTest::mouseClick(child<QToolButton>("btnCheck"), Qt::LeftButton);

    QCOMPARE(log.count(), logged.isEmpty() ? 0 : 1);
    if (!logged.isEmpty())
        QCOMPARE(log.first().first().toString(), logged);

    QVERIFY(isShowing(ok ? ":/images/ok.png" : ":/images/delete.png"));
    QCOMPARE(child<QLabel>("lblCheckStatus")->toolTip(), toolTip);
    QCOMPARE(child<QSpinBox>("edtLineAddr")->value(), lineAddress);
    QCOMPARE(child<QCheckBox>("ckExpand")->isChecked(), expansion);
    // Whatever the result, the wait cursor is gone, and both buttons are enabled again.
    QVERIFY(!appWaitCursorShown());
    QVERIFY(child<QToolButton>("btnCheck")->isEnabled());
    QVERIFY(child<QPushButton>("btnSave")->isEnabled());
}

void TestRelayModuleForm::closeDuringProbe()
{
    FakeRelayModule module;
    // The fake accepts the connection but never replies, so the probe would run until its tries
    // are used up.
    module.fault = FakeRelayModule::Silent;
    QVERIFY(module.listen(QStringLiteral("127.0.0.5")));
    open();
    QTest::keyClicks(child<QLineEdit>("edtIpAddr"), QStringLiteral("127.0.0.5"));
    bool cursorDuringCheck = false;
    // The timer is parented to the form, so it cannot fire after the form is gone. At 300 ms it
    // records whether the probe shows the wait cursor with both buttons disabled, then closes the
    // form mid-probe.
    QTimer::singleShot(300, m_form, [this, &cursorDuringCheck]() {
        cursorDuringCheck = appWaitCursorShown() && !child<QPushButton>("btnSave")->isEnabled()
                            && !child<QToolButton>("btnCheck")->isEnabled();
        m_form->close();
    });
    QElapsedTimer clock;
    clock.start();
    // This click returns only after the timer has closed the form and the probe has stopped.
    QTest::mouseClick(child<QToolButton>("btnCheck"), Qt::LeftButton);
    // Before the probe's own end: three tries of 1 s, which Qt's timers keep
    // to within 5 %.
    QVERIFY2(clock.elapsed() < TestTimes::earliestMs(3000), qPrintable(QString::number(clock.elapsed())));
    QVERIFY(cursorDuringCheck);
    QVERIFY(!appWaitCursorShown());
    // The form is only hidden, not deleted, so its status label can still be read below.
    QVERIFY(!m_form->isVisible());
    QVERIFY(isShowing(":/images/delete.png"));
    QCOMPARE(child<QLabel>("lblCheckStatus")->toolTip(), QStringLiteral("Нет связи с ЖН-Т"));
}

// The probe's own time limit ends a check no answer ends: logged as well.
void TestRelayModuleForm::hostThatNeverAnswers()
{
    const QString address = QStringLiteral("127.0.0.6");
    // Unlike closeDuringProbe, here no connection is ever made, so only the probe's own time limit
    // can end the check.
    SilentHost host;
    QVERIFY2(host.listen(address), "no listening socket");
    open();
    QTest::keyClicks(child<QLineEdit>("edtIpAddr"), address);
    QSignalSpy log(&m_config->client, &LantrelClient::writeToLog);
    QTest::mouseClick(child<QToolButton>("btnCheck"), Qt::LeftButton);

    QVERIFY(isShowing(":/images/delete.png"));
    QCOMPARE(child<QLabel>("lblCheckStatus")->toolTip(), QStringLiteral("Нет связи с ЖН-Т"));
    // The logged line names the 5 s limit that ended the check.
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.first().first().toString(),
             QStringLiteral("Нет связи с ЖН-Т 127.0.0.6: проверка связи не завершена за 5 с"));
}

void TestRelayModuleForm::saveNewModule_data()
{
    QTest::addColumn<bool>("expansion");
    QTest::newRow("16 relays") << false;
    QTest::newRow("expansion module") << true;
}

void TestRelayModuleForm::saveNewModule()
{
    QFETCH(bool, expansion);
    open();
    // dataChanged carries the slot that was written, and it must be emitted exactly once per save.
    QSignalSpy stored(m_form.data(), &RelayModuleForm::dataChanged);
    QTest::keyClicks(child<QLineEdit>("edtIpAddr"), QStringLiteral("10.20.30.40"));
    child<QSpinBox>("edtLineAddr")->setValue(9);
    child<QCheckBox>("ckExpand")->setChecked(expansion);
    QTest::mouseClick(child<QPushButton>("btnSave"), Qt::LeftButton);

    QCOMPARE(stored.count(), 1);
    // Two modules are configured, so the new module goes into slot 2.
    QCOMPARE(stored.first().first().value<ushort>(), ushort(2));
    QVERIFY(!m_form->isVisible());
    QCOMPARE(modules()->rowCount(), 3);
    const RelayModuleRecord r = modules()->moduleByIndex(2);
    QCOMPARE(r.ipAddress, QStringLiteral("10.20.30.40"));
    QCOMPARE(r.config.IPAddr, quint32(0x0A141E28));
    QCOMPARE(r.config.Reserved4, quint16(502));
    QCOMPARE(r.config.Reserved6, quint16(2));
    QCOMPARE(r.config.LineAddr, quint8(9));
    // This field holds the slot plus one, so slot 2 gives 3. tableReplacedWhileOpen fills the same
    // field as changedSlot + 1.
    QCOMPARE(r.config.Reserved9, quint8(3));
    QCOMPARE(r.config.ExpMod, quint8(expansion ? 1 : 0));
    const int relays = expansion ? 32 : 16;
    for (int i = 0; i < 32; ++i) {
        // Relays get the numbers 1 to 16, or 1 to 32 for an expansion module. Unused entries get
        // 0.
        QCOMPARE(int(r.config.Relays[i].RelayNum), i < relays ? i + 1 : 0);
        QCOMPARE(int(r.config.Relays[i].TSign), 0);
    }
}

void TestRelayModuleForm::clearExpansion_data()
{
    QTest::addColumn<bool>("upperInUse");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saved");

    QTest::newRow("relay 32 in use, yes") << true << int(QMessageBox::Yes) << true;
    QTest::newRow("relay 32 in use, no") << true << int(QMessageBox::No) << false;
    // With relays 17 to 32 unused, no question is asked, so the No answer is never used and the
    // save goes through.
    QTest::newRow("relays 17 to 32 unused") << false << int(QMessageBox::No) << true;
}

void TestRelayModuleForm::clearExpansion()
{
    QFETCH(bool, upperInUse);
    QFETCH(int, answer);
    QFETCH(bool, saved);

    if (!upperInUse) {
        // Removing rows from the end backwards keeps the rows still to be visited at their
        // indexes.
        for (int row = interactions()->rowCount() - 1; row >= 0; --row) {
            const InteractionRecord r = interactions()->interactionAt(row);
            if (r.executorType == EXT_RELY && r.executorNumber == 1 && r.relay > 16)
                interactions()->removeInteraction(row);
        }
    }
    QCOMPARE(upperRelayInteractions(1) > 0, upperInUse);
    const int before = interactions()->rowCount();
    const int upperBefore = upperRelayInteractions(1);
    // Only the message box recorder sees this answer. It is given before the save that may ask the
    // question.
    m_boxes->setAnswer(QMessageBox::StandardButton(answer));

    open(0);
    // Slot 0 is FirstModule, which is loaded as an expansion module.
    QVERIFY(child<QCheckBox>("ckExpand")->isChecked());
    child<QCheckBox>("ckExpand")->setChecked(false);
    QTest::mouseClick(child<QPushButton>("btnSave"), Qt::LeftButton);

    QCOMPARE(m_boxes->asked.size(), upperInUse ? 1 : 0);
    if (upperInUse) {
        QCOMPARE(m_boxes->asked.first().icon, QMessageBox::Question);
        // The question names the relays 17 to 32 whose interactions are about to be deleted.
        QVERIFY(m_boxes->asked.first().text.contains(QStringLiteral("17–32")));
    }
    const RelayModuleRecord r = modules()->moduleByIndex(0);
    // Refusing the question keeps the form open, with its expansion tick back on, and leaves the
    // table unchanged.
    QCOMPARE(m_form->isVisible(), !saved);
    QCOMPARE(r.config.ExpMod, quint8(saved ? 0 : 1));
    QCOMPARE(child<QCheckBox>("ckExpand")->isChecked(), !saved);
    QCOMPARE(upperRelayInteractions(1), saved ? 0 : upperBefore);
    // Saving removes exactly the interactions on relays 17 to 32 of module 1 and leaves all others
    // in place.
    QCOMPARE(interactions()->rowCount(), saved ? before - upperBefore : before);
    if (saved) {
        // With expansion cleared, entries 16 to 31 (relays 17 to 32) are emptied.
        for (int i = 16; i < 32; ++i) {
            QCOMPARE(int(r.config.Relays[i].RelayNum), 0);
            QCOMPARE(int(r.config.Relays[i].TSign), 0);
        }
    }
    // The reference counters followed the deletions, so the table still
    // reads back as it is written.
    QCOMPARE(ConfigInvariants::checkConfigInvariants(m_config->client), QStringList());
}

void TestRelayModuleForm::newAddressReachesInteractions()
{
    open(1);
    QLineEdit *edit = child<QLineEdit>("edtIpAddr");
    // The field is cleared first because it already holds SecondModule's address from open(1).
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("192.168.0.99"));
    QTest::mouseClick(child<QPushButton>("btnSave"), Qt::LeftButton);
    int shown = 0;
    for (int row = 0; row < interactions()->rowCount(); ++row) {
        const InteractionRecord r = interactions()->interactionAt(row);
        // Slot 1 is module number 2. Every one of its interactions must show the new address, and
        // at least one must exist for the check to mean anything.
        if (r.executorType == EXT_RELY && r.executorNumber == 2) {
            QCOMPARE(r.executorAddressText, QStringLiteral("192.168.0.99"));
            ++shown;
        }
    }
    QVERIFY(shown > 0);
}

void TestRelayModuleForm::tableReplacedWhileOpen_data()
{
    QTest::addColumn<int>("editIndex");       // -1 adding
    QTest::addColumn<int>("changedSlot");
    QTest::addColumn<QString>("newAddress");  // empty: slot emptied
    QTest::addColumn<QString>("warning");     // empty: saved

    QTest::newRow("module moved up a row") << 1 << 0 << QString() << QString();
    QTest::newRow("edited module replaced") << 1 << 1 << QStringLiteral("10.9.9.9")
                                            << QStringLiteral("ЖН-Т 192.168.0.61 отсутствует в конфигурации, изменения не сохранены");
    QTest::newRow("edited module removed") << 1 << 1 << QString()
                                           << QStringLiteral("ЖН-Т 192.168.0.61 отсутствует в конфигурации, изменения не сохранены");
    QTest::newRow("free slot taken") << -1 << 2 << QStringLiteral("10.9.9.9")
                                     << QStringLiteral("ЖН-Т №3 уже есть в конфигурации, модуль не добавлен");
}

void TestRelayModuleForm::tableReplacedWhileOpen()
{
    QFETCH(int, editIndex);
    QFETCH(int, changedSlot);
    QFETCH(QString, newAddress);
    QFETCH(QString, warning);

    open(editIndex);
    QLineEdit *edit = child<QLineEdit>("edtIpAddr");
    edit->clear();
    // These edits are made before the table changes underneath the open form.
    QTest::keyClicks(edit, QStringLiteral("10.1.1.1"));
    child<QSpinBox>("edtLineAddr")->setValue(77);

    LantrelProtocol::Konfig_Modul_t changed;
    // An address of 0 empties the slot when the table is read back.
    changed.IPAddr = newAddress.isEmpty() ? 0 : ipv4FromText(newAddress);
    changed.LineAddr = 55;
    changed.Reserved9 = quint8(changedSlot + 1);
    // Replaces the record for changedSlot in the fake's table. The next read then brings this
    // changed table into the client's models.
    m_config->fake.setRecord(17, changedSlot, changed);
    QVERIFY(m_config->read());
    // This snapshot is taken after the reread. A refused save must leave exactly this state.
    const QList<RelayModuleRecord> readBack = {modules()->moduleByIndex(0), modules()->moduleByIndex(1),
                                              modules()->moduleByIndex(2)};

    QTest::mouseClick(child<QPushButton>("btnSave"), Qt::LeftButton);
    QVERIFY(!m_form->isVisible());
    // When the change was to another slot, the edited module is still found at editIndex, and the
    // form's edits are saved there.
    if (warning.isEmpty()) {
        QVERIFY(m_boxes->asked.isEmpty());
        QCOMPARE(modules()->moduleByIndex(quint16(editIndex)).ipAddress, QStringLiteral("10.1.1.1"));
        QCOMPARE(modules()->moduleByIndex(quint16(editIndex)).config.LineAddr, quint8(77));
        return;
    }
    // The save is refused with one warning, because the edited module is gone or has another
    // address, or because the free slot has been taken.
    QCOMPARE(m_boxes->asked.size(), 1);
    QCOMPARE(m_boxes->asked.first().icon, QMessageBox::Warning);
    QCOMPARE(m_boxes->asked.first().text, warning);
    for (int index = 0; index < 3; ++index) {
        QCOMPARE(modules()->moduleByIndex(quint16(index)).ipAddress, readBack.at(index).ipAddress);
        QCOMPARE(modules()->moduleByIndex(quint16(index)).config.LineAddr, readBack.at(index).config.LineAddr);
    }
}

QTEST_MAIN(TestRelayModuleForm)
#include "tst_relaymoduleform.moc"
