/*
 * Shows the interactions configuration in a read-only, sortable table and drives its add, edit and
 * remove buttons. The client's shared model feeds a QSortFilterProxyModel that the view shows, so
 * selected view rows are mapped back to model rows before each edit or removal. Button state is
 * recomputed in updateActions from the action flag, the row count and the selection, and
 * actionsFor turns that state into enabled flags. Adding and editing happen in separate
 * InteractionForm windows whose changes refresh the buttons and clear the client's sources cache.
 */
#include "interactionsconfigform.h"
#include "ui_interactionsconfigform.h"

#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include "appcontext.h"
#include "editorwindow.h"
#include "interactionform.h"
#include "interactionsconfigmodel.h"
#include "lantrelclient.h"
#include "outofrange.h"
#include "spannedheaderview.h"
#include "tablewidthfollower.h"
#include "uiseams.h"
#include "wheelguard.h"

namespace {

// Marks the cells that show a value the tables have no place for.
class HeldCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Runs the default styling first, then marks any cell whose model reports HeldRole as true, so
    // the mark is laid over the normal look.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(InteractionsConfigModel::HeldRole).toBool())
            OutOfRange::markCell(option);
    }
};

} // namespace

InteractionsConfigForm::InteractionsConfigForm(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , ui(new Ui::InteractionsConfigForm)
    , client(appClient())
    , model(client->interactionsConfigModel())
{
    ui->setupUi(this);
    WheelGuard::protect(this);

    proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(model);
    proxy->setDynamicSortFilter(true);
    // Sorting uses the model's Qt::UserRole values, not the shown text, and dynamic sorting keeps
    // the order as the model changes.
    proxy->setSortRole(Qt::UserRole);
    ui->tableView->setModel(proxy);
    ui->tableView->setItemDelegate(new HeldCellDelegate(ui->tableView));
    // With no edit triggers, cells change only through the editor window.
    ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    QHeaderView *rows = ui->tableView->verticalHeader();
    // Rows are 4 pixels taller than the table font's line height.
    rows->setDefaultSectionSize(ui->tableView->fontMetrics().height() + 4);
    rows->hide();

    auto *header = new SpannedHeaderView(this);
    ui->tableView->setHorizontalHeader(header);
    header->setSpan(QStringLiteral("Источник"), 1, 3);
    header->setSpan(QStringLiteral("Исполнитель"), 4, 7);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setResizeContentsPrecision(0);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);

    ui->tableView->setSortingEnabled(true);
    ui->tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui->tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Edit and remove depend on the selection, so every selection change recomputes the buttons.
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged,
            this, &InteractionsConfigForm::updateActions);

    // Fits the columns whenever the table changes, once it is shown.
    widthFollower = new TableWidthFollower(ui->tableView, ui->gridLayout);
    // The add button follows the row count, also when a read fills the table.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &InteractionsConfigForm::updateActions);

    connect(ui->btnAddInteraction, &QPushButton::clicked, this, &InteractionsConfigForm::addInteraction);
    connect(ui->btnEditInteraction, &QPushButton::clicked, this, &InteractionsConfigForm::editInteraction);
    connect(ui->btnRemoveInteraction, &QPushButton::clicked, this, &InteractionsConfigForm::deleteInteraction);

    // Sorts by the first column in ascending order at start, which the header's sort indicator
    // then shows.
    proxy->sort(0, Qt::AscendingOrder);
    // Each new dataset gets its first row selected, unless a selection remains.
    connect(client, &LantrelClient::datasetChanged, this, &InteractionsConfigForm::selectFirstRow);
    updateActions();
}

InteractionsConfigForm::~InteractionsConfigForm()
{
    delete ui;
}

InteractionsConfigForm::Actions InteractionsConfigForm::actionsFor(const State &state)
{
    Actions a;
    // Add is allowed only below MaxInteractions rows, edit only with exactly one selected row, and
    // remove with one or more; all three are off while actions are disabled. For example, with
    // actions enabled and three rows selected, add depends on the row count, edit is off and
    // remove is on.
    a.add = state.enabled && state.rowCount < InteractionsConfigModel::MaxInteractions;
    a.edit = state.enabled && state.selectedRows == 1;
    a.remove = state.enabled && state.selectedRows > 0;
    return a;
}

void InteractionsConfigForm::disableFormActions(bool yes)
{
    // Stores the inverse flag and applies it to the buttons at once.
    actionsEnabled = !yes;
    updateActions();
}

void InteractionsConfigForm::updateActions()
{
    State state;
    state.enabled = actionsEnabled;
    state.rowCount = model->rowCount();
    // With whole-row selection, selectedRows gives one index per selected row.
    state.selectedRows = ui->tableView->selectionModel()->selectedRows().size();
    const Actions a = actionsFor(state);
    ui->btnAddInteraction->setEnabled(a.add);
    ui->btnEditInteraction->setEnabled(a.edit);
    ui->btnRemoveInteraction->setEnabled(a.remove);
}

QVector<int> InteractionsConfigForm::selectedSourceRows() const
{
    QVector<int> rows;
    for (const QModelIndex &index : ui->tableView->selectionModel()->selectedRows())
        rows.append(proxy->mapToSource(index).row());
    return rows;
}

void InteractionsConfigForm::selectFirstRow()
{
    if (!ui->tableView->selectionModel()->hasSelection() && proxy->rowCount() > 0)
        ui->tableView->selectRow(0);
}

InteractionForm *InteractionsConfigForm::openEditor()
{
    // Each call makes a new editor window owned by this page; its dataChanged signal updates the
    // buttons and clears the client's sources cache.
    auto *form = new InteractionForm(this, EditorWindowFlags);
    setUpEditorWindow(form);
    connect(form, &InteractionForm::dataChanged, this, &InteractionsConfigForm::updateActions);
    connect(form, &InteractionForm::dataChanged, client, &LantrelClient::clearSourcesCache);
    return form;
}

void InteractionsConfigForm::addInteraction()
{
    openEditor()->show();
}

void InteractionsConfigForm::editInteraction()
{
    const QVector<int> rows = selectedSourceRows();
    // Edit works on exactly one row; any other selection does nothing.
    if (rows.size() != 1)
        return;
    InteractionForm *form = openEditor();
    // The model row serves as the interaction's index for the editor, along with the record read
    // from the model.
    form->loadInteraction(ushort(rows.first()), model->interactionAt(rows.first()));
    form->show();
}

void InteractionsConfigForm::deleteInteraction()
{
    const QVector<int> rows = selectedSourceRows();
    if (rows.isEmpty())
        return;
    const QString text = rows.size() == 1
        ? QStringLiteral("Удалить выбранное взаимодействие из конфигурации?")
        : QStringLiteral("Удалить выбранные взаимодействия (%1) из конфигурации?").arg(rows.size());
    // No is the default button, and any answer but Yes keeps the rows.
    if (UiSeams::messageBox(this, QMessageBox::Question, windowTitle(), text,
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    model->removeInteractions(rows);
    // Column widths are refitted at once after the rows go.
    widthFollower->fitColumns();
    // The row that took the place of the deleted ones becomes the selection,
    // so that deleting can go on.
    const QModelIndex current = ui->tableView->currentIndex();
    if (current.isValid() && !ui->tableView->selectionModel()->hasSelection())
        ui->tableView->selectRow(current.row());
    updateActions();
}
