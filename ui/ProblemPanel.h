// The problem list ("问题") below the object list: everything wrong with the
// open file, as the command-line check finds it, kept up to date while the
// file is edited. An entry names its format and the row of the object list its
// object is on now; a line that opening refused is named by its line in the
// file as opened, until a save has written the file without it. Clicking an
// entry brings its format forward and selects the objects it is about (both
// of an overlap).
#pragma once

#include <QDockWidget>
#include <QStringList>
#include <vector>

class GCommand;
class GForm;
class QListWidget;
class QListWidgetItem;
class QTimer;
class TDocument;
class TPages;

class TProblemPanel : public QDockWidget {
    Q_OBJECT
public:
    TProblemPanel(TDocument* doc, TPages* pages, QWidget* parent = nullptr);

    QListWidget* List = nullptr;

    // The entries as the list shows them, top to bottom (without the line
    // that says there is nothing wrong).
    QStringList Items() const;
    // Goes to entry `row`: its page comes forward and its objects are
    // selected. An entry without a card (a refused line, a file-level
    // command) only stays shown.
    void Go(int row);
    // Finds the problems again now; after a change this otherwise happens
    // once the events of that change are done, however many there were.
    void Refresh();

private:
    struct Entry {
        GForm* Card = nullptr;
        std::vector<GCommand*> Objects;
    };

    void Schedule();
    void Clicked(QListWidgetItem* item);

    TDocument* doc_;
    TPages* pages_;
    QTimer* timer_;
    std::vector<Entry> entries_;
};
