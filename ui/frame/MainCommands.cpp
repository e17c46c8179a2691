// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar and popup commands that open command dialogs; each dialog's
// line becomes one edit of the document.
#include <QLabel>

#include "ui/card/CardView.h"
#include "ui/document/Codec.h"
#include "ui/frame/MainWindow.h"
#include "ui/dialogs/DatasetDialog.h"
#include "ui/dialogs/GreyDialog.h"
#include "ui/dialogs/OutputCodeDialog.h"
#include "ui/dialogs/FlagDialog.h"

void TMainWindow::PopCommantTClick()
{
    // The flag of the card on the active page. The common format takes one
    // only while it is the file's only card (a new file): with other cards it
    // would become a lettered format and swallow them on reopening.
    GForm* card = CurrentCard;
    if (!card)
        return;
    if (card->FlagForbidden) {
        Hint->setText(QStringLiteral("文件中还有其他格式时，公用格式不能设置格式标志"));
        return;
    }
    TFlagDialog dialog(this);
    QStringList target;
    TCardView* view = ViewOf(card);
    const int col = view ? view->CurrentCol() : 0, row = view ? view->CurrentRow() : 0;
    if (dialog.Execute(&target, card->Length(), card->Width(), card->CardX(row), card->CardY(col),
            card->FlagCommand.get()) == 1 && !target.isEmpty())
        Doc->SetFlag(card, codec::ToAnsi(target.first()));
}

void TMainWindow::PopCommandGClick()
{
    if (!CurrentCard)
        return;
    TGreyDialog dialog(this);
    QStringList target;
    if (dialog.Execute(&target, CurrentCard->GreyCommand.get()) == 1 && !target.isEmpty())
        Doc->AddLine(CurrentCard, codec::ToAnsi(target.first()));
}

void TMainWindow::PopCommandPlusClick()
{
    if (!CurrentCard)
        return;
    TOutputCodeDialog dialog(this);
    QStringList target;
    if (dialog.Execute(&target, CurrentCard->CodeCommand.get()) == 1 && !target.isEmpty())
        Doc->AddLine(CurrentCard, codec::ToAnsi(target.first()));
}

void TMainWindow::NewCommandDClick()
{
    if (!CurrentCard)
        return;
    // The dialog works on the datasets' lines: one the user leaves alone is
    // written back exactly as it was, number and bytes, whatever they decode
    // to; the document takes the list only when it differs.
    std::vector<std::string> target;
    for (const auto& d : CurrentCard->EffectiveDatasets())
        target.push_back(d->Text);
    TDatasetDialog dialog(this);
    if (dialog.Execute(CurrentCard, &target, FormatFile()) == 1)
        Doc->ReplaceDatasets(CurrentCard, target);
}
