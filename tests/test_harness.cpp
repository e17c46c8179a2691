// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' own harness: a child gets its arguments, stdin and environment
// and gives back its exit code, stdout and stderr apart; a child that hangs
// is killed at its deadline; a scratch folder goes away after a test that
// passed and stays, named, after one that failed; a helper that cannot do
// its step fails the test. The child processes are this binary itself, in a
// mode chosen by VELQUOR_HARNESS_CHILD.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Harness.h"

namespace {

const char* const kMode = "VELQUOR_HARNESS_CHILD";

// "echo": says what it was given, on stdout and stderr apart, and ends with 3.
int Echo(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    const QByteArray said = in.readAll();
    std::printf("args=%s\nstdin=%s\nadded=%s\nremoved=%s\nfolder=%s\n",
        qPrintable(app.arguments().mid(1).join(QLatin1Char(','))), said.constData(),
        qgetenv("VELQUOR_HARNESS_ADDED").constData(), qEnvironmentVariableIsSet("VELQUOR_HARNESS_REMOVED") ? "set" : "unset",
        qPrintable(QDir::currentPath()));
    std::fprintf(stderr, "to stderr\n");
    return 3;
}

// Run as a child QtTest program: one test that passes and two that fail,
// each with a scratch folder of its own and one shared by all three.
class Failing : public QObject {
    Q_OBJECT
    TScratch shared_{QStringLiteral("harness-shared")};

private slots:
    void cleanup() { shared_.KeepIfFailed(); }
    void initTestCase() { std::printf("shared=%s\n", qPrintable(shared_.path())); }

    void passes()
    {
        TScratch own(QStringLiteral("harness-passes"));
        QVERIFY(!own.Write(QStringLiteral("a/b.txt"), "bytes").isEmpty());
        std::printf("passes=%s\n", qPrintable(own.path()));
    }
    void fails()
    {
        TScratch own(QStringLiteral("harness-fails"));
        QVERIFY(!own.Write(QStringLiteral("what-went-wrong.txt"), "evidence").isEmpty());
        std::printf("fails=%s\n", qPrintable(own.path()));
        QFAIL("as planned");
    }
    // Writing under a plain file: the helper itself fails the test.
    void helperFails()
    {
        TScratch own(QStringLiteral("harness-helper"));
        own.Write(QStringLiteral("plain"), "x");
        own.Write(QStringLiteral("plain/under.txt"), "y");
        std::printf("helper=%s\n", qPrintable(own.path()));
    }
};

QString Said(const Run& r, const QString& key)
{
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("^%1=(.*)$").arg(key), QRegularExpression::MultilineOption).match(r.Out);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

class TestHarness : public QObject {
    Q_OBJECT
    TScratch work;
    QStringList keptByChildren_; // the folders a child kept, gone even when a check here fails

private slots:
    void cleanup()
    {
        work.KeepIfFailed();
        for (const QString& kept : std::exchange(keptByChildren_, {}))
            QDir(kept).removeRecursively();
    }

    void aChildGetsWhatItIsGivenAndSaysWhatItSaid()
    {
        qputenv("VELQUOR_HARNESS_REMOVED", "inherited");
        const Run r = Self({QStringLiteral("one"), QStringLiteral("two words")})
                          .Env(QString::fromLatin1(kMode), QStringLiteral("echo"))
                          .Env(QStringLiteral("VELQUOR_HARNESS_ADDED"), QStringLiteral("added"))
                          .Env(QStringLiteral("VELQUOR_HARNESS_REMOVED"), QString())
                          .Input("from stdin")
                          .In(work.path())
                          .Wait();
        qunsetenv("VELQUOR_HARNESS_REMOVED");
        QVERIFY(r.Finished);
        QCOMPARE(r.Code, 3);
        QCOMPARE(Said(r, QStringLiteral("args")), QStringLiteral("one,two words"));
        QCOMPARE(Said(r, QStringLiteral("stdin")), QStringLiteral("from stdin"));
        QCOMPARE(Said(r, QStringLiteral("added")), QStringLiteral("added"));
        QCOMPARE(Said(r, QStringLiteral("removed")), QStringLiteral("unset"));
        QCOMPARE(QFileInfo(Said(r, QStringLiteral("folder"))).canonicalFilePath(), QFileInfo(work.path()).canonicalFilePath());
        QCOMPARE(r.Err, QStringLiteral("to stderr\n"));
        QCOMPARE(r.RawOut, r.Out.toUtf8());

        // Standard output into a file, appended to.
        const QString out = work.Write(QStringLiteral("out.txt"), "before\n");
        const Run to = Self({}).Env(QString::fromLatin1(kMode), QStringLiteral("echo")).StdoutTo(out, QIODevice::Append).Wait();
        QCOMPARE(to.Code, 3);
        QVERIFY(to.Out.isEmpty());
        QVERIFY(ReadFile(out).startsWith("before\nargs=\n"));
    }

    // A child that never ends is killed at its deadline and counts as not
    // finished, whether it is a program or a forked piece of the test.
    void aHungChildIsKilledAtItsDeadline()
    {
        const Run program = Self({}).Env(QString::fromLatin1(kMode), QStringLiteral("hang")).Deadline(300).Wait();
        QVERIFY(!program.Finished);
        QCOMPARE(program.Code, -1);

        const Run forked = RunInChild(
            [] {
                for (;;)
                    pause();
                return QByteArray();
            },
            300);
        QVERIFY(!forked.Finished);
        QCOMPARE(forked.Code, -1);

        const Run ended = RunInChild([] { return QByteArray("from the child \xE4\xB8\xAD"); });
        QVERIFY(ended.Finished);
        QCOMPARE(ended.Code, 0);
        QCOMPARE(ended.Out, QStringLiteral("from the child 中"));
    }

    // A passing test's folder is gone; a failing test's stays with what it
    // held and is named on stderr, and so is a folder shared by the tests.
    void aFailedTestKeepsItsFolder()
    {
        const Run r = Self({}).Env(QString::fromLatin1(kMode), QStringLiteral("failing")).Wait();
        QVERIFY(r.Finished);
        QCOMPARE(r.Code, 2); // two tests failed
        const QString passes = Said(r, QStringLiteral("passes")), fails = Said(r, QStringLiteral("fails")),
                      helper = Said(r, QStringLiteral("helper")), shared = Said(r, QStringLiteral("shared"));
        for (const QString& kept : {fails, helper, shared})
            if (!kept.isEmpty())
                keptByChildren_ << kept;
        QVERIFY2(!passes.isEmpty() && !fails.isEmpty() && !helper.isEmpty() && !shared.isEmpty(), qPrintable(r.Out));
        QVERIFY(!QFileInfo::exists(passes));
        QCOMPARE(ReadFile(fails + QStringLiteral("/what-went-wrong.txt")), QByteArray("evidence"));
        QVERIFY(QFileInfo::exists(helper));
        QVERIFY(QFileInfo::exists(shared));
        for (const QString& kept : {fails, helper, shared})
            QVERIFY2(r.Err.contains(QStringLiteral("scratch folder kept for the failed test: ") + kept), qPrintable(r.Err));
        QVERIFY2(!r.Err.contains(passes), qPrintable(r.Err));
        // The helper's failure names the file it could not write.
        QVERIFY2(r.Out.contains(QStringLiteral("FAIL!  : Failing::helperFails() ") + helper + QStringLiteral("/plain/under.txt")),
            qPrintable(r.Out));
    }

    // Folder() starts empty whatever an earlier row left at its name; the
    // links and the pipe are what they say.
    void theFolderHelpersMakeWhatTheySay()
    {
        const QString first = work.Folder(QStringLiteral("row"));
        QVERIFY(!work.Write(QStringLiteral("row/deep/left.txt"), "left").isEmpty());
        QCOMPARE(work.Folder(QStringLiteral("row")), first);
        QVERIFY(QDir(first).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
        // A file or a link at the name gives way too; the link's target stays.
        QVERIFY(!work.Write(QStringLiteral("target.txt"), "target").isEmpty());
        QVERIFY(work.Link(QStringLiteral("was-link"), QStringLiteral("target.txt")));
        QVERIFY(QFileInfo(work.Folder(QStringLiteral("was-link"))).isDir());
        QCOMPARE(ReadFile(work.filePath(QStringLiteral("target.txt"))), QByteArray("target"));
        QVERIFY(!work.Write(QStringLiteral("was-file"), "file").isEmpty());
        QVERIFY(QFileInfo(work.Folder(QStringLiteral("was-file"))).isDir());

        QVERIFY(work.Link(QStringLiteral("row/dangling"), QStringLiteral("nowhere")));
        QCOMPARE(QFileInfo(work.filePath(QStringLiteral("row/dangling"))).symLinkTarget(), first + QStringLiteral("/nowhere"));
        QVERIFY(work.HardLink(QStringLiteral("row/second"), QStringLiteral("target.txt")));
        struct stat a, b;
        QCOMPARE(::lstat(QFile::encodeName(work.filePath(QStringLiteral("row/second"))).constData(), &a), 0);
        QCOMPARE(::stat(QFile::encodeName(work.filePath(QStringLiteral("target.txt"))).constData(), &b), 0);
        QCOMPARE(a.st_ino, b.st_ino);
        QVERIFY(work.Pipe(QStringLiteral("row/pipe")));
        QCOMPARE(::lstat(QFile::encodeName(work.filePath(QStringLiteral("row/pipe"))).constData(), &a), 0);
        QVERIFY(S_ISFIFO(a.st_mode));
    }
};

int main(int argc, char** argv)
{
    const QByteArray mode = qgetenv(kMode);
    if (mode == "echo")
        return Echo(argc, argv);
    if (mode == "hang") {
        for (;;)
            pause();
    }
    QCoreApplication app(argc, argv);
    if (mode == "failing") {
        Failing t;
        return QTest::qExec(&t, argc, argv);
    }
    TestHarness t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_harness.moc"
