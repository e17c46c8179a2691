// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The card's commands and datasets: taking lines from the editor and from an
// opened file, finding datasets, writing the card's lines back and putting a
// card back from its lines.
#include "Form.h"

#include "Commandb.h"
#include "Commande.h"
#include "Commandx.h"

// Handles twelve letters. '*' and every other letter give null, so a caller must check the result
// unless it has already limited the letter, as SetSingle does.
std::unique_ptr<GCommand> MakeCommand(char letter)
{
    switch (letter) {
    case 'T': return std::make_unique<GCommandT>();
    case 'G': return std::make_unique<GCommandG>();
    case '+': return std::make_unique<GCommandPlus>();
    case 'C': return std::make_unique<GCommandC>();
    case 'H': return std::make_unique<GCommandH>();
    case 'L': return std::make_unique<GCommandL>();
    case 'M': return std::make_unique<GCommandM>();
    case 'D': return std::make_unique<GCommandD>();
    case 'F': return std::make_unique<GCommandF>();
    case 'B': return std::make_unique<GCommandB>();
    case 'E': return std::make_unique<GCommandE>();
    case 'X': return std::make_unique<GCommandX>();
    default: return nullptr;
    }
}

GForm::GForm() = default;
GForm::~GForm() = default;

// Looks only at column 1, the byte after the opening quote. '*' counts as a card letter here,
// though Take turns it away; B, E and X, which MakeCommand knows, do not count.
bool GForm::IsCardLetter(const std::string& line)
{
    if (line.size() < 2)
        return false;
    const char c = line[1];
    for (const char* p = "TGHCMLDF+*"; *p; ++p)
        if (*p == c)
            return true;
    return false;
}

namespace {
// A fresh command of the slot's class; kept whole when `kept`, else as given.
template <class T>
std::unique_ptr<T> Parsed(const std::string& line, bool kept, int lineNo)
{
    auto fresh = std::make_unique<T>();
    // With kept, ParseKept parses the command and its Text keeps the whole line; without kept, the
    // line is parsed as given.
    const bool ok = kept ? gline::ParseKept(*fresh, line) : fresh->Parse(line);
    if (!ok)
        return nullptr;
    fresh->SourceLine = lineNo;
    return fresh;
}

// A good line replaces the single command in place (it keeps its selection);
// a refused one leaves the earlier command as it was.
template <class T>
GRefusal TakeSingle(std::unique_ptr<T>& slot, const std::string& line, bool kept, int lineNo,
    std::vector<GRefusedLine>* report)
{
    std::unique_ptr<T> fresh = Parsed<T>(line, kept, lineNo);
    if (!fresh)
        return GRefusal::Malformed;
    if (slot) {
        // The report gets the line being replaced, with its own source line number, not the new
        // one.
        if (report)
            report->push_back(GRefusedLine{slot->SourceLine, slot->Text, GRefusal::Superseded});
        // The assignment goes through *slot, so the existing object keeps its address. Selected is
        // copied onto fresh first so that the slot keeps its selection.
        fresh->Selected = slot->Selected;
        *slot = std::move(*fresh);
    } else {
        slot = std::move(fresh);
    }
    return GRefusal::None;
}
} // namespace

// The fallback is byte 3 of the unread flag line, where a flag line holds its letter: a RawFlag
// beginning `"T A` gives 'A'. A RawFlag of three bytes or fewer gives 0.
char GForm::Letter() const
{
    if (FlagCommand)
        return FlagCommand->FormatLetter;
    return RawFlag.size() > 3 ? RawFlag[3] : '\0';
}

// CopyBuffer, CommonForm and the lock flags are not counted, only what WriteLines would write.
bool GForm::IsEmpty() const
{
    return !FlagCommand && RawFlag.empty() && !BlankCommand && !FoldCommand && !GreyCommand
        && !CodeCommand && !SizeCommand && DetectLines.empty() && Datasets.empty()
        && Blocks.empty();
}

bool GForm::AddLine(const std::string& line)
{
    // The reader would not see such a line whole, and a line end inside it
    // would split it in the written file.
    if (line.size() > gline::ReadLimit || line.find_first_of(std::string("\0\r\n", 3)) != std::string::npos)
        return false;
    // On a card that may not take a flag, every T line is refused before it is parsed.
    if (FlagForbidden && line.size() >= 2 && line[1] == 'T')
        return false;
    // The reader ends a dataset at its first slash; a quote would end the line.
    if (line.size() >= 8 && line[1] == 'D'
        && line.substr(6, line.size() - 8).find_first_of("/\"") != std::string::npos)
        return false;
    // By here a D line of n bytes has had columns 6 to n-3 checked. For a 12-byte line that is
    // columns 6 to 9, leaving the closing slash and quote. Take then parses the line as given,
    // with line number 0 and no report.
    const GRefusal why = Take(line, 0, nullptr, false);
    return why == GRefusal::None || why == GRefusal::SixLines;
}

namespace {
// Whether two single commands of one letter hold the same values.
bool SameValues(const GCommand& a, const GCommand& b)
{
    // Only T, G and + are compared; any other letter gives false. b must have a's letter, because
    // it is cast without a check.
    switch (a.GetLetter()) {
    case 'T': {
        const auto& x = static_cast<const GCommandT&>(a);
        const auto& y = static_cast<const GCommandT&>(b);
        return x.FormatLetter == y.FormatLetter && x.X == y.X && x.Y == y.Y;
    }
    case 'G': {
        const auto& x = static_cast<const GCommandG&>(a);
        const auto& y = static_cast<const GCommandG&>(b);
        return x.CheckGrey == y.CheckGrey && x.PointGrey == y.PointGrey
            && x.SingleGrey == y.SingleGrey && x.MultiGrey == y.MultiGrey;
    }
    case '+': {
        const auto& x = static_cast<const GCommandPlus&>(a);
        const auto& y = static_cast<const GCommandPlus&>(b);
        return x.CodeSet == y.CodeSet && x.BlankChar == y.BlankChar && x.ErrorChar == y.ErrorChar;
    }
    default:
        return false;
    }
}

// The bytes of a single command's line after its closing quote. The flag and
// the grey levels have fixed lengths; an output-code line ends where the
// reader stops reading it (its lengths are exact, so only a NUL can follow).
std::string TailOf(const GCommand& c)
{
    std::size_t end = 0;
    switch (c.GetLetter()) {
    // A flag line such as `"T A 012 05/"` is 13 bytes up to its closing quote, so its tail starts
    // at 13.
    case 'T': end = 13; break;
    case 'G': end = 16; break;
    default: end = gline::ReadPart(c.Text).size(); break;
    }
    // A Text no longer than end gives an empty tail.
    return end < c.Text.size() ? c.Text.substr(end) : std::string();
}
} // namespace

bool GForm::SetSingle(const std::string& line, bool* changed)
{
    if (changed)
        *changed = false;
    // A line under two bytes gets letter 0, which the next check refuses.
    const char letter = line.size() >= 2 ? line[1] : '\0';
    GCommand* old = letter == 'T' ? static_cast<GCommand*>(FlagCommand.get())
        : letter == 'G'           ? static_cast<GCommand*>(GreyCommand.get())
        : letter == '+'           ? static_cast<GCommand*>(CodeCommand.get())
                                  : nullptr;
    if ((letter != 'T' && letter != 'G' && letter != '+') || (letter == 'T' && FlagForbidden))
        return false;
    // probe is only parsed and compared; it never joins the card.
    std::unique_ptr<GCommand> probe = MakeCommand(letter);
    if (line.size() > gline::ReadLimit || line.find_first_of(std::string("\0\r\n", 3)) != std::string::npos
        || !probe->Parse(line))
        return false;
    // With equal values the call succeeds but changed stays false, and the old line, short form
    // and remark included, is not touched.
    if (old && SameValues(*old, *probe))
        return true;
    const std::string tail = old ? TailOf(*old) : std::string();
    // Without a tail the line goes through AddLine's checks. With one, the joined line is taken as
    // kept: an old `"T A 012 05/" note` and a new `"T A 020 05/"` become `"T A 020 05/" note`.
    if (tail.empty() ? !AddLine(line) : Take(line + tail, 0, nullptr, true) != GRefusal::None)
        return false;
    if (changed)
        *changed = true;
    return true;
}

GRefusal GForm::Accept(const std::string& line, int lineNo, std::vector<GRefusedLine>* report)
{
    // Superseded entries are pushed inside Take; here every other reason, NotCommand included, is
    // reported with lineNo.
    const GRefusal why = Take(line, lineNo, report, true);
    if (why != GRefusal::None && report)
        report->push_back(GRefusedLine{lineNo, line, why});
    return why;
}

GRefusal GForm::Take(const std::string& line, int lineNo, std::vector<GRefusedLine>* report, bool kept)
{
    // Kept lines are judged by ReadPart, the bytes the reader sees; editor lines are judged whole.
    const std::string seen = kept ? gline::ReadPart(line) : line;
    // This turns away lines under two bytes and '*' lines, which IsCardLetter lets through.
    if (!IsCardLetter(seen) || seen[1] == '*')
        return GRefusal::NotCommand;
    switch (seen[1]) {
    case 'T': {
        // A good flag clears any unread flag line. A bad flag line from a file, on a card that has
        // neither, is kept raw and counted as taken. A second bad flag line, or a bad one from the
        // editor, is refused.
        const GRefusal why = TakeSingle(FlagCommand, line, kept, lineNo, report);
        if (why == GRefusal::None) {
            RawFlag.clear();
        } else if (kept && !FlagCommand && RawFlag.empty()) {
            // The format still starts here; its flag line goes back as it came.
            RawFlag = line;
            RawFlagLine = lineNo;
            return GRefusal::None;
        }
        return why;
    }
    case 'H': return TakeSingle(BlankCommand, line, kept, lineNo, report);
    case 'C': return TakeSingle(FoldCommand, line, kept, lineNo, report);
    case 'G': return TakeSingle(GreyCommand, line, kept, lineNo, report);
    case '+': return TakeSingle(CodeCommand, line, kept, lineNo, report);
    case 'L': return TakeSingle(SizeCommand, line, kept, lineNo, report);
    case 'M': {
        // The line is parsed before the count check, so a seventh good line gives SixLines and a
        // seventh bad one gives Malformed.
        auto m = Parsed<GCommandM>(line, kept, lineNo);
        if (!m)
            return GRefusal::Malformed;
        if (static_cast<int>(DetectLines.size()) >= MaxDetectLines)
            return GRefusal::SixLines; // the reader knows six detection lines at most
        DetectLines.push_back(std::move(m));
        return GRefusal::None;
    }
    case 'D': {
        auto d = Parsed<GCommandD>(line, kept, lineNo);
        if (!d)
            return GRefusal::Malformed;
        // Only the card's own datasets are checked, so it may reuse a number that the common
        // format holds.
        if (FindOwnDataset(d->Number))
            return GRefusal::DuplicateDataset;
        Datasets.push_back(std::move(d));
        return GRefusal::None;
    }
    case 'F': {
        auto f = Parsed<GCommandF>(line, kept, lineNo);
        if (!f)
            return GRefusal::Malformed;
        // Ordinal is set before the dataset check. A refused block is not pushed, so the next
        // block gets the same ordinal.
        f->Ordinal = static_cast<int>(Blocks.size());
        // FindDataset also looks in CommonForm, so a block may name a dataset of the common
        // format.
        if (!restoring_ && !FindDataset(f->DatasetNo))
            return GRefusal::NoDataset;
        Blocks.push_back(std::move(f));
        return GRefusal::None;
    }
    default:
        return GRefusal::NotCommand;
    }
}

int GForm::CountOf(char letter) const
{
    switch (letter) {
    case 'D': return static_cast<int>(Datasets.size());
    case 'F': return static_cast<int>(Blocks.size());
    case 'M': return static_cast<int>(DetectLines.size());
    // Single commands count 1 whether or not the card holds one. -1 marks a letter that the card
    // has no slot for.
    case '+': case 'C': case 'G': case 'H': case 'L': case 'T': return 1;
    default: return -1;
    }
}

GCommandD* GForm::FindOwnDataset(int number) const
{
    // Returns the first match; Take's duplicate check keeps numbers unique within the list.
    for (const auto& d : Datasets)
        if (d->Number == number)
            return d.get();
    return nullptr;
}

GCommandD* GForm::FindDataset(int number) const
{
    if (GCommandD* d = FindOwnDataset(number))
        return d;
    // The CommonForm != this test keeps a common format that points at itself from searching its
    // own list twice.
    return CommonForm && CommonForm != this ? CommonForm->FindOwnDataset(number) : nullptr;
}

const std::vector<std::unique_ptr<GCommandD>>& GForm::EffectiveDatasets() const
{
    // A card with any dataset of its own never sees the common format's, even for numbers it
    // lacks, whereas FindDataset falls through number by number.
    return Datasets.empty() && CommonForm ? CommonForm->Datasets : Datasets;
}

int GForm::ListDatasets(std::vector<std::string>* list) const
{
    // Appends to list without clearing it and returns the count from the chosen source, not the
    // list's size; a null list gives 0.
    if (!list)
        return 0;
    const GForm* source = this;
    if (Datasets.empty() && CommonForm)
        source = CommonForm;
    for (const auto& d : source->Datasets)
        list->push_back(d->Chars);
    return static_cast<int>(source->Datasets.size());
}

// The lines are written in this fixed order whatever order they were read in; the lists keep their
// own order.
void GForm::WriteLines(std::ostream& out) const
{
    if (FlagCommand) {
        FlagCommand->Write(out);
    } else if (!RawFlag.empty()) {
        // RawFlag holds the line without its end, so CR LF is added here.
        out.write(RawFlag.data(), static_cast<std::streamsize>(RawFlag.size()));
        out.write("\r\n", 2);
    }
    if (CodeCommand) CodeCommand->Write(out);
    if (BlankCommand) BlankCommand->Write(out);
    if (FoldCommand) FoldCommand->Write(out);
    if (GreyCommand) GreyCommand->Write(out);
    if (SizeCommand) SizeCommand->Write(out);
    for (const auto& m : DetectLines) m->Write(out);
    for (const auto& d : Datasets) d->Write(out);
    for (const auto& f : Blocks) f->Write(out);
}

namespace {
template <class T>
std::vector<std::pair<std::size_t, std::string>> SelectedOf(const std::vector<std::unique_ptr<T>>& list)
{
    // Each selected item's index and Text are kept, the two keys Reselect matches by.
    std::vector<std::pair<std::size_t, std::string>> sel;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->IsSelected())
            sel.emplace_back(i, list[i]->Text);
    return sel;
}

template <class T>
void Reselect(std::vector<std::unique_ptr<T>>& list, std::size_t oldSize,
    const std::vector<std::pair<std::size_t, std::string>>& sel)
{
    // With an unchanged length the indices are reused, so a selected third block stays the third.
    if (list.size() == oldSize) {
        for (const auto& s : sel)
            list[s.first]->Select();
        return;
    }
    // Otherwise each saved text selects the first unselected item with the same text, so two equal
    // selected lines select two items.
    for (const auto& s : sel)
        for (auto& item : list)
            if (!item->IsSelected() && item->Text == s.second) {
                item->Select();
                break;
            }
}
} // namespace

void GForm::Restore(const std::string& lines)
{
    // The selection lives in the commands, so it is saved before they are dropped.
    const bool flagSelected = FlagCommand && FlagCommand->IsSelected();
    const auto lineSel = SelectedOf(DetectLines);
    const auto blockSel = SelectedOf(Blocks);
    const std::size_t lineCount = DetectLines.size(), blockCount = Blocks.size();

    // CommonForm, CopyBuffer and the lock flags are not reset.
    FlagCommand.reset();
    RawFlag.clear();
    BlankCommand.reset();
    FoldCommand.reset();
    GreyCommand.reset();
    CodeCommand.reset();
    SizeCommand.reset();
    DetectLines.clear();
    Datasets.clear();
    Blocks.clear();
    restoring_ = true;
    // No report is given, so lines that Accept refuses are dropped without notice.
    for (const std::string& line : gline::SplitLines(lines))
        Accept(line);
    restoring_ = false;
    // The flag is reselected only if one was selected before and the new lines hold one; datasets
    // keep no selection.
    if (flagSelected && FlagCommand)
        FlagCommand->Select();
    Reselect(DetectLines, lineCount, lineSel);
    Reselect(Blocks, blockCount, blockSel);
    Rebuild();
}
