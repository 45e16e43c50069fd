// The module-data window: its tabs, what choosing and leaving a tab starts
// and stops, the busy state it relays and the geometry it keeps.

#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <memory>

#include "accelerationviewer.h"
#include "appglobals.h"
#include "iroutvoltageviewer.h"
#include "samplesviewerform.h"
#include "sensorsampleshistorymodel.h"
#include "sensorsampleshistoryviewer.h"
#include "supplyvoltageviewer.h"
#include "viewstestsupport.h"
#include "windowtestsupport.h"

using namespace ViewsTest;
using ClientTest::LongWaitMs;

namespace {
// A button of one tab (the tabs share some object names).
template <typename Tab>
QPushButton *button(SamplesViewerForm &form, const char *name)
{
    // Finds the tab widget of type Tab first and only then the button inside it, since several
    // tabs use the same object names. A button that is not there stops the whole run through
    // qFatal instead of failing one test.
    auto *b = form.findChild<Tab *>()->template findChild<QPushButton *>(QLatin1String(name));
    if (!b)
        qFatal("no button %s", name);
    return b;
}
} // namespace

// Each test gets a new PublishedClient and emptied settings in init, so no client state and no
// saved geometry pass from one test to the next; only the temporary directory from initTestCase
// lasts the whole run.
class TestSamplesViewerForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tabs();
    void amplitudeRunsFromTheStart();
    void leavingTheInfraredTabStopsIt_data();
    void leavingTheInfraredTabStopsIt();
    void closingStopsTheInfraredMeasurement();
    void historyRecordsFromItsTab_data();
    void historyRecordsFromItsTab();
    void busyStateReachesTheSupplyTab();
    void geometryIsKept();

private:
    // Valid only between init and cleanup, because m_env is made in init and reset in cleanup.
    LantrelClient &client() { return m_env->client; }
    std::unique_ptr<SamplesViewerForm> openForm();
    void chooseTab(SamplesViewerForm &form, int index);

    QTemporaryDir m_dir;
    std::unique_ptr<WindowTest::PublishedClient> m_env;
};

void TestSamplesViewerForm::initTestCase()
{
    // Runs once, before any test, with m_dir as the place for the environment the tests use.
    ClientTest::setUpQuietEnvironment(m_dir, this);
}

void TestSamplesViewerForm::init()
{
    // An empty key makes QSettings remove every entry, so a geometry that geometryIsKept saved
    // cannot resize the windows of later tests.
    appSettings->remove(QString());
    m_env = std::make_unique<WindowTest::PublishedClient>();
}

void TestSamplesViewerForm::cleanup()
{
    m_env.reset();
}

std::unique_ptr<SamplesViewerForm> TestSamplesViewerForm::openForm()
{
    // Without a parent and with Qt::Window the form is a top-level window, so it can be exposed,
    // sized against the screen and closed like the real one.
    auto form = std::make_unique<SamplesViewerForm>(nullptr, Qt::Window);
    form->show();
    // Only warns; a window that never shows fails the test later, at the first check that needs
    // it.
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("window not exposed");
    return form;
}

void TestSamplesViewerForm::chooseTab(SamplesViewerForm &form, int index)
{
    QTabBar *bar = form.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->tabBar();
    // Clicks the tab at the centre of its rectangle, as a user would, so the form reacts to the
    // bar's own change of tab; the index check then shows that the click landed.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    QCOMPARE(bar->currentIndex(), index);
}

void TestSamplesViewerForm::tabs()
{
    auto form = openForm();
    QCOMPARE(form->windowTitle(), QStringLiteral("Данные от модулей"));
    auto *tabs = form->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    // Four tabs with the first one current; the other tests rely on indices 0 to 3 in this order.
    QCOMPARE(tabs->count(), 4);
    QCOMPARE(tabs->currentIndex(), 0);
    const QStringList captions {QStringLiteral("Амплитуда сигналов датчиков"),
                                QStringLiteral("Напряжение на входе модулей"),
                                QStringLiteral("Напряжение на выходе ИК-канала"),
                                QStringLiteral("История сигналов от датчиков")};
    for (int i = 0; i < captions.size(); ++i)
        QCOMPARE(tabs->tabText(i), captions.at(i));
    // Each index holds its own viewer type: amplitudes 0, supply voltages 1, infrared 2, history
    // 3.
    QVERIFY(qobject_cast<AccelerationViewer *>(tabs->widget(0)));
    QVERIFY(qobject_cast<SupplyVoltageViewer *>(tabs->widget(1)));
    QVERIFY(qobject_cast<IrOutVoltageViewer *>(tabs->widget(2)));
    QVERIFY(qobject_cast<SensorSamplesHistoryViewer *>(tabs->widget(3)));
}

void TestSamplesViewerForm::amplitudeRunsFromTheStart()
{
    setSensorRows(client(), {1, 2});
    emit client().datasetChanged();
    auto form = openForm();
    pretendOnline(client());
    // The amplitude tab samples as soon as the window opens: start is disabled and stop enabled
    // without any click.
    QVERIFY(!button<AccelerationViewer>(*form, "btnStartSampling")->isEnabled());
    QVERIFY(button<AccelerationViewer>(*form, "btnStopSampling")->isEnabled());
    // The two samples come back as lightgreen points paired in order with the rows set above: 3 at
    // x 1 and 4 at x 2.
    emit client().sensorSamples(0, {3, 4});
    QCOMPARE(points(form->findChild<AccelerationViewer *>(), QStringLiteral("lightgreen")),
             (QVector<QPointF> {{1, 3}, {2, 4}}));

    // Choosing the tab again restarts a stopped task.
    QTest::mouseClick(button<AccelerationViewer>(*form, "btnStopSampling"), Qt::LeftButton);
    // After stop, leaving the tab shows the task stopped, and choosing it again starts it, which
    // enables stop.
    chooseTab(*form, 1);
    QVERIFY(button<AccelerationViewer>(*form, "btnStartSampling")->isEnabled());
    chooseTab(*form, 0);
    QVERIFY(button<AccelerationViewer>(*form, "btnStopSampling")->isEnabled());
}

void TestSamplesViewerForm::leavingTheInfraredTabStopsIt_data()
{
    // Every tab except the infrared one (index 2), so each row checks one way out of it.
    QTest::addColumn<int>("next");
    QTest::newRow("to the amplitudes") << 0;
    QTest::newRow("to the supply voltages") << 1;
    QTest::newRow("to the history") << 3;
}

void TestSamplesViewerForm::leavingTheInfraredTabStopsIt()
{
    QFETCH(int, next);
    setSensorRows(client(), {5}, {5});
    emit client().datasetChanged();
    auto form = openForm();
    pretendOnline(client());
    QPushButton *start = button<IrOutVoltageViewer>(*form, "btnStartMeasurement");
    QPushButton *stop = button<IrOutVoltageViewer>(*form, "btnStopMeasurement");
    // Before its tab is chosen the infrared measurement does not run, so start is enabled.
    QVERIFY(start->isEnabled());

    chooseTab(*form, 2);
    QVERIFY(!start->isEnabled() && stop->isEnabled());
    chooseTab(*form, next);
    // Leaving for any other tab stops the measurement again.
    QVERIFY(start->isEnabled() && !stop->isEnabled());

    // Moving between the other tabs leaves it alone.
    QTest::mouseClick(start, Qt::LeftButton);
    // Picks a tab that is neither the infrared one nor the current one: 0 after 1, and 1 after 0
    // or 3.
    chooseTab(*form, next == 1 ? 0 : 1);
    QVERIFY(stop->isEnabled());
}

void TestSamplesViewerForm::closingStopsTheInfraredMeasurement()
{
    setSensorRows(client(), {5}, {5});
    emit client().datasetChanged();
    auto form = openForm();
    pretendOnline(client());
    // Kept to start the task directly later, while its tab is not current.
    IrOutVoltageViewer *ir = form->findChild<IrOutVoltageViewer *>();
    chooseTab(*form, 2);
    // Closing with the infrared tab current stops its measurement.
    form->close();
    QVERIFY(button<IrOutVoltageViewer>(*form, "btnStartMeasurement")->isEnabled());

    // With another tab current, closing does not touch it.
    form->show();
    chooseTab(*form, 1);
    // Started through the viewer itself, as its tab is not current and a click on the tab would be
    // needed otherwise.
    ir->startTask();
    form->close();
    QVERIFY(button<IrOutVoltageViewer>(*form, "btnStopMeasurement")->isEnabled());
}

void TestSamplesViewerForm::historyRecordsFromItsTab_data()
{
    QTest::addColumn<bool>("linkLost");
    QTest::newRow("online") << false;
    QTest::newRow("link lost while recording") << true;
}

void TestSamplesViewerForm::historyRecordsFromItsTab()
{
    QFETCH(bool, linkLost);
    setSensorRows(client(), {4});
    auto form = openForm();
    pretendOnline(client());
    auto *history = form->findChild<SensorSamplesHistoryModel *>();
    emit client().sensorSamples(0, {1});
    // Samples that arrive before the history tab is chosen are not recorded: the model has no row
    // yet.
    QCOMPARE(history->rowCount(), 0);

    chooseTab(*form, 3);
    QVERIFY(button<SensorSamplesHistoryViewer>(*form, "btnStopSampling")->isEnabled());
    emit client().sensorSamples(0, {2});
    // Other tabs leave the recording running; coming back keeps the history.
    chooseTab(*form, 0);
    emit client().sensorSamples(0, {3});
    chooseTab(*form, 3);
    QCOMPARE(history->history().first().samples.size(), 2);

    // Stopped (online or not), the history survives other tabs and the
    // read after a reconnection, and can be exported.
    if (linkLost)
        emit client().deviceDisconnected();
    QPushButton *stop = button<SensorSamplesHistoryViewer>(*form, "btnStopSampling");
    QVERIFY(stop->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    chooseTab(*form, 0);
    chooseTab(*form, 3);
    // A new online state and a reread of the dataset, as after a reconnection; the history must
    // still hold its 2 samples.
    if (linkLost) {
        pretendOnline(client());
        emit client().datasetChanged();
    }
    QCOMPARE(history->history().first().samples.size(), 2);
    QVERIFY(!stop->isEnabled());
    QVERIFY(button<SensorSamplesHistoryViewer>(*form, "btnExport")->isEnabled());

    // Only a new recording drops it.
    QPushButton *start = button<SensorSamplesHistoryViewer>(*form, "btnStartSampling");
    // Start may become enabled only some time after the stop, hence the retry up to LongWaitMs.
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), LongWaitMs);
    QTest::mouseClick(start, Qt::LeftButton);
    // A new recording leaves one row with no samples in it.
    QCOMPARE(history->rowCount(), 1);
    QVERIFY(history->history().first().samples.isEmpty());
}

void TestSamplesViewerForm::busyStateReachesTheSupplyTab()
{
    auto form = openForm();
    pretendOnline(client());
    QPushButton *refresh = button<SupplyVoltageViewer>(*form, "btnUpdateSamples");
    QVERIFY(refresh->isEnabled());
    // Emitted on the form itself, as the main window does while it is busy.
    emit form->disableFormActions(true);
    QVERIFY(!refresh->isEnabled());
    QVERIFY(!button<SupplyVoltageViewer>(*form, "btnCalibrate")->isEnabled());
    emit form->disableFormActions(false);
    QVERIFY(refresh->isEnabled());
    // Nothing else follows the busy state.
    emit form->disableFormActions(true);
    // Only the supply tab follows the busy state: the amplitude task keeps its stop button
    // enabled.
    QVERIFY(button<AccelerationViewer>(*form, "btnStopSampling")->isEnabled());
}

void TestSamplesViewerForm::geometryIsKept()
{
    // The first form lives only inside the block, so its close saves the geometry before the
    // second form reads it.
    QSize initial;
    {
        auto form = openForm();
        initial = form->size();
        // The first size is no taller than the screen (600 pixels here).
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        // The message shows the opening height when the check fails.
        QVERIFY2(initial.height() <= screen.height(), qPrintable(QString::number(initial.height())));
        // Grows the window by 150 by 100 pixels; closing then stores the new size.
        form->resize(initial + QSize(150, 100));
        form->close();
    }
    const QString saved = appSettings->value("SamplesViewer/Geometry").toString();
    QVERIFY(!saved.isEmpty());
    // The stored text has no lower-case letters, as its upper-case form is the same.
    QCOMPARE(saved, saved.toUpper());
    auto form = openForm();
    QCOMPARE(form->size(), initial + QSize(150, 100));

    // A value that does not decode leaves the initial size.
    form->close();
    // Destroys the first window before the bad value is written, so only the new form reads it.
    form.reset();
    appSettings->setValue("SamplesViewer/Geometry", QStringLiteral("not hexadecimal"));
    form = openForm();
    // A value that cannot be decoded leaves the form at the size it had with nothing stored.
    QCOMPARE(form->size(), initial);
}

QTEST_MAIN(TestSamplesViewerForm)
#include "tst_samplesviewerform.moc"
