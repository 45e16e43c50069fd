// Module table workflows of the line-modules page: adding, readdressing,
// replacing and deleting a module, and clearing every module table. Each
// keeps the tables consistent with each other: table indexes of the line
// modules, processing rules, interactions and their reference counters, and
// the module counts of the line settings.

#include "lantrelclient.h"

#include <QHash>
#include <QLocale>

#include <algorithm>

#include "controllerconfigmodel.h"
#include "devicetables.h"
#include "iomodulesconfigmodel.h"
#include "linemodulesmodel.h"
#include "processingconfigmodel.h"
#include "relaymodulesconfigmodel.h"
#include "scpmodulesconfigmodel.h"
#include "sensorsconfigmodel.h"
#include "texthelpers.h"

using namespace LantrelProtocol;

namespace {

constexpr int LineAddressCount = LineModulesModel::RowCount;
constexpr int SensorRows = SensorsConfigModel::RowCount;
constexpr int IoRows = IoModulesConfigModel::RowCount;
constexpr int ScpRows = ScpModulesConfigModel::RowCount;

// Defaults of a new line-protection module, mV.
constexpr quint16 ScpThrMinDefault = 16490;
constexpr quint16 ScpThrOffDefault = 15990;
constexpr quint16 ScpThrOnDefault = 4070;
// Defaults of the infrared channel of a new sensor.
constexpr quint8 IrThresholdDefault = 40;
constexpr quint8 IrExceedDefault = 3;
// Default comparison zone of a new sensor: three neighbours on each side.
constexpr qint8 ZoneLeftDefault = -3;
constexpr qint8 ZoneRightDefault = 3;
constexpr quint8 IoConfigDefault = 0xF0;   // both loops technological, relay normally open

enum TableKind { NoTable, SensorTable, IoTable, ScpTable };

TableKind tableKind(quint8 deviceType)
{
    switch (deviceType) {
    case SECT_MVV:
        return IoTable;
    case SECT_ACCI:
    case SECT_ACC:
        return SensorTable;
    case SECT_MKZ:
        return ScpTable;
    default:
        return NoTable;
    }
}

// The table part of a kind; -1 for none.
int kindPart(TableKind kind, int sensors, int io, int scp)
{
    switch (kind) {
    case NoTable: return -1;
    case SensorTable: return sensors;
    case IoTable: return io;
    case ScpTable: return scp;
    }
    Q_UNREACHABLE();
}

QString typeText(quint8 deviceType)
{
    const QString name = deviceTypeNames.value(deviceType);
    return name.isEmpty() ? QString::number(deviceType) : name;
}

QString noTableText(quint8 deviceType)
{
    return QStringLiteral("Модули с кодом типа %1 не входят в конфигурацию ЦУ-Л").arg(deviceType);
}

QString badAddressText(ushort lineAddress)
{
    return QStringLiteral("Недопустимый адрес модуля: %1").arg(lineAddress);
}

QString occupiedText(ushort lineAddress, const LineModuleRecord &occupant)
{
    return QStringLiteral("Адрес %1 уже занят в конфигурации модулем %2 с серийным номером %3")
        .arg(lineAddress).arg(typeText(occupant.deviceType), occupant.serialNumberText);
}

QString missingText(quint8 deviceType, ushort lineAddress)
{
    return QStringLiteral("В конфигурации нет модуля %1 с адресом %2").arg(typeText(deviceType)).arg(lineAddress);
}

QString lostText(ushort lineAddress)
{
    return QStringLiteral("Модуль с адресом %1 не найден в таблице модулей своего типа").arg(lineAddress);
}

QString voltsText(quint16 millivolts)
{
    return QLocale().toString(millivolts / 1000.0, 'f', 2);
}

bool validAddress(ushort lineAddress)
{
    return lineAddress >= 1 && lineAddress <= LineAddressCount;
}

// Every used row: a table another tool left may hold empty rows between
// used ones.
template <typename Model>
quint16 usedRows(const Model *model, int rows)
{
    int n = 0;
    for (int row = 0; row < rows; ++row)
        n += model->moduleAt(ushort(row)).deviceType != DEV_NOT ? 1 : 0;
    return quint16(n);
}

// One past the last used row: the rows a count must reach to take in every
// module of the table.
template <typename Model>
quint16 extentOf(const Model *model, int rows)
{
    for (int row = rows - 1; row >= 0; --row) {
        if (model->moduleAt(ushort(row)).deviceType != DEV_NOT)
            return quint16(row + 1);
    }
    return 0;
}

// The count of the line settings after a module of the table came (+1) or
// went (-1); `extentBefore` is extentOf before the change. How the
// controller counts a table with empty rows is its own: a count that reaches
// every used row stays such (a deletion takes one off, an add beyond it
// stretches it by that module); a count that leaves used rows out moves by
// the module alone. Either way it moves by no more than that one module.
template <typename Model>
quint16 countAfterChange(const Model *model, int rows, quint16 held, quint16 extentBefore, int change)
{
    if (held >= extentBefore) {
        if (change < 0)
            return quint16(qMax(0, int(held) - 1));
        return qMax(held, extentOf(model, rows));
    }
    return quint16(qBound(0, int(held) + change, rows));
}

// The number (row + 1) each I/O row has after `move`, 0 for none: the rows
// between the two ends shift by one towards the row that left.
quint16 rowNumberAfter(quint16 number, const FixedTableModel::RowMove &move)
{
    if (number == 0 || !move.moved())
        return number;
    const int row = number - 1;
    if (row == move.from)
        return quint16(move.to + 1);
    if (move.from < move.to && row > move.from && row <= move.to)
        return quint16(number - 1);
    if (move.to < move.from && row >= move.to && row < move.from)
        return quint16(number + 1);
    return number;
}

// Who a module is: the same four fields in every module table and the line table.
struct ModuleIdentity
{
    uint serialNumber;
    QString serialNumberText;
    uchar deviceType;
    QString deviceTypeName;
};

ModuleIdentity moduleIdentity(uchar deviceType, uint serialNumber)
{
    return {serialNumber, serialNumberToString(serialNumber), deviceType,
            deviceTypeNames.value(deviceType)};
}

template <typename Record>
void setIdentity(Record &rec, const ModuleIdentity &id)
{
    rec.serialNumber = id.serialNumber;
    rec.serialNumberText = id.serialNumberText;
    rec.deviceType = id.deviceType;
    rec.deviceTypeName = id.deviceTypeName;
}

void setIdentity(LineModuleRecord &rec, const ModuleIdentity &id)
{
    rec.serialNumber = id.serialNumber;
    rec.serialNumberText = id.serialNumberText;
    rec.deviceType = id.deviceType;
    rec.typeName = id.deviceTypeName;
}

// A table row for a new module at the line address.
template <typename Record>
Record newModuleRow(ushort lineAddress, const ModuleIdentity &id)
{
    Record rec;
    rec.lineAddress = lineAddress;
    setIdentity(rec, id);
    return rec;
}

// The table row the line table points at still holds the module of that address.
template <typename Record>
bool holdsModule(const Record &rec, ushort lineAddress)
{
    return rec.deviceType != DEV_NOT && rec.lineAddress == lineAddress;
}

} // namespace

// ---------------------------------------------------------------------------
// Adding, replacing and readdressing: the models only, nothing is sent.

void LantrelClient::addModule(uchar mod_type, uint serial_no, ushort line_addr, quint16 &new_idx)
{
    const TableKind kind = tableKind(mod_type);
    if (kind == NoTable) {
        // A line row whose module has no table row would shift the table
        // indexes of the sensor modules.
        emit clientError(noTableText(mod_type));
        return;
    }
    if (!validAddress(line_addr)) {
        emit clientError(badAddressText(line_addr));
        return;
    }
    LineModuleRecord line = m_lineModulesModel->moduleAt(line_addr);
    if (line.deviceType != DEV_NOT) {
        emit clientError(occupiedText(line_addr, line));
        return;
    }
    // Its own table may hold a module there that the line table does not
    // show (another of the same address shows instead).
    if (moduleRow(kindPart(kind, SensorsPart, IoModulesPart, ScpModulesPart), line_addr) >= 0) {
        emit clientError(QStringLiteral("Адрес %1 уже занят в конфигурации другим модулем %2")
                             .arg(line_addr).arg(typeText(mod_type)));
        return;
    }

    const auto refuseFull = [&](int rows) {
        emit clientError(QStringLiteral("Невозможно добавить модуль %1 с адресом %2: "
                                        "таблица модулей этого типа заполнена (не более %3)")
                             .arg(typeText(mod_type)).arg(line_addr).arg(rows));
    };
    const ModuleIdentity id = moduleIdentity(mod_type, serial_no);
    const Konfig_Device_t &dev = m_controllerModel->deviceConfig;
    // The new counts go out through lineConfigChanged, which stores them in
    // the holder and lets the page's module counters follow.
    Konfig_Line_t lineCfg = m_controllerModel->lineConfig;
    quint16 idx = 0;

    switch (kind) {
    case IoTable: {
        if (usedRows(m_ioModulesModel, IoRows) >= IoRows) {
            refuseFull(IoRows);
            return;
        }
        auto rec = newModuleRow<IoModuleRecord>(line_addr, id);
        rec.config = IoConfigDefault;
        rec.loop1Mode = 3;
        rec.loop2Mode = 3;
        const quint16 extent = extentOf(m_ioModulesModel, IoRows);
        if (!m_ioModulesModel->insertModule(rec, &idx)) {
            refuseFull(IoRows);
            return;
        }
        followIoRows(m_ioModulesModel->lastRowMove());
        lineCfg.IoCount = countAfterChange(m_ioModulesModel, IoRows, lineCfg.IoCount, extent, 1);
        emit lineConfigChanged(lineCfg);
        break;
    }
    case SensorTable: {
        if (usedRows(m_sensorsModel, SensorRows) >= SensorRows) {
            refuseFull(SensorRows);
            return;
        }
        auto rec = newModuleRow<SensorModuleRecord>(line_addr, id);
        rec.range = dev.Range;
        rec.lowPassFilter = dev.LPF;
        rec.highPassFilter = dev.HPF;
        rec.adaptiveFilter = dev.DAF;
        if (mod_type == SECT_ACCI) {
            rec.irThreshold = IrThresholdDefault;
            rec.irExceedCount = IrExceedDefault;
            // RuleJP is the wait time of rule "И"; 0 means rule "ИЛИ".
            rec.waitTime = dev.RuleJP;
            rec.rule = dev.RuleJP != 0 ? 1 : 0;
        }
        const quint16 extent = extentOf(m_sensorsModel, SensorRows);
        if (!m_sensorsModel->insertModule(rec, &idx)) {
            refuseFull(SensorRows);
            return;
        }
        // The sensor rows that made room for it took their rules along.
        followSensorRows(m_sensorsModel->lastRowMove());
        ProcessingRuleRecord rule;
        rule.lineAddress = line_addr;
        rule.config.MRef = dev.MRef;
        rule.config.NExc = dev.NExc;
        rule.config.Ratio = dev.Ratio;
        rule.config.SensLeft = ZoneLeftDefault;
        rule.config.SensRight = ZoneRightDefault;
        m_processingModel->setRule(idx, rule);
        lineCfg.SensorCount = countAfterChange(m_sensorsModel, SensorRows, lineCfg.SensorCount, extent, 1);
        emit lineConfigChanged(lineCfg);
        break;
    }
    case ScpTable: {
        if (usedRows(m_scpModulesModel, ScpRows) >= ScpRows) {
            refuseFull(ScpRows);
            return;
        }
        auto rec = newModuleRow<ScpModuleRecord>(line_addr, id);
        rec.thrMin = ScpThrMinDefault;
        rec.thrMinText = voltsText(ScpThrMinDefault);
        rec.thrOff = ScpThrOffDefault;
        rec.thrOffText = voltsText(ScpThrOffDefault);
        rec.thrOn = ScpThrOnDefault;
        rec.thrOnText = voltsText(ScpThrOnDefault);
        const quint16 extent = extentOf(m_scpModulesModel, ScpRows);
        if (!m_scpModulesModel->insertModule(rec, &idx)) {
            refuseFull(ScpRows);
            return;
        }
        lineCfg.ScpCount = countAfterChange(m_scpModulesModel, ScpRows, lineCfg.ScpCount, extent, 1);
        emit lineConfigChanged(lineCfg);
        break;
    }
    case NoTable:
        return;
    }

    new_idx = idx;
    setIdentity(line, id);
    line.tableIndex = idx;
    m_lineModulesModel->insertModule(line);
    // The rows that made room moved only down to the nearest empty row.
    reindexLineModules();
    noteLineModulesEdit();
}

void LantrelClient::updateModuleInfo(uchar mod_type, ushort line_addr, uint serial_no)
{
    const TableKind kind = tableKind(mod_type);
    if (kind == NoTable) {
        emit clientError(noTableText(mod_type));
        return;
    }
    LineModuleRecord line = m_lineModulesModel->moduleAt(line_addr);
    if (!validAddress(line_addr) || line.deviceType == DEV_NOT) {
        emit clientError(QStringLiteral("В конфигурации нет модуля с адресом %1").arg(line_addr));
        return;
    }
    if (tableKind(line.deviceType) != kind) {
        // Another kind lives in another table: the page deletes the old
        // module and adds the new one instead.
        emit clientError(QStringLiteral("Адрес %1 занят в конфигурации модулем %2 другого типа. "
                                        "Удалите его из конфигурации и добавьте модуль %3")
                             .arg(line_addr).arg(typeText(line.deviceType), typeText(mod_type)));
        return;
    }

    const ModuleIdentity id = moduleIdentity(mod_type, serial_no);
    const int row = moduleRow(kindPart(kind, SensorsPart, IoModulesPart, ScpModulesPart), line_addr, line.tableIndex);
    if (row < 0) {
        emit clientError(lostText(line_addr));
        return;
    }
    const ushort idx = ushort(row);

    switch (kind) {
    case IoTable: {
        IoModuleRecord rec = m_ioModulesModel->moduleAt(idx);
        if (!holdsModule(rec, line_addr)) {
            emit clientError(lostText(line_addr));
            return;
        }
        setIdentity(rec, id);
        m_ioModulesModel->setModule(idx, rec);
        break;
    }
    case SensorTable: {
        SensorModuleRecord rec = m_sensorsModel->moduleAt(idx);
        if (!holdsModule(rec, line_addr)) {
            emit clientError(lostText(line_addr));
            return;
        }
        if (rec.deviceType != mod_type) {
            if (mod_type == SECT_ACC) {
                // Without an infrared channel these settings can be neither
                // shown nor edited, and a wait time would hold back alarms.
                rec.irThreshold = 0;
                rec.irExceedCount = 0;
                rec.rule = 0;
                rec.waitTime = 0;
            } else {
                const Konfig_Device_t &dev = m_controllerModel->deviceConfig;
                rec.irThreshold = IrThresholdDefault;
                rec.irExceedCount = IrExceedDefault;
                rec.waitTime = dev.RuleJP;
                rec.rule = dev.RuleJP != 0 ? 1 : 0;
            }
        }
        setIdentity(rec, id);
        m_sensorsModel->setModule(idx, rec);
        break;
    }
    case ScpTable: {
        ScpModuleRecord rec = m_scpModulesModel->moduleAt(idx);
        if (!holdsModule(rec, line_addr)) {
            emit clientError(lostText(line_addr));
            return;
        }
        setIdentity(rec, id);
        m_scpModulesModel->setModule(idx, rec);
        break;
    }
    case NoTable:
        return;
    }

    setIdentity(line, id);
    m_lineModulesModel->setModule(line);
    noteLineModulesEdit();
}

void LantrelClient::moveModule(uchar mod_type, ushort old_addr, ushort old_idx, ushort new_addr,
                               quint16 &new_idx)
{
    Q_UNUSED(old_idx)   // the line row of old_addr names the table row
    const TableKind kind = tableKind(mod_type);
    if (kind == NoTable) {
        emit clientError(noTableText(mod_type));
        return;
    }
    const LineModuleRecord line = m_lineModulesModel->moduleAt(old_addr);
    if (!validAddress(old_addr) || line.deviceType == DEV_NOT || tableKind(line.deviceType) != kind) {
        emit clientError(missingText(mod_type, old_addr));
        return;
    }
    if (!validAddress(new_addr) || new_addr == old_addr) {
        emit clientError(badAddressText(new_addr));
        return;
    }
    const LineModuleRecord target = m_lineModulesModel->moduleAt(new_addr);
    if (target.deviceType != DEV_NOT) {
        emit clientError(occupiedText(new_addr, target));
        return;
    }

    const int row = moduleRow(kindPart(kind, SensorsPart, IoModulesPart, ScpModulesPart), old_addr, line.tableIndex);
    if (row < 0) {
        emit clientError(lostText(old_addr));
        return;
    }
    const ushort idx = ushort(row);
    quint16 dest = idx;

    switch (kind) {
    case IoTable: {
        if (m_ioModulesModel->moduleAt(idx).lineAddress != old_addr) {
            emit clientError(lostText(old_addr));
            return;
        }
        m_interactionsModel->removeSourceInteractions(SECT_MVV, old_addr);
        m_interactionsModel->removeExecutorInteractions(SECT_MVV, idx);
        dropHeldSourceRecords(SECT_MVV, old_addr);
        dropHeldExecutorRecords(SECT_MVV, quint16(idx + 1));
        m_ioModulesModel->moveModule(idx, new_addr, &dest);
        followIoRows(m_ioModulesModel->lastRowMove());
        break;
    }
    case SensorTable: {
        if (m_sensorsModel->moduleAt(idx).lineAddress != old_addr) {
            emit clientError(lostText(old_addr));
            return;
        }
        m_interactionsModel->removeSourceInteractions(line.deviceType, old_addr);
        dropHeldSourceRecords(line.deviceType, old_addr);
        m_sensorsModel->moveModule(idx, new_addr, &dest);
        if (dest == idx) {
            // Same place in the table: the sensor keeps its rule.
            ProcessingRuleRecord rule = m_processingModel->ruleAt(idx);
            if (rule.lineAddress == 0)
                rule = ProcessingRuleRecord();
            rule.lineAddress = new_addr;
            m_processingModel->setRule(idx, rule);
        } else {
            m_processingModel->moveRule(idx, dest);
            const Konfig_Device_t &dev = m_controllerModel->deviceConfig;
            ProcessingRuleRecord rule;
            rule.lineAddress = new_addr;
            rule.config.MRef = dev.MRef;
            rule.config.NExc = dev.NExc;
            rule.config.Ratio = dev.Ratio;
            rule.config.SensLeft = ZoneLeftDefault;
            rule.config.SensRight = ZoneRightDefault;
            m_processingModel->setRule(dest, rule);
        }
        break;
    }
    case ScpTable:
        if (m_scpModulesModel->moduleAt(idx).lineAddress != old_addr) {
            emit clientError(lostText(old_addr));
            return;
        }
        m_scpModulesModel->moveModule(idx, new_addr, &dest);
        break;
    case NoTable:
        return;
    }

    m_lineModulesModel->moveModule(old_addr, new_addr);
    reindexLineModules();
    new_idx = dest;
    noteLineModulesEdit();
}

// ---------------------------------------------------------------------------
// Records the tables do not show, past an empty module row: they belong to
// their sources all the same, and go or follow with them.

void LantrelClient::dropHeldSourceRecords(uchar mod_type, ushort line_addr)
{
    const quint8 kind = mod_type == SECT_MVV ? IoLoopSource : SensorModuleSource;
    for (int i = m_heldSources.size() - 1; i >= 0; --i) {
        quint8 sourceKind = 0;
        quint16 address = 0;
        quint8 loop = 0;
        unpackInteractionSource(m_heldSources.at(i).key, sourceKind, address, loop);
        if (sourceKind != kind || address != line_addr)
            continue;
        const int records = m_heldSources.at(i).records.size();
        m_heldSources.remove(i);
        for (int k = 0; k < records; ++k)
            onInteractionDeleted(InteractionSource(kind), address, loop);
    }
}

namespace {
bool drives(const Control_Relay_t &r, uchar mod_type, ushort number)
{
    if (r.DeviceType != mod_type)
        return false;
    return mod_type == EXT_RELY ? (r.DestRef >> 8) == number : r.DestRef == number;
}
}

void LantrelClient::dropHeldExecutorRecords(uchar mod_type, ushort number)
{
    for (int i = m_heldSources.size() - 1; i >= 0; --i) {
        HeldSource &held = m_heldSources[i];
        quint8 kind = 0;
        quint16 address = 0;
        quint8 loop = 0;
        unpackInteractionSource(held.key, kind, address, loop);
        for (int k = held.records.size() - 1; k >= 0; --k) {
            if (!drives(held.records.at(k), mod_type, number))
                continue;
            held.records.remove(k);
            onInteractionDeleted(InteractionSource(kind), address, loop);
        }
        if (held.records.isEmpty())
            m_heldSources.remove(i);
    }
}

int LantrelClient::interactionsOfExecutor(uchar mod_type, ushort index) const
{
    int n = m_interactionsModel->executorInteractionCount(mod_type, index);
    for (const HeldSource &held : m_heldSources) {
        for (const Control_Relay_t &r : held.records)
            n += drives(r, mod_type, quint16(index + 1)) ? 1 : 0;
    }
    return n;
}

bool LantrelClient::heldSensorDrives(uchar mod_type, ushort number) const
{
    for (const HeldSource &held : m_heldSources) {
        quint8 kind = 0;
        quint16 address = 0;
        quint8 loop = 0;
        unpackInteractionSource(held.key, kind, address, loop);
        if (kind != SensorModuleSource)
            continue;
        for (const Control_Relay_t &r : held.records) {
            if (drives(r, mod_type, number))
                return true;
        }
    }
    return false;
}

// Interactions name an I/O executor by its row. After the I/O rows moved,
// every such interaction, shown or held, names the row its executor went
// to, so no relay changes hands; one that names an empty row follows that
// row likewise. Records after every count belong to no source and stay.
void LantrelClient::followIoRows(const FixedTableModel::RowMove &move)
{
    if (!move.moved())
        return;
    for (int k = 0; k < m_interactionsModel->rowCount(); ++k) {
        InteractionRecord rec = m_interactionsModel->interactionAt(k);
        if (rec.executorType != SECT_MVV)
            continue;
        const quint16 number = rowNumberAfter(rec.executorNumber, move);
        if (number == rec.executorNumber)
            continue;
        rec.executorNumber = number;
        const IoModuleRecord io = m_ioModulesModel->moduleAt(quint16(number - 1));
        if (io.deviceType != DEV_NOT)
            rec.executorAddressText = QString::number(io.lineAddress);
        m_interactionsModel->updateInteraction(quint16(k), rec);
    }
    for (HeldSource &held : m_heldSources) {
        for (Control_Relay_t &r : held.records) {
            if (r.DeviceType == SECT_MVV)
                r.DestRef = rowNumberAfter(r.DestRef, move);
        }
    }
}

// ---------------------------------------------------------------------------
// Deleting and clearing: the changed tables are written at once.

int LantrelClient::deletedModuleRow(uchar mod_type, ushort mod_idx, ushort line_addr) const
{
    const TableKind kind = tableKind(mod_type);
    if (kind == NoTable || !validAddress(line_addr))
        return -1;
    return moduleRow(kindPart(kind, SensorsPart, IoModulesPart, ScpModulesPart), line_addr, mod_idx);
}

QVector<int> LantrelClient::deletionParts(uchar mod_type, ushort mod_idx, ushort line_addr) const
{
    const int idx = deletedModuleRow(mod_type, mod_idx, line_addr);
    if (idx < 0)
        return {};
    QVector<int> parts;
    switch (tableKind(mod_type)) {
    case IoTable: {
        parts = {IoModulesPart, InteractionsPart};
        // Sensor sources of the relay's interactions lose a reference: their
        // table is written too so that the counters match the interactions.
        for (int k = 0; k < m_interactionsModel->rowCount(); ++k) {
            const InteractionRecord rec = m_interactionsModel->interactionAt(k);
            if (rec.executorType == SECT_MVV && rec.executorNumber == idx + 1
                && rec.sourceKind == SensorModuleSource) {
                parts << SensorsPart;
                break;
            }
        }
        if (!parts.contains(SensorsPart) && heldSensorDrives(SECT_MVV, quint16(idx + 1)))
            parts << SensorsPart;
        break;
    }
    case SensorTable:
        parts = {SensorsPart, ProcessingPart, InteractionsPart};
        break;
    case ScpTable:
        parts = {ScpModulesPart};
        break;
    case NoTable:
        return {};
    }
    // Tables not read since the controller changed, or a file's: the counts
    // the line settings carry are the models', so every table they count goes.
    if (tablesPicture() != TablesPicture::Own)
        return {LinePart, SensorsPart, IoModulesPart, ScpModulesPart, RelayModulesPart, ProcessingPart, InteractionsPart};
    // Whatever is tied to the rows it sends goes along; the line settings
    // carry the counts.
    return QVector<int>{LinePart} + tiedParts(parts);
}

QStringList LantrelClient::unsentEditsSentWithDeletion(uchar mod_type, ushort line_addr)
{
    // Without a controller the deletion goes into the document alone.
    if (toDocument())
        return {};
    commitOpenEditors();
    const QVector<int> written = deletionParts(mod_type, m_lineModulesModel->moduleAt(line_addr).tableIndex, line_addr);
    QStringList names;
    const QVector<int> edited = unsavedParts();
    const bool own = tablesPicture() == TablesPicture::Own;
    const bool modeEdited = m_controllerModel->lineConfig.LineMode != m_picture.line().LineMode;
    for (int part : edited) {
        if (!written.contains(part))
            continue;
        // Over the controller's own tables the line settings take its
        // counts of the tables left out: an edit of the counts alone goes
        // with the tables named.
        if (part == LinePart && own && !modeEdited)
            continue;
        // The line settings are no table: the line mode and the module counts.
        names << (part == LinePart ? QStringLiteral("параметры линии (режим работы с линией связи и число модулей)")
                                   : QStringLiteral("таблица %1").arg(partTableName(part)));
    }
    // What a file brought beyond the module tables goes along as well; its
    // module tables the question names on its own.
    if ((m_fileSettingsUnsent & partBit(LinePart)) && written.contains(LinePart) && !edited.contains(LinePart)
        && m_picture.lineKnown() && modeEdited)
        names << QStringLiteral("режим работы с линией связи из файла");
    if ((m_fileSettingsUnsent & partBit(RelayModulesPart)) && written.contains(RelayModulesPart)
        && !edited.contains(RelayModulesPart) && own)
        names << QStringLiteral("таблица %1 из файла").arg(partTableName(RelayModulesPart));
    return names;
}

std::optional<DeletionPlan> LantrelClient::deletionPlan(uchar mod_type, ushort mod_idx, ushort line_addr)
{
    const TableKind kind = tableKind(mod_type);
    if (kind == NoTable)
        return std::nullopt;
    // The module the caller chose: of its kind, at its address, in the row
    // named when that row holds it. The line table shows one module per
    // address, which need not be this one.
    const int row = deletedModuleRow(mod_type, mod_idx, line_addr);
    const QVector<int> written = deletionParts(mod_type, mod_idx, line_addr);
    if (row < 0 || written.isEmpty()) {
        emit clientError(missingText(mod_type, line_addr));
        return std::nullopt;
    }
    return DeletionPlan{int(kind), quint16(row), line_addr, written};
}

void LantrelClient::followDeletion(ClientTask &task, uchar mod_type, ushort line_addr)
{
    task.name = QStringLiteral("Удаление модуля %1 с адресом %2").arg(typeText(mod_type)).arg(line_addr);
    task.tellsNotDone = true;
    // Its tables are the models as its question showed them: made for the
    // module counts the controller had then.
    task.followsModuleCounts = true;
}

void LantrelClient::deleteModule(uchar mod_type, ushort mod_idx, ushort line_addr)
{
    const std::optional<DeletionPlan> plan = deletionPlan(mod_type, mod_idx, line_addr);
    if (!plan)
        return;
    // It writes at once what the tables hold, which a running task may be
    // filling or sending.
    const TaskPtr task = newTask(ClientTask::Write, QStringLiteral("Обновление конфигурации линейных модулей..."),
                                 ClientTask::Refused, QStringLiteral("Модуль с адресом %1 не удалён").arg(line_addr));
    followDeletion(*task, mod_type, line_addr);
    task->deletion = plan;
    // The window's question is asked once the tables are known to fit the
    // controller's counts: a deletion that cannot go asks nothing.
    const TaskQuestion question = std::move(task->question);
    task->question = nullptr;
    task->open = [this, question]() { decideDeletion(question, [this]() { sendDeletion(*m_task->deletion); }); };
    admit(task);
}

bool LantrelClient::deleteForAddress(uchar mod_type, ushort mod_idx, ushort line_addr)
{
    ClientTask *t = m_task.get();
    if (!t || !t->asking || t->kind != ClientTask::Addressing || t->moduleAddress != line_addr)
        return false;
    const std::optional<DeletionPlan> plan = deletionPlan(mod_type, mod_idx, line_addr);
    if (!plan)
        return false;
    followDeletion(*t, mod_type, line_addr);
    t->deletion = plan;
    // Over a file's tables the question named the counts it writes over:
    // those the controller told last (in the mode nothing tells them
    // meanwhile).
    if (tablesPicture() == TablesPicture::File && m_picture.countsKnown())
        measureCounts(*t);
    return true;
}

void LantrelClient::decideDeletion(const TaskQuestion &question, const std::function<void()> &go)
{
    m_picture.writeBegins();
    whenCountsFit([this, question, go]() {
        if (question && !askInTask(question, true))
            return;
        // Tables that were not read whole must not be written over the controller's.
        const QString incomplete = incompleteDatasetWords();
        if (!incomplete.isEmpty()) {
            endTask(m_task, ClientTask::NotDone, incomplete);
            return;
        }
        QString cancelled;
        const QString held = heldRecordsQuestion(toDocument(), &cancelled);
        if (!held.isEmpty() && !askInTask([this, held, cancelled]() { return askOverwrite(held, cancelled); }, true))
            return;
        // The questions may have stayed open for minutes: what the write
        // goes by is read again after them.
        whenStillHeld(go);
    });
}

void LantrelClient::whenStillHeld(const std::function<void()> &go)
{
    if (toDocument()) {
        go();
        return;
    }
    ClientTask *t = m_task.get();
    const QVector<int> written = t->deletion->written;
    // Over the program's own tables the deletion rewrites records it must
    // know to be the controller's as of now, which no count tells: another
    // tool may have taken a module away and put another in, or edited a
    // row. The tables it writes are read again, and the relay modules it
    // leaves as the controller holds them. A file's tables, or tables not
    // read since the controller changed, replace the controller's whole, as
    // the question said: only the line settings are read.
    const bool own = tablesPicture() == TablesPicture::Own;
    QVector<int> parts;
    if (own) {
        parts = written;
        if (!parts.contains(RelayModulesPart))
            parts << RelayModulesPart;
    }
    readForWrite(own ? QStringLiteral("Чтение таблиц ЦУ-Л перед записью...")
                     : QStringLiteral("Чтение параметров линии ЦУ-Л..."),
                 parts, [this, t, own, written, go](bool ok) {
                     if (!ok) {
                         const QString missing = stepsText(t->failedRuns);
                         failBeforeSending(QStringLiteral("Операция «%1» не выполнена: из ЦУ-Л не прочитаны: %2")
                                               .arg(t->operationName(),
                                                    missing.isEmpty() ? QStringLiteral("параметры линии") : missing));
                         return;
                     }
                     // The counts just read first: they say more than the rows.
                     whenCountsFit([this, t, own, written, go]() {
                         const QString changed = own ? tablesChangedWords(*t, written) : QString();
                         if (!changed.isEmpty()) {
                             // Told as a change of the counts is: read again, or
                             // asked about where unsent work is at stake.
                             m_picture.tablesChanged();
                             m_countsTriedValid = false;
                             endTask(m_task, ClientTask::NotDone, notDoneWhileAsking(*t, changed));
                             return;
                         }
                         holdControllerSettings(written.contains(RelayModulesPart));
                         go();
                     });
                 });
}

void LantrelClient::readForWrite(const QString &text, const QVector<int> &parts,
                                 const std::function<void(bool)> &next)
{
    ClientTask *t = m_task.get();
    // Line settings the task read since its last question are those the
    // controller holds as it writes.
    QVector<int> read;
    if (!m_picture.lineReadForTaskKnown())
        read << LinePart;
    for (int part : parts) {
        if (part != ControllerPart && part != LinePart && !read.contains(part))
            read << part;
    }
    t->recordsRead = TableRecords();
    t->relayModulesRead.clear();
    t->relayModulesReadKnown = false;
    if (read.isEmpty()) {
        next(true);
        return;
    }
    t->readsCountsOnly = true;
    t->readsForWrite = true;
    const QVector<ReadStep> plan = readPlan(read);
    startStep(ClientTask::ReadAnswers, text, quint16(plan.size()),
              [this, t, read, plan]() {
                  // Each answer stands for its records, so that a failed one
                  // names them.
                  t->plan = plan;
                  for (int part : read)
                      invokeRead(part);
              },
              [this, t, read, next](bool ok) {
                  if (m_task.get() != t)
                      return;
                  t->readsCountsOnly = false;
                  t->readsForWrite = false;
                  t->relayModulesReadKnown = ok && read.contains(RelayModulesPart);
                  next(ok && m_picture.lineReadForTaskKnown());
              });
}

QString LantrelClient::tablesChangedWords(const ClientTask &task, const QVector<int> &parts) const
{
    QVector<ReadStep> changed;
    for (int part : parts) {
        TableTies::Table table;
        if (!tieOfPart(part, &table))
            continue;
        for (int row : m_ties.changedRecords(TableTies::Controller, table, task.recordsRead.table(table)))
            changed.append(ReadStep{part, row, 1});
    }
    if (changed.isEmpty())
        return QString();
    return QStringLiteral("в ЦУ-Л изменилось содержимое таблиц (%1)").arg(stepsText(changed));
}

bool LantrelClient::lineModeUnsent() const
{
    if (m_fileSettingsUnsent & partBit(LinePart))
        return true;
    if (m_picture.lineKnown())
        return m_controllerModel->lineConfig.LineMode != m_picture.line().LineMode;
    // Against nothing known of the controller an edit of the line settings
    // may be one of the mode.
    return m_partEdit[LinePart] > m_keptSerial;
}

bool LantrelClient::relayModulesUnsent() const
{
    return (m_fileSettingsUnsent & partBit(RelayModulesPart)) || m_partEdit[RelayModulesPart] > m_keptSerial;
}

void LantrelClient::holdControllerSettings(bool relaysSent)
{
    ClientTask &t = *m_task;
    const Konfig_Line_t &read = m_picture.lineReadForTask();
    Konfig_Line_t line = m_controllerModel->lineConfig;
    if (!lineModeUnsent())
        line.LineMode = read.LineMode;
    if (!relaysSent)
        line.RelayCount = read.RelayCount;
    const bool relaysRead = !relaysSent && t.relayModulesReadKnown;
    // The relay modules as the writer would send them: an empty slot is
    // nothing, whatever else it holds.
    const QByteArray emptySlot = TableTies::record(Konfig_Modul_t {});
    const auto slotRecord = [&emptySlot](const Konfig_Modul_t &r) {
        return r.IPAddr != 0 ? TableTies::record(r) : emptySlot;
    };
    bool relaysDiffer = false;
    if (relaysRead && !relayModulesUnsent()) {
        const QMap<quint16, Konfig_Modul_t> shown = relayModulesRecords();
        for (quint16 slot = 0; slot < quint16(shown.size()); ++slot) {
            const Konfig_Modul_t held = t.relayModulesRead.value(slot, shown.value(slot));
            relaysDiffer = relaysDiffer || slotRecord(held) != slotRecord(shown.value(slot));
        }
    }

    // As a read gives them: no edit, and the models differ from the
    // controller no more than they did.
    const bool filling = t.fillsModels;
    const bool modified = m_modified;
    t.fillsModels = true;
    if (line.LineMode != m_controllerModel->lineConfig.LineMode
        || line.RelayCount != m_controllerModel->lineConfig.RelayCount)
        emit lineConfigChanged(line);
    if (relaysDiffer) {
        m_relayModulesModel->clear();
        for (auto it = t.relayModulesRead.cbegin(); it != t.relayModulesRead.cend(); ++it)
            showRelayModule(it.key(), it.value());
        refreshRelayExecutors();
    }
    t.fillsModels = filling;
    m_modified = modified;
    if (relaysDiffer)
        m_relayModulesAsHeld = relayModulesRecords();
    if (relaysRead) {
        for (auto it = t.relayModulesRead.cbegin(); it != t.relayModulesRead.cend(); ++it)
            m_ties.heldRelayModule(TableTies::Controller, it.key(), it.value());
    }
}

void LantrelClient::refreshRelayExecutors()
{
    for (int k = 0; k < m_interactionsModel->rowCount(); ++k) {
        const InteractionRecord rec = m_interactionsModel->interactionAt(k);
        if (rec.executorType != EXT_RELY)
            continue;
        const InteractionRecord now = executorOf(rec, interactionRecord(rec));
        if (now.executorAddressText != rec.executorAddressText || now.held != rec.held
            || now.functionText != rec.functionText)
            m_interactionsModel->updateInteraction(quint16(k), now);
    }
}

void LantrelClient::withCurrentCounts(const std::function<void(bool)> &next)
{
    if (m_picture.countsCurrent()) {
        next(true);
        return;
    }
    readLineForTask(QStringLiteral("Чтение числа модулей в ЦУ-Л..."),
                    [this, next](bool ok) { next(ok && m_picture.countsCurrent()); });
}

void LantrelClient::readLineForTask(const QString &text, const std::function<void(bool)> &next)
{
    ClientTask *t = m_task.get();
    t->readsCountsOnly = true;
    startStep(ClientTask::ReadAnswers, text, 1,
              [this]() { invokeDriver("getLineConfig"); },
              [this, t, next](bool ok) {
                  if (m_task.get() != t)
                      return;
                  t->readsCountsOnly = false;
                  next(ok && m_picture.lineReadForTaskKnown());
              });
}

void LantrelClient::whenCountsFit(const std::function<void()> &fits)
{
    // Tables a read left incomplete are refused on their own.
    if (toDocument() || !m_datasetComplete) {
        fits();
        return;
    }
    ClientTask *t = m_task.get();
    if (!m_picture.countsCurrent()) {
        // Nothing told the counts since the tables were read or written, or
        // since the question closed (no status without monitoring, none in
        // the addressing mode): another tool may have changed them.
        withCurrentCounts([this, t, fits](bool current) {
            if (current) {
                whenCountsFit(fits);
                return;
            }
            failBeforeSending(QStringLiteral("Операция «%1» не выполнена: число модулей в ЦУ-Л не прочитано")
                                  .arg(t->operationName()));
        });
        return;
    }
    // Measured before its question, which names them; after it, they
    // changed while it was open.
    if (!t->countsMeasuredKnown)
        measureCounts(*t);
    const QString changed = countsChangedSinceMeasured(*t);
    if (!changed.isEmpty()) {
        endTask(m_task, ClientTask::NotDone, notDoneWhileAsking(*t, changed));
        return;
    }
    // A file's tables are to replace the controller's, whatever it holds;
    // its question names the counts that change. Otherwise the tables are
    // what the controller held when they were read or written last, and
    // modules it gained or lost since would be overwritten.
    if (tablesPicture() == TablesPicture::File || m_picture.countsFit()) {
        fits();
        return;
    }
    // Nothing goes; the way on keeps what the tables hold beyond the controller.
    endTask(m_task, ClientTask::NotDone, countsRefusalWords(*t));
}

void LantrelClient::failBeforeSending(const QString &text)
{
    endTask(m_task, m_task->failureEnding(!m_lastLinkError.isEmpty()),
            thenSentence(withCause(*m_task, text), QStringLiteral("В ЦУ-Л ничего не передано")));
}

QString LantrelClient::countsRefusalWords(const ClientTask &task)
{
    return QStringLiteral("Операция «%1» не выполнена: в ЦУ-Л изменилось число модулей с тех пор, как программа "
                          "прочитала или передала его конфигурацию (%2). В ЦУ-Л ничего не передано. Прочитайте "
                          "конфигурацию из ЦУ-Л командой «Прочитать конфигурацию»%3")
        .arg(task.operationName(), countsChangeWords(m_picture.tablesCounts(), m_picture.counts()),
             hasUnsentEdits() ? QStringLiteral("; чтобы не потерять непереданные изменения, сначала сохраните их "
                                               "командой «Сохранить конфигурацию в файл»")
                              : QString());
}

QString LantrelClient::deletionCountsWords(uchar mod_type) const
{
    if (!m_picture.countsKnown())
        return QStringLiteral("число модулей в ЦУ-Л не известно");
    // A deletion takes one off the count of its table, as the models hold it.
    ModuleCounts after = ModuleCounts::of(m_controllerModel->lineConfig);
    const auto less = [](ushort n) { return ushort(n > 0 ? n - 1 : 0); };
    switch (tableKind(mod_type)) {
    case SensorTable: after.sensors = less(after.sensors); break;
    case IoTable: after.io = less(after.io); break;
    case ScpTable: after.scp = less(after.scp); break;
    case NoTable: break;
    }
    const QString change = countsChangeWords(m_picture.counts(), after);
    return change.isEmpty() ? QStringLiteral("число модулей в ЦУ-Л не изменится") : change;
}

void LantrelClient::sendDeletion(const DeletionPlan &plan)
{
    const int kind = plan.kind;
    const ushort idx = plan.row;
    const ushort line_addr = plan.lineAddress;
    const QVector<int> written = plan.written;
    commitOpenEditors();
    const EditMarks before = editMarks();
    const bool toController = !toDocument();
    Konfig_Line_t lineCfg = m_controllerModel->lineConfig;
    const bool sensors = written.contains(SensorsPart);
    const bool processing = written.contains(ProcessingPart);
    const bool io = written.contains(IoModulesPart);
    const bool scp = written.contains(ScpModulesPart);
    const bool relays = written.contains(RelayModulesPart);
    const bool interactions = written.contains(InteractionsPart);
    // The line row goes only when it shows this module.
    const bool shown = tableKind(m_lineModulesModel->moduleAt(line_addr).deviceType) == kind;

    switch (TableKind(kind)) {
    case IoTable: {
        const quint16 extent = extentOf(m_ioModulesModel, IoRows);
        m_interactionsModel->removeSourceInteractions(SECT_MVV, line_addr);
        m_interactionsModel->removeExecutorInteractions(SECT_MVV, idx);
        dropHeldSourceRecords(SECT_MVV, line_addr);
        dropHeldExecutorRecords(SECT_MVV, quint16(idx + 1));
        m_ioModulesModel->removeModule(idx);
        followIoRows(m_ioModulesModel->lastRowMove());
        if (shown)
            m_lineModulesModel->removeModule(line_addr - 1);
        lineCfg.IoCount = countAfterChange(m_ioModulesModel, IoRows, lineCfg.IoCount, extent, -1);
        break;
    }
    case SensorTable: {
        const quint16 extent = extentOf(m_sensorsModel, SensorRows);
        const uchar type = m_sensorsModel->moduleAt(idx).deviceType;
        m_interactionsModel->removeSourceInteractions(type, line_addr);
        dropHeldSourceRecords(type, line_addr);
        m_processingModel->removeRule(idx);
        m_sensorsModel->removeModule(idx);
        if (shown)
            m_lineModulesModel->removeModule(line_addr - 1);
        lineCfg.SensorCount = countAfterChange(m_sensorsModel, SensorRows, lineCfg.SensorCount, extent, -1);
        break;
    }
    case ScpTable: {
        const quint16 extent = extentOf(m_scpModulesModel, ScpRows);
        m_scpModulesModel->removeModule(idx);
        if (shown)
            m_lineModulesModel->removeModule(line_addr - 1);
        lineCfg.ScpCount = countAfterChange(m_scpModulesModel, ScpRows, lineCfg.ScpCount, extent, -1);
        break;
    }
    case NoTable:
        return;
    }
    showModuleLeftAt(line_addr);
    reindexLineModules();
    emit datasetChanged();
    emit lineConfigChanged(lineCfg);

    // Not a whole write: the line-modules-changed mark stays.
    beginWrite();
    if (relays) {
        writeRelayModulesConfig();
        lineCfg.RelayCount = m_controllerModel->lineConfig.RelayCount;
    }
    // The counts go as the tables sent give them; a table not sent (only
    // tables that are the controller's are left out) keeps the count the
    // controller holds for it. The line mode and relay-module count are the
    // models', which hold the controller's unless the deletion carries an
    // edit of them (holdControllerSettings).
    Konfig_Line_t sentLine = lineCfg;
    if (toController && tablesPicture() == TablesPicture::Own) {
        const Konfig_Line_t &held = m_picture.line();
        if (!sensors)
            sentLine.SensorCount = held.SensorCount;
        if (!io)
            sentLine.IoCount = held.IoCount;
        if (!scp)
            sentLine.ScpCount = held.ScpCount;
    }
    writeLineConfig(sentLine);
    if (sensors)
        writeSensorsConfig();
    if (processing)
        writeProcessingConfig();
    if (io)
        writeIoModulesConfig();
    if (scp)
        writeScpModulesConfig();
    if (interactions)
        writeInteractionsConfig();

    startWriteTask(QStringLiteral("Обновление конфигурации линейных модулей..."),
                   [this, toController, written, before](bool) {
                       if (toController) {
                           markSentAfterWrite(written, before);
                           noteFilePartsSent(written);
                       } else
                           restoreModifiedAfterWrite(before);
                       endTask(m_task, ClientTask::Done);
                   });
}

void LantrelClient::clearModulesConfig()
{
    const TaskPtr task = newTask(ClientTask::Write, QStringLiteral("Очистка конфигурации линейных модулей..."),
                                 ClientTask::Refused, QStringLiteral("Конфигурация линейных модулей не очищена"));
    task->open = [this]() {
        // The line settings go with the cleared tables: without the controller's
        // own they would be made up.
        if (!toDocument() && !m_picture.lineKnown()) {
            endTask(m_task, ClientTask::NotDone,
                    QStringLiteral("Конфигурация линейных модулей не очищена: параметры линии ЦУ-Л не прочитаны. "
                                   "Прочитайте конфигурацию из ЦУ-Л"));
            return;
        }
        if (toDocument()) {
            sendClearedModules();
            return;
        }
        // Its line mode and relay modules stay the controller's: as it holds
        // them now, whatever another tool changed since they were read.
        readForWrite(QStringLiteral("Чтение параметров линии ЦУ-Л..."), {RelayModulesPart}, [this](bool ok) {
            if (ok) {
                sendClearedModules();
                return;
            }
            const QVector<ReadStep> &missing = m_task->failedRuns;
            const bool lineRead = std::none_of(missing.cbegin(), missing.cend(),
                                               [](const ReadStep &run) { return run.part == LinePart; });
            failBeforeSending(lineRead && !missing.isEmpty()
                                  ? QStringLiteral("Конфигурация линейных модулей не очищена: из ЦУ-Л не прочитаны: %1")
                                        .arg(stepsText(missing))
                                  : QStringLiteral("Конфигурация линейных модулей не очищена: параметры линии ЦУ-Л "
                                                   "не прочитаны"));
        });
    };
    admit(task);
}

void LantrelClient::sendClearedModules()
{
    commitOpenEditors();
    // What the clearing leaves is the controller's: its line mode (unless
    // the models hold an unsent one), its relay modules and their count.
    if (!toDocument())
        holdControllerSettings(false);
    const EditMarks before = editMarks();
    beginWrite();
    m_task->wholeWrite = true;

    Konfig_Line_t lineCfg = m_controllerModel->lineConfig;
    lineCfg.SensorCount = 0;
    lineCfg.IoCount = 0;
    lineCfg.ScpCount = 0;
    emit lineConfigChanged(lineCfg);
    // The clearing is of module data alone: the controller keeps its line
    // mode, and an edit of it not sent yet stays an unsent edit; it keeps
    // its relay modules too, which are not written here, and with them the
    // count of them its line settings carry (a file's may differ).
    Konfig_Line_t sentLine = lineCfg;
    if (!toDocument())
        sentLine.LineMode = m_picture.lineReadForTask().LineMode;

    clearTableModels(true);
    emit datasetChanged();

    writeSensorsConfig();
    writeIoModulesConfig();
    writeScpModulesConfig();
    writeProcessingConfig();
    writeInteractionsConfig();
    writeLineConfig(sentLine);

    // The relay modules and the controller settings are not written here.
    // Edits of the cleared tables are gone with them once the controller
    // has them cleared; in a document they wait for the file's save. The
    // cleared tables are saved in the controller's flash too; there is no
    // flash to save into without a controller. The line settings, with the
    // counts the clearing changed, are sent as the models hold them unless
    // their line mode stays unsent.
    QVector<int> sent = {SensorsPart, IoModulesPart, ScpModulesPart, ProcessingPart, InteractionsPart};
    if (sentLine.LineMode == lineCfg.LineMode)
        sent << LinePart;
    const TaskPtr task = m_task;
    startWriteTask(QStringLiteral("Очистка конфигурации линейных модулей..."), [this, task, before, sent](bool) {
        if (toDocument()) {
            restoreModifiedAfterWrite(before);
            endTask(task, ClientTask::Done);
            return;
        }
        markSentAfterWrite(sent, before);
        noteFilePartsSent(sent);
        followWrite(task, [this]() { startFlashSave(); });
    });
}
