// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Selection, moving, deletion, copy, paste and re-ordering on a card.
#include <gtest/gtest.h>

#include <sstream>

#include "model/Formfile.h"
#include "model/History.h"
#include "model/Lines.h"

namespace {

std::string Q(const std::string& body) { return "\"" + body + "\""; }

// The file with the object list's rows beside it: a row is selected when its
// object is.
struct Doc {
    GFormFile file;
    GLineIndex list;
    GForm* card = nullptr;
    explicit Doc(const std::string& text)
    {
        std::istringstream in(text);
        in >> file;
        list.Build(file);
        card = file.First() ? file.First() : file.CommonForm.get();
    }
    bool RowSelected(int row) const
    {
        const GCommand* o = list.At(row).Object;
        return o && o->IsSelected();
    }
    bool TextSelected(const std::string& text) const
    {
        for (int i = 0; i < list.Count(); ++i)
            if (list.At(i).Text == text && RowSelected(i))
                return true;
        return false;
    }
    std::string Written() const
    {
        std::ostringstream out;
        out << file;
        return out.str();
    }
};

const char* kTwoFormats =
    "\"B/\"\r\n"
    "\"D 01 ABCD/\"\r\n"
    "\"T A 048 19/\"\r\n"
    "\"L 052 23 46/\"\r\n"
    "\"M 010 02 05/\"\r\n"
    "\"F 005 10 D S 01 03 R 01/\"\r\n"
    "\"F 030 20 D S 01 02 R/\"\r\n"
    "\"T B 048 19/\"\r\n"
    "\"L 052 23 46/\"\r\n"
    "\"M 010 02 05/\"\r\n"
    "\"F 005 10 D S 01 03 R 01/\"\r\n";

TEST(Selecting, ClickCtrlClickAndTheObjectList)
{
    Doc doc(kTwoFormats);
    GForm& a = *doc.card;
    GCommandF& block = *a.Blocks[0];
    const int col = a.ColumnOf(8), row = a.RowOf(7); // inside the block's second question

    a.SelectAt(col, row);
    EXPECT_TRUE(block.IsSelected());
    EXPECT_TRUE(a.CellAt(col, row).Marked);
    // The card's own line is selected, not the same text in format B.
    EXPECT_TRUE(doc.RowSelected(5));
    EXPECT_FALSE(doc.RowSelected(10));

    a.SelectAt(a.ColumnOf(3), a.RowOf(10)); // the detection line
    EXPECT_TRUE(a.DetectLines[0]->IsSelected());
    EXPECT_TRUE(doc.TextSelected(Q("M 010 02 05/")));

    a.ToggleAt(col, row);
    EXPECT_FALSE(block.IsSelected());
    EXPECT_FALSE(doc.RowSelected(5));
    EXPECT_FALSE(a.CellAt(col, row).Marked);
    EXPECT_TRUE(a.DetectLines[0]->IsSelected());

    a.SelectAt(a.ColumnOf(19), a.RowOf(48));
    EXPECT_TRUE(a.FlagCommand->IsSelected());
    EXPECT_TRUE(doc.RowSelected(2));
    EXPECT_TRUE(a.CellAt(a.ColumnOf(19), a.RowOf(48)).Marked);

    a.UnselectAll();
    EXPECT_FALSE(a.HasSelection("MFT"));
    EXPECT_TRUE(doc.list.SelectedRows().empty());
    EXPECT_FALSE(a.CellAt(a.ColumnOf(3), a.RowOf(10)).Marked);

    // A rebuild keeps the selection in the cells.
    a.SelectAt(col, row);
    a.Rebuild();
    EXPECT_TRUE(a.CellAt(col, row).Marked);
}

TEST(Selecting, ObjectsPickedInTheObjectList)
{
    Doc doc(kTwoFormats);
    GForm& a = *doc.card;
    // Row 6 is A's second block; row 10 is B's block, with the same text as A's first.
    a.SelectObject(doc.list.At(6).Object);
    EXPECT_TRUE(a.Blocks[1]->IsSelected());
    EXPECT_FALSE(a.Blocks[0]->IsSelected());
    EXPECT_TRUE(a.CellAt(a.ColumnOf(20), a.RowOf(30)).Marked);
    a.SelectObject(doc.list.At(10).Object); // another card's object: not A's to select
    EXPECT_FALSE(doc.RowSelected(10));
    a.SelectObject(doc.list.At(2).Object); // the flag
    EXPECT_TRUE(a.FlagCommand->IsSelected());
    a.SelectObject(doc.list.At(3).Object); // the card size is no object on the card
    EXPECT_FALSE(doc.RowSelected(3));
    EXPECT_EQ(doc.list.SelectedRows(), (std::vector<int>{2, 6}));
}

TEST(Moving, WholeStepsPerAxisStopAtTheEdge)
{
    Doc doc(kTwoFormats);
    GForm& a = *doc.card;
    a.Blocks[0]->Select(); // X 5..9, Y 7..10
    ASSERT_TRUE(a.MoveSelected(1, 0));
    EXPECT_EQ(a.Blocks[0]->Text, Q("F 006 10 D S 01 03 R 01/"));
    EXPECT_EQ(a.Blocks[0]->CardRect, (GRect{6, 7, 10, 10}));

    a.DetectLines[0]->Select(); // X 10, Y 2..5
    // Y would take the line to 0: only X moves.
    ASSERT_TRUE(a.MoveSelected(2, -2));
    EXPECT_EQ(a.DetectLines[0]->Text, Q("M 012 02 05/"));
    EXPECT_EQ(a.Blocks[0]->X, 8);
    EXPECT_EQ(a.Blocks[0]->Y, 10);
    // Both axes blocked: nothing moves.
    EXPECT_FALSE(a.MoveSelected(-8, -2));
    EXPECT_EQ(a.Blocks[0]->X, 8);
    // The cells follow after a rebuild.
    a.Rebuild();
    EXPECT_EQ(a.CellAt(a.ColumnOf(10), a.RowOf(8)).Kind, BlockCell);
    EXPECT_TRUE(a.CellAt(a.ColumnOf(10), a.RowOf(8)).Marked);
    EXPECT_EQ(a.CellAt(a.ColumnOf(10), a.RowOf(5)).Kind, EmptyCell);

    GForm empty;
    EXPECT_FALSE(empty.MoveSelected(1, 1));
}

TEST(Moving, ALineWrittenHighToLowStaysOnTheCardAndKeepsItsOrder)
{
    Doc doc("\"L 052 23 46/\"\r\n\"M 050 21 02/\"\r\n");
    GForm& card = *doc.card;
    GHistory history;
    history.Reset(doc.file);
    GCommandM& m = *card.DetectLines[0];
    EXPECT_EQ(m.CardRect, (GRect{50, 2, 50, 21}));
    card.SelectObject(&m);
    ASSERT_TRUE(m.IsSelected());
    EXPECT_TRUE(card.CellAt(card.ColumnOf(2), card.RowOf(50)).Marked);

    // Twelve steps towards the sync column: one fits before the low end
    // reaches Y 1, the others are refused.
    int moved = 0;
    for (int i = 0; i < 12; ++i)
        if (card.MoveSelected(0, -1)) {
            ++moved;
            card.Rebuild();
            history.Commit(doc.file, {&card}, 0, 1);
        }
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(m.Text, Q("M 050 20 01/"));
    EXPECT_EQ(m.CardRect, (GRect{50, 1, 50, 20}));
    EXPECT_EQ(card.CellAt(card.ColumnOf(1), card.RowOf(50)).Kind, LineCell);
    // The other way the high end stops at the card's width.
    while (card.MoveSelected(1, 1))
        card.Rebuild();
    EXPECT_EQ(card.DetectLines[0]->Text, Q("M 052 23 04/"));
    history.Commit(doc.file, {&card}, 0, 2);

    // What was written reads back whole, and undo and redo give back its bytes.
    const std::string after = doc.Written();
    GFormFile again;
    std::istringstream in(after);
    in >> again;
    EXPECT_TRUE(again.Refused.empty());
    ASSERT_TRUE(history.Undo(doc.file));
    ASSERT_TRUE(history.Undo(doc.file));
    EXPECT_EQ(doc.Written(), "\"L 052 23 46/\"\r\n\"M 050 21 02/\"\r\n");
    ASSERT_TRUE(history.Redo(doc.file));
    ASSERT_TRUE(history.Redo(doc.file));
    EXPECT_EQ(doc.Written(), after);
}

TEST(Deleting, SelectedObjectsOnly)
{
    Doc doc(kTwoFormats);
    GForm& a = *doc.card;
    EXPECT_FALSE(a.DeleteSelected());
    a.Blocks[1]->Select();
    a.FlagCommand->Select();
    a.CopySelected();
    EXPECT_TRUE(a.DeleteSelected());
    // The file holds other cards: A's flag marks where A starts, so it stays, selected.
    ASSERT_NE(a.FlagCommand, nullptr);
    EXPECT_TRUE(a.FlagCommand->IsSelected());
    ASSERT_EQ(a.Blocks.size(), 1u);
    EXPECT_EQ(a.Blocks[0]->X, 5);
    EXPECT_EQ(a.DetectLines.size(), 1u);
    EXPECT_NE(a.CopyBuffer, nullptr);
    EXPECT_EQ(a.CellAt(a.ColumnOf(20), a.RowOf(30)).Kind, EmptyCell);
}

TEST(CopyPaste, ShapesLandWithTheirTopLeftOnTheClickedCell)
{
    Doc doc(kTwoFormats);
    GForm& a = *doc.card;
    EXPECT_EQ(a.CopySelected(), 0);
    EXPECT_EQ(a.PasteAtCurrent(0, 0), 0);

    a.Blocks[0]->Select(); // X 5..9, Y 7..10
    a.DetectLines[0]->Select();
    EXPECT_EQ(a.CopySelected(), 'M'); // a line wins over blocks
    a.DetectLines[0]->Unselect();
    EXPECT_EQ(a.CopySelected(), 'F');
    EXPECT_FALSE(a.CopyBuffer->IsSelected());

    struct { int x, y; GRect expect; } cases[] = {
        {20, 15, GRect{16, 12, 20, 15}},
        {2, 2, GRect{1, 1, 5, 4}}, // pushed back onto the card
        // The header row (X 53) and column (Y 24) lie beyond the card's far
        // edges: the copy comes down to them.
        {53, 15, GRect{48, 12, 52, 15}},
        {20, 24, GRect{16, 20, 20, 23}},
        {53, 24, GRect{48, 20, 52, 23}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(a.PasteAtCurrent(a.ColumnOf(c.y), a.RowOf(c.x)), 'F');
        EXPECT_EQ(a.Blocks.back()->CardRect, c.expect);
    }
    EXPECT_EQ(a.Blocks.size(), 7u);

    // A line keeps its length and is pushed up to Y 1.
    GForm& b = *doc.file.Forms[1];
    ASSERT_TRUE(b.AddLine(Q("M 030 03 08/")));
    b.Rebuild();
    b.DetectLines[1]->Select();
    ASSERT_EQ(b.CopySelected(), 'M');
    EXPECT_EQ(b.PasteAtCurrent(b.ColumnOf(6), b.RowOf(40)), 'M');
    EXPECT_EQ(b.DetectLines.back()->Text, Q("M 040 01 06/"));
    EXPECT_EQ(b.PasteAtCurrent(b.ColumnOf(6), 0), 'M');
    EXPECT_EQ(b.DetectLines.back()->Text, Q("M 052 01 06/"));
    // Each card has its own buffer; a seventh line is dropped.
    for (int i = 0; i < 5; ++i)
        b.PasteAtCurrent(b.ColumnOf(6), b.RowOf(40));
    EXPECT_EQ(b.CountOf('M'), 6);
    EXPECT_EQ(a.CopyBuffer->GetLetter(), 'F');
}

TEST(Reordering, ClicksDecideTheOrderAndStableSortKeepsEveryBlock)
{
    Doc doc(kTwoFormats);
    GForm& a = *doc.card;
    ASSERT_TRUE(a.AddLine(Q("F 040 20 D S 01 01 R/")));
    a.Rebuild();
    const std::string first = a.Blocks[0]->Text, second = a.Blocks[1]->Text,
                      third = a.Blocks[2]->Text;
    a.SelectAllBlocks();
    EXPECT_TRUE(a.HasSelection("F"));
    a.Blocks[2]->Ordinal = 0;
    a.Blocks[0]->Ordinal = 1;
    a.Blocks[1]->Ordinal = 2;
    a.SortBlocks();
    EXPECT_EQ(a.Blocks[0]->Text, third);
    EXPECT_EQ(a.Blocks[1]->Text, first);
    EXPECT_EQ(a.Blocks[2]->Text, second);
    a.UnselectAllBlocks();
    EXPECT_FALSE(a.HasSelection("F"));

    // One block clicked twice, one never: all stay, equal numbers keep list order.
    a.Blocks[0]->Ordinal = 0;
    a.Blocks[1]->Ordinal = 2;
    a.Blocks[2]->Ordinal = 2;
    a.SortBlocks();
    EXPECT_EQ(a.Blocks.size(), 3u);
    EXPECT_EQ(a.Blocks[1]->Text, first);
    EXPECT_EQ(a.Blocks[2]->Text, second);

    a.NumberBlocks();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.Blocks[static_cast<std::size_t>(i)]->Ordinal, i);
}

} // namespace
