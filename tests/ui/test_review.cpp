// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// 批次审阅: a batch of generated sheets in a results database, gone through
// in the review window as a person would: the list, N and P, clicks and
// typed answers on the sheet, Enter, two windows on one database, the export.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <unistd.h>

#include "FilledSheets.h"
#include "ScriptedPrompts.h"
#include "batch/Results.h"
#include "model/Commandf.h"
#include "model/Form.h"
#include "model/Formfile.h"
#include "scan/Sheet.h"
#include "ui/cli/Cli.h"
#include "ui/panels/TrialPanel.h"
#include "ui/review/OpenBatchDialog.h"
#include "ui/review/ReviewWindow.h"
#include "ui/review/SheetList.h"
#include "ui/review/SheetView.h"

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

std::string Bytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// What --read would store of one sheet.
GSheetResult ResultOf(const GFormFile& file, const QString& path, const GSheetReading& r)
{
    GSheetResult out;
    out.Path = Bytes(QFileInfo(path).absoluteFilePath());
    const QByteArray bytes = Read(path);
    out.Hash = Sha256Hex(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    out.Status = StatusWord(r.Status);
    out.Code = r.Codes();
    out.Detail = r.Detail();
    out.Letter = r.Letter;
    for (std::size_t i = 0; i < file.Cards().size(); ++i)
        if (file.Cards()[i] == r.Card)
            out.FormatIndex = static_cast<int>(i);
    out.Record = r.Reading.Record;
    for (const GCellLevel& c : r.Cells)
        out.Cells.push_back({c.Column, c.Row, c.Level, c.Marked, c.Doubtful});
    return out;
}

QPoint Centre(const QPolygonF& poly)
{
    return poly.boundingRect().center().toPoint();
}

} // namespace

class TestReview : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString fom;
    GFormFile file;
    QStringList sheets; // ok, ok, doubtful, ok, doubtful, failed
    int okCount = 0, doubtfulCount = 0, failedCount = 0;

    QString At(const QString& name) { return dir.filePath(name); }

    // A fresh database of every sheet, as the batch stores them.
    QString MakeDatabase(const QString& name)
    {
        const QString path = At(name);
        std::string why;
        auto db = GResultsDb::Open(Bytes(path), &why);
        if (!db)
            return QString();
        const QByteArray format = Read(fom);
        db->SetFormat(Bytes(fom), Sha256Hex(format.constData(), static_cast<std::size_t>(format.size())), &why);
        for (const QString& s : sheets)
            if (!db->StoreReading(ResultOf(file, s, ReadSheetFile(Bytes(s), file)), &why))
                return QString();
        return path;
    }

    std::unique_ptr<TReviewWindow> OpenWindow(const QString& db, const char* reviewer = "tester")
    {
        std::string why;
        auto opened = GResultsDb::Open(Bytes(db), &why);
        if (!opened)
            return nullptr;
        opened->SetReviewer(reviewer);
        auto w = std::make_unique<TReviewWindow>(std::move(opened));
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get()))
            return nullptr;
        return w;
    }

    // The shown sheet's first question that has a drawn cell not marked now.
    static bool UnmarkedCell(const TReviewWindow& w, std::pair<int, int>* cell)
    {
        for (const auto& q : w.Sheet->Questions())
            for (const auto& c : q.Cells)
                if (!w.Marks().count(c) && !w.Sheet->CellPolygon(c.first, c.second).isEmpty()) {
                    *cell = c;
                    return true;
                }
        return false;
    }

    std::int64_t FirstWithStatus(const TReviewWindow& w, const char* status)
    {
        for (const GSheetSummary& s : w.Model->Sheets())
            if (s.Status == status)
                return s.Id;
        return 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        fom = At(QStringLiteral("sample.fom"));
        QVERIFY(Write(fom, Read(QStringLiteral(VELQUOR_TEST_DATA "/../../examples/sample.fom"))));
        const QByteArray bytes = Read(fom);
        file.LoadBytes(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        std::mt19937 rng(5);
        GProofStyle style;
        style.Dpi = 150;
        const GForm& a = *file.Find('A');
        const GCommandF& first = *a.Blocks.front();
        for (int i = 0; i < 6; ++i) {
            const QString path = At(QStringLiteral("s%1.png").arg(i + 1));
            cv::Mat grey;
            if (i == 2 || i == 4)      // one faint mark: doubtful
                grey = RenderProof(a, style, {{first.X, first.Y, 0.14, 1.0}}).Grey;
            else if (i == 5)           // no card at all: failed
                grey = cv::Mat(1200, 900, CV_8UC1, cv::Scalar(255));
            else
                grey = FillSheet(*file.Find(i == 1 ? 'B' : 'A'), style, GFillStyle{}, rng).Proof.Grey;
            QVERIFY(cv::imwrite(path.toStdString(), grey));
            sheets << path;
        }
        for (const QString& s : sheets) {
            const GSheetReading r = ReadSheetFile(Bytes(s), file);
            (r.Status == GSheetStatus::Ok ? okCount : r.Status == GSheetStatus::Doubtful ? doubtfulCount : failedCount)++;
        }
        QCOMPARE(okCount, 3);
        QCOMPARE(doubtfulCount, 2);
        QCOMPARE(failedCount, 1);
    }

    // Doubtful and failed first, the filters' counts, and each filter's rows.
    void listsDoubtfulFirstWithCounts()
    {
        const QString db = MakeDatabase(QStringLiteral("list.db"));
        QVERIFY(!db.isEmpty());
        auto w = OpenWindow(db);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("list.db - 批次审阅"));
        QCOMPARE(w->Model->rowCount(), 6);
        for (int r = 0; r < 3; ++r)
            QVERIFY(w->Model->SheetAt(r)->Status != "ok");
        for (int r = 3; r < 6; ++r)
            QCOMPARE(w->Model->SheetAt(r)->Status, std::string("ok"));
        const struct {
            int Filter;
            int Count;
            const char* Status; // every row shown has it
        } cases[] = {{TSheetListModel::All, 6, nullptr}, {TSheetListModel::Doubtful, 2, "doubtful"},
            {TSheetListModel::Failed, 1, "failed"}, {TSheetListModel::Ok, 3, "ok"}, {TSheetListModel::Reviewed, 0, nullptr}};
        for (const auto& c : cases) {
            QVERIFY2(w->FilterButtons[static_cast<std::size_t>(c.Filter)]->text().endsWith(QStringLiteral(" %1").arg(c.Count)),
                qPrintable(w->FilterButtons[static_cast<std::size_t>(c.Filter)]->text()));
            QTest::mouseClick(w->FilterButtons[static_cast<std::size_t>(c.Filter)], Qt::LeftButton);
            QCOMPARE(w->Model->rowCount(), c.Count);
            for (int r = 0; c.Status && r < c.Count; ++r)
                QCOMPARE(w->Model->SheetAt(r)->Status, std::string(c.Status));
        }
        // The first sheet in doubt came up by itself.
        w->SetFilter(TSheetListModel::All);
        QCOMPARE(w->ShownId(), w->Model->SheetAt(0)->Id);
    }

    // N and P visit the sheets in doubt only, round and round; a sheet
    // accepted is no longer in doubt.
    void nextAndPreviousGoAmongSheetsInDoubt()
    {
        const QString db = MakeDatabase(QStringLiteral("np.db"));
        auto w = OpenWindow(db);
        QVERIFY(w);
        std::vector<std::int64_t> doubt;
        for (const GSheetSummary& s : w->Model->Sheets())
            if (s.Status != "ok")
                doubt.push_back(s.Id);
        QCOMPARE(static_cast<int>(doubt.size()), 3);
        QCOMPARE(w->ShownId(), doubt[0]);
        w->List->setFocus();
        QTest::keyClick(w.get(), Qt::Key_N);
        QCOMPARE(w->ShownId(), doubt[1]);
        QTest::keyClick(w.get(), Qt::Key_N);
        QCOMPARE(w->ShownId(), doubt[2]);
        QTest::keyClick(w.get(), Qt::Key_N);
        QCOMPARE(w->ShownId(), doubt[0]);
        QTest::keyClick(w.get(), Qt::Key_P);
        QCOMPARE(w->ShownId(), doubt[2]);
        // Accepting the second takes it out of the round.
        QVERIFY(w->ShowSheet(doubt[1]));
        QVERIFY(w->AcceptSheet());
        QCOMPARE(w->ShownId(), doubt[2]);
        QTest::keyClick(w.get(), Qt::Key_N);
        QCOMPARE(w->ShownId(), doubt[0]);
        QTest::keyClick(w.get(), Qt::Key_N);
        QCOMPARE(w->ShownId(), doubt[2]);
        // From an ok sheet, N goes on to the next in doubt after it, round the end.
        QVERIFY(w->ShowSheet(w->Model->Sheets().back().Id));
        QTest::keyClick(w.get(), Qt::Key_N);
        QCOMPARE(w->ShownId(), doubt[0]);
    }

    // A click on a cell turns its mark over and the record is read again at
    // once; the cell tells its level on hover; Enter saves the correction.
    void clickTogglesMarkAndEnterSavesCorrection()
    {
        const QString db = MakeDatabase(QStringLiteral("click.db"));
        auto w = OpenWindow(db);
        QVERIFY(w);
        const std::int64_t id = FirstWithStatus(*w, "doubtful");
        QVERIFY(w->ShowSheet(id));
        QVERIFY(w->Sheet->HasPicture());
        const std::string before = w->Record();
        const GMarks marksBefore = w->Marks();
        std::pair<int, int> cell;
        QVERIFY(UnmarkedCell(*w, &cell));
        QVERIFY(w->Sheet->CellText(cell.first, cell.second).contains(QStringLiteral("灰度")));
        QTest::mouseClick(w->Sheet, Qt::LeftButton, {}, Centre(w->Sheet->CellPolygon(cell.first, cell.second)));
        QVERIFY(w->Marks().count(cell));
        QVERIFY(w->Record() != before);
        QCOMPARE(w->Record(), ReadCard(*file.Cards()[static_cast<std::size_t>(w->ShownRow().FormatIndex)], w->Marks()).Record);
        QCOMPARE(w->RecordBox->Record(), w->Record());
        QVERIFY(w->Changed());
        const std::string corrected = w->Record();
        // Enter saves who, when and which cell, and goes on to the next in doubt.
        QTest::keyClick(w->Sheet, Qt::Key_Return);
        QVERIFY(w->ShownId() != id);
        GSheetRow row;
        QVERIFY(w->Database().Get(id, &row));
        QCOMPARE(row.Review, GReview::Corrected);
        QCOMPARE(row.ReviewedBy, std::string("tester"));
        QVERIFY(!row.ReviewedAt.empty());
        QCOMPARE(row.ChangedCells, (std::vector<std::pair<int, int>>{cell}));
        QCOMPARE(row.CorrectedRecord, corrected);
        GMarks saved(row.CorrectedMarks.begin(), row.CorrectedMarks.end());
        GMarks expected = marksBefore;
        expected.insert(cell);
        QVERIFY(saved == expected);
        // The list shows it as dealt with.
        QCOMPARE(w->Model->CountOf(TSheetListModel::Reviewed), 1);
        // Shown again, the correction is what the window starts from; a
        // second click puts the mark back as read.
        QVERIFY(w->ShowSheet(id));
        QVERIFY(w->Marks().count(cell));
        QVERIFY(!w->Changed());
        QTest::mouseClick(w->Sheet, Qt::LeftButton, {}, Centre(w->Sheet->CellPolygon(cell.first, cell.second)));
        QCOMPARE(w->Record(), before);
        // Unchanged, Enter accepts as it stands.
        const std::int64_t okId = FirstWithStatus(*w, "ok");
        QVERIFY(w->ShowSheet(okId));
        QVERIFY(w->AcceptSheet());
        QVERIFY(w->Database().Get(okId, &row));
        QCOMPARE(row.Review, GReview::Accepted);
        QVERIFY(row.ChangedCells.empty());
    }

    // Up/Down choose a question; its option characters answer it: a single
    // choice takes the typed option alone.
    void typedOptionAnswersFocusedQuestion()
    {
        const QString db = MakeDatabase(QStringLiteral("keys.db"));
        auto w = OpenWindow(db);
        QVERIFY(w);
        QVERIFY(w->ShowSheet(FirstWithStatus(*w, "ok")));
        w->Sheet->setFocus();
        QTest::keyClick(w->Sheet, Qt::Key_Down);
        QCOMPARE(w->Sheet->FocusedQuestion(), 0);
        // The first single-choice question with at least two options.
        int q = -1;
        for (std::size_t i = 0; i < w->Sheet->Questions().size() && q < 0; ++i) {
            const auto& question = w->Sheet->Questions()[i];
            if (question.Type != 'M' && question.Type != 'm' && question.Options.size() > 1)
                q = static_cast<int>(i);
        }
        QVERIFY(q >= 0);
        for (int i = 0; i < q; ++i)
            QTest::keyClick(w->Sheet, Qt::Key_Tab);
        QCOMPARE(w->Sheet->FocusedQuestion(), q);
        const TSheetView::Question question = w->Sheet->Questions()[static_cast<std::size_t>(q)];
        for (std::size_t o = 0; o < question.Options.size(); ++o) {
            QTest::keyClicks(w->Sheet, QString(QChar::fromLatin1(question.Options[o])));
            for (std::size_t k = 0; k < question.Cells.size(); ++k)
                QCOMPARE(w->Marks().count(question.Cells[k]) != 0, k == o);
        }
        // Delete leaves it blank; the record follows every key.
        QTest::keyClick(w->Sheet, Qt::Key_Delete);
        for (const auto& c : question.Cells)
            QVERIFY(!w->Marks().count(c));
        QCOMPARE(w->Record(), ReadCard(*file.Cards()[static_cast<std::size_t>(w->ShownRow().FormatIndex)], w->Marks()).Record);
    }

    // Magnified, the view still toggles the cell under the pointer, keeps the
    // question in focus in view, and the line beside the record says which
    // question it is and how it is answered.
    void magnifiedViewKeepsCellsUnderThePointer()
    {
        const QString db = MakeDatabase(QStringLiteral("zoom.db"));
        auto w = OpenWindow(db);
        QVERIFY(w);
        w->resize(900, 600);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(w->ShowSheet(FirstWithStatus(*w, "ok")));
        TSheetView* view = w->Sheet;
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Down);
        QVERIFY(w->QuestionLabel->text().contains(QStringLiteral("第 1 题")));
        const int fitted = view->CellPolygon(view->Questions()[0].Cells[0].first, view->Questions()[0].Cells[0].second)
                               .boundingRect()
                               .width();
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
        QVERIFY(view->Zoom() > 2);
        const int last = static_cast<int>(view->Questions().size()) - 1;
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->FocusedQuestion(), last);
        const auto& question = view->Questions()[static_cast<std::size_t>(last)];
        const QPolygonF cellShape = view->CellPolygon(question.Cells.back().first, question.Cells.back().second);
        QVERIFY(cellShape.boundingRect().width() > 2 * fitted);
        QVERIFY(view->rect().contains(cellShape.boundingRect().toAlignedRect()));
        const bool wasMarked = w->Marks().count(question.Cells.back()) != 0;
        QTest::mouseClick(view, Qt::LeftButton, {}, Centre(cellShape));
        QCOMPARE(w->Marks().count(question.Cells.back()) != 0, !wasMarked);
        QVERIFY(w->QuestionLabel->text().contains(QStringLiteral("第 %1 题").arg(question.Index + 1)));
        QVERIFY(w->QuestionLabel->text().contains(QStringLiteral("灰度")));
        // Ctrl+0 shows the whole sheet again.
        QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(view->Zoom(), 1.0);
    }

    // A sheet that failed before any cell was measured, its card known (a
    // detection line not solid): it shows the record stored, and Enter
    // accepts it as it is, never as a correction of every answer to blank.
    void failedSheetWithoutCellsIsAcceptedAsStored()
    {
        const QString db = MakeDatabase(QStringLiteral("failed.db"));
        std::int64_t id = 0;
        {
            std::string why;
            auto raw = GResultsDb::Open(Bytes(db), &why);
            QVERIFY(raw);
            GSheetRow ok;
            for (const GSheetSummary& s : raw->List())
                if (s.Status == "ok" && !id) {
                    id = s.Id;
                    QVERIFY(raw->Get(id, &ok));
                }
            QVERIFY(id);
            GSheetResult failed;
            failed.Path = ok.Path;
            failed.Page = ok.Page;
            failed.Hash = ok.Hash;
            failed.Status = "failed";
            failed.Code = "detection-line";
            failed.Detail = "检测线不符";
            failed.Letter = ok.Letter;
            failed.FormatIndex = ok.FormatIndex;
            QVERIFY(raw->StoreReading(failed, &why));
        }
        auto w = OpenWindow(db);
        QVERIFY(w);
        QVERIFY(w->ShowSheet(id));
        QVERIFY(w->RecordBox->Record().empty());
        QVERIFY(w->AcceptSheet());
        GSheetRow row;
        QVERIFY(w->Database().Get(id, &row));
        QCOMPARE(row.Review, GReview::Accepted);
        QVERIFY(row.CorrectedRecord.empty());
        QVERIFY(row.FinalRecord().empty());
    }

    // Enter accepts from the list and the sheet; on a focused button it
    // presses the button: 撤销本张更改 puts the marks back, nothing is saved.
    void enterOnAButtonPressesTheButton()
    {
        const QString db = MakeDatabase(QStringLiteral("enter.db"));
        auto w = OpenWindow(db);
        QVERIFY(w);
        const std::int64_t id = FirstWithStatus(*w, "ok");
        QVERIFY(w->ShowSheet(id));
        std::pair<int, int> cell;
        QVERIFY(UnmarkedCell(*w, &cell));
        QTest::mouseClick(w->Sheet, Qt::LeftButton, {}, Centre(w->Sheet->CellPolygon(cell.first, cell.second)));
        QVERIFY(w->Changed());
        w->RevertButton->setFocus();
        QTest::keyClick(w->RevertButton, Qt::Key_Return);
        QVERIFY(!w->Changed());
        QCOMPARE(w->ShownId(), id);
        GSheetRow row;
        QVERIFY(w->Database().Get(id, &row));
        QCOMPARE(row.Review, GReview::None);
        // From the list, Enter accepts.
        w->List->setFocus();
        QTest::keyClick(w->List, Qt::Key_Return);
        QVERIFY(w->Database().Get(id, &row));
        QCOMPARE(row.Review, GReview::Accepted);
    }

    // A database that cannot be written is said so when a sheet is shown,
    // before any work is done on it.
    void readOnlyDatabaseIsSaidAtOnce()
    {
        const QString db = MakeDatabase(QStringLiteral("frozen.db"));
        QVERIFY(QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        auto w = OpenWindow(db);
        QVERIFY(w);
        QVERIFY(w->ShowSheet(FirstWithStatus(*w, "ok")));
        QVERIFY(w->WarningLabel->isVisibleTo(w.get()));
        QVERIFY2(w->WarningLabel->text().contains(QStringLiteral("不能写入")), qPrintable(w->WarningLabel->text()));
        QVERIFY(QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(w->ShowSheet(FirstWithStatus(*w, "ok")));
        QVERIFY(!w->WarningLabel->text().contains(QStringLiteral("不能写入")));
    }

    // Two windows on one database: the second save of the same sheet asks,
    // and only 覆盖 writes over the first.
    void secondSaveOfOneSheetAsks()
    {
        const QString db = MakeDatabase(QStringLiteral("two.db"));
        auto first = OpenWindow(db, "first");
        auto second = OpenWindow(db, "second");
        QVERIFY(first && second);
        const std::int64_t id = FirstWithStatus(*first, "doubtful");
        QVERIFY(first->ShowSheet(id));
        QVERIFY(second->ShowSheet(id));
        std::pair<int, int> cell;
        QVERIFY(UnmarkedCell(*first, &cell));
        first->ToggleCells({cell});
        QVERIFY(first->AcceptSheet());
        ScriptedPrompts prompts;
        second->RevertSheet();
        QVERIFY(!second->AcceptSheet()); // 取消
        QCOMPARE(prompts.Messages.size(), 1);
        QVERIFY(prompts.Messages[0].Text.contains(QStringLiteral("已由别处保存过")));
        GSheetRow row;
        QVERIFY(first->Database().Get(id, &row));
        QCOMPARE(row.Review, GReview::Corrected);
        QCOMPARE(row.ReviewedBy, std::string("first"));
        QCOMPARE(second->ShownId(), id); // still there, to decide again
        prompts.OverwriteAnswers = {true};
        QVERIFY(second->AcceptSheet()); // 覆盖
        QCOMPARE(prompts.Messages.size(), 2);
        // What the second window showed is what is stored: the marks as read.
        QVERIFY(first->Database().Get(id, &row));
        QCOMPARE(row.ReviewedBy, std::string("second"));
        QCOMPARE(row.FinalRecord(), row.Record);
        QVERIFY(row.ChangedCells.empty());
    }

    // The export is the database's, through a safe save; a target that may
    // not be written keeps what it was and the user is told.
    void exportEqualsDatabase()
    {
        const QString db = MakeDatabase(QStringLiteral("export.db"));
        auto w = OpenWindow(db);
        QVERIFY(w);
        ScriptedPrompts prompts;
        const QString tsv = At(QStringLiteral("out.tsv")), csv = At(QStringLiteral("out.csv"));
        prompts.SaveNames = {tsv, csv};
        w->ExportClick();
        w->ExportClick();
        QCOMPARE(prompts.Messages.size(), 0);
        const std::string tsvText = w->Database().Export(false), csvText = w->Database().Export(true);
        QCOMPARE(Read(tsv), QByteArray::fromStdString(tsvText));
        QCOMPARE(Read(csv), QByteArray::fromStdString(csvText));
        QVERIFY(Read(tsv).count('\n') >= 6);
        // Refused: a link (its target keeps its bytes), a folder, the database itself.
        const QString target = At(QStringLiteral("kept.txt")), link = At(QStringLiteral("link.tsv"));
        QVERIFY(Write(target, "old\n"));
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.tsv")));
        const QString refused[] = {link, At(QStringLiteral("folder.tsv")), db};
        for (const QString& path : refused) {
            const QByteArray old = Read(path);
            prompts.SaveNames = {path};
            w->ExportClick();
            QCOMPARE(prompts.Messages.size(), 1);
            QCOMPARE(prompts.Messages.back().Icon, QMessageBox::Critical);
            prompts.Messages.clear();
            QCOMPARE(Read(path), old);
        }
        QCOMPARE(Read(target), QByteArray("old\n"));
        // An ordinary file already there is replaced only when the user says so.
        prompts.SaveNames = {target};
        prompts.OverwriteAnswers = {false};
        w->ExportClick();
        QCOMPARE(prompts.Messages.size(), 1);
        QCOMPARE(Read(target), QByteArray("old\n"));
        prompts.SaveNames = {target};
        prompts.OverwriteAnswers = {true};
        w->ExportClick();
        QCOMPARE(Read(target), QByteArray::fromStdString(tsvText));
        // A folder that cannot take the file: the message says so.
        QVERIFY(!ExportResults(w->Database(), At(QStringLiteral("no/such/folder/out.tsv")), false).isEmpty());
    }

    // The export's name as the file system resolves it: the database, its
    // logs, the format file, its side file and the scans are refused
    // however the name is spelled, through a linked folder too.
    void exportNeverLandsOnTheBatchsOwnFiles()
    {
        const QString db = MakeDatabase(QStringLiteral("own.db"));
        auto w = OpenWindow(db);
        QVERIFY(w);
        const QString via = At(QStringLiteral("via"));
        QCOMPARE(::symlink(QFile::encodeName(dir.path()).constData(), QFile::encodeName(via).constData()), 0);
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
        const QString side = fom + QStringLiteral(".velquor.json");
        const QString names[] = {
            via + QStringLiteral("/own.db"),
            At(QStringLiteral("sub/../own.db")),
            via + QStringLiteral("/own.db-wal"),
            via + QStringLiteral("/sample.fom"),
            side,
            via + QStringLiteral("/sample.fom.velquor.json"),
            via + QLatin1Char('/') + QFileInfo(sheets[0]).fileName(),
        };
        for (const QString& name : names) {
            const QFileInfo real(name);
            const QString target = real.exists() ? real.canonicalFilePath() : At(real.fileName());
            const QByteArray old = Read(target);
            const bool existed = QFileInfo::exists(target);
            const QString why = ExportResults(w->Database(), name, false);
            QVERIFY2(!why.isEmpty(), qPrintable(name));
            QCOMPARE(Read(target), old);
            QCOMPARE(QFileInfo::exists(target), existed);
        }
        // The database still works after all that.
        QVERIFY(w->AcceptSheet());
        QVERIFY(ExportResults(w->Database(), via + QStringLiteral("/own.tsv"), false).isEmpty());
        QCOMPARE(Read(At(QStringLiteral("own.tsv"))), QByteArray::fromStdString(w->Database().Export(false)));
    }

    // Enter stores the record the window shows, never another: a stored
    // record unlike its marks (the format edited since the reading), and a
    // reading stored by another program while the sheet was shown and then
    // written over with 覆盖.
    void acceptStoresTheRecordShown()
    {
        for (const bool readMeanwhile : {false, true}) {
            const QString db = MakeDatabase(readMeanwhile ? QStringLiteral("shown2.db") : QStringLiteral("shown1.db"));
            std::string why;
            auto other = GResultsDb::Open(Bytes(db), &why);
            QVERIFY(other);
            // An ok sheet whose stored reading is unlike what the window reads from its marks.
            const QString scan = sheets[0];
            GSheetResult unlike = ResultOf(file, scan, ReadSheetFile(Bytes(scan), file));
            const std::string shownRecord = unlike.Record;
            unlike.Record = std::string(unlike.Record.size(), '9');
            if (!readMeanwhile)
                QVERIFY(other->StoreReading(unlike, &why));
            auto w = OpenWindow(db);
            QVERIFY(w);
            std::int64_t id = 0;
            for (const GSheetSummary& s : w->Model->Sheets())
                if (s.Path == unlike.Path)
                    id = s.Id;
            QVERIFY(w->ShowSheet(id));
            QCOMPARE(w->Record(), shownRecord);
            QCOMPARE(w->RecordBox->Record(), shownRecord);
            ScriptedPrompts prompts;
            if (readMeanwhile) {
                QVERIFY(other->StoreReading(unlike, &why));
                prompts.OverwriteAnswers = {true};
            }
            QVERIFY(w->AcceptSheet());
            GSheetRow row;
            QVERIFY(w->Database().Get(id, &row));
            QCOMPARE(row.FinalRecord(), shownRecord);
            QVERIFY(row.Review != GReview::None);
            QVERIFY(QByteArray::fromStdString(w->Database().Export(false)).contains(QByteArray::fromStdString(shownRecord)));
        }
    }

    // A sheet a person dealt with and since read otherwise is in doubt
    // again: N goes to it, whatever its status.
    void sheetReadOtherwiseIsInDoubtAgain()
    {
        const QString db = MakeDatabase(QStringLiteral("again.db"));
        auto w = OpenWindow(db);
        QVERIFY(w);
        const std::int64_t id = FirstWithStatus(*w, "ok");
        QVERIFY(w->ShowSheet(id));
        QVERIFY(w->AcceptSheet());
        GSheetRow row;
        QVERIFY(w->Database().Get(id, &row));
        std::string why;
        auto other = GResultsDb::Open(Bytes(db), &why);
        GSheetResult again = ResultOf(file, QFile::decodeName(QByteArray::fromStdString(row.Path)),
            ReadSheetFile(row.Path, file));
        again.Record += "1";
        QVERIFY(other->StoreReading(again, &why));
        w->Refresh();
        for (const GSheetSummary& s : w->Model->Sheets())
            if (s.Id == id)
                QVERIFY(TSheetListModel::InDoubt(s));
        // From the sheet before it in the list, N reaches it.
        const int place = w->Model->PlaceOf(id);
        QVERIFY(place > 0);
        QVERIFY(w->ShowSheet(w->Model->Sheets()[static_cast<std::size_t>(place - 1)].Id));
        int steps = 0;
        while (w->ShownId() != id && steps++ < 6)
            QVERIFY(w->NextInDoubt(1));
        QCOMPARE(w->ShownId(), id);
    }

    // Whatever the window does, the format file and its side file stay as they were.
    void neverTouchesTheFormatFile()
    {
        const QString db = MakeDatabase(QStringLiteral("fom.db"));
        const QByteArray before = Read(fom);
        const QDateTime modified = QFileInfo(fom).lastModified();
        {
            auto w = OpenWindow(db);
            QVERIFY(w);
            std::pair<int, int> cell;
            QVERIFY(w->ShowSheet(FirstWithStatus(*w, "doubtful")));
            QVERIFY(UnmarkedCell(*w, &cell));
            w->ToggleCells({cell});
            QVERIFY(w->AcceptSheet());
            QVERIFY(w->AcceptSheet());
            QVERIFY(ExportResults(w->Database(), At(QStringLiteral("fom.tsv")), false).isEmpty());
            w->close();
        }
        QCOMPARE(Read(fom), before);
        QCOMPARE(QFileInfo(fom).lastModified(), modified);
        QVERIFY(!QFileInfo::exists(fom + QStringLiteral(".velquor.json")));
        const QStringList left = QDir(dir.path()).entryList({QStringLiteral("sample*")}, QDir::Files);
        QCOMPARE(left, QStringList{QStringLiteral("sample.fom")});
    }

    // A scan changed since it was read, and a format file edited since, are
    // said above the sheet.
    void warnsWhenImageOrFormatChanged()
    {
        const QString db = MakeDatabase(QStringLiteral("changed.db"));
        const QString moved = At(QStringLiteral("changed.fom"));
        QVERIFY(QFile::copy(fom, moved));
        {
            std::string why;
            auto d = GResultsDb::Open(Bytes(db), &why);
            QVERIFY(d->SetFormat(Bytes(moved), d->FormatHash(), &why));
        }
        auto w = OpenWindow(db);
        QVERIFY(w);
        const std::int64_t id = FirstWithStatus(*w, "ok");
        QVERIFY(w->ShowSheet(id));
        QVERIFY(w->WarningLabel->isHidden());
        // The format file edited (a comment line added) and the scan replaced.
        QVERIFY(Write(moved, Read(moved) + "; edited\r\n"));
        auto again = OpenWindow(db);
        QVERIFY(again->ShowSheet(id));
        QVERIFY(again->WarningLabel->text().contains(QStringLiteral("格式文件在读取之后改过")));
        const QString scan = QFile::decodeName(QByteArray::fromStdString(again->ShownRow().Path));
        const QByteArray kept = Read(scan);
        QVERIFY(Write(scan, Read(sheets[3] == scan ? sheets[0] : sheets[3])));
        QVERIFY(again->ShowSheet(id));
        QVERIFY(again->WarningLabel->text().contains(QStringLiteral("图像文件在读取之后变了")));
        QVERIFY(Write(scan, kept));
    }

    // A new batch read on a thread of its own: the list fills from the
    // database; 重新读取 keeps a person's correction; 取消 keeps what was stored.
    void readsInTheBackground()
    {
        TBatchRequest request;
        request.Database = At(QStringLiteral("read.db"));
        request.Format = fom;
        request.Scans = sheets;
        QString why;
        std::unique_ptr<TReviewWindow> w(TReviewWindow::Open(request, &why));
        QVERIFY2(w, qPrintable(why));
        w->show();
        QVERIFY(w->IsReading());
        QVERIFY(w->Progress->isVisible());
        QVERIFY(w->WaitForReading(120000));
        QVERIFY2(w->ReadingError().isEmpty(), qPrintable(w->ReadingError()));
        QVERIFY(!w->Progress->isVisible());
        QCOMPARE(w->Model->rowCount(), 6);
        QCOMPARE(w->Model->CountOf(TSheetListModel::Doubtful), doubtfulCount);
        QCOMPARE(w->Model->CountOf(TSheetListModel::Failed), failedCount);
        QVERIFY(TSheetListModel::InDoubt(*w->Model->SheetAt(0)));
        QCOMPARE(w->ShownId(), w->Model->SheetAt(0)->Id);
        // A correction, then the batch read again.
        const std::int64_t id = FirstWithStatus(*w, "doubtful");
        QVERIFY(w->ShowSheet(id));
        std::pair<int, int> cell;
        QVERIFY(UnmarkedCell(*w, &cell));
        w->ToggleCells({cell});
        const std::string corrected = w->Record();
        QVERIFY(w->AcceptSheet());
        w->ReadAgain();
        QVERIFY(w->IsReading());
        QVERIFY(w->WaitForReading(120000));
        QCOMPARE(w->Model->rowCount(), 6);
        GSheetRow row;
        QVERIFY(w->Database().Get(id, &row));
        QCOMPARE(row.Review, GReview::Corrected);
        QCOMPARE(row.FinalRecord(), corrected);
        // 取消 at once: the window ends the reading, what was stored stays.
        request.Database = At(QStringLiteral("cancelled.db"));
        std::unique_ptr<TReviewWindow> c(TReviewWindow::Open(request, &why));
        QVERIFY(c);
        QTest::mouseClick(c->CancelButton, Qt::LeftButton);
        QVERIFY(c->WaitForReading(120000));
        QVERIFY(c->ReadingError().isEmpty());
        QVERIFY(c->Model->rowCount() < 6);
    }

    // --review's command line.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("error"); // part of the message, when Bad
        QTest::newRow("format and scans") << QStringList{"--review", "a.fom", "s.png", "dir"} << int(TCommandLine::Review) << QString();
        QTest::newRow("with --db") << QStringList{"--review", "a.fom", "s.png", "--db", "x.db"} << int(TCommandLine::Review) << QString();
        QTest::newRow("database alone") << QStringList{"--review", "x.db"} << int(TCommandLine::Review) << QString();
        QTest::newRow("nothing") << QStringList{"--review"} << int(TCommandLine::Bad) << QStringLiteral("--review 需要");
        QTest::newRow("--db without --review") << QStringList{"a.fom", "--db", "x.db"} << int(TCommandLine::Bad) << QStringLiteral("--db 只与 --read 或 --review");
        QTest::newRow("--db without its file") << QStringList{"--review", "a.fom", "--db"} << int(TCommandLine::Bad) << QStringLiteral("--db 后面缺少");
        QTest::newRow("with --read") << QStringList{"--review", "a.fom", "--read", "b.fom"} << int(TCommandLine::Bad) << QStringLiteral("不能同时使用");
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, error);
        const TCommandLine cmd = ParseCommandLine(args);
        QCOMPARE(int(cmd.Do), action);
        QVERIFY2(cmd.Error.contains(error), qPrintable(cmd.Error));
        QVERIFY(!IsBatch(cmd) || cmd.Do == TCommandLine::Bad);
    }

    // One file alone must be a database; a format with scans gets its
    // database beside it unless --db names one.
    void reviewRequests()
    {
        const QString db = MakeDatabase(QStringLiteral("request.db"));
        TBatchRequest request;
        QString why;
        QVERIFY(ReviewRequest({db}, QString(), &request, &why));
        QCOMPARE(request.Database, db);
        QVERIFY(request.Format.isEmpty());
        QVERIFY(!ReviewRequest({fom}, QString(), &request, &why));
        QVERIFY(why.contains(QStringLiteral("不是结果数据库")));
        QVERIFY(ReviewRequest({fom, sheets[0]}, QString(), &request, &why));
        QCOMPARE(request.Database, At(QStringLiteral("sample.results.db")));
        QCOMPARE(request.Scans, QStringList{sheets[0]});
        // A database named over the format's side file (none there yet) is
        // refused before anything is made there.
        QVERIFY(ReviewRequest({fom, sheets[0]}, fom + QStringLiteral(".velquor.json"), &request, &why));
        QVERIFY(!TReviewWindow::Open(request, &why));
        QVERIFY2(why.contains(QStringLiteral("不能用作结果库")), qPrintable(why));
        QVERIFY(!QFileInfo::exists(fom + QStringLiteral(".velquor.json")));
        QVERIFY(ReviewRequest({fom, sheets[0]}, At(QStringLiteral("mine.db")), &request, &why));
        QCOMPARE(request.Database, At(QStringLiteral("mine.db")));
        // The dialog proposes the same place and follows the format file.
        TOpenBatchDialog dialog;
        dialog.FormatEdit->setText(fom);
        dialog.AddScans({sheets[0], dir.path()});
        QCOMPARE(dialog.NewDatabaseEdit->text(), At(QStringLiteral("sample.results.db")));
        QCOMPARE(dialog.Request().Scans, (QStringList{sheets[0], dir.path()}));
        dialog.ExistingChoice->setChecked(true);
        dialog.DatabaseEdit->setText(db);
        QCOMPARE(dialog.Request().Database, db);
        QVERIFY(dialog.Request().Format.isEmpty());
        // The editor's own format file is offered; with unsaved changes the
        // dialog says the saved file is what is read. A path that is no file
        // (a new, unsaved document) offers nothing.
        TOpenBatchDialog offered;
        offered.OfferFormat(At(QStringLiteral("nowhere.fom")), false);
        QVERIFY(offered.FormatEdit->text().isEmpty());
        offered.OfferFormat(fom, true);
        QCOMPARE(offered.FormatEdit->text(), fom);
        QCOMPARE(offered.NewDatabaseEdit->text(), At(QStringLiteral("sample.results.db")));
        QVERIFY(offered.FormatNote->isVisibleTo(&offered));
        offered.OfferFormat(fom, false);
        QVERIFY(!offered.FormatNote->isVisibleTo(&offered));
    }
};

QTEST_MAIN(TestReview)
#include "test_review.moc"
