/*
 * Builds the rich-text blocks the state window shows for one line module: a state block chosen
 * from its state flags and status bytes, and a fault block listing the set bits of status byte 2.
 * Small helpers make the HTML lines, plain or red. moduleStateHtml picks one state case in
 * priority order and hands normal modules to a builder per device type. Fault and
 * changed-configuration details come from tables of bit and text pairs walked by bitLines.
 */
#include "modulestatetext.h"

#include <QLocale>
#include <QPair>
#include <QVector>

#include "linemodulesmodel.h"

namespace {

// Each line ends with a break, so lines can be joined straight into one paragraph.
QString plainLine(const QString &text)
{
    return QStringLiteral("&nbsp;&#9679; ") + text + QStringLiteral("<br/>");
}

QString redLine(const QString &text)
{
    return QStringLiteral("&nbsp;&#9679; <span style=\"color:red\">") + text + QStringLiteral("</span><br/>");
}

// A remark below a loop's line, indented under it.
QString redRemark(const QString &text)
{
    // Indented without a mark, so it reads as part of the line above.
    return QStringLiteral("&nbsp;&nbsp; <span style=\"color:red\">") + text + QStringLiteral("</span><br/>");
}

// Indented one step further than a line, for details under an alarm.
QString redSubLine(const QString &text)
{
    return QStringLiteral("&nbsp;&nbsp;&#9679; <span style=\"color:red\">") + text + QStringLiteral("</span><br/>");
}

QString volts(quint16 millivolts)
{
    // Millivolts to volts with two decimals in the user's locale: 5000 gives 5.00, with that
    // locale's decimal separator.
    return QLocale().toString(millivolts / 1000.0, 'f', 2);
}

QString voltageBlock(const LineModuleRecord &m)
{
    // Starts by closing the state paragraph and opening another; the closing tag of that new
    // paragraph comes from moduleStateHtml's wrapper.
    return QStringLiteral("</p><p><u>Напряжения:</u><br/>")
           + QStringLiteral("&nbsp;&#9679; на входе %1 В.<br/>").arg(volts(m.inputVoltage))
           + QStringLiteral("&nbsp;&#9679; на выходе %1 В.<br/>").arg(volts(m.outputVoltage));
}

// The bits of one input loop of an I/O module and the words for it.
struct LoopBits
{
    // Loop number shown in the text, and the loop's mode; with mode 0 the loop reads as off and
    // its flags are not looked at.
    int number;
    int mode;
    // Masks of this loop's own flags within the module's state word.
    quint32 disarmed, active, brk, shorted;
};

QString loopLines(const LoopBits &loop, quint32 f)
{
    const QString name = QStringLiteral("шлейф %1 - ").arg(loop.number);
    // Checks run in a fixed priority: off, disarmed, active, break, short, then normal; flags with
    // both break and short set, and neither disarmed nor active, read as a red break.
    if (loop.mode == 0)
        return plainLine(name + QStringLiteral("отключен"));
    if (f & loop.disarmed) {
        QString text = plainLine(name + QStringLiteral("снят с охраны"));
        // A disarmed loop still reports a break or short, as a remark; break wins when both are
        // set.
        if (f & loop.brk)
            text += redRemark(QStringLiteral("(обрыв шлейфа)"));
        else if (f & loop.shorted)
            text += redRemark(QStringLiteral("(замыкание шлейфа)"));
        return text;
    }
    if (f & loop.active)
        return plainLine(name + QStringLiteral("активен"));
    if (f & loop.brk)
        return redLine(name + QStringLiteral("обрыв"));
    if (f & loop.shorted)
        return redLine(name + QStringLiteral("замыкание"));
    return plainLine(name + QStringLiteral("норма"));
}

QString ioModuleLines(const LineModuleRecord &m)
{
    const quint32 f = m.stateFlags;
    // Loop 1, the relay, then loop 2, always in this order.
    return loopLines({1, m.loop1Mode, ModuleLoop1Disarmed, ModuleLoop1Active, ModuleLoop1Break, ModuleLoop1Short}, f)
           + plainLine((f & ModuleRelayOn) ? QStringLiteral("реле - включено") : QStringLiteral("реле - отключено"))
           + loopLines({2, m.loop2Mode, ModuleLoop2Disarmed, ModuleLoop2Active, ModuleLoop2Break, ModuleLoop2Short}, f);
}

QString sensorLines(const LineModuleRecord &m)
{
    const quint32 f = m.stateFlags;
    // Disarmed wins over alarm; a sensor that is not active reads as normal whatever else is set.
    if (f & ModuleLoop1Disarmed)
        return plainLine(QStringLiteral("снят с охраны"));
    if (!(f & ModuleLoop1Active))
        return plainLine(QStringLiteral("норма"));
    QString text = redLine(QStringLiteral("тревога"));
    // Only type 3 lists which channel tripped, from bits 0x04 and 0x08 of status byte 0; type 4
    // shows the alarm alone.
    if (m.deviceType == 3) {
        if (m.status0 & 0x04)
            text += redSubLine(QStringLiteral("сработка ВК"));
        if (m.status0 & 0x08)
            text += redSubLine(QStringLiteral("сработка ИК"));
    }
    return text;
}

QString scpModuleLines(const LineModuleRecord &m)
{
    // Mode comes from bit 0x40 of status byte 0 and the relay state from the loop 1 active flag;
    // the voltages always follow.
    return ((m.status0 & 0x40) ? redLine(QStringLiteral("режим - «Ручной»"))
                               : plainLine(QStringLiteral("режим - «Авто»")))
           + ((m.stateFlags & ModuleLoop1Active) ? redLine(QStringLiteral("реле разомкнуто"))
                                     : plainLine(QStringLiteral("реле включено")))
           + voltageBlock(m);
}

QString normalStateLines(const LineModuleRecord &m)
{
    switch (m.deviceType) {
    case 2:
        return ioModuleLines(m);
    case 3:
    case 4:
        return sensorLines(m);
    case 5:
        return scpModuleLines(m);
    default:
        // Other types get no lines, leaving the state heading with nothing under it.
        return QString();
    }
}

// Red lines for the set bits of `bits`, in the order given.
QString bitLines(quint8 bits, const QVector<QPair<quint8, const char *>> &texts)
{
    // Lines follow the order of the table, not of the bits: status1 0x44 gives the 0x40 line, then
    // the 0x04 line.
    QString text;
    for (const auto &t : texts) {
        if (bits & t.first)
            text += redLine(QString::fromUtf8(t.second));
    }
    return text;
}

} // namespace

QString moduleStateHtml(const LineModuleRecord &module, bool *commandsAllowed)
{
    const quint32 f = module.stateFlags;
    bool allowed = false;
    QString lines;
    // An all-zero state word reads as no state received; it is tested before any bit.
    if (f == 0) {
        lines = plainLine(QStringLiteral("неизвестно"));
    } else if (f & ModuleNoLink) {
        // Cases are exclusive and in priority order: no link hides being switched off, which in
        // turn hides the configuration and fault cases.
        lines = redLine(QStringLiteral("нет связи"));
    } else if (f & ModuleSwitchedOff) {
        lines = redLine(QStringLiteral("отключен"));
    } else if (f & (ModuleExcluded | ModuleParamsDiffer)) {
        // Excluded or differing modules list whichever of the four status byte 1 bits are set;
        // with none set the block has only its heading.
        lines = bitLines(module.status1,
                         {{0x40, "изменён"}, {0x80, "заменён"}, {0x04, "исключён"}, {0x20, "добавлен"}});
    } else if (f & ModuleFault) {
        // Commands are allowed only in this fault case and the normal case.
        allowed = true;
        lines = redLine(QStringLiteral("неисправность"));
        if (module.deviceType == 5)
            lines += voltageBlock(module);
    } else {
        allowed = true;
        lines = normalStateLines(module);
    }
    // A null pointer lets callers that need only the text skip the flag.
    if (commandsAllowed)
        *commandsAllowed = allowed;
    return QStringLiteral("<p><u>Состояние модуля:</u><br/>") + lines + QStringLiteral("</p>");
}

QString moduleFaultsHtml(const LineModuleRecord &module)
{
    const quint8 b0 = module.status0;
    const quint8 b2 = module.status2;
    QString lines;
    switch (module.deviceType) {
    case 2:
        // Each type has its own bit in status byte 0 that says faults are reported; without it the
        // whole block is left out.
        if (!(b0 & 0x04))
            return QString();
        lines = bitLines(b2, {{0x08, "неисправность, выявленная<br/>программой"},
                              {0x04, "не норма питания"},
                              {0x01, "ошибка приема данных"}});
        break;
    case 3:
    case 4:
        if (!(b0 & 0x20))
            return QString();
        lines = bitLines(b2, {{0x20, "неисправность, выявленная<br/>программой"},
                              {0x04, "ИК-канал неисправен"},
                              {0x08, "виброканал неисправен"},
                              {0x10, "не норма питания"},
                              {0x01, "ошибка приема данных"}});
        break;
    case 5:
        // Type 5 reports faults when any one of three status byte 0 bits is set.
        if (!(b0 & (0x04 | 0x08 | 0x20)))
            return QString();
        lines = bitLines(b2, {{0x01, "не норма питания"},
                              {0x02, "не норма источника"},
                              {0x04, "два источника"},
                              {0x08, "не норма на выходе"},
                              {0x10, "ошибка в загрузчике"},
                              {0x20, "ошибка в настройках"},
                              {0x40, "ошибка в серийном номере"},
                              {0x80, "ошибка в программе"}});
        break;
    default:
        return QString();
    }
    // A fault without a fault bit: the heading alone would look like a list cut off.
    if (lines.isEmpty())
        lines = plainLine(QStringLiteral("модуль не сообщил подробностей"));
    return QStringLiteral("<p><u>Ошибки модуля:</u><br/>") + lines + QStringLiteral("</p>");
}
