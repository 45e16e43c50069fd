#ifndef TABLETIES_H
#define TABLETIES_H

#include <QByteArray>
#include <QHash>
#include <QVector>

#include "lantrelprotocol.h"

// The controller's tables are tied to each other by row number: processing
// rule k belongs to sensor row k; the interaction records belong to their
// sources in the order of the sensor and I/O rows, as many to each as its
// reference counter says, and name an I/O executor by its row and a relay
// module by its slot. A table sent alone is read against the other tables
// as the controller holds them. TableTies keeps, for the controller and for
// the configuration document, what their module tables hold in the rows
// these ties go by, and says which tables a send must take along. What the
// controller reports by row (module states, samples, voltages) belongs to
// the module it holds in that row, which it also tells. It keeps their
// records too, as they were read or written last: a write of part of the
// tables rewrites only records it knows to be the target's.

// Who sits in each row of the tables the others are tied to.
struct TableRows
{
    struct Module
    {
        quint8 type = 0;
        quint16 address = 0;
        quint32 serial = 0;
        quint8 refs1 = 0;   // a sensor's counter, an I/O module's loop 1
        quint8 refs2 = 0;   // an I/O module's loop 2

        bool used() const { return type != 0; }
        bool sameModule(const Module &o) const
        {
            return type == o.type && (type == 0 || (address == o.address && serial == o.serial));
        }
    };

    QVector<Module> sensors;
    QVector<Module> io;
    QVector<Module> scp;       // tied to nothing; its states go by row
    QVector<quint32> relays;   // the address of each slot, 0 for an empty one

    static Module sensorRow(const LantrelProtocol::Konfig_Section_t &r);
    static Module ioRow(const LantrelProtocol::Konfig_MVV_t &r);
    static Module scpRow(const LantrelProtocol::Konfig_MKZ_t &r);
};

class TableTies
{
public:
    enum Target { Controller, Document };
    // The tables that ties join.
    enum Table { Sensors, Processing, IoModules, ScpModules, RelayModules, Interactions };
    static constexpr int TableCount = Interactions + 1;

    // A record as the program measures it against another: its bytes as
    // the controller holds them, without those reserved to the controller
    // (the writers put their own there, and a controller may keep its own).
    static QByteArray record(const LantrelProtocol::Konfig_Section_t &r);
    static QByteArray record(const LantrelProtocol::Konfig_MVV_t &r);
    static QByteArray record(const LantrelProtocol::Konfig_MKZ_t &r);
    static QByteArray record(const LantrelProtocol::Konfig_Modul_t &r);
    static QByteArray record(const LantrelProtocol::Konfig_Proc_t &r);
    static QByteArray record(const LantrelProtocol::Control_Relay_t &r);
    // The records of a whole table, and the bytes of one.
    static int tableRecords(Table table);
    static int recordBytes(Table table);
    // A whole table of empty records.
    static QByteArray emptyTable(Table table);

    // Nothing is known of either target: every tie holds.
    TableTies();

    // What a read brought from the target, record by record.
    void heldSensor(Target target, int row, const LantrelProtocol::Konfig_Section_t &r);
    void heldIoModule(Target target, int row, const LantrelProtocol::Konfig_MVV_t &r);
    void heldScpModule(Target target, int row, const LantrelProtocol::Konfig_MKZ_t &r);
    void heldRelaySlot(Target target, int slot, quint32 address);
    void heldRelayModule(Target target, int slot, const LantrelProtocol::Konfig_Modul_t &r);
    void heldRule(Target target, int row, const LantrelProtocol::Konfig_Proc_t &r);
    void heldInteraction(Target target, int row, const LantrelProtocol::Control_Relay_t &r);
    // A document about to be read: its tables start empty, and its entries
    // fill them (a table without entries brings no record).
    void documentReplaced();
    // The controller's tables may have changed behind the program (another
    // link, a restart, a restore): nothing is known of them until a read.
    void controllerReplaced();

    // `table` of the models `rows` goes to the target, as `records` (each
    // as record() makes it; empty when not told); its rows and records are
    // the target's own once the write has ended well. A failed write leaves
    // them unknown.
    void sending(Target target, Table table, const TableRows &rows, const QByteArray &records = QByteArray());
    void writeEnded(bool success);

    // `parts` with every table tied to them: a table whose rows, as the
    // models hold them, differ from the target's in what a tie goes by is
    // sent together with the tables tied to it, or not at all.
    QVector<Table> closed(QVector<Table> parts, Target target, const TableRows &models) const;

    // The module the target holds in `row` of a module table (Sensors,
    // IoModules or ScpModules) as last read or written; none (type 0) for
    // an empty row, and where its rows are not known.
    TableRows::Module heldModule(Target target, Table table, int row) const;

    // The records of `table` the target holds are known: read whole, or
    // written whole and well, since nothing else may have changed them.
    bool recordsKnown(Target target, Table table) const;
    // The rows of `table` whose records in `now` (a whole table of records
    // as record() makes them) differ from those the target held as last
    // read or written; none while they are not known.
    QVector<int> changedRecords(Target target, Table table, const QByteArray &now) const;

private:
    struct Held
    {
        TableRows rows;
        bool sensorsKnown = false;
        bool ioKnown = false;
        bool scpKnown = false;
        bool relaysKnown = false;
        QByteArray records[TableCount];
        bool recordsKnown[TableCount] = {};
    };
    struct Pending
    {
        Target target;
        Table table;
        TableRows rows;
        QByteArray records;
    };

    // Empties what the target's tables hold; `known` says that they are empty.
    void clearHeld(Target target, bool known);
    void holdRecord(Target target, Table table, int row, const QByteArray &record);

    Held m_held[2];
    QVector<Pending> m_pending;
};

// Records of tables as one read brought them, whole tables each: what a
// write measures the target's tables by (TableTies::changedRecords) before
// it goes. A record that did not come reads as an empty one.
class TableRecords
{
public:
    void take(TableTies::Table table, int row, const QByteArray &record);
    QByteArray table(TableTies::Table table) const;

private:
    QHash<int, QByteArray> m_tables;
};

#endif // TABLETIES_H
