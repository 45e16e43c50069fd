/*
 * Checks the helpers that turn packed controller fields into text and back: serial numbers,
 * firmware versions, block identifiers, interaction source keys, and the HTML lines for line and
 * controller status. Each data function feeds rows of input and expected output to its test
 * function through QtTest's data columns. Several rows set unrelated bytes to all ones to show
 * that the helper ignores them. faultLine builds the expected HTML for one fault, so every fault
 * row uses the same format. The last test checks the lookup tables of device names, images, state
 * colours and relay modes by key.
 */
#include <QtTest>

#include "devicetables.h"
#include "texthelpers.h"

using LantrelProtocol::Status_Device_t;
using LantrelProtocol::Status_Line_t;

namespace {

// Builds the expected HTML of one fault: a non-breaking space, a bullet, the text in a red span
// and a line break. The rows join several of these with no separator, because that is the output
// the helpers are expected to give.
QString faultLine(const char *text)
{
    return QStringLiteral("&nbsp;&#9679; <span style=\"color:red\">") + QString::fromUtf8(text)
         + QStringLiteral("</span><br/>");
}

} // namespace

class TestTextHelpers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void serialToString_data();
    void serialToString();
    void serialFromString_data();
    void serialFromString();
    void versionToString_data();
    void versionToString();
    void versionFromString_data();
    void versionFromString();
    void blockIdToString_data();
    void blockIdToString();
    void interactionSource_data();
    void interactionSource();
    void interactionSourceOrder();

    void lineStatus_data();
    void lineStatus();
    void lineFaults_data();
    void lineFaults();
    void controllerFaults_data();
    void controllerFaults();

    void deviceTables();
};

void TestTextHelpers::initTestCase()
{
    // Every expected text below is compared with Russian as the default locale, which is set once
    // before any row runs.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestTextHelpers::serialToString_data()
{
    QTest::addColumn<quint32>("serial");
    QTest::addColumn<QString>("text");
    // Zero gives empty text, not "0.20".
    QTest::newRow("zero is empty") << 0u << QString();
    QTest::newRow("one") << 1u << "1.20";
    // The low 18 bits hold the number and the bits above hold the year less 20. For 0x580457, the
    // low bits are 0x457 = 1111 and the high bits are 0x16 = 22, giving 1111.42. All ones give
    // 262143 and 16383 + 20 = 16403.
    QTest::newRow("1111.42") << 0x580457u << "1111.42";
    QTest::newRow("all bits") << 0xFFFFFFFFu << "262143.16403";
    QTest::newRow("year only") << (1u << 18) << "0.21";
}

void TestTextHelpers::serialToString()
{
    QFETCH(quint32, serial);
    QFETCH(QString, text);
    QCOMPARE(serialNumberToString(serial), text);
}

void TestTextHelpers::serialFromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("serial");
    QTest::newRow("1111.42") << "1111.42" << 0x580457u;
    QTest::newRow("largest") << "262143.16403" << 0xFFFFFFFFu;
    // 5.20 packs to 5 because its year field is 20 - 20 = 0.
    QTest::newRow("smallest year") << "5.20" << 5u;
    // A number part that does not parse counts as 0, and the year is still kept: (22 - 20) << 18 =
    // 524288.
    QTest::newRow("number not a number") << "abc.22" << 524288u;
    QTest::newRow("empty") << "" << 0u;
    QTest::newRow("one part") << "1111" << 0u;
    QTest::newRow("three parts") << "1.2.3" << 0u;
    QTest::newRow("trailing point") << "1111." << 0u;
    // Out of range: never a wrapped or masked value.
    QTest::newRow("year below 20") << "12.5" << 0u;
    QTest::newRow("year above 16403") << "12.16404" << 0u;
    QTest::newRow("number above 18 bits") << "262144.42" << 0u;
    QTest::newRow("number far too large") << "99999999999999999999999.42" << 0u;
    QTest::newRow("year not a number") << "1111.abc" << 0u;
}

void TestTextHelpers::serialFromString()
{
    QFETCH(QString, text);
    QFETCH(quint32, serial);
    QCOMPARE(serialNumberFromString(text), serial);
    // Each nonzero result should print back to its own text. Rows that start with a non-digit are
    // skipped, because 524288 prints as "0.22", not "abc.22".
    if (serial != 0 && text.at(0).isDigit())
        QCOMPARE(serialNumberToString(serial), text);
}

void TestTextHelpers::versionToString_data()
{
    QTest::addColumn<quint16>("version");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero is empty") << quint16(0) << QString();
    // The high byte is the major and the low byte the minor, printed with at least two digits:
    // 0x0105 gives 1.05, and 0x00FF gives 0.255.
    QTest::newRow("0105") << quint16(0x0105) << "1.05";
    QTest::newRow("0A0C") << quint16(0x0A0C) << "10.12";
    QTest::newRow("0100") << quint16(0x0100) << "1.00";
    QTest::newRow("FF00") << quint16(0xFF00) << "255.00";
    QTest::newRow("00FF") << quint16(0x00FF) << "0.255";
}

void TestTextHelpers::versionToString()
{
    QFETCH(quint16, version);
    QFETCH(QString, text);
    QCOMPARE(::versionToString(version), text);
}

void TestTextHelpers::versionFromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint16>("version");
    QTest::newRow("1.5") << "1.5" << quint16(0x0105);
    QTest::newRow("1.05") << "1.05" << quint16(0x0105);
    QTest::newRow("10.12") << "10.12" << quint16(0x0A0C);
    // A part above 255 keeps only its low byte: 300 = 0x12C becomes 0x2C.
    QTest::newRow("2.300 minor cut") << "2.300" << quint16(0x022C);
    QTest::newRow("300.1 major cut") << "300.1" << quint16(0x2C01);
    QTest::newRow("empty") << "" << quint16(0);
    QTest::newRow("one part") << "1" << quint16(0);
    QTest::newRow("three parts") << "1.2.3" << quint16(0);
    // A minor that does not parse counts as 0, and the major still lands in the high byte.
    QTest::newRow("minor not a number") << "3.x" << quint16(0x0300);
}

void TestTextHelpers::versionFromString()
{
    QFETCH(QString, text);
    QFETCH(quint16, version);
    QCOMPARE(::versionFromString(text), version);
}

void TestTextHelpers::blockIdToString_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("null"); // the caller tells "no identifier read" by a null text
    QTest::newRow("null") << QByteArray() << QString() << true;
    // An empty but non-null array also gives empty text. Only the null row checks isNull, so this
    // row does not test nullness.
    QTest::newRow("empty") << QByteArray("") << QString() << false;
    QTest::newRow("no zero") << QByteArray("Blk-7") << "Blk-7" << false;
    // The text ends at the first zero byte, so the padding and anything after it are dropped. A
    // zero as the first byte gives empty text.
    QTest::newRow("zero padded") << QByteArray("Blk\0\0\0", 6) << "Blk" << false;
    QTest::newRow("text after the zero") << QByteArray("A\0B", 3) << "A" << false;
    QTest::newRow("leading zero") << QByteArray("\0AB", 3) << QString() << false;
    // The bytes before the zero are decoded as UTF-8, not as one character per byte.
    QTest::newRow("utf-8") << QByteArray("\xd0\x9f\xd0\xb5\0", 5) << QString::fromUtf8("\xd0\x9f\xd0\xb5") << false;
}

void TestTextHelpers::blockIdToString()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, null);
    const QString got = ::blockIdToString(bytes);
    QCOMPARE(got, text);
    // QCOMPARE treats null and empty QStrings as equal, so nullness needs this separate check.
    if (null)
        QVERIFY(got.isNull());
}

void TestTextHelpers::interactionSource_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("loop");
    QTest::addColumn<quint32>("key");
    QTest::addColumn<int>("keptType");
    QTest::addColumn<int>("keptLoop");
    // The key layout, traced from the rows: type in bits 24–25, address in bits 8–23, loop in bits
    // 0–1. Sensor 17 on loop 0 gives 0x01 << 24 | 0x11 << 8 = 0x01001100.
    QTest::newRow("sensor 17") << 1 << 17 << 0 << 0x01001100u << 1 << 0;
    QTest::newRow("io 500 loop 2") << 2 << 500 << 2 << 0x0201F402u << 2 << 2;
    // Type 5 and loop 6 keep only their low two bits, 1 and 2, so the key equals the key of type 1
    // on loop 2.
    QTest::newRow("only low bits kept") << 5 << 17 << 6 << 0x01001102u << 1 << 2;
    QTest::newRow("largest address") << 2 << 0xFFFF << 1 << 0x02FFFF01u << 2 << 1;
}

void TestTextHelpers::interactionSource()
{
    QFETCH(int, type);
    QFETCH(int, address);
    QFETCH(int, loop);
    QFETCH(quint32, key);
    QFETCH(int, keptType);
    QFETCH(int, keptLoop);

    QCOMPARE(packInteractionSource(quint8(type), quint16(address), quint8(loop)), key);
    // The outputs start at 0xEE, so a field that the unpack leaves unwritten fails the comparison.
    quint8 t = 0xEE;
    quint16 a = 0xEEEE;
    quint8 l = 0xEE;
    // The mask sets bits 26–31 and 2–7, which are exactly the bits outside the three fields.
    unpackInteractionSource(key | 0xFC0000FCu, t, a, l); // stray bits are ignored
    QCOMPARE(int(t), keptType);
    QCOMPARE(int(a), address);
    QCOMPARE(int(l), keptLoop);
}

void TestTextHelpers::interactionSourceOrder()
{
    // Numeric order of keys: type, then address, then loop.
    const quint32 a = packInteractionSource(1, 500, 0);
    const quint32 b = packInteractionSource(2, 1, 1);
    const quint32 c = packInteractionSource(2, 1, 2);
    const quint32 d = packInteractionSource(2, 2, 1);
    // Type sits highest and loop lowest, so plain integer comparison of keys gives the order
    // stated above.
    QVERIFY(a < b);
    QVERIFY(b < c);
    QVERIFY(c < d);
}

void TestTextHelpers::lineStatus_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("html");
    const QString b = QStringLiteral("&nbsp;&#9679; ");
    // State 0 means not active, whatever the flags are.
    QTest::newRow("not active") << 0 << 0xFF << b + "не активна";
    QTest::newRow("powered") << 1 << 0 << b + "напряжение подано";
    // In state 2 only flags bit 0 matters: set means polling and clear means checking. That is the
    // only difference between 0xFF and 0xFE.
    QTest::newRow("on, polling") << 2 << 0x01 << b + "включена, опрос модулей";
    QTest::newRow("on, polling, other flags") << 2 << 0xFF << b + "включена, опрос модулей";
    QTest::newRow("on, checking") << 2 << 0xFE << b + "включена, проверка модулей";
    QTest::newRow("off") << 3 << 0 << b + "отключена";
    QTest::newRow("off by command") << 4 << 1 << b + "отключена командой";
    // A state outside the known ones yields empty text.
    QTest::newRow("unknown") << 200 << 1 << QString();
}

void TestTextHelpers::lineStatus()
{
    QFETCH(int, state);
    QFETCH(int, flags);
    QFETCH(QString, html);
    Status_Line_t status;
    status.State = quint8(state);
    status.Flags = quint8(flags);
    status.Faults = 0xFF; // faults do not change the state line
    QCOMPARE(lineStatusToHtml(status), html);
}

void TestTextHelpers::lineFaults_data()
{
    QTest::addColumn<int>("faults");
    QTest::addColumn<QString>("html");
    const char *texts[8] = {"обрыв на линии", "внешний источник", "не норма источника",
                            "потребление модулей выше нормы", "утечка на линии", "перегрузка",
                            "авария (возможно короткое замыкание)", "не норма питания"};
    QString all;
    for (int bit = 0; bit < 8; ++bit) {
        // Each fault bit gives its own line, and bit n maps to texts[n].
        QTest::addRow("bit %d", bit) << (1 << bit) << faultLine(texts[bit]);
        all += faultLine(texts[bit]);
    }
    QTest::newRow("none") << 0 << QString();
    // When several bits are set, their lines come from bit 0 upward, here bit 0 and then bit 7.
    QTest::newRow("0x81 in bit order") << 0x81 << faultLine(texts[0]) + faultLine(texts[7]);
    QTest::newRow("all") << 0xFF << all;
}

void TestTextHelpers::lineFaults()
{
    QFETCH(int, faults);
    QFETCH(QString, html);
    Status_Line_t status;
    status.Faults = quint8(faults);
    status.Flags = 0xFF; // other bytes are ignored
    status.State = 2;
    status.Reserved3 = 0xFF;
    QCOMPARE(lineFaultsToHtml(status), html);
}

void TestTextHelpers::controllerFaults_data()
{
    QTest::addColumn<int>("status1");
    QTest::addColumn<int>("status2");
    QTest::addColumn<QString>("html");
    const QString serial = faultLine("ошибки в серийном номере");
    const QString config = faultLine("конфигурация датчиков не соответствует хранимой");
    const char *texts2[8] = {"не норма первичного питания", "не норма вторичного питания",
                             "не норма батареи", "не норма питания периферии",
                             "не норма питания линии", "ошибка энергонезависимой памяти событий",
                             "ошибка контроля целостности параметров",
                             "ошибка контроля целостности программы"};
    // Bits of byte 1 other than 4 and 5 are not faults.
    const int ignored1 = 0xCF;
    QTest::newRow("none") << 0 << 0 << QString();
    // 0xCF has every bit except 4 and 5, so on its own it gives no text.
    QTest::newRow("byte 1 ignored bits") << ignored1 << 0 << QString();
    QTest::newRow("byte 1 bit 4") << (0x10 | ignored1) << 0 << serial;
    // 0x24 has bit 5 and bit 2, so only the configuration line appears.
    QTest::newRow("byte 1 0x24") << 0x24 << 0 << config;
    for (int bit = 0; bit < 8; ++bit)
        QTest::addRow("byte 2 bit %d", bit) << 0 << (1 << bit) << faultLine(texts2[bit]);
    QString all = serial + config;
    for (const char *t : texts2)
        all += faultLine(t);
    // The byte 1 lines come first, serial before configuration, followed by byte 2 bits 0 through
    // 7.
    QTest::newRow("all, in order") << 0xFF << 0xFF << all;
    // 0x20 is bit 5 of byte 1, and 0x41 is bits 0 and 6 of byte 2.
    QTest::newRow("mixed") << 0x20 << 0x41 << config + faultLine(texts2[0]) + faultLine(texts2[6]);
}

void TestTextHelpers::controllerFaults()
{
    QFETCH(int, status1);
    QFETCH(int, status2);
    QFETCH(QString, html);
    Status_Device_t status;
    status.Status0 = 0xFF; // bytes other than 1 and 2 are ignored
    status.Status1 = quint8(status1);
    status.Status2 = quint8(status2);
    status.Status3 = 0xFF;
    status.Status4 = 0xFF;
    status.Status5 = 0xFF;
    QCOMPARE(controllerFaultsToHtml(status), html);
}

void TestTextHelpers::deviceTables()
{
    QCOMPARE(deviceTypeNames.value(4), QStringLiteral("ВТ-Л"));
    QCOMPARE(deviceTypeNames.value(3), QStringLiteral("ВС-Л"));
    QCOMPARE(deviceTypeNames.value(2), QStringLiteral("ПС-Л"));
    QCOMPARE(deviceTypeNames.value(5), QStringLiteral("ТЗ-Л"));
    QCOMPARE(deviceTypeNames.value(16), QStringLiteral("ЖН-Т"));
    // Keys 0, 1, 6 and 7 have no name. QHash::value returns an empty string for a missing key.
    for (const quint8 missing : {0, 1, 7, 6})
        QVERIFY(deviceTypeNames.value(missing).isEmpty());

    // The image table holds exactly five entries, and key 7 has none.
    QCOMPARE(deviceTypeImages.size(), 5);
    QCOMPARE(deviceTypeImages.value(3), QStringLiteral(":/images/sensor_ir.png"));
    QCOMPARE(deviceTypeImages.value(16), QStringLiteral(":/images/relay_module.png"));
    QVERIFY(deviceTypeImages.value(7).isEmpty());

    // Key 0 and the single bits 2^0..2^17.
    const char *colours[19] = {"lightblue", "white", "yellow", "gray", "darkgray", "lightgray",
                               "orange", "blue", "blue", "lightgreen", "lightgreen", "red", "red",
                               "brown", "brown", "orange", "orange", "red", "green"};
    // There are 19 entries: key 0 plus one for each bit from 0 to 17. A key with two bits set,
    // such as 3, has no colour.
    QCOMPARE(stateColorNames.size(), 19);
    QCOMPARE(stateColorNames.value(0), QLatin1String(colours[0]));
    for (int bit = 0; bit < 18; ++bit)
        QCOMPARE(stateColorNames.value(1 << bit), QLatin1String(colours[bit + 1]));
    QVERIFY(stateColorNames.value(3).isEmpty());

    // Mode 255 has both a full and a short name. Mode 1 is checked only in the short table, and
    // mode 2 has no full name.
    QCOMPARE(relayModeNames.value(255), QStringLiteral("Вкл. на время"));
    QCOMPARE(relayModeShortNames.value(1), QStringLiteral("Формула №"));
    QCOMPARE(relayModeShortNames.value(255), QStringLiteral("Вкл. на "));
    QVERIFY(relayModeNames.value(2).isEmpty());
}

QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_texthelpers.moc"
