#include "lantrelclient.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QScopeGuard>
#include <QTimer>

#include <cstring>
#include <memory>

#include "configurationmanager.h"
#include "controllerconfigmodel.h"
#include "iomodulesconfigmodel.h"
#include "lantreldriver.h"
#include "linemodulesmodel.h"
#include "processingconfigmodel.h"
#include "relaymodulesconfigmodel.h"
#include "scpmodulesconfigmodel.h"
#include "sensorsconfigmodel.h"
#include "texthelpers.h"

using namespace LantrelProtocol;

namespace {
// How long a shut-down waits for the restart that ends the addressing mode
// when the controller does not come back.
constexpr int AddressModeRestartLimitMs = 20000;
constexpr int DriverStopLimitMs = 3000;
constexpr int LineAddressCount = LineModulesModel::RowCount;
}

LantrelClient::LantrelClient(QObject *parent)
    : QObject(parent)
{
    registerMetaTypes();

    m_controllerModel = new ControllerConfigModel(this);
    connect(this, &LantrelClient::lineConfigChanged,
            m_controllerModel, &ControllerConfigModel::setLineConfig);
    connect(m_controllerModel, &ControllerConfigModel::dataChanged, this,
            [this](const QVector<int> &roles) {
                // The identity, which the user does not edit, is no edit.
                if (roles.contains(ControllerConfigModel::SettingsReplaced)
                    || roles.contains(ControllerConfigModel::ParameterEdited))
                    noteEdit(controllerEditPart());
            });

    m_lineModulesModel = new LineModulesModel(this);

    m_sensorsModel = new SensorsConfigModel(this);
    connect(m_sensorsModel, &QAbstractItemModel::rowsRemoved, this, &LantrelClient::clearSourcesCache);
    connect(m_sensorsModel, &QAbstractItemModel::dataChanged, this, &LantrelClient::onModelDataChanged);

    m_ioModulesModel = new IoModulesConfigModel(this);
    connect(m_ioModulesModel, &QAbstractItemModel::rowsRemoved, this, &LantrelClient::clearSourcesCache);
    connect(m_ioModulesModel, &IoModulesConfigModel::relayTimeChanged, this, &LantrelClient::onRelayTimeChanged);
    connect(m_ioModulesModel, &QAbstractItemModel::dataChanged, this, &LantrelClient::onModelDataChanged);

    m_scpModulesModel = new ScpModulesConfigModel(this);
    connect(m_scpModulesModel, &QAbstractItemModel::dataChanged, this, &LantrelClient::onModelDataChanged);

    m_relayModulesModel = new RelayModulesConfigModel(this);
    connect(m_relayModulesModel, &RelayModulesConfigModel::relayTimeChanged, this, &LantrelClient::onRelayTimeChanged);
    connect(m_relayModulesModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QVector<int> &roles) {
                if (roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole))
                    noteEdit(RelayModulesPart);
            });
    connect(m_relayModulesModel, &QAbstractItemModel::rowsInserted, this, [this] { noteEdit(RelayModulesPart); });
    connect(m_relayModulesModel, &QAbstractItemModel::rowsRemoved, this, [this] { noteEdit(RelayModulesPart); });

    m_processingModel = new ProcessingConfigModel(this);
    connect(m_processingModel, &QAbstractItemModel::dataChanged, this, &LantrelClient::onModelDataChanged);

    m_interactionsModel = new InteractionsConfigModel(this);
    connect(m_interactionsModel, &QAbstractItemModel::rowsRemoved, this, &LantrelClient::clearSourcesCache);
    connect(m_interactionsModel, &InteractionsConfigModel::interactionDeleted, this, &LantrelClient::onInteractionDeleted);
    connect(m_interactionsModel, &QAbstractItemModel::dataChanged, this, &LantrelClient::onModelDataChanged);

    connect(m_relayModulesModel, &RelayModulesConfigModel::moduleDeteted,
            m_interactionsModel, &InteractionsConfigModel::removeExecutorInteractions);
    connect(m_relayModulesModel, &RelayModulesConfigModel::moduleDeteted, this,
            [this](uchar type, ushort index) { dropHeldExecutorRecords(type, quint16(index + 1)); });

    // The document lives in this thread too, but is spoken to queued both
    // ways so that it behaves exactly like the driver.
    m_document = new ConfigurationManager(this);
    connect(this, &LantrelClient::saveControllerConfig, m_document, &ConfigurationManager::setControllerConfig, Qt::QueuedConnection);
    connect(this, &LantrelClient::saveSensorsConfig, m_document, &ConfigurationManager::setSensorsConfig, Qt::QueuedConnection);
    connect(this, &LantrelClient::saveIoModulesConfig, m_document, &ConfigurationManager::setIoModulesConfig, Qt::QueuedConnection);
    connect(this, &LantrelClient::saveScpModulesConfig, m_document, &ConfigurationManager::setScpModulesConfig, Qt::QueuedConnection);
    connect(this, &LantrelClient::saveRelayModulesConfig, m_document, &ConfigurationManager::setRelayModulesConfig, Qt::QueuedConnection);
    connect(this, &LantrelClient::saveProcessingConfig, m_document, &ConfigurationManager::setProcessingConfig, Qt::QueuedConnection);
    connect(this, &LantrelClient::saveInteractionsConfig, m_document, &ConfigurationManager::setInteractionsConfig, Qt::QueuedConnection);
    connect(m_document, &ConfigurationManager::controllerInfo, this, &LantrelClient::onControllerInfo, Qt::QueuedConnection);
    connect(m_document, &ConfigurationManager::controllerConfig, this, &LantrelClient::onControllerConfig, Qt::QueuedConnection);
    connect(m_document, &ConfigurationManager::sensorConfig, this, &LantrelClient::onSensorConfig, Qt::QueuedConnection);
    connect(m_document, &ConfigurationManager::ioModuleConfig, this, &LantrelClient::onIoModuleConfig, Qt::QueuedConnection);
    connect(m_document, &ConfigurationManager::scpModuleConfig, this, &LantrelClient::onScpModuleConfig, Qt::QueuedConnection);
    connect(m_document, &ConfigurationManager::relayModuleConfig, this, &LantrelClient::onRelayModuleConfig, Qt::QueuedConnection);
    connect(m_document, &ConfigurationManager::processingConfig, this, &LantrelClient::onProcessingConfig, Qt::QueuedConnection);
    connect(m_document, &ConfigurationManager::interactionsConfig, this, &LantrelClient::onInteractionsConfig, Qt::QueuedConnection);
    connect(m_document, &ConfigurationManager::readCompleted, this, &LantrelClient::onReadCompleted, Qt::QueuedConnection);
    connect(m_document, &ConfigurationManager::writeCompleted, this, &LantrelClient::onWriteCompleted, Qt::QueuedConnection);

    // Made once, here: a handler with the driver as context would run in the
    // worker thread, and one per connection would pile up.
    connect(this, &LantrelClient::driverStopped, this, [this]() {
        m_connection = ClientConnection();
        m_connected = false;
        releaseDriver();
        // Nothing more answers what ran toward the controller.
        endControllerTasks();
    });

    scanNetworkInterfaces();
}

LantrelClient::~LantrelClient()
{
    if (m_thread.isRunning()) {
        releaseDriver();
        // Waited for to its end, as before a new connection: stopping it by
        // force cancels it inside Qt's code, which aborts the program (a
        // serial port may take seconds to close on a loaded machine).
        m_thread.wait();
    }
}

// ---------------------------------------------------------------------------
// Driver life cycle

void LantrelClient::invokeDriver(const char *slot, QGenericArgument a0, QGenericArgument a1,
                                 QGenericArgument a2, QGenericArgument a3)
{
    if (m_driver)
        QMetaObject::invokeMethod(m_driver.data(), slot, Qt::QueuedConnection, a0, a1, a2, a3);
}

void LantrelClient::invokeCommand(quint16 code, quint16 a, quint16 b)
{
    invokeDriver("executeCommand", Q_ARG(quint16, code), Q_ARG(quint16, a), Q_ARG(quint16, b));
}

void LantrelClient::connectToDevice(uint conn_type, const QString &address, int line_addr)
{
    if (m_driver)
        shutdownDriver();

    // A thread that was only asked to quit would ignore start(), and the
    // new driver would never run.
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    }

    m_lastLinkError.clear();
    m_linkLossEffects.clear();
    m_linkLossTold = false;
    m_connected = false;
    m_connection.connType = int(conn_type);
    m_connection.address = address;
    m_connection.lineAddress = line_addr;
    m_driverCounts = ModuleCounts();

    auto *driver = new LantrelDriver(conn_type, address, line_addr, nullptr);
    driver->setRestartAwaited(m_restartUnseenAt == m_connection);
    m_driver = driver;
    driver->moveToThread(&m_thread);
    connectDriverSignals(driver);
    m_thread.start(QThread::InheritPriority);
}

void LantrelClient::connectDriverSignals(LantrelDriver *driver)
{
    const auto q = Qt::QueuedConnection;

    connect(&m_thread, &QThread::started, driver, &LantrelDriver::start, q);
    // Only the first end of the current driver counts: a stop asked of a
    // driver that stopped on its own ends it once more.
    const quint32 generation = m_driverGeneration;
    connect(driver, &LantrelDriver::finished, this, [this, generation]() {
        if (generation == m_driverGeneration && m_driver)
            emit driverStopped();
    }, q);
    connect(&m_thread, &QThread::finished, driver, &QObject::deleteLater);

    connect(driver, &LantrelDriver::writeToLog, this, &LantrelClient::writeToLog, q);
    connect(driver, &LantrelDriver::linkError, this, [this](const QString &reason) {
        // The first reason is the cause; what follows is its consequence.
        if (m_lastLinkError.isEmpty())
            m_lastLinkError = reason;
        emit linkError(reason);
    }, q);
    connect(driver, &LantrelDriver::connected, this, &LantrelClient::onDeviceConnected, q);
    connect(driver, &LantrelDriver::disconnected, this, &LantrelClient::onDeviceDisconnected, q);
    connect(driver, &LantrelDriver::controllerInfo, this, &LantrelClient::onControllerInfo, q);
    connect(driver, &LantrelDriver::controllerDateTime, this, &LantrelClient::onControllerDateTime, q);
    connect(driver, &LantrelDriver::controllerConfig, this, &LantrelClient::onControllerConfig, q);
    connect(driver, &LantrelDriver::networkConfig, m_controllerModel, &ControllerConfigModel::setNetworkConfig, q);
    connect(driver, &LantrelDriver::lineConfig, this, &LantrelClient::onLineConfigRead, q);
    connect(driver, &LantrelDriver::sensorConfig, this, &LantrelClient::onSensorConfig, q);
    connect(driver, &LantrelDriver::ioModuleConfig, this, &LantrelClient::onIoModuleConfig, q);
    connect(driver, &LantrelDriver::scpModuleConfig, this, &LantrelClient::onScpModuleConfig, q);
    connect(driver, &LantrelDriver::relayModuleConfig, this, &LantrelClient::onRelayModuleConfig, q);
    connect(driver, &LantrelDriver::processingConfig, this, &LantrelClient::onProcessingConfig, q);
    connect(driver, &LantrelDriver::interactionsConfig, this, &LantrelClient::onInteractionsConfig, q);
    connect(driver, &LantrelDriver::controllerStatus, this, &LantrelClient::onControllerStatus, q);
    connect(driver, &LantrelDriver::powerStatus, this, &LantrelClient::onPowerStatus, q);
    connect(driver, &LantrelDriver::lineStatus, this, &LantrelClient::onLineStatus, q);
    connect(driver, &LantrelDriver::statusUnavailable, this, &LantrelClient::onStatusUnavailable, q);
    connect(driver, &LantrelDriver::sensorStatus, this, &LantrelClient::onSensorStatus, q);
    connect(driver, &LantrelDriver::sensorSamples, this, &LantrelClient::sensorSamples, q);
    connect(driver, &LantrelDriver::ioModuleStatus, this, &LantrelClient::onIoModuleStatus, q);
    connect(driver, &LantrelDriver::scpModuleStatus, this, &LantrelClient::onScpModuleStatus, q);
    connect(driver, &LantrelDriver::readCompleted, this, &LantrelClient::onReadCompleted, q);
    connect(driver, &LantrelDriver::writeCompleted, this, &LantrelClient::onWriteCompleted, q);
    connect(driver, &LantrelDriver::setDefaultsCompleted, this, &LantrelClient::onSetDefaultsCompleted, q);
    connect(driver, &LantrelDriver::eraseFlashCompleted, this, &LantrelClient::onEraseFlashCompleted, q);
    connect(driver, &LantrelDriver::commandCompleted, this, &LantrelClient::onCommandCompleted, q);
    connect(driver, &LantrelDriver::rebootCompleted, this, &LantrelClient::onRebootCompleted, q);
    connect(driver, &LantrelDriver::restartNotYetTold, this, [this]() {
        if (ClientTask *t = taskWaitingFor(ClientTask::RestartAnswer))
            t->restartFlagAnswered = true;
    }, q);
    connect(driver, &LantrelDriver::modulesFwVersion, this, &LantrelClient::onModulesFwVersion, q);
    connect(driver, &LantrelDriver::modulesSupplyVoltage, this, &LantrelClient::modulesSupplyVoltage, q);
    connect(driver, &LantrelDriver::sensorIrVoltage, this, &LantrelClient::sensorIrVoltage, q);
    connect(driver, &LantrelDriver::firmwareUploadCompleted, this, &LantrelClient::onFirmwareUploadCompleted, q);
    connect(driver, &LantrelDriver::firmwareMoveProgress, this, &LantrelClient::onFirmwareMoveProgress, q);
    connect(driver, &LantrelDriver::firmwareUpdateProgress, this, &LantrelClient::firmwareUpdateProgress, q);
    connect(driver, &LantrelDriver::monitoringStateChanged, this, &LantrelClient::onMonitoringStateChanged, q);
    connect(driver, &LantrelDriver::controllerRebooted, this, &LantrelClient::onControllerRebooted, q);
    connect(driver, &LantrelDriver::eventMemoryStatus, this, &LantrelClient::eventMemoryStatus, q);
    connect(driver, &LantrelDriver::modulesCountChanged, this, &LantrelClient::onModulesCountChanged, q);
    connect(driver, &LantrelDriver::moduleAddressChanged, this, &LantrelClient::onModuleAddressChanged, q);
    connect(driver, &LantrelDriver::deviceAddressChanged, this, &LantrelClient::onDeviceAddressChanged, q);
    connect(driver, &LantrelDriver::deviceIpChanged, this, &LantrelClient::onDeviceIpChanged, q);
    connect(driver, &LantrelDriver::linePollStopped, this, &LantrelClient::onLinePollStopped, q);
    connect(driver, &LantrelDriver::requestFailed, this, &LantrelClient::onRequestFailed, q);
    connect(driver, &LantrelDriver::stepFailed, this, &LantrelClient::onStepFailed, q);

    connect(this, &LantrelClient::setControllerConfig, driver, &LantrelDriver::setControllerConfig, q);
    connect(this, &LantrelClient::setLineConfig, driver, &LantrelDriver::setLineConfig, q);
    connect(this, &LantrelClient::setSensorsConfig, driver, &LantrelDriver::setSensorsConfig, q);
    connect(this, &LantrelClient::setIoModulesConfig, driver, &LantrelDriver::setIoModulesConfig, q);
    connect(this, &LantrelClient::setScpModulesConfig, driver, &LantrelDriver::setScpModulesConfig, q);
    connect(this, &LantrelClient::setRelayModulesConfig, driver, &LantrelDriver::setRelayModulesConfig, q);
    connect(this, &LantrelClient::setProcessingConfig, driver, &LantrelDriver::setProcessingConfig, q);
    connect(this, &LantrelClient::setInteractionsConfig, driver, &LantrelDriver::setInteractionsConfig, q);
}

void LantrelClient::shutdownDriver(ShutdownCause cause)
{
    if (!m_driver)
        return;

    // What this ends was ended by the user or the program's end: no error of it.
    const auto cut = [cause](ClientTask &task) {
        task.shutDown = true;
        task.programEnd = cause == ProgramEnd;
    };
    if (m_task && m_task->target == ClientTask::Controller)
        cut(*m_task);
    for (const TaskPtr &task : qAsConst(m_waiting))
        cut(*task);
    // A question still open would be answered for a controller let go of:
    // its task ends now, and keeps nothing waiting behind it; what waited
    // for it does not start against that controller.
    if (m_task && m_task->target == ClientTask::Controller && m_task->asking) {
        endTask(m_task, ClientTask::ShutDown, notDoneWhileAsking(*m_task, shutDownClause(*m_task)));
        endControllerTasks();
    }

    if (m_picture.inMode())
        endAddressingMode();

    if (!m_driver)
        return;

    emit writeToLog(QStringLiteral("Завершение работы протокольного модуля"));

    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, [this, &loop]() {
        abandonDriver();
        loop.quit();
    });
    connect(this, &LantrelClient::driverStopped, &loop, [&limit, &loop]() {
        limit.stop();
        loop.quit();
    });
    invokeDriver("stop");
    limit.start(DriverStopLimitMs);
    loop.exec();
}

void LantrelClient::endAddressingMode()
{
    // The addressing mode ends only with a controller restart; the shut-down
    // cuts whatever else runs or waits for the controller, and the requests
    // of a read or write it cut do not go before the restart. Those dropped
    // unsent are no answers: the task they were for has ended.
    const bool transfer = configTransferRunning();
    endControllerTasks();
    if (transfer)
        invokeDriver("stopConfigTransfers", Q_ARG(bool, false));
    const QString text = QStringLiteral("Завершение режима конфигурирования линии...");
    const QString subject = QStringLiteral("Перезапуск ЦУ-Л, завершающий режим конфигурирования линии,");
    const TaskPtr task = newTask(ClientTask::Restart, text, ClientTask::Waits);
    // Told when the controller refused the restart or never answered it: it
    // does not poll its modules until it restarts.
    const auto stillInMode = [](const QString &what) {
        return thenSentence(what, QStringLiteral("ЦУ-Л остался в режиме конфигурирования линии и не опрашивает "
                                                 "модули. Перезапустите ЦУ-Л: подключитесь к нему снова и выполните "
                                                 "команду «Перезапуск ЦУ-Л» или выключите и включите его питание"));
    };
    task->restartSubject = subject;
    task->open = [this, text, stillInMode]() {
        ClientTask *t = m_task.get();
        QElapsedTimer asked;
        asked.start();
        startStep(ClientTask::RestartAnswer, text, 0, [this]() { invokeDriver("rebootController"); },
                  [this, t, stillInMode, asked](bool ok) {
                      if (m_task.get() != t)
                          return;
                      if (ok)
                          endTask(m_task, ClientTask::Done);
                      else if (t->restartAnswerUnseen)
                          endRestartUnconfirmed(m_task, restartAnswerUnseenWords(*t));
                      else if (t->restartUnseen)
                          endRestartUnconfirmed(m_task, restartTakenWords(asked));
                      else
                          endTask(m_task, t->failureEnding(!m_lastLinkError.isEmpty()),
                                  stillInMode(withCause(*t, QStringLiteral("Ошибка выполнения команды перезапуска ЦУ-Л"))));
                  });
    };
    // The wait is bounded: the controller may never come back.
    QEventLoop loop;
    task->end = [&loop](ClientTask::Ending) { loop.quit(); };
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &LantrelClient::driverStopped, &loop, &QEventLoop::quit);
    admit(task);
    limit.start(AddressModeRestartLimitMs);
    if (m_driver && !task->ended)
        loop.exec();
    task->end = nullptr;
    if (!task->ended) {
        // A controller that answered the reads of its restarted flag was
        // there all along: it did not tell a restart. Otherwise whether it
        // took the command is not known yet either.
        const int seconds = AddressModeRestartLimitMs / 1000;
        const QString why = task->restartFlagAnswered
                                ? QStringLiteral("за %1 с ЦУ-Л не сообщил о перезапуске").arg(seconds)
                                : QStringLiteral("ответ ЦУ-Л не получен за %1 с").arg(seconds);
        endRestartUnconfirmed(task, why);
    }
}

QString LantrelClient::restartTakenWords(const QElapsedTimer &asked)
{
    // Whole seconds, rounded down: never more than was waited.
    return QStringLiteral("ЦУ-Л принял команду перезапуска, но не ответил за %1 с после неё").arg(asked.elapsed() / 1000);
}

QString LantrelClient::restartAnswerUnseenWords(const ClientTask &task)
{
    const QString why = QStringLiteral("ответ ЦУ-Л на команду перезапуска не получен");
    return task.cause.isEmpty() ? why : QStringLiteral("%1: %2").arg(why, task.cause);
}

QString LantrelClient::restartWayOn(const ClientTask &task) const
{
    QString meaning;
    if (m_picture.inMode())
        meaning = QStringLiteral("он остался в режиме конфигурирования линии и не опрашивает модули");
    else if (m_linePollingStopped)
        meaning = QStringLiteral("чтение линии осталось остановленным");
    else
        meaning = QStringLiteral("он работает с конфигурацией, которая была в его памяти до команды");
    if (task.restartAfterUpdate)
        return wayOnAfterUpdate(meaning);
    return QStringLiteral("Если ЦУ-Л не перезапустился, %1. Перезапустите ЦУ-Л: подключитесь к нему снова и выполните "
                          "команду «Перезапуск ЦУ-Л» или выключите и включите его питание")
        .arg(meaning);
}

QString LantrelClient::wayOnAfterUpdate(const QString &ifNotRestarted)
{
    // A connection tried at once is refused again: the power is the last resort.
    return QStringLiteral("После обновления прошивки перезапуск ЦУ-Л может занять несколько минут: подождите и "
                          "подключитесь к нему снова. Если ЦУ-Л не перезапустился, %1: выполните команду «Перезапуск "
                          "ЦУ-Л». Если ЦУ-Л так и не отвечает, выключите и включите его питание")
        .arg(ifNotRestarted);
}

QString LantrelClient::restartUnconfirmedWords(const QString &why, const ClientTask &task) const
{
    return QStringLiteral("%1 не подтверждён: %2. %3")
        .arg(task.restartSubject.isEmpty() ? QStringLiteral("Перезапуск ЦУ-Л") : task.restartSubject, why,
             restartWayOn(task));
}

void LantrelClient::endRestartUnconfirmed(const TaskPtr &task, const QString &why, const QString &words,
                                          const QString &wayOn)
{
    if (!task || task->ended)
        return;
    // The controller may still be on its way back there.
    m_restartUnseenAt = task->movesTo.connType >= 0 ? task->movesTo : m_connection;
    task->unseenWhy = why;
    task->unseenWayOn = words.isEmpty() ? restartWayOn(*task) : wayOn;
    endTask(task, ClientTask::Unconfirmed, words.isEmpty() ? restartUnconfirmedWords(why, *task) : words);
}

void LantrelClient::releaseDriver()
{
    if (LantrelDriver *driver = m_driver.data()) {
        // Alive here: its thread runs until the quit below. Nothing of it
        // reaches this object any more, nor anything of this object it.
        disconnect(driver, nullptr, this, nullptr);
        disconnect(driver, nullptr, m_controllerModel, nullptr);
        disconnect(this, nullptr, driver, nullptr);
    }
    m_driver.clear();
    ++m_driverGeneration;
    m_thread.quit();
}

void LantrelClient::abandonDriver()
{
    if (!m_driver)
        return;
    emit writeToLog(QStringLiteral("Протокольный модуль не завершил работу в отведённое время"));
    if (m_connected)
        onDeviceDisconnected();
    emit driverStopped();
}

// ---------------------------------------------------------------------------
// Task protocol

LantrelClient::TaskPtr LantrelClient::newTask(ClientTask::Kind kind, const QString &text,
                                              ClientTask::Admission admission, const QString &refusalLead)
{
    const bool document = m_driver.isNull() || kind == ClientTask::FileLoad || kind == ClientTask::FileSave;
    auto task = std::make_shared<ClientTask>(kind, document ? ClientTask::Document : ClientTask::Controller,
                                             admission, text);
    task->refusalLead = refusalLead;
    task->driver = m_driverGeneration;
    // The window's question goes with the first task its command asks for.
    task->question = std::move(m_commandQuestion);
    m_commandQuestion = nullptr;
    return task;
}

void LantrelClient::askFirst(TaskQuestion question, const std::function<void()> &command)
{
    m_commandQuestion = std::move(question);
    command();
    m_commandQuestion = nullptr;
}

void LantrelClient::admit(TaskPtr task)
{
    if (!m_task && m_waiting.isEmpty()) {
        startTask(task);
        return;
    }
    switch (task->admission) {
    case ClientTask::Waits: {
        emit writeToLog(QStringLiteral("Операция «%1» начнётся после завершения операции «%2»")
                            .arg(task->operationName(), runningTaskText()));
        // Before a re-read that is due: that one goes last.
        int at = m_waiting.size();
        while (at > 0 && m_waiting.at(at - 1)->admission == ClientTask::Merges)
            --at;
        m_waiting.insert(at, task);
        break;
    }
    case ClientTask::Merges:
        for (const TaskPtr &waiting : qAsConst(m_waiting)) {
            if (waiting->admission == ClientTask::Merges)
                return;
        }
        m_waiting.append(task);
        break;
    case ClientTask::Refused: {
        task->cause = taskRunsText();
        const QString words = !task->refusalWords.isEmpty()
                                  ? task->refusalWords
                                  : QStringLiteral("%1: %2. Повторите после её завершения").arg(task->refusalLead, taskRunsText());
        endTask(task, ClientTask::NotAdmitted, words);
        return;
    }
    }
    if (!m_task)
        scheduleNextTask();
}

void LantrelClient::startTask(TaskPtr task)
{
    m_task = task;
    if (task->question) {
        const TaskQuestion question = std::move(task->question);
        task->question = nullptr;
        // A task that sends the tables sends none that changed under it.
        if (!askInTask(question, task->kind == ClientTask::Write))
            return;
    }
    if (const auto open = task->open)
        open();
    // It found nothing to do.
    if (m_task == task && !task->ended && !task->asking && task->answer == ClientTask::NoAnswer)
        endTask(task, ClientTask::Done);
}

void LantrelClient::scheduleNextTask()
{
    QTimer::singleShot(0, this, &LantrelClient::startNextTask);
}

void LantrelClient::startNextTask()
{
    if (m_task)
        return;
    if (m_waiting.isEmpty()) {
        // A change a task's read told, or one the status told while it ran
        // and told back since, is told no more.
        if (m_picture.changeUnread())
            followCountsChange();
        return;
    }
    startTask(m_waiting.takeFirst());
}

void LantrelClient::endTask(TaskPtr task, ClientTask::Ending ending, const QString &words)
{
    if (!task || task->ended)
        return;
    const bool running = m_task == task;
    // The status bar ends on it, not on the progress cut short.
    if (ending == ClientTask::Unconfirmed)
        emit taskResult(QStringLiteral("Перезапуск ЦУ-Л - не подтверждён"));
    // A step cut short ends its progress.
    if (running && task->answer != ClientTask::NoAnswer)
        emit taskCompleted(task->countsAnswers() ? task->total : 0, false);
    task->ended = true;
    // A write cut short leaves unknown what its target holds.
    if (task->answer == ClientTask::WriteAnswers)
        m_ties.writeEnded(false);
    task->answer = ClientTask::NoAnswer;
    task->asking = false;
    // What its step would have done next goes with it: a write's next step
    // holds the task itself.
    task->stepEnded = nullptr;
    if (running) {
        m_task.reset();
        m_picture.taskEnded();
    }
    m_lastTask = task;
    followConfigurationBusy();
    if (task->restartStep && ending != ClientTask::Done)
        withdrawRestart();

    if (!words.isEmpty()) {
        switch (ending) {
        case ClientTask::Done:
        case ClientTask::ShutDown:
            emit writeToLog(words);
            break;
        case ClientTask::Unconfirmed:
            if (task->shutDown) {
                // Whoever cut it knows why: what it leaves to do is logged.
                emit writeToLog(words);
            } else if (task->movesTo.connType >= 0) {
                // Where the controller went, in place of the loss's box.
                emit clientNotice(words);
            } else if (m_driver && (!m_connected || !m_lastLinkError.isEmpty())) {
                // The loss's box tells what is left to do, whichever window
                // tells the loss.
                emit writeToLog(words);
                m_linkLossEffects << words;
            } else {
                emit clientError(words);
            }
            break;
        case ClientTask::LinkLost:
            if (task->windowTellsLinkLoss) {
                emit writeToLog(words);
            } else if (m_driver) {
                // One box tells the loss and what it cut short.
                emit writeToLog(words);
                m_linkLossEffects << words;
            } else {
                // The loss was told already.
                emit clientError(words);
            }
            break;
        default:
            emit clientError(words);
            break;
        }
        if (task->tellsNotDone && (ending == ClientTask::NotDone || ending == ClientTask::NotAdmitted))
            emit taskNotDone(QStringLiteral("%1 - не выполнено").arg(task->operationName()));
    }
    if (ending == ClientTask::Unconfirmed)
        emit restartUnconfirmed(task->unseenWhy, task->unseenWayOn);
    if (const auto end = task->end)
        end(ending);
    if (running)
        scheduleNextTask();
}

void LantrelClient::failTask(TaskPtr task, const QString &text)
{
    if (!task)
        return;
    QString words = withCause(*task, text);
    if (!task->mayHaveRunWords.isEmpty())
        words = thenSentence(words, task->mayHaveRunWords + QLatin1Char('.'));
    endTask(task, task->failureEnding(!m_lastLinkError.isEmpty()), words);
}

QString LantrelClient::unansweredWriteWords(const QVector<ReadStep> &runs)
{
    const bool one = runs.size() == 1;
    return QStringLiteral("ЦУ-Л мог принять %1: %2 в ЦУ-Л, но %3. Прочитайте конфигурацию из ЦУ-Л командой "
                          "«Прочитать конфигурацию», чтобы увидеть, что он содержит.")
        .arg(stepsText(runs),
             one ? QStringLiteral("запрос передан") : QStringLiteral("запросы переданы"),
             one ? QStringLiteral("ответ на него не получен") : QStringLiteral("ответы на них не получены"));
}

QString LantrelClient::thenSentence(QString words, const QString &next)
{
    if (!words.endsWith(QLatin1Char('.')))
        words += QLatin1Char('.');
    return words + QLatin1Char(' ') + next;
}

QString LantrelClient::notDoneWhileAsking(const ClientTask &task, const QString &why)
{
    return QStringLiteral("Операция «%1» не выполнена: пока был открыт вопрос, %2. %3")
        .arg(task.operationName(), why,
             task.target == ClientTask::Controller ? QStringLiteral("В ЦУ-Л ничего не передано")
                                                   : QStringLiteral("Ничего не сохранено"));
}

QString LantrelClient::shutDownText(const ClientTask &task)
{
    return task.programEnd ? QStringLiteral("завершением работы программы") : QStringLiteral("отключением от ЦУ-Л");
}

QString LantrelClient::shutDownClause(const ClientTask &task)
{
    return task.programEnd ? QStringLiteral("работа программы завершена") : QStringLiteral("выполнено отключение от ЦУ-Л");
}

QString LantrelClient::withCause(const ClientTask &task, const QString &text) const
{
    if (task.cause.isEmpty())
        return text;
    return QStringLiteral("%1. Причина: %2.").arg(text, task.cause);
}

void LantrelClient::takeAnswer(bool ok)
{
    const TaskPtr task = m_task;
    ClientTask &t = *task;
    ++t.done;
    emit taskCompleted(t.done, ok);
    if (!ok) {
        t.failed = true;
        if (t.done >= 1 && t.done <= t.plan.size())
            t.failedRuns.append(t.plan.at(t.done - 1));
        // What the read leaves out of the models, known as it goes.
        if (t.fillsModels && !t.plan.isEmpty())
            m_missingSteps = t.failedRuns;
    }
    const bool last = !t.countsAnswers() || t.done >= t.total || (!ok && t.answer == ClientTask::ChunkAnswers);
    if (!last)
        return;
    t.answer = ClientTask::NoAnswer;
    if (const auto ended = t.stepEnded)
        ended(!t.failed);
}

ClientTask *LantrelClient::taskWaitingFor(ClientTask::Answer answer, quint16 code, bool fromDocument) const
{
    ClientTask *task = m_task.get();
    if (!task || !task->waitsFor(answer, code))
        return nullptr;
    // The driver answers a task of the controller, the document one of the document.
    if ((task->target == ClientTask::Document) != fromDocument)
        return nullptr;
    return task;
}

void LantrelClient::startStep(ClientTask::Answer answer, const QString &text, quint16 steps,
                              const std::function<void()> &send, const std::function<void(bool)> &ended, quint16 code)
{
    ClientTask &t = *m_task;
    t.beginStep(answer, text, steps, code);
    t.stepEnded = ended;
    emit taskStarted(text, steps);
    if (send)
        send();
}

void LantrelClient::sendStep(ClientTask::Answer answer, const QString &text, quint16 code,
                             const std::function<void()> &send, const QString &failure,
                             const std::function<void()> &succeeded)
{
    const TaskPtr task = m_task;
    ClientTask *t = task.get();
    startStep(answer, text, 0, send, [this, t, failure, succeeded](bool ok) {
        if (m_task.get() != t)
            return;
        if (!ok)
            failTask(m_task, failure);
        else if (succeeded)
            succeeded();
        else
            endTask(m_task, ClientTask::Done);
    }, code);
}

LantrelClient::TaskPtr LantrelClient::commandTask(const QString &text, quint16 code, quint16 a, quint16 b,
                                                  const QString &failure, const std::function<void()> &succeeded,
                                                  const std::function<void(ClientTask::Ending)> &ended)
{
    const TaskPtr task = newTask(ClientTask::Command, text, ClientTask::Waits);
    task->end = ended;
    task->open = [this, text, code, a, b, failure, succeeded]() {
        sendStep(ClientTask::CommandAnswer, text, code, [this, code, a, b]() { invokeCommand(code, a, b); }, failure,
                 succeeded);
    };
    return task;
}

void LantrelClient::runCommand(const QString &text, quint16 code, quint16 a, quint16 b, const QString &failure,
                               const std::function<void()> &succeeded,
                               const std::function<void(ClientTask::Ending)> &ended)
{
    if (m_driver)
        admit(commandTask(text, code, a, b, failure, succeeded, ended));
}

bool LantrelClient::targetPresent(const ClientTask &task) const
{
    if (task.target == ClientTask::Document)
        return true;
    return m_driver && m_connected && task.driver == m_driverGeneration;
}

bool LantrelClient::askInTask(const std::function<bool()> &question, bool tables)
{
    const TaskPtr task = m_task;
    const quint32 changes = m_modelChanges;
    // The question waits in an event loop: what is asked for meanwhile
    // waits for the answer, and the link may go.
    task->asking = true;
    const bool agreed = question();
    task->asking = false;
    // The answer may come minutes later: a write that follows the counts
    // counts only what is told or read from now on.
    if (task->followsModuleCounts)
        m_picture.questionClosed();
    if (task->ended)
        return false;
    if (!agreed) {
        endTask(task, ClientTask::NotDone);
        return false;
    }
    QString why;
    if (!targetPresent(*task))
        why = QStringLiteral("связь с ЦУ-Л потеряна");
    else if (tables && changes != m_modelChanges)
        why = QStringLiteral("конфигурация в таблицах программы изменилась");
    else if (task->followsModuleCounts)
        why = countsChangedSinceMeasured(*task);
    if (why.isEmpty())
        return true;
    endTask(task, ClientTask::NotDone, notDoneWhileAsking(*task, why));
    return false;
}

QString LantrelClient::countsChangedSinceMeasured(const ClientTask &task) const
{
    if (!task.countsMeasuredKnown)
        return QString();
    if (task.countsMeasured != m_picture.counts())
        return QStringLiteral("в ЦУ-Л изменилось число модулей (%1)")
            .arg(countsChangeWords(task.countsMeasured, m_picture.counts()));
    // Told back to the same: other modules may be counted now.
    const QVector<ModuleCounts> told = m_picture.countsSince(task.changesMeasured);
    if (told.isEmpty())
        return QString();
    return QStringLiteral("в ЦУ-Л изменилось число модулей (%1)")
        .arg(countsChangeWords(QVector<ModuleCounts>{task.countsMeasured} + told));
}

void LantrelClient::measureCounts(ClientTask &task) const
{
    task.countsMeasured = m_picture.counts();
    task.countsMeasuredKnown = true;
    task.changesMeasured = m_picture.changesTold();
}

QString LantrelClient::countsChangeWords(const ModuleCounts &was, const ModuleCounts &now)
{
    return countsChangeWords(QVector<ModuleCounts>{was, now});
}

QString LantrelClient::countsChangeWords(const QVector<ModuleCounts> &told)
{
    QStringList words;
    const auto note = [&words, &told](const QString &kind, ushort ModuleCounts::*count) {
        QStringList values;
        for (const ModuleCounts &counts : told) {
            const QString value = QString::number(counts.*count);
            if (values.isEmpty() || values.last() != value)
                values << value;
        }
        if (values.size() > 1)
            words << QStringLiteral("%1: %2").arg(kind, values.join(QStringLiteral(" → ")));
    };
    note(QStringLiteral("датчиков"), &ModuleCounts::sensors);
    note(QStringLiteral("ПС-Л"), &ModuleCounts::io);
    note(QStringLiteral("ТЗ-Л"), &ModuleCounts::scp);
    return words.join(QStringLiteral("; "));
}

void LantrelClient::endControllerTasks()
{
    // What waits is not started against another link.
    const QList<TaskPtr> waiting = m_waiting;
    m_waiting.clear();
    // A task whose question is open finds the link gone when it is answered.
    const TaskPtr running = m_task && m_task->target == ClientTask::Controller && !m_task->asking ? m_task : nullptr;
    if (running && !running->shutDown && running->movesTo.connType >= 0
        && running->waitsFor(ClientTask::RestartAnswer)) {
        // The restart took the controller to its factory addresses. Its words
        // name why the link was not made there, which the driver gives last:
        // they wait for its stop.
        if (!m_driver)
            endAtFactoryAddresses();
    } else if (running && running->waitsFor(ClientTask::RestartAnswer)) {
        // The controller may have taken the restart: it is not seen back.
        endRestartUnconfirmed(running, running->shutDown ? shutDownClause(*running)
                                                         : QStringLiteral("связь с ЦУ-Л потеряна"));
    } else if (running) {
        const bool shutDown = running->shutDown;
        const QString words = QStringLiteral("Операция «%1» прервана %2")
                                  .arg(running->operationName(),
                                       shutDown ? shutDownText(*running) : QStringLiteral("потерей связи с ЦУ-Л"));
        endTask(running, shutDown ? ClientTask::ShutDown : ClientTask::LinkLost, words);
    }
    for (const TaskPtr &task : waiting) {
        if (task->target != ClientTask::Controller) {
            m_waiting.append(task);
            continue;
        }
        // A re-read that was due goes silently.
        if (task->admission != ClientTask::Merges)
            emit writeToLog(QStringLiteral("Операция «%1» не выполнена: %2")
                                .arg(task->operationName(), task->shutDown ? shutDownClause(*task)
                                                                          : QStringLiteral("нет связи с ЦУ-Л")));
        endTask(task, task->shutDown ? ClientTask::ShutDown : ClientTask::LinkLost);
    }
}

void LantrelClient::resetTaskState()
{
    endControllerTasks();
    m_countsTriedValid = false;
    m_countsOfFailedRead = false;
    m_statusBlocks = 0;
    m_modified = false;
    m_picture.modeEnded();
    m_lineModulesChanged = false;
    m_changeTold = false;
    m_configSaved = true;
    withdrawRestart();
    m_linePollingStopped = false;
}

QString LantrelClient::runningTaskText() const
{
    const QString text = m_task ? m_task->operationName() : !m_waiting.isEmpty() ? m_waiting.first()->operationName() : QString();
    return text.isEmpty() ? QStringLiteral("обмен с ЦУ-Л") : text;
}

QString LantrelClient::taskRunsText() const
{
    return QStringLiteral("выполняется операция «%1»").arg(runningTaskText());
}

void LantrelClient::onTaskCompleted(bool success)
{
    if (m_task && m_task->answer != ClientTask::NoAnswer)
        takeAnswer(success);
}

// ---------------------------------------------------------------------------
// Reads and writes of the running task

void LantrelClient::beginRead(const QString &text, quint16 steps, const QVector<ReadStep> &plan)
{
    ClientTask *t = m_task.get();
    t->beginStep(ClientTask::ReadAnswers, text, steps);
    t->plan = plan;
    t->stepEnded = [this, t](bool) {
        if (m_task.get() == t)
            endModelRead(m_task);
    };
    emit taskStarted(text, steps);
}

void LantrelClient::endModelRead(TaskPtr task)
{
    ClientTask &t = *task;
    t.fillsModels = false;
    followConfigurationBusy();
    // A read of the controller that took the line settings took the module
    // counts; one that could not was the try of the counts the status tells
    // next, and starts no read of its own.
    if (!t.plan.isEmpty()) {
        const bool countsLeftOut = recordMissing(ControllerPart, 0) || recordMissing(LinePart, 0);
        m_countsTriedValid = m_countsTriedValid && t.failed;
        m_countsOfFailedRead = countsLeftOut;
    }
    QString words;
    if (!t.noDataset) {
        // The models hold what was read or loaded: nothing of the user's is
        // in the tables it replaced.
        if (!t.keepSettingsEdits) {
            m_keptSerial = m_editSerial;
        } else {
            // The line settings came with the tables, an unsent line mode
            // kept (onLineConfigRead).
            for (int part : {SensorsPart, IoModulesPart, ScpModulesPart, ProcessingPart, InteractionsPart})
                m_partEdit[part] = 0;
        }
        m_datasetComplete = !t.failed;
        m_changeTold = false;
        emit datasetChanged();
        if (!t.failed && !t.keepSettingsEdits)
            m_modified = false;
        else if (!t.failedRuns.isEmpty())
            words = QStringLiteral("%1, не прочитаны: %2.%3 Пока она не прочитана полностью, передать её в ЦУ-Л нельзя")
                        .arg(t.stopped ? QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л остановлено")
                                       : QStringLiteral("Конфигурация ИОП прочитана из ЦУ-Л не полностью"),
                             stepsText(t.failedRuns), transferEndText(t));
        // Nothing is lost: the records are kept for the write, only not shown.
        if (!t.failed && !m_heldInteractions.isEmpty())
            emit clientNotice(heldRecordsText());
    }
    if (t.importWhileConnected && m_driver)
        m_modified = true;

    // A busy controller is not asked for the whole configuration again on
    // the program's own account, nor is a read the user stopped started anew.
    if (t.busy || t.stopped) {
        for (int i = m_waiting.size() - 1; i >= 0; --i) {
            if (m_waiting.at(i)->admission == ClientTask::Merges)
                m_waiting.removeAt(i);
        }
    }
    if (t.failed)
        endTask(task, t.failureEnding(!m_lastLinkError.isEmpty()), words);
    else
        endTask(task, ClientTask::Done);
}

void LantrelClient::beginWrite()
{
    commitOpenEditors();
    ClientTask &t = *m_task;
    t.clearStep();
}

// A write of part of the tables leaves the edits made before it unsent.
void LantrelClient::restoreModifiedAfterWrite(const EditMarks &before)
{
    m_modified = before.modified || m_editSerial != m_task->sentSerial;
    if (before.unsaved)
        m_keptSerial = before.kept;
}

void LantrelClient::markSentAfterWrite(const QVector<int> &parts, const EditMarks &before)
{
    const quint32 sent = m_task->sentSerial;
    m_modified = before.modified || m_editSerial != sent;
    for (int part : parts)
        if (m_partEdit[part] <= sent)
            m_partEdit[part] = 0;
    // Edits of the other parts, and those made while the write ran, are
    // still unsent; without them nothing sent before the write is.
    m_keptSerial = before.kept;
    if (unsavedParts().isEmpty())
        m_keptSerial = sent;
}

void LantrelClient::noteFilePartsSent(const QVector<int> &parts)
{
    for (int part : parts)
        m_fileSettingsUnsent &= ~partBit(part);
    bool allTables = true;
    for (int part : {SensorsPart, IoModulesPart, ScpModulesPart, ProcessingPart, InteractionsPart})
        allTables = allTables && parts.contains(part);
    if (allTables)
        m_picture.fileTablesLeft();
}

void LantrelClient::startWriteTask(const QString &text, const std::function<void(bool)> &finished)
{
    ClientTask *t = m_task.get();
    t->text = text;
    t->answer = ClientTask::WriteAnswers;
    t->done = 0;
    t->sentSerial = m_editSerial;
    t->stepEnded = [this, t, finished](bool) {
        if (m_task.get() == t)
            endWrite(m_task, finished);
    };
    if (t->target == ClientTask::Controller)
        m_unflashedController = m_controllerModel->info.serialNumber;
    followConfigurationBusy();
    emit taskStarted(text, t->total);
}

void LantrelClient::endWrite(TaskPtr task, const std::function<void(bool)> &finished)
{
    ClientTask &t = *task;
    followConfigurationBusy();
    m_ties.writeEnded(!t.failed);
    if (t.failed) {
        // A request that went out unanswered may have been written: it is
        // told apart from those surely not sent.
        QVector<ReadStep> notSent;
        for (const ReadStep &run : qAsConst(t.failedRuns)) {
            if (!t.unansweredRuns.contains(run))
                notSent.append(run);
        }
        const QString notSentText = notSent.isEmpty() ? QString()
                                                      : QStringLiteral(", не переданы: %1").arg(stepsText(notSent));
        QString words;
        if (t.target == ClientTask::Document)
            words = QStringLiteral("В процессе обновления данных автономной конфигурации были ошибки");
        else if (t.shutDown)
            words = QStringLiteral("Передача конфигурации ИОП в ЦУ-Л прервана %1%2.").arg(shutDownText(t), notSentText);
        else
            words = QStringLiteral("%1%2.%3")
                        .arg(t.stopped ? QStringLiteral("Передача конфигурации ИОП в ЦУ-Л остановлена")
                                       : QStringLiteral("В процессе передачи данных в ЦУ-Л были ошибки"),
                             notSentText, transferEndText(t));
        if (t.target == ClientTask::Controller && !t.unansweredRuns.isEmpty())
            words = thenSentence(words, unansweredWriteWords(t.unansweredRuns));
        if (t.busy || t.stopped) {
            for (int i = m_waiting.size() - 1; i >= 0; --i) {
                if (m_waiting.at(i)->admission == ClientTask::Merges)
                    m_waiting.removeAt(i);
            }
        }
        if (t.shutDown && t.target == ClientTask::Controller) {
            // The user's disconnect cut it: what the controller was left
            // without is told all the same.
            emit clientError(words);
            endTask(task, ClientTask::ShutDown);
        } else {
            endTask(task, t.failureEnding(!m_lastLinkError.isEmpty()), words);
        }
        emit writeFinished();
        return;
    }

    // A file save tells nothing about what the controller holds.
    if (t.kind != ClientTask::FileSave || m_driver.isNull()) {
        if (t.wholeWrite)
            m_lineModulesChanged = false;
        // Edits made while the write ran were not sent.
        m_modified = m_editSerial != t.sentSerial;
        if (t.target == ClientTask::Controller)
            m_keptSerial = t.sentSerial;
    }
    if (finished)
        finished(true);
    else
        endTask(task, ClientTask::Done);
    emit writeFinished();
}

void LantrelClient::followWrite(TaskPtr task, const std::function<void()> &next)
{
    // The flash save or line upload that follows belongs to this task:
    // nothing asked for meanwhile starts between the two.
    const std::weak_ptr<ClientTask> weak = task;
    QTimer::singleShot(20, Qt::PreciseTimer, this, [this, weak, next]() {
        const TaskPtr task = weak.lock();
        // Not after the link went meanwhile.
        if (task && m_task == task && !task->ended)
            next();
    });
}

void LantrelClient::followConfigurationBusy()
{
    const bool busy = configurationBusy();
    // The models are read-only exactly while the windows were told so.
    if (busy != m_controllerModel->isEditable())
        return;
    if (busy)
        emit configurationBusyChanged(true);
    m_controllerModel->setEditable(!busy);
    m_sensorsModel->setEditable(!busy);
    m_ioModulesModel->setEditable(!busy);
    m_scpModulesModel->setEditable(!busy);
    m_relayModulesModel->setEditable(!busy);
    m_processingModel->setEditable(!busy);
    if (!busy)
        emit configurationBusyChanged(false);
}

void LantrelClient::noteEdit(int part)
{
    ++m_modelChanges;
    m_modified = true;
    // What a read puts into the models is the controller's, no edit.
    if (m_task && m_task->fillsModels)
        return;
    ++m_editSerial;
    if (part == NoPart)
        return;
    m_partEdit[part] = m_editSerial;
}

quint32 LantrelClient::lastSettingsEdit() const
{
    return qMax(m_partEdit[ControllerPart], qMax(m_partEdit[LinePart], m_partEdit[RelayModulesPart]));
}

void LantrelClient::beginModelFill(bool settingsStay)
{
    commitOpenEditors();
    const bool keepSettingsEdits = settingsStay && lastSettingsEdit() > m_keptSerial;
    m_task->keepSettingsEdits = keepSettingsEdits;
    // The edits the read replaces are gone from the models from now on, even
    // if the read is cut short.
    if (!keepSettingsEdits)
        m_keptSerial = m_editSerial;
    m_moduleTablesReplaced = m_editSerial;
    m_task->fillsModels = true;
    followConfigurationBusy();
}

int LantrelClient::controllerEditPart()
{
    const ControllerConfigModel &m = *m_controllerModel;
    const bool line = memcmp(&m.lineConfig, &m_seenLine, sizeof m_seenLine) != 0;
    const bool others = memcmp(&m.deviceConfig, &m_seenDevice, sizeof m_seenDevice) != 0
                        || memcmp(&m.networkConfig, &m_seenNetwork, sizeof m_seenNetwork) != 0
                        || m.blockId != m_seenBlockId;
    m_seenLine = m.lineConfig;
    m_seenDevice = m.deviceConfig;
    m_seenNetwork = m.networkConfig;
    m_seenBlockId = m.blockId;
    return line && !others ? LinePart : ControllerPart;
}

int LantrelClient::modelPart(const QObject *model) const
{
    if (model == m_sensorsModel)
        return SensorsPart;
    if (model == m_ioModulesModel)
        return IoModulesPart;
    if (model == m_scpModulesModel)
        return ScpModulesPart;
    if (model == m_processingModel)
        return ProcessingPart;
    if (model == m_interactionsModel)
        return InteractionsPart;
    return NoPart;
}

QVector<int> LantrelClient::unsavedParts() const
{
    QVector<int> parts;
    for (int part = 0; part < PartCount; ++part)
        if (m_partEdit[part] > m_keptSerial)
            parts << part;
    return parts;
}

void LantrelClient::noteLineModulesEdit()
{
    m_lineModulesChanged = true;
    noteEdit(NoPart);
}

void LantrelClient::commitOpenEditors()
{
    // Not while the models are read-only: the value would be refused.
    if (!configurationBusy())
        emit openEditorsCommitRequested();
}

bool LantrelClient::hasUnsentEdits()
{
    commitOpenEditors();
    return hasUnsavedEdits();
}

bool LantrelClient::hasUnsentModuleTableEdits()
{
    if (!hasUnsentEdits())
        return false;
    const quint32 replaced = qMax(m_keptSerial, m_moduleTablesReplaced);
    for (int part : {SensorsPart, IoModulesPart, ScpModulesPart, ProcessingPart, InteractionsPart})
        if (m_partEdit[part] > replaced)
            return true;
    return false;
}

void LantrelClient::noteMemoryUnflashed()
{
    m_configSaved = false;
    m_unflashedController = m_controllerModel->info.serialNumber;
    // An agreement to lose what the memory held does not cover what it holds now.
    withdrawRestart();
}

void LantrelClient::setConfigSaved()
{
    m_configSaved = true;
    withdrawRestart();
    m_unflashedController.clear();
}

// ---------------------------------------------------------------------------
// Answers of the driver and the document: each counts as a step of the task
// that waits for it, and of no other.

void LantrelClient::onReadCompleted(bool success)
{
    if (!taskWaitingFor(ClientTask::ReadAnswers, 0, sender() == m_document)) {
        emit writeToLog(QStringLiteral("Ответ на запрос чтения вне выполняемого чтения конфигурации не учтён"));
        return;
    }
    takeAnswer(success);
}

void LantrelClient::onWriteCompleted(bool success)
{
    ClientTask *t = taskWaitingFor(ClientTask::WriteAnswers, 0, sender() == m_document);
    if (!t) {
        emit writeToLog(QStringLiteral("Ответ на запрос записи вне выполняемой передачи конфигурации не учтён"));
        return;
    }
    const ReadStep step = t->plan.value(t->done, ReadStep{-1, 0, 0});
    // Only the controller's own memory can stop matching its flash.
    if (success && t->target == ClientTask::Controller) {
        noteMemoryUnflashed();
        if (step.part == ControllerPart || step.part == LinePart)
            m_picture.lineHeld(t->lineSent);
        // The driver takes the counts of the line settings it writes alone.
        if (step.part == LinePart)
            m_driverCounts = ModuleCounts::of(t->lineSent);
    }
    takeAnswer(success);
}

void LantrelClient::startFlashSave()
{
    sendStep(ClientTask::CommandAnswer, QStringLiteral("Сохранение конфигурации ИОП..."), WR_KONF_REG,
             [this]() { invokeDriver("saveConfigToFlash"); }, QStringLiteral("Ошибка сохранения конфигурации ИОП"));
}

void LantrelClient::startLineUpload()
{
    sendStep(ClientTask::CommandAnswer, QStringLiteral("Передача параметров конфигурации в линейные модули..."),
             MOV_SETT_SECT, [this]() { invokeCommand(MOV_SETT_SECT); },
             QStringLiteral("Ошибка передачи параметров конфигурации в линейные модули"));
}

void LantrelClient::onRebootCompleted(bool success)
{
    if (ClientTask *t = taskWaitingFor(ClientTask::RestartAnswer)) {
        // Taken (or sent) and not seen back is no failed answer: the step's
        // end ends the task not confirmed, and its progress after the
        // status bar was told so.
        if (!success && (t->restartUnseen || t->restartAnswerUnseen)) {
            if (const auto ended = t->stepEnded)
                ended(false);
        } else {
            takeAnswer(success);
        }
    }
    if (!success)
        return;

    // The controller restarted, whoever asked for it.
    forgetControllerPicture();
    m_linePollingStopped = false;
    resetAllModuleStates();
    m_picture.modeEnded();
    emit deviceRebooted();
    m_lineModulesChanged = false;

    // The controller runs what its flash holds now, and which that is the
    // program cannot know (another run or tool may have written it without
    // saving): read it anew after every restart.
    setConfigSaved();
    // A new change: asked about even when an earlier one was left unread.
    m_changeTold = false;
    const quint32 reads = m_wholeReadsStarted;
    QTimer::singleShot(4000, Qt::CoarseTimer, this, [this, reads]() {
        // A read started meanwhile (the module counts changed) took it.
        if (m_wholeReadsStarted == reads)
            rereadConfiguration();
    });
}

void LantrelClient::rereadAfterControllerChange()
{
    forgetControllerPicture();
    m_changeTold = false;
    rereadConfiguration();
}

void LantrelClient::onEraseFlashCompleted(bool success)
{
    if (taskWaitingFor(ClientTask::EraseAnswer))
        takeAnswer(success);
}

void LantrelClient::onLinePollStopped(bool success)
{
    // The controller polls its line again only after a restart.
    if (success)
        m_linePollingStopped = true;
    if (taskWaitingFor(ClientTask::LinePollAnswer))
        takeAnswer(success);
}

void LantrelClient::onFirmwareMoveProgress(ushort block_num)
{
    // The command's result ends the step, not its report.
    if (m_task && m_task->waitsFor(ClientTask::CommandAnswer, MOVE_PROG))
        emit taskProgress(block_num);
}

void LantrelClient::onFirmwareUploadCompleted(bool success)
{
    if (taskWaitingFor(ClientTask::ChunkAnswers))
        takeAnswer(success);
}

void LantrelClient::onModelDataChanged(const QModelIndex &, const QModelIndex &, const QVector<int> &roles)
{
    if (roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole))
        noteEdit(modelPart(sender()));
}

void LantrelClient::onModelRowCountChanged()
{
    noteEdit(modelPart(sender()));
}

// ---------------------------------------------------------------------------
// Connection, identity, clock and status

void LantrelClient::onDeviceConnected()
{
    emit writeToLog(QStringLiteral("Подключен к ЦУ-Л"));
    // The main window starts the first read inside deviceConnected: the
    // task state must be fresh before that.
    resetTaskState();
    forgetControllerPicture();
    m_connected = true;
    if (m_connection == m_restartUnseenAt)
        m_restartUnseenAt = ClientConnection();
    emit deviceConnected(m_connection);
}

void LantrelClient::onDeviceDisconnected()
{
    m_connected = false;
    resetTaskState();
    resetAllModuleStates();
    emit writeToLog(QStringLiteral("Отключен от ЦУ-Л"));
    emit deviceDisconnected();
}

void LantrelClient::onDeviceAddressChanged(int line_addr)
{
    m_connection.lineAddress = line_addr;
    emit connectionChanged(m_connection);
}

void LantrelClient::onDeviceIpChanged(uint ip_addr)
{
    m_connection.address = QHostAddress(quint32(ip_addr)).toString();
    emit connectionChanged(m_connection);
}

void LantrelClient::onControllerInfo(Info_Device_t dev_info, ushort, QDate fw_date)
{
    m_keepIdentity = true;
    const QString serial = QStringLiteral("%1.%2").arg(dev_info.SerialNo).arg(dev_info.ProdYear);

    if (sender() == m_document && m_driver) {
        // A file imported while connected: only decide whether it belongs
        // to the connected controller.
        m_keepIdentity = (serial == m_controllerModel->info.serialNumber);
        return;
    }

    ControllerInfo info;
    info.deviceType = int(dev_info.DeviceType);
    info.serialNumber = serial;
    info.boardVersion = versionToString(dev_info.PCBVer);
    info.firmwareVersion = versionToString(dev_info.FwVer);
    info.firmwareDate = fw_date.toString(QStringLiteral("dd.MM.yyyy"));
    m_controllerModel->setControllerInfo(info);

    // Its memory was written and not saved to flash before the link was lost.
    if (m_driver && !m_unflashedController.isEmpty() && serial == m_unflashedController)
        m_configSaved = false;

    if (m_driver) {
        emit writeToLog(QStringLiteral("Чтение информации о блоке. Серийный номер - %1, версия ПО - %2, версия платы - %3")
                            .arg(info.serialNumber, info.firmwareVersion, info.boardVersion));
    }
}

void LantrelClient::onControllerDateTime(QDateTime dt)
{
    emit writeToLog(QStringLiteral("Показания часов ЦУ-Л - ") + dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    // A clock that does not hold a valid date is as wrong as one that is off.
    const bool invalid = !dt.isValid();
    const qint64 diff = invalid ? 0 : dt.secsTo(QDateTime::currentDateTime());
    if (invalid || qAbs(diff) > 9) {
        emit writeToLog(QStringLiteral("Разница показаний часов ЦУ-Л и локального ПК превышает 10 с. "
                                       "Будет выполнена корректировка показаний часов ЦУ-Л"));
        invokeDriver("setControllerClock");
    }
}

void LantrelClient::resetAllModuleStates()
{
    for (int addr = 1; addr <= LineAddressCount; ++addr)
        m_lineModulesModel->resetModuleState(quint16(addr));
}

void LantrelClient::onControllerStatus(Status_Device_t stat)
{
    m_lastControllerStatus = stat;
    emit controllerStatusChanged(stat);
}

void LantrelClient::onPowerStatus(Feature_Device_t stat)
{
    // Told with every status block, after its restart flag and the change
    // of its module counts.
    ++m_statusBlocks;
    if (!m_countsToldInBlock)
        m_picture.countsTold(m_driverCounts);
    m_countsToldInBlock = false;
    m_lastPowerStatus = stat;
    emit powerStatusChanged(stat);
}

void LantrelClient::onLineStatus(Status_Line_t stat)
{
    m_lastLineStatus = stat;
    // The line is polled again, by whatever brought it back.
    if (stat.State == LN_ONN)
        m_linePollingStopped = false;
    if (stat.State == LN_NON || stat.State == LN_OFF || stat.State == UnknownLineState)
        resetAllModuleStates();
    emit lineStatusChanged(stat);
}

void LantrelClient::onStatusUnavailable()
{
    Status_Line_t unknown;
    unknown.State = UnknownLineState;
    onLineStatus(unknown);
}

quint16 LantrelClient::controllerSensorAddress(int row) const
{
    return m_ties.heldModule(TableTies::Controller, TableTies::Sensors, row).address;
}

quint16 LantrelClient::liveStateAddress(TableTies::Table table, int row) const
{
    const TableRows::Module held = m_ties.heldModule(TableTies::Controller, table, row);
    if (!held.used())
        return 0;
    // The line table shows a module of that kind there: a file's or an
    // edit's module of another kind is not the one the state is of.
    const quint8 shown = m_lineModulesModel->moduleAt(held.address).deviceType;
    return shown != DEV_NOT && lineModuleKind(shown) == lineModuleKind(held.type) ? held.address : 0;
}

void LantrelClient::onSensorStatus(ushort first_idx, QVector<Status_Section_t> stat)
{
    for (int k = 0; k < stat.size(); ++k) {
        const quint16 addr = liveStateAddress(TableTies::Sensors, first_idx + k);
        if (addr != 0)
            m_lineModulesModel->setModuleState(addr, stat[k].State0, stat[k].State1, stat[k].State2);
    }
}

void LantrelClient::onIoModuleStatus(ushort first_idx, QVector<Status_MVV_t> stat)
{
    for (int k = 0; k < stat.size(); ++k) {
        const quint16 addr = liveStateAddress(TableTies::IoModules, first_idx + k);
        if (addr != 0)
            m_lineModulesModel->setModuleState(addr, stat[k].State0, stat[k].State1, stat[k].State2);
    }
}

void LantrelClient::onScpModuleStatus(ushort first_idx, QVector<Status_MKZ_t> stat)
{
    for (int k = 0; k < stat.size(); ++k) {
        const quint16 addr = liveStateAddress(TableTies::ScpModules, first_idx + k);
        if (addr == 0)
            continue;
        m_lineModulesModel->setModuleState(addr, stat[k].State0, stat[k].State1, stat[k].State2);
        m_lineModulesModel->setModuleVoltages(addr, stat[k].Value1, stat[k].Value2);
    }
}

void LantrelClient::onMonitoringStateChanged(bool enabled)
{
    if (!enabled)
        resetAllModuleStates();
}

void LantrelClient::onModulesFwVersion(ushort first_idx, QVector<quint16> vers)
{
    for (int k = 0; k < vers.size(); ++k)
        emit moduleFirmwareVersion(ushort(first_idx + 1 + k), vers[k]);
}

void LantrelClient::onRequestFailed(const QString &reason, bool busy, int kind, bool mayHaveRun)
{
    const bool read = kind >= LantrelDriver::REQ_CONTROLLER_CONFIG && kind <= LantrelDriver::REQ_INTERACTIONS_CONFIG;
    const bool write = kind >= LantrelDriver::REQ_SET_CONTROLLER_CONFIG && kind <= LantrelDriver::REQ_SET_INTERACTIONS_CONFIG;
    ClientTask *t = read ? taskWaitingFor(ClientTask::ReadAnswers) : write ? taskWaitingFor(ClientTask::WriteAnswers) : nullptr;
    if (!t)
        return;
    if (t->cause.isEmpty())
        t->cause = reason;
    t->busy = t->busy || busy;
    // The failure of the step counted next: its records may be in the
    // controller all the same.
    if (write && mayHaveRun && t->done < t->plan.size())
        t->unansweredRuns.append(t->plan.at(t->done));
}

namespace {
// The answer of a coil action, by its coil.
ClientTask::Answer coilAnswer(int coil)
{
    switch (coil) {
    case 1: return ClientTask::LinePollAnswer;
    case 2: return ClientTask::RestartAnswer;
    case 3: return ClientTask::DefaultsAnswer;
    case 5: return ClientTask::EraseAnswer;
    default: return ClientTask::NoAnswer;   // the restarted flag's clearing: no task's
    }
}
}

void LantrelClient::onStepFailed(const QString &reason, int kind, ushort tag, bool mayHaveRun)
{
    // The answer whose failure this is the reason for.
    ClientTask::Answer answer = ClientTask::NoAnswer;
    quint16 code = 0;
    switch (kind) {
    case LantrelDriver::REQ_CMD_WAIT_READY:
    case LantrelDriver::REQ_CMD_WRITE:
    case LantrelDriver::REQ_CMD_POLL:
        if (kind == LantrelDriver::REQ_CMD_WAIT_READY && tag >= 128 && tag <= 132)
            answer = coilAnswer(tag - 127);
        else if (tag == REP_ID_SECT || tag == WR_ADDR_SECT || tag == CMD_EN_RID_ID)
            answer = ClientTask::AddressAnswer;
        else
            answer = ClientTask::CommandAnswer, code = tag;
        break;
    case LantrelDriver::REQ_COIL_READ:
    case LantrelDriver::REQ_COIL_WRITE:
        answer = coilAnswer(tag);
        break;
    case LantrelDriver::REQ_FOUND_MODULE_READ:
        answer = ClientTask::AddressAnswer;
        break;
    case LantrelDriver::REQ_FIRMWARE_CHUNK:
        answer = ClientTask::ChunkAnswers;
        break;
    case LantrelDriver::REQ_SET_CONTROLLER_SERIAL:
        answer = ClientTask::CommandAnswer;
        code = SET_CTRL_SERIAL;
        break;
    default:
        break;
    }
    // The failure of the command follows at once, whoever waits for it.
    if (answer == ClientTask::CommandAnswer)
        m_commandEndUnseen = mayHaveRun ? int(code) : -1;
    ClientTask *t = taskWaitingFor(answer, code);
    if (!t && answer == ClientTask::AddressAnswer)
        t = taskWaitingFor(ClientTask::FoundAnswer);
    if (!t)
        return;
    if (t->cause.isEmpty())
        t->cause = reason;
    // The restarted flag is read only once the controller took the restart
    // (or the firmware update that restarts it); the driver gave up the link
    // before it told its return.
    if (answer == ClientTask::RestartAnswer && kind == LantrelDriver::REQ_COIL_READ && !m_lastLinkError.isEmpty())
        t->restartUnseen = true;
    // The restart went out and its answer was not seen: it may have come about.
    else if (answer == ClientTask::RestartAnswer && kind == LantrelDriver::REQ_COIL_WRITE && mayHaveRun)
        t->restartAnswerUnseen = true;
    else if (mayHaveRun && t->mayHaveRunWords.isEmpty() && t->answer == answer)
        t->mayHaveRunWords = mayHaveRunWords(*t, answer, code);
}

void LantrelClient::stopConfigTransfer()
{
    ClientTask *t = m_task.get();
    if (!m_driver || !t || t->target != ClientTask::Controller || t->stopped
        || (t->answer != ClientTask::ReadAnswers && t->answer != ClientTask::WriteAnswers))
        return;
    t->stopped = true;
    emit writeToLog(t->answer == ClientTask::ReadAnswers
                        ? QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л остановлено пользователем")
                        : QStringLiteral("Передача конфигурации ИОП в ЦУ-Л остановлена пользователем"));
    invokeDriver("stopConfigTransfers");
}

QString LantrelClient::transferEndText(const ClientTask &task)
{
    // A stop says itself; otherwise the first cause, the busy one above all.
    if (task.stopped || task.cause.isEmpty())
        return QString();
    return QStringLiteral(" Причина: %1.").arg(task.cause);
}

// The line settings a module search reads: the module counts are the
// controller's, while the line mode of an unsent edit or file, a setting of
// the controller page that the search keeps, stays.
void LantrelClient::onLineConfigRead(Konfig_Line_t line_cfg)
{
    m_driverCounts = ModuleCounts::of(line_cfg);
    if (m_task && m_task->readsCountsOnly) {
        m_picture.lineRead(line_cfg);
        return;
    }
    if (!m_task || !m_task->fillsModels) {
        // The answer of a task that ended meanwhile (a window gave up
        // waiting for it): the counts as they were, for no task now.
        m_picture.lineRead(line_cfg);
        m_picture.taskEnded();
        if (!m_task && m_waiting.isEmpty() && m_picture.changeUnread())
            followCountsChange();
        return;
    }
    m_picture.lineHeld(line_cfg);
    const bool modeEdited = m_task && m_task->keepSettingsEdits && m_partEdit[LinePart] > m_keptSerial;
    if (modeEdited || (m_fileSettingsUnsent & partBit(LinePart)))
        line_cfg.LineMode = m_controllerModel->lineConfig.LineMode;
    emit lineConfigChanged(line_cfg);
}

LantrelClient::TablesPicture LantrelClient::tablesPicture() const
{
    return toDocument() ? TablesPicture::Own : m_picture.picture();
}

void LantrelClient::forgetControllerPicture()
{
    m_picture.forget();
    m_ties.controllerReplaced();
}

void LantrelClient::onModulesCountChanged(ushort sensors, ushort io_modules, ushort scp_modules)
{
    // Told on every status block until a read takes the new counts. A read
    // or write running now settles what they are compared with, and a
    // command (a restore, a restart) that changes them reads anew after it:
    // a change none of them took is told again after them.
    const ModuleCounts counts{sensors, io_modules, scp_modules};
    m_picture.countsTold(counts);
    m_countsToldInBlock = true;
    followCountsChange();
}

void LantrelClient::followCountsChange()
{
    if (m_task || !m_waiting.isEmpty() || !m_driver)
        return;
    const ModuleCounts counts = m_picture.counts();
    if (m_countsOfFailedRead) {
        // The read that failed was their attempt.
        m_countsOfFailedRead = false;
        m_countsTried = counts;
        m_countsTriedValid = true;
    }
    // One read for a change: after it failed, the next waits for the user
    // or for another change.
    if (m_countsTriedValid && m_countsTried == counts)
        return;
    m_countsTried = counts;
    m_countsTriedValid = true;
    rereadConfiguration();
}
