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

// Joins pieces of a text: Chinese needs no blank between words, but a number
// or Latin letter on either side of a join is set apart by one.
std::string Cat(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const std::string& p : parts) {
        if (p.empty())
            continue;
        const unsigned char last = s.empty() ? 0 : static_cast<unsigned char>(s.back());
        const unsigned char next = static_cast<unsigned char>(p.front());
        if (!s.empty() && ((last < 0x80 && std::isalnum(last)) || (next < 0x80 && std::isalnum(next))))
            s += ' ';
        s += p;
    }
    return s;
}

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

class Finder {
public:
    Finder(std::vector<GProblem>& out, const GLineOf& lineOf) : out_(out), lineOf_(lineOf) {}

    // The line an object is named by; 0 when it has none.
    int LineOf(const GCommand* obj) const
    {
        if (!obj)
            return 0;
        return lineOf_ ? lineOf_(*obj) : obj->SourceLine;
    }

    std::string Describe(const GCommand* obj) const { return DescribeAt(obj, LineOf(obj)); }

    // The earliest known line among the objects, or 0.
    int FirstLine(GCommand* a, GCommand* b) const
    {
        int line = 0;
        for (GCommand* o : {a, b})
            if (const int l = LineOf(o); l > 0 && (line == 0 || l < line))
                line = l;
        return line;
    }

    GProblem& Add(GProblemKind kind, GForm* card, GCommand* a, GCommand* b, std::string text,
        GSeverity severity = GSeverity::Problem)
    {
        if (!a)
            std::swap(a, b);
        GProblem p;
        p.Kind = kind;
        p.Severity = severity;
        p.Card = card;
        p.Objects = {{a, b}};
        p.Line = FirstLine(a, b);
        p.Text = std::move(text);
        out_.push_back(std::move(p));
        return out_.back();
    }

    void Refused(const GFormFile& file)
    {
        for (const GRefusedLine& r : file.Refused) {
            GProblem p;
            p.Kind = GProblemKind::RefusedLine;
            p.Line = r.LineNo;
            p.Bytes = r.Bytes;
            p.Reason = r.Reason;
            p.Text = "未采用的行：" + RefusalText(r.Reason);
            out_.push_back(std::move(p));
        }
    }

    void Letters(const GFormFile& file)
    {
        std::map<char, GForm*> seen;
        for (const auto& card : file.Forms) {
            const char letter = card->Letter();
            if (letter == 0)
                continue;
            auto it = seen.find(letter);
            if (it == seen.end()) {
                seen.emplace(letter, card.get());
                continue;
            }
            GForm* first = it->second;
            auto name = [&](GForm* c) {
                return c->FlagCommand ? Describe(c->FlagCommand.get())
                                      : "无法读出标志的格式 " + LetterText(letter);
            };
            GProblem& p = Add(GProblemKind::DuplicateLetter, card.get(), first->FlagCommand.get(),
                card->FlagCommand.get(),
                Cat({"两个格式用同一个字母", LetterText(letter) + "：" + name(first), "与",
                    name(card.get())}));
            // Point at the format that repeats the letter, not the one it repeats.
            if (const int line = LineOf(card->FlagCommand.get()); line > 0)
                p.Line = line;
        }
        if (file.ECommand && !seen.count(file.ECommand->DefaultLetter))
            Add(GProblemKind::UnknownLetter, nullptr, file.ECommand.get(), nullptr,
                Cat({"默认格式", LetterText(file.ECommand->DefaultLetter), "没有对应的格式"}));
        if (file.XCommand && !seen.count(file.XCommand->FromLetter))
            Add(GProblemKind::UnknownLetter, nullptr, file.XCommand.get(), nullptr,
                Cat({"格式输出转换的转换前格式", LetterText(file.XCommand->FromLetter),
                    "没有对应的格式"}));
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
                Cat({Describe(obj), "伸出卡片之外：卡片的 X 为 1–" + Num(length) + "，Y 为 1–"
                    + Num(width)}));
        };
        if (card.FlagCommand)
            check(card.FlagCommand.get());
        for (auto& m : card.DetectLines)
            check(m.get());
        for (auto& f : card.Blocks)
            if (card.FindDataset(f->DatasetNo)) // without one it has no place to check
                check(f.get());
    }

    void Datasets(GForm& card)
    {
        for (auto& f : card.Blocks) {
            if (GCommandD* d = card.FindDataset(f->DatasetNo))
                used_.insert(d);
            else
                Add(GProblemKind::MissingDataset, &card, f.get(), nullptr,
                    Cat({Describe(f.get()), "使用的数据集", TwoDigits(f->DatasetNo), "不存在"}));
        }
    }

    void UnusedDatasets(GForm& card)
    {
        for (auto& d : card.Datasets)
            if (!used_.count(d.get()))
                Add(GProblemKind::UnusedDataset, &card, d.get(), nullptr,
                    Cat({Describe(d.get()), "没有数据块使用"}), GSeverity::Note);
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
                    Cat({"从" + Describe(blocks[i].get()),
                        "起，位数为 0 的数据块之后没有位数为 1 的数据块"}));
            } else if (blocks[j]->DigitCount != 1) {
                Add(GProblemKind::OpenDigitRun, &card, blocks[i].get(), blocks[j].get(),
                    Cat({"从" + Describe(blocks[i].get()), "起，位数为 0 的数据块之后是位数为",
                        Num(blocks[j]->DigitCount), "的" + Describe(blocks[j].get()),
                        "，而不是位数为 1 的数据块"}));
            }
            i = j + 1;
        }
    }

    // Lays every object's cells into one table, cell → owners, in the card's
    // own order (flag, detection lines, blocks), and counts the cells each pair
    // of owners shares. Almost every cell has one owner, so this stays linear
    // in the number of cells.
    void Overlaps(GForm& card)
    {
        if (!card.SizeCommand)
            return; // no grid: nothing is laid out
        std::vector<GCommand*> owners;
        std::unordered_map<std::uint64_t, int> first;
        std::unordered_map<std::uint64_t, std::vector<int>> later;
        std::map<std::pair<int, int>, int> shared;

        auto claim = [&](int owner, int column, int row) {
            const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(column)) << 32)
                | static_cast<std::uint32_t>(row);
            auto it = first.find(key);
            if (it == first.end()) {
                first.emplace(key, owner);
                return;
            }
            auto more = later.find(key);
            const bool again = it->second == owner
                || (more != later.end()
                    && std::find(more->second.begin(), more->second.end(), owner)
                        != more->second.end());
            if (again) {
                ++shared[{owner, owner}];
                return;
            }
            ++shared[{it->second, owner}];
            if (more != later.end())
                for (int o : more->second)
                    ++shared[{o, owner}];
            later[key].push_back(owner);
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

        for (const auto& [pair, cells] : shared) {
            GCommand* a = owners[static_cast<std::size_t>(pair.first)];
            GCommand* b = owners[static_cast<std::size_t>(pair.second)];
            if (a == b)
                Add(GProblemKind::Overlap, &card, a, nullptr,
                    Cat({Describe(a), "自身有", Num(cells), "个单元重叠"}));
            else
                Add(GProblemKind::Overlap, &card, a, b,
                    Cat({Describe(a), "与", Describe(b), "重叠", Num(cells), "个单元"}));
        }
    }

    // Lines drawn here always run from the lower Y to the higher one; a file
    // may name them the other way round. The card shows both alike, but the
    // reader's own handling of such a line is not known, so it is pointed out.
    void ReversedFields(GForm& card)
    {
        for (auto& m : card.DetectLines)
            if (m->Reversed())
                Add(GProblemKind::ReversedFields, &card, m.get(), nullptr,
                    Cat({Describe(m.get()), "的起止 Y 由大到小写出，这种写法少见"}),
                    GSeverity::Note);
    }

    // A flag line the card could not read still starts its format and is
    // written back as read; the reader cannot find the format's flag mark.
    void UnreadFlag(GForm& card)
    {
        if (card.RawFlag.empty() || card.FlagCommand)
            return;
        const char letter = card.Letter();
        GProblem& p = Add(GProblemKind::UnreadFlag, &card, nullptr, nullptr,
            letter ? Cat({"格式标志行无法读出（格式不符）：格式", LetterText(letter),
                         "的标志位置不明；此行按原样写回"})
                   : "格式标志行无法读出（格式不符）：格式字母和标志位置不明；此行按原样写回");
        p.Line = card.RawFlagLine;
        p.Bytes = card.RawFlag;
    }

    // The reader reads a question by its type; a letter it does not know
    // makes every question of the block a fill error.
    void UnknownTypes(GForm& card)
    {
        for (const auto& [first, end] : ReadGroups(card)) {
            GCommandF* f = card.Blocks[first].get();
            if (TypeName(f->QuestionType).empty())
                Add(GProblemKind::UnknownType, &card, f, nullptr,
                    Cat({Describe(f), "的选择题类型", LetterText(f->QuestionType),
                        "未知：每题都读作填涂错误"}));
        }
    }

    // A BCD digit adds up the weights its filled options stand for; a cell
    // whose character is no weight reads as a fill error whenever it is filled.
    void BcdDatasets(GForm& card)
    {
        for (const auto& [first, end] : ReadGroups(card)) {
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
                        Cat({Describe(f), "按" + TypeName(type) + "读，但数据集", TwoDigits(d->Number),
                            "含有 8、4、2、1 以外的字符" + named + "：这些单元涂了总读作填涂错误"}));
            }
        }
    }

    // A multiple choice gives one character for all its options; no output
    // code has a place for an eighth option.
    void WideMultiples(GForm& card)
    {
        for (const auto& [first, end] : ReadGroups(card)) {
            GCommandF* head = card.Blocks[first].get();
            if (head->QuestionType != 'M' && head->QuestionType != 'm')
                continue;
            int options = 0;
            for (std::size_t b = first; b < end; ++b)
                options += OptionCount(card.FindDataset(card.Blocks[b]->DatasetNo));
            if (options <= MostCodedOptions)
                continue;
            const std::string what = end - first > 1
                ? Cat({"从" + Describe(head), "起续接成的一题是" + TypeName(head->QuestionType) + "，共"})
                : Cat({Describe(head), "是" + TypeName(head->QuestionType) + "，每题"});
            Add(GProblemKind::TooManyOptions, &card, head, nullptr,
                Cat({what, Num(options), "项，超过输出代码最多能编的", Num(MostCodedOptions),
                    "项：第", Num(MostCodedOptions + 1), "项起涂了就读作填涂错误"}));
        }
    }

    // A lettered format without a card size of its own takes the common
    // one; without either, its blocks have no cells to lie on.
    void NoCardSize(GForm& card)
    {
        if (card.Blocks.empty() || card.SizeCommand
            || (card.CommonForm && card.CommonForm->SizeCommand))
            return;
        GProblem& p = Add(GProblemKind::NoCardSize, &card, card.FlagCommand.get(),
            card.Blocks.front().get(),
            Cat({"格式", LetterText(card.Letter()),
                "有数据块，却没有卡片尺寸：本格式和公用格式都没有 L 命令"}));
        if (!card.FlagCommand && !card.RawFlag.empty() && card.RawFlagLine > 0)
            p.Line = card.RawFlagLine;
    }

private:
    std::vector<GProblem>& out_;
    const GLineOf& lineOf_;
    std::unordered_set<const GCommandD*> used_;
};

} // namespace

std::vector<GProblem> FindProblems(const GFormFile& file, const GLineOf& lineOf)
{
    std::vector<GProblem> out;
    Finder find(out, lineOf);
    find.Refused(file);
    find.Letters(file);
    const std::vector<GForm*> cards = file.Cards();
    for (GForm* card : cards) {
        find.Overlaps(*card);
        find.OffCard(*card);
        find.Datasets(*card);
        find.DigitRuns(*card);
        find.ReversedFields(*card);
        find.UnreadFlag(*card);
        find.UnknownTypes(*card);
        find.BcdDatasets(*card);
        find.WideMultiples(*card);
    }
    for (const auto& card : file.Forms)
        find.NoCardSize(*card);
    // Only once every card's blocks are counted: lettered cards use the common datasets.
    for (GForm* card : cards)
        find.UnusedDatasets(*card);

    std::stable_sort(out.begin(), out.end(), [](const GProblem& a, const GProblem& b) {
        const bool aKnown = a.Line > 0, bKnown = b.Line > 0;
        if (aKnown != bKnown)
            return aKnown;
        return aKnown && a.Line < b.Line;
    });
    return out;
}
