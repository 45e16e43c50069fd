#ifndef CONFIGURATIONVALUES_H
#define CONFIGURATIONVALUES_H

#include <QByteArray>
#include <QDate>
#include <QDomDocument>
#include <QString>
#include <QVector>

#include <cstring>
#include <initializer_list>

#include "lantrelprotocol.h"

// The value rules of a configuration file: how each attribute is read into
// the controller's records and which values a file may not hold.
namespace ConfigFile {

// Texts from the controller may hold characters that XML 1.0 cannot carry;
// a file holding them could not be read back.
QString xmlSafe(const QString &text);

// Reads attribute values. The first value that does not parse or does not
// fit its field is remembered as the error; the lenient value (0 for text
// that is not a number, low-order bits for wide values) is returned anyway,
// so a held document always yields records.
class ValueReader
{
public:
    explicit ValueReader(const QByteArray *source = nullptr)
        : source(source)
    {
    }
    // A document the program made from its tables names a value by its
    // table row: its text was never a file the user has seen.
    void nameTableRows() { namesRows = true; }

    QString error;

    bool failed() const { return !error.isEmpty(); }

    quint64 number(const QDomElement &e, const QString &name, quint64 max);
    qint64 signedNumber(const QDomElement &e, const QString &name, qint64 min, qint64 max);
    // Module serial numbers as serialNumberToString writes them.
    quint32 serial(const QDomElement &e, const QString &name);
    quint32 ipv4(const QDomElement &e, const QString &name);
    // Six bytes from hexadecimal digits; separators are skipped.
    void mac(const QDomElement &e, const QString &name, quint8 *out);
    // "major.minor" as versionToString writes it.
    quint16 version(const QDomElement &e, const QString &name);
    // The controller's serial text: serial number, point, production year.
    void controllerSerial(const QDomElement &e, const QString &name, LantrelProtocol::Info_Device_t &info);

    void badValue(const QDomElement &e, const QString &name);
    void tooMany(const QDomElement &parent, const QString &child, int max);

private:
    int lineOf(const QDomNode &node) const;
    // "строка 8" of the file, or "строка 3 таблицы модулей ВТ-Л и ВС-Л".
    QString placeOf(const QDomElement &e) const;

    const QByteArray *source;
    bool namesRows = false;
};

// Line addresses of the modules in use.
void checkLineAddress(ValueReader &r, const QDomElement &e, quint8 deviceType, quint16 lineAddr);

struct ControllerData
{
    LantrelProtocol::Info_Device_t info;
    ushort lineAddr = 0;
    QDate fwDate;
    QByteArray blockId;
    LantrelProtocol::Konfig_Device_t device;
    LantrelProtocol::ETH_konf_t network;
    LantrelProtocol::Konfig_Line_t line;
};

void readController(const QDomElement &c, ValueReader &r, ControllerData &out);
// The rows of a module table. When every entry has an Addr and they rise, the
// entries go to those rows, an entry of device type 0 (an empty row) too: a
// table with empty rows between used ones is saved with an entry in each
// row, Addr = row + 1, so that a reader numbering the entries in document
// order finds the same rows; files of earlier versions left the empty rows
// out, and those come out as all-zero records. Otherwise the entries are
// numbered in document order, and entries of device type 0 (empty records,
// which a packed table cannot hold in its used part) are left out. Rows of
// nothing but zeros after the last one that holds anything (entries that
// stand for the count) are not passed on. *rows
// receives the row of each entry in document order, -1 for one left out
// (the processing rule at the same position goes with it).
// A record of nothing but zeros, as a table's rows after its last module
// are.
template <typename Record>
bool isEmptyRecord(const Record &r)
{
    static const Record none {};
    return std::memcmp(&r, &none, sizeof r) == 0;
}
QVector<LantrelProtocol::Konfig_Section_t> readSensors(const QDomElement &s, ValueReader &r, QVector<int> *rows);
QVector<LantrelProtocol::Konfig_MVV_t> readIoModules(const QDomElement &s, ValueReader &r);
QVector<LantrelProtocol::Konfig_MKZ_t> readScpModules(const QDomElement &s, ValueReader &r);
// Rule k belongs to sensor entry k and goes to its row; rules of entries left
// out are left out with them, and rules after the last sensor entry take the
// rows after the last rule.
QVector<LantrelProtocol::Konfig_Proc_t> readRules(const QDomElement &s, ValueReader &r, const QVector<int> &rows);
// The relays a relay module has: 17 to 32 only with its expansion module.
int relaysOf(const LantrelProtocol::Konfig_Modul_t &module);
// The four slots of the relay-module table; *elements counts the modules read.
QVector<LantrelProtocol::Konfig_Modul_t> readRelayModules(const QDomElement &s, ValueReader &r, int *elements);
QVector<LantrelProtocol::Control_Relay_t> readInteractions(const QDomElement &s, ValueReader &r);
// The relay modules the controller was told of, when the slots with an
// address do not say it: stored on the controller's element then.
extern const char RelayCountAttribute[];
// The relay-module count the slots give: the slots with an address.
int usedRelaySlots(const QVector<LantrelProtocol::Konfig_Modul_t> &modules);
// What a module section gives of its table.
struct SectionRows
{
    int entries = 0;   // elements of the table's entry name
    int used = 0;      // of them with a device type
    bool inRows = false;   // each entry stands in its row (Addr = position + 1)
    // The module count the section gives: its entries where they stand in
    // their rows (the file format's count), else its used rows.
    int count = 0;
};
SectionRows sectionRows(const QDomElement &s, const QString &name, int maxRows);
// The name of the entries of module section 1 to 3, and the attribute of
// the controller's element that keeps the section's count where the
// controller's differs from what the entries give.
QString entryName(int section);
QString countAttribute(int section);
// The module counts of the line settings are those the sections give; a
// count kept on the controller's element is taken while it agrees with its
// table (not below its used rows, not beyond its entries). The relay-module
// count is the stored one, if any.
void readLineCounts(const QDomElement &root, ValueReader &r, LantrelProtocol::Konfig_Line_t &line);
// The bytes of an identifier that is no text (or not text XML can hold) are
// stored beside it, in hexadecimal; the text stays for every other reader.
extern const char BlockIdBytesAttribute[];
// What the file holds of an identifier: its text and, when that does not
// give the bytes back, the bytes (trailing zeros dropped); null otherwise.
QString blockIdFileText(const QByteArray &blockId);
QByteArray blockIdFileBytes(const QByteArray &blockId);

// Checks every value of a parsed document; empty when it can be used. A
// document made from the tables has its values named by table rows.
QString checkValues(const QDomDocument &doc, const QByteArray &source, bool namesRows = false);

} // namespace ConfigFile

#endif // CONFIGURATIONVALUES_H
