#include "Form.h"

#include <algorithm>

#include "Commandb.h"
#include "Commande.h"
#include "Commandx.h"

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

namespace {

// The card coordinates the cell map covers: rows 0..Length hold X Length+1
// down to 1, columns 0..Width+2 hold Y Width+1 down to -1 (header, cells,
// double-sheet and sync columns). Empty without a card size.
GRect MapArea(const GForm& card)
{
    if (!card.SizeCommand)
        return GRect{1, 1, 0, 0};
    return GRect{1, -1, card.Length() + 1, card.Width() + 1};
}

// Walks the option cells of a block that lie on the cell map, in layout
// order, and calls claim(column, row, glyph) for each. Whatever counts and
// spacing the line names, the walk stays within the map's cells.
template <class Claim>
void WalkBlock(const GForm& card, const GCommandF& block, const GCommandD& dataset, Claim claim)
{
    const int k = static_cast<int>(dataset.Chars.size());
    block.ForEachCellIn(k, MapArea(card), [&](int, int j, int x, int y) {
        claim(card.ColumnOf(y), card.RowOf(x),
            static_cast<unsigned char>(dataset.Chars[static_cast<std::size_t>(j)]));
    });
}

// The rectangles of a block with `k` options without visiting its cells: a
// cell's place is the first cell plus j option steps and i question steps
// (as GCommandF::ForEachCell lays them out), so the corners bound them all.
void BlockRects(const GForm& card, const GCommandF& block, int k, GRect& cardRect, GRect& gridRect)
{
    cardRect = GRect{block.X, block.Y, block.X, block.Y};
    if (k > 0 && block.DigitCount >= 0) {
        const char d = block.DatumDir;
        const int dx = d == 'R' ? 1 : d == 'L' ? -1 : 0;
        const int dy = d == 'U' ? 1 : d == 'D' ? -1 : 0;
        const bool alongY = d == 'D' || d == 'U', alongX = d == 'L' || d == 'R';
        int gx = 0, gy = 0;
        if (alongY || alongX) {
            const int across = 1 + block.Spacing, along = k + block.Spacing;
            switch (block.GroupDir) {
            case 'D': gy = -(alongY ? along : across); break;
            case 'U': gy = alongY ? along : across; break;
            case 'L': gx = -(alongX ? along : across); break;
            case 'R': gx = alongX ? along : across; break;
            default: break;
            }
        }
        const long n = block.DigitCount == 0 ? 1 : block.DigitCount;
        for (long i : {0L, n - 1})
            for (long j : {0L, static_cast<long>(k) - 1}) {
                const int x = static_cast<int>(block.X + j * dx + i * gx);
                const int y = static_cast<int>(block.Y + j * dy + i * gy);
                cardRect.Left = std::min(cardRect.Left, x);
                cardRect.Right = std::max(cardRect.Right, x);
                cardRect.Top = std::min(cardRect.Top, y);
                cardRect.Bottom = std::max(cardRect.Bottom, y);
            }
    }
    // Y grows as columns shrink, X as rows shrink.
    gridRect = GRect{card.ColumnOf(cardRect.Bottom), card.RowOf(cardRect.Right),
        card.ColumnOf(cardRect.Top), card.RowOf(cardRect.Left)};
}

GRect FlagGridRect(const GForm& card, const GCommandT& flag)
{
    const int c = card.ColumnOf(flag.Y), r = card.RowOf(flag.X);
    return GRect{c, r, c, r};
}

GRect LineGridRect(const GForm& card, const GCommandM& line)
{
    const int r = card.RowOf(line.X);
    return GRect{card.ColumnOf(line.HighY()), r, card.ColumnOf(line.LowY()), r};
}

template <class T>
bool AnySelected(const std::vector<std::unique_ptr<T>>& list)
{
    for (const auto& p : list)
        if (p->IsSelected())
            return true;
    return false;
}

} // namespace

void WalkBlockCells(const GForm& card, const GCommandF& block,
    const std::function<void(int, int, int, int)>& visit)
{
    const GCommandD* ds = card.FindDataset(block.DatasetNo);
    if (!ds || ds->Chars.empty())
        return;
    block.ForEachCellIn(static_cast<int>(ds->Chars.size()), MapArea(card),
        [&](int q, int j, int x, int y) { visit(q, j, card.ColumnOf(y), card.RowOf(x)); });
}

GForm::GForm() = default;
GForm::~GForm() = default;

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
        if (report)
            report->push_back(GRefusedLine{slot->SourceLine, slot->Text, GRefusal::Superseded});
        fresh->Selected = slot->Selected;
        *slot = std::move(*fresh);
    } else {
        slot = std::move(fresh);
    }
    return GRefusal::None;
}
} // namespace

char GForm::Letter() const
{
    if (FlagCommand)
        return FlagCommand->FormatLetter;
    return RawFlag.size() > 3 ? RawFlag[3] : '\0';
}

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
    if (FlagForbidden && line.size() >= 2 && line[1] == 'T')
        return false;
    // The reader ends a dataset at its first slash; a quote would end the line.
    if (line.size() >= 8 && line[1] == 'D'
        && line.substr(6, line.size() - 8).find_first_of("/\"") != std::string::npos)
        return false;
    const GRefusal why = Take(line, 0, nullptr, false);
    return why == GRefusal::None || why == GRefusal::SixLines;
}

namespace {
// Whether two single commands of one letter hold the same values.
bool SameValues(const GCommand& a, const GCommand& b)
{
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
    case 'T': end = 13; break;
    case 'G': end = 16; break;
    default: end = gline::ReadPart(c.Text).size(); break;
    }
    return end < c.Text.size() ? c.Text.substr(end) : std::string();
}
} // namespace

bool GForm::SetSingle(const std::string& line, bool* changed)
{
    if (changed)
        *changed = false;
    const char letter = line.size() >= 2 ? line[1] : '\0';
    GCommand* old = letter == 'T' ? static_cast<GCommand*>(FlagCommand.get())
        : letter == 'G'           ? static_cast<GCommand*>(GreyCommand.get())
        : letter == '+'           ? static_cast<GCommand*>(CodeCommand.get())
                                  : nullptr;
    if ((letter != 'T' && letter != 'G' && letter != '+') || (letter == 'T' && FlagForbidden))
        return false;
    std::unique_ptr<GCommand> probe = MakeCommand(letter);
    if (line.size() > gline::ReadLimit || line.find_first_of(std::string("\0\r\n", 3)) != std::string::npos
        || !probe->Parse(line))
        return false;
    if (old && SameValues(*old, *probe))
        return true;
    const std::string tail = old ? TailOf(*old) : std::string();
    if (tail.empty() ? !AddLine(line) : Take(line + tail, 0, nullptr, true) != GRefusal::None)
        return false;
    if (changed)
        *changed = true;
    return true;
}

GRefusal GForm::Accept(const std::string& line, int lineNo, std::vector<GRefusedLine>* report)
{
    const GRefusal why = Take(line, lineNo, report, true);
    if (why != GRefusal::None && report)
        report->push_back(GRefusedLine{lineNo, line, why});
    return why;
}

GRefusal GForm::Take(const std::string& line, int lineNo, std::vector<GRefusedLine>* report, bool kept)
{
    const std::string seen = kept ? gline::ReadPart(line) : line;
    if (!IsCardLetter(seen) || seen[1] == '*')
        return GRefusal::NotCommand;
    switch (seen[1]) {
    case 'T': {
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
        if (FindOwnDataset(d->Number))
            return GRefusal::DuplicateDataset;
        Datasets.push_back(std::move(d));
        return GRefusal::None;
    }
    case 'F': {
        auto f = Parsed<GCommandF>(line, kept, lineNo);
        if (!f)
            return GRefusal::Malformed;
        f->Ordinal = static_cast<int>(Blocks.size());
        if (!restoring_ && !FindDataset(f->DatasetNo))
            return GRefusal::NoDataset;
        Blocks.push_back(std::move(f));
        return GRefusal::None;
    }
    default:
        return GRefusal::NotCommand;
    }
}

void GForm::PlaceRect(GCommand& object)
{
    switch (object.GetLetter()) {
    case 'T': {
        auto& t = static_cast<GCommandT&>(object);
        t.SetCardRect(t.X, t.Y, t.X, t.Y);
        t.SetGridRect(FlagGridRect(*this, t));
        break;
    }
    case 'M': {
        auto& m = static_cast<GCommandM&>(object);
        m.SetCardRect(m.X, m.LowY(), m.X, m.HighY());
        m.SetGridRect(LineGridRect(*this, m));
        break;
    }
    case 'F': {
        auto& f = static_cast<GCommandF&>(object);
        const GCommandD* ds = FindDataset(f.DatasetNo);
        // A block whose dataset is gone has no cells; its first cell stands
        // for it, so that moves keep that cell on the card.
        GRect cr{f.X, f.Y, f.X, f.Y}, gr;
        if (ds)
            BlockRects(*this, f, static_cast<int>(ds->Chars.size()), cr, gr);
        f.SetCardRect(cr);
        f.SetGridRect(gr);
        break;
    }
    default:
        break;
    }
}

void GForm::PlaceRects()
{
    if (FlagCommand)
        PlaceRect(*FlagCommand);
    for (auto& m : DetectLines)
        PlaceRect(*m);
    for (auto& f : Blocks)
        PlaceRect(*f);
}

bool GForm::Rebuild()
{
    CellsValid = false;
    if (!SizeCommand) {
        RowCount = 0;
        ColCount = 0;
        Cells.clear();
        ClaimedCells.clear();
        CellFlags.clear();
        CellsLength = CellsWidth = -1;
        return false;
    }
    RowCount = std::max(0, Length() + 1);
    ColCount = std::max(0, Width() + 3);
    PlaceRects();
    return true;
}

CardCell GForm::BaseCell(int c, int r) const
{
    const int L = CellsLength, W = CellsWidth;
    CardCell cell{32, false, EmptyCell};
    if (r == 0) {
        if (c == 0) {
            cell.Kind = LabelCell;
        } else if (c <= W) {
            cell.Kind = NumberCell;
            cell.Glyph = W - c + 1;
        } else if (c == W + 1) {
            cell.Kind = LabelCell;
            cell.Glyph = 'D';
        } else {
            cell.Kind = LabelCell;
            cell.Glyph = 'S';
        }
    } else if (c == 0) {
        cell.Kind = NumberCell;
        cell.Glyph = L - r + 1;
    } else if (c == W + 2) {
        cell.Kind = SyncCell;
    } else if (c == W + 1) {
        cell.Kind = DoubleSheetCell;
    }
    return cell;
}

bool GForm::Claim(int c, int r, std::int32_t kind, bool marked, std::int32_t glyph,
    bool setGlyph) const
{
    if (c < 0 || r < 0 || c >= ColCount || r >= RowCount)
        return true; // off the map: the object keeps its rectangles, no cell is written
    const int index = c * RowCount + r;
    unsigned char& flags = CellFlags[static_cast<std::size_t>(index)];
    if (partial_ && !(flags & InArea))
        return true; // outside the cells being laid out again
    if (!(flags & Listed)) {
        flags |= Listed;
        ClaimedCells.push_back(index);
    }
    CardCell& cell = Cells[static_cast<std::size_t>(index)];
    cell.Marked = marked;
    bool free = cell.Kind == EmptyCell;
    cell.Kind = free ? kind : OverlapCell;
    if (setGlyph)
        cell.Glyph = glyph;
    return free;
}

void GForm::LayOutCells() const
{
    const int L = Length(), W = Width();
    if (L != CellsLength || W != CellsWidth
        || Cells.size() != static_cast<std::size_t>(RowCount) * static_cast<std::size_t>(ColCount)) {
        CellsLength = L;
        CellsWidth = W;
        Cells.assign(static_cast<std::size_t>(RowCount) * static_cast<std::size_t>(ColCount),
            CardCell{});
        CellFlags.assign(Cells.size(), 0);
        for (int c = 0; c < ColCount; ++c)
            for (int r = 0; r < RowCount; ++r)
                Cells[static_cast<std::size_t>(c * RowCount + r)] = BaseCell(c, r);
    } else {
        // Same size as last time: only the cells objects took need resetting.
        for (int index : ClaimedCells) {
            Cells[static_cast<std::size_t>(index)] = BaseCell(index / RowCount, index % RowCount);
            CellFlags[static_cast<std::size_t>(index)] = 0;
        }
    }
    ClaimedCells.clear();

    ClaimObjects([](const GRect&) { return true; });
    CellsValid = true;
}

// Every object that `reaches` lets in claims its cells, in the order of a
// full layout: the flag, the detection lines, then the blocks.
template <class Reaches>
void GForm::ClaimObjects(Reaches reaches) const
{
    if (FlagCommand && reaches(FlagCommand->GridRect)) {
        const GCommandT& t = *FlagCommand;
        Claim(ColumnOf(t.Y), RowOf(t.X), FlagCell, t.IsSelected(),
            static_cast<unsigned char>(t.FormatLetter), true);
    }
    for (const auto& m : DetectLines) {
        if (!reaches(m->GridRect))
            continue;
        const int r = RowOf(m->X);
        const bool sel = m->IsSelected();
        const GRect map = MapArea(*this);
        for (int y = std::max(m->LowY(), map.Top); y <= std::min(m->HighY(), map.Bottom); ++y)
            Claim(ColumnOf(y), r, LineCell, sel, 0, false);
    }
    for (const auto& f : Blocks) {
        if (!reaches(f->GridRect))
            continue;
        const GCommandD* ds = FindDataset(f->DatasetNo);
        if (!ds)
            continue;
        const bool sel = f->IsSelected();
        WalkBlock(*this, *f, *ds,
            [&](int c, int r, int glyph) { Claim(c, r, BlockCell, sel, glyph, true); });
    }
}

void GForm::LayOutAreas(const std::vector<GRect>& areas) const
{
    // A cell's state depends only on the objects that claim it and their
    // order: reset the areas, then let every object that reaches into them
    // claim again, in the order of a full layout, with claims elsewhere ignored.
    std::vector<int> reset;
    for (const GRect& a : areas) {
        const int c0 = std::max(0, a.Left), c1 = std::min(ColCount - 1, a.Right);
        const int r0 = std::max(0, a.Top), r1 = std::min(RowCount - 1, a.Bottom);
        for (int c = c0; c <= c1; ++c)
            for (int r = r0; r <= r1; ++r) {
                const int index = c * RowCount + r;
                unsigned char& flags = CellFlags[static_cast<std::size_t>(index)];
                if (flags & InArea)
                    continue;
                flags |= InArea;
                reset.push_back(index);
                Cells[static_cast<std::size_t>(index)] = BaseCell(c, r);
            }
    }
    if (reset.empty())
        return;
    auto reaches = [&](const GRect& g) {
        for (const GRect& a : areas)
            if (g.Left <= a.Right && a.Left <= g.Right && g.Top <= a.Bottom && a.Top <= g.Bottom)
                return true;
        return false;
    };
    partial_ = true;
    ClaimObjects(reaches);
    partial_ = false;
    for (int index : reset)
        CellFlags[static_cast<std::size_t>(index)] &= static_cast<unsigned char>(~InArea);
}

void GForm::LayOutAgain(const std::vector<GRect>& areas)
{
    if (!CellsValid)
        return;
    if (areas.size() > MaxAreas)
        CellsValid = false;
    else
        LayOutAreas(areas);
}

void GForm::EnsureCells() const
{
    if (!CellsValid && SizeCommand)
        LayOutCells();
}

CardCell GForm::CellAt(int column, int row) const
{
    if (!SizeCommand || column < 0 || row < 0 || column >= ColCount || row >= RowCount)
        return CardCell{};
    EnsureCells();
    if (!CellsValid)
        return CardCell{};
    return Cells[static_cast<std::size_t>(column * RowCount + row)];
}

int GForm::CountOf(char letter) const
{
    switch (letter) {
    case 'D': return static_cast<int>(Datasets.size());
    case 'F': return static_cast<int>(Blocks.size());
    case 'M': return static_cast<int>(DetectLines.size());
    case '+': case 'C': case 'G': case 'H': case 'L': case 'T': return 1;
    default: return -1;
    }
}

GCommandD* GForm::FindOwnDataset(int number) const
{
    for (const auto& d : Datasets)
        if (d->Number == number)
            return d.get();
    return nullptr;
}

GCommandD* GForm::FindDataset(int number) const
{
    if (GCommandD* d = FindOwnDataset(number))
        return d;
    return CommonForm && CommonForm != this ? CommonForm->FindOwnDataset(number) : nullptr;
}

GCommandF* GForm::BlockAt(int column, int row) const
{
    for (const auto& f : Blocks)
        if (f->ContainsCell(column, row))
            return f.get();
    return nullptr;
}

const std::vector<std::unique_ptr<GCommandD>>& GForm::EffectiveDatasets() const
{
    return Datasets.empty() && CommonForm ? CommonForm->Datasets : Datasets;
}

int GForm::ListDatasets(std::vector<std::string>* list) const
{
    if (!list)
        return 0;
    const GForm* source = this;
    if (Datasets.empty() && CommonForm)
        source = CommonForm;
    for (const auto& d : source->Datasets)
        list->push_back(d->Chars);
    return static_cast<int>(source->Datasets.size());
}

void GForm::WriteLines(std::ostream& out) const
{
    if (FlagCommand) {
        FlagCommand->Write(out);
    } else if (!RawFlag.empty()) {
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

bool GForm::HasSelection(const std::string& letters) const
{
    auto has = [&](char c) { return letters.find(c) != std::string::npos; };
    if (has('M') && AnySelected(DetectLines))
        return true;
    if (has('F') && AnySelected(Blocks))
        return true;
    if (has('T') && FlagCommand)
        return FlagCommand->IsSelected();
    return false;
}

void GForm::MarkCell(int column, int row, bool marked)
{
    EnsureCells();
    if (!CellsValid || column < 0 || row < 0 || column >= ColCount || row >= RowCount)
        return;
    Cells[static_cast<std::size_t>(column * RowCount + row)].Marked = marked;
}

void GForm::MarkRect(const GRect& r, bool marked)
{
    EnsureCells();
    if (!CellsValid)
        return;
    const int c0 = std::max(0, r.Left), c1 = std::min(ColCount - 1, r.Right);
    const int r0 = std::max(0, r.Top), r1 = std::min(RowCount - 1, r.Bottom);
    for (int c = c0; c <= c1; ++c)
        for (int row = r0; row <= r1; ++row)
            Cells[static_cast<std::size_t>(c * RowCount + row)].Marked = marked;
}

GCommand* GForm::ObjectAt(int column, int row) const
{
    if (FlagCommand && FlagCommand->ContainsCell(column, row))
        return FlagCommand.get();
    for (const auto& m : DetectLines)
        if (m->ContainsCell(column, row))
            return m.get();
    for (const auto& f : Blocks)
        if (f->ContainsCell(column, row))
            return f.get();
    return nullptr;
}

void GForm::SetSelected(GCommand* obj, bool selected, int column, int row)
{
    if (selected)
        obj->Select();
    else
        obj->Unselect();
    // The flag marks the clicked cell; a line or block its whole rectangle.
    if (obj == FlagCommand.get())
        MarkCell(column, row, selected);
    else
        MarkRect(obj->GetGridRect(), selected);
}

void GForm::SelectObject(GCommand* object)
{
    if (!object || object->IsSelected())
        return;
    bool mine = object == FlagCommand.get();
    for (const auto& m : DetectLines)
        mine = mine || m.get() == object;
    for (const auto& f : Blocks)
        mine = mine || f.get() == object;
    if (!mine)
        return;
    object->Select();
    MarkRect(object->GetGridRect(), true);
}

void GForm::SelectAt(int column, int row)
{
    if (!SizeCommand)
        return;
    if (GCommand* obj = ObjectAt(column, row))
        SetSelected(obj, true, column, row);
}

void GForm::ToggleAt(int column, int row)
{
    if (!SizeCommand)
        return;
    if (GCommand* obj = ObjectAt(column, row))
        SetSelected(obj, !obj->IsSelected(), column, row);
}

void GForm::UnselectAll()
{
    if (!SizeCommand)
        return;
    // Only selected objects have marked cells: the others are left alone,
    // so a click costs the same on a crowded card as on a bare one.
    if (FlagCommand && FlagCommand->IsSelected()) {
        FlagCommand->Unselect();
        MarkCell(FlagCommand->GridRect.Left, FlagCommand->GridRect.Top, false);
    }
    for (auto& m : DetectLines)
        if (m->IsSelected()) {
            m->Unselect();
            MarkRect(m->GetGridRect(), false);
        }
    for (auto& f : Blocks)
        if (f->IsSelected()) {
            f->Unselect();
            MarkRect(f->GetGridRect(), false);
        }
}

bool GForm::DeleteSelected()
{
    bool removed = false;
    auto sweep = [&](auto& list) {
        const auto before = list.size();
        list.erase(std::remove_if(list.begin(), list.end(),
                       [](const auto& p) { return p->IsSelected(); }),
            list.end());
        removed = removed || list.size() != before;
    };
    sweep(DetectLines);
    sweep(Blocks);
    // A locked flag stays, selected: it marks where this format starts.
    if (FlagCommand && FlagCommand->IsSelected() && !FlagLocked) {
        FlagCommand.reset();
        removed = true;
    }
    if (removed)
        Rebuild();
    return removed;
}

template <class Fn>
void GForm::ForEachSelected(Fn fn) const
{
    if (FlagCommand && FlagCommand->IsSelected())
        fn(*FlagCommand);
    for (const auto& m : DetectLines)
        if (m->IsSelected())
            fn(*m);
    for (const auto& f : Blocks)
        if (f->IsSelected())
            fn(*f);
}

bool GForm::MoveSelected(int dX, int dY)
{
    if (!SizeCommand)
        return false;
    const GRect bounds = SizeCommand->GetCardRect();
    // Later objects are tested with what earlier ones left of the step.
    ForEachSelected([&](GCommand& obj) {
        const GRect r = obj.GetCardRect();
        if (r.Left + dX < bounds.Left || r.Right + dX > bounds.Right)
            dX = 0;
        if (r.Top + dY < bounds.Top || r.Bottom + dY > bounds.Bottom)
            dY = 0;
    });
    if (dX == 0 && dY == 0)
        return false;
    // A laid-out map changes only where the moved objects were and are now;
    // many objects at once are laid out again whole, on the next look.
    bool partial = CellsValid;
    std::vector<GRect> areas;
    bool moved = false;
    ForEachSelected([&](GCommand& obj) {
        if (partial && areas.size() + 2 > MaxAreas)
            partial = false;
        if (partial)
            areas.push_back(obj.GetGridRect());
        obj.Move(dX, dY);
        PlaceRect(obj);
        if (partial)
            areas.push_back(obj.GetGridRect());
        moved = true;
    });
    if (!moved)
        return false;
    if (partial)
        LayOutAreas(areas);
    else
        CellsValid = false;
    return true;
}

char GForm::CopySelected()
{
    CopyBuffer.reset();
    for (const auto& m : DetectLines)
        if (m->IsSelected()) {
            auto copy = std::make_unique<GCommandM>();
            gline::ParseKept(*copy, m->Text);
            CopyBuffer = std::move(copy);
            return 'M';
        }
    for (const auto& f : Blocks)
        if (f->IsSelected()) {
            auto copy = std::make_unique<GCommandF>();
            gline::ParseKept(*copy, f->Text);
            CopyBuffer = std::move(copy);
            return 'F';
        }
    return 0;
}

char GForm::PasteAtCurrent(int column, int row)
{
    if (!CopyBuffer || !SizeCommand)
        return 0;
    const char letter = CopyBuffer->GetLetter();
    std::unique_ptr<GCommand> temp = MakeCommand(letter);
    if (!temp)
        return 0;
    gline::ParseKept(*temp, CopyBuffer->Text);

    GRect extent;
    if (auto* m = dynamic_cast<GCommandM*>(temp.get())) {
        extent = GRect{m->X, m->LowY(), m->X, m->HighY()};
    } else if (auto* f = dynamic_cast<GCommandF*>(temp.get())) {
        extent = GRect{f->X, f->Y, f->X, f->Y};
        if (const GCommandD* ds = FindDataset(f->DatasetNo)) {
            GRect gr;
            BlockRects(*this, *f, static_cast<int>(ds->Chars.size()), extent, gr);
        }
    }
    // A click on the header row or column lies beyond the card's last X or Y:
    // the copy's far corner comes down to the card's edge instead.
    int x = std::min(Length() - row + 1, Length());
    int y = std::min(Width() - column + 1, Width());
    // Push the copy back onto the card so that its smallest X and Y stay at 1 or more.
    x = std::max(x, extent.Right - extent.Left + 1);
    y = std::max(y, extent.Bottom - extent.Top + 1);
    temp->Move(x - extent.Right, y - extent.Bottom);
    // The copy is a line the editor makes: what the reader sees of the original.
    AddLine(gline::ReadPart(temp->Text));
    Rebuild();
    return letter;
}

void GForm::SelectAllBlocks()
{
    for (auto& f : Blocks)
        f->Select();
}

void GForm::UnselectAllBlocks()
{
    for (auto& f : Blocks)
        f->Unselect();
}

void GForm::NumberBlocks()
{
    int n = 0;
    for (auto& f : Blocks)
        f->Ordinal = n++;
}

void GForm::SortBlocks()
{
    // Stable: blocks clicked twice or never keep their list order among equals.
    std::stable_sort(Blocks.begin(), Blocks.end(),
        [](const auto& a, const auto& b) { return a->Ordinal < b->Ordinal; });
}

namespace {
template <class T>
std::vector<std::pair<std::size_t, std::string>> SelectedOf(const std::vector<std::unique_ptr<T>>& list)
{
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
    if (list.size() == oldSize) {
        for (const auto& s : sel)
            list[s.first]->Select();
        return;
    }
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
    const bool flagSelected = FlagCommand && FlagCommand->IsSelected();
    const auto lineSel = SelectedOf(DetectLines);
    const auto blockSel = SelectedOf(Blocks);
    const std::size_t lineCount = DetectLines.size(), blockCount = Blocks.size();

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
    for (const std::string& line : gline::SplitLines(lines))
        Accept(line);
    restoring_ = false;
    if (flagSelected && FlagCommand)
        FlagCommand->Select();
    Reselect(DetectLines, lineCount, lineSel);
    Reselect(Blocks, blockCount, blockSel);
    Rebuild();
}
