// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frame/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyle>
#include <QPointer>
#include <QToolButton>
#include <QTimer>
#include <functional>
#include <QVBoxLayout>
#include <algorithm>
#include <sstream>

#include "ui/dialogs/About.h"
#include "ui/backdrop/Backdrop.h"
#include "ui/dialogs/NewFormatDialog.h"
#include "ui/card/CardView.h"
#include "ui/document/Codec.h"
#include "ui/document/FormatIO.h"
#include "ui/panels/ObjectList.h"
#include "ui/card/Pages.h"
#include "ui/panels/ProblemPanel.h"
#include "ui/frame/Prompts.h"
#include "ui/dialogs/CodeTables.h"
#include "ui/panels/TrialPanel.h"

#ifndef VELQUOR_VERSION
#define VELQUOR_VERSION "0.0.0"
#endif

namespace {
const QString kFilter = QStringLiteral("阅读机格式文件(*.fom);;文本文件(*.txt);;任意类型(*)");
const QString kCommonCaption = QStringLiteral("公用格式");
constexpr int kMaxBlocks = 120;
} // namespace

// ---- what the panels see of the pages ------------------------------------------

namespace {
class TWindowPages : public TPages {
public:
    explicit TWindowPages(TMainWindow* window) : TPages(window), window_(window) {}
    GForm* CurrentCard() const override { return window_->CurrentCard; }
    QString Caption(const GForm* card) const override { return window_->PageCaption(card); }
    void ShowCard(GForm* card) override
    {
        const int page = window_->PageOf(card);
        if (page >= 0 && window_->RzPageControl->isTabVisible(page))
            window_->RzPageControl->setCurrentIndex(page);
    }
    TCardView* View() const override { return window_->CurrentView(); }

private:
    TMainWindow* window_;
};
} // namespace

// ---- construction -----------------------------------------------------------

namespace {
// Where an action's picture is read from once the window has been painted.
constexpr const char* kIconFile = "velquorIconFile";

// Runs `work` once, right after the window's first paint, and when the card
// is showing (a file opened before the window came up), after the card's
// first paint too: the window can be painted once before its card is laid
// out, and the work is not to come between the user and the card.
class TAfterFirstPaint : public QObject {
public:
    TAfterFirstPaint(QWidget* window, QWidget* card, std::function<void()> work)
        : QObject(window), card_(card), work_(std::move(work))
    {
        window->installEventFilter(this);
        card->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || posted_)
            return false;
        if (o == card_)
            cardPainted_ = true;
        else
            windowPainted_ = true;
        const bool cardShown = card_ && card_->isVisible() && !card_->size().isEmpty();
        if (!windowPainted_ || (cardShown && !cardPainted_))
            return false;
        posted_ = true;
        // Queued: the paint under way finishes first.
        QTimer::singleShot(0, this, [this] {
            const auto work = std::move(work_);
            work_ = nullptr;
            if (work)
                work();
            deleteLater();
        });
        return false;
    }

private:
    QPointer<QWidget> card_;
    std::function<void()> work_;
    bool windowPainted_ = false;
    bool cardPainted_ = false;
    bool posted_ = false;
};
} // namespace

namespace {
// A standard icon of the style (a tool bar's overflow arrow, a panel's
// float and close buttons) read from the style's pictures only when it is
// first drawn: the window makes many buttons whose icons are never shown,
// or not before the card has been painted.
class TLazyIconEngine : public QIconEngine {
public:
    TLazyIconEngine(QStyle* base, QStyle::StandardPixmap which, const QStyleOption* option, const QWidget* widget)
        : base_(base), which_(which), hasOption_(option != nullptr), widget_(widget)
    {
        if (option)
            option_ = *option;
    }
    QIconEngine* clone() const override { return new TLazyIconEngine(*this); }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Real().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // `size` counts the screen's pixels; the icon is asked in the window's.
        const QSize logical(qRound(size.width() / scale), qRound(size.height() / scale));
        return Real().pixmap(logical, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Real().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Real().availableSizes(mode, state);
    }
    // Every standard icon has a picture: nothing is read to say so.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("velquor-lazy-standard"); }

private:
    const QIcon& Real()
    {
        if (!loaded_) {
            loaded_ = true;
            // A widget gone since leaves its look to the style's defaults.
            if (base_)
                real_ = base_->standardIcon(which_, hasOption_ ? &option_ : nullptr, widget_.data());
        }
        return real_;
    }
    QPointer<QStyle> base_;
    QStyle::StandardPixmap which_;
    QStyleOption option_;
    bool hasOption_;
    QPointer<const QWidget> widget_;
    QIcon real_;
    bool loaded_ = false;
};

// The application's style as it was chosen (-style, the desktop's), its
// standard icons read when first drawn.
class TLazyIconStyle : public QProxyStyle {
public:
    explicit TLazyIconStyle(const QString& key) : QProxyStyle(key) {}
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        return QIcon(new TLazyIconEngine(baseStyle(), which, option, widget));
    }
};
} // namespace

TMainWindow::TMainWindow(QWidget* parent) : QMainWindow(parent)
{
    InitResources();
    // Once per application, before the first tool bar asks for its icons.
    if (!dynamic_cast<TLazyIconStyle*>(QApplication::style()))
        QApplication::setStyle(new TLazyIconStyle(QApplication::style()->name()));
    setObjectName(QStringLiteral("FmMain"));
    QFont f;
    f.setFamilies(pub::NSimSun());
    f.setPixelSize(13);
    setFont(f);

    Doc = new TDocument(this);
    Tool = std::make_unique<TSelectTool>(*this);
    CreateActions();
    CreateLayout();
    CreateMenus();
    CreateBackdrop();
    ConnectDocument();
    setAcceptDrops(true);

    // The first run fills the screen's work area; later runs come back
    // where the user left the window.
    if (!RestoreWindowState()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
        else
            resize(955, 556);
    }
    setWindowTitle(AppTitle());
    UpdateCommandState();

    // The toolbar's pictures and the window's icon are drawn once the window
    // has first been painted: reading and rendering them is a good part of starting.
    new TAfterFirstPaint(this, RzPageControl->View()->viewport(), [this] {
        setWindowIcon(QIcon(QStringLiteral(":/icons/velquor.svg")));
        for (QAction* a : findChildren<QAction*>())
            if (const QString file = a->property(kIconFile).toString(); !file.isEmpty())
                a->setIcon(QIcon(file));
    });
}

TMainWindow::~TMainWindow()
{
    // Pages first: they point at cards the document owns.
    ClearPages();
    CurrentCard = nullptr;
}

QAction* TMainWindow::MakeAction(const QString& name, const QString& caption, const QString& hint,
    const QString& icon, void (TMainWindow::*slot)())
{
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!icon.isEmpty()) {
        // A blank of the picture's size until the window has been painted
        // (see the constructor), so the toolbar is laid out once.
        QPixmap blank(20, 20);
        blank.fill(Qt::transparent);
        a->setIcon(QIcon(blank));
        a->setProperty(kIconFile, QStringLiteral(":/icons/%1.svg").arg(icon));
    }
    const int bar = hint.indexOf(QLatin1Char('|'));
    a->setToolTip(bar < 0 ? hint : hint.left(bar));
    a->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    if (hint.isEmpty())
        a->setToolTip(caption);
    connect(a, &QAction::triggered, this, slot);
    return a;
}

void TMainWindow::CreateActions()
{
    BtnNew = MakeAction("BtnNew", "新建", "新建格式文件|新建格式文件或在当前文件中新建格式", "new",
        &TMainWindow::CustomerCardClick);
    BtnOpen = MakeAction("BtnOpen", "打开", "打开文件|打开现有的格式文件", "open", &TMainWindow::BtnOpenClick);
    BtnSave = MakeAction("BtnSave", "保存", "保存当前格式文件", "save", &TMainWindow::BtnSaveClick);
    BtnSaveAs = MakeAction("BtnSaveAs", "另存为", "另存为|以另外的文件名保存当前的格式文件", "saveas",
        &TMainWindow::BtnSaveAsClick);
    BtnClose = MakeAction("BtnClose", "关闭", "关闭文件|关闭当前的格式文件", "close", &TMainWindow::BtnCloseClick);
    BtnMark = MakeAction("BtnMark", "标志", "添加或修改格式标志|添加或修改格式标志", "mark",
        &TMainWindow::PopCommantTClick);
    BtnGray = MakeAction("BtnGray", "灰度", "修改灰度调节值|修改灰度调节值", "gray", &TMainWindow::PopCommandGClick);
    BtnCode = MakeAction("BtnCode", "代码", "修改输出代码集|修改输出代码集", "code", &TMainWindow::PopCommandPlusClick);
    BtnLine = MakeAction("BtnLine", "点线", "添加检测点线|添加检测点线", "line", &TMainWindow::NewCommandMClick);
    BtnDataset = MakeAction("BtnDataset", "数集", "添加或修改数据集(也称数据格式)|添加或修改数据集(也称数据格式)",
        "dataset", &TMainWindow::NewCommandDClick);
    BtnBlock = MakeAction("BtnBlock", "数块", "添加数据块|添加数据块", "block", &TMainWindow::NewCommandFClick);
    BtnDelete = MakeAction("BtnDelete", "删除", "删除|删除当前已选择的对象或其他格式命令", "delete",
        &TMainWindow::BtnDeleteClick);
    BtnCopy = MakeAction("BtnCopy", "复制",
        "将当前格式的可见对象|复制当前已选择的对象(检测点线或数据块)复制到粘贴板", "copy", &TMainWindow::BtnCopyClick);
    BtnPaste = MakeAction("BtnPaste", "粘贴", "粘贴对象|将剪切板中的对象粘贴到当前格式，鼠标右键取消", "paste",
        &TMainWindow::BtnPasteClick);
    BtnSort = MakeAction("BtnSort", "排序",
        "数据块排序|将当前格式中的数据块进行重新排序，依次点击完成即可重排，完成之前可以用鼠标右键或ESC键取消排序",
        "sort", &TMainWindow::BtnSortClick);
    BtnUndo = MakeAction("BtnUndo", "撤销", "撤销|撤销上一次对格式文件的修改", "undo", &TMainWindow::BtnUndoClick);
    BtnRedo = MakeAction("BtnRedo", "重做", "重做|重做刚刚撤销的修改", "redo", &TMainWindow::BtnRedoClick);
    Help = MakeAction("Help", "关于", "关于|查看有关本软件的版本信息", "about", &TMainWindow::HelpClick);
    BtnExit = MakeAction("BtnExit", "退出", "退出程序", "exit", &TMainWindow::BtnExitClick);

    PopCustomerCard = MakeAction("PopCustomerCard", "新建空白格式", "新建空白格式", "",
        &TMainWindow::CustomerCardClick);
    PopCommantT = MakeAction("PopCommantT", "设置格式标志", "", "", &TMainWindow::PopCommantTClick);
    PopCommandPlus = MakeAction("PopCommandPlus", "设置输出代码", "", "", &TMainWindow::PopCommandPlusClick);
    PopCommandG = MakeAction("PopCommandG", "设置灰度调节值", "", "", &TMainWindow::PopCommandGClick);
    PopNewCommandD = MakeAction("PopNewCommandD", "设置数据集",
        "创建数据集或增加数据|该功能创建数据集或在现有的数据集中增加数据", "", &TMainWindow::NewCommandDClick);
    PopNewCommandF = MakeAction("PopNewCommandF", "新建数据块",
        "创建新的数据块|该功能可以在创建了数据集之后创建新的数据块", "", &TMainWindow::NewCommandFClick);
    PopNewCommandM = MakeAction("PopNewCommandM", "增加检测线", "增加检测线|在当前格式中增加检测线", "",
        &TMainWindow::NewCommandMClick);
    PopDelete = MakeAction("PopDelete", "删除", "删除|删除当前格式中已选择的对象", "", &TMainWindow::BtnDeleteClick);
    PopCopy = MakeAction("PopCopy", "复制", "复制|将当前格式中已选择的对象复制到剪切板上", "", &TMainWindow::BtnCopyClick);
    PopPaste = MakeAction("PopPaste", "粘贴", "粘贴|将剪切板上的对象复制到当前格式中", "", &TMainWindow::BtnPasteClick);
    PopSort = MakeAction("PopSort", "排序", "排序|对当前格式中的数据块重新排序", "", &TMainWindow::BtnSortClick);
    PopUndo = MakeAction("PopUndo", "撤销", "撤销|撤销上一次对格式文件的修改", "undo", &TMainWindow::BtnUndoClick);
    PopRedo = MakeAction("PopRedo", "重做", "重做|重做刚刚撤销的修改", "redo", &TMainWindow::BtnRedoClick);
    ZoomIn = MakeAction("ZoomIn", "放大", "放大", "", &TMainWindow::ZoomInClick);
    ZoomOut = MakeAction("ZoomOut", "缩小", "缩小", "", &TMainWindow::ZoomOutClick);
    ZoomReset = MakeAction("ZoomReset", "原始大小", "原始大小", "", &TMainWindow::ZoomResetClick);
    BtnExport = MakeAction("BtnExport", "导出图片", "导出图片|把当前格式的卡片保存为 PNG、SVG 或 PDF 图片",
        "export", &TMainWindow::BtnExportClick);
    BtnPrint = MakeAction("BtnPrint", "打印", "打印|打印当前格式的卡片", "print", &TMainWindow::BtnPrintClick);
    PopExport = MakeAction("PopExport", "导出图片", "导出图片|把当前格式的卡片保存为 PNG、SVG 或 PDF 图片",
        "export", &TMainWindow::BtnExportClick);
    PopPrint = MakeAction("PopPrint", "打印", "打印|打印当前格式的卡片", "print", &TMainWindow::BtnPrintClick);
    PopPrintPreview = MakeAction("PopPrintPreview", "打印预览", "打印预览|查看当前格式的卡片打印出来的样子", "",
        &TMainWindow::PrintPreviewClick);
    BtnPrintPreview = MakeAction("BtnPrintPreview", "打印预览", "打印预览|查看当前格式的卡片打印出来的样子",
        "preview", &TMainWindow::PrintPreviewClick);
    BtnTrial = MakeAction("BtnTrial", "试读",
        "试读|在答题卡上点击选项填涂，查看阅读机将输出的记录；试读时不能编辑", "", &TMainWindow::BtnTrialClick);
    BtnTrial->setIcon(TTrialPanel::Icon());
    BtnTrial->setCheckable(true);
    BtnBackdrop = MakeAction("BtnBackdrop", "底图…",
        "底图|把空白答题卡的扫描图放在格式下面，按同步块对齐，检查格式与卡片是否一致", "",
        &TMainWindow::BtnBackdropClick);
    BtnBackdrop->setIcon(BackdropIcon());
    BtnBackdrop->setIconText(QStringLiteral("底图"));
    ExportActual = MakeAction("ExportActual", "导出图片（实际尺寸）…",
        "实际尺寸|按卡片印刷的实际尺寸导出 PNG 图片：同步块、格式标志、检测点线和选项框", "",
        &TMainWindow::ExportActualClick);
    PrintActual = MakeAction("PrintActual", "打印（实际尺寸）…",
        "实际尺寸|按卡片印刷的实际尺寸打印，放在真卡片上可以看出位置偏差", "", &TMainWindow::PrintActualClick);

    // The keys are given with the menus (AssignKeys).
    addActions({ZoomIn, ZoomOut, ZoomReset});
    // Items without a hint of their own show nothing in the status bar.
    for (QAction* a : {PopCommantT, PopCommandPlus, PopCommandG})
        a->setToolTip(QString());
}

void TMainWindow::CreateLayout()
{
    CreateToolbar();
    CreateCardMenu();
    CreatePanes();
    CreateStatusBar();
}

// The buttons in groups, each command with its picture and caption under it.
void TMainWindow::CreateToolbar()
{
    RzToolbar = new QToolBar(this);
    RzToolbar->setObjectName(QStringLiteral("RzToolbar"));
    RzToolbar->setMovable(false);
    RzToolbar->setFloatable(false);
    RzToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    RzToolbar->setIconSize(QSize(20, 20));
    RzToolbar->setFixedHeight(44);
    RzToolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    const QList<QList<QAction*>> groups = {
        {BtnNew, BtnOpen, BtnSave, BtnSaveAs, BtnClose},
        {BtnExport, BtnPrint, BtnPrintPreview},
        {BtnMark, BtnGray, BtnCode, BtnLine, BtnDataset, BtnBlock},
        {BtnDelete, BtnCopy, BtnPaste, BtnSort},
        {BtnUndo, BtnRedo},
        {BtnTrial, BtnBackdrop},
        {Help},
        {BtnExit},
    };
    for (int g = 0; g < groups.size(); ++g) {
        if (g > 0)
            RzToolbar->addSeparator();
        for (QAction* a : groups[g]) {
            RzToolbar->addAction(a);
            if (auto* b = qobject_cast<QToolButton*>(RzToolbar->widgetForAction(a))) {
                b->setFixedSize(48, 40);
                // Every command here has its key and its menu entry: Tab
                // leaves the buttons out and goes from pane to pane.
                b->setFocusPolicy(Qt::NoFocus);
            }
        }
    }
    // Four characters need more room than the others' two.
    for (QAction* a : {BtnExport, BtnPrintPreview})
        if (auto* b = qobject_cast<QToolButton*>(RzToolbar->widgetForAction(a)))
            b->setFixedSize(60, 40);
    // 导出图片 and 打印 also draw the card at its printed size, from their arrows.
    for (auto [action, extra] : {std::pair{BtnExport, ExportActual}, std::pair{BtnPrint, PrintActual}})
        if (auto* b = qobject_cast<QToolButton*>(RzToolbar->widgetForAction(action))) {
            auto* menu = new QMenu(b);
            menu->addAction(extra);
            b->setMenu(menu);
            b->setPopupMode(QToolButton::MenuButtonPopup);
            b->setFixedSize(b->width() + 12, 40);
        }
    addToolBar(Qt::TopToolBarArea, RzToolbar);
}

// The card's context menu (PopMenu), its hints shown in the status bar.
void TMainWindow::CreateCardMenu()
{
    PopMenu = new QMenu(this);
    PopMenu->setObjectName(QStringLiteral("PopMenu"));
    PopMenu->setToolTipsVisible(false);
    PopMenu->addAction(PopCustomerCard);
    PopMenu->addSeparator();
    for (QAction* a : {PopCommantT, PopCommandPlus, PopCommandG, PopNewCommandD, PopNewCommandF,
             PopNewCommandM})
        PopMenu->addAction(a);
    PopMenu->addSeparator();
    for (QAction* a : {PopDelete, PopCopy, PopPaste, PopSort})
        PopMenu->addAction(a);
    PopMenu->addSeparator();
    PopMenu->addAction(PopUndo);
    PopMenu->addAction(PopRedo);
    PopMenu->addSeparator();
    for (QAction* a : {PopExport, PopPrint, PopPrintPreview})
        PopMenu->addAction(a);
    PopMenu->addAction(ExportActual);
    PopMenu->addAction(PrintActual);
    PopMenu->addSeparator();
    PopMenu->addAction(BtnBackdrop);
    connect(PopMenu, &QMenu::aboutToShow, this, &TMainWindow::PopMenuPopup);
    // The popup is a window of its own, so its hints are brought to the status bar here.
    connect(PopMenu, &QMenu::hovered, this, [this](QAction* a) {
        Hint->setText(a->statusTip().isEmpty() ? QStringLiteral("就绪") : a->statusTip());
    });
    connect(PopMenu, &QMenu::aboutToHide, this, [this] { Hint->setText(QStringLiteral("就绪")); });
}

// The object list with 问题 below it on the left, the formats' pages and
// their card beside them, and Tab going through them as they stand.
void TMainWindow::CreatePanes()
{
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("RzSplitter1"));
    splitter->setHandleWidth(7);
    splitter->setChildrenCollapsible(false);

    QSplitter* left = CreateListPanes(splitter);
    CreateCardPages(splitter);
    TCardView* view = RzPageControl->View();

    ProblemPanel = new TProblemPanel(Doc, pages_, left);
    left->addWidget(ListBox);
    left->addWidget(ProblemPanel);
    left->setStretchFactor(0, 3);
    left->setStretchFactor(1, 1);

    // Tab as the panes stand on screen: the object list, 问题 below it, then
    // the formats and the card beside them.
    QWidget* const chain[] = {ListBox, ProblemPanel->List, RzPageControl->Bar(), RzPageControl->List(), view};
    for (std::size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);

    splitter->addWidget(left);
    splitter->addWidget(RzPageControl);
    splitter->setStretchFactor(1, 1);
    splitter->handle(1)->setEnabled(false); // the bar is locked
    setCentralWidget(splitter);
}

QSplitter* TMainWindow::CreateListPanes(QWidget* parent)
{
    // The object list, and the problems below it.
    auto* left = new QSplitter(Qt::Vertical, parent);
    left->setObjectName(QStringLiteral("RzSplitterLeft"));
    left->setChildrenCollapsible(false);
    ListBox = new QListView(left);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox->setUniformItemSizes(true);
    ListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBox->setFixedWidth(248);
    ListBox->setAccessibleName(QStringLiteral("对象列表"));
    ListBox->installEventFilter(this);
    Objects = new TObjectList(Doc, ListBox, this);
    ListModel = Objects->Model();
    connect(Objects, &TObjectList::CardPicked, this, [this](GForm* card) {
        if (const int page = PageOf(card); page >= 0 && page != RzPageControl->currentIndex())
            RzPageControl->setCurrentIndex(page);
    });
    return left;
}

// The format tabs and the one card view all of them share, its signals
// connected once.
void TMainWindow::CreateCardPages(QWidget* parent)
{
    RzPageControl = new TPageControl(parent);
    RzPageControl->setObjectName(QStringLiteral("RzPageControl"));
    RzPageControl->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RzPageControl, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& p) { PopMenu->popup(RzPageControl->mapToGlobal(p)); });
    connect(RzPageControl, &TPageControl::currentChanged, this, &TMainWindow::RzPageControlPageChange);
    // One view for every card: its signals are connected once.
    TCardView* view = RzPageControl->View();
    view->setFont(font());
    connect(view, &TCardView::GridMouseDown, this, &TMainWindow::GridMouseDown);
    connect(view, &TCardView::GridMouseMove, this, &TMainWindow::GridMouseMove);
    connect(view, &TCardView::GridMouseUp, this, &TMainWindow::GridMouseUp);
    connect(view, &TCardView::GridKeyUp, this, &TMainWindow::GridKeyUp);
    connect(view, &TCardView::GridKeyDown, this, &TMainWindow::GridKeyDown);
    connect(view, &TCardView::ZoomRequested, this, &TMainWindow::ZoomBy);
    connect(view, &TCardView::CurrentCellChanged, this, &TMainWindow::ShowPosition);
    connect(view, &TCardView::ContextMenuWanted, this, [this](TCardView*, const QPoint& g) { PopMenu->popup(g); });
    pages_ = new TWindowPages(this);
}

// The hint, the mouse position and the version.
void TMainWindow::CreateStatusBar()
{
    Hint = new QLabel(QStringLiteral("就绪"), this);
    Hint->setObjectName(QStringLiteral("Hint"));
    // The mouse position changes with every move over the card: of fixed
    // size both ways, its panes repaint their text and never lay the bar out again.
    Col = new QLabel(this);
    Col->setObjectName(QStringLiteral("Col"));
    Col->setFixedSize(99, Col->fontMetrics().height());
    Row = new QLabel(this);
    Row->setObjectName(QStringLiteral("Row"));
    Row->setFixedSize(99, Row->fontMetrics().height());
    Version = new QLabel(QStringLiteral("版本:") + QStringLiteral(VELQUOR_VERSION), this);
    Version->setObjectName(QStringLiteral("Version"));
    Version->setFixedWidth(161);
    statusBar()->addWidget(Hint, 1);
    statusBar()->addPermanentWidget(Col);
    statusBar()->addPermanentWidget(Row);
    statusBar()->addPermanentWidget(Version);
    statusBar()->setFixedHeight(std::max(19, statusBar()->sizeHint().height()));
}

// ---- the document's signals ---------------------------------------------------

void TMainWindow::ConnectDocument()
{
    connect(Doc, &TDocument::Opened, this, [this] { BuildFormatTabs(); });
    connect(Doc, &TDocument::Closed, this, [this] {
        SetTool(std::make_unique<TSelectTool>(*this));
        ClearPages();
        CurrentCard = nullptr;
        // No card is left for a position to be on.
        Col->clear();
        Row->clear();
        ShowZoom();
    });
    connect(Doc, &TDocument::CellsChanged, this, [this](GForm* card, const QRect& cells) {
        if (!card) {
            if (TCardView* v = CurrentView())
                v->Refresh();
        } else if (TCardView* v = ViewOf(card)) {
            if (cells.isNull())
                v->Refresh();
            else
                v->UpdateCells(cells);
        }
    });
    connect(Doc, &TDocument::FlagChanged, this, [this] { RefreshCaptions(); });
    connect(Doc, &TDocument::HistoryMoved, this, [this](GForm* card) {
        arrowRun_ = false;
        if (const int page = PageOf(card); page >= 0 && page != RzPageControl->currentIndex())
            RzPageControl->setCurrentIndex(page);
    });
    connect(Doc, &TDocument::ModifiedChanged, this, [this] { ShowTitle(); });
    connect(Doc, &TDocument::FileNameChanged, this, [this] { ShowTitle(); });
    connect(Doc, &TDocument::StateChanged, this, [this] {
        if (TCardView* v = CurrentView())
            v->SetOrderShown(v->Card() == Doc->ReorderCard());
        UpdateCommandState();
    });
}

void TMainWindow::ShowTitle()
{
    if (!Doc->IsOpen()) {
        setWindowTitle(AppTitle() + QLatin1Char(' '));
        return;
    }
    setWindowTitle(AppTitle() + QLatin1Char(' ') + Doc->FileName()
        + (Doc->IsModified() ? QStringLiteral(" *") : QString()));
}

// ---- state ------------------------------------------------------------------

// An action that is off for a reason the user cannot see says it in its
// tooltip and status tip; an empty reason gives the action its own texts back.
void TMainWindow::Explain(QAction* action, const QString& why)
{
    static const char* const kOwnTip = "velquorOwnToolTip";
    static const char* const kOwnStatus = "velquorOwnStatusTip";
    if (!action->property(kOwnTip).isValid()) {
        action->setProperty(kOwnTip, action->toolTip());
        action->setProperty(kOwnStatus, action->statusTip());
    }
    action->setToolTip(why.isEmpty() ? action->property(kOwnTip).toString() : why);
    action->setStatusTip(why.isEmpty() ? action->property(kOwnStatus).toString() : why);
}

QString TMainWindow::FlagStaysText()
{
    return QStringLiteral("格式标志标明格式的起点，文件中还有其他格式时不能删除");
}

void TMainWindow::UpdateCommandState()
{
    const bool file = Doc->IsOpen();
    GForm* card = CurrentCard;
    std::vector<std::string> effective;
    const bool hasDatasets = card && card->ListDatasets(&effective) > 0;
    const bool lineRoom = card && card->CountOf('M') < GForm::MaxDetectLines;
    const bool noBlocks = card && card->CountOf('F') == 0;
    const bool blockRoom = card && hasDatasets && card->CountOf('F') < kMaxBlocks;
    // A flag that marks where its format starts cannot go: when it is all
    // that is selected, 删除 would do nothing, so it is off and says why.
    const bool lockedFlagOnly = card && card->FlagLocked && card->HasSelection("T") && !card->HasSelection("MF");
    const bool deletable = card && card->HasSelection("MFT") && !lockedFlagOnly;
    const bool copyable = card && card->HasSelection("MF");
    const bool pastable = card && card->CopyBuffer != nullptr;
    const bool hasBlocks = card && card->CountOf('F') > 0;
    // The flag of the common format only while it is the file's only card:
    // with other cards it would make it a lettered format that swallows them.
    const bool flaggable = card && !card->FlagForbidden;

    BtnNew->setEnabled(true); // a new file replaces this one, once it may go
    PopCustomerCard->setEnabled(true);
    BtnOpen->setEnabled(true); // another file replaces this one, once it may go
    BtnSave->setEnabled(file);
    BtnSaveAs->setEnabled(file);
    BtnClose->setEnabled(file);
    BtnMark->setEnabled(flaggable);
    PopCommantT->setEnabled(flaggable);
    for (QAction* a : {BtnGray, BtnCode, PopCommandPlus, PopCommandG})
        a->setEnabled(card != nullptr);
    BtnLine->setEnabled(lineRoom);
    PopNewCommandM->setEnabled(lineRoom);
    BtnDataset->setEnabled(noBlocks);
    PopNewCommandD->setEnabled(noBlocks);
    BtnBlock->setEnabled(blockRoom);
    PopNewCommandF->setEnabled(blockRoom);
    BtnDelete->setEnabled(deletable);
    PopDelete->setEnabled(deletable);
    for (QAction* a : {BtnDelete, PopDelete})
        Explain(a, lockedFlagOnly ? FlagStaysText() : QString());
    BtnCopy->setEnabled(copyable);
    PopCopy->setEnabled(copyable);
    BtnPaste->setEnabled(pastable);
    PopPaste->setEnabled(pastable);
    BtnSort->setEnabled(hasBlocks);
    PopSort->setEnabled(hasBlocks);
    const bool undo = file && Doc->History().CanUndo(), redo = file && Doc->History().CanRedo();
    BtnUndo->setEnabled(undo);
    PopUndo->setEnabled(undo);
    BtnRedo->setEnabled(redo);
    PopRedo->setEnabled(redo);
    const bool zoom = card != nullptr;
    ZoomIn->setEnabled(zoom);
    ZoomOut->setEnabled(zoom);
    ZoomReset->setEnabled(zoom);
    // A card is drawn whole only once it has a size.
    const bool picture = card && card->SizeCommand && card->ColCount > 0 && card->RowCount > 0;
    for (QAction* a : {BtnExport, BtnPrint, BtnPrintPreview, PopExport, PopPrint, PopPrintPreview, ExportActual,
             PrintActual})
        a->setEnabled(picture);
    BtnBackdrop->setEnabled(picture);
    SelectAll->setEnabled(card && (card->FlagCommand || !card->DetectLines.empty() || !card->Blocks.empty()));

    // A trial read marks the card in pencil; the file is not edited meanwhile.
    const bool trial = MouseMode() == TTool::Trial;
    BtnTrial->setEnabled(trial || (card && card->SizeCommand));
    BtnTrial->setChecked(trial);
    if (trial)
        for (QAction* a : {BtnMark, PopCommantT, BtnGray, BtnCode, PopCommandPlus, PopCommandG, BtnLine,
                 PopNewCommandM, BtnDataset, PopNewCommandD, BtnBlock, PopNewCommandF, BtnDelete, PopDelete,
                 BtnCopy, PopCopy, BtnPaste, PopPaste, BtnSort, PopSort, BtnUndo, PopUndo, BtnRedo, PopRedo,
                 SelectAll})
            a->setEnabled(false);
}

QStringList TMainWindow::ListItems() const
{
    return Objects->Items();
}

void TMainWindow::RefreshCaptions()
{
    for (int i = 0; i < RzPageControl->count(); ++i)
        RzPageControl->setTabText(i, PageCaption(RzPageControl->CardAt(i)));
}

void TMainWindow::BtnUndoClick()
{
    if (MouseMode() == TTool::Select)
        Doc->Undo();
}

void TMainWindow::BtnRedoClick()
{
    if (MouseMode() == TTool::Select)
        Doc->Redo();
}

// ---- pages --------------------------------------------------------------------

TCardView* TMainWindow::ViewOf(const GForm* card) const
{
    TCardView* v = CurrentView();
    return v && card && v->Card() == card ? v : nullptr;
}

TCardView* TMainWindow::CurrentView() const
{
    return RzPageControl->currentIndex() >= 0 ? RzPageControl->View() : nullptr;
}

int TMainWindow::PageOf(const GForm* card) const
{
    return RzPageControl->PageOf(card);
}

QString TMainWindow::PageCaption(const GForm* card) const
{
    const GFormFile* file = Doc->File();
    if (file && card == file->CommonForm.get() && !card->FlagCommand)
        return kCommonCaption;
    const char letter = card && card->FlagCommand ? card->FlagCommand->FormatLetter : '\0';
    return QStringLiteral("格式") + (letter ? codec::FromAnsi(std::string(1, letter)) : QString());
}

void TMainWindow::ClearPages()
{
    if (RzPageControl)
        RzPageControl->Clear();
}

void TMainWindow::BuildFormatTabs()
{
    const GFormFile* file = Doc->File();
    if (!file)
        return;
    std::vector<GForm*> cards;
    QStringList captions;
    cards.reserve(file->Forms.size() + 1);
    if (GForm* common = file->CommonForm.get()) {
        cards.push_back(common);
        captions << kCommonCaption;
    }
    const int firstLettered = file->Forms.empty() ? -1 : static_cast<int>(cards.size());
    for (const auto& owned : file->Forms) {
        cards.push_back(owned.get());
        captions << PageCaption(owned.get());
    }
    RzPageControl->SetPages(cards, captions);
    // The common format without a card size has nothing to show.
    if (GForm* common = file->CommonForm.get())
        RzPageControl->setTabVisible(0, common->SizeCommand != nullptr);
    if (!cards.empty())
        RzPageControl->setCurrentIndex(firstLettered >= 0 ? firstLettered : 0);
}

void TMainWindow::RzPageControlPageChange(int index)
{
    if (index < 0)
        return;
    // The page knows its card; two formats with the same letter stay apart.
    CurrentCard = RzPageControl->CardAt(index);
    if (TCardView* v = CurrentView())
        v->SetOrderShown(CurrentCard && CurrentCard == Doc->ReorderCard());
    Objects->FollowCard(CurrentCard);
    UpdateCommandState();
    ShowZoom();
    ShowBackdropState();
    emit pages_->CurrentChanged(CurrentCard);
}

// ---- file commands ----------------------------------------------------------------

void TMainWindow::BtnOpenClick()
{
    // One file at a time: the open one is asked about first (是/否/取消),
    // and stays open when the user then cancels the dialog.
    if (!MayReplaceDocument())
        return;
    const QString path = Prompts().OpenFileName(this, kFilter);
    if (path.isEmpty())
        return;
    LoadPath(path);
}

bool TMainWindow::MayReplaceDocument()
{
    return !Doc->IsOpen() || AskSaveBeforeClosing();
}

void TMainWindow::TellNotOpened(const QString& path, const QString& why)
{
    Prompts().Message(this, QMessageBox::Warning,
        QStringLiteral("文件： %1 无法打开。\n%2").arg(QDir::toNativeSeparators(path), why), QMessageBox::Ok);
}

bool TMainWindow::OpenPath(const QString& path)
{
    if (Doc->IsOpen())
        return false;
    return LoadPath(path);
}

bool TMainWindow::LoadPath(const QString& path)
{
    auto file = std::make_unique<GFormFile>();
    QString why;
    TDiskStamp stamp;
    if (!LoadFormatFile(path, *file, why, &stamp)) {
        TellNotOpened(path, why);
        return false; // what was open stays open
    }
    if (Doc->IsOpen())
        CloseDocument();
    diskStamp_ = stamp;
    Doc->Open(std::move(file), path);
    RememberRecent(path);
    // The user is told once which lines a save will not write back.
    if (!Doc->File()->Refused.empty())
        Prompts().Message(this, QMessageBox::Warning, RefusedLinesText(Doc->File()->Refused), QMessageBox::Ok);
    LoadBackdrops();
    return true;
}

void TMainWindow::TellNothingToSave()
{
    Prompts().Message(this, QMessageBox::Information,
        QStringLiteral("当前没有格式文件可保存，请先创建或打开一个格式文件。"), QMessageBox::Ok);
}

bool TMainWindow::WriteAndMarkSaved(const QString& path)
{
    std::ostringstream out;
    out << *Doc->File();
    const std::string text = out.str();
    TDiskStamp written;
    const QString error
        = WriteFileSafely(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())), &written);
    if (!error.isEmpty()) {
        Prompts().Message(this, QMessageBox::Critical, error, QMessageBox::Ok);
        return false; // the work stays marked modified, under the name it had
    }
    diskStamp_ = written;
    Doc->SetFileName(path);
    Doc->MarkSaved();
    RememberRecent(path);
    return true;
}

bool TMainWindow::SaveFlow(const QString& path)
{
    if (!Doc->IsOpen()) {
        TellNothingToSave();
        return false;
    }
    if (path.isEmpty())
        return SaveAsFlow();
    // Another program changed the file since it was read or saved here: its
    // change is not written over unasked.
    if (path == diskStamp_.Path && ChangedOnDisk(diskStamp_)) {
        const QString text = QStringLiteral("文件： %1 已被其他程序改动过。\n"
                                            "覆盖：用现在的内容替换它，那些改动会丢失；\n"
                                            "另存为：把现在的内容保存到另一个文件；\n"
                                            "取消：这次不保存。")
                                 .arg(QDir::toNativeSeparators(path));
        switch (Prompts().AskChangedOnDisk(this, text)) {
        case TPrompts::TChangedAnswer::Overwrite:
            break;
        case TPrompts::TChangedAnswer::SaveAs:
            return SaveAsFlow();
        case TPrompts::TChangedAnswer::Cancel:
            return false;
        }
    }
    return WriteAndMarkSaved(path);
}

bool TMainWindow::SaveAsFlow()
{
    if (!Doc->IsOpen()) {
        TellNothingToSave();
        return false;
    }
    const QString path = Prompts().SaveFileName(this, kFilter, QStringLiteral("fom"), SaveAsStart());
    if (path.isEmpty())
        return false;
    // A pipe or a device (or a link to one) is not asked about: it is never replaced.
    const QString notAFile = NotReplaceableReason(path);
    if (!notAFile.isEmpty()) {
        Prompts().Message(this, QMessageBox::Critical,
            QStringLiteral("文件： %1 无法保存。\n%2").arg(QDir::toNativeSeparators(path), notAFile), QMessageBox::Ok);
        return false;
    }
    if (!QFileInfo::exists(path))
        return SaveFlow(path);
    const auto answer = Prompts().Message(this, QMessageBox::Warning,
        QStringLiteral("文件： %1 已经存在，\n如果继续保存，原来的文件内容即将丢失，是否继续？").arg(path),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    return WriteAndMarkSaved(path);
}

void TMainWindow::BtnSaveClick()
{
    SaveFlow(Doc->FileName());
}

void TMainWindow::BtnSaveAsClick()
{
    SaveAsFlow();
}

bool TMainWindow::AskSaveBeforeClosing()
{
    if (!Doc->IsModified())
        return true;
    // Cancel (and Escape, and the box's own close button) keeps the file open
    // and the program running: only an explicit 不保存 lets the changes go.
    // The question as the editor has always asked it, and the file it is about.
    const QString name = Doc->FileName().isEmpty() ? QStringLiteral("新建的格式文件，还没有保存过")
                                                   : QFileInfo(Doc->FileName()).fileName();
    const auto answer = Prompts().Message(this, QMessageBox::Question,
        QStringLiteral("当前文件已被修改，是否保存\n文件：%1").arg(name),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    // 保存 means the user wants the work kept: only a save that happened lets the file go.
    return Doc->FileName().isEmpty() ? SaveAsFlow() : SaveFlow(Doc->FileName());
}

void TMainWindow::CloseDocument()
{
    Doc->Close();
    ShowTitle();
}

void TMainWindow::BtnCloseClick()
{
    if (!AskSaveBeforeClosing())
        return;
    CloseDocument();
}

void TMainWindow::BtnExitClick()
{
    close();
}

void TMainWindow::closeEvent(QCloseEvent* event)
{
    if (!AskSaveBeforeClosing()) {
        event->ignore();
        return;
    }
    SaveWindowState();
    event->accept();
}

void TMainWindow::HelpClick()
{
    TAboutDialog about(this);
    Prompts().RunDialog(&about);
}

void TMainWindow::CustomerCardClick()
{
    // As at 打开: the open file is asked about first, and stays open when the
    // user then cancels the dialog.
    if (!MayReplaceDocument())
        return;
    TNewFormatDialog dialog(this);
    QStringList target;
    if (dialog.Execute(&target) != 1)
        return;
    if (Doc->IsOpen())
        CloseDocument();
    auto file = std::make_unique<GFormFile>();
    file->AddLine("\"B/\"");
    for (const QString& line : target)
        file->AddLine(codec::ToAnsi(line));
    Doc->StartNew(std::move(file));
}

// ---- status bar hints ---------------------------------------------------------------

bool TMainWindow::event(QEvent* e)
{
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        Hint->setText(tip.isEmpty() ? QStringLiteral("就绪") : tip);
        return true;
    }
    return QMainWindow::event(e);
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ListBox && (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Delete && !(key->modifiers() & ~Qt::KeypadModifier)) {
            // Taken here rather than by a shortcut of the window.
            e->accept();
            if (e->type() == QEvent::KeyPress && CurrentCard)
                DeleteOnCard(CurrentCard);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}
