/*
 * Plots two infrared output levels per sensor address, as a drop curve and an excess curve,
 * between two threshold lines set symmetrically around a fixed centre level, with one black line
 * at that centre. The constructor builds the curves and markers, reads the stored axis limits and
 * threshold, and only then connects the controls. Level batches from the client arrive in
 * onSensorIrVoltage, which decodes each value into m_levels keyed by line address. Once a batch
 * reaches the end of the sensor table, replot redraws both curves and, in automatic mode, fits the
 * Y scale. The picker reads the same map to show the levels under the cursor.
 */
#include "iroutvoltageviewer.h"
#include "ui_iroutvoltageviewer.h"

#include <QSettings>
#include <QSignalBlocker>

#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_symbol.h>

#include "appcontext.h"
#include "appglobals.h"
#include "lantrelclient.h"
#include "lantrelprotocol.h"
#include "sensorrows.h"

namespace {
// Default Y axis limits in millivolts, used when none are stored and as the scale when no levels
// have arrived yet.
const int DefaultMinY = 500;
const int DefaultMaxY = 3300;
// Threshold in millivolts on either side of CentreLevel: the default 400 puts the red lines at
// 1250 and 2050.
const int DefaultThreshold = 400;
const int CentreLevel = 1650;

// Each call attaches a new curve to the plot, which then draws it; the caller keeps the pointer to
// feed it samples.
QwtPlotCurve *makeLevelCurve(const char *colour, QwtPlot *plot)
{
    const QColor c(colour);
    auto *curve = new QwtPlotCurve(QString());
    curve->setStyle(QwtPlotCurve::Lines);
    curve->setPen(c, 0, Qt::SolidLine);
    curve->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, QBrush(c), QPen(QColor("black")), QSize(4, 4)));
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->attach(plot);
    return curve;
}

// A dashed horizontal line across the whole plot; its height is set later through setYValue.
QwtPlotMarker *makeLevelLine(Qt::GlobalColor colour, QwtPlot *plot)
{
    auto *marker = new QwtPlotMarker(QString());
    marker->setLineStyle(QwtPlotMarker::HLine);
    marker->setLinePen(QColor(colour), 0, Qt::DashLine);
    marker->attach(plot);
    return marker;
}

// One level byte in millivolts.
quint16 levelMv(int code)
{
    // Level codes count 10 mV steps above 500 mV: code 115 gives 115 * 10 + 500 = 1650 mV, and the
    // largest byte, 255, gives 3050 mV.
    return quint16(code * 10 + 500);
}

bool hasLevels(const IrVoltagePoint &p)
{
    // Only points for SECT_ACCI devices with both levels received are drawn; 0xFFFF in either
    // field marks a level not yet set.
    return p.deviceType == LantrelProtocol::SECT_ACCI && p.drop != 0xFFFF && p.excess != 0xFFFF;
}
} // namespace

// The picker keeps a pointer to the viewer's map rather than a copy, so the tracker shows the
// levels current at that moment; the map must outlive the picker.
IrOutVoltagePicker::IrOutVoltagePicker(QWidget *canvas, const QMap<quint16, IrVoltagePoint> *levels)
    : PlotTabPicker(canvas)
    , m_levels(levels)
{
}

bool IrOutVoltagePicker::hasData() const
{
    return !m_levels->isEmpty();
}

QString IrOutVoltagePicker::valueLines(quint16 address) const
{
    // An address not in the map yields a default-built point; each level line is added only when
    // its field is not 0xFFFF, excess before drop.
    const IrVoltagePoint p = m_levels->value(address);
    QString lines;
    if (p.excess != 0xFFFF)
        lines += QStringLiteral("\nПревышение: %1 мВ.").arg(p.excess);
    if (p.drop != 0xFFFF)
        lines += QStringLiteral("\nПонижение: %1 мВ.").arg(p.drop);
    return lines;
}

IrOutVoltageViewer::IrOutVoltageViewer(QWidget *parent, Qt::WindowFlags flags)
    : SensorPlotTab(QStringLiteral("IrOutVoltageViewer"), parent, flags)
    , ui(new Ui::IrOutVoltageViewer)
{
    ui->setupUi(this);
    setUpPlot(formControlsWithMinY(ui), QStringLiteral("Напряжение, мВ."), QStringLiteral("Адрес датчика"));
    setMeasurementButtons(ui->btnStartMeasurement, ui->btnStopMeasurement);

    m_dropCurve = makeLevelCurve("blue", ui->plot);
    m_excessCurve = makeLevelCurve("green", ui->plot);
    m_upperMarker = makeLevelLine(Qt::red, ui->plot);
    m_lowerMarker = makeLevelLine(Qt::red, ui->plot);
    // The centre line is never moved again, so its pointer is not kept.
    makeLevelLine(Qt::black, ui->plot)->setYValue(CentreLevel);

    setUpPicker(new IrOutVoltagePicker(ui->plot->canvas(), &m_levels));

    connectClient();
    if (LantrelClient *client = appClient())
        connect(client, &LantrelClient::sensorIrVoltage, this, &IrOutVoltageViewer::onSensorIrVoltage);

    // Limits and threshold are loaded before the threshold's valueChanged slot is connected, so a
    // stored value is not rounded on load.
    readAxisSettings(DefaultMinY, DefaultMaxY);
    ui->edtRefUK->setValue(appSettings->value(settingsKey(QStringLiteral("Threshold")), DefaultThreshold).toInt());

    // The loaded limits and threshold are applied once here; setRefUK places the band lines, so a
    // replot in automatic mode already sees them.
    followSensorTable();
    setAxisXLimit();
    setRefUK();
    setAxisYLimit();

    connectAxisControls();
    connect(ui->edtRefUK, QOverload<int>::of(&QSpinBox::valueChanged), this, &IrOutVoltageViewer::onRefUkValueChanged);
    connect(ui->edtRefUK, &QSpinBox::editingFinished, this, &IrOutVoltageViewer::setRefUK);
    connect(ui->btnSetRefUK, &QPushButton::clicked, this, &IrOutVoltageViewer::setRefUK);
    connect(ui->btnResetRefUK, &QPushButton::clicked, this, &IrOutVoltageViewer::resetRefUK);
    connect(ui->btnStartMeasurement, &QPushButton::clicked, this, &IrOutVoltageViewer::startTask);
    connect(ui->btnStopMeasurement, &QPushButton::clicked, this, &IrOutVoltageViewer::stopTask);
}

IrOutVoltageViewer::~IrOutVoltageViewer()
{
    // Child widgets are disconnected from this object before the form is deleted, so signals they
    // emit while being torn down reach none of this class's slots.
    disconnectControls();
    delete ui;
}

void IrOutVoltageViewer::startTask()
{
    LantrelClient *client = appClient();
    // The same rule that enables the start button decides here, so a click while that rule says no
    // does nothing.
    if (!client || !measurementButtons(isConnected(), m_hasData, isLineOn(), m_running).start)
        return;
    // The client is switched into voltage measurement mode; m_running then feeds the button state.
    client->setVoltageMeasurementMode(true);
    m_running = true;
    updateButtons();
}

void IrOutVoltageViewer::stopTask()
{
    LantrelClient *client = appClient();
    if (!client || !measurementButtons(isConnected(), m_hasData, isLineOn(), m_running).stop)
        return;
    client->setVoltageMeasurementMode(false);
    m_running = false;
    updateButtons();
}

void IrOutVoltageViewer::rebuildPoints(const QVector<SensorModuleRecord> &rows)
{
    // Every level already received is dropped; each new point carries only its device type, its
    // levels keeping IrVoltagePoint's defaults until a batch fills them. A duplicate line address
    // keeps the last row's type.
    m_levels.clear();
    for (const SensorModuleRecord &r : rows) {
        IrVoltagePoint p;
        p.deviceType = r.deviceType;
        m_levels.insert(r.lineAddress, p);
    }
}

void IrOutVoltageViewer::onSensorIrVoltage(ushort first_idx, QVector<quint16> voltage_array)
{
    const LantrelClient *client = appClient();
    if (!client)
        return;
    // Only a batch that reaches the end of the occupied rows triggers a redraw, so a table sent in
    // several batches is drawn once, after its last one.
    const bool complete = forEachSensorValue(
        *client, first_idx, voltage_array, [this](quint16 address, quint16 value) {
            const auto it = m_levels.find(address);
            // Addresses not in the map and points of other device types are skipped; their values
            // are lost.
            if (it == m_levels.end() || it->deviceType != LantrelProtocol::SECT_ACCI)
                return;
            // Low byte is the drop level, high byte the excess: value 0x7384 gives drop code 0x84
            // = 132, that is 1820 mV, and excess code 0x73 = 115, that is 1650 mV.
            it->drop = levelMv(value & 0xFF);
            it->excess = levelMv(value >> 8);
        });
    if (complete)
        replot();
}

void IrOutVoltageViewer::replot()
{
    QVector<QPointF> drops;
    QVector<QPointF> excesses;
    // Start values that any drawn level replaces: 0xFFFF is above every level, as a byte code
    // gives at most 3050 mV.
    int lowest = 0xFFFF;
    int highest = 0;
    for (auto it = m_levels.cbegin(); it != m_levels.cend(); ++it) {
        if (!hasLevels(*it))
            continue;
        drops.append(QPointF(it.key(), it->drop));
        excesses.append(QPointF(it.key(), it->excess));
        // The range covers every level drawn, whichever curve it is on.
        lowest = qMin(lowest, int(qMin(it->drop, it->excess)));
        highest = qMax(highest, int(qMax(it->drop, it->excess)));
    }
    if (isAutoY()) {
        // The threshold band is part of the picture: both of its lines stay on the scale.
        const int bandLow = int(m_lowerMarker->yValue());
        const int bandHigh = int(m_upperMarker->yValue());
        if (drops.isEmpty())
            setAutoYScale(qMin(DefaultMinY, bandLow), qMax(DefaultMaxY, bandHigh));
        else
            setAutoYScale(int(qMin(lowest, bandLow) * 0.98), int(qMax(highest, bandHigh) * 1.02));
    }
    m_dropCurve->setSamples(drops);
    m_excessCurve->setSamples(excesses);
    ui->plot->replot();
}

void IrOutVoltageViewer::onRefUkValueChanged(int val)
{
    // The threshold goes in steps of 10 mV: a value between is raised.
    if (val % 10 == 0)
        return;
    const QSignalBlocker blocker(ui->edtRefUK);
    // A value between steps is raised to the next multiple of 10, 405 becoming 410; the blocker
    // keeps this setValue from calling the slot again.
    ui->edtRefUK->setValue(val - val % 10 + 10);
}

void IrOutVoltageViewer::setRefUK()
{
    const int threshold = ui->edtRefUK->value();
    // With threshold 400 the lines go to 2050 and 1250.
    m_upperMarker->setYValue(CentreLevel + threshold);
    m_lowerMarker->setYValue(CentreLevel - threshold);
    writeSetting(QStringLiteral("Threshold"), threshold);
    // In automatic mode the full replot refits the Y scale to the moved band; otherwise only the
    // lines need redrawing.
    if (isAutoY())
        replot();
    else
        ui->plot->replot();
}

void IrOutVoltageViewer::resetRefUK()
{
    {
        // Signals are silenced only while the value is set; the braces end the blocker before
        // setRefUK moves the lines and stores the value.
        const QSignalBlocker blocker(ui->edtRefUK);
        ui->edtRefUK->setValue(DefaultThreshold);
    }
    setRefUK();
}
