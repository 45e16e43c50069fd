#ifndef RESTARTWAITS_H
#define RESTARTWAITS_H

// The wait that the words of a restart not seen back name ("за 5 с после
// неё"), checked against the fake line controller's request log: no shorter
// than the fake saw from the restart it took to the last request it
// received, no longer than the test waited. Header-only.

#include <QRegularExpression>
#include <QString>

#include "fakecontroller.h"

namespace RestartWaitTest {

// The fake's clock when it took the restart: the restart coil written, or
// else the firmware save that restarts it by itself; -1 for neither.
inline qint64 restartTakenMs(FakeController &fake)
{
    for (const FakeRequest &r : fake.requestLog())
        if (r.function == 5 && r.address == 2 && r.answered && r.values.value(0) == 0xFF00)
            return r.timeMs;
    for (const FakeCommand &c : fake.commands())
        if (c.code == LantrelProtocol::SAVE_PROG)
            return c.timeMs;
    return -1;
}

// `expected` with the wait `told` names put in place of "{N}", when that
// wait is true; otherwise words that `told` does not match, with the
// figures. `elapsedMs` is what the test waited from the action.
inline QString withToldWait(QString expected, const QString &told, FakeController &fake, qint64 elapsedMs)
{
    if (!expected.contains(QLatin1String("{N}")))
        return expected;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("за (\\d+) с после")).match(told);
    const qint64 from = restartTakenMs(fake);
    qint64 last = -1;
    for (const FakeRequest &r : fake.requestLog())
        last = qMax(last, r.timeMs);
    const int seconds = m.hasMatch() ? m.captured(1).toInt() : -1;
    if (from < 0 || seconds < (last - from) / 1000 || seconds > elapsedMs / 1000)
        return QStringLiteral("a wait of %1 s, the fake saw %2 ms, the test %3 ms: ")
                   .arg(seconds)
                   .arg(from < 0 ? -1 : last - from)
                   .arg(elapsedMs)
               + expected;
    return expected.replace(QLatin1String("{N}"), QString::number(seconds));
}

} // namespace RestartWaitTest

#endif // RESTARTWAITS_H
