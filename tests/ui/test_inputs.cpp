// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures are input like format files: whatever a path names (a folder, a
// named pipe with no writer, a link to a device, an empty file, a header that
// claims a huge image), every way a picture comes in says which file and why,
// ends with the right exit code and never hangs. Overlays never replace
// anything already on disk, nor write through a link or into a pipe.
//
// Every run happens in a child process with a deadline: a hang is a failure
// here, not a test that never ends.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtTest>


#include "ui/backdrop/Backdrop.h"
#include "Harness.h"
#include "ui/document/FormatIO.h"
#include "OpenedEditor.h"
#include "scan/Image.h"

namespace {

constexpr int kDeadlineMs = 30000;

// The built program in `dir`, killed at the deadline.
Run VelquorIn(const QStringList& args, const QString& dir)
{
    return VelquorCommand(args).In(dir).Deadline(kDeadlineMs).Wait();
}

// The bad pictures, each with the reason the user must be told and the
// code --read gives it.
struct BadPicture {
    const char* Kind;
    const char* Name;
    const char* Reason;
    const char* Code;
};
const BadPicture kBad[] = {
    {"folder", "folder.png", "是文件夹，不是普通文件", "no-file"},
    {"pipe", "pipe.png", "是管道，不是普通文件", "no-file"},
    {"link to a device", "zero.png", "是设备，不是普通文件", "no-file"},
    {"0 bytes", "empty.png", "图像文件是空的", "bad-image"},
    {"huge header", "huge.png", "图像太大：20000×20000 像素", "bad-image"},
    {"TIFF cut short", "cut.tif", "图像已损坏，无法读取", "bad-image"},
    {"PDF cut short", "cut.pdf", "PDF 文件已损坏，无法读取", "bad-image"},
    {"PDF of too many pages", "bomb.pdf", "文件有 1001 页，一个文件最多读 1000 页", "bad-image"},
    {"PDF page of 200 inches square", "poster.pdf", "PDF 页面太大，无法按答题卡读取", "bad-image"},
    {"PDF that is a pipe", "pipe.pdf", "是管道，不是普通文件", "no-file"},
    {"PDF that links to a pipe", "link.pdf", "是管道，不是普通文件", "no-file"},
};

// A PDF of `pages` empty pages, `points` square each.
QByteArray EmptyPagesPdf(int pages, int points = 72)
{
    QByteArray pdf("%PDF-1.4\n");
    QList<qsizetype> at;
    auto object = [&](const QByteArray& body) {
        at << pdf.size();
        pdf += QByteArray::number(at.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    for (int i = 0; i < pages; ++i)
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(points) + " "
            + QByteArray::number(points) + "] >>");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(at.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype a : at)
        pdf += QByteArray::number(a).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(at.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// An uncompressed grey TIFF of `w` x `h` pixels, all white.
QByteArray GreyTiff(quint32 w, quint32 h)
{
    QByteArray t("II*\0", 4);
    auto u16 = [&](quint32 v) { t.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&](quint32 v) { u16(v & 0xffff); u16(v >> 16); };
    const quint32 entries = 9, dataAt = 8 + 2 + entries * 12 + 4;
    u32(8);
    u16(entries);
    const quint32 tags[][3] = {{256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, dataAt},
        {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
    for (const auto& e : tags) {
        u16(e[0]);
        u16(e[1]);
        u32(1);
        if (e[1] == 3) {
            u16(e[2]);
            u16(0);
        } else {
            u32(e[2]);
        }
    }
    u32(0); // no next page
    t.append(QByteArray(static_cast<qsizetype>(w) * h, char(0xff)));
    return t;
}

// Makes every bad picture in `dir`.
bool MakeBadPictures(const QString& dir)
{
    bool ok = QDir(dir).mkpath(QStringLiteral("folder.png"));
    ok = ok && MakePipe(dir + "/pipe.png");
    ok = ok && MakeLink(dir + "/zero.png", "/dev/zero");
    ok = ok && !WriteFile(dir + "/empty.png", QByteArray()).isEmpty();
    // A PNG signature and an image header for 20000 x 20000 pixels, and no pixels.
    QByteArray huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (quint32 v : {20000u, 20000u})
        for (int shift = 24; shift >= 0; shift -= 8)
            huge.append(char((v >> shift) & 0xff));
    huge.append("\x08\x00\x00\x00\x00", 5);
    ok = ok && !WriteFile(dir + "/huge.png", huge).isEmpty();
    // A page's pixels cut off half way; a PDF cut off before its pages; a
    // PDF of a page more than a file may hold (each page a few bytes).
    const QByteArray tiff = GreyTiff(400, 300);
    const QByteArray pdf = EmptyPagesPdf(1);
    for (const auto& [name, bytes] : {std::pair{"cut.tif", tiff.left(tiff.size() / 2)},
             std::pair{"cut.pdf", pdf.left(pdf.indexOf("2 0 obj"))},
             std::pair{"bomb.pdf", EmptyPagesPdf(MaxPagesPerFile + 1)},
             std::pair{"poster.pdf", EmptyPagesPdf(1, 200 * 72)}})
        ok = ok && !WriteFile(dir + "/" + name, bytes).isEmpty();
    ok = ok && MakePipe(dir + "/pipe.pdf");
    ok = ok && MakeLink(dir + "/link.pdf", "pipe.png");
    return ok;
}

QByteArray SideFileNaming(const QString& image)
{
    return "{\"kind\": \"velquor-backdrop\", \"version\": 1, \"formats\": {\"A\": {\"image\": \""
        + QFile::encodeName(image) + "\"}}}";
}

// What a folder holds, entry by entry: its kind, its link target, its bytes.
QMap<QString, QByteArray> Snapshot(const QString& dir)
{
    QMap<QString, QByteArray> out;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QByteArray what;
        if (f.isSymLink())
            what = "link:" + QFile::encodeName(f.symLinkTarget());
        else if (f.isDir())
            what = "dir";
        else if (!f.isFile())
            what = "special";
        else
            what = "file:" + ReadFile(f.filePath());
        out.insert(f.fileName(), what);
    }
    return out;
}

} // namespace

class TestInputs : public QObject {
    Q_OBJECT
    TScratch tmp_;
    QString bad_, fom_, sheet_;

private slots:
    void cleanup() { tmp_.KeepIfFailed(); }
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        bad_ = tmp_.filePath("bad");
        QVERIFY(MakeBadPictures(bad_));
        fom_ = tmp_.filePath("sample.fom");
        QVERIFY(QFile::copy(QStringLiteral(VELQUOR_EXAMPLES "/sample.fom"), fom_));
        sheet_ = tmp_.filePath("sheet-001.jpg");
        QVERIFY(QFile::copy(QStringLiteral(VELQUOR_EXAMPLES "/scans/sheet-001.jpg"), sheet_));
    }

    // Every entry point × every bad picture, on the command line.
    void commandLine_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("code");
        for (const char* entry : {"--read", "--card", "--blank", "side file"})
            for (const BadPicture& b : kBad)
                QTest::newRow(qPrintable(QStringLiteral("%1 / %2").arg(entry, b.Kind)))
                    << entry << b.Name << QString::fromUtf8(b.Reason) << QString::fromLatin1(b.Code);
    }
    void commandLine()
    {
        QFETCH(QString, entry);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QFETCH(QString, code);
        const QString picture = bad_ + '/' + name;
        QString fom = fom_;
        QStringList args;
        if (entry == "--read")
            args = {"--read", fom, picture};
        else if (entry == "--card")
            args = {"--check", fom, "--card", "A=" + picture};
        else if (entry == "--blank")
            args = {"--read", fom, sheet_, "--blank", picture};
        else {
            // The side file beside a copy of the format names the bad picture.
            fom = tmp_.filePath("side-" + QFileInfo(name).completeBaseName() + ".fom");
            QFile::remove(fom);
            QVERIFY(QFile::copy(fom_, fom));
            tmp_.Write(QFileInfo(BackdropSideFile(fom)).fileName(), SideFileNaming(picture));
            args = {"--read", fom, sheet_};
        }
        const Run r = VelquorIn(args, tmp_.path());
        QVERIFY2(r.Finished, "hung or crashed");
        if (entry == "--read" && name == "folder.png") {
            // A folder is a batch of the images in it; this one has none.
            QCOMPARE(r.Code, 2);
            QCOMPARE(r.Err.trimmed(), QStringLiteral("velquor: %1: 文件夹里没有图像文件\n"
                                                     "velquor: 没有找到图像文件（可读 .png、.jpg、.jpeg、.tif、.tiff、.bmp、.pdf）")
                                          .arg(picture));
        } else if (entry == "--read") {
            QCOMPARE(r.Code, 1);
            QVERIFY2(r.Out.startsWith(picture + "\t\t\tfailed\t" + code + "\t\t" + reason), qPrintable(r.Out));
        } else if (entry == "side file") {
            // The sheet is read all the same, with its print estimated; the
            // side file's picture is named once, with why (and the batch's
            // counts follow).
            QVERIFY2(r.Code == 0 || r.Code == 1, qPrintable(r.Err));
            QCOMPARE(r.Err.count('\n'), 2);
            QVERIFY2(r.Err.contains(QStringLiteral("格式A的底图 %1 无法读取：%2").arg(picture, reason)), qPrintable(r.Err));
            QVERIFY(r.Out.startsWith(sheet_ + '\t'));
        } else {
            QCOMPARE(r.Code, 2);
            QVERIFY2(r.Err.startsWith(QStringLiteral("velquor: %1: %2").arg(picture, reason)), qPrintable(r.Err));
        }
    }

    // The window: 底图… given a bad picture refuses it with the reason; a
    // format whose side file names one opens, and says so once.
    void window_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        for (const char* entry : {"底图", "side file"})
            for (const BadPicture& b : kBad)
                QTest::newRow(qPrintable(QStringLiteral("%1 / %2").arg(QString::fromUtf8(entry), b.Kind)))
                    << QString::fromUtf8(entry) << b.Name << QString::fromUtf8(b.Reason);
    }
    void window()
    {
        QFETCH(QString, entry);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString picture = bad_ + '/' + name;
        const QString fom = tmp_.filePath("window-" + QFileInfo(name).completeBaseName() + ".fom");
        QFile::remove(fom);
        QVERIFY(QFile::copy(fom_, fom));
        QFile::remove(BackdropSideFile(fom));
        if (entry == "side file")
            tmp_.Write(QFileInfo(BackdropSideFile(fom)).fileName(), SideFileNaming(picture));
        const QByteArray side = ReadFile(BackdropSideFile(fom));
        const Run r = RunInChild(
            [&] {
                ScriptedPrompts prompts;
                TMainWindow w;
                if (!w.OpenPath(fom))
                    return QByteArray("not opened");
                if (entry == "底图" && w.SetBackdropPath(picture))
                    return QByteArray("taken");
                QByteArray said;
                for (const auto& m : prompts.Messages)
                    said += m.Text.toUtf8() + '|';
                return QByteArray::number(prompts.Messages.size()) + '|' + said;
            },
            kDeadlineMs);
        QVERIFY2(r.Finished, "hung or crashed");
        const QString said = r.Out;
        QVERIFY2(said.startsWith("1|") && said.contains(QDir::toNativeSeparators(picture)) && said.contains(reason),
            qPrintable(said));
        QCOMPARE(ReadFile(BackdropSideFile(fom)), side);
    }

    // Overlays go beside whatever is there and replace none of it.
    void overlaysTouchNothing_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::newRow("overlay folder is the scan folder") << "";
        QTest::newRow("a link at the overlay's name") << "link";
        QTest::newRow("a dangling link at the overlay's name") << "dangling";
        QTest::newRow("a pipe at the overlay's name") << "pipe";
        QTest::newRow("an earlier overlay") << "file";
    }
    void overlaysTouchNothing()
    {
        QFETCH(QString, plant);
        const QString dir = tmp_.Folder("overlay-" + plant);
        QVERIFY(QDir().mkpath(dir + "/scans"));
        const QString scans = dir + "/scans";
        QVERIFY(QFile::copy(sheet_, scans + "/sheet-001.jpg"));
        // An overlay's own name: the scan's, and a short hash of its path as given.
        auto own = [&](const QString& scan) {
            const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(scans + "/" + scan), QCryptographicHash::Sha1);
            return QFileInfo(scan).completeBaseName() + "-" + QString::fromLatin1(hash.toHex().left(8)) + ".png";
        };
        const QString first = own("sheet-001.jpg");
        // A PNG scan; in the scan folder it has the first overlay's name.
        const QString pngScan = plant.isEmpty() ? first : QStringLiteral("sheet-002.png");
        QVERIFY(QImage(QStringLiteral(VELQUOR_EXAMPLES "/scans/sheet-002.jpg")).save(scans + "/" + pngScan));
        const QByteArray victim = "a file the overlay must never reach\n";
        WriteFile(dir + "/victim.txt", victim);
        // The scan folder itself, or a folder of earlier output with something
        // already at the first overlay's name.
        const QString out = plant.isEmpty() ? scans : dir + "/out";
        QVERIFY(QDir().mkpath(out));
        const QString at = out + "/" + first;
        if (plant == "link")
            QVERIFY(MakeLink(at, "../victim.txt"));
        else if (plant == "dangling")
            QVERIFY(MakeLink(at, "../nothing-yet.txt"));
        else if (plant == "pipe")
            QVERIFY(MakePipe(at));
        else if (plant == "file")
            WriteFile(at, "an earlier overlay");
        const auto scansBefore = Snapshot(scans);
        const auto before = Snapshot(out);
        const QByteArray victimBefore = Snapshot(dir).value("victim.txt");

        const Run r = VelquorIn({"--read", fom_, scans, "--overlay", out}, dir);
        QVERIFY2(r.Finished, "hung or crashed");
        if (plant.isEmpty()) {
            // The next run would read the overlays as sheets: refused.
            QCOMPARE(r.Code, 2);
            QVERIFY2(r.Err.contains("叠加图不能写进要读的文件夹"), qPrintable(r.Err));
            QCOMPARE(Snapshot(scans), scansBefore);
            return;
        }
        QVERIFY2(r.Code == 0 || r.Code == 1, qPrintable(r.Err));
        QVERIFY2(!r.Out.contains("failed"), qPrintable(r.Out));
        // Everything that was there is as it was; the overlays are new files.
        const auto after = Snapshot(out);
        for (auto it = before.begin(); it != before.end(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
        if (!plant.isEmpty())
            QCOMPARE(Snapshot(scans), scansBefore);
        QCOMPARE(Snapshot(dir).value("victim.txt"), victimBefore);
        QVERIFY(!QFileInfo::exists(dir + "/nothing-yet.txt"));
        QCOMPARE(after.size(), before.size() + 2);
        // The PNG scan, or what was planted, has the first overlay's name:
        // that overlay takes -2.
        const QString renamed = first.chopped(4) + "-2.png";
        const QString plain = own(pngScan);
        for (const QString& overlay : {renamed, plain})
            QVERIFY2(after.value(overlay).startsWith("file:\x89PNG"), qPrintable(after.keys().join(' ')));
        QVERIFY2(r.Err.contains(QStringLiteral("1 张叠加图另起了名字（如 %1）").arg(renamed)), qPrintable(r.Err));
    }

    // The writer of new files refuses whatever already has the name, even
    // when the folder was looked at a moment before and found free.
    void aNewFileNeverReplacesAnything_data()
    {
        QTest::addColumn<QString>("there");
        for (const char* there : {"nothing", "file", "link", "dangling", "pipe", "folder"})
            QTest::newRow(there) << there;
    }
    void aNewFileNeverReplacesAnything()
    {
        QFETCH(QString, there);
        const QString dir = tmp_.Folder("new-" + there);
        WriteFile(dir + "/victim.txt", "victim");
        const QString target = dir + "/out.png";
        if (there == "file")
            WriteFile(target, "old");
        else if (there == "link")
            QVERIFY(MakeLink(target, "victim.txt"));
        else if (there == "dangling")
            QVERIFY(MakeLink(target, "nowhere.txt"));
        else if (there == "pipe")
            QVERIFY(MakePipe(target));
        else if (there == "folder")
            QVERIFY(QDir().mkpath(target));
        const auto before = Snapshot(dir);
        const Run r = RunInChild([&] { return WriteNewFile(target, "new bytes").toUtf8(); }, kDeadlineMs);
        QVERIFY2(r.Finished, "hung or crashed");
        const QString said = r.Out;
        if (there == "nothing") {
            QCOMPARE(said, QString());
            QCOMPARE(ReadFile(target), QByteArray("new bytes"));
            QCOMPARE(Snapshot(dir).size(), before.size() + 1); // no temporary file left behind
        } else {
            QCOMPARE(said, QStringLiteral("同名文件已存在，不会被替换。"));
            QCOMPARE(Snapshot(dir), before);
        }
    }

    // A side file whose version is not a whole number is told as such, not
    // taken for one written by a later version.
    void sideFileVersions_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("why");
        QTest::newRow("text") << QByteArray("\"1\"") << QStringLiteral("底图记录的版本号不对（应是整数 1）");
        QTest::newRow("fraction") << QByteArray("1.5") << QStringLiteral("底图记录的版本号不对（应是整数 1）");
        QTest::newRow("zero") << QByteArray("0") << QStringLiteral("底图记录的版本号不对（应是整数 1）");
        QTest::newRow("missing") << QByteArray("null") << QStringLiteral("底图记录的版本号不对（应是整数 1）");
        QTest::newRow("later") << QByteArray("2") << QStringLiteral("底图记录的版本 2 是更新的 Velquor 写的");
        QTest::newRow("ours") << QByteArray("1") << QString();
    }
    void sideFileVersions()
    {
        QFETCH(QByteArray, version);
        QFETCH(QString, why);
        const QByteArray text = "{\"kind\": \"velquor-backdrop\", \"version\": " + version + ", \"formats\": {}}";
        TBackdropEntries entries;
        QString said;
        QCOMPARE(ReadBackdropSide(text, tmp_.path(), &entries, &said), why.isEmpty());
        QCOMPARE(said, why);
    }
};

QTEST_MAIN(TestInputs)
#include "test_inputs.moc"
