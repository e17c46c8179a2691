#include "Formfile.h"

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

void GFormFile::SetListBox(GObjectList* list)
{
    ListBox = list;
    if (CommonForm)
        CommonForm->ListBox = list;
    for (auto& f : Forms)
        f->ListBox = list;
}

void GFormFile::Relink()
{
    if (CommonForm)
        CommonForm->Rebuild();
    for (auto& f : Forms) {
        f->CommonForm = CommonForm.get();
        f->Rebuild();
    }
}

namespace {
// A malformed file-level line is skipped: the slot stays as it was, and an
// empty slot is never created for it (it would be written as an empty line).
template <class T>
void ParseFileLevel(std::unique_ptr<T>& slot, const std::string& line)
{
    if (slot) {
        slot->Parse(line);
        return;
    }
    auto fresh = std::make_unique<T>();
    if (fresh->Parse(line))
        slot = std::move(fresh);
}
} // namespace

bool GFormFile::AddFileLevel(const std::string& line)
{
    switch (line[1]) {
    case 'B': ParseFileLevel(BCommand, line); return true;
    case 'E': ParseFileLevel(ECommand, line); return true;
    case 'X': ParseFileLevel(XCommand, line); return true;
    default: return false;
    }
}

GForm* GFormFile::EnsureCommonForm()
{
    if (!CommonForm) {
        CommonForm = std::make_unique<GForm>();
        CommonForm->ListBox = ListBox;
    }
    return CommonForm.get();
}

GForm* GFormFile::NewLetteredForm(const std::string& flagLine)
{
    auto card = std::make_unique<GForm>();
    card->ListBox = ListBox;
    card->AddLine(flagLine); // a refused flag still opens a format, without a flag
    card->CommonForm = CommonForm.get();
    Forms.push_back(std::move(card));
    return Forms.back().get();
}

void GFormFile::LoadLine(const std::string& line, GForm*& filling)
{
    if (line.size() < 2 || line.size() > MaxLoadLine)
        return;
    if (AddFileLevel(line))
        return;
    switch (line[1]) {
    case 'T':
        filling = NewLetteredForm(line);
        break;
    case '+': case 'C': case 'D': case 'F': case 'G': case 'H': case 'L': case 'M':
        (filling ? filling : EnsureCommonForm())->AddLine(line);
        break;
    default:
        break;
    }
}

void GFormFile::Load(std::istream& in)
{
    GForm* filling = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        LoadLine(line, filling);
    }
    Relink();
}

GForm* GFormFile::AddLine(const std::string& line)
{
    if (line.size() >= 2 && line.size() <= MaxAddLine && !AddFileLevel(line)) {
        switch (line[1]) {
        case 'T':
            CurrentForm = NewLetteredForm(line);
            break;
        case '+': case 'C': case 'D': case 'F': case 'G': case 'H': case 'L': case 'M':
            if (!CurrentForm)
                CurrentForm = EnsureCommonForm();
            CurrentForm->AddLine(line);
            break;
        default:
            break;
        }
    }
    Relink();
    return CurrentForm;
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
