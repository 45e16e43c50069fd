#ifndef FIRMWAREUPDATEFORM_H
#define FIRMWAREUPDATEFORM_H

#include <QString>
#include <QWidget>

#include "lantrelprotocol.h"

namespace Ui {
class FirmwareUpdateForm;
}
class FirmwareFile;
class ModulesVersionModel;

// What the window's buttons and labels follow.
struct FirmwareFormState
{
    bool actionsEnabled = true;        // no client task runs
    bool modulesUpdateEnabled = true;  // the line is powered or on
    bool connected = false;
    bool imageUploaded = false;
    bool uploading = false;
    bool updating = false;
    bool waitingForLineStop = false;
    // The restart after the update failed and the line this window stopped
    // is still reported stopped: the line on command gives it back.
    bool lineOnOffered = false;
    quint8 firmwareType = 0;
};

struct FirmwareFormControls
{
    bool readControllerInfo = false;
    bool readModulesInfo = false;
    bool loadFile = false;
    bool startUpdate = false;
    bool close = false;
    bool countVisible = false;      // module firmware: how many modules take it
    bool progressVisible = false;   // sensor and I/O updates report their progress
    bool lineOnVisible = false;
    bool lineOn = false;
};

FirmwareFormControls firmwareFormControls(const FirmwareFormState &state);

// The firmware update window of the controller and the line modules: it
// checks a ".mcr" file, hands its image to the client for the controller
// and starts the update; the client does all the talking.
class FirmwareUpdateForm : public QWidget
{
    Q_OBJECT

public:
    explicit FirmwareUpdateForm(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~FirmwareUpdateForm() override;

    // Longest wait for the controller to stop polling the line.
    static int lineStopTimeoutMs();
    static void setLineStopTimeoutMs(int ms);
    // Where the window tells the file, the progress and what became of the
    // transfer, the update and the line, in global coordinates.
    QRect outcomeArea() const;

signals:
    void writeToLog(QString);

public slots:
    void disableFormActions(bool yes);
    void disableModulesUpdate(bool yes);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void loadFirmwareFile();
    void updateFirmware();
    void onModuleFwVersion(ushort line_addr, ushort fw_ver);
    void onFirmwareUploaded(bool success);
    void onFirmwareUpdateProgress(ushort mod_count);
    void onFirmwareUpdated(bool success);
    void onControllerModelDataChanged(QVector<int> roles);
    void onLineStatus(LantrelProtocol::Status_Line_t status);
    void switchLineOn();

private:
    void setUpTable();
    void fixValueWidths();
    void restoreSettings();
    void dropFirmware();
    bool acceptFile(const QString &fileName, const FirmwareFile &file);
    bool stopLinePolling();
    void reportError(const QString &message);
    void noteLinkLoss(const QString &reason);
    void onRestartFailed(const QString &reason);
    void onRestartUnconfirmed(const QString &why, const QString &wayOn);
    void onControllerRestarted();
    void onLineOnEnded(bool success);
    bool lineOnOffered() const;
    QString lineParagraph() const;
    void showFileName();
    void showOutcome(const QString &text);
    void showResult();
    void showControllerInfo();
    void updateActions();

    Ui::FirmwareUpdateForm *ui = nullptr;
    ModulesVersionModel *versionModel = nullptr;
    FirmwareFormState state;
    // This window stopped the line polling, and no restart has given it back
    // since: the update's restart does, otherwise closing the window does.
    bool linePollingStopped = false;
    // The update succeeded and the controller is to restart into it.
    bool restartPending = false;
    // The restart that was to follow the update failed; the line stays
    // stopped until a restart or the line on command gives it back.
    bool restartFailed = false;
    // The line on command: its task running, or done.
    enum class LineOn { None, Running, Done };
    LineOn lineOn = LineOn::None;
    QString lineOnFailure;   // why the last line on command failed
    bool versionsPending = false;
    bool controllerRebooted = false;
    int lastProgress = -1;   // modules updated, as the controller last reported
    QString outcome;         // what became of the last transfer, update or restart
    QString outcomeReason;   // why it failed, as the controller or the client said
    bool linkLost = false;   // the link went while a transfer, an update or its restart ran
    // Whether the controller restarted after the update is not known: the
    // link went during the restart, or the restart was not confirmed.
    bool restartUnknown = false;
    QString restartWayOn;    // what to do if it did not restart, as the client told it
    QString linkLossReason;
    QString shownFileName;   // without its folder
    QString firmwarePath;
};

#endif // FIRMWAREUPDATEFORM_H
