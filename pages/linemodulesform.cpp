/*
 * Runs the line modules page: a filtered, sorted table of the modules on the line, the module
 * counts of the line configuration, and commands to find modules, clear the module configuration,
 * delete a module, address modules and change a serial number. Client signals keep the link flag,
 * the counts and the addressing state current. updateActions gathers the page's flags and editor
 * values into a LineModulesPageState, asks addressChangeRule about the address button while
 * addressing, and sets the buttons from lineModulesPageActions. Each command is passed to
 * askInCommandTask together with a function that asks its question and returns whether to go on.
 */
#include "linemodulesform.h"
#include "ui_linemodulesform.h"

#include <QMenu>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QStyle>

#include "appcontext.h"
#include "tableviews.h"
#include "appglobals.h"
#include "commandquestion.h"
#include "lantrelclient.h"
#include "linemodulesfiltermodel.h"
#include "linemodulesmodel.h"
#include "linemodulesrules.h"
#include "tablewidthfollower.h"
#include "texthelpers.h"
#include "uiseams.h"
#include "unsentedits.h"
#include "wheelguard.h"

using namespace LantrelProtocol;

namespace {
// The hide-empty choice is saved on every toggle; the serial-change switch is read once when the
// page is built.
const QString HideEmptyKey = QStringLiteral("LineModulesForm/HideEmptyLines");
const QString EnableChangeSerialKey = QStringLiteral("Common/EnableChangeSerial");

// State flags that allow deleting a module: it cannot be reached or is left out.
constexpr quint32 DeletableStates = ModuleNoLink | ModuleExcluded;

void fillCombo(QComboBox *combo, const QList<QPair<QString, int>> &items)
{
    for (const auto &item : items)
        combo->addItem(item.first, item.second);
}

// Accepts one to six digits, a point and two digits, such as 123456.21; the whole text must match,
// so hasAcceptableInput stays false until it does.
QValidator *serialNumberValidator(QObject *parent)
{
    // Number, point, two-digit year.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{1,6}\\.\\d{2}")), parent);
}
} // namespace

LineModulesForm::LineModulesForm(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , ui(new Ui::LineModulesForm)
{
    ui->setupUi(this);
    WheelGuard::protect(this);
    // The filter data 0–3 go to the filter model as the module type filter, 0 standing for all
    // modules.
    fillCombo(ui->cbFilter, {{QStringLiteral("Все модули"), 0}, {QStringLiteral("ВТ-Л"), 1},
                             {QStringLiteral("ПС-Л"), 2}, {QStringLiteral("ТЗ-Л"), 3}});
    // The type combo holds protocol device codes, with DEV_NOT for none.
    fillCombo(ui->cbModType, {{QStringLiteral("нет"), DEV_NOT}, {QStringLiteral("ВТ-Л"), SECT_ACC},
                              {QStringLiteral("ВС-Л"), SECT_ACCI}, {QStringLiteral("ПС-Л"), SECT_MVV},
                              {QStringLiteral("ТЗ-Л"), SECT_MKZ}});
    fillCombo(ui->cbSelectionMode, {{QStringLiteral("по магнитному сенсору"), 0},
                                    {QStringLiteral("выбрать из таблицы"), 1},
                                    {QStringLiteral("указать тип и номер"), 2}});
    ui->edtSerialNo->setValidator(serialNumberValidator(this));
    ui->edtNewSerialNo->setValidator(serialNumberValidator(this));

    // The client handlers are connected before the first-row handler below, and the filter model
    // exists before the widgets are wired and the buttons first set.
    connectClient();
    setUpTable();
    connectWidgets();

    // The addressing frame and serial group start hidden; updateActions shows the serial group
    // when its state allows.
    ui->frameAddressing->hide();
    ui->gbSerialNumber->hide();
    // Defaults to off when the key is absent.
    enableChangeSerial = appSettings->value(EnableChangeSerialKey, false).toBool();

    // After the handler above: the free addresses are up to date when a row is selected.
    connect(client(), &LantrelClient::datasetChanged, this, &LineModulesForm::selectFirstRowIfNone);
    updateActions();
}

LineModulesForm::~LineModulesForm()
{
    // The table goes with the page's children, after this part of the page.
    ui->tableView->horizontalHeader()->disconnect(this);
    delete ui;
}

LantrelClient *LineModulesForm::client() const
{
    // Every call reads the shared client again rather than keeping a pointer.
    return appClient();
}

LineModulesModel *LineModulesForm::lineModules() const
{
    return appClient()->lineModulesModel();
}

void LineModulesForm::connectClient()
{
    LantrelClient *c = client();
    connect(c, &LantrelClient::foundLineModule, this, &LineModulesForm::onFoundLineModule);
    connect(c, &LantrelClient::lineConfigChanged, this, &LineModulesForm::onLineConfig);
    connect(c, &LantrelClient::datasetChanged, this, &LineModulesForm::onDatasetChanged);
    connect(c, &LantrelClient::deviceRebooted, this, &LineModulesForm::resetAddressingMode);
    connect(c, &LantrelClient::deviceDisconnected, this, [this]() {
        // Losing the link also ends any addressing mode.
        linkUp = false;
        resetAddressingMode();
    });
    connect(c, &LantrelClient::deviceConnected, this, [this]() {
        linkUp = true;
        updateActions();
    });
    // A driver that is still connecting is no link yet.
    linkUp = c->isConnected();
}

void LineModulesForm::setUpTable()
{
    filterModel = new LineModulesFilterModel(this);
    filterModel->setSourceModel(lineModules());

    QTableView *table = ui->tableView;
    setUpSortedModuleTable(table, filterModel);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right-click opens the module menu; a double-click goes to onTableDoubleClicked.
    connect(table, &QWidget::customContextMenuRequested, this, &LineModulesForm::showCustomContextMenu);
    connect(table, &QAbstractItemView::doubleClicked, this, &LineModulesForm::onTableDoubleClicked);

    // The table column is as wide as its contents; the spacer column takes the rest.
    new TableWidthFollower(table, ui->gridLayout);

    connect(ui->ckHideEmpty, &QCheckBox::toggled, this, [this](bool hide) {
        // The choice is applied to the filter and saved together.
        filterModel->setHideEmptyRows(hide);
        appSettings->setValue(HideEmptyKey, hide);
    });
    connect(ui->cbFilter, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this]() { filterModel->setModuleTypeFilter(ui->cbFilter->currentData().toInt()); });
    // Restored after the handler is connected, so a saved choice that changes the box reaches the
    // filter and settings through it.
    ui->ckHideEmpty->setChecked(appSettings->value(HideEmptyKey, false).toBool());
}

void LineModulesForm::connectWidgets()
{
    connect(ui->cbSelectionMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LineModulesForm::onSelectionModeChanged);
    connect(ui->ckAllowGroup, &QCheckBox::toggled, this, &LineModulesForm::updateActions);
    connect(ui->cbModType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LineModulesForm::onModuleInfoChanged);
    connect(ui->edtSerialNo, &QLineEdit::textChanged, this, &LineModulesForm::onModuleInfoChanged);
    connect(ui->edtNewAddress, QOverload<int>::of(&QSpinBox::valueChanged), this, &LineModulesForm::updateActions);
    connect(ui->edtModCount, QOverload<int>::of(&QSpinBox::valueChanged), this, &LineModulesForm::updateActions);
    connect(ui->edtNewSerialNo, &QLineEdit::textChanged, this, &LineModulesForm::updateActions);
    connect(ui->btnSetSerialNumber, &QPushButton::clicked, this, &LineModulesForm::changeSerialNumber);
    connect(ui->btnClearModules, &QPushButton::clicked, this, &LineModulesForm::clearModulesConfig);
    connect(ui->btnFindModules, &QPushButton::clicked, this, &LineModulesForm::findModules);
    connect(ui->btnModuleAddressing, &QPushButton::clicked, this, &LineModulesForm::beginAddressingMode);
    connect(ui->btnStopAddressing, &QPushButton::clicked, this, &LineModulesForm::endAddressingMode);
    connect(ui->btnSetAddr, &QPushButton::clicked, this, &LineModulesForm::changeModuleAddress);
}

void LineModulesForm::disableFormActions(bool yes)
{
    actionsEnabled = !yes;
    updateActions();
}

void LineModulesForm::updateActions()
{
    LineModulesPageState s;
    // Commands need both the link and a driver.
    s.connected = linkUp && client()->hasDriver();
    s.actionsEnabled = actionsEnabled;
    s.waiting = waiting;
    s.addressingMode = addressingMode;
    s.allowGroup = ui->ckAllowGroup->isChecked();
    s.selectionMode = selectionMode;
    s.enableChangeSerial = enableChangeSerial;
    s.lineModulesTotal = lineModulesTotal;
    s.newSerialAcceptable = ui->edtNewSerialNo->hasAcceptableInput();
    // The address rule is computed only in addressing mode, and groupEnd is updated only for group
    // addressing.
    if (addressingMode) {
        AddressChangeQuery q;
        q.moduleType = moduleType;
        q.moduleSerial = moduleSerial;
        q.moduleAddress = moduleAddress;
        q.storedAddress = storedAddress;
        q.newAddress = quint16(ui->edtNewAddress->value());
        q.selectionMode = selectionMode;
        q.group = s.allowGroup;
        q.groupSize = ui->edtModCount->value();
        const AddressChangeRule rule = addressChangeRule(q, freeAddresses);
        s.addressChangeAllowed = rule.enabled;
        if (q.group)
            groupEnd = rule.groupEnd;
    }

    // Every button is set from this one action set, so the enabling rules live in
    // lineModulesPageActions and addressChangeRule.
    const LineModulesPageActions a = lineModulesPageActions(s);
    ui->btnClearModules->setEnabled(a.clearModules);
    ui->btnFindModules->setEnabled(a.findModules);
    ui->btnModuleAddressing->setEnabled(a.startAddressing);
    // These widgets are touched only while addressing.
    if (addressingMode) {
        ui->frameModCount->setVisible(a.modCountVisible);
        ui->edtSerialNo->setEnabled(a.moduleInfoEditable);
        ui->cbModType->setEnabled(a.moduleInfoEditable);
    }
    ui->btnSetAddr->setEnabled(a.setAddress);
    ui->btnStopAddressing->setEnabled(a.stopAddressing);
    ui->gbSerialNumber->setVisible(a.serialGroupVisible);
    // Shown to the page, not on screen: the page may be behind another one.
    if (a.serialGroupVisible) {
        ui->gbSerialNumber->setEnabled(a.serialGroupEnabled);
        ui->btnSetSerialNumber->setEnabled(a.setSerial);
    }
}

void LineModulesForm::onDatasetChanged()
{
    // Outside addressing mode a new dataset needs nothing here; in it, the current module is found
    // again before the buttons are recomputed.
    if (!addressingMode)
        return;
    rederiveCurrentModule();
    updateActions();
}

void LineModulesForm::selectFirstRowIfNone()
{
    QTableView *table = ui->tableView;
    // Selects the first filtered row only when nothing is selected, so an existing selection
    // survives a reload.
    if (!table->selectionModel()->hasSelection() && filterModel->rowCount() > 0)
        table->selectRow(0);
}

void LineModulesForm::onLineConfig(Konfig_Line_t line_cfg)
{
    // The total is the sum of the three counts as quint16; for example 10 sensors, 5 I/O modules
    // and 3 SCP modules give 18.
    lineModulesTotal = quint16(line_cfg.SensorCount + line_cfg.IoCount + line_cfg.ScpCount);
    ui->lblModulesCount->setText(QString::number(lineModulesTotal));
    ui->lblSensorsCount->setText(QString::number(line_cfg.SensorCount));
    ui->lblIoModulesCount->setText(QString::number(line_cfg.IoCount));
    ui->lblScpModulesCount->setText(QString::number(line_cfg.ScpCount));
}

// The questions before a command are asked by its task, once it is let in.

void LineModulesForm::findModules()
{
    askInCommandTask(
        client(), this,
        [this]() {
            // The search replaces the module tables only: unsent edits of
            // the controller settings and relay modules stay as they are,
            // and so do those a file brought.
            const QString question = QStringLiteral("Продолжить поиск модулей?");
            // Unsent module table edits are asked about first; if there are none, file tables not
            // yet sent; with neither, the search starts without a question.
            if (client()->hasUnsentModuleTableEdits())
                return askDropUnsentEdits(this, QStringLiteral("Поиск модулей"),
                                          QStringLiteral("При поиске модулей таблицы модулей будут заменены "
                                                         "прочитанными из ЦУ-Л, и изменения в них будут потеряны."),
                                          question);
            if (client()->fileTablesUnsent())
                return askDropUnsentFile(this, QStringLiteral("Поиск модулей"),
                                         QStringLiteral("При поиске модулей таблицы модулей будут заменены в таблицах "
                                                        "программы прочитанными из ЦУ-Л; файл не изменится. Параметры "
                                                        "ЦУ-Л и модули ЖН-Т из файла останутся не переданными."),
                                         question);
            return true;
        },
        [this]() { client()->findLineModules(); });
}

void LineModulesForm::clearModulesConfig()
{
    askInCommandTask(
        client(), this,
        [this]() {
            // Only a No answer stops the clearing; otherwise the command function runs the
            // client's clear.
            return UiSeams::messageBox(
                       this, QMessageBox::Question, QStringLiteral("Очистка конфигурации"),
                       QStringLiteral("<h3>Очистить конфигурацию линейных модулей?</h3>"
                                      "<p>При очистке конфигурации будет удалена вся информация о модулях, "
                                      "параметрах обработки и взаимодействиях из оперативной и энергонезависимой "
                                      "памяти ЦУ-Л.</p>"
                                      "<p>Перед выполнением данной операции рекомендуется сохранить копию текущей "
                                      "конфигурации в файл</p>"),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::No;
        },
        [this]() { client()->clearModulesConfig(); });
}

// The module of the table's current row; an empty record for none or a free address.
LineModuleRecord LineModulesForm::currentModule() const
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (!current.isValid())
        return LineModuleRecord();
    // Model row n holds module n + 1, so the first source row is module 1; the filter model may
    // hide and reorder rows, so the view row is mapped first.
    return lineModules()->moduleAt(quint16(filterModel->mapToSource(current).row() + 1));
}

void LineModulesForm::showCustomContextMenu(QPoint pos)
{
    const LineModuleRecord module = currentModule();
    // Rows with no module get no menu.
    if (module.deviceType == DEV_NOT)
        return;

    QMenu menu(this);
    connect(menu.addAction(QStringLiteral("Конфигурация модуля")), &QAction::triggered, this,
            [this, module]() { emit jumpToModuleConfig(module.deviceType, module.tableIndex); });
    // Processing parameters are offered only for SECT_ACCI and SECT_ACC modules.
    if (module.deviceType == SECT_ACCI || module.deviceType == SECT_ACC) {
        menu.addSeparator();
        connect(menu.addAction(QStringLiteral("Параметры обработки")), &QAction::triggered, this,
                [this, module]() { emit jumpToProcessingConfig(module.tableIndex); });
    }
    // Delete is offered only when the module has the no-link or excluded flag set.
    if (module.stateFlags & DeletableStates) {
        menu.addSeparator();
        connect(menu.addAction(QStringLiteral("Удалить модуль")), &QAction::triggered, this,
                [this, module]() { askToDeleteModule(module); });
    }
    // The menu opens at the click point, mapped from viewport to screen coordinates, and blocks
    // until it closes.
    menu.exec(ui->tableView->viewport()->mapToGlobal(pos));
}

QString LineModulesForm::sentWithDeletionText(const LineModuleRecord &module) const
{
    QString text;
    // Own tables add no text; unread tables warn that whole tables will be written; file tables
    // add the deletion counts for the module's type.
    switch (client()->tablesPicture()) {
    case LantrelClient::TablesPicture::Own:
        break;
    case LantrelClient::TablesPicture::Unread:
        text = QStringLiteral("<p>Конфигурация не читалась из ЦУ-Л после подключения к нему, его перезапуска, "
                              "восстановления конфигурации из флеш-памяти или изменения числа модулей в нём: "
                              "удаление запишет в ЦУ-Л все таблицы модулей целиком, так, как они заданы в "
                              "программе.</p>");
        break;
    case LantrelClient::TablesPicture::File:
        text = QStringLiteral("<p>Конфигурация загружена из файла и не передана в ЦУ-Л: удаление запишет в ЦУ-Л "
                              "все таблицы модулей из файла целиком, без удаляемого модуля, вместо таблиц ЦУ-Л "
                              "(%1).</p>")
                   .arg(client()->deletionCountsWords(module.deviceType));
        break;
    }
    // Tables with unsent edits that the deletion would carry are listed, joined by semicolons; an
    // empty list adds nothing.
    const QStringList tables = client()->unsentEditsSentWithDeletion(module.deviceType, module.lineAddress);
    if (!tables.isEmpty())
        text += QStringLiteral("<p>Удаление сразу передается в ЦУ-Л. Вместе с ним будут переданы и не переданные "
                               "ранее изменения, которые оно затрагивает: %1.</p>")
                    .arg(tables.join(QStringLiteral("; ")));
    return text;
}

void LineModulesForm::askToDeleteModule(const LineModuleRecord &module)
{
    askInCommandTask(
        client(), this,
        [this, module]() {
            // The question joins the warning with the text from sentWithDeletionText, and only No
            // cancels.
            return UiSeams::messageBox(
                       this, QMessageBox::Question, windowTitle(),
                       QStringLiteral("<p>Удалить модуль из конфигурации ЦУ-Л?<br/>"
                                      "Удаление временно отсутствующего модуля может привести к конфликту "
                                      "конфигурации</p>")
                           + sentWithDeletionText(module),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::No;
        },
        [this, module]() { client()->deleteModule(module.deviceType, module.tableIndex, module.lineAddress); });
}

void LineModulesForm::changeSerialNumber()
{
    const LineModuleRecord module = currentModule();
    // Nothing happens when the current row has no module.
    if (module.deviceType == DEV_NOT)
        return;
    const quint32 serial = serialNumberFromString(ui->edtNewSerialNo->text());
    // Zero counts as no serial number and stops the change.
    if (serial == 0)
        return;
    // The module's current line address is sent along with its type and new serial.
    client()->setModuleAddressSerial(module.deviceType, serial, module.lineAddress, true);
}
