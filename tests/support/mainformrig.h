#ifndef MAINFORMRIG_H
#define MAINFORMRIG_H

// Shared set-up of the main window's test programs: the program's task
// manager with a real client, the main window, message boxes and file
// dialogs answered by the test, and the fake line controller on
// 127.0.0.1:502. Header-only: only the window tests link the application.
// mainwindowrig.h and firmwarewindowrig.h build on it.

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHostAddress>
#include <QList>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <functional>
#include <memory>

#include "appglobals.h"
#include "clientconnection.h"
#include "clienttestsupport.h"
#include "fakecontroller.h"
#include "faketcpserver.h"
#include "lantrelclient.h"
#include "lantrelprotocol.h"
#include "mainform.h"
#include "taskmanager.h"
#include "uiseams.h"

namespace MainFormTest {

const int LineAddress = 3;
using ClientTest::LongWaitMs;
const QString BaseTitle = QStringLiteral("Настройка ИОП «Лантрел-А»");
const QString ReadTask = QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л...");

const QStringList AllActions = {
    QStringLiteral("actConnect"), QStringLiteral("actDisconnect"), QStringLiteral("actLoadConfig"),
    QStringLiteral("actSaveConfig"), QStringLiteral("actExit"), QStringLiteral("actGetConfig"),
    QStringLiteral("actSetConfig"), QStringLiteral("actUploadConfigToLine"), QStringLiteral("actSaveFlash"),
    QStringLiteral("actRebootController"), QStringLiteral("actFirmwareUpdate"), QStringLiteral("actReadFlash"),
    QStringLiteral("actSetDefaults"), QStringLiteral("actSetModuleDefaults"), QStringLiteral("actChangeSerial"),
    QStringLiteral("actShowStateViewer"), QStringLiteral("actShowSamplesViewer"),
    QStringLiteral("actAboutProgram"), QStringLiteral("actAboutQt")};

struct Question
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

// Message boxes answered from a queue (No when it is empty) and recorded;
// a box without Yes gets its Ok.
struct Boxes
{
    QList<Question> asked;
    QList<QMessageBox::StandardButton> answers;
    // Runs while a box is open, before it is answered.
    std::function<void()> whileOpen;

    void install()
    {
        UiSeams::setMessageBoxHandler([this](QWidget *, QMessageBox::Icon icon, const QString &title,
                                             const QString &text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton def) {
            asked.append({icon, title, text, buttons, def});
            if (whileOpen)
                whileOpen();
            if (!(buttons & QMessageBox::Yes))
                return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton;
            return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
        });
    }

    QStringList texts() const
    {
        QStringList said;
        for (const Question &q : asked)
            said << q.text;
        return said;
    }
};

struct FileDialogCall
{
    QString caption;
    QString dir;
    QString filter;
    QFileDialog::Options options;
};

// Names, Russian texts and meta-types, once per test program.
inline void initApp()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestu"));
    QCoreApplication::setApplicationName(QStringLiteral("LantrelProg"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.1.776"));
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    LantrelProtocol::registerMetaTypes();
    qRegisterMetaType<ClientConnection>();
}

inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline QProgressDialog *visibleProgress()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *d = qobject_cast<QProgressDialog *>(w))
            if (d->isVisible())
                return d;
    return nullptr;
}

inline LantrelProtocol::Status_Line_t lineStatus(int state)
{
    LantrelProtocol::Status_Line_t s;
    s.Flags = 1;
    s.State = quint8(state);
    return s;
}

inline ClientConnection tcpConnection(const QString &address = QStringLiteral("127.0.0.1"), int line = LineAddress)
{
    ClientConnection c;
    c.connType = 0;
    c.address = address;
    c.lineAddress = line;
    return c;
}

// The fake controller at line address 3 on 127.0.0.1:502.
struct FakeLine
{
    FakeController fake;
    FakeTcpServer server{&fake};
    bool listening = false;

    FakeLine()
    {
        fake.loadGeneratedConfiguration(LineAddress, QHostAddress(QStringLiteral("127.0.0.1")));
        listening = server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 502);
    }

    // Requests that read a configuration table (each a step of a read).
    int configurationReads() const { return ClientTest::configurationReads(fake.requestLog()); }

    // The module tables and the line settings as the controller's memory
    // holds them.
    QByteArray moduleTables() const
    {
        QByteArray tables;
        for (int file : {8, 10, 15, 20})
            tables += fake.fileBytes(file);
        return tables;
    }

    // Waits until the controller has answered `count` status blocks (the
    // monitoring cycle's, which tell a change of the module counts) from
    // place `from` of its log on: whatever the first one starts has started.
    bool waitStatusBlocksFrom(int from, int count = 2, int timeoutMs = LongWaitMs)
    {
        return QTest::qWaitFor([&]() { return ClientTest::statusBlocksFrom(fake, from) >= count; }, timeoutMs);
    }
};

// The test object's part: a test class derives from QObject and this, and
// calls initApp, initRig and cleanupRig from initTestCase, init and cleanup.
class MainFormRig
{
protected:
    void initRig()
    {
        sessionEnding = false;
        m_manager.reset(new TaskManager);
        appTaskManager = m_manager.get();
        for (const char *key : {"MainForm", "Common/LastPath", "Common/EnableChangeSerial", "Driver"})
            appSettings->remove(QString::fromLatin1(key));
        appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), true);

        m_boxes = Boxes();
        m_boxes.install();
        m_openCalls.clear();
        m_saveCalls.clear();
        m_openAnswer.clear();
        m_saveAnswer.clear();
        UiSeams::setOpenFileHandler([this](QWidget *, const QString &caption, const QString &dir,
                                           const QString &filter, QFileDialog::Options options) {
            m_openCalls.append({caption, dir, filter, options});
            return m_openAnswer;
        });
        UiSeams::setSaveFileHandler([this](QWidget *, const QString &caption, const QString &dir,
                                           const QString &filter, QFileDialog::Options options) {
            m_saveCalls.append({caption, dir, filter, options});
            return m_saveAnswer;
        });
    }

    void cleanupRig()
    {
        m_form.reset();
        if (m_manager)
            m_manager->client()->shutdownDriver();
        settle();
        appTaskManager = nullptr;
        m_manager.reset();
        UiSeams::setMessageBoxHandler(nullptr);
        UiSeams::setOpenFileHandler(nullptr);
        UiSeams::setSaveFileHandler(nullptr);
        sessionEnding = false;
        settle();
    }

    MainForm *makeForm()
    {
        m_form.reset(new MainForm);
        // Ending the program here would end every later event loop of the test.
        QObject::disconnect(m_form.get(), &MainForm::shutdown, appTaskManager, &TaskManager::stopApp);
        return m_form.get();
    }

    QAction *act(const QString &name) const { return m_form->findChild<QAction *>(name); }

    QStringList enabledActions() const
    {
        QStringList names;
        for (const QString &name : AllActions) {
            QAction *a = act(name);
            if (a && a->isEnabled() && a->isVisible())
                names << name.mid(3);
        }
        return names;
    }

    // Connects as the connection dialog does, up to the controller's
    // identity: the window's read on connecting is about to start.
    bool linkToFake(const FakeLine &line)
    {
        return line.listening && linkTo(0, QStringLiteral("127.0.0.1"));
    }

    // The same over `connType` (1: RS-485, `address` a port) to the
    // controller at line address 3.
    bool linkTo(int connType, const QString &address)
    {
        QSignalSpy up(m_manager->client(), &LantrelClient::deviceConnected);
        m_manager->client()->connectToDevice(uint(connType), address, LineAddress);
        return up.wait(LongWaitMs);
    }

    // Connects as the connection dialog does; the window reads the
    // configuration on the connect, and this waits for the read's end.
    bool connectTo(int connType, const QString &address)
    {
        QSignalSpy read(m_manager->client(), &LantrelClient::datasetChanged);
        if (!linkTo(connType, address))
            return false;
        if (read.isEmpty() && !read.wait(LongWaitMs))
            return false;
        settle();
        return true;
    }

    bool connectToFake(const FakeLine &line)
    {
        return line.listening && connectTo(0, QStringLiteral("127.0.0.1"));
    }

    // Connects to a slow controller (every answer 25 ms late): true while
    // the connection's first read runs, its models filling.
    bool connectDuringSlowFirstRead(FakeLine &line)
    {
        line.fake.setResponseDelay(25);
        LantrelClient *client = m_manager->client();
        QSignalSpy up(client, &LantrelClient::deviceConnected);
        client->connectToDevice(0, QStringLiteral("127.0.0.1"), LineAddress);
        return up.wait(LongWaitMs) && QTest::qWaitFor([&line]() { return line.configurationReads() >= 10; }, LongWaitMs)
               && client->readingConfiguration();
    }

    // "Передать конфигурацию" as the user gives it, to the end of the write
    // and of whatever follows it; true when it came about.
    bool writeToController()
    {
        QSignalSpy written(m_manager->client(), &LantrelClient::writeFinished);
        act(QStringLiteral("actSetConfig"))->trigger();
        return (written.count() > 0 || written.wait(LongWaitMs)) && QTest::qWaitFor([this]() { return idle(); }, LongWaitMs);
    }

    // "Поиск модулей" on the line modules page, to the end of the read of the
    // module tables that follows it.
    bool findModules()
    {
        QSignalSpy read(m_manager->client(), &LantrelClient::datasetChanged);
        if (!clickPageButton("btnFindModules"))
            return false;
        return (read.count() > 0 || read.wait(LongWaitMs)) && QTest::qWaitFor([this]() { return idle(); }, LongWaitMs);
    }

    // "Очистка конфигурации" answered "Да", to the end of the flash save
    // that follows the clearing.
    bool clearModules()
    {
        QSignalSpy cleared(m_manager->client(), &LantrelClient::writeFinished);
        m_boxes.answers.prepend(QMessageBox::Yes);
        return clickPageButton("btnClearModules") && (cleared.count() > 0 || cleared.wait(LongWaitMs))
               && QTest::qWaitFor([this]() { return idle() && m_manager->client()->configSaved(); }, LongWaitMs);
    }

    // Leaves the controller's memory holding what its flash does not, as
    // `how` says: "written" (the whole configuration), "searched" (a module
    // search finds a module on the line that the tables lack), "cleared,
    // searched" (the module configuration cleared, which saves it to flash,
    // then a module search finds the modules on the line again). True when
    // the steps came to their end; the client's mark is the test's to check.
    bool leaveMemoryUnflashed(FakeController &fake, const QString &how)
    {
        if (how == QLatin1String("written"))
            return writeToController();
        if (how == QLatin1String("cleared, searched") && !clearModules())
            return false;
        // Line address 480 is free in the generated configuration.
        fake.addLineModule({0x54321, 480, LantrelProtocol::SECT_ACC});
        return findModules();
    }

    // actLoadConfig is enabled exactly while no client task runs.
    bool idle() const { return act(QStringLiteral("actLoadConfig"))->isEnabled() && !visibleProgress(); }

    void waitIdle(int timeoutMs = LongWaitMs) { QTRY_VERIFY_WITH_TIMEOUT(idle(), timeoutMs); }

    // The window shown and connected to the fake, its first read over and
    // no task running; null when that did not come about.
    MainForm *showConnected(FakeLine &line)
    {
        MainForm *form = makeForm();
        form->show();
        if (!connectToFake(line) || !QTest::qWaitFor([this]() { return idle(); }, LongWaitMs))
            return nullptr;
        return form;
    }

    bool clickPageButton(const char *name)
    {
        auto *button = m_form->findChild<QPushButton *>(QString::fromLatin1(name));
        if (!button || !button->isEnabled())
            return false;
        button->click();
        return true;
    }

    std::unique_ptr<TaskManager> m_manager;
    std::unique_ptr<MainForm> m_form;
    Boxes m_boxes;
    QList<FileDialogCall> m_openCalls;
    QList<FileDialogCall> m_saveCalls;
    QString m_openAnswer;
    QString m_saveAnswer;
};

} // namespace MainFormTest

#endif // MAINFORMRIG_H
