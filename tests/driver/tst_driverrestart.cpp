// Controller restarts: the driver drops the link, reconnects silently after
// the restart delay, and follows factory defaults and saved IPv4 changes.

#include "drivertestsupport.h"

using namespace LantrelProtocol;
using namespace DriverTest;

// Each test builds its own TcpFixture with a fake controller, a server and a driver, so only the
// temporary directory and the driver settings reset before each test are shared between the slots.
class TestDriverRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void restartReconnectsSilently();
    void factoryDefaultsReconnect();
    void savedIpChangeSurvivesTimeout();

private:
    // Lives as long as the test object, and initTestCase hands it to setUpEnvironment, so whatever
    // is placed in it stays for every test function.
    QTemporaryDir m_dir;
};

void TestDriverRestart::initTestCase()
{
    setUpEnvironment(m_dir);
}

void TestDriverRestart::init()
{
    // Runs before every test function, so a driver setting changed by one test does not reach the
    // next.
    resetDriverSettings();
}

void TestDriverRestart::cleanupTestCase()
{
    tearDownEnvironment();
}

void TestDriverRestart::restartReconnectsSilently()
{
    TcpFixture f;
    LantrelDriver *d = f.connectDriver();
    QVERIFY(d);

    // The spies are made before the restart is asked for, so every signal from the restart and the
    // reconnection is caught.
    QSignalSpy reboot(d, &LantrelDriver::rebootCompleted);
    QSignalSpy disconnected(d, &LantrelDriver::disconnected);
    QSignalSpy finished(d, &LantrelDriver::finished);
    QSignalSpy ip(d, &LantrelDriver::deviceIpChanged);
    QSignalSpy read(d, &LantrelDriver::readCompleted);
    QSignalSpy log(d, &LantrelDriver::writeToLog);
    // Clearing the log leaves only the requests of this restart, so the search below finds this
    // restart's coil write and the request that followed it.
    f.fake.clearLog();

    d->rebootController();
    d->getLineConfig(); // queued behind the restart, sent on the new link
    QVERIFY(waitForCount(reboot, 1, LongWaitMs));
    QCOMPARE(reboot.at(0).at(0).toBool(), true);
    QVERIFY(waitForCount(read, 1, LongWaitMs));
    QCOMPARE(read.at(0).at(0).toBool(), true);
    // Coil 10 is cleared by the driver on the new link; waiting for that makes sure the whole
    // reconnection has ended before the counts are checked.
    QTRY_VERIFY_WITH_TIMEOUT(!f.fake.coil(10), LongWaitMs);

    // The reconnection must stay invisible to the client: no disconnected or finished signal, one
    // restart in the fake and a second accepted connection on the server.
    QCOMPARE(disconnected.count(), 0);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(f.fake.restartCount(), 1);
    QCOMPARE(f.server.acceptedCount(), 2);
    QCOMPARE(ip.count(), 1); // the new link reports its address again
    QCOMPARE(ip.at(0).at(0).toUInt(), QHostAddress(QStringLiteral("127.0.0.1")).toIPv4Address());
    QVERIFY(texts(log).contains(QStringLiteral("Выполняется перезапуск ЦУ-Л")));

    // Nothing went out between the coil write and the reconnection 4 s later.
    const QList<FakeRequest> reqs = f.fake.requestLog();
    // Keeps the index of the last function-5 write to coil 2, the restart request; it stays -1 if
    // none was logged.
    int coilWrite = -1;
    for (int i = 0; i < reqs.size(); ++i)
        if (reqs.at(i).function == 5 && reqs.at(i).address == 2)
            coilWrite = i;
    // A request must follow the coil write, as its time stamp gives the gap measured below.
    QVERIFY(coilWrite >= 0 && coilWrite + 1 < reqs.size());
    const qint64 gap = reqs.at(coilWrite + 1).timeMs - reqs.at(coilWrite).timeMs;
    QVERIFY2(gap >= 4000, qPrintable(QString::number(gap)));
    // Coil 10 read back, then cleared.
    QCOMPARE(reqs.at(coilWrite + 1).function, 1);
    // The first request on the new link reads coil 10 with function 1, and the last function-5
    // write puts 0 into coil 10.
    QCOMPARE(reqs.at(coilWrite + 1).address, 10);
    QCOMPARE(f.fake.requests(5).last().address, 10);
    QCOMPARE(f.fake.requests(5).last().values.value(0), quint16(0));
}

void TestDriverRestart::factoryDefaultsReconnect()
{
    TcpFixture f;
    QVERIFY(f.listening);
    // Only the fake's active address is served, so after the restart the driver must reach the
    // fake on its factory IPv4 address, which lastLocalAddress then shows.
    QVERIFY(f.listenOnActiveAddressOnly());
    LantrelDriver *d = f.connectDriver();
    QVERIFY(d);

    QSignalSpy defaults(d, &LantrelDriver::setDefaultsCompleted);
    QSignalSpy reboot(d, &LantrelDriver::rebootCompleted);
    QSignalSpy address(d, &LantrelDriver::deviceAddressChanged);
    QSignalSpy ip(d, &LantrelDriver::deviceIpChanged);
    QSignalSpy disconnected(d, &LantrelDriver::disconnected);
    QSignalSpy read(d, &LantrelDriver::readCompleted);

    d->setDefaults();
    QVERIFY(waitForCount(defaults, 1, LongWaitMs));
    QCOMPARE(defaults.at(0).at(0).toBool(), true);
    QCOMPARE(address.count(), 0); // the running address stays until the restart

    d->rebootController();
    QVERIFY(waitForCount(reboot, 1, LongWaitMs));
    QCOMPARE(reboot.at(0).at(0).toBool(), true);
    QCOMPARE(disconnected.count(), 0);
    QCOMPARE(address.count(), 1);
    QCOMPARE(address.at(0).at(0).toInt(), 1);
    QCOMPARE(ip.count(), 1);
    QCOMPARE(ip.at(0).at(0).toUInt(), QHostAddress(QStringLiteral("192.168.0.254")).toIPv4Address());
    QCOMPARE(f.server.lastLocalAddress(), QHostAddress(QStringLiteral("192.168.0.254")));

    // Cleared so that the first logged request is the one from getLineConfig, whose unit id must
    // be the factory address 1.
    f.fake.clearLog();
    d->getLineConfig();
    QVERIFY(waitForCount(read, 1, LongWaitMs));
    QCOMPARE(read.at(0).at(0).toBool(), true);
    QCOMPARE(f.fake.requestLog().first().unitId, 1);
}

void TestDriverRestart::savedIpChangeSurvivesTimeout()
{
    TcpFixture f;
    QVERIFY(f.listening);
    QVERIFY(f.listenOnActiveAddressOnly());
    LantrelDriver *d = f.connectDriver();
    QVERIFY(d);

    QSignalSpy write(d, &LantrelDriver::writeCompleted);
    QSignalSpy read(d, &LantrelDriver::readCompleted);
    QSignalSpy address(d, &LantrelDriver::deviceAddressChanged);
    QSignalSpy ip(d, &LantrelDriver::deviceIpChanged);
    QSignalSpy command(d, &LantrelDriver::commandCompleted);
    QSignalSpy reboot(d, &LantrelDriver::rebootCompleted);
    QSignalSpy disconnected(d, &LantrelDriver::disconnected);

    sendNewAddress(d, f.fake, 9, QStringLiteral("127.0.0.9"));
    QVERIFY(waitForCount(write, 1, LongWaitMs));
    QCOMPARE(address.count(), 1);

    // The controller keeps answering on 3: a time-out takes the driver back
    // to 3, but the IPv4 change stays pending.
    f.fake.setUnitId(3);
    // With the fake still on unit 3, requests to 9 time out; the read still ends in success, after
    // a second address signal that takes the driver back to 3.
    d->getLineConfig();
    QVERIFY(waitForCount(read, 1, LongWaitMs));
    QCOMPARE(read.at(0).at(0).toBool(), true);
    QCOMPARE(address.count(), 2);
    QCOMPARE(address.at(1).at(0).toInt(), 3);

    // Saved to flash, then restarted: the controller comes back on
    // 127.0.0.9 and so does the driver.
    f.fake.setCommandBusyTime(WR_KONF_REG, 50);
    // A 50 ms busy time lets the save finish quickly; the command signal's second argument tells
    // whether it succeeded.
    d->saveConfigToFlash();
    QVERIFY(waitForCount(command, 1, LongWaitMs));
    QCOMPARE(command.at(0).at(1).toBool(), true);
    d->rebootController();
    QVERIFY(waitForCount(reboot, 1, LongWaitMs));
    QCOMPARE(reboot.at(0).at(0).toBool(), true);
    QCOMPARE(disconnected.count(), 0);
    // The fake's active address follows the saved IPv4 change, and the driver's one IP signal and
    // the server's local address agree with it.
    QCOMPARE(f.fake.activeIpAddress(), QHostAddress(QStringLiteral("127.0.0.9")));
    QCOMPARE(ip.count(), 1);
    QCOMPARE(ip.at(0).at(0).toUInt(), QHostAddress(QStringLiteral("127.0.0.9")).toIPv4Address());
    QCOMPARE(f.server.lastLocalAddress(), QHostAddress(QStringLiteral("127.0.0.9")));
}

QTEST_GUILESS_MAIN(TestDriverRestart)
#include "tst_driverrestart.moc"
