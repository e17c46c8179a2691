// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The open format file as the window works on it: the file, its undo history
// and its name. Every edit is a verb here and makes one history step; the
// selection lives here too. Views, the object list and the command states
// follow the signals, so nobody refreshes anything by hand.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "model/Formfile.h"
#include "model/History.h"
#include "model/Lines.h"

class TDocument : public QObject {
    Q_OBJECT
public:
    explicit TDocument(QObject* parent = nullptr);
    ~TDocument() override;

    // ---- the file -------------------------------------------------------------
    GFormFile* File() const { return file_.get(); }
    bool IsOpen() const { return file_ != nullptr; }
    const QString& FileName() const { return fileName_; }
    void SetFileName(const QString& name);
    // Modified means: not at the state last saved (a new file never was).
    bool IsModified() const { return file_ && !history_.AtSaved(); }
    GHistory& History() { return history_; }
    const GLineIndex& Lines() const { return lines_; }

    // Takes an opened file (saved as it is) or a new one (never saved).
    void Open(std::unique_ptr<GFormFile> file, const QString& name);
    void StartNew(std::unique_ptr<GFormFile> file);
    void Close();
    // The file now on disk is what the document holds: the lines that
    // opening refused are no longer in it.
    void MarkSaved();

    // The cards in written order, and a card's number in the history
    // (0 the common format, i + 1 lettered format i).
    std::vector<GForm*> Cards() const;
    int CardNumber(const GForm* card) const;

    // ---- edits: each is one history step -----------------------------------------
    // A line from a dialog or the drawing tools, for `card`.
    bool AddLine(GForm* card, const std::string& line);
    // The format flag of `card` (a T line). The tab caption follows.
    bool SetFlag(GForm* card, const std::string& line);
    // The datasets of `card` replaced by `lines` (whole D lines).
    bool ReplaceDatasets(GForm* card, const std::vector<std::string>& lines);
    // Moves the selected objects of `card`; false when they are at an edge.
    bool Move(GForm* card, int dx, int dy);
    // Deletes the selected objects of `card`. `flagKept` tells whether a
    // selected flag stayed because it marks where its format starts.
    bool DeleteSelection(GForm* card, bool* flagKept = nullptr);
    void Copy(GForm* card);
    bool Paste(GForm* card, int column, int row);

    // Re-ordering the blocks by clicking them in their new order.
    void BeginReorder(GForm* card);
    // Gives the block under the cell the next place; true when every block
    // has its place and the new order is applied.
    bool ReorderClick(GForm* card, int column, int row);
    void CancelReorder(GForm* card);
    int ReorderCount() const { return sortCount_; }
    // The card being re-ordered, or null.
    GForm* ReorderCard() const { return reorderCard_; }

    bool Undo();
    bool Redo();
    // Edits between these merge into one step (a drag, a run of arrow keys).
    // With `deferLines` the object list follows once, at the end.
    void BeginGroup(bool deferLines = false);
    void EndGroup();
    // A group that spans separate events (a run of arrow keys): each event
    // joins it and ends; a step merges only into the step just before it.
    long NewGroupId() { return ++groupCounter_; }
    void JoinGroup(long id) { group_ = id; }
    bool InGroup() const { return group_ != 0; }

    // ---- selection -----------------------------------------------------------------
    // A click: selects the object under the cell alone, or with `toggle` adds
    // or removes it.
    void ClickAt(GForm* card, int column, int row, bool toggle);
    void UnselectAll(GForm* card);
    // The list's selection for the rows of `card`: exactly these objects.
    void SelectObjects(GForm* card, const std::vector<GCommand*>& objects);

signals:
    // Grid cells of `card` that need repainting (columns and rows inclusive);
    // a null rectangle means the whole card, and a null card every card.
    void CellsChanged(GForm* card, const QRect& cells);
    // The written lines of `card` changed (null: the whole file): its rows
    // from `first` were `before` and are `after` now.
    void LinesChanged(GForm* card, int first, int before, int after);
    void SelectionChanged(GForm* card);
    // A flag changed: the tab captions follow.
    void FlagChanged(GForm* card);
    void ModifiedChanged(bool modified);
    // Anything the enabled states of the commands depend on.
    void StateChanged();
    // Undo or redo went back to a change made on `card`.
    void HistoryMoved(GForm* card);
    void Opened();
    void Closed();
    void FileNameChanged(const QString& name);
    // The file was written: what was said about the file as opened is past.
    void Saved();

private:
    // After `card` changed (null: several): rebuild, record the step, tell everyone.
    void Changed(GForm* card, const QRect& cells = QRect(), bool lines = true);
    void Commit(GForm* card);
    void AfterHistory(const GHistory::Step* step, const std::vector<GHistory::Change>& changes);
    void CheckModified();
    void UpdateLines(GForm* card);
    // Only the rows of `card` that a commit, undo or redo changed.
    void UpdateRows(GForm* card, const GHistory::Change& rows);
    QRect SelectedCells(const GForm* card) const;

    std::unique_ptr<GFormFile> file_;
    GHistory history_;
    GLineIndex lines_;
    QString fileName_;
    bool modified_ = false;
    long groupCounter_ = 0;
    long group_ = 0;
    bool deferLines_ = false;
    GForm* deferredCard_ = nullptr;
    bool deferredAll_ = false;
    int sortCount_ = 0;
    GForm* reorderCard_ = nullptr;
    // The rows the last commit changed, for the list update that follows it.
    std::vector<GHistory::Change> committed_;
    bool committedKnown_ = false;
};

// Grid cells of a model rectangle as a QRect (inclusive bounds).
QRect GridCells(const GRect& r);
