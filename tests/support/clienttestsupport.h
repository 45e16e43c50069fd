#ifndef CLIENTTESTSUPPORT_H
#define CLIENTTESTSUPPORT_H

// Shared set-up of the client tests: quiet driver settings in a temporary
// folder, waiting while events run, and a client connected to the fake line
// controller on Modbus TCP port 502. Header-only: lantrel_testsupport does
// not link the client library, the client tests do.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "appglobals.h"
#include "fakecontroller.h"
#include "faketcpserver.h"
#include "lantrelclient.h"
#include "linemodulesmodel.h"
#include "testtimes.h"

namespace ClientTest {

constexpr int LineAddress = 3;
constexpr int LongWaitMs = TestTimes::LongWaitMs;

// Russian texts, and an INI file in `dir` as appSettings (the folder is also
// the data folder) with no monitoring traffic: every request in the fake's
// log then comes from the operation under test.
inline void setUpQuietEnvironment(const QTemporaryDir &dir, QObject *owner)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QVERIFY(dir.isValid());
    appDataPath = dir.path();
    appSettings = new QSettings(dir.filePath(QStringLiteral("lantrelprog.ini")), QSettings::IniFormat, owner);
    appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), false);
    appSettings->setValue(QStringLiteral("Driver/EnableReadEvents"), false);
    appSettings->sync();
}

// Monitoring, and with it the status blocks that tell the module counts,
// set for the life of the object; the quiet environment's "off" after it.
struct MonitoringFor
{
    explicit MonitoringFor(bool on = true) { set(on); }
    ~MonitoringFor() { set(false); }
    MonitoringFor(const MonitoringFor &) = delete;
    MonitoringFor &operator=(const MonitoringFor &) = delete;

    static void set(bool on)
    {
        appSettings->setValue(QStringLiteral("Driver/EnableMonitoring"), on);
        appSettings->sync();
    }
};

// Qt's response time-out for a row: `shortMs` where the controller is to
// answer nothing more, so that it is given up after three short time-outs;
// elsewhere the driver's own, which an answer late on a busy machine does
// not outrun.
inline void shortResponseTimeoutIf(bool nothingAnswers, int shortMs)
{
    if (nothingAnswers)
        appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), shortMs);
    else
        appSettings->remove(QStringLiteral("Driver/ResponseTimeout"));
    appSettings->sync();
}

// Runs events until `done` holds; false when `ms` pass first.
inline bool waitFor(const std::function<bool()> &done, int ms = LongWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// What the client says from now on: its error boxes and its log lines.
struct Said
{
    QStringList errors;
    QStringList log;

    explicit Said(LantrelClient &client)
    {
        QObject::connect(&client, &LantrelClient::clientError, [this](const QString &t) { errors << t; });
        QObject::connect(&client, &LantrelClient::writeToLog, [this](const QString &t) { log << t; });
    }

    // The log lines that begin so, in order.
    QStringList logStartingWith(const QString &lead) const
    {
        QStringList out;
        for (const QString &text : log) {
            if (text.startsWith(lead))
                out << text;
        }
        return out;
    }
};

// An answered status block: the monitoring cycle's, which tells the module
// counts.
inline bool isStatusBlock(const FakeRequest &r)
{
    return r.function == 3 && r.address == 22 && r.answered;
}

// Status blocks from place `from` of the fake's log on (logPosition()).
inline int statusBlocksFrom(const FakeController &fake, int from)
{
    int n = 0;
    for (const FakeRequest &r : fake.requestsFrom(from))
        n += isStatusBlock(r) ? 1 : 0;
    return n;
}

// A request that reads a configuration table: a step of a read.
inline bool isConfigurationRead(const FakeRequest &r)
{
    return r.function == 20 && FakeController::configurationFiles().contains(r.file());
}

inline int configurationReads(const QList<FakeRequest> &requests)
{
    int n = 0;
    for (const FakeRequest &r : requests)
        n += isConfigurationRead(r) ? 1 : 0;
    return n;
}

// Requests that change something in the controller: coils, registers, file
// records; each as function, then address or file.
inline QStringList writeRequests(const FakeController &fake)
{
    QStringList writes;
    for (const FakeRequest &r : fake.requestLog()) {
        if (r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16)
            writes << QStringLiteral("%1 at %2").arg(r.function).arg(r.address);
        else if (r.function == 21)
            writes << QStringLiteral("21 file %1").arg(r.file());
    }
    return writes;
}

// `client` connects to the controller at `lineAddress` on 127.0.0.1:502
// (again, where a server listens already); true once it reports the
// connection.
inline bool connectClient(LantrelClient &client, int lineAddress = LineAddress, int timeoutMs = LongWaitMs)
{
    QSignalSpy connected(&client, &LantrelClient::deviceConnected);
    client.connectToDevice(0, QStringLiteral("127.0.0.1"), lineAddress);
    return connected.wait(timeoutMs);
}

// `server` listens on 127.0.0.1:502 and `client` connects to the controller
// at `lineAddress` there; true once the client reports the connection.
inline bool listenAndConnect(FakeTcpServer &server, LantrelClient &client,
                             int lineAddress = LineAddress, int timeoutMs = LongWaitMs)
{
    return server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 502)
           && connectClient(client, lineAddress, timeoutMs);
}

// A client connected to a fake controller serving the generated configuration.
struct Connected
{
    FakeController fake;
    FakeTcpServer server {&fake};
    LantrelClient client;
};

inline bool connectToFake(Connected &c)
{
    c.fake.loadGeneratedConfiguration(LineAddress);
    return listenAndConnect(c.server, c.client);
}

// How the link goes at a request: closed by the controller, or given up
// when it answers nothing more.
constexpr int Closed = 0;
constexpr int Unanswered = 1;

// The fault that cuts the link at the first request with this function
// code that it matches; when `taken`, the controller carries the request
// out first.
inline FakeInjection linkCutAt(int cut, int function, bool taken)
{
    return cut == Closed ? FakeInjection::make(FakeInjection::CloseSocket, function, 1, taken ? 1 : 0)
                         : FakeInjection::make(FakeInjection::Silence, function, -1, taken ? 1 : 0);
}

// Runs `call` on the client; true once the link went and the task ended.
inline bool runUntilLinkLost(Connected &c, const std::function<void(LantrelClient &)> &call)
{
    QSignalSpy stopped(&c.client, &LantrelClient::driverStopped);
    call(c.client);
    return stopped.wait(LongWaitMs) && waitFor([&]() { return !c.client.taskRunning(); });
}

// A whole read of the controller to its end; true when it read everything.
inline bool readWholeConfiguration(Connected &c)
{
    QSignalSpy datasets(&c.client, &LantrelClient::datasetChanged);
    c.client.readConfiguration();
    return datasets.wait(LongWaitMs) && c.client.datasetComplete();
}

// What was read goes back whole: the controller's memory then holds a
// configuration its flash does not. True when it does.
inline bool writeUnflashed(Connected &c)
{
    if (!readWholeConfiguration(c))
        return false;
    QSignalSpy written(&c.client, &LantrelClient::writeFinished);
    c.client.writeConfiguration();
    return written.wait(LongWaitMs) && !c.client.configSaved();
}

// The addressing mode gives `address` to a module of another kind than the
// one there, as the line modules page does: its question (`question`, true
// to go on) attaches the deletion of that module, which the address task
// decides before the address goes to the line and writes once it is set;
// the new module then takes the place in the tables. The module must be on
// the fake's line. True when the address was set and the module added.
inline bool giveAddressInMode(Connected &c, quint16 address, quint8 type, quint32 serial,
                              const std::function<bool()> &question = {})
{
    const LineModuleRecord occupant = c.client.lineModulesModel()->moduleAt(address);
    QSignalSpy changed(&c.client, &LantrelClient::moduleAddressChanged);
    c.client.askFirst(
        [&]() {
            return (!question || question())
                   && c.client.deleteForAddress(occupant.deviceType, occupant.tableIndex, address);
        },
        [&]() { c.client.setModuleAddressSerial(type, serial, address, false); });
    if (!(changed.count() > 0 || changed.wait(LongWaitMs)) || !changed.first().first().toBool())
        return false;
    quint16 index = 0;
    c.client.addModule(type, serial, address, index);
    return c.client.lineModulesModel()->moduleAt(address).serialNumber == serial;
}

} // namespace ClientTest

#endif // CLIENTTESTSUPPORT_H
