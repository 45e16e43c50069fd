// How long the line stays in doubt after an answer came late: by events, in
// the order the driver tells them.

#include <QtTest>

#include "strayanswers.h"

class TestStrayAnswers : public QObject
{
    Q_OBJECT

private slots:
    void afterEvents_data();
    void afterEvents();
};

void TestStrayAnswers::afterEvents_data()
{
    // late: an answer came late, never came, or was another's; round: a
    // round of reads again starts; agreed: its pages agreed.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("doubtful");
    QTest::addColumn<bool>("lateInRound");

    QTest::newRow("nothing late") << QStringList{} << false << false;
    QTest::newRow("late") << QStringList{"late"} << true << true;
    QTest::newRow("late, a round agreed") << QStringList{"late", "round", "agreed"} << false << false;
    QTest::newRow("agreement with no round after the late answer")
        << QStringList{"late", "agreed"} << true << true;
    QTest::newRow("late within the round that agreed")
        << QStringList{"late", "round", "late", "agreed"} << true << true;
    QTest::newRow("the round after it agreed")
        << QStringList{"late", "round", "late", "round", "agreed"} << false << false;
    QTest::newRow("late again after the line was trusted")
        << QStringList{"late", "round", "agreed", "late"} << true << true;
    QTest::newRow("a round started, nothing agreed yet") << QStringList{"late", "round"} << true << false;
}

void TestStrayAnswers::afterEvents()
{
    QFETCH(QStringList, events);
    QFETCH(bool, doubtful);
    QFETCH(bool, lateInRound);

    StrayAnswers stray;
    for (const QString &event : events) {
        if (event == QLatin1String("late"))
            stray.seen();
        else if (event == QLatin1String("round"))
            stray.roundStarted();
        else if (event == QLatin1String("agreed"))
            stray.roundAgreed();
        else
            QFAIL(qPrintable(event));
    }
    QCOMPARE(stray.doubtful(), doubtful);
    QCOMPARE(stray.lateInRound(), lateInRound);
}

QTEST_APPLESS_MAIN(TestStrayAnswers)
#include "tst_strayanswers.moc"
