// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Working without a mouse: every control a screen reader or the Tab key
// reaches has a name of its own, the card view says where its focused cell is
// and what it shows, and the keyboard does on the card what the mouse does.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QListView>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <vector>

#include "CardEvents.h"
#include "ui/card/CardView.h"
#include "ui/frame/MainWindow.h"
#include "ui/panels/ObjectList.h"
#include "OpenedEditor.h"
#include "ui/panels/ProblemPanel.h"
#include "ScriptedPrompts.h"
#include "ui/panels/TrialPanel.h"
#include "model/Form.h"

#ifdef VELQUOR_ATSPI
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#endif

namespace {

#ifdef VELQUOR_ATSPI
// An accessible object on the accessibility bus, as AT-SPI names it.
struct AtRef {
    QString Bus, Path;
};

AtRef ReadRef(const QDBusArgument& arg)
{
    AtRef r;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> r.Bus >> path;
    arg.endStructure();
    r.Path = path.path();
    return r;
}

// A call the way a screen reader makes it. The window answers from this very
// process, so the call is waited for with the event loop running.
QDBusMessage AtCall(QDBusConnection& bus, const AtRef& to, const QString& iface, const QString& method,
    const QList<QVariant>& args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(to.Bus, to.Path, iface, method);
    m.setArguments(args);
    QDBusPendingCall call = bus.asyncCall(m, 5000);
    if (!QTest::qWaitFor([&] { return call.isFinished(); }, 6000))
        return QDBusMessage();
    return call.reply();
}

QVariant AtProperty(QDBusConnection& bus, const AtRef& of, const QString& iface, const QString& name)
{
    const QDBusMessage r = AtCall(bus, of, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
        {iface, name});
    return r.arguments().isEmpty() ? QVariant() : r.arguments().first().value<QDBusVariant>().variant();
}

QList<AtRef> AtChildren(QDBusConnection& bus, const AtRef& of)
{
    QList<AtRef> children;
    const QDBusMessage r = AtCall(bus, of, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
    if (r.arguments().isEmpty())
        return children;
    const QDBusArgument arg = r.arguments().first().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd())
        children << ReadRef(arg);
    arg.endArray();
    return children;
}

QString AtName(QDBusConnection& bus, const AtRef& of)
{
    return AtProperty(bus, of, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")).toString();
}
#endif

// Card A has a flag, a detection line and three blocks; card B has datasets
// room (no blocks), so that every command dialog can be reached.
const char* kFile =
    "\"B/\"\r\n"
    "\"L 052 23 46/\"\r\n\"D 01 ABCD/\"\r\n\"D 02 YN/\"\r\n"
    "\"T A 040 20/\"\r\n\"L 052 23 46/\"\r\n\"M 030 02 06/\"\r\n"
    "\"F 010 10 D S 01 03 R/\"\r\n\"F 010 20 D S 01 02 R/\"\r\n\"F 020 01 U S 01 01 R/\"\r\n"
    "\"T B 040 20/\"\r\n\"G 01 01 01 01/\"\r\n\"L 052 23 46/\"\r\n";

void Press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
}

void Release(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &e);
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    Press(w, key, mods);
    Release(w, key, mods);
}

QString NameOf(QWidget* w)
{
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    return i ? i->text(QAccessible::Name).trimmed() : QString();
}

QString Who(QWidget* w)
{
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), w->objectName());
}

// Shown with its window, or on a page of a tab or stack the user can turn to.
bool Reachable(QWidget* w, QWidget* root)
{
    for (QWidget* p = w; p && p != root; p = p->parentWidget())
        if (p->isHidden() && !qobject_cast<QStackedWidget*>(p->parentWidget()))
            return false;
    return true;
}

// What the Tab key or a click brings the focus to. A widget that hands its
// focus on (the edit inside a spin box, a tab widget to its tabs) is named by
// the one it hands it to.
bool Interactive(QWidget* w)
{
    if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
        return false;
    if (QWidget* p = w->parentWidget(); p && p->focusProxy() == w)
        return false;
    return true;
}

// The page of a tab or stack that `w` lies on, or `root`: one page shows at
// a time, so the same choice may be offered on two pages under one name.
QWidget* PageOf(QWidget* w, QWidget* root)
{
    for (QWidget* p = w; p && p != root; p = p->parentWidget())
        if (qobject_cast<QStackedWidget*>(p->parentWidget()))
            return p;
    return root;
}

// Every interactive widget of `root` without a name and, with `unique`, every
// name two of them share.
QStringList Faults(QWidget* root, bool unique)
{
    QStringList faults;
    QHash<QPair<QWidget*, QString>, QString> seen;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!Reachable(w, root) || !Interactive(w))
            continue;
        const QString name = NameOf(w);
        if (name.isEmpty()) {
            faults << QStringLiteral("no name: ") + Who(w);
            continue;
        }
        if (!unique)
            continue;
        const auto key = qMakePair(PageOf(w, root), name);
        if (seen.contains(key))
            faults << QStringLiteral("\"%1\" names both %2 and %3").arg(name, seen.value(key), Who(w));
        else
            seen.insert(key, Who(w));
    }
    for (const QString& f : faults)
        qWarning().noquote() << f;
    return faults;
}

struct Editor : OpenedEditor {
    explicit Editor(const TScratch& dir) : OpenedEditor(dir, QStringLiteral("access.fom"), kFile)
    {
        w.RzPageControl->setCurrentIndex(1);
    }
    GForm* A() { return w.FormatFile()->Find('A'); }
    GForm* B() { return w.FormatFile()->Find('B'); }
    // Walks the focused cell to card position (x, y) with the arrow keys.
    void WalkTo(int x, int y)
    {
        TCardView* v = View();
        GForm* c = v->Card();
        if (v->CurrentCol() <= 0)
            Key(v, Qt::Key_Right); // the first step lands on a cell
        while (v->CurrentRow() > c->RowOf(x))
            Key(v, Qt::Key_Up);
        while (v->CurrentRow() < c->RowOf(x))
            Key(v, Qt::Key_Down);
        while (v->CurrentCol() > c->ColumnOf(y))
            Key(v, Qt::Key_Left);
        while (v->CurrentCol() < c->ColumnOf(y))
            Key(v, Qt::Key_Right);
    }
};

} // namespace

class TestAccess : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { work.KeepIfFailed(); }
    void init() { QDir::setCurrent(work.path()); }

    void everyControlOfTheWindowHasAName()
    {
        Editor e(work);
        e.w.BtnTrial->trigger(); // the 试读 panel is built at its first use
        QVERIFY(e.w.TrialPanel);
        const QStringList faults = Faults(&e.w, false);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QCOMPARE(NameOf(e.w.ListBox), QStringLiteral("对象列表"));
        QCOMPARE(NameOf(e.w.ProblemPanel->List), QStringLiteral("问题"));
        // The record box is named by its caption ("格式A 的输出记录").
        QVERIFY(NameOf(e.w.TrialPanel->RecordBox).endsWith(QStringLiteral("输出记录")));
    }

    // The toolbar leaves the Tab chain, as in other Qt and KDE programs:
    // each of its commands has a key and a menu entry. Tab goes round the
    // panes in their order on screen and never stops on a read-only field.
    void tabGoesRoundThePanesNotTheToolbar()
    {
        Editor e(work);
        e.w.show();
        e.w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&e.w));
        int buttons = 0;
        for (QAction* a : e.w.RzToolbar->actions())
            if (auto* b = qobject_cast<QToolButton*>(e.w.RzToolbar->widgetForAction(a))) {
                ++buttons;
                QCOMPARE(b->focusPolicy(), Qt::NoFocus);
                QCOMPARE(NameOf(b), a->iconText()); // still named for a screen reader
            }
        QVERIFY(buttons >= 20);
        e.w.ListBox->setFocus();
        QList<QWidget*> stops{e.w.ListBox};
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            if (f == e.w.ListBox)
                break;
            stops << f;
        }
        QStringList seen;
        for (QWidget* w : stops)
            seen << Who(w);
        QVERIFY2(stops.size() < 12, qPrintable(seen.join(", ")));
        for (QWidget* w : stops) {
            QVERIFY2(!e.w.RzToolbar->isAncestorOf(w), qPrintable(Who(w)));
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                QVERIFY2(!edit->isReadOnly(), qPrintable(Who(w)));
        }
        // On screen: the object list, 问题 below it, then the card beside them.
        const qsizetype problems = stops.indexOf(e.w.ProblemPanel->List), card = stops.indexOf(e.View());
        QVERIFY2(problems == 1 && card > problems, qPrintable(seen.join(", ")));
    }

    // F6 and Shift+F6 go round the panes: 对象列表, the card, 问题 and,
    // while it shows, 试读; Tab stays within them.
    void f6MovesBetweenThePanes()
    {
        Editor e(work);
        e.w.show();
        e.w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&e.w));
        auto press = [](Qt::KeyboardModifiers mods) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, mods);
            return QApplication::focusWidget();
        };
        e.w.ListBox->setFocus();
        QCOMPARE(press(Qt::NoModifier), e.View());
        QCOMPARE(press(Qt::NoModifier), e.w.ProblemPanel->List);
        QCOMPARE(press(Qt::NoModifier), e.w.ListBox);
        QCOMPARE(press(Qt::ShiftModifier), e.w.ProblemPanel->List);
        QCOMPARE(press(Qt::ShiftModifier), e.View());
        // 试读 joins the round while it is on; hidden 问题 leaves it.
        e.w.BtnTrial->trigger();
        QVERIFY(e.w.TrialPanel && e.w.TrialPanel->isVisible());
        QCOMPARE(press(Qt::NoModifier), e.w.ProblemPanel->List);
        QCOMPARE(press(Qt::NoModifier), e.w.TrialPanel->Questions);
        QCOMPARE(press(Qt::NoModifier), e.w.ListBox);
        e.w.ViewProblems->trigger();
        QCOMPARE(press(Qt::ShiftModifier), e.w.TrialPanel->Questions);
        QCOMPARE(press(Qt::ShiftModifier), e.View());
        QCOMPARE(press(Qt::NoModifier), e.w.TrialPanel->Questions);
    }

    // A screen reader hears the object list's rows in words, not command
    // syntax, in the very words 试读 uses for its blocks.
    void objectListRowsAreSpokenInWords_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("size") << "\"L 052 23 46/\"" << "卡片尺寸：长度 52，宽度 23，搓纸标志位 46";
        QTest::newRow("dataset") << "\"D 01 ABCD/\"" << "数据集 01：ABCD";
        QTest::newRow("flag") << "\"T A 040 20/\"" << "格式标志 A：X 040，Y 20";
        QTest::newRow("detection line") << "\"M 030 02 06/\"" << "检测点线：X 030，Y 02 到 06";
        QTest::newRow("first block") << "\"F 010 10 D S 01 03 R/\"" << "数据块 1：X 010，Y 10，S 型，数据集 01";
        QTest::newRow("third block") << "\"F 020 01 U S 01 01 R/\"" << "数据块 3：X 020，Y 01，S 型，数据集 01";
        QTest::newRow("grey levels") << "\"G 01 01 01 01/\"" << "灰度：检测点线 1，信息点 1，单选 1，多选 1";
        QTest::newRow("no words for it") << "\"B/\"" << "\"B/\"";
    }

    void objectListRowsAreSpokenInWords()
    {
        QFETCH(QString, line);
        QFETCH(QString, spoken);
        Editor e(work);
        e.w.show();
        const int row = e.w.ListItems().indexOf(line);
        QVERIFY2(row >= 0, qPrintable(line));
        // What the list's accessible cell says, as AT-SPI passes it on.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(e.w.ListBox);
        QVERIFY(list && list->tableInterface());
        QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 0);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), spoken);
        QCOMPARE(e.w.ListItems().at(row), line); // shown as the file has it
        // 试读 names its blocks alike.
        if (line.startsWith("\"F")) {
            e.w.BtnTrial->trigger();
            QStringList labels;
            const QAbstractItemModel* m = e.w.TrialPanel->Questions->model();
            for (int r = 0; r < m->rowCount(); ++r)
                labels << m->index(r, 0).data().toString();
            QVERIFY2(labels.contains(spoken), qPrintable(labels.join(" | ")));
        }
    }

    // Each dialog as its command opens it: no field without a name, no name
    // on two fields, and the fields named by their own labels.
    void everyDialogFieldHasItsOwnName()
    {
        Editor e(work);
        QStringList faults;
        QHash<QString, QString> names; // object name -> accessible name, over all dialogs
        QStringList opened;
        auto look = [&](QDialog* d) {
            d->show();
            opened << d->objectName();
            for (const QString& f : Faults(d, true))
                faults << d->objectName() + QStringLiteral(": ") + f;
            for (QWidget* w : d->findChildren<QWidget*>())
                if (!w->objectName().isEmpty())
                    names.insert(w->objectName(), NameOf(w));
            d->hide();
            return int(QDialog::Rejected);
        };
        for (int i = 0; i < 7; ++i)
            e.prompts.Dialogs.push_back(look);
        e.w.BtnMark->trigger();
        e.w.BtnGray->trigger();
        e.w.BtnCode->trigger();
        e.w.Help->trigger();
        // A block at the focused cell of card A, from the keyboard.
        e.WalkTo(40, 5);
        Key(e.View(), Qt::Key_B);
        e.w.RzPageControl->setCurrentIndex(2); // card B has no blocks yet: 数集 is on
        e.w.BtnDataset->trigger();
        e.w.BtnClose->trigger();
        e.w.BtnNew->trigger();
        QCOMPARE(opened, (QStringList{"FmSetupCommandT", "FmSetupCommandG", "FmSetupCommandPlus", "FmAbout",
                             "FmSetupCommandF", "FmSetupCommandD", "FmAddNewForm"}));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        // Fields are named by their own labels, not by the box around them.
        const std::vector<std::pair<const char*, const char*>> own = {
            {"EditTx", "同步块数"},
            {"EditTy", "路数"},
            {"GrayCheck", "检测点线识别灰度"},
            {"GrayPoint", "信息点识别灰度"},
            {"GraySingle", "单选识别灰度"},
            {"GrayMulti", "多选识别灰度"},
        };
        for (const auto& [object, name] : own)
            QVERIFY2(names.value(QLatin1String(object)).startsWith(QString::fromUtf8(name)),
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(object), names.value(QLatin1String(object)))));
    }

    void cardViewNamesItsFormatAndDescribesTheFocusedCell()
    {
        Editor e(work);
        TCardView* v = e.View();
        QCOMPARE(NameOf(v), QStringLiteral("格式A"));
        struct Case {
            int x, y;
            const char* says;
        };
        const Case cases[] = {
            {40, 20, "格式A，X 40，Y 20，格式标志"},
            {30, 4, "格式A，X 30，Y 4，检测点线"},
            {10, 10, "格式A，X 10，Y 10，数据块 A"},
            {45, 5, "格式A，X 45，Y 5，空白"},
        };
        for (const Case& c : cases) {
            e.WalkTo(c.x, c.y);
            QCOMPARE(v->accessibleDescription(), QString::fromUtf8(c.says));
        }
        // The status bar follows the keyboard as it follows the mouse.
        QCOMPARE(e.w.Col->text(), QStringLiteral("信息卡X: 045"));
        // What is selected there says so.
        e.WalkTo(30, 4);
        Key(v, Qt::Key_Space);
        QVERIFY(e.A()->DetectLines[0]->IsSelected());
        QCOMPARE(v->accessibleDescription(), QStringLiteral("格式A，X 30，Y 4，检测点线，已选择"));
        // Another page: the name follows.
        e.w.RzPageControl->setCurrentIndex(2);
        QCOMPARE(NameOf(v), QStringLiteral("格式B"));
    }

    // A screen reader walks the card as a table: a row per X, a column per
    // lane with the double-sheet and sync columns last, each cell named in
    // the words the focused cell is described with, selected as it shows.
    void theCardIsATableOfCells()
    {
        Editor e(work);
        e.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e.w));
        TCardView* v = e.View();
        GForm* a = e.A();
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(v);
        QVERIFY(card);
        QCOMPARE(card->role(), QAccessible::Table);
        QCOMPARE(card->text(QAccessible::Name), QStringLiteral("格式A"));
        QAccessibleTableInterface* table = card->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 52);
        QCOMPARE(table->columnCount(), 25);
        QCOMPARE(card->childCount(), 52 * 25);
        QCOMPARE(table->rowDescription(0), QStringLiteral("X 52"));
        QCOMPARE(table->columnDescription(0), QStringLiteral("Y 23"));
        QCOMPARE(table->columnDescription(23), QStringLiteral("双张列"));
        QCOMPARE(table->columnDescription(24), QStringLiteral("同步列"));
        auto cell = [&](int x, int y) { return table->cellAt(a->RowOf(x) - 1, a->ColumnOf(y) - 1); };
        const struct {
            int X, Y;
            const char* Name;
        } cells[] = {
            {40, 20, "X 40，Y 20，格式标志"},
            {30, 4, "X 30，Y 4，检测点线"},
            {10, 10, "X 10，Y 10，数据块 A"},
            {10, 8, "X 10，Y 8，数据块 C"},
            {1, 1, "X 1，Y 1，空白"},
        };
        for (const auto& c : cells) {
            QAccessibleInterface* i = cell(c.X, c.Y);
            QVERIFY(i);
            QCOMPARE(i->role(), QAccessible::Cell);
            QCOMPARE(i->text(QAccessible::Name), QString::fromUtf8(c.Name));
            QVERIFY(!i->state().selected);
            QCOMPARE(i->tableCellInterface()->rowIndex(), a->RowOf(c.X) - 1);
            QCOMPARE(card->indexOfChild(i), card->indexOfChild(card->child(card->indexOfChild(i))));
        }
        // A selected line's cells say so, and are the table's selected cells.
        e.w.Doc->SelectObjects(a, {a->DetectLines[0].get()});
        QAccessibleInterface* line = cell(30, 4);
        QVERIFY(line->state().selected);
        QCOMPARE(line->text(QAccessible::Name), QStringLiteral("X 30，Y 4，检测点线，已选择"));
        QCOMPARE(table->selectedCellCount(), 5); // Y 2 to 6
        QVERIFY(table->selectedCells().contains(line));
        // The focused cell is the table's focus.
        e.w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&e.w));
        v->setFocus();
        e.WalkTo(10, 10);
        QCOMPARE(card->focusChild(), cell(10, 10));
        QVERIFY(cell(10, 10)->state().focused);
        // Another format, another table.
        e.w.RzPageControl->setCurrentIndex(2);
        QCOMPARE(card->text(QAccessible::Name), QStringLiteral("格式B"));
        QCOMPARE(table->cellAt(a->RowOf(40) - 1, a->ColumnOf(20) - 1)->text(QAccessible::Name),
            QStringLiteral("X 40，Y 20，格式标志"));
        QCOMPARE(table->cellAt(a->RowOf(30) - 1, a->ColumnOf(4) - 1)->text(QAccessible::Name),
            QStringLiteral("X 30，Y 4，空白"));
    }

    // The same table as a screen reader gets it over AT-SPI, where the window
    // system has the bridge (an X display with the accessibility bus).
    void theCardIsATableOverAtSpi()
    {
#ifndef VELQUOR_ATSPI
        QSKIP("built without Qt D-Bus: no AT-SPI to ask");
#else
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("this platform has no assistive technology to tell");
        Editor e(work);
        e.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e.w));
        QAccessible::setActive(true);
        if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 3000))
            QSKIP("no accessibility bus to reach");
        const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        if (address.arguments().isEmpty())
            QSKIP("no accessibility bus to reach");
        QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().first().toString(), QStringLiteral("a11y-test"));
        QVERIFY(bus.isConnected());
        // This program among those the registry knows, then the card in it.
        AtRef app;
        for (const AtRef& a : AtChildren(bus, {QStringLiteral("org.a11y.atspi.Registry"),
                 QStringLiteral("/org/a11y/atspi/accessible/root")}))
            if (AtName(bus, a) == QCoreApplication::applicationName())
                app = a;
        QVERIFY(!app.Bus.isEmpty());
        AtRef table;
        QList<AtRef> todo{app};
        for (int seen = 0; !todo.isEmpty() && table.Bus.isEmpty() && seen < 600; ++seen) {
            const AtRef at = todo.takeFirst();
            const QVariant rows = AtProperty(bus, at, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("NRows"));
            if (rows.isValid() && AtName(bus, at) == QStringLiteral("格式A")) {
                table = at;
                break;
            }
            // The lists' rows and the card's cells are leaves: no need to walk them.
            if (!rows.isValid())
                todo << AtChildren(bus, at);
        }
        QVERIFY(!table.Bus.isEmpty());
        QCOMPARE(AtProperty(bus, table, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("NRows")).toInt(), 52);
        QCOMPARE(AtProperty(bus, table, QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("NColumns")).toInt(), 25);
        GForm* a = e.A();
        const QDBusMessage at = AtCall(bus, table, QStringLiteral("org.a11y.atspi.Table"),
            QStringLiteral("GetAccessibleAt"), {a->RowOf(40) - 1, a->ColumnOf(20) - 1});
        QVERIFY(!at.arguments().isEmpty());
        const AtRef flag = ReadRef(at.arguments().first().value<QDBusArgument>());
        QCOMPARE(AtName(bus, flag), QStringLiteral("X 40，Y 20，格式标志"));
        QAccessible::setActive(false);
#endif
    }

    // A screen reader hears the move: the description change is an event.
    void movingTheFocusedCellTellsAssistiveTechnology()
    {
        Editor e(work);
        static QList<QAccessible::Event> events;
        static QObject* watched = nullptr;
        events.clear();
        watched = e.View();
        QAccessible::setActive(true);
        // On a desktop the bridge to the screen readers comes up over D-Bus.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QTest::qWaitFor([] { return QAccessible::isActive(); }, 3000);
        if (!QAccessible::isActive())
            QSKIP("this platform has no assistive technology to tell");
        const auto before = QAccessible::installUpdateHandler([](QAccessibleEvent* ev) {
            if (ev->object() == watched)
                events << ev->type();
        });
        e.WalkTo(40, 20);
        Key(e.View(), Qt::Key_Up);
        QAccessible::installUpdateHandler(before);
        QAccessible::setActive(false);
        QVERIFY(events.contains(QAccessible::DescriptionChanged));
    }

    void menuKeysOpenThePopupAtTheFocusedCell()
    {
        for (const auto& [key, mods] : std::vector<std::pair<int, Qt::KeyboardModifiers>>{
                 {Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
            Editor e(work);
            e.w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&e.w));
            e.WalkTo(48, 20);
            TCardView* v = e.View();
            Press(v, key, mods);
            QTRY_VERIFY(e.w.PopMenu->isVisible());
            const QPoint cell = v->viewport()->mapToGlobal(v->CellRect(v->CurrentCol(), v->CurrentRow()).center());
            QVERIFY2((e.w.PopMenu->pos() - cell).manhattanLength() <= 2,
                qPrintable(QStringLiteral("%1,%2 vs %3,%4").arg(e.w.PopMenu->x()).arg(e.w.PopMenu->y()).arg(cell.x()).arg(cell.y())));
            e.w.PopMenu->hide();
            // F10 alone is no menu key.
            Press(v, Qt::Key_F10);
            QVERIFY(!e.w.PopMenu->isVisible());
        }
    }

    void deleteInTheObjectListDeletesAsOnTheCard()
    {
        Editor e(work);
        const std::string before = e.Written();
        const QStringList items = e.w.ListItems();
        const int row = static_cast<int>(items.indexOf(QStringLiteral("\"M 030 02 06/\"")));
        QVERIFY(row > 0);
        e.w.ListBox->setFocus();
        e.w.ListBox->setCurrentIndex(e.w.ListModel->index(row, 0));
        QVERIFY(e.A()->DetectLines[0]->IsSelected());
        Key(e.w.ListBox, Qt::Key_Delete);
        QVERIFY(e.A()->DetectLines.empty());
        QVERIFY(!e.w.ListItems().contains(QStringLiteral("\"M 030 02 06/\"")));
        e.w.BtnUndo->trigger();
        QCOMPARE(e.Written(), before);
        // A locked flag stays, and says why, as on the card.
        const int flag = static_cast<int>(e.w.ListItems().indexOf(QStringLiteral("\"T A 040 20/\"")));
        e.w.ListBox->setCurrentIndex(e.w.ListModel->index(flag, 0));
        Key(e.w.ListBox, Qt::Key_Delete);
        QCOMPARE(e.Written(), before);
        QCOMPARE(e.w.Hint->text(), TMainWindow::FlagStaysText());
    }

    void keysDrawADetectionLine()
    {
        Editor e(work);
        TCardView* v = e.View();
        e.WalkTo(45, 3);
        Key(v, Qt::Key_L);
        QCOMPARE(e.w.MouseMode(), int(TTool::DrawLine));
        Key(v, Qt::Key_Left); // Y 4
        Key(v, Qt::Key_Left); // Y 5
        Key(v, Qt::Key_Up);   // X 46: the line stays on the row it started on
        Key(v, Qt::Key_Return);
        QCOMPARE(e.w.MouseMode(), int(TTool::Select));
        QVERIFY(e.w.ListItems().contains(QStringLiteral("\"M 045 03 05/\"")));
        // Backwards and ended with L, through the toolbar's 点线.
        e.w.BtnLine->trigger();
        e.WalkTo(48, 9);
        Key(v, Qt::Key_Space);
        Key(v, Qt::Key_Right);
        Key(v, Qt::Key_Right);
        Key(v, Qt::Key_L);
        QVERIFY(e.w.ListItems().contains(QStringLiteral("\"M 048 07 09/\"")));
        // Esc between the two ends: nothing is drawn.
        const std::string before = e.Written();
        Key(v, Qt::Key_L);
        Key(v, Qt::Key_Left);
        Key(v, Qt::Key_Escape);
        QCOMPARE(e.w.MouseMode(), int(TTool::Select));
        Key(v, Qt::Key_Return); // a plain click now
        QCOMPARE(e.Written(), before);
    }

    void keysPlaceABlockAtTheFocusedCell()
    {
        Editor e(work);
        int atX = 0, atY = 0;
        e.prompts.Dialogs.push_back([&](QDialog* d) {
            auto* x = d->findChild<QSpinBox*>(QStringLiteral("EditFx"));
            auto* y = d->findChild<QSpinBox*>(QStringLiteral("EditFy"));
            atX = x ? x->value() : -1;
            atY = y ? y->value() : -1;
            return int(QDialog::Rejected);
        });
        e.WalkTo(44, 7);
        Key(e.View(), Qt::Key_B);
        QCOMPARE(atX, 44);
        QCOMPARE(atY, 7);
        QCOMPARE(e.w.MouseMode(), int(TTool::Select));
        // Off the card (the sync column) the user is told, as with a click.
        e.prompts.Messages.clear();
        e.WalkTo(44, -1);
        Key(e.View(), Qt::Key_B);
        QCOMPARE(e.prompts.Messages.size(), 1);
        QCOMPARE(e.prompts.Messages[0].Text, QStringLiteral("请注意不要画出答题卡的边界"));
    }

    void ctrlArrowsMoveTheSelectionOneStepPerRun()
    {
        Editor e(work);
        TCardView* v = e.View();
        GForm* a = e.A();
        const std::string before = e.Written();
        e.WalkTo(10, 10);
        Key(v, Qt::Key_Space); // selects the block at X 10, Y 10
        QVERIFY(a->Blocks[0]->IsSelected());
        Key(v, Qt::Key_Up, Qt::ControlModifier);
        Key(v, Qt::Key_Up, Qt::ControlModifier);
        Key(v, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(a->Blocks[0]->X, 12);
        QCOMPARE(a->Blocks[0]->Y, 11);
        // The focused cell went along with the block.
        QCOMPARE(v->CurrentRow(), a->RowOf(12));
        QCOMPARE(v->CurrentCol(), a->ColumnOf(11));
        Release(v, Qt::Key_Control);
        const std::string afterFirst = e.Written();
        Key(v, Qt::Key_Down, Qt::ControlModifier);
        Release(v, Qt::Key_Control);
        QCOMPARE(a->Blocks[0]->X, 11);
        // Two runs, two steps.
        e.w.BtnUndo->trigger();
        QCOMPARE(e.Written(), afterFirst);
        e.w.BtnUndo->trigger();
        QCOMPARE(e.Written(), before);
        // Plain arrows walk the focused cell and leave the card alone.
        Key(v, Qt::Key_Up);
        QCOMPARE(e.Written(), before);
    }

    void spaceFillsABubbleInATrialRead()
    {
        Editor e(work);
        TCardView* v = e.View();
        e.w.BtnTrial->trigger();
        e.WalkTo(10, 10);
        Key(v, Qt::Key_Space);
        QVERIFY(v->Marks() && v->Marks()->count({v->CurrentCol(), v->CurrentRow()}));
        QVERIFY(v->accessibleDescription().endsWith(QStringLiteral("，已填涂")));
    }

private:
    TScratch work;
};

QTEST_MAIN(TestAccess)
#include "test_access.moc"
