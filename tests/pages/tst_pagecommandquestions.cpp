// The pages' questions before a client command are asked by the command's
// task once it is let in: a task asked for while one is open waits for the
// answer, and "Да" after the link went meanwhile says that nothing was done
// (nothing goes into the offline document instead).

#include <QApplication>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "configurationmanager.h"
#include "controllerconfigform.h"
#include "linemodulespagerig.h"

using namespace LineModulesTest;

namespace {

enum Command { FindModules, ClearModules, DeleteModule, ClearEvents, EndAddressing };
enum Meanwhile { AnotherTask, LinkDrops };

// Where the first command `code` reached the fake; -1 never.
int commandPosition(FakeController &fake, int code)
{
    for (const FakeCommand &c : fake.commands())
        if (c.code == code)
            return c.position;
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Meanwhile)

class TestPageCommandQuestions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ClientTest::setUpQuietEnvironment(m_dir, this); }
    void cleanup();

    void questionInsideTheTask_data();
    void questionInsideTheTask();
    void deletionAfterCountsChanged_data();
    void deletionAfterCountsChanged();
    void deletionOnUnreadTables_data();
    void deletionOnUnreadTables();
    void deletionOverLoadedFile_data();
    void deletionOverLoadedFile();
    void searchOverLoadedFile_data();
    void searchOverLoadedFile();

private:
    QTemporaryDir m_dir;
};

void TestPageCommandQuestions::cleanup()
{
    UiSeams::setMessageBoxHandler({});
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), false);
    appSettings->sync();
}

void TestPageCommandQuestions::questionInsideTheTask_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("task");
    QTest::addColumn<Meanwhile>("meanwhile");

    const struct
    {
        const char *name;
        Command command;
        const char *task;
    } commands[] = {
        {"find modules", FindModules, "Поиск линейных модулей"},
        {"clear modules", ClearModules, "Очистка конфигурации линейных модулей"},
        {"delete a module", DeleteModule, "Удаление модуля ВТ-Л с адресом 24"},
        {"clear events", ClearEvents, "Очистка памяти событий"},
        {"end the addressing mode", EndAddressing, "Перезапуск ЦУ-Л"},
    };
    for (const auto &c : commands) {
        QTest::newRow(qPrintable(QStringLiteral("%1, another task asked for").arg(QString::fromUtf8(c.name))))
            << c.command << QString::fromUtf8(c.task) << AnotherTask;
        QTest::newRow(qPrintable(QStringLiteral("%1, link drops").arg(QString::fromUtf8(c.name))))
            << c.command << QString::fromUtf8(c.task) << LinkDrops;
    }
}

void TestPageCommandQuestions::questionInsideTheTask()
{
    QFETCH(Command, command);
    QFETCH(QString, task);
    QFETCH(Meanwhile, meanwhile);

    Rig rig;
    QVERIFY(rig.ready);
    LantrelClient &client = rig.pc.client;
    FakeController &fake = rig.pc.fake;
    if (command == EndAddressing)
        QVERIFY(rig.startMode(Typed));
    // A module added and not written: the search and the end of the mode ask.
    quint16 index = 0;
    client.addModule(SECT_ACC, NewSensor, 450, index);
    QVERIFY(client.lineModulesChanged());

    QSignalSpy errors(&client, &LantrelClient::clientError);
    QSignalSpy stopped(&client, &LantrelClient::driverStopped);
    int questions = 0;
    // The fake's log as the question opened and as it closed.
    int openAt = -1;
    int closeAt = -1;
    UiSeams::setMessageBoxHandler([&](QWidget *, QMessageBox::Icon, const QString &, const QString &,
                                      QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) {
        if (!buttons.testFlag(QMessageBox::Yes))
            return QMessageBox::Ok;
        if (++questions > 1)
            return QMessageBox::Yes;
        openAt = fake.logPosition();
        [&]() {
            if (meanwhile == AnotherTask) {
                client.calibrateModules();
                QTest::qWait(300);
            } else {
                fake.refuseConnections(600000);
                fake.dropConnections();
                QVERIFY(stopped.wait(LongWaitMs));
            }
        }();
        closeAt = fake.logPosition();
        return QMessageBox::Yes;
    });

    std::unique_ptr<ControllerConfigForm> controllerPage;
    switch (command) {
    case FindModules:
        rig.click("btnFindModules");
        break;
    case ClearModules:
        rig.click("btnClearModules");
        break;
    case DeleteModule:
        rig.deleteFromMenu(24);
        break;
    case ClearEvents:
        // The page learns of the link as it comes up.
        controllerPage.reset(new ControllerConfigForm);
        controllerPage->show();
        client.shutdownDriver();
        QVERIFY(ClientTest::connectToFake(rig.pc));
        controllerPage->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
        QTest::mouseClick(controllerPage->findChild<QPushButton *>(QStringLiteral("btnClearEvents")), Qt::LeftButton);
        break;
    case EndAddressing:
        rig.click("btnStopAddressing");
        break;
    }
    // A deletion asks once the controller's module counts are read.
    QTRY_COMPARE_WITH_TIMEOUT(questions >= 1, true, LongWaitMs);
    QVERIFY(closeAt >= 0);

    if (meanwhile == AnotherTask) {
        // What was asked for meanwhile waited for the answer.
        const int calibrated = commandPosition(fake, SET_CORR);
        QVERIFY2(calibrated < 0 || calibrated >= closeAt,
                 qPrintable(QStringLiteral("%1 in %2..%3").arg(calibrated).arg(openAt).arg(closeAt)));
        QTRY_VERIFY_WITH_TIMEOUT(!client.taskRunning(), LongWaitMs);
        QCOMPARE(errors.count(), 0);
        return;
    }
    const QString words = QStringLiteral("Операция «%1» не выполнена: пока был открыт вопрос, связь с ЦУ-Л потеряна. "
                                         "В ЦУ-Л ничего не передано")
                              .arg(task);
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), LongWaitMs);
    // Told once.
    QTest::qWait(200);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), words);
    // Nothing went into the offline document instead.
    QVERIFY(!client.configurationManager()->hasDocument());
    QVERIFY(!client.taskRunning());
}

// While a deletion's question is open another tool adds a module to the
// controller: "Да" sends nothing from the tables the question was asked on,
// says why, and the controller's configuration is read anew.
void TestPageCommandQuestions::deletionAfterCountsChanged_data()
{
    QTest::addColumn<quint16>("deleted");   // line address
    QTest::addColumn<int>("addedTo");       // the controller's module table
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("operation");   // as the installer started it

    QTest::newRow("sensor deleted, sensor added")
        << quint16(24) << 10 << QStringLiteral("датчиков: 24 → 25") << QStringLiteral("Удаление модуля ВТ-Л с адресом 24");
    QTest::newRow("I/O module deleted, I/O module added")
        << quint16(201) << 15 << QStringLiteral("ПС-Л: 4 → 5") << QStringLiteral("Удаление модуля ПС-Л с адресом 201");
    QTest::newRow("line-protection module deleted, one added")
        << quint16(301) << 20 << QStringLiteral("ТЗ-Л: 2 → 3") << QStringLiteral("Удаление модуля ТЗ-Л с адресом 301");
    // The deletion would send the sensor count it knew without the sensors.
    QTest::newRow("I/O module deleted, sensor added")
        << quint16(201) << 10 << QStringLiteral("датчиков: 24 → 25") << QStringLiteral("Удаление модуля ПС-Л с адресом 201");
}

void TestPageCommandQuestions::deletionAfterCountsChanged()
{
    QFETCH(quint16, deleted);
    QFETCH(int, addedTo);
    QFETCH(QString, change);
    QFETCH(QString, operation);

    // The status blocks tell the module counts.
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), true);
    appSettings->sync();
    Rig rig;
    QVERIFY(rig.ready);
    LantrelClient &client = rig.pc.client;
    FakeController &fake = rig.pc.fake;
    // The status told the counts before the read took them: whatever read
    // that started has ended.
    const int settled = fake.logPosition();
    QVERIFY(waitFor([&]() { return ClientTest::statusBlocksFrom(fake, settled) >= 2 && !client.taskRunning(); }));
    QCOMPARE(client.tablesPicture(), LantrelClient::TablesPicture::Own);

    const quint16 added = addedTo == 10 ? 450 : addedTo == 15 ? 250 : 350;
    const quint8 addedType = addedTo == 10 ? SECT_ACC : addedTo == 15 ? SECT_MVV : SECT_MKZ;
    const quint32 addedSerial = serialOf(24, 7001);
    QSignalSpy errors(&client, &LantrelClient::clientError);
    int questions = 0;
    UiSeams::setMessageBoxHandler([&](QWidget *, QMessageBox::Icon, const QString &, const QString &,
                                      QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) {
        if (!buttons.testFlag(QMessageBox::Yes))
            return QMessageBox::Ok;
        ++questions;
        fake.appendModuleRow(addedTo, added, addedSerial, addedType);
        fake.clearLog();
        // The client has heard the new counts from a status block before the answer.
        [&]() {
            QVERIFY(waitFor([&]() { return client.tablesPicture() == LantrelClient::TablesPicture::Unread; }));
        }();
        return QMessageBox::Yes;
    });
    rig.deleteFromMenu(deleted);
    QTRY_COMPARE_WITH_TIMEOUT(questions, 1, LongWaitMs);

    // The re-read brings the added module along with the one not deleted.
    QTRY_COMPARE_WITH_TIMEOUT(client.lineModulesModel()->moduleAt(added).serialNumber, addedSerial, LongWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!client.taskRunning(), LongWaitMs);
    QVERIFY(client.lineModulesModel()->moduleAt(deleted).deviceType != 0);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(),
             QStringLiteral("Операция «%1» не выполнена: пока был открыт вопрос, в ЦУ-Л изменилось число модулей "
                            "(%2). В ЦУ-Л ничего не передано")
                 .arg(operation, change));
    // No write reached the controller, and it holds what the models show.
    QCOMPARE(ClientTest::writeRequests(fake), QStringList());
    QCOMPARE(questions, 1);
    QCOMPARE(fakeTablesDiffer(fake, client), QStringList());
}

// Connected anew, with an unsent edit kept over the read it would take:
// another tool added or removed a sensor meanwhile, or changed an I/O
// module. The deletion from the menu and the one the addressing mode makes
// to give another kind of module the address write the tables the program
// holds: where the counts changed they send nothing and say why, the menu
// asking nothing; otherwise their question says that every table is
// written whole, and names an unsent edit of a table that goes along.
// Without the status the addressing mode, which reads none, reads the
// counts as it starts.
void TestPageCommandQuestions::deletionOnUnreadTables_data()
{
    QTest::addColumn<bool>("addressing");
    QTest::addColumn<int>("sensors");       // sensors another tool added (or, below 0, removed)
    QTest::addColumn<bool>("monitoring");   // the status blocks tell the module counts
    QTest::addColumn<bool>("sensorEdit");   // the sensor table edited too, not sent

    QTest::newRow("menu deletion, sensor added") << false << 1 << true << false;
    QTest::newRow("menu deletion, I/O module changed") << false << 0 << true << false;
    QTest::newRow("menu deletion, I/O module changed, sensor table edited") << false << 0 << true << true;
    QTest::newRow("addressing mode add, sensor added") << true << 1 << true << false;
    QTest::newRow("addressing mode add, I/O module changed") << true << 0 << true << false;
    QTest::newRow("addressing mode add, no status, I/O module changed") << true << 0 << false << false;
    QTest::newRow("addressing mode add, no status, sensor added") << true << 1 << false << false;
    QTest::newRow("addressing mode add, no status, sensor removed") << true << -1 << false << false;
}

void TestPageCommandQuestions::deletionOnUnreadTables()
{
    QFETCH(bool, addressing);
    QFETCH(int, sensors);
    QFETCH(bool, monitoring);
    QFETCH(bool, sensorEdit);
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), monitoring);
    appSettings->sync();
    Rig rig;
    QVERIFY(rig.ready);
    LantrelClient &client = rig.pc.client;
    FakeController &fake = rig.pc.fake;
    client.controllerConfigModel()->setData(ControllerConfigModel::TWorkParam,
                                            client.controllerConfigModel()->deviceConfig.TWork == 5 ? 6 : 5,
                                            Qt::EditRole);
    QVERIFY(client.hasUnsentEdits());
    // The sensor at address 1 (row 0), which no deletion here moves.
    SensorsConfigModel *sensorsModel = client.sensorsConfigModel();
    const quint8 lowPass = sensorsModel->moduleAt(0).lowPassFilter == 1 ? 2 : 1;
    if (sensorEdit) {
        QVERIFY(sensorsModel->setData(sensorsModel->index(0, SensorsConfigModel::LowPassColumn), lowPass,
                                      Qt::EditRole));
        QCOMPARE(sensorsModel->moduleAt(0).lowPassFilter, lowPass);
    }

    client.shutdownDriver();
    // I/O module 204 (row 3; 2 once 201 is deleted).
    const Konfig_MVV_t io = fake.record<Konfig_MVV_t>(15, 3);
    QCOMPARE(io.LineAddr, quint16(204));
    if (sensors > 0) {
        fake.appendModuleRow(10, 450, serialOf(24, 7001), SECT_ACC);
    } else if (sensors < 0) {
        // The sensor at address 11, which no deletion here touches.
        fake.vacateModuleRow(10, 10);
    } else {
        Konfig_MVV_t changed = io;
        changed.TSign = quint8(io.TSign + 1);
        fake.setRecord(15, 3, changed);
    }
    QVERIFY(ClientTest::connectClient(client));
    QSignalSpy asked(&client, &LantrelClient::controllerConfigurationChanged);
    client.rereadConfiguration();
    QCOMPARE(asked.count(), 1);
    if (monitoring) {
        QSignalSpy status(&client, &LantrelClient::powerStatusChanged);
        QVERIFY(status.wait(LongWaitMs));
    }
    rig.page->disableFormActions(false);

    QSignalSpy errors(&client, &LantrelClient::clientError);
    QSignalSpy written(&client, &LantrelClient::writeFinished);
    fake.clearLog();
    fake.clearCommands();
    WindowTest::MessageBoxRecorder boxes;
    deleteByPage(rig, addressing);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!client.taskRunning() && (!boxes.asked.isEmpty() || !errors.isEmpty()), LongWaitMs);

    const QStringList questions = questionsAsked(boxes);
    const QString whole = QStringLiteral("все таблицы модулей целиком, так, как они заданы в программе");
    // The addressing mode's scratch record of the sensor file is no table.
    QStringList tableWrites;
    for (const FakeRequest &r : fake.requests(21)) {
        if (r.file() != 10 || r.record() != 500)
            tableWrites << QStringLiteral("file %1").arg(r.file());
    }
    // The counts were read after the question closed, before anything was
    // written or any module got an address; without the status the
    // addressing mode read them as it started as well. The menu refuses a
    // change the status told before it asks.
    const QList<FakeRequest> countReads = fake.requests(20, 8);
    const bool askedFirst = addressing || sensors == 0;
    QCOMPARE(countReads.size(), (askedFirst ? 1 : 0) + (addressing && !monitoring ? 1 : 0));
    const QList<FakeRequest> writes = fake.requests(21);
    QVERIFY(writes.isEmpty() || countReads.last().position < writes.first().position);
    QList<FakeCommand> addressCommands;
    for (const FakeCommand &command : fake.commands()) {
        if (command.code == WR_ADDR_SECT)
            addressCommands << command;
    }
    QCOMPARE(addressCommands.size(), addressing && sensors == 0 ? 1 : 0);
    if (!addressCommands.isEmpty())
        QVERIFY(countReads.last().position < addressCommands.first().position);
    if (sensors != 0) {
        // The addressing mode asks its own question before the deletion.
        QCOMPARE(questions.size(), addressing ? 1 : 0);
        QCOMPARE(tableWrites, QStringList());
        QCOMPARE(errors.count(), 1);
        const QString operation = addressing ? QStringLiteral("Удаление модуля ПС-Л с адресом 201")
                                             : QStringLiteral("Удаление модуля ВТ-Л с адресом 24");
        const QString why = QStringLiteral("в ЦУ-Л изменилось число модулей с тех пор, как программа прочитала или "
                                           "передала его конфигурацию (датчиков: 24 → %1)")
                                .arg(24 + sensors);
        QVERIFY2(errors.first().first().toString().startsWith(
                     QStringLiteral("Операция «%1» не выполнена: %2. В ЦУ-Л ничего не передано.").arg(operation, why)),
                 qPrintable(errors.first().first().toString()));
        QCOMPARE(client.lineModulesModel()->moduleAt(addressing ? 201 : 24).deviceType,
                 quint8(addressing ? SECT_MVV : SECT_ACC));
        QVERIFY(fakeTablesDiffer(fake, client).contains(
            QStringLiteral("line counts: controller %1/4/2, models 24/4/2").arg(24 + sensors)));
        return;
    }
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions.first().contains(whole), qPrintable(questions.first()));
    const QString sentAlong = QStringLiteral("Вместе с ним будут переданы и не переданные ранее изменения, которые "
                                             "оно затрагивает: таблица модулей ВТ-Л и ВС-Л.");
    QCOMPARE(questions.first().contains(sentAlong), sensorEdit);
    QVERIFY(written.count() == 1 || written.wait(LongWaitMs));
    QCOMPARE(errors.count(), 0);
    // The I/O module is the program's again; the sensor the addressing mode
    // adds in place of the deleted module waits for the next write.
    const int row = addressing ? 2 : 3;
    QCOMPARE(fake.record<Konfig_MVV_t>(15, row).LineAddr, quint16(204));
    QCOMPARE(fake.record<Konfig_MVV_t>(15, row).TSign, io.TSign);
    if (sensorEdit)
        QCOMPARE(fake.sensors().at(0).LPF, lowPass);
    if (addressing)
        QCOMPARE(client.lineModulesModel()->moduleAt(201).serialNumber, NewSensor);
    else
        QCOMPARE(fakeTablesDiffer(fake, client), QStringList());
}

// A configuration file loaded while connected, and another tool's
// line-protection module in the controller that the file lacks: the
// deletion's question says that the file's tables replace the controller's
// whole, and how its counts change; "Да" writes them so.
// With no status, where another tool added a sensor after the read as
// well, the counts the question names are those the controller holds then:
// the deletion reads them first, and the addressing mode as it starts.
void TestPageCommandQuestions::deletionOverLoadedFile_data()
{
    QTest::addColumn<bool>("addressing");
    QTest::addColumn<bool>("sensorAddedAfter");
    QTest::addColumn<QString>("counts");

    QTest::newRow("menu deletion") << false << false << QStringLiteral("датчиков: 24 → 23; ТЗ-Л: 3 → 2");
    QTest::newRow("addressing mode add") << true << false << QStringLiteral("ПС-Л: 4 → 3; ТЗ-Л: 3 → 2");
    QTest::newRow("menu deletion, sensor added after the read")
        << false << true << QStringLiteral("датчиков: 25 → 23; ТЗ-Л: 3 → 2");
    QTest::newRow("addressing mode add, sensor added after the read")
        << true << true << QStringLiteral("датчиков: 25 → 24; ПС-Л: 4 → 3; ТЗ-Л: 3 → 2");
}

void TestPageCommandQuestions::deletionOverLoadedFile()
{
    QFETCH(bool, addressing);
    QFETCH(bool, sensorAddedAfter);
    QFETCH(QString, counts);
    Rig rig;
    QVERIFY(rig.ready);
    LantrelClient &client = rig.pc.client;
    FakeController &fake = rig.pc.fake;
    const QString file = m_dir.filePath(QStringLiteral("loaded.xml"));
    QVERIFY(client.saveConfigFile(file));
    fake.appendModuleRow(20, 450, serialOf(22, 7001), SECT_MKZ);
    QSignalSpy datasets(&client, &LantrelClient::datasetChanged);
    client.readConfiguration();
    QVERIFY(datasets.wait(LongWaitMs));
    if (sensorAddedAfter)
        fake.appendModuleRow(10, 451, serialOf(24, 7002), SECT_ACC);
    QVERIFY(client.loadConfigFile(file));
    QVERIFY(datasets.wait(LongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!client.taskRunning(), LongWaitMs);
    rig.page->disableFormActions(false);

    QSignalSpy errors(&client, &LantrelClient::clientError);
    QSignalSpy written(&client, &LantrelClient::writeFinished);
    WindowTest::MessageBoxRecorder boxes;
    deleteByPage(rig, addressing);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(written.count() == 1 || written.wait(LongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!client.taskRunning(), LongWaitMs);
    QCOMPARE(errors.count(), 0);

    const QStringList questions = questionsAsked(boxes);
    QCOMPARE(questions.size(), 1);
    const QString whole = QStringLiteral("<p>Конфигурация загружена из файла и не передана в ЦУ-Л: удаление запишет в "
                                         "ЦУ-Л все таблицы модулей из файла целиком, без удаляемого модуля, вместо "
                                         "таблиц ЦУ-Л (%1).</p>")
                              .arg(counts);
    QVERIFY2(questions.first().contains(whole), qPrintable(questions.first()));
    // The line-protection module the file lacks is gone from the controller,
    // and so is the other tool's sensor: the file's tables replace its whole.
    QCOMPARE(fake.lineConfig().ScpCount, quint16(2));
    QCOMPARE(fake.lineConfig().SensorCount, quint16(addressing ? 24 : 23));
    if (addressing)
        return;
    QCOMPARE(fakeTablesDiffer(fake, client), QStringList());

    // The file's tables are sent: the next deletion is of the controller's
    // tables, and writes only what it takes.
    boxes.asked.clear();
    fake.clearLog();
    rig.deleteFromMenu(23);
    QVERIFY(written.count() == 2 || written.wait(LongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!client.taskRunning(), LongWaitMs);
    QCOMPARE(errors.count(), 0);
    const QStringList next = questionsAsked(boxes);
    QCOMPARE(next.size(), 1);
    QVERIFY2(!next.first().contains(QStringLiteral("из файла")), qPrintable(next.first()));
    QVERIFY2(!next.first().contains(QStringLiteral("не читалась")), qPrintable(next.first()));
    QCOMPARE(tablesWritten(fake), sortedList({QStringLiteral("21 file 8"), QStringLiteral("21 file 10"),
                                              QStringLiteral("21 file 11"), QStringLiteral("21 file 13")}));
    QCOMPARE(fakeTablesDiffer(fake, client), QStringList());
}

// A configuration file loaded while connected, with another tool's
// line-protection module in the controller that the file lacks, and a line
// mode of its own. A module search replaces the module tables with the
// controller's: it asks first, and "Нет" leaves them the file's and
// searches nothing. After "Да" they are the controller's: a second search
// asks nothing, and a deletion then writes only what it takes, its
// question says nothing of the file's tables but names the file's line mode
// it sends along, and the file's controller settings stay unsent.
void TestPageCommandQuestions::searchOverLoadedFile_data()
{
    QTest::addColumn<bool>("agreed");
    QTest::newRow("Да") << true;
    QTest::newRow("Нет") << false;
}

void TestPageCommandQuestions::searchOverLoadedFile()
{
    QFETCH(bool, agreed);
    Rig rig;
    QVERIFY(rig.ready);
    LantrelClient &client = rig.pc.client;
    FakeController &fake = rig.pc.fake;
    ControllerConfigModel *settings = client.controllerConfigModel();
    const quint8 mode = settings->lineConfig.LineMode;
    const quint8 fileMode = mode == 1 ? 2 : 1;
    settings->setData(ControllerConfigModel::LineModeParam, fileMode, Qt::EditRole);
    const QString file = m_dir.filePath(QStringLiteral("searched.xml"));
    QVERIFY(client.saveConfigFile(file));
    fake.appendModuleRow(20, 450, serialOf(22, 7001), SECT_MKZ);
    QSignalSpy datasets(&client, &LantrelClient::datasetChanged);
    client.readConfiguration();
    QVERIFY(datasets.wait(LongWaitMs));
    QVERIFY(client.loadConfigFile(file));
    QVERIFY(datasets.wait(LongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!client.taskRunning(), LongWaitMs);
    rig.page->disableFormActions(false);
    QCOMPARE(client.lineModulesModel()->moduleAt(450).deviceType, quint8(0));

    fake.setCommandBusyTime(RD_SETT_SECT, 0);
    const int from = fake.logPosition();
    WindowTest::MessageBoxRecorder boxes(agreed ? QMessageBox::Yes : QMessageBox::No);
    rig.click("btnFindModules");
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.asked.isEmpty() && !client.taskRunning(), LongWaitMs);
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked.first().text,
             QStringLiteral("<p><b>Внимание!</b> Конфигурация, загруженная из файла, не передана в ЦУ-Л.</p>"
                            "<p>При поиске модулей таблицы модулей будут заменены в таблицах программы прочитанными "
                            "из ЦУ-Л; файл не изменится. Параметры ЦУ-Л и модули ЖН-Т из файла останутся не "
                            "переданными.</p>"
                            "<p>Чтобы передать её в ЦУ-Л, ответьте «Нет» и выполните команду «Передать "
                            "конфигурацию в ЦУ-Л».</p><p>Продолжить поиск модулей?</p>"));
    bool searched = false;
    for (const FakeCommand &command : fake.commands())
        searched = searched || (command.code == RD_SETT_SECT && command.position >= from);
    QCOMPARE(searched, agreed);
    QCOMPARE(client.tablesPicture(), agreed ? LantrelClient::TablesPicture::Own : LantrelClient::TablesPicture::File);
    QVERIFY(client.fileUnsent());
    if (!agreed)
        return;
    // The tables are the controller's, the line mode the file's.
    QCOMPARE(client.lineModulesModel()->moduleAt(450).deviceType, quint8(SECT_MKZ));
    QCOMPARE(settings->lineConfig.LineMode, fileMode);

    // A second search replaces nothing of the file's: it asks nothing (whose
    // default "Нет" would stop it) and searches.
    boxes.asked.clear();
    boxes.setAnswer(QMessageBox::No);
    const int again = fake.logPosition();
    const auto searchedAgain = [&]() {
        for (const FakeCommand &command : fake.commands()) {
            if (command.code == RD_SETT_SECT && command.position >= again)
                return true;
        }
        return false;
    };
    rig.click("btnFindModules");
    QTRY_VERIFY_WITH_TIMEOUT((searchedAgain() || !boxes.asked.isEmpty()) && !client.taskRunning(), LongWaitMs);
    QStringList said;
    for (const WindowTest::AskedBox &box : boxes.asked)
        said << box.text;
    QCOMPARE(said, QStringList());
    QVERIFY(searchedAgain());
    QCOMPARE(settings->lineConfig.LineMode, fileMode);

    boxes.asked.clear();
    boxes.setAnswer(QMessageBox::Yes);
    QSignalSpy written(&client, &LantrelClient::writeFinished);
    fake.clearLog();
    rig.deleteFromMenu(24);
    QVERIFY(written.count() == 1 || written.wait(LongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!client.taskRunning(), LongWaitMs);
    const QStringList questions = questionsAsked(boxes);
    QCOMPARE(questions.size(), 1);
    QVERIFY2(!questions.first().contains(QStringLiteral("из файла целиком")), qPrintable(questions.first()));
    QVERIFY2(!questions.first().contains(QStringLiteral("не читалась")), qPrintable(questions.first()));
    QVERIFY2(questions.first().contains(QStringLiteral("Вместе с ним будут переданы и не переданные ранее "
                                                       "изменения, которые оно затрагивает: режим работы с линией "
                                                       "связи из файла.")),
             qPrintable(questions.first()));
    // The sensor's tables and the line settings, not the others: the
    // line-protection module the search brought stays.
    QCOMPARE(tablesWritten(fake), sortedList({QStringLiteral("21 file 8"), QStringLiteral("21 file 10"),
                                              QStringLiteral("21 file 11"), QStringLiteral("21 file 13")}));
    QCOMPARE(fake.lineConfig().ScpCount, quint16(3));
    QCOMPARE(fake.lineConfig().LineMode, fileMode);
    QVERIFY(client.fileUnsent());
}

QTEST_MAIN(TestPageCommandQuestions)
#include "tst_pagecommandquestions.moc"
