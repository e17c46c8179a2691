// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Dragging a data block on the largest cards, from the mouse event to the
// painted pixels, side by side in one run:
//  - one drag step as the user makes it: a mouse move handed to the window
//    as the window system hands it over, through the window's mouse handling
//    (the position in the status bar, the select tool, the document's move and
//    its history step) and the event loop run to idle, which paints what
//    changed and sends it to the screen;
//  - against repainting only the cells that step changed, through the same
//    event loop (goal: at most 1.5x). The changed cells are found on the
//    card itself: the block is moved one row in the model and back, and the
//    cells whose content (kind, glyph, selection) differs are the ones a
//    step has to repaint; for a block of options along X that is the row it
//    left and the row it took, not its whole old and new place;
//  - the same step from the document's move on (no mouse event, no status
//    bar) is shown beside it, to tell where the time goes.
// For the maximal and the dense file, at 100 % and 25 % zoom, in rounds. On
// the offscreen platform; when DISPLAY names a display, the program runs
// itself once more on it (xcb), where the pixels go to a real X server.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/card/CardView.h"
#include "Child.h"
#include "ui/document/Document.h"
#include "ui/frame/MainWindow.h"
#include "QtBench.h"

namespace {

struct Editor {
    QTemporaryDir dir;
    TMainWindow window;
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
    // The block alone selected, as while it is dragged.
    void SelectBlock()
    {
        if (!block->IsSelected()) {
            card->UnselectAll();
            card->SelectObject(block);
            view->Refresh();
        }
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
    e.SelectBlock();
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

// The cells whose content a step of the selected block one row along X
// changes: the card around the block is compared before and after the block
// is moved in the model, which is then moved back.
std::vector<QPoint> StepChanges(Editor& e)
{
    GForm& card = *e.card;
    e.SelectBlock();
    const GRect g = e.block->GetGridRect();
    const int c0 = std::max(1, g.Left - 1), c1 = std::min(card.Width(), g.Right + 1);
    const int r0 = std::max(1, g.Top - 1), r1 = std::min(card.Length(), g.Bottom + 1);
    auto snapshot = [&] {
        std::vector<CardCell> cells;
        for (int c = c0; c <= c1; ++c)
            for (int r = r0; r <= r1; ++r)
                cells.push_back(card.CellAt(c, r));
        return cells;
    };
    const std::vector<CardCell> before = snapshot();
    int dx = 1;
    if (!card.MoveSelected(dx, 0) && !card.MoveSelected(dx = -1, 0))
        return {};
    const std::vector<CardCell> after = snapshot();
    card.MoveSelected(-dx, 0);
    std::vector<QPoint> changed;
    std::size_t i = 0;
    for (int c = c0; c <= c1; ++c)
        for (int r = r0; r <= r1; ++r, ++i) {
            const CardCell& a = before[i];
            const CardCell& b = after[i];
            if (a.Kind != b.Kind || a.Glyph != b.Glyph || a.Marked != b.Marked)
                changed.emplace_back(c, r);
        }
    return changed;
}

// How many cells a step changes, and how many the block covers, per file.
std::map<std::string, std::pair<std::size_t, int>> g_changed;

// The cells a step changes, repainted alone.
void ChangedCells(benchmark::State& state, Editor& e, double zoom, const std::string& file)
{
    e.Zoom(zoom);
    const std::vector<QPoint> cells = StepChanges(e);
    if (cells.empty())
        state.SkipWithError("a step of the block changes no cell");
    const GRect g = e.block->GetGridRect();
    g_changed[file] = {cells.size(), (g.Right - g.Left + 1) * (g.Bottom - g.Top + 1)};
    for (auto _ : state) {
        for (const QPoint& cell : cells)
            e.view->UpdateCells(QRect(cell, cell));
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
    std::vector<std::string> args = {"/proc/self/exe", "--on-display"};
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    std::fflush(stdout);
    return RunChild(args, {"QT_QPA_PLATFORM=xcb"}, false).Ok ? 0 : 1;
}

struct Kept {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<Editor> maximal, dense;
    Kept(int& argc, char** argv, bool onDisplay) : app(BenchApplication(argc, argv, onDisplay)) {}
};

const std::vector<Case> kCases = {{"maximal", 100}, {"maximal", 25}, {"dense", 100}, {"dense", 25}};

bool OnDisplay(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--on-display") == 0)
            return true;
    return false;
}

std::shared_ptr<void> Prepare(int& argc, char** argv)
{
    auto kept = std::make_shared<Kept>(argc, argv, OnDisplay(argc, argv));
    std::printf("platform: %s\n", qPrintable(Platform()));
    kept->maximal = std::make_unique<Editor>(WriteMaximalFile);
    kept->dense = std::make_unique<Editor>(WriteDenseFile);
    for (const Case& c : kCases) {
        Editor* e = c.file == "maximal" ? kept->maximal.get() : kept->dense.get();
        const double zoom = c.percent / 100.0;
        const std::string file = c.file;
        benchmark::RegisterBenchmark(Name("BM_MouseStep", c).c_str(),
            [e, zoom](benchmark::State& s) { MouseStep(s, *e, zoom); })
            ->UseRealTime();
        benchmark::RegisterBenchmark(Name("BM_ChangedCells", c).c_str(),
            [e, zoom, file](benchmark::State& s) { ChangedCells(s, *e, zoom, file); })
            ->UseRealTime();
        benchmark::RegisterBenchmark(Name("BM_DocumentStep", c).c_str(),
            [e, zoom](benchmark::State& s) { DocumentStep(s, *e, zoom); })
            ->UseRealTime();
    }
    return kept;
}

void Report(const RatioReporter& reporter)
{
    const std::string platform = Platform().toStdString();
    for (const auto& [file, counts] : g_changed)
        std::printf("cells a step changes (%s): %zu, of the %d the block covers\n", file.c_str(), counts.first,
            counts.second);
    for (const Case& c : kCases) {
        const std::string step = Name("BM_MouseStep", c), cells = Name("BM_ChangedCells", c);
        const std::string doc = Name("BM_DocumentStep", c);
        const std::string where = " (" + platform + ", " + c.file + ", " + std::to_string(c.percent) + " %)";
        reporter.PrintRatio("drag step, mouse event to painted / changed cells repainted" + where, step, cells, "1.5");
        reporter.PrintRatio("drag step from the document's move on / changed cells repainted" + where, doc, cells);
    }
}

} // namespace

TBenchProgram ThisBenchProgram()
{
    TBenchProgram p;
    p.Prepare = Prepare;
    p.Report = Report;
    // Offscreen first; then, when DISPLAY names a display, the same program
    // once more on it.
    p.Finally = [](int argc, char** argv) {
        if (!OnDisplay(argc, argv) && !qEnvironmentVariableIsEmpty("DISPLAY"))
            return RunOnDisplay(argc, argv);
        return 0;
    };
    return p;
}
