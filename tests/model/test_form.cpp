// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The card: adding lines, its cell map and the layout of flags, lines and blocks.
#include <gtest/gtest.h>

#include <sstream>

#include "model/Form.h"

namespace {

// Wraps a command body in double quotes, the form every card line takes in these tests, so Q("L
// 052 23 46/") gives "\"L 052 23 46/\"".
std::string Q(const std::string& body) { return "\"" + body + "\""; }

// A card of length 52 and width 23 with the given extra lines, rebuilt.
std::unique_ptr<GForm> Card(std::initializer_list<std::string> lines, GForm* common = nullptr)
{
    // The size line is checked because every layout below depends on it, while the extra lines go
    // in unchecked so a test can pass lines the card refuses; Rebuild runs last so the cell map
    // reflects all of them.
    auto card = std::make_unique<GForm>();
    // CommonForm is set before any AddLine, because a block whose dataset only the common format
    // has is refused while no common format is linked.
    card->CommonForm = common;
    EXPECT_TRUE(card->AddLine(Q("L 052 23 46/")));
    for (const auto& l : lines)
        card->AddLine(l);
    card->Rebuild();
    return card;
}

// The grid is one row and three columns larger than the card: row 0 is the header and rows 1 to 52
// carry the length, column 0 labels the rows, columns 1 to 23 carry the width, and columns 24 and
// 25 are the side columns labelled D and S, giving 53 by 26.
TEST(CardGrid, HeadersAndSideColumns)
{
    auto card = Card({});
    EXPECT_EQ(card->RowCount, 53);
    EXPECT_EQ(card->ColCount, 26);
    // Numbers count down toward the origin corner: column c shows 24 - c (column 1 shows 23,
    // column 23 shows 1) and row r shows 53 - r (row 1 shows 52, row 52 shows 1).
    struct { int c, r; int kind; int glyph; } cells[] = {
        {0, 0, LabelCell, ' '},  {24, 0, LabelCell, 'D'}, {25, 0, LabelCell, 'S'},
        {1, 0, NumberCell, 23},  {23, 0, NumberCell, 1},  {0, 1, NumberCell, 52},
        {0, 52, NumberCell, 1},  {25, 1, SyncCell, ' '},  {24, 52, DoubleSheetCell, ' '},
        {1, 1, EmptyCell, ' '},  {23, 52, EmptyCell, ' '},
    };
    for (const auto& e : cells) {
        CardCell c = card->CellAt(e.c, e.r);
        EXPECT_EQ(c.Kind, e.kind) << e.c << "," << e.r;
        EXPECT_EQ(c.Glyph, e.glyph) << e.c << "," << e.r;
        EXPECT_FALSE(c.Marked);
    }
    // Outside the map: all zeros, no out-of-bounds read.
    CardCell out = card->CellAt(26, 0);
    EXPECT_EQ(out.Kind, 0);
    EXPECT_EQ(out.Glyph, 0);
    EXPECT_EQ(card->CellAt(-1, 5).Glyph, 0);
}

// Without an L line the card has no size, so Rebuild reports failure and leaves a zero-sized grid;
// every lookup then returns zeros instead of indexing an empty map.
TEST(CardGrid, NoSizeMeansNoGrid)
{
    GForm card;
    ASSERT_TRUE(card.AddLine(Q("D 01 ABCD/")));
    EXPECT_FALSE(card.Rebuild());
    EXPECT_EQ(card.RowCount, 0);
    EXPECT_EQ(card.ColCount, 0);
    CardCell c = card.CellAt(0, 0);
    EXPECT_EQ(c.Kind, 0);
    EXPECT_EQ(c.Glyph, 0);
    EXPECT_FALSE(c.Marked);
    // With no size to map onto, CardX and ColumnOf both give 0 here.
    EXPECT_EQ(card.CardX(3), 0);
    EXPECT_EQ(card.ColumnOf(3), 0);
}

// Card X maps to a row and card Y to a column: on this card RowOf(x) = 53 - x and ColumnOf(y) = 24
// - y, so the flag at X 1, Y 1 lands on the bottom right cell 23,52.
TEST(CardLayout, FlagAndDetectionLine)
{
    auto card = Card({Q("T A 001 01/"), Q("M 010 02 05/")});
    const GCommandT& t = *card->FlagCommand;
    EXPECT_EQ(t.GridRect, (GRect{23, 52, 23, 52}));
    EXPECT_EQ(t.CardRect, (GRect{1, 1, 1, 1}));
    EXPECT_EQ(card->CellAt(23, 52).Kind, FlagCell);
    EXPECT_EQ(card->CellAt(23, 52).Glyph, 'A');

    // M 010 02 05 lies at X 10 from Y 2 to Y 5: row 53 - 10 = 43 and columns 24 - 5 = 19 to 24 - 2
    // = 22, so the grid rectangle's left edge comes from the card's larger Y.
    const GCommandM& m = *card->DetectLines[0];
    EXPECT_EQ(m.GridRect, (GRect{19, 43, 22, 43}));
    EXPECT_EQ(m.CardRect, (GRect{10, 2, 10, 5}));
    for (int c = 19; c <= 22; ++c)
        EXPECT_EQ(card->CellAt(c, 43).Kind, LineCell);
    EXPECT_EQ(card->CellAt(18, 43).Kind, EmptyCell);
    EXPECT_EQ(card->CellAt(23, 43).Kind, EmptyCell);

    // A line written from Y 5 down to Y 2 covers the same cells and areas,
    // and a click on any of them finds it.
    auto reversed = Card({Q("M 010 05 02/")});
    const GCommandM& rm = *reversed->DetectLines[0];
    EXPECT_EQ(rm.GridRect, m.GridRect);
    EXPECT_EQ(rm.CardRect, m.CardRect);
    // Column by column the reversed line's row matches the first card's, so the Y order of the
    // line is normalised rather than drawn as a different span.
    for (int c = 0; c < reversed->ColCount; ++c)
        EXPECT_EQ(reversed->CellAt(c, 43).Kind, c >= 19 && c <= 22 ? LineCell : card->CellAt(c, 43).Kind)
            << c;
    // Column 22 is Y 2, the end the reversed line is written toward; selecting there picks the
    // whole line and marks its other end at column 19 as well.
    reversed->SelectAt(22, 43);
    EXPECT_TRUE(rm.IsSelected());
    EXPECT_TRUE(reversed->CellAt(19, 43).Marked);
}

// One parameter set: the block line, the card rectangle it should cover, and the first option cell
// of each question.
struct BlockCase {
    const char* name;
    std::string block;
    GRect cardRect;
    std::vector<std::pair<int, int>> firstCells; // (X, Y) of each question's first option
};

// Lets gtest name each case by its name field in failure output.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

// Each case is laid out on its own card that also holds dataset 01, ABCD.
class BlockLayout : public ::testing::TestWithParam<BlockCase> {};

// The grid rectangle is derived corner by corner, since both axes flip and swap: grid left from
// card bottom, top from card right, right from card top, bottom from card left; DownRightSpaced's
// card rect {5,7,9,10} becomes {14,44,17,48}.
TEST_P(BlockLayout, QuestionsAndOptionsLandWhereTheDirectionsSay)
{
    const BlockCase& bc = GetParam();
    auto card = Card({Q("D 01 ABCD/"), bc.block});
    ASSERT_EQ(card->Blocks.size(), 1u) << bc.name;
    const GCommandF& f = *card->Blocks[0];
    EXPECT_EQ(f.CardRect, bc.cardRect) << bc.name;
    EXPECT_EQ(f.GridRect,
        (GRect{card->ColumnOf(bc.cardRect.Bottom), card->RowOf(bc.cardRect.Right),
            card->ColumnOf(bc.cardRect.Top), card->RowOf(bc.cardRect.Left)}))
        << bc.name;
    // Each first option must be a block cell showing 'A', the first character of ABCD.
    for (const auto& xy : bc.firstCells) {
        CardCell c = card->CellAt(card->ColumnOf(xy.second), card->RowOf(xy.first));
        EXPECT_EQ(c.Kind, BlockCell) << bc.name << " at " << xy.first << "," << xy.second;
        EXPECT_EQ(c.Glyph, 'A') << bc.name << " at " << xy.first << "," << xy.second;
    }
}

// In F 005 10 D S 01 03 R 01 the block starts at X 5, Y 10, its options go down, it uses dataset
// 01, has three questions stepping right with one free cell between; options fill Y 10 to 7 and
// questions start at X 5, 7 and 9. On one axis the next question begins past the last option:
// RightRightSameAxis fills X 5 to 8 then 10 to 13, and UpDownSameAxis runs Y 10 to 13 then starts
// again at Y 6.
INSTANTIATE_TEST_SUITE_P(Directions, BlockLayout,
    ::testing::Values(
        // The worked example: options down, questions right, one free cell between.
        BlockCase{"DownRightSpaced", Q("F 005 10 D S 01 03 R 01/"), GRect{5, 7, 9, 10},
            {{5, 10}, {7, 10}, {9, 10}}},
        BlockCase{"DownRight", Q("F 005 10 D S 01 03 R/"), GRect{5, 7, 7, 10},
            {{5, 10}, {6, 10}, {7, 10}}},
        BlockCase{"RightUp", Q("F 005 10 R S 01 02 U/"), GRect{5, 10, 8, 11},
            {{5, 10}, {5, 11}}},
        BlockCase{"RightRightSameAxis", Q("F 005 10 R S 01 02 R 01/"), GRect{5, 10, 13, 10},
            {{5, 10}, {10, 10}}},
        BlockCase{"UpDownSameAxis", Q("F 005 10 U S 01 02 D/"), GRect{5, 6, 5, 13},
            {{5, 10}, {5, 6}}},
        BlockCase{"LeftLeft", Q("F 020 10 L S 01 02 L/"), GRect{13, 10, 20, 10},
            {{20, 10}, {16, 10}}},
        BlockCase{"ZeroCountIsOneQuestion", Q("F 005 10 D S 01 00 R/"), GRect{5, 7, 5, 10},
            {{5, 10}}},
        BlockCase{"UnknownDirectionStacks", Q("F 005 10 Q S 01 02 R/"), GRect{5, 10, 5, 10},
            {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Block 1 runs X 5, Y 10 down to 7 with ABCD and block 2 runs Y 8 from X 5 rightward with XYZ;
// they meet at X 5, Y 8, which becomes an overlap cell with block 2's 'X', while cells only one
// block covers, such as X 5, Y 9 and X 6, Y 8, keep their own kind and glyph.
TEST(CardLayout, OverlapsKeepBothObjectsAndShowTheLaterGlyph)
{
    auto card = Card({Q("D 01 ABCD/"), Q("D 02 XYZ/"), Q("F 005 10 D S 01 01 R/"),
        Q("F 005 08 R S 02 01 R/")});
    ASSERT_EQ(card->Blocks.size(), 2u);
    CardCell shared = card->CellAt(card->ColumnOf(8), card->RowOf(5));
    EXPECT_EQ(shared.Kind, OverlapCell);
    EXPECT_EQ(shared.Glyph, 'X');
    EXPECT_EQ(card->CellAt(card->ColumnOf(9), card->RowOf(5)).Kind, BlockCell);
    EXPECT_EQ(card->CellAt(card->ColumnOf(8), card->RowOf(6)).Glyph, 'Y');
}

// Off-card coordinates map past the card area: X 53 gives row 0, the header, Y 0 gives column 24,
// the D side column, and X 54 would give row -1; cells landing on the header or side columns
// become overlap cells.
TEST(CardLayout, ObjectsOffTheCardAreClippedOrOverlapTheFrame)
{
    // The flag on the header row, a line into the side columns, a block off the top.
    auto card = Card({Q("T A 053 05/"), Q("M 010 00 02/"), Q("D 01 ABCD/"),
        Q("F 051 05 R S 01 01 R/")});
    EXPECT_EQ(card->CellAt(card->ColumnOf(5), 0).Kind, OverlapCell);
    EXPECT_EQ(card->CellAt(24, card->RowOf(10)).Kind, OverlapCell);
    EXPECT_EQ(card->CellAt(22, card->RowOf(10)).Kind, LineCell);
    const GCommandF& f = *card->Blocks[0];
    // The block spans X 51 to 54, covering rows 2, 1 and 0 and reaching row -1, which only its
    // rectangle records.
    EXPECT_EQ(f.CardRect, (GRect{51, 5, 54, 5}));
    EXPECT_EQ(f.GridRect.Top, -1); // rectangles keep the off-card part
    EXPECT_EQ(card->CellAt(card->ColumnOf(5), 2).Kind, BlockCell);
    EXPECT_EQ(card->CellAt(card->ColumnOf(5), 1).Kind, BlockCell);
    EXPECT_EQ(card->CellAt(card->ColumnOf(5), 0).Kind, OverlapCell);
}

// D 01 A B has three characters with a space in the middle, so the block spans Y 10 down to 8 and
// the space is an option cell like any other.
TEST(CardLayout, SpacesInDatasetsAreOptions)
{
    auto card = Card({Q("D 01 A B/"), Q("F 005 10 D S 01 01 R/")});
    EXPECT_EQ(card->Blocks[0]->CardRect, (GRect{5, 8, 5, 10}));
    EXPECT_EQ(card->CellAt(card->ColumnOf(9), card->RowOf(5)).Glyph, ' ');
    EXPECT_EQ(card->CellAt(card->ColumnOf(9), card->RowOf(5)).Kind, BlockCell);
}

// Card none has no datasets and reads 02 (XYZ) from the common format, so its option at X 7 is
// 'Z'; card own has 01 and 03 but no 02, and its block still finds XYZ there.
TEST(CardLayout, DatasetsComeFromTheCommonFormatWhenNotOwn)
{
    GForm common;
    ASSERT_TRUE(common.AddLine(Q("D 01 AB/")));
    ASSERT_TRUE(common.AddLine(Q("D 02 XYZ/")));
    auto none = Card({Q("F 005 10 R S 02 01 R/")}, &common);
    ASSERT_EQ(none->Blocks.size(), 1u);
    EXPECT_EQ(none->CellAt(none->ColumnOf(10), none->RowOf(7)).Glyph, 'Z');

    auto own = Card({Q("D 01 ABCD/"), Q("D 03 PQ/"), Q("F 005 10 R S 02 01 R/")}, &common);
    ASSERT_EQ(own->Blocks.size(), 1u);
    EXPECT_EQ(own->CellAt(own->ColumnOf(10), own->RowOf(5)).Glyph, 'X');
    std::vector<std::string> offered;
    // ListDatasets offers the card's own datasets when it has any and the common format's
    // otherwise; with no list to fill it returns 0.
    EXPECT_EQ(own->ListDatasets(&offered), 2);
    EXPECT_EQ(offered, (std::vector<std::string>{"ABCD", "PQ"}));
    offered.clear();
    EXPECT_EQ(none->ListDatasets(&offered), 2);
    EXPECT_EQ(offered, (std::vector<std::string>{"AB", "XYZ"}));
    EXPECT_EQ(none->ListDatasets(nullptr), 0);

    // A block whose dataset disappeared occupies no cell; its first cell
    // stands for it on the card, so moves keep that cell in bounds.
    common.Datasets.clear();
    none->Rebuild();
    const GCommandF& lost = *none->Blocks[0];
    EXPECT_EQ(lost.CardRect, (GRect{lost.X, lost.Y, lost.X, lost.Y}));
    EXPECT_EQ(lost.GridRect, GRect{});
}

TEST(AddLine, CardRules)
{
    GForm card;
    // X lines, a lone quote and * lines are all refused by the card.
    EXPECT_FALSE(card.AddLine(Q("X A B/")));
    EXPECT_FALSE(card.AddLine("\""));
    EXPECT_FALSE(card.AddLine(Q("* anything"))); // no command the card keeps

    ASSERT_TRUE(card.AddLine(Q("L 052 23 46/")));
    // A second L replaces the size instead of adding one, so Length becomes 100.
    ASSERT_TRUE(card.AddLine(Q("L 100 40 46/")));
    EXPECT_EQ(card.SizeCommand->Length, 100);

    ASSERT_TRUE(card.AddLine(Q("G 03 02 02 05/")));
    card.GreyCommand->Select();
    // G has one slot as well; the selection set before the second G line shows the same object was
    // kept.
    ASSERT_TRUE(card.AddLine(Q("G 04 02 02 05/")));
    EXPECT_TRUE(card.GreyCommand->IsSelected()); // re-parsed in place
    // A refused line leaves the earlier command in place.
    EXPECT_FALSE(card.AddLine(Q("G 04 02 02 05 ")));
    ASSERT_NE(card.GreyCommand, nullptr);
    EXPECT_EQ(card.GreyCommand->Text, Q("G 04 02 02 05/"));

    EXPECT_FALSE(card.AddLine(Q("F 005 10 D S 01 01 R/"))); // before its dataset
    ASSERT_TRUE(card.AddLine(Q("D 01 ABCD/")));
    // A dataset number already in use is refused, so CountOf('D') stays 1.
    EXPECT_FALSE(card.AddLine(Q("D 01 XY/")));
    EXPECT_EQ(card.CountOf('D'), 1);
    // Identical block lines are each accepted.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(card.AddLine(Q("F 005 10 D S 01 01 R/")));
    ASSERT_TRUE(card.AddLine(Q("F 015 10 D S 01 01 R/")));
    // Four blocks are held and the last one added has Ordinal 3.
    EXPECT_EQ(card.Blocks.back()->Ordinal, 3);

    // Each of the seven M lines is accepted by AddLine, yet the card counts only six detection
    // lines.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(card.AddLine(Q("M 010 02 05/")));
    EXPECT_EQ(card.CountOf('M'), 6);
}

// A block's dataset may come from the linked common format; with no common format the same line is
// refused.
TEST(AddLine, BlocksNeedADatasetHereOrInTheCommonFormat)
{
    GForm common;
    ASSERT_TRUE(common.AddLine(Q("D 07 AB/")));
    GForm lettered;
    lettered.CommonForm = &common;
    EXPECT_TRUE(lettered.AddLine(Q("F 005 10 D S 07 01 R/")));
    GForm alone;
    EXPECT_FALSE(alone.AddLine(Q("F 005 10 D S 07 01 R/")));
    // A number only the common format uses is the card's own to take.
    EXPECT_TRUE(lettered.AddLine(Q("D 07 XYZ/")));
}

TEST(Queries, CountOfHasSelectionBlockAt)
{
    auto card = Card({Q("D 01 AB/"), Q("F 005 10 D S 01 01 R/"), Q("M 020 02 05/")});
    // On this card CountOf gives 1 for T and L, and -1 for a letter that names no kind.
    EXPECT_EQ(card->CountOf('T'), 1);
    EXPECT_EQ(card->CountOf('L'), 1);
    EXPECT_EQ(card->CountOf('F'), 1);
    EXPECT_EQ(card->CountOf('Z'), -1);
    // HasSelection is true when a selected object is of a kind listed in the letters: with a block
    // selected "MF" matches and "MT" does not; with the flag selected "MFT" matches and "MF" does
    // not.
    EXPECT_FALSE(card->HasSelection("MFT"));
    // With dataset AB the block's question covers X 5 at Y 10 and 9, so Y 9 is inside and Y 11 is
    // outside.
    EXPECT_EQ(card->BlockAt(card->ColumnOf(9), card->RowOf(5)), card->Blocks[0].get());
    EXPECT_EQ(card->BlockAt(card->ColumnOf(11), card->RowOf(5)), nullptr);
    card->Blocks[0]->Select();
    EXPECT_TRUE(card->HasSelection("MF"));
    EXPECT_FALSE(card->HasSelection("MT"));
    // The flag line is added so FlagCommand exists before it is selected.
    ASSERT_TRUE(card->AddLine(Q("T A 030 05/")));
    card->Blocks[0]->Unselect();
    card->FlagCommand->Select();
    EXPECT_TRUE(card->HasSelection("MFT"));
    EXPECT_FALSE(card->HasSelection("MF"));
}

// WriteLines emits kinds in the fixed order T, +, H, C, G, L, M, D, F, each line ending in CR LF,
// whatever order they were added in; the first F is refused because dataset 01 comes later, so
// only one F is written.
TEST(Writing, CardOrderIsFixed)
{
    GForm card;
    for (const char* l : {"\"F 005 10 D S 01 01 R/\"", "\"M 010 02 05/\"", "\"D 01 AB/\"",
             "\"L 052 23 46/\"", "\"G 03 02 02 05/\"", "\"C 012/\"", "\"H 00100/\"", "\"+ 1 . >/\"",
             "\"T A 048 19/\"", "\"F 005 10 D S 01 01 R/\""})
        card.AddLine(l);
    std::ostringstream out;
    card.WriteLines(out);
    EXPECT_EQ(out.str(),
        "\"T A 048 19/\"\r\n\"+ 1 . >/\"\r\n\"H 00100/\"\r\n\"C 012/\"\r\n\"G 03 02 02 05/\"\r\n"
        "\"L 052 23 46/\"\r\n\"M 010 02 05/\"\r\n\"D 01 AB/\"\r\n\"F 005 10 D S 01 01 R/\"\r\n");
}

} // namespace
