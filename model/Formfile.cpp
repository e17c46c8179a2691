// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Formfile.h"

#include <algorithm>
#include <iterator>

GFormFile::GFormFile() = default;

GFormFile::~GFormFile()
{
    BCommand.reset();
    ECommand.reset();
    XCommand.reset();
    CommonForm.reset();
    Forms.clear();
}

GForm* GFormFile::First()
{
    if (Forms.empty())
        return nullptr;
    IterIndex = 0;
    return Forms[0].get();
}

GForm* GFormFile::Next()
{
    if (IterIndex + 1 >= static_cast<int>(Forms.size()))
        return nullptr;
    ++IterIndex;
    return Forms[static_cast<std::size_t>(IterIndex)].get();
}

GForm* GFormFile::Find(char letter) const
{
    for (const auto& f : Forms) {
        const char own = f->FlagCommand ? f->FlagCommand->FormatLetter : '\0';
        if (own == letter)
            return f.get();
    }
    return nullptr;
}

std::vector<GForm*> GFormFile::Cards() const
{
    std::vector<GForm*> cards;
    cards.reserve(Forms.size() + 1);
    if (CommonForm)
        cards.push_back(CommonForm.get());
    for (const auto& f : Forms)
        cards.push_back(f.get());
    return cards;
}

void GFormFile::Relink()
{
    // With more than one card, each lettered format's flag is where it starts
    // in the written file; without it, its lines would join the format before.
    const bool several = (CommonForm ? 1u : 0u) + Forms.size() > 1;
    if (CommonForm) {
        CommonForm->FlagLocked = several;
        CommonForm->FlagForbidden = several;
        CommonForm->Rebuild();
    }
    for (auto& f : Forms) {
        f->CommonForm = CommonForm.get();
        f->FlagLocked = several;
        f->FlagForbidden = false;
        f->Rebuild();
    }
}

namespace {
// A later good line replaces a file-level command; a refused one leaves it alone
// (and never creates an empty slot, which would be written as an empty line).
template <class T>
GRefusal TakeFileLevel(std::unique_ptr<T>& slot, const std::string& line, bool kept, int lineNo,
    std::vector<GRefusedLine>* report)
{
    auto fresh = std::make_unique<T>();
    if (!(kept ? gline::ParseKept(*fresh, line) : fresh->Parse(line)))
        return GRefusal::Malformed;
    fresh->SourceLine = lineNo;
    if (slot && report)
        report->push_back(GRefusedLine{slot->SourceLine, slot->Text, GRefusal::Superseded});
    slot = std::move(fresh);
    return GRefusal::None;
}

bool IsCardLevel(char letter)
{
    switch (letter) {
    case '+': case 'C': case 'D': case 'F': case 'G': case 'H': case 'L': case 'M':
        return true;
    default:
        return false;
    }
}

// A line the reader cuts off at its 254th byte, and that reads as a good
// command when taken whole: its columns are right, only its length is not.
// (C, H and D lines end with their slash and quote; + and B have fixed lengths.)
bool RefusedOnlyForLength(const std::string& line)
{
    const std::string whole = line.substr(0, line.find('\0'));
    if (whole.size() <= gline::ReadLimit)
        return false;
    const std::unique_ptr<GCommand> probe = MakeCommand(whole[1]);
    return probe && probe->Parse(whole);
}

// Lines the editor makes are read whole by the reader and hold no line end.
bool MadeLineFits(const std::string& line)
{
    return line.size() >= 2 && line.size() <= gline::ReadLimit
        && line.find_first_of(std::string("\0\r\n", 3)) == std::string::npos;
}
} // namespace

GRefusal GFormFile::TakeFileLevel(const std::string& line, int lineNo, bool kept,
    std::vector<GRefusedLine>* report)
{
    switch (line.size() >= 2 ? line[1] : '\0') {
    case 'B': return ::TakeFileLevel(BCommand, line, kept, lineNo, report);
    case 'E': return ::TakeFileLevel(ECommand, line, kept, lineNo, report);
    case 'X': return ::TakeFileLevel(XCommand, line, kept, lineNo, report);
    default: return GRefusal::NotCommand;
    }
}

GForm* GFormFile::EnsureCommonForm()
{
    if (!CommonForm) {
        CommonForm = std::make_unique<GForm>();
    }
    return CommonForm.get();
}

GForm* GFormFile::NewLetteredForm()
{
    auto card = std::make_unique<GForm>();
    card->CommonForm = CommonForm.get();
    Forms.push_back(std::move(card));
    return Forms.back().get();
}

void GFormFile::LoadLine(const std::string& line, int lineNo, GForm*& filling)
{
    const std::string seen = gline::ReadPart(line);
    const char letter = seen.size() >= 2 ? seen[1] : '\0';
    GRefusal why = GRefusal::NotCommand;
    if (letter == 'B' || letter == 'E' || letter == 'X') {
        why = TakeFileLevel(line, lineNo, true, &Refused);
        if (why != GRefusal::None)
            Refused.push_back(GRefusedLine{lineNo, line, why});
    } else if (letter == 'T') {
        // A flag line always starts a format, even one the card cannot read.
        filling = NewLetteredForm();
        why = filling->Accept(line, lineNo, &Refused);
    } else if (IsCardLevel(letter)) {
        why = (filling ? filling : EnsureCommonForm())->Accept(line, lineNo, &Refused);
    } else {
        Refused.push_back(GRefusedLine{lineNo, line, why});
    }
    if (why == GRefusal::None)
        ++AcceptedLines;
}

void GFormFile::LoadBytes(const std::string& bytes)
{
    Refused.clear();
    AcceptedLines = 0;
    GForm* filling = nullptr;
    int lineNo = 0;
    for (const std::string& line : gline::SplitLines(bytes)) {
        ++lineNo;
        if (!line.empty())
            LoadLine(line, lineNo, filling);
    }
    for (GRefusedLine& r : Refused)
        if (r.Reason == GRefusal::Malformed && RefusedOnlyForLength(r.Bytes))
            r.Reason = GRefusal::TooLong;
    // A replaced command is reported when its successor arrives; list in file order.
    std::stable_sort(Refused.begin(), Refused.end(),
        [](const GRefusedLine& a, const GRefusedLine& b) { return a.LineNo < b.LineNo; });
    Relink();
}

void GFormFile::Load(std::istream& in)
{
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LoadBytes(bytes);
}

GForm* GFormFile::AddLine(const std::string& line)
{
    if (MadeLineFits(line)) {
        const char letter = line[1];
        if (letter == 'B' || letter == 'E' || letter == 'X') {
            TakeFileLevel(line, 0, false, nullptr);
        } else if (letter == 'T') {
            // Only a flag the card can read starts a format: a format without
            // its flag would join the one before it in the written file.
            // Nor while the common format carries a flag: on reopening it is a
            // lettered format, and the new one would lose its datasets.
            GCommandT probe;
            if (probe.Parse(line) && !(CommonForm && CommonForm->FlagCommand)) {
                CurrentForm = NewLetteredForm();
                CurrentForm->AddLine(line);
            }
        } else if (IsCardLevel(letter)) {
            if (!CurrentForm) {
                // A first format without its flag is what the reader takes for
                // the common format: a new common format before it would take
                // its place, and its lines would join that one on reopening.
                const bool flaglessFirst = !CommonForm && !Forms.empty()
                    && !Forms.front()->FlagCommand && Forms.front()->RawFlag.empty();
                CurrentForm = flaglessFirst ? Forms.front().get() : EnsureCommonForm();
            }
            CurrentForm->AddLine(line);
        }
    }
    Relink();
    return CurrentForm;
}

std::vector<GBlockOf> GFormFile::DatasetUsers(const GForm* owner, int number) const
{
    std::vector<GBlockOf> users;
    if (!owner || !owner->FindOwnDataset(number))
        return users;
    for (const GForm* card : Cards()) {
        const bool looksHere = card == owner
            || (owner == CommonForm.get() && !card->FindOwnDataset(number));
        if (!looksHere)
            continue;
        for (const auto& f : card->Blocks)
            if (f->DatasetNo == number)
                users.push_back(GBlockOf{card, f.get()});
    }
    return users;
}

int GFormFile::FreeDatasetNumber(const std::vector<int>& taken) const
{
    std::vector<bool> used(MaxDatasetNumber + 1, false);
    auto mark = [&](int n) {
        if (n >= 1 && n <= MaxDatasetNumber)
            used[static_cast<std::size_t>(n)] = true;
    };
    for (int n : taken)
        mark(n);
    for (const GForm* card : Cards())
        for (const auto& f : card->Blocks)
            mark(f->DatasetNo);
    for (int n = 1; n <= MaxDatasetNumber; ++n)
        if (!used[static_cast<std::size_t>(n)])
            return n;
    return 0;
}

namespace {
// What every block of the file finds as its options: the dataset's bytes, or
// nothing (told apart from an empty dataset).
std::vector<std::pair<bool, std::string>> BlockOptions(const std::vector<GForm*>& cards)
{
    std::vector<std::pair<bool, std::string>> found;
    for (const GForm* card : cards)
        for (const auto& f : card->Blocks) {
            const GCommandD* d = card->FindDataset(f->DatasetNo);
            found.emplace_back(d != nullptr, d ? d->Chars : std::string());
        }
    return found;
}
} // namespace

bool GFormFile::ReplaceDatasets(GForm* card, const std::vector<std::string>& lines)
{
    if (!card)
        return false;
    std::vector<std::string> offered;
    for (const auto& d : card->EffectiveDatasets())
        offered.push_back(d->Text);
    if (lines == offered)
        return false;
    GForm fresh;
    for (const std::string& l : lines) {
        const bool kept = std::find(offered.begin(), offered.end(), l) != offered.end();
        if (kept ? fresh.Accept(l) != GRefusal::None : !fresh.AddLine(l))
            return false;
    }
    // A dataset the card keeps keeps the place it had in the opened file.
    for (auto& d : fresh.Datasets)
        for (const auto& old : card->Datasets)
            if (old->Text == d->Text)
                d->SourceLine = old->SourceLine;
    const std::vector<GForm*> cards = Cards();
    const auto before = BlockOptions(cards);
    std::swap(card->Datasets, fresh.Datasets);
    if (BlockOptions(cards) != before) {
        std::swap(card->Datasets, fresh.Datasets);
        return false;
    }
    Relink();
    return true;
}

void GFormFile::Save(std::ostream& out) const
{
    if (BCommand) BCommand->Write(out);
    if (ECommand) ECommand->Write(out);
    if (XCommand) XCommand->Write(out);
    if (CommonForm) CommonForm->WriteLines(out);
    for (const auto& f : Forms)
        f->WriteLines(out);
}

std::istream& operator>>(std::istream& in, GFormFile& file)
{
    file.Load(in);
    return in;
}

std::ostream& operator<<(std::ostream& out, const GFormFile& file)
{
    file.Save(out);
    return out;
}
