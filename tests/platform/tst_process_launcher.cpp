/*
 * Checks SystemProcessLauncher with a shell script that records its arguments to a file.
 * runAndWait must pass each argument through unchanged and finish only after the program ends,
 * even when the program exits nonzero. startDetached must pass the arguments the same way. Both
 * must throw ProcessLaunchError when the program cannot be found, whether given by absolute path
 * or by a name looked up on PATH.
 */
#include "platform/process/process_launcher.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include "tests/support/await.h"

using platform::ProcessLaunchError;
using platform::SystemProcessLauncher;

namespace {

// A shell script standing in for a program: it writes its arguments, one per line, to the file named by
// its first argument, after a short pause so that a launcher that does not wait is caught.
QString writeRecorder(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("recorder.sh");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // printf '%s\n' "$@" prints one argument per line; writing to out.tmp and then renaming makes
    // the output file appear only when it is complete, which the existence poll in
    // startDetachedPassesArguments relies on.
    script.write("#!/bin/sh\nout=\"$1\"; shift\nsleep 0.2\nprintf '%s\\n' \"$@\" > \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n");
    script.close();
    // The owner execute bit lets the launcher run the script directly through its shebang line.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // Drops the empty piece after the final newline, so the list holds exactly one entry per
    // argument.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Arguments a shell would split, expand or run.
const QStringList kTrickyArguments{"/home/u/My Surveys/MH 12 - Ravi", "a;touch pwned", "$(id)", "'\"", "*"};

}  // namespace

class ProcessLauncherTest : public QObject {
    Q_OBJECT
private slots:
    void runAndWaitPassesEachArgumentIntactAndWaits()
    {
        QTemporaryDir dir;
        const QString recorder = writeRecorder(dir);
        const QString out = dir.filePath("args.txt");

        // out is the first argument and the script shifts it off, so the recorded lines must equal
        // kTrickyArguments; a launcher that returned before the 0.2 s sleep ended would leave no
        // file to read.
        testing_support::await(SystemProcessLauncher().runAndWait(recorder, QStringList{out} + kTrickyArguments));

        QCOMPARE(readLines(out), kTrickyArguments);
    }

    void aFailingProgramStillCompletes()
    {
        // /bin/false exits with status 1; runAndWait must still return without throwing.
        testing_support::await(SystemProcessLauncher().runAndWait("/bin/false", {}));
    }

    void aMissingProgramFails_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("absolute path") << "/nonexistent/file-manager";
        QTest::newRow("not on PATH") << "morvantis-no-such-program";
    }

    void aMissingProgramFails()
    {
        QFETCH(QString, program);
        SystemProcessLauncher launcher;
        QVERIFY_THROWS_EXCEPTION(ProcessLaunchError, testing_support::await(launcher.runAndWait(program, {"x"})));
        QVERIFY_THROWS_EXCEPTION(ProcessLaunchError, launcher.startDetached(program, {"x"}));
    }

    void startDetachedPassesArguments()
    {
        QTemporaryDir dir;
        const QString recorder = writeRecorder(dir);
        const QString out = dir.filePath("args.txt");
        SystemProcessLauncher().startDetached(recorder, QStringList{out} + kTrickyArguments);
        // The detached process runs on its own, so the test polls for up to 10 s for the renamed
        // output file.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QCOMPARE(readLines(out), kTrickyArguments);
    }
};

QTEST_GUILESS_MAIN(ProcessLauncherTest)
#include "tst_process_launcher.moc"
