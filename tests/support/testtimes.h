#ifndef TESTTIMES_H
#define TESTTIMES_H

// Times in the tests' checks. A row waits for what will come up to a long
// limit, and bounds a time from below only as far as Qt's timers keep it:
// a coarse timer may fire up to 5 % early, and the millisecond stamps taken
// by a thread of a busy machine lose a few more milliseconds.

#include <QtGlobal>

namespace TestTimes {

// The bound of a wait for what will come: long enough for a busy machine.
constexpr int LongWaitMs = 30000;

// The least time a wait of `ms` kept by Qt's timers can be seen to take.
constexpr qint64 earliestMs(qint64 ms)
{
    return ms - ms / 20 - 20;
}

} // namespace TestTimes

#endif // TESTTIMES_H
