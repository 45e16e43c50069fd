/*
 * Holds the fixed names of the configuration format and the texts that go with them.
 * isKnownAttribute checks a raw name, given as bytes and a length, against the known attribute
 * list. sectionName, missingSectionText and tableName all take the same section index, from 0 to
 * 6, in one order.
 */
#include "configurationformat.h"

#include <array>
#include <cstring>
#include <iterator>

namespace ConfigFile {

namespace {

// Matching is exact and case-sensitive. The order of the names has no effect, since the lookup
// scans the whole list.
const char *const KnownAttributes[] = {
    "version", "Addr", "SerialNo", "LineAddr", "DeviceType", "Range", "LPF", "HPF", "DAF",
    "ThrIR", "NExcIR", "RuleJP", "RefCount", "CfgIO", "TSign", "RefCountL1", "RefCountL2",
    "ThrMin", "ThrOff", "ThrOn", "MRef", "NExc", "SensLeft", "SensRight", "Ratio", "IPAddr",
    "ExpMod", "RelayNum", "DestFunc", "DestRef", "PCBVer", "FwVer", "FwDate", "BlockID",
    "TWork", "Dist", "CfgLoop", "NetMask", "Gateway", "MAC", "LineMode", "BlockIDBytes", "RelayCount",
    "SensorCount", "IoCount", "ScpCount"};

} // namespace

bool isKnownAttribute(const char *name, int size)
{
    // The raw-byte scan asks for every attribute of a file.
    static const auto lengths = [] {
        std::array<int, std::size(KnownAttributes)> l{};
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = int(std::strlen(KnownAttributes[i]));
        return l;
    }();
    for (size_t i = 0; i < lengths.size(); ++i) {
        // Comparing lengths first keeps memcmp within the known name. For example, "Addr" with
        // size 4 matches, but the same bytes with size 3 do not.
        if (lengths[i] == size && std::memcmp(KnownAttributes[i], name, size_t(size)) == 0)
            return true;
    }
    return false;
}

const char RootName[] = "RUZConfig";

QString sectionName(int i)
{
    static const char *const names[] = {"Controller", "Sensors", "IOModules", "SCPModules",
                                        "Processing", "RelayModules", "Interactions"};
    // The index must lie from 0 to 6. Latin-1 is enough because every name is ASCII.
    return QString::fromLatin1(names[i]);
}

QString missingSectionText(int i)
{
    switch (i) {
    case 0: return QStringLiteral("Ошибка конфигурации: отсутствует узел ЦУ-Л");
    case 1: return QStringLiteral("Ошибка конфигурации: отсутствует корневой узел ВТ-Л/ВС-Л");
    case 2: return QStringLiteral("Ошибка конфигурации: отсутствует корневой узел ПС-Л");
    case 3: return QStringLiteral("Ошибка конфигурации: отсутствует корневой узел ТЗ-Л");
    case 4: return QStringLiteral("Ошибка конфигурации: отсутствует корневой узел параметров обработки");
    case 5: return QStringLiteral("Ошибка конфигурации: отсутствует корневой узел ЖН-Т");
    default: return QStringLiteral("Ошибка конфигурации: отсутствует корневой узел взаимодействий");
    }
}

QString tableName(int section)
{
    // Section 0, the controller, has no table, so it gets an empty string, as does any index
    // outside 1 to 6.
    switch (section) {
    case 1: return QStringLiteral("модулей ВТ-Л и ВС-Л");
    case 2: return QStringLiteral("модулей ПС-Л");
    case 3: return QStringLiteral("модулей ТЗ-Л");
    case 4: return QStringLiteral("совместной обработки");
    case 5: return QStringLiteral("модулей ЖН-Т");
    case 6: return QStringLiteral("взаимодействий");
    default: return QString();
    }
}

} // namespace ConfigFile
