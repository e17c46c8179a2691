// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar above the toolbar and the keys of every command. The menus
// hold the toolbar's own actions, so a command is enabled, checked and
// explained in one place (UpdateCommandState) wherever it shows.
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QTreeView>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include "ui/card/CardView.h"
#include "ui/frame/Guide.h"
#include "ui/frame/MainWindow.h"
#include "ui/panels/ProblemPanel.h"
#include "ui/panels/TrialPanel.h"
#include "ui/frame/Prompts.h"
#include "ui/review/OpenBatchDialog.h"

namespace {

// A menu entry: the action and its caption with the menu's mnemonic. The
// toolbar keeps showing the caption without it.
struct TItem {
    QAction* Action; // null: a separator
    const char* Caption;
};

void Fill(QMenu* menu, std::initializer_list<TItem> items)
{
    for (const TItem& item : items) {
        if (!item.Action) {
            menu->addSeparator();
            continue;
        }
        QAction* a = item.Action;
        a->setIconText(a->iconText());
        a->setText(QString::fromUtf8(item.Caption));
        menu->addAction(a);
    }
}

} // namespace

void TMainWindow::CreateMenus()
{
    SelectAll = MakeAction("SelectAll", "全选", "全选|选中当前格式中的格式标志、检测点线和数据块", "",
        &TMainWindow::SelectAllClick);
    OpenBatch = MakeAction("OpenBatch", "打开批次", "打开批次|读入一批答题卡，或打开已有的结果数据库，在审阅窗口中逐张核对", "",
        &TMainWindow::OpenBatchClick);
    Guide = MakeAction("Guide", "使用说明", "使用说明|查看本软件的使用说明", "", &TMainWindow::GuideClick);
    // 问题 shows or hides the problem list below the object list.
    ViewProblems = new QAction(QStringLiteral("问题"), this);
    ViewProblems->setObjectName(QStringLiteral("ViewProblems"));
    ViewProblems->setCheckable(true);
    ViewProblems->setChecked(true);
    ViewProblems->setToolTip(QStringLiteral("问题"));
    ViewProblems->setStatusTip(QStringLiteral("显示或隐藏问题列表"));
    connect(ViewProblems, &QAction::toggled, ProblemPanel, &QWidget::setVisible);
    NextPane = MakeAction("NextPane", "下一窗格", "下一窗格|把焦点移到下一个窗格：对象列表、卡片、问题、试读", "",
        &TMainWindow::NextPaneClick);
    PreviousPane = MakeAction("PreviousPane", "上一窗格", "上一窗格|把焦点移到上一个窗格", "",
        &TMainWindow::PreviousPaneClick);
    // The 视图 menu calls it 实际大小, as other programs do.
    ZoomReset->setText(QStringLiteral("实际大小"));
    ZoomReset->setToolTip(QStringLiteral("实际大小"));
    ZoomReset->setStatusTip(QStringLiteral("实际大小"));

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    QMenu* file = bar->addMenu(QStringLiteral("文件(&F)"));
    file->setObjectName(QStringLiteral("MenuFile"));
    Fill(file, {{BtnNew, "新建(&N)"}, {BtnOpen, "打开(&O)"}});
    RecentMenu = file->addMenu(QStringLiteral("最近打开的文件(&R)"));
    RecentMenu->setObjectName(QStringLiteral("RecentMenu"));
    Fill(file, {{OpenBatch, "打开批次(&B)…"}, {nullptr, ""}, {BtnSave, "保存(&S)"}, {BtnSaveAs, "另存为(&A)"}, {BtnClose, "关闭(&C)"},
                   {nullptr, ""}, {BtnExport, "导出图片(&E)"}, {ExportActual, "导出图片（实际尺寸）(&Z)"},
                   {BtnPrintPreview, "打印预览(&V)"}, {BtnPrint, "打印(&P)"}, {PrintActual, "打印（实际尺寸）(&T)"},
                   {nullptr, ""}, {BtnExit, "退出(&X)"}});
    QMenu* edit = bar->addMenu(QStringLiteral("编辑(&E)"));
    edit->setObjectName(QStringLiteral("MenuEdit"));
    Fill(edit, {{BtnUndo, "撤销(&U)"}, {BtnRedo, "重做(&R)"}, {nullptr, ""}, {BtnCopy, "复制(&C)"},
                   {BtnPaste, "粘贴(&P)"}, {BtnDelete, "删除(&D)"}, {SelectAll, "全选(&A)"}, {nullptr, ""},
                   {BtnSort, "排序(&S)"}});
    QMenu* format = bar->addMenu(QStringLiteral("格式(&O)"));
    format->setObjectName(QStringLiteral("MenuFormat"));
    Fill(format, {{BtnMark, "标志(&T)"}, {BtnGray, "灰度(&G)"}, {BtnCode, "代码(&C)"}, {BtnLine, "点线(&L)"},
                     {BtnDataset, "数集(&D)"}, {BtnBlock, "数块(&B)"}, {nullptr, ""}, {BtnBackdrop, "底图(&K)"}});
    QMenu* view = bar->addMenu(QStringLiteral("视图(&V)"));
    view->setObjectName(QStringLiteral("MenuView"));
    Fill(view, {{ZoomIn, "放大(&I)"}, {ZoomOut, "缩小(&O)"}, {ZoomReset, "实际大小(&A)"}, {nullptr, ""},
                   {ViewProblems, "问题(&P)"}, {BtnTrial, "试读(&T)"}, {nullptr, ""}, {NextPane, "下一窗格(&N)"},
                   {PreviousPane, "上一窗格(&R)"}});
    QMenu* help = bar->addMenu(QStringLiteral("帮助(&H)"));
    help->setObjectName(QStringLiteral("MenuHelp"));
    Fill(help, {{Guide, "使用说明(&H)"}, {nullptr, ""}, {Help, "关于(&A)"}});
    ShowRecentFiles();

    // The zoom of the card in front, between its position and the version.
    ZoomPane = new QLabel(this);
    ZoomPane->setObjectName(QStringLiteral("ZoomPane"));
    ZoomPane->setFixedSize(ZoomPane->fontMetrics().horizontalAdvance(QStringLiteral("缩放: 200% ")),
        ZoomPane->fontMetrics().height());
    statusBar()->insertPermanentWidget(3, ZoomPane); // after Hint, Col and Row

    AssignKeys();
}

void TMainWindow::AssignKeys()
{
    // Standard keys where the desktop has them; the format commands take
    // Ctrl+Shift and the letter of the line they write (T, G, M, D, F; the
    // output codes O, as "+" is the zoom's). No two commands share a key,
    // and a disabled command leaves its key to the widget with the focus.
    const struct {
        QAction* Action;
        QStringList Keys;
    } keys[] = {
        {BtnNew, {"Ctrl+N"}},
        {BtnOpen, {"Ctrl+O"}},
        {OpenBatch, {"Ctrl+Shift+R"}},
        {BtnSave, {"Ctrl+S"}},
        {BtnSaveAs, {"Ctrl+Shift+S"}},
        {BtnClose, {"Ctrl+W"}},
        {BtnExport, {"Ctrl+E"}},
        {BtnPrintPreview, {"Ctrl+Shift+P"}},
        {BtnPrint, {"Ctrl+P"}},
        {ExportActual, {"Ctrl+Shift+E"}},
        {PrintActual, {"Ctrl+Alt+P"}},
        {BtnBackdrop, {"Ctrl+Shift+B"}},
        {BtnExit, {"Ctrl+Q"}},
        {BtnUndo, {"Ctrl+Z"}},
        {BtnRedo, {"Ctrl+Y", "Ctrl+Shift+Z"}},
        {BtnCopy, {"Ctrl+C"}},
        {BtnPaste, {"Ctrl+V"}},
        {BtnDelete, {"Del"}},
        {SelectAll, {"Ctrl+A"}},
        {BtnSort, {"Ctrl+R"}},
        {BtnMark, {"Ctrl+Shift+T"}},
        {BtnGray, {"Ctrl+Shift+G"}},
        {BtnCode, {"Ctrl+Shift+O"}},
        {BtnLine, {"Ctrl+Shift+M"}},
        {BtnDataset, {"Ctrl+Shift+D"}},
        {BtnBlock, {"Ctrl+Shift+F"}},
        {ZoomIn, {"Ctrl++", "Ctrl+="}},
        {ZoomOut, {"Ctrl+-"}},
        {ZoomReset, {"Ctrl+0"}},
        {ViewProblems, {"F8"}},
        {BtnTrial, {"F5"}},
        {NextPane, {"F6"}},
        {PreviousPane, {"Shift+F6"}},
        {Guide, {"F1"}},
        {Help, {"Shift+F1"}},
    };
    for (const auto& k : keys) {
        QList<QKeySequence> sequences;
        for (const QString& key : k.Keys)
            sequences << QKeySequence(key);
        k.Action->setShortcuts(sequences);
        k.Action->setShortcutContext(Qt::WindowShortcut);
        // The toolbar's tooltip names the key as the menu does.
        const QString tip = k.Action->toolTip();
        k.Action->setToolTip(QStringLiteral("%1 (%2)").arg(
            tip.isEmpty() ? k.Action->iconText() : tip, sequences.first().toString(QKeySequence::NativeText)));
    }
    // The popup's entries are the menu bar's commands: they carry the menu
    // bar's names and show its keys, which work in the window. The letters
    // of the menu bar's menus are left out: gathered from five menus into
    // one, several would meet on the same letter.
    const std::pair<QAction*, QAction*> twins[] = {{PopCustomerCard, BtnNew}, {PopCommantT, BtnMark},
        {PopCommandPlus, BtnCode}, {PopCommandG, BtnGray}, {PopNewCommandD, BtnDataset},
        {PopNewCommandF, BtnBlock}, {PopNewCommandM, BtnLine}, {PopDelete, BtnDelete}, {PopCopy, BtnCopy},
        {PopPaste, BtnPaste}, {PopSort, BtnSort}, {PopUndo, BtnUndo}, {PopRedo, BtnRedo},
        {PopExport, BtnExport}, {PopPrint, BtnPrint}, {PopPrintPreview, BtnPrintPreview}};
    // Each "(&X)" goes by hand: a regular expression here would bring its
    // engine into memory before the first paint, for five menus' captions.
    auto withoutLetter = [](QString text) {
        for (qsizetype at = text.indexOf(QStringLiteral("(&")); at >= 0; at = text.indexOf(QStringLiteral("(&"), at)) {
            if (at + 3 < text.size() && text[at + 3] == QLatin1Char(')'))
                text.remove(at, 4);
            else
                ++at;
        }
        return text;
    };
    for (const auto& [pop, bar] : twins)
        pop->setText(withoutLetter(bar->text()) + QLatin1Char('\t') + bar->shortcut().toString(QKeySequence::NativeText));
}

QList<QWidget*> TMainWindow::Panes() const
{
    QList<QWidget*> panes;
    auto add = [&](QWidget* w) {
        if (w && w->isVisible() && w->isEnabled())
            panes << w;
    };
    add(ListBox);
    if (CurrentCard)
        add(RzPageControl->View());
    if (ProblemPanel && ProblemPanel->isVisible())
        add(ProblemPanel->List);
    if (TrialPanel && TrialPanel->isVisible())
        add(TrialPanel->Questions);
    return panes;
}

void TMainWindow::MovePane(int step)
{
    const QList<QWidget*> panes = Panes();
    if (panes.isEmpty())
        return;
    // The pane that holds the focus now; from outside every pane, F6 starts
    // at the first and Shift+F6 at the last.
    const QWidget* focus = QApplication::focusWidget();
    int at = -1;
    for (int i = 0; i < panes.size(); ++i)
        if (focus && (focus == panes[i] || panes[i]->isAncestorOf(focus)))
            at = i;
    const int n = static_cast<int>(panes.size());
    const int next = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
    panes[next]->setFocus(Qt::ShortcutFocusReason);
}

void TMainWindow::NextPaneClick()
{
    MovePane(1);
}

void TMainWindow::PreviousPaneClick()
{
    MovePane(-1);
}

void TMainWindow::ShowZoom()
{
    TCardView* v = CurrentView();
    ZoomPane->setText(v && CurrentCard ? QStringLiteral("缩放: %1%").arg(qRound(v->Zoom() * 100)) : QString());
}

void TMainWindow::SelectAllClick()
{
    GForm* card = CurrentCard;
    if (!card || MouseMode() != TTool::Select)
        return;
    std::vector<GCommand*> all;
    if (card->FlagCommand)
        all.push_back(card->FlagCommand.get());
    for (const auto& m : card->DetectLines)
        all.push_back(m.get());
    for (const auto& f : card->Blocks)
        all.push_back(f.get());
    Doc->SelectObjects(card, all);
}

// The review window is a window of its own, on the batch's database: it
// never touches the format document open here.
void TMainWindow::OpenBatchClick()
{
    TOpenBatchDialog dialog(this);
    if (Doc->IsOpen())
        dialog.OfferFormat(Doc->FileName(), Doc->IsModified());
    if (Prompts().RunDialog(&dialog) != QDialog::Accepted)
        return;
    QString why;
    TReviewWindow* review = TReviewWindow::Open(dialog.Request(), &why);
    if (!review) {
        Prompts().Message(this, QMessageBox::Warning, why, QMessageBox::Ok);
        return;
    }
    review->setAttribute(Qt::WA_DeleteOnClose);
    review->show();
    Reviews.push_back(review);
}

void TMainWindow::GuideClick()
{
    // Beside the window, not over it: the guide is read while working.
    auto* guide = findChild<TGuideWindow*>();
    if (!guide) {
        guide = new TGuideWindow(this);
        guide->setModal(false);
    }
    guide->show();
    guide->raise();
    guide->activateWindow();
}
