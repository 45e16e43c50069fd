// Main window: a read or write of the configuration held up by a busy
// controller is stopped from its progress window, by Escape or its close.

#include <QAction>
#include <QProgressDialog>
#include <QSettings>
#include <QWindow>
#include <QtTest>

#include "appglobals.h"
#include "mainformrig.h"

using namespace LantrelProtocol;
using namespace MainFormTest;

// Checks that a configuration read or write stalled by a controller that keeps answering busy can
// be stopped from its progress window, either by Escape or by closing that window. Each row
// connects a fresh main window to the fake line and injects busy answers for one file function. It
// then triggers the read or write and stops it. Afterwards it expects exactly one message that
// starts with the row's list of what was left undone, no later requests to 15 under that function,
// and the load action enabled again.
class TestBusyTasks : public QObject, public MainFormRig
{
    Q_OBJECT

private slots:
    void initTestCase() { initApp(); }
    void init();
    void cleanup() { cleanupRig(); }
    void stopFromProgress_data();
    void stopFromProgress();
};

void TestBusyTasks::init()
{
    initRig();
    // With monitoring off, only the task under test sends requests to the fake.
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), false);
    // Only a stop ends the task here.
    appSettings->setValue(QStringLiteral("Driver/BusyTimeLimit"), 20000);
    appSettings->sync();
}

void TestBusyTasks::stopFromProgress_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("escape");   // else the window's close
    QTest::addColumn<QString>("words");

    const QString readStopped = QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л остановлено, не прочитаны: "
                                               "записи 31–500 таблицы модулей ВТ-Л и ВС-Л");
    QTest::newRow("read, Escape") << false << true << readStopped;
    QTest::newRow("read, close") << false << false << readStopped;
    QTest::newRow("write, Escape") << true << true
                                   << QStringLiteral("Передача конфигурации ИОП в ЦУ-Л остановлена, не переданы: "
                                                     "записи 31–500 таблицы модулей ВТ-Л и ВС-Л, записи 1–100 "
                                                     "таблицы модулей ПС-Л");
}

void TestBusyTasks::stopFromProgress()
{
    QFETCH(bool, write);
    QFETCH(bool, escape);
    QFETCH(QString, words);

    // The busy answers would end the transfer only long after the stop.
    appSettings->setValue(QStringLiteral("Driver/BusyTimeLimit"), 2 * LongWaitMs);
    FakeLine line;
    QVERIFY(line.listening);
    makeForm();
    QVERIFY(connectToFake(line));
    QTRY_VERIFY_WITH_TIMEOUT(!visibleProgress(), LongWaitMs);
    // Boxes shown while connecting are dropped, so the single-message check counts only the one
    // about the stop.
    m_boxes.asked.clear();

    // Function 20 serves the read and 21 the write, matching the action the row triggers.
    const int function = write ? 21 : 20;
    line.fake.addInjection(FakeInjection::busyFile(function, 10, 2));
    line.fake.clearLog();
    m_form->findChild<QAction *>(write ? QStringLiteral("actSetConfig") : QStringLiteral("actGetConfig"))->trigger();
    // At least four requests to 10 mean the task is stuck repeating against the busy answers, and
    // its progress window is up.
    QTRY_VERIFY_WITH_TIMEOUT(line.fake.requests(function, 10).size() >= 4 && visibleProgress(), LongWaitMs);

    QProgressDialog *progress = visibleProgress();
    if (escape)
        QTest::keyClick(progress, Qt::Key_Escape);
    else
        progress->windowHandle()->close();   // as the window manager closes it
    QTRY_VERIFY_WITH_TIMEOUT(!visibleProgress(), LongWaitMs);

    const QStringList said = m_boxes.texts();
    QVERIFY2(said.size() == 1 && said.first().startsWith(words), qPrintable(said.join('\n')));
    QVERIFY(line.fake.requests(function, 15).isEmpty());
    // The load action is enabled again only once the stopped task is over.
    QVERIFY(m_form->findChild<QAction *>(QStringLiteral("actLoadConfig"))->isEnabled());
}

QTEST_MAIN(TestBusyTasks)
#include "tst_busytasks.moc"
