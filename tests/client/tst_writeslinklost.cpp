// A write of the tables cut by the lost link, against the fake line
// controller: the request on the wire when the link went may have been
// written (the controller takes a write before it answers), and the words
// say so and how to find out; the requests behind it surely were not sent.

#include <QtTest>

#include <functional>

#include "clienttestsupport.h"
#include "lantrelclient.h"
#include "relaymodulesconfigmodel.h"

using namespace LantrelProtocol;
using namespace ClientTest;

using Call = std::function<void(LantrelClient &)>;
using SetUp = std::function<bool(Connected &)>;
using Check = std::function<bool(FakeController &)>;
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(SetUp)
Q_DECLARE_METATYPE(Check)

namespace {

// The generated configuration: 24 sensors, two relay modules.
constexpr quint16 Sensors = 24;
constexpr quint8 RelayModules = 2;

int relayModulesIn(FakeController &fake)
{
    int used = 0;
    for (const Konfig_Modul_t &m : fake.relayModules())
        used += m.IPAddr != 0 ? 1 : 0;
    return used;
}

bool sensorsCleared(FakeController &fake)
{
    return fake.fileBytes(10) == QByteArray(fake.fileBytes(10).size(), '\0');
}

// The words of a write's end: what surely was not sent, why, and what the
// controller may have taken.
QString writeEnd(const QString &notSent, const QString &cause, const QString &unanswered)
{
    return QStringLiteral("В процессе передачи данных в ЦУ-Л были ошибки%1. Причина: %2. ЦУ-Л мог принять %3: запрос "
                          "передан в ЦУ-Л, но ответ на него не получен. Прочитайте конфигурацию из ЦУ-Л командой "
                          "«Прочитать конфигурацию», чтобы увидеть, что он содержит.")
        .arg(notSent.isEmpty() ? QString() : QStringLiteral(", не переданы: ") + notSent, cause, unanswered);
}

} // namespace

class TestWritesLinkLost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wordsByWhereTheLinkWent_data();
    void wordsByWhereTheLinkWent();

private:
    QTemporaryDir m_dir;
};

void TestWritesLinkLost::initTestCase()
{
    setUpQuietEnvironment(m_dir, this);
    LantrelProtocol::registerMetaTypes();
}

void TestWritesLinkLost::wordsByWhereTheLinkWent_data()
{
    QTest::addColumn<SetUp>("setUp");
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("file");       // the table whose write request the link goes at
    QTest::addColumn<int>("skip");       // such requests let through first
    QTest::addColumn<int>("cut");
    QTest::addColumn<bool>("taken");     // the controller carries the request out
    QTest::addColumn<Check>("left");     // what the controller is left with
    QTest::addColumn<QString>("words");

    const QString lost = QStringLiteral("нет связи с ЦУ-Л");
    const QString silent = QStringLiteral("ЦУ-Л не ответил на запрос");
    const SetUp read = [](Connected &c) { return readWholeConfiguration(c); };
    const Call clear = [](LantrelClient &c) { c.clearModulesConfig(); };

    // The clearing writes the cleared tables, then the line settings with
    // the counts 0.
    const QString lineSettings = QStringLiteral("параметры линии");
    const Check countsCleared = [](FakeController &f) {
        const Konfig_Line_t line = f.lineConfig();
        return sensorsCleared(f) && line.SensorCount == 0 && line.IoCount == 0 && line.ScpCount == 0;
    };
    QTest::newRow("clearing, line settings taken, link closed")
        << read << clear << 8 << 0 << Closed << true << countsCleared << writeEnd(QString(), lost, lineSettings);
    // The program cannot tell it from the row above.
    QTest::newRow("clearing, line settings not taken, link closed")
        << read << clear << 8 << 0 << Closed << false
        << Check([](FakeController &f) { return sensorsCleared(f) && f.lineConfig().SensorCount == Sensors; })
        << writeEnd(QString(), lost, lineSettings);
    QTest::newRow("clearing, line settings taken, never answered")
        << read << clear << 8 << 0 << Unanswered << true << countsCleared << writeEnd(QString(), silent, lineSettings);
    QTest::newRow("clearing, first interactions page taken, link closed")
        << read << clear << 11 << 0 << Closed << true
        << Check([](FakeController &f) {
               return sensorsCleared(f) && f.lineConfig().SensorCount == Sensors && f.requests(21, 8).isEmpty();
           })
        << writeEnd(QStringLiteral("записи 62–4000 таблицы взаимодействий, параметры линии"), lost,
                    QStringLiteral("записи 1–61 таблицы взаимодействий"));

    // A whole write after a relay module's deletion: the relay table goes
    // before the controller settings that carry its count.
    const SetUp relayDeleted = [](Connected &c) {
        if (!readWholeConfiguration(c))
            return false;
        c.client.relayModulesConfigModel()->removeModule(0);
        return c.client.relayModulesConfigModel()->rowCount() == RelayModules - 1;
    };
    const Call write = [](LantrelClient &c) { c.writeConfiguration(); };
    const QString afterRelays = QStringLiteral("параметры ЦУ-Л, записи 1–500 таблицы совместной обработки, записи "
                                               "1–4000 таблицы взаимодействий");
    QTest::newRow("whole write, relay table taken, link closed")
        << relayDeleted << write << 17 << 0 << Closed << true
        << Check([](FakeController &f) {
               return relayModulesIn(f) == RelayModules - 1 && f.lineConfig().RelayCount == RelayModules;
           })
        << writeEnd(QStringLiteral("запись 4 таблицы модулей ЖН-Т, ") + afterRelays, lost,
                    QStringLiteral("записи 1–3 таблицы модулей ЖН-Т"));
    QTest::newRow("whole write, last line-protection page taken, link closed")
        << relayDeleted << write << 20 << 2 << Closed << true
        << Check([](FakeController &f) {
               return relayModulesIn(f) == RelayModules && f.lineConfig().RelayCount == RelayModules
                      && f.requests(21, 17).isEmpty();
           })
        << writeEnd(QStringLiteral("записи 1–4 таблицы модулей ЖН-Т, ") + afterRelays, lost,
                    QStringLiteral("записи 31–32 таблицы модулей ТЗ-Л"));
}

void TestWritesLinkLost::wordsByWhereTheLinkWent()
{
    QFETCH(SetUp, setUp);
    QFETCH(Call, call);
    QFETCH(int, file);
    QFETCH(int, skip);
    QFETCH(int, cut);
    QFETCH(bool, taken);
    QFETCH(Check, left);
    QFETCH(QString, words);

    shortResponseTimeoutIf(cut == Unanswered, 300);
    Connected c;
    QVERIFY(connectToFake(c));
    QVERIFY(setUp(c));
    QCOMPARE(int(c.fake.lineConfig().SensorCount), int(Sensors));
    QCOMPARE(relayModulesIn(c.fake), int(RelayModules));

    FakeInjection fault = linkCutAt(cut, 21, taken);
    fault.file = file;
    fault.skip = skip;
    c.fake.addInjection(fault);
    Said said(c.client);
    QVERIFY(runUntilLinkLost(c, call));

    QVERIFY(!c.client.lastLinkError().isEmpty());
    QCOMPARE(said.logStartingWith(QStringLiteral("В процессе передачи данных в ЦУ-Л")), QStringList{words});
    QCOMPARE(c.client.linkLossEffects(), QStringList{words});
    QCOMPARE(said.errors, QStringList());
    // Nothing of the task followed the write.
    QVERIFY(c.fake.commands().isEmpty());
    QVERIFY(left(c.fake));
}

QTEST_GUILESS_MAIN(TestWritesLinkLost)
#include "tst_writeslinklost.moc"
