// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/OutputCodeDialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/frame/Prompts.h"
#include "ui/dialogs/CodeTables.h"
#include "model/Command.h"
#include "model/Commandplus.h"

namespace {

QTableWidget* MakeGrid(const pub::CodeTable& table, int columnWidth, QWidget* parent)
{
    auto* g = new QTableWidget(table.Rows - 1, table.Columns, parent);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    // Read-only, but reachable by Tab, so that a screen reader can read it.
    g->setFocusPolicy(Qt::TabFocus);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(32);
    g->horizontalHeader()->setDefaultSectionSize(columnWidth);
    g->horizontalHeader()->setFixedHeight(32);
    g->horizontalHeader()->setSectionsClickable(false);
    // The fill patterns line up only in a fixed-pitch face.
    g->setFont(pub::FixedPitchFont(12));
    for (int c = 0; c < table.Columns; ++c)
        g->setHorizontalHeaderItem(c, new QTableWidgetItem(table.Cells[c]));
    for (int r = 1; r < table.Rows; ++r)
        for (int c = 0; c < table.Columns; ++c) {
            auto* item = new QTableWidgetItem(table.Cells[r * table.Columns + c]);
            item->setTextAlignment(Qt::AlignCenter);
            g->setItem(r - 1, c, item);
        }
    return g;
}

QWidget* CharPage(QButtonGroup*& group, QObject* owner, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* box = new QGroupBox(QStringLiteral("请选择(注意不要选择[空格]、[/] 、[@]这三个字符)"), page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(box);
    auto* grid = new QGridLayout(box);
    grid->setSpacing(0);
    group = new QButtonGroup(owner);
    for (int i = 0; i < 95; ++i) {
        auto* b = new QRadioButton(pub::Literal(pub::CharItemCaption(i)), box);
        group->addButton(b, i);
        grid->addWidget(b, i / 6, i % 6);
    }
    return page;
}

// Tab enters a page of characters at the chosen one, as it does any group of
// radio buttons, and leaves it with the next Tab; the arrow keys move the
// choice. With nothing chosen Tab enters at the first.
void TabStopsAtTheChosen(QButtonGroup* group)
{
    auto follow = [group] {
        QAbstractButton* chosen = group->checkedButton();
        const QList<QAbstractButton*> all = group->buttons();
        for (QAbstractButton* b : all)
            b->setFocusPolicy(b == chosen || (!chosen && b == all.first()) ? Qt::StrongFocus : Qt::ClickFocus);
    };
    QObject::connect(group, &QButtonGroup::buttonToggled, group, follow);
    follow();
}

// Space, the slash and the at sign would end or confuse the line.
bool Refused(int code)
{
    return code == ' ' || code == '/' || code == '@';
}

} // namespace

TOutputCodeDialog::TOutputCodeDialog(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FmSetupCommandPlus"));
    pub::SetUpDialog(this, QStringLiteral("输出代码选择"), 566, 439, pub::SongTi(), 12, false);
    Pages = new QTabWidget(this);
    Pages->setGeometry(6, 6, 554, 384);

    auto* codePage = new QWidget;
    auto* codeLayout = new QVBoxLayout(codePage);
    codeLayout->setContentsMargins(2, 2, 2, 2);
    RzPageControl2 = new QTabWidget(codePage);
    RzPageControl2->setObjectName(QStringLiteral("RzPageControl2"));
    RzPageControl2->setTabPosition(QTabWidget::South);
    Grid1 = MakeGrid(pub::OutputCodeTable(1), 62, nullptr);
    Grid2 = MakeGrid(pub::OutputCodeTable(2), 124, nullptr);
    Grid3 = MakeGrid(pub::OutputCodeTable(3), 124, nullptr);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid2->setObjectName(QStringLiteral("Grid2"));
    Grid3->setObjectName(QStringLiteral("Grid3"));
    Grid1->setAccessibleName(QStringLiteral("输出代码集 1"));
    Grid2->setAccessibleName(QStringLiteral("输出代码集 2"));
    Grid3->setAccessibleName(QStringLiteral("输出代码集 3"));
    RzPageControl2->addTab(Grid1, QStringLiteral("&1"));
    RzPageControl2->addTab(Grid2, QStringLiteral("&2"));
    RzPageControl2->addTab(Grid3, QStringLiteral("&3"));
    auto* text = new QPlainTextEdit(pub::CodeSet4Text());
    text->setReadOnly(true);
    text->setAccessibleName(QStringLiteral("输出代码集 4"));
    // Its indents are counted in half-width spaces, as in the Song faces.
    text->setFont(pub::FixedPitchFont(16));
    RzPageControl2->addTab(text, QStringLiteral("&4"));
    codeLayout->addWidget(RzPageControl2);
    Pages->addTab(codePage, QStringLiteral("输出代码集"));
    Pages->addTab(CharPage(RzRadioGroup1, this, nullptr), QStringLiteral("未填涂输出字符"));
    Pages->addTab(CharPage(RzRadioGroup2, this, nullptr), QStringLiteral("填涂错误输出字符"));

    connect(RzPageControl2, &QTabWidget::currentChanged, this, &TOutputCodeDialog::RzPageControl2PageChange);
    connect(RzRadioGroup1, &QButtonGroup::idClicked, this, &TOutputCodeDialog::RzRadioGroup1Click);
    connect(RzRadioGroup2, &QButtonGroup::idClicked, this, &TOutputCodeDialog::RzRadioGroup2Click);
    RzRadioGroup1->button('.' - 32)->setChecked(true);
    RzRadioGroup2->button('>' - 32)->setChecked(true);
    TabStopsAtTheChosen(RzRadioGroup1);
    TabStopsAtTheChosen(RzRadioGroup2);

    RefusedHint = new QLabel(this);
    RefusedHint->setObjectName(QStringLiteral("RefusedHint"));
    RefusedHint->setGeometry(8, 398, 336, 34);
    RefusedHint->setWordWrap(true);
    RefusedHint->setStyleSheet(QStringLiteral("color: red;"));

    // The note speaks of the character just refused on its page: it goes
    // when another page comes forward.
    connect(Pages, &QTabWidget::currentChanged, RefusedHint, &QLabel::clear);

    pub::AddOkCancel(this, BtnOk, BtnCancel, 350, 398);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TOutputCodeDialog::Show(QButtonGroup* group, char value)
{
    const int item = static_cast<unsigned char>(value) - 32;
    if (QAbstractButton* b = group->button(item)) {
        b->setChecked(true);
        return;
    }
    // A byte without an item: nothing shows as chosen.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons())
        b->setChecked(false);
    group->setExclusive(true);
}

void TOutputCodeDialog::Choose(QButtonGroup* group, char& value, int item)
{
    if (item < 0 || item >= 95)
        return;
    const char c = static_cast<char>(32 + item);
    if (!Refused(c)) {
        value = c;
        RefusedHint->clear();
        return;
    }
    // The reader would misread these; the choice goes back to what is written.
    Show(group, value);
    RefusedHint->setText(QStringLiteral("“%1”不能作为输出字符（[空格]、[/]、[@]都不能选），仍用“%2”。")
                             .arg(pub::CharItemCaption(item).trimmed(),
                                 pub::CharItemCaption(static_cast<unsigned char>(value) - 32).trimmed()));
}

void TOutputCodeDialog::RzPageControl2PageChange(int index)
{
    CodeSet = index + 1;
}

void TOutputCodeDialog::RzRadioGroup1Click(int item)
{
    Choose(RzRadioGroup1, BlankChar, item);
}

void TOutputCodeDialog::RzRadioGroup2Click(int item)
{
    Choose(RzRadioGroup2, ErrorChar, item);
}

QString TOutputCodeDialog::BuildLine() const
{
    return QString::fromStdString(GCommandPlus::Line(CodeSet, BlankChar, ErrorChar));
}

int TOutputCodeDialog::Execute(QStringList* target, const GCommandPlus* existing)
{
    if (!target)
        return 0;
    if (existing) {
        if (existing->CodeSet >= 1 && existing->CodeSet <= 4)
            RzPageControl2->setCurrentIndex(existing->CodeSet - 1);
        // A set the tables do not show stays as the card has it.
        CodeSet = existing->CodeSet;
        // The card's characters stay as they are, even one the user could
        // not choose here: only what the user changes changes.
        BlankChar = existing->BlankChar;
        ErrorChar = existing->ErrorChar;
        Show(RzRadioGroup1, BlankChar);
        Show(RzRadioGroup2, ErrorChar);
    }
    const int result = Prompts().RunDialog(this) == QDialog::Accepted ? 1 : 2;
    if (result == 1) {
        target->clear();
        target->push_back(BuildLine());
    }
    return result;
}
