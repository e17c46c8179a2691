// Start-up speed of the editor, side by side with a bare Qt main window and
// with a minimal Qt text editor, on the offscreen platform. Each run is a
// fresh process that quits after its first paint: the editor opens the
// maximal format file through its open flow first; the text editor (a main
// window with a five-action text toolbar, a status-bar message and a plain
// text box) shows the same file decoded from GBK; the bare window shows
// nothing. Prints the median times and the ratios (goals: at most 1.5 against
// the bare window, at most 1.0 against the text editor).
#include <QAbstractScrollArea>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStringDecoder>
#include <QToolBar>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "CardView.h"
#include "Main.h"
#include "QtBench.h"
#include "Prompts.h"

namespace {

// Ends the process as soon as the watched widget has painted for the first
// time: what a program does after its first paint (or in tearing down) is not
// part of starting.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            o->removeEventFilter(this);
            QApplication::sendEvent(o, e);
            std::fflush(nullptr);
            std::_Exit(0);
        }
        return QObject::eventFilter(o, e);
    }
};

class AnswerOpen : public TPrompts {
public:
    QString Path;
    QString OpenFileName(QWidget*, const QString&) override { return Path; }
};

int RunBare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    FirstPaint watch;
    w.installEventFilter(&watch);
    w.resize(955, 556);
    w.show();
    return app.exec();
}

int RunTextEditor(int argc, char** argv, const QString& path)
{
    QApplication app(argc, argv);
    QMainWindow w;
    QToolBar* bar = w.addToolBar(QStringLiteral("File"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const char* caption : {"新建", "打开", "保存", "另存为", "退出"})
        bar->addAction(QString::fromUtf8(caption));
    auto* text = new QPlainTextEdit(&w);
    w.setCentralWidget(text);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    QStringDecoder gbk("GBK");
    text->setPlainText(gbk.isValid() ? QString(gbk(f.readAll())) : QString::fromLatin1(f.readAll()));
    w.statusBar()->showMessage(QStringLiteral("就绪"));
    FirstPaint watch;
    text->viewport()->installEventFilter(&watch);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        w.setGeometry(screen->availableGeometry());
    w.show();
    return app.exec();
}

int RunEditor(int argc, char** argv, const QString& path)
{
    QApplication app(argc, argv);
    AnswerOpen answer;
    answer.Path = path;
    SetPrompts(&answer);
    TFmMain w;
    w.BtnOpenClick();
    FirstPaint watch;
    if (TCardView* v = w.CurrentView())
        v->viewport()->installEventFilter(&watch);
    else
        w.installEventFilter(&watch);
    w.show();
    const int rc = app.exec();
    SetPrompts(nullptr);
    return w.FormatFile() ? rc : 2;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--bare")
        return RunBare(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "--text")
        return RunTextEditor(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc >= 3 && QByteArray(argv[1]) == "--editor")
        return RunEditor(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const int runs = argc >= 2 ? std::max(3, atoi(argv[1])) : 15;
    QTemporaryDir dir;
    const QString file = WriteMaximalFile(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto timeOf = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(QCoreApplication::applicationFilePath(), args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "run failed: %s\n", qPrintable(args.join(' ')));
            std::exit(1);
        }
        return t.nsecsElapsed() / 1e6;
    };
    std::vector<double> bare, text, editor;
    // Warm the caches once.
    timeOf({QStringLiteral("--bare")});
    timeOf({QStringLiteral("--text"), file});
    timeOf({QStringLiteral("--editor"), file});
    for (int i = 0; i < runs; ++i) {
        bare.push_back(timeOf({QStringLiteral("--bare")}));
        text.push_back(timeOf({QStringLiteral("--text"), file}));
        editor.push_back(timeOf({QStringLiteral("--editor"), file}));
    }
    const double b = Median(bare), t = Median(text), e = Median(editor);
    std::printf("bare QMainWindow to first paint: %.1f ms (median of %d)\n", b, runs);
    std::printf("minimal text editor with the maximal file to first paint: %.1f ms (median of %d)\n", t, runs);
    std::printf("editor with the maximal file to first paint: %.1f ms (median of %d)\n", e, runs);
    std::printf("ratio editor / bare window: %.2f (goal <= 1.5)\n", e / b);
    std::printf("ratio editor / minimal text editor: %.2f (goal <= 1.0)\n", e / t);
    return 0;
}
