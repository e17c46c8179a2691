// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What the window does as a desktop program beyond editing: files dropped on
// it from the file manager, the card exported as a picture, printing, and
// what it keeps between runs (its place, the splitters, the recent files).
#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QUrl>

#include "ui/card/CardExport.h"
#include "ui/document/Codec.h"
#include "ui/frame/MainWindow.h"
#include "ui/panels/ProblemPanel.h"
#include "ui/frame/Prompts.h"

namespace {

const QString kPictureFilter = QStringLiteral("PNG 图片(*.png);;SVG 图片(*.svg);;PDF 文档(*.pdf)");

// The one local .fom or .txt file a drag carries; empty for anything else
// (several files, folders by their name, web addresses, text).
QString DroppedFormatFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return QString();
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile())
        return QString();
    const QString path = url.toLocalFile();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("fom") && suffix != QLatin1String("txt"))
        return QString();
    return path;
}

// The editor's own settings file (~/.config/velquor/velquor.conf), whatever
// the application object is called.
class TKept : public QSettings {
public:
    TKept() : QSettings(QStringLiteral("velquor"), QStringLiteral("velquor")) {}
};

const QString kRecentKey = QStringLiteral("recentFiles");
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kSplitterKey = QStringLiteral("window/splitter");
const QString kLeftSplitterKey = QStringLiteral("window/leftSplitter");
const QString kProblemsKey = QStringLiteral("window/problemsShown");
// The one local picture a drag carries, for the card's backdrop.
QString DroppedImageFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1 || !mime->urls().first().isLocalFile())
        return QString();
    const QString path = mime->urls().first().toLocalFile();
    static const QStringList kinds = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp")};
    return kinds.contains(QFileInfo(path).suffix().toLower()) ? path : QString();
}

bool CanDraw(const GForm* card)
{
    return card && card->SizeCommand && card->ColCount > 0 && card->RowCount > 0;
}

} // namespace

// ---- dropping a file -------------------------------------------------------------

void TMainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // A picture of the card becomes the backdrop of the format in front.
    if (!DroppedFormatFile(event->mimeData()).isEmpty()
        || (CanDraw(CurrentCard) && !DroppedImageFile(event->mimeData()).isEmpty()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMainWindow::dropEvent(QDropEvent* event)
{
    if (const QString image = DroppedImageFile(event->mimeData()); !image.isEmpty() && CanDraw(CurrentCard)) {
        event->acceptProposedAction();
        QTimer::singleShot(0, this, [this, image] { SetBackdropPath(image); });
        return;
    }
    const QString path = DroppedFormatFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The questions opening may ask wait until the drag has ended: a modal
    // box inside the drop would keep the file manager's drag hanging.
    QTimer::singleShot(0, this, [this, path] { OpenDropped(path); });
}

void TMainWindow::OpenDropped(const QString& path)
{
    // The same question as 关闭: the open file goes only when the user lets it.
    if (!MayReplaceDocument())
        return;
    LoadPath(path);
}

// ---- what the window keeps between runs ----------------------------------------------

QStringList TMainWindow::RecentFiles() const
{
    return TKept().value(kRecentKey).toStringList();
}

void TMainWindow::RememberRecent(const QString& path)
{
    const QString full = QFileInfo(path).absoluteFilePath();
    QStringList files = RecentFiles();
    files.removeAll(full);
    files.prepend(full);
    while (files.size() > MaxRecentFiles)
        files.removeLast();
    TKept().setValue(kRecentKey, files);
    ShowRecentFiles();
}

void TMainWindow::ShowRecentFiles()
{
    RecentMenu->clear();
    const QStringList files = RecentFiles();
    for (int i = 0; i < files.size(); ++i) {
        QString shown = QDir::toNativeSeparators(files[i]);
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* a = RecentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        a->setStatusTip(QDir::toNativeSeparators(files[i]));
        const QString path = files[i];
        connect(a, &QAction::triggered, this, [this, path] { OpenRecent(path); });
    }
    RecentMenu->menuAction()->setEnabled(!files.isEmpty());
}

void TMainWindow::OpenRecent(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        QStringList files = RecentFiles();
        files.removeAll(path);
        TKept().setValue(kRecentKey, files);
        ShowRecentFiles();
        Prompts().Message(this, QMessageBox::Warning,
            QStringLiteral("文件： %1 已不存在，已从最近打开的文件中去掉。").arg(QDir::toNativeSeparators(path)),
            QMessageBox::Ok);
        return;
    }
    if (!MayReplaceDocument())
        return;
    LoadPath(path);
}

bool TMainWindow::RestoreWindowState()
{
    TKept kept;
    if (auto* left = findChild<QSplitter*>(QStringLiteral("RzSplitterLeft")))
        left->restoreState(kept.value(kLeftSplitterKey).toByteArray());
    if (auto* split = findChild<QSplitter*>(QStringLiteral("RzSplitter1")))
        split->restoreState(kept.value(kSplitterKey).toByteArray());
    ViewProblems->setChecked(kept.value(kProblemsKey, true).toBool());
    const QByteArray geometry = kept.value(kGeometryKey).toByteArray();
    return !geometry.isEmpty() && restoreGeometry(geometry);
}

void TMainWindow::SaveWindowState()
{
    TKept kept;
    kept.setValue(kGeometryKey, saveGeometry());
    if (auto* split = findChild<QSplitter*>(QStringLiteral("RzSplitter1")))
        kept.setValue(kSplitterKey, split->saveState());
    // A hidden 问题 list would be kept as size 0: the sizes it had when shown stay.
    if (auto* left = findChild<QSplitter*>(QStringLiteral("RzSplitterLeft")); left && ProblemPanel->isVisibleTo(this))
        kept.setValue(kLeftSplitterKey, left->saveState());
    kept.setValue(kProblemsKey, ViewProblems->isChecked());
}

QString TMainWindow::SaveAsStart() const
{
    return FileName().isEmpty() ? QString() : QFileInfo(FileName()).absoluteFilePath();
}

QString TMainWindow::PictureStart() const
{
    // sample.fom, format A: sampleA.png beside it.
    if (FileName().isEmpty() || !CurrentCard)
        return QString();
    const QFileInfo file(FileName());
    const char letter = CurrentCard->Letter();
    const QString name = file.completeBaseName() + (letter ? codec::FromAnsi(std::string(1, letter)) : QString())
        + QStringLiteral(".png");
    return file.absoluteDir().filePath(name);
}

// ---- the card as a picture ----------------------------------------------------------

void TMainWindow::BtnExportClick()
{
    GForm* card = CurrentCard;
    if (!CanDraw(card))
        return;
    const QString path = Prompts().PictureFileName(this, kPictureFilter, PictureStart());
    if (path.isEmpty())
        return;
    QString why;
    if (!ExportCard(*card, path, &why)) {
        Prompts().Message(this, QMessageBox::Critical,
            QStringLiteral("图片 %1 没有导出。\n%2").arg(QDir::toNativeSeparators(path), why), QMessageBox::Ok);
        return;
    }
    Hint->setText(QStringLiteral("卡片已导出到 %1").arg(QDir::toNativeSeparators(path)));
}

void TMainWindow::BtnPrintClick()
{
    GForm* card = CurrentCard;
    if (!CanDraw(card))
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(AppTitle().trimmed() + QLatin1Char(' ') + PageCaption(card));
    QPrintDialog dialog(&printer, this);
    if (Prompts().RunDialog(&dialog) != QDialog::Accepted)
        return;
    if (!PrintCard(*card, printer))
        Prompts().Message(this, QMessageBox::Critical, QStringLiteral("打印机无法开始打印，卡片没有打印。"),
            QMessageBox::Ok);
}

void TMainWindow::PrintPreviewClick()
{
    GForm* card = CurrentCard;
    if (!CanDraw(card))
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(AppTitle().trimmed() + QLatin1Char(' ') + PageCaption(card));
    QPrintPreviewDialog preview(&printer, this);
    // The preview paints again whenever the page set-up changes; the card
    // stays put meanwhile, as the dialog is modal.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
        [card](QPrinter* target) { PrintCard(*card, *target); });
    Prompts().RunDialog(&preview);
}
