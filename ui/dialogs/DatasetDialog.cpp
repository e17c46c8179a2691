// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/DatasetDialog.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QGroupBox>
#include <QMenu>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>

#include "ui/document/Codec.h"
#include "ui/document/FormatIO.h"
#include "ui/frame/Prompts.h"
#include "ui/dialogs/CodeTables.h"
#include "model/Commandd.h"
#include "model/Formfile.h"

// A relative name, so the file is looked up in the process's current directory.
const char* const TDatasetDialog::StockFileName = "StockData.list";

namespace {
// Letters and digits only; besides these, RefuseChar lets spaces and backspace through.
const QString kAllowed = QStringLiteral(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");

// autoDefault is off so that focus on one of these buttons does not take Return away from OK.
QPushButton* Button(const QString& text, const char* name, QWidget* parent, int x, int y)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, y, 75, 26);
    b->setAutoDefault(false);
    return b;
}

QStringList Items(const QListWidget* list)
{
    QStringList s;
    for (int i = 0; i < list->count(); ++i)
        s << list->item(i)->text();
    return s;
}

// The C0 control codes and DEL; a stock entry containing one marks the file as binary.
bool IsControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// A selected entry from the card keeps its whole line and its number;
// entries added here have neither and are written from their text.
constexpr int kLineRole = Qt::UserRole;
// kLineRole holds the raw line as a QByteArray and kNumberRole its dataset number. An item added
// in this dialog has no data in either role, and ResultLines and MayRemove tell the two kinds
// apart with QVariant::isValid.
constexpr int kNumberRole = Qt::UserRole + 1;

// The length is passed, so every byte is copied, zero bytes included.
QByteArray Bytes(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

TDatasetDialog::TDatasetDialog(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FmSetupCommandD"));
    pub::SetUpDialog(this, QStringLiteral("数据集"), 535, 432, pub::SongTi(), 12, true);

    auto* selected = new QGroupBox(QStringLiteral("已选数据"), this);
    selected->setGeometry(8, 8, 250, 330);
    UserList = new QListWidget(selected);
    UserList->setObjectName(QStringLiteral("UserList"));
    UserList->setGeometry(8, 20, 234, 262);
    UserList->setAccessibleName(selected->title());
    BtnUp = Button(QStringLiteral("上移(&U)"), "BtnUp", selected, 8, 292);
    BtnDown = Button(QStringLiteral("下移(&D)"), "BtnDown", selected, 66, 292);
    BtnDelete = Button(QStringLiteral("删除(&R)"), "BtnDelete", selected, 124, 292);
    BtnClear = Button(QStringLiteral("清除(&C)"), "BtnClear", selected, 182, 292);
    // At 56 pixels wide and 58-pixel steps, the four buttons fit under the 234-pixel list.
    for (QPushButton* b : {BtnUp, BtnDown, BtnDelete, BtnClear})
        b->resize(56, 26);

    auto* stock = new QGroupBox(QStringLiteral("常用数据"), this);
    stock->setGeometry(270, 8, 257, 330);
    StockList = new QListWidget(stock);
    StockList->setObjectName(QStringLiteral("StockList"));
    StockList->setGeometry(8, 20, 241, 300);
    StockList->setAccessibleName(stock->title());

    auto* label = new QLabel(QStringLiteral("自定义数据："), this);
    label->move(10, 352);
    EditCustomer = new QLineEdit(this);
    EditCustomer->setObjectName(QStringLiteral("EditCustomer"));
    EditCustomer->setGeometry(90, 348, 250, 22);
    label->setBuddy(EditCustomer);
    EditCustomer->installEventFilter(this);
    // Every way text gets into the box goes through the key filter: typing,
    // Ctrl+V, the context menu's Paste and the middle button; dropping and
    // input methods are off, the box only takes letters, digits and spaces.
    EditCustomer->setMaxLength(MaxDatasetBytes);
    EditCustomer->setAcceptDrops(false);
    EditCustomer->setAttribute(Qt::WA_InputMethodEnabled, false);
    EditCustomer->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(EditCustomer, &QWidget::customContextMenuRequested, this, &TDatasetDialog::ShowCustomMenu);
    BtnAddCustomerData = Button(QStringLiteral("添加(&A)"), "BtnAddCustomerData", this, 350, 346);
    // EditCustomerChange enables it once the box holds text.
    BtnAddCustomerData->setEnabled(false);

    WarningText = new QLabel(QStringLiteral("请不要输入重复字符..."), this);
    WarningText->setObjectName(QStringLiteral("WarningText"));
    QFont wf = font();
    wf.setPixelSize(20);
    WarningText->setFont(wf);
    WarningText->setGeometry(10, 380, 300, 26);
    WarningText->setStyleSheet(QStringLiteral("color: red;"));
    WarningText->hide();
    // Timer1 fires once, 5 seconds after the first warning, and hides the text; until then blink_
    // switches its colour between red and white every 300 ms.
    Timer1 = new QTimer(this);
    Timer1->setInterval(5000);
    Timer1->setSingleShot(true);
    blink_ = new QTimer(this);
    blink_->setInterval(300);
    connect(blink_, &QTimer::timeout, this, [this] {
        blinkRed_ = !blinkRed_;
        WarningText->setStyleSheet(blinkRed_ ? QStringLiteral("color: red;") : QStringLiteral("color: white;"));
    });

    pub::AddOkCancel(this, BtnOk, BtnCancel, 318, 392);
    connect(BtnOk, &QPushButton::clicked, this, &TDatasetDialog::BtnOkClick);
    connect(StockList, &QListWidget::itemClicked, this, &TDatasetDialog::StockListClick);
    UserList->viewport()->installEventFilter(this);
    StockList->installEventFilter(this);
    connect(UserList, &QListWidget::itemDoubleClicked, this, &TDatasetDialog::BtnDeleteClick);
    connect(BtnDelete, &QPushButton::clicked, this, &TDatasetDialog::BtnDeleteClick);
    connect(BtnUp, &QPushButton::clicked, this, &TDatasetDialog::BtnUpClick);
    connect(BtnDown, &QPushButton::clicked, this, &TDatasetDialog::BtnDownClick);
    connect(BtnClear, &QPushButton::clicked, this, &TDatasetDialog::BtnClearClick);
    connect(EditCustomer, &QLineEdit::textChanged, this, &TDatasetDialog::EditCustomerChange);
    connect(BtnAddCustomerData, &QPushButton::clicked, this, &TDatasetDialog::BtnAddCustomerDataClick);
    connect(Timer1, &QTimer::timeout, this, &TDatasetDialog::Timer1Timer);

    // The built-in entries stay unless LoadStock reads the file within its limits, in which case
    // the file's entries replace them.
    StockList->addItems(DefaultStock());
    LoadStock();
    StockList->setFocus();
}

TDatasetDialog::~TDatasetDialog()
{
    // Whichever way the dialog ends, OK or Cancel, the stock list is saved here under the rules of
    // SaveStock.
    SaveStock();
}

QStringList TDatasetDialog::DefaultStock()
{
    return {"A", "AB", "ABC", "ABCD", "ABCDE", "ABCDEF", "A B C D", "0", "1", "12", "123", "1234",
        "12345", "123456", "1234567", "12345678", "123456789", "0123456789", "0123456789X", "1248",
        "8421"};
}

QStringList TDatasetDialog::ParseStock(const QByteArray& bytes)
{
    QString text;
    // A UTF-8 or UTF-16 byte-order mark picks that encoding and is dropped; text without one goes
    // through the ANSI codec.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        text = d(bytes.mid(2));
    } else {
        text = codec::FromAnsi(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    QStringList entries;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // CR, LF and CR LF each end an entry: "A\r\nB\n\nC" gives "A", "B", "" and "C". A final line
    // break adds no empty entry, since start then equals n.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            entries << text.mid(start, i - start);
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        entries << text.mid(start);
    return entries;
}

void TDatasetDialog::LoadStock()
{
    // The file is written back only when it was read cleanly: readable, plain
    // GBK text that decodes without loss, without a byte-order mark, and every
    // entry a dataset. Anything else is the user's file in a form this dialog
    // would change on writing, so the dialog works on its list and leaves it alone.
    QFile f(QString::fromLatin1(StockFileName));
    stockExisted_ = f.exists();
    if (!stockExisted_)
        return;
    stockWritable_ = false;
    // The size is checked before reading, and one byte more than the limit is read so that a file
    // that grew in the meantime is still caught.
    if (f.size() > MaxStockFileBytes || !f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.read(MaxStockFileBytes + 1);
    if (f.error() != QFileDevice::NoError || bytes.size() > MaxStockFileBytes)
        return;
    const QStringList entries = ParseStock(bytes);
    // Too many entries leaves the built-in list in place and the file unwritable.
    if (entries.size() > MaxStockEntries)
        return;
    // From here on, the file's entries are shown even when the file will not be written back;
    // loadedStock_ is what SaveStock compares against.
    StockList->clear();
    StockList->addItems(entries);
    loadedStock_ = entries;
    const bool bom = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE")
        || bytes.startsWith("\xFE\xFF");
    // FromAnsiExact must decode the whole file without loss; a file it cannot decode is shown but
    // left as it is.
    if (bom || !codec::FromAnsiExact(bytes.toStdString(), nullptr))
        return;
    for (const QString& e : entries)
        for (QChar c : e)
            if (IsControl(c))
                return; // a binary file, not a list of datasets
    stockWritable_ = true;
}

void TDatasetDialog::SaveStock()
{
    // A clean file whose entries did not change is not touched at all; a
    // missing one is made.
    const QStringList entries = Stock();
    if (!stockWritable_ || (stockExisted_ && entries == loadedStock_))
        return;
    std::string bytes;
    for (const QString& e : entries) {
        std::string b;
        // One entry the codec cannot write exactly stops the whole save, so no part of the list is
        // written.
        if (!codec::ToAnsiExact(e, &b))
            return;
        // Each entry ends in CR LF, which ParseStock splits back into the same entries.
        bytes += b + "\r\n";
    }
    // Whole or not at all; on failure (a read-only folder, a full disk) the old
    // list stays as it was and this use of the dialog keeps its own, silently.
    WriteFileSafely(QString::fromLatin1(StockFileName),
        QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Case-insensitive: with "ABC" in the list, "abc" counts as held.
bool TDatasetDialog::Holds(const QStringList& list, const QString& text)
{
    for (const QString& s : list)
        if (s.compare(text, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TDatasetDialog::DatasetBytes(const QString& text, std::string* bytes)
{
    // A control character, '/' or '"' anywhere refuses the text, as does text the codec cannot
    // encode exactly or that takes more than MaxDatasetBytes bytes. bytes is written only on
    // success, and a null pointer just checks.
    for (QChar c : text)
        if (IsControl(c) || c == QLatin1Char('/') || c == QLatin1Char('"'))
            return false;
    std::string b;
    if (!codec::ToAnsiExact(text, &b) || b.size() > static_cast<std::size_t>(MaxDatasetBytes))
        return false;
    if (bytes)
        *bytes = std::move(b);
    return true;
}

QStringList TDatasetDialog::Selected() const { return Items(UserList); }
QStringList TDatasetDialog::Stock() const { return Items(StockList); }

std::vector<std::string> TDatasetDialog::ResultLines(bool* complete) const
{
    // Kept datasets keep their numbers: blocks of any format name them.
    std::vector<int> taken;
    // The numbers of entries read from the card are collected first, so new entries never take one
    // of them, wherever they stand in the list.
    for (int i = 0; i < UserList->count(); ++i)
        if (const QVariant n = UserList->item(i)->data(kNumberRole); n.isValid())
            taken.push_back(n.toInt());
    if (complete)
        *complete = true;
    std::vector<std::string> lines;
    for (int i = 0; i < UserList->count(); ++i) {
        const QListWidgetItem* item = UserList->item(i);
        if (const QVariant kept = item->data(kLineRole); kept.isValid()) {
            // A kept entry is written as the exact line it came from.
            lines.push_back(kept.toByteArray().toStdString());
            continue;
        }
        std::string bytes;
        if (!DatasetBytes(item->text(), &bytes))
            continue; // entries are checked when added; this cannot be written
        // Without a file, the lowest free number from 1 to MaxDatasetNumber is taken: with kept
        // numbers 1 and 3, the first new entry gets 2 and the next gets 4.
        int number = 0;
        if (file_) {
            number = file_->FreeDatasetNumber(taken);
        } else {
            for (int n = 1; n <= GFormFile::MaxDatasetNumber && !number; ++n)
                if (std::find(taken.begin(), taken.end(), n) == taken.end())
                    number = n;
        }
        // When no number is left, the entry is dropped from the result and complete turns false.
        if (number == 0) {
            if (complete)
                *complete = false;
            continue;
        }
        // The new number joins taken so the next new entry gets a different one.
        taken.push_back(number);
        lines.push_back(GCommandD::Line(number, bytes));
    }
    return lines;
}

void TDatasetDialog::BtnOkClick()
{
    bool complete = true;
    // Called only for its flag; Execute builds the lines again once the dialog is accepted.
    ResultLines(&complete);
    if (!complete) {
        Prompts().Message(this, QMessageBox::Warning,
            QStringLiteral("数据集编号已用完（01~99），请删除不用的数据集后再添加。"), QMessageBox::Ok);
        return;
    }
    accept();
}

bool TDatasetDialog::MayRemove(int row)
{
    const QListWidgetItem* item = UserList->item(row);
    // Without a card and a file nothing is checked and any row may go; an entry without a number
    // was added in this dialog and may always go.
    if (!item || !card_ || !file_)
        return true;
    const QVariant number = item->data(kNumberRole);
    const QVariant line = item->data(kLineRole);
    if (!number.isValid())
        return true;
    // Only the card's own dataset is found there; a copy of the common
    // format's list takes nothing from anybody.
    const GCommandD* own = card_->FindOwnDataset(number.toInt());
    // The entry counts as the card's own only when the card has a dataset of that number whose
    // text equals the item's stored line byte for byte.
    if (!own || Bytes(own->Text) != line.toByteArray())
        return true;
    const std::vector<GBlockOf> users = file_->DatasetUsers(card_, number.toInt());
    if (users.empty())
        return true;
    // Only the first user is named. The common format, or a card without a letter, is called 公用格式,
    // and any other card 格式 followed by its letter.
    const GBlockOf& use = users.front();
    const char letter = use.Card->Letter();
    const QString format = use.Card == file_->CommonForm.get() || !letter
        ? QStringLiteral("公用格式")
        : QStringLiteral("格式") + codec::FromAnsi(std::string(1, letter));
    Prompts().Message(this, QMessageBox::Warning,
        QStringLiteral("数据集“%1”正被%2的数据块 %3 使用，不能删除。")
            .arg(item->text(), format, codec::FromAnsi(use.Block->Text)),
        QMessageBox::Ok);
    return false;
}

void TDatasetDialog::ChooseUserRow(int row)
{
    UserList->setCurrentRow(row);
}

void TDatasetDialog::StockListClick()
{
    QListWidgetItem* item = StockList->currentItem();
    if (!item)
        return;
    const QString text = item->text();
    // A stock entry from the file may be no dataset at all (too long, or with
    // characters GBK cannot write): it is not taken.
    if (!DatasetBytes(text, nullptr))
        return;
    // Clicking an entry already chosen (by case-insensitive match) adds nothing, but its row is
    // still selected below.
    if (!Holds(Selected(), text)) {
        UserList->addItem(text);
        BtnDown->setEnabled(true);
    }
    const QStringList sel = Selected();
    for (int i = 0; i < sel.size(); ++i)
        if (sel[i].compare(text, Qt::CaseInsensitive) == 0) {
            ChooseUserRow(i);
            break;
        }
}

void TDatasetDialog::UserListMouseDown()
{
    // Runs after the list has moved its current row (see eventFilter): Up needs a row above, Down
    // a row below, and Delete any row at all.
    const int row = UserList->currentRow();
    BtnUp->setEnabled(row > 0);
    BtnDown->setEnabled(row >= 0 && row < UserList->count() - 1);
    BtnDelete->setEnabled(UserList->count() > 0);
}

void TDatasetDialog::BtnDeleteClick()
{
    const int row = UserList->currentRow();
    // A double-click on an entry also leads here. takeItem gives up the list's ownership, so the
    // item is deleted here.
    if (row >= 0 && MayRemove(row))
        delete UserList->takeItem(row);
    BtnDelete->setEnabled(UserList->count() > 0);
}

void TDatasetDialog::BtnUpClick()
{
    const int row = UserList->currentRow();
    if (row <= 0)
        return;
    // Taking then inserting moves the item one row up, for example from row 2 to row 1, and the
    // moved row stays current.
    QListWidgetItem* item = UserList->takeItem(row);
    UserList->insertItem(row - 1, item);
    ChooseUserRow(row - 1);
    BtnDown->setEnabled(true);
    BtnUp->setEnabled(row - 1 > 0);
}

void TDatasetDialog::BtnDownClick()
{
    const int row = UserList->currentRow();
    if (row < 0 || row >= UserList->count() - 1)
        return;
    QListWidgetItem* item = UserList->takeItem(row);
    UserList->insertItem(row + 1, item);
    ChooseUserRow(row + 1);
    BtnUp->setEnabled(true);
    BtnDown->setEnabled(row + 1 < UserList->count() - 1);
}

void TDatasetDialog::BtnClearClick()
{
    // All or nothing: every row is checked first, and the first one in use shows its message and
    // keeps the whole list.
    for (int row = 0; row < UserList->count(); ++row)
        if (!MayRemove(row))
            return;
    UserList->clear();
}

void TDatasetDialog::EditCustomerChange()
{
    BtnAddCustomerData->setEnabled(!EditCustomer->text().isEmpty());
}

void TDatasetDialog::BtnAddCustomerDataClick()
{
    const QString text = EditCustomer->text();
    // A duplicate (case-insensitive) or text that is not a dataset is ignored without a message.
    if (text.isEmpty() || Holds(Selected(), text) || !DatasetBytes(text, nullptr))
        return;
    UserList->addItem(text);
    ChooseUserRow(UserList->count() - 1);
    // A new custom entry is also added to the stock list, so SaveStock later writes it to the
    // file.
    if (!Holds(Stock(), text))
        StockList->addItem(text);
}

void TDatasetDialog::Timer1Timer()
{
    Timer1->stop();
    blink_->stop();
    WarningText->hide();
}

bool TDatasetDialog::RefuseChar(QChar c, const QString& text, bool overSelection)
{
    // True means refuse. A character outside kAllowed is refused without a warning unless it is
    // backspace or a space, so spaces may repeat, as in "A B C D".
    if (!kAllowed.contains(c))
        return !(c == QLatin1Char('\b') || c == QLatin1Char(' '));
    // contains is case-sensitive: with "ABC" in the box, 'B' is refused with a warning while 'b'
    // is taken.
    if (overSelection || !text.contains(c))
        return false;
    Warn();
    return true;
}

void TDatasetDialog::Warn()
{
    WarningText->show();
    // Starting the timers only when they are idle keeps the 5 seconds counted from the first
    // warning; further refusals do not extend them.
    if (!Timer1->isActive()) {
        Timer1->start();
        blink_->start();
    }
}

bool TDatasetDialog::RefuseKey(const QString& text)
{
    // Only the first character is judged; eventFilter calls this only with one-character text.
    return RefuseChar(text.at(0), EditCustomer->text(), EditCustomer->hasSelectedText());
}

void TDatasetDialog::InsertFiltered(const QString& text)
{
    // Each character meets the key filter as if it were typed: the first one
    // taken replaces the selection, so only it may repeat a character there.
    const QString current = EditCustomer->text();
    QString kept = current;
    bool overSelection = EditCustomer->hasSelectedText();
    if (overSelection)
        kept.remove(EditCustomer->selectionStart(), EditCustomer->selectedText().size());
    // room is what the length limit leaves once the selection is removed.
    const int room = EditCustomer->maxLength() - static_cast<int>(kept.size());
    QString taken;
    for (QChar c : text) {
        if (taken.size() >= room)
            break;
        // Example: box "AB", no selection, clipboard "BCC D". B is refused with a warning, the
        // first C is taken, the second C is refused because taken already holds it, and " D" is
        // taken, so "C D" is inserted.
        if (c == QLatin1Char('\b') || RefuseChar(c, kept + taken, overSelection))
            continue;
        taken += c;
        overSelection = false;
    }
    if (!taken.isEmpty())
        EditCustomer->insert(taken);
}

QMenu* TDatasetDialog::CustomMenu()
{
    QMenu* menu = EditCustomer->createStandardContextMenu();
    // The menu's own Paste would put the clipboard in unfiltered.
    const QString paste = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String("edit-paste") || a->text().startsWith(paste)) {
            a->setObjectName(QStringLiteral("edit-paste"));
            // Every connection of triggered is removed before the filtered paste is connected, so
            // the line edit's own paste no longer runs from this menu.
            disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this,
                [this] { InsertFiltered(QGuiApplication::clipboard()->text()); });
        }
    return menu;
}

void TDatasetDialog::ShowCustomMenu(const QPoint& pos)
{
    QMenu* menu = CustomMenu();
    // popup returns at once; the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(EditCustomer->mapToGlobal(pos));
}

bool TDatasetDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EditCustomer && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The paste shortcut is taken before the line edit sees it and goes through the same
        // filter as typed text.
        if (key->matches(QKeySequence::Paste)) {
            InsertFiltered(QGuiApplication::clipboard()->text());
            return true;
        }
        // Keys with Ctrl, Alt or Meta pass unchecked so the editing shortcuts keep working; so do
        // keys whose text is not one printable character, such as the arrows.
        const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const QString text = key->text();
        if (!command && text.size() == 1 && (text[0].isPrint() || text[0] == QLatin1Char('\b'))
            && RefuseKey(text))
            return true;
    }
    if (watched == EditCustomer && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
        // The middle button pastes the X11 selection.
        if (QGuiApplication::clipboard()->supportsSelection())
            InsertFiltered(QGuiApplication::clipboard()->text(QClipboard::Selection));
        // The release is consumed even without selection support, so the line edit never pastes on
        // its own.
        return true;
    }
    if (watched == StockList && event->type() == QEvent::KeyPress) {
        // Space and Return take the entry in hand, as a click does. Return
        // must stop here: the list would pass it on to the dialog's OK. Only
        // an entry the user chose is taken: the list makes its first row
        // current, unchosen, as soon as it has the focus, and a Return meant
        // for OK must not add it to the file.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (StockList->currentItem() && StockList->currentItem()->isSelected())
                StockListClick();
            return true;
        }
    }
    // The press is not consumed; the zero-delay timer runs the button update after the list has
    // handled it.
    if (watched == UserList->viewport() && event->type() == QEvent::MouseButtonPress) {
        // Let the list choose the row first, then set the buttons.
        QTimer::singleShot(0, this, &TDatasetDialog::UserListMouseDown);
    }
    return QDialog::eventFilter(watched, event);
}

int TDatasetDialog::Execute(GForm* card, std::vector<std::string>* target, const GFormFile* file)
{
    if (!target)
        return 0;
    // Kept for MayRemove and ResultLines during this run.
    card_ = card;
    file_ = file;
    UserList->clear();
    for (const std::string& line : *target) {
        GCommandD d;
        // A line ParseKept refuses gets no entry, so after OK it is gone from target, which is
        // rebuilt from the list alone.
        if (!gline::ParseKept(d, line))
            continue;
        auto* item = new QListWidgetItem(codec::FromAnsi(d.Chars), UserList);
        item->setData(kLineRole, Bytes(line));
        // The item shows the dataset's characters and carries the whole line and its number in the
        // roles ResultLines and MayRemove read.
        item->setData(kNumberRole, d.Number);
    }
    const int result = Prompts().RunDialog(this) == QDialog::Accepted ? 1 : 2;
    if (result == 1)
        *target = ResultLines();
    return result;
}
