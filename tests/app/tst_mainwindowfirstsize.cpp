// The main window's first size on a screen with room for it: the controller
// page, shown first, is whole on both its tabs, without scroll bars. The
// offscreen platform's 800 x 600 pixels at half scale make a screen of
// 1600 x 1200.

#include "appglobals.h"
#include "lantrelprotocol.h"
#include "mainform.h"
#include "taskmanager.h"

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>

#include <memory>

class TestMainWindowFirstSize : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controllerPageWhole_data();
    void controllerPageWhole();
};

// The check needs an available screen of at least 1600 x 1000. On a smaller screen the window's
// first size could be cut down by the screen itself, and scroll bars would then say nothing about
// the page.
void TestMainWindowFirstSize::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    LantrelProtocol::registerMetaTypes();
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    QVERIFY2(screen.width() >= 1600 && screen.height() >= 1000,
             qPrintable(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height())));
}

void TestMainWindowFirstSize::controllerPageWhole_data()
{
    QTest::addColumn<int>("points");
    QTest::newRow("desktop font") << 9;
    QTest::newRow("large font") << 12;
}

// The application font is set to the row's point size and restored by the scope guard on any
// return, including a failed check. A local TaskManager serves as appTaskManager for the form and
// is cleared again on exit. The saved "MainForm" settings are removed so the window takes its
// first size, not a remembered one.
void TestMainWindowFirstSize::controllerPageWhole()
{
    QFETCH(int, points);
    const QFont font = QApplication::font();
    const auto restoreFont = qScopeGuard([font] { QApplication::setFont(font); });
    QApplication::setFont(QFont(font.family(), points));
    TaskManager manager;
    appTaskManager = &manager;
    const auto forget = qScopeGuard([] { appTaskManager = nullptr; });
    appSettings->remove(QStringLiteral("MainForm"));

    MainForm form;
    // This keeps a shutdown emitted by this form from reaching the task manager's stopApp.
    QObject::disconnect(&form, &MainForm::shutdown, appTaskManager, &TaskManager::stopApp);
    // The size is read before show() and only reported in the failure message.
    const QSize first = form.size();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWidget *page = form.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget();
    auto *tabs = page->findChild<QTabWidget *>();
    QVERIFY(tabs);
    QStringList scrolled;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        // Each tab is enabled and made current, and events are processed so its layout settles
        // before the sizes are read.
        tabs->setTabEnabled(tab, true);
        tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        for (QScrollArea *area : tabs->currentWidget()->findChildren<QScrollArea *>()) {
            const QWidget *content = area->widget();
            // A scroll area counts as scrolled when its content is wider or taller than its
            // viewport. For example, content 700 x 500 in a 680 x 500 viewport is listed as "name:
            // 700x500 in 680x500".
            if (content->width() > area->viewport()->width() || content->height() > area->viewport()->height())
                scrolled << QStringLiteral("%1: %2x%3 in %4x%5").arg(area->objectName()).arg(content->width())
                                .arg(content->height()).arg(area->viewport()->width())
                                .arg(area->viewport()->height());
        }
    }
    QVERIFY2(scrolled.isEmpty(), qPrintable(QStringLiteral("first size %1x%2: ").arg(first.width())
                                                .arg(first.height())
                                            + scrolled.join(QStringLiteral("; "))));
}

int main(int argc, char *argv[])
{
    // The scale factor is set in the environment before the QApplication is built. AA_Use96Dpi
    // fixes the logical DPI so that the 9 and 12 point rows give the same pixel sizes on any
    // machine.
    qputenv("QT_SCALE_FACTOR", "0.5");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestMainWindowFirstSize test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindowfirstsize.moc"
