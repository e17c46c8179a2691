// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The command dialogs and the toolbar commands that open them.
#include <QButtonGroup>
#include <QClipboard>
#include <QMenu>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <sstream>

#include "ui/card/CardView.h"
#include "Harness.h"
#include "ui/document/Codec.h"
#include "ui/frame/MainWindow.h"
#include "ui/dialogs/CodeTables.h"
#include "ScriptedPrompts.h"
#include "ui/dialogs/DatasetDialog.h"
#include "ui/dialogs/BlockDialog.h"
#include "ui/dialogs/GreyDialog.h"
#include "ui/dialogs/OutputCodeDialog.h"
#include "ui/dialogs/FlagDialog.h"

namespace {
auto Accept = [](QDialog*) { return int(QDialog::Accepted); };

using Lines = std::vector<std::string>;

// Puts `text` on the clipboard and pastes it into the custom-data box with Ctrl+V.
void PasteWithKeys(TDatasetDialog& d, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(d.EditCustomer, Qt::Key_V, Qt::ControlModifier);
}
} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { work.KeepIfFailed(); }
    void init()
    {
        QDir::setCurrent(work.path());
        QFile::remove("StockData.list");
    }

    void protocolAndFormatFlag()
    {
        ScriptedPrompts prompts;
        {
            TFlagDialog d(nullptr);
            QCOMPARE(d.windowTitle(), QStringLiteral("格式标志设置"));
            QCOMPARE(d.Execute(nullptr, 52, 23, 48, 19, nullptr), 0);
            QStringList target{"keep"};
            QCOMPARE(d.Execute(&target, 52, 23, 48, 19, nullptr), 2); // cancelled
            QCOMPARE(target, QStringList{"keep"});
        }
        {
            TFlagDialog d(nullptr);
            QStringList target;
            prompts.Dialogs.push_back(Accept);
            QCOMPARE(d.Execute(&target, 52, 23, 48, 19, nullptr), 1);
            QCOMPARE(target, QStringList{"\"T A 048 19/\""});
        }
        {
            GCommandT existing;
            QVERIFY(existing.Parse("\"T C 010 07/\""));
            TFlagDialog d(nullptr);
            QStringList target;
            prompts.Dialogs.push_back([](QDialog* dlg) {
                auto* t = static_cast<TFlagDialog*>(dlg);
                if (t->RzRadioGroup1->checkedId() != 2)
                    return int(QDialog::Rejected);
                // A number beyond the card is brought back to its edge.
                t->EditTx->setValue(200);
                return int(QDialog::Accepted);
            });
            QCOMPARE(d.Execute(&target, 52, 23, 1, 1, &existing), 1);
            QCOMPARE(target, QStringList{"\"T C 052 07/\""});
        }
        {
            // A letter beyond A..Z stays, shown as one more choice, until the
            // user picks another.
            GCommandT existing;
            QVERIFY(existing.Parse("\"T a 010 07/\""));
            for (int pick : {-1, 2, 26}) {
                TFlagDialog d(nullptr);
                QStringList target;
                bool shown = false;
                prompts.Dialogs.push_back([&](QDialog* dlg) {
                    auto* t = static_cast<TFlagDialog*>(dlg);
                    shown = t->FileLetter && t->FileLetter->isChecked() && t->FileLetter->text() == "a";
                    if (pick >= 0)
                        t->RzRadioGroup1->button(pick)->click();
                    return int(QDialog::Accepted);
                });
                QCOMPARE(d.Execute(&target, 52, 23, 1, 1, &existing), 1);
                QVERIFY(shown);
                QCOMPARE(target, QStringList{pick == 2 ? "\"T C 010 07/\"" : "\"T a 010 07/\""});
            }
        }
        {
            // A card without a size passes 0: the boxes hold 0.
            TFlagDialog d(nullptr);
            QStringList target;
            prompts.Dialogs.push_back(Accept);
            d.Execute(&target, 0, 0, 5, 5, nullptr);
            QCOMPARE(target, QStringList{"\"T A 000 00/\""});
        }
    }

    void greyLevels()
    {
        ScriptedPrompts prompts;
        TGreyDialog d(nullptr);
        QCOMPARE(d.RzEdit1->text(), QStringLiteral("3"));
        QStringList target;
        prompts.Dialogs.push_back([](QDialog* dlg) {
            auto* g = static_cast<TGreyDialog*>(dlg);
            g->GraySingle->setValue(15);
            return g->RzEdit3->text() == "15" ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        QCOMPARE(d.Execute(&target), 1);
        QCOMPARE(target, QStringList{"\"G 03 02 15 05/\""});
        // Without a G line the defaults are what the reader uses anyway:
        // confirming them unchanged gives no line, so nothing is added.
        TGreyDialog plain(nullptr);
        prompts.Dialogs.push_back(Accept);
        QCOMPARE(plain.Execute(&target), 1);
        QVERIFY(target.isEmpty());

        // On the card's values: a bar the user leaves keeps the card's value,
        // even one beyond the bar, which its box shows as it is.
        GCommandG existing;
        QVERIFY(existing.Parse("\"G 04 20 03 06/\""));
        const struct {
            int bar; // moved to 9; -1 none
            const char* line;
        } cases[] = {{-1, "\"G 04 20 03 06/\""}, {2, "\"G 04 20 09 06/\""}, {1, "\"G 04 09 03 06/\""}};
        for (const auto& c : cases) {
            TGreyDialog g(nullptr);
            QStringList shown;
            prompts.Dialogs.push_back([&](QDialog* dlg) {
                auto* e = static_cast<TGreyDialog*>(dlg);
                shown = QStringList{e->RzEdit1->text(), e->RzEdit2->text(), e->RzEdit3->text(), e->RzEdit4->text()};
                QSlider* bars[] = {e->GrayCheck, e->GrayPoint, e->GraySingle, e->GrayMulti};
                if (c.bar >= 0)
                    bars[c.bar]->setValue(9);
                return int(QDialog::Accepted);
            });
            QCOMPARE(g.Execute(&target, &existing), 1);
            QCOMPARE(shown, (QStringList{"4", "20", "3", "6"}));
            QCOMPARE(target, QStringList{c.line});
        }
    }

    // The block dialog opens where it leaves the block on the card in
    // sight: below it, else above, right or left, within the screen.
    void aDialogOpensClearOfTheBlock_data()
    {
        QTest::addColumn<QRect>("block"); // as fractions of the screen, in per cent
        QTest::addColumn<QString>("side");
        QTest::newRow("high on the screen") << QRect(30, 10, 40, 10) << "below";
        QTest::newRow("low on the screen") << QRect(30, 80, 40, 10) << "above";
        QTest::newRow("the whole height, on the left") << QRect(5, 0, 20, 100) << "right";
        QTest::newRow("the whole height, on the right") << QRect(75, 0, 20, 100) << "left";
    }

    void aDialogOpensClearOfTheBlock()
    {
        QFETCH(QRect, block);
        QFETCH(QString, side);
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect area(room.left() + room.width() * block.left() / 100, room.top() + room.height() * block.top() / 100,
            room.width() * block.width() / 100, room.height() * block.height() / 100);
        QDialog d;
        d.resize(room.width() / 3, room.height() / 3);
        TMainWindow::PlaceClearOf(&d, area);
        const QRect placed(d.pos(), d.size());
        QVERIFY2(!placed.intersects(area), qPrintable(QStringLiteral("%1,%2").arg(placed.x()).arg(placed.y())));
        QVERIFY(room.contains(placed));
        const bool right = side == "below"  ? placed.top() > area.bottom()
            : side == "above"               ? placed.bottom() < area.top()
            : side == "right"               ? placed.left() > area.right()
                                            : placed.right() < area.left();
        QVERIFY2(right, qPrintable(QStringLiteral("%1,%2").arg(placed.x()).arg(placed.y())));
    }

    // By keyboard: 灰度's Tab goes from bar to bar, past the boxes that only
    // repeat their values; a page of output characters is entered at the
    // chosen one, the arrows move the choice, and the next Tab leaves the
    // page's characters; the red note of a refused character stays on its page.
    void grayAndCodesByKeyboard()
    {
        ScriptedPrompts prompts;
        {
            TGreyDialog g(nullptr);
            g.show();
            QVERIFY(QTest::qWaitForWindowActive(&g));
            g.GrayCheck->setFocus();
            for (QSlider* next : {g.GrayPoint, g.GraySingle, g.GrayMulti}) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), next);
            }
        }
        GCommandPlus existing;
        QVERIFY(existing.Parse("\"+ 2 A Z/\""));
        TOutputCodeDialog d(nullptr);
        QStringList target;
        QWidget *entered = nullptr, *moved = nullptr, *left = nullptr;
        int after = -1;
        QString noteThere, noteElsewhere;
        prompts.Dialogs.push_back([&](QDialog* dlg) {
            auto* p = static_cast<TOutputCodeDialog*>(dlg);
            p->show();
            if (!QTest::qWaitForWindowActive(p))
                return int(QDialog::Rejected);
            p->Pages->setCurrentIndex(1); // 未填涂输出字符
            p->Pages->tabBar()->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            entered = QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            moved = QApplication::focusWidget();
            after = p->RzRadioGroup1->checkedId();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            left = QApplication::focusWidget();
            p->RzRadioGroup1->button('@' - 32)->click();
            noteThere = p->RefusedHint->text();
            p->Pages->setCurrentIndex(2);
            noteElsewhere = p->RefusedHint->text();
            return int(QDialog::Accepted);
        });
        d.Execute(&target, &existing);
        QCOMPARE(entered, d.RzRadioGroup1->button('A' - 32));
        QCOMPARE(moved, d.RzRadioGroup1->button('B' - 32));
        QCOMPARE(after, 'B' - 32);
        QVERIFY(left && !d.RzRadioGroup1->buttons().contains(qobject_cast<QAbstractButton*>(left)));
        QVERIFY(!noteThere.isEmpty());
        QCOMPARE(noteElsewhere, QString());
        QCOMPARE(target, QStringList{"\"+ 2 B Z/\""});
    }

    void outputCodes()
    {
        ScriptedPrompts prompts;
        {
            TOutputCodeDialog d(nullptr);
            QCOMPARE(d.RzRadioGroup1->checkedId(), 14);
            QCOMPARE(d.RzRadioGroup2->checkedId(), 30);
            QStringList target;
            prompts.Dialogs.push_back(Accept);
            d.Execute(&target, nullptr);
            QCOMPARE(target, QStringList{"\"+ 1 . >/\""});
        }
        {
            TOutputCodeDialog d(nullptr);
            QStringList target;
            QStringList hints;
            QList<int> chosen;
            prompts.Dialogs.push_back([&](QDialog* dlg) {
                auto* p = static_cast<TOutputCodeDialog*>(dlg);
                p->RzPageControl2->setCurrentIndex(2);
                // Refused: the group goes back to the character written, and says why.
                for (char refused : {'@', ' ', '/'}) {
                    p->RzRadioGroup1->button(refused - 32)->click();
                    chosen << p->RzRadioGroup1->checkedId();
                    hints << p->RefusedHint->text();
                }
                p->RzRadioGroup2->button('*' - 32)->click();
                hints << p->RefusedHint->text();
                return int(QDialog::Accepted);
            });
            d.Execute(&target, nullptr);
            QCOMPARE(target, QStringList{"\"+ 3 . */\""});
            QCOMPARE(chosen, (QList<int>{'.' - 32, '.' - 32, '.' - 32}));
            QVERIFY(hints[0].contains(QStringLiteral("@AT号")) && hints[0].contains(QStringLiteral(".句点")));
            QVERIFY(hints[1].contains(QStringLiteral("空格")));
            QVERIFY(hints[3].isEmpty()); // a character taken clears it
        }
        {
            GCommandPlus existing;
            QVERIFY(existing.Parse("\"+ 2 A Z/\""));
            TOutputCodeDialog d(nullptr);
            QStringList target;
            int page = -1, blank = -1, error = -1;
            prompts.Dialogs.push_back([&](QDialog* dlg) {
                auto* p = static_cast<TOutputCodeDialog*>(dlg);
                page = p->RzPageControl2->currentIndex();
                blank = p->RzRadioGroup1->checkedId();
                error = p->RzRadioGroup2->checkedId();
                return int(QDialog::Accepted);
            });
            d.Execute(&target, &existing);
            QCOMPARE(page, 1);
            QCOMPARE(blank, 'A' - 32);
            QCOMPARE(error, 'Z' - 32);
            QCOMPARE(target, QStringList{"\"+ 2 A Z/\""});
        }
        {
            // Values the dialog would not offer stay as the card has them.
            GCommandPlus existing;
            QVERIFY(existing.Parse("\"+ 7 @ \x01/\""));
            TOutputCodeDialog d(nullptr);
            QStringList target;
            int blank = -2, error = -2;
            prompts.Dialogs.push_back([&](QDialog* dlg) {
                auto* p = static_cast<TOutputCodeDialog*>(dlg);
                blank = p->RzRadioGroup1->checkedId();
                error = p->RzRadioGroup2->checkedId();
                return int(QDialog::Accepted);
            });
            d.Execute(&target, &existing);
            QCOMPARE(blank, '@' - 32);
            QCOMPARE(error, -1); // no item for that byte
            QCOMPARE(target, QStringList{"\"+ 7 @ \x01/\""});
        }
        // The shared tables and texts.
        const auto& one = pub::OutputCodeTable(1);
        QCOMPARE(one.Columns, 8);
        QCOMPARE(one.Rows, 9);
        QCOMPARE(one.Cells.mid(0, 2), (QStringList{"输出字符", "涂写情况"}));
        QCOMPARE(one.Cells.mid(8 * 4 + 6, 2), (QStringList{"\\", "{  CDE}"}));
        QCOMPARE(pub::OutputCodeTable(3).Cells.mid(4 * 8 + 2, 2), (QStringList{"*", "{    }"}));
        const QStringList set4 = pub::CodeSet4Text().split('\n');
        QCOMPARE(set4.size(), 10);
        QVERIFY(set4[6].startsWith(QStringLiteral(" \u00a0\u00a0\u00a0每个信息组")));
        QCOMPARE(pub::CharItemCaption(0), QStringLiteral(" 空格"));
        QCOMPARE(pub::CharItemCaption('"' - 32), QStringLiteral("\"双引号"));
        QCOMPARE(pub::CharItemCaption('Q' - 32), QStringLiteral("Q"));
        QCOMPARE(pub::CharItemCaption('~' - 32), QStringLiteral("~波浪线"));
    }

    void stockListReading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("writable"); // read cleanly, so written back when it changes
        const QStringList abc{"AB", "", "C D"};
        QTest::newRow("gbk crlf") << QByteArray("AB\r\n\r\nC D\r\n") << abc << true;
        QTest::newRow("lf") << QByteArray("AB\n\nC D\n") << abc << true;
        QTest::newRow("cr, no final break") << QByteArray("AB\r\rC D") << abc << true;
        QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF" "AB\r\n\r\nC D") << abc << false;
        QByteArray le("\xFF\xFE", 2), be("\xFE\xFF", 2);
        for (char c : QByteArray("AB\n\nC D\n")) {
            le.append(c).append('\0');
            be.append('\0').append(c);
        }
        QTest::newRow("utf16le bom") << le << abc << false;
        QTest::newRow("utf16be bom") << be << abc << false;
        QTest::newRow("gbk text") << QByteArray("\xCA\xC7\xB7\xF1\r\nX") << QStringList{"是否", "X"} << true;
    }

    void stockListReading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, entries);
        QFETCH(bool, writable);
        QCOMPARE(TDatasetDialog::ParseStock(bytes), entries);
        WriteFile("StockData.list", bytes);
        {
            // Read and closed without a change: the file is not touched.
            TDatasetDialog d(nullptr);
            QCOMPARE(d.Stock(), entries);
            QCOMPARE(d.StockWritable(), writable);
        }
        QCOMPARE(ReadFile("StockData.list"), bytes);
        {
            TDatasetDialog d(nullptr);
            QTest::keyClicks(d.EditCustomer, "XYZ");
            d.BtnAddCustomerDataClick();
        }
        // A clean file with a new entry is written in GBK with CR LF; a file
        // with a byte-order mark stays as it is.
        QByteArray expected = bytes;
        if (writable) {
            expected.clear();
            for (const QString& e : entries + QStringList{"XYZ"})
                expected += QByteArray::fromStdString(codec::ToAnsi(e)) + "\r\n";
        }
        QCOMPARE(ReadFile("StockData.list"), expected);
    }

    void stockFilesLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("changes"); // the control row: a clean file takes the new entry
        QByteArray binary;
        for (int i = 0; i < 4096; ++i)
            binary.append(char((i * 31) & 0xff));
        QTest::newRow("binary") << "binary" << binary << false;
        QTest::newRow("control bytes") << "binary" << QByteArray("AB\r\n\x01\x02\x00\r\n") << false;
        QTest::newRow("utf8 bom, outside gbk") << "bom" << QByteArray("\xEF\xBB\xBF" "AB\r\n\xF0\x9F\x98\x80\r\n")
                                              << false;
        QTest::newRow("unreadable") << "unreadable" << QByteArray("AB\r\nCD\r\n") << false;
        QTest::newRow("full disk") << "full" << QByteArray("AB\r\nCD\r\n") << false;
        QTest::newRow("clean (written)") << "clean" << QByteArray("AB\r\nCD\r\n") << true;
    }

    void stockFilesLeftAlone()
    {
        // Each use adds an entry, so a stock file that may be written is.
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, changes);
        WriteFile("StockData.list", bytes);
        if (kind == "unreadable") {
            // Writable but not readable, in a folder the other user may write to.
            QVERIFY(QFile::setPermissions("StockData.list", QFileDevice::WriteOwner | QFileDevice::WriteOther));
            QFile::setPermissions(work.path(), QFileDevice::Permissions(0x7777));
        }
        const Run r = RunInChild([&] {
            if (kind == "unreadable" && !DropToNobody())
                return QByteArray("skip");
            if (kind == "full")
                LimitFileSize(4);
            {
                ScriptedPrompts prompts;
                TDatasetDialog d(nullptr);
                prompts.Dialogs.push_back([](QDialog* dlg) {
                    auto* s = static_cast<TDatasetDialog*>(dlg);
                    QTest::keyClicks(s->EditCustomer, "XYZ");
                    s->BtnAddCustomerDataClick();
                    return int(QDialog::Accepted);
                });
                Lines target;
                d.Execute(nullptr, &target);
                if (target != Lines{"\"D 01 XYZ/\""})
                    return QByteArray("the dialog did not work on its list");
            }
            return QByteArray("done");
        });
        if (kind == "unreadable") {
            QFile::setPermissions(work.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QFile::setPermissions("StockData.list", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        QVERIFY(r.Finished);
        if (r.RawOut == "skip")
            QSKIP("running as root, and cannot become another user to lose the read permission");
        QCOMPARE(r.RawOut, QByteArray("done"));
        if (changes)
            QCOMPARE(ReadFile("StockData.list"), bytes + "XYZ\r\n");
        else
            QCOMPARE(ReadFile("StockData.list"), bytes);
        QCOMPARE(QDir().entryList(QStringList{"StockData.list*"}, QDir::Files | QDir::Hidden),
            QStringList{"StockData.list"}); // no temporary file left behind
    }

    void datasetDialog()
    {
        ScriptedPrompts prompts;
        {
            TDatasetDialog d(nullptr);
            QCOMPARE(d.Stock(), TDatasetDialog::DefaultStock());
            QCOMPARE(d.Execute(nullptr, nullptr), 0);
            Lines target{"\"D 01 abcd/\"", "\"D 02 1248/\""};
            prompts.Dialogs.push_back([](QDialog* dlg) {
                auto* s = static_cast<TDatasetDialog*>(dlg);
                // "ABCD" is already there as "abcd": nothing is added, "abcd" is chosen.
                s->StockList->setCurrentRow(s->Stock().indexOf("ABCD"));
                s->StockListClick();
                if (s->Selected().size() != 2 || s->UserList->currentRow() != 0)
                    return int(QDialog::Rejected);
                s->StockList->setCurrentRow(s->Stock().indexOf("0123456789"));
                s->StockListClick();
                s->UserList->setCurrentRow(2);
                s->BtnUpClick();
                s->UserList->setCurrentRow(0);
                s->BtnDownClick();
                // A custom dataset joins both lists.
                QTest::keyClicks(s->EditCustomer, "XYZ");
                s->BtnAddCustomerDataClick();
                return int(QDialog::Accepted);
            });
            QCOMPARE(d.Execute(nullptr, &target), 1);
            // Kept datasets keep their numbers in the new order; new ones take the next free.
            QCOMPARE(target, (Lines{"\"D 03 0123456789/\"", "\"D 01 abcd/\"", "\"D 02 1248/\"",
                                 "\"D 04 XYZ/\""}));
            QVERIFY(d.Stock().contains("XYZ"));
        }
        // Saved on destruction, after Cancel too.
        QVERIFY(ReadFile("StockData.list").contains("XYZ\r\n"));
        {
            TDatasetDialog d(nullptr);
            Lines target{"\"D 01 A/\""};
            prompts.Dialogs.push_back([](QDialog* dlg) {
                auto* s = static_cast<TDatasetDialog*>(dlg);
                QTest::keyClicks(s->EditCustomer, "QRS");
                s->BtnAddCustomerDataClick();
                s->BtnClearClick();
                return int(QDialog::Rejected);
            });
            QCOMPARE(d.Execute(nullptr, &target), 2);
            QCOMPARE(target, Lines{"\"D 01 A/\""});
        }
        QVERIFY(ReadFile("StockData.list").contains("QRS\r\n"));
    }

    void datasetKeyFilter()
    {
        TDatasetDialog d(nullptr);
        QTest::keyClicks(d.EditCustomer, "AB");
        QVERIFY(!d.WarningText->isVisible() && !d.Timer1->isActive());
        QTest::keyClicks(d.EditCustomer, "A");
        QCOMPARE(d.EditCustomer->text(), QStringLiteral("AB"));
        QVERIFY(d.Timer1->isActive());
        QCOMPARE(d.Timer1->interval(), 5000);
        QVERIFY(!d.WarningText->isHidden());
        QTest::keyClicks(d.EditCustomer, "a-.  ");
        QCOMPARE(d.EditCustomer->text(), QStringLiteral("ABa  "));
        QVERIFY(d.BtnAddCustomerData->isEnabled());
        // Typed over a selection, a repeated character is taken.
        d.EditCustomer->selectAll();
        QTest::keyClicks(d.EditCustomer, "A");
        QCOMPARE(d.EditCustomer->text(), QStringLiteral("A"));
        d.Timer1Timer();
        QVERIFY(d.WarningText->isHidden());
        d.EditCustomer->clear();
        QVERIFY(!d.BtnAddCustomerData->isEnabled());
    }

    void datasetsKeepTheirBytes()
    {
        ScriptedPrompts prompts;
        TDatasetDialog d(nullptr);
        // "A\x81 B" is no GBK text: it shows with a mark, and a kept dataset
        // gives its whole line back as it was, in the new order; the new one
        // takes the first free number.
        const std::string tail("\0x", 2);
        Lines target{"\"D 07 A\x81 B/\"", "\"D 02 \xCA\xC7\xB7\xF1/\"" + tail, "\"D 03 1248/\""};
        prompts.Dialogs.push_back([](QDialog* dlg) {
            auto* s = static_cast<TDatasetDialog*>(dlg);
            s->UserList->setCurrentRow(2);
            s->BtnUpClick();
            s->StockList->setCurrentRow(s->Stock().indexOf("AB"));
            s->StockListClick();
            return int(QDialog::Accepted);
        });
        QCOMPARE(d.Execute(nullptr, &target), 1);
        QCOMPARE(target, (Lines{"\"D 07 A\x81 B/\"", "\"D 03 1248/\"", "\"D 02 \xCA\xC7\xB7\xF1/\"" + tail,
                             "\"D 01 AB/\""}));
    }

    void pastedTextMeetsTheKeyFilter()
    {
        TDatasetDialog d(nullptr);
        // Ctrl+V: slash, quote, dash and repeats go, as they would when typed.
        PasteWithKeys(d, QStringLiteral("A/B-Z\"Q/A b"));
        QCOMPARE(d.EditCustomer->text(), QStringLiteral("ABZQ b"));
        QVERIFY(!d.WarningText->isHidden()); // the repeated A was refused
        // Over a selection, the first character may repeat one outside it.
        d.EditCustomer->setSelection(1, 2); // "BZ"
        PasteWithKeys(d, QStringLiteral("QQ9"));
        QCOMPARE(d.EditCustomer->text(), QStringLiteral("AQ9Q b"));
        // The context menu's Paste filters the same way.
        d.EditCustomer->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("x/y\"x"));
        QMenu* menu = d.CustomMenu();
        QAction* paste = nullptr;
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String("edit-paste"))
                paste = a;
        QVERIFY(paste);
        paste->trigger();
        delete menu;
        QCOMPARE(d.EditCustomer->text(), QStringLiteral("xy"));
        // No more than fits a D line the reader reads whole: 254 bytes with "D 01 ", "/" and quotes.
        d.EditCustomer->clear();
        PasteWithKeys(d, QString(32767, QLatin1Char(' ')));
        QCOMPARE(d.EditCustomer->text().size(), TDatasetDialog::MaxDatasetBytes);
        QTest::keyClicks(d.EditCustomer, "A");
        QCOMPARE(d.EditCustomer->text().size(), TDatasetDialog::MaxDatasetBytes);
        ScriptedPrompts prompts;
        Lines target;
        prompts.Dialogs.push_back([](QDialog* dlg) {
            static_cast<TDatasetDialog*>(dlg)->BtnAddCustomerDataClick();
            return int(QDialog::Accepted);
        });
        QCOMPARE(d.Execute(nullptr, &target), 1);
        QCOMPARE(target.size(), std::size_t(1));
        QCOMPARE(target[0].size(), std::size_t(254));
    }

    // 常用数据 by keyboard: Space, Return and Enter on an entry take it, as a
    // click does, and Return there never reaches the dialog's OK.
    void stockEntriesTakenByKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }

    void stockEntriesTakenByKey()
    {
        QFETCH(int, key);
        QFile::remove("StockData.list");
        TDatasetDialog d(nullptr);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.StockList->setFocus();
        d.StockList->setCurrentRow(d.Stock().indexOf("ABCD"));
        QTest::keyClick(d.StockList, Qt::Key(key));
        QCOMPARE(d.Selected(), QStringList{"ABCD"});
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        // Taken once: the same key again chooses it in 已选数据, adds nothing.
        QTest::keyClick(d.StockList, Qt::Key(key));
        QCOMPARE(d.Selected(), QStringList{"ABCD"});
        QCOMPARE(d.UserList->currentRow(), 0);
        QVERIFY(d.isVisible());
    }

    // The list has the focus when the dialog opens, its first row current
    // but not chosen: a key there takes nothing, and Return does not close.
    void aKeyOnAnUnchosenEntryTakesNothing()
    {
        QFETCH(int, key);
        QFile::remove("StockData.list");
        TDatasetDialog d(nullptr);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.StockList->setFocus();
        d.StockList->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        QVERIFY(d.StockList->currentItem() && !d.StockList->currentItem()->isSelected());
        QTest::keyClick(d.StockList, Qt::Key(key));
        QCOMPARE(d.Selected(), QStringList());
        QVERIFY(d.isVisible());
    }
    void aKeyOnAnUnchosenEntryTakesNothing_data() { stockEntriesTakenByKey_data(); }

    void stockEntriesThatAreNoDataset()
    {
        // Entries of a stock file that no D line can hold are shown but not taken.
        WriteFile("StockData.list", QByteArray("A/B\r\n") + QByteArray(300, 'C') + "\r\nOK\r\n");
        TDatasetDialog d(nullptr);
        QCOMPARE(d.Stock().size(), 3);
        for (int row = 0; row < 3; ++row) {
            d.StockList->setCurrentRow(row);
            d.StockListClick();
        }
        QCOMPARE(d.Selected(), QStringList{"OK"});
    }

    void strangeStockFiles()
    {
        ScriptedPrompts prompts;
        // Binary and very large: the dialog opens and works; a huge file is left alone.
        QByteArray big(3 << 20, '\x01');
        WriteFile("StockData.list", big);
        {
            TDatasetDialog d(nullptr);
            QCOMPARE(d.Stock(), TDatasetDialog::DefaultStock());
        }
        QCOMPARE(ReadFile("StockData.list").size(), big.size());
        QByteArray junk;
        for (int i = 0; i < 200000; ++i)
            junk.append(char((i * 31) & 0xff));
        WriteFile("StockData.list", junk);
        {
            TDatasetDialog d(nullptr);
            QVERIFY(d.StockList->count() > 0);
        }
        // A stock file that cannot be written: nothing breaks.
        QFile::remove("StockData.list");
        QDir().mkdir("StockData.list");
        {
            TDatasetDialog d(nullptr);
            Lines target;
            prompts.Dialogs.push_back(Accept);
            QCOMPARE(d.Execute(nullptr, &target), 1);
        }
        QDir().rmdir("StockData.list");
    }

    void blockTypeCheck_data()
    {
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("passes"); // the type letters that pass
        QTest::newRow("A B C D") << "A B C D" << "SsMm";
        QTest::newRow("1248") << "1248" << "SsMmBb";
        QTest::newRow("8421") << "8421" << "SsMmBb";
        QTest::newRow("123456789") << "123456789" << "SBb";
        QTest::newRow("1234567") << "1234567" << "SsMm";
        QTest::newRow("ABCD") << "ABCD" << "SsMm";
        QTest::newRow("8 letters") << "ABCDEFGH" << "S";
        QTest::newRow("63 letters") << QString(63, 'x') << "";
        QTest::newRow("62 and blanks") << QString(62, 'x') + "   " << "S";
    }

    void blockTypeCheck()
    {
        QFETCH(QString, dataset);
        QFETCH(QString, passes);
        for (char t : {'S', 's', 'M', 'm', 'B', 'b'})
            QCOMPARE(TBlockDialog::TypeFits(dataset, t), passes.contains(QLatin1Char(t)));
    }

    // The block dialog's bounds and the card's layout of the line it makes
    // come from one rule: for every direction pair, count and spacing they agree.
    void blockBoundsMatchTheCard_data()
    {
        QTest::addColumn<int>("datum");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("dataset");
        const char* names = "RLUD";
        for (int d = 0; d < 4; ++d)
            for (int g = 0; g < 4; ++g)
                for (int count : {0, 1, 4})
                    QTest::addRow("%c%c n%d", names[d], names[g], count) << d << g << count << (count == 4 ? 2 : 0)
                                                                     << (d + g + count) % 3;
    }

    void blockBoundsMatchTheCard()
    {
        QFETCH(int, datum);
        QFETCH(int, group);
        QFETCH(int, count);
        QFETCH(int, spacing);
        QFETCH(int, dataset);
        // The third dataset, "是否", is four bytes: the card lays out four cells.
        const QStringList sets{"ABCD", "0123456789", QStringLiteral("是否")};
        TBlockDialog d(nullptr, 46, 999, sets);
        d.FDatumFlag->button(datum)->click();
        d.FBlockFlag->button(group)->click();
        d.FData->setCurrentIndex(dataset);
        d.FDatumCount->setValue(count);
        d.FDatumSpace->setValue(spacing);
        d.EditFx->setValue(500);
        d.EditFy->setValue(23);

        GForm card;
        QVERIFY(card.AddLine("\"L 999 46 46/\""));
        QVERIFY(card.AddLine("\"D 01 ABCD/\""));
        QVERIFY(card.AddLine("\"D 02 0123456789/\""));
        QVERIFY(card.AddLine("\"D 03 \xCA\xC7\xB7\xF1/\""));
        QVERIFY(card.AddLine(codec::ToAnsi(d.Line)));
        card.Rebuild();
        const GRect r = card.Blocks.back()->CardRect;
        QCOMPARE((QList<int>{d.MinX, d.MinY, d.MaxX, d.MaxY}), (QList<int>{r.Left, r.Top, r.Right, r.Bottom}));
        // On the card's grid (its double-sheet and sync columns are Y 0 and
        // -1), the preview holds the cells the card lays out, where it lays
        // them (turned alike); it shows the part off the grid too.
        QSet<QPair<int, int>> laid, shown;
        WalkBlockCells(card, *card.Blocks.back(), [&](int, int, int column, int row) {
            laid.insert({card.CardX(row), card.CardY(column)});
        });
        int cells = 0;
        for (int row = 0; row < d.CmdView->rowCount(); ++row)
            for (int col = 0; col < d.CmdView->columnCount(); ++col) {
                const int x = d.MaxX - row, y = d.MaxY - col;
                if (!d.CmdView->item(row, col))
                    continue;
                ++cells;
                if (x >= 1 && x <= 999 && y >= -1 && y <= 46)
                    shown.insert({x, y});
            }
        QCOMPARE(cells, std::max(1, count) * int(codec::ToAnsi(sets[dataset]).size()));
        QCOMPARE(shown, laid);
        QVERIFY(d.LineText->text().endsWith(d.Line));
    }

    void blockDialog()
    {
        ScriptedPrompts prompts;
        const QStringList sets{"ABCD", "A B C D", "YN"};
        {
            TBlockDialog d(nullptr, 23, 52, sets);
            QCOMPARE(d.windowTitle(), QStringLiteral("数据块设置"));
            QCOMPARE(d.EditFx->maximum(), 52);
            QCOMPARE(d.EditFy->maximum(), 23);
            QCOMPARE(d.FData->count(), 3);
            QCOMPARE(d.Execute(nullptr, 1, 1), 0);
            QStringList target;
            prompts.Dialogs.push_back([](QDialog* dlg) {
                static_cast<TBlockDialog*>(dlg)->BtnOkClick();
                return dlg->result();
            });
            QCOMPARE(d.Execute(&target, 10, 5), 1);
            QCOMPARE(target, QStringList{"\"F 010 05 L S 01 05 D/\""});
            // The worked example: 4 rows by 5 columns, A to D down each column.
            QCOMPARE(d.CmdView->rowCount(), 4);
            QCOMPARE(d.CmdView->columnCount(), 5);
            QCOMPARE(d.CmdView->item(0, 4)->text(), QStringLiteral("A"));
            QCOMPARE(d.CmdView->item(3, 0)->text(), QStringLiteral("D"));
            QCOMPARE((QList<int>{d.MinX, d.MaxX, d.MinY, d.MaxY}), (QList<int>{7, 10, 1, 5}));
        }
        {
            // A block leaving the card at X 1 is refused on OK, and the dialog stays open.
            TBlockDialog d(nullptr, 23, 52, sets);
            QStringList target;
            prompts.Dialogs.push_back([](QDialog* dlg) {
                auto* f = static_cast<TBlockDialog*>(dlg);
                f->BtnOkClick();
                return dlg->result();
            });
            QCOMPARE(d.Execute(&target, 1, 10), 2);
            QCOMPARE(prompts.Messages.last().Text, QStringLiteral("您所定义的数据块已超过所在卡的范围，请重新定义！"));
            QCOMPARE(prompts.Messages.last().Icon, QMessageBox::Warning);
            QVERIFY(target.isEmpty());
        }
        {
            TBlockDialog d(nullptr, 23, 52, sets);
            QStringList target;
            prompts.Dialogs.push_back([&](QDialog* dlg) {
                auto* f = static_cast<TBlockDialog*>(dlg);
                f->FDatumFlag->button(0)->click();  // 上: R
                f->FBlockFlag->button(2)->click();  // 左: U
                f->FDatumCount->setValue(0);
                f->FData->setCurrentIndex(1);       // "A B C D": seven options
                f->FProblemType->button(4)->click(); // BCD does not fit: kept 'S'
                f->FProblemType->button(2)->click(); // multiple choice fits
                f->FDatumSpace->setValue(3);         // hidden, still honoured
                f->BtnOkClick();
                return dlg->result();
            });
            QCOMPARE(d.Execute(&target, 20, 10), 1);
            QCOMPARE(prompts.Messages.last().Text, QStringLiteral("您所选择的选择题类型与数据不符，请重新选择"));
            QCOMPARE(target, QStringList{"\"F 020 10 R M 02 00 U 03/\""});
            QCOMPARE(d.FDatumCount->styleSheet().contains("yellow"), true);
            QCOMPARE((QList<int>{d.MinX, d.MaxX, d.MinY, d.MaxY}), (QList<int>{20, 26, 10, 10}));
            QCOMPARE(d.CmdView->rowCount(), 7);
            QCOMPARE(d.CmdView->columnCount(), 1);
            QCOMPARE(d.CmdView->item(0, 0)->text(), QStringLiteral("D")); // runs R: last first
        }
    }

    // After a refusal the controls show what will be written, and the
    // preview, the bounds and OK all work on that very line.
    void blockDialogWritesWhatItShows()
    {
        ScriptedPrompts prompts;
        const std::vector<TBlockDialog::Dataset> sets{{5, "ABCD"}, {10, "0123456789"}, {12, "1248"}};
        {
            // BCD refused for ABCD, then 1248: still single choice, dataset 12.
            TBlockDialog d(nullptr, 23, 52, sets);
            QStringList target;
            int type = -1;
            prompts.Dialogs.push_back([&](QDialog* dlg) {
                auto* f = static_cast<TBlockDialog*>(dlg);
                f->FProblemType->button(4)->click();
                type = f->FProblemType->checkedId();
                f->FData->setCurrentIndex(2);
                f->BtnOkClick();
                return dlg->result();
            });
            QCOMPARE(d.Execute(&target, 20, 20), 1);
            QCOMPARE(type, 0);
            QCOMPARE(d.FProblemType->checkedId(), 0);
            QCOMPARE(d.lbdoc->text(), TBlockDialog::TypeDescription(0));
            QCOMPARE(target, QStringList{"\"F 020 20 L S 12 05 D/\""});
            QCOMPARE(d.LineText->text(), QStringLiteral("命令行：") + target.first());
        }
        {
            // X 5, Y 15: ten digits as BCD, ABCD refused, four data. The box
            // goes back to the digits, the preview shows them, and OK refuses
            // the block that runs off the card (X -4..5).
            TBlockDialog d(nullptr, 23, 52, sets);
            QStringList target;
            prompts.Dialogs.push_back([&](QDialog* dlg) {
                auto* f = static_cast<TBlockDialog*>(dlg);
                f->FData->setCurrentIndex(1);
                f->FProblemType->button(4)->click();
                f->FData->setCurrentIndex(0); // refused
                f->FDatumCount->setValue(4);
                f->BtnOkClick();
                return dlg->result();
            });
            const int before = prompts.Messages.size();
            QCOMPARE(d.Execute(&target, 5, 15), 2);
            QCOMPARE(prompts.Messages.size(), before + 2);
            QCOMPARE(prompts.Messages[before].Text, QStringLiteral("您所选择的选择题类型与数据不符，请重新选择"));
            QCOMPARE(prompts.Messages[before + 1].Text, QStringLiteral("您所定义的数据块已超过所在卡的范围，请重新定义！"));
            QCOMPARE(d.FData->currentIndex(), 1);
            QCOMPARE(d.Line, QStringLiteral("\"F 005 15 L B 10 04 D/\""));
            QCOMPARE((QList<int>{d.MinX, d.MaxX}), (QList<int>{-4, 5}));
            QCOMPARE(d.CmdView->rowCount(), 10);
            QCOMPARE(d.CmdView->item(9, 0)->text(), QStringLiteral("9"));
            QVERIFY(target.isEmpty());
        }
    }

    void toolbarCommands()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        QFile::copy(QStringLiteral(VELQUOR_TEST_DATA "/sample.fom"), work.filePath("cmd.fom"));
        QVERIFY(w.OpenPath(work.filePath("cmd.fom")));
        GForm* common = w.FormatFile()->CommonForm.get();
        GForm* b = w.FormatFile()->Find('B');
        // 灰度 confirmed unchanged on a format without a G line adds none.
        w.RzPageControl->setCurrentIndex(0);
        QCOMPARE(w.CurrentCard, common);
        prompts.Dialogs.push_back(Accept);
        w.BtnGray->trigger();
        QVERIFY(!common->GreyCommand);
        QVERIFY(!w.Modified());

        w.RzPageControl->setCurrentIndex(2);
        QCOMPARE(w.CurrentCard, b);

        // 灰度 opens on the card's values; the bar moved is the only change.
        prompts.Dialogs.push_back([](QDialog* dlg) {
            auto* g = static_cast<TGreyDialog*>(dlg);
            if (g->GrayCheck->value() != 4 || g->GrayMulti->value() != 6)
                return int(QDialog::Rejected);
            g->GraySingle->setValue(15);
            return int(QDialog::Accepted);
        });
        w.BtnGray->trigger();
        QCOMPARE(b->GreyCommand->Text, std::string("\"G 04 03 15 06/\""));
        QVERIFY(w.Modified());
        QVERIFY(w.ListItems().contains("\"G 04 03 15 06/\""));

        // 代码 opens on the card's own command.
        prompts.Dialogs.push_back([](QDialog* dlg) {
            auto* p = static_cast<TOutputCodeDialog*>(dlg);
            return p->RzPageControl2->currentIndex() == 1 && p->RzRadioGroup1->checkedId() == '*' - 32
                ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        w.BtnCode->trigger();
        QCOMPARE(b->CodeCommand->Text, std::string("\"+ 2 * #/\""));

        // On the common format's page 标志 is off while the file has other
        // formats: a flag would make it a lettered format that takes them in
        // on reopening. Asked anyway, it says so in the status bar.
        w.Doc->MarkSaved();
        w.RzPageControl->setCurrentIndex(0);
        QVERIFY(!w.BtnMark->isEnabled());
        QVERIFY(!w.PopCommantT->isEnabled());
        w.PopCommantTClick();
        QVERIFY(!w.Modified());
        QVERIFY(!common->FlagCommand);
        QCOMPARE(w.RzPageControl->tabText(0), QStringLiteral("公用格式"));
        QCOMPARE(w.Hint->text(), QStringLiteral("文件中还有其他格式时，公用格式不能设置格式标志"));
        QCOMPARE(b->FlagCommand->FormatLetter, 'B');
        QVERIFY(!w.Modified());

        // On B's page 标志 edits B's flag, and B's tab follows.
        w.RzPageControl->setCurrentIndex(2);
        QVERIFY(w.BtnMark->isEnabled());
        prompts.Dialogs.push_back([](QDialog* dlg) {
            static_cast<TFlagDialog*>(dlg)->RzRadioGroup1->button(25)->click();
            return int(QDialog::Accepted);
        });
        w.BtnMark->trigger();
        QCOMPARE(b->FlagCommand->FormatLetter, 'Z');
        QVERIFY(!common->FlagCommand);
        QCOMPARE(w.RzPageControl->tabText(2), QStringLiteral("格式Z"));
        QVERIFY(w.Modified());
        w.Doc->Undo();
        QCOMPARE(b->FlagCommand->FormatLetter, 'B');
        QCOMPARE(w.RzPageControl->tabText(2), QStringLiteral("格式B"));
        w.Doc->MarkSaved();

        // 数集 on the common format: "ABCD" serves format A's blocks and stays.
        GForm* a = w.FormatFile()->Find('A');
        w.RzPageControl->setCurrentIndex(0);
        QStringList kept;
        prompts.Dialogs.push_back([&](QDialog* dlg) {
            auto* s = static_cast<TDatasetDialog*>(dlg);
            s->UserList->setCurrentRow(0);
            s->BtnDeleteClick();
            kept = s->Selected();
            return int(QDialog::Accepted);
        });
        w.BtnDataset->trigger();
        QCOMPARE(kept, (QStringList{"ABCD", "0123456789", "A B C D"}));
        QCOMPARE(prompts.Messages.last().Text,
            QStringLiteral("数据集“ABCD”正被格式A的数据块 \"F 040 20 R S 01 10 D/\" 使用，不能删除。"));
        QCOMPARE(common->Datasets.size(), std::size_t(3));
        QVERIFY(!w.Modified());
        QCOMPARE(a->Blocks.size(), std::size_t(4));

        // 删除 with nothing selected changes nothing.
        w.Doc->MarkSaved();
        w.RzPageControl->setCurrentIndex(1);
        w.BtnDeleteClick();
        QVERIFY(!w.Modified());
        a->Blocks[0]->Select();
        w.UpdateCommandState();
        QVERIFY(w.BtnDelete->isEnabled());
        w.BtnDelete->trigger();
        QVERIFY(w.Modified());
        QCOMPARE(a->Blocks.size(), std::size_t(3));
    }

    // OK without a change writes nothing: no step, no " *", every byte as it
    // was; the changes the user makes keep what the user did not touch.
    void nothingChangesUnasked()
    {
        ScriptedPrompts prompts;
        const QByteArray file = "\"B/\"\r\n\"L 052 23 46/\"\r\n\"D 05 ABCD/\"\r\n\"D 10 0123456789/\"\r\n"
                                "\"T A 048 19/\"\r\n\"L 052 23 46/\"\r\n\"F 040 20 R S 05 10 D/\"\r\n"
                                "\"F 030 20 D S 10 04 R/\"\r\n"
                                "\"T a 048 21/\" \xb1\xea\xd6\xbe\r\n\"G 04 03 03 06/\" grey\r\n\"+ 2 * #/\"\r\n"
                                "\"L 052 23 46/\"\r\n";
        work.Write("unasked.fom", file);
        TMainWindow w;
        QVERIFY(w.OpenPath(work.filePath("unasked.fom")));
        GFormFile& f = *w.FormatFile();
        GForm* small = f.Find('a');
        auto written = [&] {
            std::ostringstream out;
            out << f;
            return QByteArray::fromStdString(out.str());
        };
        const QByteArray opened = written();
        QVERIFY(opened.contains("\"T a 048 21/\" \xb1\xea\xd6\xbe\r\n"));
        auto unchanged = [&](const char* what) {
            QVERIFY2(!w.Modified(), what);
            QVERIFY2(!w.BtnUndo->isEnabled(), what);
            QVERIFY2(written() == opened, what);
        };

        // Each dialog opened on the card's page and closed with OK, untouched.
        w.RzPageControl->setCurrentIndex(0);
        prompts.Dialogs.push_back(Accept);
        w.BtnDataset->trigger();
        unchanged("数集");
        w.RzPageControl->setCurrentIndex(w.PageOf(small));
        for (QAction* command : {w.BtnMark, w.BtnGray, w.BtnCode}) {
            prompts.Dialogs.push_back(Accept);
            command->trigger();
            unchanged(qPrintable(command->text()));
        }
        QCOMPARE(w.RzPageControl->tabText(w.PageOf(small)), QStringLiteral("格式a"));
        // 代码 with only refused clicks: nothing to write either.
        prompts.Dialogs.push_back([](QDialog* dlg) {
            static_cast<TOutputCodeDialog*>(dlg)->RzRadioGroup1->button('@' - 32)->click();
            return int(QDialog::Accepted);
        });
        w.BtnCode->trigger();
        unchanged("代码 @");

        // A new flag position and grey value keep the lines' remarks.
        prompts.Dialogs.push_back([](QDialog* dlg) {
            static_cast<TFlagDialog*>(dlg)->EditTx->setValue(40);
            return int(QDialog::Accepted);
        });
        w.BtnMark->trigger();
        QCOMPARE(small->FlagCommand->Text, std::string("\"T a 040 21/\" \xb1\xea\xd6\xbe"));
        prompts.Dialogs.push_back([](QDialog* dlg) {
            static_cast<TGreyDialog*>(dlg)->GrayPoint->setValue(9);
            return int(QDialog::Accepted);
        });
        w.BtnGray->trigger();
        QCOMPARE(small->GreyCommand->Text, std::string("\"G 04 09 03 06/\" grey"));

        // 数集 on the common format: 10 serves format A and cannot go; a new
        // dataset takes the first number no block names; the order changes,
        // the numbers do not.
        w.RzPageControl->setCurrentIndex(0);
        prompts.Dialogs.push_back([&](QDialog* dlg) {
            auto* s = static_cast<TDatasetDialog*>(dlg);
            s->BtnClearClick();
            s->UserList->setCurrentRow(1);
            s->BtnDeleteClick();
            s->BtnUpClick();
            s->StockList->setCurrentRow(s->Stock().indexOf("1248"));
            s->StockListClick();
            return int(QDialog::Accepted);
        });
        w.BtnDataset->trigger();
        const auto& messages = prompts.Messages;
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0].Text,
            QStringLiteral("数据集“ABCD”正被格式A的数据块 \"F 040 20 R S 05 10 D/\" 使用，不能删除。"));
        QCOMPARE(messages[1].Text,
            QStringLiteral("数据集“0123456789”正被格式A的数据块 \"F 030 20 D S 10 04 R/\" 使用，不能删除。"));
        std::vector<std::string> lines;
        for (const auto& d : f.CommonForm->Datasets)
            lines.push_back(d->Text);
        QCOMPARE(lines, (std::vector<std::string>{"\"D 10 0123456789/\"", "\"D 05 ABCD/\"", "\"D 01 1248/\""}));

        // Saved and opened again: every block finds its dataset.
        QVERIFY(w.SaveFlow(work.filePath("unasked.fom")));
        TMainWindow again;
        QVERIFY(again.OpenPath(work.filePath("unasked.fom")));
        QVERIFY(again.FormatFile()->Refused.empty());
        QCOMPARE(again.FormatFile()->Find('A')->Blocks.size(), std::size_t(2));
    }

private:
    TScratch work;
};

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
