// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo of card changes, and what the history costs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "bench/Maximal.h"
#include "model/History.h"
#include "model/Formfile.h"
#include "model/Lines.h"

namespace {

// The file's bytes as written.
std::string Written(const GFormFile& f)
{
    std::ostringstream out;
    out << f;
    return out.str();
}

void Load(GFormFile& f, const std::string& bytes)
{
    std::istringstream in(bytes);
    in >> f;
}

// A common format holding dataset 01, format A with a detection line and two blocks, and format B
// with one block; commits below name A as 1, B as 2 and the common format as 0.
const char* kFile =
    "\"D 01 ABCD/\"\r\n"
    "\"T A 040 20/\"\r\n\"L 052 23 46/\"\r\n\"M 030 02 06/\"\r\n"
    "\"F 010 10 D S 01 03 R/\"\r\n\"F 010 20 D S 01 02 R/\"\r\n"
    "\"T B 040 20/\"\r\n\"L 052 23 46/\"\r\n\"F 030 10 D S 01 01 R/\"\r\n";

// Reset takes the loaded file as the base; each Commit records what changed on the listed cards
// and returns false when nothing changed since the last commit.
TEST(History, UndoAndRedoAreByteExact)
{
    GFormFile f;
    Load(f, kFile);
    GHistory h;
    h.Reset(f);
    EXPECT_FALSE(h.CanUndo());
    GForm* a = f.Find('A');
    const std::string s0 = Written(f);

    a->Blocks[0]->Select();
    a->MoveSelected(2, 0);
    ASSERT_TRUE(h.Commit(f, {a}, 1, 0));
    const std::string s1 = Written(f);
    a->DeleteSelected();
    ASSERT_TRUE(h.Commit(f, {a}, 1, 0));
    const std::string s2 = Written(f);
    EXPECT_FALSE(h.Commit(f, {a}, 1, 0)); // nothing new

    ASSERT_TRUE(h.Undo(f));
    EXPECT_EQ(Written(f), s1);
    ASSERT_TRUE(h.Undo(f));
    EXPECT_EQ(Written(f), s0);
    EXPECT_FALSE(h.Undo(f));
    ASSERT_TRUE(h.Redo(f));
    EXPECT_EQ(Written(f), s1);
    ASSERT_TRUE(h.Redo(f));
    EXPECT_EQ(Written(f), s2);
    EXPECT_FALSE(h.Redo(f));
    // The copy buffer is not part of the document.
    a->DetectLines[0]->Select();
    a->CopySelected();
    h.Undo(f);
    EXPECT_NE(a->CopyBuffer, nullptr);
}

// Commits sharing a nonzero group merge into one step, so five moves undo together and the block
// returns to X 10.
TEST(History, GroupsMergeAndANewChangeDropsRedo)
{
    GFormFile f;
    Load(f, kFile);
    GHistory h;
    h.Reset(f);
    GForm* a = f.Find('A');
    const std::string s0 = Written(f);
    a->Blocks[0]->Select();
    for (int i = 0; i < 5; ++i) {
        a->MoveSelected(1, 0);
        h.Commit(f, {a}, 1, 7);
    }
    EXPECT_EQ(h.Size(), 1u); // a whole drag is one step
    EXPECT_TRUE(a->Blocks[0]->IsSelected());
    h.Undo(f);
    EXPECT_EQ(Written(f), s0);
    EXPECT_TRUE(a->Blocks[0]->IsSelected()); // the moved block keeps its selection
    EXPECT_EQ(a->Blocks[0]->X, 10);

    // A commit after an undo discards the undone step, leaving one step and nothing to redo.
    GForm* b = f.Find('B');
    b->Blocks[0]->Select();
    b->DeleteSelected();
    h.Commit(f, {b}, 2, 0);
    EXPECT_FALSE(h.CanRedo());
    EXPECT_EQ(h.Size(), 1u);
}

// AtSaved holds only while the position equals the one MarkSaved recorded, here position 1.
TEST(History, SavedStateFollowsThePosition)
{
    GFormFile f;
    Load(f, kFile);
    GHistory h;
    h.Reset(f);
    EXPECT_TRUE(h.AtSaved());
    GForm* a = f.Find('A');
    a->Blocks[1]->Select();
    a->DeleteSelected();
    h.Commit(f, {a}, 1, 0);
    EXPECT_FALSE(h.AtSaved());
    h.MarkSaved();
    a->DetectLines[0]->Select();
    a->DeleteSelected();
    h.Commit(f, {a}, 1, 0);
    EXPECT_FALSE(h.AtSaved());
    h.Undo(f);
    EXPECT_TRUE(h.AtSaved());
    h.Undo(f);
    EXPECT_FALSE(h.AtSaved());
    // Changing the past makes the saved state unreachable.
    a->FlagCommand->Select();
    a->DeleteSelected();
    h.Commit(f, {a}, 1, 0);
    h.Undo(f);
    EXPECT_FALSE(h.AtSaved());
    // After MarkUnsaved, AtSaved stays false.
    h.MarkUnsaved();
    EXPECT_FALSE(h.AtSaved());
}

// Commit with no cards and number 0 records the common format's change and the relink it caused.
TEST(History, CommonDatasetsAndBlocksThatLostThem)
{
    GFormFile f;
    Load(f, kFile);
    GHistory h;
    h.Reset(f);
    const std::string s0 = Written(f);
    // The common format loses dataset 1: format A's blocks stay but lay out nowhere.
    f.CommonForm->Datasets.clear();
    f.Relink();
    h.Commit(f, {}, 0, 0);
    GForm* a = f.Find('A');
    EXPECT_EQ(a->Blocks[0]->GridRect, GRect{});
    a->DetectLines[0]->Select();
    a->DeleteSelected();
    h.Commit(f, {a}, 1, 0);
    // Undoing A's change must not drop its blocks for want of a dataset.
    h.Undo(f);
    EXPECT_EQ(a->Blocks.size(), 2u);
    h.Undo(f);
    EXPECT_EQ(Written(f), s0);
    // Restored, the dataset lays block 0 out again over X 10 to 12, Y 7 to 10: three questions of
    // ABCD.
    EXPECT_EQ(a->Blocks[0]->CardRect, (GRect{10, 7, 12, 10}));
}

// Form Z is card 26. Block 60 moves one cell at a time and reverses whenever a move fails, keeping
// it in bounds; group 0 never merges, so 1000 commits make 1000 steps, all within 50 MiB.
TEST(History, ALongSessionOnTheLargestFileStaysSmall)
{
    GFormFile f;
    Load(f, MaximalFormatFile());
    GHistory h;
    h.Reset(f);
    GForm* z = f.Find('Z');
    z->Blocks[60]->Select();
    int dir = 1;
    for (int i = 0; i < 1000; ++i) {
        if (!z->MoveSelected(dir, 0)) {
            dir = -dir;
            z->MoveSelected(dir, 0);
        }
        ASSERT_TRUE(h.Commit(f, {z}, 26, 0));
    }
    EXPECT_EQ(h.Size(), 1000u);
    EXPECT_LT(h.Bytes(), 50u * 1024 * 1024);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(h.Undo(f));
    EXPECT_EQ(Written(f), MaximalFormatFile());
}

TEST(History, OldestStepsGoWhenTheBudgetIsSpent)
{
    GFormFile f;
    Load(f, kFile);
    GHistory h;
    h.Reset(f);
    GForm* a = f.Find('A');
    a->Blocks[0]->Select();
    std::vector<std::string> states{Written(f)};
    auto step = [&] {
        a->MoveSelected(1, 0);
        EXPECT_TRUE(h.Commit(f, {a}, 1, 0));
        states.push_back(Written(f));
    };
    step();
    step();
    h.MarkSaved(); // after the second step
    // Two equal moves are held, so half of StepBytes is one step's size; a budget of three and a
    // half steps keeps three.
    const std::size_t one = h.StepBytes() / 2;
    h.SetBudget(one * 3 + one / 2); // room for three steps
    for (int i = 0; i < 5; ++i)
        step();
    // Seven steps were made; the oldest four went, and the saved state with them.
    EXPECT_EQ(h.Size(), 3u);
    EXPECT_LE(h.StepBytes(), h.Budget());
    EXPECT_FALSE(h.AtSaved());
    while (h.CanUndo())
        ASSERT_TRUE(h.Undo(f));
    // states holds the initial file and seven steps; with three steps kept, undo stops at states[7
    // - 3], states[4].
    EXPECT_EQ(Written(f), states[4]);
    EXPECT_FALSE(h.AtSaved());
    while (h.CanRedo())
        ASSERT_TRUE(h.Redo(f));
    EXPECT_EQ(Written(f), states.back());

    // A saved state that survives the drop keeps its place.
    h.MarkSaved();
    step();
    step();
    h.Undo(f);
    h.Undo(f);
    EXPECT_TRUE(h.AtSaved());
    EXPECT_EQ(h.Size(), 3u);

    // A step larger than the whole budget still leaves one undo.
    h.Redo(f);
    h.SetBudget(1);
    EXPECT_EQ(h.Position(), 1u);
    EXPECT_TRUE(h.CanUndo());
    EXPECT_TRUE(h.CanRedo()); // undone steps are not the ones dropped
    h.Undo(f);
    // states now has ten entries; after the redo the file was states[8], and one undo gives
    // states[7], which is states[size - 3].
    EXPECT_EQ(Written(f), states[states.size() - 3]);
}

// ---- undo and redo put back only what a step changed --------------------------

std::string Fixture(const std::string& name)
{
    // Like ReadFixture, but the test fails when the file cannot be opened.
    std::ifstream in(std::string(VELQUOR_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A card's layout captured for comparison.
struct CellMap {
    std::vector<CardCell> Cells;
    std::vector<GRect> Rects; // of the flag, the lines and the blocks, in order
};

// Cells are gathered column by column, and rects in the order flag, detection lines, blocks.
CellMap MapOf(const GForm& card)
{
    CellMap m;
    for (int c = 0; c < card.ColCount; ++c)
        for (int r = 0; r < card.RowCount; ++r)
            m.Cells.push_back(card.CellAt(c, r));
    if (card.FlagCommand)
        m.Rects.push_back(card.FlagCommand->GridRect);
    for (const auto& l : card.DetectLines)
        m.Rects.push_back(l->GridRect);
    for (const auto& f : card.Blocks)
        m.Rects.push_back(f->GridRect);
    return m;
}

// With marks false, a card read afresh with nothing selected can match a live card whose selection
// is marked.
bool SameCells(const CellMap& a, const CellMap& b, bool marks)
{
    if (a.Cells.size() != b.Cells.size() || a.Rects != b.Rects)
        return false;
    for (std::size_t i = 0; i < a.Cells.size(); ++i)
        if (a.Cells[i].Kind != b.Cells[i].Kind || a.Cells[i].Glyph != b.Cells[i].Glyph
            || (marks && a.Cells[i].Marked != b.Cells[i].Marked))
            return false;
    return true;
}

// One entry per row of the card in the line index; a row's Object may be null.
std::vector<const GCommand*> RowObjects(const GForm& card)
{
    std::vector<const GCommand*> out;
    for (int i = 0; i < CardRowCount(card); ++i)
        out.push_back(CardRowAt(card, i).Object);
    return out;
}

// Random edits the window makes, each one step (a run of moves one merged
// step), undone and redone at random. After every undo and redo the file is
// checked against what it was, against a fresh reading of its bytes, and the
// objects outside the changed rows against who they were.
class Session {
public:
    // states_[0] is the file as loaded, matching history position 0.
    Session(const std::string& bytes, unsigned seed) : rng_(seed)
    {
        Load(file_, bytes);
        history_.Reset(file_);
        index_.Build(file_);
        states_.push_back(Written(file_));
    }

    void Run(int steps)
    {
        // Pick(10) gives 0 to 9: undo on 0 and 1, redo on 2, an edit otherwise; the loop stops
        // once a failure is recorded so one fault is reported once.
        for (int i = 0; i < steps && !::testing::Test::HasFailure(); ++i) {
            const int what = Pick(10);
            if (what < 2)
                Undo();
            else if (what < 3)
                Redo();
            else
                Edit();
        }
        // Undoing every step must restore the loaded bytes.
        while (history_.CanUndo() && !::testing::Test::HasFailure())
            Undo();
        EXPECT_TRUE(Written(file_) == states_.front());
    }

private:
    // Uniform over 0 to n - 1; n must be at least 1, which callers ensure by adding 1 or checking
    // for empty.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    GForm* AnyCard()
    {
        const auto cards = file_.Cards();
        return cards.empty() ? nullptr : cards[static_cast<std::size_t>(Pick(static_cast<int>(cards.size())))];
    }

    // Makes one to three picks, possibly of the same object; the last slot picks the flag when the
    // card has one and nothing otherwise.
    void SelectSome(GForm& card)
    {
        card.UnselectAll();
        const int n = 1 + Pick(3);
        for (int k = 0; k < n; ++k) {
            const int lines = static_cast<int>(card.DetectLines.size()), blocks = static_cast<int>(card.Blocks.size());
            const int pick = Pick(lines + blocks + 1);
            if (pick < lines)
                card.SelectObject(card.DetectLines[static_cast<std::size_t>(pick)].get());
            else if (pick < lines + blocks)
                card.SelectObject(card.Blocks[static_cast<std::size_t>(pick - lines)].get());
            else if (card.FlagCommand)
                card.SelectObject(card.FlagCommand.get());
        }
    }

    void Edit()
    {
        GForm* card = AnyCard();
        if (!card)
            return;
        // The card's number as the history names it, passed with each commit.
        const int number = GHistory::IndexOf(file_, card);
        std::vector<const GForm*> cards{card};
        bool changed = false;
        long group = 0;
        switch (Pick(8)) {
        case 0: // a drag: several moves, one step
            SelectSome(*card);
            group = ++groups_;
            // Each move shifts by -3 to 3 in X and -2 to 2 in Y; only moves that succeed are
            // committed, all under one fresh group so they merge.
            for (int k = 1 + Pick(4); k > 0; --k)
                if (card->MoveSelected(Pick(7) - 3, Pick(5) - 2))
                    Commit(cards, number, group);
            return;
        case 1:
            SelectSome(*card);
            changed = card->DeleteSelected();
            break;
        case 2:
            SelectSome(*card);
            card->CopySelected();
            // The paste position can be one past the last column or row.
            changed = card->PasteAtCurrent(Pick(card->ColCount + 1), Pick(card->RowCount + 1)) != 0;
            break;
        case 3: {
            static const char* const kLines[] = {"\"M %03d 02 05/\"", "\"F %03d 04 U S 01 02 R/\"",
                "\"F %03d 12 D S 02 03 R 01/\"", "\"+ 1 . >/\"", "\"G 0%d 02 02 05/\""};
            char line[64];
            // The number 1 to 9 fills the X or the G digit, e.g. "M 007 02 05/" or "G 07 02 02
            // 05/".
            std::snprintf(line, sizeof line, kLines[Pick(5)], 1 + Pick(9));
            changed = card->AddLine(line);
            card->Rebuild();
            break;
        }
        case 4: { // the datasets replaced, as the dataset dialog does
            static const char* const kSets[] = {"ABCD", "YN", "0123456789", "ABCDEFG"};
            // One to three D lines with numbers 01 to 03 replace the datasets; a repeated number
            // is refused. The card list is emptied so the commit goes in as the common-dataset
            // tests record one.
            card->Datasets.clear();
            for (int k = 1 + Pick(3); k > 0; --k)
                card->AddLine(std::string("\"D 0") + char('1' + Pick(3)) + " " + kSets[Pick(4)] + "/\"");
            file_.Relink();
            cards.clear();
            changed = true;
            break;
        }
        // Random ordinals 0 to 3 followed by sort and renumber change the blocks' order and so
        // move their rows.
        case 5: // re-ordering the blocks
            for (auto& f : card->Blocks)
                f->Ordinal = Pick(4);
            card->SortBlocks();
            card->NumberBlocks();
            card->Rebuild();
            changed = true;
            break;
        case 6:
            // Only lettered cards get a flag here; picks A, 3 and 5 give "T A 030 15/".
            if (card != file_.CommonForm.get()) {
                char line[32];
                std::snprintf(line, sizeof line, "\"T %c 0%d0 1%d/\"", 'A' + Pick(3), 1 + Pick(4), Pick(9));
                changed = card->AddLine(line);
                card->Rebuild();
            }
            break;
        default: // the card's size
            changed = card->AddLine(Pick(2) ? "\"L 060 30 46/\"" : "\"L 052 23 46/\"");
            card->Rebuild();
            break;
        }
        // Unchanged edits skip the commit, which would return false anyway.
        if (changed)
            Commit(cards, number, group);
    }

    // Applies each change's row range to the kept index, then trims states_ to the new position,
    // dropping undone states, and records the state the step produced.
    void Commit(const std::vector<const GForm*>& cards, int number, long group)
    {
        std::vector<GHistory::Change> changes;
        if (!history_.Commit(file_, cards, number, group, &changes))
            return;
        for (const auto& c : changes)
            index_.UpdateRows(file_, GHistory::CardAt(file_, c.Card), c.FirstRow, c.RowsBefore, c.RowsAfter);
        states_.resize(history_.Position());
        states_.push_back(Written(file_));
        CheckIndex("commit");
    }

    void Undo() { Move(false); }
    void Redo() { Move(true); }

    // Records each card's row objects and selection, moves, then checks bytes, the kept index, the
    // layout against a fresh reading and the identity of untouched rows.
    void Move(bool forward)
    {
        if (forward ? !history_.CanRedo() : !history_.CanUndo())
            return;
        // Laid out whole first, so that undo and redo lay out only their part.
        for (GForm* card : file_.Cards())
            card->CellAt(0, 0);
        std::map<const GForm*, std::vector<const GCommand*>> was;
        std::map<const GForm*, std::vector<bool>> selected;
        for (GForm* card : file_.Cards()) {
            was[card] = RowObjects(*card);
            for (const GCommand* o : was[card])
                selected[card].push_back(o && o->IsSelected());
        }
        std::vector<GHistory::Change> changes;
        ASSERT_TRUE(forward ? history_.Redo(file_, &changes) : history_.Undo(file_, &changes));
        const char* what = forward ? "redo" : "undo";
        ASSERT_TRUE(Written(file_) == states_[history_.Position()]) << what;
        for (const auto& c : changes)
            index_.UpdateRows(file_, GHistory::CardAt(file_, c.Card), c.FirstRow, c.RowsBefore, c.RowsAfter);
        CheckIndex(what);

        // Each card read afresh from its written lines has the same cells. (As
        // undo does, a block keeps its line while its dataset is gone.)
        GFormFile fresh;
        if (file_.CommonForm)
            fresh.CommonForm = std::make_unique<GForm>();
        for (std::size_t k = 0; k < file_.Forms.size(); ++k)
            fresh.Forms.push_back(std::make_unique<GForm>());
        for (std::size_t k = 0; k < file_.Cards().size(); ++k) {
            std::ostringstream lines;
            file_.Cards()[k]->WriteLines(lines);
            fresh.Cards()[k]->Restore(lines.str());
        }
        fresh.Relink();
        const auto cards = file_.Cards(), again = fresh.Cards();
        ASSERT_EQ(cards.size(), again.size());
        for (std::size_t k = 0; k < cards.size(); ++k) {
            GForm& card = *cards[k];
            const CellMap now = MapOf(card);
            EXPECT_TRUE(SameCells(now, MapOf(*again[k]), false)) << what << " card " << k;
            // The cells laid out again in part are what a whole layout makes.
            card.Rebuild();
            EXPECT_TRUE(SameCells(now, MapOf(card), true)) << what << " card " << k;
        }

        // Objects outside the changed rows are the same objects, selection and all.
        for (GForm* card : cards) {
            const auto& before = was[card];
            const auto after = RowObjects(*card);
            // Defaults mean no rows changed on this card. With first 5, gone 2 and come 3, rows 5
            // and 6 are skipped and row 8 maps to 8 - 2 + 3 = 9.
            int first = static_cast<int>(before.size()), gone = 0, come = 0; // not in the step
            for (const auto& c : changes) {
                if (GHistory::CardAt(file_, c.Card) == card) {
                    first = c.FirstRow;
                    gone = c.RowsBefore;
                    come = c.RowsAfter;
                }
            }
            // The rows outside the change must number the same before and after.
            ASSERT_EQ(before.size() - static_cast<std::size_t>(gone), after.size() - static_cast<std::size_t>(come));
            for (int i = 0; i < static_cast<int>(before.size()); ++i) {
                if (i >= first && i < first + gone)
                    continue;
                const int j = i < first ? i : i - gone + come;
                EXPECT_EQ(before[static_cast<std::size_t>(i)], after[static_cast<std::size_t>(j)]) << what << " row " << i;
                if (const GCommand* o = after[static_cast<std::size_t>(j)]) {
                    EXPECT_EQ(o->IsSelected(), selected[card][static_cast<std::size_t>(i)]) << what << " row " << i;
                }
            }
        }
    }

    // The rows kept up by the changes match rows built afresh.
    void CheckIndex(const char* what)
    {
        // Compares each row's text, object and card with a fresh build, and the reverse lookup
        // from object to row.
        GLineIndex whole;
        whole.Build(file_);
        ASSERT_EQ(index_.Count(), whole.Count()) << what;
        for (int i = 0; i < whole.Count(); ++i) {
            ASSERT_EQ(index_.At(i).Text, whole.At(i).Text) << what << " row " << i;
            ASSERT_EQ(index_.At(i).Object, whole.At(i).Object) << what << " row " << i;
            ASSERT_EQ(index_.CardAt(i), whole.CardAt(i)) << what << " row " << i;
            if (const GCommand* o = whole.At(i).Object) {
                ASSERT_EQ(index_.RowOf(o), i) << what << " row " << i;
            }
        }
    }

    std::mt19937 rng_;
    GFormFile file_;
    GHistory history_;
    GLineIndex index_;
    std::vector<std::string> states_; // the file after each step, by position
    // The last group id handed out; starting at 0 makes drag ids start at 1, since group 0 never
    // merges.
    long groups_ = 0;
};

TEST(History, RandomEditsUndoAndRedoOnlyWhatTheyChanged)
{
    // Seven files, six seeds each, 120 steps per run; the first failing run ends the test.
    const std::string files[] = {kFile, Fixture("sample.fom"), Fixture("messy.fom"),
        Fixture("keep/nul_tails.fom"), Fixture("keep/refused_flag.fom"),
        Fixture("keep/long_remark_flag.fom"), Fixture("problems/overlap.fom")};
    for (std::size_t f = 0; f < std::size(files); ++f)
        for (unsigned seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE("file " + std::to_string(f) + " seed " + std::to_string(seed));
            Session(files[f], seed).Run(120);
            if (::testing::Test::HasFailure())
                return;
        }
}

// Blocks 3 and 90 are selected and five moves merge under group 9; the reported change runs from
// block 3's row, 23, through block 90's, 90 - 3 + 1 = 88 rows, while the step stores under 512
// bytes.
TEST(History, AStepKeepsOnlyTheLinesItChanged)
{
    GFormFile f;
    Load(f, MaximalFormatFile(1));
    GHistory h;
    h.Reset(f);
    GForm* a = f.Find('A');
    a->Blocks[3]->Select();
    a->Blocks[90]->Select();
    GCommandF* moved = a->Blocks[3].get();
    // A drag of two blocks far apart: two one-line runs, however long the drag.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(a->MoveSelected(1, 0));
        std::vector<GHistory::Change> changes;
        ASSERT_TRUE(h.Commit(f, {a}, 1, 9, &changes));
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].FirstRow, 1 + 3 + 6 + 10 + 3); // flag, +, G, L; lines, datasets
        EXPECT_EQ(changes[0].RowsBefore, 88);
        EXPECT_EQ(changes[0].RowsAfter, 88);
    }
    ASSERT_EQ(h.Size(), 1u);
    EXPECT_LT(h.StepBytes(), 512u);
    // Lays the card out first so the undo redoes only its part.
    a->CellAt(0, 0);
    std::vector<GHistory::Change> changes;
    ASSERT_TRUE(h.Undo(f, &changes));
    // The moved block is the same object, still selected, read back in place.
    EXPECT_EQ(a->Blocks[3].get(), moved);
    EXPECT_TRUE(moved->IsSelected());
    EXPECT_EQ(moved->X, 5);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0].WholeCard);
    EXPECT_FALSE(changes[0].Flag);
    EXPECT_EQ(changes[0].Cells.size(), 4u); // where each block was and is
    EXPECT_EQ(Written(f), MaximalFormatFile(1));

}

// Undoing the common format's change reports card 0 with Relinked set, and format A's block
// returns to its former grid rect and block cells.
TEST(History, ACommonDatasetPutBackRelinksTheLetteredCards)
{
    GFormFile f;
    Load(f, kFile);
    GHistory h;
    h.Reset(f);
    GForm* a = f.Find('A');
    const GRect laid = a->Blocks[0]->GridRect;
    f.CommonForm->Datasets.clear();
    f.Relink();
    ASSERT_TRUE(h.Commit(f, {}, 0, 0));
    EXPECT_EQ(a->Blocks[0]->GridRect, GRect{});
    std::vector<GHistory::Change> changes;
    ASSERT_TRUE(h.Undo(f, &changes));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Card, 0);
    EXPECT_TRUE(changes[0].Relinked);
    EXPECT_EQ(a->Blocks[0]->GridRect, laid);
    EXPECT_EQ(a->CellAt(laid.Left, laid.Top).Kind, BlockCell);
    EXPECT_EQ(Written(f), kFile);
}

} // namespace
