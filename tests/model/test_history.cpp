// Undo and redo of card changes, and what the history costs.
#include <gtest/gtest.h>

#include <sstream>

#include "bench/Maximal.h"
#include "model/History.h"
#include "model/Formfile.h"

namespace {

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

const char* kFile =
    "\"D 01 ABCD/\"\r\n"
    "\"T A 040 20/\"\r\n\"L 052 23 46/\"\r\n\"M 030 02 06/\"\r\n"
    "\"F 010 10 D S 01 03 R/\"\r\n\"F 010 20 D S 01 02 R/\"\r\n"
    "\"T B 040 20/\"\r\n\"L 052 23 46/\"\r\n\"F 030 10 D S 01 01 R/\"\r\n";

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

    GForm* b = f.Find('B');
    b->Blocks[0]->Select();
    b->DeleteSelected();
    h.Commit(f, {b}, 2, 0);
    EXPECT_FALSE(h.CanRedo());
    EXPECT_EQ(h.Size(), 1u);
}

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
    h.MarkUnsaved();
    EXPECT_FALSE(h.AtSaved());
}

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
    EXPECT_EQ(a->Blocks[0]->CardRect, (GRect{10, 7, 12, 10}));
}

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
    EXPECT_EQ(Written(f), states[states.size() - 3]);
}

} // namespace
