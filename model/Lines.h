// The written lines of a format file, row by row, each with the card and the
// object it stands for: what the object list shows, and how its rows map to
// the document and back. The index is rebuilt one card at a time, so a change
// on one card costs that card's lines only.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

class GCommand;
class GForm;
class GFormFile;

struct GLine {
    GForm* Card = nullptr;       // null for the file-level lines (B, E, X)
    GCommand* Object = nullptr;  // null for a flag line the card could not read
    std::string Text;            // the bytes a save writes, without the line end
};

class GLineIndex {
public:
    // Every line of `file`, in written order.
    void Build(const GFormFile& file);
    // Replaces the rows of `card` by its lines now. Returns the first row of
    // the card and sets how many rows it had before and has now.
    int Update(const GFormFile& file, const GForm* card, int* before, int* after);

    int Count() const { return static_cast<int>(lines_.size()); }
    const GLine& At(int row) const { return lines_[static_cast<std::size_t>(row)]; }
    // The row of an object, or -1.
    int RowOf(const GCommand* object) const;
    // First row and number of rows of a card (0, 0 when it writes nothing).
    int FirstRow(const GForm* card) const;
    int RowCount(const GForm* card) const;
    // The card a row belongs to by its card's range of rows; null for file-level rows.
    GForm* CardAt(int row) const;
    // Rows whose objects are selected, in order.
    std::vector<int> SelectedRows() const;
    std::vector<int> SelectedRows(const GForm* card) const;

    // Appends the lines of one card, in the order the card writes them.
    static void CardLines(GForm& card, std::vector<GLine>& out);

private:
    void Reindex(std::size_t from);
    std::vector<GLine> lines_;
    std::unordered_map<const GCommand*, int> rowOf_;
    std::vector<std::pair<const GForm*, std::pair<int, int>>> ranges_; // card, first row, count
    std::unordered_map<const GForm*, std::size_t> rangeOf_;
    const std::pair<int, int>* Range(const GForm* card) const;
};
