#ifndef FORMATREADER_H
#define FORMATREADER_H

// A configuration file read as its format describes it, as any other tool
// would read it: the sections are the first child elements of those names;
// each section's entries are numbered from 0 in document order and Addr is
// not used; a missing attribute gives 0; the infrared fields of a sensor are
// read for device type 3 only; the module counts are the numbers of child
// nodes of Sensors, IOModules and SCPModules. Independent of the program's
// own reader on purpose. Header-only; links Qt Xml through the client library.

#include <QByteArray>
#include <QDomDocument>
#include <QMap>
#include <QVector>

#include "lantrelprotocol.h"
#include "texthelpers.h"

namespace FormatReader {

struct Tables
{
    QVector<LantrelProtocol::Konfig_Section_t> sensors;
    QVector<LantrelProtocol::Konfig_MVV_t> ioModules;
    QVector<LantrelProtocol::Konfig_MKZ_t> scpModules;
    QVector<LantrelProtocol::Konfig_Proc_t> rules;
    QVector<LantrelProtocol::Control_Relay_t> interactions;
    int sensorCount = 0;
    int ioCount = 0;
    int scpCount = 0;
    QMap<QString, QString> controller;   // the attributes of Controller
};

inline qint64 number(const QDomElement &e, const char *name)
{
    return e.attribute(QString::fromLatin1(name)).toLongLong();
}

inline QVector<QDomElement> entries(const QDomElement &section, const char *name)
{
    QVector<QDomElement> out;
    for (QDomElement e = section.firstChildElement(QString::fromLatin1(name)); !e.isNull();
         e = e.nextSiblingElement(QString::fromLatin1(name)))
        out.append(e);
    return out;
}

// False when the bytes are no configuration file.
inline bool read(QByteArray bytes, Tables &out)
{
    using namespace LantrelProtocol;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QDomDocument doc;
    if (!doc.setContent(bytes, false))
        return false;
    const QDomElement root = doc.documentElement();
    const auto section = [&root](const char *name) { return root.firstChildElement(QString::fromLatin1(name)); };
    if (section("Controller").isNull() || section("Sensors").isNull() || section("IOModules").isNull()
        || section("SCPModules").isNull() || section("Processing").isNull() || section("Interactions").isNull())
        return false;

    const QDomNamedNodeMap attributes = section("Controller").attributes();
    for (int i = 0; i < attributes.count(); ++i)
        out.controller.insert(attributes.item(i).nodeName(), attributes.item(i).nodeValue());

    for (const QDomElement &e : entries(section("Sensors"), "Sensor")) {
        Konfig_Section_t r;
        r.SerialNo = serialNumberFromString(e.attribute(QStringLiteral("SerialNo")));
        r.LineAddr = quint16(number(e, "LineAddr"));
        r.DeviceType = quint8(number(e, "DeviceType"));
        r.Range = quint8(number(e, "Range"));
        r.LPF = quint8(number(e, "LPF"));
        r.HPF = quint8(number(e, "HPF"));
        r.DAF = quint8(number(e, "DAF"));
        if (r.DeviceType == SECT_ACCI) {
            r.ThrIR = quint8(number(e, "ThrIR"));
            r.NExcIR = quint8(number(e, "NExcIR"));
            r.RuleJP = quint8(number(e, "RuleJP"));
        }
        r.RefCount = quint8(number(e, "RefCount"));
        out.sensors.append(r);
    }
    for (const QDomElement &e : entries(section("IOModules"), "IOModule")) {
        Konfig_MVV_t r;
        r.SerialNo = serialNumberFromString(e.attribute(QStringLiteral("SerialNo")));
        r.LineAddr = quint16(number(e, "LineAddr"));
        r.DeviceType = quint8(number(e, "DeviceType"));
        r.CfgIO = quint8(number(e, "CfgIO"));
        r.TSign = quint8(number(e, "TSign"));
        r.RefCountL1 = quint8(number(e, "RefCountL1"));
        r.RefCountL2 = quint8(number(e, "RefCountL2"));
        out.ioModules.append(r);
    }
    for (const QDomElement &e : entries(section("SCPModules"), "SCPModule")) {
        Konfig_MKZ_t r;
        r.SerialNo = serialNumberFromString(e.attribute(QStringLiteral("SerialNo")));
        r.LineAddr = quint16(number(e, "LineAddr"));
        r.DeviceType = quint8(number(e, "DeviceType"));
        r.ThrMin = quint16(number(e, "ThrMin"));
        r.ThrOff = quint16(number(e, "ThrOff"));
        r.ThrOn = quint16(number(e, "ThrOn"));
        out.scpModules.append(r);
    }
    for (const QDomElement &e : entries(section("Processing"), "Rule")) {
        Konfig_Proc_t r;
        r.MRef = quint16(number(e, "MRef"));
        r.NExc = quint8(number(e, "NExc"));
        r.SensLeft = qint8(number(e, "SensLeft"));
        r.SensRight = qint8(number(e, "SensRight"));
        r.Ratio = quint8(number(e, "Ratio"));
        out.rules.append(r);
    }
    for (const QDomElement &e : entries(section("Interactions"), "Interaction")) {
        Control_Relay_t r;
        r.DeviceType = quint8(number(e, "DeviceType"));
        r.DestFunc = quint8(number(e, "DestFunc"));
        r.DestRef = quint16(number(e, "DestRef"));
        out.interactions.append(r);
    }
    out.sensorCount = section("Sensors").childNodes().count();
    out.ioCount = section("IOModules").childNodes().count();
    out.scpCount = section("SCPModules").childNodes().count();
    return true;
}

} // namespace FormatReader

#endif // FORMATREADER_H
