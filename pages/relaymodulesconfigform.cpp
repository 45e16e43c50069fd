/*
 * Page with a list of up to four relay modules and a detail table for the selected one. The add,
 * edit and remove buttons follow actionsFor. It works from a State snapshot of the enabled flag,
 * the module count and whether a row is current. updateActions rebuilds that snapshot after rows
 * are inserted or removed, after the current row changes, and after disableFormActions. Add and
 * edit open RelayModuleForm windows. Their dataChanged makes the saved module current and
 * refreshes the detail table.
 */
#include "relaymodulesconfigform.h"
#include "ui_relaymodulesconfigform.h"

#include "appcontext.h"
#include "editorwindow.h"
#include "checkboxdelegate.h"
#include "columnfitter.h"
#include "fixedvaluesspindelegate.h"
#include "lantrelclient.h"
#include "moduletablepage.h"
#include "relaymoduleform.h"
#include "relaymodulesconfigmodel.h"
#include "relaymodulesdetailmodel.h"
#include "tablewidthfollower.h"
#include "uiseams.h"
#include "wheelguard.h"

namespace {
constexpr int MaxModules = 4;
}

RelayModulesConfigForm::RelayModulesConfigForm(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , ui(new Ui::RelayModulesConfigForm)
    , client(appClient())
    , model(client->relayModulesConfigModel())
{
    ui->setupUi(this);
    WheelGuard::protect(this);

    ui->tableRelays->setModel(model);
    // Hides every per-relay column from FirstRelayColumn onward, so the list shows only
    // module-level columns.
    for (int column = RelayModulesConfigModel::FirstRelayColumn; column < RelayModulesConfigModel::ColumnCount;
         ++column)
        ui->tableRelays->hideColumn(column);
    setUpTable(ui->tableRelays);
    // The model keeps the flag read-only, so the box only shows it.
    ui->tableRelays->setItemDelegateForColumn(RelayModulesConfigModel::ExpansionColumn, new CheckBoxDelegate(this));
    // The list is never edited in place; changes go through the editor window.
    ui->tableRelays->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // Fits the columns whenever the list changes, once it is shown.
    widthFollower = new TableWidthFollower(ui->tableRelays, ui->gridLayout);
    // The add button follows the module count, also when a read fills the list.
    connect(model, &QAbstractItemModel::rowsInserted, this, &RelayModulesConfigForm::updateActions);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &RelayModulesConfigForm::updateActions);

    detailModel = new RelayModulesDetailModel(this);
    detailModel->setMasterModel(model);
    ui->tableDetail->setModel(detailModel);
    setUpTable(ui->tableDetail);
    // As wide as the module list above it.
    ui->tableDetail->horizontalHeader()->setStretchLastSection(true);
    new ColumnFitter(ui->tableDetail);
    // The count column's editor accepts 0 to 255.
    ui->tableDetail->setItemDelegateForColumn(RelayModulesDetailModel::CountColumn,
                                              new FixedValuesSpinDelegate(0, 255, 1, 1, this));

    // Two slots on the same signal: the detail table follows the current row, and the buttons are
    // recomputed.
    connect(ui->tableRelays->selectionModel(), &QItemSelectionModel::currentRowChanged,
            detailModel, &RelayModulesDetailModel::setMasterRow);
    connect(ui->tableRelays->selectionModel(), &QItemSelectionModel::currentRowChanged,
            this, &RelayModulesConfigForm::onMasterSelectionChanged);

    connect(ui->btnAddModule, &QPushButton::clicked, this, &RelayModulesConfigForm::addRelayModule);
    connect(ui->btnEditModule, &QPushButton::clicked, this, &RelayModulesConfigForm::editRelayModule);
    connect(ui->btnRemoveModule, &QPushButton::clicked, this, &RelayModulesConfigForm::deleteRelayModule);
    // After a new dataset, selects row 0 only when nothing is selected and the list is not empty.
    connect(client, &LantrelClient::datasetChanged, this, &RelayModulesConfigForm::selectFirstRow);
    updateActions();
}

RelayModulesConfigForm::~RelayModulesConfigForm()
{
    delete ui;
}

void RelayModulesConfigForm::setUpTable(QTableView *table)
{
    QHeaderView *rows = table->verticalHeader();
    // Row height is the font's line height plus 4 pixels.
    rows->setDefaultSectionSize(table->fontMetrics().height() + 4);
    rows->hide();
    QHeaderView *columns = table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::ResizeToContents);
    // With precision 0, ResizeToContents measures only the visible rows.
    columns->setResizeContentsPrecision(0);
    columns->setSectionsClickable(false);
    columns->setSortIndicatorShown(false);
    columns->setHighlightSections(false);
    table->setSortingEnabled(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    ModuleTable::commitEditsOnConfigurationTask(table);
}

RelayModulesConfigForm::Actions RelayModulesConfigForm::actionsFor(const State &state)
{
    Actions a;
    // With 4 modules, add is off. Remove is enabled exactly when edit is.
    a.add = state.enabled && state.moduleCount < MaxModules;
    a.edit = state.enabled && state.moduleSelected;
    a.remove = a.edit;
    return a;
}

int RelayModulesConfigForm::currentRow() const
{
    const QModelIndex current = ui->tableRelays->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void RelayModulesConfigForm::updateActions()
{
    State state;
    state.enabled = actionsEnabled;
    state.moduleCount = model->rowCount();
    state.moduleSelected = currentRow() >= 0;
    const Actions a = actionsFor(state);
    ui->btnAddModule->setEnabled(a.add);
    ui->btnEditModule->setEnabled(a.edit);
    ui->btnRemoveModule->setEnabled(a.remove);
}

void RelayModulesConfigForm::disableFormActions(bool yes)
{
    actionsEnabled = !yes;
    updateActions();
}

void RelayModulesConfigForm::onMasterSelectionChanged(const QModelIndex &, const QModelIndex &)
{
    updateActions();
}

void RelayModulesConfigForm::selectFirstRow()
{
    if (!ui->tableRelays->selectionModel()->hasSelection() && model->rowCount() > 0)
        ui->tableRelays->selectRow(0);
}

RelayModuleForm *RelayModulesConfigForm::openEditor()
{
    // Each call creates a new window, parented to this page.
    auto *form = new RelayModuleForm(this, EditorWindowFlags);
    setUpEditorWindow(form);
    connect(form, &RelayModuleForm::dataChanged, this, &RelayModulesConfigForm::onDataChanged);
    return form;
}

void RelayModulesConfigForm::addRelayModule()
{
    // A new module needs no load: the form picks the first free slot itself.
    openEditor()->show();
}

void RelayModulesConfigForm::editRelayModule()
{
    const int row = currentRow();
    if (row < 0)
        return;
    RelayModuleForm *form = openEditor();
    // Passes the module's slot, not its row, because the two can differ. With slots 0 and 2 used,
    // row 1 is slot 2.
    form->loadRelayModule(model->moduleAt(row).configIndex);
    form->show();
}

void RelayModulesConfigForm::deleteRelayModule()
{
    const int row = currentRow();
    if (row < 0)
        return;
    const RelayModuleRecord module = model->moduleAt(row);
    QString text = QStringLiteral("Удалить ЖН-Т с адресом %1 из конфигурации?").arg(module.ipAddress);
    // The interactions that switch its relays go with it.
    const int interactions = client->interactionsOfExecutor(LantrelProtocol::EXT_RELY, module.configIndex);
    if (interactions > 0)
        text += QStringLiteral("\nРеле этого ЖН-Т используются во взаимодействиях (%1). "
                               "Они будут удалены из конфигурации вместе с ним.")
                    .arg(interactions);
    if (UiSeams::messageBox(this, QMessageBox::Question, windowTitle(), text,
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // After removal, the columns are refitted and the detail table follows the new current index,
    // which may be invalid.
    model->removeModule(row);
    widthFollower->fitColumns();
    detailModel->setMasterRow(ui->tableRelays->currentIndex());
    updateActions();
}

void RelayModulesConfigForm::onDataChanged(ushort cfg_idx)
{
    // indexOf maps the saved slot back to its row in the list.
    ui->tableRelays->setCurrentIndex(model->indexOf(cfg_idx));
    detailModel->setMasterRow(ui->tableRelays->currentIndex());
    updateActions();
}
