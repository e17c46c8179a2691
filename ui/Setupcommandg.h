// Grey-level dialog: the four thresholds the reader uses to see a mark.
#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QSlider;

// The widget pointers below are public and start as nullptr, so code that reads them before they
// are assigned gets null.
class TFmSetupCommandG : public QDialog {
    Q_OBJECT
public:
    explicit TFmSetupCommandG(QWidget* owner);
    // Takes the target list through a non-const pointer, so the dialog may change the caller's
    // list.
    int Execute(QStringList* target);
    QString BuildLine() const;

    QSlider* GrayCheck = nullptr;
    QSlider* GrayPoint = nullptr;
    QSlider* GraySingle = nullptr;
    QSlider* GrayMulti = nullptr;
    QLineEdit* RzEdit1 = nullptr;
    QLineEdit* RzEdit2 = nullptr;
    QLineEdit* RzEdit3 = nullptr;
    QLineEdit* RzEdit4 = nullptr;
    QPushButton* RzBitBtn1 = nullptr;
    QPushButton* RzBitBtn2 = nullptr;
};
