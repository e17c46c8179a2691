// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Trial read: the character each question type gives for a fill pattern, and
// how a card's blocks, marks and output codes come together in the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Form.h"
#include "model/Formfile.h"
#include "model/Reading.h"

namespace {

std::string Q(const std::string& body) { return "\"" + body + "\""; }

// One question: its options, a fill pattern over them ("{A  D }": a filled
// option shows its character, an unfilled one a space), the card's output
// codes, the character expected and whether a note must explain it.
struct Case {
    std::string Options;
    std::string Pattern;
    GOutputCodes Codes;
    char Out;
    bool Noted;
};

const GOutputCodes Default{1, '.', '>'};

GOutputCodes Codes(int set, char blank = '.', char error = '>') { return {set, blank, error}; }

std::vector<bool> FilledOf(const std::string& pattern)
{
    std::vector<bool> filled;
    for (std::size_t i = 1; i + 1 < pattern.size(); ++i)
        filled.push_back(pattern[i] != ' ');
    return filled;
}

void Check(char type, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, type) + " " + c.Options + " " + c.Pattern + " set "
            + std::to_string(c.Codes.CodeSet));
        ASSERT_EQ(c.Pattern.size(), c.Options.size() + 2);
        GQuestionReading q = ReadQuestion(type, c.Options, FilledOf(c.Pattern), c.Codes);
        EXPECT_EQ(q.Pattern, c.Pattern);
        EXPECT_EQ(q.Output, c.Out) << "got code " << (static_cast<int>(q.Output) & 0xFF);
        EXPECT_EQ(!q.Note.empty(), c.Noted) << q.Note;
    }
}

// The three output-code tables as the output code dialog prints them: pairs
// of output character and pattern, row by row.
struct Entry {
    char Out;
    const char* Pattern;
};

const std::vector<Entry> Table1 = {
    {'A', "{A    }"}, {'I', "{A  D }"}, {'Q', "{A   E}"}, {'Y', "{A  DE}"},
    {'B', "{ B   }"}, {'J', "{ B D }"}, {'R', "{ B  E}"}, {'Z', "{ B DE}"},
    {'C', "{  C  }"}, {'K', "{AB D }"}, {'S', "{AB  E}"}, {'[', "{AB DE}"},
    {'D', "{   D }"}, {'L', "{  CD }"}, {'T', "{  C E}"}, {'\\', "{  CDE}"},
    {'E', "{    E}"}, {'M', "{A CD }"}, {'U', "{A C E}"}, {']', "{A CDE}"},
    {'F', "{ BC  }"}, {'N', "{ BCD }"}, {'V', "{ BC E}"}, {'^', "{ BCDE}"},
    {'G', "{ABC  }"}, {'O', "{ABCD }"}, {'W', "{ABC E}"}, {'_', "{ABCDE}"},
    {'H', "{AB   }"}, {'P', "{A C  }"}, {'X', "{   DE}"}, {'.', "{     }"},
};

const std::vector<Entry> Table2 = {
    {'A', "{A   }"}, {'I', "{ B D}"},
    {'B', "{ B  }"}, {'J', "{  CD}"},
    {'C', "{  C }"}, {'K', "{ABC }"},
    {'D', "{   D}"}, {'L', "{AB D}"},
    {'E', "{AB  }"}, {'M', "{A CD}"},
    {'F', "{A C }"}, {'N', "{ BCD}"},
    {'G', "{A  D}"}, {'O', "{ABCD}"},
    {'H', "{ BC }"}, {'P', "{    }"},
};

const std::vector<Entry> Table3 = {
    {'A', "{A   }"}, {'I', "{A  D}"},
    {'B', "{ B  }"}, {'J', "{ B D}"},
    {'C', "{AB  }"}, {'K', "{AB D}"},
    {'D', "{  C }"}, {'L', "{  CD}"},
    {'E', "{A C }"}, {'M', "{A CD}"},
    {'F', "{ BC }"}, {'N', "{ BCD}"},
    {'G', "{ABC }"}, {'O', "{ABCD}"},
    {'H', "{   D}"}, {'*', "{    }"},
};

const std::string All62 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

TEST(ReadQuestionTypes, StandardSingleChoice)
{
    std::string last62(62, ' ');
    last62.back() = '9';
    Check('S', {
        {"ABCD", "{A   }", Default, 'A', false},
        {"ABCD", "{   D}", Default, 'D', false},
        // The option's own dataset character, not its position.
        {"0123456789", "{       7  }", Default, '7', false},
        {"YN", "{ N}", Default, 'N', false},
        {All62, "{" + last62 + "}", Default, '9', false},
        // Nothing filled: the blank character; more than one: the error character.
        {"ABCD", "{    }", Default, '.', false},
        {"ABCD", "{    }", Codes(2, '-', '#'), '-', false},
        {"ABCD", "{AB  }", Default, '>', false},
        {"ABCD", "{ABCD}", Codes(3, '-', '#'), '#', false},
        {"ABCDEFG", "{A     G}", Codes(4), '>', false},
    });
}

TEST(ReadQuestionTypes, ExtendedSingleChoice)
{
    Check('s', {
        {"ABCD", "{  C }", Default, 'C', false},
        {"123", "{ 2 }", Codes(4), '2', false},
        {"ABCD", "{    }", Default, '.', false},
        // Several marks are a multiple choice through the card's code set.
        {"ABCDE", "{A  D }", Default, 'I', true},
        {"ABCD", "{AB  }", Codes(2), 'E', true},
        {"ABCD", "{AB  }", Codes(3), 'C', true},
        {"ABCD", "{A  D}", Codes(4), '9', true},
        {"ABCDEFG", "{AB     }", Default, '3', true},
    });
}

TEST(ReadQuestionTypes, StandardMultipleChoice)
{
    std::vector<Case> cases;
    // Every filled row of the three tables.
    const struct { int Set; const std::vector<Entry>* Rows; } sets[] = {
        {1, &Table1}, {2, &Table2}, {3, &Table3}};
    for (const auto& s : sets)
        for (const Entry& e : *s.Rows) {
            const std::string pattern = e.Pattern;
            if (pattern.find_first_not_of("{ }") == std::string::npos)
                continue;
            cases.push_back({pattern.size() == 7 ? "ABCDE" : "ABCD", pattern, Codes(s.Set), e.Out,
                false});
        }
    const std::vector<Case> more = {
        // The empty rows: the card's blank character stands for an unmarked
        // question; where a table row says otherwise, a note tells so.
        {"ABCDE", "{     }", Codes(1), '.', false},
        {"ABCDE", "{     }", Codes(1, '-'), '-', true},
        {"ABCD", "{    }", Codes(2), '.', true},
        {"ABCD", "{    }", Codes(2, 'P'), 'P', false},
        {"ABCD", "{    }", Codes(3), '.', true},
        // Seven options, or set 4: the pattern as a binary number, A lowest, + 30H.
        {"ABCDEFG", "{A     G}", Codes(1), static_cast<char>(0x30 + 65), false},
        {"ABCDEFG", "{ B D   }", Codes(2), static_cast<char>(0x30 + 10), false},
        {"ABCDEFG", "{    E  }", Codes(3), static_cast<char>(0x30 + 16), false},
        {"ABCD", "{A  D}", Codes(4), '9', false},
        {"ABCD", "{ABCD}", Codes(4), '?', false},
        {"AB", "{ B}", Codes(4), '2', false},
        {"ABCDEFG", "{       }", Codes(1), '.', true},
        // Beyond the visible ASCII characters the byte is still given.
        {"ABCDEFG", "{ABCDEFG}", Codes(1), static_cast<char>(0x30 + 127), true},
        // Fewer options than the table: the missing ones count as unfilled.
        {"ABC", "{AB }", Codes(1), 'H', true},
        {"ABC", "{  C}", Codes(3), 'D', true},
        // More options than the table: unfilled extras do not count; a filled
        // one is a pattern no row holds.
        {"ABCDEF", "{AB    }", Codes(1), 'H', true},
        {"ABCDEF", "{A    F}", Codes(1), '>', true},
        {"ABCDE", "{    E}", Codes(2, '.', '#'), '#', true},
        // A code set the reader does not have.
        {"ABCD", "{A   }", Codes(0), '>', true},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    EXPECT_EQ(cases.size(), 31u + 15u + 15u + more.size());
    Check('M', cases);
}

TEST(ReadQuestionTypes, ExtendedMultipleChoice)
{
    Check('m', {
        {"AB", "{AB}", Default, '3', false},
        {"ABCD", "{   D}", Codes(2), '8', false},
        {"ABCD", "{ABCD}", Codes(3), '?', false},
        {"ABCDEFG", "{ABCD   }", Default, '?', false},
        {"ABCDEFG", "{    E  }", Default, '@', false},
        {"ABCDEFG", "{      G}", Default, 'p', false},
        {"ABCDEFG", "{ABCDEFG}", Default, static_cast<char>(0xAF), true},
        // Unmarked: the blank character, not "0".
        {"ABCDE", "{     }", Default, '.', true},
        {"ABCDE", "{     }", Codes(1, '0'), '0', false},
        // An eighth option has no bit.
        {"ABCDEFGH", "{       H}", Default, '>', true},
        {"ABCDEFGH", "{A       }", Default, '1', false},
    });
}

TEST(ReadQuestionTypes, StandardBcd)
{
    Check('B', {
        {"8421", "{8  1}", Default, '9', false},
        {"8421", "{ 4 1}", Default, '5', false},
        {"8421", "{   1}", Default, '1', false},
        {"1248", "{1  8}", Default, '9', false},
        {"1248", "{ 2  }", Default, '2', false},
        {"1248", "{ 24 }", Default, '6', false},
        // Above 9: the error character.
        {"8421", "{8 2 }", Default, '>', false},
        {"1248", "{1248}", Codes(1, '.', '#'), '#', false},
        // Unmarked: the blank character, not the digit 0.
        {"8421", "{    }", Default, '.', true},
        // An option that is no BCD weight.
        {"123456789", "{  3      }", Default, '>', true},
        {"123456789", "{1 3      }", Default, '>', true},
        {"123456789", "{ 2 4     }", Default, '6', false},
    });
}

TEST(ReadQuestionTypes, ExtendedBcd)
{
    Check('b', {
        {"8421", "{8  1}", Default, '9', false},
        {"1248", "{ 24 }", Default, '6', false},
        // Above 9: the hexadecimal digit.
        {"8421", "{8 2 }", Default, 'A', false},
        {"8421", "{8 21}", Default, 'B', false},
        {"8421", "{84  }", Default, 'C', false},
        {"1248", "{1 48}", Default, 'D', false},
        {"1248", "{ 248}", Default, 'E', false},
        {"8421", "{8421}", Default, 'F', false},
        {"8421", "{    }", Codes(1, '-'), '-', true},
        // Weights that add up past 15 (a dataset with a weight twice).
        {"88421", "{88421}", Default, '>', true},
    });
}

TEST(ReadQuestionTypes, UnknownTypeGivesTheErrorCharacter)
{
    for (const char* p : {"{    }", "{A   }"}) {
        GQuestionReading q = ReadQuestion('x', "ABCD", FilledOf(p), Default);
        EXPECT_EQ(q.Output, '>');
        EXPECT_FALSE(q.Note.empty());
    }
}

TEST(ReadQuestionTypes, NotesSayWhichRuleGaveTheCharacter)
{
    EXPECT_EQ(ReadQuestion('M', "ABCD", FilledOf("{    }"), Codes(2)).Note,
        "未填涂：输出未填涂字符，不取“P”");
    EXPECT_EQ(ReadQuestion('B', "8421", FilledOf("{    }"), Default).Note,
        "未填涂：输出未填涂字符，不取“0”");
    EXPECT_EQ(ReadQuestion('M', "ABCDEF", FilledOf("{A    F}"), Default).Note,
        "码表1没有这种涂写，输出填涂错误字符");
}

// A card of length 52 and width 23 with the given lines.
std::unique_ptr<GForm> Card(std::initializer_list<std::string> lines, GForm* common = nullptr)
{
    auto card = std::make_unique<GForm>();
    card->CommonForm = common;
    EXPECT_TRUE(card->AddLine(Q("L 052 23 46/")));
    for (const auto& l : lines)
        EXPECT_TRUE(card->AddLine(Q(l))) << l;
    card->Rebuild();
    return card;
}

// The grid cell of card position (x, y).
std::pair<int, int> At(const GForm& card, int x, int y) { return {card.ColumnOf(y), card.RowOf(x)}; }

std::vector<std::string> Patterns(const GBlockReading& b)
{
    std::vector<std::string> out;
    for (const auto& q : b.Questions)
        out.push_back(q.Pattern);
    return out;
}

TEST(ReadCard, MarksFollowTheBlockLayout)
{
    // Options run toward smaller Y, questions toward larger X.
    auto card = Card({"D 01 ABCD/", "F 040 20 D S 01 03 R/"});
    const GForm& c = *card;
    GMarks marks{At(c, 40, 19), At(c, 42, 17)};
    GCardReading r = ReadCard(c, marks);
    EXPECT_EQ(r.Record, "B.D");
    ASSERT_EQ(r.Blocks.size(), 1u);
    EXPECT_EQ(Patterns(r.Blocks[0]), (std::vector<std::string>{"{ B  }", "{    }", "{   D}"}));
    EXPECT_EQ(r.Blocks[0].JoinedTo, -1);

    // Each option cell maps back to its block, question and option.
    EXPECT_EQ(OptionsAt(c, 5, 13), (std::vector<GOptionRef>{{0, 0, 1, 'B'}}));
    EXPECT_EQ(At(c, 40, 19), std::make_pair(5, 13));
    EXPECT_EQ(OptionsAt(c, 7, 11), (std::vector<GOptionRef>{{0, 2, 3, 'D'}}));
    EXPECT_TRUE(OptionsAt(c, 8, 13).empty());
    EXPECT_TRUE(OptionsAt(c, 5, 10).empty());

    // A mark off every option changes nothing.
    marks.insert(At(c, 45, 19));
    EXPECT_EQ(ReadCard(c, marks).Record, "B.D");
}

TEST(ReadCard, DatasetBlanksAreGapsNotOptions)
{
    auto card = Card({"+ 2 . >/", "D 03 A B C D/", "F 040 20 D M 03 01 R/"});
    const GForm& c = *card;
    GCardReading r = ReadCard(c, {At(c, 40, 18), At(c, 40, 14)});
    EXPECT_EQ(r.Record, "I");
    EXPECT_EQ(Patterns(r.Blocks[0]), (std::vector<std::string>{"{ B D}"}));
    EXPECT_TRUE(r.Blocks[0].Questions[0].Note.empty());
    EXPECT_TRUE(OptionsAt(c, c.ColumnOf(19), c.RowOf(40)).empty());
    EXPECT_EQ(OptionsAt(c, c.ColumnOf(14), c.RowOf(40)), (std::vector<GOptionRef>{{0, 0, 3, 'D'}}));
    // A mark on a gap is no answer.
    EXPECT_EQ(ReadCard(c, {At(c, 40, 19)}).Record, ".");
}

TEST(ReadCard, OverlappingBlocksBothSeeAMark)
{
    auto card = Card({"D 01 ABCD/", "F 040 20 D S 01 01 R/", "F 040 20 L S 01 01 U/"});
    const GForm& c = *card;
    EXPECT_EQ(OptionsAt(c, 4, 13), (std::vector<GOptionRef>{{0, 0, 0, 'A'}, {1, 0, 0, 'A'}}));
    EXPECT_EQ(ReadCard(c, {{4, 13}}).Record, "AA");
    EXPECT_EQ(ReadCard(c, {{4, 13}, At(c, 39, 20)}).Record, "A>");
}

TEST(ReadCard, CountZeroJoinsBlocksIntoOneQuestion)
{
    {
        auto card = Card({"D 01 ABCD/", "D 02 EFGH/", "F 030 20 D S 01 00 R/",
            "F 029 20 D S 02 01 R/", "F 020 20 D S 01 02 R/"});
        const GForm& c = *card;
        GCardReading r = ReadCard(c, {At(c, 29, 19), At(c, 21, 20)});
        EXPECT_EQ(r.Record, "F.A");
        ASSERT_EQ(r.Blocks.size(), 3u);
        EXPECT_EQ(Patterns(r.Blocks[0]), (std::vector<std::string>{"{     F  }"}));
        EXPECT_TRUE(r.Blocks[0].Questions[0].Note.empty());
        EXPECT_TRUE(r.Blocks[1].Questions.empty());
        EXPECT_EQ(r.Blocks[1].JoinedTo, 0);
        EXPECT_EQ(Patterns(r.Blocks[2]), (std::vector<std::string>{"{    }", "{A   }"}));
        EXPECT_EQ(r.Blocks[2].JoinedTo, -1);
        // One mark in each joined block is two marks on one single choice.
        EXPECT_EQ(ReadCard(c, {At(c, 30, 20), At(c, 29, 20)}).Record, ">..");
    }
    {
        // Three blocks, the middle one of count 0 too; the first block's type rules.
        auto card = Card({"D 01 ABCD/", "D 02 EFGH/", "F 030 20 D m 01 00 R/",
            "F 029 20 D m 02 00 R/", "F 028 20 D M 01 01 R/"});
        const GForm& c = *card;
        GCardReading r = ReadCard(c, {At(c, 30, 20), At(c, 28, 20)});
        EXPECT_EQ(r.Blocks[1].JoinedTo, 0);
        EXPECT_EQ(r.Blocks[2].JoinedTo, 0);
        // 12 options: the ninth has no bit.
        EXPECT_EQ(r.Record, ">");
        EXPECT_EQ(ReadCard(c, {At(c, 30, 20), At(c, 29, 19)}).Record, "Q"); // 1 + 32 + 30H
        EXPECT_NE(r.Blocks[0].Questions[0].Note.find("“m”"), std::string::npos);
    }
    {
        // A block of several questions, or the end of the list, ends the run
        // that found no block of count 1.
        auto card = Card({"D 01 ABCD/", "F 030 20 D S 01 00 R/", "F 024 20 D S 01 02 R/",
            "F 020 20 D S 01 00 R/"});
        const GForm& c = *card;
        GCardReading r = ReadCard(c, {At(c, 30, 19), At(c, 25, 18), At(c, 20, 17)});
        EXPECT_EQ(r.Record, "B.CD");
        EXPECT_EQ(r.Blocks[1].JoinedTo, -1);
        EXPECT_FALSE(r.Blocks[0].Questions[0].Note.empty());
        EXPECT_TRUE(r.Blocks[1].Questions[1].Note.empty());
        EXPECT_FALSE(r.Blocks[2].Questions[0].Note.empty());
    }
}

TEST(ReadCard, OutputCodesComeFromTheCardOrTheDefault)
{
    const GOutputCodes none = OutputCodesOf(*Card({}));
    EXPECT_EQ(none.CodeSet, 1);
    EXPECT_EQ(none.BlankChar, '.');
    EXPECT_EQ(none.ErrorChar, '>');
    const GOutputCodes short4 = OutputCodesOf(*Card({"+ 4/"}));
    EXPECT_EQ(short4.CodeSet, 4);
    EXPECT_EQ(short4.BlankChar, '.');

    auto card = Card({"+ 3 - #/", "D 01 ABCD/", "F 040 20 D M 01 03 R/"});
    const GForm& c = *card;
    EXPECT_EQ(ReadCard(c, {At(c, 40, 20), At(c, 40, 19), At(c, 42, 17)}).Record, "C-H");
    auto plain = Card({"D 01 ABCD/", "F 040 20 D S 01 02 R/"});
    EXPECT_EQ(ReadCard(*plain, {At(*plain, 40, 20), At(*plain, 40, 19)}).Record, ">.");
}

// The common format's + line speaks for every format without its own; the
// built-in "+ 1 . >" only when neither has one.
TEST(ReadCard, CommonOutputCodesReachLetteredCards)
{
    auto common = Card({"+ 2 # !/"});
    const std::vector<std::string> blocks = {"D 01 ABCD/", "F 040 20 D S 01 02 R/", "F 043 20 D M 01 01 R/"};
    struct Row {
        const char* Own; // the card's own + line, or none
        GForm* Common;
        const char* Record;
        GOutputCodes Codes;
    };
    const Row rows[] = {
        {nullptr, common.get(), "#!E", {2, '#', '!', GCodeSource::Common}},
        {nullptr, nullptr, ".>H", {1, '.', '>', GCodeSource::Builtin}},
        {"+ 1 - =/", common.get(), "-=H", {1, '-', '=', GCodeSource::Own}},
        // A short own line keeps the object's own "." and ">", not the common ones.
        {"+ 2/", common.get(), ".>E", {2, '.', '>', GCodeSource::Own}},
    };
    for (const Row& row : rows) {
        auto card = std::make_unique<GForm>();
        card->CommonForm = row.Common;
        ASSERT_TRUE(card->AddLine(Q("L 052 23 46/")));
        if (row.Own) {
            ASSERT_TRUE(card->AddLine(Q(row.Own)));
        }
        for (const auto& l : blocks)
            ASSERT_TRUE(card->AddLine(Q(l)));
        card->Rebuild();
        const GForm& c = *card;
        SCOPED_TRACE(row.Record);
        const GOutputCodes codes = OutputCodesOf(c);
        EXPECT_EQ(codes.CodeSet, row.Codes.CodeSet);
        EXPECT_EQ(codes.BlankChar, row.Codes.BlankChar);
        EXPECT_EQ(codes.ErrorChar, row.Codes.ErrorChar);
        EXPECT_EQ(codes.From, row.Codes.From);
        // Question 1 blank, question 2 with A and B (an error on a single
        // choice), the multiple choice with A and B.
        const GMarks marks{At(c, 41, 20), At(c, 41, 19), At(c, 43, 20), At(c, 43, 19)};
        EXPECT_EQ(ReadCard(c, marks).Record, row.Record);
    }
    // The common format reads with its own line.
    EXPECT_EQ(OutputCodesOf(*common).From, GCodeSource::Own);
    EXPECT_EQ(OutputCodesOf(*common).BlankChar, '#');
}

// A file read from disk links its formats to the common one.
TEST(ReadCard, CommonOutputCodesInALoadedFile)
{
    GFormFile file;
    std::string text;
    for (const char* l : {"B/", "L 052 23 46/", "+ 2 # !/", "D 01 ABCD/", "T A 048 19/",
             "L 052 23 46/", "F 040 20 D S 01 02 R/"})
        text += Q(l) + "\r\n";
    file.LoadBytes(text);
    ASSERT_TRUE(file.Refused.empty());
    GForm* a = file.Find('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ReadCard(*a, {}).Record, "##");
}

TEST(ReadCard, NothingIsFilledWithoutAGridOrADataset)
{
    // Without a card size every cell of a block sits at (0, 0).
    GForm bare;
    ASSERT_TRUE(bare.AddLine(Q("D 01 ABCD/")));
    ASSERT_TRUE(bare.AddLine(Q("F 040 20 D S 01 02 R/")));
    bare.Rebuild();
    EXPECT_EQ(ReadCard(bare, {{0, 0}}).Record, "..");

    // A block whose dataset went away with the common format.
    auto common = Card({"D 05 XYZ/"});
    auto card = Card({"F 040 20 D S 05 02 R/"}, common.get());
    card->CommonForm = nullptr;
    GCardReading r = ReadCard(*card, {{4, 13}});
    EXPECT_EQ(r.Record, "..");
    EXPECT_EQ(Patterns(r.Blocks[0]), (std::vector<std::string>{"{}", "{}"}));
    EXPECT_NE(r.Blocks[0].Questions[0].Note.find("05"), std::string::npos);
}

} // namespace

namespace {

// Every cell a block walk visits lies on the card's cell map.
int OnMapVisits(const GForm& card, const GCommandF& block)
{
    int visits = 0;
    WalkBlockCells(card, block, [&](int, int, int c, int r) {
        EXPECT_TRUE(c >= 0 && c < card.ColCount && r >= 0 && r < card.RowCount) << c << "," << r;
        ++visits;
    });
    return visits;
}

TEST(ReadCard, CountsAndSpacingCannotTakeTheWorkOffTheCard)
{
    {
        // Count and group direction blank, spacing " 5": one question of four
        // options, not millions.
        auto card = Card({"D 01 ABCD/", "F 010 10 R S 01       5555555555/"});
        const GCommandF& f = *card->Blocks[0];
        EXPECT_EQ(f.DigitCount, 0);
        EXPECT_EQ(OnMapVisits(*card, f), 4);
        EXPECT_EQ(ReadCard(*card, {At(*card, 12, 10)}).Record, "C");
    }
    {
        // The widest count and spacing the fields hold: only the first
        // question is on the card, but the record still has all 99.
        auto card = Card({"D 01 ABCD/", "F 010 10 R S 01 99 R 99/"});
        EXPECT_EQ(OnMapVisits(*card, *card->Blocks[0]), 4);
        const GCardReading r = ReadCard(*card, {At(*card, 11, 10)});
        EXPECT_EQ(r.Record, "B" + std::string(98, '.'));
        ASSERT_EQ(r.Blocks[0].Questions.size(), 99u);
        EXPECT_EQ(r.Blocks[0].Questions[98].Pattern, "{    }");
    }
    {
        // No group direction: the 99 questions lie on the same four cells.
        auto card = Card({"D 01 ABCD/", "F 010 10 R S 01 99 X/"});
        EXPECT_EQ(OnMapVisits(*card, *card->Blocks[0]), 99 * 4);
        EXPECT_EQ(ReadCard(*card, {At(*card, 10, 10)}).Record, std::string(99, 'A'));
    }
    {
        // Even counts no line can name walk only the cells on the map.
        auto card = Card({"D 01 ABCD/", "F 010 10 U S 01 01 R/"});
        GCommandF& f = *card->Blocks[0];
        f.DigitCount = 9999999;
        f.Spacing = 9999999;
        EXPECT_EQ(OnMapVisits(*card, f), 4); // the second question is far off the card
        f.GroupDir = 'L';
        f.X = 9999999; // far beyond the card: only the last questions come back onto it
        f.Spacing = 0;
        EXPECT_EQ(OnMapVisits(*card, f), 4 * card->RowCount);
    }
    {
        // Without a card size nothing is walked, however large the block.
        GForm bare;
        ASSERT_TRUE(bare.AddLine(Q("D 01 ABCD/")));
        ASSERT_TRUE(bare.AddLine(Q("F 010 10 R S 01 99 X/")));
        bare.Rebuild();
        EXPECT_EQ(OnMapVisits(bare, *bare.Blocks[0]), 0);
    }
}

} // namespace
