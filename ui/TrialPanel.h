// The trial read ("试读"): the user fills in bubbles on the card and sees the
// record the reader would output for it, question by question, with the rule
// behind every character that is a matter of choice.
//
// The marks are kept per card while the file is open: turning the mode off
// hides them and turning it on again shows them as they were, on every page.
// They never touch the document: no history step, no " *", nothing saved.
// "清除" empties every card's marks; closing the file drops them.
#pragma once

#include <QDockWidget>
#include <QPointer>
#include <QString>
#include <map>
#include <string>

#include "Tools.h"
#include "model/Reading.h"

class GForm;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TCardView;
class TFmMain;

class TTrialPanel : public QDockWidget, public TMarkSink {
    Q_OBJECT
public:
    explicit TTrialPanel(TFmMain* window);

    // The panel's parts, named for tests and style sheets.
    QLabel* Caption = nullptr;       // which format is read
    QLineEdit* RecordBox = nullptr;  // the output record
    QTreeWidget* Questions = nullptr; // blocks in list order, their questions below
    QPushButton* ClearButton = nullptr;

    bool Active() const { return active_; }
    // The marks on `card`; empty for a card without any.
    const GMarks& MarksOf(const GForm* card) const;
    // What the panel shows: the current format read with its marks.
    const GCardReading& Reading() const { return reading_; }
    const std::string& Record() const { return reading_.Record; }
    // "清除": every mark on every card goes.
    void ClearMarks();

    // A record's bytes as the panel shows them: printable characters as they
    // are, a blank as "␣", anything else as \xHH.
    static QString Shown(const std::string& bytes);
    static QIcon Icon();

    // TMarkSink: the trial tool's side.
    void TrialStarted() override;
    void TrialEnded() override;
    void ToggleMark(TCardView* view, int column, int row) override;

private:
    // Reads the current format again and shows it.
    void Refresh();
    // The current page's view shows its card's marks.
    void ShowMarksOnCurrent();
    GMarks& Own(const GForm* card) { return marks_[card]; }

    TFmMain* window_;
    bool active_ = false;
    bool sized_ = false;
    std::map<const GForm*, GMarks> marks_; // entries stay put: views point at them
    GCardReading reading_;
    const GForm* shown_ = nullptr;
};
