/*
 * The program's main window: a tree of pages beside a stack of configuration pages, a status bar
 * with connection, line and controller-error indicators, and the menu commands, most of which
 * start tasks in the client. Three flags, online, idle and lineOn, follow the client's signals,
 * and updateActions derives every command's enabled state from them. Task starts, progress,
 * completions and results arrive queued and drive one shared progress dialog and the status
 * message. Counters of starts told and taken keep starts queued before a disconnection from
 * reopening the progress. Commands that could lose data ask their questions first, and closing
 * asks the same chain before saving the window's geometry.
 */
#include "mainform.h"
#include "ui_mainform.h"

#include "aboutform.h"
#include "appcontext.h"
#include "appglobals.h"
#include "commandquestion.h"
#include "connectorform.h"
#include "controllererrorswidget.h"
#include "firmwareupdateform.h"
#include "lantrelclient.h"
#include "linestatuswidget.h"
#include "progressdialogs.h"
#include "restartquestion.h"
#include "savefilename.h"
#include "samplesviewerform.h"
#include "serialchangeform.h"
#include "stateviewerform.h"
#include "taskmanager.h"
#include "uiseams.h"
#include "unsentedits.h"
#include "windowfit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTreeWidgetItem>

namespace {
// How long a task's status message stays, in milliseconds: 20 s.
const int TaskMessageMs = 20000;
// Each tree item's type is PageItemType plus its stacked-widget index, so the index is the type
// minus PageItemType: the ВТ-Л item, type 1003, shows page 3. The value equals
// QTreeWidgetItem::UserType, the first type Qt leaves to programs.
const int PageItemType = 1000;
// Shared by the connection label's tooltip and the window title while offline.
const QString OfflineText = QStringLiteral("Режим автономной работы");

// Before the program lets go of a controller whose memory holds a written
// configuration that its flash does not. In the addressing mode letting go
// (`when`: "при отключении") ends the mode with a restart at once. While a
// write still runs (`writing`) what the memory holds is only part of it.
QString unflashedConfigQuestion(const QString &question, bool addressingMode = false, const QString &when = QString(),
                                bool writing = false)
{
    // The `when` text fills the sentence only in the addressing mode; otherwise it goes unused and
    // the restart is described as the next one, whenever it comes.
    const QString restart = addressingMode
        ? QStringLiteral("ЦУ-Л работает в режиме адресации модулей: %1 он будет сразу перезапущен, чтобы завершить "
                         "этот режим, загрузит из энергонезависимой памяти прежнюю конфигурацию, и все "
                         "несохраненные изменения будут отменены.")
              .arg(when)
        : QStringLiteral("При следующем перезапуске ЦУ-Л загрузит из энергонезависимой памяти прежнюю "
                         "конфигурацию, и все несохраненные изменения будут отменены.");
    // While writing, the memory holds data sent only in part, so the text speaks of transferred
    // data rather than of changes.
    const QString state = writing ? QStringLiteral("Данные, переданные в ЦУ-Л, не сохранены в его энергонезависимой "
                                                   "памяти: не выполнена команда «Сохранить конфигурацию».")
                                  : QStringLiteral("Изменения конфигурации ЦУ-Л не сохранены в его "
                                                   "энергонезависимой памяти: не выполнена команда «Сохранить "
                                                   "конфигурацию».");
    const QString keep = writing ? QStringLiteral("Чтобы сохранить их, ответьте «Нет», дождитесь окончания передачи "
                                                  "и выполните команду «Сохранить конфигурацию».")
                                 : QStringLiteral("Чтобы сохранить их, ответьте «Нет» и выполните команду «Сохранить "
                                                  "конфигурацию».");
    // Laid out as the state, then the restart's consequence and how to keep the data, then the
    // caller's question.
    return QStringLiteral("<p><b>Внимание!</b> %1</p><p>%2 %3</p><p>%4</p>").arg(state, restart, keep, question);
}
}

MainForm::MainForm(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , ui(new Ui::MainForm)
{
    // With monitoring off, the line and error indicators stay hidden, line statuses are ignored
    // and the line counts as on once connected.
    client = appTaskManager->client();
    monitoringEnabled = appSettings->value(QStringLiteral("Driver/EnableMonitoring"), true).toBool();

    ui->setupUi(this);

    // Created without a parent: adding it to the status bar makes the bar its parent.
    controllerErrorsWidget = new ControllerErrorsWidget();
    ui->statusBar->addPermanentWidget(controllerErrorsWidget, 0);
    connect(client, &LantrelClient::controllerStatusChanged, controllerErrorsWidget,
            &ControllerErrorsWidget::updateControllerStatus);

    lineStatusWidget = new LineStatusWidget();
    ui->statusBar->addPermanentWidget(lineStatusWidget, 0);
    // The busy signal also keeps the line's context menu closed while a task runs.
    connect(this, &MainForm::showWaitCursor, lineStatusWidget, &LineStatusWidget::disableActions);
    connect(client, &LantrelClient::lineStatusChanged, lineStatusWidget, &LineStatusWidget::updateLineStatus);
    // The client tells a status it no longer gets by the line state alone.
    connect(client, &LantrelClient::lineStatusChanged, controllerErrorsWidget,
            [this](const LantrelProtocol::Status_Line_t &status) {
                if (status.State == LantrelClient::UnknownLineState)
                    controllerErrorsWidget->statusUnknown();
            });
    connect(lineStatusWidget, &LineStatusWidget::switchLineState, client, &LantrelClient::switchLineState);

    connectionLabel = new QLabel();
    ui->statusBar->addPermanentWidget(connectionLabel);

    // Both warnings are inserted at index 0, so the stale label, added second, ends up to the left
    // of the incomplete one.
    incompleteLabel = new QLabel(QStringLiteral("<b style='color:#c00000'>Конфигурация прочитана не полностью</b>"));
    incompleteLabel->setToolTip(QStringLiteral("<p>Часть конфигурации не прочитана из ЦУ-Л. Передача конфигурации "
                                               "в ЦУ-Л возможна после её полного чтения.</p>"));
    incompleteLabel->hide();
    ui->statusBar->insertPermanentWidget(0, incompleteLabel);
    // Shown whenever the client holds only part of the configuration, and hidden once it holds all
    // of it.
    connect(client, &LantrelClient::datasetChanged, this,
            [this]() { incompleteLabel->setVisible(!client->datasetComplete()); });

    staleLabel = new QLabel(QStringLiteral("<b style='color:#c00000'>Конфигурация ЦУ-Л изменилась</b>"));
    staleLabel->setToolTip(QStringLiteral("<p>Конфигурация ЦУ-Л изменилась после её чтения, а изменения в окне "
                                          "не переданы в ЦУ-Л. Они могут больше не соответствовать "
                                          "конфигурации ЦУ-Л.</p>"));
    staleLabel->hide();
    ui->statusBar->insertPermanentWidget(0, staleLabel);
    // It holds until the window's configuration replaces the controller's
    // whole, or is replaced by it. A read leaves no edit unsent; a deletion
    // or a clearing changes the tables too, as an edit, and writes part of
    // them: the rest stays unsent.
    connect(client, &LantrelClient::datasetChanged, staleLabel, [this]() {
        if (!client->hasUnsavedEdits())
            staleLabel->hide();
    });
    connect(client, &LantrelClient::wholeConfigurationWritten, staleLabel, &QWidget::hide);
    connect(client, &LantrelClient::deviceDisconnected, staleLabel, &QWidget::hide);
    // Queued, so the question the slot may open runs from the event loop after the client's
    // emitting call has returned, not inside it.
    connect(client, &LantrelClient::controllerConfigurationChanged, this,
            &MainForm::onControllerConfigurationChanged, Qt::QueuedConnection);
    // A write that would put rows where the controller holds records the
    // tables do not show asks first.
    client->setOverwriteQuestion([this](const QString &question) { return confirm(QMessageBox::Warning, question); });
    // Every action that restarts the controller while its memory is not
    // saved to flash asks this, over whatever window started it.
    client->setRestartQuestion([this](const QString &lead) {
        // With no active window, as after the last dialog has closed, this window is the box's
        // parent.
        QWidget *parent = QApplication::activeWindow();
        return UiSeams::messageBox(parent ? parent : this, QMessageBox::Warning, programCaption(),
                                   restartUnsavedConfigQuestion(lead), QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No)
               == QMessageBox::Yes;
    });

    // Run once before any connection, to put the window in its offline state: title, connection
    // label, hidden indicators and disabled commands.
    onDeviceDisconnected();

    // Item types run from PageItemType + 1 to PageItemType + 7, matching stacked-widget indexes 1
    // to 7; the three module kinds are children of the Модули item.
    auto *itemController = new QTreeWidgetItem(PageItemType + 1);
    itemController->setText(0, QStringLiteral("ЦУ-Л"));
    itemController->setIcon(0, QIcon(QStringLiteral(":/images/controller_24.png")));
    auto *itemModules = new QTreeWidgetItem(PageItemType + 2);
    itemModules->setText(0, QStringLiteral("Модули"));
    itemModules->setIcon(0, QIcon(QStringLiteral(":/images/line_module_24.png")));
    auto *itemSensors = new QTreeWidgetItem(itemModules, PageItemType + 3);
    itemSensors->setText(0, QStringLiteral("ВТ-Л"));
    itemSensors->setIcon(0, QIcon(QStringLiteral(":/images/sensor_24.png")));
    auto *itemIoModules = new QTreeWidgetItem(itemModules, PageItemType + 4);
    itemIoModules->setText(0, QStringLiteral("ПС-Л"));
    itemIoModules->setIcon(0, QIcon(QStringLiteral(":/images/io_module_24.png")));
    auto *itemScpModules = new QTreeWidgetItem(itemModules, PageItemType + 5);
    itemScpModules->setText(0, QStringLiteral("ТЗ-Л"));
    itemScpModules->setIcon(0, QIcon(QStringLiteral(":/images/scp_module_24.png")));
    auto *itemRelayModules = new QTreeWidgetItem(PageItemType + 6);
    itemRelayModules->setText(0, QStringLiteral("ЖН-Т"));
    itemRelayModules->setIcon(0, QIcon(QStringLiteral(":/images/relay_module_24.png")));
    auto *itemInteractions = new QTreeWidgetItem(PageItemType + 7);
    itemInteractions->setText(0, QStringLiteral("Взаимодействия"));
    itemInteractions->setIcon(0, QIcon(QStringLiteral(":/images/interactions_24.png")));
    // Keyed by stacked-widget index for the jumps from the line modules page; only pages 3 to 5
    // can be jumped to.
    pageItems.insert(3, itemSensors);
    pageItems.insert(4, itemIoModules);
    pageItems.insert(5, itemScpModules);

    ui->treePages->setIconSize(QSize(24, 24));
    ui->treePages->addTopLevelItem(itemController);
    ui->treePages->addTopLevelItem(itemModules);
    ui->treePages->addTopLevelItem(itemRelayModules);
    ui->treePages->addTopLevelItem(itemInteractions);
    ui->treePages->setHeaderHidden(true);
    // Expanded so the module pages show under their group without a click.
    ui->treePages->expandAll();
    ui->treePages->setCurrentItem(itemController);
    // Called by hand: the tree's currentItemChanged is connected only further down, so selecting
    // the first page here reaches no slot.
    onTreeCurrentItemChanged(itemController, nullptr);

    connect(ui->actAboutProgram, &QAction::triggered, this, &MainForm::showAboutForm);
    connect(ui->actAboutQt, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(ui->actExit, &QAction::triggered, this, &QWidget::close);
    connect(ui->actConnect, &QAction::triggered, this, &MainForm::newConnection);
    connect(ui->actDisconnect, &QAction::triggered, this, &MainForm::disconnectDevice);
    connect(ui->actGetConfig, &QAction::triggered, this, &MainForm::readConfiguration);
    // Writing, saving to flash and uploading to the line go straight to the client, with no
    // question from this window.
    connect(ui->actSetConfig, &QAction::triggered, client, &LantrelClient::writeConfiguration);
    connect(ui->actReadFlash, &QAction::triggered, this, &MainForm::restoreConfigFromFlash);
    connect(ui->actSaveFlash, &QAction::triggered, client, &LantrelClient::saveConfigToFlash);
    connect(ui->actUploadConfigToLine, &QAction::triggered, client, &LantrelClient::uploadConfigToLine);
    connect(ui->actRebootController, &QAction::triggered, this, &MainForm::rebootController);
    connect(ui->actSetDefaults, &QAction::triggered, this, &MainForm::setControllerDefaults);
    connect(ui->actSetModuleDefaults, &QAction::triggered, this, &MainForm::setModulesDefaults);
    connect(ui->actLoadConfig, &QAction::triggered, this, &MainForm::loadConfiguration);
    connect(ui->actSaveConfig, &QAction::triggered, this, &MainForm::saveConfigurationAs);
    connect(ui->actFirmwareUpdate, &QAction::triggered, this, &MainForm::updateFirmware);
    connect(ui->actShowStateViewer, &QAction::triggered, this, &MainForm::showStateViewer);
    connect(ui->actShowSamplesViewer, &QAction::triggered, this, &MainForm::showSamplesViewer);

    // Every page, and the task manager, follows the busy signal, so their commands are off while a
    // task runs.
    connect(this, &MainForm::shutdown, appTaskManager, &TaskManager::stopApp);
    connect(this, &MainForm::writeToLog, appTaskManager, &TaskManager::writeToLog);
    connect(this, &MainForm::showWaitCursor, appTaskManager, &TaskManager::showWaitCursor);
    connect(this, &MainForm::showWaitCursor, ui->pageController, &ControllerConfigForm::disableFormActions);
    connect(this, &MainForm::showWaitCursor, ui->pageLineModules, &LineModulesForm::disableFormActions);
    connect(this, &MainForm::showWaitCursor, ui->pageSensors, &SensorsForm::disableFormActions);
    connect(this, &MainForm::showWaitCursor, ui->pageIoModules, &IoModulesConfigForm::disableFormActions);
    connect(this, &MainForm::showWaitCursor, ui->pageRelayModules, &RelayModulesConfigForm::disableFormActions);
    connect(this, &MainForm::showWaitCursor, ui->pageInteractions, &InteractionsConfigForm::disableFormActions);

    // The window switches the page before the page selects the row.
    connect(ui->pageLineModules, &LineModulesForm::jumpToModuleConfig, this, &MainForm::jumpToModuleConfigPage);
    // Only the sensors page selects a processing row, and the processing jump shows page 3.
    connect(ui->pageLineModules, &LineModulesForm::jumpToProcessingConfig, this, &MainForm::jumpToProcessingPage);
    connect(ui->pageLineModules, &LineModulesForm::jumpToModuleConfig, ui->pageSensors, &SensorsForm::jumpToModule);
    connect(ui->pageLineModules, &LineModulesForm::jumpToProcessingConfig, ui->pageSensors,
            &SensorsForm::jumpToProcessing);
    connect(ui->pageLineModules, &LineModulesForm::jumpToModuleConfig, ui->pageIoModules,
            &IoModulesConfigForm::jumpToModule);
    connect(ui->pageLineModules, &LineModulesForm::jumpToModuleConfig, ui->pageScpModules,
            &ScpModulesConfigForm::jumpToModule);

    connect(client, &LantrelClient::lineStatusChanged, this, &MainForm::onLineStatusChanged);
    // The boxes these slots open are modal; queued, they run after the client's call has returned.
    connect(client, &LantrelClient::clientError, this, &MainForm::onClientError, Qt::QueuedConnection);
    connect(client, &LantrelClient::clientNotice, this, &MainForm::onClientNotice, Qt::QueuedConnection);
    connect(client, &LantrelClient::deviceConnected, this, &MainForm::onDeviceConnected);
    connect(client, &LantrelClient::connectionChanged, this, &MainForm::onConnectionChanged);
    // After its defaults the controller answers elsewhere: the connection
    // dialog offers where, and keeps the address it left, where it still
    // answers if it did not restart.
    connect(client, &LantrelClient::controllerDefaultsSet, this, [this](const ClientConnection &factory) {
        // Both the factory connection and the one in use now are remembered, so the next
        // connection dialog offers either.
        ConnectorForm::rememberConnection(factory, client->connection());
    });
    connect(client, &LantrelClient::deviceDisconnected, this, &MainForm::onDeviceDisconnected);
    // Queued, while deviceDisconnected is direct, so a disconnection told in the same call has set
    // linkLost before this slot reads it.
    connect(client, &LantrelClient::driverStopped, this, &MainForm::onDriverStopped, Qt::QueuedConnection);
    // Counted the moment the client emits, while the queued onTaskStarted counts when it runs. At
    // a disconnection the difference is the number of starts still waiting in the queue: told 5
    // and taken 4 leaves one start from the old connection to skip.
    connect(client, &LantrelClient::taskStarted, this, [this]() { ++taskStartsTold; });
    connect(client, &LantrelClient::taskStarted, this, &MainForm::onTaskStarted, Qt::QueuedConnection);
    connect(client, &LantrelClient::taskCompleted, this, &MainForm::onTaskCompleted, Qt::QueuedConnection);
    // A report of progress moves the bar and ends nothing.
    connect(client, &LantrelClient::taskProgress, this, [this](ushort done) {
        // Progress queued before the task ended, or before a disconnection made the window idle,
        // is dropped.
        if (!idle)
            emit updateProgress(done);
    }, Qt::QueuedConnection);
    connect(client, &LantrelClient::taskResult, this, &MainForm::onTaskResult, Qt::QueuedConnection);
    // Said at once: a task that did nothing has no progress to end, and
    // another's end says its own.
    connect(client, &LantrelClient::taskNotDone, this,
            [this](const QString &text) { ui->statusBar->showMessage(text, TaskMessageMs); }, Qt::QueuedConnection);

    connect(ui->treePages, &QTreeWidget::currentItemChanged, this, &MainForm::onTreeCurrentItemChanged);

    // The serial-number command stays hidden unless the setting enables it, and updateActions then
    // leaves it alone.
    ui->actChangeSerial->setVisible(appSettings->value(QStringLiteral("Common/EnableChangeSerial"), false).toBool());
    connect(ui->actChangeSerial, &QAction::triggered, this, &MainForm::showSerialChangerForm);

    // A status message cut by the indicators is still there to read whole.
    connect(ui->statusBar, &QStatusBar::messageChanged, ui->statusBar, &QWidget::setToolTip);
    // The first-run size is set before the saved geometry, which replaces it when present.
    resize(firstRunSize());
    // The page tree as wide as its texts, the page the rest: on a small
    // screen every pixel the tree does not need goes to the page.
    const QAbstractItemView *tree = ui->treePages;
    // The widest tree text plus both frames and 4 px, never less than the tree's minimum width.
    const int treeWidth = qMax(ui->treePages->minimumWidth(),
                               tree->sizeHintForColumn(0) + 2 * ui->treePages->frameWidth() + 4);
    ui->splitter->setSizes({treeWidth, width() - treeWidth});

    appSettings->beginGroup(QStringLiteral("MainForm"));
    // An empty result means nothing was saved, and that part is not restored.
    const QByteArray geometry = readHexSetting(QStringLiteral("Geometry"));
    const QByteArray state = readHexSetting(QStringLiteral("State"));
    const QByteArray splitter = readHexSetting(QStringLiteral("Splitter"));
    appSettings->endGroup();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    if (!state.isEmpty())
        restoreState(state, 0);
    if (!splitter.isEmpty())
        ui->splitter->restoreState(splitter);
}

MainForm::~MainForm()
{
    // The client keeps these callbacks, which call into this window; they are cleared first so the
    // client cannot ask through a deleted window.
    client->setOverwriteQuestion({});
    client->setRestartQuestion({});
    // The state and data windows have no parent; they must not outlive
    // the window that opened them.
    delete stateViewerForm.data();
    delete samplesViewerForm.data();
    // The progress dialog may have another window as its parent, so it is deleted here too;
    // deleting a null pointer does nothing.
    delete progressDialog.data();
    delete ui;
}

QSize MainForm::firstRunSize() const
{
    // The longest status message beside the status-bar indicators, and the
    // title of a serial connection, fit at the default font.
    const QFontMetrics metrics(font());
    // The measured text plus the indicators' size hints, with the connection label counted twice,
    // and 48 px more.
    const int statusWidth = metrics.horizontalAdvance(
                                QStringLiteral("Передача параметров конфигурации в линейные модули - успешно"))
                            + lineStatusWidget->sizeHint().width() + controllerErrorsWidget->sizeHint().width()
                            + 2 * connectionLabel->sizeHint().width() + 48;
    // A serial-connection title with a long port name and a three-digit line address, plus 160 px.
    const int titleWidth = metrics.horizontalAdvance(
                               QStringLiteral("%1 (Подключение к ЦУ-Л, порт /dev/ttyUSB0, линейный адрес 247)")
                                   .arg(programCaption()))
                           + 160;
    // The start page whole, without scroll bars, where the screen has room:
    // the window's size with the page's scroll areas as large as what they
    // hold. Their tab pages are hidden: the layouts above learn of the change
    // only when told.
    const auto relayout = [](QWidget *changed) {
        // Walks from the changed widget up to the top window, invalidating each layout and size
        // hint so the window's sizeHint sees the new minimums.
        for (QWidget *w = changed; w; w = w->parentWidget()) {
            if (QLayout *l = w->layout())
                l->invalidate();
            w->updateGeometry();
        }
    };
    // Each area's own minimum is kept and put back after the measurement, so the areas can still
    // shrink and scroll later.
    QList<QPair<QScrollArea *, QSize>> kept;
    for (QScrollArea *area : ui->stackedWidget->currentWidget()->findChildren<QScrollArea *>()) {
        if (!area->widget())
            continue;
        kept.append({area, area->minimumSize()});
        const QWidget *content = area->widget();
        QSize needed = content->sizeHint();
        // Content whose height depends on its width, such as wrapped text, may need more height at
        // its hinted width than its hint says.
        if (content->hasHeightForWidth())
            needed.setHeight(qMax(needed.height(), content->heightForWidth(needed.width())));
        const int frame = 2 * area->frameWidth();
        area->setMinimumSize(area->minimumSize().expandedTo(needed + QSize(frame, frame)));
        relayout(area);
    }
    // Taken while the areas' minimums still hold all their content.
    const QSize whole = sizeHint();
    for (const auto &area : kept) {
        area.first->setMinimumSize(area.second);
        relayout(area.first);
    }
    // The largest of the current size, the status bar's need, the title's need and the whole page,
    // then cut down to fit the screen.
    const QSize wanted(qMax(qMax(width(), statusWidth), qMax(titleWidth, whole.width())),
                       qMax(height(), whole.height()));
    return WindowFit::boundedToScreen(this, wanted);
}

// ---------------------------------------------------------------------------
// Actions

void MainForm::updateActions()
{
    // ready needs a link and no running task. Commands on the line modules also need the line on.
    // Disconnecting stays possible during a task, connecting needs no link and no task, and file
    // commands and exit need only no task.
    const bool ready = online && idle;
    ui->actGetConfig->setEnabled(ready);
    ui->actSetConfig->setEnabled(ready);
    ui->actReadFlash->setEnabled(ready);
    ui->actSaveFlash->setEnabled(ready);
    ui->actUploadConfigToLine->setEnabled(ready && lineOn);
    ui->actSetDefaults->setEnabled(ready);
    ui->actSetModuleDefaults->setEnabled(ready && lineOn);
    ui->actRebootController->setEnabled(ready);
    ui->actConnect->setEnabled(!online && idle);
    ui->actDisconnect->setEnabled(online);
    ui->actExit->setEnabled(idle);
    ui->actLoadConfig->setEnabled(idle);
    ui->actSaveConfig->setEnabled(idle);
    ui->actFirmwareUpdate->setEnabled(ready);
    // The samples viewer can open during a task too, once the link is up and the line is on.
    ui->actShowSamplesViewer->setEnabled(online && lineOn);
    if (ui->actChangeSerial->isVisible())
        ui->actChangeSerial->setEnabled(ready);
}

void MainForm::onLineStatusChanged(LantrelProtocol::Status_Line_t status)
{
    // With monitoring off, lineOn stays true from the connection on.
    if (!monitoringEnabled)
        return;
    // Only the on state counts: a line that is powered, off or stopped by command leaves the line
    // commands disabled.
    const bool on = status.State == LantrelProtocol::LN_ONN;
    // Commands are refreshed only when the flag changes, not on every status.
    if (on != lineOn) {
        lineOn = on;
        updateActions();
    }
}

void MainForm::onTreeCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    Q_UNUSED(previous)
    if (current)
        ui->stackedWidget->setCurrentIndex(current->type() - PageItemType);
    else
        ui->stackedWidget->setCurrentWidget(ui->pageEmpty);
}

// ---------------------------------------------------------------------------
// Tasks

void MainForm::onTaskStarted(QString task_msg, ushort op_count)
{
    ++taskStartsTaken;
    // A start queued before a disconnection belongs to a task that has gone, so it is skipped once
    // per stale start without opening the progress.
    if (staleTaskStarts > 0) {
        --staleTaskStarts;
        return;
    }
    taskSteps = op_count;
    taskFailed = false;
    taskResultText.clear();
    idle = false;
    updateActions();
    startProgress(task_msg, op_count);
    // The message without its last three characters, or nothing if it is shorter; the result is
    // appended later, so a 10-character message keeps 7. An empty text means the task's end writes
    // no status message.
    taskText = task_msg.left(qMax(0, task_msg.size() - 3));
    ui->statusBar->showMessage(task_msg, TaskMessageMs);
}

void MainForm::startProgress(const QString &text, ushort steps)
{
    emit showWaitCursor(true);
    // One dialog serves each task until it closes. Closing deletes it later and clears the pointer
    // only if a newer dialog has not replaced it.
    if (!progressDialog) {
        auto *dialog = createProgressDialog(progressParent(), programCaption());
        connect(this, &MainForm::stopProgress, dialog, &QDialog::accept);
        connect(dialog, &QDialog::finished, this, [this, dialog]() {
            dialog->deleteLater();
            if (progressDialog == dialog)
                progressDialog = nullptr;
        });
        progressDialog = dialog;
    }

    // With 0 steps the range is 0 to 0, which QProgressDialog shows as busy, and progress reports
    // are not connected. UniqueConnection keeps a reused dialog from being connected twice.
    progressDialog->setRange(0, steps);
    if (steps != 0)
        connect(this, &MainForm::updateProgress, progressDialog.data(), &QProgressDialog::setValue,
                Qt::UniqueConnection);
    else
        disconnect(this, &MainForm::updateProgress, progressDialog.data(), &QProgressDialog::setValue);
    progressDialog->setLabelText(text);
    // Only a configuration transfer can be stopped from the dialog, and the QPointer keeps the
    // stop from calling a client already deleted.
    if (client->configTransferRunning()) {
        QPointer<LantrelClient> transfer = client;
        setProgressStop(progressDialog, [transfer]() {
            if (transfer)
                transfer->stopConfigTransfer();
        });
    } else {
        setProgressStop(progressDialog, {});
    }
    progressDialog->show();
    progressDialog->raise();
    // The firmware window's result lines stay readable under a task's progress.
    if (firmwareUpdateForm && progressDialog->parentWidget() == firmwareUpdateForm.data())
        keepProgressClearOf(firmwareUpdateForm->outcomeArea());
}

void MainForm::keepProgressClearOf(const QRect &area)
{
    QWidget *dialog = progressDialog;
    // Only a dialog that overlaps the area is moved.
    const QRect frame = dialog->frameGeometry();
    if (!frame.intersects(area))
        return;
    const QRect screen = dialog->screen()->availableGeometry();
    // Pixels left between the dialog and the area.
    const int gap = 8;
    // Beside it, where the firmware window has its table; else below or above.
    const QPoint places[] = {
        {area.left() - gap - frame.width(), frame.top()},
        {frame.left(), area.bottom() + gap},
        {frame.left(), area.top() - gap - frame.height()},
        {area.right() + gap, frame.top()},
    };
    // The first place in this order whose whole frame fits the screen's available area wins; if
    // none fits, the dialog stays where it was.
    for (const QPoint &place : places) {
        if (screen.contains(QRect(place, frame.size()))) {
            dialog->move(place);
            return;
        }
    }
}

QWidget *MainForm::progressParent()
{
    // Over a dialog that waits for the task (the firmware window, say); not
    // over the connection dialog, which closes as soon as the controller is
    // connected and would take the progress of the first read with it.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && !qobject_cast<ConnectorForm *>(modal))
        return modal;
    return this;
}

void MainForm::hideProgress()
{
    // stopProgress accepts the dialog, whose finished signal then deletes it.
    emit stopProgress();
    emit showWaitCursor(false);
}

void MainForm::onTaskCompleted(ushort op_num, bool success)
{
    // A report numbered 0 ends a step without moving the bar.
    if (op_num != 0)
        emit updateProgress(op_num);
    // One failed step marks the whole task as failed.
    taskFailed = taskFailed || !success;
    // The task ends at its last step: with 3 steps, completions 1 and 2 only move the bar and 3
    // ends it. A task of 0 steps ends at its first completion.
    if (op_num < taskSteps)
        return;

    if (!taskText.isEmpty()) {
        // A result told during the task replaces the plain success or failure text.
        ui->statusBar->showMessage(!taskResultText.isEmpty() ? taskResultText
                                   : taskText + (taskFailed ? QStringLiteral(" - ошибка") : QStringLiteral(" - успешно")),
                                   TaskMessageMs);
        taskText.clear();
        taskResultText.clear();
    }
    // Only now is the window idle again: the progress hides and the commands come back.
    idle = true;
    hideProgress();
    updateActions();
}

void MainForm::onTaskResult(QString text)
{
    // Told before the task's end, it waits for it; after, it replaces what
    // the end said.
    if (!taskText.isEmpty())
        taskResultText = text;
    else
        ui->statusBar->showMessage(text, TaskMessageMs);
}

// ---------------------------------------------------------------------------
// Connection state

void MainForm::onDeviceConnected(ClientConnection conn_info)
{
    online = true;
    // A loss not yet reported belongs to the old link and is dropped.
    linkLost = false;
    controllerErrorsWidget->setVisible(monitoringEnabled);
    lineStatusWidget->setVisible(monitoringEnabled);
    // Without monitoring no line status comes, so the line is taken as on and the line commands
    // are enabled.
    if (!monitoringEnabled)
        lineOn = true;
    connectionLabel->setPixmap(cachedPixmap(QStringLiteral(":/images/online.png")));
    onConnectionChanged(conn_info);
    updateActions();
    // Asked before the connection was made when it drops unsent edits.
    client->rereadConfiguration();
}

void MainForm::onConnectionChanged(ClientConnection conn_info)
{
    // The link may be up before the controller has identified itself.
    QString text = online ? QStringLiteral("Подключен к ЦУ-Л") : QStringLiteral("Подключение к ЦУ-Л");
    // Connection type 0 shows the address alone; any other type shows a port and the line address.
    if (conn_info.connType == 0)
        text += QLatin1Char(' ') + conn_info.address;
    else
        text += QStringLiteral(", порт ") + conn_info.address + QStringLiteral(", линейный адрес ")
                + QString::number(conn_info.lineAddress);
    connectionLabel->setToolTip(QStringLiteral("<p>%1</p>").arg(text));
    setWindowTitle(QStringLiteral("%1 (%2)").arg(programCaption(), text));
    // Kept for the loss message, which names the controller by it after the title has gone
    // offline.
    connectionText = conn_info.connType == 0
        ? QStringLiteral("адрес %1, линейный адрес %2").arg(conn_info.address).arg(conn_info.lineAddress)
        : QStringLiteral("порт %1, линейный адрес %2").arg(conn_info.address).arg(conn_info.lineAddress);
}

void MainForm::onDeviceDisconnected()
{
    // Told once the driver has stopped: its reason arrives after this.
    linkLost = online;
    online = false;
    if (monitoringEnabled) {
        controllerErrorsWidget->hide();
        lineStatusWidget->hide();
    }
    // A running task's progress is hidden, since its completion will not arrive.
    if (!idle)
        hideProgress();
    idle = true;
    // Starts emitted but not yet taken from the queue count as stale, so onTaskStarted skips them
    // when they arrive.
    staleTaskStarts = taskStartsTold - taskStartsTaken;
    connectionLabel->setPixmap(cachedPixmap(QStringLiteral(":/images/offline.png")));
    connectionLabel->setToolTip(QStringLiteral("<p>%1</p>").arg(OfflineText));
    setWindowTitle(QStringLiteral("%1 (%2)").arg(programCaption(), OfflineText));
    updateActions();
}

void MainForm::onDriverStopped()
{
    // Read and cleared at once, so a loss is reported at most once per disconnection.
    const bool lost = linkLost;
    linkLost = false;
    const QString reason = client->lastLinkError();
    // Nothing is said unless the link had been up, the client gave a reason, the session is not
    // ending and the client has not already told of the loss.
    if (!lost || reason.isEmpty() || sessionEnding || client->linkLossTold())
        return;
    // One box for the loss and what it cut short. The log has each of them
    // on a line of its own: what was cut short was logged when it was.
    const QString loss = QStringLiteral("Связь с ЦУ-Л (%1) потеряна.").arg(connectionText);
    emit writeToLog(QStringLiteral("%1 %2").arg(loss, reason));
    QStringList lines {loss, reason};
    lines << client->linkLossEffects();
    // Not logged again: the loss and its reason were just logged as one entry, and each effect was
    // logged when it happened.
    showClientMessage(QMessageBox::Critical, lines.join(QLatin1Char('\n')), false);
}

void MainForm::onClientError(QString msg)
{
    showClientMessage(QMessageBox::Critical, msg);
}

void MainForm::onClientNotice(QString msg)
{
    showClientMessage(QMessageBox::Information, msg);
}

void MainForm::showClientMessage(int icon, const QString &msg, bool log)
{
    // Logged when it happens, on one line: the box may stay open a long time,
    // or never be closed at all.
    if (log)
        emit writeToLog(QString(msg).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // Shown over the active window, which may be a dialog; with none, the box has no parent.
    UiSeams::messageBox(QApplication::activeWindow(), QMessageBox::Icon(icon), programCaption(), msg, QMessageBox::Ok);
}

// ---------------------------------------------------------------------------
// Commands

bool MainForm::confirm(int icon, const QString &text)
{
    // No is the default button, so Enter declines.
    return UiSeams::messageBox(this, QMessageBox::Icon(icon), programCaption(), text,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void MainForm::askFirst(const std::function<bool()> &question, const std::function<void()> &command)
{
    askInCommandTask(client, this, question, command);
}

bool MainForm::confirmRestartingAction(const QString &question, const QString &restartLead)
{
    // When the controller's memory is not saved to flash, the restart's lead and the unsaved
    // paragraph fill the question's %1; otherwise %1 is filled with nothing. Only in that first
    // case, and only after Yes, is the client told the restart is accepted.
    const bool unflashed = !client->configSaved();
    if (!confirm(QMessageBox::Warning,
                 question.arg(unflashed ? restartLead + unflashedConfigParagraph() : QString())))
        return false;
    if (unflashed)
        client->acceptRestart();
    return true;
}

void MainForm::rebootController()
{
    // The client asks about the memory not saved to flash; with unsent line
    // modules as well, one question says both.
    askFirst(
        [this]() {
            // Without changed line modules there is nothing to ask here.
            return !client->lineModulesChanged()
                   || confirmRestartingAction(
                       QStringLiteral("<p><b>Внимание!</b> Конфигурация линейных модулей была изменена.</p>"
                                      "<p>Перед перезапуском необходимо сохранить конфигурацию в ЦУ-Л.<br/>"
                                      "В противном случае после перезапуска устройства возможен конфликт "
                                      "конфигураций.</p>%1"
                                      "<p>Продолжить процедуру перезапуска ЦУ-Л?</p>"));
        },
        [this]() { client->rebootController(); });
}

void MainForm::disconnectDevice()
{
    // Every question that applies, in turn.
    const QString question = QStringLiteral("Вы действительно желаете завершить подключение к ЦУ-Л?");
    // A write under way is cut; what it sends is no unsent edit.
    const bool writing = !idle && client->configTransferRunning() && !client->readingConfiguration();
    if (writing
        && !confirm(QMessageBox::Warning,
                    QStringLiteral("<p><b>Внимание!</b> Выполняется операция «%1».</p>"
                                   "<p>При отключении она будет прервана, и ЦУ-Л останется с частично переданными "
                                   "данными; после отключения будет сказано, что не передано.</p><p>%2</p>")
                        .arg(taskText, question)))
        return;
    if (client->lineModulesChanged()
        && !confirm(QMessageBox::Warning,
                    QStringLiteral("<p><b>Внимание!</b> Конфигурация линейных модулей была изменена, но не "
                                   "сохранена в ЦУ-Л.</p><p>%1</p>").arg(question)))
        return;
    if (!writing
        && !confirmDropEdits(QStringLiteral("После отключения передать их в ЦУ-Л будет нельзя: при следующем "
                                            "подключении конфигурация будет прочитана из ЦУ-Л."),
                             question))
        return;
    // With a write under way, the question speaks of data sent in part rather than of changes.
    if (!client->configSaved()
        && !confirm(QMessageBox::Warning, unflashedConfigQuestion(question, client->addressingMode(),
                                                                  QStringLiteral("при отключении"), writing)))
        return;
    // Every question was answered Yes; the disconnection itself comes back through
    // deviceDisconnected.
    client->shutdownDriver();
}

bool MainForm::confirmDropEdits(const QString &consequence, const QString &question)
{
    return confirmDropUnsentEdits(this, programCaption(), consequence, question);
}

void MainForm::onControllerConfigurationChanged()
{
    // The change may be told again while the question is open.
    if (askingAboutChange || !client->isConnected())
        return;
    // Set before any box opens and cleared once it is answered, so a repeated signal during the
    // question is ignored.
    askingAboutChange = true;
    // The box runs its own event loop, during which this window may be deleted; the QPointer shows
    // that afterwards.
    QPointer<MainForm> self(this);
    // A question about the connected controller: the link's end takes it away.
    const UiSeams::VoidBoxesOn voided(client, &LantrelClient::deviceDisconnected);
    const QString question = QStringLiteral("Прочитать конфигурацию из ЦУ-Л?");
    const bool edits = client->hasUnsentEdits();
    bool read = true;
    // Unsent edits are asked about first; with none, a loaded file not yet written is; with
    // neither, the configuration is read without a question.
    if (edits) {
        read = askDropUnsentEdits(
            this, programCaption(),
            QStringLiteral("Конфигурация ЦУ-Л изменилась (например, после его перезапуска или изменения "
                           "конфигурации другим клиентом). При чтении её из ЦУ-Л они будут потеряны."),
            question);
    } else if (client->fileUnsent()) {
        // The read on connecting, or after a change of the controller.
        read = askDropUnsentFile(this, programCaption(),
                                 QStringLiteral("При чтении конфигурации из ЦУ-Л она будет заменена в таблицах "
                                                "программы конфигурацией ЦУ-Л; файл не изменится."),
                                 question);
    }
    if (!self)
        return;
    askingAboutChange = false;
    // Answered or not, it was about a controller no longer connected.
    if (!client->isConnected())
        return;
    // Yes reads again. No with edits keeps them and shows that the controller's configuration has
    // changed under them; No about a file changes nothing.
    if (read) {
        client->acceptDroppingEdits();
        client->rereadConfiguration();
    } else if (edits) {
        staleLabel->show();
    }
}

void MainForm::readConfiguration()
{
    askFirst(
        [this]() {
            if (!confirmDropEdits(QStringLiteral("При чтении конфигурации из ЦУ-Л они будут потеряны."),
                                  QStringLiteral("Продолжить чтение конфигурации?")))
                return false;
            // Only after Yes is the client told the edits may go.
            client->acceptDroppingEdits();
            return true;
        },
        [this]() { client->readConfiguration(); });
}

// Both replace what the controller holds, and the defaults may give it
// another address: the link can be lost.
void MainForm::setControllerDefaults()
{
    askFirst(
        [this]() {
            return confirmRestartingAction(
                QStringLiteral("<p><b>Внимание!</b><br/>Параметры ЦУ-Л будут заменены значениями по умолчанию, "
                               "после чего ЦУ-Л будет перезапущен.</p>"
                               "<p>Сетевой и линейный адреса ЦУ-Л могут измениться, и связь с ним будет "
                               "потеряна.</p>%1"
                               "<p>Продолжить установку параметров ЦУ-Л по умолчанию?</p>"));
        },
        [this]() { client->setControllerDefaults(); });
}

void MainForm::restoreConfigFromFlash()
{
    askFirst(
        [this]() {
            // What is lost depends on whether this program left the memory unsaved.
            const QString loss = client->configSaved()
                ? QStringLiteral("<p>Эта программа не передавала в ЦУ-Л изменений, которые не сохранены в его "
                                 "энергонезависимой памяти. Изменения, внесённые в ЦУ-Л иначе и не сохранённые в "
                                 "ней, будут потеряны.</p>")
                : QStringLiteral("<p>Изменения конфигурации ЦУ-Л не сохранены в его энергонезависимой "
                                 "памяти: они будут потеряны.</p>");
            return confirm(QMessageBox::Warning,
                           QStringLiteral("<p><b>Внимание!</b><br/>Текущая конфигурация ЦУ-Л будет заменена "
                                          "конфигурацией, сохраненной в его энергонезависимой памяти, и прочитана "
                                          "заново.</p>%1"
                                          "<p>Продолжить восстановление конфигурации?</p>")
                               .arg(loss));
        },
        [this]() { client->restoreConfigFromFlash(); });
}

void MainForm::setModulesDefaults()
{
    askFirst(
        [this]() {
            return confirmRestartingAction(
                QStringLiteral("<p><b>Внимание!</b><br/>При восстановлении в линейных модулях параметров по "
                               "умолчанию будут удалены адреса модулей.</p>"
                               "<p>После выполнения данной процедуры ЦУ-Л будет перезапущен, и необходимо будет "
                               "выполнить процедуру адресации модулей.</p>%1"
                               "<p>Продолжить установку параметров по умолчанию для модулей?</p>"));
        },
        [this]() { client->setModulesDefaults(0, 0); });
}

// ---------------------------------------------------------------------------
// Windows

void MainForm::showAboutForm()
{
    // Not on the stack: the end of the desktop session deletes this window,
    // and its children with it, while the box is open.
    QPointer<AboutForm> about = new AboutForm(this, Qt::Dialog);
    // The help button is removed and the size is fixed to the layout.
    about->setWindowFlags(about->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    about->layout()->setSizeConstraint(QLayout::SetFixedSize);
    about->adjustSize();
    about->exec();
    // The QPointer is null if the box was deleted along with this window, and deleting null does
    // nothing.
    delete about.data();
}

void MainForm::newConnection()
{
    // Only one connection dialog at a time: it deletes itself on close, which clears the QPointer.
    if (!connectorForm) {
        // Only what the user agrees to lose here goes without a question; the
        // read on connecting asks about a file's configuration not written yet.
        if (client->hasUnsentEdits()) {
            if (!confirmDropEdits(QStringLiteral("При подключении к ЦУ-Л конфигурация будет прочитана из ЦУ-Л, "
                                                 "и они будут потеряны."),
                                  QStringLiteral("Продолжить подключение к ЦУ-Л?")))
                return;
            // The client is told the edits may go, only after Yes.
            client->acceptDroppingEdits();
        }
        connectorForm = new ConnectorForm(this, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        connectorForm->layout()->setSizeConstraint(QLayout::SetFixedSize);
        connectorForm->adjustSize();
        connectorForm->setAttribute(Qt::WA_DeleteOnClose);
        connectorForm->setWindowModality(Qt::ApplicationModal);
        connectorForm->setOfflineControlsVisible(false);
        connect(connectorForm, &ConnectorForm::showWaitCursor, this, &MainForm::showWaitCursor);
        // The dialog's request to quit closes only the dialog here, not the program.
        connect(connectorForm, &ConnectorForm::closeApp, connectorForm, &QWidget::close);
        connect(connectorForm, &ConnectorForm::writeToLog, this, &MainForm::writeToLog);
    } else {
        connectorForm->raise();
        connectorForm->activateWindow();
    }
    connectorForm->show();
}

void MainForm::updateFirmware()
{
    if (!firmwareUpdateForm) {
        // Modal and deleted on close; a second command raises the open window instead.
        firmwareUpdateForm = new FirmwareUpdateForm(this, Qt::Dialog);
        firmwareUpdateForm->setWindowFlags(firmwareUpdateForm->windowFlags() & ~Qt::WindowContextHelpButtonHint);
        firmwareUpdateForm->setAttribute(Qt::WA_DeleteOnClose);
        firmwareUpdateForm->setWindowModality(Qt::ApplicationModal);
        connect(firmwareUpdateForm, &FirmwareUpdateForm::writeToLog, this, &MainForm::writeToLog);
        connect(this, &MainForm::showWaitCursor, firmwareUpdateForm, &FirmwareUpdateForm::disableFormActions);
    } else {
        firmwareUpdateForm->raise();
        firmwareUpdateForm->activateWindow();
    }
    // Module updates follow the line: they are off unless the line is on.
    firmwareUpdateForm->disableModulesUpdate(!lineOn);
    firmwareUpdateForm->show();
    // Module versions are asked for only with the line on, queued so the window shows first. The
    // method is looked up by name at run time, so it must stay invokable under that name.
    if (lineOn)
        QMetaObject::invokeMethod(client, "checkModulesFwVersion", Qt::QueuedConnection);
}

void MainForm::showStateViewer()
{
    if (!stateViewerForm) {
        // No parent, so it can stand beside the main window; the destructor deletes it, and
        // WA_DeleteOnClose clears the QPointer when the user closes it.
        stateViewerForm = new StateViewerForm(nullptr, Qt::Window);
        stateViewerForm->setAttribute(Qt::WA_DeleteOnClose);
        connect(this, &MainForm::showWaitCursor, stateViewerForm, &StateViewerForm::disableFormActions);
    } else {
        // A minimized viewer is restored before it is raised.
        if (stateViewerForm->isMinimized())
            stateViewerForm->setWindowState(stateViewerForm->windowState() & ~Qt::WindowMinimized);
        stateViewerForm->raise();
        stateViewerForm->activateWindow();
    }
    // An open progress dialog means a task runs, so the viewer's commands start disabled.
    stateViewerForm->disableFormActions(!progressDialog.isNull());
    stateViewerForm->show();
}

void MainForm::showSamplesViewer()
{
    if (!samplesViewerForm) {
        samplesViewerForm = new SamplesViewerForm(nullptr, Qt::Window);
        samplesViewerForm->setAttribute(Qt::WA_DeleteOnClose);
        connect(this, &MainForm::showWaitCursor, samplesViewerForm, &SamplesViewerForm::disableFormActions);
    } else {
        if (samplesViewerForm->isMinimized())
            samplesViewerForm->setWindowState(samplesViewerForm->windowState() & ~Qt::WindowMinimized);
        samplesViewerForm->raise();
        samplesViewerForm->activateWindow();
    }
    emit samplesViewerForm->disableFormActions(!progressDialog.isNull());
    samplesViewerForm->show();
}

void MainForm::showSerialChangerForm()
{
    // A new dialog each time, deleted on close.
    auto *form = new SerialChangeForm(this, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    form->layout()->setSizeConstraint(QLayout::SetFixedSize);
    form->adjustSize();
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
}

// ---------------------------------------------------------------------------
// Page jumps

void MainForm::jumpToModuleConfigPage(uchar mod_type)
{
    // SECT_MVV shows page 4, SECT_ACCI and SECT_ACC show page 3, and SECT_MKZ shows page 5; any
    // other type leaves the current page.
    int page = 0;
    switch (mod_type) {
    case LantrelProtocol::SECT_MVV:
        page = 4;
        break;
    case LantrelProtocol::SECT_ACCI:
    case LantrelProtocol::SECT_ACC:
        page = 3;
        break;
    case LantrelProtocol::SECT_MKZ:
        page = 5;
        break;
    default:
        return;
    }
    // value() gives null for a missing key, so a page not in the map is never selected.
    if (QTreeWidgetItem *item = pageItems.value(page))
        ui->treePages->setCurrentItem(item);
}

void MainForm::jumpToProcessingPage()
{
    if (QTreeWidgetItem *item = pageItems.value(3))
        ui->treePages->setCurrentItem(item);
}

// ---------------------------------------------------------------------------
// Files

void MainForm::loadConfiguration()
{
    // The edits are asked about before the file is chosen.
    if (!confirmDropEdits(QStringLiteral("При загрузке конфигурации из файла они будут потеряны."),
                          QStringLiteral("Продолжить загрузку конфигурации?")))
        return;
    const QString fileName = UiSeams::getOpenFileName(
        this, QStringLiteral("Загрузка конфигурации из файла"), configFileFolder(),
        QStringLiteral("XML файлы (*.xml);;Все файлы (*.*)"),
        QFileDialog::DontResolveSymlinks | QFileDialog::ReadOnly | QFileDialog::DontUseCustomDirectoryIcons);
    // An empty name means the dialog was cancelled.
    if (fileName.isEmpty())
        return;
    if (!client->loadConfigFile(fileName)) {
        // A file that failed announced no task: its result replaces that of
        // the task before it. A load refused while a task runs leaves that
        // task's words.
        if (!client->taskRunning())
            ui->statusBar->showMessage(QStringLiteral("Загрузка конфигурации ИОП из файла - ошибка"), TaskMessageMs);
        return;
    }
    // The folder is remembered only after a successful load, so the next dialog opens there.
    rememberConfigFileFolder(fileName);
}

void MainForm::saveConfigurationAs()
{
    const QString fileName = chooseSaveFileName(
        this, programCaption(), QStringLiteral("Сохранение конфигурации в файл"), configFileFolder(),
        QStringLiteral("XML файлы (*.xml)"), QStringLiteral(".xml"),
        QFileDialog::DontResolveSymlinks | QFileDialog::DontUseCustomDirectoryIcons);
    // A cancelled dialog or a failed save leaves the remembered folder as it was.
    if (fileName.isEmpty() || !client->saveConfigFile(fileName))
        return;
    rememberConfigFileFolder(fileName);
}

// ---------------------------------------------------------------------------
// Closing

bool MainForm::confirmClose()
{
    // Every question that applies, in turn; the plain one when none does.
    const QString question = QStringLiteral("Вы действительно желаете завершить работу приложения?");
    // Set by every warning asked, so the plain question at the end comes only when none applied.
    bool warned = false;
    auto ask = [&](const QString &text) {
        warned = true;
        return confirm(QMessageBox::Warning, text);
    };
    if (!idle) {
        // A task with no text of its own is called an exchange with the controller.
        const QString task = taskText.isEmpty() ? QStringLiteral("обмен с ЦУ-Л") : taskText;
        // A read cut short only stops; any other task leaves the controller with data sent in
        // part.
        const QString consequence = client->readingConfiguration()
            ? QStringLiteral("При завершении работы приложения она будет прервана.")
            : QStringLiteral("При завершении работы приложения она будет прервана, и ЦУ-Л останется с частично "
                             "переданными данными.");
        if (!ask(QStringLiteral("<p><b>Внимание!</b> Выполняется операция «%1».</p><p>%2</p><p>%3</p>")
                     .arg(task, consequence, question)))
            return false;
    }
    if (client->lineModulesChanged()
        && !ask(QStringLiteral("<p><b>Внимание!</b> Конфигурация линейных модулей была изменена, но не "
                               "сохранена в ЦУ-Л.</p><p>%1</p>").arg(question)))
        return false;
    if (client->hasUnsentEdits()) {
        warned = true;
        if (!confirmDropEdits(QStringLiteral("При завершении работы приложения они будут потеряны."), question))
            return false;
    }
    // Worked out as in disconnectDevice, to word the unsaved-memory question.
    const bool writing = !idle && client->configTransferRunning() && !client->readingConfiguration();
    if (!client->configSaved()
        && !ask(unflashedConfigQuestion(question, client->addressingMode(),
                                        QStringLiteral("при завершении работы приложения"), writing)))
        return false;
    // Offline the client still knows which controller was left so: its
    // memory goes back to flash at its next restart.
    const QString unflashed = client->isConnected() ? QString() : client->unflashedController();
    if (!unflashed.isEmpty()
        && !ask(QStringLiteral("<p><b>Внимание!</b> Изменения конфигурации ЦУ-Л с серийным номером %1 не "
                               "сохранены в его энергонезависимой памяти: не выполнена команда «Сохранить "
                               "конфигурацию». Связи с этим ЦУ-Л сейчас нет; при его перезапуске они будут "
                               "потеряны.</p><p>%2</p>")
                    .arg(unflashed, question)))
        return false;
    return warned || confirm(QMessageBox::Question, QStringLiteral("Завершить работу приложения?"));
}

void MainForm::closeEvent(QCloseEvent *event)
{
    // The progress of a running task stays until the user has decided:
    // answering No must leave the task and the busy state as they were.
    if (!sessionEnding && !confirmClose()) {
        event->ignore();
        return;
    }
    // Hidden only after the answer, so a No leaves the task's progress in place.
    hideProgress();

    const QByteArray geometry = saveGeometry();
    const QByteArray state = saveState(0);
    const QByteArray splitter = ui->splitter->saveState();
    appSettings->beginGroup(QStringLiteral("MainForm"));
    // Empty states are not written, so an earlier saved one stays.
    if (!geometry.isEmpty())
        writeHexSetting(QStringLiteral("Geometry"), geometry);
    if (!state.isEmpty())
        writeHexSetting(QStringLiteral("State"), state);
    if (!splitter.isEmpty())
        writeHexSetting(QStringLiteral("Splitter"), splitter);
    appSettings->endGroup();

    // At a session's end the application is not told to stop from here.
    if (!sessionEnding)
        emit shutdown();
    event->accept();
}
