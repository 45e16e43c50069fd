// Main window: the progress of client tasks, the link to the controller and
// end to end against the fake line controller.

#include "appglobals.h"
#include "connectorform.h"
#include "fakertuserver.h"
#include "firmwareupdateform.h"
#include "interactionsconfigmodel.h"
#include "linemodulesmodel.h"
#include "mainformrig.h"
#include "restartwaits.h"
#include "sensorsconfigmodel.h"
#include "windowtestsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace LantrelProtocol;
using namespace MainFormTest;
using RestartWaitTest::withToldWait;

namespace {

// The driver's response time-out where a silent controller is to be given
// up (three time-outs, each after Qt's own second try), and where the
// controller answers all along.
const int SilentResponseMs = 1000;
const int PatientResponseMs = 5000;

// How the controller leaves a restart: it takes the command and then answers
// nothing (a slow restart); it takes it and refuses connections; it never
// answers the command; it takes it, does not restart and answers every read
// of its restarted flag with the flag not set.
enum RestartFault { TakenSilent, TakenRefusing, Unanswered, TakenNotRestarting };

void injectRestartFault(FakeController &fake, RestartFault fault)
{
    if (fault == TakenNotRestarting) {
        fake.setRestartDelays(600000, 200);
        fake.setCoil(10, false);
        // Each read answered late: the driver's own count of reads outlasts
        // the program's wait.
        FakeInjection late = FakeInjection::make(FakeInjection::Delay, 1, -1, 60);
        late.address = 10;
        fake.addInjection(late);
        return;
    }
    if (fault == Unanswered) {
        FakeInjection silent = FakeInjection::make(FakeInjection::Silence, 5, -1);
        silent.address = 2;
        fake.addInjection(silent);
        return;
    }
    // Far longer than the program waits.
    fake.setRestartDelays(50, 600000);
    fake.setRestartRefusesConnections(fault == TakenRefusing);
}

} // namespace

class TestMainFormTasks : public QObject, public MainFormRig
{
    Q_OBJECT

private slots:
    void initTestCase() { initApp(); }
    void init() { initRig(); }
    void cleanup() { cleanupRig(); }

    void taskSteps_data();
    void taskSteps();
    void taskWithoutCount();
    void secondTaskReusesDialog();
    void progressParentDestroyed();
    void progressAfterEachConnect();
    void lostLinkSaysWhy_data();
    void lostLinkSaysWhy();
    void disconnectEndsTask();
    void restartNotSeenBackIsNoFailure_data();
    void restartNotSeenBackIsNoFailure();
    void closeTellsUnendedAddressingMode_data();
    void closeTellsUnendedAddressingMode();
    void factoryDefaultsSayWhereTheControllerIs_data();
    void factoryDefaultsSayWhereTheControllerIs();
    void startBeforeLossEndsWithIt();
    void closeNoKeepsTask();
    void incompleteReadShown();
    void heldRecordsToldAndAskedFor();
    void endToEnd();
};

void TestMainFormTasks::taskSteps_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<QList<int>>("failedSteps");
    QTest::addColumn<QString>("result");
    QTest::newRow("127 steps") << 127 << QList<int>() << "Чтение конфигурации ИОП из ЦУ-Л - успешно";
    QTest::newRow("failed last step") << 127 << QList<int>{127} << "Чтение конфигурации ИОП из ЦУ-Л - ошибка";
    // A failed step fails the task: "успешно" after it would hide the failure.
    QTest::newRow("failed middle step") << 127 << QList<int>{5, 60} << "Чтение конфигурации ИОП из ЦУ-Л - ошибка";
    QTest::newRow("one step") << 1 << QList<int>() << "Чтение конфигурации ИОП из ЦУ-Л - успешно";
}

void TestMainFormTasks::taskSteps()
{
    QFETCH(int, steps);
    QFETCH(QList<int>, failedSteps);
    QFETCH(QString, result);

    MainForm *form = makeForm();
    LantrelClient *client = m_manager->client();
    QSignalSpy cursor(form, &MainForm::showWaitCursor);
    emit client->deviceConnected(tcpConnection());
    emit client->taskStarted(ReadTask, ushort(steps));
    settle();

    QProgressDialog *dialog = visibleProgress();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), BaseTitle);
    QCOMPARE(dialog->labelText(), ReadTask);
    QCOMPARE(dialog->maximum(), steps);
    QCOMPARE(dialog->findChildren<QPushButton *>().size(), 0);
    QVERIFY(dialog->windowFlags() & Qt::Tool);
    QCOMPARE(form->statusBar()->currentMessage(), ReadTask);
    QCOMPARE(cursor.count(), 1);
    QCOMPARE(cursor.at(0).at(0).toBool(), true);
    QVERIFY(!act(QStringLiteral("actGetConfig"))->isEnabled());

    for (int i = 1; i < steps; ++i)
        emit client->taskCompleted(ushort(i), !failedSteps.contains(i));
    settle();
    QCOMPARE(visibleProgress(), dialog);
    if (steps > 1)
        QCOMPARE(dialog->value(), steps - 1);
    QCOMPARE(cursor.count(), 1);
    QVERIFY(!act(QStringLiteral("actGetConfig"))->isEnabled());

    emit client->taskCompleted(ushort(steps), !failedSteps.contains(steps));
    settle();
    QVERIFY(!visibleProgress());
    QCOMPARE(form->statusBar()->currentMessage(), result);
    QCOMPARE(cursor.count(), 2);
    QCOMPARE(cursor.at(1).at(0).toBool(), false);
    QVERIFY(act(QStringLiteral("actGetConfig"))->isEnabled());
}

void TestMainFormTasks::taskWithoutCount()
{
    MainForm *form = makeForm();
    LantrelClient *client = m_manager->client();
    emit client->deviceConnected(tcpConnection());
    emit client->taskStarted(QStringLiteral("Перезапуск ЦУ-Л..."), 0);
    settle();
    QProgressDialog *dialog = visibleProgress();
    QVERIFY(dialog);
    // An empty range: the bar shows the busy indicator.
    QCOMPARE(dialog->minimum(), 0);
    QCOMPARE(dialog->maximum(), 0);

    // Whatever number it carries, the first step ends the task.
    emit client->taskCompleted(5, false);
    settle();
    QVERIFY(!visibleProgress());
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Перезапуск ЦУ-Л - ошибка"));
    QVERIFY(act(QStringLiteral("actRebootController"))->isEnabled());
}

void TestMainFormTasks::secondTaskReusesDialog()
{
    MainForm *form = makeForm();
    LantrelClient *client = m_manager->client();
    emit client->deviceConnected(tcpConnection());
    emit client->taskStarted(QStringLiteral("Передача конфигурации ИОП в ЦУ-Л..."), 10);
    emit client->taskCompleted(3, true);
    settle();
    QProgressDialog *first = visibleProgress();
    QVERIFY(first);
    QCOMPARE(first->value(), 3);

    emit client->taskStarted(QStringLiteral("Сохранение конфигурации ИОП..."), 0);
    settle();
    QCOMPARE(visibleProgress(), first);
    QCOMPARE(first->labelText(), QStringLiteral("Сохранение конфигурации ИОП..."));
    QCOMPARE(first->maximum(), 0);
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Сохранение конфигурации ИОП..."));

    emit client->taskCompleted(1, true);
    settle();
    QVERIFY(!visibleProgress());
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Сохранение конфигурации ИОП - успешно"));

    // The next task gets a new dialog.
    emit client->taskStarted(ReadTask, 127);
    settle();
    QVERIFY(visibleProgress());
    QCOMPARE(visibleProgress()->maximum(), 127);
    QVERIFY(visibleProgress()->value() <= 0);
}

void TestMainFormTasks::progressParentDestroyed()
{
    makeForm();
    LantrelClient *client = m_manager->client();
    emit client->deviceConnected(tcpConnection());

    // A modal dialog that deletes itself on close is open when the task
    // starts; the progress dialog, shown over it, goes down with it.
    auto *dialog = new QWidget(nullptr, Qt::Dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    QApplication::setActiveWindow(dialog);
    QCOMPARE(QApplication::activeWindow(), dialog);
    QSignalSpy cursor(m_form.get(), &MainForm::showWaitCursor);
    emit client->taskStarted(ReadTask, 3);
    settle();
    QPointer<QProgressDialog> progress = visibleProgress();
    QVERIFY(progress);
    QCOMPARE(progress->parentWidget(), dialog);
    dialog->close();
    settle();
    QVERIFY(progress.isNull());

    // Steps and the end of the task after that must not reach the dead dialog.
    emit client->taskCompleted(1, true);
    emit client->taskStarted(QStringLiteral("Другая задача..."), 2);
    emit client->taskCompleted(1, true);
    emit client->taskCompleted(2, true);
    settle();
    QVERIFY(!visibleProgress());
    QCOMPARE(cursor.last().at(0).toBool(), false);
    QVERIFY(act(QStringLiteral("actGetConfig"))->isEnabled());
    QCOMPARE(m_form->statusBar()->currentMessage(), QStringLiteral("Другая задача - успешно"));
}

void TestMainFormTasks::progressAfterEachConnect()
{
    FakeLine line;
    QVERIFY(line.listening);
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), false);
    appSettings->setValue(QStringLiteral("Connection/LineAddress"), LineAddress);
    MainForm *form = makeForm();
    form->show();
    LantrelClient *client = m_manager->client();

    // A task that starts while the connection dialog is the active window
    // (as the first read does) keeps its progress when the dialog closes.
    act(QStringLiteral("actConnect"))->trigger();
    QPointer<ConnectorForm> first = form->findChild<ConnectorForm *>();
    QApplication::setActiveWindow(first);
    QCOMPARE(QApplication::activeWindow(), first.data());
    emit client->taskStarted(ReadTask, 3);
    settle();
    first->close();
    settle();
    QVERIFY(first.isNull());
    QVERIFY(visibleProgress());
    emit client->taskCompleted(3, true);
    settle();
    QVERIFY(!visibleProgress());

    // Connecting for real, again and again: the first read's progress is
    // shown after the connection dialog has gone, every time.
    for (int round = 0; round < 6; ++round) {
        act(QStringLiteral("actConnect"))->trigger();
        QPointer<ConnectorForm> connector = form->findChild<ConnectorForm *>();
        QVERIFY(connector);
        bool seenWithoutConnector = false;
        QMetaObject::Connection watch = connect(form, &MainForm::updateProgress, this, [&]() {
            if (!connector && visibleProgress())
                seenWithoutConnector = true;
        });
        QSignalSpy read(client, &LantrelClient::datasetChanged);
        auto *edit = connector->findChild<QLineEdit *>(QStringLiteral("edtIpAddr"));
        edit->setText(QStringLiteral("127.0.0.1"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(read.wait(LongWaitMs));
        waitIdle();
        disconnect(watch);
        QVERIFY(!connector);
        QVERIFY2(seenWithoutConnector, qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л - успешно"));
        client->shutdownDriver();
        QTRY_VERIFY_WITH_TIMEOUT(!client->hasDriver(), LongWaitMs);
    }
    QCOMPARE(m_boxes.asked.size(), 0);
}

// A read the lost link cuts short: one box says the loss, why, and what the
// read left out.
void TestMainFormTasks::lostLinkSaysWhy_data()
{
    QTest::addColumn<bool>("firstRead");   // the read that follows the connection, or one asked for later
    QTest::addColumn<QString>("reason");
    QTest::newRow("first read, link closed") << true << QStringLiteral("Хост 127.0.0.1 закрыл соединение");
    QTest::newRow("later read, controller silent") << false << QStringLiteral("Устройство не отвечает на запросы");
}

void TestMainFormTasks::lostLinkSaysWhy()
{
    QFETCH(bool, firstRead);
    QFETCH(QString, reason);
    FakeLine line;
    QVERIFY(line.listening);
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), false);
    LantrelClient *client = m_manager->client();
    QSignalSpy disconnected(client, &LantrelClient::deviceDisconnected);
    MainForm *form = nullptr;
    if (firstRead) {
        // A slow controller closes the connection while the models fill.
        form = makeForm();
        form->show();
        QVERIFY(connectDuringSlowFirstRead(line));
        line.fake.dropConnections();
    } else {
        form = showConnected(line);
        QVERIFY(form);
        // The controller goes silent: after three time-outs the link is given up.
        line.fake.addInjection(FakeInjection::make(FakeInjection::Silence, -1, -1));
        act(QStringLiteral("actGetConfig"))->trigger();
    }
    QSignalSpy log(form, &MainForm::writeToLog);
    QVERIFY(disconnected.wait(LongWaitMs));
    // The title says it at once, before any box.
    QCOMPARE(form->windowTitle(), BaseTitle + QStringLiteral(" (Режим автономной работы)"));
    const QString lost = QStringLiteral("Связь с ЦУ-Л (адрес 127.0.0.1, линейный адрес %1) потеряна.\n%2\n"
                                        "Конфигурация ИОП прочитана из ЦУ-Л не полностью, не прочитаны: ")
                             .arg(LineAddress)
                             .arg(reason);
    QTRY_VERIFY_WITH_TIMEOUT(!m_boxes.asked.isEmpty(), LongWaitMs);
    settle();
    QStringList texts;
    for (const Question &q : m_boxes.asked)
        texts << q.text;
    QVERIFY2(texts.size() == 1 && texts.first().startsWith(lost), qPrintable(texts.join(QStringLiteral("\n---\n"))));
    QCOMPARE(m_boxes.asked.first().icon, QMessageBox::Critical);
    // The log has the loss on a line of its own, and what it cut short on
    // the line logged when it was.
    QStringList logged;
    for (const QList<QVariant> &args : qAsConst(log))
        logged << args.at(0).toString();
    const QString lossLine = QStringLiteral("Связь с ЦУ-Л (адрес 127.0.0.1, линейный адрес %1) потеряна. %2")
                                 .arg(LineAddress)
                                 .arg(reason);
    QCOMPARE(logged.count(lossLine), 1);
    for (const QString &line : qAsConst(logged))
        QVERIFY2(!line.contains(QStringLiteral("потеряна")) || line == lossLine, qPrintable(line));

    // A disconnect the user asked for is no loss.
    m_boxes.asked.clear();
    line.fake.clearInjections();
    line.fake.setResponseDelay(0);
    QVERIFY(connectToFake(line));
    waitIdle();
    act(QStringLiteral("actDisconnect"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->client()->hasDriver(), LongWaitMs);
    settle();
    QCOMPARE(m_boxes.asked.size(), 0);
}

void TestMainFormTasks::disconnectEndsTask()
{
    MainForm *form = makeForm();
    LantrelClient *client = m_manager->client();
    QSignalSpy cursor(form, &MainForm::showWaitCursor);
    emit client->deviceConnected(tcpConnection());
    emit client->taskStarted(ReadTask, 127);
    emit client->taskCompleted(1, true);
    settle();
    QVERIFY(visibleProgress());

    emit client->deviceDisconnected();
    settle();
    QVERIFY(!visibleProgress());
    QCOMPARE(cursor.last().at(0).toBool(), false);
    QCOMPARE(enabledActions().join(QLatin1Char(' ')),
             QStringLiteral("Connect LoadConfig SaveConfig Exit ShowStateViewer AboutProgram AboutQt"));
    // No result word for a task the link took away.
    QVERIFY(!form->statusBar()->currentMessage().contains(QStringLiteral(" - ")));
}

// "Перезапуск ЦУ-Л" that the controller takes and is not seen back from, or
// that it never answers (it may have taken it), is told as not confirmed,
// with why, what it means if it did not restart and the way on. The words go
// with the loss of the link, in its one box and in the log, and the status
// bar ends on them; nothing says "успешно".
void TestMainFormTasks::restartNotSeenBackIsNoFailure_data()
{
    QTest::addColumn<int>("fault");        // RestartFault
    QTest::addColumn<QString>("reason");   // the loss's
    QTest::addColumn<QString>("words");    // what the restart's end says
    QTest::addColumn<QString>("status");   // the status bar at its end

    const QString meaning = QStringLiteral(". Если ЦУ-Л не перезапустился, он работает с конфигурацией, которая была "
                                           "в его памяти до команды. Перезапустите ЦУ-Л: подключитесь к нему снова и "
                                           "выполните команду «Перезапуск ЦУ-Л» или выключите и включите его питание");
    const QString unconfirmed = QStringLiteral("Перезапуск ЦУ-Л - не подтверждён");
    // Refused or silent after it took the restart, the controller is told
    // as maybe restarting still; before it took it, as silent.
    QTest::newRow("taken, then silent")
        << int(TakenSilent) << QStringLiteral("Устройство не отвечает на запросы: возможно, ЦУ-Л ещё перезапускается")
        << QStringLiteral("Перезапуск ЦУ-Л не подтверждён: ЦУ-Л принял команду перезапуска, но не ответил за {N} с "
                          "после неё")
               + meaning
        << unconfirmed;
    QTest::newRow("taken, then refusing connections")
        << int(TakenRefusing)
        << QStringLiteral("Хост 127.0.0.1 отклонил соединение: возможно, ЦУ-Л ещё перезапускается")
        << QStringLiteral("Перезапуск ЦУ-Л не подтверждён: связь с ЦУ-Л потеряна") + meaning << unconfirmed;
    QTest::newRow("command never answered")
        << int(Unanswered) << QStringLiteral("Устройство не отвечает на запросы")
        << QStringLiteral("Перезапуск ЦУ-Л не подтверждён: ответ ЦУ-Л на команду перезапуска не получен: ЦУ-Л не "
                          "ответил на запрос")
               + meaning
        << unconfirmed;
}

void TestMainFormTasks::restartNotSeenBackIsNoFailure()
{
    QFETCH(int, fault);
    QFETCH(QString, reason);
    QFETCH(QString, words);
    QFETCH(QString, status);

    FakeLine line;
    line.fake.setRestartDelays(50, 200);
    // A silent controller is given up after three time-outs: short enough
    // for the row, not so short that a busy machine makes one of an answer.
    appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), SilentResponseMs);
    MainForm *form = showConnected(line);
    QVERIFY(form);
    LantrelClient *client = m_manager->client();
    QSignalSpy formLog(form, &MainForm::writeToLog);
    QSignalSpy clientLog(client, &LantrelClient::writeToLog);
    QStringList statuses;
    connect(form->statusBar(), &QStatusBar::messageChanged, form, [&statuses](const QString &m) { statuses << m; });
    injectRestartFault(line.fake, RestartFault(fault));
    m_boxes.asked.clear();
    QElapsedTimer elapsed;
    elapsed.start();
    act(QStringLiteral("actRebootController"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_boxes.asked.isEmpty(), 40000);
    const qint64 waited = elapsed.elapsed();
    settle();

    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked.first().icon, QMessageBox::Critical);
    const QStringList lines = m_boxes.asked.first().text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("Связь с ЦУ-Л (адрес 127.0.0.1, линейный адрес %1) потеряна.").arg(LineAddress));
    QCOMPARE(lines.at(1), reason);
    QCOMPARE(lines.at(2), withToldWait(words, lines.at(2), line.fake, waited));
    QStringList logged;
    for (const QSignalSpy *spy : {&formLog, &clientLog})
        for (const QList<QVariant> &args : *spy)
            logged << args.at(0).toString();
    QCOMPARE(logged.count(lines.at(2)), 1);
    QCOMPARE(form->statusBar()->currentMessage(), status);
    for (const QString &said : logged + statuses)
        QVERIFY2(!said.contains(QStringLiteral("успешно")), qPrintable(said));
    // A restart not seen back is no failure, not even for a moment.
    QVERIFY2(!statuses.join(QLatin1Char('|')).contains(QStringLiteral("ошибка")), qPrintable(statuses.join('|')));
}

// The program is closed in the addressing mode and the restart that ends the
// mode is not seen to come about (never answered, or taken and not seen
// back): before the program ends a box says that it is not confirmed, that
// the controller then polls no modules, and how to restart it.
void TestMainFormTasks::closeTellsUnendedAddressingMode_data()
{
    QTest::addColumn<int>("fault");           // RestartFault
    QTest::addColumn<int>("responseTimeout"); // the driver's, ms
    QTest::addColumn<QString>("words");
    const QString restartIt = QStringLiteral(" в режиме конфигурирования линии и не опрашивает модули. Перезапустите "
                                             "ЦУ-Л: подключитесь к нему снова и выполните команду «Перезапуск ЦУ-Л» "
                                             "или выключите и включите его питание");
    const QString unconfirmed = QStringLiteral("Перезапуск ЦУ-Л, завершающий режим конфигурирования линии, не "
                                               "подтверждён: ");
    const QString ifNot = QStringLiteral(". Если ЦУ-Л не перезапустился, он остался") + restartIt;
    QTest::newRow("restart unanswered")
        << int(Unanswered) << 0
        << unconfirmed + QStringLiteral("ответ ЦУ-Л на команду перезапуска не получен: ЦУ-Л не ответил на запрос")
               + ifNot;
    QTest::newRow("controller not back") << int(TakenRefusing) << 0
                                         << unconfirmed + QStringLiteral("связь с ЦУ-Л потеряна") + ifNot;
    QTest::newRow("restart taken, controller silent")
        << int(TakenSilent) << SilentResponseMs
        << unconfirmed + QStringLiteral("ЦУ-Л принял команду перезапуска, но не ответил за {N} с после неё") + ifNot;
    // The driver's own time-outs outlast the shut-down's wait.
    QTest::newRow("restart taken, controller silent past the wait")
        << int(TakenSilent) << 5000 << unconfirmed + QStringLiteral("ответ ЦУ-Л не получен за 20 с") + ifNot;
    // It answered all along: what it did not do is tell a restart.
    QTest::newRow("restart taken, restarted flag clear past the wait")
        << int(TakenNotRestarting) << 0 << unconfirmed + QStringLiteral("за 20 с ЦУ-Л не сообщил о перезапуске") + ifNot;
}

void TestMainFormTasks::closeTellsUnendedAddressingMode()
{
    QFETCH(int, fault);
    QFETCH(int, responseTimeout);
    QFETCH(QString, words);
    FakeLine line;
    line.fake.setRestartDelays(50, 200);
    if (responseTimeout > 0)
        appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), responseTimeout);
    // The program's own window, which the program's end takes with it; as in
    // the program, its closing alone quits nothing.
    QApplication::setQuitOnLastWindowClosed(false);
    const auto restore = qScopeGuard([]() { QApplication::setQuitOnLastWindowClosed(true); });
    m_manager->startApp();
    delete m_manager->connectorForm();
    QPointer<QWidget> form = m_manager->mainForm();
    form->show();
    QVERIFY(connectToFake(line));
    LantrelClient *client = m_manager->client();
    QTRY_VERIFY_WITH_TIMEOUT(form->findChild<QAction *>(QStringLiteral("actLoadConfig"))->isEnabled(), LongWaitMs);
    QSignalSpy started(client, &LantrelClient::addressModeStarted);
    client->setAddressingMode(true, false);
    QVERIFY(started.wait(LongWaitMs));

    injectRestartFault(line.fake, RestartFault(fault));
    m_boxes.asked.clear();
    m_boxes.answers = {QMessageBox::Yes};
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer::singleShot(0, form, &QWidget::close);
    QVERIFY(WindowTest::execUntilQuit(60000));

    QVERIFY(line.fake.coilWrites(2) > 0);
    // The close question, then the one box.
    QCOMPARE(m_boxes.asked.size(), 2);
    QCOMPARE(m_boxes.asked.at(1).icon, QMessageBox::Critical);
    const QString told = m_boxes.asked.at(1).text.split(QLatin1Char('\n')).last();
    QCOMPARE(told, withToldWait(words, told, line.fake, elapsed.elapsed()));
}

// "Параметры ЦУ-Л по умолчанию": the controller restarts at line address 1
// and, over Ethernet, at 192.168.0.254. Where it is not seen back there one
// box says what happened, as no failure: the restart it took moves it there,
// and where it still answers if it did not restart; the connection dialog
// offers where it moves to, and keeps the address it left in its list.
void TestMainFormTasks::factoryDefaultsSayWhereTheControllerIs_data()
{
    QTest::addColumn<int>("connType");      // 0 Ethernet, 1 RS-485
    QTest::addColumn<bool>("reachable");    // the controller answers at its factory addresses
    QTest::addColumn<QString>("words");     // the one box ({PORT} the serial port's); empty for none

    const QString ifNot = QStringLiteral("Если ЦУ-Л не перезапустился, он по-прежнему отвечает %1. Перезапустите его "
                                         "командой «Перезапуск ЦУ-Л», подключившись по этому адресу, или выключите и "
                                         "включите его питание.");
    QTest::newRow("Ethernet, factory address unreachable")
        << 0 << false
        << QStringLiteral("Параметры ЦУ-Л установлены по умолчанию, и ЦУ-Л принял команду перезапуска: при перезапуске "
                          "он переходит на адрес 192.168.0.254 с линейным адресом 1.\n"
                          "Перезапуск не подтверждён: подключиться к ЦУ-Л по этому адресу не удалось. Причина: Хост "
                          "192.168.0.254 отклонил соединение: возможно, ЦУ-Л ещё перезапускается.\n"
                          "Новый адрес предложен в окне подключения. Чтобы подключиться по нему, компьютер должен "
                          "быть в одной сети с ЦУ-Л.\n")
               + ifNot.arg(QStringLiteral("по адресу 127.0.0.1 с линейным адресом %1").arg(LineAddress));
    QTest::newRow("Ethernet, factory address reachable") << 0 << true << QString();
    // The serial line stays: only the line address changes.
    QTest::newRow("RS-485") << 1 << true << QString();
    QTest::newRow("RS-485, silent at the factory line address")
        << 1 << false
        << QStringLiteral("Параметры ЦУ-Л установлены по умолчанию, и ЦУ-Л принял команду перезапуска: при перезапуске "
                          "он переходит на линейный адрес 1 (порт {PORT}).\n"
                          "Перезапуск не подтверждён: по этому адресу ЦУ-Л не ответил за {N} с после команды "
                          "перезапуска.\n"
                          "Новый адрес предложен в окне подключения.\n")
               + ifNot.arg(QStringLiteral("через порт {PORT} по линейному адресу %1").arg(LineAddress));
}

void TestMainFormTasks::factoryDefaultsSayWhereTheControllerIs()
{
    QFETCH(int, connType);
    QFETCH(bool, reachable);
    QFETCH(QString, words);

    FakeLine line;
    line.fake.setRestartDelays(50, 200);
    FakeTcpServer factoryAddress(&line.fake);
    FakeRtuLine rtu(&line.fake);
    QString address = QStringLiteral("127.0.0.1");
    if (connType == 1) {
        QVERIFY2(rtu.start(), qPrintable(rtu.errorText()));
        address = rtu.clientPortName();
        UiSeams::setPortListHandler([address]() { return QStringList{address}; });
    } else if (reachable) {
        QVERIFY(factoryAddress.listen(QHostAddress(QStringLiteral("192.168.0.254")), 502));
    }
    const auto ports = qScopeGuard([]() { UiSeams::setPortListHandler(nullptr); });
    words.replace(QLatin1String("{PORT}"), address);
    // A silent controller is given up after three time-outs; one that
    // answers is never given up, however busy the machine.
    appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), reachable ? PatientResponseMs : SilentResponseMs);
    // The connection as the dialog remembered it when it was made.
    ConnectorForm::rememberConnection({connType, address, LineAddress});
    MainForm *form = makeForm();
    form->show();
    QVERIFY(connectTo(connType, address));
    waitIdle();
    LantrelClient *client = m_manager->client();
    QTRY_VERIFY_WITH_TIMEOUT(act(QStringLiteral("actSetDefaults"))->isEnabled(), LongWaitMs);

    m_boxes.asked.clear();
    m_boxes.answers = {QMessageBox::Yes};
    // The controller takes the restart and answers nothing after it.
    if (connType == 1 && !reachable)
        injectRestartFault(line.fake, TakenSilent);
    QElapsedTimer elapsed;
    elapsed.start();
    act(QStringLiteral("actSetDefaults"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(line.fake.restartCount() == 1 || line.fake.isDown(), LongWaitMs);
    if (reachable)
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected() && client->connection().lineAddress == 1 && idle(), 30000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(!client->hasDriver(), 30000);
    settle();

    // The defaults' question, then the one box, if any.
    QStringList told;
    for (const Question &box : m_boxes.asked.mid(1))
        told << box.text;
    if (!words.isEmpty() && told.size() == 1)
        words = withToldWait(words, told.first(), line.fake, elapsed.elapsed());
    QCOMPARE(told, words.isEmpty() ? QStringList() : QStringList{words});
    if (!words.isEmpty())
        QCOMPARE(m_boxes.asked.at(1).icon, QMessageBox::Information);
    if (reachable)
        QVERIFY2(!form->statusBar()->currentMessage().contains(QStringLiteral("ошибка")),
                 qPrintable(form->statusBar()->currentMessage()));
    else
        QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Перезапуск ЦУ-Л - не подтверждён"));

    ConnectorForm dialog;
    auto *type = dialog.findChild<QComboBox *>(QStringLiteral("cbConnectType"));
    QCOMPARE(type->currentData().toInt(), connType);
    QCOMPARE(dialog.findChild<QSpinBox *>(QStringLiteral("edtLineAddress"))->value(), 1);
    if (connType == 1) {
        QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("cbSerialPort"))->currentText(), address);
        return;
    }
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("edtIpAddr"))->text(), QStringLiteral("192.168.0.254"));
    auto *hosts = dialog.findChild<QTableWidget *>(QStringLiteral("tblHosts"));
    QVERIFY(hosts->currentItem());
    QCOMPARE(hosts->currentItem()->text(), QStringLiteral("192.168.0.254"));
    QCOMPARE(hosts->currentItem()->data(Qt::UserRole).toInt(), 1);
    // Where the controller still answers if it did not restart.
    const QList<QTableWidgetItem *> left = hosts->findItems(QStringLiteral("127.0.0.1"), Qt::MatchFixedString);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first()->data(Qt::UserRole).toInt(), LineAddress);
    if (reachable)
        return;
    // Connected there at once, the controller still away: its refusal is
    // told as the restart again.
    const int boxes = m_boxes.asked.size();
    dialog.show();
    QTest::keyClick(dialog.findChild<QLineEdit *>(QStringLiteral("edtIpAddr")), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(m_boxes.asked.size() > boxes, ClientTest::LongWaitMs);
    QCOMPARE(m_boxes.asked.last().text,
             QStringLiteral("Не удалось подключиться к ЦУ-Л (адрес 192.168.0.254, линейный адрес 1).\n"
                            "Хост 192.168.0.254 отклонил соединение: возможно, ЦУ-Л ещё перезапускается"));
}

// The client starts a task as the link goes: the start, queued, comes to the
// window after the loss. It shows no progress that nothing would end.
void TestMainFormTasks::startBeforeLossEndsWithIt()
{
    MainForm *form = makeForm();
    LantrelClient *client = m_manager->client();
    emit client->deviceConnected(tcpConnection());
    settle();
    QSignalSpy cursor(form, &MainForm::showWaitCursor);
    emit client->taskStarted(QStringLiteral("Перезапуск ЦУ-Л..."), 0);
    emit client->deviceDisconnected();
    settle();
    QVERIFY(!visibleProgress());
    QCOMPARE(cursor.count(), 0);
    QCOMPARE(enabledActions().join(QLatin1Char(' ')),
             QStringLiteral("Connect LoadConfig SaveConfig Exit ShowStateViewer AboutProgram AboutQt"));

    // A task started offline is shown as always.
    emit client->taskStarted(QStringLiteral("Сохранение параметров ИОП в файл конфигурации..."), 7);
    settle();
    QVERIFY(visibleProgress());
}

void TestMainFormTasks::closeNoKeepsTask()
{
    MainForm *form = makeForm();
    form->show();
    LantrelClient *client = m_manager->client();
    emit client->deviceConnected(tcpConnection());
    emit client->taskStarted(ReadTask, 127);
    emit client->taskCompleted(1, true);
    settle();
    QPointer<QProgressDialog> dialog = visibleProgress();
    QVERIFY(dialog);

    QSignalSpy cursor(form, &MainForm::showWaitCursor);
    QSignalSpy shutdown(form, &MainForm::shutdown);
    m_boxes.answers = {QMessageBox::No};
    QVERIFY(!form->close());
    settle();
    // The running task is still shown as running.
    QCOMPARE(visibleProgress(), dialog.data());
    QCOMPARE(cursor.count(), 0);
    QVERIFY(!act(QStringLiteral("actExit"))->isEnabled());
    QCOMPARE(shutdown.count(), 0);
    // ... and still ends normally.
    emit client->taskCompleted(2, true);
    settle();
    QCOMPARE(dialog->value(), 2);

    m_boxes.answers = {QMessageBox::Yes};
    QVERIFY(form->close());
    settle();
    QVERIFY(!visibleProgress());
    QCOMPARE(cursor.count(), 1);
    QCOMPARE(cursor.at(0).at(0).toBool(), false);
    QCOMPARE(shutdown.count(), 1);
    QVERIFY(appSettings->contains(QStringLiteral("MainForm/Geometry")));
}

// A read with a failed step: the window says so until a whole read.
void TestMainFormTasks::incompleteReadShown()
{
    FakeLine line;
    QVERIFY(line.listening);
    FakeInjection refuse = FakeInjection::exception(2, 20);
    refuse.file = 10;
    refuse.record = 15;
    line.fake.addInjection(refuse);
    MainForm *form = makeForm();
    form->show();
    QLabel *incomplete = nullptr;
    for (QLabel *label : form->statusBar()->findChildren<QLabel *>())
        if (label->text().contains(QStringLiteral("Конфигурация прочитана не полностью")))
            incomplete = label;
    QVERIFY(incomplete);
    QVERIFY(!incomplete->isVisible());

    QVERIFY(connectToFake(line));
    waitIdle();
    settle();
    QVERIFY(incomplete->isVisible());
    // One failed step fails the task, whatever the last step did.
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л - ошибка"));
    QCOMPARE(m_boxes.asked.size(), 1);
    QVERIFY2(m_boxes.asked.at(0).text.contains(QStringLiteral("записи 16–30 таблицы модулей ВТ-Л и ВС-Л")),
             qPrintable(m_boxes.asked.at(0).text));

    QSignalSpy dataset(m_manager->client(), &LantrelClient::datasetChanged);
    act(QStringLiteral("actGetConfig"))->trigger();
    QVERIFY(dataset.wait(LongWaitMs));
    QVERIFY(m_manager->client()->datasetComplete());
    QVERIFY(!incomplete->isVisible());
}

// Records the tables have no place for: nothing is lost, so the read ends
// as a success and says which, as information, not as an error; a write
// that would put a row in their place asks, "Нет" first.
void TestMainFormTasks::heldRecordsToldAndAskedFor()
{
    FakeLine line;
    QVERIFY(line.listening);
    line.fake.setRecord(11, 30, LantrelProtocol::Control_Relay_t{(1 << 8) | 4, 0, LantrelProtocol::EXT_RELY});
    MainForm *form = showConnected(line);
    QVERIFY(form);
    settle();
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л - успешно"));
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.asked.size(), 1, LongWaitMs);
    QCOMPARE(m_boxes.asked.at(0).icon, QMessageBox::Information);
    QVERIFY2(m_boxes.asked.at(0).text.contains(QStringLiteral("запись 31 таблицы взаимодействий")),
             qPrintable(m_boxes.asked.at(0).text));

    LantrelClient *client = m_manager->client();
    InteractionRecord added;
    added.sourceKind = SensorModuleSource;
    added.sourceAddress = 2;
    added.executorType = LantrelProtocol::SECT_MVV;
    added.executorNumber = 1;
    QVERIFY(client->interactionsConfigModel()->addInteraction(added));
    QVERIFY(client->sensorsConfigModel()->addReference(1));
    line.fake.clearLog();
    act(QStringLiteral("actSetConfig"))->trigger();
    settle();
    QCOMPARE(m_boxes.asked.size(), 2);
    const Question &asked = m_boxes.asked.at(1);
    QCOMPARE(asked.icon, QMessageBox::Warning);
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    QVERIFY2(asked.text.contains(QStringLiteral("запись 31 таблицы взаимодействий")), qPrintable(asked.text));
    waitIdle();
    QVERIFY(line.fake.requests(21).isEmpty());
    QVERIFY(client->isModified());
}

void TestMainFormTasks::endToEnd()
{
    FakeLine line;
    QVERIFY(line.listening);
    QTemporaryDir files;
    MainForm *form = makeForm();
    form->show();
    LantrelClient *client = m_manager->client();

    // Connect: the window reads the whole configuration at once.
    QSignalSpy progress(form, &MainForm::updateProgress);
    QSignalSpy dataset(client, &LantrelClient::datasetChanged);
    QProgressDialog *seen = nullptr;
    int seenMaximum = -1;
    QMetaObject::Connection watch = connect(form, &MainForm::updateProgress, this, [&]() {
        if (!seen && visibleProgress()) {
            seen = visibleProgress();
            seenMaximum = seen->maximum();
        }
    });
    QVERIFY(connectToFake(line));
    QCOMPARE(form->windowTitle(), BaseTitle + QStringLiteral(" (Подключен к ЦУ-Л 127.0.0.1)"));
    waitIdle();
    disconnect(watch);
    QVERIFY(seen);
    QCOMPARE(seenMaximum, 127);
    QCOMPARE(progress.count(), 127);
    QCOMPARE(progress.last().at(0).toInt(), 127);
    QCOMPARE(dataset.count(), 1);
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л - успешно"));
    QCOMPARE(m_boxes.asked.size(), 0);
    // Monitoring shows the line on.
    QTRY_VERIFY_WITH_TIMEOUT(act(QStringLiteral("actShowSamplesViewer"))->isEnabled(), LongWaitMs);

    // The firmware window asks for the module versions only while the line is on.
    QSignalSpy tasks(client, &LantrelClient::taskStarted);
    act(QStringLiteral("actFirmwareUpdate"))->trigger();
    QPointer<FirmwareUpdateForm> firmware = form->findChild<FirmwareUpdateForm *>();
    QVERIFY(firmware && firmware->isVisible());
    QCOMPARE(firmware->windowModality(), Qt::ApplicationModal);
    QTRY_VERIFY_WITH_TIMEOUT(!tasks.isEmpty(), LongWaitMs);
    QCOMPARE(tasks.at(0).at(0).toString(), QStringLiteral("Запрос версий прошивок модулей..."));
    // The request is followed by the read of the versions: wait for the read's end,
    // not for the gap between the two tasks.
    QTRY_COMPARE_WITH_TIMEOUT(form->statusBar()->currentMessage(),
                              QStringLiteral("Чтение версий прошивок модулей - успешно"), LongWaitMs);
    QCOMPARE(tasks.size(), 2);
    QCOMPARE(tasks.at(1).at(0).toString(), QStringLiteral("Чтение версий прошивок модулей..."));
    waitIdle();
    // The window shows what the controller reported (the first sensor runs 1.02).
    QCOMPARE(firmware->findChild<QTableView *>()->model()->index(0, 3).data().toString(), QStringLiteral("1.02"));
    firmware->close();
    settle();
    QVERIFY(firmware.isNull());
    tasks.clear();
    emit client->lineStatusChanged(lineStatus(LN_OFF));
    QVERIFY(!act(QStringLiteral("actUploadConfigToLine"))->isEnabled());
    act(QStringLiteral("actFirmwareUpdate"))->trigger();
    firmware = form->findChild<FirmwareUpdateForm *>();
    QVERIFY(firmware && firmware->isVisible());
    settle();
    QCOMPARE(tasks.count(), 0);
    firmware->close();
    settle();

    // Write the configuration to the controller.
    QVERIFY(writeToController());
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Передача конфигурации ИОП в ЦУ-Л - успешно"));
    QVERIFY(!client->configSaved());

    // Save it to the controller's flash memory.
    act(QStringLiteral("actSaveFlash"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(client->configSaved(), LongWaitMs);
    waitIdle();
    QVERIFY(form->statusBar()->currentMessage().endsWith(QStringLiteral(" - успешно")));
    QCOMPARE(m_boxes.asked.size(), 0);

    // Restart: nothing unsaved, so no question; the controller comes back.
    line.fake.setRestartDelays(100, 300);
    QSignalSpy rebooted(client, &LantrelClient::deviceRebooted);
    act(QStringLiteral("actRebootController"))->trigger();
    QVERIFY(rebooted.count() > 0 || rebooted.wait(LongWaitMs));
    QCOMPARE(m_boxes.asked.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(act(QStringLiteral("actGetConfig"))->isEnabled() && !visibleProgress(), LongWaitMs);
    QCOMPARE(line.fake.restartCount(), 1);

    // Save to a file.
    const QString path = files.filePath(QStringLiteral("line.xml"));
    m_saveAnswer = path;
    act(QStringLiteral("actSaveConfig"))->trigger();
    waitIdle();
    QVERIFY(QFileInfo(path).size() > 0);
    QCOMPARE(appSettings->value(QStringLiteral("Common/LastPath")).toString(), files.path());

    // Disconnect: everything is saved, so no question.
    QSignalSpy down(client, &LantrelClient::deviceDisconnected);
    act(QStringLiteral("actDisconnect"))->trigger();
    QVERIFY(down.count() > 0 || down.wait(LongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!client->hasDriver(), LongWaitMs);
    QCOMPARE(m_boxes.asked.size(), 0);
    QCOMPARE(form->windowTitle(), BaseTitle + QStringLiteral(" (Режим автономной работы)"));
    QVERIFY(act(QStringLiteral("actConnect"))->isEnabled());

    // Load that file offline.
    dataset.clear();
    m_openAnswer = path;
    act(QStringLiteral("actLoadConfig"))->trigger();
    QVERIFY(dataset.count() > 0 || dataset.wait(LongWaitMs));
    waitIdle();
    QCOMPARE(m_openCalls.last().dir, files.path());
    QCOMPARE(m_boxes.asked.size(), 0);

    // Close: the program asks and ends.
    QSignalSpy shutdown(form, &MainForm::shutdown);
    m_boxes.answers = {QMessageBox::Yes};
    act(QStringLiteral("actExit"))->trigger();
    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked.at(0).text, QStringLiteral("Завершить работу приложения?"));
    QCOMPARE(shutdown.count(), 1);
    QVERIFY(!form->isVisible());
}

QTEST_MAIN(TestMainFormTasks)
#include "tst_mainformtasks.moc"
