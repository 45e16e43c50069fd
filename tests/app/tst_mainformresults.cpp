// The status bar ends a command on what it did, where its success or
// failure says too little: what a module search found, a deletion refused.

#include "appglobals.h"
#include "linemodulesmodel.h"
#include "mainformrig.h"
#include "windowtestsupport.h"

#include <QMenu>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace LantrelProtocol;
using namespace MainFormTest;

class TestMainFormResults : public QObject, public MainFormRig
{
    Q_OBJECT

private slots:
    void initTestCase() { initApp(); }
    void init() { initRig(); }
    void cleanup() { cleanupRig(); }

    void moduleSearchEndsOnItsResult_data();
    void moduleSearchEndsOnItsResult();
    void refusedDeletionEndsOnItsResult();
};

// What the program knows of the controller's module counts as a search
// starts.
enum class CountsBefore {
    Told,           // read on connecting, and told by the status since
    ReadNoStatus,   // read on connecting, no status since (monitoring off), and their read refused
    Unknown         // a file loaded offline, the read on connecting declined, and their read refused
};
// How the search itself goes.
enum class Search {
    Searched,
    CommandRefused,    // the controller refuses the search command
    QuestionDeclined   // "Нет" to its question about the file's tables
};
Q_DECLARE_METATYPE(CountsBefore)
Q_DECLARE_METATYPE(Search)

// "Поиск модулей" ends on what the search found, in the status bar and the
// log, not on the read of the module tables that follows it: how many new
// modules against the controller's counts before it, and by kind in the
// log; how many modules the controller holds where its counts could not be
// known before it (nothing told them since the connection, and the
// controller refused their read: the tables as read are no measure); and a
// search the controller refused ends as a failure, finding nothing. The
// memory is left unsaved to flash by a search that may have changed it, and
// by no other: one that never ran changed nothing.
void TestMainFormResults::moduleSearchEndsOnItsResult_data()
{
    QTest::addColumn<QList<int>>("found");   // kinds of the modules on the line that the tables lack
    QTest::addColumn<CountsBefore>("before");
    QTest::addColumn<Search>("search");
    QTest::addColumn<QString>("status");     // empty: no word of the search
    QTest::addColumn<QString>("logged");     // empty: the search is not logged as ended
    QTest::addColumn<bool>("saved");         // the memory as saved to flash, after it

    const QString lead = QStringLiteral("Поиск линейных модулей - ");
    const QString ended = QStringLiteral("Поиск линейных модулей завершён, ");
    QTest::newRow("nothing new") << QList<int>() << CountsBefore::Told << Search::Searched
                                 << lead + QStringLiteral("новых модулей не найдено")
                                 << ended + QStringLiteral("новых модулей не найдено") << true;
    QTest::newRow("two new sensors")
        << QList<int>{SECT_ACC, SECT_ACCI} << CountsBefore::Told << Search::Searched
        << lead + QStringLiteral("найдено новых модулей: 2")
        << ended + QStringLiteral("найдено новых модулей: 2 (датчиков: 24 → 26)") << false;
    QTest::newRow("an I/O module") << QList<int>{SECT_MVV} << CountsBefore::Told << Search::Searched
                                   << lead + QStringLiteral("найдено новых модулей: 1")
                                   << ended + QStringLiteral("найдено новых модулей: 1 (ПС-Л: 4 → 5)") << false;
    QTest::newRow("a sensor and a line-protection module")
        << QList<int>{SECT_ACC, SECT_MKZ} << CountsBefore::Told << Search::Searched
        << lead + QStringLiteral("найдено новых модулей: 2")
        << ended + QStringLiteral("найдено новых модулей: 2 (датчиков: 24 → 25; ТЗ-Л: 2 → 3)") << false;
    QTest::newRow("counts read, no status since, their read refused")
        << QList<int>{SECT_ACC} << CountsBefore::ReadNoStatus << Search::Searched
        << lead + QStringLiteral("модулей в ЦУ-Л: 31") << ended + QStringLiteral("модулей в ЦУ-Л: 31") << false;
    QTest::newRow("no counts known before it, their read refused")
        << QList<int>{SECT_ACC} << CountsBefore::Unknown << Search::Searched
        << lead + QStringLiteral("модулей в ЦУ-Л: 31") << ended + QStringLiteral("модулей в ЦУ-Л: 31") << false;
    QTest::newRow("refused by the controller") << QList<int>{SECT_ACC} << CountsBefore::Told
                                               << Search::CommandRefused << lead + QStringLiteral("ошибка")
                                               << QString() << true;
    QTest::newRow("no counts known, refused by the controller")
        << QList<int>{SECT_ACC} << CountsBefore::Unknown << Search::CommandRefused << lead + QStringLiteral("ошибка")
        << QString() << true;
    QTest::newRow("no counts known, its question answered Нет")
        << QList<int>{SECT_ACC} << CountsBefore::Unknown << Search::QuestionDeclined << QString() << QString()
        << true;
}

void TestMainFormResults::moduleSearchEndsOnItsResult()
{
    QFETCH(QList<int>, found);
    QFETCH(CountsBefore, before);
    QFETCH(Search, search);
    QFETCH(QString, status);
    QFETCH(QString, logged);
    QFETCH(bool, saved);

    FakeLine line;
    QVERIFY(line.listening);
    LantrelClient *client = m_manager->client();
    MainForm *form = nullptr;
    if (before != CountsBefore::Told)
        appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), false);
    if (before == CountsBefore::Unknown) {
        // Nothing tells the controller's counts: no status, and the read on
        // connecting is declined over the file's configuration.
        form = makeForm();
        form->show();
        QTemporaryDir files;
        QVERIFY(files.isValid());
        const QString path = files.filePath(QStringLiteral("line.xml"));
        QVERIFY(client->saveConfigFile(path));
        QVERIFY(client->loadConfigFile(path));
        QVERIFY(QTest::qWaitFor([&]() { return client->fileUnsent() && idle(); }, LongWaitMs));
        QVERIFY(linkToFake(line));
        settle();
        QVERIFY(QTest::qWaitFor([this]() { return idle(); }, LongWaitMs));
        QCOMPARE(m_boxes.asked.size(), 1);
        QCOMPARE(line.configurationReads(), 0);
        QCOMPARE(ClientTest::statusBlocksFrom(line.fake, 0), 0);
    } else {
        form = showConnected(line);
        QVERIFY(form);
    }
    QVERIFY(client->configSaved());
    const Konfig_Line_t counts = line.fake.lineConfig();
    // Line addresses from 480 on are free in the generated configuration.
    for (int i = 0; i < found.size(); ++i)
        line.fake.addLineModule({quint32(0x54321 + i), quint16(480 + i), quint8(found.at(i))});
    if (search == Search::CommandRefused)
        line.fake.failCommand(RD_SETT_SECT);
    if (before != CountsBefore::Told) {
        // The read of the line settings for their counts, before the search.
        FakeInjection countsRefused = FakeInjection::exception(2, 20);
        countsRefused.file = 8;
        line.fake.addInjection(countsRefused);
    }
    QSignalSpy log(client, &LantrelClient::writeToLog);
    // The search asks before it replaces a file's tables.
    m_boxes.asked.clear();
    m_boxes.answers = {search == Search::QuestionDeclined ? QMessageBox::No : QMessageBox::Yes};
    if (search == Search::CommandRefused) {
        QSignalSpy failed(client, &LantrelClient::clientError);
        QVERIFY(clickPageButton("btnFindModules"));
        QVERIFY(failed.wait(LongWaitMs));
        QVERIFY(QTest::qWaitFor([this]() { return idle(); }, LongWaitMs));
    } else if (search == Search::QuestionDeclined) {
        QVERIFY(clickPageButton("btnFindModules"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_boxes.asked.isEmpty() && !client->taskRunning() && idle(), LongWaitMs);
        for (const FakeCommand &command : line.fake.commands())
            QVERIFY(command.code != RD_SETT_SECT);
    } else {
        QVERIFY(findModules());
    }
    settle();

    // The controller put what it found into its tables.
    const int taken = search == Search::Searched ? 1 : 0;
    QCOMPARE(int(line.fake.lineConfig().SensorCount),
             counts.SensorCount + taken * (found.count(SECT_ACC) + found.count(SECT_ACCI)));
    QCOMPARE(int(line.fake.lineConfig().IoCount), counts.IoCount + taken * found.count(SECT_MVV));
    QCOMPARE(int(line.fake.lineConfig().ScpCount), counts.ScpCount + taken * found.count(SECT_MKZ));
    if (status.isEmpty())
        QVERIFY2(!form->statusBar()->currentMessage().contains(QStringLiteral("Поиск линейных модулей")),
                 qPrintable(form->statusBar()->currentMessage()));
    else
        QCOMPARE(form->statusBar()->currentMessage(), status);
    QStringList said;
    for (const QList<QVariant> &args : qAsConst(log))
        said << args.at(0).toString();
    if (logged.isEmpty()) {
        for (const QString &text : qAsConst(said))
            QVERIFY2(!text.contains(QStringLiteral("Поиск линейных модулей завершён")), qPrintable(text));
    } else {
        QCOMPARE(said.count(logged), 1);
    }
    QCOMPARE(client->configSaved(), saved);
}

// "Удалить модуль" from the line table's menu while a flash save runs: the
// deletion is refused, and the status bar ends on it at once; the save's
// own end follows.
void TestMainFormResults::refusedDeletionEndsOnItsResult()
{
    FakeLine line;
    MainForm *form = showConnected(line);
    QVERIFY(form);
    LantrelClient *client = m_manager->client();
    QTreeWidget *tree = form->findChild<QTreeWidget *>(QStringLiteral("treePages"));
    tree->setCurrentItem(tree->findItems(QStringLiteral("Модули"), Qt::MatchExactly).value(0));
    QWidget *page = form->findChild<QWidget *>(QStringLiteral("pageLineModules"));
    QVERIFY(page && page->isVisible());
    auto *table = page->findChild<QTableView *>(QStringLiteral("tableView"));
    QStringList statuses;
    connect(form->statusBar(), &QStatusBar::messageChanged, form, [&statuses](const QString &m) { statuses << m; });

    // A flash save under way, until the test lets it end.
    line.fake.setCommandBusyTime(WR_KONF_REG, -1);
    act(QStringLiteral("actSaveFlash"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(visibleProgress() && !line.fake.commands().isEmpty()
                                 && line.fake.commands().last().code == WR_KONF_REG,
                             LongWaitMs);
    m_boxes.asked.clear();

    // The sensor at 24 answers no more, so that the menu offers its deletion.
    const quint16 address = 24;
    client->lineModulesModel()->setModuleState(address, 0x01, 0, 0);
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(table->model());
    table->setCurrentIndex(proxy->mapFromSource(client->lineModulesModel()->index(address - 1, 0)));
    bool deleted = false;
    WindowTest::contextMenuTexts(table, [&deleted](QMenu *menu) {
        if (QAction *a = WindowTest::menuAction(menu, QStringLiteral("Удалить модуль"))) {
            a->trigger();
            deleted = true;
        }
    });
    QVERIFY(deleted);
    QTRY_VERIFY_WITH_TIMEOUT(!m_boxes.asked.isEmpty(), ClientTest::LongWaitMs);
    settle();

    const QString notDone = QStringLiteral("Удаление модуля ВТ-Л с адресом 24 - не выполнено");
    QCOMPARE(m_boxes.texts(), QStringList{QStringLiteral("Модуль с адресом 24 не удалён: выполняется операция "
                                                         "«Сохранение конфигурации ИОП». Повторите после её завершения")});
    QCOMPARE(form->statusBar()->currentMessage(), notDone);
    QVERIFY(visibleProgress());
    line.fake.setCommandBusyTime(WR_KONF_REG, 0);
    waitIdle();
    QCOMPARE(statuses.count(notDone), 1);
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Сохранение конфигурации ИОП - успешно"));
    QCOMPARE(client->lineModulesModel()->moduleAt(address).deviceType, quint8(SECT_ACC));
}

QTEST_MAIN(TestMainFormResults)
#include "tst_mainformresults.moc"
