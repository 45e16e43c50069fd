// How the tables stay tied to each other by row through every change of a
// module table's rows and every send of part of the tables: the rows the
// controller and the document hold, the tables a send takes along, the
// line-module indexes and the module of a line address.

#include "lantrelclient.h"

#include "devicetables.h"
#include "iomodulesconfigmodel.h"
#include "linemodulesmodel.h"
#include "processingconfigmodel.h"
#include "scpmodulesconfigmodel.h"
#include "sensorsconfigmodel.h"

using namespace LantrelProtocol;

namespace {

constexpr int SensorRows = SensorsConfigModel::RowCount;
constexpr int IoRows = IoModulesConfigModel::RowCount;
constexpr int ScpRows = ScpModulesConfigModel::RowCount;

} // namespace

bool LantrelClient::tieOfPart(int part, TableTies::Table *table)
{
    switch (ReadPart(part)) {
    case ControllerPart:
    case LinePart:
        return false;
    case SensorsPart: *table = TableTies::Sensors; return true;
    case IoModulesPart: *table = TableTies::IoModules; return true;
    case ScpModulesPart: *table = TableTies::ScpModules; return true;
    case RelayModulesPart: *table = TableTies::RelayModules; return true;
    case ProcessingPart: *table = TableTies::Processing; return true;
    case InteractionsPart: *table = TableTies::Interactions; return true;
    }
    Q_UNREACHABLE();
}

int LantrelClient::partOfTie(TableTies::Table table)
{
    switch (table) {
    case TableTies::Sensors: return SensorsPart;
    case TableTies::IoModules: return IoModulesPart;
    case TableTies::ScpModules: return ScpModulesPart;
    case TableTies::RelayModules: return RelayModulesPart;
    case TableTies::Processing: return ProcessingPart;
    case TableTies::Interactions: return InteractionsPart;
    }
    Q_UNREACHABLE();
}

namespace {
// Who sits in each row of a module table of the models; `refs` adds the
// reference counters of a row.
template <typename Model, typename Refs>
QVector<TableRows::Module> rowsOf(const Model *model, int rows, Refs refs)
{
    QVector<TableRows::Module> out(rows);
    for (int k = 0; k < rows; ++k) {
        const auto rec = model->moduleAt(quint16(k));
        TableRows::Module &m = out[k];
        m.type = rec.deviceType;
        m.address = rec.lineAddress;
        m.serial = rec.serialNumber;
        refs(rec, m);
    }
    return out;
}
} // namespace

TableRows LantrelClient::modelRows() const
{
    TableRows rows;
    rows.sensors = rowsOf(m_sensorsModel, SensorRows,
                          [](const SensorModuleRecord &s, TableRows::Module &m) { m.refs1 = s.refCount; });
    rows.io = rowsOf(m_ioModulesModel, IoRows, [](const IoModuleRecord &io, TableRows::Module &m) {
        m.refs1 = io.loop1RefCount;
        m.refs2 = io.loop2RefCount;
    });
    rows.scp = rowsOf(m_scpModulesModel, ScpRows, [](const ScpModuleRecord &, TableRows::Module &) {});
    const QMap<quint16, Konfig_Modul_t> relays = relayModulesRecords();
    for (auto it = relays.cbegin(); it != relays.cend(); ++it)
        rows.relays.append(quint32(it.value().IPAddr));
    return rows;
}

QVector<int> LantrelClient::tiedParts(const QVector<int> &parts) const
{
    QVector<TableTies::Table> tables;
    QVector<int> others;
    for (int part : parts) {
        TableTies::Table table;
        if (tieOfPart(part, &table))
            tables.append(table);
        else
            others.append(part);
    }
    const TableTies::Target target = toDocument() ? TableTies::Document : TableTies::Controller;
    for (TableTies::Table table : m_ties.closed(tables, target, modelRows()))
        others.append(partOfTie(table));
    return others;
}

// What a write sends is the target's own once the write has ended well
// (endWrite), unknown when it failed or was cut short.
void LantrelClient::noteTableSent(int part, const QByteArray &records)
{
    TableTies::Table table;
    if (tieOfPart(part, &table))
        m_ties.sending(toDocument() ? TableTies::Document : TableTies::Controller, table, modelRows(), records);
}

// The line address of every row of a module table, 0 for an empty row.
QVector<quint16> LantrelClient::tableAddresses(int part) const
{
    QVector<quint16> out;
    const auto collect = [&out](const auto *model, int rows) {
        out.resize(rows);
        for (int k = 0; k < rows; ++k) {
            const auto rec = model->moduleAt(quint16(k));
            out[k] = rec.deviceType != DEV_NOT ? rec.lineAddress : 0;
        }
    };
    if (part == SensorsPart)
        collect(m_sensorsModel, SensorRows);
    else if (part == IoModulesPart)
        collect(m_ioModulesModel, IoRows);
    else if (part == ScpModulesPart)
        collect(m_scpModulesModel, ScpRows);
    return out;
}

int LantrelClient::moduleRow(int part, quint16 lineAddress, int hint) const
{
    if (lineAddress == 0)
        return -1;
    const QVector<quint16> addresses = tableAddresses(part);
    if (hint >= 0 && hint < addresses.size() && addresses.at(hint) == lineAddress)
        return hint;
    return addresses.indexOf(lineAddress);
}

// Each line row's table index is where its own table holds the module; the
// rows keep their states.
void LantrelClient::reindexLineModules()
{
    m_lineModulesModel->setTableIndexes(lineModuleKind(SECT_ACC), tableAddresses(SensorsPart));
    m_lineModulesModel->setTableIndexes(lineModuleKind(SECT_MVV), tableAddresses(IoModulesPart));
    m_lineModulesModel->setTableIndexes(lineModuleKind(SECT_MKZ), tableAddresses(ScpModulesPart));
}

// A line address left without its module shows the module of another kind
// that the tables still hold there, if any.
void LantrelClient::showModuleLeftAt(quint16 lineAddress)
{
    if (m_lineModulesModel->moduleAt(lineAddress).deviceType != DEV_NOT)
        return;
    for (int part : {SensorsPart, IoModulesPart, ScpModulesPart}) {
        const int row = moduleRow(part, lineAddress);
        if (row < 0)
            continue;
        if (part == SensorsPart) {
            const SensorModuleRecord s = m_sensorsModel->moduleAt(quint16(row));
            registerLineModule(lineAddress, s.serialNumber, s.deviceType, quint16(row));
        } else if (part == IoModulesPart) {
            const IoModuleRecord io = m_ioModulesModel->moduleAt(quint16(row));
            registerLineModule(lineAddress, io.serialNumber, io.deviceType, quint16(row));
            m_lineModulesModel->setLoopModes(lineAddress, io.loop1Mode, io.loop2Mode);
        } else {
            const ScpModuleRecord scp = m_scpModulesModel->moduleAt(quint16(row));
            registerLineModule(lineAddress, scp.serialNumber, scp.deviceType, quint16(row));
        }
        return;
    }
}

// The type name of an interaction's source: the line table's, unless that
// address shows a module of another kind.
QString LantrelClient::sourceTypeName(quint8 sourceKind, quint16 lineAddress) const
{
    const LineModuleRecord line = m_lineModulesModel->moduleAt(lineAddress);
    const bool sensor = sourceKind == SensorModuleSource;
    const bool sameKind = sensor ? line.deviceType == SECT_ACC || line.deviceType == SECT_ACCI
                                 : line.deviceType == SECT_MVV;
    if (line.deviceType == DEV_NOT || sameKind)
        return line.typeName;
    if (!sensor)
        return deviceTypeNames.value(SECT_MVV);
    const int row = moduleRow(SensorsPart, lineAddress);
    return row < 0 ? line.typeName : m_sensorsModel->moduleAt(quint16(row)).deviceTypeName;
}

// The sensor rows moved as `move` says: each rule moves with its sensor.
void LantrelClient::followSensorRows(const FixedTableModel::RowMove &move)
{
    if (move.moved())
        m_processingModel->moveRule(quint16(move.from), quint16(move.to));
}
