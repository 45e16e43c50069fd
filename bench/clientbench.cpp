// Client benchmark: a whole configuration read into the models and a whole
// write from them against the in-process fake line controller (Modbus TCP on
// loopback), what a module's deletion reads again before it writes, then,
// offline, saving and loading the largest configuration the tables hold as a
// file.
//
// Binds port 502: run it in a private network namespace,
//   tests/support/netns-run.sh build-bench/bench/clientbench [rounds]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include "appglobals.h"
#include "benchsupport.h"
#include "fakecontroller.h"
#include "largestconfiguration.h"
#include "faketcpserver.h"
#include "lantrelclient.h"
#include "linemodulesmodel.h"

using namespace LantrelProtocol;

namespace {

QTextStream &out()
{
    // One stream on stdout serves every report; each report line is flushed so progress shows
    // while rounds run.
    static QTextStream s(stdout);
    return s;
}

long peakRssKb()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the process's peak so far (kilobytes on Linux) and never drops, so rssStart is
    // the peak before the round, not the memory in use.
    return usage.ru_maxrss;
}

void benchController(int rounds)
{
    FakeController fake;
    // The same call with the same arguments restores this configuration before each deletion
    // below, since a deletion changes it.
    fake.loadGeneratedConfiguration(3, QHostAddress(QStringLiteral("127.0.0.1")), 500, 100, 32);
    FakeTcpServer server(&fake);
    // Port 502 is the Modbus TCP port; binding it usually needs privileges, hence the network
    // namespace.
    if (!server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 502)) {
        out() << "cannot listen on 127.0.0.1:502 (run inside tests/support/netns-run.sh)\n";
        return;
    }
    LantrelClient client;
    bool connected = false;
    QObject::connect(&client, &LantrelClient::deviceConnected, [&]() { connected = true; });
    int datasets = 0;
    int writes = 0;
    QObject::connect(&client, &LantrelClient::datasetChanged, [&]() { ++datasets; });
    QObject::connect(&client, &LantrelClient::writeFinished, [&]() { ++writes; });
    client.connectToDevice(0, QStringLiteral("127.0.0.1"), 3);
    // waitFor gives up after 10 s; only a connection failure ends the benchmark early, while the
    // later waits ignore their result.
    if (!Bench::waitFor(&client, &LantrelClient::deviceConnected, [&]() { return connected; }, 10000)) {
        out() << "no connection to the fake controller\n";
        return;
    }

    for (int r = 0; r < rounds; ++r) {
        fake.clearLog();
        QElapsedTimer t;
        t.start();
        // The count before the read makes each round wait for its own datasetChanged rather than
        // an earlier one.
        const int before = datasets;
        client.readConfiguration();
        Bench::waitFor(&client, &LantrelClient::datasetChanged, [&]() { return datasets > before; }, 60000);
        const qint64 readMs = t.elapsed();
        const int readRequests = fake.requestLog().size();

        fake.clearLog();
        t.restart();
        const int writesBefore = writes;
        client.writeConfiguration();
        Bench::waitFor(&client, &LantrelClient::writeFinished, [&]() { return writes > writesBefore; }, 60000);
        const qint64 writeMs = t.elapsed();
        out() << QStringLiteral("client over TCP, round %1: read into the models %2 ms (%3 requests), "
                                "write from the models %4 ms (%5 requests)\n")
                     .arg(r + 1).arg(readMs).arg(readRequests).arg(writeMs).arg(fake.requestLog().size());
        out().flush();
    }

    // A deletion after its question reads again what it writes over before
    // it writes: a sensor's (the line settings, sensors, rules,
    // interactions and relay modules) and a line-protection module's (the
    // line settings, its table and the relay modules).
    for (int r = 0; r < rounds; ++r) {
        for (const quint16 address : {quint16(3), quint16(301)}) {
            // Each deletion starts from the whole configuration.
            fake.loadGeneratedConfiguration(3, QHostAddress(QStringLiteral("127.0.0.1")), 500, 100, 32);
            const int before = datasets;
            client.readConfiguration();
            Bench::waitFor(&client, &LantrelClient::datasetChanged, [&]() { return datasets > before; }, 60000);
            fake.clearLog();
            // The position is taken inside the question, so only requests sent after the question
            // was asked are counted.
            int asked = -1;
            qint64 askedMs = 0;
            const int writesBefore = writes;
            const LineModuleRecord line = client.lineModulesModel()->moduleAt(address);
            // The question always answers yes, so the deletion command runs at once after it.
            client.askFirst(
                [&]() {
                    asked = fake.logPosition();
                    askedMs = fake.elapsedMs();
                    return true;
                },
                [&]() { client.deleteModule(line.deviceType, line.tableIndex, address); });
            Bench::waitFor(&client, &LantrelClient::writeFinished, [&]() { return writes > writesBefore; }, 60000);
            int reads = 0;
            int written = 0;
            qint64 firstWriteMs = -1;
            qint64 lastWriteMs = 0;
            for (const FakeRequest &request : fake.requestsFrom(asked)) {
                // Modbus function 21 is Write File Record and 20 is Read File Record; reads are
                // counted only until the first write, and other functions are skipped.
                if (request.function == 21) {
                    ++written;
                    if (firstWriteMs < 0)
                        firstWriteMs = request.timeMs;
                    lastWriteMs = request.timeMs;
                } else if (request.function == 20 && firstWriteMs < 0) {
                    ++reads;
                }
            }
            // Read time runs from the question to the first write, and write time from the first
            // write to the last.
            out() << QStringLiteral("client over TCP, round %1: deletion of the module at %2 reads %3 requests "
                                    "in %4 ms before its write of %5 requests in %6 ms\n")
                         .arg(r + 1).arg(address).arg(reads).arg(firstWriteMs - askedMs).arg(written)
                         .arg(lastWriteMs - firstWriteMs);
            out().flush();
        }
    }
    client.shutdownDriver();
}

void benchFiles(int rounds, const QString &dir)
{
    const QString path = dir + QStringLiteral("/largest.xml");
    // Each round fills a fresh client with the largest configuration, saves it, then loads it into
    // a second fresh client.
    for (int r = 0; r < rounds; ++r) {
        const long rssStart = peakRssKb();
        LantrelClient source;
        LargestConfiguration::fill(source);
        QElapsedTimer t;
        t.start();
        source.saveConfigFile(path);
        const qint64 saveMs = t.elapsed();
        const long rssSave = peakRssKb();

        LantrelClient target;
        int datasets = 0;
        QObject::connect(&target, &LantrelClient::datasetChanged, [&]() { ++datasets; });
        t.restart();
        target.loadConfigFile(path);
        // The load counts as finished at the target's first datasetChanged.
        Bench::waitFor(&target, &LantrelClient::datasetChanged, [&]() { return datasets > 0; }, 60000);
        const qint64 loadMs = t.elapsed();
        const long rssLoad = peakRssKb();

        // Integer division rounds down: 3500 KB of peak RSS prints as 3 MiB.
        out() << QStringLiteral("file, round %1: save %2 ms, load %3 ms, %4 KiB on disk, "
                                "peak RSS %5 MiB (%6 MiB at start)\n")
                     .arg(r + 1).arg(saveMs).arg(loadMs).arg(QFileInfo(path).size() / 1024)
                     .arg(qMax(rssSave, rssLoad) / 1024).arg(rssStart / 1024);
        out().flush();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument parses to 0 and becomes 1 round, for example "abc" gives 1; with no
    // argument 3 rounds run.
    const int rounds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;

    QTemporaryDir dir;
    // The application's global data path and settings point at a temporary folder, so the
    // benchmark never touches the user's own settings; the settings object lives until main
    // returns.
    appDataPath = dir.path();
    QSettings settings(dir.filePath(QStringLiteral("lantrelprog.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Driver/EnableMonitoring"), false);
    settings.sync();
    appSettings = &settings;

    benchController(rounds);
    benchFiles(rounds, dir.path());
    return 0;
}
