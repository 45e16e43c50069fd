/*
 * Sets up the application's data folder, its INI settings and rotating log, and the one
 * LantrelClient, then holds the connector dialog and the main window through guarded pointers.
 * startApp creates the main window hidden and shows an application-modal connector dialog, which
 * can show that window or ask for the program to stop. stopApp closes both windows, shuts the
 * client's driver down and quits the event loop unless the session is ending. The globals
 * appTaskManager and sessionEnding link onSessionSaveRequest to that same stop path.
 */
#include "taskmanager.h"

#include "appcontext.h"
#include "appglobals.h"
#include "connectorform.h"
#include "lantrelclient.h"
#include "mainform.h"
#include "textlogger.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QSettings>
#include <QStandardPaths>

// Null until assigned; onSessionSaveRequest checks it, while other code reaches the client through
// it.
TaskManager *appTaskManager = nullptr;
// Never reset once set, so every later stopApp closes a visible main window and leaves the event
// loop running.
bool sessionEnding = false;

// The flag is set before stopping, so stopApp closes the main window instead of quitting the
// application.
void onSessionSaveRequest()
{
    sessionEnding = true;
    if (appTaskManager)
        appTaskManager->stopApp();
}

TaskManager::TaskManager(QObject *parent)
    : QObject(parent)
{
    // mkpath(".") creates every missing level of the GenericDataLocation subfolder in one call.
    appDataPath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                  + QStringLiteral("/Kestu/Lantrel");
    QDir dataDir(appDataPath);
    if (!dataDir.exists())
        dataDir.mkpath(QStringLiteral("."));

    // The settings and log files share this name: an application named Foo gives foo.ini and
    // foo.log in the data folder.
    const QString baseName = QCoreApplication::applicationName().toLower();
    const QString settingsPath = appDataPath + QLatin1Char('/') + baseName + QStringLiteral(".ini");
    const bool firstRun = !QFileInfo::exists(settingsPath);

    appSettings = new QSettings(settingsPath, QSettings::IniFormat, this);
    appSettings->setIniCodec("UTF-8");
    if (firstRun)
        writeFirstRunDefaults();

    appSettings->beginGroup(QStringLiteral("Logging"));
    // The fallbacks equal writeFirstRunDefaults' values (5242880 bytes is 5 MiB, 20 files), so a
    // key missing from an older file behaves like a new install.
    const qint64 logSize = appSettings->value(QStringLiteral("LogSize"), qint64(5242880)).toLongLong();
    const int logCount = appSettings->value(QStringLiteral("LogCount"), 20).toInt();
    const bool logTimestamp = appSettings->value(QStringLiteral("LogTimestamp"), true).toBool();
    const bool timestampMSec = appSettings->value(QStringLiteral("TimestampMSec"), false).toBool();
    appSettings->endGroup();

    auto *log = new TextLogger(baseName + QStringLiteral(".log"), appDataPath, TextLogger::Shift, logSize,
                               logCount, this);
    if (logTimestamp)
        log->setTimeFormat(logTimeFormat(timestampMSec));
    log->setEnabled(true);
    // This object's writeToLog and the client's both feed the same logger, so connector, window
    // and client messages share one file.
    connect(this, &TaskManager::writeToLog, log, qOverload<const QString &>(&TextLogger::write));

    log->write(QStringLiteral("Начало работы приложения. Версия ") + QStringLiteral("1.0.1.776"));
    if (firstRun)
        log->write(QStringLiteral(
            "Файл настроек приложения не обнаружен. Создание нового файла с настройками по умолчанию"));

    m_client = new LantrelClient(this);
    // Registered globally; the destructor clears the registration only if it still points at this
    // client.
    setAppClient(m_client);
    connect(m_client, &LantrelClient::writeToLog, log, qOverload<const QString &>(&TextLogger::write));
}

TaskManager::~TaskManager()
{
    // The override cursor belongs to the application, which outlives us.
    showAppWaitCursor(false);
    if (appClient() == m_client)
        setAppClient(nullptr);
    // Both windows are parentless, so they are deleted by hand; a QPointer already cleared yields
    // null, and deleting null does nothing.
    delete m_connectorForm.data();
    delete m_mainForm.data();
}

QWidget *TaskManager::mainForm() const
{
    return m_mainForm.data();
}

ConnectorForm *TaskManager::connectorForm() const
{
    return m_connectorForm.data();
}

QString TaskManager::logTimeFormat(bool withMilliseconds)
{
    // For example, withMilliseconds gives "05.03.2024 14:07:09.123", and without it the ".zzz"
    // part is dropped.
    return withMilliseconds ? QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz") : QStringLiteral("dd.MM.yyyy hh:mm:ss");
}

void TaskManager::writeFirstRunDefaults()
{
    QSettings &s = *appSettings;
    s.beginGroup(QStringLiteral("Common"));
    s.setValue(QStringLiteral("LastPath"), QString());
    s.setValue(QStringLiteral("FirmwarePath"), QString());
    s.endGroup();
    s.beginGroup(QStringLiteral("Connection"));
    s.setValue(QStringLiteral("Type"), 0);
    s.setValue(QStringLiteral("Host"), QString());
    s.setValue(QStringLiteral("SerialPort"), QString());
    s.setValue(QStringLiteral("LineAddress"), 1);
    s.endGroup();
    s.beginGroup(QStringLiteral("Logging"));
    s.setValue(QStringLiteral("LogSize"), qint64(5242880));
    s.setValue(QStringLiteral("LogCount"), 20);
    s.setValue(QStringLiteral("LogTimestamp"), true);
    s.setValue(QStringLiteral("TimestampMSec"), false);
    s.endGroup();
    s.beginGroup(QStringLiteral("Driver"));
    s.setValue(QStringLiteral("EnableDebugLog"), false);
    s.setValue(QStringLiteral("DebugLogSize"), qint64(26214400));
    s.setValue(QStringLiteral("DebugLogCount"), 40);
    s.setValue(QStringLiteral("DebugTimestamp"), true);
    s.setValue(QStringLiteral("TimestampMSec"), true);
    s.endGroup();
    // Written at once, so the file exists even if the program is killed.
    s.sync();
}

void TaskManager::startApp()
{
    // The main window is created once and stays hidden until the connector emits showMainForm.
    if (!m_mainForm) {
        // The window connects its shutdown, wait cursor and log itself.
        m_mainForm = new MainForm();
    }

    // A second call while the connector is open only brings it to the front.
    if (m_connectorForm) {
        m_connectorForm->raise();
        m_connectorForm->activateWindow();
        return;
    }

    // CustomizeWindowHint with only WindowTitleHint leaves a title bar without the usual window
    // buttons.
    m_connectorForm = new ConnectorForm(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    m_connectorForm->layout()->setSizeConstraint(QLayout::SetFixedSize);
    m_connectorForm->adjustSize();
    // Closing deletes the dialog and clears m_connectorForm, so the next startApp builds a fresh
    // one.
    m_connectorForm->setAttribute(Qt::WA_DeleteOnClose);
    m_connectorForm->setWindowModality(Qt::ApplicationModal);
    connect(m_connectorForm, &ConnectorForm::showMainForm, m_mainForm, &QWidget::show);
    connect(m_connectorForm, &ConnectorForm::closeApp, this, &TaskManager::stopApp);
    connect(m_connectorForm, &ConnectorForm::writeToLog, this, &TaskManager::writeToLog);
    connect(m_connectorForm, &ConnectorForm::showWaitCursor, this, &TaskManager::showWaitCursor);
    m_connectorForm->show();
}

void TaskManager::stopApp()
{
    // Closing the main window below emits its shutdown again.
    if (m_stopping)
        return;
    m_stopping = true;

    if (m_connectorForm)
        m_connectorForm->close();

    // Forgotten first, so that a later run (another save request of the
    // session) never reaches a window that is already gone.
    QPointer<MainForm> form = m_mainForm;
    m_mainForm = nullptr;
    if (form) {
        // The window is checked again after close(), because it may already be destroyed by then.
        if (sessionEnding && form->isVisible())
            form->close();
        if (form)
            form->deleteLater();
    }

    // The driver is shut down only after both windows are dealt with.
    m_client->shutdownDriver(LantrelClient::ProgramEnd);
    emit writeToLog(QStringLiteral("Завершение работы приложения"));
    // Cleared so that a later call, such as another session save request, runs the whole stop
    // sequence again.
    m_stopping = false;

    if (!sessionEnding) {
        // What the shut-down left the window to tell (a restart that did not
        // end the addressing mode) is told before the program ends.
        if (form)
            QCoreApplication::sendPostedEvents(form, QEvent::MetaCall);
        QCoreApplication::quit();
    }
}

void TaskManager::showWaitCursor(bool show_wait)
{
    showAppWaitCursor(show_wait);
}
