// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Reading, writing and adding lines to a whole format file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "model/Formfile.h"
#include "model/Lines.h"

namespace {

// Quotes a command body as a file line.
std::string Q(const std::string& body) { return "\"" + body + "\""; }

// Reads a fixture from the VELQUOR_TEST_DATA directory in binary so CR LF and any other bytes
// reach the parser unchanged; a file that cannot be opened yields an empty string.
std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(VELQUOR_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Serialises the whole file through operator<<.
std::string Write(const GFormFile& f)
{
    std::ostringstream out;
    out << f;
    return out.str();
}

// One read and one write; running it again on its own output checks that the written form is
// stable.
std::string RoundTrip(const std::string& bytes)
{
    GFormFile f;
    std::istringstream in(bytes);
    in >> f;
    return Write(f);
}

// Appends CR LF after each line, the ending every written line carries.
std::string CrLf(std::initializer_list<std::string> lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\r\n";
    return s;
}

TEST(Loading, TheWorkedExample)
{
    GFormFile f;
    std::istringstream in(ReadFixture("worked.fom"));
    in >> f;
    // The file has a B line and no E line, and its lines before the first T form the common
    // format.
    ASSERT_TRUE(f.BCommand);
    EXPECT_FALSE(f.ECommand);
    ASSERT_TRUE(f.CommonForm);
    EXPECT_EQ(f.CommonForm->SizeCommand->Length, 52);
    EXPECT_EQ(f.CommonForm->Datasets[0]->Chars, "ABCD");
    ASSERT_EQ(f.Forms.size(), 1u);
    GForm* a = f.Find('A');
    ASSERT_EQ(a, f.Forms[0].get());
    EXPECT_EQ(a->CommonForm, f.CommonForm.get());
    EXPECT_EQ(a->GreyCommand->MultiGrey, 5);
    ASSERT_EQ(a->Blocks.size(), 1u);
    // Relinked and rebuilt: the block is laid out with the common dataset.
    EXPECT_EQ(a->Blocks[0]->CardRect, (GRect{20, 7, 24, 10}));
    EXPECT_EQ(a->CellAt(a->ColumnOf(10), a->RowOf(20)).Glyph, 'A');
    // Loading leaves no format current.
    EXPECT_EQ(f.CurrentForm, nullptr);
    EXPECT_EQ(Write(f), ReadFixture("worked.fom"));
}

// Output order is B, E and X lines, then the common format's lines, then each lettered format from
// its T line, each format in its fixed kind order; bytes after a line's closing quote stay with
// that line.
TEST(Loading, MessyFileComesOutCanonicalWithBytesIntact)
{
    const std::string expected = CrLf({
        Q("B/"), Q("E A/"), Q("X A B/") + " \xd7\xaa\xbb\xbb",
        Q("L 060 30 46/"), Q("D 01 \xca\xc7\xb7\xf1/"), Q("D 02 0123456789/"),
        Q("T A 050 20/"), Q("+ 1 . >/"), Q("G 03 02 02 05/"), Q("L 060 30 46/"),
        Q("M 012 02 06/") + " \xbc\xec\xb2\xe2\xcf\xdf", Q("F 010 10 D S 01 05 R/"),
        Q("T B 045 12/"), Q("L 060 30 46/"), Q("F 020 05 R S 02 03 U 01/"),
    });
    const std::string once = RoundTrip(ReadFixture("messy.fom"));
    EXPECT_EQ(once, expected);
    EXPECT_EQ(RoundTrip(once), once);
}

TEST(Loading, LineEndsAndLongLines)
{
    // LF, CR LF, a lone CR and a last line without an end all end a line.
    EXPECT_EQ(RoundTrip("\"B/\"\n\"E A/\"\r\n\"X A B/\""), CrLf({Q("B/"), Q("E A/"), Q("X A B/")}));
    EXPECT_EQ(RoundTrip("\"B/\"\r\"E A/\"\r\r\n\"X A B/\"\r"), CrLf({Q("B/"), Q("E A/"), Q("X A B/")}));
    // A line is read from its first 254 bytes and kept whole, however long.
    const std::string keep = Q("X A B/") + std::string(254 - 8, 'k');
    const std::string longer = Q("E A/") + std::string(255 - 6, 'd');
    EXPECT_EQ(RoundTrip(keep + "\n" + longer + "\n\"B/\"\n"), CrLf({Q("B/"), longer, keep}));
    // A line naming no command is dropped.
    EXPECT_EQ(RoundTrip(std::string(100000, 'x') + "\n\"B/\""), CrLf({Q("B/")}));
    // A NUL ends what is read; the bytes after it stay with the line.
    const std::string withNul = Q("E A/") + std::string("\0z", 2);
    EXPECT_EQ(RoundTrip(withNul + "\n"), CrLf({withNul}));
}

TEST(Loading, StructureRules)
{
    // Empty input leaves an empty file that writes nothing and has no first format.
    GFormFile empty;
    std::istringstream none("");
    none >> empty;
    EXPECT_FALSE(empty.BCommand);
    EXPECT_FALSE(empty.CommonForm);
    EXPECT_TRUE(empty.Forms.empty());
    EXPECT_EQ(empty.First(), nullptr);
    EXPECT_EQ(Write(empty), "");

    // L and D before any T go to the common format; each T opens a new format even when its letter
    // repeats, and Find returns the first match.
    GFormFile f;
    std::istringstream in(CrLf({Q("L 052 23 46/"), Q("D 01 AB/"), Q("E A/"), Q("E A "),
        Q("T A 048 19/"), Q("F 010 10 D S 01 01 R/"), Q("T A 040 19/"), Q("M 010 02 05/"),
        Q("TXA 040 19/"), Q("M 011 02 05/"), Q("B/") + " ", Q("X 1 2/")}));
    in >> f;
    EXPECT_EQ(f.ECommand->Text, Q("E A/")); // the malformed second E is ignored
    EXPECT_FALSE(f.BCommand);                // and a malformed first B leaves no slot
    ASSERT_EQ(f.Forms.size(), 3u);
    EXPECT_EQ(f.Find('A'), f.Forms[0].get());
    EXPECT_EQ(f.Find('Z'), nullptr);
    // The second T A format gets M 010 02 05 and the format opened by the refused TXA line gets M
    // 011 02 05.
    EXPECT_EQ(f.Forms[1]->DetectLines.size(), 1u);
    // A refused T line still opens a format, without a flag.
    EXPECT_EQ(f.Forms[2]->FlagCommand, nullptr);
    EXPECT_EQ(f.Forms[2]->DetectLines.size(), 1u);
    EXPECT_EQ(f.Find('\0'), f.Forms[2].get());

    // First and Next walk Forms in order; after Next runs out IterIndex stays on the last index.
    EXPECT_EQ(f.First(), f.Forms[0].get());
    EXPECT_EQ(f.Next(), f.Forms[1].get());
    EXPECT_EQ(f.Next(), f.Forms[2].get());
    EXPECT_EQ(f.Next(), nullptr);
    EXPECT_EQ(f.IterIndex, 2);

    const std::string out = Write(f);
    EXPECT_EQ(out, Write(f)); // writing changes nothing
    // No empty line separates the formats.
    EXPECT_EQ(out.find("\r\n\r\n"), std::string::npos);
}

// AddLine returns the format a line went to, nullptr for a file-level line such as B, and the
// current format when the line is refused; an L before any T creates the common format.
TEST(AddingLines, FollowTheCurrentFormat)
{
    GFormFile f;
    EXPECT_EQ(f.AddLine(Q("B/")), nullptr);
    GForm* common = f.AddLine(Q("L 052 23 46/"));
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(common, f.CommonForm.get());
    EXPECT_EQ(common->RowCount, 53); // relinked
    f.AddLine(Q("D 01 AB/"));
    GForm* a = f.AddLine(Q("T A 048 19/"));
    EXPECT_NE(a, common);
    // After T A, format A is current, so the L and F that follow go to it and not to the common
    // format.
    f.AddLine(Q("L 052 23 46/"));
    f.AddLine(Q("F 010 10 D S 01 01 R/"));
    EXPECT_EQ(a->Blocks.size(), 1u);
    EXPECT_EQ(common->Blocks.size(), 0u);
    // A later valid E replaces the earlier one and a malformed one is ignored, so one E is
    // written.
    f.AddLine(Q("E A/"));
    f.AddLine(Q("E B/"));
    EXPECT_EQ(f.ECommand->DefaultLetter, 'B');
    f.AddLine(Q("E C "));
    EXPECT_EQ(f.ECommand->DefaultLetter, 'B');
    EXPECT_EQ(f.AddLine("?"), a);
    EXPECT_EQ(f.AddLine(Q("E ") + std::string(300, 'x')), a); // too long: refused
    EXPECT_EQ(f.ECommand->DefaultLetter, 'B');
    EXPECT_EQ(Write(f), CrLf({Q("B/"), Q("E B/"), Q("L 052 23 46/"), Q("D 01 AB/"),
                            Q("T A 048 19/"), Q("L 052 23 46/"), Q("F 010 10 D S 01 01 R/")}));
}

// A changed common dataset reaches a lettered card on Relink: ABCD lays the block over Y 7 to 10,
// AB over Y 9 to 10.
TEST(Relinking, CommonDatasetsReachLetteredCards)
{
    GFormFile f;
    std::istringstream in(CrLf({Q("D 01 ABCD/"), Q("T A 048 19/"), Q("L 052 23 46/"),
        Q("F 010 10 D S 01 01 R/")}));
    in >> f;
    GForm* a = f.Find('A');
    EXPECT_EQ(a->Blocks[0]->CardRect, (GRect{10, 7, 10, 10}));
    f.CommonForm->Datasets[0]->Chars = "AB";
    f.Relink();
    EXPECT_EQ(a->Blocks[0]->CardRect, (GRect{10, 9, 10, 10}));
}

// Each of the three cards holds one line, so the index gives each one row that maps back to its
// card.
TEST(ListRows, ReachEveryCard)
{
    GFormFile f;
    std::istringstream in(CrLf({Q("L 052 23 46/"), Q("T A 048 19/"), Q("T B 048 19/")}));
    in >> f;
    GLineIndex list;
    list.Build(f);
    for (GForm* card : f.Cards()) {
        ASSERT_EQ(list.RowCount(card), 1);
        EXPECT_EQ(list.CardAt(list.FirstRow(card)), card);
    }
}

} // namespace
