#ifndef STRAYANSWERS_H
#define STRAYANSWERS_H

// Whether a serial line may still carry an answer to another request.
// Modbus RTU has no transaction id, and a Read File Record reply names no
// file or record. After an answer that came past Qt's time-out (the other
// copy's answer is still owed), a time-out (both are) or a reply that
// answered another request (this one's own is), the answer owed may come at
// any later time, whatever the driver is doing by then (monitoring, the
// addressing mode, the queue, connecting), and be taken for the answer to a
// request of its shape. Nothing the driver sees tells when it has come: a
// quiet line only means it has not come yet. So the doubt lasts until pages
// read after it were read again and agreed, in a round in which no answer
// came late.
class StrayAnswers
{
public:
    // An answer came late, never came, or was another request's.
    void seen()
    {
        m_doubt = true;
        ++m_seen;
    }
    // Answers may be another request's: the pages of a multi-page read are
    // held and read again before they are told.
    bool doubtful() const { return m_doubt; }
    // A round of reads again starts.
    void roundStarted() { m_roundFrom = m_seen; }
    // An answer came late since the round started: what the round reads
    // after it agrees with nothing.
    bool lateInRound() const { return m_seen != m_roundFrom; }
    // The pages the last round read agreed with earlier reads: the line
    // carries its own answers again, unless one came late in that round.
    void roundAgreed()
    {
        if (!lateInRound())
            m_doubt = false;
    }

private:
    bool m_doubt = false;
    int m_seen = 0;
    int m_roundFrom = 0;
};

#endif // STRAYANSWERS_H
