/*
 * Exercises RelayModuleReader against a FakeRelayModule listening on loopback. Each test first
 * sets the fake's fault, codes or busy answers. probe() then builds a reader, records its
 * controllerInfo, readCompleted and writeToLog signals, and queues getControllerInfo. It spins an
 * event loop until readCompleted or a time limit, then waits a little longer. The tests compare
 * what was recorded with the expected texts, and they count the requests the fake logged to see at
 * which step the reader stopped.
 */
#include <QHostAddress>
#include <QSignalSpy>
#include <QtTest>

#include "fakerelaymodule.h"
#include "relaymodulereader.h"
#include "testtimes.h"

class TestRelayModuleReader : public QObject
{
    Q_OBJECT

private:
    // Each signal's arguments are kept as a list per emission; order names the info and completed
    // emissions in arrival order, so a test can check that info precedes completed.
    struct Outcome {
        QList<QVariantList> completed;
        QList<QVariantList> info;
        QList<QVariantList> log;
        QStringList order;
    };

    // The reader is a local, so it lives through the loop and the 300 ms settling wait and is
    // destroyed on return; limitMs only caps the wait, and if it runs out, completed stays empty
    // for the caller's size checks.
    Outcome probe(const QString &ip, int limitMs = TestTimes::LongWaitMs)
    {
        Outcome out;
        RelayModuleReader reader(ip);
        connect(&reader, &RelayModuleReader::controllerInfo, this, [&out](uchar a, bool on) {
            out.info.append({int(a), on});
            out.order << QStringLiteral("info");
        });
        connect(&reader, &RelayModuleReader::readCompleted, this, [&out](bool ok, const QString &text) {
            out.completed.append({ok, text});
            out.order << QStringLiteral("completed");
        });
        connect(&reader, &RelayModuleReader::writeToLog, this, [&out](const QString &text) { out.log.append({text}); });
        QEventLoop loop;
        connect(&reader, &RelayModuleReader::readCompleted, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        // Queued, so the probe starts only once loop.exec is running, and the quit connection
        // above can end that same loop.
        QMetaObject::invokeMethod(&reader, "getControllerInfo", Qt::QueuedConnection);
        loop.exec();
        // Late or duplicate signals would show up here.
        QTest::qWait(300);
        return out;
    }

private slots:
    void successfulProbe_data()
    {
        QTest::addColumn<quint8>("inputByte");
        QTest::addColumn<bool>("inputOn");
        QTest::newRow("input on") << quint8(1) << true;
        QTest::newRow("input off") << quint8(0) << false;
        // Only byte 1 reports the input as on; both 0 and 3 report it as off.
        QTest::newRow("other value counts as off") << quint8(3) << false;
    }

    void successfulProbe()
    {
        QFETCH(quint8, inputByte);
        QFETCH(bool, inputOn);
        FakeRelayModule module;
        module.inputByte = inputByte;
        QVERIFY(module.listen(QStringLiteral("127.0.0.1")));

        const Outcome out = probe(QStringLiteral("127.0.0.1"));
        QCOMPARE(out.order, QStringList({QStringLiteral("info"), QStringLiteral("completed")}));
        // The address reported is 5, the same unit the input read was sent to.
        QCOMPARE(out.info.first(), QVariantList({5, inputOn}));
        QCOMPARE(out.completed.first(), QVariantList({true, QString()}));
        QVERIFY(out.log.isEmpty());
        // Identity at server address 49, the input at the module's own address.
        QCOMPARE(module.requests.size(), 2);
        QCOMPARE(module.requests[0], qMakePair(quint8(49), quint8(3)));
        QCOMPARE(module.requests[1], qMakePair(quint8(5), quint8(2)));
    }

    void failedProbe_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<quint16>("deviceCode");
        QTest::addColumn<QString>("configuredIp");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");   // the one log line; "=" the text shown
        // Requests the fake must have seen: 1 when the reader stops at the identity step, 2 when
        // it stops at the input step, so no failure leads to further requests.
        QTest::addColumn<int>("requests");

        const QString notRelay = QStringLiteral("Ответ устройства получен, но это не ЖН-Т");
        const QString notRelayLogged = QStringLiteral("Ответ устройства 127.0.0.1 получен, но это не ЖН-Т");
        QTest::newRow("another device type") << int(FakeRelayModule::NoFault) << quint16(16)
                                             << QStringLiteral("127.0.0.1") << notRelay << notRelayLogged << 1;
        // A module configured for an address other than the one dialled is refused with the same
        // words as a wrong device type; rows not about the type use device code 2.
        QTest::newRow("configured for another address")
            << int(FakeRelayModule::NoFault) << quint16(2) << QStringLiteral("10.1.2.3") << notRelay << notRelayLogged
            << 1;
        QTest::newRow("exception to the identity read")
            << int(FakeRelayModule::ExceptionOnIdentity) << quint16(2) << QStringLiteral("127.0.0.1")
            << QStringLiteral("127.0.0.1. Ответ-исключение Modbus: недопустимый адрес данных (MODBUS код 0x02)")
            << QStringLiteral("=") << 1;
        QTest::newRow("exception to the input read")
            << int(FakeRelayModule::ExceptionOnInput) << quint16(2) << QStringLiteral("127.0.0.1")
            << QStringLiteral("127.0.0.1. Ответ-исключение Modbus: недопустимое значение данных (MODBUS код 0x03)")
            << QStringLiteral("=") << 2;
        const QString noAnswer = QStringLiteral("Ответ устройства не соответствует запросу");
        QTest::newRow("short identity reply") << int(FakeRelayModule::ShortIdentity) << quint16(2)
                                              << QStringLiteral("127.0.0.1") << noAnswer << QStringLiteral("=") << 1;
        QTest::newRow("input read answered as a register read")
            << int(FakeRelayModule::InputAsRegisters) << quint16(2) << QStringLiteral("127.0.0.1") << noAnswer
            << QStringLiteral("=") << 2;
        QTest::newRow("identity answered as an input-register read")
            << int(FakeRelayModule::IdentityAsInputRegisters) << quint16(2) << QStringLiteral("127.0.0.1")
            << noAnswer << QStringLiteral("=") << 1;
        QTest::newRow("answer for another unit") << int(FakeRelayModule::OtherUnit) << quint16(2)
                                                 << QStringLiteral("127.0.0.1") << noAnswer << QStringLiteral("=") << 1;
        // Qt stops its own time-out once a frame header has come.
        QTest::newRow("cut identity frame") << int(FakeRelayModule::CutIdentity) << quint16(2)
                                            << QStringLiteral("127.0.0.1")
                                            << QStringLiteral("Ответ устройства не получен полностью")
                                            << QStringLiteral("=") << 1;
        // Qt itself refuses an input reply without a status byte.
        QTest::newRow("short input reply") << int(FakeRelayModule::ShortInput) << quint16(2)
                                           << QStringLiteral("127.0.0.1")
                                           << QStringLiteral("Ошибка выполнения запроса к ЖН-Т 127.0.0.1. "
                                                             "Получен некорректный ответ")
                                           << QStringLiteral("=") << 2;
    }

    void failedProbe()
    {
        QFETCH(int, fault);
        QFETCH(quint16, deviceCode);
        QFETCH(QString, configuredIp);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QFETCH(int, requests);

        FakeRelayModule module;
        QVERIFY(module.listen(QStringLiteral("127.0.0.1")));
        module.fault = FakeRelayModule::Fault(fault);
        module.deviceCode = deviceCode;
        // The fake holds its configured address as a 32-bit IPv4 number, so the dotted text is
        // converted first.
        module.configuredIp = QHostAddress(configuredIp).toIPv4Address();

        const Outcome out = probe(QStringLiteral("127.0.0.1"));
        QCOMPARE(out.completed.size(), 1);
        QCOMPARE(out.completed.first().at(0).toBool(), false);
        // Contains rather than equals, so the shown text may carry more around the expected words;
        // the full text is printed if this fails.
        QVERIFY2(out.completed.first().at(1).toString().contains(text), qPrintable(out.completed.first().at(1).toString()));
        QVERIFY(out.info.isEmpty());
        const QString shown = out.completed.first().at(1).toString();
        // Exactly one log line; a row with "=" expects the log to repeat the shown text, while the
        // not-relay rows log a variant that also names the IP.
        QCOMPARE(out.log, QList<QVariantList>{{logged == QLatin1String("=") ? shown : logged}});
        QCOMPARE(module.requests.size(), requests);
    }

    // A module that answers "not now" (busy, device failure, negative
    // acknowledge, an exception without a code) is asked again, 20 ms or
    // more apart, until it answers or 3 s after its first such answer; then
    // the probe says so.
    void busyModule_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("busyAnswers");
        QTest::addColumn<bool>("ok");
        // Code -1 makes the fake answer with an exception that has no code; busyAnswers -1 makes
        // it keep answering that way for good.
        QTest::newRow("busy twice, then answers") << 6 << 2 << true;
        QTest::newRow("device failure twice, then answers") << 4 << 2 << true;
        QTest::newRow("negative acknowledge twice, then answers") << 7 << 2 << true;
        QTest::newRow("no code twice, then answers") << -1 << 2 << true;
        QTest::newRow("stays busy") << 6 << -1 << false;
        QTest::newRow("stays without a code") << -1 << -1 << false;
    }

    void busyModule()
    {
        QFETCH(int, code);
        QFETCH(int, busyAnswers);
        QFETCH(bool, ok);
        FakeRelayModule module;
        module.busyCode = code;
        module.busyAnswers = busyAnswers;
        QVERIFY(module.listen(QStringLiteral("127.0.0.1")));
        QElapsedTimer clock;
        clock.start();
        const Outcome out = probe(QStringLiteral("127.0.0.1"));
        const qint64 took = clock.elapsed();
        QCOMPARE(out.completed.size(), 1);
        QCOMPARE(out.completed.first().at(0).toBool(), ok);
        int identityReads = 0;
        for (const auto &r : module.requests)
            identityReads += r.second == 3 ? 1 : 0;
        if (ok) {
            // Two "not now" answers plus the accepted one make three identity reads.
            QCOMPARE(identityReads, 3);
            QCOMPARE(out.info.size(), 1);
            return;
        }
        // The code is printed as two hex digits, so code 6 gives "MODBUS код 0x06" and -1 gives
        // the no-code wording.
        QCOMPARE(out.completed.first().at(1).toString(),
                 QStringLiteral("Ошибка выполнения запроса к ЖН-Т 127.0.0.1. ЖН-Т отвечает, но остаётся занятым: "
                                "запрос не выполнен за 3 с (%1)")
                     .arg(code < 0 ? QStringLiteral("MODBUS: исключение без кода")
                                   : QStringLiteral("MODBUS код 0x%1").arg(code, 2, 16, QLatin1Char('0'))));
        // The reader's own limit, which its words name; no bound above, as a
        // loaded machine only delays.
        QVERIFY2(took >= 2900, qPrintable(QString::number(took)));
        // Reads come at least 20 ms apart over about 3 s, so there can be at most 3000 / 20 + 1 =
        // 151 of them, and more than 3 shows the reader kept retrying.
        QVERIFY2(identityReads > 3 && identityReads <= 3000 / 20 + 1, qPrintable(QString::number(identityReads)));
    }

    void refusedConnection()
    {
        const Outcome out = probe(QStringLiteral("127.0.0.3"));
        QCOMPARE(out.completed.size(), 1);
        const QString text = QStringLiteral("Не удалось подключиться к ЖН-Т 127.0.0.3");
        QCOMPARE(out.completed.first(), QVariantList({false, text}));
        QCOMPARE(out.log, QList<QVariantList>{{text}});
    }

    void silentModule()
    {
        FakeRelayModule module;
        module.fault = FakeRelayModule::Silent;
        QVERIFY(module.listen(QStringLiteral("127.0.0.1")));
        QElapsedTimer clock;
        clock.start();
        const Outcome out = probe(QStringLiteral("127.0.0.1"));
        QCOMPARE(out.completed.size(), 1);
        QCOMPARE(out.completed.first().at(0).toBool(), false);
        QCOMPARE(out.log.size(), 1);
        // One request and the transport's two retries.
        QCOMPARE(module.requests.size(), 3);
        // Three unanswered requests take at least 2.5 s before the reader gives up.
        QVERIFY(clock.elapsed() >= 2500);
    }

    void connectionClosedMidRequest()
    {
        FakeRelayModule module;
        module.fault = FakeRelayModule::CloseOnIdentity;
        QVERIFY(module.listen(QStringLiteral("127.0.0.1")));
        const Outcome out = probe(QStringLiteral("127.0.0.1"));
        QCOMPARE(out.completed.size(), 1);
        QCOMPARE(out.completed.first().at(0).toBool(), false);
        QVERIFY(out.info.isEmpty());
        // The single log line is the text carried by readCompleted.
        QCOMPARE(out.log, QList<QVariantList>{{out.completed.first().at(1)}});
    }
};

// Creates a core application without a GUI, giving the sockets, timers and queued calls an event
// loop.
QTEST_GUILESS_MAIN(TestRelayModuleReader)
#include "tst_relaymodulereader.moc"
