#include "serialchangeform.h"
#include "ui_serialchangeform.h"

#include "clientanswerwait.h"
#include "commandquestion.h"
#include "controllerconfigmodel.h"
#include "lantrelclient.h"
#include "taskmanager.h"
#include "texthelpers.h"
#include "uiseams.h"

#include <QIntValidator>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <memory>

namespace {
// The controller answers a serial-number write within a few seconds; a
// lost answer must not keep the application-modal dialog open for ever.
// Giving up ends the client's task.
int serialAnswerTimeoutMs = 30000;
}

int SerialChangeForm::answerTimeoutMs()
{
    return serialAnswerTimeoutMs;
}

void SerialChangeForm::setAnswerTimeoutMs(int ms)
{
    serialAnswerTimeoutMs = ms;
}

SerialChangeForm::SerialChangeForm(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , ui(new Ui::SerialChangeForm)
{
    ui->setupUi(this);

    ui->edtSerial->setValidator(new QIntValidator(1, 65535, this));
    ui->edtProdYear->setValidator(new QIntValidator(2020, 2083, this));
    ui->edtPcbVer->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^((1?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])\\.(1?[0-9]?[0-9]|2[0-4][0-9]|25[0-5]))$")),
        this));

    connect(ui->edtSerial, &QLineEdit::textChanged, this, &SerialChangeForm::updateChangeButton);
    connect(ui->edtProdYear, &QLineEdit::textChanged, this, &SerialChangeForm::updateChangeButton);
    connect(ui->edtPcbVer, &QLineEdit::textChanged, this, &SerialChangeForm::updateChangeButton);
    connect(ui->btnChange, &QPushButton::clicked, this, &SerialChangeForm::changeSerial);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QWidget::close);

    const ControllerInfo &info = appTaskManager->client()->controllerConfigModel()->info;
    const QStringList parts = info.serialNumber.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() == 2) {
        ui->edtSerial->setText(parts.at(0));
        ui->edtProdYear->setText(parts.at(1));
    }
    ui->edtPcbVer->setText(info.boardVersion);

    updateChangeButton();
}

SerialChangeForm::~SerialChangeForm()
{
    delete ui;
}

void SerialChangeForm::updateChangeButton()
{
    ui->btnChange->setEnabled(ui->edtSerial->hasAcceptableInput() && ui->edtProdYear->hasAcceptableInput()
                              && ui->edtPcbVer->hasAcceptableInput());
}

void SerialChangeForm::changeSerial()
{
    const quint16 serialNo = quint16(ui->edtSerial->text().toUInt());
    const quint16 prodYear = quint16(ui->edtProdYear->text().toUInt());
    const quint16 pcbVer = versionFromString(ui->edtPcbVer->text());

    LantrelClient *client = appTaskManager->client();
    // Without a driver the client takes no command: nothing to wait for.
    if (!client->hasDriver()) {
        close();
        return;
    }
    ui->btnChange->setEnabled(false);
    QPointer<SerialChangeForm> self(this);
    // "Нет" to the restart leaves the dialog open for another try.
    const auto declined = std::make_shared<bool>(false);
    ClientAnswerWait wait(client, &LantrelClient::controllerSerialChanged, this, serialAnswerTimeoutMs);
    const ClientAnswerWait::Outcome outcome = wait.run([this, client, declined, prodYear, serialNo, pcbVer]() {
        // The new number takes effect with a restart: the command's task
        // asks about it before anything is sent.
        askInCommandTask(
            client, this,
            [client, declined]() {
                *declined = !client->mayRestartController(
                    QStringLiteral("После изменения серийного номера ЦУ-Л будет перезапущен."));
                return !*declined;
            },
            [client, prodYear, serialNo, pcbVer]() { client->setControllerSerial(prodYear, serialNo, pcbVer); });
    });
    // Nobody waits any more: the client's task ends with the wait.
    if (outcome == ClientAnswerWait::TimedOut || outcome == ClientAnswerWait::OwnerGone)
        client->abandonAwaitedTask();
    if (!self)
        return;
    if (outcome == ClientAnswerWait::TimedOut) {
        // The command may still take effect in the controller; the restart
        // that was to follow it was not asked for.
        UiSeams::messageBox(this, QMessageBox::Warning, windowTitle(),
                            QStringLiteral("<p>ЦУ-Л не ответил на команду изменения серийного номера; ожидание "
                                           "ответа прекращено.</p><p>ЦУ-Л мог принять серийный номер %1, год "
                                           "выпуска %2 и версию платы %3, но перезапуск ЦУ-Л, который должен был "
                                           "последовать, не выполнен. Перезапустите ЦУ-Л командой «Перезапуск "
                                           "ЦУ-Л» и проверьте его серийный номер.</p>")
                                .arg(serialNo)
                                .arg(prodYear)
                                .arg(versionToString(pcbVer)),
                            QMessageBox::Ok);
        if (!self)
            return;
    }
    if (*declined) {
        updateChangeButton();
        return;
    }
    close();
}
