// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/GreyDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "ui/frame/Prompts.h"
#include "ui/dialogs/CodeTables.h"
#include "model/Commandg.h"

TGreyDialog::TGreyDialog(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FmSetupCommandG"));
    pub::SetUpDialog(this, QStringLiteral("灰度调节值设置"), 424, 246, pub::Tahoma(), 11, true);
    auto* group = new QGroupBox(QStringLiteral("灰度调节值"), this);
    group->setGeometry(8, 6, 408, 188);
    struct Row {
        const char* bar;
        const char* box;
        QString hint;
        int value;
        QString note;
        QSlider** slider;
        QLineEdit** edit;
    } rows[] = {
        {"GrayCheck", "RzEdit1", "检测点线识别灰度", 3, "检测点线标志识别灰度，取值\n范围：00~15。", &GrayCheck, &RzEdit1},
        {"GrayPoint", "RzEdit2", "信息点识别灰度", 2, "信息点涂写识别灰度，取值范\n围：00~15。", &GrayPoint, &RzEdit2},
        {"GraySingle", "RzEdit3", "单选识别灰度", 2, "单选调节值，取值范围：\n00~15。", &GraySingle, &RzEdit3},
        {"GrayMulti", "RzEdit4", "多选识别灰度", 5, "多选调节值，取值范围：\n00~15。", &GrayMulti, &RzEdit4},
    };
    int y = 20;
    int i = 0;
    for (Row& r : rows) {
        auto* bar = new QSlider(Qt::Horizontal, group);
        bar->setObjectName(QLatin1String(r.bar));
        bar->setRange(0, 15);
        bar->setTickPosition(QSlider::TicksBelow);
        bar->setTickInterval(1);
        bar->setPageStep(1);
        bar->setValue(r.value);
        bar->setToolTip(r.hint);
        // The bar has no label of its own beside it: its hint names it, and
        // the note says what it takes.
        bar->setAccessibleName(r.hint);
        bar->setAccessibleDescription(QString(r.note).remove(QLatin1Char('\n')));
        bar->setGeometry(8, y, 180, 32);
        auto* box = new QLineEdit(QString::number(r.value), group);
        box->setObjectName(QLatin1String(r.box));
        box->setReadOnly(true);
        // It only repeats the bar's value, which the bar itself speaks: Tab
        // goes from bar to bar.
        box->setFocusPolicy(Qt::NoFocus);
        box->setAlignment(Qt::AlignCenter);
        box->setGeometry(194, y + 4, 36, 22);
        box->setAccessibleName(r.hint + QStringLiteral("数值"));
        auto* note = new QLabel(r.note, group);
        note->setGeometry(238, y, 162, 34);
        note->setAutoFillBackground(true);
        QPalette pal = note->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
        pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
        note->setPalette(pal);
        // The box follows its bar at once; a moved bar is the user's value.
        connect(bar, &QSlider::valueChanged, box, [this, box, i](int v) {
            box->setText(QString::number(v));
            keep_[i] = false;
        });
        *r.slider = bar;
        *r.edit = box;
        bars_[i] = bar;
        boxes_[i] = box;
        ++i;
        y += 40;
    }
    pub::AddOkCancel(this, RzBitBtn1, RzBitBtn2, 207, 204, "RzBitBtn1", "RzBitBtn2");
    connect(RzBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

int TGreyDialog::Value(int i) const
{
    return keep_[i] ? kept_[i] : bars_[i]->value();
}

QString TGreyDialog::BuildLine() const
{
    return QString::fromStdString(GCommandG::Line(Value(0), Value(1), Value(2), Value(3)));
}

int TGreyDialog::Execute(QStringList* target, const GCommandG* existing)
{
    if (!target)
        return 0;
    if (existing) {
        const int values[4] = {existing->CheckGrey, existing->PointGrey, existing->SingleGrey,
            existing->MultiGrey};
        for (int i = 0; i < 4; ++i) {
            bars_[i]->setValue(values[i]);
            keep_[i] = values[i] != bars_[i]->value();
            kept_[i] = values[i];
            boxes_[i]->setText(QString::number(values[i]));
        }
    }
    const QString shown = BuildLine();
    const int result = Prompts().RunDialog(this) == QDialog::Accepted ? 1 : 2;
    if (result == 1) {
        target->clear();
        // A format without a G line reads with the defaults the dialog shows:
        // confirming them unchanged adds no line and leaves the file as it was.
        if (existing || BuildLine() != shown)
            target->push_back(BuildLine());
    }
    return result;
}
