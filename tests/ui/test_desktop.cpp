// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a desktop program: the menu bar and the keys, what it keeps
// between runs (recent files, its place and splitters), opening over an open
// file, where Save As and 导出图片 start, the zoom pane and the user guide.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <memory>

#include "ui/card/CardView.h"
#include "ui/frame/Guide.h"
#include "ui/frame/MainWindow.h"
#include "OpenedEditor.h"
#include "ui/panels/ProblemPanel.h"
#include "ScriptedPrompts.h"

namespace {

// The prompts, with the picture dialog answered from a list as well.
class DesktopPrompts : public ScriptedPrompts {
public:
    QStringList PictureStarts;
    bool RealPictureDialog = false;
    QString PictureFileName(QWidget* parent, const QString& filter, const QString& start) override
    {
        PictureStarts << start;
        return RealPictureDialog ? TPrompts::PictureFileName(parent, filter, start) : QString();
    }
};

// A menu's entries as their captions without the mnemonic, "|" for a separator.
QString Entries(const QMenu* menu)
{
    QStringList items;
    for (QAction* a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("|") : a->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)"))));
    return items.join(QLatin1Char(' '));
}

QList<QAction*> MenuCommands(const TMainWindow& w)
{
    QList<QAction*> all;
    for (QAction* m : w.menuBar()->actions())
        for (QAction* a : m->menu()->actions())
            if (!a->isSeparator() && !a->menu())
                all << a;
    return all;
}

QMenu* MenuTitled(const TMainWindow& w, const QString& title)
{
    for (QAction* m : w.menuBar()->actions())
        if (m->text() == title)
            return m->menu();
    return nullptr;
}

QByteArray SmallCard(char letter)
{
    return QByteArray("\"B/\"\r\n\"T ") + letter + " 048 19/\"\r\n\"L 052 23 46/\"\r\n\"M 050 02 21/\"\r\n";
}

QStringList RecentEntries(const TMainWindow& w)
{
    QStringList texts;
    for (QAction* a : w.RecentMenu->actions())
        texts << a->text();
    return texts;
}

QAction* RecentEntryFor(const TMainWindow& w, const QString& path)
{
    for (QAction* a : w.RecentMenu->actions())
        if (a->statusTip() == QDir::toNativeSeparators(path))
            return a;
    return nullptr;
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
    TScratch work;

private slots:
    void cleanup() { work.KeepIfFailed(); }
    void initTestCase()
    {
        // The settings live in this run's scratch folder (KeptSettings.cpp).
        QVERIFY(qEnvironmentVariable("XDG_CONFIG_HOME").startsWith(QDir::tempPath()));
        QVERIFY(QSettings(QStringLiteral("velquor"), QStringLiteral("velquor")).fileName().startsWith(QDir::tempPath()));
    }
    void init() { QSettings(QStringLiteral("velquor"), QStringLiteral("velquor")).clear(); }

    // ---- the menu bar and the keys --------------------------------------------------------------

    void menusHoldEveryCommand()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        QStringList titles;
        for (QAction* m : w.menuBar()->actions())
            titles << m->text();
        QCOMPARE(titles, (QStringList{"文件(&F)", "编辑(&E)", "格式(&O)", "视图(&V)", "帮助(&H)"}));
        QCOMPARE(Entries(MenuTitled(w, "文件(&F)")),
            QStringLiteral("新建 打开 最近打开的文件 打开批次… | 保存 另存为 关闭 | 导出图片 导出图片（实际尺寸） 打印预览 打印 "
                           "打印（实际尺寸） | 退出"));
        QCOMPARE(Entries(MenuTitled(w, "编辑(&E)")), QStringLiteral("撤销 重做 | 复制 粘贴 删除 全选 | 排序"));
        QCOMPARE(Entries(MenuTitled(w, "格式(&O)")), QStringLiteral("标志 灰度 代码 点线 数集 数块 | 底图"));
        QCOMPARE(Entries(MenuTitled(w, "视图(&V)")), QStringLiteral("放大 缩小 实际大小 | 问题 试读 | 下一窗格 上一窗格"));
        QCOMPARE(Entries(MenuTitled(w, "帮助(&H)")), QStringLiteral("使用说明 | 关于"));

        // Every entry has a mnemonic of its own within its menu, and so do the menus.
        for (QAction* m : w.menuBar()->actions() + QList<QAction*>{nullptr}) {
            const QList<QAction*> entries = m ? m->menu()->actions() : w.menuBar()->actions();
            QSet<int> keys;
            for (QAction* a : entries) {
                if (a->isSeparator())
                    continue;
                const QKeySequence key = QKeySequence::mnemonic(a->text());
                QVERIFY2(!key.isEmpty(), qPrintable(a->text()));
                QVERIFY2(!keys.contains(key[0].toCombined()), qPrintable(a->text()));
                keys.insert(key[0].toCombined());
            }
        }

        // Every toolbar button is a menu entry: the very same action, so it is
        // enabled, checked and explained in step; the toolbar still shows the
        // caption alone.
        const QList<QAction*> commands = MenuCommands(w);
        for (QAction* a : w.RzToolbar->actions()) {
            if (a->isSeparator())
                continue;
            QVERIFY2(commands.contains(a), qPrintable(a->iconText()));
            QVERIFY(!a->iconText().contains(QLatin1Char('&')) && !a->iconText().contains(QLatin1Char('(')));
        }

        // The entries only the menus have follow the same rules.
        QVERIFY(!w.SelectAll->isEnabled() && !w.BtnPrintPreview->isEnabled());
        QVERIFY(w.Guide->isEnabled() && w.ViewProblems->isEnabled());
        QVERIFY(!w.RecentMenu->menuAction()->isEnabled()); // nothing opened yet
        const QString path = work.Write("sample.fom", TestData("sample.fom"));
        QVERIFY(w.OpenPath(path));
        QVERIFY(w.SelectAll->isEnabled() && w.BtnPrintPreview->isEnabled());
        QVERIFY(w.RecentMenu->menuAction()->isEnabled());
        w.SelectAll->trigger();
        GForm* a = w.CurrentCard;
        QVERIFY(a->HasSelection("T") && a->HasSelection("M") && a->HasSelection("F"));
        for (const auto& f : a->Blocks)
            QVERIFY(f->Selected);
        QVERIFY(w.BtnCopy->isEnabled() && w.BtnDelete->isEnabled());
        w.BtnTrial->trigger();
        QVERIFY(!w.SelectAll->isEnabled() && !w.BtnDelete->isEnabled());
        QVERIFY(w.BtnPrintPreview->isEnabled());
        w.BtnTrial->trigger();
        QVERIFY(w.SelectAll->isEnabled());

        // 问题 hides and shows the problem list.
        QVERIFY(w.ViewProblems->isChecked());
        w.ViewProblems->trigger();
        QVERIFY(w.ProblemPanel->isHidden());
        w.ViewProblems->trigger();
        QVERIFY(!w.ProblemPanel->isHidden());
    }

    void keysAreUniqueAndShown()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        // No two commands of the window share a key.
        QHash<int, QString> owner;
        for (QAction* a : w.findChildren<QAction*>())
            for (const QKeySequence& k : a->shortcuts()) {
                QVERIFY2(!owner.contains(k[0].toCombined()),
                    qPrintable(k.toString() + ": " + owner.value(k[0].toCombined()) + ", " + a->objectName()));
                owner.insert(k[0].toCombined(), a->objectName());
            }

        // Every command of the menus has a key, shown in the menu (the
        // action's own) and in its tooltip; the user guide lists them all.
        QTextDocument guide;
        QFile page(GuideFile());
        QVERIFY(page.open(QIODevice::ReadOnly));
        guide.setHtml(QString::fromUtf8(page.readAll()));
        const QString guideText = guide.toPlainText();
        for (QAction* a : MenuCommands(w)) {
            QVERIFY2(!a->shortcut().isEmpty(), qPrintable(a->text()));
            const QString key = a->shortcut().toString(QKeySequence::NativeText);
            QVERIFY2(a->toolTip().endsWith(QStringLiteral("(%1)").arg(key)), qPrintable(a->toolTip()));
            QVERIFY2(guideText.contains(key), qPrintable(key));
            QCOMPARE(a->shortcutContext(), Qt::WindowShortcut);
        }

        // Standard keys where the desktop has them.
        const struct {
            QAction* Action;
            const char* Key;
        } standard[] = {{w.BtnNew, "Ctrl+N"}, {w.BtnOpen, "Ctrl+O"}, {w.BtnSave, "Ctrl+S"}, {w.BtnSaveAs, "Ctrl+Shift+S"},
            {w.BtnClose, "Ctrl+W"}, {w.BtnPrint, "Ctrl+P"}, {w.BtnExit, "Ctrl+Q"}, {w.BtnUndo, "Ctrl+Z"},
            {w.BtnCopy, "Ctrl+C"}, {w.BtnPaste, "Ctrl+V"}, {w.BtnDelete, "Del"}, {w.SelectAll, "Ctrl+A"},
            {w.ZoomReset, "Ctrl+0"}, {w.Guide, "F1"}};
        for (const auto& s : standard)
            QCOMPARE(s.Action->shortcut(), QKeySequence(QString::fromLatin1(s.Key)));
    }

    void keysReachTheCommands()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        QVERIFY(w.OpenPath(work.Write("keys.fom", TestData("sample.fom"))));
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        // On the card: Ctrl+A selects everything, Del deletes what may go, Ctrl+Z brings it back.
        w.CurrentView()->setFocus();
        GForm* a = w.CurrentCard;
        const size_t blocks = a->Blocks.size();
        QTest::keyClick(w.CurrentView(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(a->HasSelection("F"));
        QTest::keyClick(w.CurrentView(), Qt::Key_Delete);
        QVERIFY(a->Blocks.empty());
        QVERIFY(a->FlagCommand); // the flag marks where format A starts
        QTest::keyClick(w.CurrentView(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(a->Blocks.size(), blocks);
        QVERIFY(!w.Modified()); // one step for the one Delete

        // F1 opens the guide beside the window; Ctrl+W closes the file.
        QTest::keyClick(w.CurrentView(), Qt::Key_F1);
        QTRY_VERIFY(w.findChild<TGuideWindow*>() && w.findChild<TGuideWindow*>()->isVisible());
        w.findChild<TGuideWindow*>()->close();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!w.FormatFile());
        QVERIFY(prompts.Messages.isEmpty());

        // Alt+F opens 文件 from the keyboard, the down arrow walks it, Escape closes it.
        QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), MenuTitled(w, "文件(&F)"));
        QMenu* file = MenuTitled(w, "文件(&F)");
        QCOMPARE(file->activeAction(), w.BtnNew);
        QTest::keyClick(file, Qt::Key_Down);
        QCOMPARE(file->activeAction(), w.BtnOpen);
        QTest::keyClick(file, Qt::Key_Escape);
        QTRY_VERIFY(!file->isVisible());
    }

    void guideAndIdentity()
    {
        ScriptedPrompts prompts;
        TMainWindow w;
        // Run from the build tree, the guide is the copy built into the program.
        QCOMPARE(GuideFile(), QStringLiteral(":/help/guide.html"));
        w.Guide->trigger();
        auto* guide = w.findChild<TGuideWindow*>();
        QVERIFY(guide && guide->isVisible() && !guide->isModal());
        QCOMPARE(guide->windowTitle(), QStringLiteral("使用说明"));
        const QString text = guide->Browser->toPlainText();
        for (const char* task : {"打开一个格式文件", "新建一个格式文件", "保存、导出和打印", "快捷键"})
            QVERIFY2(text.contains(QString::fromUtf8(task)), task);
        w.Guide->trigger();
        QCOMPARE(w.findChildren<TGuideWindow*>().size(), 1);

        // The window keeps its caption and gets the program's icon once painted.
        QCOMPARE(w.windowTitle(), QStringLiteral("Velquor "));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(!w.windowIcon().isNull());
    }

    // The style's standard icons are read when first drawn, and then look as
    // the style draws them, at the window's pixel ratio and at twice it.
    void standardIconsAsTheStyleDrawsThem()
    {
        TMainWindow w;
        const auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
        QVERIFY(proxy);
        std::unique_ptr<QStyle> plain(QStyleFactory::create(proxy->baseStyle()->name()));
        QVERIFY(plain);
        for (QStyle::StandardPixmap which : {QStyle::SP_TitleBarCloseButton, QStyle::SP_TitleBarNormalButton,
                 QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_MessageBoxWarning}) {
            const QIcon lazy = QApplication::style()->standardIcon(which);
            const QIcon real = plain->standardIcon(which);
            QVERIFY(!lazy.isNull());
            for (qreal ratio : {1.0, 2.0}) {
                const QPixmap a = lazy.pixmap(QSize(16, 16), ratio);
                const QPixmap b = real.pixmap(QSize(16, 16), ratio);
                QCOMPARE(a.size(), b.size());
                QCOMPARE(a.devicePixelRatio(), b.devicePixelRatio());
                QCOMPARE(a.toImage().convertToFormat(QImage::Format_ARGB32),
                    b.toImage().convertToFormat(QImage::Format_ARGB32));
            }
        }
    }

    // ---- recent files --------------------------------------------------------------------

    void recentFiles()
    {
        ScriptedPrompts prompts;
        QStringList paths;
        for (int i = 0; i < 10; ++i)
            paths << work.Write(QStringLiteral("recent%1.fom").arg(i), SmallCard(char('A' + i)));
        TMainWindow w;
        QVERIFY(w.RecentFiles().isEmpty());
        for (const QString& p : paths) {
            prompts.OpenNames.push_back(p);
            w.BtnOpen->trigger();
            QCOMPARE(w.FileName(), p);
        }
        QVERIFY(prompts.Messages.isEmpty()); // unchanged files simply give way

        // Newest first, eight at most, numbered in the menu.
        QStringList newest;
        for (int i = 9; i >= 2; --i)
            newest << paths[i];
        QCOMPARE(w.RecentFiles(), newest);
        QCOMPARE(RecentEntries(w).size(), TMainWindow::MaxRecentFiles);
        QCOMPARE(RecentEntries(w).first(), QStringLiteral("&1 ") + QDir::toNativeSeparators(paths[9]));
        QCOMPARE(RecentEntries(w).last(), QStringLiteral("&8 ") + QDir::toNativeSeparators(paths[2]));

        // Choosing one opens it and brings it to the top, once.
        RecentEntryFor(w, paths[5])->trigger();
        QCOMPARE(w.FileName(), paths[5]);
        QCOMPARE(w.RecentFiles().first(), paths[5]);
        QCOMPARE(w.RecentFiles().count(paths[5]), 1);
        QCOMPARE(w.RecentFiles().size(), 8);

        // A file saved under a new name counts as well.
        const QString saved = work.filePath(QStringLiteral("saved-as.fom"));
        prompts.SaveNames.push_back(saved);
        w.BtnSaveAs->trigger();
        QCOMPARE(w.RecentFiles().first(), saved);
        QVERIFY(!w.RecentFiles().contains(paths[2]));

        // A file that is gone leaves the list with a message; the open file stays.
        QVERIFY(QFile::remove(paths[9]));
        RecentEntryFor(w, paths[9])->trigger();
        QCOMPARE(prompts.Messages.size(), 1);
        QCOMPARE(prompts.Messages[0].Icon, QMessageBox::Warning);
        QVERIFY(prompts.Messages[0].Text.contains(QDir::toNativeSeparators(paths[9])));
        QVERIFY(prompts.Messages[0].Text.contains(QStringLiteral("最近打开的文件")));
        QVERIFY(!w.RecentFiles().contains(paths[9]));
        QVERIFY(!RecentEntryFor(w, paths[9]));
        QCOMPARE(w.FileName(), saved);

        // The next run finds the same list.
        TMainWindow next;
        QCOMPARE(next.RecentFiles(), w.RecentFiles());
        QCOMPARE(RecentEntries(next), RecentEntries(w));
    }

    // ---- opening over an open file -----------------------------------------------------------

    // 打开, a recent file and 新建 over a modified file: the question names
    // the file and offers 保存 / 不保存 / 取消; 取消 keeps it and shows no
    // dialog after, 不保存 lets the changes go, 保存 writes them first.
    void openWhileModifiedAsks_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("oldSaved");
        const struct {
            const char* Name;
            QMessageBox::StandardButton Answer;
            bool Opens, Saved;
        } rows[] = {{"取消 keeps the file", QMessageBox::Cancel, false, false},
            {"不保存 lets the changes go", QMessageBox::Discard, true, false},
            {"保存 saves, then opens", QMessageBox::Save, true, true}};
        for (const char* way : {"打开", "recent", "新建"})
            for (const auto& r : rows)
                QTest::newRow(qPrintable(QString::fromUtf8(r.Name) + " (" + QString::fromUtf8(way) + ")"))
                    << QString::fromUtf8(way) << int(r.Answer) << r.Opens << r.Saved;
    }

    void openWhileModifiedAsks()
    {
        QFETCH(QString, way);
        QFETCH(int, answer);
        QFETCH(bool, opens);
        QFETCH(bool, oldSaved);
        const QString other = work.Write(QStringLiteral("other.fom"), SmallCard('Q'));
        OpenedEditor e(work, QStringLiteral("current.fom"), TestData("sample.fom"));
        QVERIFY(e.w.Doc->AddLine(e.w.CurrentCard, "\"G 04 02 02 05/\""));
        QVERIFY(e.w.Modified());
        QVERIFY(e.w.BtnNew->isEnabled());
        if (way == "recent")
            QSettings(QStringLiteral("velquor"), QStringLiteral("velquor"))
                .setValue(QStringLiteral("recentFiles"), QStringList{other, e.path});
        e.prompts.OpenNames.push_back(other);
        e.prompts.Dialogs.push_back([](QDialog*) { return int(QDialog::Accepted); });
        e.prompts.Answers.push_back(QMessageBox::StandardButton(answer));
        if (way == "recent")
            e.w.OpenRecent(other);
        else if (way == "新建")
            e.w.BtnNew->trigger();
        else
            e.w.BtnOpen->trigger();
        QCOMPARE(e.prompts.Messages.size(), 1);
        QCOMPARE(e.prompts.Messages[0].Text, QStringLiteral("当前文件已被修改，是否保存\n文件：current.fom"));
        QCOMPARE(e.prompts.Messages[0].Buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        // 打开 and 新建 ask before their dialog: after 取消 no dialog shows.
        QCOMPARE(e.prompts.OpenNames.empty(), opens && way == "打开");
        QCOMPARE(e.prompts.Dialogs.empty(), opens && way == "新建");
        const QString now = way == "新建" ? QString() : other;
        QCOMPARE(e.w.FileName(), opens ? now : e.path);
        QCOMPARE(e.w.Modified(), !opens || way == "新建");
        QCOMPARE(ReadFile(e.path).contains("\"G 04 02 02 05/\""), oldSaved);
        QCOMPARE(e.w.RzPageControl->count(), opens ? 1 : 3);
    }

    void aFileThatCannotOpenKeepsTheOpenOne()
    {
        OpenedEditor e(work, QStringLiteral("kept.fom"), TestData("sample.fom"));
        QVERIFY(e.w.Doc->AddLine(e.w.CurrentCard, "\"G 04 02 02 05/\""));
        e.prompts.Answers.push_back(QMessageBox::Discard);
        e.prompts.OpenNames.push_back(work.filePath(QStringLiteral("no-such.fom")));
        e.w.BtnOpen->trigger();
        QCOMPARE(e.prompts.Messages.size(), 2);
        QVERIFY(e.prompts.Messages[1].Text.contains(QStringLiteral("无法打开")));
        QCOMPARE(e.w.FileName(), e.path);
        QVERIFY(e.w.Modified());
        QVERIFY(e.w.CurrentView());
    }

    // ---- where Save As and 导出图片 start ----------------------------------------------------------

    void saveAsAndExportStartBesideTheFile()
    {
        DesktopPrompts prompts;
        TMainWindow w;
        // A new file that was never saved: the dialogs start where they like.
        prompts.Dialogs.push_back([](QDialog*) { return int(QDialog::Accepted); });
        w.BtnNew->trigger();
        w.BtnSaveAs->trigger();
        w.BtnExport->trigger();
        QCOMPARE(prompts.SaveStarts, QStringList{QString()});
        QCOMPARE(prompts.PictureStarts, QStringList{QString()});
        prompts.Answers.push_back(QMessageBox::Discard);
        w.BtnClose->trigger();

        const QString path = work.Write(QStringLiteral("paths.fom"), TestData("sample.fom"));
        QVERIFY(w.OpenPath(path));
        prompts.SaveStarts.clear();
        prompts.PictureStarts.clear();
        w.BtnSaveAs->trigger();
        QCOMPARE(prompts.SaveStarts, QStringList{path});
        // The picture: the file's name and the format's letter; the common format has none.
        w.BtnExport->trigger();
        w.RzPageControl->setCurrentIndex(2);
        w.PopExport->trigger();
        w.RzPageControl->setCurrentIndex(0);
        w.BtnExport->trigger();
        QCOMPARE(prompts.PictureStarts,
            (QStringList{work.filePath("pathsA.png"), work.filePath("pathsB.png"), work.filePath("paths.png")}));

        // The real dialog: titled 导出图片, in the file's folder, the name typed in.
        w.RzPageControl->setCurrentIndex(1);
        prompts.RealPictureDialog = true;
        QString title, directory, file;
        QTimer::singleShot(0, &w, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            title = dialog->windowTitle();
            directory = dialog->directory().absolutePath();
            file = dialog->selectedFiles().value(0);
            dialog->reject();
        });
        w.BtnExport->trigger();
        QCOMPARE(title, QStringLiteral("导出图片"));
        QCOMPARE(directory, QDir(work.path()).absolutePath());
        QCOMPARE(file, work.filePath("pathsA.png"));
        QVERIFY(!QFileInfo::exists(work.filePath("pathsA.png")));
    }

    // ---- the zoom pane ------------------------------------------------------------------

    void zoomPaneFollowsTheCard()
    {
        OpenedEditor e(work, QStringLiteral("zoom.fom"), TestData("sample.fom"));
        TMainWindow& w = e.w;
        QCOMPARE(w.ZoomPane->text(), QStringLiteral("缩放: 100%"));
        w.ZoomIn->trigger();
        QCOMPARE(w.ZoomPane->text(), QStringLiteral("缩放: 125%"));
        // Each card keeps its own zoom, and the pane shows the one in front.
        w.RzPageControl->setCurrentIndex(2);
        QCOMPARE(w.ZoomPane->text(), QStringLiteral("缩放: 100%"));
        w.ZoomOut->trigger();
        QCOMPARE(w.ZoomPane->text(), QStringLiteral("缩放: 80%"));
        w.RzPageControl->setCurrentIndex(1);
        QCOMPARE(w.ZoomPane->text(), QStringLiteral("缩放: 125%"));
        // Ctrl+wheel, and the limits.
        w.ZoomBy(e.View(), 10, e.Vp()->rect().center());
        QCOMPARE(w.ZoomPane->text(), QStringLiteral("缩放: 200%"));
        w.ZoomReset->trigger();
        QCOMPARE(w.ZoomPane->text(), QStringLiteral("缩放: 100%"));
        e.prompts.Answers.push_back(QMessageBox::Discard);
        w.BtnClose->trigger();
        QVERIFY(w.ZoomPane->text().isEmpty());
    }

    // ---- the window's place ------------------------------------------------------------------

    void windowPlaceIsKept()
    {
        ScriptedPrompts prompts;
        const QRect placed(30, 40, 700, 500);
        QList<int> problemSizes;
        {
            // The first run fills the work area.
            TMainWindow w;
            QCOMPARE(w.geometry(), QGuiApplication::primaryScreen()->availableGeometry());
            w.setGeometry(placed);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            auto* left = w.findChild<QSplitter*>(QStringLiteral("RzSplitterLeft"));
            const int total = left->sizes().value(0) + left->sizes().value(1);
            left->setSizes({total - 150, 150});
            problemSizes = left->sizes();
            QCOMPARE(problemSizes.value(1), 150);
            QVERIFY(w.close());
        }
        {
            // The next comes back as it was left; hiding 问题 is kept too.
            TMainWindow w;
            QCOMPARE(w.geometry(), placed);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            auto* left = w.findChild<QSplitter*>(QStringLiteral("RzSplitterLeft"));
            QCOMPARE(left->sizes(), problemSizes);
            w.ViewProblems->trigger();
            QVERIFY(w.close());
        }
        {
            TMainWindow w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QVERIFY(w.ProblemPanel->isHidden() && !w.ViewProblems->isChecked());
            w.ViewProblems->trigger();
            QApplication::processEvents();
            QCOMPARE(w.findChild<QSplitter*>(QStringLiteral("RzSplitterLeft"))->sizes(), problemSizes);
            // The place is kept when the window really closes, after the question.
            w.setGeometry(QRect(10, 30, 600, 400));
            QVERIFY(w.OpenPath(work.Write("cancel.fom", TestData("sample.fom"))));
            QVERIFY(w.Doc->AddLine(w.CurrentCard, "\"G 04 02 02 05/\""));
            prompts.Answers.push_back(QMessageBox::Cancel);
            QVERIFY(!w.close());
            prompts.Answers.push_back(QMessageBox::Discard);
            QVERIFY(w.close());
        }
        TMainWindow last;
        QCOMPARE(last.geometry(), QRect(10, 30, 600, 400));
    }
};

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
