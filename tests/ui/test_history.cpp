// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo in the window, keyboard editing and zoom.
#include <QAction>
#include <QApplication>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QSlider>
#include <QTabWidget>
#include <QToolBar>
#include <QScrollBar>
#include <QtTest>
#include <functional>
#include <sstream>

#include "CardEvents.h"
#include "ui/card/CardView.h"
#include "ui/document/Document.h"
#include "ui/frame/MainWindow.h"
#include "ui/panels/ObjectList.h"
#include "OpenedEditor.h"
#include "ScriptedPrompts.h"
#include "ui/dialogs/DatasetDialog.h"
#include "ui/dialogs/BlockDialog.h"
#include "ui/dialogs/GreyDialog.h"
#include "ui/dialogs/OutputCodeDialog.h"
#include "ui/dialogs/FlagDialog.h"

namespace {

const char* kFile =
    "\"B/\"\r\n"
    "\"L 052 23 46/\"\r\n\"D 01 ABCD/\"\r\n\"D 02 YN/\"\r\n"
    "\"T A 040 20/\"\r\n\"L 052 23 46/\"\r\n\"M 030 02 06/\"\r\n"
    "\"F 010 10 D S 01 03 R/\"\r\n\"F 010 20 D S 01 02 R/\"\r\n\"F 020 01 U S 01 01 R/\"\r\n"
    "\"T B 040 20/\"\r\n\"G 01 01 01 01/\"\r\n\"L 052 23 46/\"\r\n";

// Sends a press and then a release carrying the same modifiers, so a handler that acts on either
// event sees the key. Each call is a complete keystroke with Ctrl held on both halves, which the
// Ctrl-arrow test relies on.
void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &up);
}

// Opens kFile as history.fom in the scratch directory. A() looks format A up by its letter in the
// open format file, not through the current tab. Click fixes the modifiers to none and leaves only
// the button to choose, which the paste case uses to right-click.
struct Editor : OpenedEditor {
    explicit Editor(const TScratch& dir) : OpenedEditor(dir, QStringLiteral("history.fom"), kFile) {}
    GForm* A() { return w.FormatFile()->Find('A'); }
    void Click(int x, int y, Qt::MouseButton b = Qt::LeftButton) { OpenedEditor::Click(x, y, Qt::NoModifier, b); }
};

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { work.KeepIfFailed(); }
    void init() { QDir::setCurrent(work.path()); }

    // Each case starts from a fresh editor and switches to the tab its change needs. It records
    // the written bytes before and after the change. Switching to tab 0 before undo checks that
    // undo brings the change's own tab back. Undo must restore the bytes exactly and clear the
    // modified mark, and redo must give the after bytes again.
    void everyKindOfChangeUndoesAndRedoes()
    {
        struct Case {
            const char* name;
            int tab;
            std::function<void(Editor&)> change;
        };
        // Wraps a tweak of the dialog's widgets into a scripted handler that reports Accepted, so
        // the test never presses the dialog's own OK button.
        auto acceptWith = [](std::function<void(QDialog*)> f) {
            return [f](QDialog* d) {
                f(d);
                return int(QDialog::Accepted);
            };
        };
        const std::vector<Case> cases = {
            {"drag over three cells", 1, [](Editor& e) {
                 e.Click(10, 9);
                 QWidget* vp = e.View()->viewport();
                 Mouse(vp, QEvent::MouseButtonPress, e.At(10, 9), Qt::LeftButton, Qt::LeftButton);
                 for (int x = 11; x <= 13; ++x)
                     Mouse(vp, QEvent::MouseMove, e.At(x, 9), Qt::NoButton, Qt::LeftButton);
                 Mouse(vp, QEvent::MouseButtonRelease, e.At(13, 9), Qt::LeftButton, Qt::NoButton);
             }},
            {"detection line drawn", 1, [](Editor& e) {
                 e.w.BtnLine->trigger();
                 QWidget* vp = e.View()->viewport();
                 Mouse(vp, QEvent::MouseButtonPress, e.At(45, 3), Qt::LeftButton, Qt::LeftButton);
                 Mouse(vp, QEvent::MouseButtonRelease, e.At(45, 8), Qt::LeftButton, Qt::NoButton);
             }},
            {"block placed", 1, [](Editor& e) {
                 e.w.BtnBlock->trigger();
                 // BtnOkClick closes the dialog itself, so the handler returns whatever result it
                 // left.
                 e.prompts.Dialogs.push_back([](QDialog* d) {
                     static_cast<TBlockDialog*>(d)->BtnOkClick();
                     return d->result();
                 });
                 e.Click(35, 12);
             }},
            {"paste click", 1, [](Editor& e) {
                 e.Click(10, 9);
                 e.w.BtnCopy->trigger();
                 e.w.BtnPaste->trigger();
                 e.Click(30, 15);
                 e.Click(30, 15, Qt::RightButton);
             }},
            {"re-ordering", 1, [](Editor& e) {
                 e.w.BtnSort->trigger();
                 e.Click(20, 1);
                 e.Click(10, 20);
                 e.Click(10, 10);
             }},
            {"delete", 1, [](Editor& e) {
                 // X 30, Y 4 lies on the detection line M 030 02 06, so the delete removes that
                 // line.
                 e.Click(30, 4);
                 e.w.BtnDelete->trigger();
             }},
            {"grey levels", 2, [&](Editor& e) {
                 e.prompts.Dialogs.push_back(acceptWith([](QDialog* d) {
                     static_cast<TGreyDialog*>(d)->GraySingle->setValue(15);
                 }));
                 e.w.BtnGray->trigger();
             }},
            {"output codes", 1, [&](Editor& e) {
                 e.prompts.Dialogs.push_back(acceptWith([](QDialog* d) {
                     // The output-code radio buttons are looked up by an id computed from a
                     // character minus 32.
                     static_cast<TOutputCodeDialog*>(d)->RzRadioGroup2->button('#' - 32)->click();
                 }));
                 e.w.BtnCode->trigger();
             }},
            {"datasets", 2, [&](Editor& e) {
                 e.prompts.Dialogs.push_back(acceptWith([](QDialog* d) {
                     auto* s = static_cast<TDatasetDialog*>(d);
                     s->StockList->setCurrentRow(s->Stock().indexOf("1248"));
                     s->StockListClick();
                 }));
                 e.w.BtnDataset->trigger();
             }},
        };
        for (const Case& c : cases) {
            Editor e(work);
            e.w.RzPageControl->setCurrentIndex(c.tab);
            const std::string before = e.Written();
            c.change(e);
            const std::string after = e.Written();
            QVERIFY2(after != before, c.name);
            QVERIFY2(e.w.BtnUndo->isEnabled(), c.name);
            // Moving away from the change's tab first lets the check after undo prove the tab came
            // back.
            e.w.RzPageControl->setCurrentIndex(0);
            e.w.BtnUndo->trigger();
            QVERIFY2(e.Written() == before, c.name);
            QVERIFY2(e.w.RzPageControl->currentIndex() == c.tab, c.name); // back on its tab
            QVERIFY2(!e.w.BtnUndo->isEnabled() && e.w.BtnRedo->isEnabled(), c.name);
            QVERIFY2(!e.w.Modified(), c.name);
            e.w.BtnRedo->trigger();
            QVERIFY2(e.Written() == after, c.name);
            QVERIFY2(e.w.Modified(), c.name);
            // The list shows what would be saved.
            std::ostringstream out;
            // Serialising the format file must give exactly the list lines joined with CRLF plus a
            // final CRLF.
            out << *e.w.FormatFile();
            QVERIFY2(e.w.ListItems().join("\r\n").toStdString() + "\r\n" == out.str(), c.name);
        }
    }

    // LinesChanged reports the card, the first file row, and the row counts before and after. Each
    // undo or redo step must emit it exactly once, with only its own rows. In kFile, counting from
    // 0, the block F 010 10 sits on row 7, after B, L, both D lines, T A, L and M.
    void undoTouchesOnlyTheRowsOfItsStep()
    {
        Editor e(work);
        e.w.RzPageControl->setCurrentIndex(1);
        GForm* a = e.A();
        const GCommand* line = a->DetectLines[0].get();
        const GCommand* other = a->Blocks[1].get();
        GCommandF* block = a->Blocks[0].get();
        e.Click(10, 9);
        // The drag moves the block from X 10..12 to X 12..14, so after the undo X 13 must be empty
        // again.
        e.Drag(10, 9, 12, 9);
        struct Rows {
            GForm* card;
            int first, before, after;
        };
        std::vector<Rows> seen;
        int flags = 0;
        connect(e.w.Doc, &TDocument::LinesChanged, &e.w,
            [&](GForm* c, int first, int before, int after) { seen.push_back({c, first, before, after}); });
        // The flag is never touched here, so any FlagChanged signal means a step rewrote more than
        // its rows.
        connect(e.w.Doc, &TDocument::FlagChanged, &e.w, [&] { ++flags; });
        auto listIsTheFile = [&] {
            return e.w.ListItems().join("\r\n").toStdString() + "\r\n" == e.Written();
        };
        auto check = [&](int first, int before, int after, const char* what) {
            QVERIFY2(seen.size() == 1, what);
            QVERIFY2(seen[0].card == a, what);
            QVERIFY2(seen[0].first == first && seen[0].before == before && seen[0].after == after, what);
            QVERIFY2(listIsTheFile(), what);
            seen.clear();
        };

        // The drag's undo reads the block's one row (file row 7) back into the
        // same object, which stays selected; nothing else on the card is touched.
        e.w.BtnUndo->trigger();
        check(7, 1, 1, "undo of a drag");
        // Undo reads the row back into the same object rather than creating a new one, so pointers
        // held elsewhere stay valid and the selection survives.
        QCOMPARE(a->Blocks[0].get(), block);
        QVERIFY(block->IsSelected());
        QCOMPARE(block->X, 10);
        QCOMPARE(a->DetectLines[0].get(), line);
        QCOMPARE(a->Blocks[1].get(), other);
        QCOMPARE(a->CellAt(a->ColumnOf(9), a->RowOf(10)).Kind, std::int32_t(BlockCell));
        QCOMPARE(a->CellAt(a->ColumnOf(9), a->RowOf(13)).Kind, std::int32_t(EmptyCell));
        QCOMPARE(flags, 0);

        // A deleted block's row comes back alone, and goes again on redo.
        e.w.BtnDelete->trigger();
        // A delete removes one row and adds none, and its undo is the reverse. The other objects
        // keep their identity across both.
        check(7, 1, 0, "delete");
        e.w.BtnUndo->trigger();
        check(7, 0, 1, "undo of a delete");
        QCOMPARE(a->Blocks.size(), std::size_t(3));
        QCOMPARE(a->Blocks[1].get(), other);
        e.w.BtnRedo->trigger();
        check(7, 1, 0, "redo of a delete");
        QCOMPARE(a->CellAt(a->ColumnOf(9), a->RowOf(10)).Kind, std::int32_t(EmptyCell));
        QCOMPARE(flags, 0);
    }

    // The modified mark compares the position in the history with the saved position. Undoing to
    // the save clears the star, undoing past it sets the star again, and redoing back onto it
    // clears the star once more.
    void modifiedMarkFollowsTheHistory()
    {
        Editor e(work);
        e.w.RzPageControl->setCurrentIndex(1);
        e.Click(30, 4);
        e.w.BtnDelete->trigger();
        QVERIFY(e.w.windowTitle().endsWith(" *"));
        e.w.BtnSave->trigger();
        QVERIFY(!e.w.windowTitle().endsWith(" *"));
        e.Click(10, 9);
        e.w.BtnDelete->trigger();
        QVERIFY(e.w.windowTitle().endsWith(" *"));
        e.w.BtnUndo->trigger();
        QVERIFY(!e.w.windowTitle().endsWith(" *")); // back at the saved state
        e.w.BtnUndo->trigger();
        QVERIFY(e.w.windowTitle().endsWith(" *"));
        e.w.BtnRedo->trigger();
        QVERIFY(!e.w.Modified());
        e.w.BtnRedo->trigger();
        QVERIFY(e.w.Modified());
        // A new change after undo drops the redo steps.
        e.w.BtnUndo->trigger();
        // This change is made after an undo, so the redo steps beyond it are dropped.
        e.Click(20, 1);
        e.w.BtnDelete->trigger();
        QVERIFY(!e.w.BtnRedo->isEnabled());
        // Closing clears the history.
        e.prompts.Answers.push_back(QMessageBox::Discard);
        e.w.BtnClose->trigger();
        QVERIFY(!e.w.BtnUndo->isEnabled());
    }

    // Undo and redo of a drag keep both the block's selection and the card's copy buffer, so Paste
    // stays enabled.
    void selectionAndCopyBufferSurvive()
    {
        Editor e(work);
        e.w.RzPageControl->setCurrentIndex(1);
        GForm* a = e.A();
        e.Click(10, 9);
        e.w.BtnCopy->trigger();
        QWidget* vp = e.View()->viewport();
        Mouse(vp, QEvent::MouseButtonPress, e.At(10, 9), Qt::LeftButton, Qt::LeftButton);
        Mouse(vp, QEvent::MouseMove, e.At(12, 9), Qt::NoButton, Qt::LeftButton);
        Mouse(vp, QEvent::MouseButtonRelease, e.At(12, 9), Qt::LeftButton, Qt::NoButton);
        e.w.BtnUndo->trigger();
        QCOMPARE(a->Blocks[0]->X, 10);
        QVERIFY(a->Blocks[0]->IsSelected());
        QVERIFY(e.w.BtnPaste->isEnabled());
        QVERIFY(a->CopyBuffer);
        e.w.BtnRedo->trigger();
        QCOMPARE(a->Blocks[0]->X, 12);
        QVERIFY(a->Blocks[0]->IsSelected());
    }

    // Ctrl+Up raises X and Ctrl+Down lowers it, while Ctrl+Left raises Y and Ctrl+Right lowers it.
    // Starting from Y 1, Left gives Y 2, and two Rights end at Y 1 because the card stops the
    // block there. The whole run of keys is one undo step, so a single undo restores the file and
    // leaves nothing more to undo.
    void ctrlArrowsMoveTheSelection()
    {
        Editor e(work);
        e.w.RzPageControl->setCurrentIndex(1);
        GForm* a = e.A();
        QWidget* vp = e.View()->viewport();
        const std::string before = e.Written();
        e.Click(20, 1); // the block at Y 1, X 20..23
        Key(e.View(), Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(a->Blocks[2]->X, 21);
        Key(e.View(), Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(a->Blocks[2]->Y, 2);
        Key(e.View(), Qt::Key_Right, Qt::ControlModifier);
        Key(e.View(), Qt::Key_Right, Qt::ControlModifier); // stops at Y 1
        QCOMPARE(a->Blocks[2]->Y, 1);
        Key(e.View(), Qt::Key_Down, Qt::ControlModifier);
        Key(e.View(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(a->Blocks[2]->X, 19);
        QVERIFY(e.w.ListItems().contains("\"F 019 01 U S 01 01 R/\""));
        // A run of moves while Ctrl stays down is one step.
        e.w.BtnUndo->trigger();
        QCOMPARE(e.Written(), before);
        QVERIFY(!e.w.BtnUndo->isEnabled());
        // At the bottom edge X stops too.
        e.Click(10, 9);
        // Twenty Ctrl+Down presses from X 10 would reach X -10, but the block stops at X 1.
        for (int i = 0; i < 20; ++i)
            Key(e.View(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(a->Blocks[0]->X, 1);
        Q_UNUSED(vp);
    }

    void shortcuts()
    {
        Editor e(work);
        e.w.show();
        QVERIFY(QTest::qWaitForWindowActive(&e.w));
        // The list has a current line once it had the focus; selecting on the
        // card must not be taken for a click in the list.
        e.w.ListBox->setFocus();
        e.w.ListBox->setCurrentIndex(e.w.ListModel->index(0, 0));
        e.w.RzPageControl->setCurrentIndex(1);
        // This click selects the detection line, so the copy and paste that follow add a second
        // detection line.
        e.Click(30, 4);
        QCOMPARE(e.w.CurrentCard, e.A());
        e.View()->setFocus();
        QTest::keyClick(e.View(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(e.A()->CopyBuffer);
        QTest::keyClick(e.View(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(e.w.MouseMode(), 3);
        e.Click(40, 10);
        QTest::keyClick(e.View(), Qt::Key_Escape);
        QCOMPARE(e.w.MouseMode(), 0);
        QCOMPARE(e.A()->DetectLines.size(), std::size_t(2));
        QTest::keyClick(e.View(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(e.A()->DetectLines.size(), std::size_t(1));
        QTest::keyClick(e.View(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(e.A()->DetectLines.size(), std::size_t(2));
        QTest::keyClick(e.View(), Qt::Key_Z, Qt::ControlModifier);
        // Ctrl+Shift+Z redoes just as Ctrl+Y does.
        QTest::keyClick(e.View(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(e.A()->DetectLines.size(), std::size_t(2));
        const QString saveTo = work.filePath("shortcut.fom");
        // The scripted save name answers the save-as dialog that Ctrl+Shift+S opens.
        e.prompts.SaveNames.push_back(saveTo);
        QTest::keyClick(e.View(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(e.w.FileName(), saveTo);
        QVERIFY(QFile::exists(saveTo));
        // Disabled commands ignore their keys: 数集 is off while the card has blocks.
        QVERIFY(!e.w.BtnDataset->isEnabled());
        bool datasetDialog = false;
        e.prompts.Dialogs.push_back([&](QDialog*) {
            datasetDialog = true;
            return int(QDialog::Rejected);
        });
        QTest::keyClick(e.View(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!datasetDialog);
        // 打开 takes its key with a file open too; the saved file goes unasked.
        QTest::keyClick(e.View(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(e.prompts.Filters.size(), 2);
        QCOMPARE(e.w.FileName(), saveTo);
    }

    void hitTestingAtEveryScale()
    {
        Editor e(work);
        e.w.RzPageControl->setCurrentIndex(1);
        TCardView* v = e.View();
        // Zoom 1.0 comes last so that the cell-width check after the loop sees the unscaled width.
        // At every zoom, CellAtPos must map a cell's centre back to that same cell.
        for (double zoom : {0.5, 2.0, 1.0}) {
            v->SetZoom(zoom);
            GForm* a = e.A();
            a->UnselectAll();
            e.Click(10, 9);
            QVERIFY2(a->Blocks[0]->IsSelected(), qPrintable(QString::number(zoom)));
            int c, r;
            QVERIFY(v->CellAtPos(v->CellRect(a->ColumnOf(9), a->RowOf(10)).center(), c, r));
            QCOMPARE(c, a->ColumnOf(9));
            QCOMPARE(r, a->RowOf(10));
        }
        QCOMPARE(v->CellRect(1, 1).width(), TCardView::CellWidth);
        e.w.ZoomInClick();
        QVERIFY(v->Zoom() > 1.0);
        e.w.ZoomResetClick();
        QCOMPARE(v->Zoom(), 1.0);
        // Twenty zoom-out steps end at a zoom of 0.25, the smallest the view goes.
        for (int i = 0; i < 20; ++i)
            e.w.ZoomOutClick();
        QCOMPARE(v->Zoom(), 0.25);
        // Drawing a line works zoomed out as well.
        e.w.BtnLine->trigger();
        Mouse(v->viewport(), QEvent::MouseButtonPress, e.At(45, 3), Qt::LeftButton, Qt::LeftButton);
        Mouse(v->viewport(), QEvent::MouseButtonRelease, e.At(45, 6), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(e.A()->DetectLines.back()->Text, std::string("\"M 045 03 06/\""));
    }

private:
    TScratch work;
};

QTEST_MAIN(TestHistory)
#include "test_history.moc"
