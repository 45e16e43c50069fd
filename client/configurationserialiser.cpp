/*
 * Turns a configuration document into the bytes of its file in a fixed layout: a UTF-8 declaration
 * and byte-order mark, two spaces of indent per level, and each element's attributes in a fixed
 * order, so saving an unchanged document gives the same bytes. The public serialise walks the
 * document's top-level nodes and hands each to the recursive serialise, which writes one node and
 * then its children. attributeRank gives the attribute order and escaped the character escaping.
 * Text nodes are written as they stand, and no indent or line break is added next to them, so
 * mixed content keeps its form.
 */
#include "configurationserialiser.h"

#include <QHash>
#include <QStringList>
#include <QVector>

#include <algorithm>

namespace ConfigFile {

namespace {

// The order in which the program writes the attributes of its elements;
// attributes it does not know follow in the order of their names. The
// document keeps attributes unordered, so a save without a fixed order
// would give other bytes each time.
int attributeRank(const QString &element, const QString &attribute)
{
    // Built once, on the first call; each list gives an element's known attributes in the order
    // they are written.
    static const QHash<QString, QStringList> orders = {
        {QStringLiteral("RUZConfig"), {QStringLiteral("version")}},
        {QStringLiteral("Controller"),
         QStringLiteral("DeviceType SerialNo PCBVer FwVer FwDate BlockID BlockIDBytes LineAddr TSign MRef TWork NExc "
                        "Ratio Dist Range LPF HPF DAF RuleJP CfgLoop IPAddr NetMask Gateway MAC LineMode RelayCount")
             .split(QLatin1Char(' '))},
        {QStringLiteral("Sensor"),
         QStringLiteral("Addr SerialNo LineAddr DeviceType Range LPF HPF DAF ThrIR NExcIR RuleJP RefCount")
             .split(QLatin1Char(' '))},
        {QStringLiteral("IOModule"),
         QStringLiteral("Addr SerialNo LineAddr DeviceType CfgIO TSign RefCountL1 RefCountL2").split(QLatin1Char(' '))},
        {QStringLiteral("SCPModule"),
         QStringLiteral("Addr SerialNo LineAddr DeviceType ThrMin ThrOff ThrOn").split(QLatin1Char(' '))},
        {QStringLiteral("Rule"), QStringLiteral("Addr MRef NExc SensLeft SensRight Ratio").split(QLatin1Char(' '))},
        {QStringLiteral("RelayModule"), QStringLiteral("Addr IPAddr LineAddr ExpMod").split(QLatin1Char(' '))},
        {QStringLiteral("Relay"), {QStringLiteral("RelayNum"), QStringLiteral("TSign")}},
        {QStringLiteral("Interaction"), QStringLiteral("Addr DeviceType DestFunc DestRef").split(QLatin1Char(' '))},
    };
    const QStringList order = orders.value(element);
    const int rank = order.indexOf(attribute);
    // Unknown attributes share the rank one past the last known one, so the sort by (rank, name)
    // puts them after the known ones in name order; for an element not in the table every rank is
    // 0 and all go by name.
    return rank < 0 ? order.size() : rank;
}

// Escapes as the DOM's own writer does, so that files keep their form.
QString escaped(const QString &text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // '<' and '&' are always escaped, '"' only in attributes, and '>' only after "]]", as in
        // "a]]>", where it would close a CDATA section.
        if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (attribute && c == QLatin1Char('"'))
            out += QLatin1String("&quot;");
        else if (c == QLatin1Char('>') && i >= 2 && text.at(i - 1) == QLatin1Char(']')
                 && text.at(i - 2) == QLatin1Char(']'))
            out += QLatin1String("&gt;");
        else if ((attribute && (c == QChar(0x9) || c == QChar(0xA))) || c == QChar(0xD))
            out += QStringLiteral("&#x%1;").arg(c.unicode(), 0, 16);
        else
            out += c;
    }
    return out;
}

void serialise(QString &out, const QDomNode &node, int depth)
{
    const QString indent(depth * 2, QLatin1Char(' '));
    // Next to a text sibling no indent or line break is added, since either would become part of
    // that text when the file is read back.
    const bool afterText = node.previousSibling().isText();
    const bool beforeText = node.nextSibling().isText();
    if (node.isCDATASection()) {
        QString text = node.nodeValue();
        // A "]]>" inside the data would end the section early, so it is split across two sections.
        out += QLatin1String("<![CDATA[") + text.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"))
               + QLatin1String("]]>");
    } else if (node.isText()) {
        out += escaped(node.nodeValue(), false);
    } else if (node.isComment()) {
        if (!afterText)
            out += indent;
        const QString text = node.nodeValue();
        // A comment may not end in '-', which would give "--->", so a space goes before the close.
        out += QLatin1String("<!--") + text + (text.endsWith(QLatin1Char('-')) ? QLatin1String(" ") : QLatin1String())
               + QLatin1String("-->");
        if (!beforeText)
            out += QLatin1Char('\n');
    } else if (node.isProcessingInstruction()) {
        out += QLatin1String("<?") + node.nodeName() + QLatin1Char(' ') + node.nodeValue() + QLatin1String("?>\n");
    } else if (node.isEntityReference()) {
        out += QLatin1Char('&') + node.nodeName() + QLatin1Char(';');
    } else if (node.isElement()) {
        const QDomElement e = node.toElement();
        const QString name = e.tagName();
        if (!afterText)
            out += indent;
        out += QLatin1Char('<') + name;
        const QDomNamedNodeMap attributes = e.attributes();
        QVector<QPair<int, QString>> names;
        for (int i = 0; i < attributes.count(); ++i) {
            const QString attribute = attributes.item(i).nodeName();
            names.append({attributeRank(name, attribute), attribute});
        }
        // Sorting the (rank, name) pairs fixes the output order whatever order the DOM hands out
        // the attributes in.
        std::sort(names.begin(), names.end());
        for (const auto &attribute : qAsConst(names)) {
            out += QLatin1Char(' ') + attribute.second + QLatin1String("=\"")
                   + escaped(e.attribute(attribute.second), true) + QLatin1Char('"');
        }
        // With children, a line break follows the opening tag and an indent precedes the closing
        // one unless the child next to it is text; a childless element is written as "<name/>".
        if (e.hasChildNodes()) {
            out += QLatin1Char('>');
            if (!e.firstChild().isText())
                out += QLatin1Char('\n');
            for (QDomNode child = e.firstChild(); !child.isNull(); child = child.nextSibling())
                serialise(out, child, depth + 1);
            if (!e.lastChild().isText())
                out += indent;
            out += QLatin1String("</") + name + QLatin1Char('>');
        } else {
            out += QLatin1String("/>");
        }
        if (!beforeText)
            out += QLatin1Char('\n');
    }
}

} // namespace

// UTF-8 with a byte-order mark and its declaration; the document's own
// declaration is replaced by it.
QByteArray serialise(const QDomDocument &document)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // The document's own XML declaration is skipped because the one written above replaces it;
        // a second declaration would make the file unreadable.
        if (node.isProcessingInstruction() && node.nodeName() == QLatin1String("xml"))
            continue;
        serialise(text, node, 0);
    }
    // These three bytes are the UTF-8 byte-order mark.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace ConfigFile
