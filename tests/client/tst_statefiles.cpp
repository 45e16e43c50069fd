// Module tables with empty rows, through a configuration file. A controller
// may count such a table up to its last used row or by its used rows, and
// may keep processing rules on rows without a sensor. Read, saved, loaded
// and written back, the controller gets its tables and counts back as they
// were; the saved file holds them for any reader that follows the file
// format (entries in document order, counts as numbers of entries); loaded
// and saved again, it keeps its bytes.

#include "clienttestsupport.h"
#include "controllerstates.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace ControllerStates;

class TestStateFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpQuietEnvironment(m_dir, this); }

    void emptyRowsThroughFiles_data();
    void emptyRowsThroughFiles();

private:
    QTemporaryDir m_dir;
};

void TestStateFiles::emptyRowsThroughFiles_data()
{
    QTest::addColumn<State>("state");
    // Counts that take in every row up to the last used one.
    QTest::newRow("empty first sensor row") << rowsEmptied(10, {0}, true);
    QTest::newRow("empty middle sensor row") << rowsEmptied(10, {5}, true);
    QTest::newRow("two adjacent empty sensor rows") << rowsEmptied(10, {6, 5}, true);
    QTest::newRow("sensor in the last row") << sensorInLastRow(false);
    QTest::newRow("empty I/O row") << rowsEmptied(15, {1}, true);
    QTest::newRow("empty line-protection row") << both(thirdScpModule(), rowsEmptied(20, {0}, true));
    // The last sensor's row emptied, the count still over it.
    QTest::newRow("count beyond the last sensor") << rowsEmptied(10, {23}, true);
    // A count of the used rows, the last one past many empty rows.
    QTest::newRow("sensor in the last row, used rows counted") << sensorInLastRow(true);
    QTest::newRow("rules on rows without a sensor") << rulesWithoutSensors();
}

void TestStateFiles::emptyRowsThroughFiles()
{
    QFETCH(State, state);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, state, outcome));
    const QString differ =
        throughFile(c, outcome, m_dir.filePath(QStringLiteral("saved.xml")), m_dir.filePath(QStringLiteral("again.xml")));
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join('\n')));
}

QTEST_GUILESS_MAIN(TestStateFiles)
#include "tst_statefiles.moc"
