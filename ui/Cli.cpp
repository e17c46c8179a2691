/*
 * Turns the program's arguments into a TCommandLine and carries out the modes that need no window.
 * ParseCommandLine sets the mode in Do and checks which options fit it. IsBatch is true for every
 * mode but Edit, and RunBatch runs those, printing to stdout or stderr and returning the exit
 * code: 0 on success, 1 when --check finds problems, 2 for bad arguments or unreadable files. For
 * Edit, OpenFromCommandLine opens the one named file in the window and holds back its Ok-only
 * messages until the window is on screen. PrepareBatch sets up the Qt platform and message output
 * for the windowless modes.
 */
#include "Cli.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "CardExport.h"
#include "Codec.h"
#include "FormatIO.h"
#include "Main.h"
#include "Prompts.h"
#include "model/Formfile.h"
#include "model/Problems.h"

#ifndef VELQUOR_VERSION
// Fallback for a build that defines no version, so --version still prints a line.
#define VELQUOR_VERSION "0.0.0"
#endif

namespace {

void Err(const QString& line)
{
    // Error lines carry the program prefix and are written as UTF-8 whatever the locale.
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
    // On failure LoadFormatFile fills why, which is printed after the path, so callers only test
    // for null.
    if (!LoadFormatFile(path, *file, why)) {
        Err(QStringLiteral("%1: %2").arg(path, why));
        return nullptr;
    }
    return file;
}

int Check(const QStringList& files)
{
    bool problems = false, unreadable = false;
    // Each file is checked on its own: an unreadable one is reported and skipped, and the rest are
    // still checked.
    for (const QString& path : files) {
        const auto file = LoadOrSay(path);
        if (!file) {
            unreadable = true;
            continue;
        }
        for (const GProblem& p : FindProblems(*file)) {
            QString text = QString::fromStdString(p.Text);
            // Notes are printed with a prefix but do not by themselves make the exit code 1.
            if (p.Severity == GSeverity::Note)
                text = QStringLiteral("注意：") + text;
            else
                problems = true;
            // Problems of the whole file (no line of their own) name the file alone.
            Out(p.Line > 0 ? QStringLiteral("%1:%2: %3").arg(path, QString::number(p.Line), text)
                           : QStringLiteral("%1: %2").arg(path, text));
        }
    }
    // Unreadable files outrank problems, so one unreadable file and another with an error still
    // give 2.
    return unreadable ? 2 : problems ? 1 : 0;
}

bool HasSize(const GForm* card)
{
    // A card can only be drawn with a size command and positive column and row counts.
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
    // The letter must be a single byte in the legacy encoding; two letters, or a character that
    // encodes to more bytes, find nothing. A named card is returned even without a size, and
    // Render rejects it afterwards with its own message.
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
    // ParseCommandLine allows Render only with exactly one file, so value(0) is that file.
    const auto file = LoadOrSay(cmd.Files.value(0));
    if (!file)
        return 2;
    const QString& path = cmd.Files.value(0);
    GForm* card = FindCard(*file, cmd.Format);
    if (!card) {
        // The message tells apart three cases: no sized card at all, no common format, and no card
        // with the given letter.
        Err(cmd.Format.isEmpty() ? QStringLiteral("%1: 文件中没有带卡片尺寸的格式").arg(path)
                : cmd.Format == QStringLiteral("-") ? QStringLiteral("%1: 文件中没有公用格式").arg(path)
                                                    : QStringLiteral("%1: 文件中没有格式 %2").arg(path, cmd.Format));
        return 2;
    }
    // Reached only with an explicit --format, since FindCard without one returns sized cards only.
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
        "用法：velquor [文件] | --check 文件... | --render 文件 [--format A] --out 图片\n"
        "  velquor [文件]                              打开编辑器（可同时打开一个格式文件）\n"
        "  velquor --check 文件...                     检查格式文件，每个问题一行：文件:行: 说明\n"
        "  velquor --render 文件 --format A --out 图片  把格式 A 的卡片画成 PNG、SVG 或 PDF\n"
        "  velquor --help | --version\n"
        "--check 有问题时退出码为 1，没有问题为 0，命令行有误或文件无法读取为 2。\n"
        "--format - 画公用格式；省略 --format 时画第一个格式，没有时画公用格式。\n"
        "没有显示器时，--check 和 --render 在 offscreen 平台上运行。");
}

TCommandLine ParseCommandLine(const QStringList& args)
{
    TCommandLine cmd;
    // Sets the error mode and returns a copy of cmd for the caller to return at once.
    auto bad = [&](const QString& why) {
        cmd.Do = TCommandLine::Bad;
        cmd.Error = why;
        return cmd;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument as the option's value and moves i past it, so "--format -" reads
        // "-" as the letter rather than as an option.
        auto value = [&](QString* into) {
            if (i + 1 >= args.size())
                return false;
            *into = args[++i];
            return true;
        };
        // Help and version win at once, even over later arguments that would be rejected.
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            cmd.Do = TCommandLine::Help;
            return cmd;
        } else if (a == QStringLiteral("--version")) {
            cmd.Do = TCommandLine::Version;
            return cmd;
        } else if (a == QStringLiteral("--check") || a == QStringLiteral("--render")) {
            const auto action = a == QStringLiteral("--check") ? TCommandLine::Check : TCommandLine::Render;
            // Repeating the same mode is allowed; naming the other one is an error.
            if (cmd.Do != TCommandLine::Edit && cmd.Do != action)
                return bad(QStringLiteral("--check 和 --render 不能同时使用"));
            cmd.Do = action;
        } else if (a == QStringLiteral("--format")) {
            if (!value(&cmd.Format))
                return bad(QStringLiteral("--format 后面缺少格式字母"));
        } else if (a == QStringLiteral("--out")) {
            if (!value(&cmd.Out))
                return bad(QStringLiteral("--out 后面缺少图片文件名"));
        } else if (a == QStringLiteral("--")) {
            // Everything after -- is a file name, even when it begins with '-'.
            cmd.Files += args.mid(i + 1);
            break;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return bad(QStringLiteral("未知的选项：%1（见 --help）").arg(a));
        } else {
            cmd.Files << a;
        }
    }
    // Mode checks run after all arguments are read, so options may come in any order; a repeated
    // --format or --out keeps its last value.
    switch (cmd.Do) {
    case TCommandLine::Check:
        if (cmd.Files.isEmpty())
            return bad(QStringLiteral("--check 需要至少一个格式文件"));
        if (!cmd.Format.isEmpty() || !cmd.Out.isEmpty())
            return bad(QStringLiteral("--format 和 --out 只与 --render 一起使用"));
        break;
    case TCommandLine::Render:
        if (cmd.Files.size() != 1)
            return bad(QStringLiteral("--render 需要一个格式文件"));
        if (cmd.Out.isEmpty())
            return bad(QStringLiteral("--render 需要 --out 图片文件名"));
        // An output name whose picture kind cannot be told from it is rejected before any file is
        // read.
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
    // argv[0], the program name, is skipped.
    QStringList args;
    // File names are bytes: decoded as the file system encodes them, so that
    // opening gives back the same bytes.
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    return args;
}

void PrepareBatch()
{
    // With neither an X11 nor a Wayland display, the batch modes use the offscreen platform; the
    // variable only takes effect if set before the application object is created.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Scripts read stderr: it carries our own lines only, not Qt's notes
    // about the session it runs in. Qt's critical and fatal errors still show.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        // Unlike Err, these lines are encoded with the local 8-bit encoding.
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "velquor: %s\n", text.toLocal8Bit().constData());
    });
}

namespace {
// Holds back the messages opening shows (a file that cannot be opened, lines
// that were not read) while the window is not yet on screen; everything else
// goes on to the prompts in use.
class THeldMessages : public TPrompts {
public:
    // One held message, replayed later with an Ok button.
    struct Held {
        QMessageBox::Icon Icon;
        QString Text;
    };
    explicit THeldMessages(TPrompts& next) : next_(next) {}
    QList<Held> Messages;
    QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon, const QString& text,
        QMessageBox::StandardButtons buttons) override
    {
        // Only plain Ok messages are held, and a held one reports Ok at once. A message offering
        // other buttons goes straight on, since its caller needs the user's answer now.
        if (buttons != QMessageBox::Ok)
            return next_.Message(parent, icon, text, buttons);
        Messages.push_back({icon, text});
        return QMessageBox::Ok;
    }
    // File pickers and dialogs pass through unchanged.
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

void OpenFromCommandLine(TFmMain& window, const TCommandLine& cmd)
{
    if (cmd.Do != TCommandLine::Edit || cmd.Files.isEmpty())
        return;
    // The path is made absolute before the window opens it.
    const QString path = QFileInfo(cmd.Files.first()).absoluteFilePath();
    TPrompts& shown = Prompts();
    THeldMessages held(shown);
    // While OpenPath runs, its Ok messages collect in held.Messages instead of showing over a
    // window not yet on screen.
    SetPrompts(&held);
    window.OpenPath(path);
    // The previous prompts are restored before held, a local, goes out of scope. Each held message
    // is then copied into its lambda because held is destroyed on return; with the window as the
    // timer's context, a message is discarded if the window goes first.
    SetPrompts(&shown);
    // Told once the event loop has put the window on screen beneath them.
    for (const THeldMessages::Held& m : held.Messages)
        QTimer::singleShot(0, &window,
            [&window, m] { Prompts().Message(&window, m.Icon, m.Text, QMessageBox::Ok); });
}

bool IsBatch(const TCommandLine& cmd)
{
    // Everything but Edit runs without the window, including Help, Version and Bad.
    return cmd.Do != TCommandLine::Edit;
}

int RunBatch(const TCommandLine& cmd)
{
    switch (cmd.Do) {
    case TCommandLine::Help:
        Out(UsageText());
        return 0;
    case TCommandLine::Version:
        Out(QStringLiteral("velquor " VELQUOR_VERSION));
        return 0;
    case TCommandLine::Check:
        return Check(cmd.Files);
    case TCommandLine::Render:
        return Render(cmd);
    // A parse error is printed only here, with exit code 2.
    case TCommandLine::Bad:
        Err(cmd.Error);
        return 2;
    // Edit is not a batch mode and does nothing here.
    default:
        return 0;
    }
}
