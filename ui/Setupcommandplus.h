// Output code dialog: the code set and the characters written for blank and
// wrongly marked questions.
#pragma once

#include <QDialog>
#include <QStringList>

class GCommandPlus;
class QButtonGroup;
class QPushButton;
class QTabWidget;
class QTableWidget;

// A QDialog whose public fields hold its widgets and the codes chosen in it.
class TFmSetupCommandPlus : public QDialog {
    Q_OBJECT
public:
    explicit TFmSetupCommandPlus(QWidget* owner);
    // Besides the target list, it gets the existing command as a pointer to const, so the dialog
    // can read that command but cannot change it.
    int Execute(QStringList* target, const GCommandPlus* existing);
    QString BuildLine() const;

    QTabWidget* Pages = nullptr;
    QTabWidget* RzPageControl2 = nullptr;
    QTableWidget* Grid1 = nullptr;
    QTableWidget* Grid2 = nullptr;
    QTableWidget* Grid3 = nullptr;
    QButtonGroup* RzRadioGroup1 = nullptr;
    QButtonGroup* RzRadioGroup2 = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

    // Starting values: code set 1, '.' written for a blank question and '>' for a wrongly marked
    // one.
    int CodeSet = 1;
    char BlankChar = '.';
    char ErrorChar = '>';

public slots:
    void RzPageControl2PageChange(int index);
    void RzRadioGroup1Click(int item);
    void RzRadioGroup2Click(int item);
};
