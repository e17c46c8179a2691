// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The problem list and the trial read in the window.
#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QTreeView>
#include <QtTest>

#include "CardEvents.h"
#include "Harness.h"
#include "ui/card/CardView.h"
#include "ui/frame/MainWindow.h"
#include "ui/panels/ProblemPanel.h"
#include "ScriptedPrompts.h"
#include "ui/panels/TrialPanel.h"

namespace {

QString Fixture(const char* name)
{
    return QStringLiteral(VELQUOR_TEST_DATA "/panels/") + QLatin1String(name);
}

struct Window {
    ScriptedPrompts prompts;
    TMainWindow w;
    explicit Window(const char* fixture)
    {
        w.resize(1200, 900);
        w.show();
        QVERIFY(w.OpenPath(Fixture(fixture)));
        QCoreApplication::processEvents();
    }
    // The rows of the problem list that mention `text`.
    QList<int> RowsWith(const QString& text) const
    {
        QList<int> rows;
        const QStringList items = w.ProblemPanel->Items();
        for (int i = 0; i < items.size(); ++i)
            if (items[i].contains(text))
                rows << i;
        return rows;
    }
    void ClickEntry(int row)
    {
        QListView* list = w.ProblemPanel->List;
        const QRect r = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
    GForm* Card(char letter) const
    {
        for (GForm* c : w.FormatFile()->Cards())
            if (c->Letter() == letter)
                return c;
        return nullptr;
    }
};

// The centre of the answer cell at card position (x, y), and a point inside
// its bubble clear of the character.
QPoint CellCentre(TCardView* v, const GForm* card, int x, int y)
{
    return v->CellRect(card->ColumnOf(y), card->RowOf(x)).center();
}
QPoint BubbleSide(TCardView* v, const GForm* card, int x, int y)
{
    const QRect r = v->CellRect(card->ColumnOf(y), card->RowOf(x));
    return QPoint(r.left() + 5, r.center().y());
}

void ClickCell(TCardView* v, const GForm* card, int x, int y)
{
    const QPoint p = CellCentre(v, card, x, y);
    Mouse(v->viewport(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    Mouse(v->viewport(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

bool Dark(const QColor& c) { return c.red() < 0x60 && c.green() < 0x60 && c.blue() < 0x60; }

// A text of the trial panel's list: the label of block `block`, or with
// `question` from 0 a column of that question's row.
QString TrialCell(const TTrialPanel* panel, int block, int question = -1, int column = 0)
{
    const QAbstractItemModel* m = panel->Questions->model();
    return m->index(panel->QuestionRow(block, question), question < 0 ? 0 : column).data().toString();
}

// Brings format `letter`'s page to the front.
void ShowFormat(TMainWindow& w, char letter)
{
    const QString caption = QStringLiteral("格式") + QLatin1Char(letter);
    for (int i = 0; i < w.RzPageControl->count(); ++i)
        if (w.RzPageControl->tabText(i) == caption)
            w.RzPageControl->setCurrentIndex(i);
    QCOMPARE(w.CurrentCard->Letter(), letter);
}

} // namespace

class TestPanels : public QObject {
    Q_OBJECT
private slots:
    // Every kind of entry the file holds, each naming its format and the row
    // its object has in the object list; the refused line comes first, named
    // by its line in the file as opened.
    void ProblemListNamesFormatAndLine()
    {
        Window t("overlap.fom");
        const QStringList items = t.w.ProblemPanel->Items();
        QCOMPARE(items.size(), 3);
        // Rows: B, the common D 01, T A, L, F, T B, L, M, D 07, F 030, F 028.
        QCOMPARE(t.w.ListItems().at(9), QStringLiteral("\"F 030 20 D S 01 03 R/\""));
        const QList<int> overlap = t.RowsWith(QStringLiteral("重叠"));
        QCOMPARE(overlap.size(), 1);
        const QString entry = items[overlap.front()];
        QVERIFY2(entry.startsWith(QStringLiteral("格式B 第 10 行：数据块（第 10 行，")), qPrintable(entry));
        QVERIFY2(entry.contains(QStringLiteral("数据块（第 11 行，")), qPrintable(entry));
        const QList<int> refused = t.RowsWith(QStringLiteral("未采用的行"));
        QCOMPARE(refused, QList<int>{0});
        QVERIFY2(items[0].startsWith(QStringLiteral("打开时第 12 行：")), qPrintable(items[0]));
        QVERIFY(items[0].contains(QStringLiteral("not a command")));
        // The unused dataset is a note.
        const QList<int> unused = t.RowsWith(QStringLiteral("没有数据块使用"));
        QCOMPARE(unused.size(), 1);
        QVERIFY(items[unused.front()].startsWith(QStringLiteral("格式B 第 9 行：注意：")));
    }

    // The entries follow the document: after an edit above them they name
    // the rows the objects have moved to, and once a save has written the
    // file without the refused line, its entry is gone.
    void EntriesFollowEditsAndSaves()
    {
        Window t("overlap.fom");
        GForm* a = t.Card('A');
        t.w.Doc->SelectObjects(a, {a->Blocks[0].get()});
        QVERIFY(t.w.Doc->DeleteSelection(a));
        QTRY_VERIFY(!t.RowsWith(QStringLiteral("格式B 第 9 行：数据块（第 9 行，")).isEmpty());
        const QString overlap = t.w.ProblemPanel->Items().at(t.RowsWith(QStringLiteral("重叠")).front());
        QVERIFY2(overlap.contains(QStringLiteral("数据块（第 10 行，")), qPrintable(overlap));
        QCOMPARE(t.RowsWith(QStringLiteral("打开时第 12 行")).size(), 1);

        // A save that fails writes nothing: the line is still only in the old file.
        TScratch dir;
        QVERIFY(!t.w.SaveFlow(dir.filePath(QStringLiteral("no/such/folder/x.fom"))));
        t.w.ProblemPanel->Refresh();
        QCOMPARE(t.RowsWith(QStringLiteral("打开时第 12 行")).size(), 1);

        const QString path = dir.filePath(QStringLiteral("saved.fom"));
        QVERIFY(t.w.SaveFlow(path));
        QTRY_VERIFY(t.RowsWith(QStringLiteral("未采用的行")).isEmpty());
        QCOMPARE(t.w.ProblemPanel->Items().size(), 2);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(!saved.readAll().contains("not a command"));
    }

    // A click tells the list that only its question's row changed (the rows
    // of a dense card are thousands), and the record box shows the whole new
    // record, wherever in it the characters changed.
    void TrialClickChangesOnlyItsRow()
    {
        Window t("trial.fom");
        GForm* a = t.w.CurrentCard;
        TCardView* v = t.w.CurrentView();
        t.w.BtnTrial->trigger();
        TTrialPanel* panel = t.w.TrialPanel;
        QSignalSpy changed(panel->Questions->model(), &QAbstractItemModel::dataChanged);
        auto rowsTold = [&] {
            QList<int> rows;
            for (const QList<QVariant>& args : changed)
                for (int r = args[0].toModelIndex().row(); r <= args[1].toModelIndex().row(); ++r)
                    rows << r;
            changed.clear();
            return rows;
        };
        const struct {
            int X, Y;          // the cell clicked
            int Block, Question;
            const char* Record;
        } clicks[] = {
            {40, 19, 0, 0, "B.."}, // the first character
            {30, 17, 1, 0, "B.1"}, // the last
            {41, 19, 0, 1, "BB1"}, // one between unchanged ones
            {41, 19, 0, 1, "B.1"}, // and back
        };
        for (const auto& c : clicks) {
            ClickCell(v, a, c.X, c.Y);
            QCOMPARE(panel->Record(), std::string(c.Record));
            QCOMPARE(panel->RecordBox->toPlainText(), QString::fromLatin1(c.Record));
            QCOMPARE(rowsTold(), QList<int>{panel->QuestionRow(c.Block, c.Question)});
        }
        // A cell that is no option changes nothing, and no row is told so.
        ClickCell(v, a, 35, 10);
        QCOMPARE(rowsTold(), QList<int>{});
        QCOMPARE(panel->RecordBox->toPlainText(), QStringLiteral("B.1"));
    }

    // A click on the overlap brings format B forward from A and selects both
    // blocks, and nothing else; a click on the refused line moves nothing.
    void ClickSelectsBothObjectsOnTheirPage()
    {
        Window t("overlap.fom");
        GForm* a = t.Card('A');
        GForm* b = t.Card('B');
        QCOMPARE(t.w.CurrentCard, a);
        t.ClickEntry(t.RowsWith(QStringLiteral("重叠")).front());
        QCOMPARE(t.w.CurrentCard, b);
        QCOMPARE(t.w.RzPageControl->currentIndex(), t.w.PageOf(b));
        QVERIFY(b->Blocks[0]->IsSelected());
        QVERIFY(b->Blocks[1]->IsSelected());
        QVERIFY(!b->DetectLines[0]->IsSelected());
        // The object list follows the selection: the two block rows.
        QCOMPARE(t.w.Doc->Lines().SelectedRows(b).size(), std::size_t(2));

        t.w.RzPageControl->setCurrentIndex(t.w.PageOf(a));
        t.ClickEntry(t.RowsWith(QStringLiteral("未采用的行")).front());
        QCOMPARE(t.w.CurrentCard, a);
        QVERIFY(!a->HasSelection("MFT"));
        // Selecting is no edit.
        QVERIFY(!t.w.Modified());
    }

    // The list follows edits: moving a block off the other drops the entry,
    // undo brings it back, and its click reaches the objects undo put back.
    void ListFollowsEditsAndUndo()
    {
        Window t("overlap.fom");
        GForm* b = t.Card('B');
        t.w.Doc->SelectObjects(b, {b->Blocks[1].get()});
        QVERIFY(t.w.Doc->Move(b, -5, 0));
        QTRY_VERIFY(t.RowsWith(QStringLiteral("重叠")).isEmpty());
        QCOMPARE(t.w.ProblemPanel->Items().size(), 2);

        QVERIFY(t.w.Doc->Undo());
        QTRY_COMPARE(t.RowsWith(QStringLiteral("重叠")).size(), 1);
        t.w.Doc->UnselectAll(b);
        t.ClickEntry(t.RowsWith(QStringLiteral("重叠")).front());
        QVERIFY(b->Blocks[0]->IsSelected());
        QVERIFY(b->Blocks[1]->IsSelected());

        // A file without problems says so, and the line is no entry.
        t.w.Doc->SelectObjects(b, {b->Blocks[1].get()});
        t.w.Doc->DeleteSelection(b);
        QTRY_VERIFY(t.RowsWith(QStringLiteral("重叠")).isEmpty());
        t.w.Doc->Close();
        QTRY_COMPARE(t.w.ProblemPanel->List->model()->rowCount(), 0);
    }

    // An overlap found right after an edit, before the list caught up, is
    // taken in by the click instead of reaching objects that are gone.
    void ClickBeforeTheListCaughtUpIsSafe()
    {
        Window t("overlap.fom");
        GForm* b = t.Card('B');
        const int row = t.RowsWith(QStringLiteral("重叠")).front();
        t.w.Doc->SelectObjects(b, {b->Blocks[0].get()});
        QVERIFY(t.w.Doc->DeleteSelection(b));
        QVERIFY(t.w.Doc->Undo()); // the card's blocks are new objects now
        t.w.ProblemPanel->Go(row); // still the old list: it is found again first
        QVERIFY(!b->HasSelection("F"));
        t.w.ProblemPanel->Go(t.RowsWith(QStringLiteral("重叠")).front());
        QVERIFY(b->Blocks[0]->IsSelected() && b->Blocks[1]->IsSelected());
    }

    // A step on one format replaces that format's rows only: no reset, the
    // rows of the other format keep their place, and the list still reads
    // as a fresh search of the whole file would.
    void AStepReplacesOnlyItsFormatsRows()
    {
        Window t("overlap.fom");
        GForm* a = t.Card('A');
        GForm* b = t.Card('B');
        const QStringList before = t.w.ProblemPanel->Items();
        QAbstractItemModel* m = t.w.ProblemPanel->List->model();
        QSignalSpy resets(m, &QAbstractItemModel::modelReset);
        QSignalSpy removed(m, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(m, &QAbstractItemModel::rowsInserted);
        // Two detection lines on A that cross: A gets one entry, B's move down.
        QVERIFY(t.w.Doc->AddLine(a, "\"M 010 02 05/\""));
        QVERIFY(t.w.Doc->AddLine(a, "\"M 010 04 08/\""));
        const QStringList after = t.w.ProblemPanel->Items();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(after.size(), before.size() + 1);
        for (const QList<QVariant>& r : inserted)
            QVERIFY(r.at(1).toInt() >= 1); // below the refused line
        QCOMPARE(inserted.count(), 1); // the first line crossed nothing on A
        QVERIFY(removed.isEmpty());
        const QList<int> crossing = t.RowsWith(QStringLiteral("检测线"));
        QCOMPARE(crossing.size(), 1);
        QVERIFY2(after[crossing.front()].startsWith(QStringLiteral("格式A 第 5 行：检测线（第 5 行，")), qPrintable(after[crossing.front()]));
        // B's overlap names the rows its blocks are on now, two further down.
        const QString overlap = after.at(t.RowsWith(QStringLiteral("重叠")).last());
        QVERIFY2(overlap.startsWith(QStringLiteral("格式B 第 12 行：数据块（第 12 行，")), qPrintable(overlap));
        QCOMPARE(m->data(m->index(crossing.front(), 0), Qt::ToolTipRole).toString(), after[crossing.front()]);
        Q_UNUSED(b);
    }

    // The window shows the file before the list searches it: right after
    // opening the list is empty, and the search comes from the event loop.
    void SearchComesAfterTheFirstPaint()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        w.resize(1200, 900);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.OpenPath(Fixture("overlap.fom")));
        QCOMPARE(w.ProblemPanel->List->model()->rowCount(), 0);
        QTRY_COMPARE(w.ProblemPanel->List->model()->rowCount(), 3);
    }

    // Opened before the window comes up (from the command line), the file is
    // searched once the window, and the list in it, have first been painted.
    void SearchWaitsForTheWindowOpenedWith()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        w.resize(1200, 900);
        QVERIFY(w.OpenPath(Fixture("overlap.fom")));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(w.ProblemPanel->List->model()->rowCount(), 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(w.ProblemPanel->List->model()->rowCount(), 3);
    }

    // Marks change the record as the rules say, are drawn filled, never
    // touch the file, and "清除" empties them.
    void TrialReadMarksAndClears()
    {
        Window t("trial.fom");
        GForm* a = t.w.CurrentCard;
        TCardView* v = t.w.CurrentView();
        const std::string before = WrittenBytes(*t.w.FormatFile());
        QVERIFY(t.w.BtnTrial->isEnabled());
        t.w.BtnTrial->trigger();
        QCOMPARE(t.w.MouseMode(), int(TTool::Trial));
        QVERIFY(t.w.BtnTrial->isChecked());
        QVERIFY(t.w.TrialPanel->isVisible());
        // Editing is off.
        for (QAction* act : {t.w.BtnDelete, t.w.BtnBlock, t.w.BtnLine, t.w.BtnUndo, t.w.BtnDataset,
                 t.w.BtnMark, t.w.PopPaste, t.w.BtnSort})
            QVERIFY2(!act->isEnabled(), qPrintable(act->objectName()));

        TTrialPanel* panel = t.w.TrialPanel;
        const std::string blank = panel->Record();
        QCOMPARE(blank.size(), std::size_t(3)); // two S questions, one BCD digit
        QCOMPARE(blank.substr(0, 2), std::string(".."));

        // Block 1 (S, ABCD along -Y from Y 20), question 1 at X 40: B.
        QVERIFY(!Dark(v->viewport()->grab().toImage().pixelColor(BubbleSide(v, a, 40, 19))));
        ClickCell(v, a, 40, 19);
        QCOMPARE(panel->Record().substr(0, 2), std::string("B."));
        QTRY_VERIFY(Dark(v->viewport()->grab().toImage().pixelColor(BubbleSide(v, a, 40, 19))));
        // The BCD digit at X 30: 8421 from Y 20; 4 and 1 give 5.
        ClickCell(v, a, 30, 19);
        ClickCell(v, a, 30, 17);
        QCOMPARE(panel->Record(), std::string("B.5"));
        // A second mark on an S question is an error; a click again empties it.
        ClickCell(v, a, 40, 20);
        QCOMPARE(panel->Record(), std::string(">.5"));
        QCOMPARE(panel->RecordBox->toPlainText(), QStringLiteral(">.5"));
        // The panel shows each question's pattern and character in list order.
        QVERIFY(panel->QuestionRow(1) >= 0);
        QCOMPARE(panel->QuestionRow(2), -1);
        QCOMPARE(TrialCell(panel, 0, 0, TTrialPanel::PatternCol), QStringLiteral("{AB  }"));
        QCOMPARE(TrialCell(panel, 0, 0, TTrialPanel::CharCol), QStringLiteral(">"));
        QCOMPARE(TrialCell(panel, 1, 0, TTrialPanel::PatternCol), QStringLiteral("{ 4 1}"));
        ClickCell(v, a, 40, 20);
        QCOMPARE(panel->Record(), std::string("B.5"));
        // Cells that are no answers take no mark; the card selects nothing.
        ClickCell(v, a, 35, 10);
        QCOMPARE(panel->MarksOf(a).size(), std::size_t(3));
        QVERIFY(!a->HasSelection("MFT"));

        // No history step, no " *", nothing written.
        QVERIFY(!t.w.Doc->History().CanUndo());
        QVERIFY(!t.w.Modified());
        QVERIFY(!t.w.windowTitle().endsWith(QStringLiteral(" *")));
        QCOMPARE(WrittenBytes(*t.w.FormatFile()), before);

        // Off hides the marks and brings editing back; on again shows them.
        t.w.BtnTrial->trigger();
        QCOMPARE(t.w.MouseMode(), int(TTool::Select));
        QVERIFY(!t.w.TrialPanel->isVisible());
        QVERIFY(v->Marks() == nullptr);
        QVERIFY(t.w.BtnBlock->isEnabled());
        t.w.BtnTrial->trigger();
        QCOMPARE(panel->Record(), std::string("B.5"));

        panel->ClearButton->click();
        QCOMPARE(panel->Record(), blank);
        QVERIFY(panel->MarksOf(a).empty());
        QTRY_VERIFY(!Dark(v->viewport()->grab().toImage().pixelColor(BubbleSide(v, a, 40, 19))));

        // Esc ends the mode like any other.
        QTest::keyClick(v, Qt::Key_Escape);
        QCOMPARE(t.w.MouseMode(), int(TTool::Select));
        QVERIFY(!t.w.BtnTrial->isChecked());
    }

    // The Delete key deletes nothing during a trial read, and closing the
    // file ends the mode and drops the marks.
    void TrialKeepsTheFileAndEndsWithIt()
    {
        Window t("trial.fom");
        GForm* a = t.w.CurrentCard;
        TCardView* v = t.w.CurrentView();
        t.w.Doc->SelectObjects(a, {a->Blocks[0].get()});
        t.w.BtnTrial->trigger();
        QTest::keyClick(v, Qt::Key_Delete);
        QCOMPARE(a->Blocks.size(), std::size_t(2));
        QVERIFY(!t.w.Modified());
        ClickCell(v, a, 40, 19);
        QCOMPARE(t.w.TrialPanel->MarksOf(a).size(), std::size_t(1));

        t.w.BtnCloseClick();
        QCOMPARE(t.w.MouseMode(), int(TTool::Select));
        QVERIFY(!t.w.BtnTrial->isChecked());
        QVERIFY(!t.w.BtnTrial->isEnabled());
        QVERIFY(!t.w.TrialPanel->isVisible());
        QVERIFY(t.w.TrialPanel->Record().empty());
    }

    void RecordShowsEveryByte()
    {
        QCOMPARE(TTrialPanel::Shown(std::string("A .\x7f\xa1", 5)), QStringLiteral("A\u2423.\\x7F\\xA1"));
        // A GBK pair shows as its character; a lead byte without a fitting
        // trail byte shows as itself.
        QCOMPARE(TTrialPanel::Shown("\xb0\xa1" "B"), QStringLiteral("\u554a" "B"));
        QCOMPARE(TTrialPanel::Shown("\xb0 B\x01"), QStringLiteral("\\xB0\u2423B\\x01"));
    }

    // ---- trial read: output codes, the record's copy, numbering, columns ----

    // The panel is built the first time the mode is used, and says which
    // output codes each format reads with and where they come from.
    void TrialShowsTheCodesInUse()
    {
        Window t("trial-codes.fom");
        QVERIFY(!t.w.TrialPanel);
        QVERIFY(!t.w.findChild<TTrialPanel*>());
        ShowFormat(t.w, 'A');
        t.w.BtnTrial->trigger();
        TTrialPanel* panel = t.w.TrialPanel;
        QVERIFY(panel && panel->isVisible());

        // A has no + line: the common format's "+ 2 # !" holds, code set 2 included.
        QCOMPARE(panel->Codes().From, GCodeSource::Common);
        QString codes = panel->CodesLabel->text();
        for (const char* part : {"代码集 2", "未填涂 “#”", "填涂错误 “!”", "公用格式"})
            QVERIFY2(codes.contains(QString::fromUtf8(part)), qPrintable(codes));
        GForm* a = t.w.CurrentCard;
        TCardView* v = t.w.CurrentView();
        QCOMPARE(panel->Record(), std::string("###"));
        for (const auto& [x, y] : {std::pair{41, 20}, {41, 19}, {43, 20}, {43, 19}})
            ClickCell(v, a, x, y);
        QCOMPARE(panel->Record(), std::string("#!E"));

        // B has its own line, whose characters are no ASCII.
        ShowFormat(t.w, 'B');
        QCOMPARE(panel->Codes().From, GCodeSource::Own);
        codes = panel->CodesLabel->text();
        QVERIFY2(codes.contains(QStringLiteral("本格式")) && codes.contains(QStringLiteral("代码集 1"))
                && codes.contains(QStringLiteral("“\\xB0”")),
            qPrintable(codes));
    }

    // The record box shows stand-ins where a byte is no visible character, but
    // what goes to the clipboard is the record itself: the whole of it from
    // 复制记录, or the bytes behind a selection in the box.
    void TrialRecordCopiesTheRealCharacters()
    {
        Window t("trial-codes.fom");
        ShowFormat(t.w, 'B');
        t.w.BtnTrial->trigger();
        TTrialPanel* panel = t.w.TrialPanel;
        TCardView* v = t.w.CurrentView();
        // Question 1 blank (B0H), question 2 filled twice (A1H): the GBK pair of 啊.
        ClickCell(v, t.w.CurrentCard, 41, 20);
        ClickCell(v, t.w.CurrentCard, 41, 19);
        QCOMPARE(panel->Record(), std::string("\xb0\xa1"));
        QCOMPARE(panel->RecordBox->toPlainText(), QStringLiteral("\u554a"));
        QGuiApplication::clipboard()->clear();
        QVERIFY(panel->CopyButton->isEnabled());
        panel->CopyButton->click();
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime);
        QCOMPARE(mime->text(), QStringLiteral("\u554a"));
        QCOMPARE(mime->data(TTrialPanel::RecordMimeType), QByteArray("\xb0\xa1"));

        // C outputs a blank for a blank question: it shows as "␣" and copies as " ".
        ShowFormat(t.w, 'C');
        ClickCell(v = t.w.CurrentView(), t.w.CurrentCard, 41, 19);
        QCOMPARE(panel->Record(), std::string(" B "));
        QCOMPARE(panel->RecordBox->toPlainText(), QStringLiteral("\u2423B\u2423"));
        struct Pick {
            int From, To;
            const char* Copied;
        };
        for (const Pick& p : {Pick{0, 3, " B "}, Pick{0, 1, " "}, Pick{1, 3, "B "}}) {
            QTextCursor c(panel->RecordBox->document());
            c.setPosition(p.From);
            c.setPosition(p.To, QTextCursor::KeepAnchor);
            panel->RecordBox->setTextCursor(c);
            panel->RecordBox->copy();
            mime = QGuiApplication::clipboard()->mimeData();
            QCOMPARE(mime->text(), QString::fromLatin1(p.Copied));
            QCOMPARE(mime->data(TTrialPanel::RecordMimeType), QByteArray(p.Copied));
        }
        panel->CopyButton->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral(" B "));
    }

    // Every question carries its place in the record; the columns keep the
    // widths the user gives them; 清除本格式 leaves the other formats' marks.
    void TrialNumbersColumnsAndClearsOneFormat()
    {
        Window t("trial-codes.fom");
        ShowFormat(t.w, 'A');
        t.w.BtnTrial->trigger();
        TTrialPanel* panel = t.w.TrialPanel;
        GForm* a = t.w.CurrentCard;
        TCardView* v = t.w.CurrentView();
        ClickCell(v, a, 40, 20);

        QCOMPARE(TrialCell(panel, 0, 1, TTrialPanel::QuestionCol), QStringLiteral("第 2 题"));
        QCOMPARE(TrialCell(panel, 0, 1, TTrialPanel::PlaceCol), QStringLiteral("2"));
        QCOMPARE(TrialCell(panel, 1, 0, TTrialPanel::QuestionCol), QStringLiteral("第 1 题"));
        QCOMPARE(TrialCell(panel, 1, 0, TTrialPanel::PlaceCol), QStringLiteral("3"));

        // Wide enough by default for a note to be read in full.
        QHeaderView* header = panel->Questions->header();
        const int note = QFontMetrics(panel->Questions->font())
                             .horizontalAdvance(QStringLiteral("只有4项，按码表1查表时其余的项算未涂"));
        QCoreApplication::processEvents(); // the dock takes its width
        QVERIFY2(header->sectionSize(TTrialPanel::NoteCol) >= note,
            qPrintable(QStringLiteral("%1 < %2").arg(header->sectionSize(TTrialPanel::NoteCol)).arg(note)));
        // The user's column widths stay through new marks and other pages.
        for (int c = 0; c < TTrialPanel::ColumnCount - 1; ++c)
            QCOMPARE(header->sectionResizeMode(c), QHeaderView::Interactive);
        header->resizeSection(TTrialPanel::PatternCol, 160);
        ClickCell(v, a, 43, 17);
        ShowFormat(t.w, 'C');
        QCOMPARE(header->sectionSize(TTrialPanel::PatternCol), 160);

        // 清除本格式 on C leaves A's marks.
        ClickCell(t.w.CurrentView(), t.w.CurrentCard, 42, 18);
        QCOMPARE(panel->ClearButton->text(), QStringLiteral("清除本格式"));
        panel->ClearButton->click();
        QVERIFY(panel->MarksOf(t.w.CurrentCard).empty());
        QCOMPARE(panel->Record(), std::string("   "));
        QCOMPARE(panel->MarksOf(a).size(), std::size_t(2));
        ShowFormat(t.w, 'A');
        QCOMPARE(panel->Record(), std::string("A#D"));
    }
};

QTEST_MAIN(TestPanels)
#include "test_panels.moc"
