// What the window does as a desktop program beyond editing: files dropped on
// it from the file manager, the card exported as a picture, and printing.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>
#include <QUrl>

#include "CardExport.h"
#include "Main.h"
#include "Prompts.h"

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

bool CanDraw(const GForm* card)
{
    return card && card->SizeCommand && card->ColCount > 0 && card->RowCount > 0;
}

} // namespace

// ---- dropping a file -------------------------------------------------------------

void TFmMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedFormatFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFmMain::dropEvent(QDropEvent* event)
{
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

void TFmMain::OpenDropped(const QString& path)
{
    if (Doc->IsOpen()) {
        // The same question as 关闭: the open file goes only when the user lets it.
        if (!AskSaveBeforeClosing())
            return;
        CloseDocument();
    }
    OpenPath(path);
}

// ---- the card as a picture ----------------------------------------------------------

void TFmMain::BtnExportClick()
{
    GForm* card = CurrentCard;
    if (!CanDraw(card))
        return;
    const QString path = Prompts().PictureFileName(this, kPictureFilter);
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

void TFmMain::BtnPrintClick()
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

void TFmMain::PrintPreviewClick()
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
