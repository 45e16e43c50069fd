// What the program knows of the controller's module tables, by the events
// that reached it: whose picture the models' tables are, and whether the
// controller's counts are fresh enough to write part of them against.

#include <QtTest>

#include "controllerpicture.h"

using Picture = ControllerPicture::Picture;
Q_DECLARE_METATYPE(Picture)

namespace {

LantrelProtocol::Konfig_Line_t lineWith(ushort sensors)
{
    LantrelProtocol::Konfig_Line_t line {};
    line.SensorCount = sensors;
    line.IoCount = 4;
    line.ScpCount = 2;
    return line;
}

// Events as "read 24, told 25, file, …": a read or a write of the line
// settings with 24 sensors, the status telling 25, a task's read of them
// ("counted 25") and its end ("done"), other records found in the tables
// ("changed"), and the like.
void play(ControllerPicture &picture, const QString &events)
{
    for (const QString &event : events.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        const QStringList words = event.split(QLatin1Char(' '));
        const QString what = words.first();
        const ushort sensors = ushort(words.value(1).toUInt());
        if (what == QLatin1String("read") || what == QLatin1String("write"))
            picture.lineHeld(lineWith(sensors));
        else if (what == QLatin1String("told"))
            picture.countsTold(ModuleCounts::of(lineWith(sensors)));
        else if (what == QLatin1String("counted"))
            picture.lineRead(lineWith(sensors));
        else if (what == QLatin1String("done"))
            picture.taskEnded();
        else if (what == QLatin1String("forget"))
            picture.forget();
        else if (what == QLatin1String("file"))
            picture.fileLoaded();
        else if (what == QLatin1String("sent"))
            picture.fileTablesLeft();
        else if (what == QLatin1String("mode"))
            picture.modeStarted();
        else if (what == QLatin1String("ended"))
            picture.modeEnded();
        else if (what == QLatin1String("begins"))
            picture.writeBegins();
        else if (what == QLatin1String("answered"))
            picture.questionClosed();
        else if (what == QLatin1String("changed"))
            picture.tablesChanged();
        else
            QFAIL(qPrintable(QStringLiteral("no such event: %1").arg(event)));
    }
}

} // namespace

class TestControllerPicture : public QObject
{
    Q_OBJECT

private slots:
    void afterEvents_data();
    void afterEvents();
    void changesSinceMeasured_data();
    void changesSinceMeasured();
};

void TestControllerPicture::afterEvents_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<Picture>("picture");
    QTest::addColumn<bool>("current");   // the counts may be written against
    QTest::addColumn<bool>("fit");       // the controller's counts are those of the tables

    const auto row = [](const char *events, Picture picture, bool current, bool fit) {
        QTest::newRow(events) << QString::fromLatin1(events) << picture << current << fit;
    };
    row("", Picture::Unread, false, false);
    // Nothing told the counts since the program's own read or write.
    row("read 24", Picture::Own, false, true);
    row("read 24, told 24", Picture::Own, true, true);
    row("read 24, told 24, write 23", Picture::Own, false, true);
    row("read 24, told 24, write 23, told 23", Picture::Own, true, true);
    // A change told leaves the tables unread until a read, whatever the counts do after.
    row("read 24, told 25", Picture::Unread, true, false);
    row("read 24, told 25, told 24", Picture::Unread, true, true);
    row("read 24, told 25, read 25", Picture::Own, false, true);
    row("read 24, told 25, read 25, told 25", Picture::Own, true, true);
    // What a task read serves that task alone; the status tells on.
    row("read 24, counted 24", Picture::Own, true, true);
    row("read 24, counted 24, done", Picture::Own, false, true);
    row("read 24, counted 25, done", Picture::Unread, false, false);
    row("read 24, told 24, done", Picture::Own, true, true);
    row("read 24, counted 24, told 24, done", Picture::Own, true, true);
    row("read 24, told 24, counted 24, done", Picture::Own, false, true);
    row("read 24, counted 24, done, counted 24", Picture::Own, true, true);
    // A task's read for its write found other records at the same counts:
    // told as a change of the counts, until a read or a whole write.
    row("read 24, counted 24, changed", Picture::Unread, true, true);
    row("read 24, counted 24, changed, done, told 24", Picture::Unread, true, true);
    row("read 24, counted 24, changed, done, read 24", Picture::Own, false, true);
    row("read 24, counted 24, changed, done, write 23", Picture::Own, false, true);
    // Connected anew, restarted or restored.
    row("read 24, told 24, forget", Picture::Unread, false, false);
    row("read 24, forget, told 24", Picture::Unread, true, true);
    row("read 24, forget, told 25", Picture::Unread, true, false);
    row("read 24, forget, read 24", Picture::Own, false, true);
    // A file's tables are to replace the controller's, known or not.
    row("file", Picture::File, false, false);
    row("file, told 25", Picture::File, true, false);
    row("read 24, file, told 25", Picture::File, true, false);
    row("read 24, file, read 24", Picture::File, false, true);
    row("read 24, file, sent", Picture::Own, false, true);
    row("file, sent", Picture::Unread, false, false);
    row("read 24, told 25, file, sent", Picture::Unread, true, false);
    // A write's question may stay open for minutes: only what is told after
    // its answer counts.
    row("read 24, told 24, begins", Picture::Own, true, true);
    row("read 24, told 24, begins, answered", Picture::Own, false, true);
    row("read 24, told 24, begins, answered, told 24", Picture::Own, true, true);
    row("read 24, told 25, answered", Picture::Unread, false, false);
    // The addressing mode reads no status, and another tool may change the
    // tables during it all the same: a write in it counts only what was
    // read for it.
    row("read 24, mode", Picture::Own, false, true);
    row("read 24, mode, told 24", Picture::Own, true, true);
    row("read 24, told 24, mode, begins", Picture::Own, false, true);
    row("read 24, mode, told 24, begins", Picture::Own, false, true);
    row("read 24, mode, begins, told 24", Picture::Own, true, true);
    row("read 24, mode, begins, told 25", Picture::Unread, true, false);
    row("read 24, mode, told 24, write 23", Picture::Own, false, true);
    row("read 24, mode, write 23", Picture::Own, false, true);
    row("read 24, mode, told 24, ended", Picture::Own, false, true);
    row("read 24, mode, told 24, forget", Picture::Unread, false, false);
    row("read 24, mode, ended, told 24, begins", Picture::Own, true, true);
}

void TestControllerPicture::afterEvents()
{
    QFETCH(QString, events);
    QFETCH(Picture, picture);
    QFETCH(bool, current);
    QFETCH(bool, fit);

    ControllerPicture tables;
    play(tables, events);
    QCOMPARE(tables.picture(), picture);
    QCOMPARE(tables.countsCurrent(), current);
    QCOMPARE(tables.countsFit(), fit);
}

// A write measured at one moment goes only while no change was told after
// it, even one told back: the counts told since, in order.
void TestControllerPicture::changesSinceMeasured_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("since");   // the sensor counts told after the measure

    QTest::newRow("nothing told") << "read 24, told 24" << "" << "";
    QTest::newRow("the same told") << "read 24, told 24" << "told 24, counted 24" << "";
    QTest::newRow("changed") << "read 24, told 24" << "told 25" << "25";
    QTest::newRow("changed and back") << "read 24, told 24" << "told 23, told 24" << "23 24";
    QTest::newRow("read changed and back") << "read 24" << "counted 23, done, counted 24" << "23 24";
    QTest::newRow("changed before") << "read 24, told 25" << "told 25" << "";
    QTest::newRow("back after a change before") << "read 24, told 25" << "told 24" << "24";
    QTest::newRow("own write is no change") << "read 24" << "write 23" << "";
}

void TestControllerPicture::changesSinceMeasured()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, since);

    ControllerPicture tables;
    play(tables, before);
    const quint32 measured = tables.changesTold();
    play(tables, after);
    QStringList told;
    for (const ModuleCounts &counts : tables.countsSince(measured))
        told << QString::number(counts.sensors);
    QCOMPARE(told.join(QLatin1Char(' ')), since);
}

QTEST_APPLESS_MAIN(TestControllerPicture)
#include "tst_controllerpicture.moc"
