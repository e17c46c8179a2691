// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The problem list ("问题") below the object list: everything wrong with the
// open file, as the command-line check finds it, kept up to date while the
// file is edited. An entry names its format and the row of the object list its
// object is on now; a line that opening refused is named by its line in the
// file as opened, until a save has written the file without it. Clicking an
// entry brings its format forward and selects the objects it is about (both
// of an overlap).
//
// Each card's problems are kept; after a step only the cards it touched are
// searched again (with the checks across cards), and only their rows of the
// list are replaced. A freshly opened file is searched once the window has
// shown it.
#pragma once

#include <QDockWidget>
#include <QStringList>
#include <memory>
#include <vector>

#include "model/Problems.h"

class GCommand;
class GForm;
class QListView;
class QModelIndex;
class QTimer;
class TDocument;
class TPages;
class TProblemModel;

// An entry of the check of a format against its scanned blank card (its
// backdrop), worded by the scan library; shown after the file's own problems.
struct TScanEntry {
    GForm* Card = nullptr;
    GSeverity Severity = GSeverity::Problem;
    QString Text;
    GCommand* Object = nullptr; // selected by a click; null for print no object covers
    int Column = 0, Row = 0;    // a grid cell to bring into sight; 0 for none
};

class TProblemPanel : public QDockWidget {
    Q_OBJECT
public:
    TProblemPanel(TDocument* doc, TPages* pages, QWidget* parent = nullptr);
    ~TProblemPanel() override;

    QListView* List = nullptr;

    // The entries as the list shows them, top to bottom (without the line
    // that says there is nothing wrong), with any change not yet taken in
    // taken in first.
    QStringList Items();
    // Goes to entry `row`: its page comes forward and its objects are
    // selected. An entry without a card (a refused line, a file-level
    // command) only stays shown.
    void Go(int row);
    // Takes in the changes now; after a change this otherwise happens once
    // the events of that change are done, however many there were.
    void Refresh();
    // The entries of the check against the scan for `card`, in place of the
    // ones it had (none: the card has no backdrop, or nothing to say).
    void SetScanEntries(const GForm* card, std::vector<TScanEntry> entries);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Touched(GForm* card);
    void Schedule();
    void Clicked(const QModelIndex& index);

    TDocument* doc_;
    TPages* pages_;
    QTimer* timer_;
    TProblemModel* model_;
    bool afterPaint_ = false; // a file was opened: search it once it is shown
    // What the steps since the list last took them in have touched.
    bool pendingAll_ = false;
    bool refusedGone_ = false;
    std::vector<const GForm*> touched_;
};
