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

// "Поиск модулей" ends on what the search found, in the status bar and the
// log, not on the read of the module tables that follows it: how many new
// modules against the controller's counts before it, and by kind in the
// log; how many modules the controller holds where its counts could not be
// known before it (a file loaded offline, neither read nor status since
// the connection, and the controller refused the read of its counts); and
// a search the controller refused ends as a failure, finding nothing.
void TestMainFormResults::moduleSearchEndsOnItsResult_data()
{
    QTest::addColumn<QList<int>>("found");   // kinds of the modules on the line that the tables lack
    QTest::addColumn<bool>("fileLoaded");    // else the controller read on connecting
    QTest::addColumn<bool>("refused");       // the controller refuses the search command
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("logged");     // empty: the search is not logged as ended

    const QString lead = QStringLiteral("Поиск линейных модулей - ");
    const QString ended = QStringLiteral("Поиск линейных модулей завершён, ");
    QTest::newRow("nothing new") << QList<int>() << false << false << lead + QStringLiteral("новых модулей не найдено")
                                 << ended + QStringLiteral("новых модулей не найдено");
    QTest::newRow("two new sensors")
        << QList<int>{SECT_ACC, SECT_ACCI} << false << false << lead + QStringLiteral("найдено новых модулей: 2")
        << ended + QStringLiteral("найдено новых модулей: 2 (датчиков: 24 → 26)");
    QTest::newRow("an I/O module") << QList<int>{SECT_MVV} << false << false
                                   << lead + QStringLiteral("найдено новых модулей: 1")
                                   << ended + QStringLiteral("найдено новых модулей: 1 (ПС-Л: 4 → 5)");
    QTest::newRow("a sensor and a line-protection module")
        << QList<int>{SECT_ACC, SECT_MKZ} << false << false << lead + QStringLiteral("найдено новых модулей: 2")
        << ended + QStringLiteral("найдено новых модулей: 2 (датчиков: 24 → 25; ТЗ-Л: 2 → 3)");
    QTest::newRow("no counts known before it, their read refused") << QList<int>{SECT_ACC} << true << false
                                               << lead + QStringLiteral("модулей в ЦУ-Л: 31")
                                               << ended + QStringLiteral("модулей в ЦУ-Л: 31");
    QTest::newRow("refused by the controller")
        << QList<int>{SECT_ACC} << false << true << lead + QStringLiteral("ошибка") << QString();
}

void TestMainFormResults::moduleSearchEndsOnItsResult()
{
    QFETCH(QList<int>, found);
    QFETCH(bool, fileLoaded);
    QFETCH(bool, refused);
    QFETCH(QString, status);
    QFETCH(QString, logged);

    FakeLine line;
    QVERIFY(line.listening);
    LantrelClient *client = m_manager->client();
    MainForm *form = nullptr;
    if (fileLoaded) {
        // Nothing tells the controller's counts: no status, and the read on
        // connecting is declined over the file's configuration.
        appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), false);
        form = makeForm();
        form->show();
        QTemporaryDir files;
        QVERIFY(files.isValid());
        const QString path = files.filePath(QStringLiteral("line.xml"));
        QVERIFY(client->saveConfigFile(path));
        QVERIFY(client->loadConfigFile(path));
        QVERIFY(QTest::qWaitFor([&]() { return client->fileUnsent() && idle(); }, 5000));
        QVERIFY(linkToFake(line));
        settle();
        QVERIFY(QTest::qWaitFor([this]() { return idle(); }, 20000));
        QCOMPARE(m_boxes.asked.size(), 1);
        QCOMPARE(line.configurationReads(), 0);
        QCOMPARE(ClientTest::statusBlocksFrom(line.fake, 0), 0);
    } else {
        form = showConnected(line);
        QVERIFY(form);
    }
    const Konfig_Line_t counts = line.fake.lineConfig();
    // Line addresses from 480 on are free in the generated configuration.
    for (int i = 0; i < found.size(); ++i)
        line.fake.addLineModule({quint32(0x54321 + i), quint16(480 + i), quint8(found.at(i))});
    if (refused)
        line.fake.failCommand(RD_SETT_SECT);
    if (fileLoaded) {
        // The read of the line settings for their counts, before the search.
        FakeInjection countsRefused = FakeInjection::exception(2, 20);
        countsRefused.file = 8;
        line.fake.addInjection(countsRefused);
    }
    QSignalSpy log(client, &LantrelClient::writeToLog);
    // The search asks before it replaces a file's tables.
    m_boxes.answers = {QMessageBox::Yes};
    if (refused) {
        QSignalSpy failed(client, &LantrelClient::clientError);
        QVERIFY(clickPageButton("btnFindModules"));
        QVERIFY(failed.wait(20000));
        QVERIFY(QTest::qWaitFor([this]() { return idle(); }, 20000));
    } else {
        QVERIFY(findModules());
    }
    settle();

    // The controller put what it found into its tables.
    const int taken = refused ? 0 : 1;
    QCOMPARE(int(line.fake.lineConfig().SensorCount),
             counts.SensorCount + taken * (found.count(SECT_ACC) + found.count(SECT_ACCI)));
    QCOMPARE(int(line.fake.lineConfig().IoCount), counts.IoCount + taken * found.count(SECT_MVV));
    QCOMPARE(int(line.fake.lineConfig().ScpCount), counts.ScpCount + taken * found.count(SECT_MKZ));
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
                             10000);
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
