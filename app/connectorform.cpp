/*
 * Runs the start-up connection dialog. The constructor fills the widgets from the "Connection"
 * settings group and wires them, and every edit re-runs checkConnectionParams and then
 * updateWidgetsState, which keep paramsValid and the buttons in step. connectDevice and
 * searchDevices each block in a local event loop on the shared LantrelClient, and a QPointer tells
 * them afterwards whether the still-usable dialog was deleted meanwhile. Controllers that were
 * found or reached are kept in the hosts map and stored as a hex-encoded list. A successful
 * connection or a loaded configuration sets done, emits showMainForm and closes; any other close
 * emits closeApp.
 */
#include "connectorform.h"
#include "ui_connectorform.h"

#include "appcontext.h"
#include "appglobals.h"
#include "clientconnection.h"
#include "ipv4edit.h"
#include "lantrelclient.h"
#include "progressdialogs.h"
#include "taskmanager.h"
#include "uiseams.h"
#include "unsentedits.h"

#include <QCloseEvent>
#include <algorithm>
#include <QCollator>
#include <QDataStream>
#include <QEventLoop>
#include <QHostAddress>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSettings>
#include <QStyle>
#include <QTimer>

namespace {
const QString ListKey = QStringLiteral("List");
const QString NoControllerAnswered =
    QStringLiteral("Ни один контроллер не ответил на поиск. Список контроллеров не изменён.");
}

// Read each time a connection attempt starts its timer; the failure message shows it in whole
// seconds, at least 1 (30000 gives 30, 500 gives 1).
int ConnectorForm::connectWaitLimitMs = 30000;

ConnectorForm::ConnectorForm(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , ui(new Ui::ConnectorForm)
{
    ui->setupUi(this);
    client = appTaskManager->client();

    // The item data is the connection type that is stored in settings and passed to the client.
    // The item order must match the stacked widget's pages, because the combo index is used
    // directly as the page index.
    ui->cbConnectType->addItem(QStringLiteral("Ethernet"), 0);
    ui->cbConnectType->addItem(QStringLiteral("RS-485"), 1);

    new Ipv4Edit(ui->edtIpAddr);

    // The widest possible address, plus a scroll bar and 8 px; the table gets the same width so
    // that it lines up under the field.
    const int width = ui->edtIpAddr->fontMetrics().boundingRect(QStringLiteral("255.255.255.255")).width()
                      + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    const int height = ui->edtIpAddr->height();
    ui->edtIpAddr->setFixedWidth(width);
    // Room for about four fixed-height rows: rows of 22 px give 4 * 21 + 16 = 100 px.
    ui->tblHosts->setFixedSize(width, 4 * (height - 1) + 16);
    QHeaderView *rows = ui->tblHosts->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(height);
    rows->setDefaultSectionSize(height);
    // A single column holds the address text; each item's line address travels in Qt::UserRole.
    ui->tblHosts->setColumnCount(1);
    ui->tblHosts->setRowCount(0);

    adjustSize();
    refreshPortsList();

    appSettings->sync();
    appSettings->beginGroup(QStringLiteral("Connection"));
    // A missing, empty or malformed list decodes to an empty map, and the table then stays empty.
    hosts = decodeHostList(appSettings->value(ListKey, QString()).toString());
    if (!hosts.isEmpty())
        fillHostsTable();

    const int type = appSettings->value(QStringLiteral("Type"), 0).toInt();
    // A stored type that has no item leaves the first item and its page in place.
    const int typeIndex = ui->cbConnectType->findData(type);
    if (typeIndex >= 0) {
        ui->cbConnectType->setCurrentIndex(typeIndex);
        ui->stackedWidget->setCurrentIndex(typeIndex);
    }

    const QString port = appSettings->value(QStringLiteral("SerialPort"), QString()).toString();
    if (!port.isEmpty()) {
        // A stored port that is no longer present leaves whatever entry the freshly sorted list
        // selected.
        const int portIndex = ui->cbSerialPort->findText(port, Qt::MatchExactly);
        if (portIndex >= 0)
            ui->cbSerialPort->setCurrentIndex(portIndex);
    }

    ui->edtLineAddress->setValue(appSettings->value(QStringLiteral("LineAddress"), 1).toInt());

    const QString host = appSettings->value(QStringLiteral("Host"), QString()).toString();
    ui->edtIpAddr->setText(host);
    // Selects the table row of the last host. It only works because fillHostsTable writes
    // addresses in the same dotted form that is stored under "Host".
    if (!host.isEmpty() && !hosts.isEmpty()) {
        const auto found = ui->tblHosts->findItems(host, Qt::MatchFixedString);
        if (!found.isEmpty())
            ui->tblHosts->setCurrentItem(found.first());
    }
    appSettings->endGroup();

    // Lets eventFilter turn Return or Enter in the address field or in the table into a connection
    // attempt.
    ui->edtIpAddr->installEventFilter(this);
    ui->tblHosts->installEventFilter(this);

    connect(ui->cbConnectType, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        ui->stackedWidget->setCurrentIndex(index);
        checkConnectionParams();
        updateWidgetsState();
    });
    connect(ui->edtIpAddr, &QLineEdit::textChanged, this, &ConnectorForm::onIpAddrTextChanged);
    connect(ui->ckEnableOffline, &QCheckBox::toggled, this, &ConnectorForm::updateWidgetsState);
    connect(ui->btnUpdate, &QToolButton::clicked, this, &ConnectorForm::refreshPortsList);
    connect(ui->btnSearch, &QToolButton::clicked, this, &ConnectorForm::searchDevices);
    connect(ui->btnLoad, &QPushButton::clicked, this, &ConnectorForm::loadConfig);
    connect(ui->btnConnect, &QPushButton::clicked, this, &ConnectorForm::connectDevice);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->tblHosts, &QTableWidget::itemClicked, this, &ConnectorForm::onTableItemClicked);
    connect(ui->tblHosts, &QTableWidget::itemDoubleClicked, this, &ConnectorForm::onTableItemDoubleClicked);

    // Run once after all the restored values are in place, so that the first button state matches
    // them.
    checkConnectionParams();
    updateWidgetsState();
}

ConnectorForm::~ConnectorForm()
{
    delete ui;
}

void ConnectorForm::setOfflineControlsVisible(bool visible)
{
    ui->ckEnableOffline->setVisible(visible);
    ui->btnLoad->setVisible(visible);
}

// Writes the count and then each entry as 4 + 1 bytes, returned as hex text; for example, two
// entries make 4 + 2 * 5 = 14 bytes, or 28 hex digits.
QString ConnectorForm::encodeHostList(const QMap<quint32, quint8> &hosts)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << quint32(hosts.size());
    // Descending order, as Qt serialises a map.
    for (auto it = hosts.constEnd(); it != hosts.constBegin();) {
        --it;
        out << quint32(it.key()) << quint8(it.value());
    }
    return QString::fromLatin1(data.toHex());
}

// Reads what encodeHostList wrote. Any read failure, whether from an empty string, a count larger
// than the data holds, or a truncated entry, discards the whole list rather than returning part of
// it. A duplicate address keeps the last line address read.
QMap<quint32, quint8> ConnectorForm::decodeHostList(const QString &text)
{
    const QByteArray data = QByteArray::fromHex(text.toLatin1());
    QDataStream in(data);
    in.setByteOrder(QDataStream::BigEndian);
    quint32 count = 0;
    in >> count;
    QMap<quint32, quint8> result;
    // The status check stops the loop at the first short read, so a large bogus count on little
    // data ends early.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        quint32 address = 0;
        quint8 lineAddress = 0;
        in >> address >> lineAddress;
        if (in.status() == QDataStream::Ok)
            result.insert(address, lineAddress);
    }
    // For example, a count of 3 followed by only two entries fails on the third read and yields an
    // empty map.
    if (in.status() != QDataStream::Ok)
        return {};
    return result;
}

// Type and line address are stored for either kind, while the port and the host have separate
// keys, so switching type keeps the other kind's last value. The host list is re-read from
// settings rather than taken from a dialog, so this works as a static call. Because alsoKept is
// inserted first, conn's line address wins when both share an address.
void ConnectorForm::rememberConnection(const ClientConnection &conn, const ClientConnection &alsoKept)
{
    appSettings->beginGroup(QStringLiteral("Connection"));
    appSettings->setValue(QStringLiteral("Type"), conn.connType);
    appSettings->setValue(QStringLiteral("LineAddress"), conn.lineAddress);
    if (conn.connType == 1) {
        appSettings->setValue(QStringLiteral("SerialPort"), conn.address);
    } else {
        appSettings->setValue(QStringLiteral("Host"), conn.address);
        QMap<quint32, quint8> list = decodeHostList(appSettings->value(ListKey, QString()).toString());
        if (alsoKept.connType == 0 && !alsoKept.address.isEmpty())
            list.insert(QHostAddress(alsoKept.address).toIPv4Address(), quint8(alsoKept.lineAddress));
        list.insert(QHostAddress(conn.address).toIPv4Address(), quint8(conn.lineAddress));
        appSettings->setValue(ListKey, encodeHostList(list));
    }
    appSettings->endGroup();
}

// clearContents drops the old items before the rows are rebuilt. QMap iteration gives ascending
// address order, and the line address goes into UserRole for onTableItemClicked.
void ConnectorForm::fillHostsTable()
{
    ui->tblHosts->clearContents();
    ui->tblHosts->setRowCount(hosts.size());
    int row = 0;
    for (auto it = hosts.constBegin(); it != hosts.constEnd(); ++it, ++row) {
        auto *item = new QTableWidgetItem(QHostAddress(it.key()).toString());
        item->setData(Qt::UserRole, int(it.value()));
        ui->tblHosts->setItem(row, 0, item);
    }
}

void ConnectorForm::storeHostList()
{
    // Uses the full key path because it is called from outside the "Connection" group.
    appSettings->setValue(QStringLiteral("Connection/List"), encodeHostList(hosts));
}

// Sets only paramsValid; updateWidgetsState must follow for the buttons to show the result. An
// empty port list gives index -1, which makes RS-485 invalid.
void ConnectorForm::checkConnectionParams()
{
    // An adapter may have come up since the last look.
    client->scanNetworkInterfaces();
    switch (ui->cbConnectType->currentData().toInt()) {
    case 0:
        paramsValid = ui->edtIpAddr->hasAcceptableInput() && !client->networkInterfaces().isEmpty();
        break;
    case 1:
        paramsValid = ui->cbSerialPort->currentIndex() >= 0;
        break;
    default:
        paramsValid = false;
        break;
    }
}

void ConnectorForm::updateWidgetsState()
{
    if (ui->ckEnableOffline->isChecked()) {
        ui->frameConnectParams->setEnabled(false);
        ui->btnLoad->setEnabled(true);
        ui->btnConnect->setEnabled(false);
        return;
    }
    // The search needs a network interface, read from the list scanned by the last
    // checkConnectionParams call.
    ui->btnSearch->setEnabled(!client->networkInterfaces().isEmpty());
    ui->frameConnectParams->setEnabled(true);
    ui->btnLoad->setEnabled(false);
    ui->btnConnect->setEnabled(paramsValid);
}

void ConnectorForm::onIpAddrTextChanged()
{
    // Ipv4Edit has added the automatic dot already.
    checkConnectionParams();
    updateWidgetsState();
}

void ConnectorForm::refreshPortsList()
{
    // Clearing the combo loses the previous selection; the new list starts at its first entry, or
    // at -1 if it is empty.
    ui->cbSerialPort->clear();
    QStringList names = UiSeams::serialPortNames();
    if (!names.isEmpty()) {
        QCollator collator{QLocale()};
        // Numeric mode sorts COM2 before COM10, whereas plain text order would put COM10 first.
        collator.setNumericMode(true);
        std::sort(names.begin(), names.end(), collator);
        ui->cbSerialPort->addItems(names);
    }
    checkConnectionParams();
    updateWidgetsState();
}

void ConnectorForm::onTableItemClicked(QTableWidgetItem *item)
{
    if (!item)
        return;
    // The line address is set first because setting the text emits textChanged, which re-checks
    // validity through onIpAddrTextChanged.
    ui->edtLineAddress->setValue(int(item->data(Qt::UserRole).toUInt()));
    ui->edtIpAddr->setText(item->text());
}

void ConnectorForm::onTableItemDoubleClicked(QTableWidgetItem *item)
{
    if (!item)
        return;
    onTableItemClicked(item);
    // Fills the fields and connects at once; connectDevice's own guard drops this call if an
    // attempt is already waiting.
    connectDevice();
}

bool ConnectorForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (auto *edit = qobject_cast<QLineEdit *>(watched)) {
                if (edit->hasAcceptableInput()) {
                    // Queued so that connectDevice runs after key handling returns rather than
                    // inside the filter. The key is consumed; an incomplete address lets it pass
                    // on.
                    QMetaObject::invokeMethod(this, "connectDevice", Qt::QueuedConnection);
                    return true;
                }
            } else if (auto *table = qobject_cast<QTableWidget *>(watched)) {
                if (table->currentItem())
                    onTableItemDoubleClicked(table->currentItem());
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectorForm::connectDevice()
{
    // The dialog stays usable while it waits; a second attempt from inside
    // the wait would stop the first one's driver and wait in a nested loop.
    if (connecting)
        return;
    connecting = true;
    // Cleared for this attempt; the progress dialog's Cancel handler sets it again.
    connectCancelled = false;

    const int connType = ui->cbConnectType->currentData().toInt();
    const QString target = connType == 1 ? ui->cbSerialPort->currentText() : ui->edtIpAddr->text();
    bool success = false;
    bool timedOut = false;

    showProgress(QStringLiteral("Проверка подключения к контроллеру..."), true);
    // A driver left from an earlier attempt is stopped before the new one starts.
    if (client->hasDriver())
        client->shutdownDriver();

    QPointer<ConnectorForm> self(this);
    {
        QEventLoop loop;
        // The dialog stays usable during the wait, so it may be closed and
        // deleted before the client answers: the answer must not reach it
        // then, and the wait ends with it.
        connect(client, &LantrelClient::deviceConnected, &loop, [&success, &loop]() {
            success = true;
            loop.quit();
        });
        connect(client, &LantrelClient::driverStopped, &loop, &QEventLoop::quit);
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        // A host that swallows the connection request, or a peer that never
        // finishes identifying itself, must not keep the dialog for ever.
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, [&timedOut, &loop]() {
            timedOut = true;
            loop.quit();
        });
        // The request goes out before the timer starts. exec returns on deviceConnected,
        // driverStopped (which is also how Cancel ends it), destruction of the dialog, or timeout.
        client->connectToDevice(uint(connType), target, ui->edtLineAddress->value());
        limit.start(connectWaitLimitMs);
        loop.exec();
    }
    // After a timeout the driver is still trying, so it is stopped even when the dialog is gone,
    // because the client outlives it.
    if (timedOut && !success)
        client->shutdownDriver();
    // A deleted dialog must not touch its members, not even the connecting flag.
    if (!self)
        return;
    hideProgress();
    connecting = false;
    if (!success) {
        // A cancel by the user is not reported as a failure.
        if (!connectCancelled) {
            const QString reason = timedOut
                ? QStringLiteral("Контроллер не ответил за %1 с.").arg(qMax(1, connectWaitLimitMs / 1000))
                : client->lastLinkError();
            reportConnectionFailure(
                QStringLiteral("Не удалось подключиться к ЦУ-Л (%1).").arg(connectionTargetText(connType, target))
                + (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason));
        }
        return;
    }

    // Only a successful connection is remembered.
    rememberConnection({connType, target, ui->edtLineAddress->value()});
    // Set before close so that closeEvent does not emit closeApp.
    done = true;
    emit showMainForm();
    close();
}

QString ConnectorForm::connectionTargetText(int connType, const QString &target) const
{
    return (connType == 1 ? QStringLiteral("порт %1") : QStringLiteral("адрес %1")).arg(target)
           + QStringLiteral(", линейный адрес %1").arg(ui->edtLineAddress->value());
}

void ConnectorForm::reportConnectionFailure(const QString &text)
{
    // The log gets a single line, with newlines turned into spaces; the message box keeps them.
    emit writeToLog(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    UiSeams::messageBox(this, QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok);
}

void ConnectorForm::searchDevices()
{
    showProgress(QStringLiteral("Поиск контроллеров в линии Ethernet..."), false);
    QPointer<ConnectorForm> self(this);
    bool finished = false;
    {
        QEventLoop loop;
        // Queued, so a searchFinished emitted inside startSearch, before exec runs, still reaches
        // the loop and ends it.
        connect(
            client, &LantrelClient::searchFinished, &loop,
            [&finished, &loop]() {
                finished = true;
                loop.quit();
            },
            Qt::QueuedConnection);
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        client->startSearch();
        loop.exec();
    }
    if (!self)
        return;
    hideProgress();
    // Ended by the program quitting, not by the search: what was found so
    // far is no result, and the remembered list stays as it was.
    if (!finished)
        return;

    // A search that finds nothing (a cable out, a switched-off controller)
    // keeps the remembered controllers, and says so.
    const QMap<quint32, quint8> found = client->foundHosts();
    if (!found.isEmpty()) {
        // A search that answers replaces the whole list, dropping controllers that did not answer.
        // Clearing the field re-checks validity through textChanged.
        ui->edtIpAddr->clear();
        hosts = found;
        fillHostsTable();
        storeHostList();
    } else {
        UiSeams::messageBox(this, QMessageBox::Information, windowTitle(), NoControllerAnswered, QMessageBox::Ok);
    }

    // The search may have changed the network interfaces seen, so validity and buttons are
    // recomputed.
    checkConnectionParams();
    updateWidgetsState();
}

void ConnectorForm::loadConfig()
{
    const QString caption = QStringLiteral("Загрузка конфигурации системы");
    if (!confirmDropUnsentEdits(this, caption,
                                QStringLiteral("При загрузке конфигурации из файла они будут потеряны."),
                                QStringLiteral("Продолжить загрузку конфигурации?")))
        return;
    const QString fileName = UiSeams::getOpenFileName(
        this, caption, configFileFolder(), QStringLiteral("XML файлы (*.xml);;Все файлы (*.*)"),
        QFileDialog::DontResolveSymlinks | QFileDialog::ReadOnly | QFileDialog::DontUseCustomDirectoryIcons);
    // An empty name means the file dialog was cancelled.
    if (fileName.isEmpty())
        return;

    showProgress(caption + QStringLiteral("..."), false);
    const bool loaded = client->loadConfigFile(fileName);
    hideProgress();
    // A failed load leaves the dialog open for another choice.
    if (!loaded)
        return;

    rememberConfigFileFolder(fileName);
    done = true;
    emit showMainForm();
    close();
}

void ConnectorForm::showProgress(const QString &text, bool cancelable)
{
    emit showWaitCursor(true);
    if (!progressDialog) {
        // Created once and then reused until it finishes; the range 0..0 shows a busy bar instead
        // of a percentage.
        progressDialog = createProgressDialog(this, windowTitle());
        progressDialog->setRange(0, 0);
        connect(this, &ConnectorForm::stopProgress, progressDialog, &QProgressDialog::accept);
        // Stopping the driver ends connectDevice's wait through driverStopped, and
        // connectCancelled keeps that end from being reported as a failure.
        connect(progressDialog, &QProgressDialog::canceled, this, [this]() {
            connectCancelled = true;
            client->shutdownDriver();
        });
        // hideProgress accepts the dialog through stopProgress, which finishes it. The pointer is
        // reset so the next showProgress builds a new dialog.
        connect(progressDialog, &QProgressDialog::finished, this, [this]() {
            if (progressDialog) {
                progressDialog->deleteLater();
                progressDialog = nullptr;
            }
        });
    }
    progressDialog->setLabelText(text);
    // An empty text removes the cancel button, which makes the search and the file load
    // uncancellable.
    progressDialog->setCancelButtonText(cancelable ? QStringLiteral("Отмена") : QString());
    progressDialog->show();
}

void ConnectorForm::hideProgress()
{
    emit stopProgress();
    // Pairs with the showWaitCursor(true) in showProgress.
    emit showWaitCursor(false);
}

void ConnectorForm::closeEvent(QCloseEvent *event)
{
    if (progressDialog)
        hideProgress();
    event->accept();
    // Closed by the user (Cancel, Escape, the title bar): at start-up that
    // ends the program, which otherwise would live on without a window.
    if (!done) {
        // Set first so that a second close cannot emit closeApp again.
        done = true;
        emit closeApp();
    }
}

void ConnectorForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Goes through close so that closeEvent decides whether the program ends.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
