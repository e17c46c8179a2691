// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of the backdrop: 底图…, the backdrop bar (shown or not,
// opacity, fit again, remove), the fit's quality in the status bar, the side
// file read after opening, a block read off the print, and the card drawn at
// its printed size for export and printing.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPainter>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "ui/card/ActualSize.h"
#include "ui/backdrop/Backdrop.h"
#include "ui/card/CardView.h"
#include "ui/document/Codec.h"
#include "ui/frame/MainWindow.h"
#include "ui/backdrop/PrintedCells.h"
#include "ui/panels/ProblemPanel.h"
#include "scan/ScanCheck.h"
#include "ui/frame/Prompts.h"
#include "ui/dialogs/BlockDialog.h"

namespace {
// The first entry lists the picture kinds offered; the second lets any file be picked, and
// Backdrops->Set then decides whether it can be used.
const QString kImageFilter = QStringLiteral("图像文件(*.png *.jpg *.jpeg *.tif *.tiff *.bmp);;任意类型(*)");
} // namespace

// Draws a 20×20 sheet with three outlined ovals and a row of five dark marks along its foot. The
// .5 offsets put the 1-pixel outline on pixel centres, so its edges stay crisp with antialiasing
// on.
QIcon BackdropIcon()
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(QColor(0xf4, 0xf0, 0xe6));
    p.drawRect(QRectF(2.5, 1.5, 15, 17));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QRectF(5 + i * 4, 5, 3, 2.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    for (int i = 0; i < 5; ++i)
        p.drawRect(QRectF(4 + i * 2.8, 15.5, 1.6, 1.5));
    return QIcon(pm);
}

void TMainWindow::CreateBackdrop()
{
    // The backdrops belong to the document, and the page control's view is given the same object
    // so it can draw them under the card.
    Backdrops = new TBackdrops(Doc, this);
    RzPageControl->View()->SetBackdrops(Backdrops);

    BackdropBar = new QToolBar(QStringLiteral("底图"), this);
    BackdropBar->setObjectName(QStringLiteral("BackdropBar"));
    BackdropBar->setMovable(false);
    BackdropBar->setFloatable(false);
    BackdropBar->setContextMenuPolicy(Qt::PreventContextMenu);
    BackdropBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    BackdropBar->addWidget(new QLabel(QStringLiteral(" 底图 "), BackdropBar));
    BackdropShown = BackdropBar->addAction(QStringLiteral("显示"));
    BackdropShown->setObjectName(QStringLiteral("BackdropShown"));
    BackdropShown->setCheckable(true);
    BackdropShown->setChecked(true);
    BackdropShown->setStatusTip(QStringLiteral("显示或隐藏当前格式的底图"));
    BackdropBar->addWidget(new QLabel(QStringLiteral(" 浓淡 "), BackdropBar));
    BackdropOpacity = new QSlider(Qt::Horizontal, BackdropBar);
    BackdropOpacity->setObjectName(QStringLiteral("BackdropOpacity"));
    // The slider is in percent and is divided by 100 below, so 5..100 gives an opacity of
    // 0.05..1.0 and the slider can never make a backdrop fully invisible.
    BackdropOpacity->setRange(5, 100);
    BackdropOpacity->setFixedWidth(140);
    BackdropOpacity->setStatusTip(QStringLiteral("底图的不透明度"));
    BackdropOpacity->setAccessibleName(QStringLiteral("底图浓淡"));
    BackdropBar->addWidget(BackdropOpacity);
    BackdropRealign = BackdropBar->addAction(QStringLiteral("重新对齐"));
    BackdropRealign->setObjectName(QStringLiteral("BackdropRealign"));
    BackdropRealign->setStatusTip(QStringLiteral("放弃手动拖动的对齐点，按同步块重新对齐"));
    BackdropRemove = BackdropBar->addAction(QStringLiteral("去掉底图"));
    BackdropRemove->setObjectName(QStringLiteral("BackdropRemove"));
    BackdropRemove->setStatusTip(QStringLiteral("当前格式不再使用底图"));
    // On a line of its own under the main toolbar.
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, BackdropBar);
    // The bar stays hidden and its actions disabled until ShowBackdropState finds a backdrop on
    // the card in front.
    BackdropBar->hide();
    for (QAction* a : {BackdropShown, BackdropRealign, BackdropRemove})
        a->setEnabled(false);

    // The label shows fit reasons that come from the fitting code, so plain text keeps any
    // markup-like characters in them from being read as rich text.
    BackdropFit = new QLabel(this);
    BackdropFit->setObjectName(QStringLiteral("BackdropFit"));
    BackdropFit->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(BackdropFit);
    BackdropFit->hide();

    // Each handler checks CurrentCard first, because the bar can be used while no card page is in
    // front.
    connect(BackdropShown, &QAction::toggled, this, [this](bool on) {
        if (CurrentCard)
            Backdrops->SetShown(CurrentCard, on);
    });
    // valueChanged fires on every step of a drag, so only the in-memory opacity changes here.
    connect(BackdropOpacity, &QSlider::valueChanged, this, [this](int v) {
        if (CurrentCard)
            Backdrops->SetOpacity(CurrentCard, v / 100.0);
    });
    // The side file is written once the slider is let go.
    connect(BackdropOpacity, &QSlider::sliderReleased, this, [this] {
        // Releasing the slider when no save is pending writes nothing.
        if (Backdrops->SavePending())
            Backdrops->SaveNow();
    });
    connect(BackdropRealign, &QAction::triggered, this, [this] {
        if (CurrentCard)
            Backdrops->ResetHandles(CurrentCard);
    });
    // The fit and its handles go with the backdrop and no undo brings them
    // back: the user is asked first.
    connect(BackdropRemove, &QAction::triggered, this, [this] {
        if (!CurrentCard || !Backdrops->Of(CurrentCard))
            return;
        const auto answer = Prompts().Message(this, QMessageBox::Question,
            QStringLiteral("去掉%1的底图吗？\n对齐时拖动的对齐点也一并去掉；图片文件本身不会删除。").arg(PageCaption(CurrentCard)),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes)
            Backdrops->Remove(CurrentCard);
    });
    // One card's backdrop changed: its view is repainted, the bar is refreshed only if that card
    // is in front, and the card is queued for a fresh check against the print.
    connect(Backdrops, &TBackdrops::Changed, this, [this](GForm* card) {
        if (TCardView* v = ViewOf(card))
            v->viewport()->update();
        if (card == CurrentCard)
            ShowBackdropState();
        ScheduleScanCheck(card);
    });
    // An edit of a format with a backdrop is checked against the print again.
    connect(Doc, &TDocument::LinesChanged, this, [this](GForm* card, int, int, int) {
        // A null card means the change is not tied to one card, so every card that has a backdrop
        // is queued. The three line counts are not used.
        if (!card) {
            for (GForm* c : Doc->Cards())
                if (Backdrops->Of(c))
                    ScheduleScanCheck(c);
        } else if (Backdrops->Of(card)) {
            ScheduleScanCheck(card);
        }
    });
    // Emptying the queue on close keeps cards of the closed document out of the next
    // RunScanChecks.
    connect(Doc, &TDocument::Closed, this, [this] { scanPending_.clear(); });
    connect(Backdrops, &TBackdrops::SaveFailed, this,
        [this](const QString& text) { Prompts().Message(this, QMessageBox::Critical, text, QMessageBox::Ok); });
}

namespace {
// An unusable fit gives "底图未对齐：" followed by its reason; a usable one gives "底图：" followed by its
// summary.
QString FitText(const GFitReport& r)
{
    if (!r.Usable)
        return QStringLiteral("底图未对齐：") + QString::fromStdString(r.Reason);
    // A doubtful fit's summary already ends with its reason.
    return QStringLiteral("底图：") + QString::fromStdString(r.Summary());
}
} // namespace

// Brings the bar and the status label in line with the backdrop of CurrentCard. With none, both
// are hidden, the actions are disabled, and the controls are left as they were.
void TMainWindow::ShowBackdropState()
{
    TBackdrop* b = Backdrops->Of(CurrentCard);
    BackdropBar->setVisible(b != nullptr);
    BackdropFit->setVisible(b != nullptr);
    for (QAction* a : {BackdropShown, BackdropRealign, BackdropRemove})
        a->setEnabled(b != nullptr);
    if (!b)
        return;
    // Blocking signals keeps the toggled and valueChanged handlers above from writing the same
    // values back to the backdrop while the controls are being filled in.
    const QSignalBlocker shown(BackdropShown), opacity(BackdropOpacity);
    BackdropShown->setChecked(b->Entry.Shown);
    // A stored opacity of 0.35 sets the slider to 35.
    BackdropOpacity->setValue(qRound(b->Entry.Opacity * 100));
    BackdropFit->setText(FitText(b->Fit.Report));
    // A fit that failed or is in doubt is shown in red, matching the cases LoadBackdrops reports.
    const bool bad = !b->Fit.Report.Usable || b->Fit.Report.Doubtful;
    BackdropFit->setStyleSheet(bad ? QStringLiteral("color: #b00000") : QString());
    BackdropFit->setToolTip(QDir::toNativeSeparators(b->Entry.Image));
}

// Returns false when there is no card, the card has no size command, or Set refuses the image (the
// user is told why). It returns true once the image is set, even if the fit then failed or is
// doubtful; those cases are only warned about.
bool TMainWindow::SetBackdropPath(const QString& image)
{
    GForm* card = CurrentCard;
    if (!card || !card->SizeCommand)
        return false;
    QString why;
    if (!Backdrops->Set(card, image, &why)) {
        Prompts().Message(this, QMessageBox::Warning,
            QStringLiteral("图像 %1 不能用作底图。\n%2").arg(QDir::toNativeSeparators(image), why), QMessageBox::Ok);
        return false;
    }
    // A fit that failed or is in doubt is said aloud, never just used.
    const GFitReport& r = Backdrops->Of(card)->Fit.Report;
    if (!r.Usable)
        Prompts().Message(this, QMessageBox::Warning,
            QStringLiteral("底图无法与%1对齐，不显示。\n%2").arg(PageCaption(card), QString::fromStdString(r.Reason)),
            QMessageBox::Ok);
    else if (r.Doubtful)
        Prompts().Message(this, QMessageBox::Warning,
            QStringLiteral("底图与%1的对齐可能不准：%2\n请对照卡片检查，必要时拖动同步块和边路上的对齐点。")
                .arg(PageCaption(card), QString::fromStdString(r.Reason)),
            QMessageBox::Ok);
    return true;
}

void TMainWindow::BtnBackdropClick()
{
    if (!CurrentCard || !CurrentCard->SizeCommand)
        return;
    // An empty path means the file dialog was cancelled, and nothing changes.
    const QString path = Prompts().OpenFileName(this, kImageFilter);
    if (!path.isEmpty())
        SetBackdropPath(path);
}

void TMainWindow::LoadBackdrops()
{
    QStringList problems;
    // Load fills in the problems it meets itself. Every card whose fit failed or is doubtful then
    // adds a line "caption：fit text", and all of them are shown together in one box after the bar
    // is refreshed.
    Backdrops->Load(&problems);
    for (GForm* card : Doc->Cards())
        if (const TBackdrop* b = Backdrops->Of(card); b && (!b->Fit.Report.Usable || b->Fit.Report.Doubtful))
            problems << PageCaption(card) + QStringLiteral("：") + FitText(b->Fit.Report);
    ShowBackdropState();
    if (!problems.isEmpty())
        Prompts().Message(this, QMessageBox::Warning, problems.join(QLatin1Char('\n')), QMessageBox::Ok);
}

// ---- a block read off the print ---------------------------------------------------------

bool TMainWindow::RunBlockDialogFromPrint(GForm* card, int x0, int y0, int x1, int y1, std::string* line)
{
    // false means nothing could be read off the print, so the caller must go another way. true
    // means this path was taken, with *line left empty when nothing is to be added.
    TBackdrop* b = Backdrops->Of(card);
    if (!b || !b->Drawn())
        return false;
    std::vector<std::pair<int, int>> printed;
    // The rectangle is inclusive whichever way it was dragged: x0=5 and x1=3 scans columns 3, 4
    // and 5. Cells outside 1..Length by 1..Width are skipped before the ink is looked at.
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
            if (x >= 1 && x <= card->Length() && y >= 1 && y <= card->Width()
                && LookAtCell(b->Ink(), b->Fit.Map, x, y) == TPrintedCell::Bubble)
                printed.emplace_back(x, y);
    std::vector<std::string> lengths;
    std::vector<int> datasetLengths;
    // GuessBlock is given the character count of each effective dataset, in dataset order, so it
    // can match the number of options per question.
    for (const auto& d : card->EffectiveDatasets())
        datasetLengths.push_back(static_cast<int>(d->Chars.size()));
    const TBlockGuess guess = GuessBlock(printed, datasetLengths, x0, y0, x1, y1);
    // The check for missing datasets comes after the guess, so a rectangle with no recognisable
    // block returns false without asking for a dataset first.
    if (!guess.Found)
        return false;

    std::vector<TBlockDialog::Dataset> datasets;
    for (const auto& d : card->EffectiveDatasets())
        datasets.push_back(TBlockDialog::Dataset{d->Number, d->Chars});
    if (datasets.empty()) {
        Warn(QStringLiteral("请先创建数据形式。"));
        line->clear();
        return true;
    }
    TBlockDialog dialog(this, card->Width(), card->Length(), datasets);
    // Finds the direction id (0..3) whose letter matches the guessed one, checks that button and
    // calls the dialog's own click handler, so the dialog updates as if the user had clicked it. A
    // letter that matches none of the four leaves the group untouched.
    auto check = [](QButtonGroup* group, char letter, void (TBlockDialog::*click)(int), TBlockDialog& d) {
        const char* letters = TBlockDialog::DirectionLetters;
        for (int id = 0; id < 4; ++id)
            if (letters[id] == letter && group->button(id)) {
                group->button(id)->setChecked(true);
                (d.*click)(id);
            }
    };
    check(dialog.FDatumFlag, guess.DatumDir, &TBlockDialog::FDatumFlagClick, dialog);
    check(dialog.FBlockFlag, guess.GroupDir, &TBlockDialog::FBlockFlagClick, dialog);
    // A negative Dataset means no dataset fitted the guessed number of options. The dialog keeps
    // its default choice and the hint line asks the user to pick one.
    if (guess.Dataset >= 0)
        dialog.FData->setCurrentIndex(guess.Dataset);
    dialog.FDatumCount->setValue(guess.Count);
    if (guess.Dataset < 0)
        Hint->setText(QStringLiteral("没有与每题 %1 个选项框相符的数据集，请在对话框中选择").arg(guess.Options));
    QStringList target;
    line->clear();
    // The dialog is laid on the card only while it runs; the call with nullptr afterwards removes
    // it again.
    ShowLaidOnCard(&dialog, card);
    // The guessed block position is passed as the dialog's starting point.
    const int result = dialog.Execute(&target, guess.X, guess.Y);
    ShowLaidOnCard(nullptr, card);
    // The line is taken only when the dialog returns 1 with some text; otherwise *line stays empty
    // from the clear above.
    if (result == 1 && !target.isEmpty())
        *line = codec::ToAnsi(target.first());
    return true;
}

// ---- the card at its printed size ---------------------------------------------------------

void TMainWindow::ExportActualClick()
{
    GForm* card = CurrentCard;
    // Without a size command or with no columns there is no card to draw at its printed size.
    if (!card || !card->SizeCommand || card->ColCount <= 0)
        return;
    // Where the pitches come from is known once they are taken.
    TPitchSource source = TPitchSource::NoBackdrop;
    const GProofStyle pitches = ActualStyleFor(Backdrops->Of(card), &source);
    TActualSizeDialog ask(this, pitches, source, true);
    if (Prompts().RunDialog(&ask) != QDialog::Accepted)
        return;
    const GProofStyle style = ask.Style();
    // A kept default is stored as soon as the size dialog is accepted, even if the file dialog
    // that follows is cancelled.
    if (ask.KeepAsDefault())
        SetActualDefaults(style);
    // Beside the file, named apart from the picture 导出图片 makes.
    QString start = PictureStart();
    // For example, "sampleA.png" becomes "sampleA-实际尺寸.png": inserting at size-4 puts the text
    // before ".png". A start without ".png", such as the empty one for an unsaved file, is used
    // unchanged.
    if (start.endsWith(QStringLiteral(".png")))
        start.insert(start.size() - 4, QStringLiteral("-实际尺寸"));
    const QString path = Prompts().PictureFileName(this, QStringLiteral("PNG 图片(*.png)"), start);
    if (path.isEmpty())
        return;
    QString why;
    if (!ExportActualCard(*card, style, path, &why)) {
        Prompts().Message(this, QMessageBox::Critical,
            QStringLiteral("图片 %1 没有导出。\n%2").arg(QDir::toNativeSeparators(path), why), QMessageBox::Ok);
        return;
    }
    Hint->setText(QStringLiteral("实际尺寸的卡片已导出到 %1").arg(QDir::toNativeSeparators(path)));
}

void TMainWindow::PrintActualClick()
{
    GForm* card = CurrentCard;
    if (!card || !card->SizeCommand || card->ColCount <= 0)
        return;
    // Where the pitches come from is known once they are taken.
    TPitchSource source = TPitchSource::NoBackdrop;
    const GProofStyle pitches = ActualStyleFor(Backdrops->Of(card), &source);
    TActualSizeDialog ask(this, pitches, source, false);
    if (Prompts().RunDialog(&ask) != QDialog::Accepted)
        return;
    const GProofStyle style = ask.Style();
    // As with export, the default is stored before the print dialog, so it stays kept even if
    // printing is cancelled there.
    if (ask.KeepAsDefault())
        SetActualDefaults(style);
    // HighResolution matches BtnPrintClick. The document name adds " 实际尺寸" so the print queue
    // tells this job apart from a plain print of the same card.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(AppTitle().trimmed() + QLatin1Char(' ') + PageCaption(card) + QStringLiteral(" 实际尺寸"));
    QPrintDialog dialog(&printer, this);
    if (Prompts().RunDialog(&dialog) != QDialog::Accepted)
        return;
    QString why;
    if (!PrintActualCard(*card, style, printer, &why))
        Prompts().Message(this, QMessageBox::Critical, QStringLiteral("卡片没有打印。\n") + why, QMessageBox::Ok);
}

// ---- the check against the scan -------------------------------------------------------------

void TMainWindow::ScheduleScanCheck(GForm* card)
{
    if (!card)
        return;
    // A card is queued at most once, however many changes arrive before the run.
    if (std::find(scanPending_.begin(), scanPending_.end(), card) == scanPending_.end())
        scanPending_.push_back(card);
    // The zero-delay timer is started when the list holds exactly one card. Cards queued during
    // the same pass of the event loop are then checked together in a single run.
    if (scanPending_.size() == 1)
        QTimer::singleShot(0, this, &TMainWindow::RunScanChecks);
}

void TMainWindow::RunScanChecks()
{
    std::vector<GForm*> pending;
    // Swapping empties the queue before any check runs. A card queued during the run starts a new
    // timer instead of being lost.
    pending.swap(scanPending_);
    const std::vector<GForm*> cards = Doc->Cards();
    for (GForm* card : pending) {
        // Cards are only compared by pointer here, so a card deleted since it was queued is never
        // dereferenced.
        if (std::find(cards.begin(), cards.end(), card) == cards.end())
            continue; // gone with its format
        TBackdrop* b = Backdrops->Of(card);
        std::vector<TScanEntry> entries;
        std::vector<QRect> outlined;
        // Only a fit that may be used says anything about the print; one in
        // doubt says only that, as --check --card does, until the handles
        // put it right.
        if (b && b->Usable() && b->Fit.Report.Doubtful && card->SizeCommand) {
            TScanEntry e;
            e.Card = card;
            // A doubtful fit yields this single Problem entry and no findings from the ink.
            e.Severity = GSeverity::Problem;
            e.Text = QStringLiteral("对齐不可靠，不能对照检查：%1。拖动同步块和边路上的对齐点把底图对准后再查")
                         .arg(QString::fromStdString(b->Fit.Report.Reason));
            entries.push_back(std::move(e));
        } else if (b && b->Usable() && card->SizeCommand) {
            // Findings name their line by adding one to the row RowOf gives for a command.
            const GLineOf rowOf = [this](const GCommand& o) { return Doc->Lines().RowOf(&o) + 1; };
            for (const GScanFinding& f : CheckAgainstInk(b->Ink(), b->Fit.Map, *card, rowOf)) {
                TScanEntry e;
                e.Card = card;
                e.Severity = f.Severity;
                e.Text = QString::fromStdString(f.Text);
                e.Object = const_cast<GCommand*>(f.Object);
                for (const cv::Point& c : f.Cells) {
                    const int col = card->ColumnOf(c.y), row = card->RowOf(c.x);
                    outlined.push_back(QRect(col, row, 1, 1));
                    // The first cell of a finding sets the entry's column and row; a Column still
                    // at 0 marks that none has been taken yet.
                    if (e.Column == 0) {
                        e.Column = col;
                        e.Row = row;
                    }
                }
                entries.push_back(std::move(e));
            }
        }
        // The outlines are replaced whenever the card has a backdrop. An unusable or doubtful fit
        // therefore leaves it with none, and its view is repainted to drop the old ones.
        if (b) {
            b->Outlined = std::move(outlined);
            if (TCardView* v = ViewOf(card))
                v->viewport()->update();
        }
        // Every checked card hands over its list, even an empty one, so earlier findings for that
        // card are replaced.
        ProblemPanel->SetScanEntries(card, std::move(entries));
    }
}
