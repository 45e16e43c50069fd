/*
 * Records a history of sensor samples for each sensor and shows it in a filtered table, one chart
 * row per sensor drawn by a delegate, with address range and value scale limits kept in settings.
 * Recording runs from startTask to stopTask. While it runs, onSensorSamples maps each batch from
 * the client to sensor addresses and stores each value with the module's state flags of that
 * moment. A reload of the configuration clears the history only when the set of sensors, by
 * address and serial number, has changed. historyButtons decides which buttons are enabled, and
 * exportSamples writes the history to a CSV file.
 */
#include "sensorsampleshistoryviewer.h"
#include "ui_sensorsampleshistoryviewer.h"

#include <QHeaderView>
#include <QSettings>

#include "appcontext.h"
#include "appglobals.h"
#include "clientlinestate.h"
#include "lantrelclient.h"
#include "linemodulesmodel.h"
#include "samplescsv.h"
#include "savefilename.h"
#include "sampleshistorydelegate.h"
#include "sensorrows.h"
#include "sensorsampleshistorymodel.h"
#include "uiseams.h"

namespace {
// Default top of the value scale the charts are drawn against.
const int DefaultMaxAcc = 8200;
const QString MinAddrKey = QStringLiteral("SensorsHistoryViewer/MinAddr");
const QString MaxAddrKey = QStringLiteral("SensorsHistoryViewer/MaxAddr");
const QString MaxAccKey = QStringLiteral("SensorsHistoryViewer/MaxAcc");
} // namespace

HistoryButtons historyButtons(bool connected, bool lineOn, bool running, bool hasRows)
{
    HistoryButtons b;
    // Starting needs a link with the line on, and not a recording already running.
    b.start = connected && lineOn && !running;
    // A recording is stopped and exported whatever the link.
    b.stop = running;
    // Export is offered only when rows exist and recording is stopped.
    b.exportHistory = !running && hasRows;
    return b;
}

SensorSamplesHistoryViewer::SensorSamplesHistoryViewer(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , ui(new Ui::SensorSamplesHistoryViewer)
{
    ui->setupUi(this);

    m_history = new SensorSamplesHistoryModel(this);
    auto *filter = new SensorHistoryFilterModel(this);
    filter->setSourceModel(m_history);
    // The view shows the filter over the history model; setSensorsLimit later reaches the filter
    // through the view's model.
    ui->tableView->setModel(filter);
    auto *delegate = new SamplesHistoryDelegate(this);
    connect(this, &SensorSamplesHistoryViewer::valuesLimitChanged, delegate, &SamplesHistoryDelegate::setValueLimit);
    // Column 1 holds the charts; the delegate takes each new value limit through
    // valuesLimitChanged.
    ui->tableView->setItemDelegateForColumn(1, delegate);
    QHeaderView *columns = ui->tableView->horizontalHeader();
    // The address column and the header are hidden; each sensor row is a fixed 100 pixels high.
    columns->setSectionHidden(0, true);
    columns->setSectionResizeMode(1, QHeaderView::Stretch);
    columns->hide();
    QHeaderView *rows = ui->tableView->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(100);
    // Row changes refresh the buttons, since export depends on the history having rows.
    connect(m_history, &QAbstractItemModel::rowsInserted, this, &SensorSamplesHistoryViewer::updateButtons);
    connect(m_history, &QAbstractItemModel::rowsRemoved, this, &SensorSamplesHistoryViewer::updateButtons);

    m_clientState = new ClientLineState(this);
    connect(m_clientState, &ClientLineState::connectionChanged, this, &SensorSamplesHistoryViewer::updateButtons);
    connect(m_clientState, &ClientLineState::lineStateChanged, this, [this] {
        // A line switched off ends the recording; a lost link alone does not.
        if (m_running && !m_clientState->isLineOn())
            stopTask();
        updateButtons();
    });
    if (LantrelClient *client = appClient()) {
        connect(client, &LantrelClient::datasetChanged, this, &SensorSamplesHistoryViewer::onDatasetChanged);
        connect(client, &LantrelClient::sensorSamples, this, &SensorSamplesHistoryViewer::onSensorSamples);
    }

    // The stored limits are applied before the buttons and spin boxes are connected.
    appSettings->sync();
    ui->edtAddrMin->setValue(appSettings->value(MinAddrKey, 1).toInt());
    ui->edtAddrMax->setValue(appSettings->value(MaxAddrKey, 500).toInt());
    ui->edtValueMax->setValue(appSettings->value(MaxAccKey, DefaultMaxAcc).toInt());
    setSensorsLimit();
    setValuesLimit();
    updateButtons();

    connect(ui->btnSetSensorsLimit, &QPushButton::clicked, this, &SensorSamplesHistoryViewer::setSensorsLimit);
    connect(ui->edtAddrMin, &QSpinBox::editingFinished, this, &SensorSamplesHistoryViewer::setSensorsLimit);
    connect(ui->edtAddrMax, &QSpinBox::editingFinished, this, &SensorSamplesHistoryViewer::setSensorsLimit);
    connect(ui->btnResetSensorsLimit, &QPushButton::clicked, this, &SensorSamplesHistoryViewer::resetSensorsLimit);
    connect(ui->btnSetValuesLimit, &QPushButton::clicked, this, &SensorSamplesHistoryViewer::setValuesLimit);
    connect(ui->edtValueMax, &QSpinBox::editingFinished, this, &SensorSamplesHistoryViewer::setValuesLimit);
    connect(ui->btnResetValuesLimit, &QPushButton::clicked, this, &SensorSamplesHistoryViewer::resetValuesLimit);
    connect(ui->btnStartSampling, &QPushButton::clicked, this, &SensorSamplesHistoryViewer::startTask);
    connect(ui->btnStopSampling, &QPushButton::clicked, this, &SensorSamplesHistoryViewer::stopTask);
    connect(ui->btnExport, &QPushButton::clicked, this, &SensorSamplesHistoryViewer::exportSamples);
}

SensorSamplesHistoryViewer::~SensorSamplesHistoryViewer()
{
    delete ui;
}

void SensorSamplesHistoryViewer::updateButtons()
{
    const HistoryButtons b = historyButtons(m_clientState->isConnected(), m_clientState->isLineOn(), m_running,
                                            m_history->rowCount() > 0);
    ui->btnStartSampling->setEnabled(b.start);
    ui->btnStopSampling->setEnabled(b.stop);
    ui->btnExport->setEnabled(b.exportHistory);
}

// Recording starts whatever the link.
void SensorSamplesHistoryViewer::startTask()
{
    if (m_running)
        return;
    m_running = true;
    // Each new recording starts from empty samples and snapshots the sensor set it belongs to.
    m_history->clearSamples();
    m_recordedSensors = sensorSet();
    updateButtons();
}

void SensorSamplesHistoryViewer::resumeTask()
{
    // A history that already holds samples is kept: resuming starts a fresh recording only when
    // there is nothing to lose.
    if (!hasSamples())
        startTask();
}

bool SensorSamplesHistoryViewer::hasSamples() const
{
    // Rows can exist with no samples, so the row count alone doesn't tell.
    for (const SensorHistory &row : m_history->history()) {
        if (!row.samples.isEmpty())
            return true;
    }
    return false;
}

QVector<QPair<quint16, quint32>> SensorSamplesHistoryViewer::sensorSet() const
{
    // Pairs of line address and serial number, in table order; empty without a client.
    QVector<QPair<quint16, quint32>> set;
    if (const LantrelClient *client = appClient()) {
        for (const SensorModuleRecord &rec : occupiedSensorRows(*client->sensorsConfigModel()))
            set.append({rec.lineAddress, rec.serialNumber});
    }
    return set;
}

// A read of the same configuration (after a lost link, say) keeps the
// history; other modules make it meaningless.
void SensorSamplesHistoryViewer::onDatasetChanged()
{
    // A read that left records out tells nothing about which sensors are there.
    if (LantrelClient *client = appClient(); client && !client->datasetComplete())
        return;
    const QVector<QPair<quint16, quint32>> current = sensorSet();
    // The same sensors in the same order keep the history.
    if (current == m_recordedSensors)
        return;
    m_recordedSensors = current;
    // Any other set clears the history; a running recording goes on into the cleared model.
    m_history->clear();
}

void SensorSamplesHistoryViewer::stopTask()
{
    if (!m_running)
        return;
    m_running = false;
    updateButtons();
}

void SensorSamplesHistoryViewer::onSensorSamples(ushort first_idx, QVector<quint16> acc_array)
{
    const LantrelClient *client = appClient();
    // Batches outside a recording, or without a client, are ignored.
    if (!m_running || !client)
        return;
    const LineModulesModel *lines = client->lineModulesModel();
    // One repaint for the whole batch.
    setUpdatesEnabled(false);
    forEachSensorValue(*client, first_idx, acc_array, [&](quint16 address, quint16 value) {
        // Each sample carries the module's state flags, looked up by address when it arrives;
        // whether the batch reached the table's end is not used here.
        m_history->addSample(address, SensorSample {lines->moduleAt(address).stateFlags, value});
    });
    setUpdatesEnabled(true);
}

void SensorSamplesHistoryViewer::setSensorsLimit()
{
    const int lo = qMin(ui->edtAddrMin->value(), ui->edtAddrMax->value());
    const int hi = qMax(ui->edtAddrMin->value(), ui->edtAddrMax->value());
    appSettings->setValue(MinAddrKey, lo);
    appSettings->setValue(MaxAddrKey, hi);
    // The ordered range is stored and given to the filter, so a reversed pair still shows rows.
    if (auto *filter = qobject_cast<SensorHistoryFilterModel *>(ui->tableView->model()))
        filter->setRange(quint16(lo), quint16(hi));
}

void SensorSamplesHistoryViewer::resetSensorsLimit()
{
    ui->edtAddrMin->setValue(1);
    ui->edtAddrMax->setValue(500);
    setSensorsLimit();
}

void SensorSamplesHistoryViewer::setValuesLimit()
{
    // The limit goes to settings and, through the signal, to the chart delegate.
    const auto limit = ushort(ui->edtValueMax->value());
    appSettings->setValue(MaxAccKey, limit);
    emit valuesLimitChanged(limit);
    // The charts are drawn again at the new scale.
    ui->tableView->viewport()->update();
}

void SensorSamplesHistoryViewer::resetValuesLimit()
{
    ui->edtValueMax->setValue(DefaultMaxAcc);
    setValuesLimit();
}

void SensorSamplesHistoryViewer::exportSamples()
{
    const QString fileName = chooseSaveFileName(
        this, windowTitle(), QStringLiteral("Экспорт истории данных виброканала в файл"), configFileFolder(),
        QStringLiteral("CSV файлы (*.csv)"), QStringLiteral(".csv"),
        QFileDialog::DontResolveSymlinks | QFileDialog::DontUseCustomDirectoryIcons);
    // An empty name means the dialog was cancelled.
    if (fileName.isEmpty())
        return;
    QString error;
    if (!saveSamplesCsv(fileName, m_history->history(), &error)) {
        UiSeams::messageBox(this, QMessageBox::Critical, windowTitle(),
                            QStringLiteral("Ошибка создания файла данных. ") + error, QMessageBox::Ok);
        return;
    }
    // The folder is remembered only after a successful write.
    rememberConfigFileFolder(fileName);
}
