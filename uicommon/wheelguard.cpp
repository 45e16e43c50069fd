#include "wheelguard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

const char ProtectedProperty[] = "wheelGuarded";

bool isEditor(const QObject *object)
{
    return qobject_cast<const QAbstractSpinBox *>(object) || qobject_cast<const QComboBox *>(object);
}

// Up through the windows a form opens, which have the form as parent.
bool isProtected(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget->property(ProtectedProperty).toBool())
            return true;
    }
    return false;
}

// The editor that `widget` is, or is part of (the text field of a spin box);
// the open list of a combo box is a window of its own and stays out.
QWidget *editorOf(QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (isEditor(widget))
            return widget;
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

bool hasFocusIn(const QWidget *editor)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == editor || editor->isAncestorOf(focus));
}

// Qt gives the focus to a widget of this policy on a wheel turn, before any
// filter sees the turn: the editor would take it as asked for.
void dropWheelFocus(QWidget *editor)
{
    if (editor->focusPolicy() == Qt::WheelFocus)
        editor->setFocusPolicy(Qt::StrongFocus);
}

class Guard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Polish:
            // Editors made after the form: cell editors, windows it opens.
            if (isEditor(widget) && isProtected(widget))
                dropWheelFocus(widget);
            return false;
        case QEvent::Wheel: {
            QWidget *editor = editorOf(widget);
            if (!editor || hasFocusIn(editor) || !isProtected(editor))
                return false;
            // Left unaccepted, the turn goes on to the parents: the scroll
            // area or table around the editor scrolls.
            event->ignore();
            return true;
        }
        default:
            return false;
        }
    }
};

QPointer<Guard> guard;

} // namespace

namespace WheelGuard {

void protect(QWidget *root)
{
    if (!guard) {
        guard = new Guard(qApp);
        qApp->installEventFilter(guard);
    }
    root->setProperty(ProtectedProperty, true);
    if (isEditor(root))
        dropWheelFocus(root);
    for (QWidget *child : root->findChildren<QWidget *>()) {
        if (isEditor(child))
            dropWheelFocus(child);
    }
}

} // namespace WheelGuard
