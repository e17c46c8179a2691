// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The mouse modes of the card, one small object each: select and drag, draw a
// detection line, place a data block, paste, re-order, trial read. A tool sees the card
// view it works on and a narrow host (the document, messages, the block
// dialog); it begins when chosen, takes press, drag and release on grid
// cells, and cancels on the right button, Esc or the popup menu.
#pragma once

#include <Qt>
#include <QPoint>
#include <QString>
#include <string>

class GForm;
class TBackdrops;
class TCardView;
class TDocument;
enum class THandle;

class TToolHost {
public:
    virtual ~TToolHost();
    virtual TDocument& Document() = 0;
    virtual void Warn(const QString& text) = 0;
    // Runs the data block dialog for a card position; true with the line on OK.
    virtual bool RunBlockDialog(GForm* card, int x, int y, std::string* line) = 0;
    // A drag across card cells (x0, y0)..(x1, y1) in 数块 mode: when printed
    // bubbles lie there on the card's backdrop, runs the block dialog filled
    // in from them and gives true (with the line on OK in `line`, else empty).
    // False when there is no backdrop or no printed bubble to go by.
    virtual bool RunBlockDialogFromPrint(GForm* card, int x0, int y0, int x1, int y1, std::string* line);
    // The tool is done; the select tool takes over.
    virtual void ToolFinished() = 0;
};

class TTool {
public:
    // The mouse modes' numbers, as the status and the enabled states read them.
    enum Mode { Select = 0, DrawLine = 1, PlaceBlock = 2, PasteCopy = 3, Reorder = 4, Trial = 5, Backdrop = 6 };

    explicit TTool(TToolHost& host) : host_(host) {}
    virtual ~TTool();
    virtual Mode Kind() const = 0;
    // Tools other than select show a pointing hand over the card.
    bool WantsHand() const { return Kind() != Select; }

    virtual void Begin(TCardView* view);
    virtual void Press(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods,
        int column, int row);
    virtual void Drag(TCardView* view, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods,
        int column, int row);
    virtual void Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods,
        int column, int row);
    // The right button, Esc or the popup menu: the mode ends without its work.
    virtual void Cancel(TCardView* view);
    // The viewport position of the event being handed on, for tools that
    // work finer than a cell; the window sets it before each call.
    void SetPointer(const QPoint& pos) { pointer_ = pos; }

protected:
    TToolHost& host_;
    QPoint pointer_;
};

// Click selects, Ctrl-click adds or removes, dragging moves the selection.
class TSelectTool : public TTool {
public:
    using TTool::TTool;
    Mode Kind() const override { return Select; }
    void Press(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods, int column,
        int row) override;
    void Drag(TCardView* view, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, int column,
        int row) override;
    void Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods, int column,
        int row) override;
    void Cancel(TCardView* view) override;
    // True between the first step of a drag and the release that ends it.
    bool Moved() const { return moved_; }

private:
    int dragX_ = 0, dragY_ = 0; // card position the drag has reached
    bool pressed_ = false;
    bool moved_ = false;
};

// Drag across the card from the first to the last cell of a detection line.
class TLineTool : public TTool {
public:
    using TTool::TTool;
    Mode Kind() const override { return DrawLine; }
    void Begin(TCardView* view) override;
    void Press(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods, int column,
        int row) override;
    void Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods, int column,
        int row) override;
    void Cancel(TCardView* view) override;

private:
    int startX_ = 0, startY_ = 0;
};

// A click places a data block there through the block dialog; a drag over
// printed bubbles of the backdrop fills the dialog in from them.
class TBlockTool : public TTool {
public:
    using TTool::TTool;
    Mode Kind() const override { return PlaceBlock; }
    void Press(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods, int column,
        int row) override;
    void Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods, int column,
        int row) override;

private:
    int pressCol_ = -1, pressRow_ = -1;
};

// Every click pastes the copied line there, until cancelled.
class TPasteTool : public TTool {
public:
    using TTool::TTool;
    Mode Kind() const override { return PasteCopy; }
    void Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods, int column,
        int row) override;
};

// Clicking the blocks in their new order re-orders them.
class TReorderTool : public TTool {
public:
    using TTool::TTool;
    Mode Kind() const override { return Reorder; }
    void Begin(TCardView* view) override;
    void Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods, int column,
        int row) override;
    void Cancel(TCardView* view) override;
};

// Where a trial read keeps the bubbles filled in on the cards. The marks are
// the user's pencil, not the file's: they make no history step.
class TMarkSink {
public:
    virtual ~TMarkSink();
    virtual void TrialStarted() = 0;
    virtual void TrialEnded() = 0;
    // Fills or empties the answer cell (column, row) of the view's card; a
    // cell that is no option of a data block is left alone.
    virtual void ToggleMark(TCardView* view, int column, int row) = 0;
};

// A click on an answer cell fills or empties its bubble. Nothing on the card
// is selected, moved or made meanwhile.
class TTrialTool : public TTool {
public:
    TTrialTool(TToolHost& host, TMarkSink& marks) : TTool(host), marks_(marks) {}
    Mode Kind() const override { return Trial; }
    void Begin(TCardView* view) override;
    void Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods, int column,
        int row) override;
    void Cancel(TCardView* view) override;

private:
    TMarkSink& marks_;
};

// Dragging a handle of the backdrop's fit (the first or last timing mark, the
// outer lane) pulls the picture into place; the map is fitted again at every
// step. The release keeps the fit, the right button or Esc puts it back.
class TBackdropTool : public TTool {
public:
    TBackdropTool(TToolHost& host, TBackdrops& backdrops, THandle handle)
        : TTool(host), backdrops_(backdrops), handle_(handle)
    {
    }
    Mode Kind() const override { return Backdrop; }
    void Press(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods, int column,
        int row) override;
    void Drag(TCardView* view, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, int column,
        int row) override;
    void Release(TCardView* view, Qt::MouseButton button, Qt::KeyboardModifiers mods, int column,
        int row) override;
    void Cancel(TCardView* view) override;

private:
    TBackdrops& backdrops_;
    THandle handle_;
    QPoint start_;
    bool grabbed_ = false;
};
