// The toolbar and popup commands that open command dialogs and apply their lines.
#include <QLabel>
#include <QTabWidget>

#include "CardView.h"
#include "Codec.h"
#include "Main.h"
#include "Setupcommandd.h"
#include "Setupcommandf.h"
#include "Setupcommandg.h"
#include "Setupcommandplus.h"
#include "Setupcommandt.h"

namespace {
QStringList Decoded(const std::vector<std::string>& bytes)
{
    QStringList list;
    for (const auto& b : bytes)
        list << codec::FromAnsi(b);
    return list;
}
} // namespace

void TFmMain::PopCommantTClick()
{
    // The format flag belongs to the file's first card, whichever page is active.
    GForm* card = FirstCard();
    if (!card)
        return;
    TFmSetupCommandT dialog(this);
    QStringList target;
    const int defaultX = card->Length() - card->CurrentRow + 1;
    const int defaultY = card->Width() - card->CurrentCol + 1;
    if (dialog.Execute(&target, card->Length(), card->Width(), defaultX, defaultY,
            card->FlagCommand.get()) == 1 && !target.isEmpty()) {
        if (card->AddLine(codec::ToAnsi(target.first()))) {
            RefreshCaptions();
            DocumentChanged(card, Everything);
            return;
        }
        // A flag on the common format would make it a lettered format that
        // takes in every format after it when the file is read again.
        if (card->FlagForbidden)
            Hint->setText(QStringLiteral("文件中还有其他格式时，公用格式不能设置格式标志"));
    }
    // Cancel still redraws the card and reloads the list.
    DocumentChanged(card, RebuildCard | RefreshList);
}

void TFmMain::PopCommandGClick()
{
    if (!CurrentCard)
        return;
    TFmSetupCommandG dialog(this);
    QStringList target;
    if (dialog.Execute(&target) == 1 && !target.isEmpty()) {
        CurrentCard->AddLine(codec::ToAnsi(target.first()));
        DocumentChanged(CurrentCard, RefreshList | MarkFile);
    }
}

void TFmMain::PopCommandPlusClick()
{
    if (!CurrentCard)
        return;
    TFmSetupCommandPlus dialog(this);
    QStringList target;
    if (dialog.Execute(&target, CurrentCard->CodeCommand.get()) == 1 && !target.isEmpty()) {
        CurrentCard->AddLine(codec::ToAnsi(target.first()));
        DocumentChanged(CurrentCard, RefreshList | MarkFile);
    }
}

void TFmMain::NewCommandDClick()
{
    if (!CurrentCard)
        return;
    // The dialog works on the datasets' bytes: one the user leaves alone is
    // written back exactly as it was, whatever it decodes to.
    std::vector<std::string> target;
    CurrentCard->ListDatasets(&target);
    TFmSetupCommandD dialog(this);
    if (dialog.Execute(CurrentCard, &target) == 1) {
        CurrentCard->Datasets.clear();
        for (const std::string& line : target)
            CurrentCard->AddLine(line);
        // Every card finds its datasets again by number.
        DocumentChanged(nullptr, Everything);
    }
}

int TFmMain::RunBlockDialog(GForm* card, const std::vector<std::string>& datasets, int x, int y,
    QStringList* target)
{
    TFmSetupCommandF dialog(this, card->Width(), card->Length(), Decoded(datasets));
    return dialog.Execute(target, x, y);
}
