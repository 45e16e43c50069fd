#ifndef FIRMWARELINEBACKRIG_H
#define FIRMWARELINEBACKRIG_H

// The firmware window opened from the main window, against the fake line
// controller, when the restart that follows an update is refused or never
// confirmed, so that the line the window stopped stays stopped: the window
// offers the line on command, which gives the line back without a restart,
// and closing it gives the line back the same way instead of trying the
// refused restart again; after a restart that succeeded it offers nothing.
// One table of rows, split between test programs by how the restart ends.
// Header-only; include it from tests that link the app library.

#include <QAbstractButton>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include "appglobals.h"
#include "fakecontroller.h"
#include "firmwaretestsupport.h"
#include "firmwarewindowrig.h"
#include "lantrelclient.h"

namespace FirmwareLineBackTest {

using namespace FirmwareWindowTest;

enum Restart { Refused, Unconfirmed, Succeeds };
enum Action { LineOnButton, LineOnRefusedThenClose, CloseWindow };

const QString Updated = QStringLiteral("Прошивка обновлена, но ЦУ-Л не перезапущен");
const QString Offer = QStringLiteral("Чтение линии остановлено для передачи прошивки. Возобновить его без "
                                     "перезапуска ЦУ-Л можно кнопкой «Включить линию» или командой «Включение "
                                     "линии» в строке состояния главного окна. При закрытии окна линия будет "
                                     "включена");
const QString LineComing = QStringLiteral("Чтение линии остановлено для передачи прошивки. Линия включается без "
                                          "перезапуска ЦУ-Л");
const QString LineBack = QStringLiteral("Линия включена без перезапуска ЦУ-Л");
const QString LoaderNote = QStringLiteral("Новый загрузчик ЦУ-Л начнёт работать только после перезапуска ЦУ-Л");
const QString LineSwitchFailed = QStringLiteral("Ошибка выполнения процедуры переключения состояния линии связи");
const QString RestartRefused = QStringLiteral("ЦУ-Л отвечает исключением Modbus «отказ устройства» (код 0x04): "
                                              "запрос не выполнен за 1 с");
const QString RestartUnconfirmed = QStringLiteral("ЦУ-Л не подтвердил выполнение (достигнут лимит повторов ожидания)");

inline int lineCommands(FakeController &fake)
{
    int n = 0;
    for (const FakeCommand &c : fake.commands())
        n += c.code == LantrelProtocol::CMD_ONOF_LIN ? 1 : 0;
    return n;
}

inline void addColumns()
{
    QTest::addColumn<int>("restart");     // Restart
    QTest::addColumn<int>("action");      // Action
    QTest::addColumn<int>("stopState");   // what the controller's line stop leaves in register 38
    QTest::addColumn<bool>("loader");     // the controller's loader, else sensor firmware
    QTest::addColumn<QString>("reason");  // why the restart failed, as the window says it
}

// The test object's part, as FirmwareWindowRig's: calls initLineBackRig and
// cleanupFirmwareRig from init and cleanup, and lineBack from its test.
class LineBackRig : public FirmwareWindowRig
{
protected:
    void initLineBackRig()
    {
        initFirmwareRig();
        // A refusing controller is given up after a second of "not now".
        appSettings->setValue(QStringLiteral("Driver/BusyTimeLimit"), 1000);
        fake().setCommandBusyTime(LantrelProtocol::MOVE_PROG, 200);
        fake().setCommandBusyTime(LantrelProtocol::SAVE_PROG, 300);
        fake().setCommandBusyTime(LantrelProtocol::CMD_ONOF_LIN, 100);
        fake().setRestartDelays(100, 300);
    }

    QString versionShown(int lineAddr) const
    {
        const QAbstractItemModel *m = m_firmware->findChild<QTableView *>(QStringLiteral("tableView"))->model();
        for (int row = 0; row < m->rowCount(); ++row)
            if (m->index(row, 0).data().toInt() == lineAddr)
                return m->index(row, 3).data().toString();
        return QString();
    }

    int firstSensor() const { return m_line->fake.firmwareModuleAddresses(3).value(0); }

    bool idle() { return act(QStringLiteral("actLoadConfig"))->isEnabled() && !visibleProgress(); }

    // One row: the update, its restart ending as `restart` says, then the
    // installer's `action`; the fake's line polling (register 38), the
    // requests it received and the words shown.
    void lineBack()
    {
        using namespace LantrelProtocol;
        QFETCH(int, restart);
        QFETCH(int, action);
        QFETCH(int, stopState);
        QFETCH(bool, loader);
        QFETCH(QString, reason);

        fake().setLineStopState(quint8(stopState));
        QVERIFY(openFirmwareWindow());
        LantrelClient *client = m_manager->client();
        QAbstractButton *lineOn = button("btnLineOn");
        QVERIFY(lineOn);
        QVERIFY(!lineOn->isVisible());

        // The controller keeps refusing the restart, or takes the request and
        // never restarts.
        if (restart != Succeeds) {
            FakeInjection fault = restart == Refused ? FakeInjection::exception(4, 5, -1)
                                                     : FakeInjection::make(FakeInjection::AckWithoutEffect, 5, -1);
            fault.address = 2;
            fake().addInjection(fault);
        }
        const QString path = m_files.filePath(QStringLiteral("firmware.mcr"));
        const QByteArray file = loader ? FirmwareTest::makeFile(FirmwareTest::patternBody(4064), 191, 0x0103)
                                       : FirmwareTest::makeFile(FirmwareTest::patternBody(2016), 193, 0x0211);
        QVERIFY(FirmwareTest::writeFile(path, file));
        chooseFile(path);
        QTRY_VERIFY_WITH_TIMEOUT(button("btnStartUpdateFirmware")->isEnabled(), LongWaitMs);
        QCOMPARE(int(fake().holdingRegister(38)), stopState);

        QSignalSpy updated(client, &LantrelClient::firmwareUpdated);
        QSignalSpy restartFailed(client, &LantrelClient::controllerRestartFailed);
        QSignalSpy rebooted(client, &LantrelClient::deviceRebooted);
        QTest::mouseClick(button("btnStartUpdateFirmware"), Qt::LeftButton);
        QVERIFY(updated.wait(LongWaitMs));
        QVERIFY(updated.first().first().toBool());

        if (restart == Succeeds) {
            QVERIFY(rebooted.count() > 0 || rebooted.wait(LongWaitMs));
            QTRY_VERIFY_WITH_TIMEOUT(fake().lineStatus().Flags & 0x01, LongWaitMs);
            // The versions read again after the restart, then idle.
            QTRY_VERIFY_WITH_TIMEOUT(versionShown(firstSensor()) == QStringLiteral("2.17"), LongWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(idle(), LongWaitMs);
            QVERIFY(!lineOn->isVisible());
            QVERIFY(!result().contains(QStringLiteral("Чтение линии")));
            fake().clearCommands();
            m_firmware->close();
            QTRY_VERIFY_WITH_TIMEOUT(m_firmware.isNull(), LongWaitMs);
            QTest::qWait(500);
            QCOMPARE(lineCommands(fake()), 0);
            QCOMPARE(fake().restartCount(), 1);
            QVERIFY(m_boxes.asked.isEmpty());
            return;
        }

        // The restart failed: one box (the main window's), and the window
        // offers the line on command once the controller reports the line stopped.
        QVERIFY(restartFailed.count() > 0 || restartFailed.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(lineOn->isVisible() && lineOn->isEnabled(), LongWaitMs);
        QCOMPARE(m_boxes.asked.size(), 1);
        QVERIFY(m_boxes.texts().first().startsWith(QStringLiteral("Ошибка выполнения команды перезапуска ЦУ-Л")));
        QVERIFY2(m_boxes.texts().first().contains(QStringLiteral("можно командой «Включение линии»")),
                 qPrintable(m_boxes.texts().first()));
        QStringList lines = result().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), Updated);
        QCOMPARE(lines.value(1), reason);
        QCOMPARE(lines.contains(LoaderNote), loader);
        QCOMPARE(lines.last(), Offer);
        QCOMPARE(int(fake().holdingRegister(38)), stopState);
        QCOMPARE(fake().restartCount(), 0);
        const int restartRequests = fake().coilWrites(2);
        QVERIFY(restartRequests > 0);
        const int boxes = m_boxes.asked.size();

        if (action == LineOnRefusedThenClose) {
            // The controller refuses the line on command once: the offer stays.
            fake().failCommand(CMD_ONOF_LIN, 1, 1);
            QTest::mouseClick(lineOn, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(m_boxes.asked.size(), boxes + 1, LongWaitMs);
            // The failure says why, in the driver's words.
            QCOMPARE(m_boxes.texts().last(),
                     LineSwitchFailed + QStringLiteral(". Причина: ЦУ-Л сообщил об ошибке выполнения команды (код 1)."));
            QTRY_VERIFY_WITH_TIMEOUT(lineOn->isVisible() && lineOn->isEnabled(), LongWaitMs);
            lines = result().split(QLatin1Char('\n'));
            QVERIFY(lines.contains(QStringLiteral("Линия не включена: ЦУ-Л сообщил об ошибке выполнения команды (код 1)")));
            QCOMPARE(lines.last(), Offer);
            QCOMPARE(int(fake().holdingRegister(38)), stopState);
            QCOMPARE(lineCommands(fake()), 1);
        }

        if (action == LineOnButton) {
            QTest::mouseClick(lineOn, Qt::LeftButton);
            // Until the command ends the window neither offers it again nor
            // promises a restart.
            QCOMPARE(result().split(QLatin1Char('\n')).last(), LineComing);
            QVERIFY(!lineOn->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(result().split(QLatin1Char('\n')).last() == LineBack, LongWaitMs);
            QVERIFY(!lineOn->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(fake().lineStatus().Flags & 0x01, LongWaitMs);
            if (!loader) {
                // The modules show what they run once the line is polled again.
                QTRY_VERIFY_WITH_TIMEOUT(versionShown(firstSensor()) == QStringLiteral("2.17"), LongWaitMs);
            }
            QTRY_VERIFY_WITH_TIMEOUT(idle(), LongWaitMs);
            lines = result().split(QLatin1Char('\n'));
            QCOMPARE(lines.value(0), Updated);
            QCOMPARE(lines.contains(LoaderNote), loader);
            QVERIFY(!result().contains(QStringLiteral("Чтение линии")));
            QCOMPARE(lines.last(), LineBack);
        }

        // Closing asks nothing and tries no restart: the line is back, or
        // comes back by the same command.
        m_firmware->close();
        QTRY_VERIFY_WITH_TIMEOUT(m_firmware.isNull(), LongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(fake().lineStatus().Flags & 0x01, LongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), LongWaitMs);
        QTest::qWait(300);
        QCOMPARE(int(fake().holdingRegister(38)), int(LN_ONN));
        QCOMPARE(lineCommands(fake()), action == LineOnRefusedThenClose ? 2 : 1);
        QCOMPARE(fake().coilWrites(2), restartRequests);
        QCOMPARE(fake().restartCount(), 0);
        QCOMPARE(m_boxes.asked.size(), boxes + (action == LineOnRefusedThenClose ? 1 : 0));

        if (restart == Refused) {
            // The line is polled again: a restart refused later does not
            // say that it is stopped.
            const int before = m_boxes.asked.size();
            client->rebootController();
            QTRY_COMPARE_WITH_TIMEOUT(m_boxes.asked.size(), before + 1, LongWaitMs);
            QVERIFY(m_boxes.texts().last().startsWith(QStringLiteral("Ошибка выполнения команды перезапуска ЦУ-Л")));
            QVERIFY2(!m_boxes.texts().last().contains(QStringLiteral("Чтение линии")),
                     qPrintable(m_boxes.texts().last()));
        }
    }
};

} // namespace FirmwareLineBackTest

#endif // FIRMWARELINEBACKRIG_H
