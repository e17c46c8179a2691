#include "History.h"

#include <sstream>

#include "Formfile.h"

GForm* GHistory::CardAt(GFormFile& file, int index)
{
    if (index == 0)
        return file.CommonForm.get();
    if (index > 0 && static_cast<std::size_t>(index) <= file.Forms.size())
        return file.Forms[static_cast<std::size_t>(index - 1)].get();
    return nullptr;
}

const GForm* GHistory::CardAt(const GFormFile& file, int index)
{
    return CardAt(const_cast<GFormFile&>(file), index);
}

int GHistory::IndexOf(const GFormFile& file, const GForm* card)
{
    if (card && card == file.CommonForm.get())
        return 0;
    for (std::size_t i = 0; i < file.Forms.size(); ++i)
        if (file.Forms[i].get() == card)
            return static_cast<int>(i + 1);
    return -1;
}

std::string GHistory::Lines(const GForm& card)
{
    std::ostringstream out;
    card.WriteLines(out);
    return out.str();
}

std::size_t GHistory::SizeOf(const Step& step)
{
    std::size_t n = sizeof(Step);
    for (const Part& p : step.Parts)
        n += sizeof(Part) + p.Before.capacity() + p.After.capacity();
    return n;
}

void GHistory::SetBudget(std::size_t bytes)
{
    budget_ = bytes;
    DropOldest();
}

void GHistory::DropOldest()
{
    // Steps that were undone sit after pos_ and go with the next change anyway;
    // only steps before pos_ are dropped, oldest first, keeping the newest one.
    std::size_t drop = 0;
    std::size_t bytes = stepBytes_;
    while (bytes > budget_ && drop + 1 < pos_) {
        bytes -= SizeOf(steps_[drop]);
        ++drop;
    }
    if (drop == 0)
        return;
    steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(drop));
    stepBytes_ = bytes;
    pos_ -= drop;
    // A saved state among the dropped steps can no longer be reached.
    if (saved_ >= 0)
        saved_ = saved_ < static_cast<long>(drop) ? -1 : saved_ - static_cast<long>(drop);
}

void GHistory::Reset(const GFormFile& file)
{
    steps_.clear();
    stepBytes_ = 0;
    pos_ = 0;
    saved_ = 0;
    current_.assign(file.Forms.size() + 1, std::string());
    for (std::size_t i = 0; i < current_.size(); ++i)
        if (const GForm* card = CardAt(file, static_cast<int>(i)))
            current_[i] = Lines(*card);
}

bool GHistory::Commit(const GFormFile& file, const std::vector<const GForm*>& cards, int tab, long group)
{
    if (current_.size() != file.Forms.size() + 1)
        current_.resize(file.Forms.size() + 1);
    std::vector<int> indices;
    if (cards.empty()) {
        for (std::size_t i = 0; i < current_.size(); ++i)
            indices.push_back(static_cast<int>(i));
    } else {
        for (const GForm* c : cards)
            if (int i = IndexOf(file, c); i >= 0)
                indices.push_back(i);
    }
    Step step;
    step.Tab = tab;
    step.Group = group;
    for (int i : indices) {
        const GForm* card = CardAt(file, i);
        std::string now = card ? Lines(*card) : std::string();
        std::string& was = current_[static_cast<std::size_t>(i)];
        if (now != was) {
            step.Parts.push_back(Part{i, was, now});
            was = std::move(now);
        }
    }
    if (step.Parts.empty())
        return false;
    // A new change drops the steps that were undone; a saved state among them is gone.
    if (pos_ < steps_.size()) {
        for (std::size_t i = pos_; i < steps_.size(); ++i)
            stepBytes_ -= SizeOf(steps_[i]);
        steps_.resize(pos_);
        if (saved_ > static_cast<long>(pos_))
            saved_ = -1;
    }
    if (group != 0 && pos_ > 0 && steps_[pos_ - 1].Group == group && step.Parts.size() == 1
        && steps_[pos_ - 1].Parts.size() == 1 && steps_[pos_ - 1].Parts[0].Card == step.Parts[0].Card
        && saved_ != static_cast<long>(pos_)) {
        Step& last = steps_[pos_ - 1];
        stepBytes_ -= SizeOf(last);
        last.Parts[0].After = std::move(step.Parts[0].After);
        stepBytes_ += SizeOf(last);
        DropOldest();
        return true;
    }
    stepBytes_ += SizeOf(step);
    steps_.push_back(std::move(step));
    pos_ = steps_.size();
    DropOldest();
    return true;
}

void GHistory::Apply(GFormFile& file, const Step& step, bool forward)
{
    bool common = false;
    for (const Part& p : step.Parts) {
        common = common || p.Card == 0;
        GForm* card = CardAt(file, p.Card);
        if (!card)
            continue;
        const std::string& lines = forward ? p.After : p.Before;
        card->Restore(lines);
        if (static_cast<std::size_t>(p.Card) < current_.size())
            current_[static_cast<std::size_t>(p.Card)] = lines;
    }
    // Datasets of the common format reach the lettered cards only through a
    // relink; a lettered card was rebuilt by its restore.
    if (common)
        file.Relink();
}

const GHistory::Step* GHistory::Undo(GFormFile& file)
{
    if (!CanUndo())
        return nullptr;
    --pos_;
    Apply(file, steps_[pos_], false);
    return &steps_[pos_];
}

const GHistory::Step* GHistory::Redo(GFormFile& file)
{
    if (!CanRedo())
        return nullptr;
    Apply(file, steps_[pos_], true);
    ++pos_;
    return &steps_[pos_ - 1];
}

std::size_t GHistory::Bytes() const
{
    std::size_t n = sizeof(*this);
    for (const auto& s : current_)
        n += s.capacity() + sizeof(s);
    return n + stepBytes_;
}
