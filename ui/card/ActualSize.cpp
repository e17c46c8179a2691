// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/card/ActualSize.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/backdrop/Backdrop.h"
#include "ui/document/FormatIO.h"
#include "model/Form.h"

// Reads the three defaults from the settings of the "velquor" organisation and application. Each
// key falls back to the value a fresh GProofStyle holds, so a missing key keeps the built-in
// default; the other fields of the style are never stored.
GProofStyle ActualDefaults()
{
    GProofStyle style;
    QSettings s(QStringLiteral("velquor"), QStringLiteral("velquor"));
    style.RowPitchMm = s.value(QStringLiteral("actualSize/rowPitchMm"), style.RowPitchMm).toDouble();
    style.LanePitchMm = s.value(QStringLiteral("actualSize/lanePitchMm"), style.LanePitchMm).toDouble();
    style.Dpi = s.value(QStringLiteral("actualSize/dpi"), style.Dpi).toDouble();
    return style;
}

// Writes the same three keys that ActualDefaults reads. Nothing else of the style is kept, so a
// round trip only carries the row pitch, the lane pitch and the resolution.
void SetActualDefaults(const GProofStyle& style)
{
    QSettings s(QStringLiteral("velquor"), QStringLiteral("velquor"));
    s.setValue(QStringLiteral("actualSize/rowPitchMm"), style.RowPitchMm);
    s.setValue(QStringLiteral("actualSize/lanePitchMm"), style.LanePitchMm);
    s.setValue(QStringLiteral("actualSize/dpi"), style.Dpi);
}

// Starts from the saved defaults and takes only the two pitches from the backdrop, and only when
// MeasuredPitch succeeds. The resolution always stays the default one.
GProofStyle ActualStyleFor(const TBackdrop* backdrop, TPitchSource* source)
{
    GProofStyle style = ActualDefaults();
    double row = 0, lane = 0;
    const bool fromScan = backdrop && backdrop->MeasuredPitch(&row, &lane);
    if (fromScan) {
        style.RowPitchMm = row;
        style.LanePitchMm = lane;
    }
    // NoResolution is reported only for a usable backdrop whose Dpi is zero or less. Every other
    // failure, including a usable backdrop with a positive Dpi that still measured nothing,
    // reports NoBackdrop; a null `source` skips this.
    if (source)
        *source = fromScan ? TPitchSource::Measured
            : backdrop && backdrop->Usable() && backdrop->Dpi <= 0 ? TPitchSource::NoResolution
                                                                   : TPitchSource::NoBackdrop;
    return style;
}

QImage ActualProofImage(const GForm& card, const GProofStyle& style)
{
    const GProof proof = RenderProof(card, style);
    if (proof.Grey.empty())
        return QImage();
    // The step is passed as bytes per line so that padded rows of the Mat are read correctly; this
    // QImage only points into proof.Grey.
    QImage image(proof.Grey.data, proof.Grey.cols, proof.Grey.rows, static_cast<qsizetype>(proof.Grey.step),
        QImage::Format_Grayscale8);
    // The copy detaches the pixels from `proof`, which is destroyed on return; without it the
    // image would point at freed memory.
    image = image.copy();
    // Dots per metre record the physical size in the PNG; at 300 dpi this is 300 / 0.0254 = 11811.
    const int dpm = qRound(style.Dpi / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return image;
}

// Encodes the PNG in memory first and hands the whole buffer to WriteFileSafely. A card without a
// size command, or one of zero length or width, is refused before anything is drawn.
bool ExportActualCard(const GForm& card, const GProofStyle& style, const QString& path, QString* why)
{
    if (!card.SizeCommand || card.Length() <= 0 || card.Width() <= 0) {
        *why = QStringLiteral("这个格式没有卡片尺寸，无法画出卡片。");
        return false;
    }
    const QImage image = ActualProofImage(card, style);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        *why = QStringLiteral("卡片图片无法生成。");
        return false;
    }
    const QString error = WriteFileSafely(path, bytes);
    if (!error.isEmpty()) {
        *why = QStringLiteral("图片无法写入（%1）。").arg(error.section(QLatin1Char('\n'), 1).trimmed());
        return false;
    }
    return true;
}

bool PrintActualCard(const GForm& card, const GProofStyle& style, QPrinter& printer, QString* why)
{
    // Drawn at the printer's resolution (up to 600 dpi) and laid on the page
    // at its size in millimetres.
    GProofStyle at = style;
    // The drawing resolution follows the printer but is held to 150–600: a 1200 dpi printer draws
    // at 600, and a 72 dpi device draws at 150.
    at.Dpi = std::clamp<double>(printer.resolution(), 150, 600);
    const QImage image = ActualProofImage(card, at);
    if (image.isNull()) {
        *why = QStringLiteral("卡片图片无法生成。");
        return false;
    }
    // Physical size in millimetres is pixels / dpi × 25.4; for example, 1800 pixels at 600 dpi
    // gives 76.2 mm. Half a millimetre of overhang is tolerated.
    const QSizeF mm(image.width() / at.Dpi * 25.4, image.height() / at.Dpi * 25.4);
    const QRectF page = printer.pageLayout().paintRect(QPageLayout::Millimeter);
    if (mm.width() > page.width() + 0.5 || mm.height() > page.height() + 0.5) {
        *why = QStringLiteral("卡片 %1 × %2 毫米，比纸张可打印的 %3 × %4 毫米大。")
                   .arg(mm.width(), 0, 'f', 1)
                   .arg(mm.height(), 0, 'f', 1)
                   .arg(page.width(), 0, 'f', 1)
                   .arg(page.height(), 0, 'f', 1);
        return false;
    }
    QPainter p;
    if (!p.begin(&printer)) {
        *why = QStringLiteral("打印机无法开始打印。");
        return false;
    }
    // The real printer resolution is used here, not the clamped one, so an image drawn at 600 dpi
    // on a 1200 dpi printer is stretched twice over and keeps its size in millimetres.
    const double devicePerMm = printer.resolution() / 25.4;
    p.drawImage(QRectF(0, 0, mm.width() * devicePerMm, mm.height() * devicePerMm), image);
    return p.end();
}

// The Dpi box is always built, so Style can read it. When it is hidden, Style returns the starting
// resolution, held within 72–1200 by the spin box's range.
TActualSizeDialog::TActualSizeDialog(QWidget* parent, const GProofStyle& style, TPitchSource source, bool askDpi)
    : QDialog(parent), base_(style)
{
    setObjectName(QStringLiteral("FmActualSize"));
    setWindowTitle(QStringLiteral("实际尺寸"));
    auto* form = new QFormLayout;
    auto spin = [this](const char* name, double lo, double hi, int decimals, double value, const QString& suffix) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(lo, hi);
        box->setDecimals(decimals);
        box->setValue(value);
        box->setSuffix(suffix);
        return box;
    };
    // Pitches range from 1 to 20 mm with three decimals; the resolution is a whole number.
    RowPitch = spin("RowPitch", 1, 20, 3, style.RowPitchMm, QStringLiteral(" 毫米"));
    LanePitch = spin("LanePitch", 1, 20, 3, style.LanePitchMm, QStringLiteral(" 毫米"));
    Dpi = spin("Dpi", 72, 1200, 0, style.Dpi, QStringLiteral(" dpi"));
    form->addRow(QStringLiteral("行距（沿同步块）"), RowPitch);
    form->addRow(QStringLiteral("路距"), LanePitch);
    if (askDpi)
        form->addRow(QStringLiteral("分辨率"), Dpi);
    else
        Dpi->hide();
    Source = new QLabel(source == TPitchSource::Measured ? QStringLiteral("行距和路距是从底图测得的。")
            : source == TPitchSource::NoResolution       ? QStringLiteral("底图没有注明分辨率，用的是默认值")
                                                         : QStringLiteral("没有可测量的底图，用的是默认值。"),
        this);
    AsDefault = new QCheckBox(QStringLiteral("保存为默认值"), this);
    AsDefault->setObjectName(QStringLiteral("AsDefault"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Source);
    layout->addLayout(form);
    layout->addWidget(AsDefault);
    layout->addWidget(buttons);
}

GProofStyle TActualSizeDialog::Style() const
{
    // Starting from base_ keeps every field of the style that the dialog does not show.
    GProofStyle s = base_;
    s.RowPitchMm = RowPitch->value();
    s.LanePitchMm = LanePitch->value();
    s.Dpi = Dpi->value();
    return s;
}

bool TActualSizeDialog::KeepAsDefault() const
{
    return AsDefault->isChecked();
}
