// Dataset dialog: the whole list of a card's datasets, built from the stock
// list of frequently used datasets and from typed text.
#pragma once

#include <QDialog>
#include <QStringList>

class GForm;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

class TFmSetupCommandD : public QDialog {
    Q_OBJECT
public:
    static const char* const StockFileName; // "StockData.list", in the working directory
    // Larger stock files are neither read nor overwritten.
    static constexpr qint64 MaxStockFileBytes = 1 << 20;
    static constexpr int MaxStockEntries = 10000;

    explicit TFmSetupCommandD(QWidget* owner);
    ~TFmSetupCommandD() override;
    int Execute(GForm* card, QStringList* target);

    static QStringList DefaultStock();
    // Reads stock entries from bytes: BOM-selected UTF-8 or UTF-16, else GBK; CR LF, LF or CR.
    static QStringList ParseStock(const QByteArray& bytes);
    // Whether `list` holds `text`, letter case not counting.
    static bool Holds(const QStringList& list, const QString& text);
    QStringList Selected() const;
    QStringList Stock() const;
    QStringList ResultLines() const;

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
    void LoadStock();
    void SaveStock();
    void ChooseUserRow(int row);

    QTimer* blink_ = nullptr;
    bool blinkRed_ = true;
    bool stockWritable_ = true;
};
