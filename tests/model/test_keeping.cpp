// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing the user wrote is lost or silently changed: every line of an opened
// file is written back byte for byte or reported as refused, and saving,
// reopening and saving again gives the same bytes and the same formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include "model/Formfile.h"
#include "tests/FileProperties.h"

namespace {

std::string Q(const std::string& body) { return "\"" + body + "\""; }

std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(VELQUOR_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string CrLfJoin(std::initializer_list<std::string> lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\r\n";
    return s;
}

struct KeepCase {
    const char* file;
    std::string formats;          // letters of the formats that open ('-': none)
    std::map<int, GRefusal> refused; // line number -> reason
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.file; }

class Keeping : public ::testing::TestWithParam<KeepCase> {};

TEST_P(Keeping, EveryLineIsKeptOrReportedAndRoundTripsAreStable)
{
    const KeepCase& c = GetParam();
    const std::string bytes = ReadFixture(std::string("keep/") + c.file);
    ASSERT_FALSE(bytes.empty());

    GFormFile f;
    f.LoadBytes(bytes);
    EXPECT_EQ(Formats(f), c.formats);

    std::map<int, GRefusal> refused;
    for (const GRefusedLine& r : f.Refused)
        refused[r.LineNo] = r.Reason;
    EXPECT_EQ(refused, c.refused);

    // Accepted lines come back byte for byte: written = read - refused.
    std::multiset<std::string> expected = NonEmptyLines(bytes);
    for (const GRefusedLine& r : f.Refused) {
        auto it = expected.find(r.Bytes);
        ASSERT_NE(it, expected.end()) << "reported line was not in the file: " << r.Bytes;
        expected.erase(it);
    }
    const std::string once = Written(f);
    EXPECT_EQ(NonEmptyLines(once), expected);

    GFormFile again;
    again.LoadBytes(once);
    EXPECT_TRUE(again.Refused.empty());
    EXPECT_EQ(Written(again), once);
    EXPECT_EQ(Formats(again), Formats(f));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Keeping,
    ::testing::Values(
        // "T B 45 12/" is no flag the card reads, yet B's lines stay B's.
        KeepCase{"refused_flag.fom", "-AB", {}},
        // NUL padding after C, H, +, D, B and seven-field F lines.
        KeepCase{"nul_tails.fom", "A", {}},
        // A flag whose remark runs past 254 bytes still starts its format.
        KeepCase{"long_remark_flag.fom", "-AB", {}},
        KeepCase{"cr_only.fom", "A", {}},
        KeepCase{"cr_cr_lf.fom", "A", {}},
        KeepCase{"refusals.fom", "A",
            {{2, GRefusal::NotCommand}, {5, GRefusal::Malformed}, {6, GRefusal::Superseded},
                {14, GRefusal::SixLines}, {16, GRefusal::DuplicateDataset},
                {17, GRefusal::NoDataset}, {19, GRefusal::NotCommand}}}),
    [](const ::testing::TestParamInfo<KeepCase>& info) {
        std::string name = info.param.file;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

TEST(Keeping, ARefusedLineLeavesTheEarlierCommand)
{
    GFormFile f;
    f.LoadBytes(ReadFixture("keep/refusals.fom"));
    const GForm* a = f.Find('A');
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->GreyCommand, nullptr);
    EXPECT_EQ(a->GreyCommand->Text, Q("G 03 02 02 05/"));
    EXPECT_EQ(a->SizeCommand->Width, 23);
    EXPECT_EQ(a->SizeCommand->FeedMark, 40); // the later good L line wins
    EXPECT_EQ(f.AcceptedLines, 13); // the superseded L line was taken first
}

TEST(Keeping, NulEndsWhatIsReadButNotWhatIsKept)
{
    const std::string tail("\0\0junk\0", 7);
    GFormFile f;
    f.LoadBytes(ReadFixture("keep/nul_tails.fom"));
    const GForm* a = f.Find('A');
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Datasets.size(), 1u);
    EXPECT_EQ(a->Datasets[0]->Chars, "ABCD");
    EXPECT_EQ(a->Datasets[0]->Text, Q("D 01 ABCD/") + tail);
    ASSERT_EQ(a->Blocks.size(), 2u);
    EXPECT_EQ(a->FoldCommand->FoldLength, 12);
    EXPECT_EQ(a->BlankCommand->BlankLength, 20);
    EXPECT_EQ(a->CodeCommand->ErrorChar, '>');
}

// What a move writes: the new fields, then whatever followed the closing quote.
TEST(Keeping, MovesKeepRemarksAndStayReadable)
{
    const std::string file = CrLfJoin({Q("B/"), Q("T A 048 19/") + " \xb1\xea\xd6\xbe",
        Q("L 052 23 46/"), Q("M 010 02 05/") + std::string(300, 'r'), Q("D 01 ABCD/"),
        Q("F 020 10 D S 01 05 R/") + std::string("\0pad", 4), Q("F 030 20 D S 01 02 R 00/") + " x",
        // Its only closing quote lies past a NUL, where the reader never looks.
        "\"F 040 05 D S 01 02 R 01" + std::string("\0/\"x", 4)});
    GFormFile f;
    f.LoadBytes(file);
    GForm& a = *f.Find('A');
    a.FlagCommand->Select();
    for (auto& m : a.DetectLines) m->Select();
    for (auto& b : a.Blocks) b->Select();
    ASSERT_TRUE(a.MoveSelected(1, 1));
    EXPECT_EQ(a.FlagCommand->Text, Q("T A 049 20/") + " \xb1\xea\xd6\xbe");
    EXPECT_EQ(a.DetectLines[0]->Text, Q("M 011 03 06/") + std::string(300, 'r'));
    EXPECT_EQ(a.Blocks[0]->Text, Q("F 021 11 D S 01 05 R/") + std::string("\0pad", 4));
    EXPECT_EQ(a.Blocks[1]->Text, Q("F 031 21 D S 01 02 R 00/") + " x");
    EXPECT_EQ(a.Blocks[2]->Text, Q("F 041 06 D S 01 02 R 01/") + std::string("\0/\"x", 4));

    const std::string once = Written(f);
    GFormFile again;
    again.LoadBytes(once);
    EXPECT_TRUE(again.Refused.empty());
    EXPECT_EQ(Written(again), once);
}

TEST(Keeping, ABlockWithoutItsDatasetMovesOnlyWhileItsFirstCellIsOnTheCard)
{
    GFormFile f;
    f.LoadBytes(CrLfJoin({Q("T A 048 19/"), Q("L 999 23 46/"), Q("D 01 ABCD/"),
        Q("F 990 15 D S 01 05 R/")}));
    GForm& a = *f.Find('A');
    a.Datasets.clear(); // the dataset dialog took it away
    a.Rebuild();
    a.Blocks[0]->Select();
    EXPECT_FALSE(a.MoveSelected(30, 0));
    EXPECT_EQ(a.Blocks[0]->X, 990);
    EXPECT_TRUE(a.MoveSelected(9, 0));
    EXPECT_EQ(a.Blocks[0]->Text, Q("F 999 15 D S 01 05 R/"));
    EXPECT_FALSE(a.MoveSelected(1, 0));
    EXPECT_FALSE(a.MoveSelected(0, 9));
}

TEST(Keeping, TheEditorMakesNoLineTheReaderCannotRead)
{
    const std::string longDataset = Q("D 02 " + std::string(246, 'A') + "/");
    ASSERT_EQ(longDataset.size(), 254u);
    GForm card;
    EXPECT_TRUE(card.AddLine(longDataset));
    EXPECT_FALSE(card.AddLine(Q("D 03 " + std::string(247, 'A') + "/")));
    EXPECT_FALSE(card.AddLine(Q("D 04 A") + std::string("\0", 1)));
    EXPECT_FALSE(card.AddLine(Q("D 05 A\rB/")));
    EXPECT_FALSE(card.AddLine(Q("D 06 A/B-Z\"Q/")));
    EXPECT_EQ(card.CountOf('D'), 1);

    GFormFile f;
    f.AddLine(Q("B/"));
    f.AddLine(Q("L 052 23 46/"));
    EXPECT_EQ(f.AddLine(Q("D 01 " + std::string(247, 'A') + "/"))->CountOf('D'), 0);
    // A flag the card cannot read starts no format.
    f.AddLine(Q("T B 45 12/"));
    EXPECT_TRUE(f.Forms.empty());
    f.AddLine(Q("T B 045 12/"));
    EXPECT_EQ(f.Forms.size(), 1u);
}

TEST(Keeping, AFlagStaysWhileOtherCardsNeedTheBoundary)
{
    GFormFile f;
    f.LoadBytes(CrLfJoin({Q("T A 048 19/"), Q("L 052 23 46/")}));
    GForm& a = *f.Find('A');
    a.FlagCommand->Select();
    EXPECT_TRUE(a.DeleteSelected()); // the file's only card: its flag may go
    EXPECT_EQ(a.FlagCommand, nullptr);

    GFormFile g;
    g.LoadBytes(CrLfJoin({Q("L 052 23 46/"), Q("T A 048 19/"), Q("L 052 23 46/")}));
    GForm& b = *g.Forms.back();
    b.FlagCommand->Select();
    EXPECT_FALSE(b.DeleteSelected());
    ASSERT_NE(b.FlagCommand, nullptr);
    EXPECT_TRUE(b.FlagCommand->IsSelected());
    // Nor may the common format take a flag: it would swallow the others.
    EXPECT_FALSE(g.CommonForm->AddLine(Q("T C 010 10/")));
    EXPECT_EQ(g.CommonForm->FlagCommand, nullptr);
}

TEST(Keeping, AFirstFormatWithoutItsFlagTakesTheCommonLines)
{
    // The file's only format lost its flag: it is what the reader takes for
    // the common format, so a common line goes to it rather than to a new
    // common format that would push it into a lettered place without a flag.
    GFormFile f;
    f.LoadBytes(CrLfJoin({Q("T A 048 19/"), Q("L 052 23 46/")}));
    GForm& a = *f.Forms[0];
    a.FlagCommand->Select();
    ASSERT_TRUE(a.DeleteSelected());
    EXPECT_EQ(f.AddLine(Q("M 010 02 05/")), &a);
    EXPECT_EQ(f.CommonForm, nullptr);
    GFormFile again;
    again.LoadBytes(Written(f));
    EXPECT_EQ(Written(again), Written(f));
    EXPECT_EQ(Formats(again), "-");
}

} // namespace

namespace {
const std::string kSingles = CrLfJoin({Q("B/"), Q("T a 048 19/") + " \xb1\xea\xd6\xbe",
    Q("+ 4/") + std::string("\0+x", 3), Q("G 04 03 03 06/") + " grey", Q("L 052 23 46/")});
} // namespace

// A dialog's flag, grey-level or output-code line changes the card only where
// its values differ, and the new line keeps the old one's remark.
TEST(Keeping, DialogLinesForSingleCommandsChangeOnlyWhatDiffers)
{
    struct {
        std::string line;     // what the dialog gives
        bool changed;
        std::string text;     // the card's line afterwards
    } cases[] = {
        {Q("T a 048 19/"), false, Q("T a 048 19/") + " \xb1\xea\xd6\xbe"},
        {Q("T C 048 19/"), true, Q("T C 048 19/") + " \xb1\xea\xd6\xbe"},
        {Q("T a 050 07/"), true, Q("T a 050 07/") + " \xb1\xea\xd6\xbe"},
        {Q("G 04 03 03 06/"), false, Q("G 04 03 03 06/") + " grey"},
        {Q("G 04 03 15 06/"), true, Q("G 04 03 15 06/") + " grey"},
        // The short form holds the defaults '.' and '>': the same values.
        {Q("+ 4 . >/"), false, Q("+ 4/") + std::string("\0+x", 3)},
        {Q("+ 2 . */"), true, Q("+ 2 . */") + std::string("\0+x", 3)},
    };
    for (const auto& c : cases) {
        GFormFile f;
        f.LoadBytes(kSingles);
        GForm& a = *f.Find('a');
        bool changed = !c.changed;
        ASSERT_TRUE(a.SetSingle(c.line, &changed)) << c.line;
        EXPECT_EQ(changed, c.changed) << c.line;
        const char letter = c.line[1];
        const GCommand& now = letter == 'T' ? static_cast<const GCommand&>(*a.FlagCommand)
            : letter == 'G'                 ? static_cast<const GCommand&>(*a.GreyCommand)
                                            : static_cast<const GCommand&>(*a.CodeCommand);
        EXPECT_EQ(now.Text, c.text) << c.line;
        // Whatever was written reads back to the same card.
        GFormFile again;
        again.LoadBytes(Written(f));
        EXPECT_TRUE(again.Refused.empty()) << c.line;
        EXPECT_EQ(Written(again), Written(f)) << c.line;
    }
    // A card without the command takes the line as it is; other letters and
    // unreadable lines are not single commands.
    GForm blank;
    bool changed = false;
    EXPECT_TRUE(blank.SetSingle(Q("G 03 02 02 05/"), &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(blank.GreyCommand->Text, Q("G 03 02 02 05/"));
    EXPECT_FALSE(blank.SetSingle(Q("M 010 02 05/")));
    EXPECT_FALSE(blank.SetSingle(Q("G 3 2 2 5/")));
}

namespace {
// The common datasets 05 and 10 serve format A; format B has its own 05 and
// takes 10 from the common format; C has no blocks.
const std::string kNumbered = CrLfJoin({Q("B/"), Q("L 052 23 46/"), Q("D 05 ABCD/"),
    Q("D 10 0123456789/") + std::string("\0ten", 4), Q("T A 048 19/"), Q("L 052 23 46/"), Q("F 040 20 R S 05 10 D/"),
    Q("F 030 20 D S 10 04 R/"), Q("T B 048 22/"), Q("L 052 23 46/"), Q("D 05 YN/"),
    Q("F 040 20 D S 05 10 R/"), Q("F 020 20 D S 10 02 R/"), Q("T C 048 21/"), Q("L 052 23 46/")});
using Lines = std::vector<std::string>;
} // namespace

TEST(Keeping, DatasetNumbersThatBlocksNameNeverChange)
{
    GFormFile f;
    f.LoadBytes(kNumbered);
    ASSERT_TRUE(f.Refused.empty());
    GForm* common = f.CommonForm.get();
    const GForm* a = f.Find('A');
    const GForm* b = f.Find('B');
    GForm* c = f.Find('C');
    const std::string opened = Written(f);
    const std::string five = Q("D 05 ABCD/"), ten = Q("D 10 0123456789/") + std::string("\0ten", 4);

    // Who finds what where: B's 05 is its own.
    auto users = f.DatasetUsers(common, 5);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].Card, a);
    users = f.DatasetUsers(common, 10);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1].Card, b);
    EXPECT_EQ(users[1].Block->Text, Q("F 020 20 D S 10 02 R/"));
    EXPECT_TRUE(f.DatasetUsers(common, 7).empty());
    // New numbers skip the kept ones and every number a block names.
    EXPECT_EQ(f.FreeDatasetNumber({}), 1);
    EXPECT_EQ(f.FreeDatasetNumber({1, 2, 3, 4}), 6);

    const struct {
        const char* what;
        GForm* card;
        Lines lines;
        bool taken;
    } cases[] = {
        {"the same list", common, {five, ten}, false},
        {"the common list as a lettered format is offered it", c, {five, ten}, false},
        {"a dataset that blocks use left out", common, {five}, false},
        {"two of one number", common, {five, ten, Q("D 05 XY/")}, false},
        {"B's block of 10 would find its own", const_cast<GForm*>(b), {Q("D 05 YN/"), Q("D 10 XY/")}, false},
        {"re-ordered, with a new one", common, {ten, Q("D 01 XY/"), five}, true},
    };
    for (const auto& k : cases) {
        GFormFile g;
        g.LoadBytes(kNumbered);
        GForm* card = k.card == common ? g.CommonForm.get() : g.Find(k.card->Letter());
        EXPECT_EQ(g.ReplaceDatasets(card, k.lines), k.taken) << k.what;
        if (!k.taken) {
            EXPECT_EQ(Written(g), opened) << k.what;
            continue;
        }
        // Written, reopened: every block still has its dataset, the kept line its tail.
        GFormFile again;
        again.LoadBytes(Written(g));
        EXPECT_TRUE(again.Refused.empty()) << k.what;
        EXPECT_EQ(again.CommonForm->Datasets[0]->Text, ten);
        EXPECT_EQ(again.Find('A')->Blocks.size(), 2u);
        EXPECT_EQ(again.Find('B')->Blocks.size(), 2u);
    }
}
