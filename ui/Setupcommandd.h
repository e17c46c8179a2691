// Dataset dialog: the whole list of a card's datasets, built from the stock
// list of frequently used datasets and from typed text.
#pragma once

#include <QDialog>
#include <QStringList>
#include <string>
#include <vector>

class GForm;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;

class TFmSetupCommandD : public QDialog {
    Q_OBJECT
public:
    static const char* const StockFileName; // "StockData.list", in the working directory
    // Larger stock files are neither read nor overwritten.
    static constexpr qint64 MaxStockFileBytes = 1 << 20;
    static constexpr int MaxStockEntries = 10000;
    // The most bytes a dataset may have: its line, "D 01 " and the dataset and
    // "/" inside the quote marks, must stay within the 254 bytes the reader reads.
    static constexpr int MaxDatasetBytes = 254 - 8;

    explicit TFmSetupCommandD(QWidget* owner);
    ~TFmSetupCommandD() override;
    // `target` holds the card's dataset texts as the card holds them (GBK
    // bytes); on OK it receives the D lines. A dataset the user left as it
    // was keeps its bytes exactly, whatever they decode to.
    int Execute(GForm* card, std::vector<std::string>* target);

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
    std::vector<std::string> ResultLines() const;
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

    QTimer* blink_ = nullptr;
    bool blinkRed_ = true;
    bool stockWritable_ = true;
    bool stockExisted_ = false;
    QStringList loadedStock_; // the stock entries as read, to tell a change
};
