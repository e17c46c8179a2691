// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The object list's rows: which card and object each written line stands for.
#include <gtest/gtest.h>

#include "model/Formfile.h"
#include "model/Lines.h"

namespace {

std::string Q(const std::string& body) { return "\"" + body + "\""; }

std::string File(std::initializer_list<std::string> lines)
{
    std::string s;
    for (const auto& l : lines)
        s += Q(l) + "\r\n";
    return s;
}

TEST(LineIndex, RowsFollowTheWrittenFileAndMapBackToTheirCards)
{
    // The common format holds a flag line too: rows go to cards by range, not
    // by counting flags.
    GFormFile f;
    f.LoadBytes(File({"B/", "L 052 23 46/", "D 01 ABCD/", "T A 048 19/", "L 052 23 46/",
        "M 010 02 05/", "F 005 10 D S 01 03 R/", "T B 048 19/", "L 052 23 46/",
        "F 005 10 D S 01 03 R/"}));
    f.CommonForm->FlagForbidden = false;
    ASSERT_TRUE(f.CommonForm->AddLine(Q("T Z 001 01/")));

    GLineIndex index;
    index.Build(f);
    ASSERT_EQ(index.Count(), 11);
    GForm* a = f.Forms[0].get();
    GForm* b = f.Forms[1].get();
    const struct {
        int row;
        GForm* card;
        std::string text;
    } rows[] = {
        {0, nullptr, Q("B/")},
        {1, f.CommonForm.get(), Q("T Z 001 01/")},
        {3, f.CommonForm.get(), Q("D 01 ABCD/")},
        {4, a, Q("T A 048 19/")},
        {7, a, Q("F 005 10 D S 01 03 R/")},
        {8, b, Q("T B 048 19/")},
        {10, b, Q("F 005 10 D S 01 03 R/")},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(index.CardAt(r.row), r.card) << r.row;
        EXPECT_EQ(index.At(r.row).Text, r.text) << r.row;
    }
    // Equal texts on two cards stay two rows, each with its own object.
    EXPECT_EQ(index.RowOf(a->Blocks[0].get()), 7);
    EXPECT_EQ(index.RowOf(b->Blocks[0].get()), 10);

    b->Blocks[0]->Select();
    a->DetectLines[0]->Select();
    EXPECT_EQ(index.SelectedRows(), (std::vector<int>{6, 10}));
    EXPECT_EQ(index.SelectedRows(b), (std::vector<int>{10}));
}

TEST(LineIndex, AnUpdateTouchesOneCardAndShiftsTheRest)
{
    GFormFile f;
    f.LoadBytes(File({"T A 048 19/", "L 052 23 46/", "D 01 AB/", "T B 048 19/",
        "L 052 23 46/", "D 01 AB/", "F 005 10 D S 01 03 R/"}));
    GLineIndex index;
    index.Build(f);
    GForm* a = f.Forms[0].get();
    GForm* b = f.Forms[1].get();
    ASSERT_TRUE(a->AddLine(Q("M 010 02 05/")));
    int before = 0, after = 0;
    EXPECT_EQ(index.Update(f, a, &before, &after), 0);
    EXPECT_EQ(before, 3);
    EXPECT_EQ(after, 4);
    EXPECT_EQ(index.At(2).Text, Q("M 010 02 05/"));
    EXPECT_EQ(index.FirstRow(b), 4);
    EXPECT_EQ(index.RowOf(b->Blocks[0].get()), 7);
    EXPECT_EQ(index.CardAt(7), b);

    // Deleting B's block: its row goes, nothing else moves.
    b->Blocks[0]->Select();
    b->DeleteSelected();
    index.Update(f, b, &before, &after);
    EXPECT_EQ(index.Count(), 7);
    EXPECT_EQ(index.RowCount(b), 3);
    EXPECT_EQ(index.CardAt(7), nullptr);
}

} // namespace
