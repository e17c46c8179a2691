// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The trial read ("试读"): the user fills in bubbles on the card and sees the
// record the reader would output for it, question by question, with the rule
// behind every character that is a matter of choice, and the output codes the
// card is read with.
//
// The marks are kept per card while the file is open: turning the mode off
// hides them and turning it on again shows them as they were, on every page.
// They never touch the document: no history step, no " *", nothing saved.
// "清除本格式" empties the shown format's marks; closing the file drops them all.
//
// 从图片读入… (or scans dropped on the panel) reads filled sheets from their
// images: each sheet's marks become the marks of the format it was read as,
// the questions read in doubt are highlighted with their levels, and with
// several sheets 上一张/下一张 step through them; the sheets that could not be
// read are listed with the reason. The sheet shown is drawn behind the grid
// in place of its format's backdrop, with the cells it read as marked outlined
// and each option cell's level on hover; leaving the mode or another sheet
// puts the format's own backdrop back. Hand clicks still correct the marks,
// and nothing of this touches the document, nor the backdrops' side file.
//
// The window builds the panel the first time the mode is turned on.
#pragma once

#include <QDockWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/card/Tools.h"
#include "model/Reading.h"
#include "scan/Sheet.h"

class GForm;
class QLabel;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QPushButton;
class QTreeView;
class TCardView;
class QMainWindow;
class TDocument;
class TPages;
class TTrialModel;
struct TSheetBackdrop;

// The output record as the reader sends it, read as GBK text. Where a byte is
// no visible character it shows a stand-in ("␣" for a blank, \xHH otherwise),
// but copying a selection, by keys, menu or drag, always gives the record's
// own characters, never the stand-ins.
class TRecordView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TRecordView(QWidget* parent);
    void SetRecord(const std::string& bytes);
    const std::string& Record() const { return bytes_; }
    // The record bytes behind the shown characters [from, to).
    std::string BytesShownAt(int from, int to) const;

    // One shown character (or stand-in) and the record bytes behind it.
    struct Piece {
        int Shown;  // where it starts in the shown text
        int Width;  // how many characters it takes there
        std::size_t Byte;
        std::size_t Bytes;
    };

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    std::string bytes_;
    std::vector<Piece> pieces_;
    QString shown_; // what the document holds: bytes_ as shown
};

class TTrialPanel : public QDockWidget, public TMarkSink {
    Q_OBJECT
public:
    TTrialPanel(TDocument* doc, TPages* pages, QMainWindow* window);
    ~TTrialPanel() override;

    // The columns of the question rows. Block rows hold their label in the
    // first column, spanning the row.
    enum Column { QuestionCol = 0, PlaceCol = 1, PatternCol = 2, CharCol = 3, NoteCol = 4, ColumnCount = 5 };

    // The panel's parts, named for tests and style sheets.
    QLabel* Caption = nullptr;        // which format is read
    TRecordView* RecordBox = nullptr; // the output record
    QLabel* CodesLabel = nullptr;     // the output codes in use and where they come from
    QTreeView* Questions = nullptr;   // one flat list: each block's heading row, its questions below
    QPushButton* CopyButton = nullptr;
    QPushButton* ClearButton = nullptr;
    QPushButton* FromImageButton = nullptr; // 从图片读入…
    QLabel* ScanLabel = nullptr;      // which sheet is shown and how it read
    QPushButton* PrevButton = nullptr;
    QPushButton* NextButton = nullptr;
    QLabel* FailedLabel = nullptr;    // the sheets that could not be read, and why

    // Reads the scans and shows the first; the sheets stay until others are read.
    void ReadScans(const QStringList& paths);
    int ScanCount() const { return static_cast<int>(scans_.size()); }
    int ScanIndex() const { return scan_; }
    // Shows sheet `index`: its format comes forward with the marks read.
    void ShowScan(int index);
    // The reading of the sheet shown; null when none is.
    const GSheetReading* CurrentScan() const;
    // The sheet shown as the picture behind its format's grid; null when no
    // sheet is shown or the one shown could not be read.
    TSheetBackdrop* ShownSheet() const { return sheet_.get(); }

    bool Active() const { return active_; }
    // The marks on `card`; empty for a card without any.
    const GMarks& MarksOf(const GForm* card) const;
    // What the panel shows: the current format read with its marks.
    const GCardReading& Reading() const { return reading_; }
    const std::string& Record() const { return reading_.Record; }
    const GOutputCodes& Codes() const { return codes_; }
    // The row of `Questions` that shows block `block`'s heading, or with
    // `question` from 0 that question of it; -1 when there is none.
    int QuestionRow(int block, int question = -1) const;
    // "清除本格式": the marks on the shown format go; other formats keep theirs.
    void ClearMarks();
    // "复制记录": the whole record to the clipboard.
    void CopyRecord();

    // A record's bytes as the panel shows them: visible characters as they
    // are (GBK pairs as the character they make), a blank as "␣", anything
    // else as \xHH.
    static QString Shown(const std::string& bytes);
    // The clipboard's load for record bytes: the text they make read as GBK,
    // and the bytes themselves under RecordMimeType.
    static QMimeData* RecordMime(const std::string& bytes);
    static const QString RecordMimeType;
    static QIcon Icon();

    // First shown wide enough to read the notes.
    QSize sizeHint() const override;

    // TMarkSink: the trial tool's side.
    void TrialStarted() override;
    void TrialEnded() override;
    void ToggleMark(TCardView* view, int column, int row) override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Scan {
        QString Path;
        int Page = 0; // from 1 in a PDF or TIFF of several pages, each a sheet
        GSheetReading Reading; // no pixels: the image is gone once read
    };
    // "从图片读入…": asks for the scans.
    void ChooseScans();
    // "name" or, for a page of a file of several, "name#3", as the batch names it.
    QString ScanName(const Scan& scan) const;
    void ShowScanState();
    // Reads the current format again and shows it.
    void Refresh();
    // The current page's view shows its card's marks, and the sheet shown
    // when it was read as that card.
    void ShowMarksOnCurrent();
    // The view lets go of the sheet (it is about to change or go).
    void DropSheetFromView();
    GMarks& Own(const GForm* card) { return marks_[card]; }
    // Wide enough for every column with room for a note.
    int DefaultWidth() const;

    TDocument* doc_;
    TPages* pages_;
    QMainWindow* window_;
    TTrialModel* model_;
    bool active_ = false;
    bool sized_ = false;
    std::map<const GForm*, GMarks> marks_; // entries stay put: views point at them
    GCardReading reading_;
    GOutputCodes codes_;
    std::vector<Scan> scans_;
    int scan_ = -1;
    std::unique_ptr<TSheetBackdrop> sheet_; // the sheet shown, with its pixels
    QPointer<TCardView> sheetView_;         // the view given sheet_, to take it back
};
