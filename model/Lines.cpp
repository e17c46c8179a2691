#include "Lines.h"

#include "Formfile.h"

#include <algorithm>

namespace {
GLine Row(GForm* card, GCommand* object)
{
    return GLine{card, object, object->Text};
}
} // namespace

void GLineIndex::CardLines(GForm& card, std::vector<GLine>& out)
{
    // The order of GForm::WriteLines: flag, +, H, C, G, L, then the lists.
    if (card.FlagCommand)
        out.push_back(Row(&card, card.FlagCommand.get()));
    else if (!card.RawFlag.empty())
        out.push_back(GLine{&card, nullptr, card.RawFlag});
    if (card.CodeCommand) out.push_back(Row(&card, card.CodeCommand.get()));
    if (card.BlankCommand) out.push_back(Row(&card, card.BlankCommand.get()));
    if (card.FoldCommand) out.push_back(Row(&card, card.FoldCommand.get()));
    if (card.GreyCommand) out.push_back(Row(&card, card.GreyCommand.get()));
    if (card.SizeCommand) out.push_back(Row(&card, card.SizeCommand.get()));
    for (auto& m : card.DetectLines) out.push_back(Row(&card, m.get()));
    for (auto& d : card.Datasets) out.push_back(Row(&card, d.get()));
    for (auto& f : card.Blocks) out.push_back(Row(&card, f.get()));
}

void GLineIndex::Build(const GFormFile& file)
{
    lines_.clear();
    ranges_.clear();
    rangeOf_.clear();
    if (file.BCommand) lines_.push_back(Row(nullptr, file.BCommand.get()));
    if (file.ECommand) lines_.push_back(Row(nullptr, file.ECommand.get()));
    if (file.XCommand) lines_.push_back(Row(nullptr, file.XCommand.get()));
    for (GForm* card : file.Cards()) {
        const int first = Count();
        CardLines(*card, lines_);
        rangeOf_[card] = ranges_.size();
        ranges_.push_back({card, {first, Count() - first}});
    }
    Reindex(0);
}

int GLineIndex::Update(const GFormFile& file, const GForm* card, int* before, int* after)
{
    auto found = rangeOf_.find(card);
    const std::size_t k = found == rangeOf_.end() ? ranges_.size() : found->second;
    if (k == ranges_.size()) {
        // A card the index has not seen: the file's cards changed; start over.
        const int old = Count();
        Build(file);
        if (before) *before = old;
        if (after) *after = Count();
        return 0;
    }
    const int first = ranges_[k].second.first, old = ranges_[k].second.second;
    std::vector<GLine> fresh;
    CardLines(*const_cast<GForm*>(card), fresh);
    const int now = static_cast<int>(fresh.size());
    for (int i = 0; i < old; ++i)
        rowOf_.erase(lines_[static_cast<std::size_t>(first + i)].Object);
    lines_.erase(lines_.begin() + first, lines_.begin() + first + old);
    lines_.insert(lines_.begin() + first, fresh.begin(), fresh.end());
    ranges_[k].second.second = now;
    for (std::size_t j = k + 1; j < ranges_.size(); ++j)
        ranges_[j].second.first += now - old;
    if (now == old) {
        for (int i = 0; i < now; ++i)
            if (const GCommand* o = lines_[static_cast<std::size_t>(first + i)].Object)
                rowOf_[o] = first + i;
    } else {
        Reindex(static_cast<std::size_t>(first));
    }
    if (before) *before = old;
    if (after) *after = now;
    return first;
}

void GLineIndex::Reindex(std::size_t from)
{
    if (from == 0)
        rowOf_.clear();
    for (std::size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].Object)
            rowOf_[lines_[i].Object] = static_cast<int>(i);
}

int GLineIndex::RowOf(const GCommand* object) const
{
    auto it = rowOf_.find(object);
    return it == rowOf_.end() ? -1 : it->second;
}

const std::pair<int, int>* GLineIndex::Range(const GForm* card) const
{
    auto it = rangeOf_.find(card);
    return it == rangeOf_.end() ? nullptr : &ranges_[it->second].second;
}

int GLineIndex::FirstRow(const GForm* card) const
{
    const auto* r = Range(card);
    return r ? r->first : 0;
}

int GLineIndex::RowCount(const GForm* card) const
{
    const auto* r = Range(card);
    return r ? r->second : 0;
}

GForm* GLineIndex::CardAt(int row) const
{
    // Ranges follow each other in row order: the last one starting at or before `row`.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), row,
        [](int r, const auto& range) { return r < range.second.first; });
    while (it != ranges_.begin()) {
        --it;
        if (row < it->second.first + it->second.second)
            return const_cast<GForm*>(it->first);
        if (it->second.second > 0)
            break;
    }
    return nullptr;
}

std::vector<int> GLineIndex::SelectedRows() const
{
    std::vector<int> rows;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].Object && lines_[i].Object->IsSelected())
            rows.push_back(static_cast<int>(i));
    return rows;
}

std::vector<int> GLineIndex::SelectedRows(const GForm* card) const
{
    std::vector<int> rows;
    const int first = FirstRow(card), n = RowCount(card);
    for (int i = first; i < first + n; ++i)
        if (const GCommand* o = lines_[static_cast<std::size_t>(i)].Object; o && o->IsSelected())
            rows.push_back(i);
    return rows;
}
