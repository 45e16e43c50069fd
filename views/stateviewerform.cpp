/*
 * Shows the line controller's state and sends commands to the modules on its line. The client's
 * controller, power and line status signals fill the controller column. The line-modules model
 * fills the address grid, one cell per address. Choosing a cell fills the module column and picks
 * the command page. The command buttons first go through resolveTarget and then call the client.
 * The connection, line, module and target-mode state shared by these handlers meets in
 * updateActions, which passes it to commandPanelEnables and applies the result to the panel. The
 * constructor fills the grid and follows the link before it measures the window, and it restores
 * the saved geometry last.
 */
#include "stateviewerform.h"
#include "ui_stateviewerform.h"

#include <QCloseEvent>
#include <QLocale>
#include <QScrollBar>
#include <QSettings>

#include "appcontext.h"
#include "appglobals.h"
#include "clientlinestate.h"
#include "commandpanelrules.h"
#include "controllerconfigmodel.h"
#include "devicetables.h"
#include "flagsviewerwidget.h"
#include "lantrelclient.h"
#include "linemodulesmodel.h"
#include "modulestatetext.h"
#include "texthelpers.h"
#include "uiseams.h"
#include "windowfit.h"

using namespace LantrelProtocol;

namespace {

// The window geometry is kept under this group and key, stored through readHexSetting and
// writeHexSetting.
const QString SettingsGroup = QStringLiteral("StateViewer");
const QString GeometryKey = QStringLiteral("Geometry");

// Packs the four fields that the grid draws for one module. A record with deviceType 0 yields the
// cell of an empty address.
FlagsCell cellOf(const LineModuleRecord &m)
{
    return {m.deviceType, m.stateFlags, m.loop1Mode, m.loop2Mode};
}

// A list that may be empty takes no room while it is.
void showList(QLabel *label, const QString &html)
{
    label->setText(html);
    label->setVisible(!html.isEmpty());
}

QString milliamperes(quint16 value)
{
    // The value is shown as it arrives, with no scaling: 120 is shown as 120 followed by the unit.
    return QString::number(value) + QStringLiteral(" мА.");
}

QString volts(quint16 millivolts)
{
    // Converts millivolts to volts with one decimal in the current locale: 12400 is shown as 12.4,
    // or as 12,4 where the locale uses a decimal comma.
    return QLocale().toString(millivolts / 1000.0, 'f', 1) + QStringLiteral(" В.");
}

// fitToContents measures these exact texts, so changing any of them changes the width reserved for
// its label.
const QString RelayOnText = QStringLiteral("<p style=\"color:red;\">ВКЛ</p>");
const QString RelayOffText = QStringLiteral("<p>ВЫКЛ</p>");
const QString UnknownRelayText = QStringLiteral("<p>?</p>");
const QString UnknownValueText = QStringLiteral("?");
const QString NoModuleText = QStringLiteral("Нет");
const QString UnknownItem = QStringLiteral("&nbsp;&#9679; неизвестно<br/>");
const QString LineHeading = QStringLiteral("<p><u>Состояние линии:</u><br/>");

// Room for the widest of `texts`: a value label's designed width suits small
// fonts and short values only.
void reserveWidth(QLabel *label, const QStringList &texts)
{
    // Each candidate is set for a moment only to read its size hint, and then the shown text is
    // put back. The width never shrinks below the designed minimum: with a minimum of 40 and a
    // widest candidate of 55, the minimum becomes 55.
    const QString shown = label->text();
    int width = label->minimumWidth();
    for (const QString &text : texts) {
        label->setText(text);
        width = qMax(width, label->minimumSizeHint().width());
    }
    label->setText(shown);
    label->setMinimumWidth(width);
}

} // namespace

// Order matters here. The grid is filled before followLink, which sets online and replays the last
// statuses. The selection is made before fitToContents measures real content. The saved geometry
// is restored last.
StateViewerForm::StateViewerForm(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , ui(new Ui::StateViewerForm)
    , client(appClient())
    , modules(client->lineModulesModel())
{
    ui->setupUi(this);
    setUpCommandPanel();

    connect(client, &LantrelClient::controllerStatusChanged, this, &StateViewerForm::onControllerStatus);
    connect(client, &LantrelClient::powerStatusChanged, this, &StateViewerForm::onPowerStatus);
    connect(client, &LantrelClient::lineStatusChanged, this, &StateViewerForm::onLineStatus);
    connect(ui->wgtFlagsViewer, &FlagsViewerWidget::activeCellChanged, this, &StateViewerForm::onActiveCellChanged);
    // A second handler on the same signal scrolls the grid so that the newly active cell shows. It
    // centres on the cell and keeps margins of the cell's own width and height around it.
    connect(ui->wgtFlagsViewer, &FlagsViewerWidget::activeCellChanged, this, [this](int cell) {
        const QRectF r = ui->wgtFlagsViewer->cellRect(cell);
        ui->saFlagsViewer->ensureVisible(int(r.center().x()), int(r.center().y()), int(r.width()),
                                         int(r.height()));
    });
    // The same meaning of "connected" as the module-data window's tabs.
    auto *link = new ClientLineState(this);
    // Used as the slot for link changes and also called once below, so the panel starts in step
    // with the link before any signal arrives.
    const auto followLink = [this, link]() {
        if (link->isConnected())
            onDeviceConnected();
        else
            onDeviceDisconnected();
    };
    connect(link, &ClientLineState::connectionChanged, this, followLink);
    // onModulesChanged ignores changes whose roles neither redraw a cell nor move a module.
    connect(modules, &QAbstractItemModel::dataChanged, this, &StateViewerForm::onModulesChanged);
    // New module counts change how many modules a group may take.
    connect(client->controllerConfigModel(), &ControllerConfigModel::dataChanged, this,
            [this](const QVector<int> &roles) {
                // Only a full settings replacement changes the type counts. Reselecting the active
                // cell recomputes modulesLeft from the new counts through selectCommandPage.
                if (roles.contains(ControllerConfigModel::SettingsReplaced))
                    onActiveCellChanged(ui->wgtFlagsViewer->activeCell());
            });

    // Addresses are 1-based: cell 0 is address 1, so CellCount cells cover addresses 1 to
    // CellCount.
    for (int cell = 0; cell < FlagsViewerWidget::CellCount; ++cell)
        ui->wgtFlagsViewer->setCell(cell, cellOf(modules->moduleAt(quint16(cell + 1))));

    followLink();

    // Filling the module column and picking the page first lets the updateActions call inside
    // fitToContents see the real selection.
    onActiveCellChanged(ui->wgtFlagsViewer->activeCell());
    fitToContents();
    // When a geometry was saved, it overrides the fitted size; otherwise the fitted size stays.
    restoreGeometryFromSettings();
}

StateViewerForm::~StateViewerForm()
{
    delete ui;
}

void StateViewerForm::setUpCommandPanel()
{
    // These ids are what checkedId returns in onSelectorToggled, and they become targetMode.
    ui->buttonGroup->setId(ui->rbSingleModule, SelectedModule);
    ui->buttonGroup->setId(ui->rbGroupModule, ModuleGroup);
    ui->buttonGroup->setId(ui->rbAllModule, AllModules);
    connect(ui->buttonGroup, &QButtonGroup::idToggled, this, &StateViewerForm::onSelectorToggled);
    connect(ui->edtModuleCount, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &StateViewerForm::onModuleCountChanged);

    // The item data is the loop number sent by an I/O-module arm command, with 0 for the last
    // item. updateActions finds items by this data when a loop is forced.
    ui->cbLoop->addItem(QStringLiteral("1"), 1);
    ui->cbLoop->addItem(QStringLiteral("2"), 2);
    ui->cbLoop->addItem(QStringLiteral("Все"), 0);

    // The sensor page and the I/O page share each handler, and commandPage decides which device
    // type the command carries.
    for (QPushButton *arm : {ui->btnArmSensor, ui->btnArmIoModule})
        connect(arm, &QPushButton::clicked, this, [this]() { changeArmedState(true); });
    for (QPushButton *disarm : {ui->btnDisarmSensor, ui->btnDisarmIoModule})
        connect(disarm, &QPushButton::clicked, this, [this]() { changeArmedState(false); });
    for (QPushButton *on : {ui->btnRelayOn, ui->btnScpOn})
        connect(on, &QPushButton::clicked, this, [this]() { changeRelayState(true); });
    for (QPushButton *off : {ui->btnRelayOff, ui->btnScpOff})
        connect(off, &QPushButton::clicked, this, [this]() { changeRelayState(false); });
    for (QPushButton *disable : {ui->btnDisableSensor, ui->btnDisableIoModule})
        connect(disable, &QPushButton::clicked, this, &StateViewerForm::disableModule);
}

void StateViewerForm::fitToContents()
{
    // Style and fonts must be applied first, or every size hint below reflects default metrics.
    ensurePolished();
    reserveWidth(ui->lblRelay1, {RelayOnText, RelayOffText, UnknownRelayText});
    reserveWidth(ui->lblRelay2, {RelayOnText, RelayOffText, UnknownRelayText});
    // 0xFFFF is the largest quint16, so the widest voltage and current texts are reserved.
    reserveWidth(ui->lblVddLin, {volts(0xFFFF), UnknownValueText});
    for (QLabel *current : {ui->lblIddSens, ui->lblIddLin})
        reserveWidth(current, {milliamperes(0xFFFF), UnknownValueText});
    // The widest address is CellCount itself, since addresses run from 1 to CellCount.
    reserveWidth(ui->lblModAddr, {QString::number(FlagsViewerWidget::CellCount)});
    reserveWidth(ui->lblModType, deviceTypeNames.values() << NoModuleText);
    // The largest 32-bit value gives the serial-number text the most room.
    reserveWidth(ui->lblSerialNo, {serialNumberToString(0xFFFFFFFFu)});
    // Nor may the panel's designed width cut its captions.
    ui->gbControls->setMinimumWidth(qMax(ui->gbControls->minimumWidth(), ui->gbControls->minimumSizeHint().width()));

    // The module column is measured as a module shows it, with the widest
    // and tallest page of the panel (the stack holds room for every page).
    ui->frameModuleData->show();
    // updateActions may have hidden both widgets. They must be visible for their size hints to
    // count, and with -1 every page takes its height, so the stack's hint is that of its tallest
    // page.
    ui->gbControls->show();
    sizeCommandPages(-1);
    // Activating the layout brings the size hints read below up to date.
    layout()->activate();
    // A side column scrolls when the window is too short for it; its width
    // keeps room for the scroll bar, so that nothing is cut sideways then.
    for (QScrollArea *side : {ui->saController, ui->saModules}) {
        // Each side column's minimum is its content's preferred width plus the vertical scroll
        // bar's width.
        side->setMinimumWidth(qMax(side->minimumWidth(), side->widget()->sizeHint().width()
                                                             + side->verticalScrollBar()->sizeHint().width()));
    }
    // The designed size suits small fonts; with larger ones the window opens
    // as large as its columns and the whole grid need, within the screen.
    const QMargins margins = layout()->contentsMargins();
    // Sums the two side columns, the grid's preferred width, the two spacings between the three
    // columns and the left and right margins.
    const int width = ui->saController->minimumWidth() + ui->saModules->minimumWidth()
                      + ui->wgtFlagsViewer->sizeHint().width() + 2 * layout()->spacing() + margins.left()
                      + margins.right();
    // A few more lines of module state than the first selection shows.
    const int height = qMax(ui->saControllerContents->sizeHint().height(),
                            ui->saModulesContents->sizeHint().height() + 3 * fontMetrics().lineSpacing())
                       + margins.top() + margins.bottom();
    // Measuring is done, so the real visibility is restored and only the current page keeps its
    // height.
    updateActions();
    showCommandPage(ui->stackedWidget->currentIndex());
    // expandedTo keeps the current size in any dimension where it is already larger; the result is
    // then bounded by the screen.
    resize(WindowFit::boundedToScreen(this, size().expandedTo(QSize(width, height))));
}

void StateViewerForm::restoreGeometryFromSettings()
{
    // Syncing first lets this window see a geometry written to storage since the settings object
    // last read it.
    appSettings->sync();
    appSettings->beginGroup(SettingsGroup);
    const QByteArray geometry = readHexSetting(GeometryKey);
    appSettings->endGroup();
    // An empty value means nothing was saved, and the fitted size is kept.
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void StateViewerForm::closeEvent(QCloseEvent *event)
{
    // The geometry is saved on every close, and the close always proceeds.
    const QByteArray geometry = saveGeometry();
    if (!geometry.isEmpty()) {
        appSettings->beginGroup(SettingsGroup);
        writeHexSetting(GeometryKey, geometry);
        appSettings->endGroup();
    }
    event->accept();
}

// ---------------------------------------------------------------------------
// Controller panel

void StateViewerForm::onDeviceConnected()
{
    // online must be set before the replays below, because the relay texts and lineOn both depend
    // on it.
    online = true;
    ui->lblConnStatus->setText(QStringLiteral("<p><b>Подключен к ЦУ-Л</b></p>"));
    // Replays the client's last known statuses so that the labels do not wait for the next signal.
    onControllerStatus(client->lastControllerStatus());
    onPowerStatus(client->lastPowerStatus());
    onLineStatus(client->lastLineStatus());
    updateActions();
}

void StateViewerForm::onDeviceDisconnected()
{
    online = false;
    ui->lblConnStatus->setText(QStringLiteral("<p style=\"color:red\"><b>Нет связи с ЦУ-Л</b></p>"));
    // With online false, the relay labels read unknown whatever the status holds.
    onControllerStatus(Status_Device_t());
    showPowerUnknown();
    // With online false, this shows the line as unknown and hides the line faults.
    onLineStatus(Status_Line_t());
    updateActions();
}

void StateViewerForm::onControllerStatus(Status_Device_t stat)
{
    const auto relayText = [this](bool on) {
        if (!online)
            return UnknownRelayText;
        return on ? RelayOnText : RelayOffText;
    };
    ui->lblRelay1->setText(relayText(stat.Status3 & 0x01));
    ui->lblRelay2->setText(relayText(stat.Status3 & 0x02));

    // The fault list is shown when Status2 is nonzero or Status1 has either bit of 0x30. An empty
    // string hides the label through showList.
    const bool faults = stat.Status2 != 0 || (stat.Status1 & 0x30);
    showList(ui->lblControllerFaults, faults ? QStringLiteral("<p><u>Ошибки ЦУ-Л:</u><br/>")
                                                   + controllerFaultsToHtml(stat) + QStringLiteral("</p>")
                                             : QString());
}

void StateViewerForm::onPowerStatus(Feature_Device_t stat)
{
    ui->lblVddLin->setText(volts(stat.VddLin));
    ui->lblIddSens->setText(milliamperes(stat.IddSens));
    ui->lblIddLin->setText(milliamperes(stat.IddLin));
}

void StateViewerForm::onLineStatus(Status_Line_t status)
{
    // Set before any branch so every path updates it. The offline path returns without calling
    // updateActions; onDeviceDisconnected calls it afterwards.
    lineOn = online && status.State == LN_ONN;
    if (!online) {
        ui->lblLineStatus->setText(LineHeading + UnknownItem + QStringLiteral("</p>"));
        showList(ui->lblLineFaults, QString());
        return;
    }
    // The client's marker for a missing status marks every controller value as unknown, not only
    // the line.
    if (status.State == LantrelClient::UnknownLineState) {
        showStatusUnknown();
        updateActions();
        return;
    }
    ui->lblLineStatus->setText(LineHeading + lineStatusToHtml(status) + QStringLiteral("</p>"));
    showList(ui->lblLineFaults, status.Faults != 0 ? QStringLiteral("<p><u>Ошибки работы линии:</u><br/>")
                                                         + lineFaultsToHtml(status) + QStringLiteral("</p>")
                                                   : QString());
    // Line state feeds the panel's enables through lineOn.
    updateActions();
}

// The controller no longer gives its status: nothing shown from the last one
// stands. The next status shows it all again.
void StateViewerForm::showStatusUnknown()
{
    ui->lblLineStatus->setText(LineHeading + UnknownItem + QStringLiteral("</p>"));
    showList(ui->lblLineFaults, QStringLiteral("<p><u>Ошибки работы линии:</u><br/>") + UnknownItem
                                    + QStringLiteral("</p>"));
    ui->lblRelay1->setText(UnknownRelayText);
    ui->lblRelay2->setText(UnknownRelayText);
    showPowerUnknown();
    showList(ui->lblControllerFaults,
             QStringLiteral("<p><u>Ошибки ЦУ-Л:</u><br/>") + UnknownItem + QStringLiteral("</p>"));
}

// Without a status no voltage or current is known: none reads 0.
void StateViewerForm::showPowerUnknown()
{
    for (QLabel *value : {ui->lblVddLin, ui->lblIddSens, ui->lblIddLin})
        value->setText(UnknownValueText);
}

// ---------------------------------------------------------------------------
// Selected module

void StateViewerForm::onModulesChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                       const QVector<int> &roles)
{
    // The background role comes with every change of a module or its state,
    // the user role with a new position of a module in its table.
    const bool cellsChanged = roles.contains(Qt::BackgroundRole);
    // Changes in any other role leave both the grid and the module column as they are.
    if (!cellsChanged && !roles.contains(Qt::UserRole))
        return;
    const int first = topLeft.row();
    const int last = bottomRight.row();
    if (cellsChanged) {
        // Row r is cell r, which holds address r + 1.
        for (int row = first; row <= last; ++row)
            ui->wgtFlagsViewer->setCell(row, cellOf(modules->moduleAt(quint16(row + 1))));
    }
    const int active = ui->wgtFlagsViewer->activeCell();
    // The module column is refreshed only when the changed rows include the active one.
    if (active >= first && active <= last)
        onActiveCellChanged(active);
}

void StateViewerForm::onActiveCellChanged(int cell_idx)
{
    lineAddress = quint16(cell_idx + 1);
    const LineModuleRecord module = modules->moduleAt(lineAddress);
    ui->lblModAddr->setText(QString::number(lineAddress));
    // Cleared here because selectCommandPage refills it only for I/O modules; otherwise loops of
    // the last module would carry over.
    alarmLoops.clear();
    // deviceType 0 means there is no module at this address.
    modulePresent = module.deviceType != 0;
    targetType = module.deviceType;
    if (modulePresent) {
        ui->lblModType->setText(module.typeName);
        ui->lblSerialNo->setText(module.serialNumberText);
        showModuleState(module);
    } else {
        ui->lblModType->setText(NoModuleText);
        // When a module is present, moduleStateHtml sets commandsAllowed instead, through its
        // pointer.
        commandsAllowed = false;
    }
    selectCommandPage(module, cell_idx);
    // Rereads the checked target button and updates the panel, which also covers a switch to a
    // single module forced by selectCommandPage.
    onSelectorToggled();
}

void StateViewerForm::showModuleState(const LineModuleRecord &module)
{
    // moduleStateHtml writes commandsAllowed through the pointer while it builds the text.
    ui->lblStatusDetail->setText(moduleStateHtml(module, &commandsAllowed));
    showList(ui->lblFaultDetail, moduleFaultsHtml(module));
}

void StateViewerForm::selectCommandPage(const LineModuleRecord &module, int cell_idx)
{
    // A group cannot run past the last address: for cell 10 the count is at most CellCount - 10.
    ui->edtModuleCount->setMaximum(FlagsViewerWidget::CellCount - cell_idx);
    switch (module.deviceType) {
    case SECT_MVV:
        commandPage = IoModulePage;
        // A loop in mode 1 is added to alarmLoops, which commandPanelEnables receives.
        if (module.loop1Mode == 1)
            alarmLoops.insert(1);
        if (module.loop2Mode == 1)
            alarmLoops.insert(2);
        break;
    case SECT_ACCI:
    case SECT_ACC:
        commandPage = SensorPage;
        break;
    case SECT_MKZ:
        // One line-protection module at a time.
        commandPage = ScpModulePage;
        // Checking the button fires idToggled, so targetMode follows through onSelectorToggled.
        if (targetMode != SelectedModule)
            ui->rbSingleModule->setChecked(true);
        ui->edtModuleCount->setMaximum(1);
        break;
    default:
        // For any other type the position and count are cleared, and the shown page stays
        // unchanged.
        moduleNumber = 0;
        modulesLeft = 0;
        return;
    }
    // tableIndex is 0-based, while the number sent in commands is 1-based.
    moduleNumber = module.tableIndex + 1;
    modulesLeft = modulesLeftFrom(module);
    // The page is switched and resized only when it differs from the one already shown.
    if (ui->stackedWidget->currentIndex() != commandPage)
        showCommandPage(commandPage);
}

// The panel is as tall as the page it shows, not as the tallest page: a
// short page leaves no empty room that would make the column scroll.
void StateViewerForm::showCommandPage(int page)
{
    sizeCommandPages(page);
    ui->stackedWidget->setCurrentIndex(page);
}

void StateViewerForm::sizeCommandPages(int page)
{
    for (int i = 0; i < ui->stackedWidget->count(); ++i) {
        QWidget *w = ui->stackedWidget->widget(i);
        QSizePolicy policy = w->sizePolicy();
        // An Ignored vertical policy keeps a hidden page from adding to the stack's height.
        policy.setVerticalPolicy(page < 0 || i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        w->setSizePolicy(policy);
    }
}

int StateViewerForm::modulesLeftFrom(const LineModuleRecord &module) const
{
    // The type counts come from the controller's line configuration.
    const Konfig_Line_t &line = client->controllerConfigModel()->lineConfig;
    int count = 0;
    switch (module.deviceType) {
    case SECT_MVV:
        count = line.IoCount;
        break;
    case SECT_ACCI:
    case SECT_ACC:
        count = line.SensorCount;
        break;
    case SECT_MKZ:
        count = line.ScpCount;
        break;
    default:
        // Other types count 0, so none are left.
        break;
    }
    // Counts that lag behind the tables must not make room for more modules.
    return qMax(0, count - int(module.tableIndex));
}

// ---------------------------------------------------------------------------
// Command panel

void StateViewerForm::onSelectorToggled()
{
    // The result is -1 when no button is checked.
    targetMode = ui->buttonGroup->checkedId();
    updateActions();
}

void StateViewerForm::onModuleCountChanged(int)
{
    updateActions();
}

void StateViewerForm::disableFormActions(bool yes)
{
    // With yes true, every command is turned off through actionsEnabled, whatever the other state
    // holds.
    actionsEnabled = !yes;
    updateActions();
}

void StateViewerForm::updateActions()
{
    // All inputs are gathered into one struct. The enable rules live in commandPanelEnables, and
    // this method only applies its results.
    CommandPanelState state;
    state.modulePresent = modulePresent;
    state.online = online;
    state.lineOn = lineOn;
    state.actionsEnabled = actionsEnabled;
    state.commandsAllowed = commandsAllowed;
    state.page = commandPage;
    state.targetMode = targetMode;
    state.groupSize = ui->edtModuleCount->value();
    state.modulesLeft = modulesLeft;
    state.alarmLoops = alarmLoops;
    const CommandPanelEnables e = commandPanelEnables(state);

    ui->frameModuleData->setVisible(e.panelVisible);
    ui->gbControls->setVisible(e.panelVisible);
    ui->gbControls->setEnabled(e.panelEnabled);
    ui->edtModuleCount->setEnabled(e.groupSizeEnabled);
    ui->rbGroupModule->setEnabled(e.targetChoicesEnabled);
    ui->rbAllModule->setEnabled(e.targetChoicesEnabled);
    for (QPushButton *b : {ui->btnArmSensor, ui->btnDisarmSensor, ui->btnDisableSensor})
        b->setEnabled(e.sensorCommands);
    // A negative forcedLoop leaves the choice alone; otherwise the item whose data is 1, 2 or 0 is
    // selected.
    if (e.forcedLoop >= 0)
        ui->cbLoop->setCurrentIndex(ui->cbLoop->findData(e.forcedLoop));
    ui->cbLoop->setEnabled(e.loopChoiceEnabled);
    ui->btnArmIoModule->setEnabled(e.ioArming);
    ui->btnDisarmIoModule->setEnabled(e.ioArming);
    ui->btnRelayOn->setEnabled(e.ioRelay);
    ui->btnRelayOff->setEnabled(e.ioRelay);
    ui->btnDisableIoModule->setEnabled(e.ioDisable);
}

bool StateViewerForm::resolveTarget()
{
    // Looks the address up again at send time. If the module has gone or changed type since it was
    // selected, the user is warned, the cell and the module column are redrawn from the current
    // tables, and nothing is sent.
    const LineModuleRecord module = modules->moduleAt(lineAddress);
    if (module.deviceType == 0 || module.deviceType != targetType) {
        UiSeams::messageBox(this, QMessageBox::Warning, windowTitle(),
                            QStringLiteral("Модуль с адресом %1 отсутствует в конфигурации. "
                                           "Команда не отправлена.")
                                .arg(lineAddress));
        ui->wgtFlagsViewer->setCell(lineAddress - 1, cellOf(module));
        onActiveCellChanged(lineAddress - 1);
        return false;
    }
    // Refreshed because a reread table may hold the module at another position.
    moduleNumber = module.tableIndex + 1;
    modulesLeft = modulesLeftFrom(module);
    return true;
}

int StateViewerForm::groupSize() const
{
    // A group ends with the last module of its kind.
    return qMin(ui->edtModuleCount->value(), modulesLeft);
}

void StateViewerForm::changeArmedState(bool set_on)
{
    if (!resolveTarget())
        return;
    const quint16 first = quint16(moduleNumber);
    if (commandPage == SensorPage) {
        // Both sensor kinds are commanded as type 4.
        if (targetMode == AllModules)
            client->changeArmedState(SECT_ACC, 0, 0, set_on);
        else if (targetMode == SelectedModule)
            client->changeArmedState(SECT_ACC, first, 1, set_on);
        else if (groupSize() > 0)
            client->changeArmedState(SECT_ACC, first, quint16(groupSize()), set_on);
    } else if (commandPage == IoModulePage) {
        // On this page the third argument is the loop from cbLoop, not a count, and group mode
        // sends nothing.
        if (targetMode == AllModules)
            client->changeArmedState(SECT_MVV, 0, 0, set_on);
        else if (targetMode == SelectedModule)
            client->changeArmedState(SECT_MVV, first, quint16(ui->cbLoop->currentData().toUInt()), set_on);
    }
}

void StateViewerForm::changeRelayState(bool set_on)
{
    if (!resolveTarget())
        return;
    const quint16 first = quint16(moduleNumber);
    // A line-protection module is always commanded alone, with a count of 1.
    if (commandPage == ScpModulePage) {
        client->changeRelayState(SECT_MKZ, first, 1, set_on);
    } else if (commandPage == IoModulePage) {
        if (targetMode == SelectedModule)
            client->changeRelayState(SECT_MVV, first, 1, set_on);
        else if (targetMode == ModuleGroup && groupSize() > 0)
            client->changeRelayState(SECT_MVV, first, quint16(groupSize()), set_on);
    }
}

void StateViewerForm::disableModule()
{
    if (!resolveTarget())
        return;
    // Unlike the other commands, disabling takes the line address rather than the table number,
    // and no device type.
    if (targetMode == AllModules)
        client->disableModule(0, 0);
    else if (targetMode == SelectedModule)
        client->disableModule(lineAddress, 1);
    else if (groupSize() > 0)
        client->disableModule(lineAddress, quint16(groupSize()));
}
