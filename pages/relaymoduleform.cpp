/*
 * Editor window for one of the four relay module slots. It either adds a module in the first free
 * slot or edits the one given to loadRelayModule. Each IP text change runs updateCheckStatus and
 * then updateButtons; the flags ipAcceptable, saveAllowed and checking connect the two. saveData
 * first checks that the configuration still matches what the form opened on, then asks before
 * dropping interactions on relays 17–32, writes the record, updates interaction addresses, emits
 * dataChanged and closes. checkConfig probes the module in a blocking local event loop. The loop
 * ends on a reply, on the time limit, or when the form closes.
 */
#include "relaymoduleform.h"
#include "ui_relaymoduleform.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>

#include "appcontext.h"
#include "interactionsconfigmodel.h"
#include "ipv4edit.h"
#include "ipv4text.h"
#include "lantrelclient.h"
#include "relaymodulereader.h"
#include "relaymodulesconfigmodel.h"
#include "uiseams.h"
#include "wheelguard.h"

using LantrelProtocol::EXT_RELY;

namespace {

constexpr int ModuleSlots = 4;
constexpr int BaseRelays = 16;
constexpr int ExpansionRelays = 32;
constexpr int CheckLimitMs = 5000;

} // namespace

RelayModuleForm::RelayModuleForm(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , ui(new Ui::RelayModuleForm)
    , client(appClient())
{
    ui->setupUi(this);
    WheelGuard::protect(this);

    // No slot is being edited yet, so every stored address counts as used. The index -1 matches no
    // slot.
    collectUsedAddresses(-1);
    cfgIndex = -1;
    const RelayModulesConfigModel *modules = client->relayModulesConfigModel();
    // Takes the first slot with an empty address. If slots 0 and 1 are taken and slot 2 is empty,
    // cfgIndex is 2 and the label shows 3. If all four are taken, cfgIndex stays -1 and the label
    // is cleared, which keeps saving off.
    for (int index = 0; index < ModuleSlots && cfgIndex < 0; ++index) {
        if (modules->moduleByIndex(quint16(index)).ipAddress.isEmpty())
            cfgIndex = index;
    }
    if (cfgIndex >= 0)
        ui->lblNumber->setText(QString::number(cfgIndex + 1));
    else
        ui->lblNumber->clear();

    new Ipv4Edit(ui->edtIpAddr);
    connect(ui->edtIpAddr, &QLineEdit::textChanged, this, &RelayModuleForm::onIpAddrTextChanged);
    connect(ui->btnSave, &QPushButton::clicked, this, &RelayModuleForm::saveData);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnCheck, &QToolButton::clicked, this, &RelayModuleForm::checkConfig);
    updateButtons();
}

RelayModuleForm::~RelayModuleForm()
{
    delete ui;
}

void RelayModuleForm::collectUsedAddresses(int skipIndex)
{
    usedAddresses.clear();
    const RelayModulesConfigModel *modules = client->relayModulesConfigModel();
    for (int index = 0; index < ModuleSlots; ++index) {
        const QString address = modules->moduleByIndex(quint16(index)).ipAddress;
        // The slot being edited is left out, so the module's own address is not flagged as a
        // duplicate.
        if (index != skipIndex && !address.isEmpty())
            usedAddresses.insert(ipv4FromText(address));
    }
}

void RelayModuleForm::loadRelayModule(ushort cfg_idx)
{
    cfgIndex = cfg_idx;
    // From here saveData updates this slot instead of adding one, and staleReason compares against
    // loadedAddress.
    isNew = false;
    const RelayModuleRecord module = client->relayModulesConfigModel()->moduleByIndex(cfg_idx);
    loadedAddress = module.ipAddress;
    collectUsedAddresses(cfg_idx);

    ui->lblNumber->setText(QString::number(cfg_idx + 1));
    ui->edtIpAddr->setText(module.ipAddress);
    ui->edtLineAddr->setValue(module.config.LineAddr);
    // Any non-zero flag: the tables show such a module with 32 relays too.
    ui->ckExpand->setChecked(module.config.ExpMod != 0);
    ui->btnSave->setText(QStringLiteral("Сохранить"));
    updateButtons();
}

void RelayModuleForm::closeEvent(QCloseEvent *event)
{
    // Ends checkConfig's local loop, so the check does not outlive the window.
    if (checking)
        emit stopCheck();
    event->accept();
}

void RelayModuleForm::onIpAddrTextChanged(QString txt)
{
    // Ipv4Edit has added the automatic dot already.
    Q_UNUSED(txt)
    updateCheckStatus();
    updateButtons();
}

void RelayModuleForm::updateButtons()
{
    ui->btnSave->setEnabled(!checking && saveAllowed);
    ui->btnCheck->setEnabled(!checking && ipAcceptable);
}

void RelayModuleForm::showCheckStatus(const QString &image, const QString &toolTip)
{
    ui->lblCheckStatus->setPixmap(QPixmap(image));
    ui->lblCheckStatus->setToolTip(toolTip);
}

void RelayModuleForm::updateCheckStatus()
{
    const bool acceptable = ui->edtIpAddr->hasAcceptableInput();
    // When the input is incomplete, the status icon keeps whatever it showed last.
    if (acceptable) {
        if (usedAddresses.contains(ipv4FromText(ui->edtIpAddr->text())))
            showCheckStatus(QStringLiteral(":/images/exclamation.png"),
                            QStringLiteral("ЖН-Т с таким IP адресом уже есть в конфигурации"));
        else
            showCheckStatus(QStringLiteral(":/images/question.png"),
                            QStringLiteral("Не выполнена проверка связи с ЖН-Т"));
    }
    // Saving also needs a slot: with all four slots taken, cfgIndex is -1 and the label is empty.
    ipAcceptable = acceptable;
    // A duplicate address is only marked; it does not block saving.
    saveAllowed = acceptable && cfgIndex != -1 && !ui->lblNumber->text().isEmpty();
}

QString RelayModuleForm::staleReason() const
{
    const RelayModulesConfigModel *modules = client->relayModulesConfigModel();
    const bool present = modules->indexOf(quint16(cfgIndex)).isValid();
    // A new module is stale only if another editor filled its slot in the meantime.
    if (isNew) {
        if (present)
            return QStringLiteral("ЖН-Т №%1 уже есть в конфигурации, модуль не добавлен").arg(cfgIndex + 1);
        return QString();
    }
    // An edited module is stale if its slot was emptied, or if its address no longer matches what
    // was loaded, for example after another window saved a change to it.
    if (!present || modules->moduleByIndex(quint16(cfgIndex)).ipAddress != loadedAddress)
        return QStringLiteral("ЖН-Т %1 отсутствует в конфигурации, изменения не сохранены").arg(loadedAddress);
    return QString();
}

QVector<int> RelayModuleForm::upperRelayInteractions() const
{
    const InteractionsConfigModel *interactions = client->interactionsConfigModel();
    QVector<int> rows;
    for (int row = 0; row < interactions->rowCount(); ++row) {
        const InteractionRecord r = interactions->interactionAt(row);
        // executorNumber counts slots from 1, so slot 2 is matched by number 3. Only relays above
        // 16 are collected.
        if (r.executorType == EXT_RELY && r.executorNumber == cfgIndex + 1 && r.relay > BaseRelays)
            rows.append(row);
    }
    return rows;
}

// A module without the expansion loses relays 17 to 32, and with them the
// interactions they drive; false when the user keeps the expansion.
bool RelayModuleForm::confirmRelayLoss()
{
    const QVector<int> rows = upperRelayInteractions();
    if (rows.isEmpty())
        return true;
    const QString text = QStringLiteral("Реле 17–32 этого ЖН-Т используются во взаимодействиях (%1). "
                                        "Удалить эти взаимодействия из конфигурации?")
                             .arg(rows.size());
    if (UiSeams::messageBox(this, QMessageBox::Question, windowTitle(), text,
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes) {
        // Ticks the expansion box again so the form shows the kept state. saveData then returns
        // without saving and the window stays open.
        ui->ckExpand->setChecked(true);
        return false;
    }
    client->interactionsConfigModel()->removeInteractions(rows);
    return true;
}

// The interactions show their relay module by its address.
void RelayModuleForm::renameExecutor(const QString &ipAddress)
{
    InteractionsConfigModel *interactions = client->interactionsConfigModel();
    for (int row = 0; row < interactions->rowCount(); ++row) {
        InteractionRecord r = interactions->interactionAt(row);
        // Only this module's interactions are rewritten, and rows that already carry the new
        // address are skipped.
        if (r.executorType != EXT_RELY || r.executorNumber != cfgIndex + 1 || r.executorAddressText == ipAddress)
            continue;
        r.executorAddressText = ipAddress;
        interactions->updateInteraction(ushort(row), r);
    }
}

void RelayModuleForm::saveData()
{
    const QString stale = staleReason();
    if (!stale.isEmpty()) {
        UiSeams::messageBox(this, QMessageBox::Warning, windowTitle(), stale, QMessageBox::Ok);
        close();
        return;
    }
    const bool expansion = ui->ckExpand->isChecked();
    if (!isNew && !expansion && !confirmRelayLoss())
        return;

    RelayModulesConfigModel *modules = client->relayModulesConfigModel();
    // An edited module starts from its stored record, so fields not set below keep their values.
    RelayModuleRecord record = isNew ? RelayModuleRecord() : modules->moduleByIndex(quint16(cfgIndex));
    record.configIndex = quint16(cfgIndex);
    record.ipAddress = ui->edtIpAddr->text();
    LantrelProtocol::Konfig_Modul_t &cfg = record.config;
    cfg.IPAddr = ipv4FromText(record.ipAddress);
    cfg.Reserved4 = 502;
    cfg.Reserved6 = 2;
    cfg.LineAddr = quint8(ui->edtLineAddr->value());
    // Reserved9 receives the slot number counted from 1.
    cfg.Reserved9 = quint8(record.configIndex + 1);
    cfg.ExpMod = expansion ? 1 : 0;
    const int relays = expansion ? ExpansionRelays : BaseRelays;
    // Relays are numbered 1 to 16, or 1 to 32 with the expansion. Without it, entries 16 to 31 are
    // reset to default entries.
    for (int i = 0; i < ExpansionRelays; ++i) {
        if (i < relays)
            cfg.Relays[i].RelayNum = quint8(i + 1);
        else
            cfg.Relays[i] = LantrelProtocol::Relay_Entry_t();
    }
    modules->setModule(record);
    // Runs after setModule, so the interactions take the address that was just stored.
    renameExecutor(record.ipAddress);
    emit dataChanged(record.configIndex);
    close();
}

void RelayModuleForm::checkConfig()
{
    if (!ui->edtIpAddr->hasAcceptableInput())
        return;
    // The loop and the reader live on the stack. Connections that use the loop as context, and the
    // timer, end with it, so late signals cannot reach freed locals.
    QEventLoop loop;
    const QString ip = ui->edtIpAddr->text();
    RelayModuleReader reader(ip);
    bool result = false;
    QString status = QStringLiteral("Выполняется проверка связи с ЖН-Т...");

    // The loop is the context: nothing arrives once the check has ended.
    connect(this, &RelayModuleForm::stopCheck, &loop, [this, &loop]() {
        checking = false;
        loop.quit();
    });
    connect(&reader, &RelayModuleReader::controllerInfo, &loop, [this](uchar address, bool expansion) {
        ui->edtLineAddr->setValue(address);
        ui->ckExpand->setChecked(expansion);
    });
    // Finishes through stopCheck, which clears checking and quits the loop.
    connect(&reader, &RelayModuleReader::readCompleted, &loop, [this, &result, &status](bool ok, const QString &text) {
        result = ok;
        status = ok ? QStringLiteral("Проверка связи завершена успешно") : text;
        emit stopCheck();
    });
    // The probe's failures go to the application log, as the client's own do.
    connect(&reader, &RelayModuleReader::writeToLog, client, &LantrelClient::writeToLog);

    showCheckStatus(QStringLiteral(":/images/question.png"), status);
    // Stays as the final text unless readCompleted replaces it, so a timeout or a closed window
    // shows it.
    status = QStringLiteral("Нет связи с ЖН-Т");
    checking = true;
    showAppWaitCursor(true);
    updateButtons();

    // Queued, so the probe starts only once loop.exec runs, and its replies are handled inside the
    // loop.
    QMetaObject::invokeMethod(&reader, "getControllerInfo", Qt::QueuedConnection);
    // Captures ip by reference. This is valid because the timer, with the loop as context, cannot
    // fire after the loop is gone.
    QTimer::singleShot(CheckLimitMs, Qt::CoarseTimer, &loop, [this, &loop, &ip]() {
        checking = false;
        emit client->writeToLog(QStringLiteral("Нет связи с ЖН-Т %1: проверка связи не завершена за %2 с")
                                    .arg(ip)
                                    .arg(CheckLimitMs / 1000));
        loop.quit();
    });
    loop.exec();

    // Both ways out of the loop clear checking, so this removes the wait cursor.
    showAppWaitCursor(checking);
    updateButtons();
    showCheckStatus(result ? QStringLiteral(":/images/ok.png") : QStringLiteral(":/images/delete.png"), status);
}
