// A command cut by the lost link, against the fake line controller: lost
// before its request went out, it was surely not carried out and keeps the
// words of its failure; lost after (the controller carried it out, and the
// link went or the controller answered nothing more before its end was
// read), the words add that it may have been carried out and how to find
// out. A restart sent and not answered is not confirmed, as one taken and
// not seen back is.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "clienttestsupport.h"
#include "lantrelclient.h"
#include "linemodulesmodel.h"
#include "texthelpers.h"

using namespace LantrelProtocol;
using namespace ClientTest;

using Call = std::function<void(LantrelClient &)>;
using SetUp = std::function<bool(LantrelClient &, FakeController &)>;
using Check = std::function<bool(FakeController &)>;
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(SetUp)
Q_DECLARE_METATYPE(Check)

namespace {

constexpr quint32 serialOf(quint32 year, quint32 number) { return ((year - 20) << 18) | number; }
// On the line at 45, in no table.
const quint32 SerialA = serialOf(25, 1234);
const quint32 SerialB = serialOf(26, 777);
// The first I/O module of the generated configuration, at 201.
const quint32 IoAt201 = serialOf(23, 2000);
// The generated configuration's sensor at 3, on the line and in the tables.
const quint32 SensorAt3 = serialOf(24, 1002);

const QString Lost = QStringLiteral("нет связи с ЦУ-Л");
const QString Unseen = QStringLiteral("команда передана в ЦУ-Л, но её выполнение не подтверждено");
const QString ReadIt = QStringLiteral("Прочитайте конфигурацию из ЦУ-Л командой «Прочитать конфигурацию»");

// The configuration files differ between memory and flash.
bool memoryIsFlash(FakeController &fake)
{
    for (int file : FakeController::configurationFiles()) {
        if (fake.fileBytes(file) != fake.flashFileBytes(file))
            return false;
    }
    return true;
}

bool commandDone(FakeController &fake, int code)
{
    for (const FakeCommand &c : fake.commands()) {
        if (c.code == code && c.result == 0)
            return true;
    }
    return false;
}

quint16 addressOf(FakeController &fake, quint32 serial)
{
    for (const FakeLineModule &m : fake.lineModules()) {
        if (m.serial == serial)
            return m.lineAddr;
    }
    return 0;
}

quint32 serialAt(FakeController &fake, quint16 address)
{
    for (const FakeLineModule &m : fake.lineModules()) {
        if (m.lineAddr == address)
            return m.serial;
    }
    return 0;
}

// The configuration read whole.
bool readTables(LantrelClient &client, FakeController &)
{
    QSignalSpy read(&client, &LantrelClient::datasetChanged);
    client.readConfiguration();
    return read.wait(LongWaitMs) && client.datasetComplete();
}

// The configuration read, then the line in the addressing mode.
bool readAndStartMode(LantrelClient &client, FakeController &fake)
{
    if (!readTables(client, fake))
        return false;
    QSignalSpy started(&client, &LantrelClient::addressModeStarted);
    client.setAddressingMode(true, false);
    return started.wait(LongWaitMs) && started.first().first().toBool();
}

} // namespace

class TestCommandsLinkLost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wordsByWhenTheLinkWent_data();
    void wordsByWhenTheLinkWent();
    void searchMayHaveChangedTheMemory_data();
    void searchMayHaveChangedTheMemory();
    void flashSaveByWhatItsRequestsGot_data();
    void flashSaveByWhatItsRequestsGot();

private:
    QTemporaryDir m_dir;
};

void TestCommandsLinkLost::initTestCase()
{
    setUpQuietEnvironment(m_dir, this);
    LantrelProtocol::registerMetaTypes();
}

void TestCommandsLinkLost::wordsByWhenTheLinkWent_data()
{
    QTest::addColumn<SetUp>("setUp");    // before the link is to go; none for most
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("function");   // the request at which the link goes
    QTest::addColumn<int>("address");    // its register or coil (-1: any)
    QTest::addColumn<int>("file");       // its file (-1: any)
    QTest::addColumn<int>("skip");       // such requests let through first
    QTest::addColumn<int>("cut");        // how: the link closed, or no answer to it (and those after it)
    QTest::addColumn<bool>("carriedOut");
    QTest::addColumn<Check>("done");     // the fake shows the command carried out
    QTest::addColumn<QString>("words");  // what the task's end says
    QTest::addColumn<QStringList>("logged"); // the log's lines of the command ("Команда …")

    const auto failed = [](const QString &failure, const QString &clause = QString()) {
        return clause.isEmpty() ? QStringLiteral("%1. Причина: %2.").arg(failure, Lost)
                                : QStringLiteral("%1. Причина: %2. %3.").arg(failure, Lost, clause);
    };
    const SetUp none;
    // The log tells a command that never went as not carried out, and one
    // whose end was not seen as not confirmed, as the task's end does.
    const auto notDone = [](const char *key) {
        return QStringList{QStringLiteral("Команда %1 не выполнена").arg(QLatin1String(key))};
    };
    const auto unconfirmed = [](const char *key) {
        return QStringList{
            QStringLiteral("Команда %1 передана в ЦУ-Л, но её выполнение не подтверждено").arg(QLatin1String(key))};
    };
    // A command with the link lost at the readiness read before it (nothing
    // sent), and at its request, which the controller carries out. `key`:
    // the command's name in the log; none for a coil action.
    const auto command = [&](const char *name, const Call &call, int function, int address, int file,
                             const Check &done, const QString &failure, const QString &clause,
                             const char *key = nullptr) {
        QTest::newRow(qPrintable(QStringLiteral("%1, lost before it went").arg(QLatin1String(name))))
            << none << call << 3 << 52 << -1 << 0 << Closed << false << done << failed(failure)
            << (key ? notDone(key) : QStringList());
        QTest::newRow(qPrintable(QStringLiteral("%1, lost at its request").arg(QLatin1String(name))))
            << none << call << function << address << file << 0 << Closed << true << done << failed(failure, clause)
            << (key ? unconfirmed(key) : QStringList());
    };

    // Made to differ from flash in its memory first, as a write leaves it.
    const QString flashClause = QStringLiteral("Конфигурация могла быть сохранена в энергонезависимой памяти ЦУ-Л: %1. "
                                               "Чтобы она наверняка была сохранена, подключитесь к ЦУ-Л и выполните "
                                               "команду «Сохранить конфигурацию» снова")
                                    .arg(Unseen);
    command("flash save", [](LantrelClient &c) { c.saveConfigToFlash(); }, 16, 52, -1, memoryIsFlash,
            QStringLiteral("Ошибка сохранения конфигурации ИОП"), flashClause, "WR_KONF_REG");
    command("restore from flash", [](LantrelClient &c) { c.restoreConfigFromFlash(); }, 16, 52, -1, memoryIsFlash,
            QStringLiteral("Ошибка восстановления конфигурации"),
            QStringLiteral("Конфигурация ЦУ-Л могла быть восстановлена из его энергонезависимой памяти: %1. %2, чтобы "
                           "увидеть, что он содержит")
                .arg(Unseen, ReadIt),
            "RD_KONF_REG");
    command("line upload", [](LantrelClient &c) { c.uploadConfigToLine(); }, 16, 52, -1,
            [](FakeController &f) { return commandDone(f, MOV_SETT_SECT); },
            QStringLiteral("Ошибка передачи параметров конфигурации в линейные модули"),
            QStringLiteral("Параметры могли быть переданы в линейные модули: %1. Чтобы они наверняка были переданы, "
                           "подключитесь к ЦУ-Л и выполните команду «Передать конфигурацию в линию» снова")
                .arg(Unseen),
            "MOV_SETT_SECT");
    command("module search", [](LantrelClient &c) { c.findLineModules(); }, 16, 52, -1,
            [](FakeController &f) { return commandDone(f, RD_SETT_SECT); },
            QStringLiteral("Ошибка выполнения команды поиска линейных модулей"),
            QStringLiteral("Поиск мог быть выполнен и изменить таблицы модулей в ЦУ-Л: %1. %2, чтобы увидеть, какие "
                           "модули он содержит")
                .arg(Unseen, ReadIt),
            "RD_SETT_SECT");
    command("module defaults", [](LantrelClient &c) { c.setModulesDefaults(); }, 16, 52, -1,
            [](FakeController &f) { return commandDone(f, SET_MOD_DEF); },
            QStringLiteral("Ошибка выполнения процедуры восстановления параметров модулей к значениям по умолчанию"),
            QStringLiteral("Параметры модулей могли быть восстановлены по умолчанию: %1, и перезапуск ЦУ-Л, который "
                           "должен был последовать, не выполнен. Перезапустите ЦУ-Л командой «Перезапуск ЦУ-Л» и "
                           "проверьте параметры модулей в прочитанной конфигурации")
                .arg(Unseen),
            "SET_MOD_DEF");
    command("addressing mode", [](LantrelClient &c) { c.setAddressingMode(true, false); }, 16, 52, -1,
            [](FakeController &f) { return f.addressingMode(); },
            QStringLiteral("Ошибка установки режима конфигурирования линии"),
            QStringLiteral("ЦУ-Л мог перейти в режим конфигурирования линии, в котором он не опрашивает модули: %1. "
                           "Подключитесь к ЦУ-Л и запустите режим адресации снова или перезапустите ЦУ-Л командой "
                           "«Перезапуск ЦУ-Л»")
                .arg(Unseen),
            "SET_KONF_SECT");
    const QString lineSwitch = QStringLiteral("Состояние линии связи могло измениться: %1. Проверьте состояние линии в "
                                              "строке состояния после подключения к ЦУ-Л")
                                   .arg(Unseen);
    const Check lineOff = [](FakeController &f) { return f.lineStatus().State == CMD_OFF; };
    command("line switch", [](LantrelClient &c) { c.switchLineState(); }, 16, 52, -1, lineOff,
            QStringLiteral("Ошибка выполнения процедуры переключения состояния линии связи"), lineSwitch, "CMD_ONOF_LIN");
    command("arm the sensors", [](LantrelClient &c) { c.changeArmedState(SECT_ACC, 0, 0, true); }, 16, 52, -1,
            [](FakeController &f) { return commandDone(f, SEQRE_REM_SECT); },
            QStringLiteral("Ошибка выполнения команды"),
            QStringLiteral("Команда могла быть выполнена: %1. Проверьте её результат после подключения к ЦУ-Л")
                .arg(Unseen),
            "SEQRE_REM_SECT");
    // A reading changes nothing: its failure says no more.
    command("supply voltages", [](LantrelClient &c) { c.checkModulesSupplyVoltage(); }, 16, 52, -1,
            [](FakeController &f) { return commandDone(f, RD_VOLT_SECT); },
            QStringLiteral("Ошибка выполнения команды контроля напряжения питания на входе модулей"), QString(),
            "RD_VOLT_SECT");
    // One write, with no readiness read before it.
    QTest::newRow("controller serial number, lost at its request")
        << none << Call([](LantrelClient &c) { c.setControllerSerial(2024, 77, 0x0102); }) << 16 << 60 << -1 << 0
        << Closed << true << Check([](FakeController &f) { return f.identityRegister(1) == 77; })
        << failed(QStringLiteral("Ошибка выполнения команды установки серийного номера ЦУ-Л"),
                  QStringLiteral("ЦУ-Л мог принять новый серийный номер: %1, и перезапуск ЦУ-Л, который должен был "
                                 "последовать, не выполнен. Перезапустите ЦУ-Л командой «Перезапуск ЦУ-Л» и проверьте "
                                 "его серийный номер")
                      .arg(Unseen))
        << unconfirmed("SET_CTRL_SERIAL");
    command("module serial number", [](LantrelClient &c) { c.setModuleAddressSerial(SECT_ACC, SerialB, 45, true); },
            21, -1, 27, [](FakeController &f) { return serialAt(f, 45) == SerialB; },
            QStringLiteral("Ошибка выполнения команды установки серийного номера 777.26 для ВТ-Л с линейным адресом 45"),
            QStringLiteral("Модуль с линейным адресом 45 мог получить серийный номер 777.26: %1. Найдите модуль по "
                           "серийному номеру 777.26: если он найден с адресом 45, серийный номер изменён")
                .arg(Unseen),
            "SET_MOD_SERIAL");
    const QString addressFailure = QStringLiteral("Ошибка выполнения процедуры установки линейного адреса %1 для ВТ-Л с "
                                                  "серийным номером 1234.25");
    const QString addressClause = QStringLiteral("Модуль мог получить адрес %1: %2. Конфигурация не изменена: %3. "
                                                 "Найдите модуль по серийному номеру или выполните поиск линейных "
                                                 "модулей и, если его адрес изменился, установите адрес снова");
    command("module address", [](LantrelClient &c) { c.setModuleAddressSerial(SECT_ACC, SerialA, 46, false); }, 21,
            -1, 27, [](FakeController &f) { return addressOf(f, SerialA) == 46; }, addressFailure.arg(46),
            addressClause.arg(46).arg(Unseen, QStringLiteral("модуль в неё не добавлен")), "WR_ADDR_SECT");
    // A module the tables hold at 3, moved: they keep it there until its
    // new address is confirmed.
    QTest::newRow("module address of a module in the tables, lost at its request")
        << SetUp(readTables) << Call([](LantrelClient &c) { c.setModuleAddressSerial(SECT_ACC, SensorAt3, 46, false); })
        << 21 << -1 << 27 << 0 << Closed << true
        << Check([](FakeController &f) { return addressOf(f, SensorAt3) == 46; })
        << failed(QStringLiteral("Ошибка выполнения процедуры установки линейного адреса 46 для ВТ-Л с серийным номером "
                                 "1002.24"),
                  addressClause.arg(46).arg(Unseen, QStringLiteral("в ней модуль остался с адресом 3")))
        << unconfirmed("WR_ADDR_SECT");
    // The address was set; the link goes as the module is to be asked who
    // it is (at the readiness read after the address command's end).
    QTest::newRow("module address, lost before it is checked")
        << SetUp([](LantrelClient &, FakeController &f) {
               // Done at once: its end is read once.
               f.setCommandBusyTime(WR_ADDR_SECT, 0);
               return true;
           })
        << Call([](LantrelClient &c) { c.setModuleAddressSerial(SECT_ACC, SerialA, 46, false); }) << 3 << 52
        << -1 << 2 << Closed << false << Check([](FakeController &f) { return addressOf(f, SerialA) == 46; })
        << failed(addressFailure.arg(46), addressClause.arg(46).arg(Unseen, QStringLiteral("модуль в неё не добавлен")))
        << notDone("CMD_EN_RID_ID");
    // In the addressing mode the I/O module at 201 leaves its address to the
    // sensor: its deletion waits for the address, and stays in the tables.
    const Call deleteAndAdd = [](LantrelClient &c) {
        const LineModuleRecord occupant = c.lineModulesModel()->moduleAt(201);
        c.askFirst([&c, occupant]() { return c.deleteForAddress(occupant.deviceType, occupant.tableIndex, 201); },
                   [&c]() { c.setModuleAddressSerial(SECT_ACC, SerialA, 201, false); });
    };
    QTest::newRow("module address in place of another kind, lost at its request")
        << SetUp(readAndStartMode) << deleteAndAdd << 21 << -1 << 27 << 0 << Closed << true << Check([](FakeController &f) { return addressOf(f, SerialA) == 201; })
        << failed(addressFailure.arg(201),
                  addressClause.arg(201).arg(Unseen, QStringLiteral("модуль в неё не добавлен, а модуль ПС-Л с "
                                                                    "серийным номером 2000.23, который должен был "
                                                                    "освободить этот адрес, из неё не удалён")))
        << unconfirmed("WR_ADDR_SECT");

    // Coil actions: the readiness read, then the coil.
    const auto coil = [&](const char *name, const Call &call, int coilNumber, const Check &done,
                          const QString &failure, const QString &clause) {
        command(name, call, 5, coilNumber, -1, done, failure, clause);
    };
    const QByteArray generated = [] {
        FakeController f;
        f.loadGeneratedConfiguration(LineAddress);
        return f.fileBytes(3);
    }();
    coil("erase the flash", [](LantrelClient &c) { c.eraseFlash(); }, 5,
         [generated](FakeController &f) { return f.flashFileBytes(3) != generated; },
         QStringLiteral("Ошибка выполнения команды очистки установок в энергонезависимой памяти ЦУ-Л"),
         QStringLiteral("Установки в энергонезависимой памяти ЦУ-Л могли быть очищены: %1. Тогда после перезапуска "
                        "ЦУ-Л возьмёт параметры по умолчанию и будет отвечать по адресу 192.168.0.254 с линейным "
                        "адресом 1. Чтобы очистка наверняка была выполнена, подключитесь к ЦУ-Л и выполните её снова")
             .arg(Unseen));
    coil("controller defaults", [](LantrelClient &c) { c.setControllerDefaults(); }, 3,
         [generated](FakeController &f) { return f.fileBytes(3) != generated; },
         QStringLiteral("Ошибка выполнения команды восстановления параметров ЦУ-Л по умолчанию"),
         QStringLiteral("Параметры ЦУ-Л могли быть установлены по умолчанию: %1. Тогда после перезапуска ЦУ-Л будет "
                        "отвечать по адресу 192.168.0.254 с линейным адресом 1. %2, чтобы проверить его параметры")
             .arg(Unseen, ReadIt));
    // The restart that the controller takes with its link: not confirmed.
    const Call restart = [](LantrelClient &c) { c.rebootController(); };
    const Check restarted = [](FakeController &f) { return f.restartCount() == 1; };
    QTest::newRow("restart, lost before it went")
        << none << restart << 3 << 52 << -1 << 0 << Closed << false << restarted
        << failed(QStringLiteral("Ошибка выполнения команды перезапуска ЦУ-Л")) << QStringList();
    QTest::newRow("restart, lost at its request")
        << none << restart << 5 << 2 << -1 << 0 << Closed << true << restarted
        << QStringLiteral("Перезапуск ЦУ-Л не подтверждён: ответ ЦУ-Л на команду перезапуска не получен: %1. Если ЦУ-Л "
                          "не перезапустился, он работает с конфигурацией, которая была в его памяти до команды. "
                          "Перезапустите ЦУ-Л: подключитесь к нему снова и выполните команду «Перезапуск ЦУ-Л» или "
                          "выключите и включите его питание")
               .arg(Lost)
        << QStringList();

    // Carried out, never answered (nor asked again): the controller is given up.
    QTest::newRow("flash save, never answered")
        << none << Call([](LantrelClient &c) { c.saveConfigToFlash(); }) << 16 << 52 << -1 << 0 << Unanswered << true
        << Check(memoryIsFlash)
        << QStringLiteral("Ошибка сохранения конфигурации ИОП. Причина: ЦУ-Л не ответил на запрос. %1.").arg(flashClause)
        << unconfirmed("WR_KONF_REG");

    // The request answered, the link goes as the end of the command is read.
    QTest::newRow("line switch, lost as its end is read")
        << none << Call([](LantrelClient &c) { c.switchLineState(); }) << 3 << 52 << -1 << 1 << Closed << false << lineOff
        << failed(QStringLiteral("Ошибка выполнения процедуры переключения состояния линии связи"), lineSwitch)
        << unconfirmed("CMD_ONOF_LIN");
}

void TestCommandsLinkLost::wordsByWhenTheLinkWent()
{
    QFETCH(SetUp, setUp);
    QFETCH(Call, call);
    QFETCH(int, function);
    QFETCH(int, address);
    QFETCH(int, file);
    QFETCH(int, skip);
    QFETCH(int, cut);
    QFETCH(bool, carriedOut);
    QFETCH(Check, done);
    QFETCH(QString, words);
    QFETCH(QStringList, logged);

    shortResponseTimeoutIf(cut == Unanswered, 300);
    Connected c;
    QVERIFY(connectToFake(c));
    c.fake.addLineModule({SerialA, 45, SECT_ACC});
    c.fake.setRestartDelays(50, 200);
    // Its memory holds what its flash does not (another tool wrote it).
    Konfig_Line_t line = c.fake.lineConfig();
    line.LineMode = quint8(line.LineMode ^ 1);
    c.fake.setLineConfig(line);
    QVERIFY(!memoryIsFlash(c.fake));

    FakeInjection fault = linkCutAt(cut, function, carriedOut);
    fault.address = address;
    fault.file = file;
    fault.skip = skip;
    if (setUp)
        QVERIFY(setUp(c.client, c.fake));
    c.fake.addInjection(fault);
    Said said(c.client);
    QVERIFY(runUntilLinkLost(c, call));

    // The link went before any answer of the command told its end.
    QVERIFY(!c.client.lastLinkError().isEmpty());
    QVERIFY2(said.logStartingWith(words.left(30)) == QStringList{words},
             qPrintable(said.log.join(QLatin1Char('\n'))));
    QCOMPARE(said.errors, QStringList());
    QCOMPARE(said.logStartingWith(QStringLiteral("Команда ")), logged);
    // The fake carried it out, or did not get it.
    if (carriedOut || skip > 0)
        QVERIFY(waitFor([&]() { return done(c.fake); }, LongWaitMs));
    else
        QVERIFY(!done(c.fake));
}

// A module search cut after its command went out may have put modules into
// the controller's memory: the memory is marked as not saved to flash, so
// that a restart asks first. Cut before, it changed nothing.
void TestCommandsLinkLost::searchMayHaveChangedTheMemory_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<bool>("unsaved");
    QTest::newRow("lost before it went") << 3 << false;
    QTest::newRow("lost at its request") << 16 << true;
}

void TestCommandsLinkLost::searchMayHaveChangedTheMemory()
{
    QFETCH(int, function);
    QFETCH(bool, unsaved);
    Connected c;
    QVERIFY(connectToFake(c));
    c.fake.addLineModule({SerialA, 45, SECT_ACC});
    QVERIFY(c.client.unflashedController().isEmpty());
    FakeInjection fault = FakeInjection::make(FakeInjection::CloseSocket, function, 1, unsaved ? 1 : 0);
    fault.address = 52;
    c.fake.addInjection(fault);
    QSignalSpy stopped(&c.client, &LantrelClient::driverStopped);
    c.client.findLineModules();
    QVERIFY(stopped.wait(LongWaitMs));
    QVERIFY(waitFor([&]() { return !c.client.taskRunning(); }));
    if (unsaved)
        QVERIFY(waitFor([&]() { return c.fake.fileBytes(10) != c.fake.flashFileBytes(10); }));
    QCOMPARE(!c.client.unflashedController().isEmpty(), unsaved);
}

// The link stays; the controller refuses one request of a flash save, or
// reads its end as failed. A refused command was not carried out; a refused
// read of its end says nothing of the command, which may have been.
void TestCommandsLinkLost::flashSaveByWhatItsRequestsGot_data()
{
    QTest::addColumn<int>("function");   // the request refused (0: none, the command fails)
    QTest::addColumn<int>("skip");       // such requests let through first
    QTest::addColumn<bool>("mayHaveRun");
    QTest::addColumn<QString>("cause");

    const QString refused = QStringLiteral("ЦУ-Л отклонил запрос: Ответ-исключение Modbus: недопустимый адрес данных "
                                           "(код 0x02)");
    QTest::newRow("readiness read refused") << 3 << 0 << false << refused;
    QTest::newRow("command refused") << 16 << 0 << false << refused;
    QTest::newRow("end read refused") << 3 << 1 << true << refused;
    QTest::newRow("end read as failed") << 0 << 0 << false
                                        << QStringLiteral("ЦУ-Л сообщил об ошибке выполнения команды (код 1)");
}

void TestCommandsLinkLost::flashSaveByWhatItsRequestsGot()
{
    QFETCH(int, function);
    QFETCH(int, skip);
    QFETCH(bool, mayHaveRun);
    QFETCH(QString, cause);

    Connected c;
    QVERIFY(connectToFake(c));
    Konfig_Line_t line = c.fake.lineConfig();
    line.LineMode = quint8(line.LineMode ^ 1);
    c.fake.setLineConfig(line);
    if (function == 0) {
        c.fake.failCommand(WR_KONF_REG);
    } else {
        FakeInjection refuse = FakeInjection::exception(2, function);
        refuse.address = 52;
        refuse.skip = skip;
        c.fake.addInjection(refuse);
    }
    Said said(c.client);
    c.client.saveConfigToFlash();
    QVERIFY(waitFor([&]() { return !said.errors.isEmpty() && !c.client.taskRunning(); }));

    const QString clause = QStringLiteral("Конфигурация могла быть сохранена в энергонезависимой памяти ЦУ-Л: %1. "
                                          "Чтобы она наверняка была сохранена, подключитесь к ЦУ-Л и выполните "
                                          "команду «Сохранить конфигурацию» снова")
                               .arg(Unseen);
    const QString words = QStringLiteral("Ошибка сохранения конфигурации ИОП. Причина: %1.").arg(cause);
    QCOMPARE(said.errors, QStringList{mayHaveRun ? QStringLiteral("%1 %2.").arg(words, clause) : words});
    const QString logged = mayHaveRun
        ? QStringLiteral("Команда WR_KONF_REG передана в ЦУ-Л, но её выполнение не подтверждено")
        : QStringLiteral("Команда WR_KONF_REG не выполнена");
    QCOMPARE(said.logStartingWith(QStringLiteral("Команда ")), QStringList{logged});
    // Refused before its end was read, the command did not run.
    if (function == 16 || (function == 3 && skip == 0))
        QVERIFY(!memoryIsFlash(c.fake));
    else if (mayHaveRun)
        QVERIFY(waitFor([&]() { return memoryIsFlash(c.fake); }));
}

QTEST_MAIN(TestCommandsLinkLost)
#include "tst_commandslinklost.moc"
