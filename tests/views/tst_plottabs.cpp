// The three plot tabs of the module-data window on their own: what each
// batch of values draws, the axes and their settings, the enable rules,
// the threshold lines and the trackers.

#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "accelerationviewer.h"
#include "appglobals.h"
#include "iroutvoltageviewer.h"
#include "sensorplottab.h"
#include "supplyvoltageviewer.h"
#include "viewstestsupport.h"
#include "windowtestsupport.h"

using namespace ViewsTest;

using Batch = QPair<int, QVector<quint16>>;
using Batches = QVector<Batch>;

namespace {
// Builds each of the three plot tabs on its own against a fresh client, emits that client's
// signals with batches of raw values, and reads back the points of each colour, the axis ranges,
// the threshold lines, the saved settings and the button states. Each batch pairs a start row or
// address index with its values. send() emits one signal per batch in order, so a test can split a
// table over several signals. init() wipes the settings and builds the client before every test,
// and cleanup() drops the client only after the test's local tabs are gone.
QVector<quint16> repeat(int count, quint16 value)
{
    return QVector<quint16>(count, value);
}

// Looks a widget up by object name and aborts the whole run with qFatal when it is absent, so a
// renamed widget stops the tests with its name instead of a null dereference inside a test.
template <typename T>
T *child(const QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}
} // namespace

// Each private slot runs as one test function, in declaration order; a slot ending in _data fills
// the table of rows that the slot of the same name without the suffix then runs once per row.
class TestPlotTabs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void measurementButtonRules_data();
    void measurementButtonRules();
    void supplyButtonRules();

    void amplitudeBatches_data();
    void amplitudeBatches();
    void amplitudeAlarmColours();
    void valuesFollowTheControllersRows();
    void amplitudeStartStop();
    void amplitudeAxesAndSettings();
    void savedSettingsAtConstruction();

    void supplyBatches_data();
    void supplyBatches();
    void supplyCalibrationHidden_data();
    void supplyCalibrationHidden();

    void irBatches_data();
    void irBatches();
    void irThresholdLines();

    void plotsFollowLinkAndConfiguration_data();
    void plotsFollowLinkAndConfiguration();
    void irRangeFollowsThreshold();
    void closedWithFocusInSpinBox_data();
    void closedWithFocusInSpinBox();

    void trackers();

private:
    // Tests drive the tabs by emitting this client's signals; it exists only between init() and
    // cleanup().
    LantrelClient &client() { return m_env->client; }
    void send(void (LantrelClient::*signal)(ushort, QVector<quint16>), const Batches &batches);

    // Kept for the whole run and handed to the environment setup in initTestCase().
    QTemporaryDir m_dir;
    // Rebuilt for each test so no link state, rows or samples leak from one test into the next.
    std::unique_ptr<WindowTest::PublishedClient> m_env;
};

void TestPlotTabs::initTestCase()
{
    ClientTest::setUpQuietEnvironment(m_dir, this);
}

void TestPlotTabs::init()
{
    // An empty key makes QSettings remove every key of the current group, so each test starts from
    // default axes, thresholds and flags; savedSettingsAtConstruction writes its own values after
    // this.
    appSettings->remove(QString());
    m_env = std::make_unique<WindowTest::PublishedClient>();
}

void TestPlotTabs::cleanup()
{
    // Runs after the test's local tabs were destroyed, so no tab outlives the client whose signals
    // it receives.
    m_env.reset();
}

void TestPlotTabs::send(void (LantrelClient::*signal)(ushort, QVector<quint16>), const Batches &batches)
{
    // A signal is an ordinary member function, so calling it through the pointer emits it. Batches
    // go out in table order, which matters when a later batch completes or replaces an earlier
    // one.
    for (const Batch &b : batches)
        (client().*signal)(ushort(b.first), b.second);
}

// ---------------------------------------------------------------------------
// Enable rules

void TestPlotTabs::measurementButtonRules_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("hasData");
    QTest::addColumn<bool>("lineOn");
    QTest::addColumn<bool>("running");
    // Each of the four low bits sets one flag, so the 16 rows cover every combination; bits 7
    // gives the row named c1 d1 l1 r0.
    for (int bits = 0; bits < 16; ++bits) {
        const bool c = bits & 1, d = bits & 2, l = bits & 4, r = bits & 8;
        QTest::addRow("c%d d%d l%d r%d", c, d, l, r) << c << d << l << r;
    }
}

void TestPlotTabs::measurementButtonRules()
{
    QFETCH(bool, connected);
    QFETCH(bool, hasData);
    QFETCH(bool, lineOn);
    QFETCH(bool, running);
    const MeasurementButtons b = measurementButtons(connected, hasData, lineOn, running);
    // Start needs a live link, configuration data, the line on and no running task. Stop needs
    // only the link and a running task, so a task can still be stopped with the line off or with
    // no data.
    QCOMPARE(b.start, connected && hasData && lineOn && !running);
    QCOMPARE(b.stop, connected && running);
}

void TestPlotTabs::supplyButtonRules()
{
    // The three flags are passed as bits 1, 2 and 4; only bits 7, with all three set, may enable
    // the supply commands.
    for (int bits = 0; bits < 8; ++bits)
        QCOMPARE(supplyCommandsEnabled(bits & 1, bits & 2, bits & 4), bits == 7);
}

// ---------------------------------------------------------------------------
// Amplitude

void TestPlotTabs::amplitudeBatches_data()
{
    QTest::addColumn<QVector<int>>("rows");
    QTest::addColumn<Batches>("batches");
    QTest::addColumn<QVector<QPointF>>("drawn");
    QTest::addColumn<double>("yTop");
    QTest::addColumn<QPointF>("xRange");

    // yTop is 1.1 times the largest drawn amplitude with the fraction cut off (300 gives 330, 3
    // gives 3), and 8200 when nothing or only zeros are drawn. xRange is the lowest and highest
    // address, each widened by one and kept within 1 to 500, so {5, 3, 9} gives 2 to 10.
    QTest::newRow("rows out of address order")
        << QVector<int> {5, 3, 9} << Batches {{0, {100, 200, 300}}}
        << QVector<QPointF> {{3, 200}, {5, 100}, {9, 300}} << 330.0 << QPointF(2, 10);
    // Row 0 holds address 30 and gets 1, and row 1 holds address 10 and gets 2. The batch at index
    // 2 puts 3 on address 20, and the points come out sorted by address.
    QTest::newRow("batches split over the table")
        << QVector<int> {30, 10, 20} << Batches {{0, {1, 2}}, {2, {3}}}
        << QVector<QPointF> {{10, 2}, {20, 3}, {30, 1}} << 3.0 << QPointF(9, 31);
    // The X range still comes from the rows of the configuration read, even though no point is
    // drawn.
    QTest::newRow("a batch short of the last row draws nothing")
        << QVector<int> {10, 20, 30} << Batches {{0, {1, 2}}} << QVector<QPointF> {} << 8200.0
        << QPointF(9, 31);
    QTest::newRow("an empty row ends the table")
        << QVector<int> {7, 0, 9} << Batches {{0, {50, 60, 70}}} << QVector<QPointF> {{7, 50}} << 55.0
        << QPointF(6, 8);
    QTest::newRow("values past the rows are dropped")
        << QVector<int> {2} << Batches {{0, {10, 20, 30}}} << QVector<QPointF> {{2, 10}} << 11.0
        << QPointF(1, 3);
    // 65534 times 1.1 is 72087.4, which is cut to 72087. On the X axis 500+1 is clamped to 500 and
    // 1-1 is clamped to 1.
    QTest::newRow("amplitudes at the top of 16 bits")
        << QVector<int> {500, 1} << Batches {{0, {0, 65534}}} << QVector<QPointF> {{1, 65534}, {500, 0}}
        << 72087.0 << QPointF(1, 500);
    QTest::newRow("all amplitudes 0")
        << QVector<int> {4, 6} << Batches {{0, {0, 0}}} << QVector<QPointF> {{4, 0}, {6, 0}} << 8200.0
        << QPointF(3, 7);
    QTest::newRow("a later batch replaces the values")
        << QVector<int> {1, 2} << Batches {{0, {5, 6}}, {0, {7, 8}}} << QVector<QPointF> {{1, 7}, {2, 8}}
        << 8.0 << QPointF(1, 3);
    // With no rows the X axis stays at the full 1 to 500 and the Y top at its default.
    QTest::newRow("no sensors")
        << QVector<int> {} << Batches {{0, {5}}} << QVector<QPointF> {} << 8200.0 << QPointF(1, 500);
}

void TestPlotTabs::amplitudeBatches()
{
    QFETCH(QVector<int>, rows);
    QFETCH(Batches, batches);
    QFETCH(QVector<QPointF>, drawn);
    QFETCH(double, yTop);
    QFETCH(QPointF, xRange);

    AccelerationViewer tab;
    // The task is started first because samples that arrive for a stopped task are not drawn.
    tab.startTask();
    setSensorRows(client(), rows);
    // The configuration signal makes the tab take the new rows and set the X range before any
    // sample arrives.
    emit client().datasetChanged();
    send(&LantrelClient::sensorSamples, batches);

    QCOMPARE(points(&tab, QStringLiteral("lightgreen")), drawn);
    QCOMPARE(points(&tab, QStringLiteral("red")), QVector<QPointF>());
    QCOMPARE(axisRange(&tab, QwtPlot::yLeft), QPointF(0, yTop));
    // After a configuration read the X axis shows the sensors with a margin.
    QCOMPARE(axisRange(&tab, QwtPlot::xBottom), xRange);
    // The address spin boxes are bounded by the same range, and the range is also written to the
    // settings.
    QCOMPARE(child<QSpinBox>(&tab, "edtAddrMin")->minimum(), int(xRange.x()));
    QCOMPARE(child<QSpinBox>(&tab, "edtAddrMax")->maximum(), int(xRange.y()));
    QCOMPARE(appSettings->value("AccelerationViewer/MinX").toDouble(), xRange.x());
    QCOMPARE(appSettings->value("AccelerationViewer/MaxX").toDouble(), xRange.y());
}

// The models' rows need not be the controller's (a file loaded while
// connected, unsent edits): amplitudes and infrared levels go to the sensor
// the controller holds in their row.
void TestPlotTabs::valuesFollowTheControllersRows()
{
    AccelerationViewer amplitudes;
    amplitudes.startTask();
    IrOutVoltageViewer levels;
    levels.startTask();
    // The controller holds addresses 5, 3 and 9 in rows 0 to 2, and all three are also listed as
    // infrared sensors.
    setSensorRows(client(), {5, 3, 9}, {5, 3, 9});
    SensorsConfigModel *sensors = client().sensorsConfigModel();
    const QVector<quint16> fileRows {9, 5, 3};
    // The model's rows are rewritten to 9, 5 and 3. A tab that read the model would put 100 on
    // address 9, but the checks expect 100 on address 5, the controller's row 0.
    for (int row = 0; row < fileRows.size(); ++row) {
        SensorModuleRecord rec = sensors->moduleAt(quint16(row));
        rec.lineAddress = fileRows.at(row);
        sensors->setModule(quint16(row), rec);
    }
    emit client().datasetChanged();
    emit client().sensorSamples(0, {100, 200, 300});
    emit client().sensorIrVoltage(0, {0x0101, 0x0202, 0x0303});

    QCOMPARE(points(&amplitudes, QStringLiteral("lightgreen")), (QVector<QPointF> {{3, 200}, {5, 100}, {9, 300}}));
    // The infrared batch follows the same controller rows: the word in row 0 lands on address 5.
    QCOMPARE(points(&levels, QStringLiteral("blue")), (QVector<QPointF> {{3, 520}, {5, 510}, {9, 530}}));
}

void TestPlotTabs::amplitudeAlarmColours()
{
    AccelerationViewer tab;
    tab.startTask();
    setSensorRows(client(), {5, 4, 3});
    emit client().datasetChanged();
    // Alarm state is looked up per address, not per row.
    setSensorAlarm(client(), 3, false);
    setSensorAlarm(client(), 4, true);
    // Address 5 reports no state: not in alarm.
    emit client().sensorSamples(0, {30, 20, 10});
    // The row order is 5, 4, 3, so 30 goes to address 5, 20 to address 4 (in alarm) and 10 to
    // address 3.
    QCOMPARE(points(&tab, QStringLiteral("lightgreen")), (QVector<QPointF> {{3, 10}, {5, 30}}));
    QCOMPARE(points(&tab, QStringLiteral("red")), (QVector<QPointF> {{4, 20}}));

    // Swapping the alarms moves the points between the two curves on the next batch.
    setSensorAlarm(client(), 4, false);
    setSensorAlarm(client(), 3, true);
    emit client().sensorSamples(0, {31, 21, 11});
    QCOMPARE(points(&tab, QStringLiteral("lightgreen")), (QVector<QPointF> {{4, 21}, {5, 31}}));
    QCOMPARE(points(&tab, QStringLiteral("red")), (QVector<QPointF> {{3, 11}}));
}

void TestPlotTabs::amplitudeStartStop()
{
    AccelerationViewer tab;
    auto *start = child<QPushButton>(&tab, "btnStartSampling");
    auto *stop = child<QPushButton>(&tab, "btnStopSampling");
    // Without rows, link or line, both buttons start disabled.
    QVERIFY(!start->isEnabled() && !stop->isEnabled());

    setSensorRows(client(), {1, 2});
    emit client().datasetChanged();
    // After this the start button is enabled, so both link and line count as up.
    pretendOnline(client());
    QVERIFY(start->isEnabled() && !stop->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!start->isEnabled() && stop->isEnabled());
    emit client().sensorSamples(0, {5, 6});
    QCOMPARE(points(&tab, QStringLiteral("lightgreen")), (QVector<QPointF> {{1, 5}, {2, 6}}));

    // Stopped: samples are kept but not drawn until a batch reaches the end while running.
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(start->isEnabled() && !stop->isEnabled());
    emit client().sensorSamples(0, {7, 8});
    QCOMPARE(points(&tab, QStringLiteral("lightgreen")), (QVector<QPointF> {{1, 5}, {2, 6}}));
    QTest::mouseClick(start, Qt::LeftButton);
    // The batch at row 1 reaches the last row, so the tab draws the 7 stored while stopped beside
    // the new 9.
    emit client().sensorSamples(1, {9});
    QCOMPARE(points(&tab, QStringLiteral("lightgreen")), (QVector<QPointF> {{1, 7}, {2, 9}}));

    // A lost connection keeps the task; both buttons wait for the link.
    emit client().deviceDisconnected();
    QVERIFY(!start->isEnabled() && !stop->isEnabled());
    emit client().deviceConnected(ClientConnection());
    // The task survived the disconnect, so only the stop button comes back with the link.
    QVERIFY(!start->isEnabled() && stop->isEnabled());

    // The line going off ends it; the line coming back does not restart it.
    emit client().lineStatusChanged(lineStatus(LantrelProtocol::LN_OFF));
    QVERIFY(!start->isEnabled() && !stop->isEnabled());
    emit client().lineStatusChanged(lineStatus(LantrelProtocol::LN_ONN));
    QVERIFY(start->isEnabled() && !stop->isEnabled());
    // The reconnect cleared the old link's curve; samples of a stopped task are not drawn.
    emit client().sensorSamples(0, {1, 1});
    QCOMPARE(points(&tab, QStringLiteral("lightgreen")), QVector<QPointF>());
}

void TestPlotTabs::amplitudeAxesAndSettings()
{
    AccelerationViewer tab;
    auto *addrMin = child<QSpinBox>(&tab, "edtAddrMin");
    auto *addrMax = child<QSpinBox>(&tab, "edtAddrMax");
    auto *setX = child<QPushButton>(&tab, "btnSetAxisX");

    // Limits in the wrong order are applied in order; the spin boxes keep theirs.
    addrMin->setValue(300);
    // The spin boxes keep 300 and 100 as entered; only the axis puts the smaller value first.
    addrMax->setValue(100);
    QTest::mouseClick(setX, Qt::LeftButton);
    QCOMPARE(axisRange(&tab, QwtPlot::xBottom), QPointF(100, 300));
    QCOMPARE(appSettings->value("AccelerationViewer/MinX").toInt(), 100);
    QCOMPARE(appSettings->value("AccelerationViewer/MaxX").toInt(), 300);
    QCOMPARE(addrMin->value(), 300);
    QCOMPARE(addrMax->value(), 100);

    // Short ranges get a tick at every address.
    addrMin->setValue(10);
    addrMax->setValue(19);
    QTest::mouseClick(setX, Qt::LeftButton);
    // The ten addresses 10 to 19 give exactly ten major ticks; eleven addresses already get fewer
    // ticks than addresses.
    QCOMPARE(plotOf(&tab)->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick).size(), 10);
    addrMax->setValue(20);
    QTest::mouseClick(setX, Qt::LeftButton);
    QVERIFY(plotOf(&tab)->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick).size() < 11);
    // One address: its tick stands in the middle of the scale.
    addrMin->setValue(7);
    addrMax->setValue(7);
    QTest::mouseClick(setX, Qt::LeftButton);
    // A single address is widened by half a step on either side.
    QCOMPARE(axisRange(&tab, QwtPlot::xBottom), QPointF(6.5, 7.5));
    QCOMPARE(plotOf(&tab)->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick), QList<double>{7});
    QCOMPARE(appSettings->value("AccelerationViewer/MinX").toInt(), 7);
    QCOMPARE(appSettings->value("AccelerationViewer/MaxX").toInt(), 7);

    // Turning "Авто" off applies the spin box at once; on, it waits for samples.
    auto *autoY = child<QCheckBox>(&tab, "ckAutoY");
    auto *valueMax = child<QSpinBox>(&tab, "edtValueMax");
    QVERIFY(autoY->isChecked());
    QVERIFY(!valueMax->isEnabled());
    // setValue works on the disabled spin box, so 4000 is already waiting there when the check box
    // is cleared.
    valueMax->setValue(4000);
    QTest::mouseClick(autoY, Qt::LeftButton);
    QVERIFY(valueMax->isEnabled() && child<QPushButton>(&tab, "btnSetAxisY")->isEnabled());
    QCOMPARE(axisRange(&tab, QwtPlot::yLeft), QPointF(0, 4000));
    QCOMPARE(appSettings->value("AccelerationViewer/AutoY").toBool(), false);
    QCOMPARE(appSettings->value("AccelerationViewer/MaxY").toInt(), 4000);

    tab.startTask();
    setSensorRows(client(), {1});
    emit client().datasetChanged();
    emit client().sensorSamples(0, {1000});
    // With the automatic range off, a sample of 1000 leaves the axis at the manual 4000.
    QCOMPARE(axisRange(&tab, QwtPlot::yLeft), QPointF(0, 4000));
    QTest::mouseClick(autoY, Qt::LeftButton);
    QVERIFY(!child<QPushButton>(&tab, "btnResetAxisY")->isEnabled());
    QCOMPARE(axisRange(&tab, QwtPlot::yLeft), QPointF(0, 4000));
    emit client().sensorSamples(0, {1000});
    // The next batch sets the top to 1.1 times 1000.
    QCOMPARE(axisRange(&tab, QwtPlot::yLeft), QPointF(0, 1100));

    // The X reset goes back to the sensors' range.
    addrMin->setValue(2);
    QTest::mouseClick(child<QPushButton>(&tab, "btnResetAxisX"), Qt::LeftButton);
    // The reset uses the rows {1}: 1-1 is clamped to 1 and 1+1 gives 2, ignoring the 2 typed into
    // the spin box.
    QCOMPARE(axisRange(&tab, QwtPlot::xBottom), QPointF(1, 2));

    // The threshold line follows its spin box and its reset.
    auto *threshold = child<QSpinBox>(&tab, "edtRefAcc");
    // The default amplitude threshold is 500.
    QCOMPARE(lineLevels(&tab, QStringLiteral("red")), QVector<double> {500});
    threshold->setValue(1234);
    QTest::mouseClick(child<QPushButton>(&tab, "btnSetRefAcc"), Qt::LeftButton);
    QCOMPARE(lineLevels(&tab, QStringLiteral("red")), QVector<double> {1234});
    QCOMPARE(appSettings->value("AccelerationViewer/Threshold").toInt(), 1234);
    QTest::mouseClick(child<QPushButton>(&tab, "btnResetRefAcc"), Qt::LeftButton);
    QCOMPARE(threshold->value(), 500);
    QCOMPARE(lineLevels(&tab, QStringLiteral("red")), QVector<double> {500});
}

void TestPlotTabs::savedSettingsAtConstruction()
{
    // These values are written before any tab exists, so only what each constructor reads from the
    // settings can produce the checks below.
    appSettings->setValue("AccelerationViewer/AutoY", false);
    appSettings->setValue("AccelerationViewer/MaxY", 5000);
    appSettings->setValue("AccelerationViewer/Threshold", 700);
    appSettings->setValue("SupplyVoltageViewer/MinY", 30);
    appSettings->setValue("SupplyVoltageViewer/MaxY", 12);
    appSettings->setValue("IrOutVoltageViewer/MinX", 40);
    appSettings->setValue("IrOutVoltageViewer/MaxX", 20);
    appSettings->setValue("IrOutVoltageViewer/Threshold", 1650);

    AccelerationViewer amplitude;
    QCOMPARE(axisRange(&amplitude, QwtPlot::yLeft), QPointF(0, 5000));
    QVERIFY(child<QSpinBox>(&amplitude, "edtValueMax")->isEnabled());
    QCOMPARE(lineLevels(&amplitude, QStringLiteral("red")), QVector<double> {700});

    // Limits are ordered on the axis and written back in order.
    SupplyVoltageViewer supply;
    // MinY 30 and MaxY 12 are swapped into 12 to 30.
    QCOMPARE(axisRange(&supply, QwtPlot::yLeft), QPointF(12, 30));
    QCOMPARE(appSettings->value("SupplyVoltageViewer/MinY").toInt(), 12);
    QVERIFY(!child<QSpinBox>(&supply, "edtValueMin")->isEnabled());
    // Until "Авто" is first toggled only the spin boxes follow it.
    QVERIFY(child<QPushButton>(&supply, "btnSetAxisY")->isEnabled());

    IrOutVoltageViewer ir;
    QCOMPARE(axisRange(&ir, QwtPlot::xBottom), QPointF(20, 40));
    QCOMPARE(lineLevels(&ir, QStringLiteral("red")), (QVector<double> {0, 3300}));
}

// ---------------------------------------------------------------------------
// Supply voltage

void TestPlotTabs::supplyBatches_data()
{
    QTest::addColumn<Batches>("batches");
    QTest::addColumn<QVector<QPointF>>("drawn");
    QTest::addColumn<double>("yTop");

    // Only the addresses that report a voltage are drawn.
    QTest::newRow("a batch short of the last address is only stored")
        << Batches {{0, {24500}}} << QVector<QPointF> {} << 35.0;
    // The pages cover indexes 0 to 499 (four pages of 120 and one of 20), and drawing happens when
    // a batch reaches index 499. Index i is address i+1, millivolts are drawn as volts (24500
    // becomes 24.5), and zero readings are left out.
    QTest::newRow("the last page draws every reported address")
        << Batches {{0, {24500, 12000}}, {120, repeat(120, 0)}, {240, repeat(120, 0)}, {360, repeat(120, 0)},
                    {480, repeat(20, 0)}}
        << QVector<QPointF> {{1, 24.5}, {2, 12.0}} << 26.0;
    QVector<QPointF> top;
    for (int address = 481; address <= 500; ++address)
        top.append(QPointF(address, 5.0));
    // Of the 30 values at index 480, only the 20 up to index 499 fit, which gives addresses 481 to
    // 500 at 5 V.
    QTest::newRow("values past address 500 are dropped") << Batches {{480, repeat(30, 5000)}} << top << 5.0;
    QTest::newRow("below 909 mV the range stays 1 V")
        << Batches {{0, {900}}, {500, {}}} << QVector<QPointF> {{1, 0.9}} << 1.0;
    QTest::newRow("the range reaches above the largest voltage")
        << Batches {{0, {1500}}, {500, {}}} << QVector<QPointF> {{1, 1.5}} << 2.0;
    QTest::newRow("all addresses at 0 V") << Batches {{500, {}}} << QVector<QPointF> {} << 35.0;
    QTest::newRow("a batch past the table stores nothing") << Batches {{500, {7000}}} << QVector<QPointF> {} << 35.0;
    // The value at index 499 completes the table and draws address 500. The 4000 at index 0 is
    // only stored until the empty batch past the table redraws both.
    QTest::newRow("an empty batch at the end redraws")
        << Batches {{499, {3000}}, {0, {4000}}, {600, {}}} << QVector<QPointF> {{1, 4.0}, {500, 3.0}} << 4.0;
    // Free addresses and modules without a measurement between the
    // sensors leave no drops to 0 V.
    QVector<quint16> line(500, 0);
    // Index 69 is address 70; the zeros around it must not appear as points.
    line[0] = 12100;
    line[1] = 12050;
    line[69] = 11900;
    line[499] = 11800;
    QTest::newRow("free addresses between modules")
        << Batches {{0, line.mid(0, 120)}, {120, line.mid(120, 120)}, {240, line.mid(240, 120)},
                    {360, line.mid(360, 120)}, {480, line.mid(480)}}
        << QVector<QPointF> {{1, 12.1}, {2, 12.05}, {70, 11.9}, {500, 11.8}} << 13.0;
}

void TestPlotTabs::supplyBatches()
{
    QFETCH(Batches, batches);
    QFETCH(QVector<QPointF>, drawn);
    QFETCH(double, yTop);

    SupplyVoltageViewer tab;
    // No task or configuration is needed, because the supply tab draws on voltages alone.
    send(&LantrelClient::modulesSupplyVoltage, batches);
    QCOMPARE(points(&tab, QStringLiteral("green")), drawn);
    QCOMPARE(axisRange(&tab, QwtPlot::yLeft), QPointF(0, yTop));
}

void TestPlotTabs::supplyCalibrationHidden_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<bool>("shown");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
}

void TestPlotTabs::supplyCalibrationHidden()
{
    QFETCH(QVariant, setting);
    QFETCH(bool, shown);
    // In the absent row the key stays out of the settings that init() cleared.
    if (setting.isValid())
        appSettings->setValue("Common/EnableCalibration", setting);
    SupplyVoltageViewer tab;
    // isVisible() is true only for a shown window, so the tab must be shown for the visible case
    // to pass.
    tab.show();
    QCOMPARE(child<QPushButton>(&tab, "btnCalibrate")->isVisible(), shown);
}

// ---------------------------------------------------------------------------
// Infrared levels

void TestPlotTabs::irBatches_data()
{
    QTest::addColumn<QVector<int>>("rows");
    QTest::addColumn<QVector<int>>("irSensors");
    QTest::addColumn<Batches>("batches");
    QTest::addColumn<QVector<QPointF>>("drops");
    QTest::addColumn<QVector<QPointF>>("excesses");
    QTest::addColumn<QPointF>("yRange");

    QTest::newRow("rows out of order, other types skipped")
        << QVector<int> {5, 3, 9} << QVector<int> {5, 9} << Batches {{0, {0x2A64, 0x1111, 0x0000}}}
        << QVector<QPointF> {{5, 1500}, {9, 500}} << QVector<QPointF> {{5, 920}, {9, 500}}
        << QPointF(490, 2091);
    QTest::newRow("an excess below the drop is inside the range")
        << QVector<int> {7} << QVector<int> {7} << Batches {{0, {0x0AC8}}} << QVector<QPointF> {{7, 2500}}
        << QVector<QPointF> {{7, 600}} << QPointF(588, 2550);
    // The threshold band (1250 to 2050 mV) stays on the scale.
    QTest::newRow("levels between the band lines")
        << QVector<int> {7} << QVector<int> {7} << Batches {{0, {0x5A6E}}} << QVector<QPointF> {{7, 1600}}
        << QVector<QPointF> {{7, 1400}} << QPointF(1225, 2091);
    QTest::newRow("levels at the byte edges")
        << QVector<int> {1} << QVector<int> {1} << Batches {{0, {0xFFFF}}} << QVector<QPointF> {{1, 3050}}
        << QVector<QPointF> {{1, 3050}} << QPointF(1225, 3111);
    QTest::newRow("no infrared sensor")
        << QVector<int> {4} << QVector<int> {} << Batches {{0, {0x1234}}} << QVector<QPointF> {}
        << QVector<QPointF> {} << QPointF(500, 3300);
    QTest::newRow("a short batch is only stored")
        << QVector<int> {5, 9} << QVector<int> {5, 9} << Batches {{0, {0x0101}}} << QVector<QPointF> {}
        << QVector<QPointF> {} << QPointF(500, 3300);
    // Row 0 is address 9 and row 1 is address 5. The second batch reaches the last row and draws
    // both, and 510 times 0.98 is 499.8, which is cut to 499.
    QTest::newRow("split batches")
        << QVector<int> {9, 5} << QVector<int> {5, 9} << Batches {{0, {0x0101}}, {1, {0x0302}}}
        << QVector<QPointF> {{5, 520}, {9, 510}} << QVector<QPointF> {{5, 530}, {9, 510}}
        << QPointF(499, 2091);
}

void TestPlotTabs::irBatches()
{
    QFETCH(QVector<int>, rows);
    QFETCH(QVector<int>, irSensors);
    QFETCH(Batches, batches);
    QFETCH(QVector<QPointF>, drops);
    QFETCH(QVector<QPointF>, excesses);
    QFETCH(QPointF, yRange);

    IrOutVoltageViewer tab;
    setSensorRows(client(), rows, irSensors);
    emit client().datasetChanged();
    send(&LantrelClient::sensorIrVoltage, batches);
    QCOMPARE(points(&tab, QStringLiteral("blue")), drops);
    QCOMPARE(points(&tab, QStringLiteral("green")), excesses);
    QCOMPARE(axisRange(&tab, QwtPlot::yLeft), yRange);
}

void TestPlotTabs::irThresholdLines()
{
    IrOutVoltageViewer tab;
    // The red band lines sit the threshold (400 by default) either side of the black line at 1650.
    QCOMPARE(lineLevels(&tab, QStringLiteral("red")), (QVector<double> {1250, 2050}));
    QCOMPARE(lineLevels(&tab, QStringLiteral("black")), QVector<double> {1650});

    // A typed value goes up to the next 10 mV when editing ends.
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    auto *threshold = child<QSpinBox>(&tab, "edtRefUK");
    threshold->setFocus();
    threshold->selectAll();
    // Typing alone does not move the lines; only Return, which ends the edit, applies the value.
    QTest::keyClicks(threshold, QStringLiteral("415"));
    QCOMPARE(lineLevels(&tab, QStringLiteral("red")), (QVector<double> {1250, 2050}));
    QTest::keyClick(threshold, Qt::Key_Return);
    // 415 rounds up to 420, so the band becomes 1650 minus and plus 420.
    QCOMPARE(threshold->value(), 420);
    QCOMPARE(lineLevels(&tab, QStringLiteral("red")), (QVector<double> {1230, 2070}));
    QCOMPARE(appSettings->value("IrOutVoltageViewer/Threshold").toInt(), 420);

    // Steps move the value, not the lines, until it is applied.
    QTest::keyClick(threshold, Qt::Key_Up);
    // Up steps by 10 without applying the new value.
    QCOMPARE(threshold->value(), 430);
    QCOMPARE(lineLevels(&tab, QStringLiteral("red")), (QVector<double> {1230, 2070}));
    QTest::mouseClick(child<QPushButton>(&tab, "btnResetRefUK"), Qt::LeftButton);
    // Reset restores 400 and applies it at once.
    QCOMPARE(threshold->value(), 400);
    QCOMPARE(lineLevels(&tab, QStringLiteral("red")), (QVector<double> {1250, 2050}));
}

// ---------------------------------------------------------------------------
// What every plot tab shows belongs to one link and one configuration

void TestPlotTabs::plotsFollowLinkAndConfiguration_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("kept");

    // A reconnect or a new configuration clears the drawn points; losing the link alone keeps
    // them.
    for (const char *tab : {"amplitude", "supply", "infrared"}) {
        QTest::addRow("%s, reconnect", tab) << tab << "reconnect" << false;
        QTest::addRow("%s, new configuration", tab) << tab << "configuration" << false;
        QTest::addRow("%s, link lost", tab) << tab << "disconnect" << true;
    }
}

void TestPlotTabs::plotsFollowLinkAndConfiguration()
{
    QFETCH(QString, tab);
    QFETCH(QString, event);
    QFETCH(bool, kept);

    setSensorRows(client(), {1, 2}, {1, 2});
    pretendOnline(client());
    std::unique_ptr<QWidget> widget;
    // Supply and infrared draw their main points in green, while the amplitude tab uses light
    // green.
    QString colour = QStringLiteral("green");
    if (tab == QLatin1String("amplitude")) {
        auto *amplitude = new AccelerationViewer;
        widget.reset(amplitude);
        amplitude->startTask();
        // The amplitude tab draws only while its task runs, so the task is started before the
        // samples and stopped after them.
        emit client().sensorSamples(0, {5, 6});
        // Stopped, as when the tab is left before the change.
        amplitude->stopTask();
        colour = QStringLiteral("lightgreen");
    } else if (tab == QLatin1String("supply")) {
        widget.reset(new SupplyVoltageViewer);
        emit client().modulesSupplyVoltage(0, {12000, 12100});
        // The empty batch at index 500 makes the supply tab draw the two stored voltages.
        emit client().modulesSupplyVoltage(500, {});
    } else {
        widget.reset(new IrOutVoltageViewer);
        emit client().sensorIrVoltage(0, {0x2A64, 0x2A64});
    }
    const QVector<QPointF> before = points(widget.get(), colour);
    // Two points prove the tab drew something that the event could clear.
    QCOMPARE(before.size(), 2);

    if (event == QLatin1String("reconnect")) {
        emit client().deviceDisconnected();
        // A reconnect is a disconnect followed by a new connection.
        emit client().deviceConnected(ClientConnection());
    } else if (event == QLatin1String("configuration")) {
        // Sending the same rows again with the configuration signal still counts as a new
        // configuration.
        setSensorRows(client(), {1, 2}, {1, 2});
        emit client().datasetChanged();
    } else {
        emit client().deviceDisconnected();
    }
    QCOMPARE(points(widget.get(), colour), kept ? before : QVector<QPointF>());
}

// The automatic range keeps both lines of the threshold band on the scale.
void TestPlotTabs::irRangeFollowsThreshold()
{
    IrOutVoltageViewer tab;
    setSensorRows(client(), {3}, {3});
    emit client().datasetChanged();
    emit client().sensorIrVoltage(0, {0x5A6E}); // 1600 and 1400 mV
    // 1225 is 1250 times 0.98 from the lower band line, and 2091 is 2050 times 1.02 from the upper
    // one; both lie outside the levels 1400 and 1600.
    QCOMPARE(axisRange(&tab, QwtPlot::yLeft), QPointF(1225, 2091));

    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    auto *threshold = child<QSpinBox>(&tab, "edtRefUK");
    threshold->setFocus();
    threshold->selectAll();
    QTest::keyClicks(threshold, QStringLiteral("1600"));
    QTest::keyClick(threshold, Qt::Key_Return);
    QCOMPARE(lineLevels(&tab, QStringLiteral("red")), (QVector<double> {50, 3250}));
    // A threshold of 1600 moves the lines to 50 and 3250, and the range follows them to 49 and
    // 3315.
    QCOMPARE(axisRange(&tab, QwtPlot::yLeft), QPointF(49, 3315));

    // With no levels yet the default range widens to the band as well.
    emit client().datasetChanged();
    // The configuration signal clears the levels, and the default range of 500 to 3300 widens down
    // to the band line at 50.
    QCOMPARE(axisRange(&tab, QwtPlot::yLeft), QPointF(50, 3300));
}

void TestPlotTabs::closedWithFocusInSpinBox_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("spinBox");
    QTest::newRow("amplitude threshold") << "amplitude" << "edtRefAcc";
    QTest::newRow("infrared threshold") << "infrared" << "edtRefUK";
    QTest::newRow("supply upper limit") << "supply" << "edtValueMax";
    QTest::newRow("infrared address") << "infrared" << "edtAddrMin";
}

// The spin box's editing ends while the tab is torn down: the tab's slots
// must not run on a half-destroyed tab.
void TestPlotTabs::closedWithFocusInSpinBox()
{
    QFETCH(QString, tab);
    QFETCH(QString, spinBox);

    std::unique_ptr<QWidget> widget;
    if (tab == QLatin1String("amplitude"))
        widget.reset(new AccelerationViewer);
    else if (tab == QLatin1String("supply"))
        widget.reset(new SupplyVoltageViewer);
    else
        widget.reset(new IrOutVoltageViewer);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    // Focus goes only to a widget in the active window.
    QApplication::setActiveWindow(widget.get());
    auto *spin = widget->findChild<QSpinBox *>(spinBox);
    QVERIFY(spin);
    // A disabled spin box cannot take focus, and some of these spin boxes start disabled.
    spin->setEnabled(true);
    spin->setFocus();
    // Focus arrives through the event loop, so the check is retried until it holds.
    QTRY_VERIFY(spin->hasFocus());
    // Destroying the tab while the spin box has focus ends its editing during teardown; the test
    // passes when this does not crash.
    widget.reset();
}

// ---------------------------------------------------------------------------
// Trackers

void TestPlotTabs::trackers()
{
    // QtTest runs slots in declaration order and this is the last slot, so the Russian default
    // locale, with its decimal comma, does not reach any other test.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    AccelerationViewer amplitude;
    SupplyVoltageViewer supply;
    IrOutVoltageViewer ir;
    // The casts give the braced list one element type so that the range-for can deduce it.
    for (QWidget *tab : {static_cast<QWidget *>(&amplitude), static_cast<QWidget *>(&supply),
                         static_cast<QWidget *>(&ir)}) {
        // Each tab gets a real size and is exposed before its tracker is read.
        tab->resize(700, 450);
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab));
    }
    // No sensors yet: no tracker text.
    QCOMPARE(trackerText(&amplitude, 5), QString());

    // Addresses 5 and 3 are rows 0 and 1, and only 5 is an infrared sensor. The amplitude batch
    // stops short of the last row and draws nothing, yet the tracker still shows the stored 100
    // for address 5.
    setSensorRows(client(), {5, 3}, {5});
    emit client().datasetChanged();
    emit client().sensorSamples(0, {100});
    emit client().sensorIrVoltage(0, {0x2A64});
    // Index 2 is address 3, so the supply reading of 24.5 V appears under address 3.
    emit client().modulesSupplyVoltage(2, {24500});
    QCOMPARE(trackerText(&amplitude, 5), QStringLiteral("Адрес: 5\nАмплитуда: 100"));
    QCOMPARE(trackerText(&amplitude, 3), QStringLiteral("Адрес: 3"));
    // Address 4 has no sensor, so its tracker shows only the address.
    QCOMPARE(trackerText(&amplitude, 4), QStringLiteral("Адрес: 4"));
    QCOMPARE(trackerText(&ir, 5), QStringLiteral("Адрес: 5\nПревышение: 920 мВ.\nПонижение: 1500 мВ."));
    QCOMPARE(trackerText(&ir, 3), QStringLiteral("Адрес: 3"));
    QCOMPARE(trackerText(&supply, 3), QStringLiteral("Адрес: 3\nНапряжение: 24,500 В."));
    QCOMPARE(trackerText(&supply, 4), QStringLiteral("Адрес: 4"));
}

QTEST_MAIN(TestPlotTabs)
#include "tst_plottabs.moc"
