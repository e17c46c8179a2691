// SPDX-License-Identifier: GPL-3.0-or-later
// Dragging a data block on the largest cards, from the mouse event to the
// painted pixels, side by side in one run:
//  - one drag step as the user makes it: a mouse move handed to the window
//    as the window system hands it over, through the window's mouse handling
//    (the position in the status bar, the select tool, the document's move and
//    its history step) and the event loop run to idle, which paints what
//    changed and sends it to the screen;
//  - against repainting only the cells that step changed (the block's old and
//    new place), through the same event loop (goal: at most 1.5x);
//  - the same step from the document's move on (no mouse event, no status
//    bar) is shown beside it, to tell where the time goes.
// For the maximal and the dense file, at 100 % and 25 % zoom. On the offscreen
// platform; when DISPLAY names a display, the program runs itself once more
// on it (xcb), where the pixels go to a real X server.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CardView.h"
#include "Document.h"
#include "Main.h"
#include "QtBench.h"

namespace {

QRect ToQRect(const GRect& r) { return QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)); }

struct Editor {
    QTemporaryDir dir;
    TFmMain window;
    TCardView* view = nullptr;
    GForm* card = nullptr;
    GCommandF* block = nullptr;
    explicit Editor(const std::function<QString(const QTemporaryDir&)>& write)
    {
        window.OpenPath(write(dir));
        ShowExposed(&window);
        window.RzPageControl->setCurrentIndex(window.RzPageControl->count() - 1); // format Z
        view = window.CurrentView();
        card = view->Card();
        // A block in the top rows; the view is scrolled to it.
        block = card->Blocks.back().get();
        RunToIdle();
    }
    void Zoom(double zoom)
    {
        view->SetZoom(zoom);
        view->EnsureVisible(card->ColumnOf(block->Y), card->RowOf(block->X));
        RunToIdle();
    }
    // The cell lies whole in the viewport, clear of the header row and column.
    bool Shown(int x, int y) const
    {
        QRect body = view->viewport()->rect();
        const QRect corner = view->CellRect(0, 0);
        body.setTopLeft(QPoint(corner.right() + 2, corner.bottom() + 2));
        return body.contains(view->CellRect(card->ColumnOf(y), card->RowOf(x)));
    }
    // A card position in the window's coordinates.
    QPoint At(int x, int y) const
    {
        return view->viewport()->mapTo(&window, view->CellRect(card->ColumnOf(y), card->RowOf(x)).center());
    }
};

// The block is clicked (selected) and pressed on; each step moves the mouse
// one row along X, back and forth.
void MouseStep(benchmark::State& state, Editor& e, double zoom)
{
    e.Zoom(zoom);
    const int x0 = e.block->X;
    // A cell of the block that the viewport shows whole, and the next row
    // (up or down) too.
    int y = e.block->Y, dx = 1;
    for (int option = e.block->Y; option > e.block->Y - 4; --option)
        for (int d : {1, -1})
            if (e.Shown(x0, option) && e.Shown(x0 + d, option)) {
                y = option;
                dx = d;
            }
    SystemMouse(&e.window, QEvent::MouseButtonPress, e.At(x0, y), Qt::LeftButton, Qt::LeftButton);
    SystemMouse(&e.window, QEvent::MouseButtonRelease, e.At(x0, y), Qt::LeftButton, Qt::NoButton);
    SystemMouse(&e.window, QEvent::MouseButtonPress, e.At(x0, y), Qt::LeftButton, Qt::LeftButton);
    RunToIdle();
    if (!e.block->IsSelected())
        state.SkipWithError("the click did not select the block");
    int x = x0;
    for (auto _ : state) {
        x = x == x0 ? x0 + dx : x0;
        SystemMouse(&e.window, QEvent::MouseMove, e.At(x, y), Qt::NoButton, Qt::LeftButton);
        RunToIdle();
    }
    SystemMouse(&e.window, QEvent::MouseButtonRelease, e.At(x, y), Qt::LeftButton, Qt::NoButton);
    RunToIdle();
    if (e.block->X != x)
        state.SkipWithError("the drag did not move the block");
}

// From the document's move on: the history step, the changed cells' layout
// and their repaint through the event loop.
void DocumentStep(benchmark::State& state, Editor& e, double zoom)
{
    e.Zoom(zoom);
    TDocument& doc = *e.window.Doc;
    doc.BeginGroup(true);
    int dir = 1;
    for (auto _ : state) {
        if (!doc.Move(e.card, dir, 0))
            state.SkipWithError("the block did not move");
        RunToIdle();
        dir = -dir;
    }
    doc.EndGroup();
    RunToIdle();
}

// The cells a step changes: the block's place and the next one along X.
void ChangedCells(benchmark::State& state, Editor& e, double zoom)
{
    e.Zoom(zoom);
    QRect area = ToQRect(e.block->GridRect);
    area = area | area.translated(0, -1);
    for (auto _ : state) {
        e.view->UpdateCells(area);
        RunToIdle();
    }
}

struct Case {
    std::string file;
    int percent;
};

std::string Name(const char* what, const Case& c)
{
    return std::string(what) + "/" + c.file + "/" + std::to_string(c.percent);
}

// Runs this program again on the display in DISPLAY, its output passed through.
int RunOnDisplay(int argc, char** argv)
{
    QStringList args = {QStringLiteral("--on-display")};
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    std::fflush(stdout);
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(-1);
    return p.exitCode();
}

} // namespace

int main(int argc, char** argv)
{
    bool onDisplay = false;
    std::vector<char*> own;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--on-display") == 0)
            onDisplay = true;
        else
            own.push_back(argv[i]);
    }
    if (!onDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int ownArgc = static_cast<int>(own.size());
    QApplication app(ownArgc, own.data());
    std::vector<char*> args = WithRepetitions(ownArgc, own.data(), 5);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());

    const std::string platform = Platform().toStdString();
    std::printf("platform: %s\n", platform.c_str());
    std::vector<Case> cases;
    {
        Editor maximal(WriteMaximalFile);
        Editor dense(WriteDenseFile);
        for (const Case& c : std::vector<Case>{{"maximal", 100}, {"maximal", 25}, {"dense", 100}, {"dense", 25}}) {
            Editor* e = c.file == "maximal" ? &maximal : &dense;
            const double zoom = c.percent / 100.0;
            benchmark::RegisterBenchmark(Name("BM_MouseStep", c).c_str(),
                [e, zoom](benchmark::State& s) { MouseStep(s, *e, zoom); })
                ->UseRealTime();
            benchmark::RegisterBenchmark(Name("BM_ChangedCells", c).c_str(),
                [e, zoom](benchmark::State& s) { ChangedCells(s, *e, zoom); })
                ->UseRealTime();
            benchmark::RegisterBenchmark(Name("BM_DocumentStep", c).c_str(),
                [e, zoom](benchmark::State& s) { DocumentStep(s, *e, zoom); })
                ->UseRealTime();
            cases.push_back(c);
        }
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        for (const Case& c : cases) {
            const std::string step = Name("BM_MouseStep", c), cells = Name("BM_ChangedCells", c);
            const std::string doc = Name("BM_DocumentStep", c);
            if (reporter.Has(step) && reporter.Has(cells))
                std::printf("ratio drag step, mouse event to painted / changed cells repainted (%s, %s, %d %%):"
                            " %.2f (goal <= 1.5)\n",
                    platform.c_str(), c.file.c_str(), c.percent, reporter.Ratio(step, cells));
            if (reporter.Has(doc) && reporter.Has(cells))
                std::printf("ratio drag step from the document's move on / changed cells repainted (%s, %s, %d %%):"
                            " %.2f\n",
                    platform.c_str(), c.file.c_str(), c.percent, reporter.Ratio(doc, cells));
        }
    }
    benchmark::Shutdown();
    if (!onDisplay && !qEnvironmentVariableIsEmpty("DISPLAY"))
        return RunOnDisplay(argc, argv);
    return 0;
}
