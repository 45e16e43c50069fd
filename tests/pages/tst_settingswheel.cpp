// The mouse wheel over the settings forms: over a spin box or combo box that
// the user has not put the focus in, a turn scrolls the form and changes
// nothing; in the editor that has the focus it steps the value.

#include "configuredclient.h"
#include "controllerconfigform.h"
#include "interactionform.h"
#include "iomodulesconfigform.h"
#include "pagetestsupport.h"
#include "relaymoduleform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// What the editor shows: a spin box's value, a combo box's item.
int valueOf(const QWidget *editor)
{
    if (const auto *spin = qobject_cast<const QSpinBox *>(editor))
        return spin->value();
    return static_cast<const QComboBox *>(editor)->currentIndex();
}

// The way the editor can step from where it is: up to a larger number or
// to the item above.
bool stepsUp(const QWidget *editor)
{
    if (const auto *spin = qobject_cast<const QSpinBox *>(editor))
        return spin->value() < spin->maximum();
    return static_cast<const QComboBox *>(editor)->currentIndex() > 0;
}

QScrollArea *scrollAreaOf(QWidget *widget)
{
    for (QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(p))
            return area;
    }
    return nullptr;
}

} // namespace

class TestSettingsWheel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wheelNeedsFocus_data();
    void wheelNeedsFocus();

private:
    QWidget *openForm(const QString &form);

    QTemporaryDir m_dir;
    std::unique_ptr<WindowTest::ConfiguredClient> m_config;
    std::unique_ptr<QWidget> m_form;
};

void TestSettingsWheel::initTestCase()
{
    ClientTest::setUpQuietEnvironment(m_dir, this);
}

void TestSettingsWheel::init()
{
    m_config = std::make_unique<WindowTest::ConfiguredClient>();
    QVERIFY(m_config->start());
    QVERIFY(!m_config->client.isModified());
}

void TestSettingsWheel::cleanup()
{
    m_form.reset();
    m_config.reset();
}

QWidget *TestSettingsWheel::openForm(const QString &form)
{
    if (form == QLatin1String("controller")) {
        m_form = std::make_unique<ControllerConfigForm>();
        // Low enough that the settings scroll.
        m_form->resize(700, 260);
    } else if (form == QLatin1String("input/output")) {
        m_form = std::make_unique<IoModulesConfigForm>();
    } else if (form == QLatin1String("interaction editor")) {
        m_form = std::make_unique<InteractionForm>(nullptr, Qt::Dialog);
    } else {
        m_form = std::make_unique<RelayModuleForm>(nullptr, Qt::Dialog);
    }
    m_form->show();
    QApplication::setActiveWindow(m_form.get());
    if (!QTest::qWaitForWindowActive(m_form.get()))
        return nullptr;
    if (form == QLatin1String("input/output")) {
        // The group panel for the first module.
        auto *table = m_form->findChild<QTableView *>(QStringLiteral("tableView"));
        PageTest::clickCell(table, 0);
        m_form->findChild<QPushButton *>(QStringLiteral("btnGroupTuning"))->click();
    }
    return m_form.get();
}

void TestSettingsWheel::wheelNeedsFocus_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("enabler");   // the check box that enables the editor, if any

    QTest::newRow("controller page, spin box") << "controller" << "edtLineAddr" << "";
    QTest::newRow("controller page, combo box") << "controller" << "cbLineMode" << "";
    QTest::newRow("group panel, combo box") << "input/output" << "cbLoop1" << "ckLoop1";
    QTest::newRow("group panel, spin box") << "input/output" << "edtTime" << "ckTime";
    QTest::newRow("interaction editor, combo box") << "interaction editor" << "cbDestAddr" << "";
    QTest::newRow("relay module editor, spin box") << "relay module editor" << "edtLineAddr" << "";
}

void TestSettingsWheel::wheelNeedsFocus()
{
    QFETCH(QString, form);
    QFETCH(QString, editor);
    QFETCH(QString, enabler);

    QWidget *window = openForm(form);
    QVERIFY(window);
    if (!enabler.isEmpty())
        QTest::mouseClick(window->findChild<QCheckBox *>(enabler), Qt::LeftButton);
    auto *edit = window->findChild<QWidget *>(editor);
    QVERIFY(edit);
    QVERIFY(edit->isEnabled());
    edit->clearFocus();
    QScrollArea *area = scrollAreaOf(edit);
    QScrollBar *bar = area ? area->verticalScrollBar() : nullptr;
    if (form == QLatin1String("controller"))
        QVERIFY2(bar && bar->maximum() > 0, "the settings do not scroll");
    if (area)
        area->ensureWidgetVisible(edit);

    // Without the focus: the form scrolls, the editor keeps its value and
    // does not take the focus.
    const int before = valueOf(edit);
    const int scrolled = bar ? bar->value() : 0;
    PageTest::turnWheel(edit, bar ? bar->value() == bar->maximum() : stepsUp(edit));
    QCOMPARE(valueOf(edit), before);
    QVERIFY(!edit->hasFocus());
    QVERIFY(!m_config->client.isModified());
    if (bar)
        QVERIFY(bar->value() != scrolled);

    // With the focus put in it (as Tab does), the wheel steps it.
    if (area)
        area->ensureWidgetVisible(edit);
    edit->setFocus(Qt::TabFocusReason);
    QVERIFY(edit->hasFocus());
    PageTest::turnWheel(edit, stepsUp(edit));
    QVERIFY(valueOf(edit) != before);
    // The controller page writes each change at once.
    QCOMPARE(m_config->client.isModified(), form == QLatin1String("controller"));
}

QTEST_MAIN(TestSettingsWheel)
#include "tst_settingswheel.moc"
