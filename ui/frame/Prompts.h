// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Everything modal the window asks of the user goes through here, so that
// tests can answer message boxes, file dialogs and command dialogs.
#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

class TPrompts {
public:
    virtual ~TPrompts();
    // Shows a message box titled with the application title; returns the button pressed.
    virtual QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon,
        const QString& text, QMessageBox::StandardButtons buttons);
    // Empty when cancelled.
    virtual QString OpenFileName(QWidget* parent, const QString& filter);
    // `start` is the path the dialog opens on: its folder, and its name typed in.
    virtual QString SaveFileName(QWidget* parent, const QString& filter, const QString& suffix,
        const QString& start);
    // Where to write a picture (导出图片), `filter` listing one kind per entry ("PNG
    // 图片(*.png);;..."): a name typed without a suffix gets the chosen kind's,
    // and writing over an existing file is confirmed. Empty when cancelled.
    virtual QString PictureFileName(QWidget* parent, const QString& filter, const QString& start);
    // The file about to be saved was changed by another program since the
    // editor read or wrote it: 覆盖, 另存为 or 取消 (also Escape and the close box).
    enum class TChangedAnswer { Overwrite, SaveAs, Cancel };
    virtual TChangedAnswer AskChangedOnDisk(QWidget* parent, const QString& text);
    // Another window saved what is about to be saved: 覆盖 (true) or 取消
    // (false; also Escape, the close box and Enter).
    virtual bool AskOverwrite(QWidget* parent, const QString& text);
    // Runs a modal dialog; returns its result (QDialog::Accepted or Rejected).
    virtual int RunDialog(QDialog* dialog);
};

// The prompts in use; tests replace them and put the default back.
TPrompts& Prompts();
void SetPrompts(TPrompts* prompts); // null restores the default

// "Velquor " — window captions and message boxes carry it.
QString AppTitle();

// Registers the editor's glyphs and pictures (idempotent).
void InitResources();
