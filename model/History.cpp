// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "History.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "Formfile.h"
#include "Lines.h"

using Row = GHistory::Row;
using Rows = std::vector<GHistory::Row>;
using Hunk = GHistory::Hunk;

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

namespace {

int Count(const std::vector<std::string>& v) { return static_cast<int>(v.size()); }

// The card's lines in written order, looked at in place.
void RowsOf(const GForm* card, std::vector<GCardRow>& out)
{
    out.clear();
    if (!card)
        return;
    if (card->FlagCommand)
        out.push_back(GCardRow{card->FlagCommand.get(), &card->FlagCommand->Text});
    else if (!card->RawFlag.empty())
        out.push_back(GCardRow{nullptr, &card->RawFlag});
    for (GCommand* c : {static_cast<GCommand*>(card->CodeCommand.get()),
             static_cast<GCommand*>(card->BlankCommand.get()),
             static_cast<GCommand*>(card->FoldCommand.get()),
             static_cast<GCommand*>(card->GreyCommand.get()),
             static_cast<GCommand*>(card->SizeCommand.get())})
        if (c)
            out.push_back(GCardRow{c, &c->Text});
    for (const auto& m : card->DetectLines)
        out.push_back(GCardRow{m.get(), &m->Text});
    for (const auto& d : card->Datasets)
        out.push_back(GCardRow{d.get(), &d->Text});
    for (const auto& f : card->Blocks)
        out.push_back(GCardRow{f.get(), &f->Text});
}

Rows Copy(const std::vector<GCardRow>& rows, int from, int to)
{
    Rows out;
    out.reserve(static_cast<std::size_t>(std::max(0, to - from)));
    for (int i = from; i < to; ++i)
        out.push_back(Row{rows[static_cast<std::size_t>(i)].Object, *rows[static_cast<std::size_t>(i)].Text});
    return out;
}

bool Same(const Row& was, const GCardRow& now)
{
    return was.Object == now.Object && was.Text == *now.Text;
}

bool Unchanged(const Rows& was, const std::vector<GCardRow>& now)
{
    if (was.size() != now.size())
        return false;
    for (std::size_t i = 0; i < was.size(); ++i)
        if (!Same(was[i], now[i]))
            return false;
    return true;
}

// The command letter the reader sees in a line; 0 for none.
char LetterOf(const std::string& line)
{
    if (line.size() < 2 || line[0] == '\0' || line[1] == '\0')
        return '\0';
    return line[1];
}

bool HasLetter(const Hunk& h, char letter)
{
    for (const auto* side : {&h.Before, &h.After})
        for (const std::string& l : *side)
            if (LetterOf(l) == letter)
                return true;
    return false;
}

// Where the rows that differ between the card at the last commit (`was`)
// and now lie, as hunks. Lines that stayed the same object with the same
// text split the hunks: a move of two blocks far apart is two one-line hunks,
// a deletion one hunk of the deleted lines alone. `from`..`wasTo`/`nowTo` is
// the part that is not a common beginning or end.
std::vector<Hunk> Diff(const Rows& was, const std::vector<GCardRow>& now, int from, int wasTo, int nowTo)
{
    std::vector<Hunk> hunks;
    // Objects of the changed rows now, to tell a line that went from one that
    // is still there further down.
    std::unordered_map<const GCommand*, int> at;
    bool aligned = wasTo == nowTo;
    for (int j = from; aligned && j < nowTo; ++j)
        aligned = was[static_cast<std::size_t>(j)].Object == now[static_cast<std::size_t>(j)].Object;
    if (!aligned)
        for (int j = from; j < nowTo; ++j)
            if (const GCommand* o = now[static_cast<std::size_t>(j)].Object)
                at.emplace(o, j);
    bool open = false;
    auto hunk = [&](int i, int j) -> Hunk& {
        if (!open) {
            hunks.push_back(Hunk{i, j, {}, {}});
            open = true;
        }
        return hunks.back();
    };
    int i = from, j = from;
    while (i < wasTo || j < nowTo) {
        const Row* w = i < wasTo ? &was[static_cast<std::size_t>(i)] : nullptr;
        const GCardRow* n = j < nowTo ? &now[static_cast<std::size_t>(j)] : nullptr;
        if (w && n && w->Object == n->Object) {
            if (w->Text == *n->Text) {
                open = false;
            } else {
                Hunk& h = hunk(i, j);
                h.Before.push_back(w->Text);
                h.After.push_back(*n->Text);
            }
            ++i;
            ++j;
            continue;
        }
        bool gone = w != nullptr;
        if (w && n && w->Object) {
            auto f = at.find(w->Object);
            gone = f == at.end() || f->second < j;
        }
        if (gone) {
            hunk(i, j).Before.push_back(w->Text);
            ++i;
        } else {
            hunk(i, j).After.push_back(*n->Text);
            ++j;
        }
    }
    return hunks;
}

// One step made of two: `a` took the card from its first state to `mid`,
// `b` from `mid` to now. Each run of `mid` that either touched becomes one
// hunk from the first state to now.
std::vector<Hunk> Compose(const std::vector<Hunk>& a, const std::vector<Hunk>& b, const Rows& mid)
{
    struct Span {
        int From, To;
    };
    std::vector<Span> spans;
    for (const Hunk& h : a)
        spans.push_back(Span{h.NewRow, h.NewRow + Count(h.After)});
    for (const Hunk& h : b)
        spans.push_back(Span{h.OldRow, h.OldRow + Count(h.Before)});
    std::sort(spans.begin(), spans.end(),
        [](const Span& x, const Span& y) { return x.From < y.From || (x.From == y.From && x.To < y.To); });
    std::vector<Span> merged;
    for (const Span& s : spans) {
        if (!merged.empty() && s.From <= merged.back().To)
            merged.back().To = std::max(merged.back().To, s.To);
        else
            merged.push_back(s);
    }
    auto text = [&mid](int row) -> const std::string& { return mid[static_cast<std::size_t>(row)].Text; };
    // The lines of a span with the hunks inside it put in: a's undone, or b's done.
    auto build = [&](const Span& s, const std::vector<Hunk>& hunks, std::size_t& k, bool undo,
                     std::vector<std::string>& out) {
        int pos = s.From, delta = 0;
        while (k < hunks.size() && (undo ? hunks[k].NewRow : hunks[k].OldRow) <= s.To) {
            const Hunk& h = hunks[k++];
            const int at = undo ? h.NewRow : h.OldRow;
            const auto& put = undo ? h.Before : h.After;
            const auto& taken = undo ? h.After : h.Before;
            for (; pos < at; ++pos)
                out.push_back(text(pos));
            out.insert(out.end(), put.begin(), put.end());
            pos = at + Count(taken);
            delta += Count(put) - Count(taken);
        }
        for (; pos < s.To; ++pos)
            out.push_back(text(pos));
        return delta;
    };
    std::vector<Hunk> out;
    std::size_t ka = 0, kb = 0;
    int shiftA = 0, shiftB = 0; // rows the earlier spans added to the first state, and to now
    for (const Span& s : merged) {
        Hunk h;
        const int da = build(s, a, ka, true, h.Before);
        const int db = build(s, b, kb, false, h.After);
        h.OldRow = s.From + shiftA;
        h.NewRow = s.From + shiftB;
        shiftA += da;
        shiftB += db;
        // Lines both states share at the ends need no undoing.
        std::size_t head = 0;
        while (head < h.Before.size() && head < h.After.size() && h.Before[head] == h.After[head])
            ++head;
        std::size_t tail = 0;
        while (tail < h.Before.size() - head && tail < h.After.size() - head
            && h.Before[h.Before.size() - 1 - tail] == h.After[h.After.size() - 1 - tail])
            ++tail;
        if (head + tail == h.Before.size() && head + tail == h.After.size())
            continue;
        h.Before.erase(h.Before.end() - static_cast<std::ptrdiff_t>(tail), h.Before.end());
        h.After.erase(h.After.end() - static_cast<std::ptrdiff_t>(tail), h.After.end());
        h.Before.erase(h.Before.begin(), h.Before.begin() + static_cast<std::ptrdiff_t>(head));
        h.After.erase(h.After.begin(), h.After.begin() + static_cast<std::ptrdiff_t>(head));
        h.OldRow += static_cast<int>(head);
        h.NewRow += static_cast<int>(head);
        out.push_back(std::move(h));
    }
    return out;
}

// The rows that doing (or undoing) the hunks changes on a card.
GHistory::Change Changed(int card, const std::vector<Hunk>& hunks, bool forward)
{
    GHistory::Change c;
    c.Card = card;
    if (hunks.empty())
        return c;
    const Hunk& first = hunks.front();
    const Hunk& last = hunks.back();
    c.FirstRow = forward ? first.OldRow : first.NewRow;
    const int endWas = forward ? last.OldRow + Count(last.Before) : last.NewRow + Count(last.After);
    const int endNow = forward ? last.NewRow + Count(last.After) : last.OldRow + Count(last.Before);
    c.RowsBefore = endWas - c.FirstRow;
    c.RowsAfter = endNow - c.FirstRow;
    for (const Hunk& h : hunks)
        c.Flag = c.Flag || HasLetter(h, 'T');
    return c;
}

template <class T>
void AssignAs(GCommand& to, const GCommand& from)
{
    static_cast<T&>(to) = static_cast<const T&>(from);
}

// Reads `from`'s line into `to`, an object of the same letter, which keeps
// its place in the card's lists, its selection and where it was read from.
void Reread(GCommand& to, const GCommand& from)
{
    const bool selected = to.Selected;
    const int source = to.SourceLine;
    switch (to.GetLetter()) {
    case 'T': AssignAs<GCommandT>(to, from); break;
    case '+': AssignAs<GCommandPlus>(to, from); break;
    case 'H': AssignAs<GCommandH>(to, from); break;
    case 'C': AssignAs<GCommandC>(to, from); break;
    case 'G': AssignAs<GCommandG>(to, from); break;
    case 'L': AssignAs<GCommandL>(to, from); break;
    case 'M': AssignAs<GCommandM>(to, from); break;
    case 'D': AssignAs<GCommandD>(to, from); break;
    case 'F': AssignAs<GCommandF>(to, from); break;
    default: break;
    }
    to.Selected = selected;
    to.SourceLine = source;
}

template <class T>
std::unique_ptr<T> Own(std::unique_ptr<GCommand>& c)
{
    return std::unique_ptr<T>(static_cast<T*>(c.release()));
}

bool HasCells(char letter) { return letter == 'T' || letter == 'M' || letter == 'F'; }

// What putting lines back did to a card.
struct Work {
    std::vector<GCommand*> placed; // objects new or read again
    std::vector<GRect> areas;      // grid cells they left
    bool whole = false;            // the card's size or datasets changed
    bool datasets = false;
};

// Replaces the card's rows from `at`, `count` of them, by `lines`. False when
// a line does not read (then nothing was changed).
bool Replace(GForm& card, int at, int count, const std::vector<std::string>& lines, Work& work)
{
    const int n = Count(lines);
    std::vector<std::unique_ptr<GCommand>> fresh(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const std::string& line = lines[static_cast<std::size_t>(k)];
        const char letter = LetterOf(line);
        if (!GForm::IsCardLetter(line) || letter == '*')
            return false;
        std::unique_ptr<GCommand> cmd = MakeCommand(letter);
        if (cmd && gline::ParseKept(*cmd, line))
            fresh[static_cast<std::size_t>(k)] = std::move(cmd);
        else if (letter != 'T') // a flag line the card could not read is kept as it is
            return false;
    }
    auto note = [&work](char letter) {
        work.whole = work.whole || letter == 'L' || letter == 'D';
        work.datasets = work.datasets || letter == 'D';
    };
    // The same objects with other lines (a move, a re-ordering): each is read
    // again in place.
    bool inPlace = count == n;
    std::vector<GCommand*> objects;
    for (int k = 0; inPlace && k < n; ++k) {
        GCommand* o = CardRowAt(card, at + k).Object;
        const GCommand* f = fresh[static_cast<std::size_t>(k)].get();
        inPlace = o && f && o->GetLetter() == f->GetLetter();
        objects.push_back(o);
    }
    if (inPlace) {
        for (int k = 0; k < n; ++k) {
            GCommand& o = *objects[static_cast<std::size_t>(k)];
            note(o.GetLetter());
            if (HasCells(o.GetLetter()))
                work.areas.push_back(o.GridRect);
            Reread(o, *fresh[static_cast<std::size_t>(k)]);
            work.placed.push_back(&o);
        }
        return true;
    }

    // Where each part of the card starts, before anything goes.
    const int flagRows = card.FlagCommand || !card.RawFlag.empty() ? 1 : 0;
    const int singles = (card.CodeCommand ? 1 : 0) + (card.BlankCommand ? 1 : 0)
        + (card.FoldCommand ? 1 : 0) + (card.GreyCommand ? 1 : 0) + (card.SizeCommand ? 1 : 0);
    const int mFrom = flagRows + singles;
    const int dFrom = mFrom + static_cast<int>(card.DetectLines.size());
    const int fFrom = dFrom + static_cast<int>(card.Datasets.size());
    auto before = [at](int from, std::size_t size) {
        return static_cast<std::size_t>(std::clamp(at - from, 0, static_cast<int>(size)));
    };
    std::size_t mAt = before(mFrom, card.DetectLines.size());
    std::size_t dAt = before(dFrom, card.Datasets.size());
    std::size_t fAt = before(fFrom, card.Blocks.size());

    // The rows that go, last first so that list places stay right.
    for (int row = at + count - 1; row >= at; --row) {
        GCommand* o = CardRowAt(card, row).Object;
        const char letter = o ? o->GetLetter() : 'T';
        note(letter);
        if (o && HasCells(letter))
            work.areas.push_back(o->GridRect);
        switch (letter) {
        case 'T': card.FlagCommand.reset(); card.RawFlag.clear(); break;
        case '+': card.CodeCommand.reset(); break;
        case 'H': card.BlankCommand.reset(); break;
        case 'C': card.FoldCommand.reset(); break;
        case 'G': card.GreyCommand.reset(); break;
        case 'L': card.SizeCommand.reset(); break;
        case 'M': card.DetectLines.erase(card.DetectLines.begin() + (row - mFrom)); break;
        case 'D': card.Datasets.erase(card.Datasets.begin() + (row - dFrom)); break;
        case 'F': card.Blocks.erase(card.Blocks.begin() + (row - fFrom)); break;
        default: break;
        }
    }
    // The lines that come, each to its part of the card, after what stays before `at`.
    for (int k = 0; k < n; ++k) {
        std::unique_ptr<GCommand> cmd = std::move(fresh[static_cast<std::size_t>(k)]);
        const char letter = LetterOf(lines[static_cast<std::size_t>(k)]);
        note(letter);
        if (cmd)
            work.placed.push_back(cmd.get());
        switch (letter) {
        case 'T':
            if (cmd) {
                card.FlagCommand = Own<GCommandT>(cmd);
                card.RawFlag.clear();
            } else {
                card.FlagCommand.reset();
                card.RawFlag = lines[static_cast<std::size_t>(k)];
            }
            break;
        case '+': card.CodeCommand = Own<GCommandPlus>(cmd); break;
        case 'H': card.BlankCommand = Own<GCommandH>(cmd); break;
        case 'C': card.FoldCommand = Own<GCommandC>(cmd); break;
        case 'G': card.GreyCommand = Own<GCommandG>(cmd); break;
        case 'L': card.SizeCommand = Own<GCommandL>(cmd); break;
        case 'M':
            card.DetectLines.insert(card.DetectLines.begin() + static_cast<std::ptrdiff_t>(mAt++),
                Own<GCommandM>(cmd));
            break;
        case 'D':
            card.Datasets.insert(card.Datasets.begin() + static_cast<std::ptrdiff_t>(dAt++),
                Own<GCommandD>(cmd));
            break;
        case 'F':
            card.Blocks.insert(card.Blocks.begin() + static_cast<std::ptrdiff_t>(fAt++),
                Own<GCommandF>(cmd));
            break;
        default: break;
        }
    }
    return true;
}

std::string Joined(const Rows& rows)
{
    std::string s;
    for (const Row& r : rows) {
        s += r.Text;
        s += "\r\n";
    }
    return s;
}

// The lines of `rows` with the hunks applied, as text (for a card put back whole).
Rows Applied(const Rows& rows, const std::vector<Hunk>& hunks, bool forward)
{
    Rows out;
    int pos = 0;
    for (const Hunk& h : hunks) {
        const int at = forward ? h.OldRow : h.NewRow;
        for (; pos < at && pos < static_cast<int>(rows.size()); ++pos)
            out.push_back(rows[static_cast<std::size_t>(pos)]);
        for (const std::string& l : forward ? h.After : h.Before)
            out.push_back(Row{nullptr, l});
        pos = at + Count(forward ? h.Before : h.After);
    }
    for (; pos < static_cast<int>(rows.size()); ++pos)
        out.push_back(rows[static_cast<std::size_t>(pos)]);
    return out;
}

} // namespace

std::size_t GHistory::SizeOf(const Step& step)
{
    std::size_t n = sizeof(Step);
    for (const Part& p : step.Parts) {
        n += sizeof(Part);
        for (const Hunk& h : p.Hunks) {
            n += sizeof(Hunk);
            for (const auto* side : {&h.Before, &h.After})
                for (const std::string& l : *side)
                    n += sizeof(std::string) + l.capacity();
        }
    }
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
    rows_.assign(file.Forms.size() + 1, Rows());
    std::vector<GCardRow> now;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        RowsOf(CardAt(file, static_cast<int>(i)), now);
        rows_[i] = Copy(now, 0, static_cast<int>(now.size()));
    }
}

bool GHistory::Commit(const GFormFile& file, const std::vector<const GForm*>& cards, int tab, long group,
    std::vector<Change>* changes)
{
    if (rows_.size() != file.Forms.size() + 1)
        rows_.resize(file.Forms.size() + 1);
    std::vector<int> indices;
    if (cards.empty()) {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            indices.push_back(static_cast<int>(i));
    } else {
        for (const GForm* c : cards)
            if (int i = IndexOf(file, c); i >= 0)
                indices.push_back(i);
    }
    Step step;
    step.Tab = tab;
    step.Group = group;
    // For each changed card: the rows that differ from the last commit, to
    // take into the remembered lines once the step is recorded.
    struct Fresh {
        int Card, From, WasTo, NowTo;
        std::vector<GCardRow> Now;
    };
    std::vector<Fresh> fresh;
    std::vector<GCardRow> now;
    for (int i : indices) {
        RowsOf(CardAt(file, i), now);
        const Rows& was = rows_[static_cast<std::size_t>(i)];
        const int n0 = static_cast<int>(was.size()), n1 = static_cast<int>(now.size());
        int from = 0;
        while (from < n0 && from < n1 && Same(was[static_cast<std::size_t>(from)], now[static_cast<std::size_t>(from)]))
            ++from;
        int tail = 0;
        while (tail < n0 - from && tail < n1 - from
            && Same(was[static_cast<std::size_t>(n0 - 1 - tail)], now[static_cast<std::size_t>(n1 - 1 - tail)]))
            ++tail;
        if (from == n0 && from == n1)
            continue;
        std::vector<Hunk> hunks = Diff(was, now, from, n0 - tail, n1 - tail);
        if (hunks.empty())
            continue;
        if (changes)
            changes->push_back(Changed(i, hunks, true));
        step.Parts.push_back(Part{i, std::move(hunks)});
        fresh.push_back(Fresh{i, from, n0 - tail, n1 - tail, now});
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
    const bool merge = group != 0 && pos_ > 0 && steps_[pos_ - 1].Group == group
        && step.Parts.size() == 1 && steps_[pos_ - 1].Parts.size() == 1
        && steps_[pos_ - 1].Parts[0].Card == step.Parts[0].Card && saved_ != static_cast<long>(pos_);
    if (merge) {
        Step& last = steps_[pos_ - 1];
        stepBytes_ -= SizeOf(last);
        Part& part = last.Parts[0];
        part.Hunks = Compose(part.Hunks, step.Parts[0].Hunks, rows_[static_cast<std::size_t>(part.Card)]);
        stepBytes_ += SizeOf(last);
    } else {
        stepBytes_ += SizeOf(step);
        steps_.push_back(std::move(step));
        pos_ = steps_.size();
    }
    for (Fresh& f : fresh) {
        Rows& was = rows_[static_cast<std::size_t>(f.Card)];
        Rows in = Copy(f.Now, f.From, f.NowTo);
        if (f.WasTo - f.From == f.NowTo - f.From) {
            std::move(in.begin(), in.end(), was.begin() + f.From);
        } else {
            was.erase(was.begin() + f.From, was.begin() + f.WasTo);
            was.insert(was.begin() + f.From, std::make_move_iterator(in.begin()), std::make_move_iterator(in.end()));
        }
    }
    DropOldest();
    return true;
}

void GHistory::Apply(GFormFile& file, const Step& step, bool forward, std::vector<Change>* changes)
{
    bool relink = false;
    std::vector<GCardRow> now;
    for (const Part& p : step.Parts) {
        GForm* card = CardAt(file, p.Card);
        if (!card || static_cast<std::size_t>(p.Card) >= rows_.size())
            continue;
        Rows& was = rows_[static_cast<std::size_t>(p.Card)];
        Change change = Changed(p.Card, p.Hunks, forward);
        Work work;
        RowsOf(card, now);
        // Lines are put back where the history left them; a card changed
        // since without a commit is put back whole.
        bool done = Unchanged(was, now);
        for (auto h = p.Hunks.rbegin(); done && h != p.Hunks.rend(); ++h) {
            const int at = forward ? h->OldRow : h->NewRow;
            done = Replace(*card, at, Count(forward ? h->Before : h->After), forward ? h->After : h->Before, work);
        }
        if (done) {
            // The remembered lines follow, with the objects that stand for them now.
            for (auto h = p.Hunks.rbegin(); h != p.Hunks.rend(); ++h) {
                const int at = forward ? h->OldRow : h->NewRow;
                const int to = forward ? h->NewRow : h->OldRow;
                const auto& in = forward ? h->After : h->Before;
                const int out = Count(forward ? h->Before : h->After);
                Rows fresh;
                for (int k = 0; k < Count(in); ++k)
                    fresh.push_back(Row{CardRowAt(*card, to + k).Object, in[static_cast<std::size_t>(k)]});
                was.erase(was.begin() + at, was.begin() + at + out);
                was.insert(was.begin() + at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
            }
            if (work.whole) {
                card->Rebuild();
                change.WholeCard = true;
            } else {
                for (GCommand* o : work.placed) {
                    card->PlaceObject(*o);
                    if (HasCells(o->GetLetter()))
                        work.areas.push_back(o->GridRect);
                }
                card->LayOutAgain(work.areas);
                change.Cells = std::move(work.areas);
            }
            card->NumberBlocks();
            relink = relink || (p.Card == 0 && work.datasets);
        } else {
            // Only when the card is not what the history last saw (or a line
            // no longer reads): its whole text, with the step applied.
            const int rowsBefore = static_cast<int>(now.size());
            Rows target = Applied(was, p.Hunks, forward);
            card->Restore(Joined(target));
            RowsOf(card, now);
            was = Copy(now, 0, static_cast<int>(now.size()));
            change.FirstRow = 0;
            change.RowsBefore = rowsBefore;
            change.RowsAfter = static_cast<int>(now.size());
            change.WholeCard = true;
            change.Flag = true;
            relink = relink || p.Card == 0;
        }
        if (changes)
            changes->push_back(std::move(change));
    }
    // Datasets of the common format reach the lettered cards only through a relink.
    if (relink) {
        file.Relink();
        if (changes)
            for (Change& c : *changes)
                c.Relinked = true;
    }
}

const GHistory::Step* GHistory::Undo(GFormFile& file, std::vector<Change>* changes)
{
    if (!CanUndo())
        return nullptr;
    --pos_;
    Apply(file, steps_[pos_], false, changes);
    return &steps_[pos_];
}

const GHistory::Step* GHistory::Redo(GFormFile& file, std::vector<Change>* changes)
{
    if (!CanRedo())
        return nullptr;
    Apply(file, steps_[pos_], true, changes);
    ++pos_;
    return &steps_[pos_ - 1];
}

std::size_t GHistory::Bytes() const
{
    std::size_t n = sizeof(*this);
    for (const Rows& card : rows_)
        for (const Row& r : card)
            n += sizeof(Row) + r.Text.capacity();
    return n + stepBytes_;
}
