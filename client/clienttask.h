#ifndef CLIENTTASK_H
#define CLIENTTASK_H

#include <QMap>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

#include "clientconnection.h"
#include "controllerpicture.h"
#include "lantrelprotocol.h"
#include "tableties.h"

// The records of one part of the configuration that one request of a read
// or a write brings or sends (the part is a LantrelClient::ReadPart).
struct RecordRun
{
    int part = 0;
    int first = 0;   // first record
    int count = 1;

    bool operator==(const RecordRun &other) const
    {
        return part == other.part && first == other.first && count == other.count;
    }
};

// A module's deletion from the tables, decided whole before anything goes:
// the module (its kind of table, its row and line address) and the parts
// the deletion writes (LantrelClient::ReadPart).
struct DeletionPlan
{
    int kind = 0;
    quint16 row = 0;
    quint16 lineAddress = 0;
    QVector<int> written;
};

// One operation the user waits for: a read, a write with the flash save or
// line upload that follows it, a command with the steps it leads to (a read,
// a restart, the next firmware step), a restart with its question, a file
// load or save, an addressing job. The client admits one at a time. All that
// belongs to the operation is here; the client's handlers of the driver's
// and the document's answers only pass them to the step under way.
class ClientTask
{
public:
    enum Kind { Read, Write, Command, Restart, Firmware, FileLoad, FileSave, Addressing };
    // Where it goes, fixed when it is asked for.
    enum Target { Controller, Document };
    // What it does when asked for while another task runs or waits.
    enum Admission {
        Waits,     // starts after them
        Refused,   // is refused in words: it would act on what they change, or a window waits for it
        Merges     // one of its kind waits at most (a re-read)
    };
    enum Ending {
        Done,
        StepsFailed,     // the controller refused a step, or did not answer it
        Stopped,         // the user stopped it
        BusyPastLimit,   // the controller stayed busy
        NotAdmitted,     // refused while another task ran
        NotDone,         // its question was answered "Нет", or what it was about went meanwhile
        LinkLost,
        ShutDown,        // the user's disconnect or the program's end cut it
        Unconfirmed      // the controller took its restart and was not seen back: no failure
    };
    // The answers that count as the steps of the step under way.
    enum Answer {
        NoAnswer,
        ReadAnswers,     // one per read request (of the driver or the document)
        WriteAnswers,    // one per write request
        CommandAnswer,   // the result of `code`
        RestartAnswer,
        DefaultsAnswer,
        EraseAnswer,
        LinePollAnswer,
        ChunkAnswers,    // one per firmware chunk
        AddressAnswer,   // a module's address set
        FoundAnswer      // a module found by its serial number (or not: an address answer)
    };

    ClientTask(Kind kind, Target target, Admission admission, const QString &text);

    const Kind kind;
    const Target target;
    const Admission admission;
    // The progress text of the step under way (of its first step before it
    // starts): what the user is told runs.
    QString text;
    // The operation as the user started it, where it differs from what its
    // progress shows ("Удаление модуля …" writes the module tables).
    QString name;
    // What a refusal says is not done: "Передача конфигурации в ЦУ-Л не начата";
    // the words go on with what runs. Taken as it is: a file's name in it
    // is no template.
    QString refusalLead;
    // The whole words of a refusal that says what runs in its own way, in
    // place of the lead's.
    QString refusalWords;
    // The driver it was asked of (the client counts its drivers).
    quint32 driver = 0;

    // The question of the window that asked for it: asked when it is
    // admitted, before `open`.
    std::function<bool()> question;
    // Runs when the task is admitted: asks its question, or sends its
    // first step, or ends it.
    std::function<void()> open;
    // Its one end, whichever way it ends: the signals the windows wait for.
    std::function<void(Ending)> end;

    // The step under way: the answers it counts, and what follows its last.
    Answer answer = NoAnswer;
    quint16 code = 0;
    quint16 total = 0;
    quint16 done = 0;
    std::function<void(bool ok)> stepEnded;
    // The records each answer of a read or write stands for, and those of
    // the answers that failed.
    QVector<RecordRun> plan;
    QVector<RecordRun> failedRuns;
    // Of the failed answers of a write, those whose request went out and
    // was not answered: the controller may hold their records.
    QVector<RecordRun> unansweredRuns;
    bool failed = false;
    // Why its first failed answer failed, as the driver told it.
    QString cause;
    // What its step's failure adds when the controller may have carried the
    // command out all the same (it went out, and the link went or the
    // controller stopped answering before its end was read): what may have
    // happened, and how to find out. Empty when nothing changes by it.
    QString mayHaveRunWords;
    bool busy = false;
    bool stopped = false;
    // The user's disconnect or (`programEnd`) the program's end cuts it.
    bool shutDown = false;
    bool programEnd = false;
    // A question of it is open: what is asked for meanwhile waits.
    bool asking = false;
    // A step of an action that ends in a restart: ended otherwise than
    // done, the agreement to restart given for that action goes.
    bool restartStep = false;
    // The loss of the link is told by the window that waits for it: its
    // failure is only logged. A restart not confirmed is told with the loss
    // all the same: what it leaves to do goes where the installer reads.
    bool windowTellsLinkLoss = false;
    // A window waits for its answer a limited time: its giving up ends it
    // (LantrelClient::abandonAwaitedTask).
    bool windowWaits = false;
    // How the words of its restart not confirmed name that restart; empty
    // for "Перезапуск ЦУ-Л".
    QString restartSubject;
    // Refused in words (not by its question's "Нет"), it tells the status
    // bar that it was not done (LantrelClient::taskNotDone): nothing else
    // ends it there.
    bool tellsNotDone = false;
    // It writes tables made from the models as the controller's module
    // counts left them (a deletion): after a question during which those
    // counts changed it sends nothing.
    bool followsModuleCounts = false;
    // The controller's module counts the task was first measured against:
    // a write's before its question (whose words name them), which goes only
    // while the controller still holds them; a module search's before it,
    // which what it found is told against.
    ModuleCounts countsMeasured;
    bool countsMeasuredKnown = false;
    // The changes of the counts told when it was measured
    // (ControllerPicture::changesTold).
    quint32 changesMeasured = 0;
    // The deletion it makes: its own, or that of the module whose address
    // it gives to another kind of module, decided before the address goes
    // to the line.
    std::optional<DeletionPlan> deletion;
    // Its module has the address it set on the line.
    bool addressSet = false;
    // Its read step reads the controller's line settings for their module
    // counts alone: the models keep theirs.
    bool readsCountsOnly = false;
    // Its read step reads again, for its write, what the controller holds in
    // tables: the records go to `recordsRead` (its relay modules to
    // `relayModulesRead` as well), the models keep theirs.
    bool readsForWrite = false;
    TableRecords recordsRead;
    QMap<quint16, LantrelProtocol::Konfig_Modul_t> relayModulesRead;
    bool relayModulesReadKnown = false;
    // Its restart step brings the controller back at these addresses (its
    // factory defaults), away from `movesFrom`; none (type -1) when it comes
    // back where it was.
    ClientConnection movesTo;
    ClientConnection movesFrom;
    // Its restart step: the controller took the command (what failed is the
    // read of its return), and the link went before the return was seen.
    bool restartUnseen = false;
    // Its restart step: the command went out and its answer was not seen
    // (the link went, or the controller answered nothing): whether the
    // controller took it is not known.
    bool restartAnswerUnseen = false;
    // Its restart follows a firmware update, after which the controller may
    // be away for minutes.
    bool restartAfterUpdate = false;
    // Its restart step: the controller answered a read of its restarted
    // flag with the flag not set (it has not told a restart yet).
    bool restartFlagAnswered = false;
    // Ended Unconfirmed: what cut the wait for the controller, and what to
    // do if it did not restart.
    QString unseenWhy;
    QString unseenWayOn;

    // A read: it fills the models (their changes are no edits); it keeps
    // the unsent edits of the settings; it tells no new dataset (module
    // versions, supply voltages); a file imported while connected.
    bool fillsModels = false;
    bool keepSettingsEdits = false;
    bool noDataset = false;
    bool importWhileConnected = false;
    // A write: the whole configuration; the edit count it sends; the line
    // settings it sends, which the controller holds once they are written.
    bool wholeWrite = false;
    quint32 sentSerial = 0;
    LantrelProtocol::Konfig_Line_t lineSent {};
    // A module job: for its words.
    quint8 moduleType = 0;
    quint16 moduleAddress = 0;
    quint32 moduleSerial = 0;

    bool ended = false;

    // How words that name the operation name it: by its name, else by its
    // progress text without the trailing dots.
    QString operationName() const;
    // The step under way waits for this answer.
    bool waitsFor(Answer a, quint16 c = 0) const
    {
        return !ended && !asking && answer == a && (a != CommandAnswer || code == c);
    }
    // A step counted by many answers, each its own step of the progress;
    // any other ends with its one answer.
    bool countsAnswers() const { return answer == ReadAnswers || answer == WriteAnswers || answer == ChunkAnswers; }
    // Starts counting the answers of a step: `steps` 0 for one answer that
    // reports 0 steps done.
    void beginStep(Answer a, const QString &stepText, quint16 steps, quint16 commandCode = 0);
    // Forgets what the last step counted and why it failed.
    void clearStep();
    // The way a step that failed ends the task.
    Ending failureEnding(bool linkLost) const;
};

#endif // CLIENTTASK_H
