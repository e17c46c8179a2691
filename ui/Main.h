// The main window: toolbar, popup menu, object list, one tab per format with
// its card, status bar; the open file and the state of the work on it.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "model/Formfile.h"
#include "model/History.h"

class QAction;
class QLabel;
class QListView;
class QMenu;
class QStringListModel;
class QTabWidget;
class QToolBar;
class TCardView;

// The object list as the card sees it: the written lines, as bytes, beside
// the list view that shows them.
class TObjectList : public GObjectList {
public:
    explicit TObjectList(QListView* view) : view_(view) {}
    int ItemCount() const override { return static_cast<int>(Lines.size()); }
    std::string ItemText(int index) const override;
    int FindItem(const std::string& text, int from) const override;
    void SetItemSelected(int index, bool selected) override;
    std::vector<std::string> Lines;
    bool Updating = false; // the program is changing the list, not the user

private:
    QListView* view_;
};

// The warning that lists the lines an opened file could not give, with why.
QString RefusedLinesText(const std::vector<GRefusedLine>& refused);

class TFmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFmMain(QWidget* parent = nullptr);
    ~TFmMain() override;

    // Document state.
    QString FileName;
    std::unique_ptr<GFormFile> FormatFile;
    GForm* CurrentCard = nullptr;
    int MouseMode = 0; // 0 normal, 1 detection line, 2 data block, 3 paste, 4 re-order
    int SortCount = 0;
    int DragX = 0;
    int DragY = 0;
    bool Modified = false;
    bool Moved = false;

    void UpdateCommandState();
    void MarkModified();
    void MarkSaved();
    bool RefreshObjectList();
    void BuildFormatTabs();

    // Every change of the document passes here: the card is rebuilt (when
    // asked) and repainted, the object list refilled (when asked), the
    // command states recomputed and the file marked modified.
    enum ChangeFlag : unsigned {
        RebuildCard = 1,
        RefreshList = 2,
        MarkFile = 4,
        Everything = RebuildCard | RefreshList | MarkFile,
    };
    void DocumentChanged(GForm* card, unsigned flags = Everything);

    // Opens a file by path as the open flow does after its dialog.
    bool OpenPath(const QString& path);
    bool SaveFlow(const QString& path);
    bool SaveAsFlow();

    TCardView* ViewOf(const GForm* card) const;
    // The view on page `index`, made on first use; null for no such page.
    TCardView* ViewAt(int index);
    // The views made so far.
    QList<TCardView*> Views() const;
    TCardView* CurrentView() const;
    QStringList ListItems() const;
    QString PageCaption(const GForm* card) const;
    // The page that shows `card`, or -1.
    int PageOf(const GForm* card) const;

    // Controls, named after their roles.
    QToolBar* RzToolbar = nullptr;
    QAction *BtnNew, *BtnOpen, *BtnSave, *BtnSaveAs, *BtnClose, *BtnMark, *BtnGray, *BtnCode,
        *BtnLine, *BtnDataset, *BtnBlock, *BtnDelete, *BtnCopy, *BtnPaste, *BtnSort, *BtnUndo,
        *BtnRedo, *Help, *BtnExit;
    QAction *ZoomIn, *ZoomOut, *ZoomReset;
    QMenu* PopMenu = nullptr;
    QAction *PopCustomerCard, *PopCommantT, *PopCommandPlus, *PopCommandG, *PopNewCommandD,
        *PopNewCommandF, *PopNewCommandM, *PopDelete, *PopCopy, *PopPaste, *PopSort, *PopUndo,
        *PopRedo;
    QLabel *Hint, *Col, *Row, *Version;
    QListView* ListBox = nullptr;
    QStringListModel* ListModel = nullptr;
    QTabWidget* RzPageControl = nullptr;
    TObjectList* Objects = nullptr;
    GHistory History;

public slots:
    void CustomerCardClick();
    void BtnOpenClick();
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
    void ZoomInClick();
    void ZoomOutClick();
    void ZoomResetClick();
    void PopMenuPopup();
    void ListBoxClick();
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
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateActions();
    void CreateLayout();
    QAction* MakeAction(const QString& name, const QString& caption, const QString& hint,
        const QString& icon, void (TFmMain::*slot)());
    void CloseDocument();
    // Delete and 删除: deletes what is selected on the card.
    void DeleteOnCard(GForm* card, bool always);
    // True when the file may go: nothing unsaved, No, or Yes and the save
    // happened. False for Cancel (Escape) and for a save that did not happen.
    bool AskSaveBeforeClosing();
    void ClearPages();
    void EndSortUndo(GForm* card);
    void SetDefaultCursor();
    void SetHandCursor();
    GForm* FirstCard() const;
    class PagesHidden;
    // Reads a file that may be a format file: a regular, readable file of at
    // most 16 MiB. False with the reason in `why` otherwise.
    bool ReadFormatBytes(const QString& path, QByteArray& bytes, QString& why) const;
    void TellNotOpened(const QString& path, const QString& why);
    // Empty when the file was written; otherwise the message for the user.
    QString WriteTo(const QString& path);
    bool WriteAndMarkSaved(const QString& path);
    void TellNothingToSave();
    void EndLineDrawing();
    // Opens the data block dialog for a card position; 1 when OK, with the line in `target`.
    int RunBlockDialog(GForm* card, const std::vector<std::string>& datasets, int x, int y,
        QStringList* target);

    void AfterHistoryMove(const GHistory::Step* step);
    void RefreshCaptions();
    long NextGroup() { return ++groupCounter_; }

    long groupCounter_ = 0;
    long activeGroup_ = 0; // the group the next commit belongs to
    long dragGroup_ = 0;
    long arrowGroup_ = 0;
    bool arrowRun_ = false;
};
