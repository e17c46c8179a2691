// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Dataset dialog: the whole list of a card's datasets, built from the stock
// list of frequently used datasets and from typed text.
#pragma once

#include <QDialog>
#include <QStringList>
#include <string>
#include <vector>

class GForm;
class GFormFile;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;

class TDatasetDialog : public QDialog {
    Q_OBJECT
public:
    static const char* const StockFileName; // "StockData.list", in the working directory
    // Larger stock files are neither read nor overwritten.
    static constexpr qint64 MaxStockFileBytes = 1 << 20;
    static constexpr int MaxStockEntries = 10000;
    // The most bytes a dataset may have: its line, "D 01 " and the dataset and
    // "/" inside the quote marks, must stay within the 254 bytes the reader reads.
    static constexpr int MaxDatasetBytes = 254 - 8;

    explicit TDatasetDialog(QWidget* owner);
    ~TDatasetDialog() override;
    // `target` holds the D lines of the datasets the card's blocks are
    // offered (GBK bytes); on OK it receives the D lines of the new list. A
    // dataset the user kept keeps its line byte for byte, number included;
    // a new one takes a number no dataset and no block of `file` uses. A
    // dataset that a block finds in the card's list cannot be removed.
    int Execute(GForm* card, std::vector<std::string>* target, const GFormFile* file = nullptr);

    static QStringList DefaultStock();
    // Reads stock entries from bytes: BOM-selected UTF-8 or UTF-16, else GBK; CR LF, LF or CR.
    static QStringList ParseStock(const QByteArray& bytes);
    // Whether `list` holds `text`, letter case not counting.
    static bool Holds(const QStringList& list, const QString& text);
    // The bytes a dataset text is written with, when it can be one: it
    // encodes to GBK without loss, fits the line, and holds no character that
    // ends the command early ('/', '"') and no control character.
    static bool DatasetBytes(const QString& text, std::string* bytes);
    QStringList Selected() const;
    QStringList Stock() const;
    // The D lines of the selected entries; `complete` turns false when the
    // numbers ran out and a new entry was left out.
    std::vector<std::string> ResultLines(bool* complete = nullptr) const;
    // Whether the stock file was read cleanly, so that it may be written back.
    bool StockWritable() const { return stockWritable_; }
    // Puts text into the custom-data box as if each character were typed:
    // what the key filter refuses is left out, and the box's length limit holds.
    void InsertFiltered(const QString& text);
    // The box's context menu, its Paste going through the filter.
    QMenu* CustomMenu();

    QListWidget* UserList = nullptr;
    QListWidget* StockList = nullptr;
    QLineEdit* EditCustomer = nullptr;
    QPushButton* BtnAddCustomerData = nullptr;
    QPushButton* BtnUp = nullptr;
    QPushButton* BtnDown = nullptr;
    QPushButton* BtnDelete = nullptr;
    QPushButton* BtnClear = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    QLabel* WarningText = nullptr;
    QTimer* Timer1 = nullptr;

public slots:
    void StockListClick();
    void UserListMouseDown();
    void BtnDeleteClick();
    void BtnUpClick();
    void BtnDownClick();
    void BtnClearClick();
    void EditCustomerChange();
    void BtnAddCustomerDataClick();
    void Timer1Timer();
    void BtnOkClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the typed character must be refused (the key filter).
    bool RefuseKey(const QString& text);
    // The key filter's rule for one character, with the box's text and selection given.
    bool RefuseChar(QChar c, const QString& text, bool overSelection);
    void Warn();
    void ShowCustomMenu(const QPoint& pos);
    void LoadStock();
    void SaveStock();
    void ChooseUserRow(int row);
    // False, after saying which block uses it, when the entry in `row` is a
    // dataset of the card that a block finds there.
    bool MayRemove(int row);

    GForm* card_ = nullptr;
    const GFormFile* file_ = nullptr;

    QTimer* blink_ = nullptr;
    bool blinkRed_ = true;
    bool stockWritable_ = true;
    bool stockExisted_ = false;
    QStringList loadedStock_; // the stock entries as read, to tell a change
};
