// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Moving objects lays out again only the cells they left and took: the map
// must come out as a full layout of the same card would make it, overlaps,
// glyphs and selection marks included.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "model/Form.h"

namespace {

std::string Q(const std::string& body) { return "\"" + body + "\""; }

bool Claimed(int kind)
{
    return kind == FlagCell || kind == LineCell || kind == BlockCell || kind == OverlapCell;
}

// The same card read afresh from its lines, with the same objects selected,
// and laid out whole.
std::unique_ptr<GForm> FullLayout(const GForm& card)
{
    auto ref = std::make_unique<GForm>();
    ref->CommonForm = card.CommonForm;
    std::ostringstream out;
    card.WriteLines(out);
    for (const std::string& line : gline::SplitLines(out.str()))
        ref->Accept(line);
    if (card.FlagCommand && card.FlagCommand->IsSelected())
        ref->FlagCommand->Select();
    for (std::size_t i = 0; i < card.DetectLines.size(); ++i)
        if (card.DetectLines[i]->IsSelected())
            ref->DetectLines[i]->Select();
    for (std::size_t i = 0; i < card.Blocks.size(); ++i)
        if (card.Blocks[i]->IsSelected())
            ref->Blocks[i]->Select();
    ref->Rebuild();
    return ref;
}

// Every cell's kind and glyph, the marks of the cells objects claim, and
// every object's rectangles equal those of a full layout.
void ExpectSameAsFullLayout(const GForm& card, const std::string& where)
{
    const auto ref = FullLayout(card);
    ASSERT_EQ(card.RowCount, ref->RowCount);
    ASSERT_EQ(card.ColCount, ref->ColCount);
    int differing = 0;
    for (int c = 0; c < card.ColCount; ++c)
        for (int r = 0; r < card.RowCount; ++r) {
            const CardCell got = card.CellAt(c, r), want = ref->CellAt(c, r);
            const bool same = got.Kind == want.Kind && got.Glyph == want.Glyph
                && (!Claimed(want.Kind) || got.Marked == want.Marked);
            if (!same && ++differing <= 5)
                ADD_FAILURE() << where << ": cell " << c << "," << r << " kind " << got.Kind
                              << " glyph " << got.Glyph << " marked " << got.Marked
                              << "; a full layout gives kind " << want.Kind << " glyph "
                              << want.Glyph << " marked " << want.Marked;
        }
    EXPECT_EQ(differing, 0) << where;
    auto sameRects = [&](const GCommand& a, const GCommand& b, const char* what) {
        EXPECT_EQ(a.GridRect, b.GridRect) << where << ": grid rectangle of a " << what;
        EXPECT_EQ(a.CardRect, b.CardRect) << where << ": card rectangle of a " << what;
    };
    if (card.FlagCommand)
        sameRects(*card.FlagCommand, *ref->FlagCommand, "flag");
    for (std::size_t i = 0; i < card.DetectLines.size(); ++i)
        sameRects(*card.DetectLines[i], *ref->DetectLines[i], "line");
    for (std::size_t i = 0; i < card.Blocks.size(); ++i)
        sameRects(*card.Blocks[i], *ref->Blocks[i], "block");
}

struct Fixture {
    GForm common;
    std::unique_ptr<GForm> card = std::make_unique<GForm>();
    Fixture()
    {
        // Datasets of the common format reach the card too.
        common.AddLine(Q("D 04 XY/"));
        common.AddLine(Q("D 05 ABCDEFGH/"));
        card->CommonForm = &common;
    }
    void Add(const std::string& body) { EXPECT_TRUE(card->AddLine(Q(body))) << body; }
};

TEST(MoveLayout, OverlapsComeAndGoAsTheBlockMoves)
{
    Fixture f;
    f.Add("L 030 12 12/");
    f.Add("D 01 ABCD/");
    f.Add("D 02 01/");
    f.Add("F 010 10 D S 01 03 R/"); // x 10..12, y 10..7
    f.Add("F 005 10 D S 02 02 R/"); // x 5..6, y 10..9
    f.Add("M 020 01 12/");
    f.card->Rebuild();
    GForm& card = *f.card;
    GCommandF& second = *card.Blocks[1];
    card.SelectObject(&second);

    // Three steps along X put the second block onto the first block's cells.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(card.MoveSelected(1, 0));
    ExpectSameAsFullLayout(card, "onto the first block");
    // x 10..11 and y 10..9 are shared: overlaps, the later block's glyph.
    const CardCell shared = card.CellAt(card.ColumnOf(10), card.RowOf(10));
    EXPECT_EQ(shared.Kind, OverlapCell);
    EXPECT_EQ(shared.Glyph, '0');
    EXPECT_TRUE(shared.Marked);

    // Away again: the first block's cells are whole and unmarked.
    ASSERT_TRUE(card.MoveSelected(-5, 0));
    ExpectSameAsFullLayout(card, "away again");
    const CardCell freed = card.CellAt(card.ColumnOf(10), card.RowOf(10));
    EXPECT_EQ(freed.Kind, BlockCell);
    EXPECT_EQ(freed.Glyph, 'A');
    EXPECT_FALSE(freed.Marked);

    // Across the detection line and back.
    card.UnselectAll();
    card.SelectObject(card.DetectLines[0].get());
    ASSERT_TRUE(card.MoveSelected(-10, 0));
    ExpectSameAsFullLayout(card, "line over the first block");
    EXPECT_EQ(card.CellAt(card.ColumnOf(8), card.RowOf(10)).Kind, OverlapCell);
    ASSERT_TRUE(card.MoveSelected(10, 0));
    ExpectSameAsFullLayout(card, "line back");
    EXPECT_EQ(card.CellAt(card.ColumnOf(8), card.RowOf(10)).Kind, BlockCell);
}

TEST(MoveLayout, RandomMovesMatchAFullLayout)
{
    // A few cards of different sizes and crowding, each taken through random
    // selections and moves; after every move the map is checked whole.
    struct CardCase {
        int length, width, blocks;
        unsigned seed;
    };
    const CardCase cases[] = {{40, 12, 6, 1u}, {80, 24, 25, 2u}, {120, 46, 60, 3u}, {30, 8, 12, 4u}};
    const char* dirs = "RLUD";
    const char* types = "SsMmBb";
    for (const CardCase& cc : cases) {
        std::mt19937 rng(cc.seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        Fixture f;
        f.Add(gline::Format("L %03d %02d %02d/", cc.length, cc.width, cc.width));
        f.Add(gline::Format("T A %03d %02d/", pick(1, cc.length), pick(1, cc.width)));
        f.Add("D 01 ABCD/");
        f.Add("D 02 0123456789/");
        f.Add("D 03 YN/");
        for (int m = 0; m < 3; ++m) {
            const int y1 = pick(1, cc.width), y2 = pick(y1, cc.width);
            // The last one written from high Y to low.
            f.Add(gline::Format("M %03d %02d %02d/", pick(1, cc.length), m == 2 ? y2 : y1, m == 2 ? y1 : y2));
        }
        for (int b = 0; b < cc.blocks; ++b) {
            const std::string block = gline::Format("F %03d %02d %c %c %02d %02d %c", pick(1, cc.length),
                pick(1, cc.width), dirs[pick(0, 3)], types[pick(0, 5)], pick(1, 5), pick(0, 6),
                dirs[pick(0, 3)]);
            // Some with free cells between questions.
            f.Add(block + (pick(0, 3) == 0 ? gline::Format(" %02d/", pick(1, 3)) : std::string("/")));
        }
        f.card->Rebuild();
        GForm& card = *f.card;
        ExpectSameAsFullLayout(card, "before any move");

        std::vector<GCommand*> objects;
        objects.push_back(card.FlagCommand.get());
        for (auto& m : card.DetectLines)
            objects.push_back(m.get());
        for (auto& b : card.Blocks)
            objects.push_back(b.get());
        int moves = 0;
        for (int round = 0; round < 40; ++round) {
            card.UnselectAll();
            const int n = pick(1, 3);
            for (int i = 0; i < n; ++i)
                card.SelectObject(objects[static_cast<std::size_t>(pick(0, static_cast<int>(objects.size()) - 1))]);
            if (pick(0, 4) == 0)
                card.ToggleAt(pick(1, cc.width), pick(1, cc.length));
            for (int step = 0; step < 3; ++step) {
                if (!card.MoveSelected(pick(-4, 4), pick(-2, 2)))
                    continue;
                ++moves;
                ExpectSameAsFullLayout(card, "seed " + std::to_string(cc.seed) + " round "
                    + std::to_string(round) + " step " + std::to_string(step));
                if (HasFailure())
                    return;
            }
        }
        EXPECT_GT(moves, 40) << "seed " << cc.seed;
    }
}

TEST(MoveLayout, ManyObjectsOrNoLayoutYetStillMatch)
{
    // Every block selected (more than the areas a move keeps track of), and a
    // move before the map was ever laid out, both give the full layout.
    Fixture f;
    f.Add("L 200 20 20/");
    f.Add("D 01 ABC/");
    for (int b = 0; b < 40; ++b)
        f.Add(gline::Format("F %03d %02d D S 01 02 R/", 4 + b * 4, 3 + b % 15));
    f.card->Rebuild();
    GForm& card = *f.card;
    (void)card.CellAt(1, 1);
    card.SelectAllBlocks();
    card.Rebuild();
    ASSERT_TRUE(card.MoveSelected(-1, 1));
    ExpectSameAsFullLayout(card, "every block moved");

    card.Rebuild(); // the map is not laid out again until someone looks
    card.UnselectAll();
    card.SelectObject(card.Blocks[7].get());
    ASSERT_TRUE(card.MoveSelected(2, 0));
    ExpectSameAsFullLayout(card, "moved before a layout");
}

} // namespace

namespace {

TEST(BlockRects, BoundEveryCellOfTheBlockExactly)
{
    // The rectangles a block gets are the bounds of all its cells, on the
    // card or off it, for every direction, spacing and question count.
    GForm card;
    ASSERT_TRUE(card.AddLine(Q("L 300 46 46/")));
    ASSERT_TRUE(card.AddLine(Q("D 01 ABCDE/")));
    ASSERT_TRUE(card.AddLine(Q("D 02 Y/")));
    const char* dirs = "RLUDX";
    for (const char* d = dirs; *d; ++d)
        for (const char* g = dirs; *g; ++g)
            for (int ds : {1, 2})
                for (int count : {0, 1, 4})
                    for (int spacing : {0, 2}) {
                        const std::string line = spacing
                            ? gline::Format("F 150 23 %c S %02d %02d %c %02d/", *d, ds, count, *g, spacing)
                            : gline::Format("F 150 23 %c S %02d %02d %c/", *d, ds, count, *g);
                        ASSERT_TRUE(card.AddLine(Q(line))) << line;
                    }
    card.Rebuild();
    for (const auto& b : card.Blocks) {
        GRect cells{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
        const int k = static_cast<int>(card.FindDataset(b->DatasetNo)->Chars.size());
        b->ForEachCell(k, [&](int, int, int x, int y) {
            const int c = card.ColumnOf(y), r = card.RowOf(x);
            cells.Left = std::min(cells.Left, c);
            cells.Right = std::max(cells.Right, c);
            cells.Top = std::min(cells.Top, r);
            cells.Bottom = std::max(cells.Bottom, r);
        });
        EXPECT_EQ(b->GridRect, cells) << b->Text;
        EXPECT_EQ(b->CardRect, (GRect{card.CardX(cells.Bottom), card.CardY(cells.Right),
                                   card.CardX(cells.Top), card.CardY(cells.Left)}))
            << b->Text;
    }
}

} // namespace
