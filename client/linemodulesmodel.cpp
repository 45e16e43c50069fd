/*
 * Keeps a fixed table of RowCount rows, one per line address, where row k always holds address
 * k+1; emptying or moving a module changes the contents of rows, never the rows themselves. Each
 * present module carries a tableIndex, its place in the configuration table of its kind as given
 * by lineModuleKind. insertModule, removeModule, moveModule and setTableIndexes keep those places
 * in step as modules come and go. Status bytes from setModuleState become stateFlags through
 * deriveStateFlags: 0 means no state known yet, and ModuleStateNone marks an emptied row. data
 * turns the flags into an icon and tool tip on the type column, and each change signal names only
 * the roles and columns that the step altered.
 */
#include "linemodulesmodel.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QPixmapCache>

#include "devicetables.h"

namespace {

// Role sets for dataChanged: a whole-row change names all of them, a state change names
// decoration, tool tip and background, and a table-index change names only Qt::UserRole, which
// column 0 answers with tableIndex.
const QVector<int> allRoles = {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole,
                               Qt::BackgroundRole, Qt::UserRole};
const QVector<int> stateRoles = {Qt::DecorationRole, Qt::ToolTipRole, Qt::BackgroundRole};
const QVector<int> backgroundRole = {Qt::BackgroundRole};
const QVector<int> userRole = {Qt::UserRole};

constexpr int centred = Qt::AlignHCenter | Qt::AlignVCenter;

// Line addresses run from 1 to RowCount, and the callers here turn a valid address into row
// address - 1; 0 and anything above RowCount are refused.
inline bool validAddress(quint16 lineAddress)
{
    return lineAddress >= 1 && lineAddress <= LineModulesModel::RowCount;
}

inline void setBit(quint32 &flags, quint32 bit, bool on)
{
    if (on)
        flags |= bit;
    else
        flags &= ~bit;
}

// Empty row at its own address; the line address survives every emptying.
LineModuleRecord emptyRecord(quint16 lineAddress, quint32 flags)
{
    LineModuleRecord r;
    r.lineAddress = lineAddress;
    r.stateFlags = flags;
    return r;
}

// State flags from the stored status bytes and loop modes, starting from the
// row's current flags (bits not named for the device type keep their value).
quint32 deriveStateFlags(const LineModuleRecord &r)
{
    // ModuleStateNone is cleared first, so a row that once read as empty shows only the bits
    // derived below; the next four bits are set for every device type.
    quint32 f = r.stateFlags & ~quint32(ModuleStateNone);
    const quint8 s0 = r.status0;
    const quint8 s1 = r.status1;
    setBit(f, ModuleNoLink, s0 & 0x01);
    setBit(f, ModuleSwitchedOff, s1 & 0x01);
    setBit(f, ModuleExcluded, s1 & 0x04);
    setBit(f, ModuleParamsDiffer, s1 & 0xC0);

    switch (r.deviceType) {
    // Types 3 and 4 have one loop: it is active when any of bits 1 to 3 of status0 is set and
    // normal otherwise, so exactly one of the two flags ends up set.
    case 3:
    case 4:
        setBit(f, ModuleFault, s0 & 0x20);
        setBit(f, ModuleLoop1Disarmed, !(s1 & 0x02));
        setBit(f, ModuleLoop1Active, s0 & 0x0E);
        setBit(f, ModuleLoop1Normal, !(s0 & 0x0E));
        break;
    case 2: {
        setBit(f, ModuleFault, s0 & 0x04);
        // Disarmed is shown only for a loop whose mode is 1, which is why setLoopModes derives the
        // flags again.
        setBit(f, ModuleLoop1Disarmed, !(s1 & 0x02) && r.loop1Mode == 1);
        setBit(f, ModuleLoop2Disarmed, !(s1 & 0x10) && r.loop2Mode == 1);
        static const quint32 loop1[4] = {ModuleLoop1Normal, ModuleLoop1Break,
                                         ModuleLoop1Short, ModuleLoop1Active};
        static const quint32 loop2[4] = {ModuleLoop2Normal, ModuleLoop2Break,
                                         ModuleLoop2Short, ModuleLoop2Active};
        // Each loop's state is a two-bit field of status0, bits 4-5 for loop 1 and bits 6-7 for
        // loop 2, and exactly one of its four flags is set; e.g. status0 0x60 gives (0x60>>4)&3 =
        // 2, ModuleLoop1Short, and (0x60>>6)&3 = 1, ModuleLoop2Break.
        for (int i = 0; i < 4; ++i) {
            setBit(f, loop1[i], i == ((s0 >> 4) & 0x03));
            setBit(f, loop2[i], i == ((s0 >> 6) & 0x03));
        }
        setBit(f, ModuleRelayOn, s0 & 0x02);
        break;
    }
    // For type 5, bit 7 of status0 sets ModuleScpRelayClosed and clears ModuleLoop1Active, and
    // when it is clear the two flags are the other way round.
    case 5:
        setBit(f, ModuleFault, s0 & 0x0C);
        setBit(f, ModuleScpRelayClosed, s0 & 0x80);
        setBit(f, ModuleLoop1Active, !(s0 & 0x80));
        break;
    default:
        break;
    }
    return f;
}

// Only these types have flags derived; setModuleState still stores the status bytes of other types
// but changes no flags and emits nothing.
inline bool derivesState(quint8 deviceType)
{
    return deviceType >= 2 && deviceType <= 5;
}

QVariant cachedPixmap(const QString &path)
{
    // Pixmaps need a GUI application; a console user of the model gets none.
    if (path.isEmpty() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QVariant();
    // A pixmap is looked up in QPixmapCache by its path; a failed load is not cached, so the next
    // call tries to load it again.
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap)) {
        if (!pixmap.load(path))
            return QVariant();
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

} // namespace

// Groups device types into the kinds whose modules share one configuration table: type 5 is kind
// 3, type 2 is kind 2, and every other type is kind 1, type 0 included, so the model's methods
// test for type 0 before comparing kinds.
int lineModuleKind(quint8 deviceType)
{
    switch (deviceType) {
    case 5:
        return 3;
    case 2:
        return 2;
    default:
        return 1;
    }
}

QVariant lineModuleCaption(int section)
{
    switch (section) {
    case 0:
        return QStringLiteral("Адрес модуля");
    case 1:
        return QStringLiteral("Тип модуля");
    case 2:
        return QStringLiteral("Серийный номер");
    default:
        return QVariant();
    }
}

// Every column past 1 shows the serial number. Under Qt::UserRole, column 0 gives the row's
// tableIndex rather than its line address.
QVariant lineModuleCell(const LineModuleRecord &r, int column, int role)
{
    if (role == Qt::DisplayRole) {
        if (column == 0)
            return int(r.lineAddress);
        if (column == 1)
            return r.typeName;
        return r.serialNumberText;
    }
    if (role == Qt::UserRole) {
        if (column == 0)
            return uint(r.tableIndex);
        if (column == 1)
            return uint(r.deviceType);
        return uint(r.serialNumber);
    }
    return QVariant();
}

// Rows start empty, each at its own address, with stateFlags 0 rather than the ModuleStateNone
// that clear and removeModule give an emptied row.
LineModulesModel::LineModulesModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    m_rows.reserve(RowCount);
    for (int row = 0; row < RowCount; ++row)
        m_rows.append(emptyRecord(static_cast<quint16>(row + 1), 0));
}

// An invalid address gives a default record rather than failing.
LineModuleRecord LineModulesModel::moduleAt(quint16 lineAddress) const
{
    if (!validAddress(lineAddress))
        return LineModuleRecord();
    return m_rows.at(lineAddress - 1);
}

// Type 0 or serial 0 never match, so an empty row is never found; the first match in address order
// wins, returned as an index in column 0.
QModelIndex LineModulesModel::indexOf(quint8 deviceType, quint32 serialNumber) const
{
    if (deviceType == 0 || serialNumber == 0)
        return QModelIndex();
    for (int row = 0; row < RowCount; ++row) {
        const LineModuleRecord &r = m_rows.at(row);
        if (r.deviceType == deviceType && r.serialNumber == serialNumber)
            return index(row, 0);
    }
    return QModelIndex();
}

// kind 0 empties every present row, while any other kind empties only rows of that kind; emptied
// rows keep their addresses. The whole table is signalled even when nothing changed.
void LineModulesModel::clear(int kind)
{
    for (LineModuleRecord &r : m_rows) {
        if (r.deviceType != 0 && (kind == 0 || lineModuleKind(r.deviceType) == kind))
            r = emptyRecord(r.lineAddress, ModuleStateNone);
    }
    emit dataChanged(index(0, 0), index(RowCount - 1, m_columnCount - 1), allRoles);
}

void LineModulesModel::setModule(const LineModuleRecord &record)
{
    if (!validAddress(record.lineAddress))
        return;
    const int row = record.lineAddress - 1;
    m_rows[row] = record;
    // A new module starts with no known state (0), so the next setModuleState derives flags even
    // if its status bytes equal the stored ones.
    m_rows[row].stateFlags = record.deviceType == 0 ? quint32(ModuleStateNone) : 0u;
    emitRowChanged(row, allRoles);
}

void LineModulesModel::insertModule(const LineModuleRecord &record)
{
    if (!validAddress(record.lineAddress))
        return;
    setModule(record);
    // A free address takes no place in any configuration table.
    if (record.deviceType == 0 || record.lineAddress == RowCount)
        return;
    // The inserted module takes a place in its kind's table ahead of each later module of the same
    // kind, so each of those moves up one; e.g. inserting a kind-1 module at address 5 turns
    // tableIndex 3 of a kind-1 module at address 9 into 4. The loop starts at row lineAddress, the
    // row after the inserted one, and the inserted record keeps the tableIndex it came with.
    const int kind = lineModuleKind(record.deviceType);
    for (int row = record.lineAddress; row < RowCount; ++row) {
        LineModuleRecord &r = m_rows[row];
        if (r.deviceType != 0 && lineModuleKind(r.deviceType) == kind)
            ++r.tableIndex;
    }
    emit dataChanged(index(record.lineAddress, 0), index(RowCount - 1, m_columnCount - 1),
                     userRole);
}

// Takes a row number, not a line address. Later modules of the same kind move down one place, and
// the check for 0 keeps the quint16 index from wrapping.
void LineModulesModel::removeModule(int row)
{
    if (row < 0 || row >= RowCount || m_rows.at(row).deviceType == 0)
        return;
    const int kind = lineModuleKind(m_rows.at(row).deviceType);
    m_rows[row] = emptyRecord(m_rows.at(row).lineAddress, ModuleStateNone);
    for (int later = row + 1; later < RowCount; ++later) {
        LineModuleRecord &r = m_rows[later];
        if (r.deviceType != 0 && lineModuleKind(r.deviceType) == kind && r.tableIndex > 0)
            --r.tableIndex;
    }
    emit dataChanged(index(row, 0), index(RowCount - 1, m_columnCount - 1), allRoles);
}

void LineModulesModel::moveModule(quint16 from, quint16 to)
{
    // Moves only a present module to a free address; anything else would
    // lose or mix up modules.
    if (!validAddress(from) || !validAddress(to) || from == to)
        return;
    const int fromRow = from - 1;
    const int toRow = to - 1;
    if (m_rows.at(fromRow).deviceType == 0 || m_rows.at(toRow).deviceType != 0)
        return;

    // Rows keep their line addresses, so this is a change of two rows, not a
    // row move: views and persistent indexes stay on their addresses.
    const int kind = lineModuleKind(m_rows.at(fromRow).deviceType);
    LineModuleRecord moved = m_rows.at(fromRow);
    LineModuleRecord vacated = m_rows.at(toRow);
    moved.lineAddress = to;
    vacated.lineAddress = from;
    moved.stateFlags = 0;
    vacated.stateFlags = ModuleStateNone;
    m_rows[toRow] = moved;
    m_rows[fromRow] = vacated;
    emitRowChanged(fromRow, allRoles);
    emitRowChanged(toRow, allRoles);

    // A move can pass other modules of its kind, so the whole kind is renumbered in address order;
    // e.g. kind-1 modules at addresses 2, 4 and 7 with indexes 0, 1 and 2, after a move from 2 to
    // 9, leave the modules at 4, 7 and 9 with 0, 1 and 2.
    quint16 next = 0;
    for (LineModuleRecord &r : m_rows) {
        if (r.deviceType != 0 && lineModuleKind(r.deviceType) == kind)
            r.tableIndex = next++;
    }
    emit dataChanged(index(0, 0), index(RowCount - 1, m_columnCount - 1), userRole);
}

// rowAddresses[k] is the line address held by table row k, or 0 for an empty row, which fails
// validAddress and is skipped. An address whose module is of another kind is left alone, as are
// rows not listed. Views hear of it only when some index changed.
void LineModulesModel::setTableIndexes(int kind, const QVector<quint16> &rowAddresses)
{
    bool changed = false;
    for (int row = 0; row < rowAddresses.size(); ++row) {
        const quint16 address = rowAddresses.at(row);
        if (!validAddress(address))
            continue;
        LineModuleRecord &r = m_rows[address - 1];
        if (r.deviceType == 0 || lineModuleKind(r.deviceType) != kind || r.tableIndex == row)
            continue;
        r.tableIndex = quint16(row);
        changed = true;
    }
    if (changed)
        emit dataChanged(index(0, 0), index(RowCount - 1, m_columnCount - 1), userRole);
}

void LineModulesModel::setModuleState(quint16 lineAddress, quint8 s0, quint8 s1, quint8 s2)
{
    if (!validAddress(lineAddress))
        return;
    const int row = lineAddress - 1;
    LineModuleRecord &r = m_rows[row];
    if (r.deviceType == 0)
        return;
    // A repeat of the stored bytes is ignored only once flags are known; stateFlags 0 forces the
    // first derivation.
    if (r.status0 == s0 && r.status1 == s1 && r.status2 == s2 && r.stateFlags != 0)
        return;
    r.status0 = s0;
    r.status1 = s1;
    r.status2 = s2;
    if (!derivesState(r.deviceType))
        return;
    r.stateFlags = deriveStateFlags(r);
    emitStateChanged(row, stateRoles);
}

void LineModulesModel::resetModuleState(quint16 lineAddress)
{
    if (!validAddress(lineAddress))
        return;
    const int row = lineAddress - 1;
    LineModuleRecord &r = m_rows[row];
    // Returns the row to no known state: flags and status bytes go back to 0, so the next
    // setModuleState derives the flags again.
    if (r.deviceType == 0 || r.stateFlags == 0)
        return;
    r.stateFlags = 0;
    r.status0 = 0;
    r.status1 = 0;
    r.status2 = 0;
    emitStateChanged(row, stateRoles);
}

void LineModulesModel::setLoopModes(quint16 lineAddress, int loop1Mode, int loop2Mode)
{
    if (!validAddress(lineAddress))
        return;
    const int row = lineAddress - 1;
    LineModuleRecord &r = m_rows[row];
    // Loop modes are kept only for type 2 rows.
    if (r.deviceType != 2 || (r.loop1Mode == loop1Mode && r.loop2Mode == loop2Mode))
        return;
    r.loop1Mode = loop1Mode;
    r.loop2Mode = loop2Mode;
    // The disarmed bits depend on the modes: derive them again from the last
    // status, unless no state is known yet.
    if (r.stateFlags != 0)
        r.stateFlags = deriveStateFlags(r);
    emitStateChanged(row, backgroundRole);
}

void LineModulesModel::setModuleVoltages(quint16 lineAddress, quint16 inputMv, quint16 outputMv)
{
    if (!validAddress(lineAddress))
        return;
    const int row = lineAddress - 1;
    LineModuleRecord &r = m_rows[row];
    // Only type 5 rows hold voltages; unchanged values are ignored once a state is known.
    if (r.deviceType != 5)
        return;
    if (r.inputVoltage == inputMv && r.outputVoltage == outputMv && r.stateFlags != 0)
        return;
    r.inputVoltage = inputMv;
    r.outputVoltage = outputMv;
    emitStateChanged(row, backgroundRole);
}

int LineModulesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : RowCount;
}

int LineModulesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columnCount;
}

QVariant LineModulesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= RowCount || index.column() < 0
        || index.column() >= m_columnCount)
        return QVariant();
    const LineModuleRecord &r = m_rows.at(index.row());
    const int column = index.column();

    switch (role) {
    case Qt::DisplayRole:
    case Qt::UserRole:
        return lineModuleCell(r, column, role);
    case Qt::DecorationRole:
        // The icon and tool tip sit on the type column alone and share one precedence: no link
        // over differing parameters over exclusion. With none of these set, the icon is the type's
        // image and there is no tool tip.
        if (column != 1 || r.deviceType == 0)
            return QVariant();
        if (r.stateFlags & ModuleNoLink)
            return cachedPixmap(QStringLiteral(":/images/delete.png"));
        if (r.stateFlags & ModuleParamsDiffer)
            return cachedPixmap(QStringLiteral(":/images/warning.png"));
        if (r.stateFlags & ModuleExcluded)
            return cachedPixmap(QStringLiteral(":/images/exclamation.png"));
        return cachedPixmap(deviceTypeImages.value(r.deviceType));
    case Qt::ToolTipRole:
        if (column != 1 || r.deviceType == 0)
            return QVariant();
        if (r.stateFlags & ModuleNoLink)
            return QStringLiteral("<p>нет связи с модулем</p>");
        if (r.stateFlags & ModuleParamsDiffer)
            return QStringLiteral("<p>параметры модуля не соответствуют хранимым в ЦУ-Л</p>");
        if (r.stateFlags & ModuleExcluded)
            return QStringLiteral("<p>модуль исключен из обработки</p>");
        return QVariant();
    // Alignment is answered for every cell, empty or not.
    case Qt::TextAlignmentRole:
        return centred;
    default:
        return QVariant();
    }
}

QVariant LineModulesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return lineModuleCaption(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void LineModulesModel::emitRowChanged(int row, const QVector<int> &roles)
{
    emit dataChanged(index(row, 0), index(row, m_columnCount - 1), roles);
}

void LineModulesModel::emitStateChanged(int row, const QVector<int> &roles)
{
    // A state change touches only column 1, where the icon and tool tip are shown.
    emit dataChanged(index(row, 1), index(row, 1), roles);
}
