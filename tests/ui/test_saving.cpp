// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Saving from the window: the file stays the same file (its other names, the
// link that leads to it, its owner, group and mode), a pipe or a device is
// never written over, another program's change is not lost unasked, and a
// failed save says why in words and keeps the document as it was.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Harness.h"
#include "ui/document/FormatIO.h"
#include "OpenedEditor.h"

namespace {

// Stats the path itself or, with followLinks set, whatever it leads to. On failure st_mode is
// cleared, so any S_ISFIFO or S_ISLNK test on the result is false rather than reading leftover
// bits.
struct stat StatOf(const QString& path, bool followLinks = true)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if ((followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        st.st_mode = 0;
    return st;
}

// What a save of the window's file writes now.
QByteArray Expected(const TMainWindow& w)
{
    // Streams the window's format file through its output operator. The tests compare this byte
    // for byte with a file read back after a save.
    std::ostringstream out;
    out << *w.FormatFile();
    return QByteArray::fromStdString(out.str());
}

// A change for the next save to write: format A loses its first block.
void Edit(TMainWindow& w)
{
    // Deletes the first block of format A, so the next save has a change to write. A failing
    // QVERIFY here leaves only this helper; the calling test goes on, but the failure is still
    // recorded.
    w.FormatFile()->Find('A')->Blocks[0]->Select();
    w.BtnDeleteClick();
    QVERIFY(w.Modified());
}

// Everything in a folder, hidden files, pipes and dangling links included.
QStringList Entries(const QString& dir)
{
    // Lists the entries sorted by name so the result can be compared with a literal list. Tests
    // use this to prove that no temporary or backup file is left beside the saved one.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QString Line(const QString& text, int n)
{
    return text.section(QLatin1Char('\n'), n, n);
}

} // namespace

// Each test builds its own folder under work and opens a fresh TMainWindow. ScriptedPrompts
// supplies the queued dialog answers and records every message shown.
class TestSaving : public QObject {
    Q_OBJECT
    TScratch work;
    // Read once and reused as the starting content of every file the tests save over.
    const QByteArray sample = TestData(QStringLiteral("sample.fom"));

private slots:
    // Qt calls cleanup after every test function and every data row.
    void cleanup() { work.KeepIfFailed(); }
    // Runs once, before any test.
    void initTestCase()
    {
        QVERIFY(work.isValid());
        // The user nobody, in the child processes, must reach the folders inside.
        QCOMPARE(::chmod(QFile::encodeName(work.path()).constData(), 0755), 0);
    }

    // a and b are two names for one inode. The save must write into that inode: b then shows the
    // new bytes and the link count stays 2, while a new file renamed over a would separate the
    // names.
    void hardLinksStayLinked()
    {
        const QString dir = work.Folder(QStringLiteral("hard"));
        const QString a = dir + "/a.fom", b = dir + "/b.fom";
        WriteFile(a, sample);
        QVERIFY(MakeHardLink(b, a));
        // Taken before the save, so a changed inode after it shows the file was replaced.
        const ino_t inode = StatOf(a).st_ino;
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(a));
        Edit(w);
        QVERIFY(w.SaveFlow(a));
        QVERIFY(!w.Modified());
        QCOMPARE(ReadFile(b), Expected(w));
        QCOMPARE(StatOf(a).st_ino, inode);
        QCOMPARE(StatOf(b).st_ino, inode);
        QCOMPARE(StatOf(a).st_nlink, nlink_t(2));
        // The backup copy it was written after is gone.
        QCOMPARE(Entries(dir), (QStringList{"a.fom", "b.fom"}));
        QVERIFY(prompts.Messages.isEmpty());
    }

    // The 64-byte size limit is set only inside the child, so the parent's own file writes are
    // unaffected.
    void aFailedWriteInPlaceKeepsTheOldContent()
    {
        const QString dir = work.Folder(QStringLiteral("hard-full"));
        const QString a = dir + "/a.fom", b = dir + "/b.fom";
        WriteFile(a, sample);
        QVERIFY(MakeHardLink(b, a));
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(a));
        Edit(w);
        const Run r = RunInChild([&] {
            LimitFileSize(64);
            return w.SaveFlow(a) ? QByteArray("saved") : prompts.Messages.last().Text.toUtf8();
        });
        QVERIFY(r.Finished);
        // The expected text has the write failure on its first line and the size reason on its
        // second.
        QCOMPARE(r.Out, QStringLiteral("文件写入时出错，保存失败！原来的文件没有改动。\n文件过大"));
        // After the failed write, a holds the sample again, both names still share one inode and
        // no backup file remains.
        QCOMPARE(ReadFile(a), sample);
        QCOMPARE(StatOf(a).st_ino, StatOf(b).st_ino);
        QCOMPARE(Entries(dir), (QStringList{"a.fom", "b.fom"}));
    }

    // The save goes through a chain of two links: link2 leads to link, which leads to real/target.
    void aSymbolicLinkStaysALink()
    {
        // link.fom -> real/target.fom, and a second link to the first.
        const QString dir = work.Folder(QStringLiteral("links"));
        QVERIFY(QDir(dir).mkdir(QStringLiteral("real")));
        const QString target = dir + "/real/target.fom";
        WriteFile(target, sample);
        QVERIFY(MakeLink(dir + "/link.fom", "real/target.fom"));
        QVERIFY(MakeLink(dir + "/link2.fom", "link.fom"));
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(dir + "/link2.fom"));
        Edit(w);
        QVERIFY(w.SaveFlow(w.FileName()));
        QCOMPARE(ReadFile(target), Expected(w));
        // symLinkTarget returns an absolute path, so the relative link written above is compared
        // as dir plus its text.
        QCOMPARE(QFile::symLinkTarget(dir + "/link.fom"), target);
        QCOMPARE(QFile::symLinkTarget(dir + "/link2.fom"), dir + "/link.fom");
        QCOMPARE(Entries(dir), (QStringList{"link.fom", "link2.fom", "real"}));
        QCOMPARE(Entries(dir + "/real"), QStringList{"target.fom"});
        // Saved again, nothing is asked: the link leads to the file just written.
        Edit(w);
        QVERIFY(w.SaveFlow(w.FileName()));
        QVERIFY(prompts.Messages.isEmpty());
    }

    // Each row gives the file's owner, group and mode before the save, and whether the child saves
    // as nobody.
    void ownerGroupAndModeStay_data()
    {
        QTest::addColumn<uint>("uid");
        QTest::addColumn<uint>("gid");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<bool>("byNobody"); // saved by the user nobody, outside every group
        QTest::newRow("root saves nobody's file") << 65534u << 65534u << 0644u << false;
        QTest::newRow("root saves a file of group users") << 0u << 100u << 0640u << false;
        // 02750 includes the set-group-id bit, which the masked compare below also checks.
        QTest::newRow("set-group-id stays") << 65534u << 100u << 02750u << false;
        // nobody may not give a file to group users: written in place.
        QTest::newRow("nobody saves a shared file") << 0u << 100u << 0666u << true;
    }

    // The folder is opened to everyone, so a replacing rename is possible even for nobody. Owner,
    // group and mode must still come out as they were.
    void ownerGroupAndModeStay()
    {
        QFETCH(uint, uid);
        QFETCH(uint, gid);
        QFETCH(uint, mode);
        QFETCH(bool, byNobody);
        // chown to other users needs root, so without root every row is skipped.
        if (geteuid() != 0)
            QSKIP("giving files to other owners needs root");
        const QString dir = work.Folder(QStringLiteral("owner-") + QTest::currentDataTag());
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0777), 0); // a rename would be possible
        const QString path = dir + "/owned.fom";
        WriteFile(path, sample);
        const QByteArray name = QFile::encodeName(path);
        QCOMPARE(::chown(name.constData(), uid, gid), 0);
        QCOMPARE(::chmod(name.constData(), mode), 0);
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(path));
        Edit(w);
        const Run r = RunInChild([&] {
            // Only the last row drops privileges, and only inside the child.
            if (byNobody && !DropToNobody())
                return QByteArray("cannot become nobody");
            return w.SaveFlow(path) ? QByteArray("saved") : prompts.Messages.last().Text.toUtf8();
        });
        QVERIFY(r.Finished);
        QCOMPARE(r.Out, QStringLiteral("saved"));
        QCOMPARE(ReadFile(path), Expected(w));
        const struct stat st = StatOf(path);
        QCOMPARE(uint(st.st_uid), uid);
        QCOMPARE(uint(st.st_gid), gid);
        // The mask keeps the permission bits and the set-id and sticky bits but drops the
        // file-type bits.
        QCOMPARE(uint(st.st_mode & 07777), mode);
        QCOMPARE(Entries(dir), QStringList{"owned.fom"});
    }

    // The Save As target is either the pipe itself or a link that leads to it.
    void aPipeIsNeverReplaced_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("pipe") << "pipe.fom";
        QTest::newRow("link to a pipe") << "link.fom";
    }

    // Save As onto a pipe, or onto a link to one, is refused before the
    // overwrite question; the open file turned into a pipe is refused too.
    void aPipeIsNeverReplaced()
    {
        QFETCH(QString, name);
        const QString dir = work.Folder(QStringLiteral("pipe-") + QTest::currentDataTag());
        QVERIFY(MakePipe(dir + "/pipe.fom"));
        QVERIFY(MakeLink(dir + "/link.fom", "pipe.fom"));
        const QString source = dir + "/source.fom";
        WriteFile(source, sample);
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(source));
        Edit(w);
        const QString target = dir + "/" + name;
        // SaveNames answers the Save As dialog. The Yes in Answers would accept an overwrite
        // question, so the expected output proves the refusal comes before one is asked.
        prompts.SaveNames.push_back(target);
        prompts.Answers.push_back(QMessageBox::Yes); // were the overwrite asked
        // In a child: a writer that opened the pipe would wait there for a reader.
        const Run r = RunInChild([&] {
            const bool saved = w.SaveAsFlow();
            // The output is the saved flag, the modified flag and the window's file name, followed
            // by every message, each ending in '|'. "01" means not saved and still modified.
            QString out = QString::number(saved) + QString::number(w.Modified()) + w.FileName() + '|';
            for (const auto& m : prompts.Messages)
                out += m.Text + '|';
            return out.toUtf8();
        });
        QVERIFY(r.Finished);
        QCOMPARE(r.Out, QStringLiteral("01") + source + QStringLiteral("|文件： ") + target
                + QStringLiteral(" 无法保存。\n这不是一个普通文件（可能是文件夹、管道或设备），不会被替换。|"));

        // The open file itself replaced by a pipe: asked about, and 覆盖 still writes nothing.
        QVERIFY(QFile::remove(source));
        // source now leads, directly or through link.fom, to the pipe. The queued Overwrite
        // answers the changed-file question, and the save must still fail when it opens the file.
        QVERIFY(MakeLink(source, target));
        prompts.Messages.clear();
        prompts.ChangedAnswers.push_back(TPrompts::TChangedAnswer::Overwrite);
        const Run save = RunInChild([&] {
            const bool saved = w.SaveFlow(source);
            return (QString::number(saved) + prompts.Messages.last().Text).toUtf8();
        });
        QVERIFY(save.Finished);
        QCOMPARE(save.Out,
            QStringLiteral("0文件打开时出错，保存失败！\n这不是一个普通文件（可能是文件夹、管道或设备），不会被替换。"));
        // lstat is used so the pipe and the link are checked themselves and not followed.
        QVERIFY(S_ISFIFO(StatOf(dir + "/pipe.fom", false).st_mode));
        QVERIFY(S_ISLNK(StatOf(dir + "/link.fom", false).st_mode));
        QCOMPARE(Entries(dir), (QStringList{"link.fom", "pipe.fom", "source.fom"}));
    }

    void anOutsideChangeIsAskedAbout_data()
    {
        QTest::addColumn<QString>("change");
        // Rows with -1 queue no answer and expect no message.
        QTest::addColumn<int>("answer"); // TChangedAnswer; -1 for no question
        const int overwrite = int(TPrompts::TChangedAnswer::Overwrite);
        const int saveAs = int(TPrompts::TChangedAnswer::SaveAs);
        const int cancel = int(TPrompts::TChangedAnswer::Cancel);
        QTest::newRow("unchanged: no question") << "none" << -1;
        QTest::newRow("replaced by a copy: no question") << "copy" << -1;
        QTest::newRow("longer, 取消") << "longer" << cancel;
        QTest::newRow("same size and time, 取消") << "content" << cancel;
        QTest::newRow("only its time, 取消") << "time" << cancel;
        QTest::newRow("longer, 覆盖") << "longer" << overwrite;
        QTest::newRow("longer, 另存为") << "longer" << saveAs;
    }

    void anOutsideChangeIsAskedAbout()
    {
        QFETCH(QString, change);
        QFETCH(int, answer);
        const QString dir = work.Folder(QStringLiteral("outside"));
        const QString path = dir + "/shared.fom";
        WriteFile(path, sample);
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(path));
        Edit(w);

        const QByteArray name = QFile::encodeName(path);
        // before holds the access and modification times from just before the outside change.
        // utimensat puts them back where a row must look untouched by time.
        const struct stat before = StatOf(path);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QByteArray theirs = sample;
        // copy: a new file with the same bytes is renamed over the path and its times are
        // restored. Only the inode differs, and no question is expected.
        if (change == "copy") {
            WriteFile(dir + "/copy.fom", sample);
            QCOMPARE(::rename(QFile::encodeName(dir + "/copy.fom").constData(), name.constData()), 0);
            QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        } else if (change == "longer") {
            // longer: the size changes.
            theirs += "\"M 010 02 03/\"\r\n";
            WriteFile(path, theirs);
        } else if (change == "content") {
            // content: one byte changes, so the size stays the same, and the times are restored.
            // The nanosecond compare confirms the file system kept the restored time exactly.
            theirs[theirs.indexOf('1')] = '2';
            WriteFile(path, theirs);
            QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
            QCOMPARE(StatOf(path).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        } else if (change == "time") {
            // time: only the modification time moves, five seconds ahead.
            const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 5, before.st_mtim.tv_nsec}};
            QCOMPARE(::utimensat(AT_FDCWD, name.constData(), later, 0), 0);
        }
        if (answer >= 0)
            prompts.ChangedAnswers.push_back(TPrompts::TChangedAnswer(answer));
        const QString other = dir + "/mine.fom";
        // Only the Save As answer uses this name. After Cancel the file must not exist.
        prompts.SaveNames.push_back(other);

        // The save goes through the button's action, not SaveFlow, so the full path from the
        // window is covered.
        w.BtnSave->trigger();
        if (answer < 0) {
            QVERIFY(prompts.Messages.isEmpty());
            QVERIFY(!w.Modified());
            QCOMPARE(ReadFile(path), Expected(w));
            return;
        }
        // Exactly one message, the changed-file question, whose first line names the path.
        QCOMPARE(prompts.Messages.size(), 1);
        QCOMPARE(Line(prompts.Messages[0].Text, 0), QStringLiteral("文件： %1 已被其他程序改动过。").arg(path));
        switch (TPrompts::TChangedAnswer(answer)) {
        case TPrompts::TChangedAnswer::Cancel:
            // Cancel leaves the other program's bytes on disk, and the document stays modified
            // under its old name.
            QCOMPARE(ReadFile(path), theirs);
            QVERIFY(w.Modified());
            QCOMPARE(w.FileName(), path);
            QVERIFY(!QFile::exists(other));
            break;
        case TPrompts::TChangedAnswer::Overwrite:
            QCOMPARE(ReadFile(path), Expected(w));
            QVERIFY(!w.Modified());
            // What was just written is what the editor knows now: no question next time.
            Edit(w);
            w.BtnSave->trigger();
            // Still one message, so the second save asked nothing.
            QCOMPARE(prompts.Messages.size(), 1);
            QCOMPARE(ReadFile(path), Expected(w));
            break;
        case TPrompts::TChangedAnswer::SaveAs:
            // Save As keeps their file, writes ours to the new name and moves the window to it.
            QCOMPARE(ReadFile(path), theirs);
            QCOMPARE(ReadFile(other), Expected(w));
            QCOMPARE(w.FileName(), other);
            QVERIFY(!w.Modified());
            break;
        }
    }

    void aFailedSaveSaysWhyAndKeepsTheName_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder of another user") << "permission" << "没有权限";
        QTest::newRow("file size limit") << "limit" << "文件过大";
        QTest::newRow("missing folder") << "missing" << "文件夹不存在";
    }

    // Save As in each case; the document keeps its old name and stays modified.
    void aFailedSaveSaysWhyAndKeepsTheName()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString dir = work.Folder(QStringLiteral("fail-") + kind);
        // The source sits in its own folder, so Entries(dir) sees only what the save left behind.
        const QString source = work.Folder(QStringLiteral("fail-source")) + "/source.fom";
        WriteFile(source, sample);
        QString target = dir + "/target.fom";
        if (kind == "permission") {
            // Neither the folder nor the file may be written (root runs the save as nobody).
            WriteFile(target, "theirs");
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0444), 0);
            QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
        } else if (kind == "missing") {
            // The target's parent folder does not exist.
            target = dir + "/no-such-folder/target.fom";
        }
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(source));
        Edit(w);
        // Kept so the title can be shown unchanged after the failure.
        const QString title = w.windowTitle();
        prompts.SaveNames.push_back(target);
        prompts.Answers.push_back(QMessageBox::Yes); // overwrite, where asked
        const Run r = RunInChild([&] {
            // Root ignores file modes, so the permission row saves as nobody. The limit row caps
            // file size at 16 bytes.
            if (kind == "permission" && !DropToNobody())
                return QByteArray("cannot become nobody");
            if (kind == "limit")
                LimitFileSize(16);
            const bool saved = w.SaveAsFlow();
            const QString out = QString::number(saved) + QString::number(w.Modified()) + '|' + w.FileName() + '|'
                + w.windowTitle() + '|' + (prompts.Messages.isEmpty() ? QString() : prompts.Messages.last().Text);
            return out.toUtf8();
        });
        // The folder's mode is restored before any check. A failed QCOMPARE returns at once, and
        // would otherwise leave the folder read-only.
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
        QVERIFY(r.Finished);
        // The fields are: the two flags, the file name, the title and the last message.
        const QStringList out = r.Out.split('|');
        QCOMPARE(out.value(0), QStringLiteral("01"));
        QCOMPARE(out.value(1), source);
        QCOMPARE(out.value(2), title);
        QVERIFY2(Line(out.value(3), 0).contains(QStringLiteral("保存失败")), qPrintable(out.value(3)));
        QCOMPARE(Line(out.value(3), 1), reason);
        QCOMPARE(ReadFile(source), sample);
        // Only the pre-existing read-only target may remain, with its old content. The other rows
        // must leave no partial file.
        QCOMPARE(Entries(dir), kind == "permission" ? QStringList{"target.fom"} : QStringList());
        if (kind == "permission")
            QCOMPARE(ReadFile(target), QByteArray("theirs"));
    }

    void reasonsInWords_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full") << ENOSPC << "磁盘已满";
        QTest::newRow("quota") << EDQUOT << "超出了磁盘配额";
        QTest::newRow("read-only") << EROFS << "磁盘是只读的";
        QTest::newRow("not permitted") << EPERM << "没有权限";
        // Codes without their own wording get a generic text with the number. 18 is EXDEV's value
        // on Linux.
        QTest::newRow("anything else") << EXDEV << "系统错误 18（";
    }

    void reasonsInWords()
    {
        QFETCH(int, error);
        QFETCH(QString, reason);
        // The text is checked only by its prefix, and the full text is printed when the check
        // fails.
        QVERIFY2(SystemReason(error).startsWith(reason), qPrintable(SystemReason(error)));
    }
};

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestSaving)
#include "test_saving.moc"
