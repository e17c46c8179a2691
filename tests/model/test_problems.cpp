// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The problem finder: one small format file per kind of problem, checked for
// the kind, the line it points at and the objects it names.
#include <algorithm>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <random>
#include <cstdio>

#include "model/Lines.h"

#include "model/Formfile.h"
#include "model/Problems.h"

namespace {

std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(VELQUOR_TEST_DATA) + "/problems/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void LoadText(GFormFile& file, const std::string& bytes)
{
    std::istringstream in(bytes);
    in >> file;
}

bool IsUtf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t more = c < 0x80 ? 0
            : (c & 0xE0) == 0xC0          ? 1
            : (c & 0xF0) == 0xE0          ? 2
            : (c & 0xF8) == 0xF0          ? 3
                                          : 9;
        if (more == 9 || i + more >= s.size())
            return false;
        for (std::size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

const char* KindName(GProblemKind k)
{
    switch (k) {
    case GProblemKind::RefusedLine: return "RefusedLine";
    case GProblemKind::Overlap: return "Overlap";
    case GProblemKind::OffCard: return "OffCard";
    case GProblemKind::MissingDataset: return "MissingDataset";
    case GProblemKind::DuplicateLetter: return "DuplicateLetter";
    case GProblemKind::UnknownLetter: return "UnknownLetter";
    case GProblemKind::OpenDigitRun: return "OpenDigitRun";
    case GProblemKind::UnusedDataset: return "UnusedDataset";
    case GProblemKind::ReversedFields: return "ReversedFields";
    case GProblemKind::UnreadFlag: return "UnreadFlag";
    case GProblemKind::NotBcdDataset: return "NotBcdDataset";
    case GProblemKind::UnknownType: return "UnknownType";
    case GProblemKind::TooManyOptions: return "TooManyOptions";
    case GProblemKind::NoCardSize: return "NoCardSize";
    }
    return "?";
}

// What one found problem must be. Objects are named by the file line that
// made them, which also proves the finder points at the right command.
struct Expected {
    GProblemKind Kind;
    int Line;
    std::vector<int> ObjectLines;
    GSeverity Severity = GSeverity::Problem;
    GRefusal Reason = GRefusal::None;
};

struct FixtureCase {
    const char* Name;
    const char* File;
    std::vector<Expected> Problems;
};

std::string Show(const std::vector<GProblem>& found)
{
    std::string s;
    for (const GProblem& p : found)
        s += std::string(KindName(p.Kind)) + " @" + std::to_string(p.Line) + " " + p.Text + "\n";
    return s;
}

class ProblemFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ProblemFixtures, FindsExactlyTheProblemsOfTheFile)
{
    const FixtureCase& c = GetParam();
    GFormFile file;
    LoadText(file, ReadFixture(c.File));
    const std::vector<GProblem> found = FindProblems(file);
    ASSERT_EQ(found.size(), c.Problems.size()) << Show(found);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const GProblem& p = found[i];
        const Expected& e = c.Problems[i];
        SCOPED_TRACE("problem " + std::to_string(i) + ": " + p.Text);
        EXPECT_STREQ(KindName(p.Kind), KindName(e.Kind));
        EXPECT_EQ(p.Line, e.Line);
        EXPECT_EQ(p.Severity, e.Severity);
        EXPECT_EQ(p.Reason, e.Reason);
        std::vector<int> objectLines;
        for (GCommand* o : p.Objects)
            if (o)
                objectLines.push_back(o->SourceLine);
        EXPECT_EQ(objectLines, e.ObjectLines);
        EXPECT_FALSE(p.Text.empty());
        EXPECT_TRUE(IsUtf8(p.Text));
    }
}

using K = GProblemKind;
const GSeverity Note = GSeverity::Note;
const GSeverity Bad = GSeverity::Problem;

INSTANTIATE_TEST_SUITE_P(Kinds, ProblemFixtures,
    ::testing::Values(
        FixtureCase{"Clean", "clean.fom", {}},
        // Weights with gaps, seven options, a BCD block read as single choice,
        // a format sized by the common one, a dataset line of exactly 254 bytes.
        FixtureCase{"NearMisses", "nearmiss.fom", {}},
        // A block running up the card through two cells of a detection line.
        FixtureCase{"LineAndBlockOverlap", "overlap.fom", {{K::Overlap, 5, {5, 6}}}},
        // Flag, line and block share cells: every pair is named, not only the first owner's.
        FixtureCase{"ThreeWayOverlap", "overlap3.fom",
            {{K::Overlap, 1, {1, 4}}, {K::Overlap, 1, {1, 5}}, {K::Overlap, 4, {4, 5}}}},
        // An unknown group direction stacks every question on the first one.
        FixtureCase{"BlockOverOwnCells", "selfoverlap.fom", {{K::Overlap, 4, {4}}}},
        FixtureCase{"OffTheCard", "offcard.fom",
            {{K::OffCard, 1, {1}}, {K::OffCard, 4, {4}}, {K::OffCard, 5, {5}}}},
        FixtureCase{"FormatLetters", "letters.fom",
            {{K::UnknownLetter, 2, {2}}, {K::UnknownLetter, 3, {3}},
                {K::DuplicateLetter, 6, {4, 6}}}},
        // 4-5 closed by 6; 7 met by a block of count 3 (8); 9 runs off the end.
        FixtureCase{"OpenDigitRuns", "digitrun.fom",
            {{K::OpenDigitRun, 7, {7, 8}}, {K::OpenDigitRun, 9, {9}}}},
        // Format A's own dataset 01 hides the common one, which format B still uses.
        FixtureCase{"UnusedDatasets", "unused.fom",
            {{K::UnusedDataset, 3, {3}, Note}, {K::UnusedDataset, 7, {7}, Note}}},
        FixtureCase{"RefusedLines", "refused.fom",
            {{K::RefusedLine, 2, {}, Bad, GRefusal::NotCommand},
                {K::RefusedLine, 4, {}, Bad, GRefusal::Malformed},
                {K::RefusedLine, 6, {}, Bad, GRefusal::DuplicateDataset},
                {K::RefusedLine, 7, {}, Bad, GRefusal::NoDataset},
                {K::RefusedLine, 14, {}, Bad, GRefusal::SixLines},
                {K::RefusedLine, 15, {}, Bad, GRefusal::Superseded}}},
        FixtureCase{"UnreadFlag", "unreadflag.fom", {{K::UnreadFlag, 4, {}}}},
        // Digits 0-9 (9); A and B in a run read as BCD (14), but not in one read
        // as single choice (12); gaps are no characters (10).
        FixtureCase{"BcdDatasets", "bcd.fom", {{K::NotBcdDataset, 9, {9}}, {K::NotBcdDataset, 14, {14}}}},
        // A run is read with its first block's type, whatever the later ones say (7).
        FixtureCase{"UnknownTypes", "unknowntype.fom", {{K::UnknownType, 5, {5}}}},
        // Eight options (8); a run joining 7 and 7 (10); seven with gaps and a
        // single choice of eight are fine.
        FixtureCase{"WideMultiples", "widemulti.fom",
            {{K::TooManyOptions, 8, {8}}, {K::TooManyOptions, 10, {10}}}},
        // A: blocks, no size anywhere; B: no blocks; C: its own size; D: an unread flag.
        FixtureCase{"NoCardSize", "nosize.fom",
            {{K::NoCardSize, 2, {2, 3}}, {K::UnreadFlag, 9, {}}, {K::NoCardSize, 9, {10}}}},
        FixtureCase{"TooLong", "toolong.fom",
            {{K::RefusedLine, 4, {}, Bad, GRefusal::TooLong},
                {K::RefusedLine, 5, {}, Bad, GRefusal::TooLong},
                {K::RefusedLine, 6, {}, Bad, GRefusal::Malformed}}}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.Name); });

TEST(Problems, OverlapPointsAtBothObjectsAndCountsSharedCells)
{
    GFormFile file;
    LoadText(file, ReadFixture("overlap3.fom"));
    GForm* a = file.Find('A');
    ASSERT_TRUE(a);
    const auto found = FindProblems(file);
    ASSERT_EQ(found.size(), 3u) << Show(found);
    EXPECT_EQ(found[0].Card, a);
    EXPECT_EQ(found[0].Objects[0], a->FlagCommand.get());
    EXPECT_EQ(found[0].Objects[1], a->DetectLines[0].get());
    EXPECT_EQ(found[2].Objects[0], a->DetectLines[0].get());
    EXPECT_EQ(found[2].Objects[1], a->Blocks[0].get());
    // Line Y 2..5 and block Y 3..6 share three cells; the flag one with each.
    EXPECT_NE(found[2].Text.find("3 个单元"), std::string::npos) << found[2].Text;
    EXPECT_NE(found[0].Text.find("1 个单元"), std::string::npos) << found[0].Text;
}

TEST(Problems, ObjectsMadeInTheEditorHaveNoLineAndComeLast)
{
    GFormFile file;
    LoadText(file, ReadFixture("overlap.fom"));
    GForm* a = file.Find('A');
    ASSERT_TRUE(a);
    // Two new lines that cross each other, away from everything loaded.
    ASSERT_TRUE(a->AddLine("\"M 040 02 08/\""));
    ASSERT_TRUE(a->AddLine("\"F 042 05 L S 01 01 R/\""));
    a->Rebuild();
    const auto found = FindProblems(file);
    ASSERT_EQ(found.size(), 2u) << Show(found);
    EXPECT_EQ(found[0].Line, 5);
    EXPECT_EQ(found[1].Kind, GProblemKind::Overlap);
    EXPECT_EQ(found[1].Line, 0);
    EXPECT_EQ(found[1].Objects[0], a->DetectLines.back().get());
    EXPECT_EQ(found[1].Objects[1], a->Blocks.back().get());
}

TEST(Problems, ABlockWhoseDatasetIsGoneIsNamed)
{
    GFormFile file;
    LoadText(file, ReadFixture("overlap.fom"));
    GForm* a = file.Find('A');
    ASSERT_TRUE(a);
    // Undo puts back a card whose block names a dataset nobody has.
    a->Restore("\"T A 048 19/\"\r\n\"L 052 23 46/\"\r\n\"F 020 10 D S 07 05 R/\"\r\n");
    ASSERT_EQ(a->Blocks.size(), 1u);
    const auto found = FindProblems(file);
    // The common dataset 01 has lost its only user too.
    ASSERT_EQ(found.size(), 2u) << Show(found);
    EXPECT_EQ(found[0].Kind, GProblemKind::UnusedDataset);
    EXPECT_EQ(found[0].Line, 2);
    EXPECT_EQ(found[1].Kind, GProblemKind::MissingDataset);
    EXPECT_EQ(found[1].Card, a);
    EXPECT_EQ(found[1].Objects[0], a->Blocks[0].get());
    EXPECT_NE(found[1].Text.find("07"), std::string::npos) << found[1].Text;
}

TEST(Problems, FileBytesStayOutOfTheText)
{
    // A refused line in GBK, and a default format named by a byte above 7FH.
    const std::string gbkLine = "\xb2\xe2\xca\xd4";
    GFormFile file;
    LoadText(file, gbkLine + "\r\n\"E \xb0/\"\r\n");
    const auto found = FindProblems(file);
    ASSERT_FALSE(found.empty());
    bool sawLetter = false;
    for (const GProblem& p : found) {
        EXPECT_TRUE(IsUtf8(p.Text)) << KindName(p.Kind);
        if (p.Kind == GProblemKind::RefusedLine && p.Line == 1) {
            EXPECT_EQ(p.Bytes, gbkLine);
            EXPECT_EQ(p.Reason, GRefusal::NotCommand);
        }
        if (p.Kind == GProblemKind::UnknownLetter) {
            sawLetter = true;
            EXPECT_NE(p.Text.find("0xB0"), std::string::npos) << p.Text;
        }
    }
    EXPECT_TRUE(sawLetter);
}

TEST(Problems, EveryRefusalHasItsWords)
{
    const std::pair<GRefusal, const char*> words[] = {
        {GRefusal::NotCommand, "不是命令行"},
        {GRefusal::Malformed, "格式不符"},
        {GRefusal::SixLines, "检测线已满六条"},
        {GRefusal::DuplicateDataset, "数据集编号重复"},
        {GRefusal::NoDataset, "数据集不存在"},
        {GRefusal::Superseded, "被后面的同类命令取代"},
        {GRefusal::TooLong, "超过 254 字节"},
    };
    for (const auto& [reason, text] : words)
        EXPECT_EQ(RefusalText(reason), text);
    EXPECT_EQ(RefusalText(GRefusal::None), "");
}

// A detection line written from high Y to low is named as unusual; one
// written upwards, or of a single cell, is not.
TEST(Problems, FieldsInAnUnusualOrder)
{
    GFormFile file;
    LoadText(file, ReadFixture("reversed.fom"));
    const std::vector<GProblem> found = FindProblems(file);
    ASSERT_EQ(found.size(), 1u) << Show(found);
    EXPECT_EQ(found[0].Kind, GProblemKind::ReversedFields);
    EXPECT_EQ(found[0].Severity, GSeverity::Note);
    EXPECT_EQ(found[0].Line, 2);
    EXPECT_EQ(found[0].Objects[0], file.CommonForm->DetectLines[0].get());
    EXPECT_NE(found[0].Text.find("Y 21–2"), std::string::npos) << found[0].Text;
}

TEST(Problems, AnUnreadFlagNamesItsFormatAndKeepsItsBytes)
{
    GFormFile file;
    LoadText(file, ReadFixture("unreadflag.fom"));
    ASSERT_EQ(file.Forms.size(), 1u);
    const auto found = FindProblems(file);
    ASSERT_EQ(found.size(), 1u) << Show(found);
    EXPECT_EQ(found[0].Card, file.Forms[0].get());
    EXPECT_EQ(found[0].Bytes, "\"T A 48 19/\"");
    EXPECT_NE(found[0].Text.find("格式 A"), std::string::npos) << found[0].Text;
}

TEST(Problems, BcdTextNamesEachStrayCharacterOnce)
{
    GFormFile file;
    // 8 and 1 are weights; 3 comes twice; the GBK byte pair must not leak into the text.
    LoadText(file, "\"L 052 23 46/\"\r\n\"D 01 83\xb2\xe2 31/\"\r\n\"T A 048 19/\"\r\n"
                   "\"F 010 02 U b 01 01 R/\"\r\n");
    const auto found = FindProblems(file);
    ASSERT_EQ(found.size(), 1u) << Show(found);
    EXPECT_EQ(found[0].Kind, GProblemKind::NotBcdDataset);
    EXPECT_TRUE(IsUtf8(found[0].Text));
    EXPECT_NE(found[0].Text.find("“3”、“0xB2”、“0xE2”："), std::string::npos) << found[0].Text;
}

TEST(Problems, LengthIsTheReasonOnlyWhenTheWholeLineIsGood)
{
    const std::string pad(250, 'A');
    const struct {
        const char* Name;
        std::string Line;
        GRefusal Reason;
    } cases[] = {
        {"dataset cut off", "\"D 02 " + pad + "/\"", GRefusal::TooLong},
        {"blank length padded", "\"H 00100" + std::string(250, ' ') + "/\"", GRefusal::TooLong},
        {"no end at all", "\"D 02 " + pad, GRefusal::Malformed},
        // The reader stops at the NUL long before the limit.
        {"NUL inside", "\"D 02 AB" + std::string(1, '\0') + pad + "/\"", GRefusal::Malformed},
        {"NUL past the limit", "\"D 02 " + pad + std::string(1, '\0') + "/\"", GRefusal::Malformed},
        {"output codes never that long", "\"+ 1 . >/\"" + pad, GRefusal::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        GFormFile file;
        LoadText(file, "\"L 052 23 46/\"\r\n" + c.Line + "\r\n");
        ASSERT_EQ(file.Refused.size(), 1u);
        EXPECT_EQ(file.Refused[0].Reason, c.Reason);
        EXPECT_EQ(file.Refused[0].Bytes, c.Line);
    }
}

TEST(Problems, AnEmptyFileHasNone)
{
    GFormFile file;
    EXPECT_TRUE(FindProblems(file).empty());
}

} // namespace

// A line written from high Y to low covers the same cells as one written
// upwards, so what it crosses is an overlap either way.
TEST(Problems, AReversedLineOverlapsWhatItCrosses)
{
    for (const char* m : {"\"M 040 21 02/\"", "\"M 040 02 21/\""}) {
        GFormFile file;
        LoadText(file, std::string("\"L 052 23 46/\"\r\n\"D 01 AB/\"\r\n") + m
                + "\r\n\"F 040 10 R S 01 01 D/\"\r\n");
        const auto found = FindProblems(file);
        const bool overlap = std::any_of(found.begin(), found.end(),
            [](const GProblem& p) { return p.Kind == GProblemKind::Overlap; });
        EXPECT_TRUE(overlap) << m << "\n" << Show(found);
    }
}

// ---- the problems kept from one edit to the next ---------------------------------------

namespace {

// Everything a problem shows and points at, for comparing two lists.
std::string Whole(const std::vector<GProblem>& found)
{
    std::ostringstream s;
    for (const GProblem& p : found)
        s << KindName(p.Kind) << ' ' << int(p.Severity) << ' ' << p.Card << ' ' << p.Objects[0] << ' '
          << p.Objects[1] << " @" << p.Line << ' ' << p.Text << " [" << p.Bytes << "] "
          << int(p.Reason) << '\n';
    return s.str();
}

// A random edit of one card, as the editor's verbs make them. Returns the
// card touched, or null when the edit reached the whole file.
const GForm* RandomEdit(GFormFile& file, std::mt19937& rng)
{
    const std::vector<GForm*> cards = file.Cards();
    if (cards.empty())
        return nullptr;
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    GForm* card = cards[static_cast<std::size_t>(pick(static_cast<int>(cards.size())))];
    std::vector<GCommand*> objects;
    if (card->FlagCommand)
        objects.push_back(card->FlagCommand.get());
    for (auto& m : card->DetectLines)
        objects.push_back(m.get());
    for (auto& f : card->Blocks)
        objects.push_back(f.get());
    char line[64];
    switch (pick(7)) {
    case 0: // a drag
        if (!objects.empty()) {
            card->UnselectAll();
            card->SelectObject(objects[static_cast<std::size_t>(pick(static_cast<int>(objects.size())))]);
            card->MoveSelected(pick(9) - 4, pick(9) - 4);
        }
        break;
    case 1: // a delete
        if (!objects.empty()) {
            card->UnselectAll();
            card->SelectObject(objects[static_cast<std::size_t>(pick(static_cast<int>(objects.size())))]);
            card->DeleteSelected();
        }
        break;
    case 2: // a block drawn, maybe over others, maybe with a dataset nobody has
        std::snprintf(line, sizeof line, "\"F %03d %02d %c %c %02d %02d %d/\"", 1 + pick(60),
            1 + pick(24), "UDLR"[pick(4)], "SMBx"[pick(4)], 1 + pick(3), 1 + pick(4), pick(3));
        card->AddLine(line);
        break;
    case 3: // a detection line
        std::snprintf(line, sizeof line, "\"M %03d %02d %02d/\"", 1 + pick(60), 1 + pick(10), 1 + pick(22));
        card->AddLine(line);
        break;
    case 4: // a format letter changed, which may repeat another's
        if (card != file.CommonForm.get()) {
            std::snprintf(line, sizeof line, "\"T %c 048 19/\"", "ABCDE"[pick(5)]);
            card->SetSingle(line);
        }
        break;
    case 5: { // undo: the card's objects put back as new ones
        std::ostringstream out;
        card->WriteLines(out);
        card->Restore(out.str());
        break;
    }
    case 6: // a dataset, on the common format one every card may read
        std::snprintf(line, sizeof line, "\"D %02d %s/\"", 1 + pick(4), pick(2) ? "AB" : "8421XY");
        card->AddLine(line);
        break;
    }
    card->Rebuild();
    return card;
}

} // namespace

// After each random edit the cache searches only the card touched (and the
// checks across cards) and must give, worded both by the file's own lines and
// by the rows of the lines written now, what a whole search gives.
TEST(ProblemCache, TouchedCardsGiveWhatAWholeSearchGives)
{
    const char* files[] = {"overlap.fom", "overlap3.fom", "letters.fom", "unused.fom", "digitrun.fom",
        "bcd.fom", "widemulti.fom", "nosize.fom", "unreadflag.fom", "refused.fom", "offcard.fom"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        GFormFile file;
        LoadText(file, ReadFixture(name));
        file.Relink();
        GProblemCache cache;
        cache.Scan(file);
        std::mt19937 rng(std::hash<std::string>()(name) & 0xffff);
        for (int step = 0; step < 80; ++step) {
            const GForm* touched = RandomEdit(file, rng);
            cache.Rescan(file, {touched});
            ASSERT_EQ(Whole(cache.Problems()), Whole(FindProblems(file))) << "step " << step;
            GLineIndex rows;
            rows.Build(file);
            const GLineOf byRow = [&rows](const GCommand& o) { return rows.RowOf(&o) + 1; };
            ASSERT_EQ(Whole(cache.Problems(byRow)), Whole(FindProblems(file, byRow))) << "step " << step;
        }
    }
}

// Each card's findings are its own: a step on one card reports that card and
// the file's own findings as changed, not the others.
TEST(ProblemCache, AStepReportsOnlyWhatItCanHaveChanged)
{
    GFormFile file;
    LoadText(file, ReadFixture("letters.fom"));
    GProblemCache cache;
    cache.Scan(file);
    GForm* first = file.Forms[0].get();
    GForm* second = file.Forms[1].get();
    ASSERT_EQ(cache.Of(second).size(), 1u); // it repeats A
    ASSERT_TRUE(cache.Of(first).empty());

    ASSERT_TRUE(first->AddLine("\"M 010 02 05/\""));
    ASSERT_TRUE(first->AddLine("\"M 010 04 08/\""));
    first->Rebuild();
    std::vector<const GForm*> changed = cache.Rescan(file, {first});
    // The repeating card is not: its finding still names the same two flags.
    EXPECT_EQ(changed, (std::vector<const GForm*>{nullptr, first}));
    ASSERT_EQ(cache.Of(first).size(), 1u);
    EXPECT_EQ(cache.Of(first)[0]->Kind, GProblemKind::Overlap);

    // A new letter on the first card ends the repeat: the other card, not
    // touched, loses its finding and is reported.
    ASSERT_TRUE(first->SetSingle("\"T C 048 19/\""));
    first->Rebuild();
    changed = cache.Rescan(file, {first});
    EXPECT_TRUE(cache.Of(second).empty());
    EXPECT_NE(std::find(changed.begin(), changed.end(), second), changed.end());
    EXPECT_EQ(Whole(cache.Problems()), Whole(FindProblems(file)));
}

// Copies stacked on one cell range share every cell pairwise; a card of 150
// of them names the first pairs one by one with their full count and sums up
// the rest in one entry, instead of thousands.
TEST(Problems, StackedCopiesAreCountedAndCapped)
{
    struct Case {
        int Copies;
        std::size_t Entries;
    } cases[] = {{3, 3}, {150, 1001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Copies);
        std::string text = "\"L 999 46 46/\"\r\n\"D 01 " + std::string(242, 'A') + "/\"\r\n";
        for (int i = 0; i < c.Copies; ++i)
            text += "\"F 500 46 R S 01 99 D/\"\r\n";
        GFormFile file;
        LoadText(file, text);
        const auto found = FindProblems(file);
        std::vector<GProblem> overlaps;
        for (const GProblem& p : found)
            if (p.Kind == GProblemKind::Overlap)
                overlaps.push_back(p);
        ASSERT_EQ(overlaps.size(), c.Entries) << Show(found);
        // Every copy covers the same cells: every named pair shares all of them.
        const GForm* a = file.CommonForm.get();
        int cells = 0;
        WalkBlockCells(*a, *a->Blocks[0], [&](int, int, int, int) { ++cells; });
        const std::string all = std::to_string(cells) + " 个单元";
        for (std::size_t i = 0; i < std::min<std::size_t>(overlaps.size(), 1000); ++i)
            ASSERT_NE(overlaps[i].Text.find(all), std::string::npos) << overlaps[i].Text;
        if (c.Copies == 150) {
            const GProblem& rest = overlaps.back();
            EXPECT_EQ(rest.Line, 0);
            EXPECT_EQ(rest.Objects[0], nullptr);
            const int pairs = 150 * 149 / 2;
            EXPECT_NE(rest.Text.find(std::to_string(pairs - 1000) + " 对"), std::string::npos) << rest.Text;
        }
    }
}
