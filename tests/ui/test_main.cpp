// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the offscreen platform: start state, open, the object
// list, save, save as, close, exit, the new blank format and card painting.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusTipEvent>
#include <QStringListModel>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QPointer>
#include <QButtonGroup>
#include <QAbstractButton>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>

#include <QMessageBox>
#include <QTimer>

#include "ui/dialogs/NewFormatDialog.h"
#include "ui/card/CardView.h"
#include "Harness.h"
#include "ui/document/Codec.h"
#include "ui/frame/MainWindow.h"
#include "ui/panels/ObjectList.h"
#include "ui/card/Pages.h"
#include "OpenedEditor.h"
#include "ScriptedPrompts.h"
#include "ui/dialogs/FlagDialog.h"

namespace {


// What the object list must show: the written file, line by line.
QStringList WrittenLines(const GFormFile& file)
{
    std::ostringstream out;
    out << file;
    QStringList lines;
    const QString text = codec::FromAnsi(out.str());
    lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList EnabledNames(const TMainWindow& w)
{
    QStringList names;
    for (QAction* a : w.findChildren<QAction*>())
        if (!a->objectName().isEmpty() && a->isEnabled())
            names << a->objectName();
    names.sort();
    return names;
}

QStringList TabCaptions(const TMainWindow& w)
{
    QStringList c;
    for (int i = 0; i < w.RzPageControl->count(); ++i)
        c << w.RzPageControl->tabText(i);
    return c;
}

void ClickListLine(TMainWindow& w, int row, QItemSelectionModel::SelectionFlags how)
{
    w.ListBox->selectionModel()->setCurrentIndex(w.ListModel->index(row, 0), how);
}

// A mouse click on a row of the object list, as the user makes it.
void MouseOnListRow(TMainWindow& w, int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QModelIndex index = w.ListModel->index(row, 0);
    w.ListBox->scrollTo(index);
    QTest::mouseClick(w.ListBox->viewport(), Qt::LeftButton, mods, w.ListBox->visualRect(index).center());
}

// The rows the object list shows highlighted, top to bottom.
QList<int> HighlightedRows(const TMainWindow& w)
{
    QList<int> rows;
    for (const QModelIndex& i : w.ListBox->selectionModel()->selectedIndexes())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Presses `key` on the next real message box that shows, and notes its text
// and buttons. Gives up after a few seconds when no box comes.
struct BoxPresser {
    QString Text;
    QStringList Labels; // the box's buttons, in the order Save, Discard, Cancel, Yes, No, Ok
    QMessageBox::StandardButtons Buttons;
    bool Pressed = false;

    QPointer<QTimer> timer_;

    explicit BoxPresser(int key)
    {
        auto* timer = new QTimer;
        timer_ = timer;
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, key, tries] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                Text = box->text();
                Buttons = box->standardButtons();
                for (QMessageBox::StandardButton b : {QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel,
                         QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok})
                    if (QAbstractButton* button = box->button(b))
                        Labels << button->text();
                Pressed = true;
                QTest::keyClick(box, static_cast<Qt::Key>(key));
                timer->deleteLater();
            } else if (++*tries > 500) {
                timer->deleteLater();
            }
        });
        timer->start(10);
    }
    ~BoxPresser() { delete timer_.data(); }
    BoxPresser(const BoxPresser&) = delete;
    BoxPresser& operator=(const BoxPresser&) = delete;
};

// A file of `count` lettered formats, each with a size and a detection line.
QByteArray ManyFormats(int count)
{
    QByteArray bytes = "\"B/\"\r\n";
    for (int i = 0; i < count; ++i) {
        bytes += "\"T ";
        bytes += char('A' + i % 26);
        bytes += " 048 19/\"\r\n\"L 052 23 46/\"\r\n\"M 050 02 21/\"\r\n";
    }
    return bytes;
}

// Lays out and paints whatever the window has pending.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace

class TestMain : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { work.KeepIfFailed(); }
    void init() { QDir::setCurrent(work.path()); }

    void startState()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Velquor "));
        QCOMPARE(EnabledNames(w),
            (QStringList{"BtnExit", "BtnNew", "BtnOpen", "Guide", "Help", "NextPane", "OpenBatch", "PopCustomerCard", "PreviousPane",
                "ViewProblems"}));
        QCOMPARE(w.Version->text(), QStringLiteral("版本:") + QStringLiteral(VELQUOR_VERSION));
        QCOMPARE(w.Hint->text(), QStringLiteral("就绪"));
        QStringList captions;
        for (QAction* a : w.RzToolbar->actions())
            captions << (a->isSeparator() ? QStringLiteral("|") : a->iconText());
        QCOMPARE(captions.join(' '),
            QStringLiteral("新建 打开 保存 另存为 关闭 | 导出图片 打印 打印预览 | 标志 灰度 代码 点线 数集 数块 | 删除 复制 粘贴 排序 | 撤销 重做 | 试读 底图 | 关于 | 退出"));
        QStringList items;
        for (QAction* a : w.PopMenu->actions())
            items << (a->isSeparator() ? QStringLiteral("|") : a->text());
        // The menu bar's names, each with its key; no letter serves two entries.
        QCOMPARE(items.join(' '), QStringLiteral("新建\tCtrl+N | 标志\tCtrl+Shift+T 代码\tCtrl+Shift+O "
                                                 "灰度\tCtrl+Shift+G 数集\tCtrl+Shift+D 数块\tCtrl+Shift+F "
                                                 "点线\tCtrl+Shift+M | 删除\tDel 复制\tCtrl+C 粘贴\tCtrl+V "
                                                 "排序\tCtrl+R | 撤销\tCtrl+Z 重做\tCtrl+Y | 导出图片\tCtrl+E "
                                                 "打印\tCtrl+P 打印预览\tCtrl+Shift+P "
                                                 "导出图片（实际尺寸）(&Z) 打印（实际尺寸）(&T) | 底图(&K)"));
        QSet<int> letters;
        for (QAction* a : w.PopMenu->actions())
            if (const QKeySequence m = QKeySequence::mnemonic(a->text()); !m.isEmpty()) {
                QVERIFY2(!letters.contains(m[0].toCombined()), qPrintable(a->text()));
                letters.insert(m[0].toCombined());
            }
        for (QAction* a : {w.ExportActual, w.PrintActual, w.BtnBackdrop})
            QVERIFY(!a->shortcut().isEmpty()); // shown beside these by the menu itself
        emit w.PopMenu->hovered(w.PopNewCommandF);
        QCOMPARE(w.Hint->text(), QStringLiteral("该功能可以在创建了数据集之后创建新的数据块"));
        emit w.PopMenu->hovered(w.PopCommantT);
        QCOMPARE(w.Hint->text(), QStringLiteral("就绪"));
        QCOMPARE(w.BtnCopy->toolTip(), QStringLiteral("将当前格式的可见对象 (Ctrl+C)"));
        QCOMPARE(w.BtnCopy->statusTip(), QStringLiteral("复制当前已选择的对象(检测点线或数据块)复制到粘贴板"));
        QCOMPARE(w.BtnSave->toolTip(), QStringLiteral("保存当前格式文件 (Ctrl+S)"));
        QCOMPARE(w.BtnSave->statusTip(), QStringLiteral("保存当前格式文件"));
        QCOMPARE(w.ListBox->width(), 248);

        // The long part of a hint goes to the status bar; no hint reads 就绪.
        QStatusTipEvent tip(QStringLiteral("打开现有的格式文件"));
        QApplication::sendEvent(&w, &tip);
        QCOMPARE(w.Hint->text(), QStringLiteral("打开现有的格式文件"));
        QStatusTipEvent none{QString()};
        QApplication::sendEvent(&w, &none);
        QCOMPARE(w.Hint->text(), QStringLiteral("就绪"));
    }

    void openShowsTabsAndTheWrittenLines()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        const QString path = work.Write("sample.fom", TestData("sample.fom"));
        prompts.OpenNames.push_back(path);
        w.BtnOpen->trigger();
        QVERIFY(w.FormatFile());
        QCOMPARE(prompts.Filters.value(0), QStringLiteral("阅读机格式文件(*.fom);;文本文件(*.txt);;任意类型(*)"));
        QCOMPARE(TabCaptions(w), (QStringList{"公用格式", "格式A", "格式B"}));
        QCOMPARE(w.RzPageControl->currentIndex(), 1);
        QCOMPARE(w.CurrentCard, w.FormatFile()->Find('A'));
        QCOMPARE(w.ListItems(), WrittenLines(*w.FormatFile()));
        QCOMPARE(codec::ToAnsi(w.ListItems().join("\r\n") + "\r\n"), TestData("sample.fom").toStdString());
        QCOMPARE(w.windowTitle(), QStringLiteral("Velquor  ") + path);
        QVERIFY(!w.Modified());
        QVERIFY(w.BtnOpen->isEnabled()); // another file replaces this one, once it may go
        QVERIFY(w.BtnSave->isEnabled());
        QVERIFY(!w.BtnDataset->isEnabled()); // format A has blocks
        QVERIFY(w.BtnBlock->isEnabled());
        QVERIFY(!QFile::exists(work.filePath("~temp~.bin")));

        // A second open cancelled in its dialog leaves the unchanged file open, unasked.
        w.BtnOpenClick();
        QVERIFY(prompts.Messages.isEmpty());
        QCOMPARE(w.FileName(), path);

        w.RzPageControl->setCurrentIndex(2);
        QCOMPARE(w.CurrentCard, w.FormatFile()->Find('B'));
        QVERIFY(w.BtnDataset->isEnabled() == false);
    }

    void openEdgeCases()
    {
        ScriptedPrompts prompts;
        {
            // No card size in the common format: its tab is hidden, format A is active.
            TMainWindow w;
            QVERIFY(w.OpenPath(work.Write("hidden.fom",
                "\"D 01 AB/\"\r\n\"T A 048 19/\"\r\n\"L 052 23 46/\"\r\n")));
            QCOMPARE(TabCaptions(w), (QStringList{"公用格式", "格式A"}));
            QVERIFY(!w.RzPageControl->isTabVisible(0));
            QCOMPARE(w.RzPageControl->currentIndex(), 1);
            QVERIFY(w.BtnBlock->isEnabled()); // the common datasets count
        }
        {
            // Only a common format: one page, active.
            TMainWindow w;
            QVERIFY(w.OpenPath(work.Write("common.fom", "\"B/\"\r\n\"L 030 10 10/\"\r\n")));
            QCOMPARE(TabCaptions(w), QStringList{"公用格式"});
            QCOMPARE(w.CurrentCard, w.FormatFile()->CommonForm.get());
            QVERIFY(!w.BtnBlock->isEnabled());
        }
        {
            // An empty file opens: no tabs, no lines, but Save and Close work.
            TMainWindow w;
            QVERIFY(w.OpenPath(work.Write("empty.fom", "")));
            QCOMPARE(w.RzPageControl->count(), 0);
            QVERIFY(w.ListItems().isEmpty());
            QVERIFY(w.BtnSave->isEnabled() && w.BtnClose->isEnabled());
        }
        {
            // Missing file: nothing is open afterwards, and the user is told why.
            TMainWindow w;
            QVERIFY(!w.OpenPath(work.filePath("does-not-exist.fom")));
            QVERIFY(!w.FormatFile());
            QCOMPARE(prompts.Messages.size(), 1);
            QVERIFY(prompts.Messages[0].Text.contains(QStringLiteral("文件不存在")));
            QVERIFY(w.BtnOpen->isEnabled());
            prompts.Messages.clear();
        }
        {
            // Binary bytes and very long lines: whatever was accepted is shown.
            QByteArray junk;
            for (int i = 0; i < 200000; ++i)
                junk.append(char((i * 7919) & 0xff));
            junk.append("\n\"B/\"\n");
            junk.append(QByteArray(5000, 'F'));
            junk.append("\n\"L 010 05 05/\"\n");
            TMainWindow w;
            QVERIFY(w.OpenPath(work.Write("junk.fom", junk)));
            QVERIFY(w.ListItems().contains(QStringLiteral("\"B/\"")));
            QVERIFY(w.ListItems().contains(QStringLiteral("\"L 010 05 05/\"")));
            QCOMPARE(w.ListItems(), WrittenLines(*w.FormatFile()));
            // Everything else was refused, and the user was told so.
            QCOMPARE(prompts.Messages.size(), 1);
            QVERIFY(prompts.Messages[0].Text.startsWith(QStringLiteral("以下 ")));
        }
    }

    void refusedLinesAreReported()
    {
        ScriptedPrompts prompts;
        {
            TMainWindow w;
            QVERIFY(w.OpenPath(QStringLiteral(VELQUOR_TEST_DATA "/window/refused_lines.fom")));
            QVERIFY(w.FormatFile());
            QVERIFY(!w.Modified());
            QCOMPARE(prompts.Messages.size(), 1);
            QCOMPARE(prompts.Messages[0].Icon, QMessageBox::Warning);
            QCOMPARE(prompts.Messages[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(prompts.Messages[0].Text,
                QStringLiteral("以下 6 行未能读入，保存时不会写出：\n"
                               "第 4 行：\"D 01 WXYZ/\"（数据集编号重复）\n"
                               "第 6 行：\"G 03 02 02 05/\"（被后面的同类命令取代）\n"
                               "第 15 行：\"M 013 02 05/\"（检测线已满六条）\n"
                               "第 16 行：hello <b>world</b>（不是命令行）\n"
                               "第 17 行：\"F 040 20 R S 07 10 D/\"（数据集不存在）\n"
                               "第 18 行：\"D 2 XY/\"（格式不符）"));
            // The lines shown are the ones the list and a save leave out.
            QVERIFY(!w.ListItems().contains(QStringLiteral("\"M 013 02 05/\"")));
        }
        {
            // Past twenty lines the warning says how many more there are; a
            // line of control bytes shows as marks, a very long one is cut.
            QByteArray bytes = "\"B/\"\r\n\x01\x02 junk\r\n" + QByteArray(3000, 'x') + "\r\n";
            for (int i = 0; i < 23; ++i)
                bytes += "junk " + QByteArray::number(i) + "\r\n";
            prompts.Messages.clear();
            TMainWindow w;
            QVERIFY(w.OpenPath(work.Write("many-refused.fom", bytes)));
            QCOMPARE(prompts.Messages.size(), 1);
            const QStringList lines = prompts.Messages[0].Text.split('\n');
            QCOMPARE(lines.size(), 1 + 20 + 1);
            QCOMPARE(lines[0], QStringLiteral("以下 25 行未能读入，保存时不会写出："));
            QCOMPARE(lines[1], QStringLiteral("第 2 行：\uFFFD\uFFFD junk（不是命令行）"));
            QCOMPARE(lines[2], QStringLiteral("第 3 行：") + QString(80, 'x') + QStringLiteral("……（不是命令行）"));
            QCOMPARE(lines[20], QStringLiteral("第 21 行：junk 17（不是命令行）"));
            QCOMPARE(lines[21], QStringLiteral("……另有 5 行"));
        }
        {
            // A file read whole says nothing.
            prompts.Messages.clear();
            TMainWindow w;
            QVERIFY(w.OpenPath(work.Write("sample.fom", TestData("sample.fom"))));
            QVERIFY(prompts.Messages.isEmpty());
        }
    }

    void filesThatMustNotOpen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // part of the message
        QTest::newRow("named pipe") << "pipe" << "不是一个普通文件";
        QTest::newRow("device") << "device" << "不是一个普通文件";
        QTest::newRow("folder") << "folder" << "不是一个普通文件";
        QTest::newRow("binary") << "binary" << "不是格式文件";
        QTest::newRow("over 16 MiB") << "oversize" << "16 MB";
        QTest::newRow("unreadable") << "unreadable" << "没有读取这个文件的权限";
    }

    void filesThatMustNotOpen()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString path = work.filePath(kind + ".fom");
        QFile::remove(path);
        if (kind == "pipe") {
            QVERIFY(MakePipe(path));
        } else if (kind == "device") {
            path = QStringLiteral("/dev/zero");
        } else if (kind == "folder") {
            QVERIFY(QDir(work.path()).mkdir(kind + ".fom"));
        } else if (kind == "binary") {
            // Every byte value, over and over: no line is a command.
            QByteArray bytes;
            for (int i = 0; i < 64 * 256; ++i)
                bytes.append(char(i & 0xff));
            work.Write(kind + ".fom", bytes);
        } else if (kind == "oversize") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\"B/\"\r\n");
            QVERIFY(f.resize((qint64(16) << 20) + 1));
        } else if (kind == "unreadable") {
            work.Write(kind + ".fom", TestData("sample.fom"));
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            // The folder must let the other user in.
            QFile::setPermissions(work.path(), QFileDevice::Permissions(0x7777));
        }
        ScriptedPrompts prompts;
        TMainWindow w;
        // In a child: a step that blocks (a pipe's open) fails the row instead of hanging the run.
        const Run r = RunInChild([&] {
            if (kind == "unreadable" && !DropToNobody())
                return QByteArray("skip");
            const bool opened = w.OpenPath(path);
            QString text = QString::number(opened) + QString::number(w.FormatFile() != nullptr)
                + QString::number(w.RzPageControl->count()) + QString::number(w.ListItems().size())
                + QString::number(prompts.Messages.size());
            for (const auto& m : prompts.Messages)
                text += QLatin1Char('|') + QString::number(int(m.Icon)) + QLatin1Char('|') + m.Text;
            return text.toUtf8();
        });
        if (kind == "unreadable")
            QFile::setPermissions(work.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(r.Finished, "the open did not come back");
        if (r.RawOut == "skip")
            QSKIP("running as root, and cannot become another user to lose the read permission");
        const QString out = r.Out;
        QVERIFY2(out.startsWith(QStringLiteral("00001|") + QString::number(int(QMessageBox::Warning)) + "|"),
            qPrintable(out));
        QVERIFY2(out.contains(reason), qPrintable(out));
        QVERIFY2(out.contains(QDir::toNativeSeparators(path)), qPrintable(out));
    }

    void manyFormatsOpenAndClose()
    {
        // Every one of 4,000 formats gets its page on a shown window, and
        // closing takes them all away again. (How the time grows with the
        // count is bench_open's.)
        ScriptedPrompts prompts;
        TMainWindow w;
        w.show();
        const QString large = work.Write("many-4000.fom", ManyFormats(4000));
        QVERIFY(w.OpenPath(large));
        Settle();
        QCOMPARE(w.RzPageControl->count(), 4000);
        QCOMPARE(w.PageOf(w.FormatFile()->Forms.back().get()), 3999);
        w.BtnClose->trigger();
        Settle();
        QCOMPARE(w.RzPageControl->count(), 0);
        QVERIFY(!w.FormatFile());
        QVERIFY(prompts.Messages.isEmpty());
    }

    void listClicksSelectOnTheCard()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(work.Write("sample.fom", TestData("sample.fom"))));
        GForm* a = w.FormatFile()->Find('A');
        GForm* b = w.FormatFile()->Find('B');
        const int blockOfB = w.ListItems().indexOf(QStringLiteral("\"F 040 20 D S 01 10 R/\""));
        const int blockOfA = w.ListItems().indexOf(QStringLiteral("\"F 040 08 D M 01 05 R 01/\""));
        QVERIFY(blockOfA > 0 && blockOfB > blockOfA);

        ClickListLine(w, blockOfA, QItemSelectionModel::ClearAndSelect);
        QCOMPARE(w.CurrentCard, a);
        QVERIFY(a->Blocks[1]->IsSelected());
        QVERIFY(w.BtnCopy->isEnabled());

        ClickListLine(w, blockOfB, QItemSelectionModel::ClearAndSelect);
        QCOMPARE(w.CurrentCard, b);
        QCOMPARE(w.CurrentView(), w.ViewOf(b));
        QVERIFY(b->Blocks[0]->IsSelected());
        QVERIFY(a->Blocks[1]->IsSelected()); // the other format keeps its state

        // Ctrl-click on the selected line unselects the block again.
        ClickListLine(w, blockOfB, QItemSelectionModel::Deselect);
        QVERIFY(!b->Blocks[0]->IsSelected());
        QVERIFY(!w.BtnCopy->isEnabled());

        // Lines at the top belong to the common format.
        ClickListLine(w, 0, QItemSelectionModel::ClearAndSelect);
        QCOMPARE(w.CurrentCard, w.FormatFile()->CommonForm.get());
    }

    // Rows go to cards by each card's range of rows, not by counting flag
    // lines: a flag on the common format (as 标志 used to set) and a flag
    // changed on B's page leave every list click on its own card.
    void listClicksWithFlagsAnywhere()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(work.Write("flags.fom", TestData("sample.fom"))));
        GFormFile& file = *w.FormatFile();
        GForm* common = file.CommonForm.get();
        GForm* a = file.Find('A');
        GForm* b = file.Find('B');
        w.RzPageControl->setCurrentIndex(w.PageOf(b));
        prompts.Dialogs.push_back([](QDialog* dlg) {
            static_cast<TFlagDialog*>(dlg)->RzRadioGroup1->button(25)->click(); // Z
            return int(QDialog::Accepted);
        });
        w.BtnMark->trigger();
        QCOMPARE(b->FlagCommand->FormatLetter, 'Z');
        common->FlagForbidden = false; // a flag the editor no longer sets there
        QVERIFY(w.Doc->AddLine(common, "\"T Y 001 01/\""));
        QCOMPARE(w.ListItems().at(3), QStringLiteral("\"T Y 001 01/\""));

        const struct {
            QString line;
            GForm* card;
            GCommand* object;
        } clicks[] = {
            {QStringLiteral("\"F 040 08 D M 01 05 R 01/\""), a, a->Blocks[1].get()},
            {QStringLiteral("\"F 040 20 D S 01 10 R/\""), b, b->Blocks[0].get()},
            {QStringLiteral("\"T Z 048 22/\""), b, b->FlagCommand.get()},
            {QStringLiteral("\"M 003 02 21/\""), a, a->DetectLines[1].get()},
            {QStringLiteral("\"T Y 001 01/\""), common, common->FlagCommand.get()},
        };
        for (const auto& c : clicks) {
            const int row = w.ListItems().indexOf(c.line);
            QVERIFY2(row >= 0, qPrintable(c.line));
            ClickListLine(w, row, QItemSelectionModel::ClearAndSelect);
            QCOMPARE(w.CurrentCard, c.card);
            QCOMPARE(w.RzPageControl->currentIndex(), w.PageOf(c.card));
            QVERIFY2(c.object->IsSelected(), qPrintable(c.line));
        }
    }

    // Up to 64 formats are tabs; beyond, a list beside the card, with the
    // same captions, where a click on a row brings that card forward.
    void manyFormatsAreListedBesideTheCard()
    {
        ScriptedPrompts prompts;
        const struct {
            int formats;
            bool listed;
        } cases[] = {{64, false}, {65, true}, {300, true}};
        for (const auto& c : cases) {
            TMainWindow w;
            w.show();
            QVERIFY(w.OpenPath(work.Write("many.fom", ManyFormats(c.formats))));
            TPageControl* pages = w.RzPageControl;
            QCOMPARE(pages->count(), c.formats); // no common format: page i is Forms[i]
            QCOMPARE(pages->Listed(), c.listed);
            QCOMPARE(pages->List()->isVisible(), c.listed);
            QCOMPARE(pages->Bar()->isVisible(), !c.listed);
            QCOMPARE(pages->tabText(1), QStringLiteral("格式B"));
            QCOMPARE(w.CurrentCard, w.FormatFile()->Forms[0].get());
            if (!c.listed)
                continue;
            QListView* list = pages->List();
            QCOMPARE(list->model()->rowCount(), c.formats);
            QCOMPARE(list->model()->index(26, 0).data().toString(), QStringLiteral("格式A"));

            const QModelIndex row = list->model()->index(40, 0);
            list->scrollTo(row);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
            GForm* card = w.FormatFile()->Forms[40].get();
            QCOMPARE(w.CurrentCard, card);
            QCOMPARE(w.CurrentView()->Card(), card);
            QCOMPARE(pages->currentIndex(), 40);

            // A line of another format in the object list moves the list's row too.
            ClickListLine(w, w.ListItems().size() - 1, QItemSelectionModel::ClearAndSelect);
            QCOMPARE(w.CurrentCard, w.FormatFile()->Forms.back().get());
            QCOMPARE(list->currentIndex().row(), c.formats - 1);
        }
    }

    // The object list follows the card in front, whichever way it came
    // forward, with tabs and with the list of formats: the card's lines come
    // into sight with one of them current, and another card's selection stays.
    void theObjectListFollowsTheCard_data()
    {
        QTest::addColumn<int>("formats");
        QTest::addColumn<QString>("how");
        for (int formats : {64, 65})
            for (const char* how : {"tab or list of formats", "panel", "its own line"})
                QTest::addRow("%d formats, %s", formats, how) << formats << QString::fromLatin1(how);
    }

    void theObjectListFollowsTheCard()
    {
        QFETCH(int, formats);
        QFETCH(QString, how);
        ScriptedPrompts prompts;
        TMainWindow w;
        w.show();
        QVERIFY(w.OpenPath(work.Write("many.fom", ManyFormats(formats))));
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TPageControl* pages = w.RzPageControl;
        // Row 0 is the B line; each format has three: T, L, M.
        MouseOnListRow(w, 3);
        QCOMPARE(w.CurrentCard, w.FormatFile()->Forms[0].get());
        QVERIFY(w.FormatFile()->Forms[0]->DetectLines[0]->IsSelected());
        const int chosen = 40, first = 1 + 3 * chosen;
        GForm* card = w.FormatFile()->Forms[chosen].get();
        if (how == "tab or list of formats") {
            if (pages->Listed())
                pages->List()->selectionModel()->setCurrentIndex(
                    pages->List()->model()->index(chosen, 0), QItemSelectionModel::ClearAndSelect);
            else
                pages->Bar()->setCurrentIndex(chosen);
        } else if (how == "panel") {
            w.Pages()->ShowCard(card);
        } else {
            MouseOnListRow(w, first + 2);
        }
        QCOMPARE(w.CurrentCard, card);
        const int current = w.ListBox->currentIndex().row();
        QCOMPARE(current, how == "its own line" ? first + 2 : first);
        const QRect seen = w.ListBox->visualRect(w.ListModel->index(current, 0));
        QVERIFY(w.ListBox->viewport()->rect().contains(seen));
        if (how != "its own line")
            QVERIFY(w.ListBox->selectionModel()->isSelected(w.ListModel->index(3, 0)));
    }

    // One view shows every card; each card keeps its own zoom and focused cell.
    void eachCardKeepsItsZoomAndFocus()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        w.show();
        QVERIFY(w.OpenPath(work.Write("sample.fom", TestData("sample.fom"))));
        GForm* a = w.FormatFile()->Find('A');
        GForm* b = w.FormatFile()->Find('B');
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TCardView* v = w.CurrentView();
        QCOMPARE(v->Card(), a);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->CellRect(3, 4).center());
        QCOMPARE(v->CurrentCol(), 3);
        w.ZoomIn->trigger();
        const double zoomOfA = v->Zoom();
        QVERIFY(zoomOfA > 1.0);

        w.RzPageControl->setCurrentIndex(w.PageOf(b));
        QCOMPARE(w.CurrentView(), v);
        QCOMPARE(v->Card(), b);
        QCOMPARE(v->Zoom(), 1.0);
        QCOMPARE(v->CurrentCol(), 0);
        QVERIFY(!w.ViewOf(a));

        w.RzPageControl->setCurrentIndex(w.PageOf(a));
        QCOMPARE(v->Card(), a);
        QCOMPARE(v->Zoom(), zoomOfA);
        QCOMPARE(v->CurrentCol(), 3);
        QCOMPARE(v->CurrentRow(), 4);
    }

    void sameLetterFormatsStayApart()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(work.Write("twins.fom",
            "\"T A 010 05/\"\r\n\"L 020 10 10/\"\r\n\"T A 012 05/\"\r\n\"L 030 10 10/\"\r\n"
            "\"M 005 02 04/\"\r\n")));
        w.RzPageControl->setCurrentIndex(1);
        QCOMPARE(w.CurrentCard, w.FormatFile()->Forms[1].get());
        ClickListLine(w, 4, QItemSelectionModel::ClearAndSelect);
        QCOMPARE(w.CurrentCard, w.FormatFile()->Forms[1].get());
        QVERIFY(w.FormatFile()->Forms[1]->DetectLines[0]->IsSelected());
    }

    void saveAndSaveAs()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        const QString path = work.Write("save.fom", TestData("sample.fom"));
        QVERIFY(w.OpenPath(path));
        GForm* a = w.FormatFile()->Find('A');
        a->Blocks[0]->Select();
        w.BtnDeleteClick();
        QVERIFY(w.Modified());
        QCOMPARE(w.windowTitle(), QStringLiteral("Velquor  ") + path + QStringLiteral(" *"));
        QCOMPARE(w.ListItems(), WrittenLines(*w.FormatFile()));

        w.BtnSave->trigger();
        QVERIFY(!w.Modified());
        QCOMPARE(w.windowTitle(), QStringLiteral("Velquor  ") + path);
        QCOMPARE(QString::fromLatin1(ReadFile(path)), WrittenLines(*w.FormatFile()).join("\r\n") + "\r\n");
        QVERIFY(!ReadFile(path).contains("F 040 20 R S 01 10 D"));

        // Save As onto an existing file: No writes nothing and keeps the name.
        const QString other = work.Write("other.fom", "keep me");
        prompts.SaveNames.push_back(other);
        prompts.Answers.push_back(QMessageBox::No);
        a->Blocks[0]->Select();
        w.BtnDeleteClick();
        w.BtnSaveAs->trigger();
        QCOMPARE(prompts.SaveSuffixes.value(0), QStringLiteral("fom"));
        QCOMPARE(prompts.Messages.last().Text,
            QStringLiteral("文件： %1 已经存在，\n如果继续保存，原来的文件内容即将丢失，是否继续？").arg(other));
        QCOMPARE(prompts.Messages.last().Icon, QMessageBox::Warning);
        QCOMPARE(ReadFile(other), QByteArray("keep me"));
        QCOMPARE(w.FileName(), path);
        QVERIFY(w.Modified());

        // Yes overwrites it and takes the new name.
        prompts.SaveNames.push_back(other);
        prompts.Answers.push_back(QMessageBox::Yes);
        w.BtnSaveAs->trigger();
        QCOMPARE(w.FileName(), other);
        QVERIFY(!w.Modified());
        QCOMPARE(QString::fromLatin1(ReadFile(other)), WrittenLines(*w.FormatFile()).join("\r\n") + "\r\n");

        // A new name is written without a question.
        const QString fresh = work.filePath("fresh.fom");
        prompts.SaveNames.push_back(fresh);
        const int asked = prompts.Messages.size();
        w.BtnSaveAs->trigger();
        QCOMPARE(prompts.Messages.size(), asked);
        QCOMPARE(w.FileName(), fresh);
        QVERIFY(QFile::exists(fresh));
    }

    void aFailedSaveKeepsTheWorkModified()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        const QString path = work.Write("fail.fom", TestData("sample.fom"));
        QVERIFY(w.OpenPath(path));
        w.FormatFile()->Find('A')->Blocks[0]->Select();
        w.BtnDeleteClick();
        // A directory cannot be written as a file.
        const QString target = work.filePath("a-folder");
        QDir(work.path()).mkdir("a-folder");
        QVERIFY(!w.SaveFlow(target));
        QVERIFY(prompts.Messages.last().Text.startsWith(QStringLiteral("文件打开时出错，保存失败！")));
        QCOMPARE(prompts.Messages.last().Icon, QMessageBox::Critical);
        QVERIFY(w.Modified());
        QVERIFY(w.windowTitle().endsWith(" *"));
        QCOMPARE(w.FileName(), path); // the name of the file on disk, not the one that failed
        QCOMPARE(ReadFile(path), TestData("sample.fom"));
    }

    void saveFailuresLoseNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // start of the message; empty: saved
        QTest::newRow("immutable file") << "immutable" << "文件";
        QTest::newRow("missing folder") << "missing" << "文件打开时出错，保存失败！";
        QTest::newRow("full file system") << "full" << "文件写入时出错，保存失败！";
        QTest::newRow("plain file (saved)") << "plain" << "";
    }

    void saveFailuresLoseNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        ScriptedPrompts prompts;
        TMainWindow w;
        const QByteArray original = TestData("sample.fom");
        QVERIFY(w.OpenPath(work.Write("source.fom", original)));
        w.FormatFile()->Find('A')->Blocks[0]->Select();
        w.BtnDeleteClick();
        QVERIFY(w.Modified());

        QDir dir(work.filePath("save-" + kind));
        dir.removeRecursively();
        QVERIFY(QDir(work.path()).mkdir("save-" + kind));
        QString target = dir.filePath("target.fom");
        if (kind == "missing")
            target = dir.filePath("no-such-folder/target.fom");
        else
            work.Write("save-" + kind + "/target.fom", original);
        const QByteArray chattr = "chattr +i '" + QFile::encodeName(target) + "' 2>/dev/null";
        if (kind == "immutable" && system(chattr.constData()) != 0)
            QSKIP("this file system cannot make a file immutable (chattr +i)");

        const Run r = RunInChild([&] {
            if (kind == "full")
                LimitFileSize(16); // the disk fills after 16 bytes
            const bool saved = w.SaveFlow(target);
            const QString text = QString::number(saved) + QString::number(w.Modified())
                + QString::number(w.windowTitle().endsWith(" *"))
                + (prompts.Messages.isEmpty() ? QString() : prompts.Messages.last().Text);
            return text.toUtf8();
        });
        if (kind == "immutable")
            QCOMPARE(system(("chattr -i '" + QFile::encodeName(target) + "'").constData()), 0);
        QVERIFY(r.Finished);
        const QString out = r.Out;
        if (message.isEmpty()) {
            QCOMPARE(out, QStringLiteral("100"));
            QCOMPARE(QString::fromLatin1(ReadFile(target)), WrittenLines(*w.FormatFile()).join("\r\n") + "\r\n");
            return;
        }
        // Not saved, still marked modified, told why; the target as it was,
        // and no temporary file left beside it.
        QVERIFY2(out.startsWith(QStringLiteral("011") + message), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("保存失败")), qPrintable(out));
        if (kind == "missing") {
            QVERIFY(!QFile::exists(target));
            QCOMPARE(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        } else {
            QCOMPARE(ReadFile(target), original);
            QCOMPARE(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList{"target.fom"});
        }
    }

    // A click on a file-level row (B, E, X) selects and unselects nothing on
    // any card, with or without a common format above the lettered ones.
    void fileLevelRowsLeaveEverySelection()
    {
        const QByteArray files[] = {
            TestData("sample.fom"),
            "\"B/\"\r\n\"E A/\"\r\n\"X B A/\"\r\n\"T A 048 19/\"\r\n\"L 052 23 46/\"\r\n"
            "\"M 050 02 21/\"\r\n\"T B 048 19/\"\r\n\"L 052 23 46/\"\r\n\"M 040 02 21/\"\r\n",
        };
        for (const QByteArray& bytes : files) {
            ScriptedPrompts prompts;
            TMainWindow w;
            w.resize(1000, 800);
            w.show();
            QVERIFY(w.OpenPath(work.Write("filelevel.fom", bytes)));
            GForm* a = w.FormatFile()->Find('A');
            GForm* b = w.FormatFile()->Find('B');
            w.Doc->SelectObjects(a, {a->DetectLines[0].get()});
            w.Doc->SelectObjects(b, {b->DetectLines[0].get()});
            const QList<int> shown = HighlightedRows(w);
            QCOMPARE(shown.size(), 2);
            for (int row = 0; row < 3; ++row) {
                QCOMPARE(w.ListItems().at(row).at(1), QLatin1Char("BEX"[row]));
                MouseOnListRow(w, row);
                QVERIFY2(a->DetectLines[0]->IsSelected(), qPrintable(w.ListItems().at(row)));
                QVERIFY2(b->DetectLines[0]->IsSelected(), qPrintable(w.ListItems().at(row)));
                QCOMPARE(HighlightedRows(w), shown);
            }
            QVERIFY(!w.Modified());
        }
    }

    // Every card keeps its selection while rows of another format are
    // clicked, the list keeps showing it, and 删除 and 复制 take what the list
    // shows for the card in front, nothing of another card.
    void everyCardKeepsItsSelectionInTheList()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        w.resize(1000, 800);
        w.show();
        QVERIFY(w.OpenPath(work.Write("sample.fom", TestData("sample.fom"))));
        GForm* a = w.FormatFile()->Find('A');
        GForm* b = w.FormatFile()->Find('B');
        const std::size_t blocksOfA = a->Blocks.size(), blocksOfB = b->Blocks.size();
        const QString lineA0 = QStringLiteral("\"F 040 20 R S 01 10 D/\"");
        const QString lineA1 = QStringLiteral("\"F 040 08 D M 01 05 R 01/\"");
        const int a0 = w.ListItems().indexOf(lineA0), a1 = w.ListItems().indexOf(lineA1);
        const int b0 = w.ListItems().indexOf(QStringLiteral("\"F 040 20 D S 01 10 R/\""));
        QVERIFY(a0 > 0 && a1 > a0 && b0 > a1);

        MouseOnListRow(w, a0);
        MouseOnListRow(w, a1, Qt::ControlModifier);
        QCOMPARE(w.CurrentCard, a);
        MouseOnListRow(w, b0);
        QCOMPARE(w.CurrentCard, b);
        QVERIFY(a->Blocks[0]->IsSelected() && a->Blocks[1]->IsSelected());
        QVERIFY(b->Blocks[0]->IsSelected());
        QCOMPARE(HighlightedRows(w), (QList<int>{a0, a1, b0}));

        // B is in front: 复制 and 删除 take B's block only.
        w.BtnCopy->trigger();
        QVERIFY(b->CopyBuffer);
        QVERIFY(!a->CopyBuffer);
        w.BtnDelete->trigger();
        QCOMPARE(b->Blocks.size(), blocksOfB - 1);
        QCOMPARE(a->Blocks.size(), blocksOfA);
        QCOMPARE(HighlightedRows(w), (QList<int>{a0, a1}));

        // Back on A, 删除 takes exactly the two rows the list shows.
        w.RzPageControl->setCurrentIndex(w.PageOf(a));
        QVERIFY(w.BtnDelete->isEnabled());
        w.BtnDelete->trigger();
        QCOMPARE(a->Blocks.size(), blocksOfA - 2);
        QVERIFY(!w.ListItems().contains(lineA0) && !w.ListItems().contains(lineA1));
        QVERIFY(HighlightedRows(w).isEmpty());
    }

    void flagOfAFormatAmongOthersStays()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(work.Write("sample.fom", TestData("sample.fom"))));
        GForm* a = w.FormatFile()->Find('A');
        w.RzPageControl->setCurrentIndex(w.PageOf(a));
        a->FlagCommand->Select();
        a->Blocks[0]->Select();
        const std::size_t blocks = a->Blocks.size();
        w.UpdateCommandState();
        w.BtnDelete->trigger();
        // The block goes; the flag stays, selected, and the status bar says why.
        QCOMPARE(a->Blocks.size(), blocks - 1);
        QVERIFY(a->FlagCommand && a->FlagCommand->IsSelected());
        QCOMPARE(w.Hint->text(), QStringLiteral("格式标志标明格式的起点，文件中还有其他格式时不能删除"));
        QVERIFY(w.Modified());
        // The flag alone: 删除 is off and says why; the Delete key on the
        // card changes nothing and gives the reason again.
        const QString why = QStringLiteral("格式标志标明格式的起点，文件中还有其他格式时不能删除");
        for (QAction* act : {w.BtnDelete, w.PopDelete}) {
            QVERIFY2(!act->isEnabled(), qPrintable(act->objectName()));
            QCOMPARE(act->toolTip(), why);
        }
        w.Hint->setText(QStringLiteral("就绪"));
        w.Doc->MarkSaved();
        QTest::keyClick(w.CurrentView(), Qt::Key_Delete);
        QVERIFY(a->FlagCommand && a->FlagCommand->IsSelected());
        QVERIFY(!w.Modified());
        QCOMPARE(w.Hint->text(), why);
        // With a block selected too it is on again, with its own texts.
        w.Doc->SelectObjects(a, {a->FlagCommand.get(), a->Blocks[0].get()});
        QVERIFY(w.BtnDelete->isEnabled());
        QCOMPARE(w.BtnDelete->toolTip(), QStringLiteral("删除 (Del)"));
        QCOMPARE(w.BtnDelete->statusTip(), QStringLiteral("删除当前已选择的对象或其他格式命令"));

        // A file of one format: its flag may go, so 删除 is on for it alone.
        TMainWindow one;
        QVERIFY(one.OpenPath(work.Write("one.fom", "\"T A 048 19/\"\r\n\"L 052 23 46/\"\r\n")));
        GForm* only = one.CurrentCard;
        one.Doc->SelectObjects(only, {only->FlagCommand.get()});
        QVERIFY(one.BtnDelete->isEnabled());
        one.BtnDelete->trigger();
        QVERIFY(!only->FlagCommand);
    }

    // The card position panes show where the mouse is, and nothing once the
    // file is closed.
    void closeClearsThePositionPanes()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        w.resize(1000, 800);
        w.show();
        QVERIFY(w.OpenPath(work.Write("sample.fom", TestData("sample.fom"))));
        TCardView* v = w.CurrentView();
        GForm* card = v->Card();
        Mouse(v->viewport(), QEvent::MouseMove, v->CellRect(card->ColumnOf(10), card->RowOf(40)).center(),
            Qt::NoButton, Qt::NoButton);
        QCOMPARE(w.Col->text(), QStringLiteral("信息卡X: 040"));
        QCOMPARE(w.Row->text(), QStringLiteral("信息卡Y: 10"));
        w.BtnClose->trigger();
        QVERIFY(!w.FormatFile());
        QVERIFY(w.Col->text().isEmpty());
        QVERIFY(w.Row->text().isEmpty());
    }

    void closeAsksAndKeepsUnsavedWork()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        // A new file that was never saved: Yes, then cancelling the dialog keeps it open.
        prompts.Dialogs.push_back([](QDialog*) { return int(QDialog::Accepted); });
        w.BtnNew->trigger();
        QVERIFY(w.Modified());
        prompts.Answers.push_back(QMessageBox::Save);
        w.BtnClose->trigger();
        QCOMPARE(prompts.Messages.last().Text, QStringLiteral("当前文件已被修改，是否保存\n文件：新建的格式文件，还没有保存过"));
        QCOMPARE(prompts.Messages.last().Icon, QMessageBox::Question);
        QCOMPARE(prompts.Messages.last().Buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        QVERIFY(w.FormatFile());
        QVERIFY(w.Modified());
        // Cancel keeps the file open, unsaved, without asking for a name.
        prompts.Answers.push_back(QMessageBox::Cancel);
        const int names = prompts.SaveSuffixes.size();
        w.BtnClose->trigger();
        QVERIFY(w.FormatFile());
        QVERIFY(w.Modified());
        QCOMPARE(prompts.SaveSuffixes.size(), names);

        // Yes with a name: saved, then closed.
        const QString path = work.filePath("closed.fom");
        prompts.Answers.push_back(QMessageBox::Save);
        prompts.SaveNames.push_back(path);
        w.BtnClose->trigger();
        QVERIFY(!w.FormatFile());
        QCOMPARE(ReadFile(path), QByteArray("\"B/\"\r\n\"L 052 23 46/\"\r\n"));

        // No: the changes go, the window is empty again.
        prompts.Dialogs.push_back([](QDialog*) { return int(QDialog::Accepted); });
        w.BtnNew->trigger();
        prompts.Answers.push_back(QMessageBox::Discard);
        w.BtnClose->trigger();
        QVERIFY(!w.FormatFile());
        QVERIFY(!w.CurrentCard);
        QCOMPARE(w.RzPageControl->count(), 0);
        QVERIFY(w.ListItems().isEmpty());
        QCOMPARE(w.windowTitle(), QStringLiteral("Velquor  "));
        QCOMPARE(EnabledNames(w),
            (QStringList{"BtnExit", "BtnNew", "BtnOpen", "Guide", "Help", "NextPane", "OpenBatch", "PopCustomerCard", "PreviousPane",
                "ViewProblems"}));
    }

    void exitAndTheCloseBoxAsk()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        w.show();
        prompts.Dialogs.push_back([](QDialog*) { return int(QDialog::Accepted); });
        w.BtnNew->trigger();
        // Yes, then the save-as dialog cancelled: the program keeps running.
        prompts.Answers.push_back(QMessageBox::Save);
        w.BtnExit->trigger();
        QVERIFY(w.isVisible());
        // The close box asks the same question.
        prompts.Answers.push_back(QMessageBox::Save);
        w.close();
        QVERIFY(w.isVisible());
        QCOMPARE(prompts.Messages.size(), 2);
        // No ends the program without saving.
        prompts.Answers.push_back(QMessageBox::Discard);
        w.BtnExit->trigger();
        QVERIFY(!w.isVisible());

        // Nothing modified: no question at all.
        TMainWindow quiet;
        quiet.show();
        quiet.BtnExit->trigger();
        QVERIFY(!quiet.isVisible());
        QCOMPARE(prompts.Messages.size(), 3);
    }

    void escapeOnTheQuestionKeepsEverything()
    {
        // The real message box: Escape is Cancel at 关闭, at 退出 and at the close box.
        TMainWindow w;
        w.show();
        {
            ScriptedPrompts prompts;
            prompts.Dialogs.push_back([](QDialog*) { return int(QDialog::Accepted); });
            w.BtnNew->trigger();
        }
        QVERIFY(w.Modified());
        const QList<std::function<void()>> ways = {
            [&] { w.BtnClose->trigger(); },
            [&] { w.BtnExit->trigger(); },
            [&] { w.close(); },
        };
        for (const auto& way : ways) {
            BoxPresser press(Qt::Key_Escape);
            way();
            QVERIFY(press.Pressed);
            QCOMPARE(press.Text, QStringLiteral("当前文件已被修改，是否保存\n文件：新建的格式文件，还没有保存过"));
            QCOMPARE(press.Labels, (QStringList{"保存", "不保存", "取消"}));
            QCOMPARE(press.Buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
            QVERIFY(w.FormatFile());
            QVERIFY(w.Modified());
            QVERIFY(w.isVisible());
        }
    }

    void newBlankFormat()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        // Cancel: nothing happens.
        w.BtnNew->trigger();
        QVERIFY(!w.FormatFile());
        QVERIFY(w.BtnNew->isEnabled() && w.BtnOpen->isEnabled());

        prompts.Dialogs.push_back([](QDialog*) { return int(QDialog::Accepted); });
        w.BtnNew->trigger();
        QVERIFY(w.FormatFile());
        QCOMPARE(w.ListItems(), (QStringList{"\"B/\"", "\"L 052 23 46/\""}));
        QCOMPARE(TabCaptions(w), QStringList{"公用格式"});
        QCOMPARE(w.CurrentCard, w.FormatFile()->CommonForm.get());
        QCOMPARE(w.windowTitle(), QStringLiteral("Velquor   *"));
        QVERIFY(w.FileName().isEmpty());
        QCOMPARE(EnabledNames(w), (QStringList{"BtnBackdrop", "BtnClose", "BtnCode", "BtnDataset", "BtnExit", "BtnExport",
                                      "BtnGray", "BtnLine", "BtnMark", "BtnNew", "BtnOpen", "BtnPrint", "BtnPrintPreview",
                                      "BtnSave", "BtnSaveAs", "BtnTrial", "ExportActual", "Guide", "Help", "NextPane", "OpenBatch", "PopCommandG",
                                      "PopCommandPlus", "PopCommantT", "PopCustomerCard", "PopExport", "PopNewCommandD",
                                      "PopNewCommandM", "PopPrint", "PopPrintPreview", "PreviousPane", "PrintActual", "ViewProblems",
                                      "ZoomIn", "ZoomOut", "ZoomReset"}));
        // Save on a never-saved file asks for a name; cancelling keeps the mark.
        w.BtnSave->trigger();
        QCOMPARE(prompts.SaveSuffixes.size(), 1);
        QVERIFY(w.windowTitle().endsWith(" *"));
    }

    void newFormatDialogLimits()
    {
        ScriptedPrompts prompts;
        TNewFormatDialog d(nullptr);
        QCOMPARE(d.windowTitle(), QStringLiteral("新建空白格式"));
        QCOMPARE(d.Result, QStringList{"\"L 052 23 46/\""});
        QCOMPARE(d.EditLxx->maximum(), 52);
        QCOMPARE(d.EditLy->maximum(), 46);

        d.EditLx->setValue(30);
        QCOMPARE(d.EditLxx->maximum(), 30);
        QCOMPARE(d.EditLxx->value(), 30);
        QCOMPARE(d.Result, QStringList{"\"L 030 23 30/\""});

        // Typing 1200 ends at 999 once the length is settled (Enter), and the
        // mark may then go that far.
        d.EditLx->selectAll();
        QTest::keyClicks(d.EditLx, "1200");
        QTest::keyClick(d.EditLx, Qt::Key_Return);
        QCOMPARE(d.EditLx->value(), 999);
        QCOMPARE(d.EditLxx->maximum(), 999);
        d.EditLxx->setValue(999);
        d.EditLy->setValue(46);
        QCOMPARE(d.Result, QStringList{"\"L 999 46 999/\""});

        QCOMPARE(d.Execute(nullptr), 0);
        QStringList target{"old"};
        prompts.Dialogs.push_back([](QDialog*) { return int(QDialog::Rejected); });
        QCOMPARE(d.Execute(&target), 2);
        QCOMPARE(target, QStringList{"old"});
        prompts.Dialogs.push_back([](QDialog*) { return int(QDialog::Accepted); });
        QCOMPARE(d.Execute(&target), 1);
        QCOMPARE(target, QStringList{"\"L 999 46 999/\""});
    }

    void paintsEveryCellKind()
    {
        GFormFile file;
        std::istringstream in(
            "\"T A 010 05/\"\r\n\"L 020 10 10/\"\r\n\"M 012 02 04/\"\r\n\"D 01 AB/\"\r\n"
            "\"F 005 08 R S 01 01 R/\"\r\n\"F 006 08 R S 01 01 R/\"\r\n\"F 015 08 R S 01 01 R/\"\r\n");
        in >> file;
        GForm* card = file.Find('A');
        card->Blocks[2]->Select();
        card->DetectLines[0]->Select();
        card->Rebuild();
        TCardView view(card);
        view.resize(500, 400);
        view.show();
        QImage img = view.viewport()->grab().toImage();
        const QColor face = TCardPainter::SelectionTint(view.palette().color(QPalette::Active, QPalette::Highlight));
        auto at = [&](int x, int y, int dx, int dy) {
            const QRect r = view.CellRect(card->ColumnOf(y), card->RowOf(x));
            return QColor(img.pixel(r.left() + dx, r.top() + dy));
        };
        QCOMPARE(at(10, 5, 4, 4), TCardView::Green);          // flag frame
        QCOMPARE(at(10, 5, 1, 1), TCardView::White);          // unselected flag
        QCOMPARE(at(5, 8, 4, 4), TCardView::Red);             // block frame
        QCOMPARE(at(15, 8, 1, 1), face);                      // selected block
        QCOMPARE(at(12, 3, 12, 7), TCardView::Black);         // detection-line bar
        QCOMPARE(at(12, 3, 1, 1), face);                      // selected line
        QCOMPARE(at(6, 8, 9 + 3, 4 + 3), TCardView::Red);     // overlap dot
        QCOMPARE(at(6, 8, 1, 1), TCardView::White);
        const QRect sync = view.CellRect(12, card->RowOf(3));
        QCOMPARE(QColor(img.pixel(sync.center())), TCardView::Black);
        const QRect dbl = view.CellRect(11, card->RowOf(3));
        QCOMPARE(QColor(img.pixel(dbl.center())), TCardView::Cream);

        // Selected flag: sky blue; selected overlap: yellow.
        card->FlagCommand->Select();
        card->Blocks[1]->Select();
        card->Rebuild();
        img = view.viewport()->grab().toImage();
        QCOMPARE(at(10, 5, 1, 1), TCardView::SkyBlue);
        QCOMPARE(at(6, 8, 1, 1), TCardView::Yellow);

        // Header row and column stay where they are when the card scrolls.
        view.resize(200, 120);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        int c, r;
        QVERIFY(view.CellAtPos(QPoint(3, 3), c, r));
        QCOMPARE(c, 0);
        QCOMPARE(r, 0);
        QVERIFY(view.CellAtPos(QPoint(3, 60), c, r));
        QCOMPARE(c, 0);
        QVERIFY(r > 3);
        QVERIFY(!view.CellAtPos(QPoint(-1, 5), c, r));
        QCOMPARE(c, -1);
    }

    // A selected block stands out on the white card whatever the theme's
    // highlight, and while blocks are re-ordered the ones already taken show
    // their place in the new order.
    void selectionAndReorderShowPlainly()
    {
        const struct {
            const char* theme;
            QColor window, highlight;
        } themes[] = {
            {"light", QColor(240, 240, 240), QColor(48, 140, 198)},
            {"dark", QColor(53, 53, 53), QColor(42, 130, 218)},
            {"pale highlight", QColor(240, 240, 240), QColor(232, 232, 240)},
            {"grey highlight", QColor(40, 40, 40), QColor(210, 210, 210)},
        };
        for (const auto& t : themes) {
            OpenedEditor e(work, QStringLiteral("order.fom"),
                "\"T A 010 05/\"\r\n\"L 020 10 10/\"\r\n\"D 01 AB/\"\r\n\"F 005 08 R S 01 01 R/\"\r\n"
                "\"F 010 08 R S 01 01 R/\"\r\n\"F 015 08 R S 01 01 R/\"\r\n");
            QPalette pal = e.w.palette();
            pal.setColor(QPalette::Window, t.window);
            pal.setColor(QPalette::Highlight, t.highlight);
            e.w.setPalette(pal);
            e.w.show();
            GForm* card = e.w.CurrentCard;
            TCardView* v = e.View();
            // A pixel inside a block's top-left cell, clear of its frame and character.
            auto corner = [&](int block) {
                const GRect g = card->Blocks[static_cast<std::size_t>(block)]->GetGridRect();
                return v->CellRect(g.Left, g.Top);
            };
            auto colourAt = [&](int block) {
                return QColor(v->viewport()->grab().toImage().pixel(corner(block).topLeft() + QPoint(1, 1)));
            };

            e.w.Doc->SelectObjects(card, {card->Blocks[1].get()});
            const QColor tint = colourAt(1);
            QCOMPARE(tint, TCardPainter::SelectionTint(t.highlight));
            QVERIFY2(tint.lightness() <= TCardPainter::MaxTintLightness, t.theme);
            QVERIFY2(qAbs(qGray(tint.rgb()) - 255) >= 40, t.theme); // plainly not white
            QCOMPARE(colourAt(0), TCardView::White);

            // 排序: every block selected, then the third and the first taken.
            e.w.BtnSort->trigger();
            QCOMPARE(colourAt(0), tint);
            Mouse(e.Vp(), QEvent::MouseButtonPress, corner(2).center(), Qt::LeftButton, Qt::LeftButton);
            Mouse(e.Vp(), QEvent::MouseButtonRelease, corner(2).center(), Qt::LeftButton, Qt::NoButton);
            Mouse(e.Vp(), QEvent::MouseButtonPress, corner(0).center(), Qt::LeftButton, Qt::LeftButton);
            Mouse(e.Vp(), QEvent::MouseButtonRelease, corner(0).center(), Qt::LeftButton, Qt::NoButton);
            QCOMPARE(e.w.SortCount(), 2);
            const QImage img = v->viewport()->grab().toImage();
            QCOMPARE(QColor(img.pixel(corner(2).topLeft() + QPoint(1, 1))), QColor(TCardPainter::OrderRgb));
            QCOMPARE(QColor(img.pixel(corner(0).topLeft() + QPoint(1, 1))), QColor(TCardPainter::OrderRgb));
            QCOMPARE(QColor(img.pixel(corner(1).topLeft() + QPoint(1, 1))), tint);
            // The places differ: "1" on the third block, "2" on the first.
            QVERIFY(img.copy(corner(2)) != img.copy(corner(0)));

            // Escape puts the order back: no places, nothing selected.
            QTest::keyClick(v, Qt::Key_Escape);
            QCOMPARE(e.w.MouseMode(), int(TTool::Select));
            for (int block = 0; block < 3; ++block)
                QCOMPARE(colourAt(block), TCardView::White);
        }
    }

private:
    TScratch work;
};

QTEST_MAIN(TestMain)
#include "test_main.moc"
