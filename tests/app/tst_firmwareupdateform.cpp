// Firmware window: its enable rules, what it shows, refused files, module
// firmware that is not transferred, the wait for the line-polling stop and
// its ends, module versions, and the settings it keeps.

#include "controllerconfigmodel.h"
#include "fifotestsupport.h"
#include "firmwarefile.h"
#include "firmwareformfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSettings>
#include <QTableView>
#include <QTimer>

using namespace FirmwareFormTest;
using namespace LantrelProtocol;

Q_DECLARE_METATYPE(FirmwareFormState)

namespace {

// Expected title of the window and of every message box it raises.
const QString Title = QStringLiteral("Обновление прошивок");
// Shown in the type and version labels once a chosen file was read but refused; refusedFiles pairs
// it with the rows whose folder is remembered.
const QString LoadError = QStringLiteral("<Ошибка загрузки>");
// Shown in the type and version labels while no file has been read: before any choice, or when the
// chosen path could not be opened.
const QString NoData = QStringLiteral("<Нет данных>");

// Turns the control flags into names in a fixed order, so that controls_data can give each
// expectation as one space-separated string compared as a list. The expected strings must list
// names in the order of the add calls below: "line off", for example, yields readController,
// loadFile, close.
QStringList controlNames(const FirmwareFormControls &c)
{
    QStringList names;
    // Only the flags that are set contribute a name, so a state with every flag off yields an
    // empty list.
    auto add = [&names](bool on, const char *name) {
        if (on)
            names << QString::fromLatin1(name);
    };
    add(c.readControllerInfo, "readController");
    add(c.readModulesInfo, "readModules");
    add(c.loadFile, "loadFile");
    add(c.startUpdate, "start");
    add(c.close, "close");
    add(c.countVisible, "count");
    add(c.progressVisible, "progress");
    add(c.lineOnVisible, "lineOnShown");
    add(c.lineOn, "lineOn");
    return names;
}

// Flags default to 1; construction sends the powered and off states with flags 0 and the on state
// with the default.
Status_Line_t lineStatus(int state, int flags = 1)
{
    Status_Line_t s;
    s.Flags = quint8(flags);
    s.State = quint8(state);
    return s;
}

// Version texts of the rows the table shows, by line address.
QMap<int, QString> shownVersions(QTableView *table)
{
    QMap<int, QString> versions;
    const QAbstractItemModel *m = table->model();
    // Rows with an empty version text are skipped, and the map is keyed by the address in column 0
    // rather than by row, so comparisons stay independent of row order.
    for (int row = 0; row < m->rowCount(); ++row) {
        const QString text = m->index(row, 3).data().toString();
        if (!text.isEmpty())
            versions.insert(m->index(row, 0).data().toInt(), text);
    }
    return versions;
}

} // namespace

class TestFirmwareUpdateForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void controls_data();
    void controls();
    void construction();
    void moduleVersions();
    void dialogStartFolder_data();
    void dialogStartFolder();
    void refusedFiles_data();
    void refusedFiles();
    void pipeRefused();
    void widthKept_data();
    void widthKept();
    void moduleFirmwareNotTransferred_data();
    void moduleFirmwareNotTransferred();
    void linePollStopRefused();
    void lineStopWaitEndsOnLinkLoss();
    void lineStopWaitEndsAfterTimeLimit();
    void windowDeletedDuringWait();
    void placeRestored_data();
    void placeRestored();
};

void TestFirmwareUpdateForm::initTestCase()
{
    FirmwareFormTest::initTestCase();
}

// Each row starts from a connected state and lets its lambda change only the fields that row is
// about.
void TestFirmwareUpdateForm::controls_data()
{
    QTest::addColumn<FirmwareFormState>("state");
    QTest::addColumn<QStringList>("enabled");

    auto row = [](const char *name, void (*change)(FirmwareFormState &), const QString &expected) {
        FirmwareFormState s;
        s.connected = true;
        change(s);
        // SkipEmptyParts turns an empty expectation such as "client busy" into an empty list
        // rather than a list holding one empty name.
        QTest::newRow(name) << s << expected.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    row("connected, no file", [](FirmwareFormState &) {}, QStringLiteral("readController readModules loadFile close"));
    row("line off", [](FirmwareFormState &s) { s.modulesUpdateEnabled = false; },
        QStringLiteral("readController loadFile close"));
    row("offline", [](FirmwareFormState &s) { s.connected = false; }, QStringLiteral("close"));
    // A busy client disables everything, close included, even though the state is still connected.
    row("client busy", [](FirmwareFormState &s) { s.actionsEnabled = false; }, QString());
    row("controller image uploaded", [](FirmwareFormState &s) { s.imageUploaded = true; s.firmwareType = 2; },
        QStringLiteral("readController readModules loadFile start close"));
    row("uploaded, link lost", [](FirmwareFormState &s) { s.imageUploaded = true; s.connected = false; },
        QStringLiteral("close"));
    row("module firmware chosen", [](FirmwareFormState &s) { s.firmwareType = 5; },
        QStringLiteral("readController readModules loadFile close count"));
    row("waiting for the line stop", [](FirmwareFormState &s) { s.waitingForLineStop = true; s.firmwareType = 3; },
        QStringLiteral("count"));
    row("uploading", [](FirmwareFormState &s) { s.uploading = true; s.firmwareType = 4; },
        QStringLiteral("close count"));
    row("updating sensors", [](FirmwareFormState &s) { s.updating = true; s.firmwareType = 3; },
        QStringLiteral("count progress"));
    row("sensor update ended", [](FirmwareFormState &s) { s.firmwareType = 3; },
        QStringLiteral("readController readModules loadFile close count"));
    row("updating I/O modules", [](FirmwareFormState &s) { s.updating = true; s.firmwareType = 4; },
        QStringLiteral("count progress"));
    row("updating line-protection modules", [](FirmwareFormState &s) { s.updating = true; s.firmwareType = 5; },
        QStringLiteral("count"));
    // Whole-controller updates and updates that lose the link expect no control at all, not even
    // close.
    row("updating the controller", [](FirmwareFormState &s) { s.updating = true; s.firmwareType = 2; }, QString());
    row("updating, link lost", [](FirmwareFormState &s) { s.updating = true; s.connected = false; }, QString());
    // lineOnShown and lineOn are separate flags: the next row keeps the button shown but not
    // enabled while the client is busy.
    row("restart failed, line on offered", [](FirmwareFormState &s) { s.lineOnOffered = true; s.firmwareType = 3; },
        QStringLiteral("readController readModules loadFile close count lineOnShown lineOn"));
    row("line on offered, client busy",
        [](FirmwareFormState &s) { s.lineOnOffered = true; s.actionsEnabled = false; s.firmwareType = 3; },
        QStringLiteral("count lineOnShown"));
}

void TestFirmwareUpdateForm::controls()
{
    QFETCH(FirmwareFormState, state);
    QFETCH(QStringList, enabled);
    // firmwareFormControls is checked as a pure function of the state, without building a window.
    QCOMPARE(controlNames(firmwareFormControls(state)), enabled);
}

void TestFirmwareUpdateForm::construction()
{
    Rig rig;
    QVERIFY(rig.connect());
    FirmwareUpdateForm *form = rig.open(false);
    // The title check runs against a window that is connected but has no file chosen yet.
    QCOMPARE(form->windowTitle(), Title);
    // The fake's identity: version 3.05 of 31.10.2022.
    QCOMPARE(rig.text("lblFwVer"), QStringLiteral("3.05"));
    QCOMPARE(rig.text("lblFwDate"), QStringLiteral("31.10.2022"));
    QCOMPARE(rig.text("lblFirmwareFileName"), QStringLiteral("<Не выбран>"));
    QCOMPARE(rig.text("lblHwType"), NoData);
    QVERIFY(!rig.shown("lblHwCount"));
    QVERIFY(!rig.shown("lblModProgressCount"));
    QVERIFY(!rig.button("btnStartUpdateFirmware")->isEnabled());
    QVERIFY(rig.button("btnLoadFirmwareFile")->isEnabled());
    QVERIFY(rig.button("btnReadControllerInfo")->isEnabled());

    // Every line address, with the modules the client knows; the filter picks a kind.
    auto *table = form->findChild<QTableView *>(QStringLiteral("tableView"));
    // The table holds a row for each line address whether or not a module is known there.
    QCOMPARE(table->model()->rowCount(), 500);
    QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("ВТ-Л"));
    auto *filter = form->findChild<QComboBox *>(QStringLiteral("cbFilter"));
    QCOMPARE(filter->count(), 4);
    QCOMPARE(filter->itemText(3), QStringLiteral("ТЗ-Л"));
    // With filter index 2 the row count is written as 500 minus 24 minus 2, so that filter drops
    // 26 rows from the full table.
    filter->setCurrentIndex(2);
    QCOMPARE(table->model()->rowCount(), 500 - 24 - 2);
    // Back to the first filter, so every row is shown again for the version read below.
    filter->setCurrentIndex(0);

    // The module versions are read only while the line is powered or on.
    QAbstractButton *readModules = rig.button("btnReadModulesInfo");
    // No line status has arrived yet, so the read stays disabled.
    QVERIFY(!readModules->isEnabled());
    // The powered state enables the read even with flags 0; the off state then disables it again;
    // the on state enables it.
    emit rig.line.client.lineStatusChanged(lineStatus(LN_POW, 0));
    QVERIFY(readModules->isEnabled());
    emit rig.line.client.lineStatusChanged(lineStatus(LN_OFF, 0));
    QVERIFY(!readModules->isEnabled());
    emit rig.line.client.lineStatusChanged(lineStatus(LN_ONN));
    QVERIFY(readModules->isEnabled());
    QTest::mouseClick(readModules, Qt::LeftButton);
    // The read goes through the fake controller and back, so the check polls until the address 2
    // row shows 1.03.
    QTRY_COMPARE_WITH_TIMEOUT(shownVersions(table).value(2), QStringLiteral("1.03"), LongWaitMs);
    QVERIFY(rig.commandCodes().contains(RD_SECT_VER));

    // Another identity replaces the controller's labels; a device that is not a controller clears them.
    ControllerConfigModel *controller = rig.line.client.controllerConfigModel();
    // The info is copied, changed and set again; the labels follow at once, with no wait.
    ControllerInfo info = controller->info;
    info.firmwareVersion = QStringLiteral("4.01");
    controller->setControllerInfo(info);
    QCOMPARE(rig.text("lblFwVer"), QStringLiteral("4.01"));
    // A device type of 0 empties both the version and the date labels.
    info.deviceType = 0;
    controller->setControllerInfo(info);
    QCOMPARE(rig.text("lblFwVer"), QString());
    QCOMPARE(rig.text("lblFwDate"), QString());
}

void TestFirmwareUpdateForm::moduleVersions()
{
    Rig rig;
    QVERIFY(rig.connect());
    FirmwareUpdateForm *form = rig.open();
    auto *table = form->findChild<QTableView *>(QStringLiteral("tableView"));
    LantrelClient &client = rig.line.client;
    // Addresses 0, 501 and 65535 fall outside the table and leave it unchanged: the row count
    // stays 500 and only 201 and 500 end up with versions.
    emit client.moduleFirmwareVersion(0, 0x0901);
    emit client.moduleFirmwareVersion(501, 0x0902);
    emit client.moduleFirmwareVersion(65535, 0x0903);
    emit client.moduleFirmwareVersion(500, 0x0207);
    emit client.moduleFirmwareVersion(201, 0x0110);
    QCOMPARE(table->model()->rowCount(), 500);
    const QMap<int, QString> expected {{201, QStringLiteral("1.16")}, {500, QStringLiteral("2.07")}};
    // The version word prints as two decimal numbers: 0x0207 becomes 2.07 and 0x0110 becomes 1.16,
    // since 0x10 is 16.
    QCOMPARE(shownVersions(table), expected);
    // The row keeps its module.
    const QModelIndex io = table->model()->match(table->model()->index(0, 0), Qt::DisplayRole, 201).value(0);
    // A version arriving for address 201 leaves that row's kind column as it was.
    QCOMPARE(io.sibling(io.row(), 1).data().toString(), QStringLiteral("ПС-Л"));
}

void TestFirmwareUpdateForm::dialogStartFolder_data()
{
    QTest::addColumn<QString>("stored");   // relative to the data folder; "-" none
    QTest::addColumn<QString>("expected");

    QTest::newRow("remembered folder") << QStringLiteral("images") << QStringLiteral("images");
    // "gone" is never created, unlike "images", so a remembered folder that no longer exists falls
    // back as if nothing were stored.
    QTest::newRow("folder gone") << QStringLiteral("gone") << QString();
    QTest::newRow("nothing remembered") << QStringLiteral("-") << QString();
}

void TestFirmwareUpdateForm::dialogStartFolder()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);

    Rig rig;
    QVERIFY(rig.connect());
    // Only "images" is made, which is what tells the remembered-folder row apart from "folder
    // gone".
    QDir(rig.dir.path()).mkpath(QStringLiteral("images"));
    if (stored != QLatin1String("-"))
        appSettings->setValue(QStringLiteral("Common/FirmwarePath"), rig.dir.filePath(stored));
    rig.open();
    // The empty path ends the choice with no file, while the dialog's caption, filter, options and
    // folder are recorded for the checks below.
    rig.choose(QString());
    QCOMPARE(rig.dialogs.size(), 1);
    QCOMPARE(rig.dialogs.at(0).caption, QStringLiteral("Выбор файла прошивки"));
    QCOMPARE(rig.dialogs.at(0).filter, QStringLiteral("Файлы прошивок (*.mcr)"));
    const QFileDialog::Options options = QFileDialog::DontResolveSymlinks | QFileDialog::ReadOnly
                                         | QFileDialog::DontUseCustomDirectoryIcons;
    // The dialog's options are recorded as text, so the expected flags are compared through their
    // number.
    QCOMPARE(rig.dialogs.at(0).options, QString::number(int(options)));
    // An empty expectation means the dialog starts in the application data folder.
    QCOMPARE(rig.dialogs.at(0).dir, expected.isEmpty() ? appDataPath : rig.dir.filePath(expected));
    // A cancelled choice changes nothing.
    QCOMPARE(rig.text("lblFirmwareFileName"), QStringLiteral("<Не выбран>"));
}

void TestFirmwareUpdateForm::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");     // empty name below: the file does not exist
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");      // %1 the file with native separators
    QTest::addColumn<bool>("folderRemembered");

    using namespace FirmwareTest;
    const QString damaged = QStringLiteral("Ошибка загрузки файла прошивки %1. Файл поврежден или имеет неверный формат");
    const QByteArray good = makeFile(patternBody(992), Sensors, 0x0210);
    QByteArray changed = good;
    // Flipping bit 0x40 of byte 100 leaves the size and trailer as they were but the body no
    // longer matches them.
    changed[100] = char(changed.at(100) ^ 0x40);

    QTest::newRow("empty") << QByteArray() << QStringLiteral("empty.mcr") << damaged << true;
    // Only the last 33 bytes of a good file are kept, so the body is lost and only the tail
    // remains.
    QTest::newRow("33 bytes") << good.right(33) << QStringLiteral("short.mcr") << damaged << true;
    QTest::newRow("body changed") << changed << QStringLiteral("changed.mcr") << damaged << true;
    QTest::newRow("body inconsistent with the trailer")
        << makeFile(patternBody(992), Sensors, 0x0210, 0x0001) << QStringLiteral("crc.mcr") << damaged << true;
    // 196 is passed where the other rows pass a known target, and the file is refused with the
    // damaged message.
    QTest::newRow("unknown target") << makeFile(patternBody(992), 196, 0x0210) << QStringLiteral("target.mcr")
                                    << damaged << true;
    // The size is one block of 32 bytes past MaxFileSize rounded down to a multiple of 32, so it
    // always exceeds the limit: with a limit of 1000 it would be 32 × 32 = 1024 bytes. The limit
    // is put into the message here, while %1 is kept for the path filled in by the test.
    QTest::newRow("too large") << QByteArray(int(FirmwareFile::MaxFileSize / 32 + 1) * 32, '\0')
                               << QStringLiteral("large.mcr")
                               << QStringLiteral("Ошибка загрузки файла прошивки %1. Файл слишком велик для "
                                                 "передачи в ЦУ-Л (допустимо не более %2 байт)")
                                      .arg(QStringLiteral("%1"), QString::number(FirmwareFile::MaxFileSize))
                               << true;
    // An empty name makes the test use a path in a folder that is never created, so opening fails
    // and no folder is remembered.
    QTest::newRow("cannot be opened") << QByteArray() << QString()
                                      << QStringLiteral("Ошибка открытия файла прошивки %1. Файл или папка не существует")
                                      << false;
}

void TestFirmwareUpdateForm::refusedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(bool, folderRemembered);

    Rig rig;
    QVERIFY(rig.connect());
    FirmwareUpdateForm *form = rig.open();
    QSignalSpy logged(form, &FirmwareUpdateForm::writeToLog);
    // The missing file's folder "firmware" is not created by this branch.
    const QString path = name.isEmpty() ? rig.dir.filePath(QStringLiteral("firmware/missing.mcr"))
                                        : rig.file(name, bytes);
    QVERIFY(!path.isEmpty());
    // What connecting and opening sent is cleared, so the checks further down see only what the
    // choice did.
    rig.line.fake.clearLog();
    rig.line.fake.clearCommands();

    rig.choose(path);
    // The file name label shows the chosen name even when the file is refused.
    QCOMPARE(rig.text("lblFirmwareFileName"), QFileInfo(path).fileName());
    const QString text = message.arg(QDir::toNativeSeparators(path));
    // Exactly one critical box, and the same text logged once, with the path in native separators.
    QCOMPARE(rig.boxes.asked.size(), 1);
    QCOMPARE(rig.boxes.asked.at(0).icon, QMessageBox::Critical);
    QCOMPARE(rig.boxes.asked.at(0).title, Title);
    QCOMPARE(rig.boxes.asked.at(0).text, text);
    QCOMPARE(logged.count(), 1);
    QCOMPARE(logged.at(0).at(0).toString(), text);
    // Once a refused file was read the labels say load error; when it could not be opened they
    // still say no data.
    const QString shown = folderRemembered ? LoadError : NoData;
    QCOMPARE(rig.text("lblHwType"), shown);
    QCOMPARE(rig.text("lblVersion"), shown);
    QVERIFY(!rig.shown("lblHwCount"));
    QVERIFY(!rig.button("btnStartUpdateFirmware")->isEnabled());
    QVERIFY(rig.button("btnLoadFirmwareFile")->isEnabled());

    // Nothing reached the controller.
    QTest::qWait(200);
    // No coil 1 write, which the accepted module choice in linePollStopRefused does make, and no
    // command reached the fake.
    QCOMPARE(rig.line.fake.coilWrites(1), 0);
    QVERIFY(rig.line.fake.commands().isEmpty());

    // The next choice starts in the file's folder once the file was read.
    rig.choose(QString());
    // Reading the file, even a refused one, remembers its folder for the next dialog; a file that
    // failed to open leaves the data folder in place.
    QCOMPARE(rig.dialogs.last().dir, folderRemembered ? QFileInfo(path).absolutePath() : appDataPath);
}

void TestFirmwareUpdateForm::pipeRefused()
{
    // Reading a named pipe would wait for a writer for ever.
    Rig rig;
    // The pipe is made at the path a firmware file would have, under "firmware".
    QVERIFY(rig.connect());
    rig.open();
    QVERIFY(QDir(rig.dir.path()).mkpath(QStringLiteral("firmware")));
    const QString path = rig.dir.filePath(QStringLiteral("firmware/pipe.mcr"));
    FifoTest::Guard pipe(path);
    QVERIFY(pipe.isValid());

    rig.choose(path);
    QVERIFY(!pipe.released());
    QCOMPARE(rig.text("lblFirmwareFileName"), QStringLiteral("pipe.mcr"));
    QCOMPARE(rig.boxes.asked.size(), 1);
    // Refused as not a regular file, with the open-error wording rather than the damaged one, and
    // the type label left at no data.
    QCOMPARE(rig.boxes.asked.at(0).text, QStringLiteral("Ошибка открытия файла прошивки %1. Это не обычный файл")
                                             .arg(QDir::toNativeSeparators(path)));
    QCOMPARE(rig.text("lblHwType"), NoData);
    QVERIFY(rig.button("btnLoadFirmwareFile")->isEnabled());
    // No coil 1 write follows, so nothing reached the controller.
    QCOMPARE(rig.line.fake.coilWrites(1), 0);
}

void TestFirmwareUpdateForm::widthKept_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    using namespace FirmwareTest;
    QTest::newRow("controller program") << QStringLiteral("program.mcr")
                                        << makeFile(patternBody(992), ControllerProgram, 0x0410);
    QTest::newRow("controller loader") << QStringLiteral("loader.mcr")
                                       << makeFile(patternBody(992), ControllerLoader, 0x0102);
    // 64 'x' bytes are not a firmware file, so this row shows the window after a refusal; the
    // long-name row uses the same bytes with a name long enough to be shortened.
    QTest::newRow("rejected file") << QStringLiteral("bad.mcr") << QByteArray(64, 'x');
    QTest::newRow("long file name")
        << QStringLiteral("firmware_of_the_line_controller_program_for_the_perimeter_line_release_04_16.mcr")
        << QByteArray(64, 'x');
}

void TestFirmwareUpdateForm::widthKept()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);

    Rig rig;
    QVERIFY(rig.connect());
    FirmwareUpdateForm *form = rig.open();
    // The short wait lets the layout settle before the width and the file button's position are
    // taken.
    QTest::qWait(50);
    const int width = form->width();
    // The file button's position is taken before the choice, to be compared once the name is
    // shown.
    const QPoint fileButton = rig.button("btnLoadFirmwareFile")->pos();
    rig.choose(rig.file(name, bytes));
    QTest::qWait(50);
    QCOMPARE(form->width(), width);
    // The file button stays where it was, whatever the name's length.
    QCOMPARE(rig.button("btnLoadFirmwareFile")->pos(), fileButton);
    // Whole texts: the device, and the file's name or its shortened form with the whole path in the tip.
    for (const char *label : {"lblHwType", "lblFirmwareFileName"}) {
        // Each label is at least as wide as its text, so no text is cut.
        const QLabel *l = rig.label(label);
        QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()), label);
    }
    // A shortened name takes all the room beside the caption.
    const QLabel *fileName = rig.label("lblFirmwareFileName");
    // When the shown name differs from the file's name it was shortened, and it must come within
    // three average character widths of the label's width.
    if (fileName->text() != name) {
        const QFontMetrics metrics = fileName->fontMetrics();
        QVERIFY2(metrics.horizontalAdvance(fileName->text()) > fileName->width() - 3 * metrics.averageCharWidth(),
                 qPrintable(QStringLiteral("\"%1\" in %2").arg(fileName->text()).arg(fileName->width())));
    }
    // The tip always holds the whole native path, which rig.file places under "firmware".
    QCOMPARE(rig.label("lblFirmwareFileName")->toolTip(), QDir::toNativeSeparators(rig.dir.filePath("firmware/" + name)));
}

void TestFirmwareUpdateForm::moduleFirmwareNotTransferred_data()
{
    QTest::addColumn<int>("ioModules");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("lineOn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("reason");

    // With no I/O modules configured the count shows 0 and the reason names that module kind; the
    // second row has 4 I/O modules but a sensor file with the line off, and shows the sensor count
    // of 24.
    QTest::newRow("no I/O modules") << 0 << int(IoModules) << true << QStringLiteral("ПС-Л") << QStringLiteral("0")
                                    << QStringLiteral("Прошивка не передана: в конфигурации ЦУ-Л нет модулей ПС-Л");
    QTest::newRow("line off") << 4 << int(Sensors) << false << QStringLiteral("ВТ-Л (ВС-Л)") << QStringLiteral("24")
                              << QStringLiteral("Прошивка не передана: линия связи с модулями не включена");
}

void TestFirmwareUpdateForm::moduleFirmwareNotTransferred()
{
    QFETCH(int, ioModules);
    QFETCH(int, target);
    QFETCH(bool, lineOn);
    QFETCH(QString, name);
    QFETCH(QString, count);
    QFETCH(QString, reason);

    Rig rig;
    // The second argument sets how many I/O modules the fake's configuration has.
    QVERIFY(rig.connect(false, ioModules));
    rig.open(lineOn);
    // Commands sent while opening are cleared so the choice alone is checked.
    rig.line.fake.clearCommands();
    rig.choose(rig.moduleFile(quint16(target), 0x0305));
    QCOMPARE(rig.text("lblHwType"), name);
    // Version 0x0305 is shown as 3.05, the same high-byte and low-byte reading as the table's
    // versions.
    QCOMPARE(rig.text("lblVersion"), QStringLiteral("3.05"));
    QVERIFY(rig.shown("lblHwCount"));
    QCOMPARE(rig.text("lblHwCount"), count);
    // No box for it, but the window says why nothing was sent.
    QVERIFY(rig.boxes.asked.isEmpty());
    // The reason goes to the result label; no box is raised for it.
    QVERIFY(rig.shown("lblResult"));
    QCOMPARE(rig.result(), reason);
    QVERIFY(!rig.button("btnStartUpdateFirmware")->isEnabled());
    QTest::qWait(200);
    // Neither a coil 1 write nor any command follows a file that is not transferred.
    QCOMPARE(rig.line.fake.coilWrites(1), 0);
    QVERIFY(rig.line.fake.commands().isEmpty());
}

void TestFirmwareUpdateForm::linePollStopRefused()
{
    // The controller takes the stop but keeps polling the line.
    Rig rig;
    QVERIFY(rig.connect());
    // The fake accepts the stop write but keeps polling the line.
    rig.line.fake.setIgnoreLinePollStop(true);
    rig.open();
    QSignalSpy errors(&rig.line.client, &LantrelClient::clientError);
    rig.choose(rig.moduleFile(Sensors, 0x0305));
    // The stop is written once and not retried, and the failure comes as one clientError from the
    // client.
    QCOMPARE(rig.line.fake.coilWrites(1), 1);
    QCOMPARE(errors.count(), 1);
    QVERIFY(rig.boxes.asked.isEmpty());   // the client reports it
    QTest::qWait(200);
    // After the short wait no upload command has been sent, and a new file can be chosen.
    QVERIFY(!rig.commandCodes().contains(LOAD_PROG));
    QVERIFY(rig.button("btnLoadFirmwareFile")->isEnabled());

    // Nothing stopped, so closing restarts nothing.
    QVERIFY(rig.closeForm());
    // No coil 2 write, the restart write that closing makes in lineStopWaitEndsAfterTimeLimit.
    QTest::qWait(200);
    QCOMPARE(rig.line.fake.coilWrites(2), 0);
}

void TestFirmwareUpdateForm::lineStopWaitEndsOnLinkLoss()
{
    // The line takes minutes to stop; the link goes first.
    Rig rig;
    QVERIFY(rig.connect());
    // 600000 ms is ten minutes, longer than any limit on the wait, so only another event can end
    // it.
    rig.line.fake.setLinePollStopMs(600000);
    rig.open();
    bool closedDuringWait = true;
    bool buttonsDuringWait = true;
    // Well into the wait, however long a busy machine takes to begin it.
    QTimer::singleShot(1000, &rig.line.fake, [&]() {
        // Both the file button and the dialog buttons must be disabled while the wait runs, and
        // closing the window is refused then.
        buttonsDuringWait = rig.button("btnLoadFirmwareFile")->isEnabled()
                            || rig.widget("buttonBox")->isEnabled();
        rig.form->close();
        closedDuringWait = !rig.form->isVisible();
    });
    // The client reports the link lost; the driver itself never answers the stop.
    QTimer::singleShot(2000, &rig.line.fake, [&]() { emit rig.line.client.deviceDisconnected(); });
    // The timers fire while the choice is still inside the wait, so the wait runs the event loop
    // rather than blocking it.
    QElapsedTimer clock;
    clock.start();
    // Returns only once the wait has ended, which here is caused by the disconnect after 2 s.
    rig.choose(rig.moduleFile(Sensors, 0x0305));
    // Ended by the link's loss, far before the wait's limit of 60 s.
    QVERIFY2(clock.elapsed() < 10000, "the wait outlived the link");
    QVERIFY(!closedDuringWait);
    QVERIFY(!buttonsDuringWait);
    QVERIFY(!rig.commandCodes().contains(LOAD_PROG));
    // Without a link the file button stays disabled once the wait has ended.
    QVERIFY(!rig.button("btnLoadFirmwareFile")->isEnabled());

    // Without a link the window closes and restarts nothing.
    QVERIFY(rig.closeForm());
    // Closing without a link writes no restart to coil 2.
    QCOMPARE(rig.line.fake.coilWrites(2), 0);
}

void TestFirmwareUpdateForm::lineStopWaitEndsAfterTimeLimit()
{
    Rig rig;
    QVERIFY(rig.connect());
    rig.line.fake.setLinePollStopMs(600000);
    // A limit of 700 ms is set on the form's wait for the stop.
    FirmwareUpdateForm::setLineStopTimeoutMs(700);
    rig.open();
    QElapsedTimer clock;
    clock.start();
    rig.choose(rig.moduleFile(Sensors, 0x0305));
    // Ended by the short limit, far before the rig's limit of 60 s.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    // Reaching the limit raises one box saying the stop was not confirmed and the transfer was
    // cancelled; the file button is enabled again.
    QCOMPARE(rig.boxes.asked.size(), 1);
    QCOMPARE(rig.boxes.asked.at(0).text,
             QStringLiteral("ЦУ-Л не подтвердил остановку чтения линии. Передача прошивки отменена"));
    QVERIFY(!rig.commandCodes().contains(LOAD_PROG));
    QVERIFY(rig.button("btnLoadFirmwareFile")->isEnabled());

    // The stop may still come: closing restarts the controller.
    QVERIFY(rig.closeForm());
    // The restart on close goes through the fake asynchronously, so the single coil 2 write is
    // polled for.
    QTRY_COMPARE_WITH_TIMEOUT(rig.line.fake.coilWrites(2), 1, LongWaitMs);
}

void TestFirmwareUpdateForm::windowDeletedDuringWait()
{
    Rig rig;
    QVERIFY(rig.connect());
    rig.line.fake.setLinePollStopMs(600000);
    rig.open();
    // Well into the wait, however long a busy machine takes to begin it.
    QTimer::singleShot(1000, &rig.line.fake, [&]() { delete rig.form.data(); });
    // The deletion happens while choose is still waiting, and choose must return with the window
    // gone.
    rig.choose(rig.moduleFile(Sensors, 0x0305));
    // rig.form becomes null after the deletion, as isNull shows, so nothing later touches the
    // deleted window.
    QVERIFY(rig.form.isNull());
    // Events still pending are given time to run, and they must not start an upload.
    QTest::qWait(300);
    QVERIFY(!rig.commandCodes().contains(LOAD_PROG));
}

void TestFirmwareUpdateForm::placeRestored_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("moved");

    QTest::newRow("stored place") << 140 << 90 << true;
    // A stored x of 0 leaves the window where it opens instead of moving it to the stored place.
    QTest::newRow("x of 0") << 0 << 90 << false;
}

void TestFirmwareUpdateForm::placeRestored()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, moved);

    Rig rig;
    QVERIFY(rig.connect());
    appSettings->setValue(QStringLiteral("FirmwareUpdateForm/X"), x);
    appSettings->setValue(QStringLiteral("FirmwareUpdateForm/Y"), y);
    FirmwareUpdateForm *form = rig.open();
    // The window is at the stored point exactly when the row expects it to have moved.
    QCOMPARE(form->pos() == QPoint(x, y), moved);

    // Closing keeps the place, the geometry (upper-case hex) and the firmware folder.
    form->move(120, 80);
    // The empty file is refused after being read, which is enough for the form to remember its
    // folder.
    rig.choose(rig.file(QStringLiteral("empty.mcr"), QByteArray()));
    QVERIFY(rig.closeForm());
    QCOMPARE(appSettings->value(QStringLiteral("FirmwareUpdateForm/X")).toInt(), 120);
    QCOMPARE(appSettings->value(QStringLiteral("FirmwareUpdateForm/Y")).toInt(), 80);
    const QString geometry = appSettings->value(QStringLiteral("FirmwareUpdateForm/Geometry")).toString();
    QVERIFY(!geometry.isEmpty());
    // The geometry is stored as text and must be non-empty and entirely upper case.
    QCOMPARE(geometry, geometry.toUpper());
    QCOMPARE(appSettings->value(QStringLiteral("Common/FirmwarePath")).toString(),
             rig.dir.filePath(QStringLiteral("firmware")));
    // A newly opened window takes the place saved on closing.
    QCOMPARE(rig.open()->pos(), QPoint(120, 80));
}

QTEST_MAIN(TestFirmwareUpdateForm)
#include "tst_firmwareupdateform.moc"
