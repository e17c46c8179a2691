// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/cli/Cli.h"

#include <QFile>
#include <QGuiApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ui/card/CardExport.h"
#include "ui/document/Codec.h"
#include "ui/document/FormatIO.h"
#include "ui/frame/MainWindow.h"
#include "ui/frame/Prompts.h"
#include "model/Formfile.h"
#include "model/Problems.h"
#include "scan/Calibration.h"
#include "scan/Image.h"
#include "scan/ScanCheck.h"

#ifndef VELQUOR_VERSION
#define VELQUOR_VERSION "0.0.0"
#endif

namespace {

void Err(const QString& line)
{
    std::fprintf(stderr, "velquor: %s\n", line.toUtf8().constData());
}

void Out(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
}

// Reads and loads a format file, or says on stderr why it cannot.
std::unique_ptr<GFormFile> LoadOrSay(const QString& path)
{
    auto file = std::make_unique<GFormFile>();
    QString why;
    if (!LoadFormatFile(path, *file, why)) {
        Err(QStringLiteral("%1: %2").arg(path, why));
        return nullptr;
    }
    return file;
}

GForm* FindCard(const GFormFile& file, const QString& letter);

// --card: each format of the one file checked against its scanned blank
// card. Lines like the file's own problems; a picture that cannot be read or
// lined up with its format is said on stderr and makes the check incomplete.
void CheckCards(const QString& path, const GFormFile& file, const QStringList& cards, bool* problems,
    bool* unreadable)
{
    for (const QString& given : cards) {
        QString letter, image = given;
        const int eq = given.indexOf(QLatin1Char('='));
        if (eq == 1) {
            letter = given.left(eq);
            image = given.mid(eq + 1);
        }
        GForm* card = FindCard(file, letter);
        const QString name = letter.isEmpty() ? QString() : letter == QStringLiteral("-") ? QStringLiteral("公用格式")
                                                                                       : QStringLiteral("格式 ") + letter;
        if (!card || !card->SizeCommand) {
            Err(letter.isEmpty() ? QStringLiteral("%1: 文件中没有带卡片尺寸的格式").arg(path)
                                 : QStringLiteral("%1: 文件中没有带卡片尺寸的%2").arg(path, name));
            *unreadable = true;
            continue;
        }
        const GDecoded decoded = DecodeImageFile(QFile::encodeName(image).toStdString());
        if (decoded.Grey.empty()) {
            const QString why = QString::fromStdString(decoded.Error);
            Err(why.contains(image) ? why : QStringLiteral("%1: %2").arg(image, why));
            *unreadable = true;
            continue;
        }
        const GCalibration fit = Calibrate(decoded.Grey, *card);
        const QString caption = card->Letter() ? QStringLiteral("格式 ") + codec::FromAnsi(std::string(1, card->Letter()))
                                               : QStringLiteral("公用格式");
        if (!fit.Report.Usable) {
            Err(QStringLiteral("%1: 无法与%2对齐：%3").arg(image, caption, QString::fromStdString(fit.Report.Reason)));
            *unreadable = true;
            continue;
        }
        // A fit in doubt may put a block on its neighbour's print: what it
        // would find is not worth listing, so the check says why it stops.
        if (fit.Report.Doubtful) {
            Err(QStringLiteral("%1: 对齐不可靠，不能对照%2检查：%3")
                    .arg(image, caption, QString::fromStdString(fit.Report.Reason)));
            *unreadable = true;
            continue;
        }
        for (const GScanFinding& f : CheckAgainstScan(decoded.Grey, fit.Map, *card)) {
            QString text = QString::fromStdString(f.Text);
            if (f.Severity == GSeverity::Note)
                text = QStringLiteral("注意：") + text;
            else
                *problems = true;
            Out(f.Line > 0 ? QStringLiteral("%1:%2: %3").arg(path, QString::number(f.Line), text)
                           : QStringLiteral("%1: %2").arg(path, text));
        }
    }
}

int Check(const QStringList& files, const QStringList& cards)
{
    bool problems = false, unreadable = false;
    for (const QString& path : files) {
        const auto file = LoadOrSay(path);
        if (!file) {
            unreadable = true;
            continue;
        }
        for (const GProblem& p : FindProblems(*file)) {
            QString text = QString::fromStdString(p.Text);
            if (p.Severity == GSeverity::Note)
                text = QStringLiteral("注意：") + text;
            else
                problems = true;
            // Problems of the whole file (no line of their own) name the file alone.
            Out(p.Line > 0 ? QStringLiteral("%1:%2: %3").arg(path, QString::number(p.Line), text)
                           : QStringLiteral("%1: %2").arg(path, text));
        }
        if (!cards.isEmpty())
            CheckCards(path, *file, cards, &problems, &unreadable);
    }
    return unreadable ? 2 : problems ? 1 : 0;
}

bool HasSize(const GForm* card)
{
    return card && card->SizeCommand && card->ColCount > 0 && card->RowCount > 0;
}

// The card named by --format: "-" is the common format, a letter the format
// with that flag letter. Without --format: the card the window shows first,
// the first lettered format (that has a size), else the common format.
GForm* FindCard(const GFormFile& file, const QString& letter)
{
    if (letter.isEmpty()) {
        for (const auto& card : file.Forms)
            if (HasSize(card.get()))
                return card.get();
        return HasSize(file.CommonForm.get()) ? file.CommonForm.get() : nullptr;
    }
    if (letter == QStringLiteral("-"))
        return file.CommonForm.get();
    const std::string bytes = codec::ToAnsi(letter);
    if (bytes.size() != 1)
        return nullptr;
    for (const auto& card : file.Forms)
        if (card->Letter() == bytes[0])
            return card.get();
    return nullptr;
}

int Render(const TCommandLine& cmd)
{
    const auto file = LoadOrSay(cmd.Files.value(0));
    if (!file)
        return 2;
    const QString& path = cmd.Files.value(0);
    GForm* card = FindCard(*file, cmd.Format);
    if (!card) {
        Err(cmd.Format.isEmpty() ? QStringLiteral("%1: 文件中没有带卡片尺寸的格式").arg(path)
                : cmd.Format == QStringLiteral("-") ? QStringLiteral("%1: 文件中没有公用格式").arg(path)
                                                    : QStringLiteral("%1: 文件中没有格式 %2").arg(path, cmd.Format));
        return 2;
    }
    if (!HasSize(card)) {
        Err(QStringLiteral("%1: 格式 %2 没有卡片尺寸，无法画出").arg(path, cmd.Format));
        return 2;
    }
    QString why;
    if (!ExportCard(*card, cmd.Out, &why)) {
        Err(QStringLiteral("%1: %2").arg(cmd.Out, why));
        return 2;
    }
    return 0;
}

} // namespace

QString UsageText()
{
    return QStringLiteral(
        "用法：velquor [文件] | --check 文件... | --render 文件 [--format A] --out 图片 | --read 文件 图片...\n"
        "  velquor [文件]                              打开编辑器（可同时打开一个格式文件）\n"
        "  velquor --check 文件...                     检查格式文件，每个问题一行：文件:行: 说明\n"
        "  velquor --check 文件 --card [A=]图像...     同时对照空白卡的扫描图检查格式 A（- 为公用格式；省略 A= 时为第一个格式）\n"
        "  velquor --render 文件 --format A --out 图片  把格式 A 的卡片画成 PNG、SVG 或 PDF\n"
        "  velquor --read 文件 图片... [--csv] [--header] [-r] [--overlay 文件夹] [--jobs N] [--blank 空白卡] [--strict] [--skip-done 以前的输出] [--db 结果库]\n"
        "                                              按格式读填涂好的答题卡，每张一行：图片、格式字母、记录、\n"
        "                                              ok/doubtful/failed、原因代码、叠加图、说明\n"
        "  velquor --review 文件 图片... [--db 数据库]    读入一批答题卡并打开批次审阅窗口（数据库默认为 格式名.results.db）\n"
        "  velquor --review 数据库                     打开已有的结果数据库继续审阅\n"
        "  velquor --help | --version\n"
        "--check 有问题时退出码为 1，没有问题为 0，命令行有误或文件无法读取为 2。\n"
        "--read 的图片可以是文件、文件夹（-r 连同其中的文件夹）或 -（从标准输入逐行读文件名）；\n"
        "多页的 PDF 和 TIFF 每页一张，名为 文件.pdf#3。全部 ok 时退出码为 0，\n"
        "有 doubtful 或 failed 时为 1，格式文件或选项无法使用、或没有找到图片时为 2。\n"
        "原因代码（不随语言改变）：- 读好，no-file、bad-image（文件损坏）、no-format、no-track、\n"
        "no-flag、ambiguous-flag、detection-line、doubtful-fit、near-threshold、double-mark、\n"
        "overlay-failed；有几种疑问时用 + 连起来。--csv 写带 BOM 的 UTF-8 CSV，--header 先写一行列名。\n"
        "--skip-done 跳过以前的输出里已有一行的图片（ok、doubtful、failed 都算）。\n"
        "--db 同时把每张的读卡结果存进结果库（SQLite，没有就新建），供复核时改正；\n"
        "已经复核或改正的答题卡重读时保留改正，读法变了的会标出来。结果库无法打开或写入时退出码为 2。\n"
        "每种格式的空白卡（底图或 --blank）不作为答题卡读。最后在标准错误上写一行各状态的张数。\n"
        "--overlay 的图名为 图片名-哈希.png，哈希取自给出的路径；不改写文件夹里已有的任何文件。\n"
        "--format - 画公用格式；省略 --format 时画第一个格式，没有时画公用格式。\n"
        "--check、--render 和 --read 不打开窗口，不需要显示器。\n"
        "编辑器也接受 Qt 的选项，如 -platform 平台、-style 风格、-reverse。");
}

namespace {

// The actions that run without a window, one row each: the option that asks
// for it and what runs it. Every row runs on the offscreen platform, whatever
// display the session names, so that a new batch option only needs its row
// here (and its own options in ParseCommandLine).
struct TBatchAction {
    const char* Option;
    TCommandLine::Action Do;
    int (*Run)(const TCommandLine&);
};

int RunCheck(const TCommandLine& cmd)
{
    return Check(cmd.Files, cmd.Cards);
}

int RunReadAction(const TCommandLine& cmd)
{
    return RunRead(cmd.Reading);
}

const TBatchAction kBatchActions[] = {
    {"--check", TCommandLine::Check, &RunCheck},
    {"--render", TCommandLine::Render, &Render},
    {"--read", TCommandLine::Read, &RunReadAction},
    // Opens a window of its own: in the table for its option's name only.
    {"--review", TCommandLine::Review, nullptr},
};

const TBatchAction* BatchAction(const QString& option)
{
    for (const TBatchAction& b : kBatchActions)
        if (option == QLatin1String(b.Option))
            return &b;
    return nullptr;
}

const TBatchAction* BatchAction(TCommandLine::Action action)
{
    for (const TBatchAction& b : kBatchActions)
        if (b.Do == action)
            return &b;
    return nullptr;
}

// Qt's own options, which the editor's application object takes out of the
// arguments before Velquor reads them (QGuiApplication, QApplication and the
// X11 platform); true for those followed by a value. Qt accepts them with one
// dash or two, and a few as -name=value.
struct TQtOption {
    const char* Name;
    bool HasValue;
};
const TQtOption kQtOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"session", true},
    {"display", true}, {"name", true}, {"title", true}, {"geometry", true}, {"visual", true},
    {"style", true}, {"stylesheet", true}, {"reverse", false}, {"widgetcount", false},
    {"nograb", false}, {"dograb", false}, {"sync", false}, {"qmljsdebugger", false},
};

// How many arguments a Qt option at args[i] spans (0: not one of Qt's).
int QtOptionLength(const QStringList& args, int i)
{
    QString a = args[i];
    if (!a.startsWith(QLatin1Char('-')))
        return 0;
    a.remove(0, a.startsWith(QStringLiteral("--")) ? 2 : 1);
    const qsizetype equals = a.indexOf(QLatin1Char('='));
    for (const TQtOption& o : kQtOptions) {
        if (equals >= 0 ? a.left(equals) == QLatin1String(o.Name) : a == QLatin1String(o.Name))
            return o.HasValue && equals < 0 && i + 1 < args.size() ? 2 : 1;
    }
    return 0;
}

} // namespace

TCommandLine ParseCommandLine(const QStringList& args, TQtOptions qt)
{
    TCommandLine cmd;
    QString readOnly; // an option that belongs to --read only
    auto bad = [&](const QString& why) {
        cmd.Do = TCommandLine::Bad;
        cmd.Error = why;
        return cmd;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString* into) {
            if (i + 1 >= args.size())
                return false;
            *into = args[++i];
            return true;
        };
        if (qt == TQtOptions::PassOver) {
            if (const int span = QtOptionLength(args, i)) {
                i += span - 1;
                continue;
            }
        }
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            cmd.Do = TCommandLine::Help;
            return cmd;
        } else if (a == QStringLiteral("--version")) {
            cmd.Do = TCommandLine::Version;
            return cmd;
        } else if (const TBatchAction* batch = BatchAction(a)) {
            if (cmd.Do != TCommandLine::Edit && cmd.Do != batch->Do)
                return bad(QStringLiteral("%1 和 %2 不能同时使用")
                               .arg(QLatin1String(BatchAction(cmd.Do)->Option), a));
            cmd.Do = batch->Do;
            if (batch->Do == TCommandLine::Read && !value(&cmd.Reading.Format))
                return bad(QStringLiteral("--read 后面缺少格式文件"));
        } else if (a == QStringLiteral("--csv") || a == QStringLiteral("--strict") || a == QStringLiteral("--header")
            || a == QStringLiteral("-r") || a == QStringLiteral("--recursive")) {
            bool& flag = a == QStringLiteral("--csv") ? cmd.Reading.Csv
                : a == QStringLiteral("--strict")     ? cmd.Reading.Strict
                : a == QStringLiteral("--header")     ? cmd.Reading.Header
                                                      : cmd.Reading.Recurse;
            flag = true;
            readOnly = a;
        } else if (a == QStringLiteral("--skip-done")) {
            if (!value(&cmd.Reading.SkipDone) || cmd.Reading.SkipDone.isEmpty())
                return bad(QStringLiteral("--skip-done 后面缺少以前的输出文件"));
            readOnly = a;
        } else if (a == QStringLiteral("--db")) {
            // --read stores into it; --review reads into it and opens it.
            if (!value(&cmd.Reading.Db) || cmd.Reading.Db.isEmpty())
                return bad(QStringLiteral("--db 后面缺少结果库文件"));
        } else if (a == QStringLiteral("--overlay") || a == QStringLiteral("--blank")) {
            if (!value(a == QStringLiteral("--overlay") ? &cmd.Reading.OverlayDir : &cmd.Reading.Blank))
                return bad(QStringLiteral("%1 后面缺少%2").arg(a,
                    a == QStringLiteral("--overlay") ? QStringLiteral("文件夹") : QStringLiteral("空白卡图片")));
            readOnly = a;
        } else if (a == QStringLiteral("--jobs")) {
            QString n;
            bool number = false;
            if (value(&n))
                cmd.Reading.Jobs = n.toInt(&number);
            if (!number || cmd.Reading.Jobs < 1 || cmd.Reading.Jobs > 256)
                return bad(QStringLiteral("--jobs 后面应是 1 到 256 的数"));
            readOnly = a;
        } else if (a == QStringLiteral("--format")) {
            if (!value(&cmd.Format))
                return bad(QStringLiteral("--format 后面缺少格式字母"));
        } else if (a == QStringLiteral("--out")) {
            if (!value(&cmd.Out))
                return bad(QStringLiteral("--out 后面缺少图片文件名"));
        } else if (a == QStringLiteral("--card")) {
            QString card;
            if (!value(&card) || card.isEmpty())
                return bad(QStringLiteral("--card 后面缺少卡片图像文件名"));
            cmd.Cards << card;
        } else if (a == QStringLiteral("--")) {
            cmd.Files += args.mid(i + 1);
            break;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return bad(QStringLiteral("未知的选项：%1（见 --help）").arg(a));
        } else {
            cmd.Files << a;
        }
    }
    if (!cmd.Cards.isEmpty() && cmd.Do != TCommandLine::Check)
        return bad(QStringLiteral("--card 只与 --check 一起使用"));
    if (!readOnly.isEmpty() && cmd.Do != TCommandLine::Read)
        return bad(QStringLiteral("%1 只与 --read 一起使用").arg(readOnly));
    if (!cmd.Reading.Db.isEmpty() && cmd.Do != TCommandLine::Read && cmd.Do != TCommandLine::Review)
        return bad(QStringLiteral("--db 只与 --read 或 --review 一起使用"));
    switch (cmd.Do) {
    case TCommandLine::Review:
        if (cmd.Files.isEmpty())
            return bad(QStringLiteral("--review 需要结果数据库，或格式文件和至少一张图片"));
        if (!cmd.Format.isEmpty() || !cmd.Out.isEmpty())
            return bad(QStringLiteral("--format 和 --out 只与 --render 一起使用"));
        cmd.Database = cmd.Reading.Db;
        break;
    case TCommandLine::Read:
        if (cmd.Files.isEmpty())
            return bad(QStringLiteral("--read 需要格式文件和至少一张图片（文件、文件夹或 -）"));
        if (!cmd.Format.isEmpty() || !cmd.Out.isEmpty())
            return bad(QStringLiteral("--format 和 --out 只与 --render 一起使用"));
        cmd.Reading.Scans = cmd.Files;
        break;
    case TCommandLine::Check:
        if (cmd.Files.isEmpty())
            return bad(QStringLiteral("--check 需要至少一个格式文件"));
        if (!cmd.Format.isEmpty() || !cmd.Out.isEmpty())
            return bad(QStringLiteral("--format 和 --out 只与 --render 一起使用"));
        if (!cmd.Cards.isEmpty() && cmd.Files.size() != 1)
            return bad(QStringLiteral("--card 只能与一个格式文件一起检查"));
        break;
    case TCommandLine::Render:
        if (cmd.Files.size() != 1)
            return bad(QStringLiteral("--render 需要一个格式文件"));
        if (cmd.Out.isEmpty())
            return bad(QStringLiteral("--render 需要 --out 图片文件名"));
        if (CardPictureKind(cmd.Out).isEmpty())
            return bad(QStringLiteral("--out 的文件名应以 .png、.svg 或 .pdf 结尾"));
        break;
    case TCommandLine::Edit:
        if (!cmd.Format.isEmpty() || !cmd.Out.isEmpty())
            return bad(QStringLiteral("--format 和 --out 只与 --render 一起使用"));
        if (cmd.Files.size() > 1)
            return bad(QStringLiteral("编辑器一次只打开一个格式文件"));
        break;
    default:
        break;
    }
    return cmd;
}

QStringList ArgumentList(int argc, char** argv)
{
    QStringList args;
    // File names are bytes: decoded as the file system encodes them, so that
    // opening gives back the same bytes.
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    return args;
}

namespace {

// Before the application object of a batch action is made: the offscreen
// platform, whatever DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM say, as a
// batch action shows nothing and a stale display must not stop it.
void PrepareBatch()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform looks for an X display of its own when one is
    // named; a batch action needs none.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    // Scripts read stderr: it carries our own lines only, not Qt's notes
    // about the session it runs in. Qt's critical and fatal errors still show.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "velquor: %s\n", text.toLocal8Bit().constData());
    });
}

} // namespace

namespace {
// Holds back the messages opening shows (a file that cannot be opened, lines
// that were not read) while the window is not yet on screen; everything else
// goes on to the prompts in use.
class THeldMessages : public TPrompts {
public:
    struct Held {
        QMessageBox::Icon Icon;
        QString Text;
    };
    explicit THeldMessages(TPrompts& next) : next_(next) {}
    QList<Held> Messages;
    QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon, const QString& text,
        QMessageBox::StandardButtons buttons) override
    {
        if (buttons != QMessageBox::Ok)
            return next_.Message(parent, icon, text, buttons);
        Messages.push_back({icon, text});
        return QMessageBox::Ok;
    }
    QString OpenFileName(QWidget* parent, const QString& filter) override
    {
        return next_.OpenFileName(parent, filter);
    }
    QString SaveFileName(QWidget* parent, const QString& filter, const QString& suffix,
        const QString& start) override
    {
        return next_.SaveFileName(parent, filter, suffix, start);
    }
    QString PictureFileName(QWidget* parent, const QString& filter, const QString& start) override
    {
        return next_.PictureFileName(parent, filter, start);
    }
    int RunDialog(QDialog* dialog) override { return next_.RunDialog(dialog); }

private:
    TPrompts& next_;
};
} // namespace

void OpenFromCommandLine(TMainWindow& window, const TCommandLine& cmd)
{
    if (cmd.Do != TCommandLine::Edit || cmd.Files.isEmpty())
        return;
    const QString path = QFileInfo(cmd.Files.first()).absoluteFilePath();
    TPrompts& shown = Prompts();
    THeldMessages held(shown);
    SetPrompts(&held);
    window.OpenPath(path);
    SetPrompts(&shown);
    // Told once the event loop has put the window on screen beneath them.
    for (const THeldMessages::Held& m : held.Messages)
        QTimer::singleShot(0, &window,
            [&window, m] { Prompts().Message(&window, m.Icon, m.Text, QMessageBox::Ok); });
}

bool IsBatch(const TCommandLine& cmd)
{
    return cmd.Do != TCommandLine::Edit && cmd.Do != TCommandLine::Review;
}

int RunBatch(const TCommandLine& cmd, const char* program)
{
    switch (cmd.Do) {
    // Help, version and a mistake need no application object at all.
    case TCommandLine::Help:
        Out(UsageText());
        return 0;
    case TCommandLine::Version:
        Out(QStringLiteral("velquor " VELQUOR_VERSION));
        return 0;
    case TCommandLine::Bad:
        Err(cmd.Error);
        return 2;
    case TCommandLine::Edit:
        return 0;
    default:
        break;
    }
    const TBatchAction* batch = BatchAction(cmd.Do);
    if (!batch || !batch->Run)
        return 0;
    if (QCoreApplication::instance())
        return batch->Run(cmd);
    // Pictures need fonts and painting, so a GUI application, offscreen. It
    // gets the program name only: the arguments are read already, and a
    // -platform among them must not put the run back on a display.
    int argc = 1;
    char name[] = "velquor";
    char* argv[] = {program ? const_cast<char*>(program) : name, nullptr};
    PrepareBatch();
    QGuiApplication app(argc, argv);
    return batch->Run(cmd);
}
