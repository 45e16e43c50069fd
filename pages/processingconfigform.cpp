/*
 * Sets up a page that edits each module's processing rule in a table, plus a group panel that
 * writes chosen parameters to many modules at once. Each of the five parameters gets one range,
 * and the table delegate and the panel spin box both use it, so both editors accept the same
 * values. loadGroupEditors fills the panel from one table row. applyGroupSettingsTo copies only
 * the ticked panel fields into a rule read from the shared model, then stores the whole rule back.
 */
#include "processingconfigform.h"
#include "ui_processingconfigform.h"

#include "appcontext.h"
#include "fixedvaluesspindelegate.h"
#include "lantrelclient.h"
#include "processingconfigfiltermodel.h"
#include "processingconfigmodel.h"
#include "wheelguard.h"

namespace {

using Model = ProcessingConfigModel;

// Range of each parameter, shared by the cell editors and the group panel.
struct Limits
{
    int minimum;
    int maximum;
};
// Each range also fits the field it is cast to in applyGroupSettingsTo. MRef is quint16, so 8000
// survives the cast.
constexpr Limits Threshold {1, 8000};
constexpr Limits Exceedances {2, 7};
// Zone sensor counts may be negative. The range stays inside qint8, so the SensLeft/SensRight
// casts keep the sign and value.
constexpr Limits ZoneSensors {-99, 99};
constexpr Limits Ratio {2, 20};

} // namespace

ProcessingConfigForm::ProcessingConfigForm(QWidget *parent, Qt::WindowFlags flags)
    : ModuleTablePage(parent, flags)
    , ui(new Ui::ProcessingConfigForm)
{
    ui->setupUi(this);
    WheelGuard::protect(this);
    // The left and right zone columns are passed as one pair with a single two-line caption.
    ModuleTable::setUp(ui->tableView, new ProcessingConfigFilterModel(this), appClient()->processingConfigModel(),
                       {{QStringLiteral("Число датчиков\nзоны сравнения"), Model::LeftColumn, Model::RightColumn}});

    // Keeps a column's cell editor and its panel spin box on the same limits, so a value from
    // either one is valid for the other.
    const auto setColumn = [this](int column, Limits limits, QSpinBox *panelEditor) {
        ui->tableView->setItemDelegateForColumn(
            column, new FixedValuesSpinDelegate(limits.minimum, limits.maximum, 1, 1, this));
        panelEditor->setRange(limits.minimum, limits.maximum);
    };
    setColumn(Model::ThresholdColumn, Threshold, ui->edtMRef);
    setColumn(Model::ExceedColumn, Exceedances, ui->edtNExc);
    setColumn(Model::LeftColumn, ZoneSensors, ui->edtNSec1);
    setColumn(Model::RightColumn, ZoneSensors, ui->edtNSec2);
    setColumn(Model::RatioColumn, Ratio, ui->edtRatio);

    // Each tick box is passed paired with the spin box whose value it allows to be applied.
    setUpGroupPanel({ui->tableView,
                     ui->frameParameters,
                     ui->btnGroupTuning,
                     ui->btnApply,
                     {{ui->ckMRef, ui->edtMRef},
                      {ui->ckNExc, ui->edtNExc},
                      {ui->ckNSec1, ui->edtNSec1},
                      {ui->ckNSec2, ui->edtNSec2},
                      {ui->ckRatio, ui->edtRatio}}});
}

ProcessingConfigForm::~ProcessingConfigForm()
{
    delete ui;
}

void ProcessingConfigForm::jumpToModule(ushort mod_idx)
{
    ModuleTable::jumpTo(ui->tableView, mod_idx);
}

void ProcessingConfigForm::loadGroupEditors(const QModelIndex &row)
{
    // A cell with no number reads as 0, and QSpinBox::setValue clamps it. An empty Ratio cell, for
    // example, shows as 2.
    const auto cell = [&row](int column) { return row.siblingAtColumn(column).data(Qt::DisplayRole).toInt(); };
    ui->edtMRef->setValue(cell(Model::ThresholdColumn));
    ui->edtNExc->setValue(cell(Model::ExceedColumn));
    ui->edtNSec1->setValue(cell(Model::LeftColumn));
    ui->edtNSec2->setValue(cell(Model::RightColumn));
    ui->edtRatio->setValue(cell(Model::RatioColumn));
}

void ProcessingConfigForm::applyGroupSettingsTo(ushort index)
{
    ProcessingConfigModel *model = appClient()->processingConfigModel();
    // Works on a copy of the stored record, so unticked fields keep their current values when the
    // record is written back.
    ProcessingRuleRecord rec = model->ruleAt(index);
    LantrelProtocol::Konfig_Proc_t &rule = rec.config;
    if (ui->ckMRef->isChecked())
        rule.MRef = quint16(ui->edtMRef->value());
    if (ui->ckNExc->isChecked())
        rule.NExc = quint8(ui->edtNExc->value());
    if (ui->ckNSec1->isChecked())
        rule.SensLeft = qint8(ui->edtNSec1->value());
    if (ui->ckNSec2->isChecked())
        rule.SensRight = qint8(ui->edtNSec2->value());
    if (ui->ckRatio->isChecked())
        rule.Ratio = quint8(ui->edtRatio->value());
    model->setRule(index, rec);
}
