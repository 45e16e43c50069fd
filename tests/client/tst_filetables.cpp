// A configuration file loaded while connected is the installer's work, not
// the controller's tables: a deletion, which writes tables at once, writes
// the file's tables whole, never beside the controller's own.

#include <QFile>

#include "clienttestsupport.h"
#include "controllerstates.h"
#include "linemodulesmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;
using namespace ControllerStates;

// How a configuration file loaded while connected differs from the
// controller's tables.
enum class FileCase {
    ScpFewer,        // the file lacks a line-protection module and has a sensor edited
    IoChanged,       // the file has an I/O module's settings and a sensor edited
    ScpWhereSensor,  // the controller holds a line-protection module where the file has a sensor
    FoundByASearch   // a module search found two modules the file lacks
};
Q_DECLARE_METATYPE(FileCase)
enum class Deletion { Sensor, IoModule, AddressingReplace };
Q_DECLARE_METATYPE(Deletion)

// Line addresses that more than one used row of the controller's module
// tables holds.
static QList<quint16> sharedAddresses(const FakeController &fake)
{
    QMap<quint16, int> seen;
    for (const Konfig_Section_t &r : fake.sensors())
        if (r.DeviceType != 0)
            ++seen[r.LineAddr];
    for (const Konfig_MVV_t &r : fake.ioModules())
        if (r.DeviceType != 0)
            ++seen[r.LineAddr];
    for (const Konfig_MKZ_t &r : fake.scpModules())
        if (r.DeviceType != 0)
            ++seen[r.LineAddr];
    QList<quint16> shared;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (it.value() > 1)
            shared << it.key();
    return shared;
}

class TestFileTables : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpQuietEnvironment(m_dir, this); }

    void deletedOverLoadedFile_data();
    void deletedOverLoadedFile();
    void loadedFileWrittenWhole();

private:
    QTemporaryDir m_dir;
};

// A file loaded while connected is the installer's work, not the
// controller's tables: a deletion writes the file whole, less the deleted
// module (as the same deletion in the file offline leaves it), never the
// file's tables beside the controller's own. Its question is told that the
// tables come from the file and how the controller's counts change.
void TestFileTables::deletedOverLoadedFile_data()
{
    QTest::addColumn<FileCase>("fileCase");
    QTest::addColumn<Deletion>("deletion");
    QTest::addColumn<QString>("counts");

    // The controller holds 24 sensors (1-24), 4 I/O modules (201-204) and
    // 2 line-protection modules (301, 302).
    const struct
    {
        const char *name;
        FileCase fileCase;
        const char *sensor;   // the words of a sensor's deletion
        const char *io;       // and of an I/O module's
    } cases[] = {
        {"line-protection module fewer", FileCase::ScpFewer, "датчиков: 24 → 23; ТЗ-Л: 2 → 1", "ПС-Л: 4 → 3; ТЗ-Л: 2 → 1"},
        {"I/O module changed", FileCase::IoChanged, "датчиков: 24 → 23", "ПС-Л: 4 → 3"},
        {"line protection where the file has a sensor", FileCase::ScpWhereSensor, "ТЗ-Л: 3 → 2",
         "датчиков: 23 → 24; ПС-Л: 4 → 3; ТЗ-Л: 3 → 2"},
        {"two modules found", FileCase::FoundByASearch, "датчиков: 25 → 23; ПС-Л: 5 → 4",
         "датчиков: 25 → 24; ПС-Л: 5 → 3"},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        QTest::newRow(qPrintable(name + QStringLiteral(", sensor deleted")))
            << c.fileCase << Deletion::Sensor << QString::fromUtf8(c.sensor);
        QTest::newRow(qPrintable(name + QStringLiteral(", I/O module deleted")))
            << c.fileCase << Deletion::IoModule << QString::fromUtf8(c.io);
        QTest::newRow(qPrintable(name + QStringLiteral(", the addressing mode's replace")))
            << c.fileCase << Deletion::AddressingReplace << QString::fromUtf8(c.sensor);
    }
}

void TestFileTables::deletedOverLoadedFile()
{
    QFETCH(FileCase, fileCase);
    QFETCH(Deletion, deletion);
    QFETCH(QString, counts);

    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, State([](FakeController &) {}), outcome));
    const QHash<int, QByteArray> controller = configurationBytes(c.fake);
    const auto restore = [&]() {
        for (auto it = controller.cbegin(); it != controller.cend(); ++it)
            c.fake.setFileBytes(it.key(), it.value());
    };
    const auto readAgain = [&]() {
        const int datasets = outcome.datasets;
        c.client.readConfiguration();
        return waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); });
    };

    // The file: saved from what a read of the controller, changed so, brought.
    Konfig_Section_t sensor = c.fake.record<Konfig_Section_t>(10, 9);
    sensor.LPF = quint8(sensor.LPF == 3 ? 1 : 3);
    switch (fileCase) {
    case FileCase::ScpFewer:
        c.fake.vacateModuleRow(20, 1);
        c.fake.setRecord(10, 9, sensor);
        break;
    case FileCase::IoChanged: {
        Konfig_MVV_t io = c.fake.record<Konfig_MVV_t>(15, 1);
        io.TSign = quint8(io.TSign + 1);
        c.fake.setRecord(15, 1, io);
        c.fake.setRecord(10, 9, sensor);
        break;
    }
    case FileCase::ScpWhereSensor:
    case FileCase::FoundByASearch:
        break;
    }
    QVERIFY(readAgain());
    const QString file = m_dir.filePath(QStringLiteral("loaded.xml"));
    QVERIFY(c.client.saveConfigFile(file));
    restore();

    // The controller as the program reads it last.
    switch (fileCase) {
    case FileCase::ScpWhereSensor:
        c.fake.vacateModuleRow(10, 4);   // the sensor at 5
        c.fake.appendModuleRow(20, 5, 0x00ABC005, SECT_MKZ);
        QVERIFY(readAgain());
        break;
    case FileCase::FoundByASearch: {
        c.fake.addLineModule({0x00ABC040, 40, SECT_ACC});
        c.fake.addLineModule({0x00ABC240, 240, SECT_MVV});
        c.fake.setCommandBusyTime(RD_SETT_SECT, 0);
        const int datasets = outcome.datasets;
        c.client.findLineModules();
        QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
        QCOMPARE(c.fake.lineConfig().SensorCount, quint16(25));
        break;
    }
    default:
        QVERIFY(readAgain());
        break;
    }

    // The same deletion in the file offline says what the controller is to hold.
    const quint16 address = deletion == Deletion::IoModule ? 202 : 12;
    const QString expected = m_dir.filePath(QStringLiteral("expected.xml"));
    {
        LantrelClient offline;
        Outcome offlineOutcome(offline);
        QVERIFY(offline.loadConfigFile(file));
        QVERIFY(waitFor([&]() { return offlineOutcome.datasets == 1; }));
        const LineModuleRecord line = offline.lineModulesModel()->moduleAt(address);
        offline.deleteModule(line.deviceType, line.tableIndex, address);
        QVERIFY(waitFor([&]() { return offlineOutcome.writes == 1; }));
        QVERIFY(offline.saveConfigFile(expected));
    }

    // Loaded while connected.
    const int datasets = outcome.datasets;
    QVERIFY(c.client.loadConfigFile(file));
    QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
    if (deletion == Deletion::AddressingReplace) {
        QSignalSpy started(&c.client, &LantrelClient::addressModeStarted);
        c.client.setAddressingMode(true, false);
        QVERIFY(started.wait(LongWaitMs));
    }

    const int errors = outcome.errors.size();
    const int writes = outcome.writes;
    QStringList asked;
    const LineModuleRecord line = c.client.lineModulesModel()->moduleAt(address);
    const auto question = [&]() {
        asked << (c.client.tablesPicture() == LantrelClient::TablesPicture::File
                      ? c.client.deletionCountsWords(line.deviceType)
                      : QStringLiteral("not the file's tables"));
        return true;
    };
    if (deletion == Deletion::AddressingReplace) {
        // An I/O module takes the place; the tables get it with the next write.
        c.fake.addLineModule({0x00ABC012, 0, SECT_MVV});
        QVERIFY(giveAddressInMode(c, address, SECT_MVV, 0x00ABC012, question));
    } else {
        c.client.askFirst(question, [&]() { c.client.deleteModule(line.deviceType, line.tableIndex, address); });
    }
    QVERIFY(waitFor([&]() { return outcome.writes == writes + 1 && !c.client.taskRunning(); }));
    QCOMPARE(outcome.errors.mid(errors), QStringList());

    QFile saved(expected);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString differ = fileHoldsController(saved.readAll(), c.fake);
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
    QCOMPARE(sharedAddresses(c.fake), QList<quint16>());
    QCOMPARE(asked, QStringList(counts));
}

// The control: a file loaded while connected and written whole is what
// the controller holds then.
void TestFileTables::loadedFileWrittenWhole()
{
    Connected c;
    Outcome outcome(c.client);
    QVERIFY(readInState(c, State([](FakeController &) {}), outcome));
    c.fake.vacateModuleRow(20, 1);
    c.fake.vacateModuleRow(10, 3);
    const int datasets = outcome.datasets;
    c.client.readConfiguration();
    QVERIFY(waitFor([&]() { return outcome.datasets > datasets && !c.client.taskRunning(); }));
    const QString file = m_dir.filePath(QStringLiteral("whole.xml"));
    QVERIFY(c.client.saveConfigFile(file));

    c.fake.loadGeneratedConfiguration(LineAddress);
    QVERIFY(c.client.loadConfigFile(file));
    QVERIFY(waitFor([&]() { return outcome.datasets > datasets + 1 && !c.client.taskRunning(); }));
    QVERIFY(c.client.fileUnsent());
    const int writes = outcome.writes;
    c.client.writeConfiguration();
    QVERIFY(waitFor([&]() { return outcome.writes == writes + 1 && !c.client.taskRunning(); }));
    QCOMPARE(outcome.errors, QStringList());
    QVERIFY(!c.client.fileUnsent());
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString differ = fileHoldsController(saved.readAll(), c.fake);
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
}

QTEST_GUILESS_MAIN(TestFileTables)
#include "tst_filetables.moc"
