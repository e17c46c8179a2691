// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// 打开批次: an existing results database, or a new batch (a format file,
// its scans, and where to keep the database: beside the format file unless
// the user says otherwise).
#pragma once

#include <QDialog>

#include "ui/review/ReviewWindow.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class TOpenBatchDialog : public QDialog {
    Q_OBJECT
public:
    explicit TOpenBatchDialog(QWidget* parent = nullptr);

    QRadioButton* ExistingChoice = nullptr;
    QRadioButton* NewChoice = nullptr;
    QLineEdit* DatabaseEdit = nullptr;  // the existing database
    QLineEdit* FormatEdit = nullptr;    // the new batch's format file
    QListWidget* ScanList = nullptr;    // its scans: files and folders
    QLineEdit* NewDatabaseEdit = nullptr; // where its database goes
    QDialogButtonBox* Buttons = nullptr;

    void AddScans(const QStringList& paths);
    // The format file open in the editor, offered for a new batch; with
    // unsaved changes the dialog says that the file as saved is what is read.
    void OfferFormat(const QString& path, bool modified);
    QLabel* FormatNote = nullptr;
    // What the dialog asks for; empty Database when it is not complete.
    TBatchRequest Request() const;

private:
    void Check();
    bool newDbTyped_ = false; // the user chose the database's place: the format no longer moves it
};
