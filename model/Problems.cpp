// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Problems.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Formfile.h"

std::string RefusalText(GRefusal reason)
{
    switch (reason) {
    case GRefusal::None: return std::string();
    case GRefusal::NotCommand: return "不是命令行";
    case GRefusal::Malformed: return "格式不符";
    case GRefusal::SixLines: return "检测线已满六条";
    case GRefusal::DuplicateDataset: return "数据集编号重复";
    case GRefusal::NoDataset: return "数据集不存在";
    case GRefusal::Superseded: return "被后面的同类命令取代";
    case GRefusal::TooLong: return "超过 " + std::to_string(gline::ReadLimit) + " 字节";
    }
    return std::string();
}

namespace {

std::string Num(int n) { return std::to_string(n); }

std::string TwoDigits(int n)
{
    std::string s = std::to_string(n < 0 ? -n : n);
    if (s.size() < 2)
        s.insert(0, 2 - s.size(), '0');
    return n < 0 ? "-" + s : s;
}

// A format letter as text. Letters are single bytes of the file; only plain
// ASCII may go into UTF-8 text as it is.
std::string LetterText(char letter)
{
    const unsigned char u = static_cast<unsigned char>(letter);
    if (u > 0x20 && u < 0x7f)
        return std::string(1, letter);
    static const char hex[] = "0123456789ABCDEF";
    return std::string("0x") + hex[u >> 4] + hex[u & 15];
}

// "（第 12 行，X 20，Y 10）": where an object is, for the texts.
std::string Where(int line, const std::string& place)
{
    std::string s = "（";
    if (line > 0) {
        s += "第 " + Num(line) + " 行";
        if (!place.empty())
            s += "，";
    }
    s += place + "）";
    return s == "（）" ? std::string() : s;
}

// An object named for the texts, with `line` as the line it is on.
std::string DescribeAt(const GCommand* obj, int line)
{
    if (!obj)
        return std::string();
    if (auto* t = dynamic_cast<const GCommandT*>(obj))
        return "格式标志 " + LetterText(t->FormatLetter)
            + Where(line, "X " + Num(t->X) + "，Y " + Num(t->Y));
    if (auto* m = dynamic_cast<const GCommandM*>(obj))
        return "检测线" + Where(line, "X " + Num(m->X) + "，Y " + Num(m->Y1) + "–" + Num(m->Y2));
    if (auto* f = dynamic_cast<const GCommandF*>(obj))
        return "数据块" + Where(line, "X " + Num(f->X) + "，Y " + Num(f->Y));
    if (auto* d = dynamic_cast<const GCommandD*>(obj))
        return "数据集 " + TwoDigits(d->Number) + Where(line, std::string());
    if (obj->GetLetter() == 'E')
        return "默认格式命令" + Where(line, std::string());
    if (obj->GetLetter() == 'X')
        return "格式输出转换命令" + Where(line, std::string());
    return std::string(1, obj->GetLetter()) + " 命令" + Where(line, std::string());
}

// The most options any output code turns into one character: the binary code
// (set 4, and every multiple choice of seven options) gives each option a bit
// of seven; the tables of sets 1 to 3 cover five or four.
constexpr int MostCodedOptions = 7;

// A dataset's options: its characters without the blanks, which are gaps.
int OptionCount(const GCommandD* d)
{
    return d ? static_cast<int>(d->Chars.size() - std::count(d->Chars.begin(), d->Chars.end(), ' '))
             : 0;
}

// The blocks read as one question group: a block of its own, or a run of
// digit-count-0 blocks with the block of count 1 that closes it. The run is
// read with the question type of its first block.
std::vector<std::pair<std::size_t, std::size_t>> ReadGroups(const GForm& card)
{
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    const std::size_t n = card.Blocks.size();
    for (std::size_t b = 0; b < n;) {
        std::size_t end = b + 1;
        if (card.Blocks[b]->DigitCount == 0) {
            while (end < n && card.Blocks[end]->DigitCount == 0)
                ++end;
            if (end < n && card.Blocks[end]->DigitCount == 1)
                ++end;
        }
        groups.emplace_back(b, end);
        b = end;
    }
    return groups;
}

std::string TypeName(char type)
{
    switch (type) {
    case 'S': return "标准单选";
    case 's': return "扩展单选";
    case 'M': return "标准多选";
    case 'm': return "扩展多选";
    case 'B': return "标准BCD码";
    case 'b': return "扩展BCD码";
    default: return std::string();
    }
}

using Piece = GFinding::Piece;

Piece T(std::string text) { return Piece{std::move(text), nullptr, std::string()}; }
Piece O(const GCommand* obj, std::string before = std::string(), std::string after = std::string())
{
    return Piece{std::move(before), obj, std::move(after)};
}

// More overlapping pairs than this on one card are not listed one by one: a
// card of stacked copies would otherwise bury every other entry under
// thousands of the same kind. One entry says how many more there are.
constexpr std::size_t MostListedOverlaps = 1000;

int LineOfObject(const GCommand* obj, const GLineOf& lineOf)
{
    if (!obj)
        return 0;
    return lineOf ? lineOf(*obj) : obj->SourceLine;
}

// Finds the problems of one card, or of the file, into a list of findings.
class Finder {
public:
    explicit Finder(std::vector<GFinding>& out) : out_(&out) {}
    void To(std::vector<GFinding>& out) { out_ = &out; }

    GFinding& Add(GProblemKind kind, GForm* card, GCommand* a, GCommand* b, std::vector<Piece> words,
        GSeverity severity = GSeverity::Problem)
    {
        if (!a)
            std::swap(a, b);
        GFinding f;
        f.Kind = kind;
        f.Severity = severity;
        f.Card = card;
        f.Objects = {{a, b}};
        f.Words = std::move(words);
        out_->push_back(std::move(f));
        return out_->back();
    }

    void Refused(const GFormFile& file)
    {
        for (const GRefusedLine& r : file.Refused) {
            GFinding f;
            f.Kind = GProblemKind::RefusedLine;
            f.FixedLine = r.LineNo;
            f.Bytes = r.Bytes;
            f.Reason = r.Reason;
            f.Words = {T("未采用的行：" + RefusalText(r.Reason))};
            out_->push_back(std::move(f));
        }
    }

    // `card` repeats the letter of `first`, the earlier format with it: a
    // finding of the format that repeats it.
    void Repeat(char letter, GForm* first, GForm* card)
    {
        auto name = [&](GForm* c, std::string before) {
            return c->FlagCommand ? O(c->FlagCommand.get(), std::move(before))
                                  : T(before + "无法读出标志的格式 " + LetterText(letter));
        };
        GFinding& f = Add(GProblemKind::DuplicateLetter, card, first->FlagCommand.get(), card->FlagCommand.get(),
            {T("两个格式用同一个字母"), name(first, LetterText(letter) + "："), T("与"), name(card, std::string())});
        // Point at the format that repeats the letter, not the one it repeats.
        f.LineObject = card->FlagCommand.get();
    }

    // Letters the file names (default format, output conversion) that no
    // format has.
    template <class Has>
    void UnknownLetters(const GFormFile& file, Has has)
    {
        if (file.ECommand && !has(file.ECommand->DefaultLetter))
            Add(GProblemKind::UnknownLetter, nullptr, file.ECommand.get(), nullptr,
                {T("默认格式"), T(LetterText(file.ECommand->DefaultLetter)), T("没有对应的格式")});
        if (file.XCommand && !has(file.XCommand->FromLetter))
            Add(GProblemKind::UnknownLetter, nullptr, file.XCommand.get(), nullptr,
                {T("格式输出转换的转换前格式"), T(LetterText(file.XCommand->FromLetter)),
                    T("没有对应的格式")});
    }

    void OffCard(GForm& card)
    {
        if (!card.SizeCommand)
            return;
        const int length = card.Length(), width = card.Width();
        auto check = [&](GCommand* obj) {
            const GRect r = obj->GetCardRect();
            const int x0 = std::min(r.Left, r.Right), x1 = std::max(r.Left, r.Right);
            const int y0 = std::min(r.Top, r.Bottom), y1 = std::max(r.Top, r.Bottom);
            if (x0 >= 1 && x1 <= length && y0 >= 1 && y1 <= width)
                return;
            Add(GProblemKind::OffCard, &card, obj, nullptr,
                {O(obj), T("伸出卡片之外：卡片的 X 为 1–" + Num(length) + "，Y 为 1–" + Num(width))});
        };
        if (card.FlagCommand)
            check(card.FlagCommand.get());
        for (auto& m : card.DetectLines)
            check(m.get());
        for (auto& f : card.Blocks)
            if (card.FindDataset(f->DatasetNo)) // without one it has no place to check
                check(f.get());
    }

    // Blocks whose dataset is missing; the datasets the blocks do read go to `used`.
    void Datasets(GForm& card, std::unordered_set<const GCommandD*>& used)
    {
        for (auto& f : card.Blocks) {
            if (GCommandD* d = card.FindDataset(f->DatasetNo))
                used.insert(d);
            else
                Add(GProblemKind::MissingDataset, &card, f.get(), nullptr,
                    {O(f.get()), T("使用的数据集"), T(TwoDigits(f->DatasetNo)), T("不存在")});
        }
    }

    template <class Used>
    void UnusedDatasets(GForm& card, Used used)
    {
        for (auto& d : card.Datasets)
            if (!used(d.get()))
                Add(GProblemKind::UnusedDataset, &card, d.get(), nullptr, {O(d.get()), T("没有数据块使用")},
                    GSeverity::Note);
    }

    // A block of digit count 0 joins the blocks after it into one digit, up to
    // and including the next block of count 1. A run of zeros that meets the
    // end of the list, or a block of any other count, leaves that digit open.
    void DigitRuns(GForm& card)
    {
        auto& blocks = card.Blocks;
        std::size_t i = 0;
        while (i < blocks.size()) {
            if (blocks[i]->DigitCount != 0) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < blocks.size() && blocks[j]->DigitCount == 0)
                ++j;
            if (j == blocks.size()) {
                Add(GProblemKind::OpenDigitRun, &card, blocks[i].get(), nullptr,
                    {O(blocks[i].get(), "从"), T("起，位数为 0 的数据块之后没有位数为 1 的数据块")});
            } else if (blocks[j]->DigitCount != 1) {
                Add(GProblemKind::OpenDigitRun, &card, blocks[i].get(), blocks[j].get(),
                    {O(blocks[i].get(), "从"), T("起，位数为 0 的数据块之后是位数为"),
                        T(Num(blocks[j]->DigitCount)), O(blocks[j].get(), "的"),
                        T("，而不是位数为 1 的数据块")});
            }
            i = j + 1;
        }
    }

    // Lays every object's cells into one table, cell → owners, in the card's
    // own order (flag, detection lines, blocks), and counts the cells each pair
    // of owners shares. Almost every cell has one owner; a cell that has more
    // keeps its owners in claim order, and cells with the same owners are
    // counted together, so copies stacked on one another cost their cells
    // and their pairs, not every pair once per cell.
    void Overlaps(GForm& card)
    {
        if (!card.SizeCommand)
            return; // no grid: nothing is laid out
        std::vector<GCommand*> owners;
        // Cells on the card are looked up in a table as large as the card;
        // the few an object reaches past the card by their number. A cell
        // keeps its first owner, and a shared one its owners in a list.
        struct Cell {
            int First = -1;
            int Shared = -1; // index into `sharedBy`
        };
        const int columns = card.Width(), rows = card.Length();
        // A size line may hold a negative length or width: no cell is then on the card.
        std::vector<Cell> onCard(columns > 0 && rows > 0
                ? static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) : 0);
        std::unordered_map<std::uint64_t, Cell> offCard;
        std::vector<std::vector<int>> sharedBy; // every owner of a shared cell, as claimed
        std::unordered_map<int, int> self;      // cells an owner covers twice

        auto claim = [&](int owner, int column, int row) {
            Cell* cell;
            if (column >= 1 && column <= columns && row >= 1 && row <= rows)
                cell = &onCard[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns)
                    + static_cast<std::size_t>(column - 1)];
            else
                cell = &offCard[(static_cast<std::uint64_t>(static_cast<std::uint32_t>(column)) << 32)
                    | static_cast<std::uint32_t>(row)];
            if (cell->First < 0) {
                cell->First = owner;
                return;
            }
            // Owners claim their cells one after another, so an owner that
            // has this cell already is its latest owner.
            const int latest = cell->Shared < 0 ? cell->First : sharedBy[static_cast<std::size_t>(cell->Shared)].back();
            if (latest == owner) {
                ++self[owner];
                return;
            }
            if (cell->Shared < 0) {
                cell->Shared = static_cast<int>(sharedBy.size());
                sharedBy.push_back({cell->First});
            }
            sharedBy[static_cast<std::size_t>(cell->Shared)].push_back(owner);
        };

        if (card.FlagCommand) {
            const GCommandT& t = *card.FlagCommand;
            owners.push_back(card.FlagCommand.get());
            claim(0, card.ColumnOf(t.Y), card.RowOf(t.X));
        }
        for (auto& m : card.DetectLines) {
            const int owner = static_cast<int>(owners.size());
            owners.push_back(m.get());
            for (int y = m->LowY(); y <= m->HighY(); ++y)
                claim(owner, card.ColumnOf(y), card.RowOf(m->X));
        }
        for (auto& f : card.Blocks) {
            const int owner = static_cast<int>(owners.size());
            owners.push_back(f.get());
            WalkBlockCells(card, *f,
                [&](int, int, int column, int row) { claim(owner, column, row); });
        }

        // Cells by the set of their owners (ascending, as claimed).
        struct SetHash {
            std::size_t operator()(const std::vector<int>& v) const
            {
                std::size_t h = v.size();
                for (int o : v)
                    h = h * 1000003u ^ static_cast<std::size_t>(o);
                return h;
            }
        };
        std::unordered_map<std::vector<int>, int, SetHash> cellsOfSet;
        for (const std::vector<int>& owned : sharedBy)
            ++cellsOfSet[owned];
        std::unordered_map<std::uint64_t, int> shared;
        auto pairKey = [](int a, int b) {
            return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
        };
        for (const auto& [owners_, cells] : cellsOfSet)
            for (std::size_t i = 0; i < owners_.size(); ++i)
                for (std::size_t j = i + 1; j < owners_.size(); ++j)
                    shared[pairKey(owners_[i], owners_[j])] += cells;
        for (const auto& [owner, cells] : self)
            shared[pairKey(owner, owner)] += cells;

        std::vector<std::pair<std::uint64_t, int>> pairs(shared.begin(), shared.end());
        std::sort(pairs.begin(), pairs.end());
        const std::size_t listed = std::min(pairs.size(), MostListedOverlaps);
        for (std::size_t i = 0; i < listed; ++i) {
            const auto [key, cells] = pairs[i];
            GCommand* a = owners[static_cast<std::size_t>(key >> 32)];
            GCommand* b = owners[static_cast<std::size_t>(key & 0xffffffffu)];
            if (a == b)
                Add(GProblemKind::Overlap, &card, a, nullptr,
                    {O(a), T("自身有"), T(Num(cells)), T("个单元重叠")});
            else
                Add(GProblemKind::Overlap, &card, a, b,
                    {O(a), T("与"), O(b), T("重叠"), T(Num(cells)), T("个单元")});
        }
        if (pairs.size() > listed)
            Add(GProblemKind::Overlap, &card, nullptr, nullptr,
                {T("本格式还有"), T(Num(static_cast<int>(pairs.size() - listed))),
                    T("对对象重叠，未逐一列出（共"), T(Num(static_cast<int>(pairs.size()))), T("对）")});
    }

    // Lines drawn here always run from the lower Y to the higher one; a file
    // may name them the other way round. The card shows both alike, but the
    // reader's own handling of such a line is not known, so it is pointed out.
    void ReversedFields(GForm& card)
    {
        for (auto& m : card.DetectLines)
            if (m->Reversed())
                Add(GProblemKind::ReversedFields, &card, m.get(), nullptr,
                    {O(m.get()), T("的起止 Y 由大到小写出，这种写法少见")}, GSeverity::Note);
    }

    // A flag line the card could not read still starts its format and is
    // written back as read; the reader cannot find the format's flag mark.
    void UnreadFlag(GForm& card)
    {
        if (card.RawFlag.empty() || card.FlagCommand)
            return;
        const char letter = card.Letter();
        GFinding& f = Add(GProblemKind::UnreadFlag, &card, nullptr, nullptr,
            letter ? std::vector<Piece>{T("格式标志行无法读出（格式不符）：格式"), T(LetterText(letter)),
                         T("的标志位置不明；此行按原样写回")}
                   : std::vector<Piece>{
                         T("格式标志行无法读出（格式不符）：格式字母和标志位置不明；此行按原样写回")});
        f.FixedLine = card.RawFlagLine;
        f.AtUnreadFlag = true;
        f.Bytes = card.RawFlag;
    }

    // The reader reads a question by its type; a letter it does not know
    // makes every question of the block a fill error.
    void UnknownTypes(GForm& card, const std::vector<std::pair<std::size_t, std::size_t>>& groups)
    {
        for (const auto& [first, end] : groups) {
            GCommandF* f = card.Blocks[first].get();
            if (TypeName(f->QuestionType).empty())
                Add(GProblemKind::UnknownType, &card, f, nullptr,
                    {O(f), T("的选择题类型"), T(LetterText(f->QuestionType)), T("未知：每题都读作填涂错误")});
        }
    }

    // A BCD digit adds up the weights its filled options stand for; a cell
    // whose character is no weight reads as a fill error whenever it is filled.
    void BcdDatasets(GForm& card, const std::vector<std::pair<std::size_t, std::size_t>>& groups)
    {
        for (const auto& [first, end] : groups) {
            const char type = card.Blocks[first]->QuestionType;
            if (type != 'B' && type != 'b')
                continue;
            for (std::size_t b = first; b < end; ++b) {
                GCommandF* f = card.Blocks[b].get();
                const GCommandD* d = card.FindDataset(f->DatasetNo);
                if (!d)
                    continue;
                std::string odd, named;
                for (char c : d->Chars)
                    if (c != ' ' && std::string("8421").find(c) == std::string::npos
                        && odd.find(c) == std::string::npos) {
                        odd += c;
                        named += (named.empty() ? "“" : "、“") + LetterText(c) + "”";
                    }
                if (!odd.empty())
                    Add(GProblemKind::NotBcdDataset, &card, f, nullptr,
                        {O(f), T("按" + TypeName(type) + "读，但数据集"), T(TwoDigits(d->Number)),
                            T("含有 8、4、2、1 以外的字符" + named + "：这些单元涂了总读作填涂错误")});
            }
        }
    }

    // A multiple choice gives one character for all its options; no output
    // code has a place for an eighth option.
    void WideMultiples(GForm& card, const std::vector<std::pair<std::size_t, std::size_t>>& groups)
    {
        for (const auto& [first, end] : groups) {
            GCommandF* head = card.Blocks[first].get();
            if (head->QuestionType != 'M' && head->QuestionType != 'm')
                continue;
            int options = 0;
            for (std::size_t b = first; b < end; ++b)
                options += OptionCount(card.FindDataset(card.Blocks[b]->DatasetNo));
            if (options <= MostCodedOptions)
                continue;
            std::vector<Piece> words = end - first > 1
                ? std::vector<Piece>{O(head, "从"), T("起续接成的一题是" + TypeName(head->QuestionType) + "，共")}
                : std::vector<Piece>{O(head), T("是" + TypeName(head->QuestionType) + "，每题")};
            for (std::string w : {Num(options), std::string("项，超过输出代码最多能编的"),
                     Num(MostCodedOptions), std::string("项：第"), Num(MostCodedOptions + 1),
                     std::string("项起涂了就读作填涂错误")})
                words.push_back(T(std::move(w)));
            Add(GProblemKind::TooManyOptions, &card, head, nullptr, std::move(words));
        }
    }

    // A lettered format without a card size of its own takes the common
    // one; without either, its blocks have no cells to lie on.
    void NoCardSize(GForm& card)
    {
        if (card.Blocks.empty() || card.SizeCommand
            || (card.CommonForm && card.CommonForm->SizeCommand))
            return;
        GFinding& f = Add(GProblemKind::NoCardSize, &card, card.FlagCommand.get(),
            card.Blocks.front().get(),
            {T("格式"), T(LetterText(card.Letter())),
                T("有数据块，却没有卡片尺寸：本格式和公用格式都没有 L 命令")});
        if (!card.FlagCommand && !card.RawFlag.empty() && card.RawFlagLine > 0) {
            f.FixedLine = card.RawFlagLine;
            f.AtUnreadFlag = true;
        }
    }

private:
    std::vector<GFinding>* out_;
};

// What the cache keeps of one card.
struct CardFindings {
    GForm* Card = nullptr;
    std::vector<GFinding> Repeat; // the card repeats an earlier format's letter
    std::vector<GFinding> Own;    // what the card alone decides
    std::vector<GFinding> NoSize;
    std::vector<GFinding> Unused;
    std::vector<const GCommandD*> CommonUsed; // datasets of the common format its blocks read
};

void ScanCard(const GFormFile& file, CardFindings& c)
{
    GForm& card = *c.Card;
    c.Own.clear();
    c.NoSize.clear();
    c.Unused.clear();
    c.CommonUsed.clear();
    Finder find(c.Own);
    std::unordered_set<const GCommandD*> used;
    const auto groups = ReadGroups(card);
    find.Overlaps(card);
    find.OffCard(card);
    find.Datasets(card, used);
    find.DigitRuns(card);
    find.ReversedFields(card);
    find.UnreadFlag(card);
    find.UnknownTypes(card, groups);
    find.BcdDatasets(card, groups);
    find.WideMultiples(card, groups);
    const bool common = &card == file.CommonForm.get();
    for (const GCommandD* d : used)
        if (common || (card.CommonForm && card.CommonForm->FindOwnDataset(d->Number) == d))
            c.CommonUsed.push_back(d);
    if (common)
        return; // its datasets serve every card: they are checked with the file
    find.To(c.NoSize);
    find.NoCardSize(card);
    find.To(c.Unused);
    find.UnusedDatasets(card, [&used](const GCommandD* d) { return used.count(d) > 0; });
}

// Joins the pieces of the words: Chinese needs no blank between words, but a
// number or Latin letter on either side of a join is set apart by one.
std::string Render(const std::vector<Piece>& words, const GLineOf& lineOf)
{
    std::string s;
    for (const Piece& p : words) {
        std::string part = p.Before;
        if (p.Object)
            part += DescribeAt(p.Object, LineOfObject(p.Object, lineOf));
        part += p.After;
        if (part.empty())
            continue;
        const unsigned char last = s.empty() ? 0 : static_cast<unsigned char>(s.back());
        const unsigned char next = static_cast<unsigned char>(part.front());
        if (!s.empty() && ((last < 0x80 && std::isalnum(last)) || (next < 0x80 && std::isalnum(next))))
            s += ' ';
        s += part;
    }
    return s;
}

} // namespace

int FindingLine(const GFinding& f, const GLineOf& lineOf)
{
    if (f.Kind == GProblemKind::RefusedLine || f.AtUnreadFlag)
        return f.FixedLine;
    if (const int l = LineOfObject(f.LineObject, lineOf); l > 0)
        return l;
    int line = 0;
    for (const GCommand* o : f.Objects)
        if (const int l = LineOfObject(o, lineOf); l > 0 && (line == 0 || l < line))
            line = l;
    return line;
}

std::string FindingText(const GFinding& f, const GLineOf& lineOf) { return Render(f.Words, lineOf); }

GProblem Worded(const GFinding& f, const GLineOf& lineOf)
{
    GProblem p;
    p.Kind = f.Kind;
    p.Severity = f.Severity;
    p.Card = f.Card;
    p.Objects = f.Objects;
    p.Line = FindingLine(f, lineOf);
    p.Text = FindingText(f, lineOf);
    p.Bytes = f.Bytes;
    p.Reason = f.Reason;
    return p;
}

struct GProblemCache::Data {
    std::vector<GFinding> Refused;
    std::vector<GFinding> FileLevel;
    std::vector<CardFindings> Cards; // in the file's card order, the common format first
    std::unordered_map<const GForm*, std::size_t> IndexOf;
    const GForm* Common = nullptr;
    // The checks across cards are kept per letter and per common dataset,
    // so that a step looks again only at the letters and datasets of the
    // cards it touched, however many cards the file has.
    std::vector<char> LetterOf;                                 // per card, as last looked at; 0: none
    std::unordered_map<char, std::vector<std::size_t>> CardsOf; // per letter, its cards in file order
    std::unordered_map<const GCommandD*, int> CommonUse;        // per common dataset, the cards that read it

    // The cards of letter `letter` after its first repeat it.
    void RepeatsOf(char letter)
    {
        const auto it = CardsOf.find(letter);
        if (it == CardsOf.end())
            return;
        const std::vector<std::size_t>& cards = it->second;
        for (std::size_t k = 0; k < cards.size(); ++k) {
            CardFindings& c = Cards[cards[k]];
            c.Repeat.clear();
            if (k > 0)
                Finder(c.Repeat).Repeat(letter, Cards[cards.front()].Card, c.Card);
        }
    }

    // Letters the file names that no format has, and the common datasets
    // nobody reads.
    void FileWide(const GFormFile& file)
    {
        FileLevel.clear();
        Finder find(FileLevel);
        find.UnknownLetters(file, [this](char letter) {
            const auto it = CardsOf.find(letter);
            return it != CardsOf.end() && !it->second.empty();
        });
        if (Common) {
            CardFindings& c = Cards.front();
            c.Unused.clear();
            find.To(c.Unused);
            find.UnusedDatasets(*c.Card, [this](const GCommandD* d) {
                const auto it = CommonUse.find(d);
                return it != CommonUse.end() && it->second > 0;
            });
        }
    }

    void Use(const CardFindings& c, int by)
    {
        for (const GCommandD* d : c.CommonUsed)
            CommonUse[d] += by;
    }

    // The checks across cards over the whole file.
    void Across(const GFormFile& file)
    {
        LetterOf.assign(Cards.size(), 0);
        CardsOf.clear();
        CommonUse.clear();
        for (std::size_t i = 0; i < Cards.size(); ++i) {
            Cards[i].Repeat.clear();
            Use(Cards[i], 1);
            if (Cards[i].Card == Common)
                continue;
            LetterOf[i] = Cards[i].Card->Letter();
            if (LetterOf[i] != 0)
                CardsOf[LetterOf[i]].push_back(i);
        }
        for (auto& [letter, cards] : CardsOf)
            if (cards.size() > 1)
                RepeatsOf(letter);
        FileWide(file);
    }

    // The card at `i` is about to be looked at again: its datasets no longer count.
    void Forget(std::size_t i) { Use(Cards[i], -1); }

    // After the cards at `touched` were looked at again: their datasets
    // count anew, their letters move, and every letter they had or have is
    // looked at again. Returns the cards of those letters.
    std::vector<std::size_t> AcrossTouched(const GFormFile& file, const std::vector<std::size_t>& touched)
    {
        std::vector<char> letters;
        for (std::size_t i : touched) {
            Use(Cards[i], 1);
            if (Cards[i].Card == Common)
                continue;
            const char before = LetterOf[i], now = Cards[i].Card->Letter();
            letters.push_back(before);
            letters.push_back(now);
            if (before == now)
                continue;
            if (before != 0) {
                std::vector<std::size_t>& old = CardsOf[before];
                old.erase(std::remove(old.begin(), old.end(), i), old.end());
            }
            if (now != 0) {
                std::vector<std::size_t>& cards = CardsOf[now];
                cards.insert(std::lower_bound(cards.begin(), cards.end(), i), i);
            }
            LetterOf[i] = now;
        }
        std::sort(letters.begin(), letters.end());
        letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
        std::vector<std::size_t> looked;
        for (char letter : letters) {
            if (letter == 0)
                continue;
            RepeatsOf(letter);
            const auto it = CardsOf.find(letter);
            if (it != CardsOf.end())
                looked.insert(looked.end(), it->second.begin(), it->second.end());
        }
        FileWide(file);
        return looked;
    }
};

GProblemCache::GProblemCache() : d_(std::make_unique<Data>()) {}
GProblemCache::~GProblemCache() = default;
GProblemCache::GProblemCache(GProblemCache&&) noexcept = default;
GProblemCache& GProblemCache::operator=(GProblemCache&&) noexcept = default;

void GProblemCache::Clear() { d_ = std::make_unique<Data>(); }

void GProblemCache::ForgetRefused() { d_->Refused.clear(); }

void GProblemCache::Scan(const GFormFile& file)
{
    Clear();
    Data& d = *d_;
    Finder(d.Refused).Refused(file);
    d.Common = file.CommonForm.get();
    const std::vector<GForm*> cards = file.Cards();
    d.Cards.resize(cards.size());
    d.IndexOf.reserve(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        d.Cards[i].Card = cards[i];
        d.IndexOf.emplace(cards[i], i);
        ScanCard(file, d.Cards[i]);
    }
    d.Across(file);
}

std::vector<const GForm*> GProblemCache::Rescan(const GFormFile& file, const std::vector<const GForm*>& touched)
{
    Data& d = *d_;
    std::vector<const GForm*> changed;
    const std::vector<GForm*> cards = file.Cards();
    bool all = cards.size() != d.Cards.size();
    for (std::size_t i = 0; !all && i < cards.size(); ++i)
        all = cards[i] != d.Cards[i].Card;
    for (const GForm* t : touched)
        all = all || !t || t == d.Common;
    if (all) {
        // The refused lines stay what they were: only a save forgets them.
        std::vector<GFinding> refused = std::move(d.Refused);
        Scan(file);
        d_->Refused = std::move(refused);
        changed.push_back(nullptr);
        changed.insert(changed.end(), cards.begin(), cards.end());
        return changed;
    }
    std::vector<std::size_t> touchedAt;
    for (const GForm* t : touched)
        touchedAt.push_back(d.IndexOf.at(t));
    std::sort(touchedAt.begin(), touchedAt.end());
    touchedAt.erase(std::unique(touchedAt.begin(), touchedAt.end()), touchedAt.end());
    // A repeated letter's findings name the two flags; a card of the same
    // letters whose findings name the same ones after the step is unchanged.
    auto named = [&](std::size_t i) {
        std::vector<const void*> objects;
        for (const GFinding& f : d.Cards[i].Repeat)
            objects.insert(objects.end(), {f.Objects[0], f.Objects[1], f.LineObject});
        return objects;
    };
    std::unordered_map<std::size_t, std::vector<const void*>> before;
    for (std::size_t i : touchedAt)
        for (char letter : {d.LetterOf[i], d.Cards[i].Card->Letter()}) {
            const auto it = d.CardsOf.find(letter);
            if (letter != 0 && it != d.CardsOf.end())
                for (std::size_t k : it->second)
                    before.emplace(k, named(k));
        }
    const std::vector<const GCommand*> unusedBefore = [&] {
        std::vector<const GCommand*> objects;
        if (d.Common)
            for (const GFinding& f : d.Cards.front().Unused)
                objects.push_back(f.Objects[0]);
        return objects;
    }();
    for (std::size_t i : touchedAt) {
        d.Forget(i);
        ScanCard(file, d.Cards[i]);
        changed.push_back(d.Cards[i].Card);
    }
    for (std::size_t k : d.AcrossTouched(file, touchedAt)) {
        const auto it = before.find(k);
        if (it == before.end() ? !d.Cards[k].Repeat.empty() : it->second != named(k))
            changed.push_back(d.Cards[k].Card);
    }
    // Cards that left a letter whose first card they were, or that repeated it.
    for (const auto& [k, objects] : before)
        if (objects != named(k))
            changed.push_back(d.Cards[k].Card);
    if (d.Common) {
        const std::vector<GFinding>& now = d.Cards.front().Unused;
        bool same = now.size() == unusedBefore.size();
        for (std::size_t i = 0; same && i < now.size(); ++i)
            same = now[i].Objects[0] == unusedBefore[i];
        if (!same)
            changed.push_back(d.Common);
    }
    changed.push_back(nullptr);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return changed;
}

const std::vector<GFinding>& GProblemCache::Refused() const { return d_->Refused; }
const std::vector<GFinding>& GProblemCache::FileLevel() const { return d_->FileLevel; }
std::size_t GProblemCache::CardCount() const { return d_->Cards.size(); }
const GForm* GProblemCache::CardAt(std::size_t i) const { return d_->Cards[i].Card; }

std::vector<const GFinding*> GProblemCache::Of(const GForm* card) const
{
    std::vector<const GFinding*> out;
    auto it = d_->IndexOf.find(card);
    if (it == d_->IndexOf.end())
        return out;
    const CardFindings& c = d_->Cards[it->second];
    for (const auto* list : {&c.Repeat, &c.Own, &c.NoSize, &c.Unused})
        for (const GFinding& f : *list)
            out.push_back(&f);
    return out;
}

std::vector<GProblem> GProblemCache::Problems(const GLineOf& lineOf) const
{
    const Data& d = *d_;
    std::vector<GProblem> out;
    auto add = [&](const std::vector<GFinding>& list) {
        for (const GFinding& f : list)
            out.push_back(Worded(f, lineOf));
    };
    // The order the checks run in over the whole file; sorting by line keeps it among equals.
    add(d.Refused);
    for (const CardFindings& c : d.Cards)
        add(c.Repeat);
    add(d.FileLevel);
    for (const CardFindings& c : d.Cards)
        add(c.Own);
    for (const CardFindings& c : d.Cards)
        add(c.NoSize);
    for (const CardFindings& c : d.Cards)
        add(c.Unused);
    std::stable_sort(out.begin(), out.end(), [](const GProblem& a, const GProblem& b) {
        const bool aKnown = a.Line > 0, bKnown = b.Line > 0;
        if (aKnown != bKnown)
            return aKnown;
        return aKnown && a.Line < b.Line;
    });
    return out;
}

std::vector<GProblem> FindProblems(const GFormFile& file, const GLineOf& lineOf)
{
    GProblemCache cache;
    cache.Scan(file);
    return cache.Problems(lineOf);
}
