/*
 * A table of a fixed number of rows whose rows keep their numbers, holding modules in rows that
 * rise by line address, with empty rows among them. prepareInsertion(), moveToAddress() and
 * removeRowAt() find or make a row for an address by moving as few rows as they can through
 * moveRowTo() and rotateRow(). Each of them first clears m_lastMove and then records there the
 * rows it touched. What a row holds is reached only through isEmptyRow(), rowLineAddress(),
 * readdressRow() and emptyRow(). FixedTableFilterModel hides the rows whose key column holds 0.
 */
#include "fixedtablemodel.h"

FixedTableModel::FixedTableModel(int rows, const QStringList &captions,
                                 const QVector<int> &wholeRowRoles, QObject *parent)
    : QAbstractTableModel(parent)
    , m_rows(rows)
    , m_columns(captions.size())
    , m_captions(captions)
    , m_wholeRowRoles(wholeRowRoles)
{
}

int FixedTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int FixedTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant FixedTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < m_columns)
        return m_captions.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool FixedTableModel::isCellValid(const QModelIndex &index) const
{
    // Rejects indexes of other models and ones beyond the table; a valid QModelIndex never has a
    // negative row or column.
    return index.isValid() && index.model() == this && !index.parent().isValid()
           && index.row() < m_rows && index.column() < m_columns;
}

void FixedTableModel::reportRow(int row, const QVector<int> &roles)
{
    emit dataChanged(index(row, 0), index(row, m_columns - 1), roles);
}

void FixedTableModel::reportCell(int row, int column, const QVector<int> &roles)
{
    const QModelIndex idx = index(row, column);
    emit dataChanged(idx, idx, roles);
}

void FixedTableModel::reportTable()
{
    // The whole table at once, with the roles given at construction.
    emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1), m_wholeRowRoles);
}

// Scans the used rows in order, passing over skip: upper is the first whose address is at least
// lineAddress, lower the used row before it, or the last used row when none reaches it; -1 where
// there is none. The answer holds only while used rows rise by address, the order the methods
// below keep.
void FixedTableModel::addressNeighbours(quint16 lineAddress, int skip, int *lower, int *upper) const
{
    *lower = -1;
    *upper = -1;
    for (int row = 0; row < m_rows; ++row) {
        if (row == skip || isEmptyRow(row))
            continue;
        if (rowLineAddress(row) >= lineAddress) {
            *upper = row;
            return;
        }
        *lower = row;
    }
}

// Returns the row a module of lineAddress goes to, or -1 for address 0 or when no empty row can be
// brought there. Example: row 0 holds address 3, row 1 address 7, row 2 is empty, row 3 holds 9;
// for 5, lower is 0 and upper 1, no empty row lies between, so empty row 2 moves to row 1, address
// 7 drops to row 2, and 1 is returned.
int FixedTableModel::prepareInsertion(quint16 lineAddress)
{
    m_lastMove = RowMove();
    if (lineAddress == 0)
        return -1;
    int lower = -1;
    int upper = -1;
    addressNeighbours(lineAddress, -1, &lower, &upper);
    // The module of that address is replaced where it is.
    if (upper >= 0 && rowLineAddress(upper) == lineAddress) {
        m_lastMove = {upper, upper};
        return upper;
    }
    // An empty row between the neighbours: nothing else moves.
    const int end = upper < 0 ? m_rows : upper;
    for (int row = lower + 1; row < end; ++row) {
        if (isEmptyRow(row)) {
            m_lastMove = {row, row};
            return row;
        }
    }
    // Room is made next to the neighbours, moving only the rows up to the
    // nearest empty one: every other row keeps its number, and with it
    // whatever the controller ties to that number.
    int from = -1;
    int to = -1;
    if (upper >= 0) {
        for (int row = upper + 1; row < m_rows && from < 0; ++row) {
            if (isEmptyRow(row)) {
                from = row;
                to = upper;
            }
        }
    }
    if (from < 0) {
        // Nothing free after its place: the rows before it move up.
        const int place = upper >= 0 ? upper - 1 : lower;
        for (int row = place - 1; row >= 0 && from < 0; --row) {
            if (isEmptyRow(row)) {
                from = row;
                to = place;
            }
        }
    }
    // moveRowTo() fails only for rows out of range.
    if (from < 0 || !moveRowTo(from, to))
        return -1;
    m_lastMove = {from, to};
    return to;
}

// Readdresses a used row and returns the row it now stands in; -1 for an invalid or empty row or
// address 0.
int FixedTableModel::moveToAddress(int index, quint16 lineAddress)
{
    m_lastMove = RowMove();
    if (!isRowValid(index) || isEmptyRow(index) || lineAddress == 0)
        return -1;
    int lower = -1;
    int upper = -1;
    addressNeighbours(lineAddress, index, &lower, &upper);
    // Still between its neighbours: only the address changes, so only the display is reported.
    if (lower < index && (upper < 0 || index < upper)) {
        readdressRow(index, lineAddress);
        reportRow(index, {Qt::DisplayRole});
        m_lastMove = {index, index};
        return index;
    }
    // Next to its new neighbours; the rows in between close up behind it.
    const int dest = index < lower ? lower : upper;
    // Qt counts the destination in the numbering before the move, so a move down names the row
    // after dest.
    beginMoveRows(QModelIndex(), index, index, QModelIndex(), dest > index ? dest + 1 : dest);
    // Readdressed while still at index, before the rows turn.
    readdressRow(index, lineAddress);
    rotateRow(index, dest);
    endMoveRows();
    reportRow(index);
    reportRow(dest);
    m_lastMove = {index, dest};
    return dest;
}

// The row goes to the end and is emptied there; the rows after it close up by one, and none before
// it changes number. Example: removing row 2 of 8 moves rows 3 to 7 to rows 2 to 6 and empties row
// 7; m_lastMove becomes {2, 7}.
bool FixedTableModel::removeRowAt(int index)
{
    m_lastMove = RowMove();
    if (!isRowValid(index))
        return false;
    const int last = m_rows - 1;
    m_lastMove = {index, last};
    if (index != last) {
        beginMoveRows(QModelIndex(), index, index, QModelIndex(), m_rows);
        rotateRow(index, last);
        endMoveRows();
    }
    // Reached for the last row too, which only needs emptying.
    emptyRow(last);
    reportRow(last);
    return true;
}

bool FixedTableModel::moveRowTo(int from, int to)
{
    if (!isRowValid(from) || !isRowValid(to))
        return false;
    if (from == to)
        return true;
    // A swap of neighbours is told as row to moving up before from; a longer move down names to +
    // 1, the row it lands before in the old numbering.
    if (to == from + 1)
        beginMoveRows(QModelIndex(), to, to, QModelIndex(), from);
    else if (to > from + 1)
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to + 1);
    else
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
    rotateRow(from, to);
    endMoveRows();
    reportRow(from);
    reportRow(to);
    return true;
}

FixedTableFilterModel::FixedTableFilterModel(int keyColumn, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_keyColumn(keyColumn)
{
}

void FixedTableFilterModel::setHideEmptyRows(bool hide)
{
    m_showAll = !hide;
    invalidateFilter();
}

bool FixedTableFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_showAll)
        return true;
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return false;
    const QModelIndex key = source->index(sourceRow, m_keyColumn, sourceParent);
    if (!key.isValid())
        return false;
    // A row shows when its key cell's UserRole value is non-zero; a missing source or an invalid
    // key cell hides it.
    return key.data(Qt::UserRole).toUInt() != 0;
}
