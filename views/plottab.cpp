/*
 * Shared plumbing for plot tabs that chart one value per sensor address: a plot, address and value
 * spin boxes, an automatic Y switch and their buttons, handed over once through setUpPlot. Axis
 * limits are read from and written to the tab's settings group, put in order so that a reversed
 * pair still makes a valid scale. A ClientLineState object reports link and line changes, which
 * clear data or call the tab's line hook before the buttons are refreshed. PlotTabPicker shows the
 * address under a dragged vertical line, together with lines the tab supplies for that address.
 */
#include "plottab.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>

#include "appglobals.h"
#include "clientlinestate.h"

namespace {
// Tick step of an axis: every value on a short range, the library's choice otherwise.
double tickStep(int lo, int hi)
{
    // A range spanning ten or fewer integers, 1..5 say, gets a tick per integer; a step of 0 lets
    // Qwt pick for ranges like 1..500.
    return hi - lo <= 9 ? 1 : 0;
}
} // namespace

PlotTab::PlotTab(const QString &settingsGroup, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_group(settingsGroup)
{
}

void PlotTab::setUpPlot(const Controls &controls, const QString &yTitle, const QString &xTitle)
{
    // Every later method reads these controls, so this call must come first.
    m_controls = controls;
    QwtPlot *p = m_controls.plot;
    // Redraws happen only on explicit replot calls, so several changes show up in one repaint.
    p->setAutoReplot(false);
    p->canvas()->setCursor(Qt::ArrowCursor);

    QwtText title {QString()};
    QFont font = title.font();
    // Titles get 10 point text and axis labels 8 point: the font copy is changed after the title
    // has taken its own.
    font.setPointSize(10);
    title.setFont(font);
    font.setPointSize(8);
    title.setText(yTitle);
    p->setAxisAutoScale(QwtPlot::yLeft, false);
    p->setAxisAutoScale(QwtPlot::yLeft, true);
    p->setAxisTitle(QwtPlot::yLeft, title);
    p->setAxisFont(QwtPlot::yLeft, font);
    title.setText(xTitle);
    p->setAxisTitle(QwtPlot::xBottom, title);
    p->setAxisFont(QwtPlot::xBottom, font);
    // The X axis is set only by setAxisXLimit, with no minor ticks between addresses.
    p->setAxisAutoScale(QwtPlot::xBottom, false);
    p->setAxisMaxMinor(QwtPlot::xBottom, 0);

    auto *grid = new QwtPlotGrid;
    // Only horizontal grid lines are drawn.
    grid->enableX(false);
    grid->enableXMin(false);
    grid->setPen(Qt::black, 0, Qt::DotLine);
    grid->attach(p);
}

void PlotTab::setUpPicker(QwtPlotPicker *picker)
{
    // The caller passes a picker built on the plot canvas; only its rubber band pen is set here.
    picker->setRubberBandPen(QPen(Qt::DashLine));
}

void PlotTab::connectClient()
{
    // Until this runs, isConnected and isLineOn report false.
    m_clientState = new ClientLineState(this);
    connect(m_clientState, &ClientLineState::connectionChanged, this, [this] {
        // The values of the old link belong to it; a lost link keeps them on screen.
        if (isConnected())
            clearData();
        updateButtons();
    });
    connect(m_clientState, &ClientLineState::lineStateChanged, this, [this] {
        // The tab's own reaction runs first, so the buttons see its result.
        onLineStateChanged();
        updateButtons();
    });
}

bool PlotTab::isConnected() const
{
    return m_clientState && m_clientState->isConnected();
}

bool PlotTab::isLineOn() const
{
    return m_clientState && m_clientState->isLineOn();
}

void PlotTab::readAxisSettings(int defaultMinY, int defaultMaxY)
{
    m_defaultMinY = defaultMinY;
    m_defaultMaxY = defaultMaxY;
    // sync first, so values written through other settings objects are seen.
    appSettings->sync();
    appSettings->beginGroup(m_group);
    m_controls.addrMin->setValue(appSettings->value(QStringLiteral("MinX"), 1).toInt());
    m_controls.addrMax->setValue(appSettings->value(QStringLiteral("MaxX"), 500).toInt());
    m_controls.autoY->setChecked(appSettings->value(QStringLiteral("AutoY"), true).toBool());
    // valueMin may be null, for tabs whose Y axis always starts at 0.
    if (m_controls.valueMin)
        m_controls.valueMin->setValue(appSettings->value(QStringLiteral("MinY"), defaultMinY).toInt());
    m_controls.valueMax->setValue(appSettings->value(QStringLiteral("MaxY"), defaultMaxY).toInt());
    appSettings->endGroup();

    // Until "Авто" is first toggled only the spin boxes follow it.
    const bool manual = !m_controls.autoY->isChecked();
    if (m_controls.valueMin)
        m_controls.valueMin->setEnabled(manual);
    m_controls.valueMax->setEnabled(manual);
}

void PlotTab::connectAxisControls()
{
    connect(m_controls.setAxisX, &QPushButton::clicked, this, &PlotTab::setAxisXLimit);
    connect(m_controls.resetAxisX, &QPushButton::clicked, this, &PlotTab::resetAxisXLimit);
    connect(m_controls.setAxisY, &QPushButton::clicked, this, &PlotTab::setAxisYLimit);
    connect(m_controls.resetAxisY, &QPushButton::clicked, this, &PlotTab::resetAxisYLimit);
    connect(m_controls.addrMin, &QSpinBox::editingFinished, this, &PlotTab::setAxisXLimit);
    connect(m_controls.addrMax, &QSpinBox::editingFinished, this, &PlotTab::setAxisXLimit);
    if (m_controls.valueMin)
        connect(m_controls.valueMin, &QSpinBox::editingFinished, this, &PlotTab::setAxisYLimit);
    connect(m_controls.valueMax, &QSpinBox::editingFinished, this, &PlotTab::setAxisYLimit);
    connect(m_controls.autoY, &QCheckBox::toggled, this, &PlotTab::changeAutoY);
}

void PlotTab::disconnectControls()
{
    // Every child widget, not only the axis controls, loses its connections to this tab.
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *child : children)
        child->disconnect(this);
}

void PlotTab::writeSetting(const QString &key, const QVariant &value)
{
    // Stored under settingsKey(key), the same key subclasses read with, so a value written here
    // comes back to them.
    appSettings->setValue(settingsKey(key), value);
}

void PlotTab::setAddressRange(int lo, int hi)
{
    // Both spin boxes take the same range, so either can hold either end.
    m_controls.addrMin->setRange(lo, hi);
    m_controls.addrMax->setRange(lo, hi);
}

bool PlotTab::isAutoY() const
{
    return m_controls.autoY->isChecked();
}

void PlotTab::setAutoYScale(double lo, double hi)
{
    // Step 0 leaves the tick spacing to Qwt.
    plot()->setAxisScale(QwtPlot::yLeft, lo, hi, 0);
}

void PlotTab::setAxisXLimit()
{
    // A reversed pair is put in order: min 40 and max 10 give 10..40; the ordered pair is what
    // gets stored, while the spin boxes keep what was typed.
    const int lo = qMin(m_controls.addrMin->value(), m_controls.addrMax->value());
    const int hi = qMax(m_controls.addrMin->value(), m_controls.addrMax->value());
    // One address alone would make an empty scale: it stands in the middle.
    const double margin = lo == hi ? 0.5 : 0.0;
    // Both at 7 give 6.5..7.5, with one tick at 7.
    plot()->setAxisScale(QwtPlot::xBottom, lo - margin, hi + margin, tickStep(lo, hi));
    plot()->replot();
    writeSetting(QStringLiteral("MinX"), lo);
    writeSetting(QStringLiteral("MaxX"), hi);
}

void PlotTab::resetAxisXLimit()
{
    m_controls.addrMin->setValue(defaultMinX());
    m_controls.addrMax->setValue(defaultMaxX());
    setAxisXLimit();
}

void PlotTab::setAxisYLimit()
{
    const int hiValue = m_controls.valueMax->value();
    if (!m_controls.valueMin) {
        // Without a minimum box the axis runs from 0 to the maximum, with Qwt's tick step.
        plot()->setAxisScale(QwtPlot::yLeft, 0, hiValue, 0);
        plot()->replot();
        writeSetting(QStringLiteral("MaxY"), hiValue);
        return;
    }
    const int lo = qMin(m_controls.valueMin->value(), hiValue);
    const int hi = qMax(m_controls.valueMin->value(), hiValue);
    plot()->setAxisScale(QwtPlot::yLeft, lo, hi, tickStep(lo, hi));
    plot()->replot();
    writeSetting(QStringLiteral("MinY"), lo);
    writeSetting(QStringLiteral("MaxY"), hi);
}

void PlotTab::resetAxisYLimit()
{
    if (m_controls.valueMin)
        m_controls.valueMin->setValue(m_defaultMinY);
    m_controls.valueMax->setValue(m_defaultMaxY);
    setAxisYLimit();
}

void PlotTab::changeAutoY(bool yes)
{
    QList<QWidget *> widgets = m_controls.yLabels;
    // valueMin and entries of yLabels may be null, hence the check in the loop.
    widgets << m_controls.valueMin << m_controls.valueMax << m_controls.setAxisY << m_controls.resetAxisY;
    for (QWidget *w : qAsConst(widgets)) {
        if (w)
            w->setEnabled(!yes);
    }
    writeSetting(QStringLiteral("AutoY"), yes);
    // Switching on hands the scale to the tab; switching off reapplies the manual limits at once.
    if (yes)
        onAutoYSwitchedOn();
    else
        setAxisYLimit();
}

// ---------------------------------------------------------------------------

PlotTabPicker::PlotTabPicker(QWidget *canvas)
    : QwtPlotPicker(canvas)
{
    // A press starts picking, dragging moves the point and release ends it; the vertical line and
    // tracker show only while that lasts.
    setStateMachine(new QwtPickerDragPointMachine);
    setRubberBand(QwtPicker::VLineRubberBand);
    setTrackerMode(QwtPicker::ActiveOnly);
}

QwtText PlotTabPicker::trackerTextF(const QPointF &pos) const
{
    QwtText text;
    // An empty text draws no tracker, so nothing shows before the first data.
    if (!hasData())
        return text;
    // The cursor's x is rounded to the nearest address and held to 0..0xFFFF: 41.6 reads as 42, -3
    // as 0.
    const auto address = quint16(qBound(0, qRound(pos.x()), 0xFFFF));
    text.setText(QStringLiteral("Адрес: %1").arg(address) + valueLines(address));
    text.setRenderFlags(Qt::AlignLeft | Qt::AlignTop);
    // Readable over the curves and grid.
    text.setBackgroundBrush(QColor(255, 255, 255, 210));
    return text;
}
