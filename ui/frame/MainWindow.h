// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The main window, the frame around the document: toolbar, popup menu, the
// object list, the pages of the formats with the card view, the status bar, and the
// file dialogs and messages (through TPrompts). The document (TDocument) holds
// the file, its history and every edit; the mouse modes are tools (Tools.h).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "ui/document/Document.h"
#include "ui/document/FormatIO.h"
#include "ui/card/PageControl.h"
#include "ui/card/Tools.h"

class TReviewWindow;

class QAction;
class QCheckBox;
class QLabel;
class QSlider;
class QSplitter;
class TBackdrops;
class QListView;
class QMenu;
class QToolBar;
class TCardView;
class TBlockDialog;
class TObjectList;
class TObjectListModel;
class TPages;
class TProblemPanel;
class TTrialPanel;

class TMainWindow : public QMainWindow, public TToolHost {
    Q_OBJECT
public:
    explicit TMainWindow(QWidget* parent = nullptr);
    ~TMainWindow() override;

    // The document and what the window shows of it.
    TDocument* Doc = nullptr;
    GFormFile* FormatFile() const { return Doc->File(); }
    const QString& FileName() const { return Doc->FileName(); }
    bool Modified() const { return Doc->IsModified(); }
    GForm* CurrentCard = nullptr; // the card of the active page
    // The mouse mode: 0 normal, 1 detection line, 2 data block, 3 paste, 4 re-order.
    int MouseMode() const { return Tool->Kind(); }
    int SortCount() const { return Doc->ReorderCount(); }
    // True while a drag has moved the selection and its release is to come.
    bool Moved() const;

    // Recomputed whenever the document or the page changes.
    void UpdateCommandState();
    // Why a format's flag stays while the file holds other formats.
    static QString FlagStaysText();
    void BuildFormatTabs();

    // Opens a file by path as the open flow does after its dialog; false
    // while a file is open.
    bool OpenPath(const QString& path);
    // 文件 → 最近打开的文件: the files last opened or saved, newest first.
    static constexpr int MaxRecentFiles = 8;
    QStringList RecentFiles() const;
    // An entry of the list chosen: a file that is gone leaves the list with a
    // message; another opens once the open file may go.
    void OpenRecent(const QString& path);
    // Save to `path` (Save As when empty); a file another program changed
    // since it was read or written here is asked about first. True when written.
    bool SaveFlow(const QString& path);
    // Asks for a name, then writes; a failed write keeps the old name.
    bool SaveAsFlow();

    // The card view while it shows `card`, else null.
    TCardView* ViewOf(const GForm* card) const;
    // The card view; null while no page is in front.
    TCardView* CurrentView() const;
    // What the panels see of the pages.
    TPages* Pages() const { return pages_; }
    QStringList ListItems() const;
    QString PageCaption(const GForm* card) const;
    // The page that shows `card`, or -1.
    int PageOf(const GForm* card) const;
    // Moves a dialog about to open where it covers none of `area` (global
    // coordinates), on the first side of it with room.
    static void PlaceClearOf(QWidget* dialog, const QRect& area);

    // Controls, named after their roles.
    QToolBar* RzToolbar = nullptr;
    QAction *BtnNew, *BtnOpen, *BtnSave, *BtnSaveAs, *BtnClose, *BtnMark, *BtnGray, *BtnCode,
        *BtnLine, *BtnDataset, *BtnBlock, *BtnDelete, *BtnCopy, *BtnPaste, *BtnSort, *BtnUndo,
        *BtnRedo, *Help, *BtnExit;
    QAction *ZoomIn, *ZoomOut, *ZoomReset;
    // 导出图片, 打印 and 打印预览 on the toolbar and in the popup menu.
    QAction *BtnExport = nullptr, *BtnPrint = nullptr, *PopExport = nullptr, *PopPrint = nullptr,
            *PopPrintPreview = nullptr;
    QAction* OpenBatch = nullptr; // 打开批次…: the review window of a batch
    // The review windows opened from here (each closes and goes by itself).
    QList<QPointer<TReviewWindow>> Reviews;
    QAction* BtnTrial = nullptr; // 试读: checked while the trial tool is on
    // The menu bar holds the toolbar's own actions and these (MainMenus.cpp).
    QAction *BtnPrintPreview = nullptr, *SelectAll = nullptr, *ViewProblems = nullptr, *Guide = nullptr;
    // F6 and Shift+F6: the focus goes round the panes (对象列表, the card, 问题, 试读).
    QAction *NextPane = nullptr, *PreviousPane = nullptr;
    // The panes F6 goes round, those shown, in their order.
    QList<QWidget*> Panes() const;
    QMenu* RecentMenu = nullptr;
    QLabel* ZoomPane = nullptr; // the card's zoom in per cent
    // 底图…: a scanned blank card behind the grid of the current format (the
    // 格式 menu's item). The backdrop bar shows while the card has one.
    QAction* BtnBackdrop = nullptr;
    QAction *BackdropShown = nullptr, *BackdropRealign = nullptr, *BackdropRemove = nullptr;
    QToolBar* BackdropBar = nullptr;
    QSlider* BackdropOpacity = nullptr; // 5..100 %
    QLabel* BackdropFit = nullptr;      // the fit's quality, in the status bar
    TBackdrops* Backdrops = nullptr;
    // 实际尺寸: the card as printed, at its pitches in millimetres.
    QAction *ExportActual = nullptr, *PrintActual = nullptr;
    QMenu* PopMenu = nullptr;
    QAction *PopCustomerCard, *PopCommantT, *PopCommandPlus, *PopCommandG, *PopNewCommandD,
        *PopNewCommandF, *PopNewCommandM, *PopDelete, *PopCopy, *PopPaste, *PopSort, *PopUndo,
        *PopRedo;
    QLabel *Hint, *Col, *Row, *Version;
    QListView* ListBox = nullptr;
    TObjectListModel* ListModel = nullptr;
    TPageControl* RzPageControl = nullptr;
    TObjectList* Objects = nullptr;
    TProblemPanel* ProblemPanel = nullptr; // 问题, below the object list
    TTrialPanel* TrialPanel = nullptr;     // 试读, shown while the trial tool is on; built at its first use
    std::unique_ptr<TTool> Tool;

public slots:
    void CustomerCardClick();
    void BtnOpenClick();
    void OpenBatchClick();
    void BtnSaveClick();
    void BtnSaveAsClick();
    void BtnCloseClick();
    void BtnExitClick();
    void HelpClick();
    void PopCommantTClick();
    void PopCommandGClick();
    void PopCommandPlusClick();
    void NewCommandDClick();
    void NewCommandMClick();
    void NewCommandFClick();
    void BtnDeleteClick();
    void BtnCopyClick();
    void BtnPasteClick();
    void BtnSortClick();
    void BtnUndoClick();
    void BtnRedoClick();
    void BtnTrialClick();
    void SelectAllClick();
    void GuideClick();
    void NextPaneClick();
    void PreviousPaneClick();
    void BtnBackdropClick();
    void ExportActualClick();
    void PrintActualClick();
    // Sets the backdrop of the current card from an image file, as 底图… does
    // once a file is chosen; what the fit found is told. False when the
    // picture could not be read.
    bool SetBackdropPath(const QString& image);
    void ZoomInClick();
    void ZoomOutClick();
    void ZoomResetClick();
    void BtnExportClick();
    void BtnPrintClick();
    void PrintPreviewClick();
    void PopMenuPopup();
    void RzPageControlPageChange(int index);

    void GridMouseDown(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods,
        const QPoint& pos);
    void GridMouseMove(TCardView* view, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods,
        const QPoint& pos);
    void GridMouseUp(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods,
        const QPoint& pos);
    void GridKeyUp(TCardView* view, int key, Qt::KeyboardModifiers mods);
    void GridKeyDown(TCardView* view, int key, Qt::KeyboardModifiers mods);
    void ZoomBy(TCardView* view, int steps, const QPoint& pos);

protected:
    bool event(QEvent* event) override;
    // Delete in the object list deletes as it does on the card.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A .fom or .txt file dropped on the window opens as 打开 would open it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // What the tools ask of the window.
    TDocument& Document() override { return *Doc; }
    void Warn(const QString& text) override;
    bool RunBlockDialog(GForm* card, int x, int y, std::string* line) override;
    bool RunBlockDialogFromPrint(GForm* card, int x0, int y0, int x1, int y1, std::string* line) override;
    void ToolFinished() override;
    // While the block dialog is open its block shows on the card, character
    // by character; null takes it off again.
    void ShowLaidOnCard(TBlockDialog* dialog, GForm* card);
    void SetTool(std::unique_ptr<TTool> tool);

private:
    void CreateActions();
    void CreateBackdrop();
    // The backdrop bar and the fit's pane follow the current card.
    void ShowBackdropState();
    // After opening: the side file's backdrops, and what could not be shown.
    void LoadBackdrops();
    // The format checked against its backdrop again, once the events of a
    // change are done: entries in 问题 and the cells outlined on the card.
    void ScheduleScanCheck(GForm* card);
    void RunScanChecks();
    std::vector<GForm*> scanPending_;
    // The toolbar, the card's menu, the panes and the status bar, in that order.
    void CreateLayout();
    void CreateToolbar();
    void CreateCardMenu();
    void CreatePanes();
    QSplitter* CreateListPanes(QWidget* parent);
    void CreateCardPages(QWidget* parent);
    void CreateStatusBar();
    // The menu bar, the keys of every command and the zoom pane (MainMenus.cpp).
    void CreateMenus();
    void AssignKeys();
    void MovePane(int step);
    void ShowZoom();
    // What the window keeps between runs (MainDesktop.cpp): its place and
    // size, the splitters and the recent files. False on the first run.
    bool RestoreWindowState();
    void SaveWindowState();
    void RememberRecent(const QString& path);
    void ShowRecentFiles();
    // Opens `path`; an open file is closed only once the new one has been
    // read, so a file that cannot be read leaves the open one as it was.
    bool LoadPath(const QString& path);
    // True when nothing is open, or the open file may go (asked as 关闭 asks).
    bool MayReplaceDocument();
    // Where Save As and 导出图片 start: the document's folder and name.
    QString SaveAsStart() const;
    QString PictureStart() const;
    void ConnectDocument();
    QAction* MakeAction(const QString& name, const QString& caption, const QString& hint,
        const QString& icon, void (TMainWindow::*slot)());
    void CloseDocument();
    // Delete and 删除: deletes what is selected on the card.
    void DeleteOnCard(GForm* card);
    // True when the file may go: nothing unsaved, No, or Yes and the save
    // happened. False for Cancel (Escape) and for a save that did not happen.
    bool AskSaveBeforeClosing();
    // A dropped file: opened when no file is open, or once the open one may go.
    void OpenDropped(const QString& path);
    void ClearPages();
    void TellNotOpened(const QString& path, const QString& why);
    // Writes the file to `path`; only when it was written does the document
    // take that name and count as saved.
    bool WriteAndMarkSaved(const QString& path);
    void TellNothingToSave();
    void ShowTitle();
    void RefreshCaptions();
    void ShowPosition(TCardView* view, int column, int row);
    static void Explain(QAction* action, const QString& why);

    void FinishToolIfDone();
    // The keyboard's ways to what the mouse does on the card.
    void ClickCurrentCell(TCardView* view, Qt::KeyboardModifiers mods);
    void PopupAtCurrentCell(TCardView* view);

    bool arrowRun_ = false; // arrow keys pressed in a row make one step
    long arrowGroup_ = 0;
    bool toolDone_ = false; // the current tool asked to end
    bool keyLine_ = false;  // a detection line was anchored from the keyboard
    bool levelHint_ = false; // the status bar tells a sheet's level at the cell pointed at
    TDiskStamp diskStamp_;  // the open file as it was last read or written here
    TPages* pages_ = nullptr;
};
