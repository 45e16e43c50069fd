/*
 * Keeps one user operation's state while its steps run: beginStep resets the step through
 * clearStep and then sets the answers it counts, operationName names the operation, and
 * failureEnding picks how a failed step ends it.
 */
#include "clienttask.h"

ClientTask::ClientTask(Kind kind, Target target, Admission admission, const QString &text)
    : kind(kind)
    , target(target)
    , admission(admission)
    , text(text)
{
}

QString ClientTask::operationName() const
{
    if (!name.isEmpty())
        return name;
    // With no name set, the progress text stands in, its trailing dots removed: "Reading..." gives
    // "Reading".
    QString words = text;
    while (words.endsWith(QLatin1Char('.')))
        words.chop(1);
    return words;
}

void ClientTask::beginStep(Answer a, const QString &stepText, quint16 steps, quint16 commandCode)
{
    // Resets the last step's counts, plans and failure flags first, so none of them carry into the
    // new step.
    clearStep();
    answer = a;
    code = commandCode;
    text = stepText;
    total = steps;
    // 65535 + 1 wraps to 0: a step without a count reports 0 steps done.
    done = steps == 0 ? 65535 : 0;
}

void ClientTask::clearStep()
{
    answer = NoAnswer;
    code = 0;
    total = 0;
    done = 0;
    plan.clear();
    failedRuns.clear();
    unansweredRuns.clear();
    failed = false;
    cause.clear();
    mayHaveRunWords.clear();
    busy = false;
    stopped = false;
    restartUnseen = false;
    restartAnswerUnseen = false;
    restartFlagAnswered = false;
}

ClientTask::Ending ClientTask::failureEnding(bool linkLost) const
{
    // The checks run in order of precedence: a shutdown wins over all, a lost link counts only for
    // controller tasks, then a stop, then a busy controller.
    if (shutDown)
        return ShutDown;
    // The driver gives its reason for the loss before it fails what was under way.
    if (linkLost && target == Controller)
        return LinkLost;
    if (stopped)
        return Stopped;
    if (busy)
        return BusyPastLimit;
    return StepsFailed;
}
