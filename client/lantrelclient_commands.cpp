// Controller and module commands run as client tasks: each is declared by
// its steps (the progress text, the request, the answer that ends it) and by
// its words when it fails; the task protocol does the rest.

#include "lantrelclient.h"

#include <QMetaEnum>

#include "devicetables.h"
#include "iomodulesconfigmodel.h"
#include "lantreldriver.h"
#include "linemodulesmodel.h"
#include "texthelpers.h"

using namespace LantrelProtocol;

namespace {
// Looks the code up among the names of the Cmd_Code_t enum through Qt's meta-object data. A code
// that is not one of its keys gives an empty string, so the log line then names no command.
QString commandKeyName(ushort code)
{
    const QMetaEnum e = QMetaEnum::fromType<Cmd_Code_t>();
    const char *key = e.valueToKey(int(code));
    return key ? QString::fromLatin1(key) : QString();
}

// When the table yields an empty name for the type, the caller's fallback word is used instead, so
// failure messages still read as whole sentences.
QString moduleNameOr(quint8 devType, const QString &fallback)
{
    const QString name = deviceTypeNames.value(devType);
    return name.isEmpty() ? fallback : name;
}

// Shared by the restart task's text in rebootController and by the restart step in sendRestart, so
// the status shows the same words from the question through the wait.
const QString RestartText = QStringLiteral("Перезапуск ЦУ-Л...");
}

// Goes straight to the driver without building a task, so it neither waits behind nor refuses
// because of a running task.
void LantrelClient::readControllerInfo()
{
    invokeDriver("getControllerInfo");
}

// Like readControllerInfo, a direct driver call outside the task queue; the flag travels as a
// queued bool argument.
void LantrelClient::setVoltageMeasurementMode(bool yes)
{
    invokeDriver("setVoltageMeasurementMode", Q_ARG(bool, yes));
}

// Commands of the windows: one asked for while another task runs waits for
// it and starts then; it never joins the running one.

void LantrelClient::checkModulesFwVersion()
{
    // The last argument runs once the RD_SECT_VER command is answered. It turns the same task into
    // the read of the versions, so the request and the read stay one queued unit.
    runCommand(QStringLiteral("Запрос версий прошивок модулей..."), RD_SECT_VER, 0, 0,
               QStringLiteral("Ошибка выполнения команды запроса версий линейных модулей"),
               [this]() { startModulesFwVersionRead(); });
}

// Reads the versions the controller already holds, without sending RD_SECT_VER first. Being
// Refused, it is not started while another task runs, and the given words say so.
void LantrelClient::readModulesFwVersion()
{
    // Without a driver, nothing is queued or logged.
    if (!m_driver)
        return;
    const TaskPtr task = newTask(ClientTask::Read, QStringLiteral("Чтение версий прошивок модулей..."),
                                 ClientTask::Refused, QStringLiteral("Чтение версий прошивок модулей не начато"));
    // Deferred: the read starts only when admit lets this task run.
    task->open = [this]() { startModulesFwVersionRead(); };
    admit(task);
}

// Works on m_task, so it must run inside a started task; both callers call it from a task's open
// or a step's continuation. noDataset is set on that task before the read begins.
void LantrelClient::startModulesFwVersionRead()
{
    m_task->noDataset = true;
    beginRead(QStringLiteral("Чтение версий прошивок модулей..."), 5);
    invokeDriver("getModulesFwVersion");
}

// Waits behind a running task. The step waits for the RD_KONF_REG answer, which onCommandCompleted
// hands over through taskWaitingFor; on success that handler also marks the configuration saved
// and reads it again.
void LantrelClient::restoreConfigFromFlash()
{
    if (!m_driver)
        return;
    const QString text = QStringLiteral("Восстановление конфигурации ИОП...");
    const TaskPtr task = newTask(ClientTask::Command, text, ClientTask::Waits);
    // What follows a restore (the saved mark, the read) is the controller's
    // own change: onCommandCompleted.
    task->open = [this, text]() {
        sendStep(ClientTask::CommandAnswer, text, RD_KONF_REG, [this]() { invokeDriver("restoreConfigFromFlash"); },
                 QStringLiteral("Ошибка восстановления конфигурации"));
    };
    admit(task);
}

// Saved configuration, or a restart already agreed to, needs no question. Without a question
// callback the restart is refused with a log line rather than going ahead unasked.
bool LantrelClient::mayRestartController(const QString &lead, QObject *action)
{
    if (m_configSaved || m_restartAccepted)
        return true;
    if (!m_restartQuestion) {
        emit writeToLog(QStringLiteral("Перезапуск ЦУ-Л отменён: изменения конфигурации ЦУ-Л не сохранены "
                                       "в его энергонезависимой памяти"));
        return false;
    }
    // The question waits in an event loop: the link may go meanwhile.
    const bool agreed = m_restartQuestion(lead);
    // Remembered only while the configuration is still unsaved: if it was saved while the question
    // was open, the next restart passes through m_configSaved anyway.
    m_restartAccepted = agreed && !m_configSaved;
    // Ties the agreement to the action that asked. When that object is destroyed, withdrawRestart
    // clears the agreement, so a later restart asks again.
    if (m_restartAccepted && action)
        m_restartActionWatch = connect(action, &QObject::destroyed, this, &LantrelClient::withdrawRestart);
    return agreed;
}

// Clears the agreement and drops the watch on the action. Disconnecting a connection that was
// never made does nothing in Qt, so it can be called whether or not a watch exists.
void LantrelClient::withdrawRestart()
{
    m_restartAccepted = false;
    disconnect(m_restartActionWatch);
}

// The restart tasks below return from their open without sending anything when this gives false.
bool LantrelClient::restartMayGo()
{
    return askInTask([this]() { return mayRestartController(); }, false);
}

// Waits behind a running task. The question is asked only when the task starts, so it reflects
// whether the configuration is saved at that moment rather than when the command was chosen.
void LantrelClient::rebootController()
{
    if (!m_driver)
        return;
    const TaskPtr task = newTask(ClientTask::Restart, RestartText, ClientTask::Waits);
    task->restartStep = true;
    task->open = [this]() {
        if (restartMayGo())
            sendRestart();
    };
    admit(task);
}

// Used as the last step of several tasks (reboot, defaults, serial number, firmware). It takes
// over whichever task is current in m_task.
void LantrelClient::sendRestart(bool send)
{
    // The agreement was for this restart.
    withdrawRestart();
    // The raw pointer lets the callbacks check later whether this task is still the current one.
    ClientTask *t = m_task.get();
    // From here on the task ends as its restart does.
    t->end = [this, t](ClientTask::Ending ending) {
        // Done, NotDone, NotAdmitted and Unconfirmed report nothing here. Any other ending reports
        // a restart failure, giving the first non-empty of the link error, the task's cause, or
        // the default words. Because this replaces the task's previous end handler, failure
        // signals set by the calling command, such as controllerSerialChanged(false), no longer
        // fire once the restart step begins.
        if (ending == ClientTask::Done || ending == ClientTask::NotDone || ending == ClientTask::NotAdmitted
            || ending == ClientTask::Unconfirmed)
            return;
        emit controllerRestartFailed(!m_lastLinkError.isEmpty() ? m_lastLinkError
                                     : !t->cause.isEmpty()       ? t->cause
                                                                 : QStringLiteral("ЦУ-Л не подтвердил перезапуск"));
    };
    // Left empty when send is false. The step then only waits for the controller to come back
    // without sending a reboot request, as after a firmware update of the controller itself.
    std::function<void()> request;
    if (send)
        request = [this]() { invokeDriver("rebootController"); };
    // How long the controller was waited for, told when it is not seen back.
    QElapsedTimer asked;
    // The timer is copied into the callback together with its start time, so elapsed() measures
    // from the request to the answer.
    asked.start();
    startStep(ClientTask::RestartAnswer, RestartText, 0, request,
              [this, t, send, asked](bool ok) {
                  // An answer arriving after this task has ended or been replaced is ignored.
                  if (m_task.get() != t)
                      return;
                  if (ok) {
                      endTask(m_task, ClientTask::Done);
                      return;
                  }
                  // Both kinds of unconfirmed restart are told in whole seconds, cut down: 12 500
                  // ms gives 12.
                  if (t->restartUnseen || t->restartAnswerUnseen) {
                      const qint64 seconds = asked.elapsed() / 1000;
                      // A set movesTo (connType 0 or above) is filled only by
                      // setControllerDefaults. The controller then comes back at factory
                      // addresses, so the words explain where it went and how to reach the old
                      // address.
                      if (t->movesTo.connType >= 0) {
                          const QString why = t->restartAnswerUnseen
                                                  ? restartAnswerUnseenWords(*t)
                                                  : QStringLiteral("по этому адресу ЦУ-Л не ответил за %1 с после "
                                                                   "команды перезапуска")
                                                        .arg(seconds);
                          // Marks the link loss as already told, since these words explain it.
                          m_linkLossTold = true;
                          endRestartUnconfirmed(m_task, why, factoryAddressWords(*t, why), factoryWayOn(*t));
                          return;
                      }
                      if (t->restartAnswerUnseen) {
                          endRestartUnconfirmed(m_task, restartAnswerUnseenWords(*t));
                          return;
                      }
                      // With send false, nothing was sent: the words say the controller was to
                      // restart on its own after the update and was not seen within the counted
                      // seconds.
                      endRestartUnconfirmed(m_task, send ? restartTakenWords(asked)
                                                         : QStringLiteral("после обновления прошивки ЦУ-Л "
                                                                          "перезапускается сам, но не ответил за %1 с "
                                                                          "после обновления")
                                                               .arg(seconds));
                      return;
                  }
                  // A plain failure. If line polling was stopped for a firmware transfer, the
                  // words add how to resume it, because this failed restart did not bring polling
                  // back.
                  QString words = withCause(*t, QStringLiteral("Ошибка выполнения команды перезапуска ЦУ-Л"));
                  if (m_linePollingStopped)
                      words += QStringLiteral(" Чтение линии остановлено; возобновить его без перезапуска ЦУ-Л "
                                              "можно командой «Включение линии» в строке состояния.");
                  // failureEnding picks the ending from whether a link error is known, so a lost
                  // link and a refusal end differently.
                  endTask(m_task, t->failureEnding(!m_lastLinkError.isEmpty()), words);
              });
}

// Ends the current task as an unconfirmed restart to factory addresses when the new connection
// could not be made. It reads m_task and its movesFrom and movesTo, so a task must be current.
void LantrelClient::endAtFactoryAddresses()
{
    QString unseen = QStringLiteral("подключиться к ЦУ-Л по этому адресу не удалось");
    if (!m_lastLinkError.isEmpty())
        unseen += QStringLiteral(". Причина: %1").arg(m_lastLinkError);
    m_linkLossTold = true;
    // The restart was taken: the controller dropped the link for it.
    endRestartUnconfirmed(m_task, unseen, factoryAddressWords(*m_task, unseen), factoryWayOn(*m_task));
}

// Tells how to reach the controller at its old address if it did not restart. Gives nothing when
// movesFrom is unset (connType below 0). connType 0 is worded as an address with a line address;
// any other type as a port with a line address.
QString LantrelClient::factoryWayOn(const ClientTask &task) const
{
    const ClientConnection &from = task.movesFrom;
    if (from.connType < 0)
        return QString();
    const QString where = from.connType == 0
        ? QStringLiteral("по адресу %1 с линейным адресом %2").arg(from.address).arg(from.lineAddress)
        : QStringLiteral("через порт %1 по линейному адресу %2").arg(from.address).arg(from.lineAddress);
    return QStringLiteral("Если ЦУ-Л не перезапустился, он по-прежнему отвечает %1. Перезапустите его командой "
                          "«Перезапуск ЦУ-Л», подключившись по этому адресу, или выключите и включите его питание.")
        .arg(where);
}

// Builds several lines joined by newlines: what was done and where the controller goes, why the
// restart is unconfirmed, where the new address is offered (for connType 0 adding that the
// computer must share the network), and, when known, the way back to the old address.
QString LantrelClient::factoryAddressWords(const ClientTask &task, const QString &unseen) const
{
    const ClientConnection &to = task.movesTo;
    const QString movesTo = to.connType == 0
        ? QStringLiteral("на адрес %1 с линейным адресом %2").arg(to.address).arg(to.lineAddress)
        : QStringLiteral("на линейный адрес %2 (порт %1)").arg(to.address).arg(to.lineAddress);
    // Whether it took the restart is known only when its answer was seen.
    QStringList words {QStringLiteral("Параметры ЦУ-Л установлены по умолчанию, и %1: при перезапуске он "
                                      "переходит %2.")
                           .arg(task.restartAnswerUnseen ? QStringLiteral("в ЦУ-Л передана команда перезапуска")
                                                         : QStringLiteral("ЦУ-Л принял команду перезапуска"),
                                movesTo)};
    // The caller's reason goes on its own line after the summary.
    words << QStringLiteral("Перезапуск не подтверждён: %1.").arg(unseen);
    words << (to.connType == 0 ? QStringLiteral("Новый адрес предложен в окне подключения. Чтобы подключиться по "
                                                "нему, компьютер должен быть в одной сети с ЦУ-Л.")
                               : QStringLiteral("Новый адрес предложен в окне подключения."));
    const QString wayOn = factoryWayOn(task);
    if (!wayOn.isEmpty())
        words << wayOn;
    return words.join(QLatin1Char('\n'));
}

// The search runs as one task in three parts: the current counts, the search command, then a read
// of the tables.
void LantrelClient::findLineModules()
{
    if (!m_driver)
        return;
    // The controller puts the modules it found into its tables in its working
    // memory, not its flash. Only the module counts its read brings, the
    // same as the controller told before the search, tell that the search
    // changed nothing; otherwise the memory is left unsaved as by a write.
    const auto ran = std::make_shared<bool>(false);
    // commandTask builds the task without admitting it, so its open and end can still be wrapped
    // below before admit.
    const TaskPtr task = commandTask(QStringLiteral("Поиск линейных модулей..."), RD_SETT_SECT, 0, 0,
                                     QStringLiteral("Ошибка выполнения команды поиска линейных модулей"),
                                     [this, ran]() {
                                         *ran = true;
                                         // The controller changed its tables: their counts are known
                                         // again once the read brings them. It keeps its relay
                                         // modules, and what the program knows of their slots stays.
                                         m_picture.forget();
                                         startModulesRead();
                                     },
                                     {});
    ClientTask *t = task.get();
    // Example: counts {3 sensors, 1 io, 0 scp} before and the same after the read mean the search
    // changed nothing and the memory is not marked unflashed; {4, 1, 0} after marks it and tells
    // one new module.
    task->end = [this, t, ran](ClientTask::Ending ending) {
        const bool unchanged = t->countsMeasuredKnown && m_picture.lineKnown()
                               && m_picture.tablesCounts() == t->countsMeasured;
        // A search whose end was never read may have changed the tables all the same.
        if ((*ran && !unchanged) || !t->mayHaveRunWords.isEmpty())
            noteMemoryUnflashed();
        // The status bar ends on what the search found, not on the read after it.
        if (ending == ClientTask::Done && m_picture.lineKnown())
            tellModuleSearchResult(t->countsMeasuredKnown ? &t->countsMeasured : nullptr);
    };
    // Measured against what the controller holds as the search starts: the
    // tables as last read may be older, and without a status since then the
    // counts are read first. Counts that could not be read compare nothing.
    const std::function<void()> send = task->open;
    // Wraps the open that commandTask built. The current counts are fetched first; only when they
    // are current are they stored on the task as the baseline, and the search is sent in either
    // case.
    task->open = [this, t, send]() {
        withCurrentCounts([this, t, send](bool current) {
            if (current)
                measureCounts(*t);
            send();
        });
    };
    admit(task);
}

// Chooses one of four results. With no baseline it gives the total now held. Equal counts mean
// nothing new. When no kind decreased it gives the growth: {2, 1, 0} to {3, 2, 0} gives 5 − 3 = 2
// new. Any kind decreasing, such as {2, 1, 0} to {3, 0, 0}, is told only as a change.
void LantrelClient::tellModuleSearchResult(const ModuleCounts *before)
{
    const ModuleCounts now = m_picture.tablesCounts();
    const int held = now.sensors + now.io + now.scp;
    QString result;
    if (!before) {
        result = QStringLiteral("модулей в ЦУ-Л: %1").arg(held);
    } else if (now == *before) {
        result = QStringLiteral("новых модулей не найдено");
    } else if (now.sensors >= before->sensors && now.io >= before->io && now.scp >= before->scp) {
        result = QStringLiteral("найдено новых модулей: %1").arg(held - (before->sensors + before->io + before->scp));
    } else {
        result = QStringLiteral("число модулей в ЦУ-Л изменилось");
    }
    // The per-kind detail in brackets is added to the log only when there is a baseline and it
    // differs; the status bar gets just the short result.
    const bool changed = before && !(now == *before);
    emit writeToLog(QStringLiteral("Поиск линейных модулей завершён, %1%2")
                        .arg(result, changed ? QStringLiteral(" (%1)").arg(countsChangeWords(*before, now)) : QString()));
    emit taskResult(QStringLiteral("Поиск линейных модулей - %1").arg(result));
}

// Waits behind a running task. The step waits for an EraseAnswer rather than a command code, so
// onCommandCompleted does not answer it.
void LantrelClient::eraseFlash()
{
    if (!m_driver)
        return;
    const QString text = QStringLiteral("Очистка установок во флеш-памяти ЦУ-Л...");
    const TaskPtr task = newTask(ClientTask::Command, text, ClientTask::Waits);
    task->open = [this, text]() {
        sendStep(ClientTask::EraseAnswer, text, 0, [this]() { invokeDriver("eraseFlash"); },
                 QStringLiteral("Ошибка выполнения команды очистки установок в энергонезависимой памяти ЦУ-Л"));
    };
    admit(task);
}

// Asks about the restart first, since setting defaults ends in one. The DefaultsAnswer step is
// answered by onSetDefaultsCompleted.
void LantrelClient::setControllerDefaults()
{
    if (!m_driver)
        return;
    const QString text = QStringLiteral("Восстановление параметров ЦУ-Л по умолчанию...");
    const TaskPtr task = newTask(ClientTask::Command, text, ClientTask::Waits);
    task->restartStep = true;
    task->open = [this, text]() {
        if (!restartMayGo())
            return;
        sendStep(ClientTask::DefaultsAnswer, text, 0, [this]() { invokeDriver("setDefaults"); },
                 QStringLiteral("Ошибка выполнения команды восстановления параметров ЦУ-Л по умолчанию"),
                 [this]() {
                     // The restart takes the controller to its factory addresses;
                     // the serial line stays the same.
                     m_task->movesFrom = m_connection;
                     // movesTo starts as a copy of the current connection, so the connection type
                     // and any field not set below stay the same.
                     ClientConnection &factory = m_task->movesTo;
                     factory = m_connection;
                     // Every connection type takes the factory line address; only connType 0 also
                     // takes the factory IP, while a serial port keeps its address.
                     factory.lineAddress = LantrelDriver::FactoryServerAddress;
                     if (factory.connType == 0)
                         factory.address = QString::fromLatin1(LantrelDriver::FactoryIp);
                     // Announced before the restart step, so the new address can be offered while
                     // the restart is still awaited.
                     emit controllerDefaultsSet(factory);
                     sendRestart();
                 });
    };
    admit(task);
}

// Asks about the restart, sends SET_MOD_DEF with the first address and count, and on success runs
// the restart step in the same task. If the answer is unseen, mayHaveRunWords tells that the
// restart did not follow.
void LantrelClient::setModulesDefaults(ushort first_addr, ushort mod_count)
{
    if (!m_driver)
        return;
    const QString text = QStringLiteral("Восстановление параметров модулей по умолчанию...");
    const TaskPtr task = newTask(ClientTask::Command, text, ClientTask::Waits);
    task->restartStep = true;
    task->open = [this, text, first_addr, mod_count]() {
        if (!restartMayGo())
            return;
        sendStep(ClientTask::CommandAnswer, text, SET_MOD_DEF,
                 [this, first_addr, mod_count]() { invokeCommand(SET_MOD_DEF, first_addr, mod_count); },
                 QStringLiteral("Ошибка выполнения процедуры восстановления параметров модулей к значениям по умолчанию"),
                 [this]() { sendRestart(); });
    };
    admit(task);
}

// A count of 0 is passed for the start address given.
void LantrelClient::setModulesDefaults(ushort first_addr)
{
    setModulesDefaults(first_addr, 0);
}

// Both the start address and the count are passed as 0.
void LantrelClient::setModulesDefaults()
{
    setModulesDefaults(0, 0);
}

// The windows that ask for the next ones wait for their answers a limited
// time: these are refused in words while another task runs, never left to
// start after the window stopped waiting.

void LantrelClient::setAddressingMode(bool send_cmd, bool use_magnet)
{
    // Without a driver, nothing happens, not even the magnet setting.
    if (!m_driver)
        return;
    // Only the magnet-sensor setting is passed to the driver, with no task and no command to the
    // controller.
    if (!send_cmd) {
        invokeDriver("enableUseMagneticSensor", Q_ARG(bool, use_magnet));
        return;
    }
    const QString text = QStringLiteral("Установка режима конфигурирования линии...");
    const TaskPtr task = newTask(ClientTask::Addressing, text, ClientTask::Refused,
                                 QStringLiteral("Режим конфигурирования линии не установлен"));
    // windowWaits lets abandonAwaitedTask stop this task when the waiting window gives up.
    task->windowWaits = true;
    // Its start is told once, when the task that put the line in the mode
    // ends; later starts while the mode is on only log.
    const auto entered = std::make_shared<bool>(false);
    // Done after this task entered the mode emits true. Any ending other than Stopped, while the
    // mode is not on, emits false. Stopped emits nothing, because the window already stopped
    // waiting. Done while the mode was already on emits nothing either.
    task->end = [this, entered](ClientTask::Ending ending) {
        if (*entered && ending == ClientTask::Done)
            emit addressModeStarted(true);
        else if (ending != ClientTask::Stopped && !m_picture.inMode())
            emit addressModeStarted(false);
    };
    task->open = [this, text, use_magnet, entered]() {
        // The magnet setting goes to the driver before the command, so it holds when the mode
        // starts.
        invokeDriver("enableUseMagneticSensor", Q_ARG(bool, use_magnet));
        sendStep(ClientTask::CommandAnswer, text, SET_KONF_SECT, [this]() { invokeCommand(SET_KONF_SECT); },
                 QStringLiteral("Ошибка установки режима конфигурирования линии"), [this, entered]() {
                     *entered = !m_picture.inMode();
                     m_picture.modeStarted();
                     // No status is read in the mode: what the controller
                     // holds now is read as it starts (unless told since the
                     // tables were read or written), so that tables made for
                     // other counts are told before any module gets an
                     // address. Unread, the mode is on all the same; each
                     // deletion in it reads the counts again.
                     withCurrentCounts([this](bool current) {
                         // The notice is given only when the counts just read are current, the
                         // tables shown did not come from a file, and they do not fit those
                         // counts. The task ends Done in every case.
                         if (current && tablesPicture() != TablesPicture::File && !m_picture.countsFit())
                             emit clientNotice(modeOverOtherCountsWords());
                         endTask(m_task, ClientTask::Done);
                     });
                 });
    };
    admit(task);
}

// Puts the counts of the tables the program holds beside the counts the controller reports,
// through countsChangeWords.
QString LantrelClient::modeOverOtherCountsWords() const
{
    return QStringLiteral("В ЦУ-Л изменилось число модулей с тех пор, как программа прочитала или передала его "
                          "конфигурацию (%1). Пока конфигурация не прочитана из ЦУ-Л командой «Прочитать "
                          "конфигурацию», модули не будут удаляться из конфигурации в режиме адресации: модуль "
                          "другого типа не сможет занять адрес, записанный в конфигурации")
        .arg(countsChangeWords(m_picture.tablesCounts(), m_picture.counts()));
}

void LantrelClient::setControllerSerial(ushort prod_year, ushort serial_no, ushort pcb_ver)
{
    if (!m_driver)
        return;
    const QString text = QStringLiteral("Изменение серийного номера ЦУ-Л...");
    // Refused while another task runs, and waited for by its window.
    const TaskPtr task = newTask(ClientTask::Command, text, ClientTask::Refused,
                                 QStringLiteral("Серийный номер ЦУ-Л не изменён"));
    task->windowWaits = true;
    task->restartStep = true;
    // Whoever waits for the answer stops waiting; a window that gave up
    // waits no more.
    task->end = [this](ClientTask::Ending ending) {
        if (ending != ClientTask::Done && ending != ClientTask::Stopped)
            emit controllerSerialChanged(false);
    };
    task->open = [this, text, prod_year, serial_no, pcb_ver]() {
        if (!restartMayGo())
            return;
        sendStep(ClientTask::CommandAnswer, text, SET_CTRL_SERIAL,
                 [this, prod_year, serial_no, pcb_ver]() {
                     invokeDriver("setControllerSerial", Q_ARG(quint16, prod_year), Q_ARG(quint16, serial_no),
                                  Q_ARG(quint16, pcb_ver));
                 },
                 QStringLiteral("Ошибка выполнения команды установки серийного номера ЦУ-Л"),
                 [this]() {
                     // Emitted before sendRestart, because sendRestart replaces the task's end
                     // handler: the serial change is reported as done even if the restart that
                     // follows fails.
                     emit controllerSerialChanged(true);
                     sendRestart();
                     // Sent right after the restart step starts, so the controller's information,
                     // including the new serial, is asked for again.
                     invokeDriver("getControllerInfo");
                 });
    };
    admit(task);
}

// The module's type, serial and address are kept on the task, so the send lambda and the failure
// words read the same values and can see later changes made to the task.
void LantrelClient::setModuleAddressSerial(uchar mod_type, uint serial_no, ushort line_addr, bool set_serial)
{
    if (!m_driver)
        return;
    const QString text = set_serial ? QStringLiteral("Установка серийного номера модуля...")
                                    : QStringLiteral("Установка линейного адреса модуля...");
    const TaskPtr task = newTask(ClientTask::Addressing, text, ClientTask::Refused,
                                 set_serial ? QStringLiteral("Серийный номер модуля не изменён")
                                            : QStringLiteral("Линейный адрес модуля не изменён"));
    task->windowWaits = true;
    task->moduleType = mod_type;
    task->moduleSerial = serial_no;
    task->moduleAddress = line_addr;
    ClientTask *t = task.get();
    // Setting a serial has no end handler here, so moduleAddressChanged is emitted only for
    // address changes.
    if (!set_serial) {
        // Whoever waits for it stops waiting; a window that gave up waits no more.
        task->end = [this, t](ClientTask::Ending ending) {
            // Emits whether the address was set, even when a deletion that follows fails; only
            // Stopped emits nothing.
            if (ending != ClientTask::Stopped)
                emit moduleAddressChanged(t->addressSet);
        };
    }
    task->open = [this, t, text, set_serial]() {
        const auto send = [this, t, set_serial]() {
            invokeDriver("setModuleAddressSerial", Q_ARG(quint8, t->moduleType), Q_ARG(quint32, t->moduleSerial),
                         Q_ARG(quint16, t->moduleAddress), Q_ARG(bool, set_serial));
        };
        // The new serial number is followed by a RESET_SECT step in the same task, so the module
        // restarts with it before the task ends.
        if (set_serial) {
            sendStep(ClientTask::CommandAnswer, text, SET_MOD_SERIAL, send,
                     QStringLiteral("Ошибка выполнения команды установки серийного номера %1 для %2 с линейным адресом %3")
                         .arg(serialNumberToString(t->moduleSerial), moduleNameOr(t->moduleType, QStringLiteral("модуля")))
                         .arg(t->moduleAddress),
                     [this]() {
                         sendStep(ClientTask::CommandAnswer, QStringLiteral("Перезапуск модуля..."), RESET_SECT,
                                  [this]() { invokeCommand(RESET_SECT); },
                                  QStringLiteral("Ошибка выполнения команды перезапуска модуля"));
                     });
            return;
        }
        const auto setAddress = [this, t, text, send]() {
            // Waits for an AddressAnswer, answered by onModuleAddressChanged.
            sendStep(ClientTask::AddressAnswer, text, 0, send, moduleAddressFailure(*t), [this, t]() {
                t->addressSet = true;
                if (!t->deletion) {
                    endTask(m_task, ClientTask::Done);
                    return;
                }
                // The module has the address: the one whose place it takes
                // goes, as decided. The window waits for the write too.
                t->windowWaits = false;
                sendDeletion(*t->deletion);
            });
        };
        // Another kind's module leaves the address to this one: whatever
        // may refuse its deletion comes before the address goes to the line.
        if (t->deletion)
            decideDeletion(nullptr, setAddress);
        else
            setAddress();
    };
    admit(task);
}

// Names the address, the module type (or a general word) and the serial number, read from the
// task; getModuleAddress uses it too.
QString LantrelClient::moduleAddressFailure(const ClientTask &task)
{
    return QStringLiteral("Ошибка выполнения процедуры установки линейного адреса %1 для %2 с серийным номером %3")
        .arg(task.moduleAddress)
        .arg(moduleNameOr(task.moduleType, QStringLiteral("модуля")), serialNumberToString(task.moduleSerial));
}

// connType 0 names the factory IP and line address; any other type names only the line address.
QString LantrelClient::factoryAddressText() const
{
    return m_connection.connType == 0 ? QStringLiteral("по адресу %1 с линейным адресом %2")
                                            .arg(QString::fromLatin1(LantrelDriver::FactoryIp))
                                            .arg(LantrelDriver::FactoryServerAddress)
                                      : QStringLiteral("по линейному адресу %1").arg(LantrelDriver::FactoryServerAddress);
}

// Gives the words for a step whose command was sent but whose result was never confirmed. Answer
// kinds other than CommandAnswer are worded here; CommandAnswer falls through to a wording by
// command code; other kinds give an empty string.
QString LantrelClient::mayHaveRunWords(const ClientTask &task, ClientTask::Answer answer, quint16 code) const
{
    // The command went to the controller, but nothing told whether it was done.
    const QString unseen = QStringLiteral("команда передана в ЦУ-Л, но её выполнение не подтверждено");
    const QString readIt = QStringLiteral("Прочитайте конфигурацию из ЦУ-Л командой «Прочитать конфигурацию»");
    switch (answer) {
    case ClientTask::AddressAnswer: {
        // The tables change only once the address is confirmed.
        QString tables;
        // Model rows are 0-based and line addresses start at 1, so row 2 stands for address 3. A
        // module asked to take address 7 but found at row 2 stayed at address 3 in the tables.
        const QModelIndex stored = m_lineModulesModel->indexOf(task.moduleType, task.moduleSerial);
        if (stored.isValid() && stored.row() + 1 != task.moduleAddress)
            tables = QStringLiteral("в ней модуль остался с адресом %1").arg(stored.row() + 1);
        else if (!stored.isValid())
            tables = QStringLiteral("модуль в неё не добавлен");
        if (task.deletion) {
            // The module that was to leave the address is looked up at that address. A record with
            // deviceType 0 there means the place is empty, so no not-deleted part is added.
            const LineModuleRecord left = m_lineModulesModel->moduleAt(task.deletion->lineAddress);
            if (left.deviceType != 0) {
                const QString name = deviceTypeNames.value(left.deviceType);
                const QString notDeleted = QStringLiteral("модуль %1с серийным номером %2, который должен был "
                                                          "освободить этот адрес, из неё не удалён")
                                               .arg(name.isEmpty() ? QString() : name + QLatin1Char(' '),
                                                    serialNumberToString(left.serialNumber));
                // Both findings are joined into one clause, so the tables are told in a single
                // sentence.
                tables = tables.isEmpty() ? notDeleted : QStringLiteral("%1, а %2").arg(tables, notDeleted);
            }
        }
        return QStringLiteral("Модуль мог получить адрес %1: %2. Конфигурация не изменена%3. Найдите модуль по "
                              "серийному номеру или выполните поиск линейных модулей и, если его адрес изменился, "
                              "установите адрес снова")
            .arg(task.moduleAddress)
            .arg(unseen, tables.isEmpty() ? QString() : QStringLiteral(": ") + tables);
    }
    case ClientTask::DefaultsAnswer:
        return QStringLiteral("Параметры ЦУ-Л могли быть установлены по умолчанию: %1. Тогда после перезапуска ЦУ-Л "
                              "будет отвечать %2. %3, чтобы проверить его параметры")
            .arg(unseen, factoryAddressText(), readIt);
    case ClientTask::EraseAnswer:
        return QStringLiteral("Установки в энергонезависимой памяти ЦУ-Л могли быть очищены: %1. Тогда после "
                              "перезапуска ЦУ-Л возьмёт параметры по умолчанию и будет отвечать %2. Чтобы очистка "
                              "наверняка была выполнена, подключитесь к ЦУ-Л и выполните её снова")
            .arg(unseen, factoryAddressText());
    case ClientTask::LinePollAnswer:
        return QStringLiteral("Чтение линии могло быть остановлено: %1. Возобновить его без перезапуска ЦУ-Л можно "
                              "командой «Включение линии» в строке состояния")
            .arg(unseen);
    case ClientTask::CommandAnswer:
        break;
    default:
        return QString();
    }
    // Reached only for CommandAnswer steps. Readings and firmware steps give nothing, and unknown
    // codes give generic words.
    switch (code) {
    case WR_KONF_REG:
        return QStringLiteral("Конфигурация могла быть сохранена в энергонезависимой памяти ЦУ-Л: %1. Чтобы она "
                              "наверняка была сохранена, подключитесь к ЦУ-Л и выполните команду «Сохранить "
                              "конфигурацию» снова")
            .arg(unseen);
    case RD_KONF_REG:
        return QStringLiteral("Конфигурация ЦУ-Л могла быть восстановлена из его энергонезависимой памяти: %1. %2, "
                              "чтобы увидеть, что он содержит")
            .arg(unseen, readIt);
    case RD_SETT_SECT:
        return QStringLiteral("Поиск мог быть выполнен и изменить таблицы модулей в ЦУ-Л: %1. %2, чтобы увидеть, "
                              "какие модули он содержит")
            .arg(unseen, readIt);
    case MOV_SETT_SECT:
        return QStringLiteral("Параметры могли быть переданы в линейные модули: %1. Чтобы они наверняка были "
                              "переданы, подключитесь к ЦУ-Л и выполните команду «Передать конфигурацию в линию» "
                              "снова")
            .arg(unseen);
    case SET_MOD_DEF:
        return QStringLiteral("Параметры модулей могли быть восстановлены по умолчанию: %1, и перезапуск ЦУ-Л, который "
                              "должен был последовать, не выполнен. Перезапустите ЦУ-Л командой «Перезапуск ЦУ-Л» и "
                              "проверьте параметры модулей в прочитанной конфигурации")
            .arg(unseen);
    case SET_KONF_SECT:
        return QStringLiteral("ЦУ-Л мог перейти в режим конфигурирования линии, в котором он не опрашивает модули: %1. "
                              "Подключитесь к ЦУ-Л и запустите режим адресации снова или перезапустите ЦУ-Л командой "
                              "«Перезапуск ЦУ-Л»")
            .arg(unseen);
    case CMD_ONOF_LIN:
        return QStringLiteral("Состояние линии связи могло измениться: %1. Проверьте состояние линии в строке "
                              "состояния после подключения к ЦУ-Л")
            .arg(unseen);
    case SET_MOD_SERIAL:
        return QStringLiteral("Модуль с линейным адресом %1 мог получить серийный номер %2: %3. Найдите модуль по "
                              "серийному номеру %2: если он найден с адресом %1, серийный номер изменён")
            .arg(task.moduleAddress)
            .arg(serialNumberToString(task.moduleSerial), unseen);
    case SET_CTRL_SERIAL:
        return QStringLiteral("ЦУ-Л мог принять новый серийный номер: %1, и перезапуск ЦУ-Л, который должен был "
                              "последовать, не выполнен. Перезапустите ЦУ-Л командой «Перезапуск ЦУ-Л» и проверьте "
                              "его серийный номер")
            .arg(unseen);
    // Readings change nothing; the firmware window tells what its steps left.
    case RD_SECT_VER:
    case RD_VOLT_SECT:
    case LOAD_PROG:
    case MOVE_PROG:
    case SAVE_PROG:
        return QString();
    default:
        return QStringLiteral("Команда могла быть выполнена: %1. Проверьте её результат после подключения к ЦУ-Л")
            .arg(unseen);
    }
}

// The continuation clears the polling-stopped flag before ending Done. The end callback emits
// lineStateSwitched for every ending, true only for Done.
void LantrelClient::switchLineState()
{
    runCommand(QStringLiteral("Включение/отключение линии связи с модулями..."), CMD_ONOF_LIN, 0, 0,
               QStringLiteral("Ошибка выполнения процедуры переключения состояния линии связи"),
               [this]() {
                   // A line stopped for a firmware transfer is polled again.
                   m_linePollingStopped = false;
                   endTask(m_task, ClientTask::Done);
               },
               [this](ClientTask::Ending ending) { emit lineStateSwitched(ending == ClientTask::Done); });
}

// Refused while another task runs. The window tells link loss itself, and any ending other than
// Done emits firmwareUploaded(false).
void LantrelClient::uploadFirmware(uchar fw_type, QByteArray fw_body)
{
    if (!m_driver)
        return;
    const TaskPtr task = newTask(ClientTask::Firmware, QStringLiteral("Подготовка ЦУ-Л к приему прошивки..."),
                                 ClientTask::Refused, QStringLiteral("Передача файла прошивки в ЦУ-Л не начата"));
    task->restartStep = true;
    // The firmware window tells the loss of the link itself.
    task->windowTellsLinkLoss = true;
    task->end = [this](ClientTask::Ending ending) {
        if (ending != ClientTask::Done)
            emit firmwareUploaded(false);
    };
    ClientTask *t = task.get();
    task->open = [this, t, fw_type, fw_body]() {
        // What an update unpacks afterwards.
        m_firmwareType = fw_type;
        m_firmwareBody = fw_body;
        const quint32 length = quint32(fw_body.size());
        // Blocks of 128 bytes, rounded up: a 300-byte file gives 2 + 1 = 3.
        const quint16 blocks = quint16(fw_body.size() / 128 + ((fw_body.size() % 128) ? 1 : 0));
        sendStep(ClientTask::CommandAnswer, t->text, LOAD_PROG,
                 [this, fw_type, length]() {
                     // The first word carries the firmware type in its high byte and bits 16–23 of
                     // the length in its low byte; the second carries the low 16 bits. Type 1 with
                     // length 0x012345 sends 0x0101 and 0x2345.
                     invokeCommand(LOAD_PROG, quint16((quint16(fw_type) << 8) | ((length >> 16) & 0xFF)),
                                   quint16(length & 0xFFFF));
                 },
                 QStringLiteral("Ошибка подготовки ЦУ-Л к приему прошивки"),
                 [this, t, fw_body, blocks]() {
                     // The chunk step counts the blocks as progress, while the driver sends the
                     // whole body.
                     startStep(ClientTask::ChunkAnswers, QStringLiteral("Передача файла прошивки в ЦУ-Л..."), blocks,
                               [this, fw_body]() { invokeDriver("uploadFirmware", Q_ARG(QByteArray, fw_body)); },
                               [this, t](bool ok) {
                                   if (m_task.get() != t)
                                       return;
                                   if (ok) {
                                       endTask(m_task, ClientTask::Done);
                                       emit firmwareUploaded(true);
                                       return;
                                   }
                                   // Progress is closed as failed before failTask ends the task.
                                   emit taskCompleted(t->total, false);
                                   failTask(m_task, QStringLiteral("Ошибка передачи файла прошивки в ЦУ-Л"));
                               });
                 });
    };
    admit(task);
}

void LantrelClient::updateFirmware()
{
    if (!m_driver)
        return;
    // Types below 3 are treated as the controller's own firmware; that choice sets the text, the
    // progress count and the failure words.
    const bool controller = m_firmwareType < 3;
    const TaskPtr task = newTask(ClientTask::Firmware,
                                 controller ? QStringLiteral("Распаковка прошивки...")
                                            : QStringLiteral("Передача прошивки в модули..."),
                                 ClientTask::Refused, QStringLiteral("Обновление прошивки не начато"));
    task->restartStep = true;
    task->windowTellsLinkLoss = true;
    task->end = [this](ClientTask::Ending ending) {
        if (ending != ClientTask::Done)
            emit firmwareUpdated(false);
    };
    ClientTask *t = task.get();
    task->open = [this, t, controller]() {
        // The update ends in a restart.
        if (!restartMayGo())
            return;
        const quint8 type = m_firmwareType;
        // For modules, the first 34 bytes are not counted and the rest are counted in 256-byte
        // blocks, rounded up: a 1000-byte body gives n = 966, 966 >> 8 = 3, plus 1 for the
        // remainder 198, so 4 blocks. A body of 34 bytes or less gives 0.
        const int n = qMax(0, m_firmwareBody.size() - 34);
        // Counted by the controller's progress; the command's result ends it.
        const quint16 blocks = controller ? 0 : quint16((n >> 8) + ((n & 0xFF) ? 1 : 0));
        // MOVE_PROG is also given as the step's code, so onCommandCompleted's answer for that code
        // is what ends the step.
        startStep(ClientTask::CommandAnswer, t->text, blocks, [this, type]() { invokeCommand(MOVE_PROG, type); },
                  [this, t, type](bool ok) {
                      if (m_task.get() != t)
                          return;
                      if (!ok) {
                          emit taskCompleted(t->total, false);
                          failTask(m_task, type <= 2 ? QStringLiteral("Ошибка распаковки файла прошивки")
                                                     : QStringLiteral("Ошибка передачи прошивки из ЦУ-Л в модули"));
                          return;
                      }
                      // Success goes on to SAVE_PROG in the same task.
                      saveFirmware(type);
                  },
                  MOVE_PROG);
    };
    admit(task);
}

// Continues the current task with SAVE_PROG and on success ends in the restart step.
void LantrelClient::saveFirmware(quint8 type)
{
    ClientTask *t = m_task.get();
    sendStep(ClientTask::CommandAnswer,
             type <= 2 ? QStringLiteral("Обновление прошивки ЦУ-Л...") : QStringLiteral("Обновление прошивки модулей..."),
             SAVE_PROG, [this, type]() { invokeCommand(SAVE_PROG, type); },
             QStringLiteral("Ошибка обновления прошивки"), [this, t, type]() {
                 // The failure handler is dropped once the save has succeeded, so no later ending
                 // reports firmwareUpdated(false); sendRestart then installs its own handler.
                 t->end = nullptr;
                 emit firmwareUpdated(true);
                 emit writeToLog(QStringLiteral("Обновление прошивки успешно завершено"));
                 t->restartAfterUpdate = true;
                 // The controller's own firmware restarts it by itself; the
                 // driver reads whether it did.
                 sendRestart(type != 2);
             });
}

// Sends SET_CMD_DC with no continuation or failure words of its own.
void LantrelClient::startRemoteControl()
{
    runCommand(QStringLiteral("Дистанционный контроль..."), SET_CMD_DC, 0, 0,
               QStringLiteral("Ошибка выполнения команды дистанционного контроля"));
}

// Unsupported module types, and counts out of range, return without a task or a log line.
void LantrelClient::changeArmedState(uchar mod_type, ushort first_idx, ushort mod_count, bool set_on)
{
    if (!m_driver)
        return;
    quint16 code = 0;
    QString text;
    QString failure = QStringLiteral("Ошибка выполнения команды");
    if (mod_type == SECT_MVV) {
        QString which;
        // The label follows the arguments: first_idx 0 gives all, a count of 1 or 2 names that
        // loop, and any other count gives all loops.
        if (first_idx == 0)
            which = QStringLiteral("всех");
        else if (mod_count == 1)
            which = QStringLiteral("шлейф 1");
        else if (mod_count == 2)
            which = QStringLiteral("шлейф 2");
        else
            which = QStringLiteral("все шлейфы");
        code = set_on ? SEQRE_REM_MVV : SEQRE_SET_MVV;
        text = (set_on ? QStringLiteral("Постановка на охрану %1 ПС-Л...")
                       : QStringLiteral("Снятие с охраны %1 ПС-Л...")).arg(which);
        // Only arming a loop has its own failure words, which point at the loop's state; disarming
        // uses the generic ones.
        if (set_on)
            failure = QStringLiteral("Отказ в постановке на охрану шлейфа ПС-Л. Проверьте состояние шлейфа");
    } else if (mod_type == SECT_ACCI || mod_type == SECT_ACC) {
        // Over 250 modules, or a non-zero start with a count of 0, is rejected: first_idx 5 with
        // mod_count 0 returns at once.
        if (mod_count > 250 || (first_idx != 0 && mod_count == 0))
            return;
        const QString which = mod_count == 0 ? QStringLiteral("всех")
                              : mod_count == 1 ? QStringLiteral("одного")
                                               : QStringLiteral("группы");
        code = set_on ? SEQRE_REM_SECT : SEQRE_SET_SECT;
        text = (set_on ? QStringLiteral("Постановка на охрану %1 ВТ-Л...")
                       : QStringLiteral("Снятие с охраны %1 ВТ-Л...")).arg(which);
    } else {
        return;
    }
    runCommand(text, code, first_idx, mod_count, failure);
}

void LantrelClient::changeRelayState(uchar mod_type, ushort first_idx, ushort mod_count, bool set_on)
{
    // A count of 0 never sends anything.
    if (!m_driver || mod_count == 0)
        return;
    quint16 code = 0;
    QString text;
    if (mod_type == SECT_MVV) {
        // At most 25 outputs at a time for this type.
        if (mod_count > 25)
            return;
        const QString which = mod_count == 1 ? QString() : QStringLiteral("группы");
        code = set_on ? SET_COIL_MOVV : CLR_COIL_MOVV;
        text = (set_on ? QStringLiteral("Включение выхода %1 ПС-Л...")
                       : QStringLiteral("Выключение выхода %1 ПС-Л...")).arg(which);
    } else if (mod_type == SECT_MKZ) {
        // Only one module at a time for this type.
        if (mod_count > 1)
            return;
        code = set_on ? ON_OUT_MKZ : OFF_OUT_MKZ;
        text = set_on ? QStringLiteral("Переключение ТЗ-Л в режим «Авто»...")
                      : QStringLiteral("Отключение реле питания выходной линии ТЗ-Л...");
    } else {
        return;
    }
    runCommand(text, code, first_idx, mod_count);
}

void LantrelClient::disableModule(ushort line_addr, ushort mod_count)
{
    // The address and count go to CMD_MOD_OFF as given, with no checks here.
    runCommand(QStringLiteral("Отключение модуля..."), CMD_MOD_OFF, line_addr, mod_count);
}

void LantrelClient::checkModulesSupplyVoltage()
{
    if (!m_driver)
        return;
    const QString text = QStringLiteral("Контроль напряжения питания на входе модулей...");
    // Waits behind a running task. The RD_VOLT_SECT command goes first, and its continuation turns
    // the same task into the read of the voltages, as checkModulesFwVersion does for versions.
    const TaskPtr task = newTask(ClientTask::Command, text, ClientTask::Waits);
    task->open = [this, text]() {
        sendStep(ClientTask::CommandAnswer, text, RD_VOLT_SECT, [this]() { invokeCommand(RD_VOLT_SECT); },
                 QStringLiteral("Ошибка выполнения команды контроля напряжения питания на входе модулей"), [this]() {
                     m_task->noDataset = true;
                     beginRead(QStringLiteral("Чтение напряжения питания на входе модулей..."), 5);
                     invokeDriver("getModulesSupplyVoltage");
                 });
    };
    admit(task);
}

void LantrelClient::clearEvents()
{
    runCommand(QStringLiteral("Очистка памяти событий..."), CMD_CLR_EVENTS, 0, 0);
}

// A windowed search. It ends either through a found answer or through a failed
// onModuleAddressChanged.
void LantrelClient::getModuleAddress(uint serial_no)
{
    if (!m_driver)
        return;
    const QString text = QStringLiteral("Поиск модуля по серийному номеру...");
    const TaskPtr task = newTask(ClientTask::Addressing, text, ClientTask::Refused,
                                 QStringLiteral("Поиск модуля по серийному номеру не начат"));
    task->windowWaits = true;
    // The failure words name the module searched for.
    task->moduleSerial = serial_no;
    // The window is released with false on any ending except Done or Stopped.
    task->end = [this](ClientTask::Ending ending) {
        if (ending != ClientTask::Done && ending != ClientTask::Stopped)
            emit moduleAddressChanged(false);
    };
    ClientTask *t = task.get();
    task->open = [this, t, text, serial_no]() {
        // Ends with the module found (onSensorConfig), or not (onModuleAddressChanged).
        sendStep(ClientTask::FoundAnswer, text, 0,
                 [this, serial_no]() { invokeDriver("getModuleAddress", Q_ARG(quint32, serial_no)); },
                 moduleAddressFailure(*t));
    };
    admit(task);
}

// Asks about the restart first, because only a restart resumes polling.
void LantrelClient::stopLinePolling()
{
    if (!m_driver)
        return;
    const QString text = QStringLiteral("Остановка чтения линии...");
    const TaskPtr task = newTask(ClientTask::Command, text, ClientTask::Refused,
                                 QStringLiteral("Чтение линии не остановлено"));
    // Only a restart gives the line its polling back.
    task->restartStep = true;
    task->windowTellsLinkLoss = true;
    // Done emits nothing here, since the success continuation emits true itself after ending the
    // task.
    task->end = [this](ClientTask::Ending ending) {
        // A stop given up on is told to nobody.
        if (ending != ClientTask::Done && ending != ClientTask::Stopped)
            emit linePollStopped(false);
    };
    task->open = [this, text]() {
        if (!restartMayGo())
            return;
        sendStep(ClientTask::LinePollAnswer, text, 0, [this]() { invokeDriver("stopLinePolling"); },
                 QStringLiteral("Ошибка выполнения процедуры остановки чтения линии"), [this]() {
                     endTask(m_task, ClientTask::Done);
                     emit linePollStopped(true);
                 });
    };
    admit(task);
}

// Acts only while the current task waits for a LinePollAnswer. Ending it as Stopped means its end
// handler reports nothing.
void LantrelClient::cancelLinePollStop()
{
    if (!m_task || !m_task->waitsFor(ClientTask::LinePollAnswer))
        return;
    invokeDriver("cancelLinePollStop");
    endTask(m_task, ClientTask::Stopped);
}

// Acts only on tasks whose window waits. An address change that has moved on to its deletion has
// windowWaits cleared, so it runs on.
void LantrelClient::abandonAwaitedTask()
{
    if (!m_task || !m_task->windowWaits)
        return;
    emit writeToLog(QStringLiteral("Операция «%1» прекращена: ответ ЦУ-Л не получен").arg(runningTaskText()));
    endTask(m_task, ClientTask::Stopped);
}

void LantrelClient::calibrateModules()
{
    // Sends SET_CORR for all modules, with default words on failure.
    runCommand(QStringLiteral("Калибровка значений питающего напряжения модулей..."), SET_CORR, 0, 0);
}

// ---------------------------------------------------------------------------
// Results: a step of the task that waits for it; what the controller now is,
// whoever asked for it.

void LantrelClient::onCommandCompleted(ushort cmd_code, bool success)
{
    // The end counts as unseen only for a failure of the command recorded in m_commandEndUnseen.
    // Reset to -1 on every completion, the mark applies to a single answer.
    const bool endUnseen = !success && m_commandEndUnseen == int(cmd_code);
    m_commandEndUnseen = -1;
    emit writeToLog((success     ? QStringLiteral("Команда %1 успешно выполнена")
                     : endUnseen ? QStringLiteral("Команда %1 передана в ЦУ-Л, но её выполнение не подтверждено")
                                 : QStringLiteral("Команда %1 не выполнена"))
                        .arg(commandKeyName(cmd_code)));
    // The waiting task gets the answer before the follow-ups below. The task's continuation can
    // thus mark the address mode first, and the SET_KONF_SECT case then adds nothing.
    if (taskWaitingFor(ClientTask::CommandAnswer, cmd_code))
        takeAnswer(success);
    // A failed command changes nothing in the program's picture.
    if (!success)
        return;

    switch (cmd_code) {
    case SET_KONF_SECT:
        // Once, and by its task while one waits for it: later starts while
        // the mode is on only log.
        if (!m_picture.inMode()) {
            m_picture.modeStarted();
            emit addressModeStarted(true);
        }
        break;
    case MOV_SETT_SECT:
        // Copies each configured I/O module's loop modes into the line table, stopping at the
        // first empty row (deviceType 0), since the rows are taken as filled from the top.
        for (int row = 0; row < IoModulesConfigModel::RowCount; ++row) {
            const IoModuleRecord io = m_ioModulesModel->moduleAt(quint16(row));
            if (io.deviceType == 0)
                break;
            m_lineModulesModel->setLoopModes(io.lineAddress, io.loop1Mode, io.loop2Mode);
        }
        break;
    case WR_KONF_REG:
        emit writeToLog(QStringLiteral("Сохранение конфигурации ИОП завершено успешно"));
        setConfigSaved();
        break;
    // A restore changes what the controller holds, so the configuration counts as saved and is
    // read again.
    case RD_KONF_REG:
        emit writeToLog(QStringLiteral("Восстановление конфигурации завершено успешно"));
        setConfigSaved();
        rereadAfterControllerChange();
        break;
    default:
        break;
    }
}

void LantrelClient::onSetDefaultsCompleted(bool success)
{
    if (taskWaitingFor(ClientTask::DefaultsAnswer))
        takeAnswer(success);
}

void LantrelClient::onModuleAddressChanged(bool success)
{
    if (taskWaitingFor(ClientTask::AddressAnswer) || (!success && taskWaitingFor(ClientTask::FoundAnswer)))
        takeAnswer(success);
}

// Reads the configuration again after a restart that came after this connection, or after one that
// dropped an unsaved written configuration. Example: a restart reported with the first status
// block, while m_statusBlocks is still 0 and the configuration is saved, triggers nothing.
void LantrelClient::onControllerRebooted()
{
    // A restart told with the first status block came before this
    // connection, whose own read takes it; a later one is read anew, as is
    // one that dropped a written configuration not saved to flash.
    const bool sinceConnected = m_statusBlocks > 0;
    if (!m_configSaved || sinceConnected) {
        setConfigSaved();
        rereadAfterControllerChange();
    }
}
