// Reading the configuration into the models, writing it back, and the
// configuration files.

#include "lantrelclient.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QLocale>
#include <QSaveFile>
#include <QSet>

#include <cstring>

#include "configurationformat.h"
#include "configurationmanager.h"
#include "controllerconfigmodel.h"
#include "lantreldriver.h"
#include "devicetables.h"
#include "interactiontext.h"
#include "iomodulesconfigmodel.h"
#include "regularfile.h"
#include "linemodulesmodel.h"
#include "processingconfigmodel.h"
#include "relaymodulesconfigmodel.h"
#include "scpmodulesconfigmodel.h"
#include "sensorsconfigmodel.h"
#include "systemerrortext.h"
#include "texthelpers.h"

using namespace LantrelProtocol;

namespace {
// Row limits of each table, taken from the models. The on…Config handlers stop at the first
// incoming record whose index reaches its limit, and the writers send exactly this many records to
// the controller.
constexpr int SensorRows = SensorsConfigModel::RowCount;
constexpr int IoRows = IoModulesConfigModel::RowCount;
constexpr int ScpRows = ScpModulesConfigModel::RowCount;
// The relay module table has four slots. relayModulesRecords always builds one record for each
// slot, used or not, and the relay answers are cut off at this index.
constexpr int RelaySlots = 4;
constexpr int ProcessingRows = ProcessingConfigModel::RowCount;
// Upper bound on interaction records. Records the source counters place beyond it are neither
// shown nor written. In the by-source layout they are what heldRecordsQuestion counts as lost.
constexpr int InteractionRows = InteractionsConfigModel::MaxInteractions;
// The addressing mode's scratch record arrives as sensor index 500.
constexpr int AddressModeScratchIndex = 500;

// Turns a threshold in millivolts into volts, with two decimals in the user's locale. For example,
// 1250 becomes "1.25", or "1,25" where the locale uses a decimal comma.
QString voltsText(quint16 millivolts)
{
    return QLocale().toString(millivolts / 1000.0, 'f', 2);
}

// Paths in messages are shown with the platform's own separators.
QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A record counts as empty only when its executor type, function and reference are all zero. Empty
// records are not kept as held records, are not counted as lost, and are not moved past the end of
// the sources.
bool isEmptyRecord(const Control_Relay_t &r)
{
    return r.DeviceType == 0 && r.DestFunc == 0 && r.DestRef == 0;
}

// "запись 5 таблицы взаимодействий", "записи 5–9, 12 таблицы взаимодействий"
// for records numbered from 0.
QString recordsText(const QList<quint16> &records, const QString &table)
{
    // Collects the 1-based record numbers into runs of consecutive values. The input must be in
    // ascending order; QMap keys and the replaced list both are. For example, {4,5,6,7,8,11} gives
    // "5–9, 12" with the plural word, and a single record takes the singular word.
    QStringList runs;
    for (int i = 0; i < records.size();) {
        int j = i;
        // Extends the run while the next record is exactly one more than the current one. A
        // duplicate or a backward step starts a new run.
        while (j + 1 < records.size() && records.at(j + 1) == records.at(j) + 1)
            ++j;
        // Records are numbered from 0 internally and from 1 in the text.
        runs << (i == j ? QString::number(records.at(i) + 1)
                        : QStringLiteral("%1–%2").arg(records.at(i) + 1).arg(records.at(j) + 1));
        i = j + 1;
    }
    return QStringLiteral("%1 %2 таблицы %3")
        .arg(records.size() == 1 ? QStringLiteral("запись") : QStringLiteral("записи"), runs.join(QStringLiteral(", ")),
             table);
}
}

// Maps a read part to the table name the configuration file format uses. The controller and line
// parts are settings, not tables, so they get an empty name. The numbers passed to
// ConfigFile::tableName do not follow the order of the parts: relay modules are 5 and processing
// is 4.
QString LantrelClient::partTableName(int part)
{
    switch (ReadPart(part)) {
    case ControllerPart:
    case LinePart:
        return QString();
    case SensorsPart: return ConfigFile::tableName(1);
    case IoModulesPart: return ConfigFile::tableName(2);
    case ScpModulesPart: return ConfigFile::tableName(3);
    case RelayModulesPart: return ConfigFile::tableName(5);
    case ProcessingPart: return ConfigFile::tableName(4);
    case InteractionsPart: return ConfigFile::tableName(6);
    }
    // Every enumerator returns above, so a part value outside the enum is undefined behaviour
    // here.
    Q_UNREACHABLE();
}

// Returns the refusal text that startWholeWrite ends its task with. The text is empty when the
// last read got every step or the target is the document. A file save is therefore never refused
// here; maySaveIncompleteRead asks the user instead.
QString LantrelClient::incompleteDatasetWords() const
{
    if (m_datasetComplete || toDocument())
        return QString();
    return QStringLiteral("Ошибка передачи конфигурации в ЦУ-Л. Конфигурация ИОП прочитана не полностью: "
                          "повторите чтение конфигурации из ЦУ-Л или загрузите её из файла");
}

// ---------------------------------------------------------------------------
// Reading

void LantrelClient::clearTableModels(bool keepRelayModules)
{
    // The change counter goes up each time the tables are cleared, whether by a read, a module
    // read or an import.
    ++m_modelChanges;
    // The interaction sources are derived from the sensor and I/O rows that are about to be
    // emptied. Invalidating the cache makes the next interactions page rebuild it from the new
    // rows.
    clearSourcesCache();
    // The records held outside the tables belong to the configuration being replaced. Keeping them
    // would write them into the next one.
    m_heldInteractions.clear();
    m_heldSources.clear();
    m_heldAfterCounts.clear();
    m_heldBySource = false;
    // The line module table is rebuilt from the module rows as they arrive, through
    // registerLineModule.
    m_lineModulesModel->clear(0);
    m_sensorsModel->clear();
    m_ioModulesModel->clear();
    m_scpModulesModel->clear();
    // The modules read does not ask for the relay modules, so it keeps them. Clearing them would
    // leave the table empty until the next whole read.
    if (!keepRelayModules) {
        m_relayModulesModel->clear();
        // The baseline is taken right after clearing. writeRelayModulesConfig compares against it
        // to decide whether the relay count has to be corrected; onRelayModuleConfig replaces it
        // once the relay records arrive.
        m_relayModulesAsHeld = relayModulesRecords();
    }
    m_processingModel->clear();
    m_interactionsModel->clear();
}

void LantrelClient::readConfiguration()
{
    // Without a driver there is no controller to read from, so the call does nothing and no task
    // is created.
    if (!m_driver)
        return;
    // Never on top of a running task: after it, as the re-read that is due.
    if (m_task || !m_waiting.isEmpty()) {
        // rereadConfiguration queues a task that checks for unsent edits when it opens. A read
        // requested during another task therefore never discards them without asking.
        rereadConfiguration();
        return;
    }
    const TaskPtr task = newTask(ClientTask::Read, QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л..."),
                                 ClientTask::Merges);
    // The task body runs only when admit opens the task, which may be after the running task ends.
    task->open = [this]() { startWholeRead(); };
    admit(task);
}

void LantrelClient::startWholeRead()
{
    // The fill is started before the models are cleared. The false argument marks a whole fill,
    // unlike the modules read, which keeps the controller settings.
    beginModelFill(false);
    ++m_wholeReadsStarted;
    // A read from the controller replaces any loaded file, so the file's marks of unsent work are
    // dropped.
    forgetFile();
    clearTableModels(false);
    m_controllerModel->forgetSettings();
    // The dataset stays incomplete until the read finishes. A write requested in between is
    // refused through incompleteDatasetWords.
    m_datasetComplete = false;
    m_missingSteps.clear();
    // Whatever file was imported before, the controller's own identity and
    // settings stay its own.
    m_keepIdentity = true;
    // Seven parts are read. beginRead gets the number of paged steps, not the number of parts:
    // each table contributes one step per page, as tableSteps splits it.
    const QVector<int> parts = {ControllerPart,   SensorsPart,    IoModulesPart,   ScpModulesPart,
                                RelayModulesPart, ProcessingPart, InteractionsPart};
    const QVector<ReadStep> plan = readPlan(parts);
    beginRead(QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л..."), quint16(plan.size()), plan);
    // Requests are issued in the same order as the plan, so answers and plan steps line up part by
    // part.
    for (int part : parts)
        invokeRead(part);
}

void LantrelClient::rereadConfiguration()
{
    if (!m_driver)
        return;
    const TaskPtr task = newTask(ClientTask::Read, QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л..."),
                                 ClientTask::Merges);
    task->open = [this]() {
        // Never over unsent work the user has not agreed to lose: the
        // windows ask first.
        if ((hasUnsentEdits() && m_editSerial != m_dropAcceptedSerial) || fileUnsent()) {
            // m_changeTold makes the change signal fire once. A whole write to the controller
            // clears it again in startWholeWrite's finish callback.
            if (!m_changeTold) {
                m_changeTold = true;
                emit controllerConfigurationChanged();
            }
            endTask(m_task, ClientTask::NotDone);
            return;
        }
        startWholeRead();
    };
    admit(task);
}

void LantrelClient::importConfiguration()
{
    const TaskPtr task = newTask(ClientTask::FileLoad, QStringLiteral("Загрузка конфигурации ИОП из файла..."),
                                 ClientTask::Refused, QStringLiteral("Загрузка конфигурации ИОП из файла не выполнена"));
    task->open = [this]() { startImport(); };
    admit(task);
}

// The import reads the tables from m_document instead of the driver. The document answers through
// the same on…Config handlers, and those see sender() == m_document.
void LantrelClient::startImport()
{
    beginModelFill(false);
    clearTableModels(false);
    m_missingSteps.clear();
    // The ties are told that the document was replaced before any record arrives, so the records
    // that follow are taken as the new document's.
    m_ties.documentReplaced();
    // The imported configuration is not the one the controller holds, and
    // is unsent work until a write gives it a controller, loaded offline or
    // while connected.
    m_task->importWhileConnected = !m_driver.isNull();
    m_picture.fileLoaded();
    // Every part of the file's settings counts as unsent until a write takes them to a controller.
    m_fileSettingsUnsent = FileSettingsParts;
    // The step count is fixed at seven, one for each slot invoked below. The document sends each
    // table in one step, so no paging plan is passed.
    beginRead(QStringLiteral("Загрузка конфигурации ИОП из файла..."), 7);
    for (const char *slot : {"getControllerConfig", "getSensorsConfig", "getIoModulesConfig",
                             "getScpModulesConfig", "getRelayModulesConfig", "getProcessingConfig",
                             "getInteractionsConfig"}) {
        // The calls are queued, so the answers arrive after startImport returns, through the event
        // loop, in this slot order.
        QMetaObject::invokeMethod(m_document, slot, Qt::QueuedConnection);
    }
}

// A modules read without a driver is silently skipped, as readConfiguration is.
void LantrelClient::readLineModulesConfig()
{
    if (!m_driver)
        return;
    // After a module search's command it follows at once as its next step;
    // on its own it waits for nothing that runs.
    const TaskPtr task = newTask(ClientTask::Read, QStringLiteral("Чтение конфигурации модулей из ЦУ-Л..."),
                                 ClientTask::Refused);
    // The refusal text names the task that blocks the read and asks the user to repeat the module
    // search afterwards.
    task->refusalWords = QStringLiteral("Чтение конфигурации модулей невозможно: %1. "
                                        "Повторите поиск модулей после её завершения")
                             .arg(taskRunsText());
    task->open = [this]() { startModulesRead(); };
    admit(task);
}

void LantrelClient::startModulesRead()
{
    // The controller settings and relay modules stay as they are, and so
    // does the mark of their unsent edits.
    beginModelFill(true);
    // Passing true keeps the relay modules table and its baseline. This plan does not read relay
    // modules.
    clearTableModels(true);
    // The tables are the controller's from now on, a file's settings stay.
    m_picture.fileTablesLeft();
    m_datasetComplete = false;
    m_missingSteps.clear();
    // No controller or relay modules part is read here. The line part comes last, so it follows
    // the module tables in the plan and in the requests.
    const QVector<int> parts = {SensorsPart, IoModulesPart, ScpModulesPart, ProcessingPart, InteractionsPart, LinePart};
    const QVector<ReadStep> plan = readPlan(parts);
    beginRead(QStringLiteral("Чтение конфигурации модулей из ЦУ-Л..."), quint16(plan.size()), plan);
    for (int part : parts)
        invokeRead(part);
}

void LantrelClient::onControllerConfig(QByteArray block_id, Konfig_Device_t dev_cfg,
                                       ETH_konf_t net_cfg, Konfig_Line_t line_cfg)
{
    // Only the controller's own answers update the picture of what the controller holds and the
    // module counts the driver reported. Settings that come from the document change neither.
    if (sender() != m_document) {
        m_picture.lineHeld(line_cfg);
        m_driverCounts = ModuleCounts::of(line_cfg);
    }
    // heldBlockId keeps the raw identifier bytes that are no text. writeControllerConfig sends
    // them back unchanged instead of re-encoding the text.
    QString blockId = blockIdToString(block_id);
    QByteArray heldBlockId = undecodedBlockId(block_id);
    // m_keepIdentity is set for a whole read from the controller. When it is cleared and a
    // document is imported, the reachability fields below come from the model rather than from the
    // file.
    if (!m_keepIdentity) {
        // A file of another controller imported while connected: what makes
        // the connected controller reachable stays as it is.
        const ControllerConfigModel &held = *m_controllerModel;
        blockId = held.blockId;
        heldBlockId = held.heldBlockId;
        dev_cfg.LineAddr = held.deviceConfig.LineAddr;
        dev_cfg.CfgLoop = held.deviceConfig.CfgLoop;
        net_cfg = held.networkConfig;
        // Only the line mode is kept from the line settings; the rest of the file's line settings
        // are taken.
        line_cfg.LineMode = held.lineConfig.LineMode;
    }
    m_controllerModel->setConfig(blockId, dev_cfg, net_cfg, line_cfg, heldBlockId);
    // The line settings are emitted as stored, so listeners see the kept line mode in the
    // identity-keeping case.
    emit lineConfigChanged(line_cfg);
}

void LantrelClient::registerLineModule(ushort line_addr, uint serial_no, uchar dev_type, ushort table_idx)
{
    // Line addresses run from 1 to the line table's row count. Address 0, or one past the table,
    // registers nothing.
    if (line_addr < 1 || line_addr > LineModulesModel::RowCount)
        return;
    LineModuleRecord row;
    row.lineAddress = line_addr;
    row.serialNumber = serial_no;
    row.serialNumberText = serialNumberToString(serial_no);
    row.deviceType = dev_type;
    row.typeName = deviceTypeNames.value(dev_type);
    row.tableIndex = table_idx;
    // Both loops start in mode 3. An I/O module's real modes replace these through setLoopModes in
    // onIoModuleConfig; other module kinds keep them.
    row.loop1Mode = 3;
    row.loop2Mode = 3;
    m_lineModulesModel->setModule(row);
}

template <typename Record>
bool LantrelClient::answerForNoModels(TableTies::Table table, ushort first, const QVector<Record> &records)
{
    // Returns true when the records must not touch the models. A read done for a write collects
    // them in the task, and an answer arriving with no task, or for a task that does not fill
    // models, is dropped. Answers from the document, or with no sender, always go to the models.
    const QObject *from = sender();
    // The document answers its own reads; a test may hand records in directly.
    if (!from || from == m_document)
        return false;
    ClientTask *t = m_task.get();
    if (t && t->readsForWrite) {
        for (int i = 0; i < records.size(); ++i)
            t->recordsRead.take(table, first + i, TableTies::record(records.at(i)));
        return true;
    }
    // An answer of a read whose task ended before it came (a window gave up
    // waiting for it) is no read of the models.
    return !t || !t->fillsModels;
}

void LantrelClient::onSensorConfig(ushort first_idx, QVector<Konfig_Section_t> cfg)
{
    if (first_idx == AddressModeScratchIndex) {
        // A search by serial number ends here; in the addressing mode no
        // task waits for the module. The step goes first: a window may start
        // its next task on foundLineModule.
        if (taskWaitingFor(ClientTask::FoundAnswer))
            takeAnswer(true);
        // An empty answer ends the search step without naming any module.
        if (!cfg.isEmpty())
            emit foundLineModule(cfg.first().LineAddr, cfg.first().SerialNo, cfg.first().DeviceType);
        return;
    }
    if (answerForNoModels(TableTies::Sensors, first_idx, cfg))
        return;
    // The ties record which side the rows came from: the document on an import, otherwise the
    // controller.
    const TableTies::Target heldTarget = sender() == m_document ? TableTies::Document : TableTies::Controller;
    for (int i = 0; i < cfg.size(); ++i) {
        const int idx = first_idx + i;
        // Records past the table's end are ignored, and so are any after them in the same page.
        if (idx >= SensorRows)
            break;
        const Konfig_Section_t &r = cfg[i];
        m_ties.heldSensor(heldTarget, idx, r);
        // Device type 0 marks an empty slot. Only used slots enter the line table, with the sensor
        // row as their table index.
        if (r.DeviceType != 0)
            registerLineModule(r.LineAddr, r.SerialNo, r.DeviceType, quint16(idx));
        SensorModuleRecord row;
        row.lineAddress = r.LineAddr;
        row.serialNumber = r.SerialNo;
        row.serialNumberText = serialNumberToString(r.SerialNo);
        row.deviceType = r.DeviceType;
        row.deviceTypeName = deviceTypeNames.value(r.DeviceType);
        row.range = r.Range;
        row.lowPassFilter = r.LPF;
        row.highPassFilter = r.HPF;
        row.adaptiveFilter = r.DAF;
        row.irThreshold = r.ThrIR;
        row.irExceedCount = r.NExcIR;
        // The rule is derived, not stored: any nonzero RuleJP means rule 1 with RuleJP as the wait
        // time, and 0 means rule 0 with wait 0. writeSensorsConfig writes only waitTime back into
        // RuleJP.
        row.rule = r.RuleJP != 0 ? 1 : 0;
        row.waitTime = r.RuleJP;
        row.refCount = r.RefCount;
        m_sensorsModel->setModule(quint16(idx), row);
    }
}

void LantrelClient::onIoModuleConfig(ushort first_idx, QVector<Konfig_MVV_t> cfg)
{
    if (answerForNoModels(TableTies::IoModules, first_idx, cfg))
        return;
    const TableTies::Target heldTarget = sender() == m_document ? TableTies::Document : TableTies::Controller;
    for (int i = 0; i < cfg.size(); ++i) {
        const int idx = first_idx + i;
        if (idx >= IoRows)
            break;
        const Konfig_MVV_t &r = cfg[i];
        m_ties.heldIoModule(heldTarget, idx, r);
        if (r.DeviceType != 0)
            registerLineModule(r.LineAddr, r.SerialNo, r.DeviceType, quint16(idx));
        IoModuleRecord row;
        row.lineAddress = r.LineAddr;
        row.serialNumber = r.SerialNo;
        row.serialNumberText = serialNumberToString(r.SerialNo);
        row.deviceType = r.DeviceType;
        row.deviceTypeName = deviceTypeNames.value(r.DeviceType);
        // The whole CfgIO byte is kept and written back as it is. The fields below are decoded
        // from it for display: bit 1 is the relay contact, bits 4–5 the loop 1 mode and bits 6–7
        // the loop 2 mode. For example, CfgIO 0xA2 gives contact 1, loop 1 mode 2 and loop 2 mode
        // 2.
        row.config = r.CfgIO;
        row.relayContact = (r.CfgIO >> 1) & 1;
        row.loop1Mode = (r.CfgIO >> 4) & 3;
        row.loop2Mode = (r.CfgIO >> 6) & 3;
        row.relayTime = r.TSign;
        row.loop1RefCount = r.RefCountL1;
        row.loop2RefCount = r.RefCountL2;
        m_ioModulesModel->setModule(quint16(idx), row);
        // An empty slot may still carry a stale address: it names no module.
        if (r.DeviceType != 0)
            m_lineModulesModel->setLoopModes(r.LineAddr, row.loop1Mode, row.loop2Mode);
    }
}

void LantrelClient::onScpModuleConfig(ushort first_idx, QVector<Konfig_MKZ_t> cfg)
{
    // Same filtering as the other tables. The thresholds arrive in millivolts and are shown in
    // volts through voltsText.
    if (answerForNoModels(TableTies::ScpModules, first_idx, cfg))
        return;
    for (int i = 0; i < cfg.size(); ++i) {
        const int idx = first_idx + i;
        if (idx >= ScpRows)
            break;
        const Konfig_MKZ_t &r = cfg[i];
        // The ties record the side inline here, rather than through a local as the other handlers
        // do.
        m_ties.heldScpModule(sender() == m_document ? TableTies::Document : TableTies::Controller, idx, r);
        if (r.DeviceType != 0)
            registerLineModule(r.LineAddr, r.SerialNo, r.DeviceType, quint16(idx));
        ScpModuleRecord row;
        row.lineAddress = r.LineAddr;
        row.serialNumber = r.SerialNo;
        row.serialNumberText = serialNumberToString(r.SerialNo);
        row.deviceType = r.DeviceType;
        row.deviceTypeName = deviceTypeNames.value(r.DeviceType);
        row.thrMin = r.ThrMin;
        row.thrMinText = voltsText(r.ThrMin);
        row.thrOff = r.ThrOff;
        row.thrOffText = voltsText(r.ThrOff);
        row.thrOn = r.ThrOn;
        row.thrOnText = voltsText(r.ThrOn);
        m_scpModulesModel->setModule(quint16(idx), row);
    }
}

void LantrelClient::onRelayModuleConfig(ushort first_idx, QVector<Konfig_Modul_t> cfg)
{
    // When the answer belongs to a read for a write, the relay records are additionally kept by
    // slot, up to four. The write can then leave the relay modules as the controller holds them.
    if (answerForNoModels(TableTies::RelayModules, first_idx, cfg)) {
        // The relay modules a write leaves as the controller holds them.
        if (m_task && m_task->readsForWrite) {
            for (int i = 0; i < cfg.size() && first_idx + i < RelaySlots; ++i)
                m_task->relayModulesRead.insert(quint16(first_idx + i), cfg[i]);
        }
        return;
    }
    // For the models, each slot is recorded in the ties and shown only if it holds a module; see
    // showRelayModule.
    const TableTies::Target heldTarget = sender() == m_document ? TableTies::Document : TableTies::Controller;
    for (int i = 0; i < cfg.size(); ++i) {
        const int idx = first_idx + i;
        if (idx >= RelaySlots)
            break;
        m_ties.heldRelayModule(heldTarget, idx, cfg[i]);
        showRelayModule(quint16(idx), cfg[i]);
    }
    // The baseline is taken after the whole page is shown, so it reflects exactly what was read.
    // Slots not shown become zero records in it.
    m_relayModulesAsHeld = relayModulesRecords();
}

void LantrelClient::showRelayModule(quint16 slot, const Konfig_Modul_t &r)
{
    // A slot with no IP address is not put in the model. relayModulesRecords then writes an
    // all-zero record for it.
    if (r.IPAddr == 0)
        return;
    RelayModuleRecord row;
    row.configIndex = slot;
    // QHostAddress reads the 32-bit value as an IPv4 address in host byte order.
    row.ipAddress = QHostAddress(quint32(r.IPAddr)).toString();
    row.config = r;
    m_relayModulesModel->setModule(row);
}

void LantrelClient::onProcessingConfig(ushort first_idx, QVector<Konfig_Proc_t> cfg)
{
    if (answerForNoModels(TableTies::Processing, first_idx, cfg))
        return;
    const TableTies::Target heldTarget = sender() == m_document ? TableTies::Document : TableTies::Controller;
    for (int i = 0; i < cfg.size(); ++i) {
        const int idx = first_idx + i;
        if (idx >= ProcessingRows)
            break;
        m_ties.heldRule(heldTarget, idx, cfg[i]);
        ProcessingRuleRecord rule;
        // The line address comes from the sensor row with the same index. It is only right once
        // that sensor page has been stored, and both plans and the import put sensors before
        // processing.
        rule.lineAddress = m_sensorsModel->moduleAt(quint16(idx)).lineAddress;
        rule.config = cfg[i];
        m_processingModel->setRule(quint16(idx), rule);
    }
}

void LantrelClient::clearSourcesCache()
{
    // Clearing only marks the cache invalid. The next interactions page rebuilds it with
    // buildSourcesCache.
    m_sourcesCache.clear();
    m_sourcesCacheValid = false;
}

void LantrelClient::buildSourcesCache()
{
    // The interactions of a module follow those of the modules before it;
    // where a failed step left module records out, the sources of all later
    // interactions are unknown, and they are left out rather than given to
    // the wrong modules. After an empty row that has used rows after it the
    // rows are not shown either: the tables are packed, and nothing tells
    // whether the controller still uses the rows after it. Their records are
    // kept with them by their counters all the same (holdFrom).
    m_sourcesCache.clear();
    // The cache counts as valid even when the build stops early. The flags set below tell the
    // interactions handler how far the result can be trusted.
    m_sourcesCacheValid = true;
    m_sourcesGapPart = -1;
    m_sourcesUnread = false;
    // A table row is in use when its device type is nonzero.
    const auto sensorUsed = [this](int row) { return m_sensorsModel->moduleAt(quint16(row)).deviceType != 0; };
    const auto ioUsed = [this](int row) { return m_ioModulesModel->moduleAt(quint16(row)).deviceType != 0; };
    // Tells whether any row after the given one is in use. An empty row followed by used rows is a
    // gap; an empty row with nothing after it ends the table.
    const auto usedAfter = [](int row, int rows, const std::function<bool(int)> &used) {
        for (int later = row + 1; later < rows; ++later) {
            if (used(later))
                return true;
        }
        return false;
    };
    // The sources from the empty row on, in table order, each with room for
    // the records its counter gives it.
    const auto holdFrom = [this](int part, int gapRow) {
        m_sourcesGapPart = part;
        m_sourcesGapRow = gapRow;
        if (m_heldBySource)
            return;
        QVector<HeldSource> held;
        const auto hold = [&held](quint8 kind, quint16 address, quint8 loop, int count) {
            if (count > 0)
                held.append({packInteractionSource(kind, address, loop), QVector<Control_Relay_t>(count)});
        };
        // If the gap lies in the I/O table, the sensor loop starts at SensorRows and holds no
        // sensors. If it lies in the sensor table, the I/O loop starts at row 0 and holds every
        // I/O module.
        for (int row = part == SensorsPart ? gapRow : SensorRows; row < SensorRows; ++row) {
            if (recordMissing(SensorsPart, row)) {
                m_sourcesUnread = true;
                // A missing record leaves m_heldBySource unset and m_heldSources unchanged, so
                // records past the placed ones are not distributed by source.
                return;
            }
            const SensorModuleRecord s = m_sensorsModel->moduleAt(quint16(row));
            if (s.deviceType != 0)
                hold(SensorModuleSource, s.lineAddress, 0, s.refCount);
        }
        for (int row = part == IoModulesPart ? gapRow : 0; row < IoRows; ++row) {
            if (recordMissing(IoModulesPart, row)) {
                m_sourcesUnread = true;
                return;
            }
            const IoModuleRecord io = m_ioModulesModel->moduleAt(quint16(row));
            if (io.deviceType == 0)
                continue;
            // Each I/O module has two sources, loop 1 then loop 2, in that order. The main loop
            // and heldLayout use the same order.
            hold(IoLoopSource, io.lineAddress, 1, io.loop1RefCount);
            hold(IoLoopSource, io.lineAddress, 2, io.loop2RefCount);
        }
        m_heldSources = held;
        m_heldBySource = true;
    };
    // Builds one cache entry for each interaction record, in table order: each sensor's refCount
    // copies, then each I/O module's loop 1 and loop 2 counts. For example, a sensor at address 3
    // with refCount 2, followed by an I/O module at address 7 with counts 1 and 2, gives [S3, S3,
    // IO7/1, IO7/2, IO7/2] for interaction records 0–4.
    for (int row = 0; row < SensorRows; ++row) {
        if (recordMissing(SensorsPart, row)) {
            m_sourcesUnread = true;
            return;
        }
        const SensorModuleRecord s = m_sensorsModel->moduleAt(quint16(row));
        if (s.deviceType == 0) {
            if (usedAfter(row, SensorRows, sensorUsed)) {
                holdFrom(SensorsPart, row);
                return;
            }
            // A trailing empty sensor row ends the sensor table, and the sources continue with the
            // I/O table.
            break;
        }
        for (int k = 0; k < s.refCount; ++k)
            m_sourcesCache.append(packInteractionSource(SensorModuleSource, s.lineAddress, 0));
    }
    for (int row = 0; row < IoRows; ++row) {
        if (recordMissing(IoModulesPart, row)) {
            m_sourcesUnread = true;
            return;
        }
        const IoModuleRecord io = m_ioModulesModel->moduleAt(quint16(row));
        if (io.deviceType == 0) {
            if (usedAfter(row, IoRows, ioUsed)) {
                holdFrom(IoModulesPart, row);
                return;
            }
            break;
        }
        for (int k = 0; k < io.loop1RefCount; ++k)
            m_sourcesCache.append(packInteractionSource(IoLoopSource, io.lineAddress, 1));
        for (int k = 0; k < io.loop2RefCount; ++k)
            m_sourcesCache.append(packInteractionSource(IoLoopSource, io.lineAddress, 2));
    }
}

// Splits a table into the requests one step of a read or write covers. For example, with 100
// records and 32 per request, the steps start at 0, 32, 64 and 96 with counts 32, 32, 32 and 4.
// The controller and line parts are always one step.
QVector<LantrelClient::ReadStep> LantrelClient::tableSteps(int part, bool write)
{
    const TableLayout *table = nullptr;
    switch (ReadPart(part)) {
    case ControllerPart:
    case LinePart:
        return {ReadStep{part, 0, 1}};   // one request of settings
    case SensorsPart: table = &ConfigTables::sensors; break;
    case IoModulesPart: table = &ConfigTables::ioModules; break;
    case ScpModulesPart: table = &ConfigTables::scpModules; break;
    case RelayModulesPart: table = &ConfigTables::relayModules; break;
    case ProcessingPart: table = &ConfigTables::processing; break;
    case InteractionsPart: table = &ConfigTables::interactions; break;
    }
    // Reads and writes page differently: a write uses the table's perWrite() size.
    const int perRequest = write ? table->perWrite() : table->perRead;
    QVector<ReadStep> steps;
    for (int first = 0; first < table->records; first += perRequest)
        steps.append({part, first, qMin(perRequest, table->records - first)});
    return steps;
}

QVector<LantrelClient::ReadStep> LantrelClient::readPlan(const QVector<int> &parts)
{
    // The plan concatenates the steps part by part, in the order of the parts given. The callers
    // issue their requests in that same order.
    QVector<ReadStep> plan;
    for (int part : parts)
        plan += tableSteps(part, false);
    return plan;
}

void LantrelClient::invokeRead(int part)
{
    switch (ReadPart(part)) {
    // Each part maps to one driver slot. The driver pages the tables itself; the plan only mirrors
    // those pages.
    case ControllerPart: invokeDriver("getControllerConfig"); break;
    case LinePart: invokeDriver("getLineConfig"); break;
    case SensorsPart: invokeDriver("getSensorsConfig"); break;
    case IoModulesPart: invokeDriver("getIoModulesConfig"); break;
    case ScpModulesPart: invokeDriver("getScpModulesConfig"); break;
    case RelayModulesPart: invokeDriver("getRelayModulesConfig"); break;
    case ProcessingPart: invokeDriver("getProcessingConfig"); break;
    case InteractionsPart: invokeDriver("getInteractionsConfig"); break;
    }
}

bool LantrelClient::recordMissing(int part, int record) const
{
    // A record is missing when it falls in the half-open range [first, first + count) of a failed
    // step of its part. The search is linear over the failed steps.
    for (const ReadStep &step : m_missingSteps) {
        if (step.part == part && record >= step.first && record < step.first + step.count)
            return true;
    }
    return false;
}

QString LantrelClient::missingPartsText() const
{
    return stepsText(m_missingSteps);
}

QString LantrelClient::stepsText(const QVector<ReadStep> &steps)
{
    // Runs of failed pages of one table read as one range of records.
    QVector<ReadStep> runs;
    // Two steps merge only when they are adjacent in the list, of the same part and contiguous.
    // For example, Sensors (0, 32) followed by (32, 32) becomes one run of records 1–64.
    for (const ReadStep &step : steps) {
        if (!runs.isEmpty() && runs.last().part == step.part
            && runs.last().first + runs.last().count == step.first)
            runs.last().count += step.count;
        else
            runs.append(step);
    }
    QStringList parts;
    for (const ReadStep &run : runs) {
        // Settings parts are named by what they hold. Table runs are named by 1-based record
        // ranges and the table's file name.
        if (run.part == ControllerPart)
            parts << QStringLiteral("параметры ЦУ-Л");
        else if (run.part == LinePart)
            parts << QStringLiteral("параметры линии");
        else if (run.count == 1)
            parts << QStringLiteral("запись %1 таблицы %2").arg(run.first + 1).arg(partTableName(run.part));
        else
            parts << QStringLiteral("записи %1–%2 таблицы %3")
                         .arg(run.first + 1)
                         .arg(run.first + run.count)
                         .arg(partTableName(run.part));
    }
    return parts.join(QStringLiteral(", "));
}

void LantrelClient::onInteractionsConfig(ushort first_idx, QVector<Control_Relay_t> cfg)
{
    if (answerForNoModels(TableTies::Interactions, first_idx, cfg))
        return;
    const TableTies::Target heldTarget = sender() == m_document ? TableTies::Document : TableTies::Controller;
    // Every record in range is recorded in the ties, including the ones that are neither shown nor
    // held.
    for (int k = 0; k < cfg.size() && first_idx + k < InteractionRows; ++k)
        m_ties.heldInteraction(heldTarget, first_idx + k, cfg[k]);
    // The sources are built once per clearing, when the first interactions page arrives. The
    // module tables are read before the interactions in every plan.
    if (!m_sourcesCacheValid)
        buildSourcesCache();
    // placed is how many records have a known source, capped at the table's size. Records from
    // placed onward are either kept unshown or not read at all.
    const int placed = qMin(int(m_sourcesCache.size()), InteractionRows);

    // Records no source reaches are kept as they came, for the write; the
    // records of sources a failed step left unknown are not read at all.
    if (!m_sourcesUnread) {
        // The loop starts at the first index at or beyond placed. For example, with placed 10 and
        // a page of four records starting at 8, k starts at 2 and records 10 and 11 are kept if
        // they are not empty.
        for (int k = qMax(0, placed - int(first_idx)); k < cfg.size() && first_idx + k < InteractionRows; ++k) {
            if (!isEmptyRecord(cfg[k]))
                m_heldInteractions.insert(quint16(first_idx + k), cfg[k]);
        }
    }
    // Past an empty module row each source gets its records by its counter.
    if (m_heldBySource && !m_sourcesUnread) {
        // source and start carry over between records because offsets only grow within a page.
        // start is the offset at which the current held source's records begin.
        int source = 0;
        int start = 0;
        for (int k = qMax(0, placed - int(first_idx)); k < cfg.size() && first_idx + k < InteractionRows; ++k) {
            const int offset = first_idx + k - placed;
            // Walks forward past the held sources whose records end at or before this offset. For
            // example, with sources of 2 and 3 records, offset 6 moves past both, leaving start at
            // 5 and source at the end.
            while (source < m_heldSources.size() && offset >= start + m_heldSources.at(source).records.size())
                start += m_heldSources.at(source++).records.size();
            if (source < m_heldSources.size())
                m_heldSources[source].records[offset - start] = cfg[k];
            else if (!isEmptyRecord(cfg[k]))
                m_heldAfterCounts.insert(quint16(offset - start), cfg[k]);
        }
    }
    // A page that starts at or beyond the placed records adds no rows.
    if (cfg.isEmpty() || first_idx >= placed)
        return;

    // A page lost before this one leaves a gap: storing here would put the
    // records on the wrong rows.
    if (first_idx > m_interactionsModel->rowCount())
        return;

    // Every record of a source is a row, an empty one too: it is kept as a
    // record of an executor type no table holds.
    QVector<InteractionRecord> records;
    records.reserve(cfg.size());
    // Rows stop at placed. The remaining records of this page were handled above as held records.
    for (int k = 0; k < cfg.size() && first_idx + k < placed; ++k) {
        const int b = first_idx + k;

        const Control_Relay_t &r = cfg[k];
        quint8 srcType = 0;
        quint16 srcAddr = 0;
        quint8 srcLoop = 0;
        // The cache entry at the record's absolute index gives its source kind, line address and
        // loop.
        unpackInteractionSource(m_sourcesCache[b], srcType, srcAddr, srcLoop);

        InteractionRecord rec;
        rec.sourceKind = srcType;
        rec.sourceText = sourceTypeName(srcType, srcAddr);
        rec.sourceAddress = srcAddr;
        rec.sourceLoop = srcLoop;
        // executorOf fills in the executor fields and marks, from the raw record, whatever the
        // tables cannot resolve.
        records.append(executorOf(rec, r));
    }
    m_interactionsModel->updateInteractions(first_idx, records);
}

// The executor part of an interaction from its record. Every record is kept
// as the controller or the file holds it: an executor that is not in the
// tables, or of a type no table holds, is shown as its numbers and marked.
InteractionRecord LantrelClient::executorOf(InteractionRecord rec, const Control_Relay_t &r) const
{
    rec.executorType = r.DeviceType;
    rec.executorTypeText = deviceTypeNames.value(r.DeviceType);
    rec.function = r.DestFunc;
    // The marks are rebuilt from scratch, so a record passed through again loses the marks of its
    // earlier executor.
    rec.held = 0;

    bool timeKnown = false;
    quint8 relayTime = 0;
    if (r.DeviceType == SECT_MVV) {
        // An I/O executor's reference is its 1-based row in the I/O module table. It resolves only
        // when it is in 1..IoRows and that row holds a module.
        rec.executorNumber = r.DestRef;
        rec.relay = 0;
        const IoModuleRecord io = m_ioModulesModel->moduleAt(quint16(r.DestRef - 1));
        if (r.DestRef >= 1 && r.DestRef <= IoRows && io.deviceType != 0) {
            rec.executorAddressText = QString::number(io.lineAddress);
            relayTime = io.relayTime;
            timeKnown = true;
        } else {
            rec.executorAddressText = outOfRangeText(r.DestRef);
            rec.held |= InteractionRecord::HeldExecutor;
        }
    } else if (r.DeviceType == EXT_RELY) {
        // A relay executor packs the 1-based relay slot in the high byte and the relay number in
        // the low byte. For example, 0x0205 is slot index 1 with relay 5. interactionRecord packs
        // it back the same way.
        rec.executorNumber = quint16(r.DestRef >> 8);
        // The whole low byte: relay 32 does not fit in five bits.
        rec.relay = quint8(r.DestRef & 0xFF);
        const quint16 slot = quint16(rec.executorNumber - 1);
        if (rec.executorNumber >= 1 && m_relayModulesModel->indexOf(slot).isValid()) {
            const RelayModuleRecord relayModule = m_relayModulesModel->moduleByIndex(slot);
            rec.executorAddressText = relayModule.ipAddress;
            // A module with nonzero ExpMod has 32 relays, otherwise 16. A relay number outside the
            // module's range keeps the address but is marked HeldRelay and shows no time.
            const int relays = relayModule.config.ExpMod != 0 ? 32 : 16;
            if (rec.relay >= 1 && rec.relay <= relays) {
                relayTime = relayModule.config.Relays[rec.relay - 1].TSign;
                timeKnown = true;
            } else {
                rec.held |= InteractionRecord::HeldRelay;
            }
        } else {
            rec.executorAddressText = outOfRangeText(rec.executorNumber);
            rec.held |= InteractionRecord::HeldExecutor;
        }
    } else {
        // An unknown executor type shows its raw numbers: the type through outOfRangeText and the
        // reference as it is.
        rec.executorTypeText = outOfRangeText(r.DeviceType);
        rec.executorNumber = r.DestRef;
        rec.relay = 0;
        rec.executorAddressText = QString::number(r.DestRef);
        rec.held |= InteractionRecord::HeldExecutorType;
    }
    // A hold time belongs to an executor's relay: without one there is none to show.
    if (r.DestFunc == 255 && !timeKnown)
        rec.functionText = relayModeNames.value(255);
    else
        rec.functionText = interactionFunctionText(r.DestFunc, r.DeviceType, relayTime);
    return rec;
}

void LantrelClient::onRelayTimeChanged(uchar mod_type, ushort mod_idx, uchar relay_num, uchar time_value)
{
    // Rows are scanned from the top until the first row without a source, which is where the
    // table's rows end.
    for (int row = 0; row < InteractionRows; ++row) {
        InteractionRecord rec = m_interactionsModel->interactionAt(row);
        if (rec.sourceKind == NoInteractionSource)
            break;
        // mod_idx is 0-based while executorNumber is 1-based. Only rows with function 255 show a
        // relay's time.
        if (rec.executorType != mod_type || rec.executorNumber != mod_idx + 1
            || rec.relay != relay_num || rec.function != 255)
            continue;
        // Marked rows were never tied to a known relay time, so a time change does not rewrite
        // their text.
        if (rec.held != 0)
            continue;
        rec.functionText = interactionFunctionText(255, mod_type, time_value);
        m_interactionsModel->updateInteraction(quint16(row), rec);
    }
}

// The source is found in its own table: a line address may hold a module of
// another kind as well, whose row the line table names.
void LantrelClient::onInteractionDeleted(InteractionSource src_type, ushort src_addr, uchar src_child)
{
    const bool sensor = src_type == SensorModuleSource;
    // The line table's row for the address gives the table index that moduleRow uses for this
    // lookup.
    const int row = moduleRow(sensor ? SensorsPart : IoModulesPart, src_addr,
                              m_lineModulesModel->moduleAt(src_addr).tableIndex);
    // If no row of that kind is found, no counter changes.
    if (row < 0)
        return;
    if (sensor)
        m_sensorsModel->removeReference(quint16(row));
    else
        m_ioModulesModel->removeReference(quint16(row), src_child);
}

// ---------------------------------------------------------------------------
// Writing

// One table goes to the document in one step, or to the controller in as
// many requests as its records need. Every writer sends through here.
void LantrelClient::addWriteSteps(int part, const QByteArray &records)
{
    // The paging used for the controller.
    QVector<ReadStep> steps = tableSteps(part, true);
    if (toDocument() && steps.size() > 1)
        steps = {ReadStep{part, 0, steps.last().first + steps.last().count}};
    // The task's total grows with every table, so the progress count matches the steps actually
    // sent.
    m_task->total += quint16(steps.size());
    m_task->plan += steps;
    noteTableSent(part, records);
}

namespace {
// The records of a table as the table ties measure them, in their order.
template <typename Map>
QByteArray tieRecords(const Map &map)
{
    // QMap iterates in ascending key order, so the bytes follow record order.
    QByteArray bytes;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        bytes += TableTies::record(it.value());
    return bytes;
}
}

template <typename Map>
void LantrelClient::sendTable(const Map &map, int part, void (LantrelClient::*save)(Map),
                              void (LantrelClient::*set)(Map))
{
    // The steps are added before the signal, so the task's plan exists when the answers to the
    // request arrive.
    addWriteSteps(part, tieRecords(map));
    if (toDocument())
        emit (this->*save)(map);
    else
        emit (this->*set)(map);
}

// The document gets the line settings with the next whole write.
void LantrelClient::writeLineConfig(const Konfig_Line_t &cfg)
{
    // No step is added for the document, so the document's line settings change only with the next
    // whole write.
    if (toDocument())
        return;
    addWriteSteps(LinePart);
    // The task keeps the line settings it sent, to compare them when the write is answered.
    m_task->lineSent = cfg;
    emit setLineConfig(cfg);
}

void LantrelClient::writeConfiguration()
{
    // Without a driver the write goes to the document, and the titles and refusal texts say so.
    const bool document = m_driver.isNull();
    const TaskPtr task = newTask(ClientTask::Write,
                                 document ? QStringLiteral("Сохранение параметров ИОП в файл конфигурации...")
                                          : QStringLiteral("Передача конфигурации ИОП в ЦУ-Л..."),
                                 ClientTask::Refused,
                                 document ? QStringLiteral("Сохранение конфигурации не выполнено")
                                          : QStringLiteral("Передача конфигурации в ЦУ-Л не начата"));
    task->open = [this]() { startWholeWrite(); };
    admit(task);
}

void LantrelClient::startWholeWrite(const std::function<void(bool)> &finished)
{
    // An incomplete read refuses a controller write here, before anything is sent.
    const QString incomplete = incompleteDatasetWords();
    if (!incomplete.isEmpty()) {
        endTask(m_task, ClientTask::NotDone, incomplete);
        return;
    }
    // A file save asked its own questions before.
    if (m_task->kind != ClientTask::FileSave
        && !askInTask([this]() { return mayOverwriteHeldRecords(toDocument()); }, true))
        return;
    beginWrite();
    m_task->wholeWrite = true;

    // The tables are queued in this order. The relay modules go before the controller settings
    // because writeRelayModulesConfig may set the relay count in the controller model's line
    // settings, which writeControllerConfig then sends.
    writeSensorsConfig();
    writeIoModulesConfig();
    writeScpModulesConfig();
    writeRelayModulesConfig();
    writeControllerConfig();
    writeProcessingConfig();
    writeInteractionsConfig();

    // finished lets saveConfigFile, saveConfigToFlash and uploadConfigToLine continue after the
    // write. Without it the task simply ends as done.
    startWriteTask(toDocument() ? QStringLiteral("Сохранение параметров ИОП в файл конфигурации...")
                                : QStringLiteral("Передача конфигурации ИОП в ЦУ-Л..."),
                   [this, finished](bool ok) {
                       // A controller holds the whole configuration of the models now:
                       // a change it told before is no longer news, and the next one
                       // is told again, even to the same counts.
                       if (!toDocument()) {
                           forgetFile();
                           m_changeTold = false;
                           m_countsTriedValid = false;
                           emit wholeConfigurationWritten();
                       }
                       if (finished)
                           finished(ok);
                       else
                           endTask(m_task, ClientTask::Done);
                   });
}

void LantrelClient::writeSensorsConfig()
{
    // Every row is sent, empty ones too, so the controller's table is replaced whole and keeps no
    // rows left over from before.
    QMap<quint16, Konfig_Section_t> map;
    for (int k = 0; k < SensorRows; ++k) {
        const SensorModuleRecord row = m_sensorsModel->moduleAt(quint16(k));
        Konfig_Section_t r;
        r.SerialNo = row.serialNumber;
        r.LineAddr = row.lineAddress;
        r.DeviceType = row.deviceType;
        r.Range = row.range;
        r.LPF = row.lowPassFilter;
        r.HPF = row.highPassFilter;
        r.DAF = row.adaptiveFilter;
        r.ThrIR = row.irThreshold;
        r.NExcIR = row.irExceedCount;
        r.RuleJP = row.waitTime;
        r.RefCount = row.refCount;
        map.insert(quint16(k), r);
    }
    sendTable(map, SensorsPart, &LantrelClient::saveSensorsConfig, &LantrelClient::setSensorsConfig);
}

void LantrelClient::writeIoModulesConfig()
{
    // CfgIO goes back as the whole stored byte, not rebuilt from the decoded loop and contact
    // fields.
    QMap<quint16, Konfig_MVV_t> map;
    for (int k = 0; k < IoRows; ++k) {
        const IoModuleRecord row = m_ioModulesModel->moduleAt(quint16(k));
        Konfig_MVV_t r;
        r.SerialNo = row.serialNumber;
        r.LineAddr = row.lineAddress;
        r.DeviceType = row.deviceType;
        r.CfgIO = row.config;
        r.TSign = row.relayTime;
        r.RefCountL1 = row.loop1RefCount;
        r.RefCountL2 = row.loop2RefCount;
        map.insert(quint16(k), r);
    }
    sendTable(map, IoModulesPart, &LantrelClient::saveIoModulesConfig, &LantrelClient::setIoModulesConfig);
}

void LantrelClient::writeScpModulesConfig()
{
    QMap<quint16, Konfig_MKZ_t> map;
    for (int k = 0; k < ScpRows; ++k) {
        const ScpModuleRecord row = m_scpModulesModel->moduleAt(quint16(k));
        Konfig_MKZ_t r;
        r.SerialNo = row.serialNumber;
        r.LineAddr = row.lineAddress;
        r.DeviceType = row.deviceType;
        r.ThrMin = row.thrMin;
        r.ThrOff = row.thrOff;
        r.ThrOn = row.thrOn;
        map.insert(quint16(k), r);
    }
    sendTable(map, ScpModulesPart, &LantrelClient::saveScpModulesConfig, &LantrelClient::setScpModulesConfig);
}

// Always returns four records, keyed 0–3. Slots the model lacks are all zero, and *used, when
// given, receives the number of addressed slots.
QMap<quint16, Konfig_Modul_t> LantrelClient::relayModulesRecords(int *used) const
{
    QMap<quint16, Konfig_Modul_t> map;
    int addressed = 0;
    for (int k = 0; k < RelaySlots; ++k) {
        Konfig_Modul_t r;
        // Zeroing covers any padding bytes as well, so the memcmp in writeRelayModulesConfig sees
        // equal records as equal.
        std::memset(static_cast<void *>(&r), 0, sizeof(r));
        if (m_relayModulesModel->indexOf(quint16(k)).isValid()) {
            const RelayModuleRecord row = m_relayModulesModel->moduleByIndex(quint16(k));
            r = row.config;
            // A slot with a model row but no IP address gets its reserved fields zeroed. An
            // addressed one gets fixed values and its own 1-based slot number.
            if (row.ipAddress.isEmpty()) {
                r.Reserved4 = 0;
                r.Reserved6 = 0;
                r.Reserved9 = 0;
            } else {
                ++addressed;
                r.Reserved4 = 502;
                r.Reserved6 = 2;
                r.Reserved9 = quint8(k + 1);
            }
        }
        map.insert(quint16(k), r);
    }
    if (used)
        *used = addressed;
    return map;
}

void LantrelClient::writeRelayModulesConfig()
{
    int used = 0;
    const QMap<quint16, Konfig_Modul_t> map = relayModulesRecords(&used);
    // The count goes back as the controller holds it unless a relay module
    // changed: an empty slot before a used one, or a module beyond the
    // count, is the controller's own and not the program's to correct.
    bool changed = map.keys() != m_relayModulesAsHeld.keys();
    for (auto it = map.cbegin(); !changed && it != map.cend(); ++it) {
        const Konfig_Modul_t held = m_relayModulesAsHeld.value(it.key());
        changed = std::memcmp(&held, &it.value(), sizeof held) != 0;
    }
    if (changed && used != m_controllerModel->lineConfig.RelayCount)
        m_controllerModel->setRelayModuleCount(quint8(used));
    // Only a controller write moves the baseline. After a file save, the next controller write
    // still compares with what the controller holds.
    if (!toDocument())
        m_relayModulesAsHeld = map;

    // The same path as sendTable, except that the controller signal takes an extra argument, here
    // false.
    addWriteSteps(RelayModulesPart, tieRecords(map));
    if (toDocument())
        emit saveRelayModulesConfig(map);
    else
        emit setRelayModulesConfig(map, false);
}

void LantrelClient::writeControllerConfig()
{
    const ControllerConfigModel &held = *m_controllerModel;
    Konfig_Device_t dev = held.deviceConfig;
    // The reserved fields of the device and network settings are always sent with these fixed
    // values, whatever was read.
    dev.Reserved0 = 115200;
    dev.Reserved4 = 1;
    dev.Reserved8 = 4;
    ETH_konf_t net = held.networkConfig;
    net.Reserved4 = 502;
    net.Reserved6 = 2;
    // A file keeps the identifier whole; the controller keeps its first
    // bytes. Bytes that are no text go back unchanged until edited, to the
    // file too, which keeps them beside the text.
    const QByteArray blockId = !held.heldBlockId.isNull() ? held.heldBlockId
                               : toDocument()             ? held.blockId.toUtf8()
                                                          : blockIdControllerBytes(held.blockId);

    addWriteSteps(ControllerPart);
    m_task->lineSent = held.lineConfig;
    if (toDocument())
        emit saveControllerConfig(blockId, dev, net, held.lineConfig);
    else
        emit setControllerConfig(blockId, dev, net, held.lineConfig);
}

void LantrelClient::writeProcessingConfig()
{
    QMap<quint16, Konfig_Proc_t> map;
    for (int k = 0; k < ProcessingRows; ++k)
        map.insert(quint16(k), m_processingModel->ruleAt(quint16(k)).config);
    sendTable(map, ProcessingPart, &LantrelClient::saveProcessingConfig, &LantrelClient::setProcessingConfig);
}

Control_Relay_t LantrelClient::interactionRecord(const InteractionRecord &row)
{
    Control_Relay_t r;
    r.DeviceType = row.executorType;
    r.DestFunc = row.function;
    // Any executor but a relay module holds its reference whole.
    r.DestRef = row.executorType == EXT_RELY ? quint16((row.executorNumber << 8) | row.relay) : row.executorNumber;
    return r;
}

QVector<Control_Relay_t> LantrelClient::heldLayout() const
{
    // The rows by source, in the order of the table.
    QHash<quint32, QVector<Control_Relay_t>> rowsOf;
    // The sources are kept in the order they first appear in the table, so the rows of sources no
    // module row holds keep their order at the end.
    QVector<quint32> rowSources;
    for (int k = 0; k < m_interactionsModel->rowCount(); ++k) {
        const InteractionRecord row = m_interactionsModel->interactionAt(k);
        const quint32 key = packInteractionSource(quint8(row.sourceKind), row.sourceAddress, row.sourceLoop);
        if (!rowsOf.contains(key))
            rowSources.append(key);
        rowsOf[key].append(interactionRecord(row));
    }
    QHash<quint32, int> heldOf;
    for (int i = 0; i < m_heldSources.size(); ++i)
        heldOf.insert(m_heldSources.at(i).key, i);

    QVector<Control_Relay_t> layout;
    QSet<int> heldDone;
    // Puts a source's held records before its shown rows. take removes the rows, so a source
    // appearing twice in the module tables is placed only once.
    const auto place = [&](quint32 key) {
        const int held = heldOf.value(key, -1);
        if (held >= 0 && !heldDone.contains(held)) {
            layout += m_heldSources.at(held).records;
            heldDone.insert(held);
        }
        layout += rowsOf.take(key);
    };
    // The layout follows the same source order as buildSourcesCache: sensors, then each I/O
    // module's loop 1 and loop 2.
    for (int row = 0; row < SensorRows; ++row) {
        const SensorModuleRecord s = m_sensorsModel->moduleAt(quint16(row));
        if (s.deviceType != 0)
            place(packInteractionSource(SensorModuleSource, s.lineAddress, 0));
    }
    for (int row = 0; row < IoRows; ++row) {
        const IoModuleRecord io = m_ioModulesModel->moduleAt(quint16(row));
        if (io.deviceType == 0)
            continue;
        place(packInteractionSource(IoLoopSource, io.lineAddress, 1));
        place(packInteractionSource(IoLoopSource, io.lineAddress, 2));
    }
    // Nothing is dropped: rows and records of sources no table row holds
    // follow, in their order.
    for (quint32 key : qAsConst(rowSources))
        layout += rowsOf.take(key);
    // Held sources no table row reaches any more are appended, so none of their records is
    // dropped.
    for (int i = 0; i < m_heldSources.size(); ++i) {
        if (!heldDone.contains(i))
            layout += m_heldSources.at(i).records;
    }
    const int counted = layout.size();
    // Records held past all counters return at their distance after the counted records, with
    // default records filling any gaps. For example, with 20 counted records and key 1, the record
    // goes to index 21 and index 20 is a default record.
    for (auto it = m_heldAfterCounts.cbegin(); it != m_heldAfterCounts.cend(); ++it) {
        if (layout.size() <= counted + it.key())
            layout.resize(counted + it.key() + 1);
        layout[counted + it.key()] = it.value();
    }
    return layout;
}

// The rows of the table, then the records held where no row reaches; a
// file gets the table up to its last row or held record.
void LantrelClient::writeInteractionsConfig()
{
    // When records are held by source, the whole table is rebuilt from heldLayout, and held
    // records move with their sources' rows.
    if (m_heldBySource) {
        const QVector<Control_Relay_t> layout = heldLayout();
        QMap<quint16, Control_Relay_t> map;
        // A file gets the layout up to its length. The controller always gets the full
        // InteractionRows, padded with default records.
        const int records = toDocument() ? qMin(int(layout.size()), InteractionRows) : InteractionRows;
        for (int k = 0; k < records; ++k)
            map.insert(quint16(k), k < layout.size() ? layout.at(k) : Control_Relay_t());
        sendTable(map, InteractionsPart, &LantrelClient::saveInteractionsConfig,
                  &LantrelClient::setInteractionsConfig);
        return;
    }
    const int rows = m_interactionsModel->rowCount();
    // Without held sources the rows come first, and held records fill the indexes after them. For
    // example, 10 rows with held keys 15 and 16 give a file 17 records, and indexes 10–14 take
    // default values from value().
    int used = rows;
    if (!m_heldInteractions.isEmpty())
        used = qMax(used, m_heldInteractions.lastKey() + 1);
    QMap<quint16, Control_Relay_t> map;
    for (int k = 0; k < (toDocument() ? used : InteractionRows); ++k) {
        map.insert(quint16(k), k < rows ? interactionRecord(m_interactionsModel->interactionAt(k))
                                        : m_heldInteractions.value(quint16(k)));
    }
    // The rows took the place of the records held there: the controller
    // holds the rows now.
    if (!toDocument()) {
        // The keys are ascending, so erasing from the front removes exactly the held records whose
        // places the rows took. They are erased only once the controller has been sent them.
        while (!m_heldInteractions.isEmpty() && m_heldInteractions.firstKey() < rows)
            m_heldInteractions.erase(m_heldInteractions.begin());
    }
    sendTable(map, InteractionsPart, &LantrelClient::saveInteractionsConfig, &LantrelClient::setInteractionsConfig);
}

QString LantrelClient::heldRecordsText() const
{
    const QString table = partTableName(InteractionsPart);
    // A negative gap part means the records lie only beyond the module counters. Otherwise the
    // text names the first empty row that has used rows after it.
    const QString reason =
        m_sourcesGapPart < 0
            ? QStringLiteral("они за пределами счётчиков ссылок модулей")
            : QStringLiteral("их источники не определены: строка %1 таблицы %2 пуста, а после неё есть модули")
                  .arg(m_sourcesGapRow + 1)
                  .arg(partTableName(m_sourcesGapPart));
    return QStringLiteral("Не все записи конфигурации ИОП размещены в таблицах программы: %1 (%2). "
                          "Эти записи не показаны. При записи конфигурации они сохраняются такими, как прочитаны; "
                          "если на их место попадут строки таблицы, программа спросит подтверждение")
        .arg(recordsText(m_heldInteractions.keys(), table), reason);
}

bool LantrelClient::askOverwrite(const QString &question, const QString &cancelled)
{
    // Without a question callback there is no one to ask, so the answer is no, and the
    // cancellation is logged either way.
    if (m_overwriteQuestion && m_overwriteQuestion(question))
        return true;
    emit writeToLog(cancelled);
    return false;
}

QString LantrelClient::heldRecordsQuestion(bool toFile, QString *cancelled) const
{
    const QString target = toFile ? QStringLiteral("Сохранение конфигурации в файл")
                                  : QStringLiteral("Передача конфигурации в ЦУ-Л");
    // An empty result means no question is needed. cancelled is filled only when a question is
    // returned.
    if (m_heldBySource) {
        // The held records move with the rows; only the table's end stops them.
        const QVector<Control_Relay_t> layout = heldLayout();
        int lost = 0;
        // Only records past the table's end are lost in the by-source layout, and empty ones do
        // not count.
        for (int k = InteractionRows; k < layout.size(); ++k)
            lost += isEmptyRecord(layout.at(k)) ? 0 : 1;
        if (lost == 0)
            return QString();
        const QString what =
            QStringLiteral("записи, которые окажутся за концом таблицы взаимодействий (в ней не более %2 записей), "
                           "число записей: %1")
                .arg(lost)
                .arg(InteractionRows);
        const QString question =
            QStringLiteral("<p><b>Внимание!</b> Строки таблицы взаимодействий сдвигают записи конфигурации, "
                           "которые не размещены в таблицах программы и не показаны: %1.</p>"
                           "<p>%2 не сможет записать их, и эти записи будут потеряны.</p>"
                           "<p>Продолжить?</p>")
                .arg(what, target);
        *cancelled = (toFile ? QStringLiteral("Сохранение конфигурации в файл отменено, чтобы не потерять %1")
                             : QStringLiteral("Передача конфигурации в ЦУ-Л отменена, чтобы не потерять %1"))
                         .arg(what);
        return question;
    }
    const int rows = m_interactionsModel->rowCount();
    QList<quint16> replaced;
    // QMap order lets the loop stop at the first held key at or beyond the row count. Only held
    // records under a row are replaced.
    for (auto it = m_heldInteractions.cbegin(); it != m_heldInteractions.cend() && it.key() < rows; ++it)
        replaced << it.key();
    if (replaced.isEmpty())
        return QString();
    const QString records = recordsText(replaced, partTableName(InteractionsPart));
    const QString question =
        QStringLiteral("<p><b>Внимание!</b> Записи конфигурации, которые не размещены в таблицах программы "
                       "и не показаны: %1.</p>"
                       "<p>%2 запишет на их место строки таблицы взаимодействий, и эти записи будут потеряны.</p>"
                       "<p>Продолжить?</p>")
            .arg(records, target);
    *cancelled = (toFile ? QStringLiteral("Сохранение конфигурации в файл отменено, чтобы не потерять %1")
                         : QStringLiteral("Передача конфигурации в ЦУ-Л отменена, чтобы не перезаписать %1"))
                     .arg(records);
    return question;
}

bool LantrelClient::mayOverwriteHeldRecords(bool toFile)
{
    QString cancelled;
    const QString question = heldRecordsQuestion(toFile, &cancelled);
    // An empty question passes without asking the user.
    return question.isEmpty() || askOverwrite(question, cancelled);
}

bool LantrelClient::modelsDifferFromController()
{
    // Open editors are committed first, so a value still being typed counts as a difference.
    commitOpenEditors();
    return m_modified || fileUnsent() || hasUnsavedEdits();
}

void LantrelClient::saveConfigToFlash()
{
    if (!m_driver)
        return;
    const TaskPtr task = newTask(ClientTask::Write, QStringLiteral("Сохранение конфигурации ИОП..."),
                                 ClientTask::Refused, QStringLiteral("Сохранение конфигурации ИОП не начато"));
    task->open = [this]() {
        // What the models hold beyond the controller's memory goes first.
        const TaskPtr task = m_task;
        if (modelsDifferFromController())
            startWholeWrite([this, task](bool) { followWrite(task, [this]() { startFlashSave(); }); });
        else
            startFlashSave();
    };
    admit(task);
}

void LantrelClient::uploadConfigToLine()
{
    if (!m_driver)
        return;
    const TaskPtr task = newTask(ClientTask::Write, QStringLiteral("Передача параметров конфигурации в линейные модули..."),
                                 ClientTask::Refused,
                                 QStringLiteral("Передача параметров конфигурации в линейные модули не начата"));
    task->open = [this]() {
        // Like saveConfigToFlash: a pending difference is written to the controller before the
        // upload to the line modules starts.
        const TaskPtr task = m_task;
        if (modelsDifferFromController())
            startWholeWrite([this, task](bool) { followWrite(task, [this]() { startLineUpload(); }); });
        else
            startLineUpload();
    };
    admit(task);
}

// ---------------------------------------------------------------------------
// Configuration files

bool LantrelClient::loadConfigFile(const QString &path)
{
    // The models are replaced as one whole set from one source: never
    // while a read or write fills or takes them.
    const TaskPtr task = newTask(ClientTask::FileLoad, QStringLiteral("Загрузка конфигурации ИОП из файла..."),
                                 ClientTask::Refused);
    // It names what runs in words of its own.
    task->refusalWords = QStringLiteral("Загрузка конфигурации из файла «%1» невозможна: выполняется %2. "
                                        "Повторите загрузку после её завершения")
                             .arg(nativePath(path),
                                  readingConfiguration() ? QStringLiteral("чтение конфигурации")
                                  : m_task && m_task->answer == ClientTask::WriteAnswers
                                      ? QStringLiteral("передача конфигурации")
                                      : QStringLiteral("операция «%1»").arg(runningTaskText()));
    // admit either refuses the task or runs open before it returns, so the flag captured by
    // reference is final when it is read below.
    bool loaded = false;
    // Refused at once, or started at once: never waits.
    task->open = [this, &loaded, path]() {
        QFile file(path);
        // openRegularFile returns an empty string on success and the reason for the failure
        // otherwise.
        const QString openError = openRegularFile(file);
        if (!openError.isEmpty()) {
            endTask(m_task, ClientTask::NotDone,
                    QStringLiteral("Ошибка чтения файла конфигурации «%1». %2").arg(nativePath(path), openError));
            return;
        }
        // A document that cannot be read ends the task with the document's own error, before any
        // model is cleared.
        if (!m_document->readDocument(&file)) {
            endTask(m_task, ClientTask::NotDone,
                    QStringLiteral("Ошибка загрузки конфигурации ИОП из файла «%1». %2")
                        .arg(nativePath(path), m_document->lastError()));
            return;
        }
        emit writeToLog(QStringLiteral("Конфигурация ИОП загружена из файла «%1»").arg(nativePath(path)));
        m_document->getControllerInfo();
        // The import runs inside the file-load task that is open now, and startImport clears and
        // refills the models from the document.
        startImport();
        loaded = true;
    };
    admit(task);
    return loaded;
}

// A file keeps no mark of what a read left out: loaded again, it is a whole
// configuration, and a write would put its empty records in the controller.
bool LantrelClient::maySaveIncompleteRead(const QString &path)
{
    if (m_datasetComplete)
        return true;
    // When the read did not record which steps failed, the question names only "part of the
    // configuration".
    const QString missing = missingPartsText();
    const QString question =
        QStringLiteral("<p><b>Внимание!</b> Конфигурация ИОП прочитана из ЦУ-Л не полностью, не прочитаны: %1.</p>"
                       "<p>В файле на их месте будут пустые записи и нулевые значения. Загруженный потом файл "
                       "не будет отличаться от полного, и его передача в ЦУ-Л заменит ими то, что хранит ЦУ-Л.</p>"
                       "<p>Сохранить конфигурацию в файл?</p>")
            .arg(missing.isEmpty() ? QStringLiteral("часть конфигурации") : missing);
    return askOverwrite(question, QStringLiteral("Сохранение конфигурации в файл «%1» отменено: конфигурация ИОП "
                                                 "прочитана не полностью").arg(nativePath(path)));
}

bool LantrelClient::saveConfigFile(const QString &path)
{
    const TaskPtr task = newTask(ClientTask::FileSave, QStringLiteral("Сохранение параметров ИОП в файл конфигурации..."),
                                 ClientTask::Refused,
                                 QStringLiteral("Сохранение конфигурации в файл «%1» не выполнено").arg(nativePath(path)));
    // Like loadConfigFile, the result is known only because admit runs or refuses the body
    // synchronously.
    bool saved = false;
    // Refused at once, or started at once: never waits.
    task->open = [this, &saved, path]() {
        // Both questions are asked inside the task. Because the task is a FileSave,
        // startWholeWrite skips its own held-records question.
        if (!askInTask([this, path]() { return maySaveIncompleteRead(path) && mayOverwriteHeldRecords(true); }, true))
            return;
        // The old file stays as it was until the new one is whole.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            endTask(m_task, ClientTask::NotDone,
                    QStringLiteral("Ошибка открытия файла конфигурации «%1». %2")
                        .arg(nativePath(path), systemErrorText(file.errorString())));
            return;
        }
        // An offline save may have no document yet. It gets a fresh one before the controller info
        // is set.
        if (!m_document->hasDocument())
            m_document->newDocument();
        m_document->setControllerInfo(m_controllerModel->info);

        // The tables go into the document, whatever happens to the link meanwhile.
        const TaskPtr task = m_task;
        // The write to the document runs through queued steps. A local event loop waits here until
        // it either finishes or the task ends.
        QEventLoop loop;
        bool written = false;
        // A failed write ends the task; a whole one leaves the file to do.
        task->end = [&loop](ClientTask::Ending) { loop.quit(); };
        startWholeWrite([&loop, &written](bool) {
            written = true;
            loop.quit();
        });
        // The write may already be over by the time startWholeWrite returns. Entering the loop
        // then would never return.
        if (!task->ended && !written)
            loop.exec();
        // The end hook captures the local loop, so it must not outlive this scope.
        task->end = nullptr;
        // An ended or replaced task means the document did not receive every table, so nothing is
        // written to disk.
        if (task->ended || m_task != task) {
            file.cancelWriting();
            return;
        }
        QString reason;
        // The document is serialized first and committed only if that succeeds. Either failure
        // discards the temporary file.
        if (!m_document->writeDocument(&file))
            reason = m_document->lastError();
        else if (!file.commit())
            reason = systemErrorText(file.errorString());
        if (!reason.isNull()) {
            file.cancelWriting();
            endTask(task, ClientTask::StepsFailed,
                    QStringLiteral("Ошибка сохранения конфигурации ИОП в файл «%1». %2").arg(nativePath(path), reason));
            return;
        }
        // The serial of what this save sent is recorded as the one kept in a file.
        m_keptSerial = task->sentSerial;
        saved = true;
        endTask(task, ClientTask::Done,
                QStringLiteral("Конфигурация ИОП сохранена в файл «%1»").arg(nativePath(path)));
    };
    admit(task);
    return saved;
}
