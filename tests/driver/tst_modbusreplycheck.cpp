// Whether a reply answers its request: the Read File Record replies, whose
// shape Qt does not check, byte for byte, and the echo of a multiple write.

#include <QtTest>

#include "modbusreplycheck.h"

// Table-driven checks of ModbusReplyCheck::answers: each row gives a request, a reply and whether
// that reply must count as answering it, and the row name says how the reply differs from the
// accepted one.
class TestModbusReplyCheck : public QObject
{
    Q_OBJECT

private slots:
    void fileRecordReplies_data();
    void fileRecordReplies();
    void multipleWriteEchoes_data();
    void multipleWriteEchoes();
};

void TestModbusReplyCheck::fileRecordReplies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // Zero in the rows where the reply must carry every record asked for; the rows with 12 pair a
    // two-event request with a reply holding one 12-byte event.
    QTest::addColumn<int>("partialRecordSize");
    QTest::addColumn<bool>("answers");

    // File 10, record 0, 2 registers; file 6, record 0, 12 registers (two events).
    const QByteArray twoRegisters = QByteArray::fromHex("0706000A00000002");
    const QByteArray twoEvents = QByteArray::fromHex("070600060000000C");
    // Twelve equal filler bytes standing for one event, appended after the three header bytes of
    // each one-event reply.
    const QByteArray event(12, '\x11');

    QTest::newRow("as asked") << twoRegisters << QByteArray::fromHex("060506AABBCCDD") << 0 << true;
    // These rows keep every byte of the accepted reply except one, so that single byte alone must
    // make the check fail.
    QTest::newRow("reference type 5") << twoRegisters << QByteArray::fromHex("060505AABBCCDD") << 0 << false;
    QTest::newRow("reference type 0") << twoRegisters << QByteArray::fromHex("060500AABBCCDD") << 0 << false;
    QTest::newRow("one byte short") << twoRegisters << QByteArray::fromHex("050406AABBCC") << 0 << false;
    QTest::newRow("byte count off") << twoRegisters << QByteArray::fromHex("070506AABBCCDD") << 0 << false;
    QTest::newRow("one event of two may come") << twoEvents << QByteArray::fromHex("0E0D06") + event << 12 << true;
    // Changing one header byte of the otherwise accepted one-event reply makes it fail, so the
    // partial allowance does not relax the other checks.
    QTest::newRow("one event, reference type 7") << twoEvents << QByteArray::fromHex("0E0D07") + event << 12
                                                 << false;
}

void TestModbusReplyCheck::fileRecordReplies()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, partialRecordSize);
    QFETCH(bool, answers);

    // Every row here passes function code 20 together with its own partial size.
    QCOMPARE(ModbusReplyCheck::answers(20, request, reply, partialRecordSize), answers);
}

// A multiple write is answered with its start address and count: an echo
// of another write did not write what was asked.
void TestModbusReplyCheck::multipleWriteEchoes_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("answers");

    // Registers 52 to 55 (the command block); coils 1 to 10.
    const QByteArray registers = QByteArray::fromHex("0034000408000000190003001E");
    const QByteArray coils = QByteArray::fromHex("0001000A02FF03");

    QTest::newRow("registers, as asked") << 16 << registers << QByteArray::fromHex("00340004") << true;
    QTest::newRow("registers, another count") << 16 << registers << QByteArray::fromHex("00340003") << false;
    QTest::newRow("registers, another start") << 16 << registers << QByteArray::fromHex("00350004") << false;
    // Rows that change only a high byte, or that cut or lengthen the echo by one byte, must fail,
    // so the check covers all four bytes and the exact length.
    QTest::newRow("registers, start high byte off") << 16 << registers << QByteArray::fromHex("01340004") << false;
    QTest::newRow("registers, count high byte off") << 16 << registers << QByteArray::fromHex("00340104") << false;
    QTest::newRow("registers, echo cut") << 16 << registers << QByteArray::fromHex("003400") << false;
    QTest::newRow("registers, echo with more") << 16 << registers << QByteArray::fromHex("0034000400") << false;
    QTest::newRow("coils, as asked") << 15 << coils << QByteArray::fromHex("0001000A") << true;
    QTest::newRow("coils, another count") << 15 << coils << QByteArray::fromHex("00010009") << false;
    QTest::newRow("coils, another start") << 15 << coils << QByteArray::fromHex("0002000A") << false;
}

void TestModbusReplyCheck::multipleWriteEchoes()
{
    QFETCH(int, function);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, answers);

    // Called without a partial size; rows with function 16 write registers and rows with 15 write
    // coils.
    QCOMPARE(ModbusReplyCheck::answers(function, request, reply), answers);
}

// Runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestModbusReplyCheck)
#include "tst_modbusreplycheck.moc"
