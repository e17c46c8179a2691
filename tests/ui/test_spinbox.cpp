// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What the user types into the dialogs' number boxes, captions that hold "&",
// the faces that keep the code tables in columns, and Qt's own Chinese texts.
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>
#include <functional>
#include <memory>

#include "ui/dialogs/NewFormatDialog.h"
#include "ui/dialogs/CodeTables.h"
#include "ScriptedPrompts.h"
#include "ui/dialogs/BlockDialog.h"
#include "ui/dialogs/OutputCodeDialog.h"
#include "ui/dialogs/FlagDialog.h"
#include "ui/dialogs/SpinBox.h"
#include "ui/frame/Startup.h"

namespace {

// Each dialog as the window makes it: a 52 x 23 card for the data block.
std::unique_ptr<QDialog> MakeDialog(const QString& kind)
{
    if (kind == "F")
        return std::make_unique<TBlockDialog>(nullptr, 23, 52, QStringList{"ABCD", "0123456789"});
    if (kind == "T")
        return std::make_unique<TFlagDialog>(nullptr);
    return std::make_unique<TNewFormatDialog>(nullptr);
}

// Gives a box the keyboard focus in its shown, active dialog.
void Enter(QDialog& dialog, QSpinBox* box)
{
    if (!dialog.isVisible()) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
    }
    box->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(box->hasFocus());
}

// Replaces the box's text with `typed`, key by key, as a user does.
void TypeOver(QSpinBox* box, const QString& typed)
{
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, typed);
}

// Leaves the box with Tab, as a user moves on to the next field.
void Leave(QSpinBox* box)
{
    QTest::keyClick(box, Qt::Key_Tab);
    QTRY_VERIFY(!box->hasFocus());
}

} // namespace

class TestDialogInput : public QObject {
    Q_OBJECT
private slots:
    void typedNumbers_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown"); // the text while still in the box
        QTest::addColumn<int>("value");     // after leaving it
        QTest::newRow("start X above the card's length") << "F" << "EditFx" << "99" << "99" << 52;
        QTest::newRow("start Y within range") << "F" << "EditFy" << "7" << "7" << 7;
        QTest::newRow("start Y empty") << "F" << "EditFy" << "" << "" << 1;
        QTest::newRow("start Y zero") << "F" << "EditFy" << "0" << "0" << 1;
        QTest::newRow("data count decimal") << "F" << "FDatumCount" << "5.5" << "5.5" << 5;
        QTest::newRow("data count above 62") << "F" << "FDatumCount" << "99" << "99" << 62;
        QTest::newRow("data count empty") << "F" << "FDatumCount" << "" << "" << 0;
        QTest::newRow("data count letters refused") << "F" << "FDatumCount" << "1x2" << "12" << 12;
        QTest::newRow("data count one point only") << "F" << "FDatumCount" << "3.2.1" << "3.21" << 3;
        QTest::newRow("flag X above 120") << "T" << "EditTx" << "200" << "200" << 120;
        QTest::newRow("flag Y whole numbers only") << "T" << "EditTy" << "1.5" << "15" << 15;
        QTest::newRow("flag Y no sign") << "T" << "EditTy" << "-3" << "3" << 3;
        QTest::newRow("card width above 46") << "L" << "EditLy" << "99" << "99" << 46;
        QTest::newRow("card length above 999") << "L" << "EditLx" << "1200" << "1200" << 999;
        QTest::newRow("card length empty") << "L" << "EditLx" << "" << "" << 1;
        QTest::newRow("mark beyond the length") << "L" << "EditLxx" << "60" << "60" << 52;
    }

    void typedNumbers()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, value);
        ScriptedPrompts prompts;
        std::unique_ptr<QDialog> d = MakeDialog(dialog);
        auto* spin = d->findChild<TSpinBox*>(box);
        QVERIFY(spin);
        QCOMPARE(spin->alignment(), Qt::AlignCenter);
        Enter(*d, spin);
        TypeOver(spin, typed);
        QCOMPARE(spin->text(), shown);
        QCOMPARE(pub::SpinValue(spin), value); // what the dialog reads, also before leaving
        Leave(spin);
        QCOMPARE(spin->value(), value);
        QCOMPARE(spin->text(), QString::number(value));
    }

    void dataCountReachesTheLine()
    {
        ScriptedPrompts prompts;
        TBlockDialog d(nullptr, 23, 52, {"ABCD"});
        QStringList target;
        prompts.Dialogs.push_back([](QDialog* dlg) {
            auto* f = static_cast<TBlockDialog*>(dlg);
            // OK while "2.9" is still in the box: its integer part counts.
            Enter(*f, f->FDatumCount);
            TypeOver(f->FDatumCount, "2.9");
            QTest::mouseClick(f->BtnOk, Qt::LeftButton);
            return f->result();
        });
        QCOMPARE(d.Execute(&target, 30, 10), 1);
        QCOMPARE(d.DigitCount, 2);
        QCOMPARE(target, QStringList{"\"F 030 10 L S 01 02 D/\""});
        QCOMPARE(d.FDatumCount->text(), QStringLiteral("2"));
    }

    void numberStillBeingTypedCountsOnOk()
    {
        ScriptedPrompts prompts;
        {
            TFlagDialog d(nullptr);
            QStringList target;
            prompts.Dialogs.push_back([](QDialog* dlg) {
                auto* t = static_cast<TFlagDialog*>(dlg);
                TypeOver(t->EditTx, "200");
                TypeOver(t->EditTy, "");
                return int(QDialog::Accepted);
            });
            QCOMPARE(d.Execute(&target, 52, 23, 48, 19, nullptr), 1);
            QCOMPARE(target, QStringList{"\"T A 052 01/\""});
        }
        {
            TNewFormatDialog d(nullptr);
            QStringList target;
            prompts.Dialogs.push_back([](QDialog* dlg) {
                auto* n = static_cast<TNewFormatDialog*>(dlg);
                TypeOver(n->EditLx, "1200");
                TypeOver(n->EditLxx, "700");
                return int(QDialog::Accepted);
            });
            QCOMPARE(d.Execute(&target), 1);
            // The length settles at 999 first, so the mark may follow it there.
            QCOMPARE(target, QStringList{"\"L 999 23 700/\""});
        }
    }

    void lengthMovesTheMarkOnlyWhenLeft()
    {
        ScriptedPrompts prompts;
        TNewFormatDialog d(nullptr);
        Enter(d, d.EditLx);
        const auto markUntouched = [&](int limit) {
            QCOMPARE(d.EditLxx->value(), 46);
            QCOMPARE(d.EditLxx->maximum(), limit);
        };

        // Each digit on its way to 60 or 1200 would be a length below the mark.
        d.EditLx->selectAll();
        for (QChar c : QStringLiteral("60")) {
            QTest::keyClick(d.EditLx, c.toLatin1());
            markUntouched(52);
        }
        Leave(d.EditLx);
        QCOMPARE(d.EditLx->value(), 60);
        markUntouched(60);

        Enter(d, d.EditLx);
        d.EditLx->selectAll();
        for (QChar c : QStringLiteral("1200")) {
            QTest::keyClick(d.EditLx, c.toLatin1());
            markUntouched(60);
        }
        Leave(d.EditLx);
        QCOMPARE(d.EditLx->value(), 999);
        markUntouched(999);
        QCOMPARE(d.Result, QStringList{"\"L 999 23 46/\""});

        // A length left below the mark pulls the mark down with its limit.
        Enter(d, d.EditLx);
        TypeOver(d.EditLx, "30");
        markUntouched(999);
        Leave(d.EditLx);
        QCOMPARE(d.EditLxx->maximum(), 30);
        QCOMPARE(d.EditLxx->value(), 30);
        QCOMPARE(d.Result, QStringList{"\"L 030 23 30/\""});

        // The arrows settle a length at once, as leaving does.
        Enter(d, d.EditLx);
        QTest::keyClick(d.EditLx, Qt::Key_Down);
        QCOMPARE(d.EditLx->value(), 29);
        QCOMPARE(d.EditLxx->maximum(), 29);
    }

    void ampersandCaptionsShowTheirAmpersand()
    {
        TOutputCodeDialog d(nullptr);
        for (QButtonGroup* group : {d.RzRadioGroup1, d.RzRadioGroup2}) {
            auto* amp = group->button('&' - 32);
            QCOMPARE(amp->text(), QStringLiteral("&&和符号"));
            // No character item takes a key of its own, and each reads as its data.
            for (int i = 0; i < 95; ++i) {
                const QString caption = group->button(i)->text();
                QVERIFY2(QKeySequence::mnemonic(caption).isEmpty(), qPrintable(caption));
                QCOMPARE(QString(caption).replace("&&", "&"), pub::CharItemCaption(i));
            }
        }
        // Drawn, "&&" takes the room of one ampersand more than the caption
        // whose "&" was read as an accelerator mark.
        QRadioButton shown(d.RzRadioGroup1->button('&' - 32)->text());
        QRadioButton marked(QStringLiteral("&和符号"));
        const int extra = shown.sizeHint().width() - marked.sizeHint().width();
        const int amp = shown.fontMetrics().horizontalAdvance(QLatin1Char('&'));
        QVERIFY2(amp > 0 && qAbs(extra - amp) <= 1, qPrintable(QString("%1 vs %2").arg(extra).arg(amp)));

        // Fixed captions keep their accelerators.
        QCOMPARE(QKeySequence::mnemonic(d.BtnOk->text()), QKeySequence(Qt::ALT | Qt::Key_O));
        QCOMPARE(QKeySequence::mnemonic(d.RzPageControl2->tabText(2)), QKeySequence(Qt::ALT | Qt::Key_3));
        QCOMPARE(pub::Literal("A&&B&"), QStringLiteral("A&&&&B&&"));
    }

    void codeTablesKeepTheirColumns()
    {
        const QStringList installed = QFontDatabase::families();
        bool any = false;
        for (const QString& f : pub::FixedPitch())
            any = any || installed.contains(f);
        if (!any)
            QSKIP("no fixed-pitch face of the list is installed (scripts/deps.sh installs fonts-wqy-microhei)");
        TOutputCodeDialog d(nullptr);
        for (QTableWidget* grid : {d.Grid1, d.Grid2, d.Grid3}) {
            const QFontMetrics m(grid->font());
            QVERIFY2(pub::FixedPitch().contains(QFontInfo(grid->font()).family()),
                qPrintable(QFontInfo(grid->font()).family()));
            // Every fill pattern of a table takes the same width.
            const int width = m.horizontalAdvance(grid->item(0, 1)->text());
            for (int r = 0; r < grid->rowCount(); ++r)
                for (int c = 1; c < grid->columnCount(); c += 2)
                    QCOMPARE(m.horizontalAdvance(grid->item(r, c)->text()), width);
        }
        // The Song faces resolve to an installed Chinese face, never to a Latin-only one.
        for (const QStringList& families : {pub::SongTi(), pub::NSimSun()}) {
            QFont f;
            f.setFamilies(families);
            const QString face = QFontInfo(f).family();
            QVERIFY2(QFontDatabase::writingSystems(face).contains(QFontDatabase::SimplifiedChinese),
                qPrintable(face));
        }
        QFont nsim;
        nsim.setFamilies(pub::NSimSun());
        QCOMPARE(QFontMetrics(nsim).horizontalAdvance("\"F 001 01/\""),
            QFontMetrics(nsim).horizontalAdvance("\"WWWWWWWWW\""));
    }

    // Last: the translation stays installed for the rest of the run.
    void qtDialogsSpeakChinese()
    {
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!QFile::exists(dir + "/qtbase_zh_CN.qm"))
            QSKIP("qtbase_zh_CN.qm is not installed (Debian package qt6-translations-l10n)");
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
        const QString loaded = InstallQtTranslations(qApp);
        QVERIFY(loaded.endsWith("qtbase_zh_CN.qm"));

        QMessageBox box(QMessageBox::Warning, "Velquor ", "?",
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
        QVERIFY(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")));
        QVERIFY(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("否")));
        QVERIFY(box.button(QMessageBox::Ok)->text().startsWith(QStringLiteral("确定")));
        QVERIFY(box.button(QMessageBox::Cancel)->text().startsWith(QStringLiteral("取消")));

        QFileDialog files(nullptr, QString(), QString(), QStringLiteral("阅读机格式文件(*.fom)"));
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptOpen);
        auto* open = files.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
        QVERIFY(open);
        QCOMPARE(open->text().contains(QStringLiteral("打开")), true);
    }
};

QTEST_MAIN(TestDialogInput)
#include "test_spinbox.moc"
