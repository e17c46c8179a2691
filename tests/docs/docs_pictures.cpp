// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the README's window pictures from the editor itself, on the
// offscreen platform, so that they show the window as it is today:
//   docs_pictures OUTDIR EXAMPLES [NAME...]
// NAME is a picture's name without ".png" (all of them when none is given).
// Each scene opens the example files the way 打开 does, works the window
// with the events a user's mouse and keys would send, and grabs it together
// with whatever dialog, message box or tooltip is open over it. Settings go
// to a scratch folder, so the window comes up as on a first run.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <map>

#include "CardEvents.h"
#include "Harness.h"
#include "ui/card/CardView.h"
#include "ui/frame/MainWindow.h"
#include "ui/frame/Startup.h"
#include "ui/panels/TrialPanel.h"
#include "batch/Results.h"
#include "model/Form.h"
#include "model/Formfile.h"
#include "scan/Sheet.h"
#include "ui/review/ReviewWindow.h"
#include "ui/review/SheetList.h"
#include "ui/review/SheetView.h"

#include <QTableView>

namespace {

QString g_out, g_examples;
TScratch* g_scratch = nullptr;
QString g_scene; // each scene's files in a folder of its own: no side file of one is seen by another

QString ScenePath(const QString& name)
{
    const QString folder = g_scratch->filePath(QStringLiteral("scenes/") + g_scene);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Runs the event loop for `ms`: layouts, timers, the checks against a
// backdrop and the reading of scans all finish in it.
void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// The window with every other window shown over it (a dialog, a message
// box, a tooltip) painted where it stands.
QImage Composite(QWidget* window)
{
    QPixmap base = window->grab();
    QPainter p(&base);
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != window && top->isVisible())
            p.drawPixmap(top->mapToGlobal(QPoint(0, 0)) - origin, top->grab());
    p.end();
    return base.toImage();
}

bool Save(const QImage& image, const QString& name)
{
    const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
    QSaveFile file(path);
    if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        std::fprintf(stderr, "docs_pictures: %s not written: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A copy of an example in the scratch folder (the backdrop's side file is
// written beside it), with `from` replaced by `to` when given.
QString CopyExample(const QString& name, const QByteArray& from = {}, const QByteArray& to = {})
{
    QFile in(g_examples + QLatin1Char('/') + name);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = in.readAll();
    if (!from.isEmpty())
        bytes.replace(from, to);
    return WriteFile(ScenePath(QFileInfo(name).fileName()), bytes);
}

// The centre of the cell at card position (x, y) of the card in front.
QPoint At(TMainWindow& w, int x, int y)
{
    TCardView* v = w.CurrentView();
    GForm* c = v->Card();
    return v->CellRect(c->ColumnOf(y), c->RowOf(x)).center();
}

void Click(TMainWindow& w, int x, int y)
{
    QWidget* vp = w.CurrentView()->viewport();
    Mouse(vp, QEvent::MouseButtonPress, At(w, x, y), Qt::LeftButton, Qt::LeftButton);
    Mouse(vp, QEvent::MouseButtonRelease, At(w, x, y), Qt::LeftButton, Qt::NoButton);
}

// The pointer resting on a cell: the status bar's position and, after a
// moment, the cell's tooltip.
void Hover(TMainWindow& w, int x, int y)
{
    QWidget* vp = w.CurrentView()->viewport();
    const QPoint at = At(w, x, y);
    Mouse(vp, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    QHelpEvent help(QEvent::ToolTip, at, vp->mapToGlobal(at));
    QCoreApplication::sendEvent(vp, &help);
}

// Grabs the window once the modal dialog that `start` opens is up, then
// closes the dialog as Escape would.
QImage GrabModal(TMainWindow& w, const std::function<void()>& start, QRect* dialogArea = nullptr)
{
    QImage shot;
    QTimer::singleShot(0, [&] {
        Settle(600);
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        shot = Composite(&w);
        if (dialogArea)
            *dialogArea = QRect(modal->mapToGlobal(QPoint(0, 0)) - w.mapToGlobal(QPoint(0, 0)), modal->size());
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    start();
    return shot;
}

// `count` presses of Down on `w`, as the keyboard sends them.
void PressDown(QWidget* w, int count)
{
    for (int i = 0; i < count; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &release);
    }
}

// ---- the scenes ---------------------------------------------------------------------

// The window with examples/sample.fom open, format A in front.
bool Screenshot()
{
    TMainWindow w;
    w.resize(1280, 800);
    w.show();
    if (!w.OpenPath(CopyExample(QStringLiteral("sample.fom"))))
        return false;
    w.RzPageControlPageChange(1);
    Settle(300);
    return Save(Composite(&w), QStringLiteral("screenshot"));
}

// Qt's open dialog over the window, in a teacher's folder of format files.
bool OpenDialog()
{
    // The teacher's home, as the dialog's side list shows it.
    const QString home = g_scratch->filePath(QStringLiteral("teacher"));
    const QString folder = home + QStringLiteral("/试卷");
    QDir().mkpath(folder);
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    const QDateTime when(QDate(2026, 12, 13), QTime(9, 30));
    for (const char* name : {"期中考试.fom", "随堂测验.fom", "新建格式.fom"}) {
        const QString source = QString::fromUtf8(name) == QStringLiteral("随堂测验.fom") ? QStringLiteral("quiz.fom")
                                                                                         : QStringLiteral("sample.fom");
        QFile::copy(g_examples + QLatin1Char('/') + source, folder + QLatin1Char('/') + QString::fromUtf8(name));
        QFile f(folder + QLatin1Char('/') + QString::fromUtf8(name));
        if (f.open(QIODevice::ReadWrite))
            f.setFileTime(when, QFileDevice::FileModificationTime);
    }
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder);
    TMainWindow w;
    w.resize(1280, 800);
    w.show();
    Settle(200);
    const QImage shot = GrabModal(w, [&] { w.BtnOpen->trigger(); });
    QDir::setCurrent(before);
    qputenv("HOME", realHome);
    return Save(shot, QStringLiteral("open-dialog"));
}

// The question before an edited file goes: the window around it, cropped.
bool UnsavedQuestion()
{
    TMainWindow w;
    w.resize(1280, 800);
    w.show();
    if (!w.OpenPath(CopyExample(QStringLiteral("sample.fom"))))
        return false;
    w.RzPageControlPageChange(1);
    Settle(200);
    Click(w, 40, 20);
    w.BtnDelete->trigger();
    Settle(200);
    QRect box;
    const QImage shot = GrabModal(w, [&] { w.BtnNew->trigger(); }, &box);
    // The question is answered 取消 (Escape): the edit stays, the window is
    // let go without closing, so nothing is asked again.
    const QImage cropped = shot.copy(box.adjusted(-40, -30, 40, 30));
    return Save(cropped, QStringLiteral("unsaved-question"));
}

// A format built in the editor: a block placed and selected.
bool Building()
{
    const QByteArray bytes = "\"B/\"\r\n\"T A 052 23/\"\r\n\"L 052 23 46/\"\r\n\"M 050 05 20/\"\r\n"
                             "\"D 01 ABCD/\"\r\n\"D 02 0123456789/\"\r\n\"F 032 16 L S 01 05 D/\"\r\n";
    const QString path = WriteFile(ScenePath(QStringLiteral("新建格式.fom")), bytes);
    if (path.isEmpty())
        return false;
    TMainWindow w;
    w.resize(1280, 800);
    w.show();
    if (!w.OpenPath(path))
        return false;
    Settle(200);
    Click(w, 31, 15);
    Settle(200);
    return Save(Composite(&w), QStringLiteral("building"));
}

// 试读 with a few bubbles filled by hand.
bool Trial()
{
    TMainWindow w;
    w.resize(1280, 800);
    w.show();
    if (!w.OpenPath(CopyExample(QStringLiteral("sample.fom"))))
        return false;
    w.RzPageControlPageChange(1);
    Settle(200);
    w.BtnTrial->trigger();
    Settle(200);
    // Block 1 (single choice), block 2 (multiple choice) and block 3 (8421).
    const int marks[][2] = {{41, 20}, {43, 19}, {40, 18}, {42, 17}, {40, 16}, {42, 16}, {40, 8}, {42, 8}, {41, 6},
        {30, 20}, {32, 19}, {33, 18}, {30, 18}};
    for (const auto& m : marks)
        Click(w, m[0], m[1]);
    Settle(300);
    return Save(Composite(&w), QStringLiteral("trial"));
}

// Format A over its scanned blank card, with its first block one row off the
// print: 问题 names it and the card outlines it.
bool Backdrop()
{
    CopyExample(QStringLiteral("scans/blank-a.jpg"));
    const QString path = CopyExample(QStringLiteral("sample.fom"), "\"F 040 20 R S 01 10 D/\"", "\"F 039 20 R S 01 10 D/\"");
    TMainWindow w;
    w.resize(1400, 900);
    w.show();
    if (!w.OpenPath(path))
        return false;
    w.RzPageControlPageChange(1);
    Settle(200);
    if (!w.SetBackdropPath(ScenePath(QStringLiteral("blank-a.jpg"))))
        return false;
    Settle(1500);
    w.ZoomBy(w.CurrentView(), 2, At(w, 40, 20));
    Settle(1500);
    Mouse(w.CurrentView()->viewport(), QEvent::MouseMove, At(w, 35, 8), Qt::NoButton, Qt::NoButton);
    Settle(300);
    return Save(Composite(&w), QStringLiteral("backdrop"));
}

// 试读 from scans: the three example sheets read, the last one (a question in
// doubt) behind the grid, the pointer on the cell too close to call.
bool TrialScan()
{
    TMainWindow w;
    w.resize(1400, 1000);
    w.show();
    if (!w.OpenPath(CopyExample(QStringLiteral("sample.fom"))))
        return false;
    w.RzPageControlPageChange(1);
    Settle(200);
    w.BtnTrial->trigger();
    Settle(200);
    if (!w.TrialPanel)
        return false;
    QStringList sheets;
    for (const char* name : {"sheet-001.jpg", "sheet-002.jpg", "sheet-003.jpg"})
        sheets << g_examples + QStringLiteral("/scans/") + QString::fromLatin1(name);
    w.TrialPanel->ReadScans(sheets);
    Settle(4000);
    w.TrialPanel->ShowScan(2);
    Settle(500);
    Hover(w, 40, 20);
    Settle(500);
    return Save(Composite(&w), QStringLiteral("trial-scan"));
}

// 批次审阅 on the example scans: the database made as the batch makes it,
// the window on the doubtful sheet with a question in focus and a cell's
// level on hover.
bool Review()
{
    const QString fom = CopyExample(QStringLiteral("sample.fom"));
    GFormFile file;
    QString why;
    {
        QFile f(fom);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        file.LoadBytes(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    const QString dbPath = DefaultDatabasePath(fom);
    std::string reason;
    auto db = GResultsDb::Open(QFile::encodeName(dbPath).toStdString(), &reason);
    if (!db)
        return false;
    for (const char* name : {"sheet-001.jpg", "sheet-002.jpg", "sheet-003.jpg", "quiz-001.jpg"}) {
        const QString path = CopyExample(QStringLiteral("scans/") + QString::fromLatin1(name));
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        const GSheetReading r = ReadSheetFile(QFile::encodeName(path).toStdString(), file);
        GSheetResult out;
        out.Path = QFile::encodeName(path).toStdString();
        out.Hash = Sha256Hex(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        out.Status = StatusWord(r.Status);
        out.Code = r.Codes();
        out.Detail = r.Detail();
        out.Letter = r.Letter;
        for (std::size_t i = 0; i < file.Cards().size(); ++i)
            if (file.Cards()[i] == r.Card)
                out.FormatIndex = static_cast<int>(i);
        out.Record = r.Reading.Record;
        for (const GCellLevel& c : r.Cells)
            out.Cells.push_back({c.Column, c.Row, c.Level, c.Marked, c.Doubtful});
        if (!db->StoreReading(out, &reason))
            return false;
    }
    {
        QFile f(fom);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        if (!db->SetFormat(QFile::encodeName(fom).toStdString(),
                Sha256Hex(bytes.constData(), static_cast<std::size_t>(bytes.size())), &reason))
            return false;
    }
    db.reset();
    TBatchRequest request;
    request.Database = dbPath;
    std::unique_ptr<TReviewWindow> w(TReviewWindow::Open(request, &why));
    if (!w)
        return false;
    w->resize(1300, 860);
    w->show();
    Settle(400);
    // The second sheet, one answer changed by hand and not yet saved.
    for (const GSheetSummary& s : w->Model->Sheets())
        if (QFileInfo(QFile::decodeName(QByteArray::fromStdString(s.Path))).fileName() == QStringLiteral("sheet-002.jpg"))
            w->ShowSheet(s.Id);
    w->Sheet->setFocus();
    PressDown(w->Sheet, 3);
    // Magnified around the question in focus, as a person looks at the bubbles.
    if (w->Sheet->FocusedQuestion() >= 0) {
        const auto cell = w->Sheet->Questions()[static_cast<std::size_t>(w->Sheet->FocusedQuestion())].Cells.front();
        w->Sheet->ZoomBy(2.5, w->Sheet->CellPolygon(cell.first, cell.second).boundingRect().center());
    }
    if (w->Sheet->FocusedQuestion() >= 0)
        w->ToggleCells({w->Sheet->Questions()[static_cast<std::size_t>(w->Sheet->FocusedQuestion())].Cells.back()});
    Settle(200);
    // The pointer on the first cell of the question in focus.
    const int q = w->Sheet->FocusedQuestion();
    if (q >= 0) {
        const auto cell = w->Sheet->Questions()[static_cast<std::size_t>(q)].Cells.front();
        const QPoint at = w->Sheet->CellPolygon(cell.first, cell.second).boundingRect().center().toPoint();
        Mouse(w->Sheet, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        QHelpEvent help(QEvent::ToolTip, at, w->Sheet->mapToGlobal(at));
        QCoreApplication::sendEvent(w->Sheet, &help);
    }
    Settle(500);
    return Save(Composite(w.get()), QStringLiteral("review"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: docs_pictures OUTDIR EXAMPLES [NAME...]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TScratch scratch(QStringLiteral("docs"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
    g_scratch = &scratch;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velquor"));
    QApplication::setApplicationDisplayName(QString());
    InstallQtTranslations(&app);
    g_out = QString::fromLocal8Bit(argv[1]);
    g_examples = QString::fromLocal8Bit(argv[2]);

    const std::map<QString, bool (*)()> scenes = {
        {QStringLiteral("screenshot"), Screenshot},
        {QStringLiteral("open-dialog"), OpenDialog},
        {QStringLiteral("unsaved-question"), UnsavedQuestion},
        {QStringLiteral("building"), Building},
        {QStringLiteral("trial"), Trial},
        {QStringLiteral("backdrop"), Backdrop},
        {QStringLiteral("trial-scan"), TrialScan},
        {QStringLiteral("review"), Review},
    };
    QStringList wanted;
    for (int i = 3; i < argc; ++i)
        wanted << QString::fromLocal8Bit(argv[i]);
    int failed = 0;
    for (const auto& [name, scene] : scenes) {
        if (!wanted.isEmpty() && !wanted.contains(name))
            continue;
        g_scene = name;
        if (!scene()) {
            std::fprintf(stderr, "docs_pictures: %s failed\n", qPrintable(name));
            ++failed;
        }
    }
    for (const QString& name : wanted)
        if (!scenes.count(name)) {
            std::fprintf(stderr, "docs_pictures: no picture named %s\n", qPrintable(name));
            ++failed;
        }
    return failed ? 1 : 0;
}
