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
    // The reader's line buffer holds 254 bytes; longer lines are dropped whole.
    static constexpr std::size_t MaxLoadLine = 254;
    static constexpr std::size_t MaxAddLine = 255;

    std::unique_ptr<GCommandB> BCommand;
    std::unique_ptr<GCommandE> ECommand;
    std::unique_ptr<GCommandX> XCommand;
    std::unique_ptr<GForm> CommonForm;
    std::vector<std::unique_ptr<GForm>> Forms;
    GForm* CurrentForm = nullptr;
    int IterIndex = -1;
    GObjectList* ListBox = nullptr;

    GFormFile();
    virtual ~GFormFile();
    GFormFile(const GFormFile&) = delete;
    GFormFile& operator=(const GFormFile&) = delete;

    GForm* First();
    GForm* Next();
    GForm* Find(char letter) const;
    void SetListBox(GObjectList* list);
    void Relink();
    // Takes one line made by the program; returns the card that is current afterwards.
    GForm* AddLine(const std::string& line);
    // Reads every line of `in` (CR LF or LF), then relinks.
    void Load(std::istream& in);
    // Writes every line in canonical order, each ended by CR LF.
    void Save(std::ostream& out) const;

private:
    void LoadLine(const std::string& line, GForm*& filling);
    bool AddFileLevel(const std::string& line);
    GForm* EnsureCommonForm();
    GForm* NewLetteredForm(const std::string& flagLine);
};

std::istream& operator>>(std::istream& in, GFormFile& file);
std::ostream& operator<<(std::ostream& out, const GFormFile& file);
