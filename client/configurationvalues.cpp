/*
 * Turns the attribute texts of a parsed configuration document into the controller's records and
 * checks each value on the way. ValueReader parses numbers, serials, versions, addresses and MAC
 * texts; a bad value keeps only the first error message, placed by source line or by table row,
 * and reading goes on with a fallback value. The read functions build the controller record and
 * the module, rule, relay-module and interaction tables, placing entries by rising Addr where
 * every entry has one and packing them in order otherwise; readRules needs the rows readSensors
 * reports. checkValues runs every reader once for its first error, and readLineCounts derives the
 * line's module counts from the sections and the counts kept on the controller element.
 */
#include "configurationvalues.h"

#include <QHostAddress>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <limits>

#include "configurationformat.h"
#include "configurationparser.h"
#include "ipv4text.h"
#include "texthelpers.h"

using namespace LantrelProtocol;

namespace ConfigFile {

namespace {

bool isXmlChar(uint c)
{
    // The Char production of XML 1.0: tab, LF, CR and the allowed ranges, leaving out other
    // control characters, surrogates and U+FFFE and U+FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
           || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isHexDigit(QChar ch)
{
    // A character outside Latin-1 turns into 0 here and so is never a hex digit.
    const char c = ch.toLatin1();
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Digits only, into 64 bits; no locale and no copy, for every number of a file.
bool parseDigits(const QString &text, quint64 &value)
{
    value = 0;
    // Twenty digits is the most a 64-bit value can have, so longer text is refused before the
    // loop; no sign, space or other character is accepted.
    if (text.isEmpty() || text.size() > 20)
        return false;
    quint64 result = 0;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
        const quint64 digit = ch.unicode() - '0';
        // Refuses the digit that would carry past 2^64 - 1, so "18446744073709551616" fails while
        // "18446744073709551615" passes.
        if (result > (std::numeric_limits<quint64>::max() - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    // value is set only on success; after a failure it stays 0.
    value = result;
    return true;
}

// The document is built in one pass without line numbers; a message about
// a bad value finds its line by running that same parse again, so that both
// agree on the tree.
int sourceLine(const QByteArray &source, const QDomNode &node)
{
    // Builds the node's path as sibling indices from the top of the document down, so a second
    // parse of the same bytes can find the same node; the line is whatever that parse reports for
    // it.
    QVector<int> path;
    for (QDomNode n = node; !n.parentNode().isNull(); n = n.parentNode()) {
        int index = 0;
        for (QDomNode s = n.previousSibling(); !s.isNull(); s = s.previousSibling())
            ++index;
        path.prepend(index);
    }
    QDomDocument parsed;
    int line = 0;
    parseChecked(source, parsed, &path, &line);
    return line;
}

} // namespace

// Texts from the controller may hold characters that XML 1.0 cannot carry;
// a file holding them could not be read back.
QString xmlSafe(const QString &text)
{
    // toUcs4 joins surrogate pairs, so characters above U+FFFF are checked as whole code points.
    const QVector<uint> codes = text.toUcs4();
    QVector<uint> kept;
    kept.reserve(codes.size());
    for (uint c : codes) {
        if (isXmlChar(c))
            kept.append(c);
    }
    // With nothing dropped the text is returned as given.
    if (kept.size() == codes.size())
        return text;
    return QString::fromUcs4(kept.constData(), kept.size());
}

quint64 ValueReader::number(const QDomElement &e, const QString &name, quint64 max)
{
    // A missing or blank attribute reads as 0 without an error.
    const QString text = e.attribute(name).trimmed();
    if (text.isEmpty())
        return 0;
    quint64 value = 0;
    if (!parseDigits(text, value)) {
        badValue(e, name);
        return 0;
    }
    // A value over max is reported but still returned, so the caller's cast keeps its low bits:
    // LineAddr 70000 with max 0xFFFF gives an error and 4464.
    if (value > max)
        badValue(e, name);
    return value;
}

qint64 ValueReader::signedNumber(const QDomElement &e, const QString &name, qint64 min, qint64 max)
{
    QString text = e.attribute(name).trimmed();
    if (text.isEmpty())
        return 0;
    // Only a leading '-' is taken; "+5" or a lone "-" fail in parseDigits.
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    quint64 magnitude = 0;
    // Capping the magnitude at 2^62 keeps the negation and the conversion to qint64 in range
    // before min and max are checked.
    if (!parseDigits(text, magnitude) || magnitude > quint64(1) << 62) {
        badValue(e, name);
        return 0;
    }
    const qint64 value = negative ? -qint64(magnitude) : qint64(magnitude);
    // As in number, an out-of-range value is reported yet returned, and the callers' qint8 casts
    // then wrap it.
    if (value < min || value > max)
        badValue(e, name);
    return value;
}

// Module serial numbers as serialNumberToString writes them.
quint32 ValueReader::serial(const QDomElement &e, const QString &name)
{
    const QString text = e.attribute(name).trimmed();
    if (text.isEmpty())
        return 0;
    const QStringList parts = text.split(QLatin1Char('.'));
    quint64 number = 0;
    quint64 year = 0;
    // Accepts "number.year" with a number up to 0x3FFFF and a year from 20 to 20 + 0x3FFF, e.g.
    // "1234.23"; the text is converted even after an error, so the record gets whatever
    // serialNumberFromString makes of it.
    if (parts.size() != 2 || !parseDigits(parts[0], number) || !parseDigits(parts[1], year)
        || number > 0x3FFFF || year < 20 || year > 20 + 0x3FFF) {
        badValue(e, name);
    }
    return serialNumberFromString(text);
}

quint32 ValueReader::ipv4(const QDomElement &e, const QString &name)
{
    const QString text = e.attribute(name).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    // The strict dotted form is tried first; only when it fails is the error recorded and
    // QHostAddress tried, so a form it accepts still yields an address while the file is marked
    // bad.
    const quint32 value = ipv4FromText(text, &ok);
    if (ok)
        return value;
    badValue(e, name);
    QHostAddress address;
    if (address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toIPv4Address();
    return 0;
}

// Six bytes from hexadecimal digits; separators are skipped.
void ValueReader::mac(const QDomElement &e, const QString &name, quint8 *out)
{
    const QString text = e.attribute(name).trimmed();
    if (text.isEmpty())
        return;
    QByteArray digits;
    // Only hex digits are kept, so "00:1A:2B:3C:4D:5E", "00-1a-2b-3c-4d-5e" and "001A2B3C4D5E"
    // give the same six bytes.
    for (const QChar ch : text) {
        if (isHexDigit(ch))
            digits.append(ch.toLatin1());
    }
    // Any other count of digits is an error and leaves out untouched.
    if (digits.size() != 12) {
        badValue(e, name);
        return;
    }
    const QByteArray bytes = QByteArray::fromHex(digits);
    std::memcpy(out, bytes.constData(), 6);
}

// "major.minor" as versionToString writes it.
quint16 ValueReader::version(const QDomElement &e, const QString &name)
{
    const QString text = e.attribute(name).trimmed();
    if (text.isEmpty())
        return 0;
    const QStringList parts = text.split(QLatin1Char('.'));
    quint64 major = 0;
    quint64 minor = 0;
    // Each part must fit in one byte, 0 to 255; as in serial, the text is converted even after an
    // error.
    if (parts.size() != 2 || !parseDigits(parts[0], major) || !parseDigits(parts[1], minor)
        || major > 255 || minor > 255) {
        badValue(e, name);
    }
    return versionFromString(text);
}

// The controller's serial text: serial number, point, production year.
void ValueReader::controllerSerial(const QDomElement &e, const QString &name, Info_Device_t &info)
{
    const QString text = e.attribute(name).trimmed();
    if (text.isEmpty())
        return;
    const QStringList parts = text.split(QLatin1Char('.'));
    quint64 serialNo = 0;
    quint64 year = 0;
    // On a bad value with exactly two parts the fields are still filled from toUInt, which gives 0
    // for text that is not a number, and cut to 16 bits; with any other count of parts info keeps
    // its values.
    if (parts.size() != 2 || !parseDigits(parts[0], serialNo) || !parseDigits(parts[1], year)
        || serialNo > 0xFFFF || year > 0xFFFF) {
        badValue(e, name);
        if (parts.size() != 2)
            return;
        serialNo = parts[0].toUInt();
        year = parts[1].toUInt();
    }
    info.SerialNo = quint16(serialNo);
    info.ProdYear = quint16(year);
}

void ValueReader::badValue(const QDomElement &e, const QString &name)
{
    // Only the first error is kept, so the message names the earliest bad value in reading order.
    if (failed())
        return;
    // At most 64 characters of the value are quoted.
    error = QStringLiteral("Ошибка конфигурации: недопустимое значение атрибута %1 элемента %2 "
                           "(%3): «%4»")
                .arg(name, e.tagName(), placeOf(e), e.attribute(name).left(64));
}

void ValueReader::tooMany(const QDomElement &parent, const QString &child, int max)
{
    if (failed())
        return;
    error = QStringLiteral("Ошибка конфигурации: в узле %1 (%2) больше %3 элементов %4")
                .arg(parent.tagName(), placeOf(parent))
                .arg(max)
                .arg(child);
}

QString ValueReader::placeOf(const QDomElement &e) const
{
    // Without table-row naming, the place is the source line.
    if (!namesRows)
        return QStringLiteral("строка %1").arg(lineOf(e));
    const QDomElement root = e.ownerDocument().documentElement();
    const auto sectionIndex = [](const QDomElement &section) {
        int index = 0;
        while (index < SectionCount && section.tagName() != sectionName(index))
            ++index;
        return index;
    };
    // A section element itself: section 0 is the controller's parameters, others are named by
    // their table and an unknown one by its tag.
    if (e.parentNode() == root) {
        const int index = sectionIndex(e);
        if (index == 0)
            return QStringLiteral("параметры ЦУ-Л");
        return index < SectionCount ? QStringLiteral("таблица %1").arg(tableName(index)) : e.tagName();
    }
    // A section's entry, or an element within one (a relay of a relay
    // module): the row is the entry's, which the writers give as Addr.
    QDomElement entry = e;
    // Climbs until the element's grandparent is the root, i.e. it is a section's entry, so a Relay
    // is placed by its RelayModule.
    while (!entry.parentNode().parentNode().isNull() && entry.parentNode().parentNode() != root)
        entry = entry.parentNode().toElement();
    const int index = sectionIndex(entry.parentNode().toElement());
    bool ok = false;
    int row = entry.attribute(QStringLiteral("Addr")).toInt(&ok);
    // Without a positive Addr the row is the entry's 1-based position among siblings of its name,
    // e.g. the third Sensor is row 3.
    if (!ok || row < 1) {
        row = 1;
        for (QDomElement before = entry.previousSiblingElement(entry.tagName()); !before.isNull();
             before = before.previousSiblingElement(entry.tagName()))
            ++row;
    }
    // Entries under the controller element or an unknown section belong to no table and are named
    // by their node.
    if (index == 0 || index == SectionCount)
        return QStringLiteral("элемент %1 узла %2").arg(row).arg(entry.parentNode().toElement().tagName());
    return QStringLiteral("строка %1 таблицы %2").arg(row).arg(tableName(index));
}

int ValueReader::lineOf(const QDomNode &node) const
{
    // A line number the DOM kept is used as is; only when it has none and the source bytes are
    // known is the document parsed again.
    if (node.lineNumber() > 0 || !source)
        return node.lineNumber();
    return sourceLine(*source, node);
}

// Line addresses of the modules in use.
void checkLineAddress(ValueReader &r, const QDomElement &e, quint8 deviceType, quint16 lineAddr)
{
    // An unused module (DEV_NOT) may keep any line address.
    if (deviceType != DEV_NOT && (lineAddr < 1 || lineAddr > MaxLineAddress))
        r.badValue(e, QStringLiteral("LineAddr"));
}

void readController(const QDomElement &c, ValueReader &r, ControllerData &out)
{
    out.info.DeviceType = quint32(r.number(c, QStringLiteral("DeviceType"), 0xFFFFFFFFu));
    r.controllerSerial(c, QStringLiteral("SerialNo"), out.info);
    out.info.PCBVer = r.version(c, QStringLiteral("PCBVer"));
    out.info.FwVer = r.version(c, QStringLiteral("FwVer"));
    // A date not in dd.MM.yyyy form gives a null QDate without an error.
    out.fwDate = QDate::fromString(c.attribute(QStringLiteral("FwDate")), QStringLiteral("dd.MM.yyyy"));

    // Kept whole, however long: the controller is sent its first bytes only.
    out.blockId = c.attribute(QStringLiteral("BlockID")).toUtf8();
    // The controller's own bytes, while the text is still the one made of
    // them: a text edited since goes as it reads.
    const QString bytesName = QString::fromLatin1(BlockIdBytesAttribute);
    // BlockIDBytes must be an even count of hex digits of at most BlockIdMaxBytes bytes; even then
    // its bytes replace the text's UTF-8 only when blockIdFileText turns them into exactly the
    // BlockID text, so an edited BlockID wins over bytes made for an earlier text.
    if (c.hasAttribute(bytesName)) {
        const QString hex = c.attribute(bytesName).trimmed();
        const bool digits = std::all_of(hex.cbegin(), hex.cend(), isHexDigit);
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        if (!digits || hex.size() % 2 != 0 || bytes.size() > BlockIdMaxBytes)
            r.badValue(c, bytesName);
        else if (blockIdFileText(bytes) == c.attribute(QStringLiteral("BlockID")))
            out.blockId = bytes;
    }

    Konfig_Device_t &d = out.device;
    d.LineAddr = quint16(r.number(c, QStringLiteral("LineAddr"), 0xFFFF));
    out.lineAddr = d.LineAddr;
    d.TSign = quint8(r.number(c, QStringLiteral("TSign"), 0xFF));
    d.MRef = quint16(r.number(c, QStringLiteral("MRef"), 0xFFFF));
    d.TWork = quint8(r.number(c, QStringLiteral("TWork"), 0xFF));
    d.NExc = quint8(r.number(c, QStringLiteral("NExc"), 0xFF));
    d.Ratio = quint8(r.number(c, QStringLiteral("Ratio"), 0xFF));
    d.Dist = quint8(r.number(c, QStringLiteral("Dist"), 0xFF));
    d.Range = quint8(r.number(c, QStringLiteral("Range"), 0xFF));
    d.LPF = quint8(r.number(c, QStringLiteral("LPF"), 0xFF));
    d.HPF = quint8(r.number(c, QStringLiteral("HPF"), 0xFF));
    d.DAF = quint8(r.number(c, QStringLiteral("DAF"), 0xFF));
    d.RuleJP = quint8(r.number(c, QStringLiteral("RuleJP"), 0xFF));
    d.CfgLoop = quint8(r.number(c, QStringLiteral("CfgLoop"), 0xFF));

    ETH_konf_t &n = out.network;
    n.IPAddr = r.ipv4(c, QStringLiteral("IPAddr"));
    n.NetMask = r.ipv4(c, QStringLiteral("NetMask"));
    n.Gateway = r.ipv4(c, QStringLiteral("Gateway"));
    // Zeros stand for a missing or bad MAC, since mac leaves the buffer untouched then.
    quint8 mac[6] = {0, 0, 0, 0, 0, 0};
    r.mac(c, QStringLiteral("MAC"), mac);
    std::memcpy(n.MAC, mac, sizeof mac);

    out.line.LineMode = quint8(r.number(c, QStringLiteral("LineMode"), 0xFF));
}

namespace {

QVector<QDomElement> entriesOf(const QDomElement &section, const QString &name)
{
    QVector<QDomElement> entries;
    // Direct children only, in document order; elements of other names are skipped.
    for (QDomElement e = section.firstChildElement(name); !e.isNull(); e = e.nextSiblingElement(name))
        entries.append(e);
    return entries;
}

// Addr - 1 of every entry, when each has an Addr within the table and they
// rise; empty otherwise.
QVector<int> risingRows(const QVector<QDomElement> &entries, int maxRows)
{
    QVector<int> rows;
    rows.reserve(entries.size());
    int last = -1;
    for (const QDomElement &e : entries) {
        quint64 addr = 0;
        // One entry without a valid Addr from 1 to maxRows, or with one not above the previous,
        // drops row placement for the whole section: Addr 1, 3, 4 give rows 0, 2, 3, while 1, 3, 3
        // give nothing.
        if (!parseDigits(e.attribute(QStringLiteral("Addr")).trimmed(), addr) || addr < 1
            || addr > quint64(maxRows) || int(addr) - 1 <= last)
            return {};
        last = int(addr) - 1;
        rows.append(last);
    }
    return rows;
}

template <typename Record, typename ReadEntry>
QVector<Record> readModuleTable(const QDomElement &s, const QString &name, int maxRows, ValueReader &r,
                                ReadEntry readEntry, QVector<int> *rows)
{
    const QVector<QDomElement> entries = entriesOf(s, name);
    // With rising Addr each entry goes to row Addr - 1, unused ones included; otherwise entries
    // are packed in order and unused (DEV_NOT) ones are skipped, their rows given as -1.
    const QVector<int> byAddr = risingRows(entries, maxRows);
    QVector<Record> out;
    for (int i = 0; i < entries.size(); ++i) {
        const Record rec = readEntry(entries.at(i));
        // Every entry's values are checked, even those then skipped.
        checkLineAddress(r, entries.at(i), rec.DeviceType, rec.LineAddr);
        if (rec.DeviceType == DEV_NOT && byAddr.isEmpty()) {
            if (rows)
                rows->append(-1);
            continue;
        }
        int row = 0;
        if (!byAddr.isEmpty()) {
            row = byAddr.at(i);
        } else {
            // Only packed mode can run past the table; rising mode is bounded by maxRows in
            // risingRows.
            if (out.size() == maxRows) {
                r.tooMany(s, name, maxRows);
                break;
            }
            row = out.size();
        }
        // Rows skipped over by Addr are filled by resize with default records.
        if (out.size() <= row)
            out.resize(row + 1);
        out[row] = rec;
        // rows gets one value per entry, in entry order, which readRules relies on.
        if (rows)
            rows->append(row);
    }
    // Trailing rows that isEmptyRecord calls empty are dropped, so the table ends at its last used
    // row.
    while (!out.isEmpty() && isEmptyRecord(out.last()))
        out.removeLast();
    return out;
}

} // namespace

QVector<Konfig_Section_t> readSensors(const QDomElement &s, ValueReader &r, QVector<int> *rows)
{
    return readModuleTable<Konfig_Section_t>(s, QStringLiteral("Sensor"), MaxSensors, r, [&r](const QDomElement &e) {
        Konfig_Section_t rec;
        rec.SerialNo = r.serial(e, QStringLiteral("SerialNo"));
        rec.LineAddr = quint16(r.number(e, QStringLiteral("LineAddr"), 0xFFFF));
        rec.DeviceType = quint8(r.number(e, QStringLiteral("DeviceType"), 0xFF));
        rec.Range = quint8(r.number(e, QStringLiteral("Range"), 0xFF));
        rec.LPF = quint8(r.number(e, QStringLiteral("LPF"), 0xFF));
        rec.HPF = quint8(r.number(e, QStringLiteral("HPF"), 0xFF));
        rec.DAF = quint8(r.number(e, QStringLiteral("DAF"), 0xFF));
        // These three fields are read only for this sensor type; for other types those attributes
        // are neither read nor checked.
        if (rec.DeviceType == SECT_ACCI) {
            rec.ThrIR = quint8(r.number(e, QStringLiteral("ThrIR"), 0xFF));
            rec.NExcIR = quint8(r.number(e, QStringLiteral("NExcIR"), 0xFF));
            rec.RuleJP = quint8(r.number(e, QStringLiteral("RuleJP"), 0xFF));
        }
        rec.RefCount = quint8(r.number(e, QStringLiteral("RefCount"), 0xFF));
        return rec;
    }, rows);
}

QVector<Konfig_MVV_t> readIoModules(const QDomElement &s, ValueReader &r)
{
    return readModuleTable<Konfig_MVV_t>(s, QStringLiteral("IOModule"), MaxIoModules, r, [&r](const QDomElement &e) {
        Konfig_MVV_t rec;
        rec.SerialNo = r.serial(e, QStringLiteral("SerialNo"));
        rec.LineAddr = quint16(r.number(e, QStringLiteral("LineAddr"), 0xFFFF));
        rec.DeviceType = quint8(r.number(e, QStringLiteral("DeviceType"), 0xFF));
        rec.CfgIO = quint8(r.number(e, QStringLiteral("CfgIO"), 0xFF));
        rec.TSign = quint8(r.number(e, QStringLiteral("TSign"), 0xFF));
        rec.RefCountL1 = quint8(r.number(e, QStringLiteral("RefCountL1"), 0xFF));
        rec.RefCountL2 = quint8(r.number(e, QStringLiteral("RefCountL2"), 0xFF));
        return rec;
    }, nullptr);
}

QVector<Konfig_MKZ_t> readScpModules(const QDomElement &s, ValueReader &r)
{
    return readModuleTable<Konfig_MKZ_t>(s, QStringLiteral("SCPModule"), MaxScpModules, r, [&r](const QDomElement &e) {
        Konfig_MKZ_t rec;
        rec.SerialNo = r.serial(e, QStringLiteral("SerialNo"));
        rec.LineAddr = quint16(r.number(e, QStringLiteral("LineAddr"), 0xFFFF));
        rec.DeviceType = quint8(r.number(e, QStringLiteral("DeviceType"), 0xFF));
        rec.ThrMin = quint16(r.number(e, QStringLiteral("ThrMin"), 0xFFFF));
        rec.ThrOff = quint16(r.number(e, QStringLiteral("ThrOff"), 0xFFFF));
        rec.ThrOn = quint16(r.number(e, QStringLiteral("ThrOn"), 0xFFFF));
        return rec;
    }, nullptr);
}

// Rule k belongs to sensor entry k and goes to its row; rules of entries left
// out are left out with them, and rules after the last sensor entry take the
// rows after the last rule.
QVector<Konfig_Proc_t> readRules(const QDomElement &s, ValueReader &r, const QVector<int> &rows)
{
    QVector<Konfig_Proc_t> out;
    int position = 0;
    int next = 0;
    for (QDomElement e = s.firstChildElement(QStringLiteral("Rule")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Rule")), ++position) {
        Konfig_Proc_t rec;
        // Values are read and checked before the row is known, so a rule that is then skipped can
        // still report an error.
        rec.MRef = quint16(r.number(e, QStringLiteral("MRef"), 0xFFFF));
        rec.NExc = quint8(r.number(e, QStringLiteral("NExc"), 0xFF));
        rec.SensLeft = qint8(r.signedNumber(e, QStringLiteral("SensLeft"), -128, 127));
        rec.SensRight = qint8(r.signedNumber(e, QStringLiteral("SensRight"), -128, 127));
        rec.Ratio = quint8(r.number(e, QStringLiteral("Ratio"), 0xFF));
        // Example: sensor rows {0, -1, 2} send rule 0 to row 0, skip rule 1, send rule 2 to row 2,
        // and a fourth rule to row 3, one past the last placed rule.
        const int row = position < rows.size() ? rows.at(position) : next;
        if (row < 0)
            continue;
        // A row past the rule table stops reading and is reported.
        if (row >= MaxRules) {
            r.tooMany(s, QStringLiteral("Rule"), MaxRules);
            break;
        }
        if (out.size() <= row)
            out.resize(row + 1);
        out[row] = rec;
        next = row + 1;
    }
    return out;
}

// The relays a relay module has: 17 to 32 only with its expansion module.
int relaysOf(const Konfig_Modul_t &module)
{
    return module.ExpMod != 0 ? MaxRelays : MaxRelaysWithoutExpansion;
}

Konfig_Modul_t defaultRelayModule()
{
    Konfig_Modul_t rec;
    std::memset(static_cast<void *>(&rec), 0, sizeof rec);
    // Every slot, used or not, starts from these values; no attribute of the file sets them.
    rec.Reserved4 = 502;
    rec.Reserved6 = 2;
    return rec;
}

// The four slots of the relay-module table; *elements counts the modules read.
QVector<Konfig_Modul_t> readRelayModules(const QDomElement &s, ValueReader &r, int *elements)
{
    // All slots exist even when the section has fewer modules; unread ones keep the defaults.
    QVector<Konfig_Modul_t> out(MaxRelayModules, defaultRelayModule());
    *elements = 0;
    for (QDomElement e = s.firstChildElement(QStringLiteral("RelayModule")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("RelayModule"))) {
        ++*elements;
        // Addr 1 to MaxRelayModules gives slots from 0 upward; a missing Addr reads as 0 and wraps
        // to 65535, so it is reported and the module is not stored, as with an Addr past the
        // table.
        const quint16 key = quint16(r.number(e, QStringLiteral("Addr"), MaxRelayModules) - 1);
        if (key >= MaxRelayModules)
            r.badValue(e, QStringLiteral("Addr"));
        Konfig_Modul_t rec = defaultRelayModule();
        rec.IPAddr = r.ipv4(e, QStringLiteral("IPAddr"));
        rec.LineAddr = quint8(r.number(e, QStringLiteral("LineAddr"), 0xFF));
        rec.ExpMod = quint8(r.number(e, QStringLiteral("ExpMod"), 0xFF));
        // Reserved9 carries the module's Addr.
        rec.Reserved9 = quint8(key + 1);
        // Any flag but 0 means the expansion module is there, as for the
        // controller and the relay-module page.
        const int limit = relaysOf(rec);
        int n = 0;
        for (QDomElement relay = e.firstChildElement(QStringLiteral("Relay")); !relay.isNull();
             relay = relay.nextSiblingElement(QStringLiteral("Relay")), ++n) {
            // Relays past the table stop reading; those between the module's limit and the table's
            // size are checked but not kept.
            if (n == MaxRelays) {
                r.tooMany(e, QStringLiteral("Relay"), MaxRelays);
                break;
            }
            const quint8 num = quint8(r.number(relay, QStringLiteral("RelayNum"), 0xFF));
            const quint8 time = quint8(r.number(relay, QStringLiteral("TSign"), 0xFF));
            if (n < limit) {
                rec.Relays[n].RelayNum = num;
                rec.Relays[n].TSign = time;
            }
        }
        // A later module with the same Addr replaces an earlier one.
        if (key < MaxRelayModules)
            out[key] = rec;
    }
    return out;
}

QVector<Control_Relay_t> readInteractions(const QDomElement &s, ValueReader &r)
{
    QVector<Control_Relay_t> out;
    for (QDomElement e = s.firstChildElement(QStringLiteral("Interaction")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Interaction"))) {
        // Interactions are packed in document order without Addr; one past MaxInteractions stops
        // reading and is reported.
        if (out.size() == MaxInteractions) {
            r.tooMany(s, QStringLiteral("Interaction"), MaxInteractions);
            break;
        }
        Control_Relay_t rec;
        rec.DeviceType = quint8(r.number(e, QStringLiteral("DeviceType"), 0xFF));
        rec.DestFunc = quint8(r.number(e, QStringLiteral("DestFunc"), 0xFF));
        rec.DestRef = quint16(r.number(e, QStringLiteral("DestRef"), 0xFFFF));
        out.append(rec);
    }
    return out;
}

int usedRelaySlots(const QVector<Konfig_Modul_t> &modules)
{
    int n = 0;
    for (const Konfig_Modul_t &m : modules) {
        // A slot counts as used only when it has a non-zero IP address.
        if (m.IPAddr != 0)
            ++n;
    }
    return n;
}

namespace {

int maxRowsOf(int section)
{
    // Section 1 is the sensors and 2 the I/O modules; any other index, here and in entryName and
    // countAttribute, is taken as the SCP modules.
    return section == 1 ? MaxSensors : section == 2 ? MaxIoModules : MaxScpModules;
}

} // namespace

// Name of the controller attribute that keeps the relay-module count.
const char RelayCountAttribute[] = "RelayCount";

QString entryName(int section)
{
    switch (section) {
    case 1: return QStringLiteral("Sensor");
    case 2: return QStringLiteral("IOModule");
    default: return QStringLiteral("SCPModule");
    }
}

QString countAttribute(int section)
{
    switch (section) {
    case 1: return QStringLiteral("SensorCount");
    case 2: return QStringLiteral("IoCount");
    default: return QStringLiteral("ScpCount");
    }
}

SectionRows sectionRows(const QDomElement &s, const QString &name, int maxRows)
{
    SectionRows out;
    const QVector<QDomElement> entries = entriesOf(s, name);
    out.entries = entries.size();
    for (const QDomElement &e : entries) {
        quint64 type = 0;
        // Used entries are those whose DeviceType parses and whose low byte is not DEV_NOT.
        if (parseDigits(e.attribute(QStringLiteral("DeviceType")).trimmed(), type) && quint8(type) != DEV_NOT)
            ++out.used;
    }
    const QVector<int> rows = risingRows(entries, maxRows);
    // inRows holds when the Addr values run 1, 2, ... n with no gap.
    out.inRows = !rows.isEmpty() && rows.last() + 1 == rows.size();
    // Entries in their rows number the rows; a file of an earlier version
    // (used rows only, with their Addr) and one without rising Addr give
    // their used rows, as they always did.
    out.count = rows.isEmpty() ? out.used : out.entries;
    return out;
}

// The module counts of the line settings are those the sections give, or
// the controller's own where kept; the relay-module count is the stored one,
// if any.
void readLineCounts(const QDomElement &root, ValueReader &r, Konfig_Line_t &line)
{
    const QDomElement controller = root.firstChildElement(sectionName(0));
    quint16 *counts[] = {&line.SensorCount, &line.IoCount, &line.ScpCount};
    for (int section = 1; section <= 3; ++section) {
        const SectionRows rows = sectionRows(root.firstChildElement(sectionName(section)), entryName(section),
                                             maxRowsOf(section));
        int count = rows.count;
        const QString kept = countAttribute(section);
        if (controller.hasAttribute(kept)) {
            const int stored = int(r.number(controller, kept, 0xFFFF));
            // A stored count is taken only between the used and the row count: with used 2 and
            // count 5, a stored 4 is kept but 7 falls back to 5.
            if (stored >= rows.used && stored <= rows.count)
                count = stored;
        }
        *counts[section - 1] = quint16(count);
    }
    int elements = 0;
    // The relay section is read again here only to count slots with an address; its errors also
    // land in r.
    line.RelayCount =
        quint8(usedRelaySlots(readRelayModules(root.firstChildElement(sectionName(5)), r, &elements)));
    const QString relayCount = QString::fromLatin1(RelayCountAttribute);
    // A stored RelayCount overrides the counted one whatever its value.
    if (controller.hasAttribute(relayCount))
        line.RelayCount = quint8(r.number(controller, relayCount, 0xFF));
}

// Name of the controller attribute that keeps the raw block-id bytes in hex.
const char BlockIdBytesAttribute[] = "BlockIDBytes";

QString blockIdFileText(const QByteArray &blockId)
{
    return xmlSafe(blockIdToString(blockId));
}

QByteArray blockIdFileBytes(const QByteArray &blockId)
{
    QByteArray bytes = blockId;
    // Trailing NULs are dropped before comparing and storing.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    // Empty means no BlockIDBytes is written: the text already gives these bytes back as UTF-8, or
    // they are more than readController accepts.
    if (blockIdFileText(blockId).toUtf8() == bytes || bytes.size() > BlockIdMaxBytes)
        return QByteArray();
    return bytes;
}

// Checks every value of a parsed document; empty when it can be used.
QString checkValues(const QDomDocument &doc, const QByteArray &source, bool namesRows)
{
    const QDomElement root = doc.documentElement();
    // r keeps a pointer to source, which lives for the whole call.
    ValueReader r(&source);
    if (namesRows)
        r.nameTableRows();
    ControllerData controller;
    // The order sets which error is reported, as only the first is kept: controller, sensor, I/O,
    // SCP and relay-module tables, then rules, interactions and the stored counts; sensors must
    // come before rules, which take their rows.
    readController(root.firstChildElement(sectionName(0)), r, controller);
    QVector<int> rows;
    readSensors(root.firstChildElement(sectionName(1)), r, &rows);
    readIoModules(root.firstChildElement(sectionName(2)), r);
    readScpModules(root.firstChildElement(sectionName(3)), r);
    int elements = 0;
    readRelayModules(root.firstChildElement(sectionName(5)), r, &elements);
    readRules(root.firstChildElement(sectionName(4)), r, rows);
    readInteractions(root.firstChildElement(sectionName(6)), r);
    const QDomElement controllerElement = root.firstChildElement(sectionName(0));
    // Stored counts are only range-checked here; readLineCounts decides whether to use them.
    if (controllerElement.hasAttribute(QString::fromLatin1(RelayCountAttribute)))
        r.number(controllerElement, QString::fromLatin1(RelayCountAttribute), 0xFF);
    for (int section = 1; section <= 3; ++section) {
        if (controllerElement.hasAttribute(countAttribute(section)))
            r.number(controllerElement, countAttribute(section), 0xFFFF);
    }
    return r.error;
}

} // namespace ConfigFile
