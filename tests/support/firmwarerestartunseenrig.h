#ifndef FIRMWARERESTARTUNSEENRIG_H
#define FIRMWARERESTARTUNSEENRIG_H

// The firmware window opened from the main window, against the fake line
// controller, when the restart that follows an update (the one the program
// asks for after module firmware, or the one the controller makes by itself
// after its own program) is taken and never seen back: the controller
// refuses connections, or takes them and answers nothing, for longer than
// the program waits. That restart is not confirmed, which is no failure:
// the window says so, why and what to do: wait, connect again, and switch
// the power off and on only last; the one box the installer gets (the
// loss's) says the same, the log has it once and the status bar ends on it.
// The refusal or the silence is told as the restart, never as a missing
// service, also when the installer connects again at once. Nothing says that
// the controller did not restart. One table of rows, split between test
// programs by how the controller behaves while it restarts. Header-only;
// include it from tests that link the app library.

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

#include <memory>

#include "appglobals.h"
#include "connectorform.h"
#include "fakecontroller.h"
#include "fakertuserver.h"
#include "firmwaretestsupport.h"
#include "firmwarewindowrig.h"
#include "lantrelclient.h"
#include "restartwaits.h"
#include "uiseams.h"

namespace FirmwareRestartUnseenTest {

using namespace FirmwareWindowTest;

// The file's target code: sensor firmware, whose restart the program asks
// for; the controller's own program, after which it restarts by itself.
const int SensorFirmware = 193;
const int ControllerProgram = 192;

const QString WayOn = QStringLiteral("После обновления прошивки перезапуск ЦУ-Л может занять несколько минут: "
                                     "подождите и подключитесь к нему снова. Если ЦУ-Л не перезапустился, чтение линии "
                                     "осталось остановленным: выполните команду «Перезапуск ЦУ-Л». Если ЦУ-Л так и не "
                                     "отвечает, выключите и включите его питание");
const QString Taken = QStringLiteral("ЦУ-Л принял команду перезапуска, но не ответил за {N} с после неё");
const QString ItselfTaken = QStringLiteral("после обновления прошивки ЦУ-Л перезапускается сам, но не ответил за {N} с "
                                           "после обновления");
const QString LinkGone = QStringLiteral("связь с ЦУ-Л потеряна");
const QString Refused = QStringLiteral("Хост 127.0.0.1 отклонил соединение: возможно, ЦУ-Л ещё перезапускается");
const QString Silent = QStringLiteral("Устройство не отвечает на запросы: возможно, ЦУ-Л ещё перезапускается");
// A connection made again to a controller silent since its restart.
const QString SilentAgain = QStringLiteral("Устройство не ответило на запрос идентификации ЦУ-Л: возможно, ЦУ-Л ещё "
                                           "перезапускается");

inline void addColumns()
{
    QTest::addColumn<int>("connType");   // 0 Ethernet, 1 RS-485
    QTest::addColumn<bool>("refuses");   // while it restarts, else it takes connections and answers nothing
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("why");    // what cut the wait, as told ({N} the seconds waited)
    QTest::addColumn<QString>("reason"); // the loss's
}

// The test object's part, as FirmwareWindowRig's: calls initUnseenRig and
// cleanupFirmwareRig from init and cleanup, and restartUnseen from its test.
class RestartUnseenRig : public FirmwareWindowRig
{
protected:
    void initUnseenRig()
    {
        initFirmwareRig();
        appSettings->setValue(QStringLiteral("Driver/BusyTimeLimit"), 1000);
        fake().setCommandBusyTime(LantrelProtocol::MOVE_PROG, 200);
        fake().setCommandBusyTime(LantrelProtocol::SAVE_PROG, 600);
    }

    void restartUnseen()
    {
        QFETCH(int, connType);
        QFETCH(bool, refuses);
        QFETCH(int, target);
        QFETCH(QString, why);
        QFETCH(QString, reason);

        // A silent controller is given up after three time-outs of a second:
        // shorter ones would end the window's work where the fake, which
        // answers from this busy thread, is merely late.
        appSettings->setValue(QStringLiteral("Driver/ResponseTimeout"), 1000);
        auto rtu = std::make_unique<FakeRtuLine>(&fake());
        QString address = QStringLiteral("127.0.0.1");
        if (connType == 1) {
            QVERIFY2(rtu->start(), qPrintable(rtu->errorText()));
            address = rtu->clientPortName();
        }
        QVERIFY(openFirmwareWindow(connType, address));
        LantrelClient *client = m_manager->client();
        const QString path = m_files.filePath(QStringLiteral("firmware.mcr"));
        QVERIFY(FirmwareTest::writeFile(
            path, FirmwareTest::makeFile(FirmwareTest::patternBody(2016), quint16(target), 0x0211)));
        chooseFile(path);
        QTRY_VERIFY2_WITH_TIMEOUT(button("btnStartUpdateFirmware")->isEnabled(),
                                  qPrintable(m_boxes.texts().join(QLatin1Char('\n'))), LongWaitMs);
        QVERIFY(m_boxes.asked.isEmpty());
        // Down far longer than the program waits.
        fake().setRestartDelays(100, 600000);
        fake().setRestartRefusesConnections(refuses);

        // The restart ends not confirmed before the window hears of the loss
        // (a silent controller is given up with the link still up): the way
        // on is its last line from then on, not only once it is offline.
        QString lastLineAtEnd;
        bool upAtEnd = false;
        const QMetaObject::Connection atEnd
            = QObject::connect(client, &LantrelClient::restartUnconfirmed, m_firmware.data(), [&]() {
                  upAtEnd = client->isConnected();
                  lastLineAtEnd = result().split(QLatin1Char('\n')).last();
              });
        const auto unhook = qScopeGuard([atEnd]() { QObject::disconnect(atEnd); });
        QSignalSpy clientLog(client, &LantrelClient::writeToLog);
        QSignalSpy formLog(m_form.get(), &MainForm::writeToLog);
        QSignalSpy stopped(client, &LantrelClient::driverStopped);
        QStringList statuses;
        QObject::connect(m_form->statusBar(), &QStatusBar::messageChanged, m_form.get(),
                         [&statuses](const QString &m) { statuses << m; });
        QElapsedTimer elapsed;
        elapsed.start();
        QTest::mouseClick(button("btnStartUpdateFirmware"), Qt::LeftButton);
        QVERIFY(stopped.wait(ClientTest::LongWaitMs * 2));
        QTRY_VERIFY_WITH_TIMEOUT(!m_boxes.asked.isEmpty(), LongWaitMs);
        const qint64 waited = elapsed.elapsed();
        settle();

        // One box: the loss, its reason and the restart's words.
        QCOMPARE(m_boxes.asked.size(), 1);
        const QStringList box = m_boxes.asked.first().text.split(QLatin1Char('\n'));
        QCOMPARE(box.size(), 3);
        const QString where = connType == 0 ? QStringLiteral("адрес 127.0.0.1") : QStringLiteral("порт ") + address;
        QCOMPARE(box.at(0), QStringLiteral("Связь с ЦУ-Л (%1, линейный адрес %2) потеряна.").arg(where).arg(LineAddress));
        QCOMPARE(box.at(1), reason);
        const QString told = RestartWaitTest::withToldWait(why, box.at(2), fake(), waited);
        const QString words = QStringLiteral("Перезапуск ЦУ-Л не подтверждён: %1. %2").arg(told, WayOn);
        QCOMPARE(box.at(2), words);

        // The window: not confirmed, why, and the way on last.
        const QStringList lines = result().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("Прошивка обновлена, перезапуск ЦУ-Л не подтверждён: %1").arg(told));
        QCOMPARE(lines.value(1), reason);
        QCOMPARE(lines.last(), WayOn);
        QCOMPARE(lastLineAtEnd, WayOn);
        QCOMPARE(upAtEnd, !refuses);

        // The log has the words once; the status bar ends on them.
        QStringList logged;
        for (const QSignalSpy *spy : {&clientLog, &formLog})
            for (const QList<QVariant> &args : *spy)
                logged << args.at(0).toString();
        QCOMPARE(logged.count(words), 1);
        QCOMPARE(m_form->statusBar()->currentMessage(), QStringLiteral("Перезапуск ЦУ-Л - не подтверждён"));
        for (const QString &status : qAsConst(statuses)) {
            if (status.startsWith(QStringLiteral("Перезапуск ЦУ-Л")))
                QVERIFY2(!status.contains(QStringLiteral("ошибка")) && !status.contains(QStringLiteral("успешно")),
                         qPrintable(statuses.join(QLatin1Char('|'))));
        }

        // Nothing says that the controller did not restart.
        for (const QString &said : logged + m_boxes.texts() + lines) {
            QVERIFY2(!said.contains(QStringLiteral("не перезапущен")), qPrintable(said));
            QVERIFY2(!said.contains(QStringLiteral("не подтвердил перезапуск")), qPrintable(said));
            QVERIFY2(!said.contains(QStringLiteral("нет службы")), qPrintable(said));
        }
        QVERIFY(!result().contains(QStringLiteral("успешно")));
        QVERIFY(!m_firmware->findChild<QAbstractButton *>(QStringLiteral("btnLineOn"))->isVisible());

        // Connected again at once, the controller still away: the failure
        // is told as the restart again, so waiting stays the way on.
        m_firmware->close();
        QTRY_VERIFY_WITH_TIMEOUT(m_firmware.isNull(), LongWaitMs);
        const int boxes = m_boxes.asked.size();
        QVERIFY(connectFromDialog(connType, address));
        QTRY_VERIFY_WITH_TIMEOUT(m_boxes.asked.size() > boxes, ClientTest::LongWaitMs * 2);
        QCOMPARE(m_boxes.asked.size(), boxes + 1);
        QCOMPARE(m_boxes.asked.last().text, QStringLiteral("Не удалось подключиться к ЦУ-Л (%1, линейный адрес %2).\n%3")
                                                .arg(where)
                                                .arg(LineAddress)
                                                .arg(refuses ? Refused : SilentAgain));
        QVERIFY(fake().isDown());
    }

    // "Подключиться" in the main window's connection dialog, to the
    // controller at line address 3 over `connType` at `address`.
    bool connectFromDialog(int connType, const QString &address)
    {
        UiSeams::setPortListHandler([address]() { return QStringList{address}; });
        const auto ports = qScopeGuard([]() { UiSeams::setPortListHandler(nullptr); });
        act(QStringLiteral("actConnect"))->trigger();
        auto *dialog = m_form->findChild<ConnectorForm *>();
        if (!dialog)
            return false;
        auto *type = dialog->findChild<QComboBox *>(QStringLiteral("cbConnectType"));
        type->setCurrentIndex(type->findData(connType));
        dialog->findChild<QSpinBox *>(QStringLiteral("edtLineAddress"))->setValue(LineAddress);
        if (connType == 0) {
            // Enter in the address field: the button wants a network adapter,
            // which the test's namespace lacks.
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("edtIpAddr"));
            edit->setText(address);
            QTest::keyClick(edit, Qt::Key_Return);
            return true;
        }
        dialog->findChild<QComboBox *>(QStringLiteral("cbSerialPort"))->setCurrentText(address);
        auto *connect = dialog->findChild<QAbstractButton *>(QStringLiteral("btnConnect"));
        if (!connect->isEnabled())
            return false;
        QTest::mouseClick(connect, Qt::LeftButton);
        return true;
    }
};

} // namespace FirmwareRestartUnseenTest

#endif // FIRMWARERESTARTUNSEENRIG_H
