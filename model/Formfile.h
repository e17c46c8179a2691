// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The open format file: file-level commands (B, E, X), the common format and
// the lettered formats A..Z, read from and written to a byte stream.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Commandb.h"
#include "Commande.h"
#include "Commandx.h"
#include "Form.h"

// A data block and the card that holds it.
struct GBlockOf {
    const GForm* Card = nullptr;
    const GCommandF* Block = nullptr;
};

class GFormFile {
public:
    // The reader reads at most 254 bytes of a line; the editor makes no longer line.
    static constexpr std::size_t MaxLine = gline::ReadLimit;

    std::unique_ptr<GCommandB> BCommand;
    std::unique_ptr<GCommandE> ECommand;
    std::unique_ptr<GCommandX> XCommand;
    std::unique_ptr<GForm> CommonForm;
    std::vector<std::unique_ptr<GForm>> Forms;
    GForm* CurrentForm = nullptr;
    int IterIndex = -1;
    // What the last Load could not take, in file order, and how many lines it took.
    std::vector<GRefusedLine> Refused;
    int AcceptedLines = 0;

    GFormFile();
    virtual ~GFormFile();
    GFormFile(const GFormFile&) = delete;
    GFormFile& operator=(const GFormFile&) = delete;

    GForm* First();
    GForm* Next();
    GForm* Find(char letter) const;
    void Relink();
    // Takes one line made by the program; returns the card that is current afterwards.
    GForm* AddLine(const std::string& line);
    // Reads every line of `in` (LF, CR LF or a lone CR ends a line), then relinks.
    void Load(std::istream& in);
    void LoadBytes(const std::string& bytes);
    // The cards in written order: the common format (when present), then the lettered ones.
    std::vector<GForm*> Cards() const;
    // The highest dataset number a D line holds in its two columns.
    static constexpr int MaxDatasetNumber = 99;
    // The blocks that find dataset `number` in the own list of `owner`: the
    // blocks of `owner`, and when it is the common format, those of every
    // lettered format without a dataset of that number of its own.
    std::vector<GBlockOf> DatasetUsers(const GForm* owner, int number) const;
    // The smallest dataset number that is not in `taken` and that no block of
    // any format names (a block whose dataset is missing would find a new one
    // of its number); 0 when none is left.
    int FreeDatasetNumber(const std::vector<int>& taken) const;
    // Replaces the datasets of `card` by `lines` (whole D lines) and relinks.
    // A line the card's blocks are offered now is kept byte for byte; any other
    // is checked as the editor's lines are. Nothing changes, and the result is
    // false, when the lines are those offered now, when a line is refused or
    // two share a number, or when any block of any format would lose its
    // dataset or find another one.
    bool ReplaceDatasets(GForm* card, const std::vector<std::string>& lines);
    // Writes every line in canonical order, each ended by CR LF.
    void Save(std::ostream& out) const;

private:
    void LoadLine(const std::string& line, int lineNo, GForm*& filling);
    GRefusal TakeFileLevel(const std::string& line, int lineNo, bool kept,
        std::vector<GRefusedLine>* report);
    GForm* EnsureCommonForm();
    GForm* NewLetteredForm();
};

std::istream& operator>>(std::istream& in, GFormFile& file);
std::ostream& operator<<(std::ostream& out, const GFormFile& file);
