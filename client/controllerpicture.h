#ifndef CONTROLLERPICTURE_H
#define CONTROLLERPICTURE_H

#include <QVector>

#include "lantrelprotocol.h"

// The numbers of modules the line settings count, table by table.
struct ModuleCounts
{
    ushort sensors = 0;
    ushort io = 0;
    ushort scp = 0;

    bool operator==(const ModuleCounts &o) const { return sensors == o.sensors && io == o.io && scp == o.scp; }
    bool operator!=(const ModuleCounts &o) const { return !(*this == o); }
    static ModuleCounts of(const LantrelProtocol::Konfig_Line_t &line)
    {
        return {line.SensorCount, line.IoCount, line.ScpCount};
    }
};

// What the program knows of the module tables the controller holds, against
// the module tables of its models. Every write of part of the tables, and
// every result measured against the controller, asks here: whose picture
// the models' tables are, and whether the controller's module counts are
// known fresh enough to write against. The events are what the controller
// gave, took or told, and the files loaded into the models.
class ControllerPicture
{
public:
    enum class Picture {
        Own,      // what was read from the controller or written to it last
        Unread,   // not read since the controller was connected, restarted or restored, or since it told a
                  // change of its module counts: a write of part of them would miss what changed
        File      // a configuration file's, not yet sent: they are to replace the controller's whole
    };

    // Connected anew, or the controller restarted or restored its tables:
    // nothing is known of them until a read or a status tells.
    void forget();
    // The controller gave (a read) or took (a write) these line settings:
    // the tables they count are the models' as of now, and what it tells
    // next is news.
    void lineHeld(const LantrelProtocol::Konfig_Line_t &line);
    // The controller told its counts by its status, which goes on telling
    // them while monitoring runs.
    void countsTold(const ModuleCounts &counts);
    // The running task read the controller's line settings for their counts
    // (and the settings the tables do not hold): they serve that task alone.
    void lineRead(const LantrelProtocol::Konfig_Line_t &line);
    // The running task ended: what it read serves no later one, whatever
    // became of it.
    void taskEnded();
    // A read for a write found other records in the controller's tables
    // than those last read or written there: a change, told as one of the
    // counts is, which leaves the tables unread until a read.
    void tablesChanged();
    // The models' module tables came from a configuration file.
    void fileLoaded();
    // They are no longer the file's: written whole to the controller, or
    // replaced by a read of its tables.
    void fileTablesLeft();
    // The line is in its addressing mode, where no status is read and
    // another tool may change the tables all the same: a write in it counts
    // only what a read made for that write told.
    void modeStarted();
    void modeEnded();
    // A write measured against the controller's counts begins.
    void writeBegins();
    // That write's question was answered, maybe minutes after it opened:
    // what was told or read before it may be old by now.
    void questionClosed();

    Picture picture() const;
    // The controller's counts are known and fresh enough to write tables
    // against: told by the status since the tables were last read or
    // written, or read by the running task; and since the write's question
    // closed (in the addressing mode: read for that write).
    bool countsCurrent() const;
    bool inMode() const { return m_inMode; }
    // The counts the controller holds are those the tables were read or
    // written with.
    bool countsFit() const { return m_countsKnown && tablesCounts() == m_counts; }
    // A change of the counts was told since the tables were read or written.
    bool changeUnread() const { return m_changeUnread; }

    // Every change of the counts told or read is numbered: a write measured
    // at one number goes only while no later change was told, even one
    // told back.
    quint32 changesTold() const { return m_changes; }
    // The counts told since `changes`, each unlike the one before; the
    // oldest may have been let go of.
    QVector<ModuleCounts> countsSince(quint32 changes) const;

    // The line settings last read or written: what the tables were made
    // for. Kept when forgotten, but no longer known to be the controller's.
    const LantrelProtocol::Konfig_Line_t &line() const { return m_line; }
    bool lineKnown() const { return m_lineKnown; }
    ModuleCounts tablesCounts() const { return ModuleCounts::of(m_line); }
    // The counts the controller holds, as it last told or took them.
    const ModuleCounts &counts() const { return m_counts; }
    bool countsKnown() const { return m_countsKnown; }
    // The line settings the running task read; none once it ended, nor
    // after a question of its write.
    const LantrelProtocol::Konfig_Line_t &lineReadForTask() const { return m_lineRead; }
    bool lineReadForTaskKnown() const { return m_lineReadKnown; }

private:
    // The counts the controller told or gave: a change from the last is numbered.
    void noteCounts(const ModuleCounts &counts);

    LantrelProtocol::Konfig_Line_t m_line {};
    bool m_lineKnown = false;
    ModuleCounts m_counts;
    bool m_countsKnown = false;
    // Told since the tables were read or written (and since the last
    // question of a write): a count another tool changed since would show.
    // Without monitoring, and in the addressing mode, no status tells them.
    bool m_countsTold = false;
    // They were read by the running task, not told by the status.
    bool m_countsReadByTask = false;
    LantrelProtocol::Konfig_Line_t m_lineRead {};
    bool m_lineReadKnown = false;
    // The changes told, and the counts of the latest of them (the newest
    // last, the oldest of them numbered m_changes - size + 1).
    quint32 m_changes = 0;
    QVector<ModuleCounts> m_changedTo;
    // A change was told: the tables stay unread until a read, whatever the
    // counts do after.
    bool m_changeUnread = false;
    bool m_fileTables = false;
    bool m_inMode = false;
};

#endif // CONTROLLERPICTURE_H
