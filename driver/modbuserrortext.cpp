/*
 * Turns Modbus failures into Russian text for the user. A finished reply is checked first for an
 * exception code in its raw response, which is printed with its standard name and its code in
 * hexadecimal. Any other error is mapped from the transport's error value. Connection errors and
 * unclassified errors go through socketText, which strips Qt's "TCP socket error (…)" wrapper and
 * hands the inner reason to systemErrorText. Codes missing from the switch (0, 7, 9, above 11) get
 * only the generic heading.
 */
#include "modbuserrortext.h"

#include "systemerrortext.h"

#include <QModbusReply>
#include <QRegularExpression>

QString modbusExceptionName(int code)
{
    switch (code) {
    case 1: return QStringLiteral("функция не поддерживается");
    case 2: return QStringLiteral("недопустимый адрес данных");
    case 3: return QStringLiteral("недопустимое значение данных");
    case 4: return QStringLiteral("отказ устройства");
    case 5: return QStringLiteral("запрос принят, выполнение не завершено");
    case 6: return QStringLiteral("устройство занято");
    case 8: return QStringLiteral("ошибка чётности памяти");
    case 10: return QStringLiteral("шлюз: путь недоступен");
    case 11: return QStringLiteral("шлюз: устройство не ответило");
    default: return QString();
    }
}

namespace {

// Qt wraps the socket's reason: "TCP socket error (Connection refused)."
QString socketText(const QString &qtText)
{
    // Static, so the pattern is compiled once. The greedy capture takes everything between the
    // outer parentheses, and the trailing period is optional.
    static const QRegularExpression wrapped(QStringLiteral("^TCP socket error \\((.*)\\)\\.?$"));
    const QRegularExpressionMatch match = wrapped.match(qtText);
    if (!match.hasMatch())
        return systemErrorText(qtText);
    const QString reason = match.captured(1);
    const QString russian = systemErrorText(reason);
    // A result equal to its input is taken to mean systemErrorText knew no wording, so Qt's reason
    // is kept inside a Russian frame. For example, "TCP socket error (Foo)." gives "Ошибка сокета
    // TCP (Foo)".
    return russian != reason ? russian : QStringLiteral("Ошибка сокета TCP (%1)").arg(reason);
}

} // namespace

QString modbusExceptionText(int code)
{
    const QString name = modbusExceptionName(code);
    return name.isEmpty() ? QStringLiteral("Ответ-исключение Modbus")
                          : QStringLiteral("Ответ-исключение Modbus: %1").arg(name);
}

int modbusExceptionCode(const QModbusResponse &response)
{
    if (!response.isException() || response.data().isEmpty())
        return -1;
    // The first data byte of an exception PDU is its code. The quint8 cast keeps a byte such as
    // 0x8A positive (138) instead of negative, so -1 means only "no code".
    return quint8(response.data().at(0));
}

QString modbusExceptionCodeText(int code)
{
    if (code < 0)
        return QStringLiteral("Ответ-исключение Modbus без кода");
    // Width 2, base 16 and a '0' fill give code 6 as "0x06". Hex digits come out lowercase, so 26
    // gives "0x1a".
    return QStringLiteral("%1 (код 0x%2)").arg(modbusExceptionText(code)).arg(code, 2, 16, QLatin1Char('0'));
}

QString modbusErrorText(QModbusDevice::Error error, const QString &qtText)
{
    switch (error) {
    case QModbusDevice::NoError:
        return QString();
    case QModbusDevice::TimeoutError:
        return QStringLiteral("Ответ не получен за отведённое время");
    case QModbusDevice::ProtocolError:
        // Without the reply there is no code to show, so only the heading is returned.
        return QStringLiteral("Ответ-исключение Modbus");
    case QModbusDevice::ReplyAbortedError:
        return QStringLiteral("Запрос прерван");
    case QModbusDevice::ConnectionError:
        return socketText(qtText);
    case QModbusDevice::UnknownError:
        // Qt's only unknown error of a reply that came back
        if (qtText.contains(QLatin1String("invalid response"), Qt::CaseInsensitive))
            return QStringLiteral("Получен некорректный ответ");
        return socketText(qtText);
    default:
        return socketText(qtText);
    }
}

QString modbusErrorText(const QModbusReply *reply)
{
    if (!reply)
        return QString();
    // The code is read from the raw response only for ProtocolError. If no code is found (-1), the
    // overload below still returns the bare heading.
    if (reply->error() == QModbusDevice::ProtocolError) {
        const int code = modbusExceptionCode(reply->rawResult());
        if (code >= 0)
            return modbusExceptionCodeText(code);
    }
    return modbusErrorText(reply->error(), reply->errorString());
}
