#include "controllerpicture.h"

namespace {
// Changes kept for the words of a refusal: more than any question outlasts.
constexpr int ChangesKept = 64;
}

void ControllerPicture::forget()
{
    m_lineKnown = false;
    m_countsKnown = false;
    m_countsTold = false;
    m_countsReadByTask = false;
    m_lineReadKnown = false;
}

void ControllerPicture::lineHeld(const LantrelProtocol::Konfig_Line_t &line)
{
    m_line = line;
    m_lineKnown = true;
    m_counts = ModuleCounts::of(line);
    m_countsKnown = true;
    // Another tool may change them from now on, in the addressing mode too.
    m_countsTold = false;
    m_countsReadByTask = false;
    m_changeUnread = false;
}

void ControllerPicture::noteCounts(const ModuleCounts &counts)
{
    if (counts != m_counts) {
        ++m_changes;
        m_changedTo.append(counts);
        if (m_changedTo.size() > ChangesKept)
            m_changedTo.removeFirst();
    }
    m_counts = counts;
    m_countsKnown = true;
    m_countsTold = true;
    if (m_lineKnown && counts != tablesCounts())
        m_changeUnread = true;
}

void ControllerPicture::countsTold(const ModuleCounts &counts)
{
    noteCounts(counts);
    m_countsReadByTask = false;
}

void ControllerPicture::lineRead(const LantrelProtocol::Konfig_Line_t &line)
{
    noteCounts(ModuleCounts::of(line));
    m_countsReadByTask = true;
    m_lineRead = line;
    m_lineReadKnown = true;
}

void ControllerPicture::taskEnded()
{
    // Without a status nothing keeps telling them: the next task reads anew.
    if (m_countsReadByTask)
        m_countsTold = false;
    m_countsReadByTask = false;
    m_lineReadKnown = false;
}

void ControllerPicture::tablesChanged()
{
    if (m_lineKnown)
        m_changeUnread = true;
}

void ControllerPicture::fileLoaded()
{
    m_fileTables = true;
}

void ControllerPicture::fileTablesLeft()
{
    m_fileTables = false;
}

void ControllerPicture::modeStarted()
{
    m_inMode = true;
}

void ControllerPicture::modeEnded()
{
    m_inMode = false;
    // What was read for a write of the mode is no status.
    m_countsTold = false;
}

void ControllerPicture::writeBegins()
{
    // Nothing tells them in the mode: what was read before was read for
    // another write, or for none.
    if (m_inMode)
        m_countsTold = false;
}

void ControllerPicture::questionClosed()
{
    m_countsTold = false;
    // The line settings the task read before it are old by now as well.
    m_lineReadKnown = false;
}

ControllerPicture::Picture ControllerPicture::picture() const
{
    // A file's tables stay the file's even where the controller was not read.
    if (m_fileTables)
        return Picture::File;
    if (!m_lineKnown || m_changeUnread)
        return Picture::Unread;
    return Picture::Own;
}

bool ControllerPicture::countsCurrent() const
{
    return m_countsKnown && m_countsTold;
}

QVector<ModuleCounts> ControllerPicture::countsSince(quint32 changes) const
{
    const quint32 newer = m_changes - qMin(changes, m_changes);
    const int kept = m_changedTo.size();
    return m_changedTo.mid(kept - int(qMin(newer, quint32(kept))));
}
