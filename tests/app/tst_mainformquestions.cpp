// Main window: the questions before restart, disconnect, reading, loading,
// closing and the controller commands, by what is at stake.

#include "appglobals.h"
#include "controllerconfigmodel.h"
#include "iomodulesconfigmodel.h"
#include "mainformrig.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPointer>
#include <QTimer>
#include <QtTest>

using namespace LantrelProtocol;
using namespace MainFormTest;

namespace {

// Before disconnecting or closing while the controller's memory holds a
// written configuration its flash does not.
QString unflashedQuestion(const QString &question)
{
    // Builds the exact warning that disconnect and close show when the controller's memory holds a
    // written configuration its flash does not; the caller's own question goes into the last
    // paragraph through %1. The tests compare the whole text for equality, so this helper and the
    // form must match to the character. The restart question uses a different text
    // (unflashedReboot below), because it also speaks of address conflicts.
    return QStringLiteral("<p><b>Внимание!</b> Изменения конфигурации ЦУ-Л не сохранены в его "
                          "энергонезависимой памяти: не выполнена команда «Сохранить конфигурацию».</p>"
                          "<p>При следующем перезапуске ЦУ-Л загрузит из энергонезависимой памяти прежнюю "
                          "конфигурацию, и все несохраненные изменения будут отменены. Чтобы сохранить их, ответьте "
                          "«Нет» и выполните команду «Сохранить конфигурацию».</p>"
                          "<p>%1</p>")
        .arg(question);
}

} // namespace

// Pairs QObject, which the QtTest slots need, with MainFormRig, which supplies the form, the fake
// controller line and m_boxes. The tests read the boxes that were raised from m_boxes.asked and
// feed the answers to give through m_boxes.answers.
class TestMainFormQuestions : public QObject, public MainFormRig
{
    Q_OBJECT

private slots:
    // initApp runs once for the whole class, while initRig and cleanupRig run around every test
    // function and every data row, so each row starts from a fresh form and client.
    void initTestCase() { initApp(); }
    void init() { initRig(); }
    void cleanup() { cleanupRig(); }

    void offlineQuestions_data();
    void offlineQuestions();
    void onlineQuestions_data();
    void onlineQuestions();
    void unsavedEditsQuestions_data();
    void unsavedEditsQuestions();
    void closeDuringWrite();
    void closeAsksEveryQuestion();
    void cutWriteStaysUnflashed();
    void commandQuestions_data();
    void commandQuestions();
    void commandQuestionOutlivesTheLink_data();
    void commandQuestionOutlivesTheLink();
    void changeQuestionOutlivesTheLink_data();
    void changeQuestionOutlivesTheLink();
    void questionsOnlyAtStake_data();
    void questionsOnlyAtStake();
    void questionsSayWhatYesDoes_data();
    void questionsSayWhatYesDoes();
};

// Questions before restart, disconnect and closing, by the client's marks.
// Offline only the line-module mark can be set; the flash mark needs a
// controller (onlineQuestions).
void TestMainFormQuestions::offlineQuestions_data()
{
    // Offline, only the line-module mark can differ between rows; icon is stored as int so that
    // QTest can fetch it from the data table.
    QTest::addColumn<bool>("lineModulesChanged");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("closeQuestion");
    // With nothing at stake, closing still asks, but with the plain Question icon and a short
    // text; a changed line-module set switches to the Warning icon and an HTML text.
    QTest::newRow("clean") << false << int(QMessageBox::Question) << "Завершить работу приложения?";
    QTest::newRow("line modules changed")
        << true << int(QMessageBox::Warning)
        << "<p><b>Внимание!</b> Конфигурация линейных модулей была изменена, но не сохранена в ЦУ-Л.</p>"
           "<p>Вы действительно желаете завершить работу приложения?</p>";
}

void TestMainFormQuestions::offlineQuestions()
{
    QFETCH(bool, lineModulesChanged);
    QFETCH(int, icon);
    QFETCH(QString, closeQuestion);

    // The form is shown but never connected, so the client has no driver and the flash mark stays
    // at its initial value.
    MainForm *form = makeForm();
    form->show();
    LantrelClient *client = m_manager->client();
    if (lineModulesChanged) {
        quint16 idx = 0;
        // Adding a module to the client sets the line-module mark, which the comparison below
        // confirms; idx only receives the output index and is not used.
        client->addModule(SECT_ACC, 0x12345, 7, idx);
    }
    QCOMPARE(client->lineModulesChanged(), lineModulesChanged);

    QSignalSpy shutdown(form, &MainForm::shutdown);
    // One No answer: the close is refused after exactly one question, whichever row runs, with
    // Yes|No buttons and No as the default.
    m_boxes.answers = {QMessageBox::No};
    QVERIFY(!form->close());
    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(int(m_boxes.asked.at(0).icon), icon);
    QCOMPARE(m_boxes.asked.at(0).text, closeQuestion);
    QCOMPARE(m_boxes.asked.at(0).title, BaseTitle);
    QCOMPARE(m_boxes.asked.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(m_boxes.asked.at(0).defaultButton, QMessageBox::No);
    QVERIFY(form->isVisible());
    QCOMPARE(shutdown.count(), 0);
    // A refused close must not write the window geometry into the settings.
    QVERIFY(!appSettings->contains(QStringLiteral("MainForm/Geometry")));

    // Yes to each: the line modules, then their unsent edits.
    m_boxes.asked.clear();
    // Two Yes answers are queued because the changed row asks twice; in the clean row the second
    // answer is left over and only one box is counted.
    m_boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    QVERIFY(form->close());
    QCOMPARE(m_boxes.asked.size(), lineModulesChanged ? 2 : 1);
    QCOMPARE(shutdown.count(), 1);
}

void TestMainFormQuestions::onlineQuestions_data()
{
    // What left the controller's memory unsaved to its flash (as
    // MainFormRig::leaveMemoryUnflashed names it); "saved" for nothing.
    QTest::addColumn<QString>("memory");
    // When true, a module is added after connecting, so the line-module mark is raised on top of
    // whatever memory set up.
    QTest::addColumn<bool>("lineModulesChanged");
    QTest::addColumn<QString>("rebootQuestion");
    QTest::addColumn<QString>("disconnectQuestion");
    QTest::addColumn<QString>("closeQuestion");

    const QString lineReboot = QStringLiteral(
        "<p><b>Внимание!</b> Конфигурация линейных модулей была изменена.</p>"
        "<p>Перед перезапуском необходимо сохранить конфигурацию в ЦУ-Л.<br/>"
        "В противном случае после перезапуска устройства возможен конфликт конфигураций.</p>"
        "<p>Продолжить процедуру перезапуска ЦУ-Л?</p>");
    const QString lineDisconnect = QStringLiteral(
        "<p><b>Внимание!</b> Конфигурация линейных модулей была изменена, но не сохранена в ЦУ-Л.</p>"
        "<p>Вы действительно желаете завершить подключение к ЦУ-Л?</p>");
    const QString lineClose = QStringLiteral(
        "<p><b>Внимание!</b> Конфигурация линейных модулей была изменена, но не сохранена в ЦУ-Л.</p>"
        "<p>Вы действительно желаете завершить работу приложения?</p>");

    // An empty string in a question column means no box may appear for that action; closing still
    // asks its plain question.
    QTest::newRow("saved") << "saved" << false << QString() << QString()
                           << QStringLiteral("Завершить работу приложения?");
    // The restart text differs from unflashedQuestion: it warns that the old configuration's
    // module addresses may not match the line, and it asks whether to continue the restart.
    const QString unflashedReboot = QStringLiteral(
        "<p><b>Внимание!</b> Изменения конфигурации ЦУ-Л не сохранены в его "
        "энергонезависимой памяти: не выполнена команда «Сохранить конфигурацию».</p>"
        "<p>После перезапуска ЦУ-Л загрузит из энергонезависимой памяти прежнюю "
        "конфигурацию, и все несохраненные изменения будут отменены. Адреса модулей в ней "
        "могут не совпасть с адресами модулей на линии (конфликт адресов).</p>"
        "<p>Продолжить процедуру перезапуска ЦУ-Л?</p>");
    const QString unflashedDisconnect =
        unflashedQuestion(QStringLiteral("Вы действительно желаете завершить подключение к ЦУ-Л?"));
    const QString unflashedClose =
        unflashedQuestion(QStringLiteral("Вы действительно желаете завершить работу приложения?"));
    // "written", "searched" and "cleared, searched" are passed unchanged to leaveMemoryUnflashed,
    // which leaves the controller's memory differing from its flash in that way.
    QTest::newRow("not in flash") << "written" << false << unflashedReboot << unflashedDisconnect << unflashedClose;
    // The controller put the modules it found into its tables in its memory alone.
    QTest::newRow("module search, not in flash")
        << "searched" << false << unflashedReboot << unflashedDisconnect << unflashedClose;
    QTest::newRow("clearing and module search, not in flash")
        << "cleared, searched" << false << unflashedReboot << unflashedDisconnect << unflashedClose;
    QTest::newRow("line modules changed") << "saved" << true << lineReboot << lineDisconnect << lineClose;
    // One restart question says both.
    QString bothReboot = lineReboot;
    // lastIndexOf finds the start of the final question paragraph, so the flash paragraph is
    // inserted just before it. The combined text then reads: line-module warning, save advice,
    // flash paragraph, question.
    bothReboot.insert(bothReboot.lastIndexOf(QLatin1String("<p>")),
                      QStringLiteral("<p>Изменения конфигурации ЦУ-Л не сохранены в его энергонезависимой "
                                     "памяти: не выполнена команда «Сохранить конфигурацию». При перезапуске ЦУ-Л "
                                     "они будут потеряны.</p>"));
    // When both marks are set, only the restart question mentions the flash; disconnect and close
    // use the line-module texts alone.
    QTest::newRow("both: line modules win") << "written" << true << bothReboot << lineDisconnect << lineClose;
}

void TestMainFormQuestions::onlineQuestions()
{
    QFETCH(QString, memory);
    QFETCH(bool, lineModulesChanged);
    QFETCH(QString, rebootQuestion);
    QFETCH(QString, disconnectQuestion);
    QFETCH(QString, closeQuestion);

    FakeLine line;
    MainForm *form = showConnected(line);
    QVERIFY(form);
    LantrelClient *client = m_manager->client();

    // Only the "saved" row skips leaveMemoryUnflashed; every other memory value must leave
    // configSaved false, as checked below.
    const bool unsaved = memory != QLatin1String("saved");
    if (unsaved)
        QVERIFY(leaveMemoryUnflashed(line.fake, memory));
    if (lineModulesChanged) {
        quint16 idx = 0;
        client->addModule(SECT_ACC, 0x54321, 480, idx);
    }
    QCOMPARE(client->configSaved(), !unsaved);
    // The fake's module tables are captured so that later checks can prove the No answers changed
    // nothing on the controller.
    const QByteArray heldTables = line.moduleTables();
    QCOMPARE(client->lineModulesChanged(), lineModulesChanged);

    // Every question answered No: nothing happens.
    QSignalSpy tasks(client, &LantrelClient::taskStarted);
    QSignalSpy shutdown(form, &MainForm::shutdown);
    m_boxes.asked.clear();
    // An empty text means no box may be raised. Otherwise exactly one box must carry the text, the
    // icon and No as its default. The list is cleared so that the next action counts from zero.
    auto expectQuestion = [this](const QString &text, QMessageBox::Icon icon) {
        if (text.isEmpty()) {
            QCOMPARE(m_boxes.asked.size(), 0);
            return;
        }
        QCOMPARE(m_boxes.asked.size(), 1);
        QCOMPARE(m_boxes.asked.at(0).text, text);
        QCOMPARE(m_boxes.asked.at(0).icon, icon);
        QCOMPARE(m_boxes.asked.at(0).defaultButton, QMessageBox::No);
        m_boxes.asked.clear();
    };

    // Restart and disconnect are triggered only when a question is expected; in the "saved" row
    // they would go ahead at once and restart or drop the link before the close check.
    if (!rebootQuestion.isEmpty()) {
        act(QStringLiteral("actRebootController"))->trigger();
        expectQuestion(rebootQuestion, QMessageBox::Warning);
        // QCOMPARE inside the lambda returns from the lambda only, so a failure there is caught
        // here and ends the test function.
        if (QTest::currentTestFailed())
            return;
    }
    if (!disconnectQuestion.isEmpty()) {
        act(QStringLiteral("actDisconnect"))->trigger();
        expectQuestion(disconnectQuestion, QMessageBox::Warning);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(!form->close());
    // Only the HTML close texts (those starting with "<p>") are warnings; the plain close question
    // uses the Question icon.
    expectQuestion(closeQuestion, closeQuestion.startsWith(QLatin1String("<p>")) ? QMessageBox::Warning
                                                                                   : QMessageBox::Question);
    // After the queued events are handled, the No answers must have started no task, kept the
    // driver and the shutdown signal silent, and left the module tables as they were.
    settle();
    QCOMPARE(tasks.count(), 0);
    QVERIFY(client->hasDriver());
    QCOMPARE(shutdown.count(), 0);
    QCOMPARE(line.moduleTables(), heldTables);

    // Yes to the restart (or no question at all) restarts the controller.
    m_boxes.answers = {QMessageBox::Yes};
    // With Yes queued, the restart goes ahead. In the "saved" row expectQuestion with an empty
    // text checks that no box was raised at all, and the first started task must be the restart.
    act(QStringLiteral("actRebootController"))->trigger();
    expectQuestion(rebootQuestion, QMessageBox::Warning);
    QTRY_VERIFY_WITH_TIMEOUT(tasks.count() > 0, LongWaitMs);
    QCOMPARE(tasks.at(0).at(0).toString(), QStringLiteral("Перезапуск ЦУ-Л..."));
}

// Reading, loading and closing drop the models' edits; they ask first when
// some were neither written to the controller nor saved to a file.
void TestMainFormQuestions::unsavedEditsQuestions_data()
{
    QTest::addColumn<bool>("edited");
    // "" leaves the edit unsaved; "file" saves it through the save action; "controller" writes it
    // with actSetConfig.
    QTest::addColumn<QString>("saving");   // "", "file" or "controller"
    QTest::addColumn<QString>("action");   // "read", "load" or "close"
    QTest::addColumn<bool>("asked");
    QTest::newRow("nothing edited, read") << false << "" << "read" << false;
    QTest::newRow("nothing edited, load") << false << "" << "load" << false;
    QTest::newRow("edited, read") << true << "" << "read" << true;
    QTest::newRow("edited, load") << true << "" << "load" << true;
    QTest::newRow("edited, close") << true << "" << "close" << true;
    QTest::newRow("edited and saved to a file, read") << true << "file" << "read" << false;
    QTest::newRow("edited and saved to a file, close") << true << "file" << "close" << false;
    QTest::newRow("edited and written, load") << true << "controller" << "load" << false;
}

void TestMainFormQuestions::unsavedEditsQuestions()
{
    QFETCH(bool, edited);
    QFETCH(QString, saving);
    QFETCH(QString, action);
    QFETCH(bool, asked);

    FakeLine line;
    MainForm *form = showConnected(line);
    QVERIFY(form);
    LantrelClient *client = m_manager->client();
    ControllerConfigModel *settings = client->controllerConfigModel();
    // The new value always differs from the current one: TSign 7 becomes 8, and any other value
    // becomes 7, so setData is a real edit.
    const quint8 edit = settings->deviceConfig.TSign == 7 ? 8 : 7;
    if (edited)
        settings->setData(ControllerConfigModel::TSignParam, edit, Qt::EditRole);
    QTemporaryDir dir;
    if (saving == QLatin1String("file")) {
        // m_saveAnswer gives the save action its target path; the file must exist afterwards,
        // which proves the save ran.
        m_saveAnswer = dir.filePath(QStringLiteral("site.xml"));
        act(QStringLiteral("actSaveConfig"))->trigger();
        QVERIFY(QFile::exists(m_saveAnswer));
    } else if (saving == QLatin1String("controller")) {
        QSignalSpy written(client, &LantrelClient::writeFinished);
        act(QStringLiteral("actSetConfig"))->trigger();
        // The write to the controller must finish before the action under test, so that the edit
        // counts as sent.
        QVERIFY(written.wait(LongWaitMs));
    }
    waitIdle();
    // This is a precondition check: the unsaved-edits state set up above must already match
    // whether a question is expected.
    QCOMPARE(client->hasUnsavedEdits(), asked);

    // Maps the action column to the UI: read and load go through their actions, and anything else
    // closes the form.
    auto trigger = [&] {
        if (action == QLatin1String("read"))
            act(QStringLiteral("actGetConfig"))->trigger();
        else if (action == QLatin1String("load"))
            act(QStringLiteral("actLoadConfig"))->trigger();
        else
            form->close();
    };
    // No keeps the edits and does nothing else.
    QSignalSpy tasks(client, &LantrelClient::taskStarted);
    m_boxes.asked.clear();
    m_boxes.answers = {QMessageBox::No};
    trigger();
    settle();
    // Only a box that starts with the unsaved-edits warning counts. In the file-saved close row
    // the plain close question may still appear, and it must not count as this question.
    const bool question = !m_boxes.asked.isEmpty()
                          && m_boxes.asked.at(0).text.startsWith(QStringLiteral(
                              "<p><b>Внимание!</b> Изменения конфигурации не переданы в ЦУ-Л и не сохранены в файл.</p>"));
    QCOMPARE(question, asked);
    if (asked) {
        QCOMPARE(m_boxes.asked.size(), 1);
        QCOMPARE(m_boxes.asked.at(0).icon, QMessageBox::Warning);
        QCOMPARE(m_boxes.asked.at(0).defaultButton, QMessageBox::No);
        // After No: no task started, no open-file dialog requested, the form still visible, and
        // the edited TSign value and the unsaved-edits mark kept.
        QCOMPARE(tasks.count(), 0);
        QVERIFY(m_openCalls.isEmpty());
        QVERIFY(form->isVisible());
        QCOMPARE(settings->deviceConfig.TSign, edit);
        QVERIFY(client->hasUnsavedEdits());
        // Yes goes on.
        m_boxes.answers = {QMessageBox::Yes};
        // The same action is repeated with Yes, so in asked rows the checks below see it go ahead;
        // in the other rows the first trigger already went ahead.
        trigger();
    }
    // A read shows itself as a started task, and a load as exactly one open-file request; a close
    // is only checked through the questions above.
    if (action == QLatin1String("read"))
        QTRY_VERIFY_WITH_TIMEOUT(tasks.count() > 0, LongWaitMs);
    else if (action == QLatin1String("load"))
        QCOMPARE(m_openCalls.size(), 1);
    // Waiting for idle keeps a running read from spilling into cleanup.
    waitIdle();
}

// Closing while a write runs names it; "Нет" lets it finish whole.
void TestMainFormQuestions::closeDuringWrite()
{
    FakeLine line;
    MainForm *form = showConnected(line);
    QVERIFY(form);
    LantrelClient *client = m_manager->client();

    QSignalSpy written(client, &LantrelClient::writeFinished);
    QSignalSpy errors(client, &LantrelClient::clientError);
    QSignalSpy shutdown(form, &MainForm::shutdown);
    // Clearing the fake's log makes the request count below cover only this write.
    line.fake.clearLog();
    act(QStringLiteral("actSetConfig"))->trigger();
    // The progress dialog appearing shows that the write is under way, so the close lands in the
    // middle of it.
    QTRY_VERIFY_WITH_TIMEOUT(visibleProgress(), LongWaitMs);
    m_boxes.asked.clear();
    m_boxes.answers = {QMessageBox::No};
    QVERIFY(!form->close());
    QCOMPARE(m_boxes.asked.size(), 1);
    const Question &question = m_boxes.asked.first();
    QCOMPARE(question.icon, QMessageBox::Warning);
    QCOMPARE(question.defaultButton, QMessageBox::No);
    // The warning must name the running operation and mention partially transferred data; the
    // whole text goes into the failure message.
    QVERIFY2(question.text.contains(QStringLiteral("Выполняется операция «Передача конфигурации ИОП в ЦУ-Л»")),
             qPrintable(question.text));
    QVERIFY(question.text.contains(QStringLiteral("частично переданными")));

    // After No, the write must still finish without a client error or a shutdown.
    QVERIFY(written.wait(LongWaitMs));
    waitIdle();
    QCOMPARE(errors.count(), 0);
    QCOMPARE(shutdown.count(), 0);
    // The count of requests(21) must equal that of a full write, which shows the close question
    // did not cut the write short.
    QCOMPARE(line.fake.requests(21).size(), 126);
}

// After a write and one more edit, closing asks about the edit and then
// about the flash.
void TestMainFormQuestions::closeAsksEveryQuestion()
{
    FakeLine line;
    MainForm *form = showConnected(line);
    QVERIFY(form);
    LantrelClient *client = m_manager->client();
    QSignalSpy written(client, &LantrelClient::writeFinished);
    act(QStringLiteral("actSetConfig"))->trigger();
    // A finished write leaves the controller's memory ahead of its flash, and the edit made next
    // is not sent, so both marks are set.
    QVERIFY(written.wait(LongWaitMs));
    waitIdle();
    ControllerConfigModel *settings = client->controllerConfigModel();
    settings->setData(ControllerConfigModel::TSignParam, settings->deviceConfig.TSign == 7 ? 8 : 7, Qt::EditRole);

    QSignalSpy shutdown(form, &MainForm::shutdown);
    m_boxes.asked.clear();
    // Yes to the edits question, then No to the flash question: the close is refused only after
    // both were asked, edits first.
    m_boxes.answers = {QMessageBox::Yes, QMessageBox::No};
    QVERIFY(!form->close());
    QCOMPARE(m_boxes.asked.size(), 2);
    QVERIFY(m_boxes.asked.at(0).text.contains(QStringLiteral("не переданы в ЦУ-Л и не сохранены в файл")));
    QCOMPARE(m_boxes.asked.at(1).text,
             unflashedQuestion(QStringLiteral("Вы действительно желаете завершить работу приложения?")));
    QCOMPARE(shutdown.count(), 0);

    m_boxes.asked.clear();
    // With two Yes answers, the same two questions are asked and the form shuts down once.
    m_boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    QVERIFY(form->close());
    QCOMPARE(m_boxes.asked.size(), 2);
    QCOMPARE(shutdown.count(), 1);
}

// A write cut by a lost link leaves the controller not saved to flash, also
// after a reconnect to it.
void TestMainFormQuestions::cutWriteStaysUnflashed()
{
    FakeLine line;
    MainForm *form = showConnected(line);
    QVERIFY(form);
    LantrelClient *client = m_manager->client();
    QVERIFY(client->configSaved());

    // The injection closes the socket on requests(21); skip lets a number of those requests
    // through first, so the write is already under way when the link is cut.
    FakeInjection cut = FakeInjection::make(FakeInjection::CloseSocket, 21);
    cut.skip = 30;
    line.fake.addInjection(cut);
    QSignalSpy stopped(client, &LantrelClient::driverStopped);
    act(QStringLiteral("actSetConfig"))->trigger();
    // A longer timeout than LongWaitMs allows for the write's requests to run before the cut and
    // the client then stopping its driver.
    QVERIFY(stopped.wait(30000));
    settle();
    QVERIFY(!client->hasDriver());
    // The injections are removed so that the reconnect below is not cut again.
    line.fake.clearInjections();

    m_boxes.asked.clear();
    QVERIFY(connectToFake(line));
    waitIdle();
    // After reconnecting, the client still reports the configuration as not saved to flash, even
    // though the write never completed.
    QVERIFY(!client->configSaved());
    // Boxes raised while reconnecting are dropped, so the count below covers only the close.
    m_boxes.asked.clear();
    QVERIFY(!form->close());
    // The close asks exactly one question: the flash warning, with the close question in its last
    // paragraph.
    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked.at(0).text,
             unflashedQuestion(QStringLiteral("Вы действительно желаете завершить работу приложения?")));
}

// Commands that replace what the controller holds ask first; No is the default.
void TestMainFormQuestions::commandQuestions_data()
{
    QTest::addColumn<QString>("action");
    // question is a prefix of the box text; task is the exact caption the command's task starts
    // with.
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("task");
    QTest::newRow("module defaults")
        << "actSetModuleDefaults"
        << "<p><b>Внимание!</b><br/>При восстановлении в линейных модулях параметров по умолчанию"
        << "Восстановление параметров модулей по умолчанию...";
    QTest::newRow("controller defaults")
        << "actSetDefaults" << "<p><b>Внимание!</b><br/>Параметры ЦУ-Л будут заменены значениями по умолчанию"
        << "Восстановление параметров ЦУ-Л по умолчанию...";
    QTest::newRow("restore from flash")
        << "actReadFlash"
        << "<p><b>Внимание!</b><br/>Текущая конфигурация ЦУ-Л будет заменена конфигурацией, сохраненной"
        << "Восстановление конфигурации ИОП...";
}

void TestMainFormQuestions::commandQuestions()
{
    QFETCH(QString, action);
    QFETCH(QString, question);
    QFETCH(QString, task);
    FakeLine line;
    // The form is built but not shown; the command actions only need the connection, which is made
    // separately.
    makeForm();
    LantrelClient *client = m_manager->client();
    QVERIFY(connectToFake(line));
    waitIdle();
    // The fake reports the line on: the line actions become available.
    QTRY_VERIFY_WITH_TIMEOUT(act(action)->isEnabled(), LongWaitMs);

    QSignalSpy tasks(client, &LantrelClient::taskStarted);
    act(action)->trigger();
    // The first trigger must raise exactly one warning with Yes|No buttons and No as the default,
    // and after settling no task may have started.
    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked.at(0).icon, QMessageBox::Warning);
    QVERIFY2(m_boxes.asked.at(0).text.startsWith(question), qPrintable(m_boxes.asked.at(0).text));
    QCOMPARE(m_boxes.asked.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(m_boxes.asked.at(0).defaultButton, QMessageBox::No);
    settle();
    QCOMPARE(tasks.count(), 0);

    m_boxes.answers = {QMessageBox::Yes};
    // With Yes queued, the same action must start the task whose caption is given in the row.
    act(action)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(tasks.count() > 0, LongWaitMs);
    QCOMPARE(tasks.at(0).at(0).toString(), task);
}

// The link goes while the command's question is open: "Да" sends nothing,
// and the command's task says so.
void TestMainFormQuestions::commandQuestionOutlivesTheLink_data()
{
    QTest::addColumn<QString>("action");
    // The task name has no trailing dots here because it is quoted inside the failure message
    // below.
    QTest::addColumn<QString>("task");
    QTest::newRow("module defaults") << "actSetModuleDefaults" << "Восстановление параметров модулей по умолчанию";
    QTest::newRow("controller defaults") << "actSetDefaults" << "Восстановление параметров ЦУ-Л по умолчанию";
    QTest::newRow("restore from flash") << "actReadFlash" << "Восстановление конфигурации ИОП";
}

void TestMainFormQuestions::commandQuestionOutlivesTheLink()
{
    QFETCH(QString, action);
    QFETCH(QString, task);
    FakeLine line;
    makeForm();
    LantrelClient *client = m_manager->client();
    QVERIFY(connectToFake(line));
    waitIdle();
    QTRY_VERIFY_WITH_TIMEOUT(act(action)->isEnabled(), LongWaitMs);

    QSignalSpy tasks(client, &LantrelClient::taskStarted);
    QSignalSpy stopped(client, &LantrelClient::driverStopped);
    bool dropped = false;
    // whileOpen runs while a box is open. The dropped flag makes the link drop only for the first
    // box, not for the error box that follows. Refusing connections stops the client from
    // reconnecting before the answer is read.
    m_boxes.whileOpen = [&]() {
        if (dropped)
            return;
        dropped = true;
        line.fake.refuseConnections(600000);
        line.fake.dropConnections();
        // The hook waits for driverStopped, so the queued Yes only arrives after the client has
        // lost its driver.
        QVERIFY(stopped.wait(LongWaitMs));
    };
    m_boxes.answers = {QMessageBox::Yes};
    act(action)->trigger();
    settle();
    // The hook is cleared so that later boxes in cleanup do not run it.
    m_boxes.whileOpen = nullptr;
    QCOMPARE(tasks.count(), 0);
    const QString words = QStringLiteral("Операция «%1» не выполнена: пока был открыт вопрос, связь с ЦУ-Л "
                                         "потеряна. В ЦУ-Л ничего не передано")
                              .arg(task);
    // Exactly one Critical box must carry the exact failure text; on failure every text is
    // printed, joined by separators.
    int told = 0;
    for (const Question &box : qAsConst(m_boxes.asked))
        told += box.text == words && box.icon == QMessageBox::Critical ? 1 : 0;
    QVERIFY2(told == 1, qPrintable(m_boxes.texts().join(QStringLiteral("\n---\n"))));
}

// The controller's configuration is to be read over unsent work (a file
// loaded offline, or an edit), and the link goes while the question is
// open: the question goes with it, on screen too, and a "Да" given meanwhile
// gives nothing up. Connected again, the read on connecting asks anew.
void TestMainFormQuestions::changeQuestionOutlivesTheLink_data()
{
    QTest::addColumn<bool>("file");       // else an edit of the controller settings
    QTest::addColumn<bool>("onScreen");   // a real box, not the test's answer
    QTest::newRow("file") << true << false;
    QTest::newRow("edit") << false << false;
    QTest::newRow("file, box on screen") << true << true;
}

void TestMainFormQuestions::changeQuestionOutlivesTheLink()
{
    QFETCH(bool, file);
    QFETCH(bool, onScreen);
    FakeLine line;
    // The fake must be listening, otherwise neither branch below can connect.
    QVERIFY(line.listening);
    MainForm *form = makeForm();
    form->show();
    LantrelClient *client = m_manager->client();
    // The fragment that identifies the question depends on what is at stake: a loaded file or an
    // edit.
    const QString question = file ? QStringLiteral("Конфигурация, загруженная из файла, не передана в ЦУ-Л")
                                  : QStringLiteral("Изменения конфигурации не переданы в ЦУ-Л");
    QTemporaryDir files;
    QVERIFY(files.isValid());
    // The file case saves the current configuration and loads it back offline, which leaves a file
    // that was not sent; the wait also requires the client to be idle.
    if (file) {
        const QString path = files.filePath(QStringLiteral("line.xml"));
        QVERIFY(client->saveConfigFile(path));
        QVERIFY(client->loadConfigFile(path));
        QVERIFY(QTest::qWaitFor([&]() { return client->fileUnsent() && idle(); }, ClientTest::LongWaitMs));
    } else {
        // The edit case needs a connection first, because the question comes from re-reading the
        // configuration over the edit.
        QVERIFY(connectToFake(line));
        waitIdle();
        ControllerConfigModel *settings = client->controllerConfigModel();
        settings->setData(ControllerConfigModel::TSignParam, settings->deviceConfig.TSign == 7 ? 8 : 7, Qt::EditRole);
        QVERIFY(client->hasUnsentEdits());
    }
    // The read count is recorded so that later checks can show that no read happened, whatever the
    // answer.
    const int reads = line.configurationReads();

    QSignalSpy stopped(client, &LantrelClient::driverStopped);
    const auto dropLink = [&]() {
        line.fake.refuseConnections(600000);
        line.fake.dropConnections();
        QVERIFY(stopped.count() > 0 || stopped.wait(ClientTest::LongWaitMs));
    };
    bool dropped = false;
    bool leftOpen = false;
    QTimer watch;
    QPointer<QMessageBox> asked;
    if (onScreen) {
        // With the handler removed, real message boxes appear. A 20 ms timer watches the active
        // modal widget and acts on it as a user would.
        UiSeams::setMessageBoxHandler(nullptr);
        // Once the question is on screen the link goes; the box must go
        // too. The box of the lost link is closed as the user would.
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Any box that is not the question, such as a notice about the lost link, is closed
            // with Ok.
            if (!box->text().contains(question)) {
                box->done(QMessageBox::Ok);
                return;
            }
            // The first time the question is seen, it is remembered in a QPointer and the link is
            // dropped.
            if (!asked) {
                asked = box;
                dropped = true;
                dropLink();
                return;
            }
            // A question box still on screen after the driver stopped counts as left open; Yes is
            // clicked to release it, and the check on leftOpen below then fails.
            if (stopped.count() > 0) {
                leftOpen = true;
                box->button(QMessageBox::Yes)->click();
            }
        });
        watch.start();
    } else {
        m_boxes.whileOpen = [&]() {
            if (dropped)
                return;
            dropped = true;
            dropLink();
        };
        m_boxes.answers = {QMessageBox::Yes};
    }
    // For a file, connecting starts the read on connecting, which asks the question; for an edit,
    // the rereadConfiguration call asks it.
    if (file)
        QVERIFY(linkToFake(line));
    else
        client->rereadConfiguration();
    QTRY_VERIFY_WITH_TIMEOUT(dropped, ClientTest::LongWaitMs);
    // The driver must be gone and the client idle before the question's outcome is checked.
    QTRY_VERIFY_WITH_TIMEOUT(!client->hasDriver() && idle(), ClientTest::LongWaitMs);
    settle();
    watch.stop();
    m_boxes.whileOpen = nullptr;
    // The test's own box handler is installed again, since the on-screen row removed it.
    m_boxes.install();
    QVERIFY(!leftOpen);
    if (!onScreen)
        QCOMPARE(m_boxes.texts().filter(question).size(), 1);
    // No configuration read happened, and the file or the edit is still unsent.
    QCOMPARE(line.configurationReads(), reads);
    QCOMPARE(client->fileUnsent(), file);
    QVERIFY(client->hasUnsentEdits() || file);

    // Connected again: what is at stake is asked about before the read.
    m_boxes.asked.clear();
    m_boxes.answers = {QMessageBox::No};
    // Connections are accepted again, and No is queued, so the new question is refused.
    line.fake.refuseConnections(0);
    QVERIFY(linkToFake(line));
    // Connecting again must ask once more, and after the No the read must not have run.
    QTRY_VERIFY_WITH_TIMEOUT(!m_boxes.asked.isEmpty() && idle(), ClientTest::LongWaitMs);
    QCOMPARE(m_boxes.texts().filter(question).size(), 1);
    QCOMPARE(line.configurationReads(), reads);
}

// A question only when something is at stake, in words that name it: the
// first read puts no edits into the models, and a module search keeps the
// controller settings.
void TestMainFormQuestions::questionsOnlyAtStake_data()
{
    QTest::addColumn<QString>("situation");   // "first read", "settings edit" or "table edit"
    QTest::addColumn<QString>("action");
    // The complete ordered list of question texts, each answered Yes; an empty list means no box
    // at all.
    QTest::addColumn<QStringList>("asked");   // every question, answered "Да"
    QTest::newRow("first read, disconnect") << "first read" << "disconnect" << QStringList();
    // During the first read, close asks only about the running operation; the read puts no edits
    // into the models, so no unsaved-edits question follows.
    QTest::newRow("first read, close")
        << "first read" << "close"
        << QStringList{QStringLiteral("<p><b>Внимание!</b> Выполняется операция «Чтение конфигурации ИОП из ЦУ-Л».</p>"
                                      "<p>При завершении работы приложения она будет прервана.</p>"
                                      "<p>Вы действительно желаете завершить работу приложения?</p>")};
    // A settings edit does not ask before a module search, because the search does not replace the
    // controller settings.
    QTest::newRow("controller page edited, module search") << "settings edit" << "module search" << QStringList();
    // A module-table edit does ask, because the search replaces the tables; the text names that
    // loss.
    QTest::newRow("module table edited, module search")
        << "table edit" << "module search"
        << QStringList{QStringLiteral("<p><b>Внимание!</b> Изменения конфигурации не переданы в ЦУ-Л и не сохранены "
                                      "в файл.</p>"
                                      "<p>При поиске модулей таблицы модулей будут заменены прочитанными из ЦУ-Л, и "
                                      "изменения в них будут потеряны.</p>"
                                      "<p>Чтобы не потерять их, ответьте «Нет» и сохраните конфигурацию в файл "
                                      "(«Сохранить конфигурацию в файл»).</p>"
                                      "<p>Продолжить поиск модулей?</p>")};
}

void TestMainFormQuestions::questionsOnlyAtStake()
{
    QFETCH(QString, situation);
    QFETCH(QString, action);
    QFETCH(QStringList, asked);

    FakeLine line;
    QVERIFY(line.listening);
    MainForm *form = makeForm();
    form->show();
    LantrelClient *client = m_manager->client();
    if (situation == QLatin1String("first read")) {
        // A slow controller: the action comes while the models fill.
        QVERIFY(connectDuringSlowFirstRead(line));
    } else {
        QVERIFY(connectToFake(line));
        waitIdle();
        if (situation == QLatin1String("settings edit")) {
            ControllerConfigModel *settings = client->controllerConfigModel();
            settings->setData(ControllerConfigModel::TSignParam, settings->deviceConfig.TSign == 7 ? 8 : 7,
                              Qt::EditRole);
        } else {
            IoModulesConfigModel *io = client->ioModulesConfigModel();
            // Row 1's relay time is set to 99, and setData must accept it for the edit to exist.
            QVERIFY(io->setData(io->index(1, IoModulesConfigModel::RelayTimeColumn), 99, Qt::EditRole));
        }
    }

    QSignalSpy tasks(client, &LantrelClient::taskStarted);
    QSignalSpy dataset(client, &LantrelClient::datasetChanged);
    QSignalSpy shutdown(form, &MainForm::shutdown);
    m_boxes.asked.clear();
    // Three Yes answers are more than any row expects, so a missing answer cannot end the action
    // early.
    m_boxes.answers = {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Yes};
    if (action == QLatin1String("disconnect")) {
        act(QStringLiteral("actDisconnect"))->trigger();
    } else if (action == QLatin1String("close")) {
        QVERIFY(form->close());
    } else {
        auto *search = form->findChild<QPushButton *>(QStringLiteral("btnFindModules"));
        // The search button must exist and be enabled before it is clicked.
        QVERIFY(search && search->isEnabled());
        search->click();
    }
    // Boxes the action's end brings come queued; the search's come after
    // its requests, up to the end of the read that follows it.
    settle();
    if (action == QLatin1String("module search")) {
        // For a search, the dataset change and the idle wait include the read that follows the
        // search, together with any boxes it raises.
        QVERIFY(!dataset.isEmpty() || dataset.wait(ClientTest::LongWaitMs));
        waitIdle(ClientTest::LongWaitMs);
    }
    QStringList texts;
    for (const Question &q : m_boxes.asked)
        texts << q.text;
    // Exact list equality checks the number, the order and the full wording of every question.
    QVERIFY2(texts == asked, qPrintable(texts.join(QStringLiteral("\n---\n"))));

    // What the answers let go ahead went ahead.
    if (action == QLatin1String("disconnect")) {
        QVERIFY(!client->hasDriver());
    } else if (action == QLatin1String("close")) {
        QCOMPARE(shutdown.count(), 1);
    } else {
        // Nothing told the counts since the read (the status block may come
        // after the click): they may be read first.
        QStringList started;
        for (const QList<QVariant> &args : qAsConst(tasks))
            started << args.at(0).toString();
        // Module-count reads may come before the search, so they are removed before the first
        // remaining task is checked.
        started.removeAll(QStringLiteral("Чтение числа модулей в ЦУ-Л..."));
        QCOMPARE(started.value(0), QStringLiteral("Поиск линейных модулей..."));
        // A settings edit outlives the search; a table edit does not.
        QCOMPARE(client->hasUnsavedEdits(), situation == QLatin1String("settings edit"));
    }
}

// Each question says what its "Да" does: a write under way is cut and then
// named, the addressing mode ends with a restart at once, the module
// defaults restart the controller, a restore names what it loses.
void TestMainFormQuestions::questionsSayWhatYesDoes_data()
{
    QTest::addColumn<QString>("situation");   // "writing", "addressing", "unflashed", "saved"
    QTest::addColumn<QString>("action");      // "disconnect", "close", "module defaults", "restore"
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("says");    // a piece of each question, in turn
    QTest::addColumn<QString>("after");       // a piece of the box that follows "Да"

    // A disconnect during a write asks about the write, then about the flash; after Yes, one
    // information box reports the cut write and what was not sent.
    QTest::newRow("write under way, disconnect")
        << "writing" << "disconnect" << true
        << QStringList {QStringLiteral("<p><b>Внимание!</b> Выполняется операция «Передача конфигурации ИОП в "
                                       "ЦУ-Л».</p><p>При отключении она будет прервана"),
                        QStringLiteral("<p><b>Внимание!</b> Данные, переданные в ЦУ-Л, не сохранены в его "
                                       "энергонезависимой памяти: не выполнена команда «Сохранить конфигурацию».</p>"
                                       "<p>При следующем перезапуске ЦУ-Л")}
        << QStringLiteral("Передача конфигурации ИОП в ЦУ-Л прервана отключением от ЦУ-Л, не переданы: ");
    // In addressing mode, disconnect asks only the addressing question, and no box follows the
    // Yes.
    QTest::newRow("addressing mode, disconnect")
        << "addressing" << "disconnect" << true
        << QStringList {QStringLiteral("ЦУ-Л работает в режиме адресации модулей: при отключении он будет сразу "
                                       "перезапущен")}
        << QString();
    QTest::newRow("addressing mode, close")
        << "addressing" << "close" << false
        << QStringList {QStringLiteral("ЦУ-Л работает в режиме адресации модулей: при завершении работы приложения "
                                       "он будет сразу перезапущен")}
        << QString();
    // With the flash saved, only the restore and module-default commands are checked, each
    // answered No, so that only the question's wording matters.
    QTest::newRow("flash saved, module defaults")
        << "saved" << "module defaults" << false
        << QStringList {QStringLiteral("<p>После выполнения данной процедуры ЦУ-Л будет перезапущен")} << QString();
    QTest::newRow("flash saved, restore")
        << "saved" << "restore" << false
        << QStringList {QStringLiteral("<p>Эта программа не передавала в ЦУ-Л изменений, которые не сохранены в его "
                                       "энергонезависимой памяти.")}
        << QString();
    // Once a write has been done, the restore question says that the changes not saved to flash
    // will be lost.
    QTest::newRow("not in flash, restore")
        << "unflashed" << "restore" << false
        << QStringList {QStringLiteral("<p>Изменения конфигурации ЦУ-Л не сохранены в его энергонезависимой "
                                       "памяти: они будут потеряны.</p>")}
        << QString();
}

void TestMainFormQuestions::questionsSayWhatYesDoes()
{
    QFETCH(QString, situation);
    QFETCH(QString, action);
    QFETCH(bool, yes);
    QFETCH(QStringList, says);
    QFETCH(QString, after);

    FakeLine line;
    MainForm *form = showConnected(line);
    QVERIFY(form);
    LantrelClient *client = m_manager->client();
    // Waiting until the module-default action is enabled shows that the line actions are
    // available.
    QTRY_VERIFY_WITH_TIMEOUT(act(QStringLiteral("actSetModuleDefaults"))->isEnabled(), LongWaitMs);
    if (situation != QLatin1String("saved")) {
        // Every situation except "saved" first writes the configuration, so the controller's
        // memory is ahead of its flash.
        QVERIFY(writeToController());
        QVERIFY(!client->configSaved());
    }
    if (situation == QLatin1String("writing")) {
        // A slow controller: the disconnect comes while the write runs.
        line.fake.setResponseDelay(25);
        line.fake.clearLog();
        act(QStringLiteral("actSetConfig"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(line.fake.requests(21).size() >= 10, LongWaitMs);
        QVERIFY(client->configTransferRunning());
    } else if (situation == QLatin1String("addressing")) {
        QSignalSpy started(client, &LantrelClient::addressModeStarted);
        // Addressing mode must be reported as started, with a true argument, before the action.
        client->setAddressingMode(true, true);
        QVERIFY(started.wait(LongWaitMs));
        QVERIFY(started.first().first().toBool());
        waitIdle();
    }

    QSignalSpy shutdown(form, &MainForm::shutdown);
    m_boxes.asked.clear();
    // Two answers of the same kind cover rows that ask twice, such as the disconnect during a
    // write.
    m_boxes.answers = {yes ? QMessageBox::Yes : QMessageBox::No, yes ? QMessageBox::Yes : QMessageBox::No};
    if (action == QLatin1String("disconnect"))
        act(QStringLiteral("actDisconnect"))->trigger();
    else if (action == QLatin1String("close"))
        form->close();
    else if (action == QLatin1String("module defaults"))
        act(QStringLiteral("actSetModuleDefaults"))->trigger();
    else
        act(QStringLiteral("actReadFlash"))->trigger();
    if (yes)
        QTRY_VERIFY_WITH_TIMEOUT(!client->hasDriver(), 30000);
    settle();

    QStringList questions;
    QStringList others;
    for (const Question &q : m_boxes.asked)
        (q.buttons & QMessageBox::Yes ? questions : others) << q.text;
    const QString shown = questions.join(QStringLiteral("\n---\n"));
    // The number of questions must match, and each must contain its expected piece in the same
    // order.
    QVERIFY2(questions.size() == says.size(), qPrintable(shown));
    for (int i = 0; i < says.size(); ++i)
        QVERIFY2(questions.at(i).contains(says.at(i)), qPrintable(questions.at(i)));
    // None says that what is being sent is not sent.
    QVERIFY2(!shown.contains(QStringLiteral("не переданы в ЦУ-Л и не сохранены")), qPrintable(shown));
    // With no expected follow-up, no other box may appear; otherwise exactly one must start with
    // the given text.
    if (after.isEmpty()) {
        QVERIFY2(others.isEmpty(), qPrintable(others.join(QLatin1Char('\n'))));
    } else {
        QVERIFY2(others.size() == 1 && others.first().startsWith(after), qPrintable(others.join(QLatin1Char('\n'))));
    }
    // "Да" in the addressing mode restarted the controller at once.
    if (situation == QLatin1String("addressing"))
        QCOMPARE(line.fake.coilWrites(2), yes ? 1 : 0);
    // No row may shut down the form: the only close row answers No.
    QCOMPARE(shutdown.count(), 0);
}

// QTEST_MAIN supplies main with a QApplication for the widgets. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestMainFormQuestions)
#include "tst_mainformquestions.moc"
