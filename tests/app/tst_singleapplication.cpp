// Single-instance guard, with real processes: this test program started
// again with "--instance" builds the application object and reports.

#include "singleapplication.h"
#include "testtimes.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

// Sets the organisation and application names that SingleApplication::instanceKey builds its key
// from, so the test program and every child it starts work out the same key.
void setIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestu"));
    QCoreApplication::setApplicationName(QStringLiteral("LantrelProg"));
}

// The child: prints "running" once the guard let it through, then runs
// until its standard input closes. Ending normally removes its segment, so
// no test leaves one behind.
int runInstance(int argc, char **argv)
{
    setIdentity();
    // A second instance is expected to end before the printf below: secondInstanceEndsAtOnce wants
    // exit code 0 and no "running" in its output.
    SingleApplication app(argc, argv);
    std::printf("running\n");
    // A non-empty guardError means the guard could not be set up, yet the program goes on running;
    // brokenSegmentStillRuns waits for this line.
    if (!app.guardError().isEmpty())
        std::printf("guard error\n");
    // Standard output to a pipe is buffered, so without this flush the parent's waitRunning would
    // not see "running" until the child ended.
    std::fflush(stdout);
    // The parent never writes; it only closes its end in cleanup. That shows up here as a read of
    // 0 bytes, which ends the loop normally so the guard is released.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input]() {
        char buffer[64];
        // A result of 0 or less is end of input or an error. Disabling the notifier first stops it
        // from firing again and again on the closed descriptor before quit takes effect.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return app.exec();
}

} // namespace

class TestSingleApplication : public QObject
{
    Q_OBJECT

private slots:
    void instanceKey_data();
    void instanceKey();
    void secondInstanceEndsAtOnce();
    void startAfterKill();
    void brokenSegmentStillRuns();
    void cleanup();

private:
    // Children get the test program's own environment unless a case passes another one, as
    // brokenSegmentStillRuns does.
    QProcess *startInstance(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    bool waitRunning(QProcess *process);

    std::vector<std::unique_ptr<QProcess>> m_processes;
};

QProcess *TestSingleApplication::startInstance(const QProcessEnvironment &env)
{
    auto *process = new QProcess;
    // m_processes owns every child, so cleanup can stop each one even when a check ends the case
    // early.
    m_processes.emplace_back(process);
    process->setProcessEnvironment(env);
    // Starts this test program again with "--instance", so main takes the runInstance branch.
    process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--instance")});
    return process;
}

// Polls for up to LongWaitMs and returns true once the output starts with "running". If the child
// has already ended, the answer rests on all of its output, and a failure logs the exit code and
// standard error.
bool TestSingleApplication::waitRunning(QProcess *process)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < TestTimes::LongWaitMs) {
        if (process->state() == QProcess::NotRunning) {
            const QByteArray out = process->readAllStandardOutput();
            if (!out.contains("running"))
                qWarning("instance ended: exit code %d, output %s, errors %s", process->exitCode(),
                         out.constData(), process->readAllStandardError().constData());
            return out.contains("running");
        }
        // canReadLine covers data that is already buffered, which waitForReadyRead would not
        // report. The 200 ms slices let the loop recheck the state and the deadline. peek leaves
        // the output in place, so a later peek for "guard error" still finds it.
        if (process->canReadLine() || process->waitForReadyRead(200)) {
            if (process->peek(64).startsWith("running"))
                return true;
        }
    }
    return false;
}

void TestSingleApplication::cleanup()
{
    for (auto &process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            // Closing standard input makes the child quit normally and free its segment. kill is
            // only the fallback after 5 s, because a killed child leaves the segment behind, as
            // startAfterKill shows.
            process->closeWriteChannel();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    // Deletes the QProcess objects only after their children have ended or been killed.
    m_processes.clear();
}

void TestSingleApplication::instanceKey_data()
{
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("key");

    QTest::newRow("program") << "Kestu" << "LantrelProg" << "KestuLantrelProg";
    // Spaces, hyphens, dots, underscores and digits stay in the key; the next row shows slash,
    // backslash, colon, star and question mark dropped.
    QTest::newRow("kept") << "A b-c." << "d_e 1" << "A b-c.d_e 1";
    QTest::newRow("removed") << "x/y\\z" << "p:q*?" << "xyzpq";
}

void TestSingleApplication::instanceKey()
{
    QFETCH(QString, organisation);
    QFETCH(QString, application);
    QFETCH(QString, key);
    QCoreApplication::setOrganizationName(organisation);
    QCoreApplication::setApplicationName(application);
    QCOMPARE(SingleApplication::instanceKey(), key);
    // Puts back the names set in main after the row changed them.
    setIdentity();
}

void TestSingleApplication::secondInstanceEndsAtOnce()
{
    QProcess *first = startInstance();
    QVERIFY(waitRunning(first));

    QProcess *second = startInstance();
    // Refusing a second start is a normal exit with code 0, not a crash or a hang.
    QVERIFY(second->waitForFinished(TestTimes::LongWaitMs));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(!second->readAllStandardOutput().contains("running"));

    // Gives the first instance time in which any effect of the second one's start would show
    // before its state is checked.
    QTest::qWait(200);
    QCOMPARE(first->state(), QProcess::Running);

    // The first one still answers as the running instance.
    QProcess *third = startInstance();
    QVERIFY(third->waitForFinished(TestTimes::LongWaitMs));
    QCOMPARE(third->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
}

void TestSingleApplication::startAfterKill()
{
    QProcess *first = startInstance();
    QVERIFY(waitRunning(first));
    first->kill(); // SIGKILL: no clean-up of the segment or the socket file
    QVERIFY(first->waitForFinished(TestTimes::LongWaitMs));

    // The next instance must get through even though the killed one left its segment and socket
    // file.
    QProcess *next = startInstance();
    QVERIFY(waitRunning(next));
    QTest::qWait(200);
    QCOMPARE(next->state(), QProcess::Running);
}

void TestSingleApplication::brokenSegmentStillRuns()
{
    // The segment's key file lives in the temporary folder; with a plain
    // file there the key cannot be made, which is another failure than a
    // running instance.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child's temporary folder path now names a plain file.
    env.insert(QStringLiteral("TMPDIR"), notAFolder);
    QProcess *process = startInstance(env);
    QVERIFY(waitRunning(process));
    // The "guard error" line may arrive after "running", so this retries. peek reads without
    // consuming the output.
    QTRY_VERIFY_WITH_TIMEOUT(process->peek(100).contains("guard error"), TestTimes::LongWaitMs);
    QCOMPARE(process->state(), QProcess::Running);

    // Unguarded, a second one runs as well rather than not at all.
    QProcess *second = startInstance(env);
    QVERIFY(waitRunning(second));
    QCOMPARE(process->state(), QProcess::Running);
}

int main(int argc, char *argv[])
{
    // Checked before any application object exists, because runInstance builds its own
    // SingleApplication and only one may exist per process.
    if (argc > 1 && qstrcmp(argv[1], "--instance") == 0)
        return runInstance(argc, argv);
    QCoreApplication app(argc, argv);
    setIdentity();
    TestSingleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleapplication.moc"
