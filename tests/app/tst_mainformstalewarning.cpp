// Main window: the red «Конфигурация ЦУ-Л изменилась» in the status bar,
// shown once the user kept unsent edits over a change of the controller,
// says what is true after what follows: a whole write makes the controller
// hold what the window shows, and it goes; a write that failed, was stopped
// or sent part of the tables leaves the rest unsent, and it stays.

#include "controllerconfigmodel.h"
#include "linemodulesmodel.h"
#include "linemodulespagerig.h"
#include "mainformrig.h"

#include <QLabel>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

using namespace LantrelProtocol;
using namespace MainFormTest;

namespace {

enum class After {
    WholeWrite,        // "Передать конфигурацию в ЦУ-Л"
    WriteFailed,       // the controller refuses a request of it
    WriteStopped,      // the user stops it from its progress
    DeletionRefused,   // over the counts another tool changed
    DeletionWrote      // the counts as read again: it writes the module tables, not the settings
};

const QString StaleText = QStringLiteral("Конфигурация ЦУ-Л изменилась");

} // namespace

Q_DECLARE_METATYPE(After)

class TestMainFormStaleWarning : public QObject, public MainFormRig
{
    Q_OBJECT

private slots:
    void initTestCase() { initApp(); }
    void init();
    void cleanup() { cleanupRig(); }

    void warningAfterWrite_data();
    void warningAfterWrite();
    void warningWithoutStatus();

private:
    bool staleShown() const
    {
        for (QLabel *label : m_form->statusBar()->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text().contains(StaleText))
                return true;
        }
        return false;
    }
    // Another tool adds a sensor at line address 499 while the window holds
    // an unsent edit of the controller settings; the question about the
    // read is answered "Нет" and the window warns.
    void keepEditOverChange(FakeLine &line, quint8 edit);
    // The window connected to `line`; *held is the controller's TSign setting
    // and *edit another value of it.
    MainForm *connected(FakeLine &line, quint8 *held, quint8 *edit);
    bool deleteSensor24();
};

void TestMainFormStaleWarning::init()
{
    initRig();
    // Only the stop ends a stopped write.
    appSettings->setValue(QStringLiteral("Driver/BusyTimeLimit"), 20000);
}

MainForm *TestMainFormStaleWarning::connected(FakeLine &line, quint8 *held, quint8 *edit)
{
    if (!line.listening)
        return nullptr;
    MainForm *form = showConnected(line);
    if (form) {
        *held = m_manager->client()->controllerConfigModel()->deviceConfig.TSign;
        *edit = *held == 7 ? 8 : 7;
    }
    return form;
}

void TestMainFormStaleWarning::keepEditOverChange(FakeLine &line, quint8 edit)
{
    m_manager->client()->controllerConfigModel()->setData(ControllerConfigModel::TSignParam, edit, Qt::EditRole);
    QVERIFY(m_manager->client()->hasUnsentEdits());
    m_boxes.asked.clear();
    m_boxes.answers.clear();
    line.fake.appendModuleRow(10, 499, 0x2F0F1, SECT_ACC);
    QTRY_VERIFY_WITH_TIMEOUT(!m_boxes.asked.isEmpty(), ClientTest::LongWaitMs);
    QVERIFY2(m_boxes.asked.first().text.contains(StaleText), qPrintable(m_boxes.asked.first().text));
    QTRY_VERIFY_WITH_TIMEOUT(staleShown(), ClientTest::LongWaitMs);
    QCOMPARE(m_boxes.asked.size(), 1);
}

// "Удалить модуль" from the line table's menu on the sensor at 24, which
// answers no more; true once the menu offered it.
bool TestMainFormStaleWarning::deleteSensor24()
{
    auto *tree = m_form->findChild<QTreeWidget *>(QStringLiteral("treePages"));
    tree->setCurrentItem(tree->findItems(QStringLiteral("Модули"), Qt::MatchExactly).value(0));
    QWidget *page = m_form->findChild<QWidget *>(QStringLiteral("pageLineModules"));
    auto *table = page->findChild<QTableView *>(QStringLiteral("tableView"));
    LineModulesModel *modules = m_manager->client()->lineModulesModel();
    modules->setModuleState(24, 0x01, 0, 0);
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(table->model());
    table->setCurrentIndex(proxy->mapFromSource(modules->index(24 - 1, 0)));
    bool offered = false;
    WindowTest::contextMenuTexts(table, [&offered](QMenu *menu) {
        if (QAction *a = WindowTest::menuAction(menu, QStringLiteral("Удалить модуль"))) {
            a->trigger();
            offered = true;
        }
    });
    return offered;
}

void TestMainFormStaleWarning::warningAfterWrite_data()
{
    QTest::addColumn<After>("after");
    QTest::addColumn<bool>("stays");
    QTest::addColumn<bool>("editSent");   // the controller holds the window's edit of its settings

    QTest::newRow("whole write") << After::WholeWrite << false << true;
    // The I/O modules' table refused, the settings sent after it.
    QTest::newRow("write failed") << After::WriteFailed << true << true;
    QTest::newRow("write stopped") << After::WriteStopped << true << false;
    QTest::newRow("deletion refused") << After::DeletionRefused << true << false;
    QTest::newRow("deletion wrote the module tables") << After::DeletionWrote << true << false;
}

void TestMainFormStaleWarning::warningAfterWrite()
{
    QFETCH(After, after);
    QFETCH(bool, stays);
    QFETCH(bool, editSent);

    FakeLine line;
    quint8 held = 0;
    quint8 edit = 0;
    MainForm *form = connected(line, &held, &edit);
    QVERIFY(form);
    LantrelClient *client = m_manager->client();
    keepEditOverChange(line, edit);
    if (QTest::currentTestFailed())
        return;

    m_boxes.asked.clear();
    QSignalSpy written(client, &LantrelClient::writeFinished);
    switch (after) {
    case After::WholeWrite:
        QVERIFY(writeToController());
        break;
    case After::WriteFailed: {
        FakeInjection refused = FakeInjection::exception(2, 21);
        refused.file = 15;
        line.fake.addInjection(refused);
        QVERIFY(writeToController());
        break;
    }
    case After::WriteStopped:
        line.fake.addInjection(FakeInjection::busyFile(21, 10, 2));
        act(QStringLiteral("actSetConfig"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(line.fake.requests(21, 10).size() >= 4 && visibleProgress(), ClientTest::LongWaitMs);
        QTest::keyClick(visibleProgress(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(written.count() == 1 && idle(), ClientTest::LongWaitMs);
        break;
    case After::DeletionRefused:
        QVERIFY(deleteSensor24());
        QTRY_VERIFY_WITH_TIMEOUT(!m_boxes.asked.isEmpty() && idle(), ClientTest::LongWaitMs);
        QCOMPARE(written.count(), 0);
        break;
    case After::DeletionWrote: {
        // Another tool removes the sensor at 6: the counts are those read again.
        const int from = line.fake.logPosition();
        line.fake.vacateModuleRow(10, 5);
        QVERIFY(line.waitStatusBlocksFrom(from, 2, ClientTest::LongWaitMs));
        m_boxes.answers = {QMessageBox::Yes};
        QVERIFY(deleteSensor24());
        QTRY_VERIFY_WITH_TIMEOUT(written.count() == 1 && idle(), ClientTest::LongWaitMs);
        QCOMPARE(line.fake.sensors().at(23).DeviceType, quint8(0));
        break;
    }
    }
    // Whatever the end is to change has changed by the next status blocks.
    QVERIFY(line.waitStatusBlocksFrom(line.fake.logPosition(), 2, ClientTest::LongWaitMs));
    settle();
    QCOMPARE(staleShown(), stays);
    QCOMPARE(line.fake.controllerConfig().TSign, editSent ? edit : held);
    if (stays)
        return;
    QCOMPARE(form->statusBar()->currentMessage(), QStringLiteral("Передача конфигурации ИОП в ЦУ-Л - успешно"));
    QCOMPARE(LineModulesTest::fakeTablesDiffer(line.fake, *client), QStringList());

    // The next change is news again, to the same counts as the first.
    keepEditOverChange(line, held);
}

// Without a status the deletion's own read of the counts tells the change,
// as the status would: the deletion is refused, the window then asks about
// the read, and "Нет" keeps the unsent edit under the warning. Nothing was
// written, nor read but the counts.
void TestMainFormStaleWarning::warningWithoutStatus()
{
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), false);
    FakeLine line;
    quint8 held = 0;
    quint8 edit = 0;
    QVERIFY(connected(line, &held, &edit));
    LantrelClient *client = m_manager->client();
    client->controllerConfigModel()->setData(ControllerConfigModel::TSignParam, edit, Qt::EditRole);
    QVERIFY(client->hasUnsentEdits());
    line.fake.appendModuleRow(10, 499, 0x2F0F1, SECT_ACC);
    m_boxes.asked.clear();
    m_boxes.answers.clear();
    line.fake.clearLog();

    QVERIFY(deleteSensor24());
    QTRY_VERIFY_WITH_TIMEOUT(m_boxes.asked.size() >= 2 && idle(), ClientTest::LongWaitMs);
    settle();
    QCOMPARE(m_boxes.asked.size(), 2);
    QVERIFY2(m_boxes.asked.at(0).text.contains(QStringLiteral("в ЦУ-Л изменилось число модулей")),
             qPrintable(m_boxes.asked.at(0).text));
    QVERIFY2(m_boxes.asked.at(1).text.contains(StaleText), qPrintable(m_boxes.asked.at(1).text));
    QVERIFY(staleShown());
    QVERIFY(client->hasUnsentEdits());
    QCOMPARE(line.fake.controllerConfig().TSign, held);
    QCOMPARE(ClientTest::writeRequests(line.fake), QStringList());
    QCOMPARE(line.fake.requests(20, 10).size(), 0);
}

QTEST_MAIN(TestMainFormStaleWarning)
#include "tst_mainformstalewarning.moc"
