// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Reading.h"

#include <algorithm>
#include <cstddef>

#include "Form.h"

namespace {

// One code table of the output code sets 1 to 3: for every fill pattern of
// its options (named A, B, C, ... by position) the character it gives.
using CodeRow = GCodeRow;

struct CodeTable {
    int Width; // options the table covers
    const CodeRow* Rows;
    std::size_t Count;
};

constexpr CodeRow Set1[] = {
    {'A', "{A    }"}, {'B', "{ B   }"}, {'C', "{  C  }"}, {'D', "{   D }"},
    {'E', "{    E}"}, {'F', "{ BC  }"}, {'G', "{ABC  }"}, {'H', "{AB   }"},
    {'I', "{A  D }"}, {'J', "{ B D }"}, {'K', "{AB D }"}, {'L', "{  CD }"},
    {'M', "{A CD }"}, {'N', "{ BCD }"}, {'O', "{ABCD }"}, {'P', "{A C  }"},
    {'Q', "{A   E}"}, {'R', "{ B  E}"}, {'S', "{AB  E}"}, {'T', "{  C E}"},
    {'U', "{A C E}"}, {'V', "{ BC E}"}, {'W', "{ABC E}"}, {'X', "{   DE}"},
    {'Y', "{A  DE}"}, {'Z', "{ B DE}"}, {'[', "{AB DE}"}, {'\\', "{  CDE}"},
    {']', "{A CDE}"}, {'^', "{ BCDE}"}, {'_', "{ABCDE}"}, {'.', "{     }"},
};

constexpr CodeRow Set2[] = {
    {'A', "{A   }"}, {'B', "{ B  }"}, {'C', "{  C }"}, {'D', "{   D}"},
    {'E', "{AB  }"}, {'F', "{A C }"}, {'G', "{A  D}"}, {'H', "{ BC }"},
    {'I', "{ B D}"}, {'J', "{  CD}"}, {'K', "{ABC }"}, {'L', "{AB D}"},
    {'M', "{A CD}"}, {'N', "{ BCD}"}, {'O', "{ABCD}"}, {'P', "{    }"},
};

constexpr CodeRow Set3[] = {
    {'A', "{A   }"}, {'B', "{ B  }"}, {'C', "{AB  }"}, {'D', "{  C }"},
    {'E', "{A C }"}, {'F', "{ BC }"}, {'G', "{ABC }"}, {'H', "{   D}"},
    {'I', "{A  D}"}, {'J', "{ B D}"}, {'K', "{AB D}"}, {'L', "{  CD}"},
    {'M', "{A CD}"}, {'N', "{ BCD}"}, {'O', "{ABCD}"}, {'*', "{    }"},
};

const CodeTable* TableOf(int set)
{
    static const CodeTable tables[] = {
        {5, Set1, sizeof Set1 / sizeof Set1[0]},
        {4, Set2, sizeof Set2 / sizeof Set2[0]},
        {4, Set3, sizeof Set3 / sizeof Set3[0]},
    };
    return set >= 1 && set <= 3 ? &tables[set - 1] : nullptr;
}

// The character a table gives for the first `Width` options; the options
// beyond the question's own count are unfilled.
char Lookup(const CodeTable& t, const std::vector<bool>& filled)
{
    std::string key = "{";
    for (int i = 0; i < t.Width; ++i) {
        const bool on = i < static_cast<int>(filled.size()) && filled[static_cast<std::size_t>(i)];
        key += on ? static_cast<char>('A' + i) : ' ';
    }
    key += '}';
    for (std::size_t i = 0; i < t.Count; ++i)
        if (key == t.Rows[i].Pattern)
            return t.Rows[i].Out;
    return 0; // every pattern of the width is in the table
}

// A question's notes, joined for the panel.
struct Notes {
    std::string Text;
    void Add(const std::string& note)
    {
        if (!Text.empty())
            Text += "；";
        Text += note;
    }
};

std::string Quoted(char c) { return std::string("“") + c + "”"; }

std::string Hex(int v)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[(v >> 4) & 15], digits[v & 15]};
}

int FilledCount(const std::vector<bool>& filled)
{
    return static_cast<int>(std::count(filled.begin(), filled.end(), true));
}

// Set-4 style: option i is bit i of a number, and the character is that
// number + 30H. Seven options at most fit.
char Binary(const std::vector<bool>& filled, const GOutputCodes& codes, Notes& notes)
{
    int value = 0;
    for (std::size_t i = 0; i < filled.size(); ++i) {
        if (!filled[i])
            continue;
        if (i >= 7) {
            notes.Add("第8项起无法编码，输出填涂错误字符");
            return codes.ErrorChar;
        }
        value |= 1 << i;
    }
    const int code = value + 0x30;
    if (code > 0x7E)
        notes.Add("编码" + Hex(code) + "H超出可见ASCII字符");
    return static_cast<char>(code);
}

// A multiple choice through the card's code set; at least one option is filled.
char Multiple(const std::vector<bool>& filled, const GOutputCodes& codes, Notes& notes)
{
    const int k = static_cast<int>(filled.size());
    if (k >= 7 || codes.CodeSet == 4)
        return Binary(filled, codes, notes);
    const CodeTable* table = TableOf(codes.CodeSet);
    if (!table) {
        notes.Add("代码集" + std::to_string(codes.CodeSet) + "不存在，输出填涂错误字符");
        return codes.ErrorChar;
    }
    const std::string set = std::to_string(codes.CodeSet);
    const std::string width = std::to_string(table->Width);
    if (k < table->Width) {
        notes.Add("只有" + std::to_string(k) + "项，按码表" + set + "查表时其余的项算未涂");
    } else if (k > table->Width) {
        for (int i = table->Width; i < k; ++i)
            if (filled[static_cast<std::size_t>(i)]) {
                notes.Add("码表" + set + "没有这种涂写，输出填涂错误字符");
                return codes.ErrorChar;
            }
        notes.Add("码表" + set + "只有" + width + "项，其后未涂的项不计");
    }
    return Lookup(*table, filled);
}

// A BCD digit: each option weighs what its dataset character says (8, 4, 2 or 1).
char Bcd(char type, const std::string& options, const std::vector<bool>& filled,
    const GOutputCodes& codes, Notes& notes)
{
    int value = 0;
    for (std::size_t i = 0; i < filled.size(); ++i) {
        if (!filled[i])
            continue;
        const char c = options[i];
        if (c != '1' && c != '2' && c != '4' && c != '8') {
            notes.Add(Quoted(c) + "不是8421码位，输出填涂错误字符");
            return codes.ErrorChar;
        }
        value += c - '0';
    }
    if (value <= 9)
        return static_cast<char>('0' + value);
    if (type == 'B')
        return codes.ErrorChar;
    if (value <= 15)
        return static_cast<char>('A' + value - 10);
    notes.Add("数值" + std::to_string(value) + "超过15，输出填涂错误字符");
    return codes.ErrorChar;
}

// What the type's own rule would give for a question with nothing filled, or
// 0 when it gives nothing of its own (single choice).
char OwnBlank(char type, int optionCount, const GOutputCodes& codes)
{
    switch (type) {
    case 'M':
        if (optionCount >= 7 || codes.CodeSet == 4)
            return '0';
        if (const CodeTable* t = TableOf(codes.CodeSet))
            return Lookup(*t, {});
        return 0;
    case 'm':
    case 'B':
    case 'b':
        return '0';
    default:
        return 0;
    }
}

bool KnownType(char type)
{
    return type == 'S' || type == 's' || type == 'M' || type == 'm' || type == 'B' || type == 'b';
}

} // namespace

const GCodeRow* OutputCodeRows(int set, int* count, int* width)
{
    const CodeTable* t = TableOf(set);
    if (!t)
        return nullptr;
    if (count)
        *count = static_cast<int>(t->Count);
    if (width)
        *width = t->Width;
    return t->Rows;
}

GOutputCodes OutputCodesOf(const GForm& card)
{
    GOutputCodes codes;
    const GCommandPlus* plus = card.CodeCommand.get();
    codes.From = GCodeSource::Own;
    if (!plus && card.CommonForm && card.CommonForm != &card) {
        plus = card.CommonForm->CodeCommand.get();
        codes.From = GCodeSource::Common;
    }
    if (!plus) {
        codes.From = GCodeSource::Builtin;
        return codes;
    }
    // A short + line leaves the characters it does not carry at "." and ">"
    // (the object's own defaults), not at those of another format.
    codes.CodeSet = plus->CodeSet;
    codes.BlankChar = plus->BlankChar;
    codes.ErrorChar = plus->ErrorChar;
    return codes;
}

GQuestionReading ReadQuestion(char type, const std::string& options,
    const std::vector<bool>& filled, const GOutputCodes& codes)
{
    GQuestionReading q;
    q.Pattern = "{";
    for (std::size_t i = 0; i < options.size(); ++i)
        q.Pattern += i < filled.size() && filled[i] ? options[i] : ' ';
    q.Pattern += '}';

    std::vector<bool> on(filled);
    on.resize(options.size(), false);
    const int count = FilledCount(on);
    Notes notes;

    if (!KnownType(type)) {
        notes.Add("未知题型" + Quoted(type) + "，输出填涂错误字符");
        q.Output = codes.ErrorChar;
    } else if (count == 0) {
        // The card's blank character is what an unmarked question gives,
        // whatever the type; a code that has a value of its own for "nothing
        // filled" (the tables' empty rows, binary and BCD zero) is not used.
        q.Output = codes.BlankChar;
        const char own = options.empty() ? 0 : OwnBlank(type, static_cast<int>(on.size()), codes);
        if (own && own != codes.BlankChar)
            notes.Add("未填涂：输出未填涂字符，不取" + Quoted(own));
    } else {
        switch (type) {
        case 'S':
        case 's':
            if (count == 1) {
                q.Output = options[static_cast<std::size_t>(
                    std::find(on.begin(), on.end(), true) - on.begin())];
            } else if (type == 'S') {
                q.Output = codes.ErrorChar;
            } else {
                notes.Add("多涂：按标准多选读（+命令的代码集）");
                q.Output = Multiple(on, codes, notes);
            }
            break;
        case 'M':
            q.Output = Multiple(on, codes, notes);
            break;
        case 'm':
            q.Output = Binary(on, codes, notes);
            break;
        default: // B, b
            q.Output = Bcd(type, options, on, codes, notes);
            break;
        }
    }
    q.Note = notes.Text;
    return q;
}

std::vector<GOptionRef> OptionsAt(const GForm& card, int column, int row)
{
    std::vector<GOptionRef> hits;
    for (std::size_t b = 0; b < card.Blocks.size(); ++b) {
        const GCommandF& block = *card.Blocks[b];
        const GCommandD* ds = card.FindDataset(block.DatasetNo);
        if (!ds)
            continue;
        // Option number of each dataset character, gaps skipped.
        std::vector<int> option(ds->Chars.size(), -1);
        int next = 0;
        for (std::size_t j = 0; j < ds->Chars.size(); ++j)
            if (ds->Chars[j] != ' ')
                option[j] = next++;
        WalkBlockCells(card, block, [&](int q, int o, int c, int r) {
            const std::size_t j = static_cast<std::size_t>(o);
            if (c == column && r == row && option[j] >= 0)
                hits.push_back(GOptionRef{static_cast<int>(b), q, option[j], ds->Chars[j]});
        });
    }
    return hits;
}

namespace {

// The options of one laid-out question and which of them are filled.
struct Cells {
    std::string Options;
    std::vector<bool> Filled;
};

} // namespace

GCardReading ReadCard(const GForm& card, const GMarks& marks)
{
    const GOutputCodes codes = OutputCodesOf(card);
    const bool gridded = card.SizeCommand != nullptr;
    const std::size_t n = card.Blocks.size();

    std::vector<std::vector<Cells>> questions(n);
    std::vector<bool> hasDataset(n, false);
    for (std::size_t b = 0; b < n; ++b) {
        const GCommandF& block = *card.Blocks[b];
        const int count = block.DigitCount == 0 ? 1 : std::max(0, block.DigitCount);
        const GCommandD* ds = card.FindDataset(block.DatasetNo);
        hasDataset[b] = ds != nullptr;
        // Every question has all of its options, also those off the card
        // (they are never filled); the blanks of the dataset are gaps.
        Cells blank;
        std::vector<int> option;
        if (ds) {
            for (char ch : ds->Chars) {
                option.push_back(ch == ' ' ? -1 : static_cast<int>(blank.Options.size()));
                if (ch != ' ')
                    blank.Options += ch;
            }
            blank.Filled.assign(blank.Options.size(), false);
        }
        questions[b].assign(static_cast<std::size_t>(count), blank);
        if (!ds || !gridded || marks.empty())
            continue;
        // Only the cells on the card can be filled.
        WalkBlockCells(card, block, [&](int q, int o, int c, int r) {
            const int i = option[static_cast<std::size_t>(o)];
            if (i < 0 || q >= count || !marks.count({c, r}))
                return;
            questions[b][static_cast<std::size_t>(q)].Filled[static_cast<std::size_t>(i)] = true;
        });
    }

    auto missing = [&](std::size_t b) {
        const int no = card.Blocks[b]->DatasetNo;
        return "数据集" + std::string(no < 10 && no >= 0 ? "0" : "") + std::to_string(no)
            + "不存在，此块没有选项";
    };

    GCardReading reading;
    reading.Blocks.resize(n);
    for (std::size_t b = 0; b < n;) {
        const GCommandF& head = *card.Blocks[b];
        if (head.DigitCount != 0) {
            for (const Cells& cells : questions[b]) {
                GQuestionReading q = ReadQuestion(head.QuestionType, cells.Options, cells.Filled, codes);
                if (!hasDataset[b]) {
                    Notes notes{missing(b)};
                    if (!q.Note.empty())
                        notes.Add(q.Note);
                    q.Note = notes.Text;
                }
                reading.Record += q.Output;
                reading.Blocks[b].Questions.push_back(std::move(q));
            }
            ++b;
            continue;
        }

        // A run of count-0 blocks closed by the next block of count 1. A block
        // of several questions cannot be part of one digit, so it (or the end
        // of the list) ends the run before it.
        std::size_t end = b + 1;
        bool closed = false;
        while (end < n && card.Blocks[end]->DigitCount == 0)
            ++end;
        if (end < n && card.Blocks[end]->DigitCount == 1) {
            ++end;
            closed = true;
        }

        Cells joined;
        Notes notes;
        bool mixed = false;
        for (std::size_t m = b; m < end; ++m) {
            const Cells& cells = questions[m].front();
            joined.Options += cells.Options;
            joined.Filled.insert(joined.Filled.end(), cells.Filled.begin(), cells.Filled.end());
            if (card.Blocks[m]->QuestionType != head.QuestionType)
                mixed = true;
            if (!hasDataset[m])
                notes.Add(missing(m));
            if (m > b)
                reading.Blocks[m].JoinedTo = static_cast<int>(b);
        }
        if (mixed)
            notes.Add("续接的数据块题型不同，按首块的" + Quoted(head.QuestionType) + "读");
        if (!closed)
            notes.Add("续接没有遇到位数为1的数据块，到此为止");
        GQuestionReading q = ReadQuestion(head.QuestionType, joined.Options, joined.Filled, codes);
        if (!q.Note.empty())
            notes.Add(q.Note);
        q.Note = notes.Text;
        reading.Record += q.Output;
        reading.Blocks[b].Questions.push_back(std::move(q));
        b = end;
    }
    return reading;
}
