// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Filled sheets read from images: `velquor --read` run as the built program
// over good and bad images, in parallel and not, and 试读's 从图片读入 giving
// the record the batch gives, with the sheet drawn behind the grid.
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QFile>
#include <QtTest>
#include <opencv2/imgcodecs.hpp>
#include <random>

#include <QHelpEvent>
#include <QToolTip>

#include "ui/backdrop/Backdrop.h"
#include "ui/document/Document.h"
#include "FilledSheets.h"
#include "OpenedEditor.h"
#include "ui/card/Pages.h"
#include "ui/panels/TrialPanel.h"
#include "model/Formfile.h"
#include "scan/Image.h"
#include "scan/Sheet.h"

namespace {

// Computes the standard reflected CRC-32 that PNG stores after each chunk. It starts from all
// ones, folds in one byte at a time and inverts the result at the end; HugePng needs it because a
// reader that checks chunk CRCs would reject an edited IHDR as corrupt, not as too large.
std::uint32_t Crc32(const unsigned char* p, std::size_t n)
{
    // Preset to all ones, as the CRC-32 used by PNG requires; starting from zero would give a
    // different checksum for the same bytes.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // Eight shifts per byte. `0u - (c & 1u)` is all ones when the low bit is set and zero
        // otherwise, so the polynomial is XORed in without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    // The final inversion belongs to the same standard; without it the value written into the PNG
    // would not match what a decoder recomputes.
    return ~c;
}

// A small PNG whose header claims 40,000 × 40,000 pixels.
QByteArray HugePng()
{
    // Starts from a real 8×8 white PNG so that every byte except the claimed size is valid. The
    // image decoder must then refuse the file on its dimensions alone, which the batch row reports
    // as 图像太大.
    std::vector<unsigned char> buf;
    cv::imencode(".png", cv::Mat(8, 8, CV_8UC1, cv::Scalar(255)), buf);
    // Writes `v` big-endian at offset `at`, as PNG stores integers. Example: 40000 is 0x00009C40,
    // so it writes the bytes 00 00 9C 40.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            buf[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    // The 8-byte signature comes first, then IHDR's 4-byte length and 4-byte type, so its data
    // begins at 16 with width and then height at 20.
    put(16, 40000); // IHDR data starts at 16: width, height
    put(20, 40000);
    // The CRC covers the 4-byte type at 12 plus IHDR's 13 data bytes, 17 in all, and is stored
    // right after them at 12 + 17 = 29. Both sizes are written before this line, so the checksum
    // matches the edited header.
    put(29, Crc32(&buf[12], 17)); // over the chunk type and its 13 bytes
    return QByteArray(reinterpret_cast<const char*>(buf.data()), static_cast<qsizetype>(buf.size()));
}

// A PDF as a sheet feeder writes it: a page per scan, each page the scan's
// JPEG drawn over the whole page at `dpi`. A page without a picture is an
// empty page of one inch square.
QByteArray FeederPdf(const std::vector<cv::Mat>& scans, double dpi = 150)
{
    // The header line is followed by a comment line of high bytes before any object is written.
    QByteArray pdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // Holds the byte offset of each object, in object-number order; the xref table at the end is
    // built from it.
    QList<qsizetype> offsets;
    // Appends one indirect object. The offset is recorded before the text is added, and the object
    // number is the new count, so the first call makes object 1, the second object 2, and so on.
    auto object = [&](const QByteArray& body) {
        offsets << pdf.size();
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int n = static_cast<int>(scans.size());
    QByteArray kids;
    // Each page uses three objects (page, image, content stream) after the catalog and the page
    // tree, so page i is object 3 + 3i. With two scans the kids are "3 0 R 6 0 R".
    for (int i = 0; i < n; ++i)
        kids += QByteArray::number(3 + 3 * i) + " 0 R ";
    // Object 1, the catalog; the trailer's /Root points at it.
    object("<< /Type /Catalog /Pages 2 0 R >>");
    // Object 2, the page tree; each page's /Parent names it.
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n) + " >>");
    for (const cv::Mat& scan : scans) {
        // The number this page object is about to receive. The image gets self+1 and the contents
        // self+2, which the page dictionary refers to before they exist.
        const int self = static_cast<int>(offsets.size()) + 1;
        // An empty Mat still takes all three object numbers, so later pages keep the 3 + 3i
        // numbering the kids list already promised. The page is 72 by 72 points, one inch square,
        // and draws nothing.
        if (scan.empty()) {
            object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>");
            object("<< >>");
            object("<< >>");
            continue;
        }
        std::vector<unsigned char> jpeg;
        // Grey scans encode as one-channel JPEGs, which is why the image object declares
        // DeviceGray and DCTDecode, so the JPEG bytes go in unchanged.
        cv::imencode(".jpg", scan, jpeg, {cv::IMWRITE_JPEG_QUALITY, 92});
        // Page size in points is pixels × 72 / dpi. For example, 1200 pixels at 150 dpi give
        // 576.00 points, so a reader that renders at 150 dpi gets the scan back at its own size.
        const QByteArray w = QByteArray::number(scan.cols * 72.0 / dpi, 'f', 2);
        const QByteArray h = QByteArray::number(scan.rows * 72.0 / dpi, 'f', 2);
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Im0 "
            + QByteArray::number(self + 1) + " 0 R >> >> /Contents " + QByteArray::number(self + 2) + " 0 R >>");
        object("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(scan.cols) + " /Height "
            + QByteArray::number(scan.rows) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length "
            + QByteArray::number(static_cast<qsizetype>(jpeg.size())) + " >>\nstream\n"
            + QByteArray(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size()))
            + "\nendstream");
        // The cm matrix scales the image's unit square to the full page, so the picture covers the
        // whole MediaBox.
        const QByteArray draw = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
        // /Length must be the exact byte count of the stream between the keywords; draw.size() is
        // taken after the text is built, so it matches.
        object("<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
    }
    // Recorded before the table is appended; startxref must give the table's own byte offset.
    const qsizetype xref = pdf.size();
    // The table starts at object 0, the free entry that heads every xref, so it has one more entry
    // than there are objects; /Size below uses the same count.
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype at : offsets)
        pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    // Trailer and startxref come last. Cutting the file short, as cut.pdf does, loses them along
    // with the table.
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

// Builds one scratch folder of generated sheets, stacks, trees and damaged files once, then runs
// the built program against them and drives the editor's 试读 panel over the same pictures.
class TestRead : public QObject {
    Q_OBJECT

    TScratch dir;
    // A copy of the example format file inside the scratch folder, so nothing outside it is
    // touched.
    QString fom;          // sample.fom
    // The same format parsed in the test process, so the sheets can be drawn from the cards the
    // program will read by.
    GFormFile file;
    QStringList good;     // sheets 1..3 (PNG, JPEG, PNG), in a folder of their own
    QStringList records;  // their true records
    std::vector<GMarks> trueMarks; // and the marks meant on them
    std::vector<cv::Mat> greys;    // their pictures
    // blankPng is card A drawn with no ink at all; faintPng carries one faint ink on A's first
    // block, so it reads as doubtful.
    QString blankPng, faintPng;

    // Resolves a name relative to the scratch folder; slashes in the name give subfolders.
    QString Sheet(const QString& name) { return dir.filePath(name); }

private slots:
    // QtTest calls this after every test function.
    void cleanup() { dir.KeepIfFailed(); }
    // Runs once before any test. The order matters: the stacks are made from the sheet pictures,
    // and the cut copies are made from files written earlier here.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        fom = dir.filePath(QStringLiteral("sample.fom"));
        WriteFile(fom, ReadFile(QStringLiteral(VELQUOR_TEST_DATA "/../../examples/sample.fom")));
        const QByteArray bytes = ReadFile(fom);
        file.LoadBytes(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sheets")));
        // A fixed seed, so the sheets, their records and their marks are the same in every run.
        std::mt19937 rng(5);
        GProofStyle style;
        style.Dpi = 150;
        // Three sheets. The second is drawn on card B and saved as JPEG; the first and third are
        // drawn on card A and saved as PNG.
        for (int i = 0; i < 3; ++i) {
            const GForm* card = file.Find(i == 1 ? 'B' : 'A');
            const GFilledSheet s = FillSheet(*card, style, GFillStyle{}, rng);
            const QString path = Sheet(QStringLiteral("sheets/s%1.%2").arg(i + 1).arg(i == 1 ? "jpg" : "png"));
            // The quality flag only affects the .jpg file; the PNG writer ignores it.
            QVERIFY(cv::imwrite(path.toStdString(), s.Proof.Grey, {cv::IMWRITE_JPEG_QUALITY, 90}));
            good << path;
            greys.push_back(s.Proof.Grey);
            // The records are compared as Latin-1 text, so they are taken byte for byte.
            records << QString::fromLatin1(s.TrueRecord.c_str());
            trueMarks.push_back(s.TrueMarks);
        }
        // A sheet feeder's stacks: a TIFF of three pages (the middle one
        // doubtful), a PDF of two and a PDF of one.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("pages")));
        // The same single faint ink as faint.png, on A's first block, so page 2 of the TIFF stack
        // reads as doubtful just as that file does.
        const cv::Mat faint = RenderProof(*file.Find('A'), style, {{file.Find('A')->Blocks.front()->X,
                                                                       file.Find('A')->Blocks.front()->Y, 0.14, 1.0}})
                                  .Grey;
        // Writes a three-page TIFF; the middle page is the faint one.
        QVERIFY(cv::imwritemulti(Sheet(QStringLiteral("pages/stack.tif")).toStdString(),
            std::vector<cv::Mat>{greys[0], faint, greys[2]}));
        // A two-page PDF of sheets 1 and 3, and a one-page PDF of sheet 3. The batch names the
        // one-page file without a page suffix.
        dir.Write(QStringLiteral("pages/stack.pdf"), FeederPdf({greys[0], greys[2]}));
        dir.Write(QStringLiteral("pages/one.pdf"), FeederPdf({greys[2]}));
        // Folders within folders, a link back up and things that are no pictures.
        for (const char* sub : {"tree/a/sub", "tree/c"})
            QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(sub)));
        // tree/b.png is directly in tree; x.png and y.jpg lie one and two folders down, so only -r
        // reaches them.
        QVERIFY(QFile::copy(good[0], Sheet(QStringLiteral("tree/b.png"))));
        QVERIFY(QFile::copy(good[2], Sheet(QStringLiteral("tree/a/x.png"))));
        QVERIFY(QFile::copy(good[1], Sheet(QStringLiteral("tree/a/sub/y.jpg"))));
        dir.Write(QStringLiteral("tree/a/notes.txt"), "not a sheet\n");
        // "up" points back to tree itself and would make a loop if links were followed.
        QVERIFY(dir.Link(QStringLiteral("tree/a/up"), ".."));
        // tree/c holds only entries that are not plain picture files: pipe.png made by Pipe, and a
        // link out to the sheets folder. The -r row expects no line from tree/c.
        QVERIFY(dir.Pipe(QStringLiteral("tree/c/pipe.png")));
        QVERIFY(dir.Link(QStringLiteral("tree/c/elsewhere"), "../../sheets"));
        // A comma and double quotes in a file name, which CSV output must quote and double.
        QVERIFY(QFile::copy(good[0], Sheet(QStringLiteral("odd, \"name\".png"))));
        blankPng = Sheet(QStringLiteral("blank.png"));
        QVERIFY(cv::imwrite(blankPng.toStdString(), RenderProof(*file.Find('A'), style).Grey));
        // One faint mark: a doubtful sheet.
        const GCommandF& first = *file.Find('A')->Blocks.front();
        faintPng = Sheet(QStringLiteral("faint.png"));
        QVERIFY(cv::imwrite(faintPng.toStdString(),
            RenderProof(*file.Find('A'), style, {{first.X, first.Y, 0.14, 1.0}}).Grey));
        // Bad images.
        const QByteArray jpeg = ReadFile(good[1]);
        // The first third of the JPEG; the decoder gets a valid start and then runs out of data.
        dir.Write(QStringLiteral("truncated.jpg"), jpeg.left(jpeg.size() / 3));
        dir.Write(QStringLiteral("empty.png"), QByteArray());
        dir.Write(QStringLiteral("text.png"), QByteArrayLiteral("not an image\n"));
        // The PNG whose header claims 40,000 × 40,000 pixels.
        dir.Write(QStringLiteral("huge.png"), HugePng());
        const QByteArray png = ReadFile(good[0]);
        // Half the PNG, half the TIFF stack and a third of the PDF. For the PDF this drops the
        // xref table and trailer at the end.
        dir.Write(QStringLiteral("cut.png"), png.left(png.size() / 2));
        const QByteArray tif = ReadFile(Sheet(QStringLiteral("pages/stack.tif")));
        dir.Write(QStringLiteral("cut.tif"), tif.left(tif.size() / 2));
        const QByteArray pdf = ReadFile(Sheet(QStringLiteral("pages/stack.pdf")));
        dir.Write(QStringLiteral("cut.pdf"), pdf.left(pdf.size() / 3));
        // MaxPagesPerFile + 1 empty pages. The pages are default Mats, so the file stays small,
        // but its page count is one over the limit; the row below expects 1001 against 1000.
        dir.Write(QStringLiteral("bomb.pdf"), FeederPdf(std::vector<cv::Mat>(MaxPagesPerFile + 1)));
        // An all-white page: a picture that decodes but has no sync blocks, so it fails with
        // no-track rather than bad-image.
        QVERIFY(cv::imwrite(Sheet(QStringLiteral("white.png")).toStdString(), cv::Mat(1200, 900, CV_8UC1, cv::Scalar(255))));
        // Earlier output: a header, a sheet read ok and one that failed, and
        // a last line cut off as the run was stopped.
        dir.Write(QStringLiteral("done.tsv"),
            "file\tformat\trecord\tstatus\tcode\toverlay\tdetail\n" + good[0].toUtf8() + "\tA\tX\tok\t-\t\t\n"
                + Sheet(QStringLiteral("pages/stack.tif#2")).toUtf8() + "\tA\tX\tdoubtful\tnear-threshold\t\t第 1 题\n"
                + good[2].toUtf8() + "\t\t\tfailed\tno-track\t\t无法定位同步块\n" + good[1].toUtf8() + "\tA\tYNNY\tok\t-");
        // A CSV with a byte-order mark, a quoted record holding a comma, a name with doubled
        // quotes, and a detail with a line break inside quotes. The CSV --skip-done row expects
        // s2.jpg and the odd name skipped.
        dir.Write(QStringLiteral("done.csv"),
            "\xEF\xBB\xBF" "file,format,record,status,code,overlay,detail\n\"" + good[1].toUtf8()
                + "\",A,\"a,b\",ok,-,,\n" + Sheet(QStringLiteral("odd, \"\"name\"\".png")).toUtf8().prepend('"')
                + "\",,,failed,bad-image,,\"two\nlines\"\n");
    }

    // Each row gives the command line, what goes to stdin, the exit code expected, and one pattern
    // per stdout line in order.
    void BatchLines_data()
    {
        QTest::addColumn<QStringList>("args");    // after --read FORMAT; %1 is the folder
        QTest::addColumn<QByteArray>("stdinBytes");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("lines");   // regular expressions, one per line
        // stderr: regular expressions for the lines before the summary, and
        // what the summary says after the counts (the counts come from the lines)
        QTest::addColumn<QStringList>("notes");
        // Text the summary line adds after the counts; empty when nothing is skipped.
        QTest::addColumn<QString>("skipped");
        // The tail of a line read without trouble: code "-", no overlay, no detail, end of line.
        const QString ok = QStringLiteral("\tok\t-\t\t$");
        // A picture that cannot be decoded gets an empty format and record and fails with
        // bad-image.
        const QString damaged = QStringLiteral("\t\t\tfailed\tbad-image\t\t图像已损坏，无法读取$");
        // %1 stands for the scratch folder and %R1..%R3 for the true records; BatchLines
        // substitutes both, regex-escaped.
        QTest::newRow("one sheet") << QStringList{QStringLiteral("%1/sheets/s1.png")} << QByteArray() << 0
                                   << QStringList{QStringLiteral("^%1/sheets/s1.png\tA\t%R1") + ok} << QStringList()
                                   << QString();
        // The files of a folder come out sorted by name: s1.png, s2.jpg, s3.png.
        QTest::newRow("a folder, sorted") << QStringList{QStringLiteral("%1/sheets")} << QByteArray() << 0
                                          << QStringList{QStringLiteral("^%1/sheets/s1.png\tA\t%R1") + ok,
                                                 QStringLiteral("^%1/sheets/s2.jpg\tA\t%R2") + ok,
                                                 QStringLiteral("^%1/sheets/s3.png\tA\t%R3") + ok}
                                          << QStringList() << QString();
        // "-" reads the names from stdin and keeps their given order, here s3 before s1, unlike a
        // folder.
        QTest::newRow("a list on stdin") << QStringList{QStringLiteral("-")}
                                         << QByteArray("%1/sheets/s3.png\n%1/sheets/s1.png\n") << 0
                                         << QStringList{QStringLiteral("^%1/sheets/s3.png\tA\t%R3") + ok,
                                                QStringLiteral("^%1/sheets/s1.png\tA\t%R1") + ok}
                                         << QStringList() << QString();
        // Every broken file gets its own failed line and the last sheet is still read. The exit
        // code is 1 because some sheets failed.
        QTest::newRow("bad images, the batch goes on")
            << QStringList{QStringLiteral("%1/truncated.jpg"), QStringLiteral("%1/cut.png"), QStringLiteral("%1/cut.tif"),
                   QStringLiteral("%1/cut.pdf"), QStringLiteral("%1/empty.png"), QStringLiteral("%1/text.png"),
                   QStringLiteral("%1/huge.png"), QStringLiteral("%1/bomb.pdf"), QStringLiteral("%1/missing.png"),
                   QStringLiteral("%1/white.png"), QStringLiteral("%1/sheets/s1.png")}
            << QByteArray() << 1
            << QStringList{QStringLiteral("^%1/truncated.jpg") + damaged, QStringLiteral("^%1/cut.png") + damaged,
                   QStringLiteral("^%1/cut.tif") + damaged,
                   QStringLiteral("^%1/cut.pdf\t\t\tfailed\tbad-image\t\tPDF 文件已损坏，无法读取$"),
                   QStringLiteral("^%1/empty.png\t\t\tfailed\tbad-image\t\t图像文件是空的$"),
                   QStringLiteral("^%1/text.png\t\t\tfailed\tbad-image\t\t无法识别的图像.+$"),
                   QStringLiteral("^%1/huge.png\t\t\tfailed\tbad-image\t\t图像太大.+$"),
                   QStringLiteral("^%1/bomb.pdf\t\t\tfailed\tbad-image\t\t文件有 1001 页，一个文件最多读 1000 页$"),
                   QStringLiteral("^%1/missing.png\t\t\tfailed\tno-file\t\t文件不存在$"),
                   QStringLiteral("^%1/white.png\t\t\tfailed\tno-track\t\t无法定位同步块.+$"),
                   QStringLiteral("^%1/sheets/s1.png\tA\t%R1") + ok}
            << QStringList() << QString();
        // One doubtful sheet is enough for exit 1; its detail names question 1 option A.
        QTest::newRow("doubtful") << QStringList{QStringLiteral("%1/faint.png")} << QByteArray() << 1
                                  << QStringList{QStringLiteral("^%1/faint.png\tA\t.+\tdoubtful\tnear-threshold\t\t第 1 题 A .+$")}
                                  << QStringList() << QString();
        // --strict turns the same doubtful sheet into failed with the same reason code.
        QTest::newRow("strict") << QStringList{QStringLiteral("--strict"), QStringLiteral("%1/faint.png")}
                                << QByteArray() << 1
                                << QStringList{QStringLiteral("^%1/faint.png\tA\t.+\tfailed\tnear-threshold\t\t第 1 题 A .+$")}
                                << QStringList() << QString();
        // With --csv the fields are separated by commas and the doubtful record must contain none,
        // hence [^,]+.
        QTest::newRow("csv") << QStringList{QStringLiteral("--csv"), QStringLiteral("%1/sheets/s1.png"),
                                    QStringLiteral("%1/faint.png")}
                             << QByteArray() << 1
                             << QStringList{QStringLiteral("^%1/sheets/s1.png,A,%R1,ok,-,,$"),
                                    QStringLiteral("^%1/faint.png,A,[^,]+,doubtful,near-threshold,,第 1 题 A .+$")}
                             << QStringList() << QString();
        // --header puts the column names before the first sheet.
        QTest::newRow("header") << QStringList{QStringLiteral("--header"), QStringLiteral("%1/sheets/s1.png")}
                                << QByteArray() << 0
                                << QStringList{QStringLiteral("^file\tformat\trecord\tstatus\tcode\toverlay\tdetail$"),
                                       QStringLiteral("^%1/sheets/s1.png\tA\t%R1") + ok}
                                << QStringList() << QString();
        // The whole name is quoted and its quotes are doubled, as CSV requires.
        QTest::newRow("csv with a header, quoted")
            << QStringList{QStringLiteral("--csv"), QStringLiteral("--header"), QStringLiteral("%1/odd, \"name\".png")}
            << QByteArray() << 0
            << QStringList{QStringLiteral("^file,format,record,status,code,overlay,detail$"),
                   QStringLiteral("^\"%1/odd, \"\"name\"\".png\",A,%R1,ok,-,,$")}
            << QStringList() << QString();
        // Without -r only files directly in the folder are read: b.png. The subfolders, the text
        // file and tree/c are left alone.
        QTest::newRow("a folder without -r: its own pictures")
            << QStringList{QStringLiteral("%1/tree")} << QByteArray() << 0
            << QStringList{QStringLiteral("^%1/tree/b.png\tA\t%R1") + ok} << QStringList() << QString();
        // Sorted by path: "a/sub/y.jpg" precedes "a/x.png" because 's' < 'x'. Neither "up" nor
        // "elsewhere" adds lines, so no link was followed.
        QTest::newRow("-r: folders within, by name, no link followed")
            << QStringList{QStringLiteral("-r"), QStringLiteral("%1/tree")} << QByteArray() << 0
            << QStringList{QStringLiteral("^%1/tree/a/sub/y.jpg\tA\t%R2") + ok,
                   QStringLiteral("^%1/tree/a/x.png\tA\t%R3") + ok, QStringLiteral("^%1/tree/b.png\tA\t%R1") + ok}
            << QStringList() << QString();
        // A multi-page TIFF gives one line per page, named file#page. Page 2 is the faint one, so
        // the exit code is 1.
        QTest::newRow("pages of a TIFF")
            << QStringList{QStringLiteral("%1/pages/stack.tif")} << QByteArray() << 1
            << QStringList{QStringLiteral("^%1/pages/stack.tif#1\tA\t%R1") + ok,
                   QStringLiteral("^%1/pages/stack.tif#2\tA\t.+\tdoubtful\tnear-threshold\t\t第 1 题 A .+$"),
                   QStringLiteral("^%1/pages/stack.tif#3\tA\t%R3") + ok}
            << QStringList() << QString();
        // The pages of stack.pdf are sheets 1 and 3 in that order; one.pdf has a single page and
        // keeps its plain name.
        QTest::newRow("pages of a PDF; a PDF of one page is one sheet")
            << QStringList{QStringLiteral("%1/pages/stack.pdf"), QStringLiteral("%1/pages/one.pdf")} << QByteArray() << 0
            << QStringList{QStringLiteral("^%1/pages/stack.pdf#1\tA\t%R1") + ok,
                   QStringLiteral("^%1/pages/stack.pdf#2\tA\t%R3") + ok, QStringLiteral("^%1/pages/one.pdf\tA\t%R3") + ok}
            << QStringList() << QString();
        // Files are sorted by name (one.pdf, stack.pdf, stack.tif) and each stack is expanded in
        // place. The doubtful TIFF page makes the exit code 1.
        QTest::newRow("a folder of stacks") << QStringList{QStringLiteral("%1/pages")} << QByteArray() << 1
                                            << QStringList{QStringLiteral("^%1/pages/one.pdf\tA\t%R3") + ok,
                                                   QStringLiteral("^%1/pages/stack.pdf#1\t.+$"),
                                                   QStringLiteral("^%1/pages/stack.pdf#2\t.+$"),
                                                   QStringLiteral("^%1/pages/stack.tif#1\t.+$"),
                                                   QStringLiteral("^%1/pages/stack.tif#2\t.+$"),
                                                   QStringLiteral("^%1/pages/stack.tif#3\t.+$")}
                                            << QStringList() << QString();
        // Skipped: s1.png (ok), s3.png (failed) and stack.tif#2 (doubtful), so 3. Read: s2.jpg,
        // whose line was cut, and the other two TIFF pages.
        QTest::newRow("--skip-done: ok, doubtful and failed are done, a cut-off line is not")
            << QStringList{QStringLiteral("--skip-done"), QStringLiteral("%1/done.tsv"), QStringLiteral("%1/sheets"),
                   QStringLiteral("%1/pages/stack.tif")}
            << QByteArray() << 0
            << QStringList{QStringLiteral("^%1/sheets/s2.jpg\tA\t%R2") + ok,
                   QStringLiteral("^%1/pages/stack.tif#1\tA\t%R1") + ok,
                   QStringLiteral("^%1/pages/stack.tif#3\tA\t%R3") + ok}
            << QStringList() << QStringLiteral("；跳过 3 张（3 张已在 %1/done.tsv 中）");
        // The CSV lists s2.jpg and the odd name, found there in spite of its quotes and comma, so
        // 2 are skipped and s1 and s3 are read.
        QTest::newRow("--skip-done from CSV")
            << QStringList{QStringLiteral("--skip-done"), QStringLiteral("%1/done.csv"), QStringLiteral("%1/sheets"),
                   QStringLiteral("%1/odd, \"name\".png")}
            << QByteArray() << 0
            << QStringList{QStringLiteral("^%1/sheets/s1.png\tA\t%R1") + ok,
                   QStringLiteral("^%1/sheets/s3.png\tA\t%R3") + ok}
            << QStringList() << QStringLiteral("；跳过 2 张（2 张已在 %1/done.csv 中）");
        // The blank picture is recognised both under the name given and through sheets/.., each
        // occurrence noted on stderr. Neither gets an output line and the exit code stays 0.
        QTest::newRow("the blank card given is no sheet")
            << QStringList{QStringLiteral("--blank"), QStringLiteral("%1/blank.png"), QStringLiteral("%1/sheets/s3.png"),
                   QStringLiteral("%1/blank.png"), QStringLiteral("%1/sheets/../blank.png")}
            << QByteArray() << 0 << QStringList{QStringLiteral("^%1/sheets/s3.png\tA\t%R3") + ok}
            << QStringList{QStringLiteral("^velquor: %1/blank.png: 是用 --blank 给出的空白卡，不作为答题卡读$"),
                   QStringLiteral("^velquor: %1/sheets/../blank.png: 是用 --blank 给出的空白卡，不作为答题卡读$")}
            << QStringLiteral("；跳过 2 张（2 张是空白卡）");
    }

    // Runs one data row. Each stdout line is checked against its pattern and the statuses are
    // counted, so the expected summary line can be built from those counts.
    void BatchLines()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, stdinBytes);
        QFETCH(int, code);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, notes);
        QFETCH(QString, skipped);
        // The format file always comes right after --read; the row's arguments follow with %1
        // replaced.
        QStringList full{QStringLiteral("--read"), fom};
        for (const QString& a : args)
            full << QString(a).replace(QStringLiteral("%1"), dir.path());
        // Runs the built program. The stdin bytes get the same folder substitution as the
        // arguments.
        const Run r = Velquor(full, stdinBytes.replace("%1", dir.path().toUtf8()));
        QCOMPARE(r.Code, code);
        // CSV for a spreadsheet: UTF-8 said so by a byte-order mark, once, first.
        const bool csv = args.contains(QStringLiteral("--csv"));
        // A byte-order mark appears only with --csv, once, at the very start.
        QCOMPARE(r.RawOut.startsWith("\xEF\xBB\xBF"), csv);
        QCOMPARE(r.RawOut.count("\xEF\xBB\xBF"), csv ? 1 : 0);
        // Blank lines are dropped, so the final newline does not add an empty entry.
        const QStringList got = r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(got.size(), lines.size());
        // Tallies per status: index 0 ok, 1 doubtful, 2 failed.
        int counts[3] = {0, 0, 0};
        for (int i = 0; i < lines.size(); ++i) {
            QString pattern = lines[i];
            // The folder path is escaped because it may hold regex characters such as dots.
            pattern.replace(QStringLiteral("%1"), QRegularExpression::escape(dir.path()));
            for (int k = 0; k < records.size(); ++k)
                pattern.replace(QStringLiteral("%R%1").arg(k + 1), QRegularExpression::escape(records[k]));
            QVERIFY2(QRegularExpression(pattern).match(got[i]).hasMatch(),
                qPrintable(QStringLiteral("line %1: %2\n  !~ %3").arg(i).arg(got[i], pattern)));
            const QChar comma = args.contains(QStringLiteral("--csv")) ? QLatin1Char(',') : QLatin1Char('\t');
            // Status is the fourth field from the end (status, code, overlay, detail). Counting
            // from the end keeps the result right when the file name itself holds the separator,
            // as "odd, \"name\".png" does in CSV.
            const QString status = got[i].section(comma, -4, -4);
            // The header line holds the word "status" and is not a sheet.
            if (status != QStringLiteral("status"))
                ++counts[status == QStringLiteral("ok") ? 0 : status == QStringLiteral("doubtful") ? 1 : 2];
        }
        // No terminal: no progress either; what was left alone, then the counts.
        const QStringList said = r.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Without a terminal nothing but the expected notes and one final summary line reaches
        // stderr.
        QCOMPARE(said.size(), notes.size() + 1);
        for (int i = 0; i < notes.size(); ++i) {
            const QString pattern = QString(notes[i]).replace(QStringLiteral("%1"), QRegularExpression::escape(dir.path()));
            QVERIFY2(QRegularExpression(pattern).match(said[i]).hasMatch(), qPrintable(said[i]));
        }
        // Example: in the bad-images row there are 10 failed and 1 ok, so the line reads "读了 11
        // 张：ok 1，doubtful 0，failed 10", followed by the row's skip text if any.
        QCOMPARE(said.last(), QStringLiteral("velquor: 读了 %1 张：ok %2，doubtful %3，failed %4")
                                      .arg(counts[0] + counts[1] + counts[2])
                                      .arg(counts[0])
                                      .arg(counts[1])
                                      .arg(counts[2])
                + QString(skipped).replace(QStringLiteral("%1"), dir.path()));
    }

    // What goes wrong around the reader rather than in it: a list that is
    // no list, names that would split a line, a tree that holds one sheet
    // twice or the batch's own overlays, an output that fills up or is
    // appended to, a format file with nothing to read by.
    void BatchAroundTheReader()
    {
        // Puts "--read" and the format file in front of the given arguments; the two prepends run
        // in reverse order for that reason.
        auto run = [&](QStringList args, const QByteArray& in = {}) {
            args.prepend(fom);
            args.prepend(QStringLiteral("--read"));
            return Velquor(args, in);
        };
        // A list of names split by NUL bytes (find -print0) is refused, not
        // read as its first name.
        {
            // NUL-separated names must end the run with exit 2 and no output line, rather than
            // being taken as one long name.
            const Run r = run({QStringLiteral("-")}, good[0].toUtf8() + '\0' + good[1].toUtf8() + '\0');
            QCOMPARE(r.Code, 2);
            QVERIFY2(r.Err.contains(QStringLiteral("NUL")), qPrintable(r.Err));
            QVERIFY(r.Out.isEmpty());
        }
        // A tab and a line break in a file name are written escaped, and the
        // name comes back from that output to be skipped.
        {
            // A name holding a real tab and a real line break, which would otherwise split the
            // output line.
            const QString odd = Sheet(QStringLiteral("tab\tand\nbreak.png"));
            QVERIFY(QFile::copy(good[0], odd));
            const Run first = run({odd});
            QCOMPARE(first.Code, 0);
            QCOMPARE(first.Out.count(QLatin1Char('\n')), 1);
            // The tab and line break are written as \x09 and \x0A, so the line still has its
            // fields and ends once.
            QVERIFY2(first.Out.startsWith(Sheet(QStringLiteral("tab\\x09and\\x0Abreak.png\tA\t"))), qPrintable(first.Out));
            // The raw output becomes the done list; --skip-done must map the escaped name back to
            // the real file.
            dir.Write(QStringLiteral("odd.tsv"), first.RawOut);
            const Run again = run({QStringLiteral("--skip-done"), Sheet(QStringLiteral("odd.tsv")), odd});
            QCOMPARE(again.Code, 0);
            QVERIFY2(again.Out.isEmpty(), qPrintable(again.Out));
        }
        // One sheet under three names in a tree (itself, a link, a hard
        // link) and one in a hidden folder (a trash): read once.
        {
            // A dot folder standing in for a trash; the walk is expected to pass over it.
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("walk/.Trash/files")));
            QVERIFY(QFile::copy(good[0], Sheet(QStringLiteral("walk/s.png"))));
            QVERIFY(QFile::copy(good[1], Sheet(QStringLiteral("walk/.Trash/files/deleted.jpg"))));
            // A symbolic link and a hard link to s.png. All three names are one file, and only one
            // line may come out.
            QVERIFY(dir.Link(QStringLiteral("walk/latest.png"), "s.png"));
            QVERIFY(dir.HardLink(QStringLiteral("walk/t.png"), QStringLiteral("walk/s.png")));
            const Run r = run({QStringLiteral("-r"), Sheet(QStringLiteral("walk"))});
            QCOMPARE(r.Code, 0);
            QCOMPARE(r.Out.count(QLatin1Char('\n')), 1);
        }
        // Overlays written inside a tree that is read are never read back as
        // sheets; written into the very folder that is read, they are refused.
        {
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("own")));
            QVERIFY(QFile::copy(good[0], Sheet(QStringLiteral("own/s.png"))));
            const QString tree = Sheet(QStringLiteral("own"));
            // Run twice: on the second pass the overlays from the first lie inside the tree, and
            // they must still not become sheets.
            for (int pass = 0; pass < 2; ++pass) {
                const Run r = run({QStringLiteral("-r"), tree, QStringLiteral("--overlay"), tree + QStringLiteral("/ov")});
                QCOMPARE(r.Code, 0);
                QCOMPARE(r.Out.count(QLatin1Char('\n')), 1);
            }
            // The overlay folder is the very folder being read, which must be refused with exit 2.
            const Run same = run({tree, QStringLiteral("--overlay"), tree});
            QCOMPARE(same.Code, 2);
        }
        // An output that cannot take the lines: exit 2, said, never 0.
        {
            // /dev/full fails every write with "no space". The program must notice, say so on
            // stderr and exit 2.
            const Run r = Command(QStringLiteral(VELQUOR_BINARY), {QStringLiteral("--read"), fom, good[0], good[1]})
                              .StdoutTo(QStringLiteral("/dev/full"))
                              .Wait();
            QVERIFY(r.Finished);
            QCOMPARE(r.Code, 2);
            QVERIFY(r.Err.contains(QStringLiteral("无法写出结果")));
        }
        // Appended to an earlier output, a run adds no second byte-order mark
        // or header, and ends a line the last run was cut off in first.
        {
            const QString out = Sheet(QStringLiteral("appended.csv"));
            // Two runs append to the same file, each asking for CSV and a header.
            for (const QString& sheet : {good[0], good[2]}) {
                const Run r = Command(QStringLiteral(VELQUOR_BINARY),
                    {QStringLiteral("--read"), fom, QStringLiteral("--csv"), QStringLiteral("--header"), sheet})
                                  .StdoutTo(out, QIODevice::Append)
                                  .Wait();
                QVERIFY(r.Finished);
                QCOMPARE(r.Code, 0);
            }
            const QByteArray bytes = ReadFile(out);
            // The byte-order mark and the header appear only once, so the second run saw the file
            // was not empty. Three line ends: the header and two rows.
            QCOMPARE(bytes.count("\xEF\xBB\xBF"), 1);
            QCOMPARE(bytes.count("file,format"), 1);
            QCOMPARE(bytes.count('\n'), 3);
            const QString cut = Sheet(QStringLiteral("cut-run.tsv"));
            // An earlier run's last line, cut off without a newline.
            WriteFile(cut, good[1].toUtf8() + "\tA\tYN");
            const Run r = Command(QStringLiteral(VELQUOR_BINARY),
                {QStringLiteral("--read"), fom, QStringLiteral("--skip-done"), cut, good[1]})
                              .StdoutTo(cut, QIODevice::Append)
                              .Wait();
            QVERIFY(r.Finished);
            QCOMPARE(r.Code, 0);
            const QList<QByteArray> lines = ReadFile(cut).split('\n');
            // After the append the file splits into the cut line, the new line for the same sheet
            // and the empty piece after the final newline. So the run first closed the cut line,
            // and did not count it as done.
            QCOMPARE(lines.size(), 3); // the cut line, the sheet read again, and the end
            QVERIFY(lines[1].startsWith(good[1].toUtf8() + "\tA\t"));
        }
        // A format file with no card to read by is the batch's fault, not
        // every sheet's: exit 2 before any sheet is listed as read.
        {
            // An empty format file has no card, which ends the run with exit 2 before any sheet
            // line is written.
            dir.Write(QStringLiteral("empty.fom"), QByteArray());
            const Run r = Velquor({QStringLiteral("--read"), Sheet(QStringLiteral("empty.fom")), good[0]});
            QCOMPARE(r.Code, 2);
            QVERIFY(r.Out.isEmpty());
        }
    }

    // Each reason's code is set where the reading decides it: sheet 1 read
    // against sample.fom with one line changed.
    void ReasonCodes_data()
    {
        // Each row replaces the text `from` with `to` in the format file; the expected line starts
        // after the file name.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("line"); // the columns after the file's
        // Adds a detection line that sample.fom's sheet does not carry; the third detection line
        // is named as the mismatch.
        QTest::newRow("a detection line the sheet lacks")
            << QByteArray("\"M 003 02 21/\"") << QByteArray("\"M 003 02 21/\"\r\n\"M 045 02 21/\"")
            << QStringLiteral("^\tA\t\tfailed\tdetection-line\t\t检测线不符：第 3 条$");
        // Removes this line; the test body also moves both flags, so that no card's flag reads
        // solid.
        QTest::newRow("no flag and no default") << QByteArray("\"E A/\"\r\n") << QByteArray()
                                                << QStringLiteral("^\t\t\tfailed\tno-flag\t\t没有实心的格式标志.+$");
        // Moves B's flag to the value A's flag uses, so both read solid and the format cannot be
        // chosen.
        QTest::newRow("two flags solid") << QByteArray("\"T B 048 22/\"") << QByteArray("\"T B 048 19/\"")
                                         << QStringLiteral("^\t\t\tfailed\tambiguous-flag\t\t格式不明：A、B 的标志都是实心$");
        // The control: the unchanged file reads sheet 1 ok with its true record.
        QTest::newRow("unchanged") << QByteArray() << QByteArray() << QStringLiteral("^\tA\t%R1\tok\t-\t\t$");
    }

    void ReasonCodes()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, line);
        // A folder of its own per row, so each changed copy stands alone.
        TScratch here;
        QByteArray text = ReadFile(fom);
        if (!from.isEmpty()) {
            // Fails the row by name if the sample no longer holds the text, instead of reading the
            // file unchanged.
            QVERIFY2(text.contains(from), from.constData());
            text.replace(from, to);
        }
        // Only for this row: both flag lines are shifted so that neither flag lies where the sheet
        // is inked.
        if (QTest::currentDataTag() == QByteArray("no flag and no default"))
            text.replace("\"T A 048 19/\"", "\"T A 048 20/\"").replace("\"T B 048 22/\"", "\"T B 048 21/\"");
        const QString changed = here.filePath(QStringLiteral("changed.fom"));
        WriteFile(changed, text);
        const Run r = Velquor({QStringLiteral("--read"), changed, good[0]});
        QCOMPARE(r.Out.count(QLatin1Char('\n')), 1);
        // The part after the file name, without the trailing newline, which is what the row's
        // pattern describes.
        const QString rest = r.Out.chopped(1).mid(good[0].size());
        const QString pattern = QString(line).replace(QStringLiteral("%R1"), QRegularExpression::escape(records[0]));
        QVERIFY2(r.Out.startsWith(good[0] + QLatin1Char('\t')), qPrintable(r.Out));
        QVERIFY2(QRegularExpression(pattern).match(rest).hasMatch(), qPrintable(rest));
    }

    void InputThatCannotBeUsed_data()
    {
        // %F stands for the format file and %D for the scratch folder.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        QTest::newRow("no scans") << QStringList{QStringLiteral("--read"), QStringLiteral("%F")}
                                  << QStringLiteral("至少一张图片");
        QTest::newRow("no format") << QStringList{QStringLiteral("--read")} << QStringLiteral("缺少格式文件");
        QTest::newRow("format missing") << QStringList{QStringLiteral("--read"), QStringLiteral("%D/none.fom"),
                                               QStringLiteral("%D/sheets")}
                                        << QStringLiteral("none.fom");
        QTest::newRow("jobs 0") << QStringList{QStringLiteral("--read"), QStringLiteral("%F"), QStringLiteral("--jobs"),
                                       QStringLiteral("0"), QStringLiteral("%D/sheets")}
                                << QStringLiteral("--jobs");
        QTest::newRow("blank not an image") << QStringList{QStringLiteral("--read"), QStringLiteral("%F"),
                                                   QStringLiteral("--blank"), QStringLiteral("%D/text.png"),
                                                   QStringLiteral("%D/sheets")}
                                            << QStringLiteral("text.png");
        // --csv is refused next to --check; it only goes with --read.
        QTest::newRow("csv without read") << QStringList{QStringLiteral("--csv"), QStringLiteral("--check"),
                                                 QStringLiteral("%F")}
                                          << QStringLiteral("只与 --read 一起使用");
    }

    // Every row must end with exit 2 and no stdout, with the row's text somewhere in stderr.
    void InputThatCannotBeUsed()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        for (QString& a : args)
            a.replace(QStringLiteral("%F"), fom).replace(QStringLiteral("%D"), dir.path());
        const Run r = Velquor(args);
        QCOMPARE(r.Code, 2);
        QVERIFY(r.Out.isEmpty());
        QVERIFY2(r.Err.contains(err), qPrintable(r.Err));
    }

    // The backdrop kept beside the format file is its format's blank card in
    // the batch: a sheet whose tinted row only the blank explains reads as
    // with --blank of the same picture; a side file naming a missing picture
    // says so once and the sheets are read with the estimate.
    void TheBackdropIsTheBlankCard()
    {
        TScratch here;
        // A separate copy of the format, so the side file written later sits beside it and not
        // beside the shared one.
        const QString tintedFom = here.filePath(QStringLiteral("tinted.fom"));
        WriteFile(tintedFom, ReadFile(fom));
        const GForm* a = file.Find('A');
        std::vector<GInk> tint;
        const std::vector<GPrintedCell> bubbles = PrintedBubbles(*a);
        // Finds the smallest X among A's printed bubbles and tints at most two bubbles that have
        // it.
        int row = bubbles.front().X;
        for (const GPrintedCell& c : bubbles)
            row = std::min(row, c.X);
        for (const GPrintedCell& c : bubbles)
            if (c.X == row && tint.size() < 2)
                tint.push_back({c.X, c.Y, 0.5, 1.0});
        GProofStyle style;
        style.Dpi = 150;
        const QString blank = here.filePath(QStringLiteral("blank.png"));
        // The blank card itself carries the tint, so a reader that knows it can tell the tint from
        // pencil.
        QVERIFY(cv::imwrite(blank.toStdString(), RenderProof(*a, style, tint).Grey));
        std::mt19937 rng(13);
        GFillStyle fill;
        fill.BlankShare = 1.0; // the tint alone could read as marks
        const GFillPlan plan = PlanFill(*a, fill, rng);
        // The sheet is the tint plus the planned inks, drawn in that order.
        std::vector<GInk> inks = tint;
        inks.insert(inks.end(), plan.Inks.begin(), plan.Inks.end());
        GProof sheet = RenderProof(*a, style, inks);
        // Draws the plan's remaining marks onto the rendered grey picture.
        plan.Draw(sheet.Grey, sheet);
        const QString scan = here.filePath(QStringLiteral("sheet.png"));
        QVERIFY(cv::imwrite(scan.toStdString(), sheet.Grey));

        // The same sheet read twice: once with the blank estimated, once with the blank given.
        const Run estimated = Velquor({QStringLiteral("--read"), tintedFom, scan});
        const Run given = Velquor({QStringLiteral("--read"), tintedFom, QStringLiteral("--blank"), blank, scan});
        QCOMPARE(given.Code, 0);
        // With the blank given, the record is the plan's true record and the sheet is ok.
        QCOMPARE(given.Out, scan + QStringLiteral("\tA\t") + QString::fromLatin1(plan.TrueRecord.c_str())
                + QStringLiteral("\tok\t-\t\t\n"));
        // Without the blank the tint changes the result, so the rest of the test can tell which
        // blank was used.
        QVERIFY(estimated.Out != given.Out);

        // Stores the blank picture for card A in the format's side file.
        TBackdropEntries entries;
        entries[BackdropKey(*a)].Image = blank;
        const QString side = BackdropSideFile(tintedFom);
        WriteFile(side, BackdropSideText(entries, here.path()));
        const QByteArray sideBytes = ReadFile(side);
        // No --blank this time: the backdrop in the side file must serve as A's blank, with the
        // output matching the given run and stderr holding only the summary.
        const Run kept = Velquor({QStringLiteral("--read"), tintedFom, scan});
        QCOMPARE(kept.Code, 0);
        QCOMPARE(kept.Err, QStringLiteral("velquor: 读了 1 张：ok 1，doubtful 0，failed 0\n"));
        QCOMPARE(kept.Out, given.Out);
        // Reading leaves the side file byte for byte as it was.
        QCOMPARE(ReadFile(side), sideBytes);

        // With the picture gone, the side file names a file that is missing.
        QVERIFY(QFile::remove(blank));
        const Run missing = Velquor({QStringLiteral("--read"), tintedFom, scan});
        // The sheet reads as with no blank at all; stderr gets one note naming blank.png plus the
        // summary.
        QCOMPARE(missing.Out, estimated.Out);
        QCOMPARE(missing.Err.count(QLatin1Char('\n')), 2); // and the summary
        QVERIFY2(missing.Err.contains(QStringLiteral("blank.png")), qPrintable(missing.Err));
    }

    void TwoJobsWriteWhatOneWrites()
    {
        QStringList scans;
        // Six rounds of the three good sheets, one undecodable file and the faint sheet: 30 names,
        // with repeats.
        for (int i = 0; i < 6; ++i)
            scans << good << Sheet(QStringLiteral("text.png")) << faintPng;
        const Run one = Velquor(QStringList{QStringLiteral("--read"), fom, QStringLiteral("--jobs"), QStringLiteral("1")} + scans);
        const Run two = Velquor(QStringList{QStringLiteral("--read"), fom, QStringLiteral("--jobs"), QStringLiteral("2")} + scans);
        // Failures and doubtful sheets give exit 1 in both runs.
        QCOMPARE(one.Code, 1);
        QCOMPARE(two.Code, one.Code);
        // One line for every name given, repeats included.
        QCOMPARE(one.Out.count(QLatin1Char('\n')), scans.size());
        // With two jobs the lines come out in the same order and with the same bytes as with one.
        QCOMPARE(two.Out, one.Out);
    }

    // Overlays are named by the scan, its page and a short hash of the path
    // as given: the same in every run, apart for two scans of one name in
    // different folders, even when two parts of a split batch write into one
    // folder. Nothing already there is replaced, and each line names its own.
    void OverlaysAreWritten()
    {
        const QString out = dir.filePath(QStringLiteral("overlays"));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("split/a")) && QDir(dir.path()).mkpath(QStringLiteral("split/b")));
        // Two different sheets under one file name in different folders.
        const QString a = Sheet(QStringLiteral("split/a/s.png")), b = Sheet(QStringLiteral("split/b/s.png"));
        QVERIFY(QFile::copy(good[0], a) && QFile::copy(good[2], b));
        // The expected overlay path: the scan's stem, an optional page part, then the first 8 hex
        // digits of the SHA-1 of the path as given, encoded as a file name. With no page this
        // gives "s-" followed by 8 hex digits and ".png".
        auto named = [&](const QString& given, const QString& page = QString()) {
            const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(given), QCryptographicHash::Sha1).toHex();
            return QDir(out).filePath(QStringLiteral("s%1-%2.png").arg(page, QString::fromLatin1(hash.left(8))));
        };
        // The overlay path is the sixth field: file, format, record, status, code, overlay.
        auto overlayOf = [](const QString& line) { return line.section(QLatin1Char('\t'), 5, 5); };

        const Run first = Velquor({QStringLiteral("--read"), fom, QStringLiteral("--overlay"), out, a});
        const Run second = Velquor({QStringLiteral("--read"), fom, QStringLiteral("--overlay"), out, b});
        QCOMPARE(first.Code, 0);
        QCOMPARE(second.Code, 0);
        QCOMPARE(overlayOf(first.Out.trimmed()), named(a));
        QCOMPARE(overlayOf(second.Out.trimmed()), named(b));
        // Same stem, different paths, so different hashes keep the two runs from colliding.
        QVERIFY(named(a) != named(b));
        const QByteArray firstBytes = ReadFile(named(a));
        for (const QString& path : {named(a), named(b)}) {
            const cv::Mat img = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
            QVERIFY2(!img.empty(), qPrintable(path));
            // Overlays are colour images, three channels.
            QCOMPARE(img.channels(), 3);
        }
        // The two scans hold different sheets, so their overlays differ.
        QVERIFY(ReadFile(named(a)) != ReadFile(named(b)));

        // Again, and the same scan twice in one run: the earlier overlay stays.
        const Run again = Velquor({QStringLiteral("--read"), fom, QStringLiteral("--overlay"), out, a, a});
        QCOMPARE(again.Code, 0);
        const QStringList lines = again.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The taken name is not overwritten; the two new overlays get -2 and -3 before the
        // extension.
        QCOMPARE(overlayOf(lines[0]), named(a).chopped(4) + QStringLiteral("-2.png"));
        QCOMPARE(overlayOf(lines[1]), named(a).chopped(4) + QStringLiteral("-3.png"));
        QCOMPARE(ReadFile(named(a)), firstBytes);
        // Stderr starts with one note counting the 2 renamed overlays.
        QVERIFY(again.Err.startsWith(QStringLiteral("velquor: %1: 已有同名文件，2 张叠加图另起了名字").arg(out)));

        // The pages of a stack, each its own.
        const QString stack = Sheet(QStringLiteral("pages/stack.pdf"));
        const Run pages = Velquor({QStringLiteral("--read"), fom, QStringLiteral("--overlay"), out, stack});
        const QStringList pageLines = pages.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(pageLines.size(), 2);
        for (int p = 1; p <= 2; ++p) {
            // The hash is of the stack's path; the pages differ by "-p1" and "-p2" in the stem.
            const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(stack), QCryptographicHash::Sha1).toHex();
            const QString expected = QDir(out).filePath(QStringLiteral("stack-p%1-%2.png").arg(p).arg(QString::fromLatin1(hash.left(8))));
            QCOMPARE(overlayOf(pageLines[p - 1]), expected);
            QVERIFY(QFileInfo(expected).isFile());
        }
    }

    // 从图片读入 on generated sheets: the record the batch gives, the marks on
    // the format the sheet was read as, failures listed, the file untouched.
    void TrialFromImagesReadsWhatTheBatchReads()
    {
        TScratch scratch;
        // Opens a copy of the format in the editor.
        OpenedEditor t(scratch, QStringLiteral("sample.fom"), ReadFile(fom));
        t.w.show();
        QCoreApplication::processEvents();
        const QByteArray before = ReadFile(t.path);
        t.w.BtnTrial->trigger();
        TTrialPanel* panel = t.w.TrialPanel;
        QVERIFY(panel && panel->isVisible());
        QVERIFY(panel->FromImageButton->isVisible());

        // The batch over the same three names, as the reference for what the panel must show.
        const Run batch = Velquor({QStringLiteral("--read"), fom, good[1], Sheet(QStringLiteral("text.png")), good[0]});
        const QStringList lines = batch.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);

        // The panel takes the same names in the same order and starts on the first scan.
        panel->ReadScans({good[1], Sheet(QStringLiteral("text.png")), good[0]});
        QCOMPARE(panel->ScanCount(), 3);
        QCOMPARE(panel->ScanIndex(), 0);
        // Sheet 2 of the folder is format B, reported as A.
        QCOMPARE(t.w.CurrentCard, t.w.FormatFile()->Find('B'));
        // The record shown is the batch's third field for the same scan.
        QCOMPARE(QString::fromLatin1(panel->Record().c_str()), lines[0].section(QLatin1Char('\t'), 2, 2));
        // The card's marks are the marks read from the scan.
        QCOMPARE(panel->MarksOf(t.w.CurrentCard), panel->CurrentScan()->Marks);
        QVERIFY(panel->NextButton->isVisible() && panel->NextButton->isEnabled());
        // On the first scan there is nothing before it.
        QVERIFY(!panel->PrevButton->isEnabled());
        // The failed scan is listed by name as soon as the list is read.
        QVERIFY(panel->FailedLabel->isVisible());
        QVERIFY(panel->FailedLabel->text().contains(QStringLiteral("text.png")));

        // The second scan failed; the label says it could not be read.
        panel->NextButton->click();
        QCOMPARE(panel->ScanIndex(), 1);
        QCOMPARE(panel->CurrentScan()->Status, GSheetStatus::Failed);
        QVERIFY(panel->ScanLabel->text().contains(QStringLiteral("未能读入")));
        // The third scan is format A, so the page switches back to A.
        panel->NextButton->click();
        QCOMPARE(t.w.CurrentCard, t.w.FormatFile()->Find('A'));
        QCOMPARE(QString::fromLatin1(panel->Record().c_str()), lines[2].section(QLatin1Char('\t'), 2, 2));

        // A hand click still corrects a mark.
        const GCommandF& first = *t.w.CurrentCard->Blocks.front();
        const std::string read = panel->Record();
        t.Click(first.X, first.Y);
        QVERIFY(panel->Record() != read);
        t.Click(first.X, first.Y);
        QCOMPARE(panel->Record(), read);

        // A feeder's stack: every page a sheet, named and read as the batch
        // names and reads it.
        const QString stack = Sheet(QStringLiteral("pages/stack.pdf"));
        // The batch's lines for the PDF stack, one per page.
        const QStringList pdf = Velquor({QStringLiteral("--read"), fom, stack}).Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(pdf.size(), 2);
        // A new list replaces the old one: two pages, not five scans.
        panel->ReadScans({stack});
        QCOMPARE(panel->ScanCount(), 2);
        for (int page = 0; page < 2; ++page) {
            if (page > 0)
                panel->NextButton->click();
            QCOMPARE(panel->CurrentScan()->Status, GSheetStatus::Ok);
            QCOMPARE(QString::fromLatin1(panel->Record().c_str()), pdf[page].section(QLatin1Char('\t'), 2, 2));
            QVERIFY2(panel->ScanLabel->text().contains(QStringLiteral("stack.pdf#%1").arg(page + 1)),
                qPrintable(panel->ScanLabel->text()));
        }
        // The last page shown is sheet 3, whose true record is known.
        QCOMPARE(QString::fromLatin1(panel->Record().c_str()), records[2]);

        // Reading scans and clicking marks leave the format file unchanged and unmodified.
        QVERIFY(!t.w.Modified());
        QCOMPARE(ReadFile(t.path), before);
    }

    // Poppler and what it brings load only when a PDF is read: not at the
    // editor's start, nor for a batch of pictures. The loader's own account
    // of every library it maps, per process.
    void PopplerOnlyForAPdf()
    {
        TScratch logs;
        // Runs the program with glibc's loader logging file loads. LD_DEBUG_OUTPUT writes one log
        // per process, with the process id appended, so all files starting with the tag are
        // gathered.
        auto loads = [&](const QStringList& args, const QString& tag) {
            const Run r = Command(QStringLiteral(VELQUOR_BINARY), args)
                              .Env(QStringLiteral("LD_DEBUG"), QStringLiteral("files"))
                              .Env(QStringLiteral("LD_DEBUG_OUTPUT"), logs.filePath(tag))
                              .Env(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"))
                              .Env(QStringLiteral("VELQUOR_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"))
                              .Deadline(60000)
                              .Wait();
            // A run that does not finish yields text containing no library name, so the checks
            // below fail.
            if (!r.Finished)
                return QByteArray("timed out");
            QByteArray said;
            for (const QFileInfo& f : QDir(logs.path()).entryInfoList({tag + QStringLiteral(".*")}, QDir::Files))
                said += ReadFile(f.filePath());
            return said;
        };
        // The editor with the format alone, a batch of picture files, and a batch of one PDF.
        const QByteArray editor = loads({fom}, QStringLiteral("editor"));
        const QByteArray pictures = loads({QStringLiteral("--read"), fom, good[0], good[1]}, QStringLiteral("pictures"));
        const QByteArray pdf = loads({QStringLiteral("--read"), fom, Sheet(QStringLiteral("pages/one.pdf"))}, QStringLiteral("pdf"));
        QVERIFY(editor.contains("libQt6Widgets"));
        QVERIFY(!editor.contains("poppler"));
        QVERIFY(!pictures.contains("poppler") && !pictures.contains("velquor-pdf"));
        // Only the PDF run maps the PDF plugin and Poppler.
        QVERIFY(pdf.contains("velquor-pdf.so") && pdf.contains("libpoppler"));
    }

    // The sheet shown lies behind its format's grid in place of the format's
    // own backdrop, with its levels on hover; another sheet is another
    // picture, a sheet that was not read and leaving 试读 give the format's
    // backdrop back. Neither the format file nor the side file hears of it.
    void TrialDrawsTheSheetBehindTheGrid()
    {
        TScratch scratch;
        OpenedEditor t(scratch, QStringLiteral("sample.fom"), ReadFile(fom));
        t.w.show();
        GForm* a = t.w.FormatFile()->Find('A');
        GForm* b = t.w.FormatFile()->Find('B');
        QCOMPARE(t.w.CurrentCard, a);
        // Gives A a backdrop of its own; this writes the side file, which must be non-empty from
        // here on.
        QVERIFY(t.w.SetBackdropPath(blankPng));
        TBackdrop* own = t.w.Backdrops->Of(a);
        QVERIFY(own && own->Drawn());
        const QByteArray fomBefore = ReadFile(t.path);
        const QByteArray sideBefore = ReadFile(BackdropSideFile(t.path));
        QVERIFY(!sideBefore.isEmpty());
        TCardView* view = t.View();
        QCOMPARE(view->ShownBackdrop(), own);
        QCoreApplication::processEvents();
        // The card as drawn with its own backdrop, for comparison after the mode ends.
        const QImage blankShown = view->viewport()->grab().toImage();

        t.w.BtnTrial->trigger();
        TTrialPanel* panel = t.w.TrialPanel;
        const QString text = Sheet(QStringLiteral("text.png"));
        // Four scans: sheet 1 (A), an undecodable file, sheet 2 (B) and sheet 3 (A).
        panel->ReadScans({good[0], text, good[1], good[2]});
        QCOMPARE(panel->ScanIndex(), 0);

        // The sheet (format A) is the picture behind A's grid, at every zoom.
        TSheetBackdrop* sheet = panel->ShownSheet();
        QVERIFY(sheet && sheet->Card == a);
        QCOMPARE(view->Sheet(), sheet);
        QCOMPARE(view->ShownBackdrop(), &sheet->Picture);
        QCOMPARE(sheet->Picture.Entry.Image, QFileInfo(good[0]).absoluteFilePath());
        QCoreApplication::processEvents();
        QVERIFY(view->viewport()->grab().toImage() != blankShown);
        t.w.ZoomInClick();
        double scale = 0;
        // At any zoom the picture is scaled to the card's cells: column count times cell pitch
        // wide, row count times pitch high.
        const QPixmap& zoomed = sheet->Picture.Picture(*a, view->CellPitchX(), view->CellPitchY(), &scale);
        QCOMPARE(zoomed.width(), a->ColCount * view->CellPitchX());
        QCOMPARE(zoomed.height(), a->RowCount * view->CellPitchY());
        t.w.ZoomOutClick();

        // Levels on hover: high where the pencil went, low on the other options.
        auto levels = [&](const GMarks& meant, double* filledMin, double* emptyMax) {
            *filledMin = 15;
            *emptyMax = 0;
            int filled = 0, empty = 0;
            for (int c = 1; c < view->Card()->ColCount; ++c)
                for (int r = 1; r < view->Card()->RowCount; ++r)
                    if (const GCellLevel* l = view->SheetCellAt(c, r)) {
                        if (meant.count({c, r})) {
                            *filledMin = std::min(*filledMin, l->Level);
                            ++filled;
                        } else {
                            *emptyMax = std::max(*emptyMax, l->Level);
                            ++empty;
                        }
                    }
            // Every meant mark must have a level, and some other option must have one too.
            QCOMPARE(filled, static_cast<int>(meant.size()));
            QVERIFY(empty > 0);
        };
        double filledMin = 0, emptyMax = 0;
        levels(trueMarks[0], &filledMin, &emptyMax);
        // Filled cells at 7 or more and empty ones at 2 or less keep a clear gap between them.
        QVERIFY2(filledMin >= 7 && emptyMax <= 2, qPrintable(QStringLiteral("%1 %2").arg(filledMin).arg(emptyMax)));
        const auto [fc, fr] = *trueMarks[0].begin();
        const QPoint filledAt = view->CellRect(fc, fr).center();
        // The cells read as marked are framed; the others are not.
        {
            QCoreApplication::processEvents();
            const QImage shown = view->viewport()->grab().toImage();
            // The frame colour drawn around cells read as marked; one pixel on a cell's left edge
            // at mid-height is sampled.
            const QColor frame(0x10, 0x60, 0xd0);
            auto edge = [&](int c, int r) {
                const QRect cell = view->CellRect(c, r);
                return shown.pixelColor(cell.left(), cell.center().y());
            };
            QCOMPARE(edge(fc, fr), frame);
            // Checks the first option cell that is not a meant mark, then stops.
            for (const auto& [cell, level] : sheet->Cells)
                if (!trueMarks[0].count(cell)) {
                    QVERIFY(edge(cell.first, cell.second) != frame);
                    break;
                }
        }
        // A tooltip event at the filled cell; the text gives its level with one decimal and reads
        // as filled.
        QHelpEvent help(QEvent::ToolTip, filledAt, view->viewport()->mapToGlobal(filledAt));
        QApplication::sendEvent(view->viewport(), &help);
        const QString tip = QStringLiteral("图片上此格灰度 %1（0–15），读为填涂")
                                .arg(view->SheetCellAt(fc, fr)->Level, 0, 'f', 1);
        QVERIFY2(QToolTip::text().startsWith(tip), qPrintable(QToolTip::text()));
        // Moving the mouse there puts the same text into the status bar.
        Mouse(view->viewport(), QEvent::MouseMove, filledAt, Qt::NoButton, Qt::NoButton);
        QVERIFY2(t.w.Hint->text().startsWith(tip), qPrintable(t.w.Hint->text()));
        // Off the options the status bar says nothing of levels.
        Mouse(view->viewport(), QEvent::MouseMove, view->CellRect(1, 1).center(), Qt::NoButton, Qt::NoButton);
        QVERIFY(!view->SheetCellAt(1, 1));
        QVERIFY(!t.w.Hint->text().contains(QStringLiteral("灰度")));

        // A sheet that was not read: A's own backdrop is back behind its grid.
        panel->NextButton->click();
        QCOMPARE(panel->CurrentScan()->Status, GSheetStatus::Failed);
        QVERIFY(!panel->ShownSheet());
        QVERIFY(!view->Sheet());
        QCOMPARE(view->ShownBackdrop(), own);

        // Format B's sheet behind B's grid (B has no backdrop of its own).
        panel->NextButton->click();
        QCOMPARE(view->Card(), b);
        sheet = panel->ShownSheet();
        QVERIFY(sheet && sheet->Card == b);
        QCOMPARE(view->ShownBackdrop(), &sheet->Picture);
        QCOMPARE(sheet->Picture.Entry.Image, QFileInfo(good[1]).absoluteFilePath());
        levels(trueMarks[1], &filledMin, &emptyMax);
        QVERIFY2(filledMin >= 7 && emptyMax <= 2, qPrintable(QStringLiteral("%1 %2").arg(filledMin).arg(emptyMax)));
        // Its levels are only B's: on A's page the sheet is not drawn.
        t.w.Pages()->ShowCard(a);
        QCOMPARE(view->ShownBackdrop(), own);
        QVERIFY(!view->SheetCellAt(fc, fr));
        t.w.Pages()->ShowCard(b);
        QCOMPARE(view->ShownBackdrop(), &sheet->Picture);

        // Sheet 3 is A again, with its own picture.
        panel->NextButton->click();
        QCOMPARE(view->Card(), a);
        QCOMPARE(view->ShownBackdrop(), &panel->ShownSheet()->Picture);
        QCOMPARE(panel->ShownSheet()->Picture.Entry.Image, QFileInfo(good[2]).absoluteFilePath());
        levels(trueMarks[2], &filledMin, &emptyMax);

        // Leaving 试读 with a level in the status bar: it goes with the mode.
        const auto [lc, lr] = *trueMarks[2].begin();
        Mouse(view->viewport(), QEvent::MouseMove, view->CellRect(lc, lr).center(), Qt::NoButton, Qt::NoButton);
        QVERIFY2(t.w.Hint->text().contains(QStringLiteral("灰度")), qPrintable(t.w.Hint->text()));
        // Leaving 试读: the card as it was before, its own backdrop behind it.
        t.w.BtnTrial->trigger();
        // Leaving the mode resets the status bar to 就绪.
        QCOMPARE(t.w.Hint->text(), QStringLiteral("就绪"));
        QVERIFY(!panel->isVisible());
        QVERIFY(!view->Sheet());
        QCOMPARE(view->ShownBackdrop(), own);
        QVERIFY(view->SheetCellText(fc, fr).isEmpty());
        QCoreApplication::processEvents();
        // Pixel for pixel as before, where both show the card (a scroll bar
        // may come or go with the panel).
        const QImage after = view->viewport()->grab().toImage();
        const QRect common(QPoint(0, 0), after.size().boundedTo(blankShown.size()));
        // Requires a large common area, so the comparison covers most of the card.
        QVERIFY(common.height() > 500);
        QCOMPARE(after.copy(common), blankShown.copy(common));
        // Back in: the sheet shown when the mode was left is back too.
        t.w.BtnTrial->trigger();
        QCOMPARE(view->ShownBackdrop(), &panel->ShownSheet()->Picture);
        t.w.BtnTrial->trigger();

        // Nothing was recorded: no edit, no undo step, no pending backdrop save, and both files
        // unchanged on disk.
        QVERIFY(!t.w.Modified());
        QVERIFY(!t.w.Doc->History().CanUndo());
        QVERIFY(!t.w.Backdrops->SavePending());
        QCOMPARE(ReadFile(t.path), fomBefore);
        QCOMPARE(ReadFile(BackdropSideFile(t.path)), sideBefore);
        QCOMPARE(own->Entry.Image, QFileInfo(blankPng).absoluteFilePath());
    }

    void DoubtfulQuestionsAreHighlighted()
    {
        TScratch scratch;
        OpenedEditor t(scratch, QStringLiteral("sample.fom"), ReadFile(fom));
        t.w.BtnTrial->trigger();
        TTrialPanel* panel = t.w.TrialPanel;
        // A single faint scan reads as doubtful; with one scan the next button is hidden.
        panel->ReadScans({faintPng});
        QCOMPARE(panel->CurrentScan()->Status, GSheetStatus::Doubtful);
        QVERIFY(!panel->NextButton->isVisible());
        const QAbstractItemModel* m = panel->Questions->model();
        const QModelIndex q1 = m->index(panel->QuestionRow(0, 0), 0);
        // Question 1 of the first block gets a background and a tooltip naming 第 1 题 A; question 2
        // gets no background.
        QVERIFY(m->data(q1, Qt::BackgroundRole).isValid());
        QVERIFY(m->data(q1, Qt::ToolTipRole).toString().contains(QStringLiteral("第 1 题 A")));
        const QModelIndex q2 = m->index(panel->QuestionRow(0, 1), 0);
        QVERIFY(!m->data(q2, Qt::BackgroundRole).isValid());
    }
};

// Supplies main() for this test. The .moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestRead)
#include "test_read.moc"
