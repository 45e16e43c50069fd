// The firmware window's restarts of the line controller, closing it and the
// update's own, against the fake controller: while the controller's memory
// holds what its flash does not (a write, or the modules a search added),
// the window asks before the line polling stops, once, and "Нет" sends
// nothing. The "Да" is for that one transfer and update: once it fails, the
// next restart asks again.

#include <QTemporaryDir>
#include <QtTest>

#include "restartactions.h"

using namespace RestartActionTest;
using ClientTest::LongWaitMs;

class TestFirmwareRestartQuestions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyRestartAsks_data();
    void everyRestartAsks();
    void agreementEndsWithFailedStep_data();
    void agreementEndsWithFailedStep();

private:
    QTemporaryDir m_dir;
};

void TestFirmwareRestartQuestions::initTestCase()
{
    initApp();
    QVERIFY(m_dir.isValid());
    FirmwareUpdateForm::setLineStopTimeoutMs(15000);
}

// The main window's restarts are the rest of the table.
void TestFirmwareRestartQuestions::everyRestartAsks_data()
{
    addRows({"firmware window close", "firmware update"});
    addModuleSearchRows({"firmware update"});
}

void TestFirmwareRestartQuestions::everyRestartAsks()
{
    QFETCH(QString, action);
    QFETCH(QString, memory);
    QFETCH(bool, yes);
    checkAction(action, memory, yes, m_dir);
}

void TestFirmwareRestartQuestions::agreementEndsWithFailedStep_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("closeAsks");   // the window's close, which would restart, asks again
    QTest::newRow("line stop fails") << "line stop fails" << false;
    QTest::newRow("update refused") << "update refused" << true;
}

// "Да" to the window's question; the step fails; the window is closed with
// "Нет" to whatever it asks. "Перезапуск ЦУ-Л" then asks again, and its
// "Нет" leaves the controller's memory as it was.
void TestFirmwareRestartQuestions::agreementEndsWithFailedStep()
{
    QFETCH(QString, ending);
    QFETCH(bool, closeAsks);

    Rig rig;
    rig.line.fake.emulateFirmwareUpdate();
    rig.line.fake.setCommandBusyTime(LantrelProtocol::MOVE_PROG, 300);
    QVERIFY(rig.connect());
    QVERIFY(rig.writeToController());
    QTRY_VERIFY_WITH_TIMEOUT(rig.act("actSetModuleDefaults")->isEnabled(), LongWaitMs);
    const QString file = m_dir.filePath(QStringLiteral("sensors.mcr"));
    QVERIFY(FirmwareTest::writeFile(file, FirmwareTest::makeFile(FirmwareTest::patternBody(2016), 193, 0x0203)));
    UiSeams::setOpenFileHandler([&file](QWidget *, const QString &, const QString &, const QString &,
                                        QFileDialog::Options) { return file; });
    QSignalSpy tasks(rig.client(), &LantrelClient::taskStarted);
    rig.act("actFirmwareUpdate")->trigger();
    QPointer<FirmwareUpdateForm> form = openWindow<FirmwareUpdateForm>();
    QVERIFY(form);
    QTRY_VERIFY_WITH_TIMEOUT(tasks.count() >= 2, LongWaitMs);
    QVERIFY(rig.waitIdle());

    rig.asked.clear();
    rig.answers = {QMessageBox::Yes};
    if (ending == QLatin1String("line stop fails")) {
        // The controller keeps polling its line.
        rig.line.fake.setIgnoreLinePollStop(true);
        QSignalSpy stopped(rig.client(), &LantrelClient::linePollStopped);
        QTest::mouseClick(buttonOf(form, "btnLoadFirmwareFile"), Qt::LeftButton);
        QVERIFY(stopped.count() > 0 || stopped.wait(30000));
        QCOMPARE(stopped.first().first().toBool(), false);
    } else {
        QSignalSpy uploaded(rig.client(), &LantrelClient::firmwareUploaded);
        QTest::mouseClick(buttonOf(form, "btnLoadFirmwareFile"), Qt::LeftButton);
        QVERIFY(uploaded.count() > 0 || uploaded.wait(30000));
        QVERIFY(uploaded.first().first().toBool());
        QVERIFY(rig.waitIdle());
        QTRY_VERIFY_WITH_TIMEOUT(buttonOf(form, "btnStartUpdateFirmware")->isEnabled(), LongWaitMs);
        FakeInjection refusal = FakeInjection::exception(2, 16, -1);
        refusal.address = 52;
        rig.line.fake.addInjection(refusal);
        QSignalSpy updated(rig.client(), &LantrelClient::firmwareUpdated);
        QTest::mouseClick(buttonOf(form, "btnStartUpdateFirmware"), Qt::LeftButton);
        QVERIFY(updated.count() > 0 || updated.wait(30000));
        QCOMPARE(updated.first().first().toBool(), false);
        rig.line.fake.clearInjections();
    }
    QVERIFY(rig.waitIdle());
    settle();
    auto questions = [&rig]() {
        QStringList texts;
        for (const Box &box : qAsConst(rig.asked))
            if (box.buttons & QMessageBox::Yes)
                texts << box.text;
        return texts;
    };
    QCOMPARE(questions().size(), 1);

    rig.answers = {QMessageBox::No};
    form->close();
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), LongWaitMs);
    settle();
    QCOMPARE(questions().size(), closeAsks ? 2 : 1);
    if (closeAsks)
        QVERIFY2(questions().last().contains(QStringLiteral("Без перезапуска чтение линии останется остановленным")),
                 qPrintable(questions().last()));

    rig.answers = {QMessageBox::No};
    rig.act("actRebootController")->trigger();
    settle();
    QCOMPARE(questions().size(), closeAsks ? 3 : 2);
    QVERIFY(namesFlashSave(rig.asked.last()));
    QTest::qWait(300);
    QCOMPARE(rig.line.fake.coilWrites(2), 0);
    QVERIFY(!rig.client()->configSaved());
}

QTEST_MAIN(TestFirmwareRestartQuestions)
#include "tst_firmwarerestartquestions.moc"
