// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frame/Prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QPushButton>

TPrompts::~TPrompts() = default;

QMessageBox::StandardButton TPrompts::Message(QWidget* parent, QMessageBox::Icon icon,
    const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, AppTitle(), text, buttons, parent);
    // Texts quote file names and lines from files: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    // With a Cancel button, Escape and the box's close button mean Cancel.
    if (buttons & QMessageBox::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    // The buttons speak the window's language whether or not Qt's own
    // translation was found.
    const std::pair<QMessageBox::StandardButton, const char16_t*> names[] = {
        {QMessageBox::Save, u"保存"}, {QMessageBox::Discard, u"不保存"}, {QMessageBox::Cancel, u"取消"},
        {QMessageBox::Yes, u"是"}, {QMessageBox::No, u"否"}, {QMessageBox::Ok, u"确定"}};
    for (const auto& [which, name] : names)
        if (QAbstractButton* b = box.button(which))
            b->setText(QString::fromUtf16(name));
    if (buttons & QMessageBox::Save)
        box.setDefaultButton(QMessageBox::Save);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

TPrompts::TChangedAnswer TPrompts::AskChangedOnDisk(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, AppTitle(), text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* overwrite = box.addButton(QStringLiteral("覆盖"), QMessageBox::DestructiveRole);
    QPushButton* saveAs = box.addButton(QStringLiteral("另存为"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter must not throw away the other program's change.
    box.setDefaultButton(saveAs);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == overwrite)
        return TChangedAnswer::Overwrite;
    if (box.clickedButton() == saveAs)
        return TChangedAnswer::SaveAs;
    return TChangedAnswer::Cancel;
}

bool TPrompts::AskOverwrite(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, AppTitle(), text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* overwrite = box.addButton(QStringLiteral("覆盖"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter must not throw away the other window's work.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == overwrite;
}

QString TPrompts::OpenFileName(QWidget* parent, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

QString TPrompts::SaveFileName(QWidget* parent, const QString& filter, const QString& suffix,
    const QString& start)
{
    QFileDialog dialog(parent, QString(), start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    // A name typed without a suffix takes the suffix of the type chosen.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& entry) {
        const int star = entry.indexOf(QStringLiteral("*."));
        if (star >= 0)
            dialog.setDefaultSuffix(entry.mid(star + 2).section(QLatin1Char(')'), 0, 0).section(QLatin1Char(' '), 0, 0));
    });
    // The overwrite question is the editor's own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString TPrompts::PictureFileName(QWidget* parent, const QString& filter, const QString& start)
{
    QFileDialog dialog(parent, QStringLiteral("导出图片"), start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // "PNG 图片(*.png)" gives "png".
    auto suffixOf = [](const QString& entry) {
        const int star = entry.indexOf(QStringLiteral("*."));
        return star < 0 ? QString() : entry.mid(star + 2).section(QLatin1Char(')'), 0, 0).trimmed();
    };
    dialog.setDefaultSuffix(suffixOf(filter.section(QStringLiteral(";;"), 0, 0)));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
        [&dialog, suffixOf](const QString& entry) { dialog.setDefaultSuffix(suffixOf(entry)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

int TPrompts::RunDialog(QDialog* dialog)
{
    return dialog->exec();
}

namespace {
TPrompts g_default;
TPrompts* g_current = &g_default;
} // namespace

TPrompts& Prompts() { return *g_current; }
void SetPrompts(TPrompts* prompts) { g_current = prompts ? prompts : &g_default; }

QString AppTitle() { return QStringLiteral("Velquor "); }

// The glyphs and pictures live in a resource of the ui library; a static
// library has to register it by hand.
static void RegisterVelquorResources() { Q_INIT_RESOURCE(velquor); }

void InitResources()
{
    static const bool done = (RegisterVelquorResources(), true);
    (void)done;
}
