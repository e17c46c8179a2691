// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing, regenerating and writing single command lines.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "model/Form.h"
#include "model/Formfile.h"

namespace {

// One row of the table: a test name, a whole line including its quotes, and whether Parse must
// accept that line.
struct ParseCase {
    const char* name;
    std::string line;
    bool accepted;
};

// Wraps a body in double quotes, the way each line is written: Q("B/") gives "\"B/\"".
std::string Q(const std::string& body) { return "\"" + body + "\""; }

// gtest calls this to print a parameter in failure output. Printing only the name keeps the line's
// raw bytes out of the report.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, AcceptsOnlyWhatItsColumnsAllow)
{
    const ParseCase& c = GetParam();
    // line[1] is the command letter that follows the opening quote, so every line needs at least
    // two bytes.
    ASSERT_GE(c.line.size(), 2u);
    auto cmd = MakeCommand(c.line[1]);
    ASSERT_TRUE(cmd) << c.name;
    // A sentinel in Text shows whether a refused parse left the object untouched.
    cmd->Text = "sentinel";
    EXPECT_EQ(cmd->Parse(c.line), c.accepted) << c.name;
    // The object keeps the line byte for byte, or stays untouched.
    EXPECT_EQ(cmd->GetText(), c.accepted ? c.line : std::string("sentinel")) << c.name;
}

// As the cases show, T, G, L, E and X accept bytes after the closing quote, while C, B and D
// refuse them. F accepts them only in its eight-field form. A D line's characters may contain a
// slash and a quote. M does not check that Y1 is at most Y2. An F line with no closing quote is
// still accepted.
INSTANTIATE_TEST_SUITE_P(Lines, ParseTable,
    ::testing::Values(
        ParseCase{"T canonical", Q("T A 048 19/"), true},
        ParseCase{"T lower-case letter", Q("T a 048 19/"), true},
        ParseCase{"T trailing remark", Q("T A 048 19/") + " note", true},
        ParseCase{"T missing blank", Q("T A048 19/ "), false},
        ParseCase{"T too short", Q("T A 048 19"), false},
        ParseCase{"G canonical", Q("G 03 02 02 05/"), true},
        ParseCase{"G trailing bytes", Q("G 03 02 02 05/") + "xx", true},
        ParseCase{"G slash missing", Q("G 03 02 02 05 "), false},
        ParseCase{"+ six bytes", Q("+ 4/"), true},
        ParseCase{"+ eight bytes", Q("+ 2 ./"), true},
        ParseCase{"+ ten bytes", Q("+ 1 . >/"), true},
        ParseCase{"+ seven bytes", Q("+ 1 ./") + " ", false},
        ParseCase{"+ twelve bytes", Q("+ 1 . > ./"), false},
        ParseCase{"+ trailing blank on ten", Q("+ 1 . >/") + " ", false},
        ParseCase{"C canonical", Q("C 012/"), true},
        ParseCase{"C one digit", Q("C 5/"), true},
        ParseCase{"C trailing byte", Q("C 012/") + " ", false},
        ParseCase{"H canonical", Q("H 00100/"), true},
        ParseCase{"H no closing slash", Q("H 00100"), false},
        ParseCase{"L canonical", Q("L 052 23 46/"), true},
        ParseCase{"L trailing", Q("L 052 23 46/") + ";", true},
        ParseCase{"L short", Q("L 052 23 4"), false},
        ParseCase{"M canonical", Q("M 001 02 03/"), true},
        ParseCase{"M y1 above y2", Q("M 010 09 03/"), true},
        ParseCase{"M missing separator", Q("M 001-02 03/"), false},
        ParseCase{"D letters", Q("D 01 ABCD/"), true},
        ParseCase{"D empty chars", Q("D 01 /"), true},
        ParseCase{"D one digit number", Q("D 1 ABCD/"), false},
        ParseCase{"D slash and quote inside", Q("D 02 A/\"B/"), true},
        ParseCase{"D trailing byte", Q("D 01 ABCD/") + " ", false},
        ParseCase{"F seven fields", Q("F 020 10 D S 01 05 R/"), true},
        ParseCase{"F eight fields", Q("F 020 10 D S 01 05 R 02/"), true},
        ParseCase{"F seven fields trailing", Q("F 020 10 D S 01 05 R/") + " x", false},
        ParseCase{"F eight fields trailing", Q("F 020 10 D S 01 05 R 02/") + " x", true},
        ParseCase{"F no closing quote", "\"F 020 10 D S 01 05 R/", true},
        ParseCase{"F odd letters", Q("F 020 10 Q x 01 05 R/"), true},
        ParseCase{"F too short", Q("F 020 10 D S 01 0"), false},
        ParseCase{"B exact", Q("B/"), true},
        ParseCase{"B trailing blank", Q("B/") + " ", false},
        ParseCase{"E canonical", Q("E A/"), true},
        ParseCase{"E trailing", Q("E A/") + " rem", true},
        ParseCase{"E bad slash", Q("E A "), false},
        ParseCase{"X canonical", Q("X A B/"), true},
        ParseCase{"X trailing", Q("X A B/") + "\xB0\xA1", true},
        ParseCase{"X missing blank", Q("X AB /"), false}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        // Test names may hold only letters, digits and '_', so every other byte becomes '_': "+
        // six bytes" becomes "__six_bytes".
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(NumberRead, BlanksSignsAndLetters)
{
    // Each field sits where X's columns are in a T line. Leading blanks, leading zeros and a sign
    // all read as numbers; a letter in the field makes it read 0.
    struct { const char* field; int value; } cases[] = {
        {"  7", 7}, {"-01", -1}, {"A12", 0}, {"007", 7}, {"+12", 12},
    };
    for (const auto& c : cases) {
        GCommandT t;
        ASSERT_TRUE(t.Parse(std::string("\"T A ") + c.field + " 05/\"")) << c.field;
        EXPECT_EQ(t.X, c.value) << c.field;
    }
}

// A number is read from its own columns only: a blank field reads 0 instead of
// borrowing the digits of the field (or the remark) after it, and digits past
// a field's last column are not part of it.
TEST(NumberRead, NeverRunsIntoTheNextField)
{
    // Pairs a line with an accessor that casts the parsed command to its concrete type to read one
    // field. Each cast matches the letter of its line.
    struct Case {
        const char* line;
        std::function<int(const GCommand&)> field;
        int value;
    };
    auto f = [](const GCommand& c) -> const GCommandF& { return static_cast<const GCommandF&>(c); };
    // Spacing is read from two columns only: "0123" reads "01", giving 1, and twenty nines give
    // 99. A blank X field reads 0 rather than taking the digits that follow.
    const Case cases[] = {
        // The line that once read a count of 9,999,999: count and group blank,
        // spacing " 5" from columns 22 and 23.
        {"\"F 010 10 R S 01       5555555555/\"", [&](const GCommand& c) { return f(c).DigitCount; }, 0},
        {"\"F 010 10 R S 01       5555555555/\"", [&](const GCommand& c) { return f(c).Spacing; }, 5},
        {"\"F 020 10 D S 01 05 R 0123/\"", [&](const GCommand& c) { return f(c).Spacing; }, 1},
        {"\"F 020 10 D S 01 05 R 99999999999999999999/\"", [&](const GCommand& c) { return f(c).Spacing; }, 99},
        {"\"F     10 D S 01 05 R/\"", [&](const GCommand& c) { return f(c).X; }, 0},
        {"\"M 050    02/\"", [](const GCommand& c) { return static_cast<const GCommandM&>(c).Y1; }, 0},
        {"\"M     21 02/\"", [](const GCommand& c) { return static_cast<const GCommandM&>(c).X; }, 0},
        {"\"T A     05/\"", [](const GCommand& c) { return static_cast<const GCommandT&>(c).X; }, 0},
        {"\"G    02 03 04/\"", [](const GCommand& c) { return static_cast<const GCommandG&>(c).CheckGrey; }, 0},
        {"\"L 052    46/\"", [](const GCommand& c) { return static_cast<const GCommandL&>(c).Width; }, 0},
        {"\"D    12/\"", [](const GCommand& c) { return static_cast<const GCommandD&>(c).Number; }, 0},
        // C and H have one field, up to the closing slash.
        {"\"C 0100/\"", [](const GCommand& c) { return static_cast<const GCommandC&>(c).FoldLength; }, 100},
        {"\"H   00123/\"", [](const GCommand& c) { return static_cast<const GCommandH&>(c).BlankLength; }, 123},
        {"\"H /\"", [](const GCommand& c) { return static_cast<const GCommandH&>(c).BlankLength; }, 0},
    };
    // Every line must parse; the command type is chosen from line[1].
    for (const Case& c : cases) {
        const std::string line = c.line;
        auto cmd = MakeCommand(line[1]);
        ASSERT_TRUE(cmd && cmd->Parse(line)) << line;
        EXPECT_EQ(c.field(*cmd), c.value) << line;
    }
}

TEST(CardSettings, FieldsOfEveryForm)
{
    GCommandT t;
    ASSERT_TRUE(t.Parse(Q("T a 048 19/")));
    EXPECT_EQ(t.FormatLetter, 'a');
    EXPECT_EQ(t.X, 48);
    EXPECT_EQ(t.Y, 19);

    GCommandG g;
    ASSERT_TRUE(g.Parse(Q("G 03 02 12 05/")));
    EXPECT_EQ(g.CheckGrey, 3);
    EXPECT_EQ(g.PointGrey, 2);
    EXPECT_EQ(g.SingleGrey, 12);
    EXPECT_EQ(g.MultiGrey, 5);

    GCommandL l;
    ASSERT_TRUE(l.Parse(Q("L 052 23 46/")));
    EXPECT_EQ(l.Length, 52);
    EXPECT_EQ(l.Width, 23);
    EXPECT_EQ(l.FeedMark, 46);
    // The card rectangle is {1, 1, Length, Width} and the grid rectangle has the two swapped, so L
    // 052 23 gives a card of {1,1,52,23} and a grid of {1,1,23,52}.
    EXPECT_EQ(l.CardRect, (GRect{1, 1, 52, 23}));
    EXPECT_EQ(l.GridRect, (GRect{1, 1, 23, 52}));

    GCommandC c;
    ASSERT_TRUE(c.Parse(Q("C 5/")));
    EXPECT_EQ(c.FoldLength, 5);
    GCommandH h;
    // The blank length field holds five digits, so 65535 reads in full.
    ASSERT_TRUE(h.Parse(Q("H 65535/")));
    EXPECT_EQ(h.BlankLength, 65535);
}

TEST(CardSettings, PlusShortFormsKeepWhatTheyDoNotCarry)
{
    // A fresh command starts with '.' as its blank character and '>' as its error character.
    // Parsing a short form that carries only the code set leaves both unchanged.
    GCommandPlus fresh;
    ASSERT_TRUE(fresh.Parse(Q("+ 4/")));
    EXPECT_EQ(fresh.CodeSet, 4);
    EXPECT_EQ(fresh.BlankChar, '.');
    EXPECT_EQ(fresh.ErrorChar, '>');

    GCommandPlus p;
    ASSERT_TRUE(p.Parse(Q("+ 2 * #/")));
    EXPECT_EQ(p.BlankChar, '*');
    EXPECT_EQ(p.ErrorChar, '#');
    // Parsing again overwrites only the values the new line carries, while Text takes the whole
    // new line.
    ASSERT_TRUE(p.Parse(Q("+ 3/")));
    EXPECT_EQ(p.CodeSet, 3);
    EXPECT_EQ(p.BlankChar, '*');
    EXPECT_EQ(p.ErrorChar, '#');
    EXPECT_EQ(p.Text, Q("+ 3/"));
    // A two-value form sets the blank character and leaves the error character as it was.
    ASSERT_TRUE(p.Parse(Q("+ 1 ?/")));
    EXPECT_EQ(p.BlankChar, '?');
    EXPECT_EQ(p.ErrorChar, '#');
}

TEST(DatasetLine, CharsAreEverythingBetweenNumberAndTerminator)
{
    // The characters run from after the number up to the final slash and quote, inner blanks
    // included. An empty run is allowed.
    GCommandD d;
    ASSERT_TRUE(d.Parse(Q("D 03 A B C D/")));
    EXPECT_EQ(d.Number, 3);
    EXPECT_EQ(d.Chars, "A B C D");
    ASSERT_TRUE(d.Parse(Q("D 04 /")));
    EXPECT_EQ(d.Chars, "");
    const std::string gbk = "\xCA\xC7\xB7\xF1"; // two GBK characters pass as bytes
    ASSERT_TRUE(d.Parse(Q("D 05 " + gbk + "/")));
    EXPECT_EQ(d.Chars, gbk);
}

TEST(BlockLine, FieldsAndSpacing)
{
    GCommandF f;
    // The seven-field form has no spacing field, so Spacing reads 0.
    ASSERT_TRUE(f.Parse(Q("F 020 10 D S 01 05 R/")));
    EXPECT_EQ(f.X, 20);
    EXPECT_EQ(f.Y, 10);
    EXPECT_EQ(f.DatumDir, 'D');
    EXPECT_EQ(f.QuestionType, 'S');
    EXPECT_EQ(f.DatasetNo, 1);
    EXPECT_EQ(f.DigitCount, 5);
    EXPECT_EQ(f.GroupDir, 'R');
    EXPECT_EQ(f.Spacing, 0);

    GCommandF g;
    ASSERT_TRUE(g.Parse(Q("F 020 10 D S 01 05 R 03/")));
    EXPECT_EQ(g.Spacing, 3);

    // 24 and 25 byte lines with a blank in column 21 take what follows column 22.
    GCommandF h;
    ASSERT_TRUE(h.Parse("\"F 020 10 D S 01 05 R 7/"));
    EXPECT_EQ(h.Spacing, 7);
    GCommandF i;
    ASSERT_TRUE(i.Parse("\"F 020 10 D S 01 05 R 12/"));
    EXPECT_EQ(i.Spacing, 12);
}

TEST(Moving, LinesAreRegeneratedCanonically)
{
    // Move shifts X and Y and rewrites Text in its fixed, zero-padded form, keeping any remark
    // after the closing quote.
    GCommandT t;
    ASSERT_TRUE(t.Parse(Q("T A 010 05/") + " remark"));
    t.Move(2, -1);
    EXPECT_EQ(t.X, 12);
    EXPECT_EQ(t.Y, 4);
    EXPECT_EQ(t.Text, Q("T A 012 04/") + " remark"); // the remark stays with the line

    GCommandM m;
    // The blank-led X reads 5 and is written back as 008 after the move. Moving by (3, 1) shifts
    // the card rectangle {5,2,5,7} to {8,3,8,8} and the grid rectangle {10,40,15,40} to
    // {9,37,14,37}: a card step of +1 in Y moves the grid by −1 in its first coordinate, and +3 in
    // X moves it by −3 in its second.
    ASSERT_TRUE(m.Parse(Q("M   5 02 07/")));
    m.SetGridRect(10, 40, 15, 40);
    m.SetCardRect(5, 2, 5, 7);
    m.Move(3, 1);
    EXPECT_EQ(m.Text, Q("M 008 03 08/"));
    EXPECT_EQ(m.GetCardRect(), (GRect{8, 3, 8, 8}));
    EXPECT_EQ(m.GetGridRect(), (GRect{9, 37, 14, 37}));

    GCommandF seven;
    // A block read in the seven-field form stays in seven fields after a move.
    ASSERT_TRUE(seven.Parse(Q("F 020 10 D S 01 05 R/")));
    seven.Move(1, 0);
    EXPECT_EQ(seven.Text, Q("F 021 10 D S 01 05 R/"));

    // Read in the long form with spacing 0, a block keeps that form: a remark
    // after it would not read back behind the short form.
    GCommandF zero;
    ASSERT_TRUE(zero.Parse(Q("F 020 10 D S 01 05 R 00/") + " note"));
    zero.Move(1, 0);
    EXPECT_EQ(zero.Text, Q("F 021 10 D S 01 05 R 00/") + " note");

    GCommandF eight;
    // A block read in the eight-field form keeps its spacing field and its remark through the
    // move.
    ASSERT_TRUE(eight.Parse(Q("F 020 10 D S 01 05 R 02/") + " tail"));
    eight.Move(0, -2);
    EXPECT_EQ(eight.Text, Q("F 020 08 D S 01 05 R 02/") + " tail");

    // Commands that do not move ignore the call.
    GCommandG g;
    ASSERT_TRUE(g.Parse(Q("G 03 02 02 05/")));
    g.Move(4, 4);
    EXPECT_EQ(g.Text, Q("G 03 02 02 05/"));
}

TEST(Writing, EveryLineEndsWithCrLf)
{
    GCommandD d;
    ASSERT_TRUE(d.Parse(Q("D 01 ABCD/")));
    std::ostringstream out;
    // Each insertion writes one line, Text followed by CR LF.
    out << d << d;
    EXPECT_EQ(out.str(), Q("D 01 ABCD/") + "\r\n" + Q("D 01 ABCD/") + "\r\n");
}

TEST(Selection, ContainsCellIsInclusive)
{
    GCommandM m;
    // ContainsCell includes both ends of the rectangle: {3,7,5,7} holds (3,7) through (5,7), but
    // not (6,7) or anything at 8. Selection starts clear, and Select and Unselect change only the
    // flag.
    m.SetGridRect(GRect{3, 7, 5, 7});
    EXPECT_TRUE(m.ContainsCell(3, 7));
    EXPECT_TRUE(m.ContainsCell(5, 7));
    EXPECT_FALSE(m.ContainsCell(6, 7));
    EXPECT_FALSE(m.ContainsCell(4, 8));
    EXPECT_FALSE(m.IsSelected());
    m.Select();
    EXPECT_TRUE(m.IsSelected());
    m.Unselect();
    EXPECT_FALSE(m.IsSelected());
}

} // namespace
