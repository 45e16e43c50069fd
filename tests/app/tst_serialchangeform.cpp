// Controller serial-number dialog: the fields it fills from the identity,
// its input rules, the write with its bounded wait, and the restart question
// its task asks.

#include "appglobals.h"
#include "clienttestsupport.h"
#include "controllerconfigmodel.h"
#include "fakecontroller.h"
#include "faketcpserver.h"
#include "lantrelclient.h"
#include "lantrelprotocol.h"
#include "serialchangeform.h"
#include "taskmanager.h"
#include "windowtestsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

const int LineAddress = 3;
using ClientTest::LongWaitMs;
// The driver's response time-out where the dialog must end first: a silent
// controller then fails the request only after 20 s (with the retry).
const int SlowResponseMs = 10000;

struct Fields
{
    QLineEdit *serial;
    QLineEdit *year;
    QLineEdit *pcb;
    QPushButton *change;
    QPushButton *cancel;
};

Fields fieldsOf(SerialChangeForm *form)
{
    return {form->findChild<QLineEdit *>(QStringLiteral("edtSerial")),
            form->findChild<QLineEdit *>(QStringLiteral("edtProdYear")),
            form->findChild<QLineEdit *>(QStringLiteral("edtPcbVer")),
            form->findChild<QPushButton *>(QStringLiteral("btnChange")),
            form->findChild<QPushButton *>(QStringLiteral("btnCancel"))};
}

SerialChangeForm *openForm()
{
    auto *form = new SerialChangeForm(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    return form;
}

void setIdentity(const QString &serial, const QString &pcb)
{
    ControllerInfo &info = appTaskManager->client()->controllerConfigModel()->info;
    info.serialNumber = serial;
    info.boardVersion = pcb;
}

// The fake controller on 127.0.0.1:502 with the client connected to it.
struct Connection
{
    FakeController fake;
    FakeTcpServer server{&fake};
    bool connected = false;

    Connection()
    {
        fake.loadGeneratedConfiguration(LineAddress, QHostAddress(QStringLiteral("127.0.0.1")));
        connected = ClientTest::listenAndConnect(server, *appTaskManager->client(), LineAddress);
    }
    ~Connection()
    {
        appTaskManager->client()->shutdownDriver();
        QTRY_VERIFY_WITH_TIMEOUT(!appTaskManager->client()->hasDriver(), LongWaitMs);
    }
};

} // namespace

class TestSerialChangeForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void fieldsFromIdentity_data();
    void fieldsFromIdentity();
    void inputRules_data();
    void inputRules();
    void cancelCloses();
    void withoutDriverClosesAtOnce();
    void writesToController();
    void waitEndsWhenLinkIsLost();
    void waitEndsAfterTimeLimit_data();
    void waitEndsAfterTimeLimit();
    void restartQuestionInsideTheTask_data();
    void restartQuestionInsideTheTask();

private:
    TaskManager *m_manager = nullptr;
};

void TestSerialChangeForm::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestu"));
    QCoreApplication::setApplicationName(QStringLiteral("LantrelProg"));
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    LantrelProtocol::registerMetaTypes();
    m_manager = new TaskManager;
    appTaskManager = m_manager;
    // No monitoring traffic between the requests under test.
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), false);
    appSettings->sync();
}

void TestSerialChangeForm::cleanupTestCase()
{
    appTaskManager = nullptr;
    delete m_manager;
}

void TestSerialChangeForm::cleanup()
{
    SerialChangeForm::setAnswerTimeoutMs(30000);
    appSettings->remove(QStringLiteral("Driver/ResponseTimeout"));
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<SerialChangeForm *>(w))
            delete w;
}

void TestSerialChangeForm::fieldsFromIdentity_data()
{
    QTest::addColumn<QString>("serialText");
    QTest::addColumn<QString>("pcbText");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("year");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("whole identity") << "1234.2023" << "1.05" << "1234" << "2023" << true;
    QTest::newRow("not read yet") << "" << "" << "" << "" << false;
    QTest::newRow("three parts") << "1.2.2023" << "1.05" << "" << "" << false;
    QTest::newRow("no dot") << "12342023" << "1.05" << "" << "" << false;
    QTest::newRow("empty year part") << "1234." << "1.05" << "1234" << "" << false;
    QTest::newRow("year out of range") << "1234.2019" << "1.05" << "1234" << "2019" << false;
}

void TestSerialChangeForm::fieldsFromIdentity()
{
    QFETCH(QString, serialText);
    QFETCH(QString, pcbText);
    QFETCH(QString, serial);
    QFETCH(QString, year);
    QFETCH(bool, enabled);

    setIdentity(serialText, pcbText);
    SerialChangeForm *form = openForm();
    const Fields f = fieldsOf(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("Смена номера"));
    QCOMPARE(f.serial->text(), serial);
    QCOMPARE(f.year->text(), year);
    QCOMPARE(f.pcb->text(), pcbText);
    QCOMPARE(f.change->isEnabled(), enabled);
    form->close();
}

void TestSerialChangeForm::inputRules_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("pcb");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("smallest") << "1" << "2020" << "0.0" << true;
    QTest::newRow("largest") << "65535" << "2083" << "255.255" << true;
    QTest::newRow("serial 0") << "0" << "2023" << "1.5" << false;
    QTest::newRow("serial 65536") << "65536" << "2023" << "1.5" << false;
    QTest::newRow("year 2019") << "1234" << "2019" << "1.5" << false;
    QTest::newRow("year 2084") << "1234" << "2084" << "1.5" << false;
    QTest::newRow("board 256.1") << "1234" << "2023" << "256.1" << false;
    QTest::newRow("board 1.256") << "1234" << "2023" << "1.256" << false;
    QTest::newRow("board without minor") << "1234" << "2023" << "1." << false;
    QTest::newRow("board one number") << "1234" << "2023" << "1" << false;
    QTest::newRow("empty serial") << "" << "2023" << "1.5" << false;
}

void TestSerialChangeForm::inputRules()
{
    QFETCH(QString, serial);
    QFETCH(QString, year);
    QFETCH(QString, pcb);
    QFETCH(bool, enabled);

    setIdentity(QStringLiteral("1234.2023"), QStringLiteral("1.05"));
    SerialChangeForm *form = openForm();
    const Fields f = fieldsOf(form);
    QVERIFY(f.change->isEnabled());
    f.serial->setText(serial);
    f.year->setText(year);
    f.pcb->setText(pcb);
    QCOMPARE(f.change->isEnabled(), enabled);
    form->close();
}

void TestSerialChangeForm::cancelCloses()
{
    setIdentity(QStringLiteral("1234.2023"), QStringLiteral("1.05"));
    QSignalSpy tasks(appTaskManager->client(), &LantrelClient::taskStarted);
    QPointer<SerialChangeForm> form = openForm();
    QTest::mouseClick(fieldsOf(form).cancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), LongWaitMs);
    QCOMPARE(tasks.count(), 0);
}

void TestSerialChangeForm::withoutDriverClosesAtOnce()
{
    // Without a driver the client never answers: the dialog must not wait.
    QVERIFY(!appTaskManager->client()->hasDriver());
    setIdentity(QStringLiteral("1234.2023"), QStringLiteral("1.05"));
    QPointer<SerialChangeForm> form = openForm();
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(fieldsOf(form).change, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), LongWaitMs);
    // Far below its limit of 30 s, whatever a loaded machine adds.
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
}

void TestSerialChangeForm::writesToController()
{
    Connection c;
    QVERIFY(c.connected);
    LantrelClient *client = appTaskManager->client();

    setIdentity(QStringLiteral("1234.2023"), QStringLiteral("1.05"));
    QPointer<SerialChangeForm> form = openForm();
    const Fields f = fieldsOf(form);
    f.serial->setText(QStringLiteral("4321"));
    f.year->setText(QStringLiteral("2024"));
    f.pcb->setText(QStringLiteral("2.7"));

    QSignalSpy tasks(client, &LantrelClient::taskStarted);
    QSignalSpy answered(client, &LantrelClient::controllerSerialChanged);
    QTest::mouseClick(f.change, Qt::LeftButton);
    // The click returns once the client has answered and the dialog closed.
    QVERIFY(form.isNull() || QTest::qWaitFor([&]() { return form.isNull(); }, LongWaitMs));
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.at(0).at(0).toBool(), true);
    QCOMPARE(tasks.value(0).value(0).toString(), QStringLiteral("Изменение серийного номера ЦУ-Л..."));
    // Year, serial number, board version, in that order.
    QCOMPARE(c.fake.identityRegister(0), quint16(2024));
    QCOMPARE(c.fake.identityRegister(1), quint16(4321));
    QCOMPARE(c.fake.identityRegister(3), quint16(0x0207));
}

void TestSerialChangeForm::waitEndsWhenLinkIsLost()
{
    appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), SlowResponseMs);
    Connection c;
    QVERIFY(c.connected);
    LantrelClient *client = appTaskManager->client();
    FakeInjection silence = FakeInjection::make(FakeInjection::Silence, 16, -1);
    silence.address = 60;
    c.fake.addInjection(silence);

    setIdentity(QStringLiteral("1234.2023"), QStringLiteral("1.05"));
    QPointer<SerialChangeForm> form = openForm();
    QSignalSpy answered(client, &LantrelClient::controllerSerialChanged);
    QTimer::singleShot(200, client, [client]() { emit client->deviceDisconnected(); });
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(fieldsOf(form).change, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), LongWaitMs);
    // Neither the driver's failure nor the dialog's limit of 30 s came first.
    QVERIFY2(t.elapsed() < SlowResponseMs, "the dialog waited past the loss of the link");
    QCOMPARE(answered.count(), 0);
}

// The controller stays silent or busy past the dialog's limit: the dialog
// gives up, and the client's task with it, so that a late answer restarts
// nothing; the words say what the controller may have done.
void TestSerialChangeForm::waitEndsAfterTimeLimit_data()
{
    QTest::addColumn<bool>("busy");
    QTest::newRow("silent") << false;
    QTest::newRow("busy") << true;
}

void TestSerialChangeForm::waitEndsAfterTimeLimit()
{
    QFETCH(bool, busy);
    appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), SlowResponseMs);
    Connection c;
    QVERIFY(c.connected);
    LantrelClient *client = appTaskManager->client();
    FakeInjection refusal = busy ? FakeInjection::exception(6, 16, -1) : FakeInjection::make(FakeInjection::Silence, 16, -1);
    refusal.address = 60;
    c.fake.addInjection(refusal);

    SerialChangeForm::setAnswerTimeoutMs(300);
    setIdentity(QStringLiteral("1234.2023"), QStringLiteral("1.05"));
    QPointer<SerialChangeForm> form = openForm();
    QSignalSpy answered(client, &LantrelClient::controllerSerialChanged);
    WindowTest::MessageBoxRecorder boxes(QMessageBox::Ok);
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(fieldsOf(form).change, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), LongWaitMs);
    // Neither the driver's time-out (20 s here) nor its busy limit (10 s)
    // has answered yet.
    QVERIFY2(t.elapsed() < SlowResponseMs - 1000, "the dialog outlived its time limit");
    QCOMPARE(answered.count(), 0);
    QVERIFY(!client->taskRunning());
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked.first().icon, QMessageBox::Warning);
    QVERIFY2(boxes.asked.first().text.contains(
                 QStringLiteral("ЦУ-Л мог принять серийный номер 1234, год выпуска 2023 и версию платы 1.05, но "
                                "перезапуск ЦУ-Л, который должен был последовать, не выполнен")),
             qPrintable(boxes.asked.first().text));
    if (!busy)
        return;

    // The controller takes the number after all: nothing follows it.
    c.fake.clearInjections();
    const auto taken = [&c]() {
        for (const FakeRequest &r : c.fake.requestLog())
            if (r.function == 16 && r.address == 60 && r.answered && r.exceptionCode == 0)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(taken(), LongWaitMs);
    QTest::qWait(300);
    QCOMPARE(answered.count(), 0);
    QCOMPARE(c.fake.coilWrites(2), 0);
    QVERIFY(!client->taskRunning());
}

namespace {
enum Meanwhile { AnotherTask, LinkDrops, PastTheLimit };
}
Q_DECLARE_METATYPE(Meanwhile)

// Over a configuration written and not saved to flash the new number's
// restart is asked about by the task of the change, once it is let in: a
// task asked for meanwhile waits for the answer, a link lost meanwhile makes
// "Да" say that nothing was done, and the dialog's limit does not count the
// time the question is open.
void TestSerialChangeForm::restartQuestionInsideTheTask_data()
{
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<bool>("yes");
    QTest::newRow("a read asked for, yes") << AnotherTask << true;
    QTest::newRow("a read asked for, no") << AnotherTask << false;
    QTest::newRow("link drops, yes") << LinkDrops << true;
    QTest::newRow("open past the limit, yes") << PastTheLimit << true;
}

void TestSerialChangeForm::restartQuestionInsideTheTask()
{
    QFETCH(Meanwhile, meanwhile);
    QFETCH(bool, yes);
    Connection c;
    QVERIFY(c.connected);
    LantrelClient *client = appTaskManager->client();
    QSignalSpy read(client, &LantrelClient::datasetChanged);
    client->readConfiguration();
    QVERIFY(read.wait(LongWaitMs));
    QSignalSpy written(client, &LantrelClient::writeFinished);
    client->writeConfiguration();
    QVERIFY(written.wait(LongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!client->taskRunning(), LongWaitMs);
    QVERIFY(!client->configSaved());

    // Past the limit: open well past it, which leaves the controller's
    // answer the limit's whole time on a busy machine.
    SerialChangeForm::setAnswerTimeoutMs(meanwhile == PastTheLimit ? 2000 : 30000);
    setIdentity(QStringLiteral("1234.2023"), QStringLiteral("1.05"));
    QPointer<SerialChangeForm> form = openForm();
    QSignalSpy answered(client, &LantrelClient::controllerSerialChanged);
    QSignalSpy errors(client, &LantrelClient::clientError);
    QSignalSpy stopped(client, &LantrelClient::driverStopped);
    WindowTest::MessageBoxRecorder boxes(QMessageBox::Ok);
    // The fake's log as the question opened and as it closed.
    int openAt = -1;
    int closeAt = -1;
    int asked = 0;
    client->setRestartQuestion([&](const QString &lead) {
        ++asked;
        openAt = c.fake.logPosition();
        [&]() {
            QCOMPARE(lead, QStringLiteral("После изменения серийного номера ЦУ-Л будет перезапущен."));
            switch (meanwhile) {
            case AnotherTask:
                client->rereadConfiguration();
                QTest::qWait(300);
                break;
            case LinkDrops:
                c.fake.refuseConnections(600000);
                c.fake.dropConnections();
                QVERIFY(stopped.wait(LongWaitMs));
                break;
            case PastTheLimit:
                QTest::qWait(3000);
                break;
            }
        }();
        closeAt = c.fake.logPosition();
        return yes;
    });
    QTest::mouseClick(fieldsOf(form).change, Qt::LeftButton);
    QCOMPARE(asked, 1);
    // Nothing went to the controller while the question was open.
    QCOMPARE(ClientTest::configurationReads(c.fake.requestsFrom(openAt, closeAt)), 0);
    // Where the new number reached the fake; -1 never.
    const auto serialWrite = [&c]() {
        for (const FakeRequest &r : c.fake.requestLog())
            if (r.function == 16 && r.address == 60)
                return r.position;
        return -1;
    };

    switch (meanwhile) {
    case AnotherTask:
        if (yes) {
            QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), LongWaitMs);
            QCOMPARE(answered.value(0).value(0).toBool(), true);
            QVERIFY(serialWrite() >= closeAt);
        } else {
            // The read runs once the answer is given; nothing was sent, and
            // the dialog stays for another try.
            QTRY_VERIFY_WITH_TIMEOUT(read.count() == 2, LongWaitMs);
            QCOMPARE(serialWrite(), -1);
            QVERIFY(!form.isNull());
            QVERIFY(fieldsOf(form).change->isEnabled());
        }
        break;
    case LinkDrops:
        QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), LongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), LongWaitMs);
        QCOMPARE(errors.first().first().toString(),
                 QStringLiteral("Операция «Изменение серийного номера ЦУ-Л» не выполнена: пока был открыт вопрос, "
                                "связь с ЦУ-Л потеряна. В ЦУ-Л ничего не передано"));
        QCOMPARE(serialWrite(), -1);
        break;
    case PastTheLimit:
        // The controller's answer, not the user's time, ends the wait.
        QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), LongWaitMs);
        QCOMPARE(answered.value(0).value(0).toBool(), true);
        QCOMPARE(boxes.asked.size(), 0);
        break;
    }
    client->setRestartQuestion({});
}

QTEST_MAIN(TestSerialChangeForm)
#include "tst_serialchangeform.moc"
