// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/NewFormatDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSvgWidget>

#include "ui/frame/Prompts.h"
#include "ui/dialogs/CodeTables.h"
#include "ui/dialogs/SpinBox.h"
#include "model/Commandl.h"

namespace {
QSpinBox* Spin(QWidget* parent, const char* name, int x, int y, int lo, int hi, int value)
{
    QSpinBox* s = pub::MakeSpin(parent, name, lo, hi);
    s->setGeometry(x, y, 72, 20);
    s->setValue(value);
    return s;
}
} // namespace

TNewFormatDialog::TNewFormatDialog(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    InitResources();
    setObjectName(QStringLiteral("FmAddNewForm"));
    setWindowTitle(QStringLiteral("新建空白格式"));
    setFixedSize(479, 552);
    QFont f;
    f.setFamilies(pub::SongTi());
    f.setPixelSize(12);
    setFont(f);

    auto* group = new QGroupBox(QStringLiteral("信息卡尺寸"), this);
    group->setObjectName(QStringLiteral("RzGroupBox4"));
    group->setGeometry(9, 8, 456, 497);
    auto* image = new QSvgWidget(QStringLiteral(":/icons/card.svg"), group);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(65, 14, 329, 465);
    auto* l2 = new QLabel(QStringLiteral("信息卡宽度："), group);
    l2->move(9, 20);
    EditLy = Spin(group, "EditLy", 9, 38, 1, 46, 23);
    auto* l1 = new QLabel(QStringLiteral("信息卡长度："), group);
    l1->move(373, 60);
    EditLx = Spin(group, "EditLx", 373, 78, 1, 999, 52);
    // The mark's limit follows the length once the length is settled: digits
    // on their way to a longer length must not pull the mark down.
    EditLx->setKeyboardTracking(false);
    auto* l6 = new QLabel(QStringLiteral("搓纸标志位："), group);
    l6->move(373, 214);
    EditLxx = Spin(group, "EditLxx", 373, 232, 1, 52, 46);
    // Each box is named by its own label, not by the group around them.
    l2->setBuddy(EditLy);
    l1->setBuddy(EditLx);
    l6->setBuddy(EditLxx);

    auto* ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    ok->setObjectName(QStringLiteral("RzBitBtn1"));
    ok->setGeometry(256, 511, 97, 33);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("RzBitBtn2"));
    cancel->setGeometry(368, 511, 97, 33);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    connect(EditLy, &QSpinBox::valueChanged, this, &TNewFormatDialog::EditLyChange);
    connect(EditLxx, &QSpinBox::valueChanged, this, &TNewFormatDialog::EditLxxChange);
    connect(EditLx, &QSpinBox::valueChanged, this, &TNewFormatDialog::EditLxExit);
    connect(EditLx, &QSpinBox::editingFinished, this, &TNewFormatDialog::EditLxExit);

    EditLxx->setMaximum(EditLx->value());
    BuildLine();
}

TNewFormatDialog::~TNewFormatDialog()
{
    // Closing a shown dialog takes the focus from a box, which would reach the
    // change handlers after the line list is gone.
    for (QSpinBox* box : {EditLy, EditLx, EditLxx})
        box->disconnect(this);
}

void TNewFormatDialog::BuildLine()
{
    Result.clear();
    Result.push_back(QString::fromStdString(
        GCommandL::Line(pub::SpinValue(EditLx), pub::SpinValue(EditLy), pub::SpinValue(EditLxx))));
}

void TNewFormatDialog::EditLyChange() { BuildLine(); }
void TNewFormatDialog::EditLxxChange() { BuildLine(); }

void TNewFormatDialog::EditLxExit()
{
    if (EditLx->value() > 999)
        EditLx->setValue(999);
    EditLxx->setMaximum(std::max(1, EditLx->value()));
    BuildLine();
}

int TNewFormatDialog::Execute(QStringList* target)
{
    if (!target)
        return 0;
    const int result = Prompts().RunDialog(this) == QDialog::Accepted ? 1 : 2;
    if (result == 1) {
        // Values still being typed count, each brought within its limits.
        EditLy->interpretText();
        EditLx->interpretText();
        EditLxExit();
        EditLxx->interpretText();
        BuildLine();
        target->clear();
        *target += Result;
    }
    return result;
}
