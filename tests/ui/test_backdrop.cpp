// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The scanned blank card behind the grid: set from a picture, kept in the
// side file beside the format file and back on reopening while the format
// file stays byte for byte as it was; a missing picture or a side file that
// cannot be written is told; a handle pulls the picture into place; the card
// is checked against its print in 问题 and by --check --card; a block is read
// off the print; the card is drawn at its printed size.
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <QtEndian>
#include <QtTest>

#include "ui/card/ActualSize.h"
#include "ui/backdrop/Backdrop.h"
#include "Harness.h"
#include "OpenedEditor.h"
#include "ui/panels/ProblemPanel.h"
#include "ui/dialogs/BlockDialog.h"
#include "model/Commandf.h"
#include "model/Formfile.h"
#include "scan/Proof.h"

namespace {

// The blank card of format `letter` of `fom` (format file text) as a scanner
// would give it: the printed card at 200 dpi, a PNG that states its resolution.
QString ProofPng(const QByteArray& fom, char letter, const QString& path, const GProofStyle& style = GProofStyle())
{
    GFormFile file;
    for (const std::string& line : gline::SplitLines(fom.toStdString()))
        file.AddLine(line);
    GForm* card = letter ? file.Find(letter) : file.CommonForm.get();
    const QImage image = ActualProofImage(*card, style);
    return image.save(path, "PNG") ? path : QString();
}

// The PNG at `path` without its pHYs chunk: a picture that states no resolution.
bool DropResolution(const QString& path)
{
    const QByteArray png = ReadFile(path);
    QByteArray out = png.left(8);
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const qsizetype whole = 12 + qsizetype(length);
        if (png.mid(at + 4, 4) != "pHYs")
            out += png.mid(at, whole);
        at += whole;
    }
    return out.size() < png.size() && !WriteFile(path, out).isEmpty();
}

class PicturePrompts : public ScriptedPrompts {
public:
    std::deque<QString> PictureNames;
    QString PictureFileName(QWidget*, const QString&, const QString&) override
    {
        if (PictureNames.empty())
            return QString();
        const QString name = PictureNames.front();
        PictureNames.pop_front();
        return name;
    }
};

// The sample without its one problem of its own (a BCD block whose dataset
// holds other digits), so that what --check says is all about the print.
QByteArray Clean(const QByteArray& sample)
{
    QByteArray b = sample;
    b.replace("\"F 030 20 D B 02 04 R/\"\r\n", "");
    return b;
}

// The sample with the first block of format A one row lower than printed.
QByteArray OneRowOff(const QByteArray& sample)
{
    QByteArray b = sample;
    b.replace("\"F 040 20 R S 01 10 D/\"", "\"F 039 20 R S 01 10 D/\"");
    return b;
}

QJsonObject SideJson(const QString& fom)
{
    return QJsonDocument::fromJson(ReadFile(BackdropSideFile(fom))).object();
}

} // namespace

class TestBackdrop : public QObject {
    Q_OBJECT
    TScratch tmp_;
    const QByteArray sample_ = TestData(QStringLiteral("sample.fom"));

private slots:
    void cleanup() { tmp_.KeepIfFailed(); }
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
    }

    // Set, zoom, pull a handle, save, reopen: the backdrop comes back from the
    // side file; the format file's bytes, its history and its modified state
    // never change on the backdrop's account.
    void backdropComesBackFromTheSideFile()
    {
        const QString dir = tmp_.Folder("round");
        const QString image = ProofPng(sample_, 'A', dir + "/blank-a.png");
        QVERIFY(!image.isEmpty());
        QString fom;
        {
            OpenedEditor e(tmp_, "round/card.fom", sample_);
            fom = e.path;
            // A file that never had a backdrop gets no side file, saved or not.
            QVERIFY(e.w.SaveFlow(fom));
            QVERIFY(!QFileInfo::exists(BackdropSideFile(fom)));

            e.prompts.OpenNames.push_back(image);
            e.w.BtnBackdropClick();
            QVERIFY2(e.prompts.Messages.isEmpty(), qPrintable(e.prompts.Messages.value(0).Text));
            TBackdrop* b = e.w.Backdrops->Of(e.w.CurrentCard);
            QVERIFY(b && b->Drawn());
            QVERIFY(e.w.BackdropBar->isVisibleTo(&e.w));
            QVERIFY2(e.w.BackdropFit->text().startsWith(QStringLiteral("底图：同步块 52/52")),
                qPrintable(e.w.BackdropFit->text()));
            QVERIFY(!e.w.Modified());
            QVERIFY(!e.w.Doc->History().CanUndo());

            // Every zoom makes its picture once, cell for cell under the grid.
            for (int i = 0; i < 2; ++i)
                e.w.ZoomInClick();
            const double zoom = e.View()->Zoom();
            double scale = 0;
            const QImage picture
                = b->Picture(*e.w.CurrentCard, e.View()->CellPitchX(), e.View()->CellPitchY(), &scale).toImage();
            QCOMPARE(picture.width(), e.w.CurrentCard->ColCount * e.View()->CellPitchX());
            QCOMPARE(picture.height(), e.w.CurrentCard->RowCount * e.View()->CellPitchY());
            QCOMPARE(scale, 1.0);
            // The printed flag (X 48, Y 19) is dark in the middle of its cell.
            const QPoint flag(e.w.CurrentCard->ColumnOf(19) * e.View()->CellPitchX() + e.View()->CellPitchX() / 2,
                e.w.CurrentCard->RowOf(48) * e.View()->CellPitchY() + e.View()->CellPitchY() / 2);
            QVERIFY2(qGray(picture.pixel(flag)) < 140, qPrintable(QString::number(qGray(picture.pixel(flag)))));

            e.w.BackdropOpacity->setValue(40);
            e.w.BackdropOpacity->sliderReleased();
            QVERIFY(!e.w.Backdrops->SavePending());

            // The last timing mark pulled a fifth of a cell down the screen:
            // the map refits while the button is down, and the handle is kept.
            // (Half a cell would put the far landmarks more than the fit allows
            // off their print, and the fit would rightly be in doubt.)
            const QPointF h = e.View()->HandleCentre(THandle::LastMark);
            const QPoint from = h.toPoint(), to = from + QPoint(0, e.View()->CellPitchY() / 5);
            Mouse(e.Vp(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            QCOMPARE(e.w.MouseMode(), int(TTool::Backdrop));
            Mouse(e.Vp(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            QVERIFY(b->Entry.Manual.HasLastMark);
            Mouse(e.Vp(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
            QCOMPARE(e.w.MouseMode(), int(TTool::Select));
            QVERIFY(b->Usable());
            const cv::Point2d lastMark = b->Entry.Manual.LastMark;
            QVERIFY(!e.w.Modified());

            QVERIFY(e.w.SaveFlow(fom));
            QCOMPARE(ReadFile(fom), sample_);
            QCOMPARE(zoom, e.View()->Zoom());

            const QJsonObject side = SideJson(fom);
            QCOMPARE(side.value("kind").toString(), QStringLiteral("velquor-backdrop"));
            QCOMPARE(side.value("version").toInt(), 1);
            const QJsonObject a = side.value("formats").toObject().value("A").toObject();
            QCOMPARE(a.value("image").toString(), QStringLiteral("blank-a.png"));
            QCOMPARE(a.value("opacity").toDouble(), 0.4);
            QVERIFY(a.value("handles").toObject().contains("lastMark"));

            e.w.BtnCloseClick();
            QVERIFY(!e.w.Doc->IsOpen());
            QCOMPARE(ReadFile(fom), sample_);
            // Back again.
            ScriptedPrompts again;
            TMainWindow w;
            QVERIFY(w.OpenPath(fom));
            QVERIFY2(again.Messages.isEmpty(), qPrintable(again.Messages.value(0).Text));
            const TBackdrop* back = w.Backdrops->Of(w.CurrentCard);
            QVERIFY(back && back->Drawn());
            QCOMPARE(back->Entry.Image, QFileInfo(image).absoluteFilePath());
            QCOMPARE(back->Entry.Opacity, 0.4);
            QVERIFY(back->Entry.Manual.HasLastMark);
            QVERIFY(std::abs(back->Entry.Manual.LastMark.x - lastMark.x) < 0.01);
            QCOMPARE(w.BackdropOpacity->value(), 40);
            QVERIFY(!w.Modified());
            w.Doc->Close();
        }
        QCOMPARE(ReadFile(fom), sample_);
    }

    // A picture dropped on the window becomes the backdrop of the format in
    // front; Save As takes the side file along, the picture named from the
    // new place.
    void aDroppedPictureAndSaveAs()
    {
        const QString dir = tmp_.Folder("drop");
        QDir(dir).mkpath("sub");
        const QString image = ProofPng(sample_, 'A', dir + "/blank-a.png");
        OpenedEditor e(tmp_, "drop/card.fom", sample_);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(image)});
        const QPoint at = e.w.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&e.w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&e.w, &drop);
        QVERIFY(drop.isAccepted());
        QTRY_VERIFY(e.w.Backdrops->Of(e.w.CurrentCard));
        QVERIFY(e.w.Doc->IsOpen() && !e.w.Modified());
        QCOMPARE(SideJson(e.path).value("formats").toObject().value("A").toObject().value("image").toString(),
            QStringLiteral("blank-a.png"));

        const QString moved = dir + "/sub/moved.fom";
        e.prompts.SaveNames.push_back(moved);
        QVERIFY(e.w.SaveAsFlow());
        QCOMPARE(ReadFile(moved), sample_);
        QCOMPARE(SideJson(moved).value("formats").toObject().value("A").toObject().value("image").toString(),
            QStringLiteral("../blank-a.png"));
    }

    // A picture that is gone: the format opens, the user is told, and the
    // side file keeps the entry as it was.
    void aMissingPictureIsToldAndTheFormatOpens()
    {
        const QString dir = tmp_.Folder("missing");
        const QString fom = tmp_.Write("missing/card.fom", sample_);
        const QByteArray side = "{\"kind\": \"velquor-backdrop\", \"version\": 1, \"formats\": "
                                "{\"A\": {\"image\": \"gone.png\", \"opacity\": 0.5, \"shown\": true}}}";
        QVERIFY(!WriteFile(BackdropSideFile(fom), side).isEmpty());
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(fom));
        QVERIFY(w.CurrentCard);
        QCOMPARE(prompts.Messages.size(), 1);
        QVERIFY2(prompts.Messages[0].Text.contains(QStringLiteral("格式A的底图")) && prompts.Messages[0].Text.contains("找不到"),
            qPrintable(prompts.Messages[0].Text));
        QVERIFY(!w.Backdrops->Of(w.CurrentCard));
        QVERIFY(!w.BackdropBar->isVisibleTo(&w));
        // Another format's backdrop set now keeps A's entry in the side file.
        w.RzPageControl->setCurrentIndex(w.PageOf(w.FormatFile()->Find('B')));
        QVERIFY(w.SetBackdropPath(ProofPng(sample_, 'B', dir + "/blank-b.png")));
        const QJsonObject formats = SideJson(fom).value("formats").toObject();
        QCOMPARE(formats.value("A").toObject().value("image").toString(), QStringLiteral("gone.png"));
        QCOMPARE(formats.value("B").toObject().value("image").toString(), QStringLiteral("blank-b.png"));
        QCOMPARE(ReadFile(fom), sample_);
    }

    // The side file cannot be written (the disk is full): the old side file
    // stays as it was and the user is told.
    void aFailedSideFileWriteKeepsTheOldOne()
    {
        const QString dir = tmp_.Folder("full");
        const QString image = ProofPng(sample_, 'A', dir + "/blank-a.png");
        OpenedEditor e(tmp_, "full/card.fom", sample_);
        QVERIFY(e.w.SetBackdropPath(image));
        const QByteArray before = ReadFile(BackdropSideFile(e.path));
        QVERIFY(!before.isEmpty());
        const Run r = RunInChild([&] {
            LimitFileSize(64);
            e.w.BackdropShown->setChecked(false);
            return e.prompts.Messages.isEmpty() ? QByteArray("written") : e.prompts.Messages.last().Text.toUtf8();
        });
        QVERIFY(r.Finished);
        const QString text = r.Out;
        QVERIFY2(text.startsWith(QStringLiteral("底图记录 ")) && text.contains(QStringLiteral("没有写入，原来的记录没有改动。")),
            qPrintable(text));
        QCOMPARE(text.section('\n', 1), QStringLiteral("文件过大"));
        QCOMPARE(ReadFile(BackdropSideFile(e.path)), before);
    }

    // A fit that fails is said and shows nothing; the status bar names why.
    void aFailedFitIsNeverUsedSilently()
    {
        const QString dir = tmp_.Folder("blank");
        QImage blank(1200, 900, QImage::Format_Grayscale8);
        blank.fill(255);
        QVERIFY(blank.save(dir + "/blank.png"));
        OpenedEditor e(tmp_, "blank/card.fom", sample_);
        QVERIFY(e.w.SetBackdropPath(dir + "/blank.png"));
        QCOMPARE(e.prompts.Messages.size(), 1);
        QVERIFY2(e.prompts.Messages[0].Text.startsWith(QStringLiteral("底图无法与格式A对齐，不显示。")),
            qPrintable(e.prompts.Messages[0].Text));
        const TBackdrop* b = e.w.Backdrops->Of(e.w.CurrentCard);
        QVERIFY(b && !b->Drawn());
        QVERIFY(e.w.BackdropFit->text().startsWith(QStringLiteral("底图未对齐：")));
        QCOMPARE(e.View()->HandleAt(e.View()->HandleCentre(THandle::FirstMark).toPoint()), THandle::None);
    }

    // 问题 lists what the print says against the format, with the cells outlined.
    void theCheckAgainstTheScanIsListed()
    {
        const QString dir = tmp_.Folder("check");
        const QString image = ProofPng(sample_, 'A', dir + "/blank-a.png");
        OpenedEditor e(tmp_, "check/card.fom", OneRowOff(sample_));
        const QStringList before = e.w.ProblemPanel->Items();
        QVERIFY(e.w.SetBackdropPath(image));
        QTRY_VERIFY(e.w.ProblemPanel->Items().size() > before.size());
        const QStringList scan = e.w.ProblemPanel->Items().mid(before.size());
        QVERIFY2(scan.first().startsWith(QStringLiteral("格式A 对照底图：数据块（第 ")), qPrintable(scan.join('\n')));
        QVERIFY(!e.w.Backdrops->Of(e.w.CurrentCard)->Outlined.empty());
        // A click on the entry selects the block.
        e.w.ProblemPanel->Go(before.size());
        QVERIFY(e.w.CurrentCard->Blocks[0]->IsSelected());
        // Moved back onto its print, the block has nothing more to say.
        e.w.CurrentCard->UnselectAll();
        e.w.CurrentCard->Blocks[0]->Select();
        QVERIFY(e.w.Doc->Move(e.w.CurrentCard, 1, 0));
        QTRY_VERIFY(!e.w.ProblemPanel->Items().join('\n').contains(QStringLiteral("第 1 题")));
    }

    // --check FILE --card IMAGE: the format against its print, lines as the
    // file's own problems, exit 1 for a problem, 0 without, 2 for a picture
    // that cannot be used.
    void checkOnTheCommandLine_data()
    {
        QTest::addColumn<bool>("off");
        QTest::addColumn<QString>("given");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::newRow("matching") << false << "IMAGE" << 0 << "";
        QTest::newRow("matching, by letter") << false << "A=IMAGE" << 0 << "";
        QTest::newRow("one row off")
            << true << "A=IMAGE" << 1
            << "FOM:16: 数据块（第 16 行，X 39，Y 20）有选项格下面没有印刷的选项：第 1–10 题 A\n"
               "FOM: 注意：印刷的选项没有数据块覆盖：X 43，Y 11–20（10 格）\n";
        QTest::newRow("no picture") << false << "A=DIR/none.png" << 2 << "";
        QTest::newRow("no such format") << false << "Q=IMAGE" << 2 << "";
    }

    void checkOnTheCommandLine()
    {
        QFETCH(bool, off);
        QFETCH(QString, given);
        QFETCH(int, code);
        QFETCH(QString, out);
        const QString dir = tmp_.Folder("cli");
        const QByteArray clean = Clean(sample_);
        const QString image = ProofPng(clean, 'A', dir + "/blank-a.png");
        const QString fom = tmp_.Write("cli/card.fom", off ? OneRowOff(clean) : clean);
        const Run r = Velquor({"--check", fom, "--card", QString(given).replace("IMAGE", image).replace("DIR", dir)});
        QCOMPARE(r.Code, code);
        QCOMPARE(r.Out, QString(out).replace("FOM", fom));
        if (code == 2)
            QVERIFY(r.Err.startsWith("velquor: ") && r.Err.count('\n') == 1);
        else
            QCOMPARE(r.Err, QString());
    }

    // In 数块 mode a drag over printed bubbles opens the block dialog filled in
    // from them: it starts at the bubble where the drag began, with options
    // and questions running toward where the drag went, so each character
    // lands on the bubble printed with it. While the dialog is open the card
    // shows which character lands where. Each row: the format, the block
    // whose print is dragged over (left out of the file), the drag from card
    // cell to card cell, and the line written.
    void aBlockIsReadOffThePrint_data()
    {
        QTest::addColumn<char>("letter");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<QPoint>("from"); // (X, Y)
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QByteArray>("line");
        const QByteArray a = "\"F 040 20 R S 01 10 D/\"", b = "\"F 040 20 D S 01 10 R/\"";
        // Format A's ten questions of A B C D, printed A at X 40 up to D at X 43.
        QTest::newRow("A, from A of the first question") << 'A' << a << QPoint(40, 20) << QPoint(43, 11) << a;
        QTest::newRow("A, from D of the first question") << 'A' << a << QPoint(43, 20) << QPoint(40, 11)
                                                         << QByteArray("\"F 043 20 L S 01 10 D/\"");
        QTest::newRow("A, from A of the last question") << 'A' << a << QPoint(40, 11) << QPoint(43, 20)
                                                        << QByteArray("\"F 040 11 R S 01 10 U/\"");
        QTest::newRow("A, from D of the last question") << 'A' << a << QPoint(43, 11) << QPoint(40, 20)
                                                        << QByteArray("\"F 043 11 L S 01 10 U/\"");
        QTest::newRow("A, begun beside the print") << 'A' << a << QPoint(39, 21) << QPoint(44, 10) << a;
        // Format B's ten questions of Y N across two lanes.
        QTest::newRow("B, from Y of the first question") << 'B' << b << QPoint(40, 20) << QPoint(49, 19) << b;
        QTest::newRow("B, from N of the last question") << 'B' << b << QPoint(49, 19) << QPoint(40, 20)
                                                        << QByteArray("\"F 049 19 U S 01 10 L/\"");
    }

    void aBlockIsReadOffThePrint()
    {
        QFETCH(char, letter);
        QFETCH(QByteArray, printed);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QByteArray, line);
        const QString dir = tmp_.Folder("print");
        const QString image = ProofPng(sample_, letter, dir + "/blank.png");
        // The same card without the block: the print still shows its bubbles.
        QByteArray fom = sample_;
        fom.replace(printed + "\r\n", "");
        OpenedEditor e(tmp_, "print/card.fom", fom);
        GForm* card = e.w.FormatFile()->Find(letter);
        e.w.RzPageControl->setCurrentIndex(e.w.PageOf(card));
        QCOMPARE(e.w.CurrentCard, card);
        const std::size_t blocks = card->Blocks.size();
        QVERIFY(e.w.SetBackdropPath(image));
        QVERIFY(e.w.Backdrops->Of(card)->Drawn());
        // What the card shows under the open dialog: the character at the
        // drag's first bubble and at the last bubble of the block's line.
        GCommandF written;
        QVERIFY(written.Parse(line.toStdString()));
        QString atStart, atEnd, expectStart, expectEnd;
        e.prompts.Dialogs.push_back([&](QDialog* d) {
            auto* f = qobject_cast<TBlockDialog*>(d);
            const std::string bytes = card->EffectiveDatasets()[std::size_t(f->FData->currentIndex())]->Chars;
            int n = 0;
            written.ForEachCell(int(bytes.size()), [&](int, int j, int x, int y) {
                const QString glyph = QString(QChar(bytes[std::size_t(j)]));
                const QString shown = e.View()->PreviewAt(card->ColumnOf(y), card->RowOf(x));
                if (n++ == 0)
                    atStart = shown, expectStart = glyph;
                atEnd = shown, expectEnd = glyph;
            });
            f->BtnOkClick();
            return int(f->result());
        });
        e.w.NewCommandFClick();
        e.Drag(from.x(), from.y(), to.x(), to.y());
        QCOMPARE(card->Blocks.size(), blocks + 1);
        QCOMPARE(QByteArray::fromStdString(card->Blocks.back()->Text), line);
        QCOMPARE(atStart, expectStart);
        QCOMPARE(atEnd, expectEnd);
        // Gone with the dialog.
        QCOMPARE(e.View()->PreviewAt(card->ColumnOf(written.Y), card->RowOf(written.X)), QString());
        QCOMPARE(e.w.MouseMode(), int(TTool::Select));
    }

    // The fit's state in the status bar: a doubtful fit tells its reason once.
    void aDoubtfulFitTellsItsReasonOnce()
    {
        const QString dir = tmp_.Folder("doubt");
        const QString image = ProofPng(sample_, 'A', dir + "/blank-a.png");
        OpenedEditor e(tmp_, "doubt/card.fom", sample_);
        QVERIFY(e.w.SetBackdropPath(image));
        TBackdrop* b = e.w.Backdrops->Of(e.w.CurrentCard);
        const QString reason = QStringLiteral("82% 的印刷格对上了印刷，最大偏差 0.34 格");
        b->Fit.Report.Doubtful = true;
        b->Fit.Report.Reason = reason.toStdString();
        emit e.w.Backdrops->Changed(e.w.CurrentCard);
        const QString shown = e.w.BackdropFit->text();
        QVERIFY2(shown.startsWith(QStringLiteral("底图：同步块")), qPrintable(shown));
        QCOMPARE(shown.count(reason), 1);
    }

    // 去掉底图 asks first: 是 takes the backdrop off the format and out of
    // the side file, 取消 (or Esc) leaves it as it was.
    void removingTheBackdropAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("removed");
        QTest::newRow("是") << int(QMessageBox::Yes) << true;
        QTest::newRow("否") << int(QMessageBox::No) << false;
    }

    void removingTheBackdropAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, removed);
        const QString dir = tmp_.Folder("remove");
        const QString image = ProofPng(sample_, 'A', dir + "/blank-a.png");
        OpenedEditor e(tmp_, "remove/card.fom", sample_);
        QVERIFY(e.w.SetBackdropPath(image));
        if (e.w.Backdrops->SavePending())
            e.w.Backdrops->SaveNow();
        QVERIFY(QFileInfo::exists(BackdropSideFile(e.path)));
        const QByteArray side = ReadFile(BackdropSideFile(e.path));
        const int asked = e.prompts.Messages.size();
        e.prompts.Answers.push_back(QMessageBox::StandardButton(answer));
        e.w.BackdropRemove->trigger();
        QCOMPARE(e.prompts.Messages.size(), asked + 1);
        QVERIFY2(e.prompts.Messages.last().Text.startsWith(QStringLiteral("去掉格式A的底图吗？")),
            qPrintable(e.prompts.Messages.last().Text));
        QCOMPARE(e.prompts.Messages.last().Buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(e.w.Backdrops->Of(e.w.CurrentCard) == nullptr, removed);
        if (e.w.Backdrops->SavePending())
            e.w.Backdrops->SaveNow();
        QCOMPARE(ReadFile(BackdropSideFile(e.path)) != side, removed);
        QVERIFY(!e.w.Modified());
    }

    // 实际尺寸: a PNG at the chosen resolution whose size is the card's pitches
    // times the resolution, with its physical size in the file; the pitches
    // come from the backdrop when it can measure them, and the dialog says
    // why the defaults stand in when it cannot.
    void actualSizeExport_data()
    {
        QTest::addColumn<bool>("backdrop");
        QTest::addColumn<bool>("resolution"); // the backdrop's picture states it
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QString>("source");
        QTest::newRow("defaults, 300 dpi") << false << false << 300.0 << QStringLiteral("没有可测量的底图，用的是默认值。");
        QTest::newRow("measured from the backdrop, 150 dpi")
            << true << true << 150.0 << QStringLiteral("行距和路距是从底图测得的。");
        QTest::newRow("a backdrop without its resolution, 200 dpi")
            << true << false << 200.0 << QStringLiteral("底图没有注明分辨率，用的是默认值");
    }

    void actualSizeExport()
    {
        QFETCH(bool, backdrop);
        QFETCH(bool, resolution);
        QFETCH(double, dpi);
        QFETCH(QString, source);
        const QString dir = tmp_.Folder("actual");
        GProofStyle printed;
        printed.RowPitchMm = 5.5;
        printed.LanePitchMm = 4.5;
        const QString image = ProofPng(sample_, 'A', dir + "/blank-a.png", printed);
        if (backdrop && !resolution)
            QVERIFY(DropResolution(image));
        PicturePrompts prompts;
        TMainWindow w;
        w.resize(1000, 800);
        QVERIFY(w.OpenPath(tmp_.Write("actual/card.fom", sample_)));
        if (backdrop)
            QVERIFY(w.SetBackdropPath(image));
        GProofStyle asked;
        QString shownSource;
        prompts.Dialogs.push_back([&](QDialog* d) {
            auto* f = qobject_cast<TActualSizeDialog*>(d);
            f->Dpi->setValue(dpi);
            asked = f->Style();
            shownSource = f->Source->text();
            return int(QDialog::Accepted);
        });
        prompts.PictureNames.push_back(dir + "/proof.png");
        w.ExportActualClick();
        QCOMPARE(shownSource, source);
        if (backdrop)
            QVERIFY(w.Backdrops->Of(w.CurrentCard)->Usable());
        const GProofStyle defaults;
        const bool measured = backdrop && resolution;
        const double row = measured ? printed.RowPitchMm : defaults.RowPitchMm;
        const double lane = measured ? printed.LanePitchMm : defaults.LanePitchMm;
        QVERIFY2(std::abs(asked.RowPitchMm - row) < 0.02, qPrintable(QString::number(asked.RowPitchMm)));
        QVERIFY2(std::abs(asked.LanePitchMm - lane) < 0.02, qPrintable(QString::number(asked.LanePitchMm)));
        const QImage proof(dir + "/proof.png");
        QVERIFY(!proof.isNull());
        QCOMPARE(proof.dotsPerMeterX(), qRound(dpi / 0.0254));
        const GForm& card = *w.CurrentCard;
        const double perMm = dpi / 25.4, margin = 2 * defaults.MarginMm * perMm;
        QCOMPARE(proof.width(), int(std::ceil(margin + card.Length() * asked.RowPitchMm * perMm)));
        QCOMPARE(proof.height(), int(std::ceil(margin + (card.Width() + 2) * asked.LanePitchMm * perMm)));
    }
};

QTEST_MAIN(TestBackdrop)
#include "test_backdrop.moc"
