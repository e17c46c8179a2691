// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/About.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>

#include "ui/frame/Prompts.h"

#ifndef VELQUOR_VERSION
// Each VELQUOR_ macro gets this default only when the build leaves it undefined, so a build can
// override any of them.
#define VELQUOR_VERSION "0.0.0"
#endif
#ifndef VELQUOR_INTERNAL_NAME
#define VELQUOR_INTERNAL_NAME "velquor"
#endif
#ifndef VELQUOR_COMPANY
#define VELQUOR_COMPANY "Velquor"
#endif
#ifndef VELQUOR_LEGAL
#define VELQUOR_LEGAL ""
#endif
#ifndef VELQUOR_COMMENTS
#define VELQUOR_COMMENTS ""
#endif
#ifndef VELQUOR_EMAIL
#define VELQUOR_EMAIL ""
#endif

// Builds the ten lines the list shows, in order: a title, a rule of 43 dashes, then one label and
// value per line. The version macro fills both the product and file version lines.
QStringList TAboutDialog::InfoLines()
{
    const QString v = QStringLiteral(VELQUOR_VERSION);
    // An empty address shows a placeholder text instead of a blank value.
    const QString email = QString::fromUtf8(VELQUOR_EMAIL);
    return {
        AppTitle() + QStringLiteral(" 版本信息:"),
        QString(43, QLatin1Char('-')),
        QStringLiteral("产品名称：") + QStringLiteral("Velquor"),
        QStringLiteral("内部名称：") + QStringLiteral(VELQUOR_INTERNAL_NAME),
        QStringLiteral("产品版本：") + v,
        QStringLiteral("出品公司：") + QString::fromUtf8(VELQUOR_COMPANY),
        QStringLiteral("文件版本：") + v,
        // The licence is the program's own, whatever notice a build names.
        QStringLiteral("版权声明：") + QString::fromUtf8(VELQUOR_LEGAL) + QStringLiteral("，按 GPL-3.0-or-later 许可发布"),
        QStringLiteral("说    明：") + QString::fromUtf8(VELQUOR_COMMENTS),
        QStringLiteral("电子邮件：") + (email.isEmpty() ? QStringLiteral("（未提供）") : email),
    };
}

// The dialog is frameless and stays above other windows. The close button accepts it.
TAboutDialog::TAboutDialog(QWidget* owner) : QDialog(owner, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    InitResources();
    setObjectName(QStringLiteral("FmAbout"));
    setWindowTitle(QStringLiteral("关于Velquor"));
    setFixedSize(590, 377);

    auto* picture = new QLabel(this);
    picture->setGeometry(0, 0, 590, 377);
    // The SVG is drawn once onto a white pixmap the dialog's fixed size, so the label shows a
    // static picture.
    QPixmap pm(590, 377);
    pm.fill(Qt::white);
    {
        QPainter p(&pm);
        QSvgRenderer(QStringLiteral(":/icons/aboutbox.svg")).render(&p, QRectF(0, 0, 590, 377));
    }
    picture->setPixmap(pm);

    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    List->setGeometry(29, 148, 529, 153);
    List->setAccessibleName(QStringLiteral("版本信息"));
    List->setUniformItemSizes(true);
    List->setStyleSheet(QStringLiteral("QListWidget:disabled { background: rgb(255,251,240); color: black; }"
                                       "QListWidget::item { height: 12px; }"));
    List->clear();
    List->addItems(InfoLines());
    // Disabling the list stops its lines from being selected. The style sheet above keeps the
    // disabled list readable, with its own background and black text.
    List->setEnabled(false);

    BtnClose = new QPushButton(QStringLiteral("关闭(&C)"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setGeometry(461, 315, 97, 33);
    BtnClose->setDefault(true);
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);

    // Centres the dialog on its owner. For example, an owner centred at (800, 500) puts the
    // dialog's corner at (505, 312), since the half-height 377/2 truncates to 188. With no owner,
    // no move is made.
    if (owner) {
        const QPoint c = owner->geometry().center();
        move(c.x() - width() / 2, c.y() - height() / 2);
    }
}
