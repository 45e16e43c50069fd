// Driver commands, coil actions, module addressing and firmware transfer
// against the fake line controller.
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "drivertestsupport.h"

using namespace LantrelProtocol;

namespace {

using Rig = DriverTest::CommandRig;
using DriverTest::LongWaitMs;
using DriverTest::countRequests;

// Hex digits are upper-cased so that the texts compare directly with the literal wire strings in
// the test data.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// The function code is written as two hex digits padded with zero, then a colon and the payload,
// which gives the "fc:payload" form that every expected list below uses.
QString wireText(const FakeRequest &r)
{
    return QStringLiteral("%1:%2").arg(r.function, 2, 16, QLatin1Char('0')).arg(hex(r.data));
}

// The requests as "fc:payload", repeated reads collapsed into one.
QStringList wire(const QList<FakeRequest> &log)
{
    // Only neighbouring duplicates are merged. A log of ready, write, poll, poll, poll becomes
    // ready, write, poll. A text that comes back after a different request is kept again.
    QStringList out;
    for (const FakeRequest &r : log) {
        const QString text = wireText(r);
        if (out.isEmpty() || out.last() != text)
            out << text;
    }
    return out;
}

// Tells whether any text the driver sent to its log matches the given one exactly, so the Russian
// limit and failure messages are checked word for word.
bool logged(const QSignalSpy &spy, const QString &text)
{
    return DriverTest::texts(spy).contains(text);
}

// Builds a firmware body with a fixed pattern. The i / 256 term shifts each 256-byte block, so
// byte 0 gives 0 and byte 256 gives (1792 + 1) & 0xFF = 1. A chunk written at the wrong offset
// then differs from the source body.
QByteArray body(int size)
{
    QByteArray b(size, '\0');
    // Only the low byte of the formula is kept, so values wrap around within 0 to 255.
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 256) & 0xFF);
    return b;
}

} // namespace

// Each test builds its own Rig, a fake controller with a driver attached. Long-running scenarios
// run on rigs that live in the fixture instead. initTestCase starts them through startLongRuns,
// and the later slots only collect their results.
class TestDriverCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void requestPayloads_data();
    void requestPayloads();
    void commandFailure_data();
    void commandFailure();
    void restoreRevertsAddress();
    void stopLinePolling_data();
    void stopLinePolling();
    void cancelledLinePollStop_data();
    void cancelledLinePollStop();
    void addressJob_data();
    void addressJob();
    void addressJobsInARow();
    void moduleSearch_data();
    void moduleSearch();
    void moduleReadings();
    void firmwareBodyRefused_data();
    void firmwareBodyRefused();
    void addressingMode();
    // started by initTestCase, checked last
    void firstPollDelays();
    void waitLimits();
    void restarts();
    void firmwareUpload();

private:
    // Starts every slow scenario at once, so that waits of several seconds overlap with the short
    // tests that run in between.
    void startLongRuns();

    QTemporaryDir m_dir;

    // Scenarios with long controller delays start in initTestCase, each on a
    // controller of its own, and run alongside the other tests.
    struct DelayCase {
        // Label passed to QVERIFY2 and placed in the failure messages.
        const char *name;
        // The command code. WR_KONF_REG and RD_KONF_REG are sent through the flash save and
        // restore methods; every other code goes through executeCommand.
        int code;
        int param;
        // Third word of the command write. It is zero for most cases, 63 for the flash cases and
        // 300 for the firmware load.
        int count;
        // The expected time in ms from the command write to the first completion poll.
        // firstPollDelays accepts 5 ms less and up to 1000 ms more.
        int delay;
    };
    // Kept in step with delayRigs and delaySpies, so that the same index picks the case, its rig
    // and its spy.
    QList<DelayCase> delayCases;
    std::vector<std::unique_ptr<Rig>> delayRigs;
    std::vector<std::unique_ptr<QSignalSpy>> delaySpies;
    // Each pointer owns one rig with a scenario started in startLongRuns. They are reset in
    // cleanupTestCase, after the spies that watch their drivers.
    std::unique_ptr<Rig> busy, neverReady, reboot, update, smallFw, largeFw, failingFw;
    std::unique_ptr<QSignalSpy> busyDone, busyLog, readyDone, readyLog;
    std::unique_ptr<QSignalSpy> rebootDone, rebootLost, rebootStatus;
    std::unique_ptr<QSignalSpy> updateCmd, updateDone, updateInfo, updateLost;
    std::unique_ptr<QSignalSpy> smallDone, largeDone, failingDone;
    QElapsedTimer restartTimer;
    QByteArray smallBody, largeBody;
};

// The default locale is set before anything runs, so the driver's texts come out in the Russian
// that the logged() checks expect.
void TestDriverCommands::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    DriverTest::setUpEnvironment(m_dir);
    // Started last, once the environment exists, so that the long scenarios run while the other
    // slots execute.
    startLongRuns();
}

void TestDriverCommands::cleanupTestCase()
{
    // The spies are released before the rigs, so that no spy outlives the driver it is connected
    // to.
    for (auto *spy : {&busyDone, &busyLog, &readyDone, &readyLog, &rebootDone, &rebootLost, &rebootStatus,
                      &updateCmd, &updateDone, &updateInfo, &updateLost, &smallDone, &largeDone, &failingDone})
        spy->reset();
    delaySpies.clear();
    delayRigs.clear();
    for (auto *rig : {&busy, &neverReady, &reboot, &update, &smallFw, &largeFw, &failingFw})
        rig->reset();
    DriverTest::tearDownEnvironment();
}

// Starts the slow scenarios on separate rigs and returns without waiting. firstPollDelays,
// waitLimits, restarts and firmwareUpload check the outcomes later.
void TestDriverCommands::startLongRuns()
{
    // First poll delay by command code
    delayCases = {
        {"save to flash", WR_KONF_REG, 0, 63, 7000},
        {"restore from flash", RD_KONF_REG, 0, 63, 0},
        {"move settings", MOV_SETT_SECT, 0, 0, 9000},
        {"load firmware", LOAD_PROG, 0x0100, 300, 3500},
        {"move firmware", MOVE_PROG, 1, 0, 1800},
        {"save firmware target 1", SAVE_PROG, 1, 0, 200},
        {"save firmware target 5", SAVE_PROG, 5, 0, 500},
        {"line on/off", CMD_ONOF_LIN, 0, 0, 0},
    };
    // Each case gets a new rig and spy, pushed in the same order as delayCases, so the index in
    // firstPollDelays matches.
    for (const DelayCase &c : qAsConst(delayCases)) {
        delayRigs.emplace_back(new Rig);
        Rig &rig = *delayRigs.back();
        // A busy time of 50 ms keeps the block busy past the write, so at least one completion
        // poll follows it. The first poll's delay is what gets measured.
        rig.fake.setCommandBusyTime(c.code, 50);
        QVERIFY2(rig.start(), c.name);
        delaySpies.emplace_back(new QSignalSpy(rig.driver.get(), &LantrelDriver::commandCompleted));
        // The flash commands are not started through executeCommand. The expected write still
        // carries count 63 for them, as set in delayCases.
        if (c.code == WR_KONF_REG)
            rig.driver->saveConfigToFlash();
        else if (c.code == RD_KONF_REG)
            rig.driver->restoreConfigFromFlash();
        else
            rig.driver->executeCommand(ushort(c.code), ushort(c.param), ushort(c.count));
    }

    // A command block that stays busy after the write, and one that never
    // becomes ready
    busy.reset(new Rig);
    neverReady.reset(new Rig);
    // A busy time of -1 keeps this block busy after the write. waitLimits expects the driver to
    // give up after 500 completion polls.
    busy->fake.setCommandBusyTime(CMD_ONOF_LIN, -1);
    QVERIFY(busy->start());
    QVERIFY(neverReady->start());
    // The busy state is set after start(), so the driver comes up normally and then never sees the
    // block ready before a command. waitLimits expects 500 readiness reads and no write.
    neverReady->fake.setCommandState(STATE_BUSY);
    busyDone.reset(new QSignalSpy(busy->driver.get(), &LantrelDriver::commandCompleted));
    busyLog.reset(new QSignalSpy(busy->driver.get(), &LantrelDriver::writeToLog));
    readyDone.reset(new QSignalSpy(neverReady->driver.get(), &LantrelDriver::commandCompleted));
    readyLog.reset(new QSignalSpy(neverReady->driver.get(), &LantrelDriver::writeToLog));
    busy->driver->executeCommand(CMD_ONOF_LIN);
    neverReady->driver->executeCommand(CMD_ONOF_LIN);

    // Restart by coil 2, and the firmware update that restarts the
    // controller (SAVE_PROG to target 2)
    reboot.reset(new Rig);
    update.reset(new Rig);
    QVERIFY(reboot->start());
    QVERIFY(update->start());
    rebootDone.reset(new QSignalSpy(reboot->driver.get(), &LantrelDriver::rebootCompleted));
    rebootLost.reset(new QSignalSpy(reboot->driver.get(), &LantrelDriver::disconnected));
    rebootStatus.reset(new QSignalSpy(reboot->driver.get(), &LantrelDriver::controllerStatus));
    updateCmd.reset(new QSignalSpy(update->driver.get(), &LantrelDriver::commandCompleted));
    updateDone.reset(new QSignalSpy(update->driver.get(), &LantrelDriver::rebootCompleted));
    updateInfo.reset(new QSignalSpy(update->driver.get(), &LantrelDriver::controllerInfo));
    updateLost.reset(new QSignalSpy(update->driver.get(), &LantrelDriver::disconnected));
    restartTimer.start();
    reboot->driver->rebootController();
    // SAVE_PROG with target 2 restarts the controller. restarts() expects no completion poll for
    // it, only a long wait followed by a reconnect.
    update->driver->executeCommand(SAVE_PROG, 2);

    // Firmware bodies of 300 bytes, 70000 bytes (crosses into file 0x8001)
    // and 1000 bytes whose third chunk fails
    smallFw.reset(new Rig);
    // The 70000-byte body needs 547 chunks of 128 bytes and has to reach record 0 of file 0x8001.
    largeFw.reset(new Rig);
    failingFw.reset(new Rig);
    QVERIFY(smallFw->start());
    QVERIFY(largeFw->start());
    QVERIFY(failingFw->start());
    // The fault fires on function 21 at file 0x8000, record 256. Chunk offsets are 0, 128 and 256,
    // so this is the third chunk of the 1000-byte body.
    FakeInjection inj = FakeInjection::exception(2, 21);
    inj.file = 0x8000;
    inj.record = 256;
    failingFw->fake.addInjection(inj);
    smallDone.reset(new QSignalSpy(smallFw->driver.get(), &LantrelDriver::firmwareUploadCompleted));
    largeDone.reset(new QSignalSpy(largeFw->driver.get(), &LantrelDriver::firmwareUploadCompleted));
    failingDone.reset(new QSignalSpy(failingFw->driver.get(), &LantrelDriver::firmwareUploadCompleted));
    // The bodies are kept so that firmwareUpload can compare them with the image the fake
    // assembled.
    smallBody = body(300);
    largeBody = body(70000);
    // Each chunk that is written produces one firmwareUploadCompleted. The 300-byte body gives 3
    // signals: 128 + 128 + 44 bytes.
    smallFw->driver->uploadFirmware(smallBody);
    largeFw->driver->uploadFirmware(largeBody);
    failingFw->driver->uploadFirmware(body(1000));
}

// Selects which driver call requestPayloads makes for each data row.
enum Action {
    SetDefaults,
    EraseFlash,
    ControllerSerial,
    ModuleSerial,
    ArmSensors,
    FwVersions,
    SupplyVoltages
};

// The signal is given as a SIGNAL() string so that a single column can carry signals with
// different argument lists. emitted is how many times it must fire, and expected is the collapsed
// wire text.
void TestDriverCommands::requestPayloads_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<QStringList>("expected");

    // ready is the read before a command write and poll is the completion read after it, both in
    // wire() form.
    const QString ready = QStringLiteral("03:00340001");
    const QString poll = QStringLiteral("03:00340004");

    QTest::newRow("set defaults") << int(SetDefaults) << QByteArray(SIGNAL(setDefaultsCompleted(bool))) << 1
                                  << QStringList{ready, "05:0003FF00", "01:00030001"};
    QTest::newRow("erase flash") << int(EraseFlash) << QByteArray(SIGNAL(eraseFlashCompleted(bool))) << 1
                                 << QStringList{ready, "05:0005FF00", "01:00050001"};
    QTest::newRow("controller serial") << int(ControllerSerial)
                                       << QByteArray(SIGNAL(commandCompleted(ushort,bool))) << 1
                                       << QStringList{"10:003C00050A07E704D20007010200C7"};
    // record 500 of file 10 names the module, file 27 carries the command
    QTest::newRow("module serial") << int(ModuleSerial) << QByteArray(SIGNAL(commandCompleted(ushort,bool))) << 1
                                   << QStringList{ready,
                                                  "15:2406000A01F40008" "45230100" "1100" "04" "000000000000000000"
                                                  "06001B00000003" "0063" "1100" "0000",
                                                  poll};
    QTest::newRow("arm sensors") << int(ArmSensors) << QByteArray(SIGNAL(commandCompleted(ushort,bool))) << 1
                                 << QStringList{ready, "10:00340004080000000C00050007", poll};
    // 500 modules are read in pages of 120, at records 0, 120, 240, 360 and 480, and the last page
    // asks for the remaining 20. That is 5 reads and 5 readCompleted signals.
    QTest::newRow("firmware versions") << int(FwVersions) << QByteArray(SIGNAL(readCompleted(bool))) << 5
                                       << QStringList{"14:0706001E00000078", "14:0706001E00780078",
                                                      "14:0706001E00F00078", "14:0706001E01680078",
                                                      "14:0706001E01E00014"};
    QTest::newRow("supply voltages") << int(SupplyVoltages) << QByteArray(SIGNAL(readCompleted(bool))) << 5
                                     << QStringList{"14:0706001600000078", "14:0706001600780078",
                                                    "14:0706001600F00078", "14:0706001601680078",
                                                    "14:0706001601E00014"};
}

// The module at line address 17 is added so that the module-serial row finds a module of type
// SECT_ACC on the line.
void TestDriverCommands::requestPayloads()
{
    QFETCH(int, action);
    QFETCH(QByteArray, signal);
    QFETCH(int, emitted);
    QFETCH(QStringList, expected);

    Rig rig;
    rig.fake.addLineModule({0x00012000, 17, SECT_ACC});
    QVERIFY(rig.start());
    LantrelDriver *d = rig.driver.get();
    // This uses the overload that takes a const char* signature, filled from the SIGNAL() text in
    // the data row.
    QSignalSpy done(d, signal.constData());

    switch (action) {
    case SetDefaults: d->setDefaults(); break;
    case EraseFlash: d->eraseFlash(); break;
    case ControllerSerial: d->setControllerSerial(2023, 1234, 258); break;
    case ModuleSerial: d->setModuleAddressSerial(SECT_ACC, 0x00012345, 17, true); break;
    case ArmSensors: d->executeCommand(SEQRE_REM_SECT, 5, 7); break;
    case FwVersions: d->getModulesFwVersion(); break;
    case SupplyVoltages: d->getModulesSupplyVoltage(); break;
    }

    QTRY_COMPARE_WITH_TIMEOUT(done.count(), emitted, LongWaitMs);
    // Every emission must report success. The pages of a module read are all checked, not only the
    // last one.
    for (const QList<QVariant> &args : done)
        QVERIFY(args.last().toBool());
    // The request order is checked exactly after merging repeats, so an extra, missing or
    // reordered request fails the row.
    QCOMPARE(wire(rig.fake.requestLog()), expected);
}

void TestDriverCommands::commandFailure_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("line on/off") << int(CMD_ONOF_LIN);
    QTest::newRow("addressing mode") << int(SET_KONF_SECT);
    QTest::newRow("module serial") << int(SET_MOD_SERIAL);
    QTest::newRow("supply voltage check") << int(RD_VOLT_SECT);
}

// Each failing command must be reported exactly once with false. Even the addressing-mode command
// must not switch monitoring off when it fails.
void TestDriverCommands::commandFailure()
{
    QFETCH(int, code);
    Rig rig;
    rig.fake.addLineModule({0x00012000, 17, SECT_ACC});
    QVERIFY(rig.start());
    rig.fake.failCommand(code, 5);
    LantrelDriver *d = rig.driver.get();
    QSignalSpy done(d, &LantrelDriver::commandCompleted);
    QSignalSpy monitoring(d, &LantrelDriver::monitoringStateChanged);

    if (code == SET_MOD_SERIAL)
        d->setModuleAddressSerial(SECT_ACC, 0x00012345, 17, true);
    else
        d->executeCommand(ushort(code));

    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, LongWaitMs);
    // The extra wait catches a second completion that arrives late.
    QTest::qWait(300);
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).value<ushort>(), ushort(code));
    QCOMPARE(done.first().at(1).toBool(), false);
    // Compare addressingMode, where a successful SET_KONF_SECT emits
    // monitoringStateChanged(false).
    QCOMPARE(monitoring.count(), 0);
}

void TestDriverCommands::restoreRevertsAddress()
{
    // A controller-settings write moves the driver to a new line address; a
    // restore from flash takes it back to the saved one.
    Rig rig;
    QVERIFY(rig.start());
    LantrelDriver *d = rig.driver.get();
    QSignalSpy address(d, &LantrelDriver::deviceAddressChanged);
    QSignalSpy written(d, &LantrelDriver::writeCompleted);
    QSignalSpy done(d, &LantrelDriver::commandCompleted);

    // The fake's own device record is used, so only LineAddr differs from what the controller
    // already holds.
    Konfig_Device_t dev = rig.fake.record<Konfig_Device_t>(3, 0);
    dev.LineAddr = 9;
    d->setControllerConfig(QByteArray(64, 'b'), dev, rig.fake.record<ETH_konf_t>(4, 0),
                           rig.fake.record<Konfig_Line_t>(8, 0));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, LongWaitMs);
    // The address change is reported as soon as the write completes, with the new value 9.
    QCOMPARE(address.count(), 1);
    QCOMPARE(address.first().at(0).toInt(), 9);

    d->restoreConfigFromFlash();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, LongWaitMs);
    QCOMPARE(done.first().at(0).value<ushort>(), ushort(RD_KONF_REG));
    QVERIFY(done.first().at(1).toBool());
    QCOMPARE(address.count(), 2);
    // After the restore the driver reports the address held in the fake's settings, which is 1,
    // and not the 9 it was just given.
    QCOMPARE(address.last().at(0).toInt(), 1);
}

enum LineCase { LineOff, LineStops, LineKeepsPolling, LineReadFails };

// ok is the result that linePollStopped carries. coilPulled says whether the coil write that stops
// the line was sent.
void TestDriverCommands::stopLinePolling_data()
{
    QTest::addColumn<int>("lineCase");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("coilPulled");
    QTest::newRow("line already off") << int(LineOff) << true << false;
    QTest::newRow("line stops") << int(LineStops) << true << true;
    QTest::newRow("line keeps polling") << int(LineKeepsPolling) << false << true;
    QTest::newRow("line status read fails") << int(LineReadFails) << false << true;
}

void TestDriverCommands::stopLinePolling()
{
    QFETCH(int, lineCase);
    QFETCH(bool, ok);
    QFETCH(bool, coilPulled);

    Rig rig;
    QVERIFY(rig.start());
    // The driver has seen no line status yet (monitoring is off): the
    // decision must come from a line status read now.
    switch (lineCase) {
    // The status read shows the line already off, so the stop succeeds without any coil write.
    case LineOff: {
        Status_Line_t off;
        off.State = LN_OFF;
        rig.fake.setLineStatus(off);
        break;
    }
    // The fake takes the coil write but the line keeps polling. The driver gives up and reports
    // false.
    case LineKeepsPolling:
        rig.fake.setIgnoreLinePollStop(true);
        break;
    // With skip 1 the first status read succeeds and the coil is written. A later status read,
    // made while waiting for the line to stop, gets exception 2, which ends the stop with false.
    case LineReadFails: {
        FakeInjection inj = FakeInjection::exception(2, 20);
        inj.file = 7;
        inj.skip = 1;
        rig.fake.addInjection(inj);
        break;
    }
    default:
        break;
    }

    QSignalSpy stopped(rig.driver.get(), &LantrelDriver::linePollStopped);
    rig.driver->stopLinePolling();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, LongWaitMs);
    QTest::qWait(200);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(stopped.first().at(0).toBool(), ok);

    const QStringList sent = wire(rig.fake.requestLog());
    // Even though the line may already be off, the driver always begins with a fresh line status
    // read, because it has seen no status from monitoring.
    QCOMPARE(sent.first(), QStringLiteral("14:0706000700000002"));
    QCOMPARE(sent.contains("05:0001FF00"), coilPulled);
}

enum CancelPoint { BeforeLineRead, AtCoilWrite, DuringWait };

void TestDriverCommands::cancelledLinePollStop_data()
{
    QTest::addColumn<int>("cancelPoint");
    QTest::newRow("before the line status read") << int(BeforeLineRead);
    QTest::newRow("as the coil is written") << int(AtCoilWrite);
    QTest::newRow("while waiting for the line") << int(DuringWait);
}

// Cancels a stop at three points and checks that no answer follows. A later stop must still run
// from the start and be answered.
void TestDriverCommands::cancelledLinePollStop()
{
    QFETCH(int, cancelPoint);

    // The controller takes the stop but the line takes minutes to get there.
    Rig rig;
    QVERIFY(rig.start());
    // A ten-minute stop time keeps the line running for the whole test unless the stop is
    // cancelled.
    rig.fake.setLinePollStopMs(600000);
    const QString lineRead = QStringLiteral("14:0706000700000002");
    // Counts line status reads in the log so far. The status read keeps the same wire text on
    // every repeat.
    auto lineReads = [&rig, &lineRead]() {
        int n = 0;
        for (const FakeRequest &r : rig.fake.requestLog())
            n += wireText(r) == lineRead;
        return n;
    };
    if (cancelPoint == AtCoilWrite) {
        // The shared pointer holds the connection, and the lambda keeps a copy of it, so the
        // lambda can disconnect itself on its first match. Passing the driver as the context
        // object ties the connection to the driver's lifetime.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(&rig.fake, &FakeController::requestReceived, rig.driver.get(),
                                 [&rig, once](const FakeRequest &r) {
                                     // Only the coil write that stops the line triggers the
                                     // cancel.
                                     if (wireText(r) != QStringLiteral("05:0001FF00"))
                                         return;
                                     QObject::disconnect(*once);
                                     rig.driver->cancelLinePollStop();
                                 });
    }
    QSignalSpy stopped(rig.driver.get(), &LantrelDriver::linePollStopped);
    rig.driver->stopLinePolling();
    // Cancelled synchronously before the event loop runs, so the stop must not get as far as the
    // coil write.
    if (cancelPoint == BeforeLineRead)
        rig.driver->cancelLinePollStop();
    if (cancelPoint == DuringWait) {
        // Two status reads means the first decision read and one re-read while waiting, so the
        // stop is in its waiting stage.
        QTRY_COMPARE_WITH_TIMEOUT(lineReads(), 2, LongWaitMs);
        rig.driver->cancelLinePollStop();
    }

    // No answer, and the line status is not read again for it every 1.8 s
    // (a re-read already queued may still go).
    const int readsAtCancel = lineReads();
    // Four seconds would cover at least two re-reads at 1.8 s if the cancel had no effect.
    QTest::qWait(4000);
    QCOMPARE(stopped.count(), 0);
    QVERIFY2(lineReads() <= readsAtCancel + 1, qPrintable(QString::number(lineReads() - readsAtCancel)));
    // The coil write is absent only when the cancel came before the line status read.
    QCOMPARE(wire(rig.fake.requestLog()).contains(QStringLiteral("05:0001FF00")), cancelPoint != BeforeLineRead);

    // A new stop starts afresh and is answered.
    rig.fake.setLinePollStopMs(300);
    rig.driver->stopLinePolling();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, LongWaitMs);
}

// Each case sets which step of the addressing job should fail: the type check, the serial lookup
// or the identity enable.
enum JobCase { JobSuccess, JobTypeMismatch, JobUnknownSerial, JobEnableFails };

void TestDriverCommands::addressJob_data()
{
    QTest::addColumn<int>("jobCase");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("identified");
    QTest::newRow("success") << int(JobSuccess) << true << QString() << true;
    QTest::newRow("type mismatch") << int(JobTypeMismatch) << false << QString() << true;
    QTest::newRow("unknown serial") << int(JobUnknownSerial) << false
                                    << QStringLiteral("Команда WR_ADDR_SECT не выполнена") << false;
    QTest::newRow("identity enable fails") << int(JobEnableFails) << false
                                           << QStringLiteral("Команда CMD_EN_RID_ID не выполнена") << false;
}

// Expected results for each case: the job reports through moduleAddressChanged, the failure text
// appears in the log, and REP_ID_SECT is sent or not.
void TestDriverCommands::addressJob()
{
    QFETCH(int, jobCase);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(bool, identified);

    Rig rig;
    rig.fake.addLineModule({0x00040001, 0, SECT_ACCI});
    QVERIFY(rig.start());
    // The identity-enable command fails, so the job stops before REP_ID_SECT is ever sent.
    if (jobCase == JobEnableFails)
        rig.fake.failCommand(CMD_EN_RID_ID, 3);

    QSignalSpy changed(rig.driver.get(), &LantrelDriver::moduleAddressChanged);
    QSignalSpy log(rig.driver.get(), &LantrelDriver::writeToLog);
    QSignalSpy found(rig.driver.get(), &LantrelDriver::sensorConfig);
    // 0x00040999 is not on the line, so WR_ADDR_SECT fails for that serial.
    const quint32 serial = jobCase == JobUnknownSerial ? 0x00040999 : 0x00040001;
    // With a type mismatch the module's serial is still found, so REP_ID_SECT is sent, but the job
    // reports false.
    const uchar type = jobCase == JobTypeMismatch ? SECT_ACC : SECT_ACCI;
    rig.driver->setModuleAddressSerial(type, serial, 42, false);

    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, LongWaitMs);
    QTest::qWait(300);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toBool(), ok);
    // An addressing job must never emit sensorConfig. That signal belongs to a module search.
    QVERIFY(found.isEmpty());
    if (!text.isEmpty())
        QVERIFY(logged(log, text));

    bool sawIdentify = false;
    for (const FakeCommand &c : rig.fake.commands())
        sawIdentify = sawIdentify || c.code == REP_ID_SECT;
    QCOMPARE(sawIdentify, identified);
}

// Queues two address jobs and a sensor table read at once, to check that answers are not mixed up
// between them.
void TestDriverCommands::addressJobsInARow()
{
    // Two jobs queued at once, then a sensor table read: each job is judged
    // by its own expectations and no table page is taken as an answer.
    Rig rig;
    rig.fake.addLineModule({0x00040001, 0, SECT_ACCI});
    rig.fake.addLineModule({0x00040002, 0, SECT_ACC});
    QVERIFY(rig.start());

    QSignalSpy changed(rig.driver.get(), &LantrelDriver::moduleAddressChanged);
    QSignalSpy pages(rig.driver.get(), &LantrelDriver::sensorConfig);
    QSignalSpy reads(rig.driver.get(), &LantrelDriver::readCompleted);
    rig.driver->setModuleAddressSerial(SECT_ACCI, 0x00040001, 10, false);
    rig.driver->setModuleAddressSerial(SECT_ACC, 0x00040002, 11, false);
    rig.driver->getSensorsConfig();

    // The run waits for the whole sequence to finish, counted by readCompleted signals.
    QTRY_COMPARE_WITH_TIMEOUT(reads.count(), 34, LongWaitMs);
    QCOMPARE(changed.count(), 2);
    QVERIFY(changed.at(0).at(0).toBool());
    QVERIFY(changed.at(1).at(0).toBool());
    // Table pages have a first record below 500. A record of 500 is how a found module is
    // reported, as in moduleSearch, so a page at 500 would mean a job answer had been taken for a
    // page.
    for (const QList<QVariant> &args : pages)
        QVERIFY(args.at(0).value<ushort>() < 500);
    const QVector<FakeLineModule> modules = rig.fake.lineModules();
    QCOMPARE(modules.at(0).lineAddr, quint16(10));
    // The fake's own modules carry the new addresses, in the order they were queued.
    QCOMPARE(modules.at(1).lineAddr, quint16(11));
}

void TestDriverCommands::moduleSearch_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("readFault");   // on the read of the found module's record
    QTest::newRow("module answers") << true << int(FakeInjection::None);
    QTest::newRow("no module answers") << false << int(FakeInjection::None);
    QTest::newRow("record read refused") << true << int(FakeInjection::Exception);
    QTest::newRow("record read empty") << true << int(FakeInjection::ShortReply);
}

// Searches for a module by serial. When the module is found but its record read fails, the search
// must still answer exactly once, with "not found".
void TestDriverCommands::moduleSearch()
{
    QFETCH(bool, present);
    QFETCH(int, readFault);
    Rig rig;
    rig.fake.addLineModule({0x00050007, 23, SECT_MVV});
    if (readFault != FakeInjection::None) {
        // exception code 2, or the one record dropped
        const int param = readFault == FakeInjection::Exception ? 2 : 16;
        // The fault is placed on the function-20 read of file 10, record 500, where the found
        // module's record is read.
        FakeInjection fault = FakeInjection::make(FakeInjection::Kind(readFault), 20, 1, param);
        fault.file = 10;
        fault.record = 500;
        rig.fake.addInjection(fault);
    }
    QVERIFY(rig.start());

    QSignalSpy changed(rig.driver.get(), &LantrelDriver::moduleAddressChanged);
    QSignalSpy found(rig.driver.get(), &LantrelDriver::sensorConfig);
    // Serial 0x00050008 is not on the line, so that row gets no module.
    rig.driver->getModuleAddress(present ? 0x00050007 : 0x00050008);

    // The two spies are summed, so a search that answered both "found" and "not found" would also
    // fail.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count() + found.count(), 1, LongWaitMs);
    QTest::qWait(300);
    QCOMPARE(changed.count() + found.count(), 1);
    if (readFault != FakeInjection::None) {
        // The search owes its caller an answer: exactly one "not found".
        QCOMPARE(changed.first().at(0).toBool(), false);
        return;
    }
    // A found module arrives as sensorConfig at record 500, holding one Konfig_Section_t with the
    // serial, address and type that were added.
    if (present) {
        QCOMPARE(found.first().at(0).value<ushort>(), ushort(500));
        const auto records = found.first().at(1).value<QVector<Konfig_Section_t>>();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().SerialNo, quint32(0x00050007));
        QCOMPARE(records.first().LineAddr, quint16(23));
        QCOMPARE(records.first().DeviceType, quint8(SECT_MVV));
    } else {
        QCOMPARE(changed.first().at(0).toBool(), false);
    }
    // CMD_EN_RID_ID, then REP_ID_SECT, both through file 27
    QList<int> codes;
    for (const FakeCommand &c : rig.fake.commands())
        codes << c.code;
    QCOMPARE(codes, (QList<int>{CMD_EN_RID_ID, REP_ID_SECT}));
}

// Seeds 500 distinct values in each of files 30 and 22, then reads both lists and checks the
// paging and the order of every value.
void TestDriverCommands::moduleReadings()
{
    Rig rig;
    // Each module gets a value derived from its index, so a page placed at the wrong offset shows
    // up in the comparison.
    for (int i = 0; i < 500; ++i) {
        rig.fake.setModuleValue(30, i, quint16(0x0100 + i));
        rig.fake.setModuleValue(22, i, quint16(12000 + i));
    }
    QVERIFY(rig.start());
    QSignalSpy versions(rig.driver.get(), &LantrelDriver::modulesFwVersion);
    QSignalSpy voltages(rig.driver.get(), &LantrelDriver::modulesSupplyVoltage);
    QSignalSpy reads(rig.driver.get(), &LantrelDriver::readCompleted);
    rig.driver->getModulesFwVersion();
    rig.driver->getModulesSupplyVoltage();
    // 5 pages for each list makes 10 readCompleted signals in total.
    QTRY_COMPARE_WITH_TIMEOUT(reads.count(), 10, LongWaitMs);

    QVector<quint16> allVersions, allVoltages;
    // Page p starts at module p * 120, so the pages start at 0, 120, 240, 360 and 480.
    for (int p = 0; p < 5; ++p) {
        QCOMPARE(versions.at(p).at(0).value<ushort>(), ushort(p * 120));
        QCOMPARE(voltages.at(p).at(0).value<ushort>(), ushort(p * 120));
        allVersions += versions.at(p).at(1).value<QVector<quint16>>();
        allVoltages += voltages.at(p).at(1).value<QVector<quint16>>();
    }
    QCOMPARE(allVersions.size(), 500);
    QCOMPARE(allVoltages.size(), 500);
    // The last page asks only for the 20 modules left.
    for (int file : {30, 22}) {
        // Each list takes exactly 5 function-20 reads of its file.
        const QList<FakeRequest> pages = rig.fake.requests(20, file);
        QCOMPARE(pages.size(), 5);
        QCOMPARE(pages.last().record(), 480);
        QCOMPARE(pages.last().length(), 20);
    }
    for (int i = 0; i < 500; ++i) {
        QCOMPARE(allVersions.at(i), quint16(0x0100 + i));
        QCOMPARE(allVoltages.at(i), quint16(12000 + i));
    }
}

void TestDriverCommands::firmwareBodyRefused_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    // 65535 * 128 + 1 = 8388481 bytes, which would need 65536 chunks of 128 bytes.
    QTest::newRow("more than 65535 chunks") << 65535 * 128 + 1;
    QTest::newRow("16 MiB") << 16 * 1024 * 1024;
}

// A refused body is answered at once with false and no chunk write (function 21) is sent.
void TestDriverCommands::firmwareBodyRefused()
{
    QFETCH(int, size);
    Rig rig;
    QVERIFY(rig.start());
    QSignalSpy done(rig.driver.get(), &LantrelDriver::firmwareUploadCompleted);
    rig.driver->uploadFirmware(QByteArray(size, 'x'));
    // The count is checked without waiting, so the refusal must be emitted synchronously inside
    // uploadFirmware.
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).toBool(), false);
    QTest::qWait(100);
    QCOMPARE(rig.fake.requests(21).size(), 0);
}

// Enters the addressing mode, lets the magnet module answer, and checks the spacing of identity
// commands. Once the magnet sensor is disabled, the mode must send nothing.
void TestDriverCommands::addressingMode()
{
    Rig rig;
    QVERIFY(rig.start());
    QSignalSpy done(rig.driver.get(), &LantrelDriver::commandCompleted);
    QSignalSpy monitoring(rig.driver.get(), &LantrelDriver::monitoringStateChanged);
    QSignalSpy found(rig.driver.get(), &LantrelDriver::sensorConfig);

    rig.driver->executeCommand(SET_KONF_SECT);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, LongWaitMs);
    QVERIFY(done.first().at(1).toBool());
    // Only a successful SET_KONF_SECT turns monitoring off, once.
    QCOMPARE(monitoring.count(), 1);
    QCOMPARE(monitoring.first().at(0).toBool(), false);

    QTest::qWait(1500);
    // The magnet module is added only after 1.5 s of polling, so the earlier polls find no module.
    rig.fake.setMagnetModule({0x00060003, 7, SECT_ACC});
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, LongWaitMs);
    QCOMPARE(found.first().at(0).value<ushort>(), ushort(500));
    QCOMPARE(found.first().at(1).value<QVector<Konfig_Section_t>>().first().SerialNo, quint32(0x00060003));
    QTest::qWait(1500);
    // Another 1.5 s with no second sensorConfig shows that the same module is reported only once.
    QCOMPARE(found.count(), 1);   // the magnet answers once

    // The second written value of a function-16 request at address 52 is taken as the command
    // code, and only REP_ID_SECT writes are collected.
    const auto identityCommands = [&rig]() {
        QList<qint64> times;
        for (const FakeRequest &r : rig.fake.requestLog()) {
            if (r.function == 16 && r.address == 52 && r.values.value(1) == REP_ID_SECT)
                times << r.timeMs;
        }
        return times;
    };
    QTRY_VERIFY_WITH_TIMEOUT(identityCommands().size() >= 3, LongWaitMs);
    const QList<qint64> times = identityCommands();
    // Identity commands must be at least one second apart, with 5 ms allowed: 995 ms or more.
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times.at(i) - times.at(i - 1) >= 995,
                 qPrintable(QStringLiteral("identity commands %1 ms apart").arg(times.at(i) - times.at(i - 1))));

    // without the magnet sensor nothing is sent in the addressing mode
    rig.driver->enableUseMagneticSensor(false);
    // The 100 ms wait lets a request already in flight finish before the log is cleared.
    QTest::qWait(100);
    rig.fake.clearLog();
    QTest::qWait(1500);
    QCOMPARE(rig.fake.requestLog().size(), 0);
}

// Checks the long scenarios started by startLongRuns: each command succeeds and sends exactly
// ready, write and poll. The first poll must come at the delay set for its code.
void TestDriverCommands::firstPollDelays()
{
    // If startLongRuns stopped early, the vectors would be shorter than delayCases and the index
    // pairing below would not hold.
    QVERIFY(delayRigs.size() == size_t(delayCases.size()));
    for (size_t i = 0; i < delayRigs.size(); ++i)
        QTRY_VERIFY_WITH_TIMEOUT(delaySpies[i]->count() == 1, LongWaitMs);

    for (size_t i = 0; i < delayRigs.size(); ++i) {
        const DelayCase &c = delayCases.at(int(i));
        const QList<FakeRequest> log = delayRigs[i]->fake.requestLog();
        QSignalSpy &spy = *delaySpies[i];
        QCOMPARE(spy.first().at(0).value<ushort>(), ushort(c.code));
        QVERIFY2(spy.first().at(1).toBool(), c.name);

        // wait-ready read, write, polls
        const QStringList expected = {"03:00340001",
                                      QStringLiteral("10:0034000408%1%2%3%4")
                                              .arg(0, 4, 16, QLatin1Char('0'))
                                              .arg(c.code, 4, 16, QLatin1Char('0'))
                                              .arg(c.param, 4, 16, QLatin1Char('0'))
                                              .arg(c.count, 4, 16, QLatin1Char('0'))
                                              .toUpper(),
                                      "03:00340004"};
        QCOMPARE(wire(log), expected);

        // The gap is measured from the first function-16 write to the entry right after it, which
        // the expected wire shows to be the first poll.
        int write = -1;
        for (int k = 0; k < log.size() && write < 0; ++k) {
            if (log.at(k).function == 16)
                write = k;
        }
        QVERIFY(write >= 0 && write + 1 < log.size());
        // Example: for "save to flash" the allowed gap is 6995 to 8000 ms.
        const qint64 gap = log.at(write + 1).timeMs - log.at(write).timeMs;
        // A loaded machine only delays: the upper bound is far above.
        QVERIFY2(gap >= c.delay - 5 && gap <= c.delay + 1000,
                 qPrintable(QStringLiteral("%1: first poll after %2 ms").arg(c.name).arg(gap)));
    }
}

// 500 completion polls on the busy rig and 500 readiness reads on the never-ready rig, each ending
// in one false result and its limit text.
void TestDriverCommands::waitLimits()
{
    // 500 reads each, one failure, the limit texts
    QTRY_VERIFY_WITH_TIMEOUT(busyDone->count() == 1 && readyDone->count() == 1, 3 * LongWaitMs);
    // The extra wait shows that no second completion follows after the limit.
    QTest::qWait(200);

    QCOMPARE(busyDone->count(), 1);
    QCOMPARE(busyDone->first().at(0).value<ushort>(), ushort(CMD_ONOF_LIN));
    QCOMPARE(busyDone->first().at(1).toBool(), false);
    // Exactly 500 completion polls, so the limit is 500 polls.
    QCOMPARE(countRequests(busy->fake.requestLog(), 3, 52, 4), 500);
    QVERIFY(logged(*busyLog, QStringLiteral("Достигнут лимит повторов ожидания завершения выполнения команды")));

    QCOMPARE(readyDone->count(), 1);
    QCOMPARE(readyDone->first().at(1).toBool(), false);
    QCOMPARE(countRequests(neverReady->fake.requestLog(), 3, 52, 1), 500);
    // A block that never becomes ready must never receive the command write.
    QCOMPARE(countRequests(neverReady->fake.requestLog(), 16), 0);
    QVERIFY(logged(*readyLog, QStringLiteral("Достигнут лимит повторов ожидания готовности ЦУ-Л к выполнению команды")));
}

// Checks the restart by coil 2 and the firmware-save restart. Both must complete without a
// disconnected signal, and the controller must be read again only after the wait.
void TestDriverCommands::restarts()
{
    QTRY_COMPARE_WITH_TIMEOUT(updateCmd->count(), 1, LongWaitMs);
    QCOMPARE(updateCmd->first().at(0).value<ushort>(), ushort(SAVE_PROG));
    QVERIFY(updateCmd->first().at(1).toBool());

    QTRY_COMPARE_WITH_TIMEOUT(rebootDone->count(), 1, LongWaitMs);
    QVERIFY(rebootDone->first().at(0).toBool());
    // Losing the link during a restart is not reported as a disconnect.
    QCOMPARE(rebootLost->count(), 0);
    // the zero records right after the coil write
    QVERIFY(!rebootStatus->isEmpty());
    // The first status after the coil write is a default-built Status_Device_t, which is all
    // zeros.
    QCOMPARE(rebootStatus->first().at(0).value<Status_Device_t>(), Status_Device_t());
    // Coil 10 must end released, which matches the last wire entry checked below.
    QTRY_VERIFY_WITH_TIMEOUT(!reboot->fake.coil(10), LongWaitMs);
    const QStringList rebootWire = wire(reboot->fake.requestLog());
    // The restart goes straight from the readiness read to the coil 2 write, with no command write
    // in between.
    QCOMPARE(rebootWire.mid(0, 2), (QStringList{"03:00340001", "05:0002FF00"}));
    QVERIFY(rebootWire.contains("01:000A0001"));
    QCOMPARE(rebootWire.last(), QStringLiteral("05:000A0000"));
    QCOMPARE(reboot->fake.restartCount(), 1);
    // reconnected no earlier than 4 s after the coil write
    qint64 coilAt = -1, backAt = -1;
    // Finds the coil 2 write, then the first coil read (function 1) after it, which marks the
    // reconnect.
    for (const FakeRequest &r : reboot->fake.requestLog()) {
        if (r.function == 5 && r.address == 2)
            coilAt = r.timeMs;
        if (r.function == 1 && coilAt >= 0 && backAt < 0)
            backAt = r.timeMs;
    }
    // Example: a coil write at 1200 ms and a first read at 5300 ms give 4100, which passes.
    QVERIFY2(backAt - coilAt >= 4000, qPrintable(QString::number(backAt - coilAt)));

    QTRY_COMPARE_WITH_TIMEOUT(updateDone->count(), 1, LongWaitMs);
    QVERIFY(updateDone->first().at(0).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(updateInfo->count(), 1, LongWaitMs);
    QCOMPARE(updateLost->count(), 0);
    const QList<FakeRequest> updateLog = update->fake.requestLog();
    const QStringList updateWire = wire(updateLog);
    // no completion poll: the write goes straight to the restart
    QCOMPARE(updateWire.mid(0, 2), (QStringList{"03:00340001", "10:00340004080000001A00020000"}));
    // For SAVE_PROG with target 2 there is no completion poll at all.
    QVERIFY(!updateWire.contains("03:00340004"));
    QVERIFY(updateWire.contains("01:000A0001"));
    QVERIFY(updateWire.contains("03:00000008"));
    // The third request must come at least 7 s after the command write, so the driver waits before
    // it reconnects.
    QVERIFY2(updateLog.at(2).timeMs - updateLog.at(1).timeMs >= 7000,
             qPrintable(QString::number(updateLog.at(2).timeMs - updateLog.at(1).timeMs)));
}

// Collects the three uploads from startLongRuns: both full bodies arrive byte for byte, and the
// failing one stops at its third chunk.
void TestDriverCommands::firmwareUpload()
{
    // 547 chunk signals for 70000 bytes. The wait is tripled because of the number of writes.
    QTRY_COMPARE_WITH_TIMEOUT(largeDone->count(), 547, 3 * LongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(failingDone->count(), 3, LongWaitMs);
    QCOMPARE(smallDone->count(), 3);
    QCOMPARE(smallFw->fake.firmwareImage(), smallBody);
    QCOMPARE(largeFw->fake.firmwareImage(), largeBody);
    for (const QSignalSpy *spy : {smallDone.get(), largeDone.get()}) {
        for (const QList<QVariant> &args : *spy)
            QVERIFY(args.at(0).toBool());
    }

    const QList<FakeRequest> chunks = smallFw->fake.requests(21);
    QCOMPARE(chunks.size(), 3);
    QCOMPARE(hex(chunks.at(0).data.left(8)), QStringLiteral("8706800000000040"));
    QCOMPARE(hex(chunks.at(1).data.left(8)), QStringLiteral("8706800000800040"));
    // The last chunk starts at byte 256 and carries the remaining 44 bytes after an 8-byte header.
    QCOMPARE(hex(chunks.at(2).data.left(8)), QStringLiteral("3306800001000016"));
    QCOMPARE(chunks.at(2).data.mid(8), smallBody.mid(256));

    bool crossed = false;
    // At least one chunk must go to record 0 of file 0x8001, which means the upload moved on to
    // the next file.
    for (const FakeRequest &r : largeFw->fake.requests(21))
        crossed = crossed || (r.file() == 0x8001 && r.record() == 0);
    QVERIFY(crossed);

    // The first two chunks succeed and the third reports false.
    QVERIFY(failingDone->at(0).at(0).toBool());
    QVERIFY(failingDone->at(1).at(0).toBool());
    QCOMPARE(failingDone->at(2).at(0).toBool(), false);
    // nothing after the failed chunk
    QTest::qWait(200);
    QCOMPARE(failingDone->count(), 3);
    // No chunk write follows the failed one, so the count of function-21 requests stays at 3.
    QCOMPARE(failingFw->fake.requests(21).size(), 3);
}

QTEST_GUILESS_MAIN(TestDriverCommands)
#include "tst_drivercommands.moc"
