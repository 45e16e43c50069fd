/*
 * Shows ScpModulesConfigModel through ScpModulesConfigFilterModel in a module table, with
 * ThrMinColumn through ThrOnColumn under one shared caption. jumpToModule moves to a module only
 * when the requested type is SECT_MKZ and ignores every other type.
 */
#include "scpmodulesconfigform.h"
#include "ui_scpmodulesconfigform.h"

#include "appcontext.h"
#include "lantrelclient.h"
#include "lantrelprotocol.h"
#include "moduletablepage.h"
#include "scpmodulesconfigfiltermodel.h"
#include "scpmodulesconfigmodel.h"
#include "wheelguard.h"

ScpModulesConfigForm::ScpModulesConfigForm(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , ui(new Ui::ScpModulesConfigForm)
{
    ui->setupUi(this);
    WheelGuard::protect(this);
    using Model = ScpModulesConfigModel;
    ModuleTable::setUp(ui->tableView, new ScpModulesConfigFilterModel(this), appClient()->scpModulesConfigModel(),
                       {{QStringLiteral("Пороговое напряжение"), Model::ThrMinColumn, Model::ThrOnColumn}});
}

ScpModulesConfigForm::~ScpModulesConfigForm()
{
    delete ui;
}

void ScpModulesConfigForm::jumpToModule(uchar mod_type, ushort mod_idx)
{
    if (mod_type == LantrelProtocol::SECT_MKZ)
        ModuleTable::jumpTo(ui->tableView, mod_idx);
}
