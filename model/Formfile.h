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
