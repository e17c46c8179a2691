// Start-up speed of the editor, side by side with a bare Qt main window, on
// the offscreen platform. Each run is a fresh process that quits after its
// first paint: the editor opens the maximal format file through its open flow
// first, the bare window shows nothing. Prints the median times and the ratio
// (goal: at most 1.5).
#include <QAbstractScrollArea>
#include <QApplication>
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

// Quits the application at the first paint of the watched widget.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Quit right after the first paint; tearing down is not part of starting.
        if (e->type() == QEvent::Paint)
            QTimer::singleShot(0, [] {
                std::fflush(nullptr);
                std::_Exit(0);
            });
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
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        p.start(QCoreApplication::applicationFilePath(), args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "run failed: %s\n", qPrintable(args.join(' ')));
            std::exit(1);
        }
        return t.nsecsElapsed() / 1e6;
    };
    std::vector<double> bare, editor;
    timeOf({QStringLiteral("--bare")}); // warm the caches once
    for (int i = 0; i < runs; ++i) {
        bare.push_back(timeOf({QStringLiteral("--bare")}));
        editor.push_back(timeOf({QStringLiteral("--editor"), file}));
    }
    const double b = Median(bare), e = Median(editor);
    std::printf("bare QMainWindow to first paint: %.1f ms (median of %d)\n", b, runs);
    std::printf("editor with the maximal file to first paint: %.1f ms (median of %d)\n", e, runs);
    std::printf("ratio editor / bare window: %.2f (goal <= 1.5)\n", e / b);
    return 0;
}
