#include "controllerpicture.h"

void ControllerPicture::forget()
{
    m_lineKnown = false;
    m_countsKnown = false;
    m_countsTold = false;
}

void ControllerPicture::lineHeld(const LantrelProtocol::Konfig_Line_t &line)
{
    m_line = line;
    m_lineKnown = true;
    m_counts = ModuleCounts::of(line);
    m_countsKnown = true;
    // Another tool may change them from now on, in the addressing mode too.
    m_countsTold = false;
    m_changeUnread = false;
}

void ControllerPicture::countsTold(const ModuleCounts &counts)
{
    m_counts = counts;
    m_countsKnown = true;
    m_countsTold = true;
    if (m_lineKnown && counts != tablesCounts())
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
