// Firmware window opened from the main window, against the fake controller:
// how a transfer, an update or the restart that follows a module update ends
// when the link is closed, when the controller goes silent and when it
// refuses. The window keeps what happened and why, and what became of the
// line it stopped; the installer gets one message box for it.

#include "appglobals.h"
#include "fakecontroller.h"
#include "firmwaretestsupport.h"
#include "firmwarewindowrig.h"
#include "lantrelclient.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTextDocumentFragment>
#include <QtTest>

using namespace FirmwareWindowTest;
using namespace LantrelProtocol;

namespace {

const QString LossBox = QStringLiteral("Связь с ЦУ-Л (адрес 127.0.0.1, линейный адрес %1) потеряна.\n%2");

enum Ending { LinkClosed, ControllerSilent, ControllerRefuses };

// The window's way on when the link went during the restart after the
// update: the controller may be away for minutes, the power is the last resort.
QString restartIfNot()
{
    return QStringLiteral("После обновления прошивки перезапуск ЦУ-Л может занять несколько минут: подождите и "
                          "подключитесь к нему снова. Если ЦУ-Л не перезапустился, чтение линии осталось "
                          "остановленным: выполните команду «Перезапуск ЦУ-Л». Если ЦУ-Л так и не отвечает, "
                          "выключите и включите его питание");
}
enum Stage { Transfer, Update, Restart };   // the restart that follows a module update

} // namespace

Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(Stage)

class TestFirmwareEndings : public QObject, public FirmwareWindowRig
{
    Q_OBJECT

private slots:
    void initTestCase() { initApp(); }
    void init();
    void cleanup();

    void endings_data();
    void endings();

private:
    bool transferSensorFirmware();
    QLabel *label(const char *name) const;
    QString result() const;
};

void TestFirmwareEndings::init()
{
    initFirmwareRig();
    // A silent controller is given up after three of the transport's own
    // time-outs (shorter ones would end the window's work where the fake,
    // which answers from this busy thread, is merely late), a refusing one
    // after a second of "not now".
    appSettings->setValue(QStringLiteral("Driver/BusyTimeLimit"), 1000);
    fake().setCommandBusyTime(MOVE_PROG, 200);
    fake().setCommandBusyTime(SAVE_PROG, 600);
    fake().setRestartDelays(100, 300);
}

void TestFirmwareEndings::cleanup()
{
    appSettings->remove(QStringLiteral("Driver/ResponseTimeout"));
    appSettings->remove(QStringLiteral("Driver/BusyTimeLimit"));
    cleanupFirmwareRig();
}

// Sensor firmware transferred; true once the update can start.
bool TestFirmwareEndings::transferSensorFirmware()
{
    const QString path = m_files.filePath(QStringLiteral("sensors.mcr"));
    if (!FirmwareTest::writeFile(path, FirmwareTest::makeFile(FirmwareTest::patternBody(2016), 193, 0x0211)))
        return false;
    chooseFile(path);
    return QTest::qWaitFor([this]() { return button("btnStartUpdateFirmware")->isEnabled(); }, LongWaitMs);
}

QLabel *TestFirmwareEndings::label(const char *name) const
{
    return m_firmware->findChild<QLabel *>(QString::fromLatin1(name));
}

QString TestFirmwareEndings::result() const
{
    return QTextDocumentFragment::fromHtml(label("lblResult")->text()).toPlainText();
}

void TestFirmwareEndings::endings_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<QString>("outcome");   // the window's first line
    QTest::addColumn<QString>("reason");    // its second: why
    QTest::addColumn<QString>("box");       // the one message box; empty: the loss's
    QTest::addColumn<QString>("line");      // the window's last line: what became of the line
    QTest::addColumn<bool>("polling");      // the controller polls its line once the window is closed
    QTest::addColumn<bool>("restarted");    // by a restart; else the line on command gave it back

    const QString transferLost = QStringLiteral("Связь с ЦУ-Л потеряна, передача файла прошивки прервана");
    const QString updateLost = QStringLiteral("Связь с ЦУ-Л потеряна во время обновления прошивки. "
                                              "Продолжил ли ЦУ-Л обновление, неизвестно");
    const QString restartLost = QStringLiteral("Прошивка обновлена, но связь с ЦУ-Л потеряна при его перезапуске. "
                                               "Перезапустился ли ЦУ-Л, неизвестно");
    // The restart's request went out and its answer never came: it may have been taken.
    const QString restartUnanswered = QStringLiteral("Прошивка обновлена, перезапуск ЦУ-Л не подтверждён: ответ ЦУ-Л на "
                                                     "команду перезапуска не получен: нет связи с ЦУ-Л");
    const QString closed = QStringLiteral("Хост 127.0.0.1 закрыл соединение");
    const QString silent = QStringLiteral("Устройство не отвечает на запросы");
    const QString code2 = QStringLiteral("ЦУ-Л отклонил запрос: Ответ-исключение Modbus: недопустимый адрес данных "
                                         "(код 0x02)");
    const QString code4 = QStringLiteral("ЦУ-Л отвечает исключением Modbus «отказ устройства» (код 0x04): запрос не "
                                         "выполнен за 1 с");
    const QString restartsOnClose = QStringLiteral("Чтение линии остановлено для передачи прошивки. При закрытии "
                                                   "окна ЦУ-Л будет перезапущен, чтобы возобновить его");
    const QString staysStopped = QStringLiteral("Чтение линии остановлено для передачи прошивки и возобновится "
                                                "только после перезапуска ЦУ-Л");
    const QString ifNotRestarted = restartIfNot();
    const QString lineOnOffered = QStringLiteral("Чтение линии остановлено для передачи прошивки. Возобновить его без "
                                                 "перезапуска ЦУ-Л можно кнопкой «Включить линию» или командой "
                                                 "«Включение линии» в строке состояния главного окна. При закрытии "
                                                 "окна линия будет включена");

    QTest::newRow("link closed, transfer")
        << LinkClosed << Transfer << transferLost << closed << QString() << staysStopped << false << false;
    QTest::newRow("controller silent, transfer")
        << ControllerSilent << Transfer << transferLost << silent << QString() << staysStopped << false << false;
    QTest::newRow("controller refuses, transfer")
        << ControllerRefuses << Transfer << QStringLiteral("Ошибка передачи файла прошивки в ЦУ-Л") << code2
        << QStringLiteral("Ошибка передачи файла прошивки в ЦУ-Л. Причина: %1.").arg(code2) << restartsOnClose << true
        << true;
    QTest::newRow("link closed, update")
        << LinkClosed << Update << updateLost << closed << QString() << staysStopped << false << false;
    QTest::newRow("controller silent, update")
        << ControllerSilent << Update << updateLost << silent << QString() << staysStopped << false << false;
    QTest::newRow("controller refuses, update")
        << ControllerRefuses << Update << QStringLiteral("Ошибка обновления прошивки") << code4
        << QStringLiteral("Ошибка обновления прошивки. Причина: %1.").arg(code4) << restartsOnClose << true << true;
    QTest::newRow("link closed, restart after the update")
        << LinkClosed << Restart << restartUnanswered << closed << QString() << ifNotRestarted << false << false;
    QTest::newRow("controller silent, restart after the update")
        << ControllerSilent << Restart << restartLost << silent << QString() << ifNotRestarted << false << false;
    QTest::newRow("controller refuses, restart after the update")
        << ControllerRefuses << Restart << QStringLiteral("Прошивка обновлена, но ЦУ-Л не перезапущен") << code4
        << QStringLiteral("Ошибка выполнения команды перезапуска ЦУ-Л. Причина: %1. Чтение линии остановлено; "
                          "возобновить его без перезапуска ЦУ-Л можно командой «Включение линии» в строке "
                          "состояния.")
               .arg(code4)
        << lineOnOffered << true << false;
}

void TestFirmwareEndings::endings()
{
    QFETCH(Ending, ending);
    QFETCH(Stage, stage);
    QFETCH(QString, outcome);
    QFETCH(QString, reason);
    QFETCH(QString, box);
    QFETCH(QString, line);
    QFETCH(bool, polling);
    QFETCH(bool, restarted);

    QVERIFY(openFirmwareWindow());
    LantrelClient *client = m_manager->client();
    auto end = [this, ending, stage]() {
        switch (ending) {
        case LinkClosed:
            // As the restart is asked for: its request is never answered.
            if (stage == Restart) {
                FakeInjection close = FakeInjection::make(FakeInjection::CloseSocket, 5, -1);
                close.address = 2;
                fake().addInjection(close);
            } else {
                fake().dropConnections();
            }
            break;
        case ControllerSilent:
            fake().addInjection(FakeInjection::make(FakeInjection::Silence, -1, -1));
            break;
        case ControllerRefuses: {
            // A chunk of the image; the update command; the restart coil.
            FakeInjection refusal = FakeInjection::exception(stage == Transfer ? 2 : 4, -1, -1);
            refusal.function = stage == Transfer ? 21 : stage == Update ? 16 : 5;
            refusal.address = stage == Update ? 52 : stage == Restart ? 2 : -1;
            refusal.skip = stage == Update ? 1 : 0;   // the command after the one that moves the image
            fake().addInjection(refusal);
            break;
        }
        }
    };

    QSignalSpy stopped(client, &LantrelClient::driverStopped);
    QSignalSpy uploaded(client, &LantrelClient::firmwareUploaded);
    QSignalSpy updated(client, &LantrelClient::firmwareUpdated);
    QSignalSpy restartFailed(client, &LantrelClient::controllerRestartFailed);
    bool hooked = false;
    QMetaObject::Connection hook;
    const auto unhook = qScopeGuard([&hook]() { QObject::disconnect(hook); });
    if (stage == Transfer) {
        // Once the image has begun to travel.
        hook = connect(&fake(), &FakeController::requestReceived, &fake(), [&hooked, &end](const FakeRequest &r) {
            if (r.function == 21 && !hooked) {
                hooked = true;
                end();
            }
        }, Qt::QueuedConnection);
        const QString path = m_files.filePath(QStringLiteral("loader.mcr"));
        QVERIFY(FirmwareTest::writeFile(path, FirmwareTest::makeFile(FirmwareTest::patternBody(32736), 191, 0x0102)));
        chooseFile(path);
    } else {
        QVERIFY(transferSensorFirmware());
        // The client asks for the restart as soon as it tells the success.
        if (stage == Restart)
            hook = connect(client, &LantrelClient::firmwareUpdated, this, end);
        QTest::mouseClick(button("btnStartUpdateFirmware"), Qt::LeftButton);
        if (stage == Update)
            end();
    }

    // The client tells the end; a lost link also stops the driver.
    QSignalSpy &outcomes = stage == Transfer ? uploaded : updated;
    QVERIFY(outcomes.count() > 0 || outcomes.wait(LongWaitMs));
    QCOMPARE(outcomes.first().first().toBool(), stage == Restart);
    // A refused restart is told; a lost link may take the restart's request
    // with it before it was queued.
    if (stage == Restart && !box.isEmpty())
        QVERIFY(restartFailed.count() > 0 || restartFailed.wait(LongWaitMs));
    if (box.isEmpty())
        QVERIFY(stopped.count() > 0 || stopped.wait(LongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!m_boxes.asked.isEmpty(), LongWaitMs);
    QTest::qWait(300);

    QVERIFY(m_firmware->findChild<QDialogButtonBox *>()->isEnabled());
    QVERIFY(!button("btnStartUpdateFirmware")->isEnabled());
    const QStringList lines = result().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), outcome);
    QCOMPARE(lines.value(1), reason);
    QCOMPARE(lines.last(), line);
    if (box.isEmpty()) {
        // A restart not confirmed says so in the loss's box too, with the way on.
        const QString unconfirmed = QStringLiteral("Прошивка обновлена, перезапуск ЦУ-Л не подтверждён: ");
        QString loss = LossBox.arg(LineAddress).arg(reason);
        if (outcome.startsWith(unconfirmed))
            loss += QStringLiteral("\nПерезапуск ЦУ-Л не подтверждён: %1. %2").arg(outcome.mid(unconfirmed.size()), line);
        QCOMPARE(m_boxes.texts(), QStringList {loss});
    } else {
        QCOMPARE(m_boxes.texts(), QStringList {box});
        QVERIFY(client->hasDriver());
    }
    QVERIFY(!result().contains(QStringLiteral("успешно")));
    // Nothing is read again without a restart.
    QVERIFY(!result().contains(QStringLiteral("будут прочитаны")));

    // The line this window stopped polls again once the window is closed,
    // unless the link is gone: then the window said so. After a refused
    // restart the line on command gives it back.
    fake().clearInjections();
    m_firmware->close();
    QTRY_VERIFY_WITH_TIMEOUT(m_firmware.isNull(), LongWaitMs);
    if (polling)
        QTRY_VERIFY_WITH_TIMEOUT(fake().restartCount() == 1 || (fake().lineStatus().Flags & 0x01), LongWaitMs);
    else
        QTest::qWait(500);
    QCOMPARE(bool(fake().lineStatus().Flags & 0x01), polling);
    QCOMPARE(fake().restartCount(), restarted ? 1 : 0);
    QCOMPARE(m_boxes.texts().size(), 1);
}

QTEST_MAIN(TestFirmwareEndings)
#include "tst_firmwareendings.moc"
