// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Velquor as a desktop program: the command line (batch check and render,
// help, version, bad input) run as the built program, the card exported as
// PNG, SVG and PDF and printed, and files opened from the command line or
// dropped on the window.
#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QToolBar>
#include <QUrl>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

#include "ui/dialogs/About.h"
#include "ui/card/CardExport.h"
#include "ui/card/CardView.h"
#include "Harness.h"
#include "ui/cli/Cli.h"
#include "ui/document/FormatIO.h"
#include "ui/frame/MainWindow.h"
#include "ScriptedPrompts.h"
#include "model/Formfile.h"

namespace {

// Joins the fixtures folder, fixed at build time by the VELQUOR_TEST_DATA string macro, with a
// relative name. For example, Data("cli/clean.fom") gives "<fixtures>/cli/clean.fom".
QString Data(const QString& name)
{
    return QStringLiteral(VELQUOR_TEST_DATA "/") + name;
}

// An X display that nobody serves: no socket in /tmp/.X11-unix, on disk or
// in the abstract namespace, as after an X server has gone.
QString DeadDisplay()
{
    // /proc/net/unix lists the bound Unix sockets. If it cannot be read, the list stays empty and
    // only the checks on disk count.
    QFile net(QStringLiteral("/proc/net/unix"));
    const QByteArray sockets = net.open(QIODevice::ReadOnly) ? net.readAll() : QByteArray();
    // Tries display numbers 87 to 399 in turn, and the first free one wins.
    for (int n = 87; n < 400; ++n) {
        const QString path = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        // A number is free only if it has no socket file, no lock file and no listed socket path
        // ending the line. The substring test also matches abstract-namespace entries, which the
        // kernel lists with a leading @. The trailing newline keeps X87 from matching X870.
        if (!QFileInfo::exists(path) && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
            && !sockets.contains(path.toLatin1() + '\n'))
            return QStringLiteral(":%1").arg(n);
    }
    // Empty when every number in the range is taken; anyDisplayOrNone fails on an empty result.
    return QString();
}

// A format file loaded as the command line and the window load it.
struct Loaded {
    // Owns every card of the loaded file. card points into it, so card is valid only while this
    // object lives.
    GFormFile file;
    // Stays null when the file has no card with the letter; Find's result is stored unchecked, and
    // renderedPngMatchesTheView verifies it.
    GForm* card = nullptr;
    // Letter 'A' by default, the card kCard describes.
    explicit Loaded(const QString& path, char letter = 'A')
    {
        const QByteArray b = ReadFile(path);
        // Passes the size explicitly so bytes after an embedded zero are kept.
        file.LoadBytes(std::string(b.constData(), static_cast<std::size_t>(b.size())));
        card = file.Find(letter);
    }
};

// refused_overlap.fom's card A: a 20 x 10 card with a flag, a detection line,
// a two-option block and the cell where the line and the block overlap.
const QString kCard = QStringLiteral("cli/refused_overlap.fom");

// The card as the view shows it at 100 %, scrolled to its corner.
QImage ViewPicture(GForm* card)
{
    // Builds a fresh view for each call, so a change made to the card between calls shows in the
    // next picture.
    TCardView view(card);
    view.setFont(CardFont());
    view.resize(900, 900);
    // Shown before grabbing so the view is laid out at its size and painted.
    view.show();
    // Converted to RGB32 so pixels compare directly with a PNG read back from disk.
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A few pixels of every cell: its centre, the corner of the option frame and
// the end of a detection-line bar.
QList<QPoint> Samples(const GForm& card)
{
    // Scale 1.0 matches the 100 % view and the rendered PNG, so the same points index both images.
    const TCardPainter::Metrics m = TCardPainter::Metrics::At(1.0);
    QList<QPoint> points;
    // Three points per cell: a 20 x 10 card gives 200 cells and 600 points.
    for (int c = 0; c < card.ColCount; ++c)
        for (int r = 0; r < card.RowCount; ++r) {
            // Column c starts at c * PitchX and row r at r * PitchY; the cell itself is CellW x
            // CellH.
            const QRect cell(c * m.PitchX, r * m.PitchY, m.CellW, m.CellH);
            points << cell.center() << cell.topLeft() + QPoint(m.Frame, m.Frame)
                   << QPoint(cell.left() + m.BarX, cell.center().y());
        }
    return points;
}

// The centre of the cell at card position (x, y).
QPoint CellCentre(const GForm& card, int x, int y)
{
    const TCardPainter::Metrics m = TCardPainter::Metrics::At(1.0);
    // The card's x goes through RowOf and its y through ColumnOf. So CellCentre(card, 12, 2) takes
    // the row of 12 and the column of 2.
    return QRect(card.ColumnOf(y) * m.PitchX, card.RowOf(x) * m.PitchY, m.CellW, m.CellH).center();
}

QRgb Rgb(const QImage& img, const QPoint& p)
{
    // Drops the alpha byte so only the colour is compared.
    return img.pixel(p) & 0xffffffu;
}

bool Near(QRgb a, QRgb b, int tolerance)
{
    // Every channel must lie within the tolerance. With 16, (100,100,100) and (115,90,100) are
    // near, while (117,100,100) is not.
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The picture dialog answered from a list, as the other file dialogs are.
class PicturePrompts : public ScriptedPrompts {
public:
    // Answers taken from the front, one per dialog. When it runs out, the dialog returns an empty
    // name, as a cancelled dialog does.
    std::deque<QString> PictureNames;
    // Every call's filter and start folder are recorded whether or not a name is left, so tests
    // can check what the dialog was offered.
    QStringList PictureFilters;
    QStringList PictureStarts;
    QString PictureFileName(QWidget*, const QString& filter, const QString& start) override
    {
        PictureFilters << filter;
        PictureStarts << start;
        if (PictureNames.empty())
            return QString();
        const QString name = PictureNames.front();
        PictureNames.pop_front();
        return name;
    }
};

// Drags a list of files over the window and drops them; true when the window
// took the drag.
bool DropFiles(TMainWindow& w, const QStringList& paths)
{
    // The mime data lives on this stack frame. That is enough because sendEvent delivers both
    // events before returning.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    // Both events land at the window centre, so callers must size the window first;
    // droppingAFileOpensIt makes it 800 x 600.
    const QPoint at = w.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    // The drop is sent only after an accepted enter event, as a real drag would be. A refused
    // enter gives false without any drop.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    // True means the window accepted the drop event. Any file opening that follows may happen
    // later, which is why callers wait with QTRY.
    return drop.isAccepted();
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
    TScratch tmp_;

    // Expands the placeholders of the data tables. For example, "{tmp}/a.png" becomes
    // "<scratch>/a.png" and "{data}/cli/clean.fom" becomes the fixture's full path.
    QString Fill(QString s) const
    {
        return s.replace(QStringLiteral("{data}"), QStringLiteral(VELQUOR_TEST_DATA))
            .replace(QStringLiteral("{tmp}"), tmp_.path());
    }

private slots:
    // QtTest calls this after each test function, so the scratch folder is looked after per test,
    // not once at the end.
    void cleanup() { tmp_.KeepIfFailed(); }
    // Runs once, before any test function.
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        // One byte past the largest file opened; sparse, so it costs no disk.
        QFile big(tmp_.filePath(QStringLiteral("big.fom")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(MaxFormatFileBytes + 1));
        // A directory with a picture's name, so "--out onto a folder" must fail rather than write
        // into it.
        QVERIFY(QDir(tmp_.path()).mkdir(QStringLiteral("folder.png")));
    }

    // ---- the command line -----------------------------------------------------

    void commandLine_data()
    {
        // Arguments, exit code, the stream that speaks, and its first line
        // ("…" at the end: the line starts so). {data} is the fixtures'
        // folder, {tmp} a scratch folder.
        QTest::addColumn<QStringList>("args");
        // Expected exit code: 0 for a clean run, 1 when --check finds problems, and 2 for any
        // error.
        QTest::addColumn<int>("code");
        // Chooses which stream's first line is compared; errors go to stderr with the "velquor: "
        // prefix.
        QTest::addColumn<bool>("onStderr");
        // An empty expectation means the chosen stream's first line is empty.
        QTest::addColumn<QString>("first");
        const QString fixture = QStringLiteral("{data}/") + kCard;
        QTest::newRow("help") << QStringList{"--help"} << 0 << false
                              << "用法：velquor [文件] | --check 文件... | --render 文件 [--format A] --out 图片 | --read 文件 图片...";
        QTest::newRow("version") << QStringList{"--version"} << 0 << false
                                 << QStringLiteral("velquor " VELQUOR_VERSION);
        // A clean file prints nothing and exits 0.
        QTest::newRow("clean check") << QStringList{"--check", "{data}/cli/clean.fom"} << 0 << false << "";
        QTest::newRow("near misses") << QStringList{"--check", "{data}/problems/nearmiss.fom"} << 0 << false
                                     << "";
        QTest::newRow("notes only") << QStringList{"--check", "{data}/problems/unused.fom"} << 0 << false
                                    << "{data}/problems/unused.fom:3: 注意：数据集 02（第 3 行）没有数据块使用";
        // The clean file adds no lines, so the first line comes from the second file. Any problem
        // makes the exit code 1.
        QTest::newRow("refused line and overlap")
            << QStringList{"--check", "{data}/cli/clean.fom", fixture} << 1 << false
            << fixture + ":3: 未采用的行：不是命令行";
        QTest::newRow("missing file") << QStringList{"--check", "{tmp}/nosuch.fom"} << 2 << true
                                      << "velquor: {tmp}/nosuch.fom: 文件不存在。";
        // A missing file makes the run exit 2 even though the other file has problems to list.
        QTest::newRow("missing among good") << QStringList{"--check", fixture, "{tmp}/nosuch.fom"} << 2 << true
                                            << "velquor: {tmp}/nosuch.fom: 文件不存在。";
        QTest::newRow("binary file") << QStringList{"--check", "{data}/cli/binary.fom"} << 2 << true
                                     << "velquor: {data}/cli/binary.fom: 不是格式文件：没有一行能作为格式命令读入。";
        QTest::newRow("oversize file") << QStringList{"--check", "{tmp}/big.fom"} << 2 << true
                                       << "velquor: {tmp}/big.fom: 文件大于 16 MB，不是格式文件。";
        QTest::newRow("folder") << QStringList{"--check", "{tmp}"} << 2 << true
                                << "velquor: {tmp}: 这不是一个普通文件（可能是文件夹、管道或设备）。";
        QTest::newRow("check without files") << QStringList{"--check"} << 2 << true
                                             << "velquor: --check 需要至少一个格式文件";
        QTest::newRow("unknown option") << QStringList{"--frobnicate", fixture} << 2 << true
                                        << "velquor: 未知的选项：--frobnicate（见 --help）";
        QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << true
                                              << "velquor: 未知的选项：-x（见 --help）";
        QTest::newRow("two files for the editor") << QStringList{fixture, fixture} << 2 << true
                                                  << "velquor: 编辑器一次只打开一个格式文件";
        QTest::newRow("check and render") << QStringList{"--check", fixture, "--render"} << 2 << true
                                          << "velquor: --check 和 --render 不能同时使用";
        // A successful render prints nothing. onStderr is true so that an empty stderr first line
        // is checked.
        QTest::newRow("render png") << QStringList{"--render", fixture, "--format", "A", "--out", "{tmp}/a.png"}
                                    << 0 << true << "";
        QTest::newRow("format without letter") << QStringList{"--render", fixture, "--format"} << 2 << true
                                               << "velquor: --format 后面缺少格式字母";
        QTest::newRow("missing letter")
            << QStringList{"--render", fixture, "--format", "Z", "--out", "{tmp}/z.png"} << 2 << true
            << "velquor: " + fixture + ": 文件中没有格式 Z";
        QTest::newRow("no common format")
            << QStringList{"--render", fixture, "--format", "-", "--out", "{tmp}/common.png"} << 2 << true
            << "velquor: " + fixture + ": 文件中没有公用格式";
        QTest::newRow("render without --out") << QStringList{"--render", fixture} << 2 << true
                                              << "velquor: --render 需要 --out 图片文件名";
        QTest::newRow("unknown picture kind") << QStringList{"--render", fixture, "--out", "{tmp}/a.bmp"} << 2
                                              << true << "velquor: --out 的文件名应以 .png、.svg 或 .pdf 结尾";
        // The trailing "…" makes this a prefix match, since the reason after the parenthesis comes
        // from the system.
        QTest::newRow("out in a missing folder")
            << QStringList{"--render", fixture, "--out", "{tmp}/no/such/a.png"} << 2 << true
            << "velquor: {tmp}/no/such/a.png: 图片无法写入（…";
        QTest::newRow("out onto a folder") << QStringList{"--render", fixture, "--out", "{tmp}/folder.png"} << 2
                                           << true << "velquor: {tmp}/folder.png: 图片无法写入（…";
    }

    // Runs the built program once per row and compares the exit code and the first line of the
    // chosen stream. On error rows it also checks that no picture or side file was left.
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(bool, onStderr);
        QFETCH(QString, first);
        for (QString& a : args)
            a = Fill(a);
        first = Fill(first);
        // The picture is the argument after --out. The bound check keeps an --out given last from
        // reading past the list.
        const int out = args.indexOf(QStringLiteral("--out"));
        const QString picture = out >= 0 && out + 1 < args.size() ? args[out + 1] : QString();
        // Removes a picture left by an earlier run, so a success must write it anew and a failure
        // cannot be hidden by the old file.
        if (!picture.isEmpty() && QFileInfo(picture).isFile())
            QFile::remove(picture);

        // Velquor runs the built binary and returns its exit code, stdout and stderr.
        const Run r = Velquor(args);
        QCOMPARE(r.Code, code);
        const QString& said = onStderr ? r.Err : r.Out;
        // Only the first line is compared; later lines are covered by other tests.
        const QString line = said.section(QLatin1Char('\n'), 0, 0);
        // chopped(1) removes the "…" marker, leaving the prefix the line must start with.
        if (first.endsWith(QStringLiteral("…")))
            QVERIFY2(line.startsWith(first.chopped(1)), qPrintable(line));
        else
            QCOMPARE(line, first);
        // Every error row must print exactly one line on stderr.
        if (code == 2) {
            // One clear line, and nothing half-written.
            QCOMPARE(r.Err.count(QLatin1Char('\n')), 1);
            if (!picture.isEmpty())
                QVERIFY(!QFileInfo(picture).isFile());
            // Nothing matching *.png.* or a hidden .*.png* may remain in the scratch folder, so an
            // error leaves no partial copy beside the target.
            QVERIFY(QDir(tmp_.path()).entryList({QStringLiteral("*.png.*"), QStringLiteral(".*.png*")},
                                          QDir::Files | QDir::Hidden)
                        .isEmpty());
        } else {
            // Exits 0 and 1 must print nothing on stderr.
            QVERIFY2(r.Err.isEmpty(), qPrintable(r.Err));
        }
        // A successful render must leave a file that loads as an image.
        if (code == 0 && !picture.isEmpty())
            QVERIFY(!QImage(picture).isNull());
    }

    // Each batch row appears twice, once with no display and once with a dead display, and the row
    // name gets the matching suffix.
    void anyDisplayOrNone_data()
    {
        // Arguments, the session (DISPLAY: "" none, "dead" a display nobody
        // serves; QT_QPA_PLATFORM), exit code, and stdout and stderr ("…" at
        // the end: the text starts so; "*": anything). {file} is a fixture.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // UsageText plus a newline must be the whole of stdout, because these rows compare full
        // streams, not first lines.
        const QString usage = UsageText() + QLatin1Char('\n');
        const QString version = QStringLiteral("velquor " VELQUOR_VERSION "\n");
        // {file} is replaced later with the fixture path. The "…" lets further problem lines
        // follow the first.
        const QString problems = QStringLiteral("{file}:3: 未采用的行：不是命令行\n…");
        for (const QString& display : {QString(), QStringLiteral("dead")}) {
            const QString on = display.isEmpty() ? QStringLiteral(", no display") : QStringLiteral(", dead display");
            QTest::newRow(qPrintable("help" + on)) << QStringList{"--help"} << display << "" << 0 << usage << "";
            QTest::newRow(qPrintable("-h" + on)) << QStringList{"-h"} << display << "" << 0 << usage << "";
            QTest::newRow(qPrintable("version" + on)) << QStringList{"--version"} << display << "" << 0 << version << "";
            QTest::newRow(qPrintable("check" + on)) << QStringList{"--check", "{file}"} << display << "" << 1 << problems
                                                    << "";
            QTest::newRow(qPrintable("render" + on))
                << QStringList{"--render", "{file}", "--out", "{tmp}/display.png"} << display << "" << 0 << "" << "";
            // A mistake is named before any display is looked for.
            QTest::newRow(qPrintable("mistake" + on)) << QStringList{"--frobnicate"} << display << "" << 2 << ""
                                                      << "velquor: 未知的选项：--frobnicate（见 --help）\n";
        }
        // The display the session names, or Qt is told to use, plays no part in a batch run.
        QTest::newRow("check told to use X") << QStringList{"--check", "{file}", "-platform", "xcb"} << "dead"
                                             << "xcb" << 1 << problems << "";
        QTest::newRow("help told to use X") << QStringList{"--help"} << "dead" << "xcb" << 0 << usage << "";

        // The editor: one clear line and exit code 2 where there is nothing to show a window on.
        QTest::newRow("editor, no display") << QStringList{} << "" << "" << 2 << ""
                                            << "velquor: 没有可用的显示：DISPLAY 和 WAYLAND_DISPLAY 都没有设置\n";
        // {dead} becomes the display string DeadDisplay picked, such as ":87".
        QTest::newRow("editor with a file, dead display")
            << QStringList{"{file}"} << "dead" << "" << 2 << "" << "velquor: 没有可用的显示：无法连接到 X 显示 {dead}\n";
        QTest::newRow("editor on X, dead display") << QStringList{"{file}"} << "dead" << "xcb" << 2 << ""
                                                   << "velquor: 没有可用的显示：无法连接到 X 显示 {dead}\n";
        QTest::newRow("editor on an unknown platform")
            << QStringList{"-platform", "nosuch"} << "" << "" << 2 << "" << "velquor: 没有可用的显示：Qt 平台插件 nosuch 无法启动\n";
        // Qt takes its own options before Velquor reads the rest.
        QTest::newRow("editor told to go offscreen") << QStringList{"-platform", "offscreen", "{file}"} << "dead"
                                                     << "xcb" << 0 << "" << "*";
        // The double-dash "--platform" form and "-style=fusion" are taken as Qt options too,
        // leaving one file for the editor.
        QTest::newRow("editor with --platform=") << QStringList{"--platform", "offscreen", "-style=fusion", "{file}"}
                                                 << "" << "" << 0 << "" << "*";
        QTest::newRow("editor, style and reverse") << QStringList{"-style", "fusion", "-reverse", "{file}"} << ""
                                                   << "offscreen" << 0 << "" << "*";
        // Qt's options are removed first, yet the two files that remain are still refused.
        QTest::newRow("a Qt option does not make a second file")
            << QStringList{"-platform", "offscreen", "{file}", "{file}"} << "" << "" << 2 << ""
            << "velquor: 编辑器一次只打开一个格式文件\n";
    }

    // Runs the built program in a controlled environment and, unlike commandLine, compares the
    // whole of stdout and stderr.
    void anyDisplayOrNone()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, display);
        QFETCH(QString, platform);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // A free display number is looked up for every row, so the "dead" rows point at a display
        // with no server.
        const QString dead = DeadDisplay();
        QVERIFY(!dead.isEmpty());
        auto fill = [&](QString s) {
            return Fill(s.replace(QStringLiteral("{file}"), Data(kCard)).replace(QStringLiteral("{dead}"), dead));
        };
        for (QString& a : args)
            a = fill(a);
        // indexOf gives -1 when --out is absent, so picture is 0 then. Otherwise it is the index
        // of the picture's name.
        const int picture = args.indexOf(QStringLiteral("--out")) + 1;
        if (picture > 0)
            QFile::remove(args[picture]);

        // DISPLAY gets the dead display only on "dead" rows; the other rows pass an empty value.
        const Run r = VelquorCommand(args)
                          .Env(QStringLiteral("DISPLAY"), display.isEmpty() ? QString() : dead)
                          .Env(QStringLiteral("QT_QPA_PLATFORM"), platform)
                          // The editor ends once it has painted its card.
                          .Env(QStringLiteral("VELQUOR_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"))
                          .Wait();
        QCOMPARE(r.Code, code);
        // Checks stdout and then stderr with the same rule: "*" skips, a trailing "…" means
        // prefix, anything else must be equal.
        for (const auto& [said, expected] : {std::pair{r.Out, fill(out)}, std::pair{r.Err, fill(err)}}) {
            if (expected == QStringLiteral("*"))
                continue;
            if (expected.endsWith(QStringLiteral("…")))
                QVERIFY2(said.startsWith(expected.chopped(1)), qPrintable(said));
            else
                QCOMPARE(said, expected);
        }
        if (picture > 0)
            QVERIFY(!QImage(args[picture]).isNull());
    }

    void aboutNamesTheLicenceAndNoMadeUpAddress()
    {
        const QStringList lines = TAboutDialog::InfoLines();
        QCOMPARE(lines.size(), 10);
        QVERIFY2(lines[7].startsWith(QStringLiteral("版权声明：")) && lines[7].contains(QStringLiteral("GPL-3.0-or-later")),
            qPrintable(lines[7]));
        QVERIFY(lines[9].startsWith(QStringLiteral("电子邮件：")));
        for (const QString& line : lines)
            QVERIFY2(!line.contains(QStringLiteral("example")), qPrintable(line));
    }

    // Lists every problem of kCard in file order, each prefixed with path and line number. The
    // overlap line matches the one-cell overlap described for card A.
    void checkListsEveryProblemWithItsLine()
    {
        const QString path = Data(kCard);
        const Run r = Velquor({QStringLiteral("--check"), path});
        QCOMPARE(r.Code, 1);
        QCOMPARE(r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            (QStringList{path + QStringLiteral(":3: 未采用的行：不是命令行"),
                path + QStringLiteral(":4: 检测线（第 4 行，X 12，Y 2–4）与数据块（第 6 行，X 12，Y 3）重叠 1 个单元")}));
    }

    // Every expected line is a suffix; the test prepends the fixture's full path.
    void checkNamesWhatTheReaderCannotRead_data()
    {
        // A fixture of tests/data/problems and every line --check prints for it.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("unread flag") << "unreadflag.fom"
                                     << QStringList{":4: 格式标志行无法读出（格式不符）：格式 A 的标志位置不明；此行按原样写回"};
        QTest::newRow("BCD dataset") << "bcd.fom"
                                     << QStringList{
                                            ":9: 数据块（第 9 行，X 10，Y 8）按扩展BCD码读，但数据集 02 含有 8、4、2、1 "
                                            "以外的字符“0”、“3”、“5”、“6”、“7”、“9”：这些单元涂了总读作填涂错误",
                                            ":14: 数据块（第 14 行，X 40，Y 8）按标准BCD码读，但数据集 04 含有 8、4、2、1 "
                                            "以外的字符“A”、“B”：这些单元涂了总读作填涂错误"};
        QTest::newRow("unknown type") << "unknowntype.fom"
                                      << QStringList{":5: 数据块（第 5 行，X 10，Y 2）的选择题类型 x 未知：每题都读作填涂错误"};
        QTest::newRow("wide multiple choice")
            << "widemulti.fom"
            << QStringList{":8: 数据块（第 8 行，X 20，Y 2）是扩展多选，每题 8 项，超过输出代码最多能编的 7 项：第 8 "
                           "项起涂了就读作填涂错误",
                   ":10: 从数据块（第 10 行，X 40，Y 2）起续接成的一题是标准多选，共 14 项，超过输出代码最多能编的 7 "
                   "项：第 8 项起涂了就读作填涂错误"};
        QTest::newRow("no card size") << "nosize.fom"
                                      << QStringList{":2: 格式 A 有数据块，却没有卡片尺寸：本格式和公用格式都没有 L 命令",
                                             ":9: 格式标志行无法读出（格式不符）：格式 D 的标志位置不明；此行按原样写回",
                                             ":9: 格式 D 有数据块，却没有卡片尺寸：本格式和公用格式都没有 L 命令"};
        QTest::newRow("too long") << "toolong.fom"
                                  << QStringList{":4: 未采用的行：超过 254 字节", ":5: 未采用的行：超过 254 字节",
                                         ":6: 未采用的行：格式不符"};
    }

    // Every fixture must exit 1, keep stderr empty and print exactly the listed lines in order.
    void checkNamesWhatTheReaderCannotRead()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, lines);
        const QString path = Data(QStringLiteral("problems/") + fixture);
        for (QString& l : lines)
            l.prepend(path);
        const Run r = Velquor({QStringLiteral("--check"), path});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.isEmpty(), qPrintable(r.Err));
        QCOMPARE(r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
    }

    void parsingKeepsFilesAndOptions()
    {
        // A bare file name means opening it in the editor.
        const TCommandLine edit = ParseCommandLine({QStringLiteral("card.fom")});
        QCOMPARE(edit.Do, TCommandLine::Edit);
        QVERIFY(!IsBatch(edit));
        QCOMPARE(edit.Files, QStringList{"card.fom"});
        // "--" alone names no file and picks no batch mode.
        QVERIFY(!IsBatch(ParseCommandLine({QStringLiteral("--")})));
        // Options may come before --render. After "--" both "-odd name.fom" and "--format" are
        // files, so two files give Bad.
        const TCommandLine render = ParseCommandLine(
            {QStringLiteral("--out"), QStringLiteral("x.PDF"), QStringLiteral("--render"), QStringLiteral("--"),
                QStringLiteral("-odd name.fom"), QStringLiteral("--format")});
        QCOMPARE(render.Do, TCommandLine::Bad); // two files after --
        const TCommandLine one = ParseCommandLine({QStringLiteral("--out"), QStringLiteral("x.PDF"),
            QStringLiteral("--render"), QStringLiteral("--"), QStringLiteral("-odd name.fom")});
        QCOMPARE(one.Do, TCommandLine::Render);
        QCOMPARE(one.Files, QStringList{"-odd name.fom"});
        QCOMPARE(one.Out, QStringLiteral("x.PDF"));
        // The kind comes from the extension regardless of case: "x.PDF" gives "pdf".
        QCOMPARE(CardPictureKind(one.Out), QStringLiteral("pdf"));

        // Before the application object has taken Qt's options, they and their
        // values are passed over; after "--" every argument is a file.
        const QStringList withQt{"-platform", "xcb", "--check", "-reverse", "-style=fusion", "--style", "a.fom",
            "b.fom", "--", "-reverse"};
        // PassOver skips "-platform xcb", "-reverse", "-style=fusion" and "--style a.fom". The
        // value a.fom goes with --style, leaving b.fom, and "-reverse" after "--" counts as a
        // file.
        const TCommandLine passed = ParseCommandLine(withQt, TQtOptions::PassOver);
        QCOMPARE(passed.Do, TCommandLine::Check);
        QCOMPARE(passed.Files, (QStringList{"b.fom", "-reverse"}));
        // By default the same Qt options are unknown, so the line is Bad.
        QCOMPARE(ParseCommandLine(withQt).Do, TCommandLine::Bad);
    }

    // ---- the card as a picture ----------------------------------------------------

    void renderedPngMatchesTheView()
    {
        const QString png = tmp_.filePath(QStringLiteral("render.png"));
        // Renders through the built program, the same path as a user's --render.
        QCOMPARE(Velquor({QStringLiteral("--render"), Data(kCard), QStringLiteral("--format"), QStringLiteral("A"),
                     QStringLiteral("--out"), png})
                     .Code,
            0);
        const QImage rendered = QImage(png).convertToFormat(QImage::Format_RGB32);
        Loaded l(Data(kCard));
        QVERIFY(l.card);
        TCardPainter sizes(CardFont());
        // The picture has exactly the size the painter gives the card.
        QCOMPARE(rendered.size(), sizes.CardSize(*l.card));
        const QImage view = ViewPicture(l.card);
        // Every sample must match the 100 % view exactly, with no tolerance.
        for (const QPoint& p : Samples(*l.card))
            QVERIFY2(Rgb(rendered, p) == Rgb(view, p),
                qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y())));
        // Not two blank pictures: the bar, the frame, the dot and the sync marks are there.
        QCOMPARE(Rgb(rendered, CellCentre(*l.card, 12, 2)), TCardPainter::BlackRgb); // bar
        QCOMPARE(Rgb(rendered, CellCentre(*l.card, 12, 3)), TCardPainter::RedRgb);   // overlap dot
        // Only the y of the cell centre at (1, 1) is used; x is measured from the picture's right
        // edge.
        const QRect sync(CellCentre(*l.card, 1, 1), QSize(1, 1));
        QCOMPARE(Rgb(rendered, QPoint(rendered.width() - 13, sync.y())), TCardPainter::BlackRgb);
    }

    // Selecting an object changes the view, but the exported picture must still equal the
    // unselected view.
    void theSelectionIsNotExported()
    {
        Loaded l(Data(kCard));
        GForm* card = l.card;
        const QImage plain = ViewPicture(card);
        // Selects the first detection line; Rebuild runs before the next view is built.
        card->SelectObject(card->DetectLines.front().get());
        card->Rebuild();
        const QImage selected = ViewPicture(card);
        const QPoint corner = CellCentre(*card, 12, 2) - QPoint(10, 6); // beside the bar
        // Shows the selection is visible at this point, so the later equality really proves the
        // export leaves it out.
        QVERIFY(Rgb(selected, corner) != Rgb(plain, corner)); // the view shows it
        const QString png = tmp_.filePath(QStringLiteral("selected.png"));
        QString why;
        QVERIFY2(ExportCard(*card, png, &why), qPrintable(why));
        const QImage exported = QImage(png).convertToFormat(QImage::Format_RGB32);
        for (const QPoint& p : Samples(*card))
            QVERIFY(Rgb(exported, p) == Rgb(plain, p));
    }

    // Exports one card as SVG and PDF, then checks the SVG's size and filled areas against the
    // view and the PDF page size against the card.
    void svgAndPdfDrawTheSameCard()
    {
        Loaded l(Data(kCard));
        const QSize size = TCardPainter(CardFont()).CardSize(*l.card);
        const QString svg = tmp_.filePath(QStringLiteral("card.svg"));
        // The upper-case ".PDF" name must still be exported as PDF.
        const QString pdf = tmp_.filePath(QStringLiteral("card.PDF"));
        QString why;
        QVERIFY2(ExportCard(*l.card, svg, &why), qPrintable(why));
        QVERIFY2(ExportCard(*l.card, pdf, &why), qPrintable(why));

        QSvgRenderer renderer(svg);
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.defaultSize(), size);
        // Drawn over white, so areas the SVG leaves empty compare as white.
        QImage drawn(size, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        {
            QPainter p(&drawn);
            renderer.render(&p);
        }
        const QImage view = ViewPicture(l.card);
        // Filled areas match; characters are text in the SVG and may be set differently.
        const QPoint bar = CellCentre(*l.card, 12, 2), dot = CellCentre(*l.card, 12, 3),
                     flag = CellCentre(*l.card, 10, 5) - QPoint(8, 0), empty = CellCentre(*l.card, 2, 2);
        // A tolerance of 16 per channel absorbs edge smoothing from a different renderer. The last
        // point is 13 pixels from the right edge at the dot's height.
        for (const QPoint& p : {bar, dot, flag, empty, QPoint(size.width() - 13, dot.y())})
            QVERIFY2(Near(Rgb(drawn, p), Rgb(view, p), 16),
                qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y())));

        // The PDF page is the card at 96 pixels per inch, in points.
        const QByteArray bytes = ReadFile(pdf);
        QVERIFY(bytes.startsWith("%PDF-"));
        // Reads the page box from the raw PDF text. Its two last numbers are width and height in
        // points.
        const auto box = QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
                             .match(QString::fromLatin1(bytes));
        QVERIFY(box.hasMatch());
        // 72 points per inch over 96 pixels per inch gives 0.75, so an 800-pixel card gives 600
        // points, within 1.5.
        QVERIFY(std::abs(box.captured(1).toDouble() - size.width() * 0.75) < 1.5);
        QVERIFY(std::abs(box.captured(2).toDouble() - size.height() * 0.75) < 1.5);
    }

    // A failed export, from a full disk or from a card without a size, must leave the existing
    // file unchanged.
    void aFailedExportLeavesTheOldPicture()
    {
        Loaded l(Data(kCard));
        // tmp_.Write creates the file with this content and returns its path.
        const QString png = tmp_.Write(QStringLiteral("kept.png"), "the old picture");
        // A disk that fills after 100 bytes.
        const Run child = RunInChild([&] {
            LimitFileSize(100);
            QString why;
            return ExportCard(*l.card, png, &why) ? QByteArray("written") : why.toUtf8();
        });
        QVERIFY(child.Finished);
        // RawOut is shown on failure so the child's exact bytes can be read.
        QVERIFY2(child.Out.startsWith(QStringLiteral("图片无法写入（")),
            child.RawOut.constData());
        QCOMPARE(ReadFile(png), QByteArray("the old picture"));
        // Only kept.png itself may remain, with no side file next to it.
        QCOMPARE(QDir(tmp_.path()).entryList({QStringLiteral("kept.png*")}, QDir::Files | QDir::Hidden).size(), 1);

        // A card without a size has no picture.
        GFormFile bare;
        // A T and an M command but no L command, so card A has no size, as the "no card size" row
        // of nosize.fom reports.
        bare.LoadBytes("\"T A 010 05/\"\r\n\"M 012 02 04/\"\r\n");
        QString why;
        // Find('A') is used directly, since the two lines above define card A.
        QVERIFY(!ExportCard(*bare.Find('A'), png, &why));
        QVERIFY(!why.isEmpty());
        QCOMPARE(ReadFile(png), QByteArray("the old picture"));
    }

    // Both rows share one pipes folder, which the first row to run creates.
    void aPictureNeverReplacesAPipe_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("pipe") << "pipe.png";
        QTest::newRow("link to a pipe") << "pipe-link.png";
    }

    // --render --out and 导出图片 write through the same writer; neither
    // replaces a pipe, nor the pipe a link leads to.
    void aPictureNeverReplacesAPipe()
    {
        // Made only once, because the second data row finds the folder already there.
        const QString dir = tmp_.filePath(QStringLiteral("pipes"));
        if (!QFileInfo::exists(dir)) {
            QVERIFY(QDir(tmp_.path()).mkdir(QStringLiteral("pipes")));
            QVERIFY(MakePipe(dir + "/pipe.png"));
            // The link's target is relative, so it resolves inside the pipes folder.
            QVERIFY(MakeLink(dir + "/pipe-link.png", "pipe.png"));
        }
        QFETCH(QString, name);
        const QString target = dir + "/" + name;
        const QString reason
            = QStringLiteral("图片无法写入（这不是一个普通文件（可能是文件夹、管道或设备），不会被替换。）。");

        // The command line must refuse with exit 2 and exactly one line naming the target and the
        // reason.
        const Run r = Velquor({QStringLiteral("--render"), Data(kCard), QStringLiteral("--out"), target});
        QCOMPARE(r.Code, 2);
        QCOMPARE(r.Err, QStringLiteral("velquor: %1: %2\n").arg(target, reason));

        // In a child: a writer that opened the pipe would wait there for a reader.
        const Run exported = RunInChild([&] {
            Loaded l(Data(kCard));
            QString why;
            return ExportCard(*l.card, target, &why) ? QByteArray("written") : why.toUtf8();
        });
        QVERIFY(exported.Finished);
        QCOMPARE(exported.Out, reason);

        // lstat, not stat, so the pipe's own type is checked and the link is not followed.
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(dir + "/pipe.png").constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QCOMPARE(QFile::symLinkTarget(dir + "/pipe-link.png"), dir + "/pipe.png");
        // Only the pipe and the link remain in the folder, with no side file beside either.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            (QStringList{"pipe-link.png", "pipe.png"}));
    }

    // Paints the card into a wider target and checks that it is scaled to full height and centred.
    // Then it prints through a PDF printer and checks for one page.
    void printingFitsTheCardWithItsAspect()
    {
        Loaded l(Data(kCard));
        const QSize size = TCardPainter(CardFont()).CardSize(*l.card);
        // A wide target: the card's height fills it, its width is centred.
        QImage page(800, 400, QImage::Format_RGB32);
        // Blue marks the target's unpainted margins.
        const QRgb blue = 0x0000ffu;
        page.fill(QColor(blue));
        {
            QPainter p(&page);
            PaintCardFitted(*l.card, p, QRectF(0, 0, 800, 400));
        }
        // The card's height fills 400, and its width scales by the same factor. For example, a 500
        // x 400 card stays 500 wide, giving left = 150.
        const double width = size.width() * 400.0 / size.height();
        const int left = qRound((800 - width) / 2);
        // A width under 700 leaves margins on both sides to test.
        QVERIFY(width < 700);
        // In that example, x 148 and x 651 are blue, while x 152 and x 647 lie inside the card.
        // Both lie two pixels or more from the edge to allow for rounding.
        QCOMPARE(Rgb(page, QPoint(left - 2, 200)), blue);
        QCOMPARE(Rgb(page, QPoint(800 - left + 1, 200)), blue);
        QVERIFY(Rgb(page, QPoint(left + 2, 200)) != blue);
        QVERIFY(Rgb(page, QPoint(800 - left - 3, 200)) != blue);
        QVERIFY(Rgb(page, QPoint(400, 1)) != blue);
        QVERIFY(Rgb(page, QPoint(400, 398)) != blue);

        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(tmp_.filePath(QStringLiteral("printed.pdf")));
        QVERIFY(PrintCard(*l.card, printer));
        const QByteArray pdf = ReadFile(printer.outputFileName());
        QVERIFY(pdf.startsWith("%PDF-"));
        // Counts page objects by "/Type /Page" followed by a newline or a space, which leaves out
        // "/Type /Pages".
        QCOMPARE(pdf.count(QByteArray("/Type /Page\n")) + pdf.count(QByteArray("/Type /Page ")), 1);
    }

    // ---- the window ------------------------------------------------------------------

    void exportAndPrintFromTheWindow()
    {
        PicturePrompts prompts;
        TMainWindow w;
        QVERIFY(!w.BtnExport->isEnabled());
        QVERIFY(!w.PopPrint->isEnabled());
        QVERIFY(w.OpenPath(Data(QStringLiteral("cli/clean.fom"))));
        for (QAction* a : {w.BtnExport, w.BtnPrint, w.PopExport, w.PopPrint, w.PopPrintPreview})
            QVERIFY(a->isEnabled());
        QVERIFY(w.PopMenu->actions().contains(w.PopExport));
        QVERIFY(w.RzToolbar->actions().contains(w.BtnPrint));

        const QString png = tmp_.filePath(QStringLiteral("window.png"));
        // The dialog is answered with this name, so BtnExport writes the PNG without a real
        // dialog.
        prompts.PictureNames.push_back(png);
        w.BtnExport->trigger();
        // A single call offering the three picture kinds.
        QCOMPARE(prompts.PictureFilters,
            QStringList{QStringLiteral("PNG 图片(*.png);;SVG 图片(*.svg);;PDF 文档(*.pdf)")});
        // Cell (12, 3) of clean.fom must be black in the exported picture.
        QCOMPARE(QImage(png).convertToFormat(QImage::Format_RGB32).pixel(CellCentre(*w.CurrentCard, 12, 3)) & 0xffffffu,
            TCardPainter::BlackRgb);
        QVERIFY(prompts.Messages.isEmpty());

        // A name in a folder that does not exist makes the export fail with one critical message.
        prompts.PictureNames.push_back(tmp_.filePath(QStringLiteral("no/such/window.png")));
        w.PopExport->trigger();
        QCOMPARE(prompts.Messages.size(), 1);
        QCOMPARE(prompts.Messages[0].Icon, QMessageBox::Critical);
        QVERIFY(prompts.Messages[0].Text.contains(QStringLiteral("没有导出")));

        // 打印 through the print dialog, here onto a PDF file; cancelling prints nothing.
        const QString printed = tmp_.filePath(QStringLiteral("window-print.pdf"));
        // Dialogs queues answers for modal dialogs. Rejecting the print dialog must print nothing.
        prompts.Dialogs.push_back([](QDialog*) { return int(QDialog::Rejected); });
        w.BtnPrint->trigger();
        QVERIFY(!QFileInfo::exists(printed));
        bool wasPrintDialog = false;
        // Accepts only a real print dialog and points its printer at a PDF file in the scratch
        // folder.
        prompts.Dialogs.push_back([&](QDialog* d) {
            auto* dialog = qobject_cast<QPrintDialog*>(d);
            wasPrintDialog = dialog != nullptr;
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(printed);
            return int(QDialog::Accepted);
        });
        w.BtnPrint->trigger();
        QVERIFY(wasPrintDialog);
        QVERIFY(ReadFile(printed).startsWith("%PDF-"));

        // The preview shows the card on one page.
        int pages = -1;
        prompts.Dialogs.push_back([&](QDialog* d) {
            if (auto* preview = d->findChild<QPrintPreviewWidget*>()) {
                // Builds the preview's pages before counting them.
                preview->updatePreview();
                pages = preview->pageCount();
            }
            return int(QDialog::Rejected);
        });
        w.PopPrintPreview->trigger();
        QCOMPARE(pages, 1);

        // Queued for the close that follows.
        prompts.Answers.push_back(QMessageBox::Discard);
        w.BtnClose->trigger();
        QVERIFY(!w.BtnExport->isEnabled());
    }

    // Opening from the command line happens before the window is shown. The report of refused
    // lines, or of a missing file, comes later through the event loop.
    void commandLineOpensInTheWindow()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        const QString old = QDir::currentPath();
        // The data folder becomes the current folder so that the relative name resolves. It is
        // restored right after, and the window must still hold the absolute path.
        QDir::setCurrent(QStringLiteral(VELQUOR_TEST_DATA));
        OpenFromCommandLine(w, ParseCommandLine({QStringLiteral("window/refused_lines.fom")}));
        QDir::setCurrent(old);
        // Open before the window is first shown, so that it comes up once, with its card.
        QVERIFY(w.FormatFile());
        QVERIFY(w.CurrentView());
        QCOMPARE(w.FileName(), Data(QStringLiteral("window/refused_lines.fom")));
        // As 打开: the lines that were not read are listed, once the window is up.
        QVERIFY(prompts.Messages.isEmpty());
        QTRY_COMPARE(prompts.Messages.size(), 1);
        QVERIFY(prompts.Messages[0].Text.startsWith(QStringLiteral("以下")));
        QCOMPARE(prompts.Messages[0].Icon, QMessageBox::Warning);

        TMainWindow other;
        OpenFromCommandLine(other, ParseCommandLine({tmp_.filePath(QStringLiteral("nosuch.fom"))}));
        // The missing file's message is also not shown at once: still one message now, two once
        // events have run.
        QCOMPARE(prompts.Messages.size(), 1);
        QTRY_COMPARE(prompts.Messages.size(), 2);
        QVERIFY(prompts.Messages[1].Text.contains(QStringLiteral("文件不存在")));
        QVERIFY(!other.FormatFile());
    }

    // Runs the built binary offscreen with the exit switch, once with kCard and once with no
    // arguments; each run must end with exit 0.
    void exitAfterFirstPaintForTimingTheStart()
    {
        // The start benchmark's switch: the window comes up with the file's
        // card, paints once and the program ends by itself, with or without a file.
        for (const QStringList& args : {QStringList{Data(kCard)}, QStringList{}}) {
            const Run r = Command(QStringLiteral(VELQUOR_BINARY), args)
                              .Env(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"))
                              .Env(QStringLiteral("VELQUOR_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"))
                              .Wait();
            QVERIFY2(r.Finished, qPrintable(args.join(' ')));
            QCOMPARE(r.Code, 0);
        }
    }

    void droppingAFileOpensIt()
    {
        PicturePrompts prompts;
        TMainWindow w;
        w.resize(800, 600);
        const QString first = Data(QStringLiteral("cli/clean.fom")), second = Data(kCard);
        // Only one local .fom or .txt file is taken.
        QVERIFY(!DropFiles(w, {tmp_.filePath(QStringLiteral("render.png"))}));
        QVERIFY(!DropFiles(w, {first, second}));
        QVERIFY(DropFiles(w, {first}));
        // The drop only starts the opening, so the file name is awaited.
        QTRY_COMPARE(w.FileName(), first);

        // With a file open, its unsaved changes are asked about first; 取消 keeps it.
        w.Doc->AddLine(w.CurrentCard, "\"G 03 02 02 05/\"");
        QVERIFY(w.Modified());
        // Cancel accepts the drop but keeps the current file.
        prompts.Answers.push_back(QMessageBox::Cancel);
        QVERIFY(DropFiles(w, {second}));
        QTRY_COMPARE(prompts.Messages.size(), 1);
        QCOMPARE(prompts.Messages[0].Text, QStringLiteral("当前文件已被修改，是否保存\n文件：clean.fom"));
        // Gives any deferred opening a moment to run before checking that nothing changed.
        QTest::qWait(20);
        QCOMPARE(w.FileName(), first);
        QVERIFY(w.Modified());

        // 否 lets the changes go and the dropped file opens, its refused line reported.
        prompts.Answers.push_back(QMessageBox::Discard);
        QVERIFY(DropFiles(w, {second}));
        QTRY_COMPARE(w.FileName(), second);
        QVERIFY(!w.Modified());
        QCOMPARE(prompts.Messages.size(), 3);
        QVERIFY(prompts.Messages[2].Text.contains(QStringLiteral("第 3 行")));

        // An unchanged file simply gives way, and a dropped .TXT is taken too.
        const QString txt = tmp_.filePath(QStringLiteral("CARD.TXT"));
        QVERIFY(QFile::copy(first, txt));
        QVERIFY(DropFiles(w, {txt}));
        QTRY_COMPARE(w.FileName(), txt);
        // The unchanged file gives way without a question, so the count stays at three.
        QCOMPARE(prompts.Messages.size(), 3);
    }
};

// Creates the application object and runs TestCli's private slots in declaration order.
QTEST_MAIN(TestCli)
#include "test_cli.moc"
