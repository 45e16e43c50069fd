#ifndef LANTRELCLIENT_H
#define LANTRELCLIENT_H

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <functional>
#include <memory>

#include "clientconnection.h"
#include "clienttask.h"
#include "controllerpicture.h"
#include "fixedtablemodel.h"
#include "interactionsconfigmodel.h"
#include "lantrelprotocol.h"
#include "tableties.h"

class QTimer;
class QUdpSocket;
class LantrelDriver;
class ConfigurationManager;
class ControllerConfigModel;
class LineModulesModel;
struct LineModuleRecord;
class SensorsConfigModel;
class IoModulesConfigModel;
class ScpModulesConfigModel;
class RelayModulesConfigModel;
class ProcessingConfigModel;

// The one object between the windows and the two back ends: the driver of a
// live controller (in a worker thread) and the configuration document of a
// file. Everything here runs in the GUI thread.
class LantrelClient : public QObject
{
    Q_OBJECT

public:
    explicit LantrelClient(QObject *parent = nullptr);
    ~LantrelClient() override;

    void connectToDevice(uint conn_type, const QString &address, int line_addr);
    // Why the controller is let go of: the user's disconnect (or a new
    // connection), or the program's end; the words of what it cuts say which.
    enum ShutdownCause { UserDisconnect, ProgramEnd };
    void shutdownDriver(ShutdownCause cause = UserDisconnect);
    bool loadConfigFile(const QString &path);
    bool saveConfigFile(const QString &path);
    void scanNetworkInterfaces();

    // What the windows read; they change none of it.
    bool hasDriver() const { return !m_driver.isNull(); }
    // The link is up and the controller identified itself; a driver also
    // exists while it connects or ends after a lost link.
    bool isConnected() const { return m_connected; }
    QPointer<LantrelDriver> driver() const { return m_driver; }
    ClientConnection connection() const { return m_connection; }
    bool configSaved() const { return m_configSaved; }
    bool lineModulesChanged() const { return m_lineModulesChanged; }
    bool isModified() const { return m_modified; }
    // Edits in the models that were neither written to the controller nor
    // saved to a file since the models were last read or loaded.
    bool hasUnsavedEdits() const { return m_editSerial != m_keptSerial; }
    // Unsent edits of the module tables, which a module search replaces;
    // edits of the controller settings and relay modules it keeps.
    bool hasUnsentModuleTableEdits();
    // An editor still open hands its value over to its model first, so that
    // it counts; asked before anything looks at, sends or replaces the edits.
    void commitOpenEditors();
    bool hasUnsentEdits();
    // The unsent edits that a deletion of the module at line_addr would
    // write along with it, as the words for them (tables, the line settings);
    // empty for none.
    QStringList unsentEditsSentWithDeletion(uchar mod_type, ushort line_addr);
    // The interaction records a deletion of the executor module (of type
    // mod_type, in table row or configuration index `index`) takes along:
    // those the interactions table shows and those it holds past an empty
    // module row alike.
    int interactionsOfExecutor(uchar mod_type, ushort index) const;
    // The models hold parts of a configuration file, loaded offline or while
    // connected, that no write has given a controller since, nor a read of
    // one replaced: unsent work, which a read the user did not ask for asks
    // about first.
    bool fileUnsent() const { return fileTablesUnsent() || m_fileSettingsUnsent != 0; }
    // Those parts include the module tables, which a module search replaces.
    bool fileTablesUnsent() const { return m_picture.picture() == TablesPicture::File; }
    // The user agreed to lose the edits made so far, and a file's
    // configuration not yet written: the read that follows the action asks
    // nothing more about them.
    void acceptDroppingEdits()
    {
        m_dropAcceptedSerial = m_editSerial;
        forgetFile();
    }
    // A read fills the models or a write sends them: the models are read-only.
    bool configurationBusy() const
    {
        return m_task && (m_task->fillsModels || m_task->answer == ClientTask::WriteAnswers);
    }
    bool readingConfiguration() const { return m_task && m_task->answer == ClientTask::ReadAnswers; }
    // A task runs (its question may be open, or its next step about to
    // start): another task asked for now waits for it or is refused.
    bool taskRunning() const { return m_task != nullptr; }
    // The running task's question is open: it waits for the user, not for
    // the controller.
    bool taskAsking() const { return m_task && m_task->asking; }
    // A read from or write to the controller runs, which stopConfigTransfer ends.
    bool configTransferRunning() const
    {
        return !m_driver.isNull() && m_task && m_task->target == ClientTask::Controller
               && ((m_task->answer == ClientTask::ReadAnswers && !m_task->plan.isEmpty())
                   || m_task->answer == ClientTask::WriteAnswers);
    }
    bool addressingMode() const { return m_picture.inMode(); }
    // Whose picture the module tables of the models are, against the target
    // a write would go to (a document's are always its own); a deletion
    // writes every module table whole unless they are its own.
    using TablesPicture = ControllerPicture::Picture;
    TablesPicture tablesPicture() const;
    // The module counts a deletion of a module of mod_type leaves in the
    // controller, against those it holds now, as "датчиков: 42 → 39"; for a
    // deletion that writes every table whole. Says when they stay the same
    // or when the controller's are not known.
    QString deletionCountsWords(uchar mod_type) const;
    bool datasetComplete() const { return m_datasetComplete; }
    // Why the last connection attempt failed or the link was lost (the
    // first reason the driver gave); empty while nothing went wrong since
    // connectToDevice.
    QString lastLinkError() const { return m_lastLinkError; }
    // What a restart after a firmware update, not seen back, leaves to do:
    // `ifNotRestarted` says what it means if the controller did not restart.
    static QString wayOnAfterUpdate(const QString &ifNotRestarted);
    LantrelProtocol::Status_Device_t lastControllerStatus() const { return m_lastControllerStatus; }
    LantrelProtocol::Feature_Device_t lastPowerStatus() const { return m_lastPowerStatus; }
    LantrelProtocol::Status_Line_t lastLineStatus() const { return m_lastLineStatus; }
    // The line state while the controller does not give its status: none
    // of the controller's own states, so every window shows it as unknown.
    static constexpr quint8 UnknownLineState = 0xFF;
    // The line address of the sensor the controller holds in `row` of its
    // table, as last read or written; 0 for none, and while not known. What
    // it reports by sensor row (samples, infrared levels) belongs to that
    // sensor, whatever the models' rows hold (a file's, unsent edits).
    quint16 controllerSensorAddress(int row) const;
    QMap<quint32, quint8> foundHosts() const { return m_foundHosts; }
    QMap<int, QList<quint32>> networkInterfaces() const { return m_networkInterfaces; }

    ControllerConfigModel *controllerConfigModel() const { return m_controllerModel; }
    LineModulesModel *lineModulesModel() const { return m_lineModulesModel; }
    SensorsConfigModel *sensorsConfigModel() const { return m_sensorsModel; }
    IoModulesConfigModel *ioModulesConfigModel() const { return m_ioModulesModel; }
    ScpModulesConfigModel *scpModulesConfigModel() const { return m_scpModulesModel; }
    RelayModulesConfigModel *relayModulesConfigModel() const { return m_relayModulesModel; }
    ProcessingConfigModel *processingConfigModel() const { return m_processingModel; }
    InteractionsConfigModel *interactionsConfigModel() const { return m_interactionsModel; }
    ConfigurationManager *configurationManager() const { return m_document; }

    // Asked, with the question's text, before a write puts rows of the tables
    // where the controller holds records the tables could not show, and
    // before a file is saved from a read that left records out; true goes
    // on. Without it such a write or save is not made.
    using OverwriteQuestion = std::function<bool(const QString &question)>;
    void setOverwriteQuestion(OverwriteQuestion question) { m_overwriteQuestion = std::move(question); }

    // Asked before an action restarts the controller while its memory holds
    // a written configuration that its flash does not: the restart would
    // drop it. `lead` says what the action does (empty for a plain restart);
    // true goes on.
    using RestartQuestion = std::function<bool(const QString &lead)>;
    void setRestartQuestion(RestartQuestion question) { m_restartQuestion = std::move(question); }
    // A window's question before one of its commands; true is "Да". The
    // command's task asks it once it is let in, so that other tasks wait
    // while it is open; "Нет" ends the task with nothing done, and after
    // "Да" the task goes on only while its controller is still there (it
    // says otherwise that nothing was done).
    using TaskQuestion = std::function<bool()>;
    // Calls `command`, a call of a command slot, so that the task it asks
    // for asks `question` first. A command that starts no task (no driver,
    // refused while another runs) asks nothing.
    void askFirst(TaskQuestion question, const std::function<void()> &command);
    // Whether an action that ends in a restart may start now: the memory
    // matches the flash, or the user agreed to lose what it holds beyond it
    // (asked here when not yet). Without a question set such an action is
    // refused. Every action that restarts the controller passes here first.
    // An agreement given for `action` (a window whose steps end in the
    // restart) is withdrawn when that object goes.
    bool mayRestartController(const QString &lead = QString(), QObject *action = nullptr);
    // The user agreed in the action's own question that its restart drops
    // what the memory holds beyond the flash. An agreement belongs to one
    // action: it lasts until a restart is sent, the memory is written or
    // saved, or the action fails, is refused or is closed.
    void acceptRestart() { m_restartAccepted = true; }
    bool restartAccepted() const { return m_restartAccepted; }
    // Why the task that ended last failed, as the driver told it (or why it
    // was refused); empty when it gave no reason.
    QString stepFailureReason() const { return m_lastTask ? m_lastTask->cause : QString(); }
    // What the lost link cut short, in the words of each failed task; told
    // with the loss. Empty while nothing went wrong since connectToDevice.
    QStringList linkLossEffects() const { return m_linkLossEffects; }
    // The lost link was the controller's move to its factory addresses, which
    // the words of the defaults told with the reason: no loss to tell.
    bool linkLossTold() const { return m_linkLossTold; }
    // The controller whose memory was written and not saved to flash, by its
    // serial number; kept while offline after a lost link. Empty when none.
    QString unflashedController() const { return m_unflashedController; }

signals:
    void writeToLog(QString);
    void clientError(QString);
    // Something the user is to know that is no failure (shown, not as an error).
    void clientNotice(QString);
    void linkError(QString);
    void driverStopped();
    void deviceConnected(ClientConnection);
    void connectionChanged(ClientConnection);
    // The controller took its factory defaults: from its restart on it
    // answers at `factory` (line address 1 and, over Ethernet, 192.168.0.254).
    void controllerDefaultsSet(ClientConnection factory);
    void deviceDisconnected();
    void searchFinished();
    void taskStarted(QString, ushort);
    void taskCompleted(ushort, bool);
    // How far the step under way is, by the controller's own report of it:
    // a progress, never the end of the step.
    void taskProgress(ushort);
    // What the status bar is to say at the end of the task, where its
    // success or failure says too little (a restart not seen back, what a
    // module search found). Told just before its last taskCompleted, or
    // after it.
    void taskResult(QString);
    // A task that tells it ended with nothing done, refused in words (told
    // as an error): what the status bar is to say now, whatever else runs.
    void taskNotDone(QString);
    void setControllerConfig(QByteArray, LantrelProtocol::Konfig_Device_t,
                             LantrelProtocol::ETH_konf_t, LantrelProtocol::Konfig_Line_t);
    void setLineConfig(LantrelProtocol::Konfig_Line_t);
    void setSensorsConfig(QMap<quint16, LantrelProtocol::Konfig_Section_t>);
    void setIoModulesConfig(QMap<quint16, LantrelProtocol::Konfig_MVV_t>);
    void setScpModulesConfig(QMap<quint16, LantrelProtocol::Konfig_MKZ_t>);
    void setRelayModulesConfig(QMap<quint16, LantrelProtocol::Konfig_Modul_t>, bool);
    void setProcessingConfig(QMap<quint16, LantrelProtocol::Konfig_Proc_t>);
    void setInteractionsConfig(QMap<quint16, LantrelProtocol::Control_Relay_t>);
    void saveControllerConfig(QByteArray, LantrelProtocol::Konfig_Device_t,
                              LantrelProtocol::ETH_konf_t, LantrelProtocol::Konfig_Line_t);
    void saveSensorsConfig(QMap<quint16, LantrelProtocol::Konfig_Section_t>);
    void saveIoModulesConfig(QMap<quint16, LantrelProtocol::Konfig_MVV_t>);
    void saveScpModulesConfig(QMap<quint16, LantrelProtocol::Konfig_MKZ_t>);
    void saveRelayModulesConfig(QMap<quint16, LantrelProtocol::Konfig_Modul_t>);
    void saveProcessingConfig(QMap<quint16, LantrelProtocol::Konfig_Proc_t>);
    void saveInteractionsConfig(QMap<quint16, LantrelProtocol::Control_Relay_t>);
    void lineConfigChanged(LantrelProtocol::Konfig_Line_t);
    void controllerStatusChanged(LantrelProtocol::Status_Device_t);
    void powerStatusChanged(LantrelProtocol::Feature_Device_t);
    void lineStatusChanged(LantrelProtocol::Status_Line_t);
    void foundLineModule(ushort, uint, uchar);
    void moduleFirmwareVersion(ushort, ushort);
    void moduleAddressChanged(bool);
    void datasetChanged();
    void deviceRebooted();
    void writeFinished();
    void firmwareUploaded(bool);
    void firmwareUpdateProgress(ushort);
    void firmwareUpdated(bool);
    // A restart of the controller failed (refused, not told by the
    // controller that answered all along, or its request cut by the link's
    // loss): why.
    void controllerRestartFailed(QString);
    // A restart the controller took was not seen back: whether it came
    // about is not known. `why` says what cut the wait, `wayOn` what to do
    // if it did not.
    void restartUnconfirmed(QString why, QString wayOn);
    void sensorSamples(ushort, QVector<quint16>);
    void modulesSupplyVoltage(ushort, QVector<quint16>);
    void sensorIrVoltage(ushort, QVector<quint16>);
    void eventMemoryStatus(ushort, ushort);
    void addressModeStarted(bool);
    void linePollStopped(bool);
    void controllerSerialChanged(bool);
    // The line command (switchLineState) ended: whether the controller
    // carried it out; stepFailureReason says why not.
    void lineStateSwitched(bool);
    // Told before the models become read-only, so that an editor still open
    // can hand its value over first, and after they are editable again.
    void configurationBusyChanged(bool);
    // Editors still open are to hand their values over now.
    void openEditorsCommitRequested();
    // The controller's configuration changed (a restart, another client),
    // but reading it would drop unsent edits: the windows ask first.
    void controllerConfigurationChanged();
    // A whole write to the controller ended well: it holds what the models
    // show, whatever it told of changes before.
    void wholeConfigurationWritten();

public slots:
    void startSearch();
    void readConfiguration();
    // A read the user did not ask for (after a connection, a restart or a
    // change of the module counts): after a running task, and never over
    // unsent edits the user has not agreed to lose.
    void rereadConfiguration();
    void importConfiguration();
    void readLineModulesConfig();
    void readControllerInfo();
    void checkModulesFwVersion();
    void readModulesFwVersion();
    void restoreConfigFromFlash();
    void saveConfigToFlash();
    void writeConfiguration();
    void rebootController();
    void clearModulesConfig();
    void findLineModules();
    void eraseFlash();
    void setControllerDefaults();
    void setModulesDefaults(ushort first_addr, ushort mod_count);
    void setModulesDefaults(ushort first_addr);
    void setModulesDefaults();
    void setAddressingMode(bool send_cmd, bool use_magnet);
    void uploadConfigToLine();
    void setControllerSerial(ushort prod_year, ushort serial_no, ushort pcb_ver);
    void setModuleAddressSerial(uchar mod_type, uint serial_no, ushort line_addr, bool set_serial);
    void switchLineState();
    void addModule(uchar mod_type, uint serial_no, ushort line_addr, quint16 &new_idx);
    void moveModule(uchar mod_type, ushort old_addr, ushort old_idx, ushort new_addr, quint16 &new_idx);
    void updateModuleInfo(uchar mod_type, ushort line_addr, uint serial_no);
    void deleteModule(uchar mod_type, ushort mod_idx, ushort line_addr);
    // Called from the question of the address task that gives line_addr to
    // a module of another kind (setModuleAddressSerial): the module there
    // goes from the tables. Its deletion is decided by that task before the
    // address goes to the line, and written once the module has it, so
    // that a refused deletion leaves the line as it was. False, and nothing
    // attached, when there is no such module or no such task.
    bool deleteForAddress(uchar mod_type, ushort mod_idx, ushort line_addr);
    void clearSourcesCache();
    void uploadFirmware(uchar fw_type, QByteArray fw_body);
    void updateFirmware();
    void startRemoteControl();
    void changeArmedState(uchar mod_type, ushort first_idx, ushort mod_count, bool set_on);
    void changeRelayState(uchar mod_type, ushort first_idx, ushort mod_count, bool set_on);
    void disableModule(ushort line_addr, ushort mod_count);
    void checkModulesSupplyVoltage();
    void setVoltageMeasurementMode(bool yes);
    void clearEvents();
    void getModuleAddress(uint serial_no);
    void stopLinePolling();
    // Ends a line-polling stop nobody waits for any more: its task ends as
    // failed and its answer, should it still come, is not passed on.
    void cancelLinePollStop();
    // Ends the task a window no longer waits for (the setting of a module's
    // address or serial number, the start of the addressing mode, the
    // change of the controller's serial number): the task ends, and its
    // answer, should it still come, is no task's.
    void abandonAwaitedTask();
    void calibrateModules();
    // Stops a running read from or write to the controller: what is still
    // queued is not sent, and the task ends as stopped.
    void stopConfigTransfer();

private slots:
    void discovery();
    void readDatagrams();
    void onSocketError();
    void onDeviceConnected();
    void onDeviceDisconnected();
    void onControllerInfo(LantrelProtocol::Info_Device_t dev_info, ushort, QDate fw_date);
    void onControllerDateTime(QDateTime dt);
    void onControllerConfig(QByteArray block_id, LantrelProtocol::Konfig_Device_t dev_cfg,
                            LantrelProtocol::ETH_konf_t net_cfg, LantrelProtocol::Konfig_Line_t line_cfg);
    void onSensorConfig(ushort first_idx, QVector<LantrelProtocol::Konfig_Section_t> cfg);
    void onIoModuleConfig(ushort first_idx, QVector<LantrelProtocol::Konfig_MVV_t> cfg);
    void onScpModuleConfig(ushort first_idx, QVector<LantrelProtocol::Konfig_MKZ_t> cfg);
    void onRelayModuleConfig(ushort first_idx, QVector<LantrelProtocol::Konfig_Modul_t> cfg);
    void onProcessingConfig(ushort first_idx, QVector<LantrelProtocol::Konfig_Proc_t> cfg);
    void onInteractionsConfig(ushort first_idx, QVector<LantrelProtocol::Control_Relay_t> cfg);
    void onModulesFwVersion(ushort first_idx, QVector<quint16> vers);
    void onControllerStatus(LantrelProtocol::Status_Device_t stat);
    void onPowerStatus(LantrelProtocol::Feature_Device_t stat);
    void onLineStatus(LantrelProtocol::Status_Line_t stat);
    void onStatusUnavailable();
    void onSensorStatus(ushort first_idx, QVector<LantrelProtocol::Status_Section_t> stat);
    void onIoModuleStatus(ushort first_idx, QVector<LantrelProtocol::Status_MVV_t> stat);
    void onScpModuleStatus(ushort first_idx, QVector<LantrelProtocol::Status_MKZ_t> stat);
    void onInteractionDeleted(InteractionSource src_type, ushort src_addr, uchar src_child);
    void onRelayTimeChanged(uchar mod_type, ushort mod_idx, uchar relay_num, uchar time_value);
    void onTaskCompleted(bool success);
    void onReadCompleted(bool success);
    void onWriteCompleted(bool success);
    void onRebootCompleted(bool success);
    void onSetDefaultsCompleted(bool success);
    void onEraseFlashCompleted(bool success);
    void onCommandCompleted(ushort cmd_code, bool success);
    void onFirmwareUploadCompleted(bool success);
    void onFirmwareMoveProgress(ushort block_num);
    void onMonitoringStateChanged(bool enabled);
    void onModelDataChanged(const QModelIndex &, const QModelIndex &, const QVector<int> &roles);
    void onModelRowCountChanged();
    void onControllerRebooted();
    void onModuleAddressChanged(bool success);
    void onDeviceIpChanged(uint ip_addr);
    void onDeviceAddressChanged(int line_addr);
    void onLinePollStopped(bool success);
    void onModulesCountChanged(ushort sensors, ushort io_modules, ushort scp_modules);
    void onLineConfigRead(LantrelProtocol::Konfig_Line_t line_cfg);
    void onRequestFailed(const QString &reason, bool busy, int kind, bool mayHaveRun);
    void onStepFailed(const QString &reason, int kind, ushort tag, bool mayHaveRun);

private:
    // Task protocol: one task runs at a time; the others wait for it.
    using TaskPtr = std::shared_ptr<ClientTask>;
    // A task asked for now; toward the document when there is no driver.
    TaskPtr newTask(ClientTask::Kind kind, const QString &text, ClientTask::Admission admission,
                    const QString &refusalLead = QString());
    // The one place a task is let in: it starts, waits, merges or is refused.
    void admit(TaskPtr task);
    void startTask(TaskPtr task);
    // After the handler that ended a task: a step it starts next goes first.
    void scheduleNextTask();
    void startNextTask();
    // The task's one end: its words (a box, the log, or the box of the lost
    // link), then the signals the windows wait for.
    void endTask(TaskPtr task, ClientTask::Ending ending, const QString &words = QString());
    // The running task failed at its step: `text` with the driver's reason.
    void failTask(TaskPtr task, const QString &text);
    // One answer of the running task's step.
    void takeAnswer(bool ok);
    // The running task waits for this answer of its target.
    ClientTask *taskWaitingFor(ClientTask::Answer answer, quint16 code = 0, bool fromDocument = false) const;
    // A step of the running task that ends with one answer: a failure ends
    // the task with `failure` and the driver's reason; success goes on with
    // `succeeded`, or ends the task.
    void sendStep(ClientTask::Answer answer, const QString &text, quint16 code, const std::function<void()> &send,
                  const QString &failure, const std::function<void()> &succeeded = {});
    void startStep(ClientTask::Answer answer, const QString &text, quint16 steps, const std::function<void()> &send,
                   const std::function<void(bool)> &ended, quint16 code = 0);
    // A command of the command block as a task of its own: its words, what
    // it says when it fails, what follows its success (else it ends), and
    // what its end, whichever way it ends, tells.
    void runCommand(const QString &text, quint16 code, quint16 a, quint16 b,
                    const QString &failure = QStringLiteral("Ошибка выполнения команды"),
                    const std::function<void()> &succeeded = {},
                    const std::function<void(ClientTask::Ending)> &ended = {});
    // That task, not yet let in.
    TaskPtr commandTask(const QString &text, quint16 code, quint16 a, quint16 b, const QString &failure,
                        const std::function<void()> &succeeded, const std::function<void(ClientTask::Ending)> &ended);
    // Whether the target of the task is still the one it was asked for.
    bool targetPresent(const ClientTask &task) const;
    // Asks a question of the running task; others wait while it is open.
    // After it, the task goes on only when the answer was yes, its target is
    // still there, (with `tables`) the tables it sends did not change and
    // (for a task that follows them) the controller's module counts did not
    // change; otherwise it ends, in words that say nothing was done.
    bool askInTask(const std::function<bool()> &question, bool tables);
    // The counts that changed, as "датчиков: 41 → 42".
    static QString countsChangeWords(const ModuleCounts &was, const ModuleCounts &now);
    // The counts that changed along `told`, as "датчиков: 41 → 42 → 41".
    static QString countsChangeWords(const QVector<ModuleCounts> &told);
    // A change of the controller's counts was told since the task was
    // measured against them before its question, even one told back: why it
    // goes no further, as "в ЦУ-Л изменилось число модулей (датчиков: 41 →
    // 42)"; empty while none was.
    QString countsChangedSinceMeasured(const ClientTask &task) const;
    // The task is measured against the counts the controller holds now.
    void measureCounts(ClientTask &task) const;
    // What the controller's tables and line settings hold is unknown until
    // the next read: it was connected anew, or it restarted or restored them.
    void forgetControllerPicture();
    // The controller's module counts are current (ControllerPicture) before
    // `next` runs: read first, as its line settings for their counts alone,
    // when nothing told them since the tables were read or written. `next`
    // is told whether they are current; it is not called when the task ended
    // meanwhile.
    void withCurrentCounts(const std::function<void(bool current)> &next);
    // The running task reads the controller's line settings (their counts,
    // line mode and relay-module count) for itself; `next` is told whether
    // they came, and is not called when the task ended meanwhile.
    void readLineForTask(const QString &text, const std::function<void(bool ok)> &next);
    // A change of the controller's counts was told and the tables not read
    // since: read them anew, or tell the windows where unsent work is at
    // stake, once no task runs; one read for each change.
    void followCountsChange();
    // A write of module tables made from the program's picture of the
    // controller goes on (`fits`) only while the controller's module counts
    // are those that picture was made for, and those its question showed;
    // they are read first when not current. Otherwise the running task ends
    // in words that say why.
    void whenCountsFit(const std::function<void()> &fits);
    // The running task's read before its write failed: it ends in `text`,
    // the cause, and that nothing was sent.
    void failBeforeSending(const QString &text);
    // Why a write made for other counts than the controller's is not done.
    QString countsRefusalWords(const ClientTask &task);
    // What the addressing mode's start tells when the tables were made for
    // other counts than those the controller holds.
    QString modeOverOtherCountsWords() const;
    void resetTaskState();
    // Ends the running task and drops the waiting ones that the lost link
    // or the user's disconnect took away; document tasks go on.
    void endControllerTasks();
    QString withCause(const ClientTask &task, const QString &text) const;
    // The words of a task that ends while its question is open, `why` being
    // what happened meanwhile: nothing was done.
    static QString notDoneWhileAsking(const ClientTask &task, const QString &why);
    // `words` ended as a sentence, and `next` after it.
    static QString thenSentence(QString words, const QString &next);
    // What cut a task short, as "прервана %1" and "не выполнена: %1" say it:
    // the user's disconnect or the program's end.
    static QString shutDownText(const ClientTask &task);
    static QString shutDownClause(const ClientTask &task);
    QString runningTaskText() const;
    // Why something asked for now is not done: "выполняется операция «…»".
    QString taskRunsText() const;
    // The action the agreement to restart was given for ended without it.
    void withdrawRestart();
    // A read from the controller or a write to it: the part of the
    // configuration each step brings or sends, so that a failed step names
    // the records it left out.
    enum ReadPart {
        ControllerPart, LinePart, SensorsPart, IoModulesPart, ScpModulesPart, RelayModulesPart,
        ProcessingPart, InteractionsPart
    };
    using ReadStep = RecordRun;
    // The requests that read or write the whole of `part` (the settings in one).
    static QVector<ReadStep> tableSteps(int part, bool write);
    static QVector<ReadStep> readPlan(const QVector<int> &parts);
    // Asks the driver for the whole of `part`.
    void invokeRead(int part);
    // The read step of the running task, counted by the driver's or the
    // document's answers; the models are read-only until it ends.
    void beginRead(const QString &text, quint16 steps, const QVector<ReadStep> &plan = {});
    // What follows the last answer of a read that filled the models.
    void endModelRead(TaskPtr task);
    void startWholeRead();
    void startModulesFwVersionRead();
    bool recordMissing(int part, int record) const;
    // The records of the steps, runs of one table as one range.
    static QString stepsText(const QVector<ReadStep> &steps);
    // What a write's steps whose requests went out unanswered may have left
    // in the controller, and how to find out.
    static QString unansweredWriteWords(const QVector<ReadStep> &runs);
    QString missingPartsText() const;
    // The words after "таблица" for a part of a read.
    static QString partTableName(int part);
    // Records the tables of a read have no place for, named with the reason.
    QString heldRecordsText() const;
    // The overwrite question; "Нет", or no one to ask, logs `cancelled`.
    bool askOverwrite(const QString &question, const QString &cancelled);
    // Whether a write may go on over held records its rows would replace;
    // asks when there are such records.
    bool mayOverwriteHeldRecords(bool toFile);
    // That question, with what its "Нет" logs; empty when there are none.
    QString heldRecordsQuestion(bool toFile, QString *cancelled) const;
    // Whether a file may be saved from models a read filled in part; asks.
    bool maySaveIncompleteRead(const QString &path);
    // The write step of the running task: its table writers follow, then
    // startWriteTask. `finished` runs at its end, told whether it succeeded.
    void beginWrite();
    void startWriteTask(const QString &text, const std::function<void(bool ok)> &finished = {});
    // The edit marks before a write of part of the tables.
    struct EditMarks
    {
        bool modified;
        bool unsaved;
        quint32 kept;
    };
    EditMarks editMarks() const { return {m_modified, hasUnsavedEdits(), m_keptSerial}; }
    void restoreModifiedAfterWrite(const EditMarks &before);
    // A write of these parts alone to the controller: what they held when it
    // began is sent; the edits of the other parts stay marked as they were.
    void markSentAfterWrite(const QVector<int> &parts, const EditMarks &before);
    // What a write of the running task does at its last answer.
    void endWrite(TaskPtr task, const std::function<void(bool)> &finished);
    // The flash save or line upload that follows a write, as the next step
    // of the same task.
    void followWrite(TaskPtr task, const std::function<void()> &next);
    // The running task began or ended filling or sending the models: they
    // follow configurationBusy, and the windows are told.
    void followConfigurationBusy();
    // Every edit is noted with the part it changed (a ReadPart; NoPart when
    // the models it changed note their own).
    static constexpr int NoPart = -1;
    static constexpr int PartCount = InteractionsPart + 1;
    static constexpr quint32 partBit(int part) { return 1u << part; }
    // The controller settings and relay modules of a file, unsent until a
    // write sends them (m_fileSettingsUnsent).
    static constexpr quint32 FileSettingsParts = (1u << ControllerPart) | (1u << LinePart) | (1u << RelayModulesPart);
    // A write sent these parts to the controller: those of a file are sent,
    // and its module tables with all of them.
    void noteFilePartsSent(const QVector<int> &parts);
    // Nothing of a file is unsent work any more: a write gave the controller
    // all of it, a read replaced it, or the user gave it up.
    void forgetFile()
    {
        m_picture.fileTablesLeft();
        m_fileSettingsUnsent = 0;
    }
    void noteEdit(int part);
    // The edit count of the last edit of the settings or relay modules,
    // which a read of the line modules leaves in place (0: none, or written
    // apart since).
    quint32 lastSettingsEdit() const;
    int modelPart(const QObject *model) const;
    // The part an edit of the controller settings changed: the line settings
    // alone (written with a deletion too), or the others.
    int controllerEditPart();
    // The parts whose edits were neither written to the controller nor
    // saved to a file.
    QVector<int> unsavedParts() const;
    // The parts a deletion of the module at line_addr writes; empty when
    // there is no such module.
    QVector<int> deletionParts(uchar mod_type, ushort mod_idx, ushort line_addr) const;
    // The row of the module a deletion takes out: of the type's table, at
    // line_addr, mod_idx when that row holds it; -1 for none.
    int deletedModuleRow(uchar mod_type, ushort mod_idx, ushort line_addr) const;
    // The deletion of the module of mod_type at line_addr (mod_idx its row
    // when that row holds it), or nothing and an error when there is none.
    std::optional<DeletionPlan> deletionPlan(uchar mod_type, ushort mod_idx, ushort line_addr);
    // `task` makes that deletion: it is named after it, tells when it is not
    // done, and follows the counts.
    static void followDeletion(ClientTask &task, uchar mod_type, ushort line_addr);
    // The running task's deletion is decided whole before anything goes:
    // the tables fit the controller's counts, its questions (`question`,
    // then one about records held beyond the tables) are answered "Да", the
    // tables were read whole, and the counts, told or read again after the
    // questions, are those they showed. Then `go`; otherwise the task ends
    // in words that say why.
    void decideDeletion(const TaskQuestion &question, const std::function<void()> &go);
    // After its questions the running task's deletion goes (`go`) only by
    // what the controller holds as it writes: its line settings are read
    // again, and over the program's own tables the tables it writes too,
    // which must still hold the records the program last read or wrote
    // there. Then the models take the controller's line mode and relay
    // modules the deletion does not carry (holdControllerSettings).
    // Otherwise the task ends in words that say why, and a change found is
    // told as one of the counts.
    void whenStillHeld(const std::function<void()> &go);
    // The running task reads the controller's line settings (unless it read
    // them since its last question) and the tables of `parts` for its
    // write, into the task (not the models); `next` is told whether all of
    // it came, and is not called when the task ended meanwhile.
    void readForWrite(const QString &text, const QVector<int> &parts, const std::function<void(bool ok)> &next);
    // The records of the tables of `parts` that `task` read unlike those the
    // program last read or wrote there, as "в ЦУ-Л изменилось содержимое
    // таблиц (запись 11 таблицы …)"; empty when none is.
    QString tablesChangedWords(const ClientTask &task, const QVector<int> &parts) const;
    // The models' line mode, or relay modules, are unsent work: the
    // installer's edit, or a file's not yet sent.
    bool lineModeUnsent() const;
    bool relayModulesUnsent() const;
    // The one place a write of part of the configuration takes what it does
    // not carry from the controller: the models take the line mode (unless
    // unsent), the relay-module count (unless the write sends the relay
    // table, `relaysSent`) and the relay modules (unless either) that the
    // running task has just read, as a read gives them, so that the line
    // settings the write sends from the models are the controller's, and
    // what the program holds after it is what the controller holds.
    void holdControllerSettings(bool relaysSent);
    // The interactions of relay modules show the relay modules the models
    // hold now.
    void refreshRelayExecutors();
    // The relay module of `slot` as the controller holds it goes to the
    // models; an empty slot brings none.
    void showRelayModule(quint16 slot, const LantrelProtocol::Konfig_Modul_t &r);
    // The deletion and the clearing as the running task's write, once decided.
    void sendDeletion(const DeletionPlan &plan);
    void sendClearedModules();
    void noteLineModulesEdit();
    void setConfigSaved();
    // The controller's memory now holds what its flash does not (a write, a
    // module search that changed its tables): a restart would drop it.
    void noteMemoryUnflashed();
    // The models hold what the controller's memory may not: edits not sent
    // to it (kept across a reconnect too), a file imported while connected,
    // or one loaded offline and not written since.
    bool modelsDifferFromController();
    void startFlashSave();
    void startLineUpload();
    // A step that ends in a restart may go: the restart is agreed (asked
    // here, as the running task's question) and the link is still there.
    bool restartMayGo();
    // The restart step of the running task, for actions that passed
    // restartMayGo; without `send` the controller restarts by itself.
    void sendRestart(bool send = true);
    // The running task's restart takes the controller to its factory
    // addresses, where the link could not be made again: the defaults were
    // set and the restart taken, not seen back.
    void endAtFactoryAddresses();
    // The words of the defaults whose restart was not seen back at the
    // factory addresses (`unseen` says how): where the restart takes the
    // controller, and where it still answers if it did not restart.
    QString factoryAddressWords(const ClientTask &task, const QString &unseen) const;
    // What the defaults' restart leaves to do if the controller did not
    // restart: where it still answers; empty when that is not known.
    QString factoryWayOn(const ClientTask &task) const;
    // Ends `task`, whose restart the controller took (or may have taken) and
    // was not seen back from, as not confirmed, which is no failure: `why`
    // says what cut the wait. Its words are those of restartUnconfirmedWords
    // unless `words` are given, with `wayOn` what they leave to do.
    void endRestartUnconfirmed(const TaskPtr &task, const QString &why, const QString &words = QString(),
                               const QString &wayOn = QString());
    // What the restart of `task`, not seen back, leaves to do if the
    // controller did not restart: what that means now, and how to restart it.
    QString restartWayOn(const ClientTask &task) const;
    // The words of the restart of `task` that may have happened and was not
    // seen back: it is not confirmed, `why`; then restartWayOn.
    QString restartUnconfirmedWords(const QString &why, const ClientTask &task) const;
    // Why a restart the controller took is not confirmed: it did not answer
    // in the time since `asked` (the command was sent).
    static QString restartTakenWords(const QElapsedTimer &asked);
    // Why a restart whose command went out and was not answered is not
    // confirmed (with what the driver told of it).
    static QString restartAnswerUnseenWords(const ClientTask &task);
    // The steps after a firmware was unpacked: saved, then the restart.
    void saveFirmware(quint8 type);
    static QString moduleAddressFailure(const ClientTask &task);
    // What the failure of `task`'s step, waiting for `answer` (of command
    // `code`), adds when the controller may have carried the command out
    // all the same: what may have happened and how to find out. Empty for
    // a command that changes nothing, or whose window says it.
    QString mayHaveRunWords(const ClientTask &task, ClientTask::Answer answer, quint16 code) const;
    // Where the controller answers after a restart with its factory
    // defaults, as "по адресу 192.168.0.254 с линейным адресом 1".
    QString factoryAddressText() const;
    // The module tables read again after a module search.
    void startModulesRead();
    // What the module search found, as the controller's module counts
    // before it (null when unknown) and now tell it.
    void tellModuleSearchResult(const ModuleCounts *before);
    void startImport();
    // A whole write of the running task; `finished` follows its success
    // (the task's next step: a flash save, a line upload), else it ends.
    void startWholeWrite(const std::function<void(bool)> &finished = {});
    // The words when the models may not go to the controller: a read that
    // left part of them out; empty when they may.
    QString incompleteDatasetWords() const;
    // The controller's configuration was replaced (a restart, a restore):
    // read anew, or ask again even when an earlier change was left unread.
    void rereadAfterControllerChange();
    // A read that replaces the models starts: an editor still open hands its
    // value over first, and what the read puts there is no edit. A read that
    // leaves the settings in place keeps their unsent edits.
    void beginModelFill(bool settingsStay);

    // Reading and writing the tables
    void clearTableModels(bool keepRelayModules);
    void registerLineModule(ushort line_addr, uint serial_no, uchar dev_type, ushort table_idx);
    void buildSourcesCache();
    // The controller's record of an interaction row.
    static LantrelProtocol::Control_Relay_t interactionRecord(const InteractionRecord &row);
    InteractionRecord executorOf(InteractionRecord rec, const LantrelProtocol::Control_Relay_t &r) const;
    void writeControllerConfig();
    void writeSensorsConfig();
    void writeIoModulesConfig();
    void writeScpModulesConfig();
    void writeRelayModulesConfig();
    void writeProcessingConfig();
    void writeInteractionsConfig();
    void writeLineConfig(const LantrelProtocol::Konfig_Line_t &cfg);
    // The interaction table as the controller is to hold it, source by
    // source; used while m_heldBySource. May run past the table's end.
    QVector<LantrelProtocol::Control_Relay_t> heldLayout() const;
    // A module is deleted or moves: the records held for its sources go, each
    // lowering its source's counter as a removed row does.
    void dropHeldSourceRecords(uchar mod_type, ushort line_addr);
    // An executor is deleted: the held records that drive it go likewise.
    void dropHeldExecutorRecords(uchar mod_type, ushort number);
    // Whether a held record drives that executor for a sensor source.
    bool heldSensorDrives(uchar mod_type, ushort number) const;
    // The I/O rows moved as `move` says: interactions, shown or held, drive
    // the module they drove.
    void followIoRows(const FixedTableModel::RowMove &move);
    // The tables tied by row (lantrelclient_tables.cpp). `parts` with every
    // table a send of them must take along, against what the target of the
    // send holds.
    QVector<int> tiedParts(const QVector<int> &parts) const;
    static bool tieOfPart(int part, TableTies::Table *table);
    static int partOfTie(TableTies::Table table);
    TableRows modelRows() const;
    // The part goes to the target of the running write (addWriteSteps), as
    // `records` (TableTies::record of each, in order): its rows and records
    // are the target's once the write ends well.
    void noteTableSent(int part, const QByteArray &records);
    QVector<quint16> tableAddresses(int part) const;
    // The row of the module at lineAddress in the table of `part`; `hint`
    // first, -1 for none.
    int moduleRow(int part, quint16 lineAddress, int hint = -1) const;
    void reindexLineModules();
    void showModuleLeftAt(quint16 lineAddress);
    void followSensorRows(const FixedTableModel::RowMove &move);
    QString sourceTypeName(quint8 sourceKind, quint16 lineAddress) const;
    // The relay-module records the writer sends; *used counts the slots
    // with an address.
    QMap<quint16, LantrelProtocol::Konfig_Modul_t> relayModulesRecords(int *used = nullptr) const;
    template <typename Map>
    void sendTable(const Map &map, int part, void (LantrelClient::*save)(Map), void (LantrelClient::*set)(Map));
    // Where the running task writes; without one, where a write would go.
    bool toDocument() const { return m_task ? m_task->target == ClientTask::Document : m_driver.isNull(); }
    void addWriteSteps(int part, const QByteArray &records = QByteArray());
    // A table answer of the driver that is no read of the models: one of
    // the running task's read for its write goes to the task; one that came
    // after the task it answered ended goes nowhere. False for the models'.
    template <typename Record>
    bool answerForNoModels(TableTies::Table table, ushort first, const QVector<Record> &records);
    // The first cause a step of the task's read or write failed for, and
    // how the task came to an end early: "" or the words for it.
    static QString transferEndText(const ClientTask &task);
    void resetAllModuleStates();
    // Where the state of `row` of the controller's `table` is shown: at the
    // line address of the module it holds there, when the line table shows
    // a module of that kind at it; 0 for nowhere.
    quint16 liveStateAddress(TableTies::Table table, int row) const;

    // Driver life cycle
    void connectDriverSignals(LantrelDriver *driver);
    void invokeDriver(const char *slot, QGenericArgument a0 = QGenericArgument(),
                      QGenericArgument a1 = QGenericArgument(), QGenericArgument a2 = QGenericArgument(),
                      QGenericArgument a3 = QGenericArgument());
    void invokeCommand(quint16 code, quint16 a = 0, quint16 b = 0);
    // The restart that ends the addressing mode when the driver is shut
    // down; it waits for it a limited time.
    void endAddressingMode();
    // Lets go of the driver and lets its thread end, which deletes it.
    void releaseDriver();
    // A driver that did not stop in time: the client goes on without it.
    void abandonDriver();

    QThread m_thread;
    // Set and cleared only in this thread: cleared before the worker thread
    // may end and delete the driver, so a driver it points to is alive.
    QPointer<LantrelDriver> m_driver;
    // Counts the drivers let go of; a late signal of an old one is ignored.
    quint32 m_driverGeneration = 0;

    ControllerConfigModel *m_controllerModel = nullptr;
    LineModulesModel *m_lineModulesModel = nullptr;
    SensorsConfigModel *m_sensorsModel = nullptr;
    IoModulesConfigModel *m_ioModulesModel = nullptr;
    ScpModulesConfigModel *m_scpModulesModel = nullptr;
    RelayModulesConfigModel *m_relayModulesModel = nullptr;
    ProcessingConfigModel *m_processingModel = nullptr;
    InteractionsConfigModel *m_interactionsModel = nullptr;
    ConfigurationManager *m_document = nullptr;

    ClientConnection m_connection;
    // Where a controller took a restart and was not seen back: until a
    // connection there is made, its refusal or silence is told as the restart.
    ClientConnection m_restartUnseenAt;
    QString m_lastLinkError;
    // The command whose failure the driver tells next went out and its end
    // was not seen (-1: none): its log line says it may have been carried out.
    int m_commandEndUnseen = -1;
    bool m_connected = false;
    LantrelProtocol::Status_Device_t m_lastControllerStatus {};
    LantrelProtocol::Feature_Device_t m_lastPowerStatus {};
    LantrelProtocol::Status_Line_t m_lastLineStatus {};

    // The task that runs (or asks its question, or is about to start its
    // next step), those waiting for it, and the one that ended last.
    TaskPtr m_task;
    QList<TaskPtr> m_waiting;
    TaskPtr m_lastTask;
    // The module counts a read was started for, or a failed whole read
    // tried, while the status still tells them: they start no read again.
    ModuleCounts m_countsTried;
    bool m_countsTriedValid = false;
    // A whole read failed: the counts told next are the ones it tried.
    bool m_countsOfFailedRead = false;
    // Status blocks since the link came up: a restart told with the first
    // one (before its power status) happened before the connection, whose
    // own read takes it.
    int m_statusBlocks = 0;
    // What the program knows of the controller's module tables.
    ControllerPicture m_picture;
    // The counts the driver compares each status block with: those of the
    // line settings last read or written through it (none for a new one).
    // A block that tells no change reports these.
    ModuleCounts m_driverCounts;
    // The status block under way told a change of the counts.
    bool m_countsToldInBlock = false;
    bool m_modified = false;
    // Counts edits; the count the controller or a file (or the last read)
    // holds.
    quint32 m_editSerial = 0;
    quint32 m_keptSerial = 0;
    quint32 m_dropAcceptedSerial = 0;
    // The windows were told that the controller's configuration changed; the
    // driver keeps telling it until the next read or whole write.
    bool m_changeTold = false;
    // The edit count of each part's last edit; 0 once the part was written
    // apart from the others (a deletion writes some tables at once).
    quint32 m_partEdit[PartCount] = {};
    // The controller settings as the last edit of them left them.
    LantrelProtocol::Konfig_Device_t m_seenDevice {};
    LantrelProtocol::ETH_konf_t m_seenNetwork {};
    LantrelProtocol::Konfig_Line_t m_seenLine {};
    QString m_seenBlockId;
    // The edit count when a read last replaced the module tables.
    quint32 m_moduleTablesReplaced = 0;
    // Counts every change of the models, a read's too: a task that asked a
    // question sends nothing that changed under it.
    quint32 m_modelChanges = 0;
    // Counts the reads that replace the whole configuration; a delayed
    // re-read is not needed once another has started.
    quint32 m_wholeReadsStarted = 0;
    // The controller whose memory was written and not yet saved to flash:
    // the mark outlives a lost link and a reconnect.
    QString m_unflashedController;
    bool m_configSaved = true;
    // The parts of the controller settings (ControllerPart, LinePart for its
    // line mode, RelayModulesPart) that a file loaded into the models holds
    // and no write has sent since, as bits by part; whether its module
    // tables are unsent is m_picture's.
    quint32 m_fileSettingsUnsent = 0;
    bool m_lineModulesChanged = false;
    bool m_keepIdentity = true;
    // The models hold a whole configuration (a read without failed steps or
    // a file); until then they must not be written to the controller.
    bool m_datasetComplete = true;
    // What the last read of the controller left out: the records its failed
    // steps stand for.
    QVector<ReadStep> m_missingSteps;

    // The firmware given to the controller last, which an update unpacks.
    quint8 m_firmwareType = 0;
    QByteArray m_firmwareBody;

    QVector<quint32> m_sourcesCache;
    bool m_sourcesCacheValid = false;
    // The sources end before the interaction records do: at a module table's
    // empty row with used rows after it (the part and row; part -1 for none,
    // and the records run past the reference counts), or at a record a
    // failed step left out.
    int m_sourcesGapPart = -1;
    int m_sourcesGapRow = 0;
    bool m_sourcesUnread = false;
    // Interaction records (not empty) that no source reaches, by index. The
    // tables do not show them; a write puts them back where they were unless
    // a row of the table takes their place, and asks first when it would.
    // Past an empty module row they are written from m_heldSources instead.
    QMap<quint16, LantrelProtocol::Control_Relay_t> m_heldInteractions;
    // Past an empty row with used rows after it, the controller's records
    // still follow the reference counters of the rows: each source there
    // keeps its records (the tables do not show them), and the table is
    // written source by source, so that they move with the rows around them.
    // The records after every count are kept by their distance from the
    // last counted record. Made by the read; empty without such a row.
    struct HeldSource
    {
        quint32 key = 0;   // packInteractionSource
        QVector<LantrelProtocol::Control_Relay_t> records;
    };
    QVector<HeldSource> m_heldSources;
    QMap<quint16, LantrelProtocol::Control_Relay_t> m_heldAfterCounts;
    bool m_heldBySource = false;
    // The relay modules as the controller (or the file) holds them, as the
    // relay-module writer makes them: a write that changed none keeps the
    // count the controller was told.
    QMap<quint16, LantrelProtocol::Konfig_Modul_t> m_relayModulesAsHeld;
    // The rows of the tables that the others are tied to, as the controller
    // and the document hold them.
    TableTies m_ties;
    OverwriteQuestion m_overwriteQuestion;
    RestartQuestion m_restartQuestion;
    // The question of the command being called by askFirst, for its task.
    TaskQuestion m_commandQuestion;
    // The user's agreement to restart, given in the question of an action
    // (a window whose steps end in the restart), which may span several
    // tasks: each step of it that fails or is refused spends it.
    bool m_restartAccepted = false;
    QMetaObject::Connection m_restartActionWatch;   // the agreement's action going withdraws it
    // The line polling was stopped (for a firmware transfer) and nothing has
    // given it back since: a restart, the line command, or the line seen on.
    bool m_linePollingStopped = false;
    QStringList m_linkLossEffects;
    bool m_linkLossTold = false;

    // Controller search; the socket and the timer exist while one runs.
    QUdpSocket *m_searchSocket = nullptr;
    QTimer *m_searchTimer = nullptr;
    QMap<int, QList<quint32>> m_networkInterfaces;
    int m_searchTicks = 0;
    bool m_searchSending = false;
    bool m_networkReady = false;
    QMap<quint32, quint8> m_foundHosts;
};

#endif // LANTRELCLIENT_H
