/*
 * Shows the state of the controller's line in the status bar: a fault icon, a caption and a state
 * icon, with the state and any faults spelled out in the tooltip. updateLineStatus keeps the last
 * state and whether faults were reported. showCustomContextMenu reads both, together with the flag
 * disableActions sets, to decide whether to offer the command that toggles the line, and passes a
 * chosen command on as switchLineState. Until the first status arrives the widget shows the
 * standby picture and an unknown-state tooltip.
 */
#include "linestatuswidget.h"

#include "controllererrorswidget.h"
#include "texthelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

LineStatusWidget::LineStatusWidget(QWidget *parent, Qt::WindowFlags f)
    : QWidget(parent, f)
{
    const QPixmap standby = cachedPixmap(QStringLiteral(":/images/line_standby.png"));
    // The standby picture sets the size of every icon label; if it fails to load, 16×16 is used
    // instead.
    const QSize size = standby.isNull() ? QSize(16, 16) : standby.size();

    auto *textLabel = new QLabel(QStringLiteral("Линия связи:"), this);
    textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    textLabel->setFixedHeight(size.height() + 2);

    stateLabel = new QLabel(this);
    // Both icon labels get the same fixed size with 1 px of room on each side, so swapping
    // pictures never shifts the caption.
    stateLabel->setFixedSize(size + QSize(2, 2));
    stateLabel->setPixmap(standby);
    stateLabel->setAlignment(Qt::AlignCenter);

    faultLabel = new QLabel(this);
    faultLabel->setFixedSize(size + QSize(2, 2));
    faultLabel->setAlignment(Qt::AlignCenter);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    layout->addWidget(faultLabel);
    layout->addWidget(textLabel);
    layout->addWidget(stateLabel);

    setToolTip(QStringLiteral("Неизвестное состояние"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &LineStatusWidget::showCustomContextMenu);
}

void LineStatusWidget::updateLineStatus(LantrelProtocol::Status_Line_t status)
{
    // Both are kept for the context menu, and any nonzero Faults value counts as faults present.
    faultsPresent = status.Faults != 0;
    lineState = status.State;

    QString picture;
    QString tip;
    switch (lineState) {
    case LantrelProtocol::LN_NON:
        picture = QStringLiteral(":/images/line_standby.png");
        tip = QStringLiteral("<p>Линия не активна</p>");
        break;
    case LantrelProtocol::LN_POW:
        picture = QStringLiteral(":/images/line_pause.png");
        tip = QStringLiteral("<p>Напряжение подано</p>");
        break;
    case LantrelProtocol::LN_ONN:
        // With bit 0 of Flags set, the line is shown as polling its modules; otherwise it is shown
        // as still checking them.
        if (status.Flags & 0x01) {
            picture = QStringLiteral(":/images/line_normal.png");
            tip = QStringLiteral("<p>Линия включена, опрос модулей</p>");
        } else {
            picture = QStringLiteral(":/images/line_not_ready.png");
            tip = QStringLiteral("<p>Линия включена, проверка модулей</p>");
        }
        break;
    case LantrelProtocol::LN_OFF:
        picture = QStringLiteral(":/images/line_stop.png");
        tip = QStringLiteral("<p>Линия отключена</p>");
        break;
    case LantrelProtocol::CMD_OFF:
        // A stop of the line polling (a firmware update's) leaves this: it
        // must not read as no state at all.
        picture = QStringLiteral(":/images/line_stop.png");
        tip = QStringLiteral("<p>Линия отключена командой</p>");
        break;
    default:
        // No status from the controller, or a state it has no name for.
        picture = QStringLiteral(":/images/line_unknown.png");
        tip = QStringLiteral("<p>Состояние линии неизвестно</p>");
        break;
    }

    if (picture.isEmpty())
        stateLabel->clear();
    else
        stateLabel->setPixmap(cachedPixmap(picture));

    // The fault list, as HTML, follows the state paragraph in the same tooltip.
    if (faultsPresent)
        tip += QStringLiteral("<p>Ошибки работы линии:<br/>") + lineFaultsToHtml(status) + QStringLiteral("</p>");
    setToolTip(tip);

    if (faultsPresent) {
        faultLabel->setPixmap(cachedPixmap(QStringLiteral(":/images/warning.png")));
        // Shown only when hidden, so repeated fault statuses just refresh the picture.
        if (faultLabel->isHidden())
            faultLabel->show();
    } else {
        faultLabel->clear();
        faultLabel->hide();
    }
}

void LineStatusWidget::disableActions(bool yes)
{
    // Set from the main window's busy signal, so the menu stays closed while a client task runs.
    actionsEnabled = !yes;
}

void LineStatusWidget::showCustomContextMenu(QPoint pos)
{
    // The command toggles the line: while its state is not known, neither
    // is what the command would do.
    if (!actionsEnabled || lineState == LantrelProtocol::LN_POW
        || (lineState == LantrelProtocol::LN_OFF && faultsPresent) || lineState > LantrelProtocol::CMD_OFF)
        return;

    QMenu menu;
    // Only a line that is on is offered the off command; every other state that passes the check
    // above is offered the on command.
    QAction *action = menu.addAction(lineState == LantrelProtocol::LN_ONN ? QStringLiteral("Отключение линии")
                                                                          : QStringLiteral("Включение линии"));
    connect(action, &QAction::triggered, this, &LineStatusWidget::switchLineState);
    menu.exec(mapToGlobal(pos));
}
