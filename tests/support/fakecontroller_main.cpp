// Serves a generated configuration for manual checks of the program:
//   fakecontroller [address] [port] [--unit N] [--rtu DEVICE] [--events N]
//                  [--sensors N] [--io N] [--scp N] [--varied-states]
//                  [--busy-status-after S] [--busy-file F] [--block-id TEXT]
//                  [--stray-interaction] [--restart-answer exception:N|close|silent|slow:S]
//                  [--response-delay MS] [--empty-row FILE:ROW]... [--keep-counts]
//                  [--dump-tables PATH] [--no-link FILE:ROW]...
// address defaults to 127.0.0.1, port to 502. With --rtu the same controller
// also answers Modbus RTU on DEVICE (e.g. one end of a socat pty pair).
// Sensors sit at line addresses 1.., I/O modules at 201.., line-protection
// modules at 301..; --varied-states puts the modules in a spread of live
// states instead of "no link". --busy-status-after makes the controller
// answer every read of its status block "busy" from S seconds after start;
// --busy-file answers every request for file F "busy"; --block-id sets the
// block identifier (file 28, UTF-8, at most 64 bytes); --stray-interaction
// puts an interaction record after the last one the reference counts reach.
// --restart-answer makes it answer every write of the restart coil with
// exception N, or close the connection at the first, or keep silent, or
// take it and restart slowly: S seconds without answering anything, while
// it takes connections.
// --response-delay answers every request this many milliseconds late.
// --empty-row empties a row of a module table (10 sensors, 15 I/O, 20 line
// protection) without packing it, as another tool may leave it; with
// --keep-counts the line settings keep their counts (a controller that
// counts its tables up to their last used rows). --dump-tables writes the
// module tables, rules, interactions and counts as text to PATH at start and
// after every write of a file record. --no-link puts the module of a row
// (9 sensors, 14 I/O, 19 line protection) in the state without a link.

#include "fakecontroller.h"
#include "faketcpserver.h"
#include "fakemodulestates.h"
#include "fakertuserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>

namespace {

// The tables as an installer reads them off the controller: each module with
// its rule and its interactions, the counts.
void dumpTables(const FakeController &c, const QString &path)
{
    using namespace LantrelProtocol;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&file);
    const Konfig_Line_t line = c.lineConfig();
    out << "counts: sensors " << line.SensorCount << ", I/O " << line.IoCount << ", line protection "
        << line.ScpCount << ", relay modules " << line.RelayCount << "\n";
    const QVector<Control_Relay_t> records = c.interactions();
    int next = 0;
    const auto take = [&](int n) {
        QStringList texts;
        for (int k = 0; k < n && next < records.size(); ++k, ++next) {
            const Control_Relay_t &r = records.at(next);
            texts << (r.DeviceType == EXT_RELY ? QStringLiteral("relay module %1 relay %2 fn %3")
                                                     .arg(r.DestRef >> 8).arg(r.DestRef & 0xFF).arg(r.DestFunc)
                                               : QStringLiteral("type %1 ref %2 fn %3")
                                                     .arg(r.DeviceType).arg(r.DestRef).arg(r.DestFunc));
        }
        return texts.join(QStringLiteral("; "));
    };
    const QVector<Konfig_Section_t> sensors = c.sensors();
    const QVector<Konfig_Proc_t> rules = c.processing();
    for (int k = 0; k < sensors.size(); ++k) {
        const Konfig_Section_t &s = sensors.at(k);
        const Konfig_Proc_t &p = rules.at(k);
        const bool rule = p.MRef || p.NExc || p.SensLeft || p.SensRight || p.Ratio;
        if (s.DeviceType == 0 && !rule)
            continue;
        out << "sensor row " << k << ": address " << s.LineAddr << " type " << s.DeviceType << " refs "
            << s.RefCount << " | rule " << p.MRef << "/" << p.NExc << "/" << p.SensLeft << "/" << p.SensRight
            << "/" << p.Ratio;
        if (s.DeviceType != 0)
            out << " | " << take(s.RefCount);
        out << "\n";
    }
    const QVector<Konfig_MVV_t> ios = c.ioModules();
    for (int k = 0; k < ios.size(); ++k) {
        const Konfig_MVV_t &io = ios.at(k);
        if (io.DeviceType == 0)
            continue;
        out << "I/O row " << k << " (executor " << k + 1 << "): address " << io.LineAddr << " | loop 1: "
            << take(io.RefCountL1) << " | loop 2: " << take(io.RefCountL2) << "\n";
    }
    const QVector<Konfig_MKZ_t> scps = c.scpModules();
    for (int k = 0; k < scps.size(); ++k) {
        if (scps.at(k).DeviceType != 0)
            out << "line-protection row " << k << ": address " << scps.at(k).LineAddr << "\n";
    }
    out << "interaction records counted: " << next << "\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString address = QStringLiteral("127.0.0.1");
    int port = 502;
    int unit = 3;
    int events = 0;
    int sensors = 24;
    int ioModules = 4;
    int scpModules = 2;
    bool variedStates = false;
    int busyStatusAfter = -1;
    int busyFile = -1;
    QString blockId;
    bool blockIdSet = false;
    bool strayInteraction = false;
    QString restartAnswer;
    int responseDelay = 0;
    QString rtu;
    QStringList emptyRows;
    bool keepCounts = false;
    QString dumpPath;
    QStringList noLink;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        if (a == QLatin1String("--unit") && i + 1 < args.size())
            unit = args.at(++i).toInt();
        else if (a == QLatin1String("--rtu") && i + 1 < args.size())
            rtu = args.at(++i);
        else if (a == QLatin1String("--events") && i + 1 < args.size())
            events = args.at(++i).toInt();
        else if (a == QLatin1String("--sensors") && i + 1 < args.size())
            sensors = args.at(++i).toInt();
        else if (a == QLatin1String("--io") && i + 1 < args.size())
            ioModules = args.at(++i).toInt();
        else if (a == QLatin1String("--scp") && i + 1 < args.size())
            scpModules = args.at(++i).toInt();
        else if (a == QLatin1String("--varied-states"))
            variedStates = true;
        else if (a == QLatin1String("--busy-status-after") && i + 1 < args.size())
            busyStatusAfter = args.at(++i).toInt();
        else if (a == QLatin1String("--busy-file") && i + 1 < args.size())
            busyFile = args.at(++i).toInt();
        else if (a == QLatin1String("--block-id") && i + 1 < args.size()) {
            blockId = args.at(++i);
            blockIdSet = true;
        }
        else if (a == QLatin1String("--stray-interaction"))
            strayInteraction = true;
        else if (a == QLatin1String("--restart-answer") && i + 1 < args.size())
            restartAnswer = args.at(++i);
        else if (a == QLatin1String("--response-delay") && i + 1 < args.size())
            responseDelay = args.at(++i).toInt();
        else if (a == QLatin1String("--empty-row") && i + 1 < args.size())
            emptyRows << args.at(++i);
        else if (a == QLatin1String("--keep-counts"))
            keepCounts = true;
        else if (a == QLatin1String("--dump-tables") && i + 1 < args.size())
            dumpPath = args.at(++i);
        else if (a == QLatin1String("--no-link") && i + 1 < args.size())
            noLink << args.at(++i);
        else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            QTextStream(stdout) << "usage: fakecontroller [address] [port] [--unit N] [--rtu DEVICE] [--events N]\n"
                                   "                      [--sensors N] [--io N] [--scp N] [--varied-states]\n"
                                   "                      [--busy-status-after S] [--busy-file F] [--block-id TEXT]\n"
                                   "                      [--stray-interaction]\n"
                                   "                      [--restart-answer exception:N|close|silent|slow:S]\n"
                                   "                      [--response-delay MS] [--empty-row FILE:ROW]...\n"
                                   "                      [--keep-counts] [--dump-tables PATH]\n"
                                   "                      [--no-link FILE:ROW]...\n"
                                   "--busy-file F: every read and write of file F is answered busy\n"
                                   "--stray-interaction: an interaction record after the last one the\n"
                                   "                     modules' reference counts reach\n";
            return 0;
        } else
            positional << a;
    }
    if (positional.size() > 0)
        address = positional.at(0);
    if (positional.size() > 1)
        port = positional.at(1).toInt();

    QTextStream out(stdout);
    const QHostAddress host(address);
    if (host.isNull() || port <= 0 || port > 65535 || unit < 1 || unit > 247) {
        QTextStream(stderr) << "bad address, port or unit\n";
        return 2;
    }
    // The kinds keep to their own address ranges.
    if (sensors < 0 || sensors > 200 || ioModules < 0 || ioModules > 100 || scpModules < 0 || scpModules > 32) {
        QTextStream(stderr) << "at most 200 sensors, 100 I/O and 32 line-protection modules\n";
        return 2;
    }
    FakeController controller;
    controller.loadGeneratedConfiguration(unit, host, sensors, ioModules, scpModules);
    if (variedStates)
        FakeModuleStates::applyVariedStates(controller);
    controller.emulateFirmwareUpdate();
    controller.addEvents(events);
    if (blockIdSet) {
        const QByteArray bytes = blockId.toUtf8();
        if (bytes.size() > 64) {
            QTextStream(stderr) << "a block identifier holds at most 64 bytes\n";
            return 2;
        }
        controller.setRecordBytes(28, 0, bytes.leftJustified(64, '\0'));
    }
    if (busyFile >= 0) {
        // Reads and writes of the file alike, as a controller busy with it answers.
        for (const int function : {20, 21})
            controller.addInjection(FakeInjection::busyFile(function, busyFile));
    }
    if (strayInteraction) {
        int used = 0;
        for (const LantrelProtocol::Konfig_Section_t &s : controller.sensors())
            used += s.DeviceType != 0 ? s.RefCount : 0;
        for (const LantrelProtocol::Konfig_MVV_t &io : controller.ioModules())
            used += io.DeviceType != 0 ? io.RefCountL1 + io.RefCountL2 : 0;
        controller.setRecord(11, used, LantrelProtocol::Control_Relay_t{(1 << 8) | 4, 0, LantrelProtocol::EXT_RELY});
        controller.saveToFlash();
    }
    if (busyStatusAfter >= 0) {
        QTimer::singleShot(busyStatusAfter * 1000, &controller, [&controller]() {
            FakeInjection busy = FakeInjection::exception(6, 3, -1);
            busy.address = 22;
            controller.addInjection(busy);
        });
    }
    if (restartAnswer.startsWith(QLatin1String("slow:"))) {
        controller.setRestartDelays(300, restartAnswer.mid(5).toInt() * 1000);
        controller.setRestartRefusesConnections(false);
    } else if (!restartAnswer.isEmpty()) {
        FakeInjection answer;
        if (restartAnswer.startsWith(QLatin1String("exception:")))
            answer = FakeInjection::exception(restartAnswer.mid(10).toInt(), 5, -1);
        else if (restartAnswer == QLatin1String("close"))
            answer = FakeInjection::make(FakeInjection::CloseSocket, 5, 1);
        else if (restartAnswer == QLatin1String("silent"))
            answer = FakeInjection::make(FakeInjection::Silence, 5, -1);
        else {
            QTextStream(stderr) << "bad --restart-answer\n";
            return 2;
        }
        answer.address = 2;
        controller.addInjection(answer);
    }
    for (const QString &spec : qAsConst(emptyRows)) {
        const QStringList parts = spec.split(QLatin1Char(':'));
        if (parts.size() != 2) {
            QTextStream(stderr) << "bad --empty-row\n";
            return 2;
        }
        controller.vacateModuleRow(parts.at(0).toInt(), parts.at(1).toInt(), keepCounts);
    }
    if (!emptyRows.isEmpty())
        controller.saveToFlash();
    for (const QString &spec : qAsConst(noLink)) {
        const QStringList parts = spec.split(QLatin1Char(':'));
        const int row = parts.value(1).toInt();
        if (parts.value(0) == QLatin1String("9")) {
            LantrelProtocol::Status_Section_t st;
            st.State0 = 0x01;
            controller.setSensorStatus(row, st);
        } else if (parts.value(0) == QLatin1String("14")) {
            LantrelProtocol::Status_MVV_t st;
            st.State0 = 0x01;
            controller.setIoModuleStatus(row, st);
        } else if (parts.value(0) == QLatin1String("19")) {
            LantrelProtocol::Status_MKZ_t st;
            st.State0 = 0x01;
            controller.setScpModuleStatus(row, st);
        } else {
            QTextStream(stderr) << "bad --no-link\n";
            return 2;
        }
    }
    if (!dumpPath.isEmpty()) {
        dumpTables(controller, dumpPath);
        QObject::connect(&controller, &FakeController::requestReceived, [&controller, dumpPath](const FakeRequest &r) {
            // The request is taken when its answer goes: the dump follows.
            if (r.function == 21)
                QTimer::singleShot(0, &controller, [&controller, dumpPath]() { dumpTables(controller, dumpPath); });
        });
    }
    controller.setResponseDelay(qMax(0, responseDelay));
    FakeTcpServer tcp(&controller);
    if (!tcp.listen(host, quint16(port))) {
        QTextStream(stderr) << "cannot listen on " << address << ":" << port << "\n";
        return 1;
    }
    FakeRtuServer serial(&controller);
    if (!rtu.isEmpty() && !serial.open(rtu)) {
        QTextStream(stderr) << "cannot open " << rtu << "\n";
        return 1;
    }
    QObject::connect(&controller, &FakeController::requestReceived, [&out](const FakeRequest &r) {
        out << QString::number(r.timeMs).rightJustified(8) << " unit " << r.unitId
            << " fn " << r.function << (r.forUs ? "" : " (not ours)")
            << " " << r.data.toHex().toUpper() << "\n";
        out.flush();
    });
    out << "fake line controller, line address " << unit << ", Modbus TCP " << address << ":"
        << tcp.port() << (rtu.isEmpty() ? QString() : QStringLiteral(", RTU ") + rtu) << "\n";
    out.flush();
    return app.exec();
}
