/*
 * Keeps two images of each configuration table, one for the controller and one for the document:
 * the modules sitting in the rows that ties depend on, and the raw record bytes as last read or
 * written. The heldX methods record what a read brought, updating both images through holdRow and
 * holdRecord. Writes are queued with sending and committed together by writeEnded, which marks a
 * table known only when the write succeeded. closed() grows a set of tables until every tie whose
 * rows differ is satisfied, changedRecords compares a new table image with the held bytes, and
 * TableRecords gathers whole tables from one read.
 */
#include "tableties.h"

#include <QDataStream>
#include <QPair>

using namespace LantrelProtocol;

namespace {

// Record counts of each table, mapped to Table values by tableRecords; Processing reuses the
// sensor count because rule k belongs to sensor row k.
constexpr int SensorRows = 500;
constexpr int IoRows = 100;
constexpr int ScpRows = 32;
constexpr int RelaySlots = 4;
constexpr int InteractionRecords = 4000;
// The bytes of a record of each table, in the order of TableTies::Table.
constexpr int RecordBytes[] = {16, 6, 16, 16, 76, 4};

// Compares row by row up to the longer vector, so a missing row reads as an empty module and
// equals an empty row. sameModule also treats two empty rows as equal whatever their address or
// serial, and it ignores the reference counters.
bool sameRows(const QVector<TableRows::Module> &a, const QVector<TableRows::Module> &b)
{
    const int rows = qMax(a.size(), b.size());
    const TableRows::Module none;
    for (int row = 0; row < rows; ++row) {
        if (!a.value(row, none).sameModule(b.value(row, none)))
            return false;
    }
    return true;
}

// The sources of the interaction records in the controller's order: each
// used row as many times as its counter says (loop 1, then loop 2).
QVector<QPair<quint32, int>> sources(const QVector<TableRows::Module> &rows, bool twoLoops)
{
    QVector<QPair<quint32, int>> out;
    for (const TableRows::Module &m : rows) {
        if (!m.used())
            continue;
        // Each key puts the address above the low byte and the loop in it: address 7 with refs1 3
        // gives (0x701, 3). Two lists are equal only with the same sources, counts and order, so
        // reordering used rows changes which interaction records belong to whom.
        if (m.refs1 > 0)
            out.append({(quint32(m.address) << 8) | 1u, m.refs1});
        if (twoLoops && m.refs2 > 0)
            out.append({(quint32(m.address) << 8) | 2u, m.refs2});
    }
    return out;
}

// The length is whatever the record's QDataStream operator writes; holdRecord drops any result
// whose size is not recordBytes for its table.
template <typename Record>
QByteArray bytesOf(const Record &r)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::BigEndian);
    s << r;
    return bytes;
}

// A read brought the module of `row`: the table's rows are known from now on.
void holdRow(QVector<TableRows::Module> &rows, bool &known, int row, const TableRows::Module &m)
{
    // A row outside the table is dropped without marking the rows known.
    if (row < 0 || row >= rows.size())
        return;
    rows[row] = m;
    known = true;
}

} // namespace

// A sensor has one counter, so refs2 stays 0.
TableRows::Module TableRows::sensorRow(const Konfig_Section_t &r)
{
    Module m;
    m.type = r.DeviceType;
    m.address = r.LineAddr;
    m.serial = r.SerialNo;
    m.refs1 = r.RefCount;
    return m;
}

TableRows::Module TableRows::ioRow(const Konfig_MVV_t &r)
{
    Module m;
    m.type = r.DeviceType;
    m.address = r.LineAddr;
    m.serial = r.SerialNo;
    m.refs1 = r.RefCountL1;
    m.refs2 = r.RefCountL2;
    return m;
}

// Line-protection modules carry no reference counters; both stay 0.
TableRows::Module TableRows::scpRow(const Konfig_MKZ_t &r)
{
    Module m;
    m.type = r.DeviceType;
    m.address = r.LineAddr;
    m.serial = r.SerialNo;
    return m;
}

// Zeroing the reserved fields before serializing keeps them out of every comparison changedRecords
// makes.
QByteArray TableTies::record(const Konfig_Section_t &r)
{
    Konfig_Section_t m = r;
    m.Reserved15 = 0;
    return bytesOf(m);
}

QByteArray TableTies::record(const Konfig_MVV_t &r)
{
    Konfig_MVV_t m = r;
    m.Reserved9 = 0;
    m.Reserved10 = 0;
    m.Reserved13 = 0;
    m.Reserved14 = 0;
    m.Reserved15 = 0;
    return bytesOf(m);
}

QByteArray TableTies::record(const Konfig_MKZ_t &r)
{
    Konfig_MKZ_t m = r;
    m.Reserved7 = 0;
    m.Reserved14 = 0;
    m.Reserved15 = 0;
    return bytesOf(m);
}

QByteArray TableTies::record(const Konfig_Modul_t &r)
{
    Konfig_Modul_t m = r;
    m.Reserved4 = 0;
    m.Reserved6 = 0;
    m.Reserved9 = 0;
    m.Reserved11 = 0;
    return bytesOf(m);
}

// No field is blanked here: every byte of a processing rule or interaction record counts.
QByteArray TableTies::record(const Konfig_Proc_t &r)
{
    return bytesOf(r);
}

QByteArray TableTies::record(const Control_Relay_t &r)
{
    return bytesOf(r);
}

int TableTies::tableRecords(Table table)
{
    switch (table) {
    case Sensors: return SensorRows;
    case Processing: return SensorRows;
    case IoModules: return IoRows;
    case ScpModules: return ScpRows;
    case RelayModules: return RelaySlots;
    case Interactions: return InteractionRecords;
    }
    // Each Table value returns above.
    Q_UNREACHABLE();
}

int TableTies::recordBytes(Table table)
{
    // Indexed by the enum value, so RecordBytes must list sizes in the exact order of
    // TableTies::Table.
    return RecordBytes[table];
}

QByteArray TableTies::emptyTable(Table table)
{
    // For example Sensors gives 500 × 16 = 8000 zero bytes.
    return QByteArray(tableRecords(table) * recordBytes(table), '\0');
}

TableTies::TableTies()
{
    // Neither target is known, so closed() treats every tie as differing until reads or writes
    // fill them in.
    clearHeld(Controller, false);
    clearHeld(Document, false);
}

void TableTies::clearHeld(Target target, bool known)
{
    Held &held = m_held[target];
    // Reset, then resize every row vector to the full row count so heldModule and sameRows see a
    // whole table of empty modules.
    held = Held();
    held.rows.sensors.resize(SensorRows);
    held.rows.io.resize(IoRows);
    held.rows.scp.resize(ScpRows);
    held.rows.relays.resize(RelaySlots);
    held.sensorsKnown = known;
    held.ioKnown = known;
    held.scpKnown = known;
    held.relaysKnown = known;
    for (int t = 0; t < TableCount; ++t) {
        held.records[t] = emptyTable(Table(t));
        held.recordsKnown[t] = known;
    }
}

void TableTies::holdRecord(Target target, Table table, int row, const QByteArray &record)
{
    Held &held = m_held[target];
    const int size = recordBytes(table);
    // A record of the wrong length or row is ignored. One accepted record marks the table's
    // records known, while the other rows keep what they held, which is zeros after clearHeld.
    if (row < 0 || row >= tableRecords(table) || record.size() != size)
        return;
    held.records[table].replace(row * size, size, record);
    held.recordsKnown[table] = true;
}

void TableTies::heldSensor(Target target, int row, const Konfig_Section_t &r)
{
    Held &held = m_held[target];
    holdRow(held.rows.sensors, held.sensorsKnown, row, TableRows::sensorRow(r));
    holdRecord(target, Sensors, row, record(r));
}

void TableTies::heldIoModule(Target target, int row, const Konfig_MVV_t &r)
{
    Held &held = m_held[target];
    holdRow(held.rows.io, held.ioKnown, row, TableRows::ioRow(r));
    holdRecord(target, IoModules, row, record(r));
}

void TableTies::heldScpModule(Target target, int row, const Konfig_MKZ_t &r)
{
    Held &held = m_held[target];
    holdRow(held.rows.scp, held.scpKnown, row, TableRows::scpRow(r));
    holdRecord(target, ScpModules, row, record(r));
}

void TableTies::heldRelaySlot(Target target, int slot, quint32 address)
{
    Held &held = m_held[target];
    if (slot < 0 || slot >= held.rows.relays.size())
        return;
    held.rows.relays[slot] = address;
    held.relaysKnown = true;
}

void TableTies::heldRelayModule(Target target, int slot, const Konfig_Modul_t &r)
{
    heldRelaySlot(target, slot, r.IPAddr);
    holdRecord(target, RelayModules, slot, record(r));
}

void TableTies::heldRule(Target target, int row, const Konfig_Proc_t &r)
{
    holdRecord(target, Processing, row, record(r));
}

void TableTies::heldInteraction(Target target, int row, const Control_Relay_t &r)
{
    holdRecord(target, Interactions, row, record(r));
}

void TableTies::documentReplaced()
{
    // A document starts as known, empty tables, since a table without entries in it brings no
    // record.
    clearHeld(Document, true);
}

void TableTies::controllerReplaced()
{
    clearHeld(Controller, false);
}

void TableTies::sending(Target target, Table table, const TableRows &rows, const QByteArray &records)
{
    // Nothing is applied here; the rows and records become the target's only in writeEnded.
    m_pending.append({target, table, rows, records});
}

void TableTies::writeEnded(bool success)
{
    // Every pending write is applied, failed or not. On failure the sent rows and bytes are still
    // stored, but they are flagged unknown.
    for (const Pending &p : qAsConst(m_pending)) {
        Held &held = m_held[p.target];
        // A file's table goes up to its last record: the records after it are empty.
        const int full = tableRecords(p.table) * recordBytes(p.table);
        // For Sensors the full table is 8000 bytes. A document sent 1600 bytes (100 records)
        // counts as told, because its later records are empty. A controller counts as told only
        // with all 8000 bytes, so an empty `records` leaves its records unknown even after a good
        // write.
        const bool told = p.records.size() == full || (p.target == Document && p.records.size() < full);
        // Pads with zeros, or truncates, to exactly one whole table.
        held.records[p.table] = p.records.leftJustified(full, '\0', true);
        held.recordsKnown[p.table] = success && told;
        switch (p.table) {
        case Sensors:
            held.rows.sensors = p.rows.sensors;
            held.sensorsKnown = success;
            break;
        case IoModules:
            held.rows.io = p.rows.io;
            held.ioKnown = success;
            break;
        case ScpModules:
            held.rows.scp = p.rows.scp;
            held.scpKnown = success;
            break;
        case RelayModules:
            held.rows.relays = p.rows.relays;
            held.relaysKnown = success;
            break;
        case Processing:
        case Interactions:
            // No table is tied to their rows.
            break;
        }
    }
    m_pending.clear();
}

// tie adds the missing partner when `differ` holds and exactly one of the pair is already in
// `parts`. The loop repeats until a pass adds nothing, because one addition can pull in others.
// From {Sensors}, with sensor sources and I/O rows differing, the first pass adds Interactions and
// then IoModules, and a second pass adds nothing. ScpModules is never tied.
QVector<TableTies::Table> TableTies::closed(QVector<Table> parts, Target target, const TableRows &models) const
{
    const Held &held = m_held[target];
    // Unknown rows count as differing. Processing goes by module identity only, while Interactions
    // goes by sources, which also compare the reference counters.
    const bool sensorRows = !held.sensorsKnown || !sameRows(held.rows.sensors, models.sensors);
    const bool sensorSources =
        !held.sensorsKnown || sources(held.rows.sensors, false) != sources(models.sensors, false);
    const bool ioRows = !held.ioKnown || !sameRows(held.rows.io, models.io)
                        || sources(held.rows.io, true) != sources(models.io, true);
    const bool relaySlots = !held.relaysKnown || held.rows.relays != models.relays;

    // Starts true so the loop runs at least once.
    bool grown = true;
    const auto tie = [&](Table a, Table b, bool differ) {
        if (!differ || parts.contains(a) == parts.contains(b))
            return;
        parts.append(parts.contains(a) ? b : a);
        grown = true;
    };
    while (grown) {
        grown = false;
        tie(Sensors, Processing, sensorRows);
        tie(Sensors, Interactions, sensorSources);
        tie(IoModules, Interactions, ioRows);
        tie(RelayModules, Interactions, relaySlots);
    }
    return parts;
}

TableRows::Module TableTies::heldModule(Target target, Table table, int row) const
{
    const Held &held = m_held[target];
    const TableRows::Module none;
    switch (table) {
    case Sensors:
        // value() yields none for a row outside the vector.
        return held.sensorsKnown ? held.rows.sensors.value(row, none) : none;
    case IoModules:
        return held.ioKnown ? held.rows.io.value(row, none) : none;
    case ScpModules:
        return held.scpKnown ? held.rows.scp.value(row, none) : none;
    case Processing:
    case RelayModules:
    case Interactions:
        break;
    }
    return none;
}

bool TableTies::recordsKnown(Target target, Table table) const
{
    return m_held[target].recordsKnown[table];
}

QVector<int> TableTies::changedRecords(Target target, Table table, const QByteArray &now) const
{
    const Held &held = m_held[target];
    // An empty result also comes from unknown records, so on its own it does not mean nothing
    // changed; recordsKnown tells the two apart.
    if (!held.recordsKnown[table])
        return {};
    const int size = recordBytes(table);
    const QByteArray &was = held.records[table];
    QVector<int> rows;
    for (int row = 0; row < tableRecords(table); ++row) {
        const int at = row * size;
        // Each slice of `now` is padded to one record, so a short `now`, such as a document table
        // ending early, compares its missing records as empty.
        if (was.mid(at, size) != now.mid(at, size).leftJustified(size, '\0', true))
            rows.append(row);
    }
    return rows;
}

void TableRecords::take(TableTies::Table table, int row, const QByteArray &record)
{
    const int size = TableTies::recordBytes(table);
    if (row < 0 || row >= TableTies::tableRecords(table) || record.size() != size)
        return;
    QByteArray &bytes = m_tables[table];
    // The first record of a table allocates a whole empty table so that any later row fits.
    if (bytes.isEmpty())
        bytes = TableTies::emptyTable(table);
    bytes.replace(row * size, size, record);
}

QByteArray TableRecords::table(TableTies::Table table) const
{
    const QByteArray bytes = m_tables.value(table);
    // A table no record came for reads as all zeros.
    return bytes.isEmpty() ? TableTies::emptyTable(table) : bytes;
}
