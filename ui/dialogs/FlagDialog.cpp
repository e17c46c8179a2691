// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/FlagDialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "ui/frame/Prompts.h"
#include "ui/dialogs/CodeTables.h"
#include "model/Commandt.h"

namespace {
// Any max below 1 pins the box to that one value; otherwise the box takes 1..max, e.g. max 46
// gives 1..46.
void SetMax(QSpinBox* s, int max)
{
    // A card without a size passes 0: the range collapses to that one value.
    if (max < 1)
        s->setRange(max, max);
    else
        s->setRange(1, max);
}
} // namespace

TFlagDialog::TFlagDialog(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FmSetupCommandT"));
    pub::SetUpDialog(this, QStringLiteral("格式标志设置"), 329, 231, pub::Tahoma(), 11, true);
    auto* group = new QGroupBox(QStringLiteral("标志字符"), this);
    group->setGeometry(8, 6, 313, 172);
    auto* lx = new QLabel(QStringLiteral("同步块数："), group);
    lx->move(10, 24);
    EditTx = pub::MakeSpin(group, "EditTx", 1, 120);
    EditTx->setGeometry(80, 20, 70, 22);
    auto* ly = new QLabel(QStringLiteral("路数："), group);
    ly->move(165, 24);
    EditTy = pub::MakeSpin(group, "EditTy", 1, 46);
    EditTy->setGeometry(210, 20, 70, 22);
    // Each box is named by its own label, not by the group around both.
    lx->setBuddy(EditTx);
    ly->setBuddy(EditTy);
    EditTx->setValue(1);
    EditTy->setValue(1);
    auto* letters = new QGroupBox(QStringLiteral("请选择标志字符"), group);
    letters->setGeometry(8, 50, 297, 114);
    auto* grid = letterGrid_ = new QGridLayout(letters);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setSpacing(1);
    RzRadioGroup1 = new QButtonGroup(this);
    // Each button's id is its letter's offset from 'A'. With five columns, Z (id 25) lands at row
    // 5, column 0, which leaves column 1 of that row free for the file's own letter.
    for (int i = 0; i < 26; ++i) {
        auto* b = new QRadioButton(QString(QChar('A' + i)), letters);
        RzRadioGroup1->addButton(b, i);
        grid->addWidget(b, i / 5, i % 5);
    }
    // idClicked passes the button id, which RzRadioGroup1Click turns back into a letter.
    connect(RzRadioGroup1, &QButtonGroup::idClicked, this, &TFlagDialog::RzRadioGroup1Click);
    pub::AddOkCancel(this, BtnOk, BtnCancel, 112, 188);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
}

// Ids 0..25 map to 'A'+id, e.g. id 2 gives 'C'. Id 26 takes the letter stored on the FileLetter
// button. Any other id leaves FlagLetter as it was.
void TFlagDialog::RzRadioGroup1Click(int index)
{
    if (index >= 0 && index < 26)
        FlagLetter = static_cast<char>('A' + index);
    else if (index == 26 && FileLetter)
        FlagLetter = FileLetter->property("letter").toChar().toLatin1();
}

QString TFlagDialog::BuildLine() const
{
    return QString::fromStdString(
        GCommandT::Line(FlagLetter, pub::SpinValue(EditTx), pub::SpinValue(EditTy)));
}

int TFlagDialog::Execute(QStringList* target, int maxX, int maxY, int defaultX, int defaultY,
    const GCommandT* existing)
{
    if (!target)
        return 0;
    // Ranges are set before the values, so setValue clamps an existing or default value into them;
    // e.g. an existing X of 130 with maxX 120 shows 120.
    SetMax(EditTx, maxX);
    SetMax(EditTy, maxY);
    int item = 0;
    if (existing) {
        EditTx->setValue(existing->X);
        EditTy->setValue(existing->Y);
        const char letter = existing->FormatLetter;
        // For a letter outside A..Z this offset is no button's id, so it is replaced by 26 below.
        item = letter - 'A';
        if (letter < 'A' || letter > 'Z') {
            // Another letter the reader may know (a lowercase one): kept as
            // the file has it unless the user picks one of A..Z.
            item = 26;
            // The extra button goes in the free cell beside Z under id 26, so the checking step
            // below finds it like any letter.
            auto* b = new QRadioButton(QString(QChar::fromLatin1(letter)), letterGrid_->parentWidget());
            b->setObjectName(QStringLiteral("FileLetter"));
            b->setProperty("letter", QChar::fromLatin1(letter));
            RzRadioGroup1->addButton(b, 26);
            letterGrid_->addWidget(b, 5, 1);
            FileLetter = b;
        }
    } else {
        EditTx->setValue(defaultX);
        EditTy->setValue(defaultY);
    }
    // Checking a button in code emits no click, so the handler is called directly to set
    // FlagLetter. An id with no button leaves FlagLetter at its previous value.
    if (QAbstractButton* b = RzRadioGroup1->button(item)) {
        b->setChecked(true);
        RzRadioGroup1Click(item);
    }
    const int result = Prompts().RunDialog(this) == QDialog::Accepted ? 1 : 2;
    if (result == 1) {
        // This commits text still being typed, so the line carries what the boxes show.
        EditTx->interpretText();
        EditTy->interpretText();
        // The target ends up holding only the one T line.
        target->clear();
        target->push_back(BuildLine());
    }
    return result;
}
