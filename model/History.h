// Undo and redo for a format file. Each card is remembered as the lines it
// writes; a step keeps, for every card it changed, the lines before and after.
// A step of the maximal card is a few kilobytes, so a long session stays small;
// a card far larger than any reader takes (a generated file) could still make
// each step hundreds of megabytes, so the steps share a byte budget and the
// oldest go first when it is spent.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class GForm;
class GFormFile;

class GHistory {
public:
    // What the steps may hold together before the oldest are dropped.
    static constexpr std::size_t DefaultBudget = std::size_t(256) << 20;
    struct Part {
        int Card;           // 0: the common format, i + 1: lettered format i
        std::string Before; // the card's lines before the step
        std::string After;  // and after it
    };
    struct Step {
        std::vector<Part> Parts;
        int Tab = -1;      // the page the change was made on
        long Group = 0;    // steps of one group (a drag, a run of arrow keys) merge
    };

    // Forgets every step and remembers the file as it is now (opened or new).
    void Reset(const GFormFile& file);
    // Records what changed since the last commit, in `cards` (all when empty).
    // Returns true when something changed. A step with the same non-zero group
    // as the last one, on the same card, is merged into it.
    bool Commit(const GFormFile& file, const std::vector<const GForm*>& cards, int tab, long group);
    bool CanUndo() const { return pos_ > 0; }
    bool CanRedo() const { return pos_ < steps_.size(); }
    // Put the cards back as they were before the last step (or after the next one).
    const Step* Undo(GFormFile& file);
    const Step* Redo(GFormFile& file);
    void MarkSaved() { saved_ = static_cast<long>(pos_); }
    // A new file has never been saved: no state of its history is.
    void MarkUnsaved() { saved_ = -1; }
    void Clear()
    {
        steps_.clear();
        current_.clear();
        pos_ = 0;
        saved_ = 0;
        stepBytes_ = 0;
    }
    // The newest step is always kept, however large: one undo stays possible.
    void SetBudget(std::size_t bytes);
    std::size_t Budget() const { return budget_; }
    // Bytes held by the steps (not by the copy of the current file).
    std::size_t StepBytes() const { return stepBytes_; }
    bool AtSaved() const { return saved_ == static_cast<long>(pos_); }
    std::size_t Bytes() const;
    std::size_t Size() const { return steps_.size(); }
    std::size_t Position() const { return pos_; }

    static GForm* CardAt(GFormFile& file, int index);
    static const GForm* CardAt(const GFormFile& file, int index);
    static int IndexOf(const GFormFile& file, const GForm* card);
    static std::string Lines(const GForm& card);

private:
    void Apply(GFormFile& file, const Step& step, bool forward);
    static std::size_t SizeOf(const Step& step);
    void DropOldest();

    std::vector<std::string> current_; // every card's lines after the last commit
    std::vector<Step> steps_;
    std::size_t pos_ = 0;
    long saved_ = 0;
    std::size_t budget_ = DefaultBudget;
    std::size_t stepBytes_ = 0; // SizeOf summed over steps_
};
