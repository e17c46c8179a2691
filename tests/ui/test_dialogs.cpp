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
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <sstream>

#include "CardView.h"
#include "ChildProcess.h"
#include "Codec.h"
#include "Main.h"
#include "Public.h"
#include "ScriptedPrompts.h"
#include "Setupcommandd.h"
#include "Setupcommandf.h"
#include "Setupcommandg.h"
#include "Setupcommandplus.h"
#include "Setupcommandt.h"

namespace {
auto Accept = [](QDialog*) { return int(QDialog::Accepted); };

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}
using Lines = std::vector<std::string>;

// Puts `text` on the clipboard and pastes it into the custom-data box with Ctrl+V.
void PasteWithKeys(TFmSetupCommandD& d, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(d.EditCustomer, Qt::Key_V, Qt::ControlModifier);
}
} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QDir::setCurrent(work.path());
        QFile::remove("StockData.list");
    }

    void protocolAndFormatFlag()
    {
        ScriptedPrompts prompts;
        {
            TFmSetupCommandT d(nullptr);
            QCOMPARE(d.windowTitle(), QStringLiteral("格式标志设置"));
            QCOMPARE(d.Execute(nullptr, 52, 23, 48, 19, nullptr), 0);
            QStringList target{"keep"};
            QCOMPARE(d.Execute(&target, 52, 23, 48, 19, nullptr), 2); // cancelled
            QCOMPARE(target, QStringList{"keep"});
        }
        {
            TFmSetupCommandT d(nullptr);
            QStringList target;
            prompts.Dialogs.push_back(Accept);
            QCOMPARE(d.Execute(&target, 52, 23, 48, 19, nullptr), 1);
            QCOMPARE(target, QStringList{"\"T A 048 19/\""});
        }
        {
            GCommandT existing;
            QVERIFY(existing.Parse("\"T C 010 07/\""));
            TFmSetupCommandT d(nullptr);
            QStringList target;
            prompts.Dialogs.push_back([](QDialog* dlg) {
                auto* t = static_cast<TFmSetupCommandT*>(dlg);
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
            // A card without a size passes 0: the boxes hold 0.
            TFmSetupCommandT d(nullptr);
            QStringList target;
            prompts.Dialogs.push_back(Accept);
            d.Execute(&target, 0, 0, 5, 5, nullptr);
            QCOMPARE(target, QStringList{"\"T A 000 00/\""});
        }
    }

    void greyLevels()
    {
        ScriptedPrompts prompts;
        TFmSetupCommandG d(nullptr);
        QCOMPARE(d.RzEdit1->text(), QStringLiteral("3"));
        QStringList target;
        prompts.Dialogs.push_back([](QDialog* dlg) {
            auto* g = static_cast<TFmSetupCommandG*>(dlg);
            g->GraySingle->setValue(15);
            return g->RzEdit3->text() == "15" ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        QCOMPARE(d.Execute(&target), 1);
        QCOMPARE(target, QStringList{"\"G 03 02 15 05/\""});
        TFmSetupCommandG plain(nullptr);
        prompts.Dialogs.push_back(Accept);
        plain.Execute(&target);
        QCOMPARE(target, QStringList{"\"G 03 02 02 05/\""});
    }

    void outputCodes()
    {
        ScriptedPrompts prompts;
        {
            TFmSetupCommandPlus d(nullptr);
            QCOMPARE(d.RzRadioGroup1->checkedId(), 14);
            QCOMPARE(d.RzRadioGroup2->checkedId(), 30);
            QStringList target;
            prompts.Dialogs.push_back(Accept);
            d.Execute(&target, nullptr);
            QCOMPARE(target, QStringList{"\"+ 1 . >/\""});
        }
        {
            TFmSetupCommandPlus d(nullptr);
            QStringList target;
            prompts.Dialogs.push_back([](QDialog* dlg) {
                auto* p = static_cast<TFmSetupCommandPlus*>(dlg);
                p->RzPageControl2->setCurrentIndex(2);
                p->RzRadioGroup1->button('@' - 32)->click(); // refused
                p->RzRadioGroup1->button(' ' - 32)->click(); // refused
                p->RzRadioGroup2->button('*' - 32)->click();
                return int(QDialog::Accepted);
            });
            d.Execute(&target, nullptr);
            QCOMPARE(target, QStringList{"\"+ 3 . */\""});
        }
        {
            GCommandPlus existing;
            QVERIFY(existing.Parse("\"+ 2 A Z/\""));
            TFmSetupCommandPlus d(nullptr);
            QStringList target;
            int page = -1, blank = -1, error = -1;
            prompts.Dialogs.push_back([&](QDialog* dlg) {
                auto* p = static_cast<TFmSetupCommandPlus*>(dlg);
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
        QCOMPARE(TFmSetupCommandD::ParseStock(bytes), entries);
        Write("StockData.list", bytes);
        {
            // Read and closed without a change: the file is not touched.
            TFmSetupCommandD d(nullptr);
            QCOMPARE(d.Stock(), entries);
            QCOMPARE(d.StockWritable(), writable);
        }
        QCOMPARE(ReadAll("StockData.list"), bytes);
        {
            TFmSetupCommandD d(nullptr);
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
        QCOMPARE(ReadAll("StockData.list"), expected);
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
        Write("StockData.list", bytes);
        if (kind == "unreadable") {
            // Writable but not readable, in a folder the other user may write to.
            QVERIFY(QFile::setPermissions("StockData.list", QFileDevice::WriteOwner | QFileDevice::WriteOther));
            QFile::setPermissions(work.path(), QFileDevice::Permissions(0x7777));
        }
        const ChildResult r = RunInChild([&] {
            if (kind == "unreadable" && !DropToNobody())
                return QByteArray("skip");
            if (kind == "full")
                LimitFileSize(4);
            {
                ScriptedPrompts prompts;
                TFmSetupCommandD d(nullptr);
                prompts.Dialogs.push_back([](QDialog* dlg) {
                    auto* s = static_cast<TFmSetupCommandD*>(dlg);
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
        if (r.Output == "skip")
            QSKIP("running as root, and cannot become another user to lose the read permission");
        QCOMPARE(r.Output, QByteArray("done"));
        if (changes)
            QCOMPARE(ReadAll("StockData.list"), bytes + "XYZ\r\n");
        else
            QCOMPARE(ReadAll("StockData.list"), bytes);
        QCOMPARE(QDir().entryList(QStringList{"StockData.list*"}, QDir::Files | QDir::Hidden),
            QStringList{"StockData.list"}); // no temporary file left behind
    }

    void datasetDialog()
    {
        ScriptedPrompts prompts;
        {
            TFmSetupCommandD d(nullptr);
            QCOMPARE(d.Stock(), TFmSetupCommandD::DefaultStock());
            QCOMPARE(d.Execute(nullptr, nullptr), 0);
            Lines target{"abcd", "1248"};
            prompts.Dialogs.push_back([](QDialog* dlg) {
                auto* s = static_cast<TFmSetupCommandD*>(dlg);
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
            QCOMPARE(target, (Lines{"\"D 01 0123456789/\"", "\"D 02 abcd/\"", "\"D 03 1248/\"",
                                 "\"D 04 XYZ/\""}));
            QVERIFY(d.Stock().contains("XYZ"));
        }
        // Saved on destruction, after Cancel too.
        QVERIFY(ReadAll("StockData.list").contains("XYZ\r\n"));
        {
            TFmSetupCommandD d(nullptr);
            Lines target{"A"};
            prompts.Dialogs.push_back([](QDialog* dlg) {
                auto* s = static_cast<TFmSetupCommandD*>(dlg);
                QTest::keyClicks(s->EditCustomer, "QRS");
                s->BtnAddCustomerDataClick();
                s->BtnClearClick();
                return int(QDialog::Rejected);
            });
            QCOMPARE(d.Execute(nullptr, &target), 2);
            QCOMPARE(target, Lines{"A"});
        }
        QVERIFY(ReadAll("StockData.list").contains("QRS\r\n"));
    }

    void datasetKeyFilter()
    {
        TFmSetupCommandD d(nullptr);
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
        TFmSetupCommandD d(nullptr);
        // "A\x81 B" is no GBK text: it shows with a mark, and OK without a
        // change gives the bytes back as they were, renumbered in the new order.
        Lines target{"A\x81 B", "\xCA\xC7\xB7\xF1", "1248"};
        prompts.Dialogs.push_back([](QDialog* dlg) {
            auto* s = static_cast<TFmSetupCommandD*>(dlg);
            s->UserList->setCurrentRow(2);
            s->BtnUpClick();
            s->StockList->setCurrentRow(s->Stock().indexOf("AB"));
            s->StockListClick();
            return int(QDialog::Accepted);
        });
        QCOMPARE(d.Execute(nullptr, &target), 1);
        QCOMPARE(target, (Lines{"\"D 01 A\x81 B/\"", "\"D 02 1248/\"", "\"D 03 \xCA\xC7\xB7\xF1/\"",
                             "\"D 04 AB/\""}));
    }

    void pastedTextMeetsTheKeyFilter()
    {
        TFmSetupCommandD d(nullptr);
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
        QCOMPARE(d.EditCustomer->text().size(), TFmSetupCommandD::MaxDatasetBytes);
        QTest::keyClicks(d.EditCustomer, "A");
        QCOMPARE(d.EditCustomer->text().size(), TFmSetupCommandD::MaxDatasetBytes);
        ScriptedPrompts prompts;
        Lines target;
        prompts.Dialogs.push_back([](QDialog* dlg) {
            static_cast<TFmSetupCommandD*>(dlg)->BtnAddCustomerDataClick();
            return int(QDialog::Accepted);
        });
        QCOMPARE(d.Execute(nullptr, &target), 1);
        QCOMPARE(target.size(), std::size_t(1));
        QCOMPARE(target[0].size(), std::size_t(254));
    }

    void stockEntriesThatAreNoDataset()
    {
        // Entries of a stock file that no D line can hold are shown but not taken.
        Write("StockData.list", QByteArray("A/B\r\n") + QByteArray(300, 'C') + "\r\nOK\r\n");
        TFmSetupCommandD d(nullptr);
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
        Write("StockData.list", big);
        {
            TFmSetupCommandD d(nullptr);
            QCOMPARE(d.Stock(), TFmSetupCommandD::DefaultStock());
        }
        QCOMPARE(ReadAll("StockData.list").size(), big.size());
        QByteArray junk;
        for (int i = 0; i < 200000; ++i)
            junk.append(char((i * 31) & 0xff));
        Write("StockData.list", junk);
        {
            TFmSetupCommandD d(nullptr);
            QVERIFY(d.StockList->count() > 0);
        }
        // A stock file that cannot be written: nothing breaks.
        QFile::remove("StockData.list");
        QDir().mkdir("StockData.list");
        {
            TFmSetupCommandD d(nullptr);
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
            QCOMPARE(TFmSetupCommandF::TypeFits(dataset, t), passes.contains(QLatin1Char(t)));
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
                                                                     << (d + g) % 2;
    }

    void blockBoundsMatchTheCard()
    {
        QFETCH(int, datum);
        QFETCH(int, group);
        QFETCH(int, count);
        QFETCH(int, spacing);
        QFETCH(int, dataset);
        const QStringList sets{"ABCD", "0123456789"};
        TFmSetupCommandF d(nullptr, 46, 999, sets);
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
        QVERIFY(card.AddLine(codec::ToAnsi(d.Line)));
        card.Rebuild();
        const GRect r = card.Blocks.back()->CardRect;
        QCOMPARE((QList<int>{d.MinX, d.MinY, d.MaxX, d.MaxY}), (QList<int>{r.Left, r.Top, r.Right, r.Bottom}));
    }

    void blockDialog()
    {
        ScriptedPrompts prompts;
        const QStringList sets{"ABCD", "A B C D", "YN"};
        {
            TFmSetupCommandF d(nullptr, 23, 52, sets);
            QCOMPARE(d.windowTitle(), QStringLiteral("数据块设置"));
            QCOMPARE(d.EditFx->maximum(), 52);
            QCOMPARE(d.EditFy->maximum(), 23);
            QCOMPARE(d.FData->count(), 3);
            QCOMPARE(d.Execute(nullptr, 1, 1), 0);
            QStringList target;
            prompts.Dialogs.push_back([](QDialog* dlg) {
                static_cast<TFmSetupCommandF*>(dlg)->BtnOkClick();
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
            TFmSetupCommandF d(nullptr, 23, 52, sets);
            QStringList target;
            prompts.Dialogs.push_back([](QDialog* dlg) {
                auto* f = static_cast<TFmSetupCommandF*>(dlg);
                f->BtnOkClick();
                return dlg->result();
            });
            QCOMPARE(d.Execute(&target, 1, 10), 2);
            QCOMPARE(prompts.Messages.last().Text, QStringLiteral("您所定义的数据块已超过所在卡的范围，请重新定义！"));
            QCOMPARE(prompts.Messages.last().Icon, QMessageBox::Warning);
            QVERIFY(target.isEmpty());
        }
        {
            TFmSetupCommandF d(nullptr, 23, 52, sets);
            QStringList target;
            prompts.Dialogs.push_back([&](QDialog* dlg) {
                auto* f = static_cast<TFmSetupCommandF*>(dlg);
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

    void toolbarCommands()
    {
        ScriptedPrompts prompts;
        TFmMain w;
        QFile::copy(QStringLiteral(VELQUOR_TEST_DATA "/sample.fom"), work.filePath("cmd.fom"));
        QVERIFY(w.OpenPath(work.filePath("cmd.fom")));
        GForm* common = w.FormatFile()->CommonForm.get();
        GForm* b = w.FormatFile()->Find('B');
        w.RzPageControl->setCurrentIndex(2);
        QCOMPARE(w.CurrentCard, b);

        // 灰度 opens at its defaults and replaces the card's values.
        prompts.Dialogs.push_back([](QDialog* dlg) {
            auto* g = static_cast<TFmSetupCommandG*>(dlg);
            return g->GrayCheck->value() == 3 ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        w.BtnGray->trigger();
        QCOMPARE(b->GreyCommand->Text, std::string("\"G 03 02 02 05/\""));
        QVERIFY(w.Modified());
        QVERIFY(w.ListItems().contains("\"G 03 02 02 05/\""));

        // 代码 opens on the card's own command.
        prompts.Dialogs.push_back([](QDialog* dlg) {
            auto* p = static_cast<TFmSetupCommandPlus*>(dlg);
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
            static_cast<TFmSetupCommandT*>(dlg)->RzRadioGroup1->button(25)->click();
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

        // 数集 on a card without blocks replaces its datasets and relinks.
        GForm* a = w.FormatFile()->Find('A');
        w.RzPageControl->setCurrentIndex(0);
        prompts.Dialogs.push_back([](QDialog* dlg) {
            auto* s = static_cast<TFmSetupCommandD*>(dlg);
            s->UserList->setCurrentRow(0);
            s->BtnDeleteClick(); // "ABCD" goes; the numbers shift
            return int(QDialog::Accepted);
        });
        w.BtnDataset->trigger();
        QCOMPARE(common->Datasets.size(), std::size_t(2));
        QCOMPARE(common->Datasets[0]->Text, std::string("\"D 01 0123456789/\""));
        // Format A's blocks now lay out with the new dataset 1.
        QCOMPARE(a->Blocks[0]->CardRect.Bottom - a->Blocks[0]->CardRect.Top, 9);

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

private:
    QTemporaryDir work;
};

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
