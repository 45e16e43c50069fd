// Status-bar indicators: controller faults, line state, line on/off menu.

#include "controllererrorswidget.h"
#include "lantrelclient.h"
#include "lantrelprotocol.h"
#include "linestatuswidget.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace LantrelProtocol;

namespace {

// The labels in layout order: the controller widget has one, the line
// widget fault picture, text, state picture.
QList<QLabel *> labels(QWidget *w)
{
    // Only QLabel items are collected, so other layout items are skipped and the indices count
    // labels alone.
    QList<QLabel *> result;
    for (int i = 0; i < w->layout()->count(); ++i)
        if (auto *l = qobject_cast<QLabel *>(w->layout()->itemAt(i)->widget()))
            result << l;
    return result;
}

// Equal cache keys mean the label holds the very pixmap from cachedPixmap's cache, not a
// separately loaded copy of the same image. An empty path asks for no picture at all.
bool shows(QLabel *label, const QString &path)
{
    const QPixmap pm = label->pixmap(Qt::ReturnByValue);
    if (path.isEmpty())
        return pm.isNull();
    return !pm.isNull() && pm.cacheKey() == cachedPixmap(path).cacheKey();
}

// Each value is cut to 8 bits by quint8; the values the cases use, such as 0xFE and 200, fit
// unchanged.
Status_Line_t lineStatus(int flags, int state, int faults)
{
    Status_Line_t s;
    s.Flags = quint8(flags);
    s.State = quint8(state);
    s.Faults = quint8(faults);
    return s;
}

// Opens the context menu as a right-click would and returns the texts of
// its actions (empty when no menu opened); triggers the first action when
// asked to, otherwise closes the menu.
QStringList openMenu(LineStatusWidget &w, bool trigger)
{
    QStringList texts;
    bool seen = false;
    // The lambda runs at the next event processing. That happens either inside the open menu's own
    // loop or in the processEvents below; in the second case no popup is active and seen stays
    // false.
    QTimer::singleShot(0, [&]() {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        seen = true;
        for (QAction *a : menu->actions())
            texts << a->text();
        // The action is triggered before close so the widget's handler runs while the menu still
        // exists.
        if (trigger && !menu->actions().isEmpty())
            menu->actions().first()->trigger();
        menu->close();
    });
    emit w.customContextMenuRequested(QPoint(2, 2));
    // No menu: the timer must not fire into a later case.
    QCoreApplication::processEvents();
    return seen ? texts : QStringList();
}

} // namespace

class TestStatusWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controllerFaults_data();
    void controllerFaults();
    void lineState_data();
    void lineState();
    void lineFaultsComeAndGo();
    void lineMenu_data();
    void lineMenu();
};

void TestStatusWidgets::initTestCase()
{
    // The cases compare exact Russian texts, so the default locale is fixed rather than left to
    // the machine.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    LantrelProtocol::registerMetaTypes();
    // A missing resource would make every positive shows() check fail with no hint why; this names
    // the image at once.
    for (const char *path : {":/images/exclamation.png", ":/images/warning.png", ":/images/line_standby.png",
                             ":/images/line_normal.png", ":/images/line_unknown.png"})
        QVERIFY2(!cachedPixmap(QString::fromLatin1(path)).isNull(), path);
}

void TestStatusWidgets::controllerFaults_data()
{
    QTest::addColumn<int>("status1");
    QTest::addColumn<int>("status2");
    QTest::addColumn<QStringList>("faultTexts");

    QTest::newRow("none") << 0x00 << 0x00 << QStringList();
    // Rows with an empty list expect no picture and no tool tip. Here the low four bits of the
    // first byte are all set and still count as no fault.
    QTest::newRow("byte 1 low bits are no faults") << 0x0F << 0x00 << QStringList();
    QTest::newRow("tamper and remote control") << 0xC9 << 0x00 << QStringList();
    QTest::newRow("serial errors") << 0x10 << 0x00 << QStringList{QStringLiteral("ошибки в серийном номере")};
    QTest::newRow("sensor configuration")
        << 0x20 << 0x00 << QStringList{QStringLiteral("конфигурация датчиков не соответствует хранимой")};
    QTest::newRow("battery and program")
        << 0x00 << 0x84
        << QStringList{QStringLiteral("не норма батареи"), QStringLiteral("ошибка контроля целостности программы")};
}

void TestStatusWidgets::controllerFaults()
{
    QFETCH(int, status1);
    QFETCH(int, status2);
    QFETCH(QStringList, faultTexts);

    // Before any status the label has no picture and the widget no tool tip, yet the label already
    // has its 18 by 18 size.
    ControllerErrorsWidget w;
    QLabel *picture = labels(&w).value(0);
    QVERIFY(picture);
    QVERIFY(shows(picture, QString()));
    QVERIFY(w.toolTip().isEmpty());
    QCOMPARE(picture->size(), QSize(18, 18));

    Status_Device_t stat;
    stat.Status1 = quint8(status1);
    stat.Status2 = quint8(status2);
    w.updateControllerStatus(stat);

    if (faultTexts.isEmpty()) {
        QVERIFY(shows(picture, QString()));
        QVERIFY(w.toolTip().isEmpty());
    } else {
        QVERIFY(shows(picture, QStringLiteral(":/images/exclamation.png")));
        QVERIFY(w.toolTip().startsWith(QStringLiteral("<p>Ошибки ЦУ-Л:<br/>")));
        QVERIFY(w.toolTip().endsWith(QStringLiteral("</p>")));
        // Each fault is one bullet entity; for instance 0x84 in the second byte gives two bullets,
        // one per text of that row.
        QCOMPARE(w.toolTip().count(QStringLiteral("&#9679;")), faultTexts.size());
        for (const QString &t : faultTexts)
            QVERIFY2(w.toolTip().contains(t), qPrintable(w.toolTip()));
    }

    // A status no longer given shows no faults as present, and says so.
    w.statusUnknown();
    QVERIFY(shows(picture, QString()));
    // The unknown state sets its own tool tip text rather than an empty one.
    QCOMPARE(w.toolTip(), QStringLiteral("<p>Ошибки ЦУ-Л неизвестны: ЦУ-Л не сообщает своё состояние</p>"));
    // After the unknown state, the same status brings the picture back exactly when it holds
    // faults.
    w.updateControllerStatus(stat);
    QCOMPARE(shows(picture, QStringLiteral(":/images/exclamation.png")), !faultTexts.isEmpty());

    // A later status without faults clears the indicator again.
    w.updateControllerStatus(Status_Device_t());
    QVERIFY(shows(picture, QString()));
    QVERIFY(w.toolTip().isEmpty());
}

void TestStatusWidgets::lineState_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("toolTip");

    QTest::newRow("inactive") << 0 << int(LN_NON) << ":/images/line_standby.png" << "<p>Линия не активна</p>";
    QTest::newRow("voltage") << 0 << int(LN_POW) << ":/images/line_pause.png" << "<p>Напряжение подано</p>";
    QTest::newRow("on, checking") << 0 << int(LN_ONN) << ":/images/line_not_ready.png"
                                  << "<p>Линия включена, проверка модулей</p>";
    QTest::newRow("on, polling") << 1 << int(LN_ONN) << ":/images/line_normal.png"
                                 << "<p>Линия включена, опрос модулей</p>";
    // 0xFE sets every flag bit but the lowest and still gives the checking state; only the lowest
    // bit, as in the row before, selects polling.
    QTest::newRow("on, other flag bits") << 0xFE << int(LN_ONN) << ":/images/line_not_ready.png"
                                         << "<p>Линия включена, проверка модулей</p>";
    QTest::newRow("off") << 1 << int(LN_OFF) << ":/images/line_stop.png" << "<p>Линия отключена</p>";
    QTest::newRow("command off") << 0 << int(CMD_OFF) << ":/images/line_stop.png" << "<p>Линия отключена командой</p>";
    const QString unknown = QStringLiteral("<p>Состояние линии неизвестно</p>");
    QTest::newRow("no status from the controller")
        << 0 << int(LantrelClient::UnknownLineState) << ":/images/line_unknown.png" << unknown;
    // 200 is a state with no name in the protocol; it gets the same picture and text as
    // UnknownLineState.
    QTest::newRow("a state with no name") << 0 << 200 << ":/images/line_unknown.png" << unknown;
}

void TestStatusWidgets::lineState()
{
    QFETCH(int, flags);
    QFETCH(int, state);
    QFETCH(QString, picture);
    QFETCH(QString, toolTip);

    LineStatusWidget w;
    const QList<QLabel *> l = labels(&w);
    // Layout order is fault picture, text, state picture; the indices below rely on it.
    QCOMPARE(l.size(), 3);
    QCOMPARE(l.at(1)->text(), QStringLiteral("Линия связи:"));
    QVERIFY(shows(l.at(2), QStringLiteral(":/images/line_standby.png")));
    QVERIFY(shows(l.at(0), QString()));
    // Before the first status the tool tip is plain text, not a paragraph like the later ones.
    QCOMPARE(w.toolTip(), QStringLiteral("Неизвестное состояние"));

    w.updateLineStatus(lineStatus(flags, state, 0));
    QVERIFY(shows(l.at(2), picture));
    QCOMPARE(w.toolTip(), toolTip);
    QVERIFY(shows(l.at(0), QString()));
    // With no faults the fault picture is also hidden, not just left empty.
    QVERIFY(l.at(0)->isHidden());
}

void TestStatusWidgets::lineFaultsComeAndGo()
{
    LineStatusWidget w;
    // The widget is shown so the layout places its labels; the x() comparison needs real
    // positions.
    w.show();
    const QList<QLabel *> l = labels(&w);

    // Faults 0x11 give two red lines in the fault paragraph, which follows the state paragraph.
    w.updateLineStatus(lineStatus(1, LN_ONN, 0x11));
    QVERIFY(shows(l.at(0), QStringLiteral(":/images/warning.png")));
    QVERIFY(!l.at(0)->isHidden());
    QVERIFY(l.at(0)->x() < l.at(1)->x());
    QCOMPARE(w.toolTip(),
             QStringLiteral("<p>Линия включена, опрос модулей</p><p>Ошибки работы линии:<br/>"
                            "&nbsp;&#9679; <span style=\"color:red\">обрыв на линии</span><br/>"
                            "&nbsp;&#9679; <span style=\"color:red\">утечка на линии</span><br/></p>"));

    // Faults follow the paragraph of a state with no name too.
    w.updateLineStatus(lineStatus(0, 200, 0x40));
    QVERIFY(shows(l.at(2), QStringLiteral(":/images/line_unknown.png")));
    QVERIFY(w.toolTip().contains(QStringLiteral("</p><p>Ошибки работы линии:<br/>")));

    // Faults falling back to 0 hide the picture again and drop the fault paragraph.
    w.updateLineStatus(lineStatus(1, LN_ONN, 0));
    QVERIFY(shows(l.at(0), QString()));
    QVERIFY(l.at(0)->isHidden());
    QCOMPARE(w.toolTip(), QStringLiteral("<p>Линия включена, опрос модулей</p>"));
}

void TestStatusWidgets::lineMenu_data()
{
    QTest::addColumn<bool>("haveStatus");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("faults");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("menuText");

    // menuText is the one action the menu should hold; an empty value means no menu opens at all.
    QTest::newRow("before any status") << false << 0 << 0 << false << "Включение линии";
    QTest::newRow("on") << true << int(LN_ONN) << 0 << false << "Отключение линии";
    QTest::newRow("on with faults") << true << int(LN_ONN) << 0x01 << false << "Отключение линии";
    QTest::newRow("off") << true << int(LN_OFF) << 0 << false << "Включение линии";
    QTest::newRow("inactive") << true << int(LN_NON) << 0x01 << false << "Включение линии";
    QTest::newRow("command off") << true << int(CMD_OFF) << 0 << false << "Включение линии";
    QTest::newRow("voltage applied") << true << int(LN_POW) << 0 << false << QString();
    // Off with faults gives no menu, while inactive with faults in the row above still offers
    // switching on.
    QTest::newRow("off with faults") << true << int(LN_OFF) << 0x20 << false << QString();
    QTest::newRow("on while busy") << true << int(LN_ONN) << 0 << true << QString();
    // The command toggles a line whose state is not known.
    QTest::newRow("state unknown") << true << int(LantrelClient::UnknownLineState) << 0 << false << QString();
}

void TestStatusWidgets::lineMenu()
{
    QFETCH(bool, haveStatus);
    QFETCH(int, state);
    QFETCH(int, faults);
    QFETCH(bool, busy);
    QFETCH(QString, menuText);

    LineStatusWidget w;
    w.show();
    QSignalSpy switched(&w, &LineStatusWidget::switchLineState);
    if (haveStatus)
        w.updateLineStatus(lineStatus(1, state, faults));
    // Applied after the status so both take part in whether the menu opens.
    w.disableActions(busy);

    if (menuText.isEmpty()) {
        // Opened with trigger set, so a menu that wrongly appeared would fire its action and the
        // spy count would show it.
        QCOMPARE(openMenu(w, true), QStringList());
        QCOMPARE(switched.count(), 0);
        return;
    }
    QCOMPARE(openMenu(w, false), QStringList{menuText});
    QCOMPARE(switched.count(), 0);
    // Only triggering the action emits switchLineState, exactly once.
    QCOMPARE(openMenu(w, true), QStringList{menuText});
    QCOMPARE(switched.count(), 1);

    // The end of the task makes the menu available again, and back.
    w.disableActions(true);
    // While actions are disabled no menu opens, so the trigger request emits nothing.
    QCOMPARE(openMenu(w, true), QStringList());
    w.disableActions(false);
    QCOMPARE(openMenu(w, false), QStringList{menuText});
    // Reopening without triggering leaves the count at the one emission from before.
    QCOMPARE(switched.count(), 1);
}

QTEST_MAIN(TestStatusWidgets)
#include "tst_statuswidgets.moc"
