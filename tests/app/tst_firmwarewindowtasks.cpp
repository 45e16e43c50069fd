// Firmware window opened from the main window, which runs the client's
// tasks: their progress window and the busy state it passes to the window.
// Against the fake controller emulating a firmware update.

#include "fakecontroller.h"
#include "firmwaretestsupport.h"
#include "firmwarewindowrig.h"
#include "lantrelclient.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>
#include <QtTest>

using namespace FirmwareWindowTest;
using namespace LantrelProtocol;

namespace {

const QString StopTimedOut = QStringLiteral("ЦУ-Л не подтвердил остановку чтения линии. Передача прошивки отменена");

} // namespace

class TestFirmwareWindowTasks : public QObject, public FirmwareWindowRig
{
    Q_OBJECT

private slots:
    void initTestCase() { initApp(); }
    void init();
    void cleanup() { cleanupFirmwareRig(); }

    void lineStopTimeLimitFreesWindows();
    void progressWindowStaysOpen_data();
    void progressWindowStaysOpen();
    void progressCountInView_data();
    void progressCountInView();
    void unpackingEndsAtItsResult();
};

void TestFirmwareWindowTasks::init()
{
    initFirmwareRig();
    // The controller takes the stop of the line polling but never gets there.
    fake().setLinePollStopMs(600000);
}

void TestFirmwareWindowTasks::lineStopTimeLimitFreesWindows()
{
    QVERIFY(openFirmwareWindow());
    // Long enough that the look below falls inside the wait on a busy machine.
    FirmwareUpdateForm::setLineStopTimeoutMs(4000);
    const QString path = m_files.filePath(QStringLiteral("sensors.mcr"));
    QVERIFY(FirmwareTest::writeFile(path, FirmwareTest::makeFile(FirmwareTest::patternBody(2016), 193, 0x0305)));

    // While the window waits, the main window shows the task and the window is busy.
    bool busyDuringWait = false;
    QTimer::singleShot(1500, m_firmware, [&]() {
        busyDuringWait = visibleProgress() && !button("btnLoadFirmwareFile")->isEnabled()
                         && !m_firmware->findChild<QDialogButtonBox *>()->isEnabled();
    });
    chooseFile(path);
    QVERIFY(busyDuringWait);
    QCOMPARE(m_boxes.texts(), QStringList{StopTimedOut});

    // The task ends with the window's wait: the window is free at once and closes.
    QTRY_VERIFY_WITH_TIMEOUT(!visibleProgress(), LongWaitMs);
    QVERIFY(button("btnLoadFirmwareFile")->isEnabled());
    QVERIFY(m_firmware->findChild<QDialogButtonBox *>()->isEnabled());
    QVERIFY(m_form->findChild<QAction *>(QStringLiteral("actLoadConfig"))->isEnabled());
    QVERIFY(!fake().commands().isEmpty());
    for (const FakeCommand &c : fake().commands())
        QVERIFY(c.code != LOAD_PROG);
    QTest::qWait(300);
    QCOMPARE(m_boxes.asked.size(), 1);   // the given-up stop reports nothing more

    // The stop may still take effect, so closing restarts the controller.
    m_firmware->close();
    QTRY_VERIFY_WITH_TIMEOUT(m_firmware.isNull(), LongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fake().coilWrites(2), 1, LongWaitMs);
}

void TestFirmwareWindowTasks::progressWindowStaysOpen_data()
{
    QTest::addColumn<bool>("escape");   // else the window system's close

    QTest::newRow("Escape") << true;
    QTest::newRow("close button") << false;
}

void TestFirmwareWindowTasks::progressWindowStaysOpen()
{
    QFETCH(bool, escape);

    QVERIFY(openFirmwareWindow());
    // Long enough that the look below falls inside the wait on a busy machine.
    FirmwareUpdateForm::setLineStopTimeoutMs(4000);
    const QString path = m_files.filePath(QStringLiteral("program.mcr"));
    QVERIFY(FirmwareTest::writeFile(path, FirmwareTest::makeFile(FirmwareTest::patternBody(992), 192, 0x0410)));

    QPointer<QProgressDialog> shown;
    bool stillShown = false;
    QTimer::singleShot(1500, m_firmware, [&]() {
        shown = visibleProgress();
        if (!shown)
            return;
        if (escape)
            QTest::keyClick(shown, Qt::Key_Escape);
        else
            shown->windowHandle()->close();
        QTest::qWait(50);
        stillShown = shown && shown->isVisible();
    });
    chooseFile(path);
    QVERIFY(shown);
    QVERIFY(stillShown);
    // It goes when the task ends.
    QTRY_VERIFY_WITH_TIMEOUT(!visibleProgress(), LongWaitMs);
}

void TestFirmwareWindowTasks::progressCountInView_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("restart");   // the restart after the update, else the update
    QTest::newRow("update, maximized on 1024 x 600") << 581 << false;
    QTest::newRow("update, 440 high") << 440 << false;
    QTest::newRow("restart after it, maximized on 1024 x 600") << 581 << true;
    QTest::newRow("restart after it, 440 high") << 440 << true;
}

// The progress window of the modules' update, over the middle of the
// firmware window, leaves the update's count in view whatever its height,
// and that of the restart after it the update's result.
void TestFirmwareWindowTasks::progressCountInView()
{
    QFETCH(int, height);
    QFETCH(bool, restart);
    fake().setLinePollStopMs(300);
    fake().setCommandBusyTime(MOVE_PROG, 300);
    fake().setCommandBusyTime(SAVE_PROG, 1500);
    QVERIFY(openFirmwareWindow());
    const QString path = m_files.filePath(QStringLiteral("sensors.mcr"));
    QVERIFY(FirmwareTest::writeFile(path, FirmwareTest::makeFile(FirmwareTest::patternBody(4064), 193, 0x0211)));
    chooseFile(path);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnStartUpdateFirmware")->isEnabled(), LongWaitMs);
    m_firmware->resize(1024, height);

    QSignalSpy progress(m_manager->client(), &LantrelClient::firmwareUpdateProgress);
    QSignalSpy updated(m_manager->client(), &LantrelClient::firmwareUpdated);
    QTest::mouseClick(button("btnStartUpdateFirmware"), Qt::LeftButton);
    QVERIFY(progress.wait(LongWaitMs));
    if (restart) {
        QVERIFY(updated.count() > 0 || updated.wait(LongWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(visibleProgress()
                                     && visibleProgress()->labelText() == QStringLiteral("Перезапуск ЦУ-Л..."),
                                 LongWaitMs);
    }
    const QProgressDialog *shown = visibleProgress();
    QVERIFY(shown);
    const QRect dialog(shown->mapToGlobal(QPoint(0, 0)), shown->size());
    const QList<const char *> names = restart ? QList<const char *> {"lblResult"}
                                              : QList<const char *> {"lblModProgress", "lblModProgressCount"};
    for (const char *name : names) {
        const QLabel *label = m_firmware->findChild<QLabel *>(QLatin1String(name));
        QVERIFY(label->isVisible());
        const QRect r(label->mapToGlobal(QPoint(0, 0)), label->size());
        QVERIFY2(!dialog.intersects(r),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 under the progress window at %6,%7 %8x%9")
                                .arg(QLatin1String(name)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                                .arg(dialog.x()).arg(dialog.y()).arg(dialog.width()).arg(dialog.height())));
    }
}

// The controller reports how far it has unpacked its own program while the
// command runs; the main window ends the unpacking on the command's result,
// never on a report.
void TestFirmwareWindowTasks::unpackingEndsAtItsResult()
{
    fake().setLinePollStopMs(300);
    // Busy until the test lets it end.
    fake().setCommandBusyTime(MOVE_PROG, -1);
    QVERIFY(openFirmwareWindow());
    const QString path = m_files.filePath(QStringLiteral("program.mcr"));
    QVERIFY(FirmwareTest::writeFile(path, FirmwareTest::makeFile(FirmwareTest::patternBody(992), 192, 0x0410)));
    chooseFile(path);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnStartUpdateFirmware")->isEnabled(), LongWaitMs);

    const QString unpacked = QStringLiteral("Распаковка прошивки - успешно");
    QStringList statuses;
    connect(m_form->statusBar(), &QStatusBar::messageChanged, m_form.get(),
            [&statuses](const QString &m) { statuses << m; });
    QSignalSpy updated(m_manager->client(), &LantrelClient::firmwareUpdated);
    QTest::mouseClick(button("btnStartUpdateFirmware"), Qt::LeftButton);

    // Three reads of the busy command block after the command: two reports
    // of progress have gone out by the time the third comes.
    const auto polls = [this]() {
        int moved = -1;
        for (const FakeCommand &c : fake().commands())
            moved = c.code == MOVE_PROG ? c.position : moved;
        int reads = 0;
        if (moved >= 0)
            for (const FakeRequest &r : fake().requestsFrom(moved + 1))
                reads += r.function == 3 && r.address == 52 ? 1 : 0;
        return reads;
    };
    QTRY_VERIFY_WITH_TIMEOUT(polls() >= 3, LongWaitMs);
    settle();
    QVERIFY2(!statuses.contains(unpacked), qPrintable(statuses.join(QLatin1Char('|'))));
    QVERIFY(visibleProgress());
    QCOMPARE(visibleProgress()->labelText(), QStringLiteral("Распаковка прошивки..."));

    fake().setCommandBusyTime(MOVE_PROG, 0);
    QVERIFY(updated.wait(LongWaitMs));
    QCOMPARE(updated.first().first().toBool(), true);
    settle();
    QCOMPARE(statuses.count(unpacked), 1);
}

QTEST_MAIN(TestFirmwareWindowTasks)
#include "tst_firmwarewindowtasks.moc"
