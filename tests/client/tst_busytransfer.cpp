// A whole read or write that a busy controller holds up, or that the user
// stops: it ends at that step, says why and what was left out, and no read
// follows on the program's own account.

#include "clienttestsupport.h"

using namespace LantrelProtocol;
using namespace ClientTest;

class TestBusyTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endedEarly_data();
    void endedEarly();
    void stoppedWhileAPageIsOnTheWire_data();
    void stoppedWhileAPageIsOnTheWire();

private:
    QTemporaryDir m_dir;
};

void TestBusyTransfer::initTestCase()
{
    setUpQuietEnvironment(m_dir, this);
    LantrelProtocol::registerMetaTypes();
}

void TestBusyTransfer::endedEarly_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("stop");   // the user stops it; else the busy time limit ends it
    QTest::addColumn<QString>("words");

    const QString busy = QStringLiteral("Причина: ЦУ-Л отвечает, но остаётся занятым: запрос не выполнен за 0,5 с.");
    QTest::newRow("read, busy") << false << false
                                << QStringLiteral("Конфигурация ИОП прочитана из ЦУ-Л не полностью, не прочитаны: "
                                                  "записи 31–500 таблицы модулей ВТ-Л и ВС-Л, записи 1–100 таблицы "
                                                  "модулей ПС-Л, записи 1–32 таблицы модулей ТЗ-Л, записи 1–4 таблицы "
                                                  "модулей ЖН-Т, записи 1–500 таблицы совместной обработки, "
                                                  "записи 1–4000 таблицы взаимодействий. ")
                                       + busy;
    QTest::newRow("write, busy") << true << false
                                 << QStringLiteral("В процессе передачи данных в ЦУ-Л были ошибки, не переданы: "
                                                   "записи 31–500 таблицы модулей ВТ-Л и ВС-Л, записи 1–100 таблицы "
                                                   "модулей ПС-Л, записи 1–32 таблицы модулей ТЗ-Л, записи 1–4 таблицы "
                                                   "модулей ЖН-Т, параметры ЦУ-Л, записи 1–500 таблицы совместной "
                                                   "обработки, записи 1–4000 таблицы взаимодействий. ")
                                        + busy;
    QTest::newRow("read, stopped") << false << true
                                   << QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л остановлено, не прочитаны: "
                                                     "записи 31–500 таблицы модулей ВТ-Л и ВС-Л");
    QTest::newRow("write, stopped") << true << true
                                    << QStringLiteral("Передача конфигурации ИОП в ЦУ-Л остановлена, не переданы: "
                                                      "записи 31–500 таблицы модулей ВТ-Л и ВС-Л, записи 1–100 таблицы "
                                                      "модулей ПС-Л");
}

void TestBusyTransfer::endedEarly()
{
    QFETCH(bool, write);
    QFETCH(bool, stop);
    QFETCH(QString, words);

    // Stopped well before the busy time limit would end it.
    appSettings->setValue(QStringLiteral("Driver/BusyTimeLimit"), stop ? 20000 : 500);
    appSettings->sync();
    Connected c;
    QVERIFY(connectToFake(c));
    QSignalSpy errors(&c.client, &LantrelClient::clientError);
    QSignalSpy steps(&c.client, &LantrelClient::taskCompleted);
    if (write) {
        QVERIFY(readWholeConfiguration(c));
        steps.clear();
    }
    const int function = write ? 21 : 20;
    // Busy from the third sensor page on, for as long as it is asked.
    c.fake.addInjection(FakeInjection::busyFile(function, 10, 2));
    c.fake.clearLog();

    QSignalSpy datasets(&c.client, &LantrelClient::datasetChanged);
    QSignalSpy written(&c.client, &LantrelClient::writeFinished);
    if (write)
        c.client.writeConfiguration();
    else
        c.client.readConfiguration();
    // The module counts change meanwhile: a read is due after this one.
    c.client.rereadConfiguration();
    QVERIFY(waitFor([&]() { return c.fake.requests(function, 10).size() >= 4; }));
    QElapsedTimer clock;
    clock.start();
    if (stop)
        c.client.stopConfigTransfer();
    QVERIFY(waitFor([&]() { return !(write ? written : datasets).isEmpty(); }));
    // Ended by the stop or the short limit, not by the default limit of 10 s
    // nor the 20 s one: far above what a loaded machine adds.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));

    // Two sensor pages (after the controller settings of a read) went
    // through, the rest failed at once.
    int failed = 0;
    for (const QList<QVariant> &args : steps)
        failed += args.at(1).toBool() ? 0 : 1;
    QCOMPARE(steps.size() - failed, write ? 2 : 3);
    QCOMPARE(errors.count(), 1);
    const QString said = errors.first().first().toString();
    QVERIFY2(said.startsWith(words), qPrintable(said));
    QVERIFY(!said.contains(QStringLiteral("Причина")) || !stop);
    QVERIFY(!c.client.configurationBusy());

    // Nothing after the sensor page it was held up on, and no new read.
    QTest::qWait(500);
    QList<int> records;
    for (const FakeRequest &r : c.fake.requests(function, 10))
        records << r.record();
    QCOMPARE(records.mid(0, 2), QList<int>({0, 15}));
    QCOMPARE(records.mid(2).count(30), records.size() - 2);
    QCOMPARE(c.fake.requests(20, 3).size(), write ? 0 : 1);
    for (int file : {11, 13, 15, 17, 20})
        QVERIFY2(c.fake.requests(20, file).isEmpty() && c.fake.requests(21, file).isEmpty(), qPrintable(QString::number(file)));
}

// A stop while a request is on the wire: its answer still comes and is
// taken; the words name what was not read or written from after it.
void TestBusyTransfer::stoppedWhileAPageIsOnTheWire_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("file");
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("step");    // the page's step in the task, from 1
    QTest::addColumn<QString>("words");

    QTest::newRow("read, an interaction page")
        << false << 11 << 1800 << 1 + 34 + 7 + 3 + 2 + 13 + 31
        << QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л остановлено, не прочитаны: записи 1861–4000 таблицы "
                          "взаимодействий.");
    QTest::newRow("read, the controller settings")
        << false << 3 << 0 << 1
        << QStringLiteral("Чтение конфигурации ИОП из ЦУ-Л остановлено, не прочитаны: записи 1–500 таблицы "
                          "модулей ВТ-Л и ВС-Л, записи 1–100 таблицы модулей ПС-Л, записи 1–32 таблицы модулей "
                          "ТЗ-Л, записи 1–4 таблицы модулей ЖН-Т, записи 1–500 таблицы совместной обработки, "
                          "записи 1–4000 таблицы взаимодействий.");
    QTest::newRow("write, a sensor page")
        << true << 10 << 405 << 28
        << QStringLiteral("Передача конфигурации ИОП в ЦУ-Л остановлена, не переданы: записи 421–500 таблицы "
                          "модулей ВТ-Л и ВС-Л, записи 1–100 таблицы модулей ПС-Л, записи 1–32 таблицы модулей "
                          "ТЗ-Л, записи 1–4 таблицы модулей ЖН-Т, параметры ЦУ-Л, записи 1–500 таблицы совместной "
                          "обработки, записи 1–4000 таблицы взаимодействий.");
    QTest::newRow("write, the last interaction page but one")
        << true << 11 << 3904 << 126 - 1
        << QStringLiteral("Передача конфигурации ИОП в ЦУ-Л остановлена, не переданы: записи 3966–4000 таблицы "
                          "взаимодействий.");
}

void TestBusyTransfer::stoppedWhileAPageIsOnTheWire()
{
    QFETCH(bool, write);
    QFETCH(int, file);
    QFETCH(int, record);
    QFETCH(int, step);
    QFETCH(QString, words);

    appSettings->setValue(QStringLiteral("Driver/BusyTimeLimit"), 20000);
    appSettings->sync();
    Connected c;
    QVERIFY(connectToFake(c));
    if (write)
        QVERIFY(readWholeConfiguration(c));
    const int function = write ? 21 : 20;
    // Held long enough for the stop to find it on the wire on a busy machine.
    FakeInjection slow = FakeInjection::make(FakeInjection::Delay, function, 1, 2000);
    slow.file = file;
    slow.record = record;
    c.fake.addInjection(slow);
    c.fake.clearLog();

    QSignalSpy errors(&c.client, &LantrelClient::clientError);
    QSignalSpy steps(&c.client, &LantrelClient::taskCompleted);
    QSignalSpy ended(&c.client, write ? &LantrelClient::writeFinished : &LantrelClient::datasetChanged);
    if (write)
        c.client.writeConfiguration();
    else
        c.client.readConfiguration();
    auto onTheWire = [&]() {
        for (const FakeRequest &r : c.fake.requests(function, file))
            if (r.record() == record)
                return true;
        return false;
    };
    QVERIFY(waitFor(onTheWire));
    c.client.stopConfigTransfer();
    QVERIFY(ended.wait(LongWaitMs));

    // The page on the wire was the last step done, and done well.
    QList<bool> done;
    for (const QList<QVariant> &args : steps)
        done << args.at(1).toBool();
    QCOMPARE(done.size(), write ? 126 : 127);
    QCOMPARE(done.mid(0, step).count(false), 0);
    QCOMPARE(done.mid(step).count(true), 0);
    QCOMPARE(errors.count(), 1);
    const QString said = errors.first().first().toString();
    QVERIFY2(said.startsWith(words), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestBusyTransfer)
#include "tst_busytransfer.moc"
