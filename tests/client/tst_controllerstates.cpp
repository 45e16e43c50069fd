// States a controller may hold that the program never makes itself: an empty
// interaction record inside a source's count, records beyond the counts, a
// module table with an empty row before used ones, a relay-module count that
// is not the number of slots with an address, a block identifier that is not
// UTF-8 text. A read says what it could not place in the tables; a write the
// user did not edit gives the controller its records back as they came, also
// through a file, and a file of such a state loads and saves unchanged.

#include <QFile>

#include "clienttestsupport.h"
#include "configurationmanager.h"
#include "controllerconfigmodel.h"
#include "controllerstates.h"
#include "interactionsconfigmodel.h"
#include "sensorsconfigmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace ControllerStates;

namespace {

// Records of a configuration file, as the document reads them.
struct FileTables
{
    QVector<Konfig_Section_t> sensors;
    QVector<Konfig_MVV_t> ioModules;
    QVector<Konfig_MKZ_t> scpModules;
    QVector<Konfig_Proc_t> rules;
    QVector<Control_Relay_t> interactions;
};

bool readFile(const QString &path, FileTables &tables)
{
    QFile file(path);
    ConfigurationManager document;
    if (!file.open(QIODevice::ReadOnly) || !document.readDocument(&file))
        return false;
    QObject::connect(&document, &ConfigurationManager::sensorConfig,
                     [&](ushort, QVector<Konfig_Section_t> v) { tables.sensors = v; });
    QObject::connect(&document, &ConfigurationManager::ioModuleConfig,
                     [&](ushort, QVector<Konfig_MVV_t> v) { tables.ioModules = v; });
    QObject::connect(&document, &ConfigurationManager::scpModuleConfig,
                     [&](ushort, QVector<Konfig_MKZ_t> v) { tables.scpModules = v; });
    QObject::connect(&document, &ConfigurationManager::processingConfig,
                     [&](ushort, QVector<Konfig_Proc_t> v) { tables.rules = v; });
    QObject::connect(&document, &ConfigurationManager::interactionsConfig,
                     [&](ushort, QVector<Control_Relay_t> v) { tables.interactions = v; });
    document.getSensorsConfig();
    document.getIoModulesConfig();
    document.getScpModulesConfig();
    document.getProcessingConfig();
    document.getInteractionsConfig();
    return true;
}

template <typename T>
QByteArray bytesOf(const QVector<T> &records)
{
    QByteArray bytes;
    for (const T &r : records)
        bytes += FakeController::encode(r);
    return bytes.toHex();
}

} // namespace

class TestControllerStates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpQuietEnvironment(m_dir, this); }

    void readAndWrittenBack_data() { addStates(); }
    void readAndWrittenBack();
    void savedLoadedAndWrittenBack_data() { addStates(); }
    void savedLoadedAndWrittenBack();
    void overwriteAsksFirst_data();
    void overwriteAsksFirst();

private:
    QTemporaryDir m_dir;
};

void TestControllerStates::readAndWrittenBack()
{
    QFETCH(State, state);
    QFETCH(QStringList, leftOut);
    QFETCH(int, rows);
    QFETCH(int, markedRow);
    QFETCH(bool, heldId);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, state, outcome));
    const QHash<int, QByteArray> before = configurationBytes(c.fake);
    QVERIFY(c.client.datasetComplete());
    // Records the tables do not show are no failure: nothing was lost, and
    // the read tells what it holds apart as information.
    QCOMPARE(outcome.steps.size(), 127);
    QCOMPARE(outcome.steps.count(false), 0);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join('\n')));
    QCOMPARE(outcome.notices.size(), leftOut.isEmpty() ? 0 : 1);
    for (const QString &words : leftOut)
        QVERIFY2(outcome.notices.first().contains(words), qPrintable(outcome.notices.first()));
    const InteractionsConfigModel *interactions = c.client.interactionsConfigModel();
    QCOMPARE(interactions->rowCount(), rows);
    for (int row = 0; row < rows; ++row) {
        const bool marked = interactions->index(row, 4).data(InteractionsConfigModel::HeldRole).toBool();
        QVERIFY2(marked == (row == markedRow), qPrintable(QString::number(row)));
    }
    QCOMPARE(c.client.controllerConfigModel()->heldBlockId.isNull(), !heldId);

    for (int file : WrittenFiles)
        c.fake.setFileBytes(file, QByteArray());
    c.client.writeConfiguration();
    QVERIFY(waitFor([&]() { return outcome.writes == 1; }));
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join('\n')));
    const QHash<int, QByteArray> after = configurationBytes(c.fake);
    for (int file : WrittenFiles)
        QVERIFY2(after.value(file) == before.value(file),
                 qPrintable(QStringLiteral("file %1:\n%2\n%3")
                                .arg(file)
                                .arg(QString::fromLatin1(before.value(file).toHex()),
                                     QString::fromLatin1(after.value(file).toHex()))));
}

// Saved to a file and loaded again, what was read goes back to the same
// controller as it came; the file holds it for a reader that follows the
// file format too; loaded and saved again, it keeps its bytes.
void TestControllerStates::savedLoadedAndWrittenBack()
{
    QFETCH(State, state);
    QFETCH(bool, heldId);
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, state, outcome));
    const QString differ = throughFile(c, outcome, m_dir.filePath(QStringLiteral("saved.xml")),
                                       m_dir.filePath(QStringLiteral("again.xml")), [&]() {
                                           if (!c.client.datasetComplete())
                                               return QStringLiteral("the loaded file is taken as incomplete");
                                           // The identifier is the controller's own bytes again, marked as such.
                                           if (c.client.controllerConfigModel()->heldBlockId.isNull() == heldId)
                                               return QStringLiteral("identifier bytes held: %1").arg(!heldId);
                                           return QString();
                                       });
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
}

void TestControllerStates::overwriteAsksFirst_data()
{
    QTest::addColumn<bool>("toFile");
    // -1 nobody to ask, 0 "Нет", 1 "Да"
    QTest::addColumn<int>("answer");
    for (bool toFile : {false, true}) {
        const char *target = toFile ? "file" : "controller";
        QTest::newRow(qPrintable(QStringLiteral("%1, nobody asked").arg(target))) << toFile << -1;
        QTest::newRow(qPrintable(QStringLiteral("%1, no").arg(target))) << toFile << 0;
        QTest::newRow(qPrintable(QStringLiteral("%1, yes").arg(target))) << toFile << 1;
    }
}

// An interaction added to what was read puts a row where the controller
// holds a record beyond the counts: the write asks first, and goes on
// only when the answer is yes. The record after it stays.
void TestControllerStates::overwriteAsksFirst()
{
    QFETCH(bool, toFile);
    QFETCH(int, answer);
    Connected c;
    QStringList questions;
    if (answer >= 0) {
        c.client.setOverwriteQuestion([&](const QString &question) {
            questions << question;
            return answer == 1;
        });
    }
    Outcome outcome(c.client);
    QVERIFY(readInState(c, recordsBeyondCounts(), outcome));
    const QByteArray before = c.fake.fileBytes(11);
    const Control_Relay_t beyond2 = c.fake.interactions().at(31);

    // Sensor row 1 (line address 2) gets a second interaction.
    QVERIFY(addSensorInteraction(c.client));
    QCOMPARE(c.client.interactionsConfigModel()->rowCount(), 31);
    QVector<Control_Relay_t> expected;
    for (int row = 0; row < 31; ++row) {
        const InteractionRecord r = c.client.interactionsConfigModel()->interactionAt(row);
        const quint16 ref = r.executorType == EXT_RELY ? quint16((r.executorNumber << 8) | r.relay) : r.executorNumber;
        expected.append(Control_Relay_t{ref, r.function, r.executorType});
    }
    expected.append(beyond2);
    c.fake.clearLog();

    const QString path = m_dir.filePath(QStringLiteral("overwritten.xml"));
    QFile::remove(path);
    bool saved = false;
    if (toFile) {
        saved = c.client.saveConfigFile(path);
    } else {
        c.client.writeConfiguration();
        if (answer == 1)
            QVERIFY(waitFor([&]() { return outcome.writes == 1; }));
        // A read queued after it ends after anything the write sent.
        c.client.readConfiguration();
        QVERIFY(waitFor([&]() { return outcome.datasets == 2; }));
    }

    QCOMPARE(questions.size(), answer >= 0 ? 1 : 0);
    if (answer >= 0) {
        QVERIFY2(questions.first().contains(QStringLiteral("запись 31 таблицы взаимодействий")),
                 qPrintable(questions.first()));
        QVERIFY2(questions.first().contains(toFile ? QStringLiteral("Сохранение конфигурации в файл")
                                                   : QStringLiteral("Передача конфигурации в ЦУ-Л")),
                 qPrintable(questions.first()));
    }
    if (answer != 1) {
        QCOMPARE(c.fake.requests(21).size(), 0);
        QCOMPARE(c.fake.fileBytes(11), before);
        QVERIFY(!saved);
        QVERIFY(!QFile::exists(path));
        return;
    }
    if (toFile) {
        QVERIFY(saved);
        FileTables file;
        QVERIFY(readFile(path, file));
        QCOMPARE(bytesOf(file.interactions), bytesOf(expected));
    } else {
        QCOMPARE(bytesOf(c.fake.interactions().mid(0, 32)), bytesOf(expected));
    }
}

QTEST_GUILESS_MAIN(TestControllerStates)
#include "tst_controllerstates.moc"
