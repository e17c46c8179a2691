// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/review/OpenBatchDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The three 浏览… buttons look the same, so only the accessible name and description given here tell
// them apart for assistive tools. The caller connects each button's click.
QPushButton* Browse(QWidget* parent, const QString& name, const QString& what)
{
    auto* b = new QPushButton(QStringLiteral("浏览…"), parent);
    b->setAccessibleName(name);
    b->setAccessibleDescription(what);
    return b;
}

} // namespace

// The widgets hold all of the dialog's state. Request() reads that state and Check() enables 打开
// from it, so every handler below that changes a field ends by calling Check(). All widgets are
// parented to the dialog, which owns them.
TOpenBatchDialog::TOpenBatchDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OpenBatchDialog"));
    setWindowTitle(QStringLiteral("打开批次"));
    auto* layout = new QVBoxLayout(this);

    ExistingChoice = new QRadioButton(QStringLiteral("打开已有的结果数据库(&E)"), this);
    ExistingChoice->setAccessibleDescription(QStringLiteral("接着审阅以前读入的批次"));
    layout->addWidget(ExistingChoice);
    auto* existing = new QHBoxLayout;
    DatabaseEdit = new QLineEdit(this);
    DatabaseEdit->setObjectName(QStringLiteral("DatabaseEdit"));
    DatabaseEdit->setAccessibleName(QStringLiteral("结果数据库"));
    auto* pickDb = Browse(this, QStringLiteral("选择结果数据库"), QStringLiteral("选择一个已有的结果数据库文件"));
    existing->addWidget(DatabaseEdit, 1);
    existing->addWidget(pickDb);
    layout->addLayout(existing);

    NewChoice = new QRadioButton(QStringLiteral("读入新批次(&N)"), this);
    NewChoice->setAccessibleDescription(QStringLiteral("按格式文件读入一批扫描图，存入结果数据库"));
    // Both radio buttons share this parent, so Qt makes them mutually exclusive. The dialog starts
    // on a new batch.
    NewChoice->setChecked(true);
    layout->addWidget(NewChoice);
    auto* form = new QFormLayout;
    auto* formatRow = new QHBoxLayout;
    FormatEdit = new QLineEdit(this);
    FormatEdit->setObjectName(QStringLiteral("FormatEdit"));
    FormatEdit->setAccessibleName(QStringLiteral("格式文件"));
    auto* pickFormat = Browse(this, QStringLiteral("选择格式文件"), QStringLiteral("选择本批次答题卡的格式文件"));
    formatRow->addWidget(FormatEdit, 1);
    formatRow->addWidget(pickFormat);
    auto* formatLabel = new QLabel(QStringLiteral("格式文件(&F)："), this);
    formatLabel->setBuddy(FormatEdit);
    form->addRow(formatLabel, formatRow);
    FormatNote = new QLabel(this);
    FormatNote->setObjectName(QStringLiteral("FormatNote"));
    FormatNote->setWordWrap(true);
    // Hidden until OfferFormat is given a file with unsaved changes.
    FormatNote->setVisible(false);
    form->addRow(QString(), FormatNote);

    ScanList = new QListWidget(this);
    ScanList->setObjectName(QStringLiteral("ScanList"));
    ScanList->setAccessibleName(QStringLiteral("扫描图"));
    ScanList->setAccessibleDescription(QStringLiteral("要读入的图像文件和文件夹；PDF 和多页 TIFF 每页一张答题卡"));
    auto* scanButtons = new QHBoxLayout;
    auto* addFiles = new QPushButton(QStringLiteral("添加文件(&A)…"), this);
    addFiles->setAccessibleName(QStringLiteral("添加扫描图文件"));
    auto* addFolder = new QPushButton(QStringLiteral("添加文件夹(&D)…"), this);
    addFolder->setAccessibleName(QStringLiteral("添加扫描图文件夹"));
    auto* remove = new QPushButton(QStringLiteral("移除(&R)"), this);
    remove->setAccessibleName(QStringLiteral("移除选中的扫描图"));
    scanButtons->addWidget(addFiles);
    scanButtons->addWidget(addFolder);
    scanButtons->addWidget(remove);
    scanButtons->addStretch();
    auto* scans = new QVBoxLayout;
    scans->addWidget(ScanList);
    scans->addLayout(scanButtons);
    auto* scanLabel = new QLabel(QStringLiteral("扫描图(&S)："), this);
    scanLabel->setBuddy(ScanList);
    form->addRow(scanLabel, scans);

    auto* dbRow = new QHBoxLayout;
    NewDatabaseEdit = new QLineEdit(this);
    NewDatabaseEdit->setObjectName(QStringLiteral("NewDatabaseEdit"));
    NewDatabaseEdit->setAccessibleName(QStringLiteral("结果数据库的位置"));
    NewDatabaseEdit->setAccessibleDescription(QStringLiteral("默认放在格式文件旁边，名为 格式名.results.db"));
    auto* pickNewDb = Browse(this, QStringLiteral("选择结果数据库的位置"), QStringLiteral("选择结果数据库存放的文件"));
    dbRow->addWidget(NewDatabaseEdit, 1);
    dbRow->addWidget(pickNewDb);
    auto* dbLabel = new QLabel(QStringLiteral("结果数据库(&B)："), this);
    dbLabel->setBuddy(NewDatabaseEdit);
    form->addRow(dbLabel, dbRow);
    layout->addLayout(form);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("打开"));
    Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Picking a database also switches to the existing choice, so the picked file is what
    // Request() returns.
    connect(pickDb, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("结果数据库"), QString(),
            QStringLiteral("结果数据库 (*.db);;所有文件 (*)"));
        if (!path.isEmpty()) {
            DatabaseEdit->setText(path);
            ExistingChoice->setChecked(true);
        }
    });
    connect(pickFormat, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("格式文件"), QString(),
            QStringLiteral("格式文件 (*.fom *.FOM);;所有文件 (*)"));
        if (!path.isEmpty())
            FormatEdit->setText(path);
    });
    connect(pickNewDb, &QPushButton::clicked, this, [this] {
        // The dialog opens at the current text, so the default beside the format file is what it
        // suggests first.
        QFileDialog dialog(this, QStringLiteral("结果数据库"), NewDatabaseEdit->text(), QStringLiteral("结果数据库 (*.db)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("db"));
        // An existing database is carried on with, not replaced.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            NewDatabaseEdit->setText(dialog.selectedFiles().first());
            // From now on a change of format file no longer rewrites this field.
            newDbTyped_ = true;
        }
    });
    connect(addFiles, &QPushButton::clicked, this, [this] {
        AddScans(QFileDialog::getOpenFileNames(this, QStringLiteral("扫描图"), QString(),
            QStringLiteral("扫描图 (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.pdf);;所有文件 (*)")));
    });
    connect(addFolder, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("扫描图文件夹"));
        if (!dir.isEmpty())
            AddScans({dir});
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // Deleting a QListWidgetItem takes it out of the list. Check() runs because a new batch
        // needs at least one scan.
        qDeleteAll(ScanList->selectedItems());
        Check();
    });
    // textChanged fires for typing and for setText alike, so OfferFormat moves the default too.
    // For example, "/exams/a.fom" gives "/exams/a.results.db" until the user places the database.
    connect(FormatEdit, &QLineEdit::textChanged, this, [this](const QString& format) {
        if (!newDbTyped_)
            NewDatabaseEdit->setText(format.isEmpty() ? QString() : DefaultDatabasePath(format));
        Check();
    });
    // textEdited, not textChanged: only the user's own edits count, so the setText above never
    // marks the place as chosen.
    connect(NewDatabaseEdit, &QLineEdit::textEdited, this, [this] { newDbTyped_ = true; Check(); });
    // Typing a database path implies the existing choice.
    connect(DatabaseEdit, &QLineEdit::textChanged, this, [this] {
        if (!DatabaseEdit->text().isEmpty())
            ExistingChoice->setChecked(true);
        Check();
    });
    // One toggled signal covers both choices, since checking one unchecks the other.
    connect(ExistingChoice, &QRadioButton::toggled, this, &TOpenBatchDialog::Check);
    // At the start the new batch has no format and no scans, so 打开 begins disabled.
    Check();
    resize(640, 460);
}

// Empty paths and exact duplicates are skipped. Any non-empty list switches to a new batch, even
// one made only of duplicates. A cancelled file dialog gives an empty list and changes nothing.
void TOpenBatchDialog::AddScans(const QStringList& paths)
{
    for (const QString& p : paths)
        if (!p.isEmpty() && ScanList->findItems(p, Qt::MatchExactly).isEmpty())
            ScanList->addItem(p);
    if (!paths.isEmpty())
        NewChoice->setChecked(true);
    Check();
}

// The existing choice yields a database and no format, the form that TReviewWindow::Open takes as
// reopening. A new batch without a format or without scans yields an empty request.
TBatchRequest TOpenBatchDialog::Request() const
{
    TBatchRequest request;
    if (ExistingChoice->isChecked()) {
        request.Database = DatabaseEdit->text().trimmed();
        return request;
    }
    if (FormatEdit->text().trimmed().isEmpty() || ScanList->count() == 0)
        return request;
    // Made absolute against the current directory, so the stored path does not depend on where the
    // program runs later.
    request.Format = QFileInfo(FormatEdit->text().trimmed()).absoluteFilePath();
    request.Database = NewDatabaseEdit->text().trimmed();
    // A cleared database field falls back to the default beside the format file.
    if (request.Database.isEmpty())
        request.Database = DefaultDatabasePath(request.Format);
    for (int i = 0; i < ScanList->count(); ++i)
        request.Scans << ScanList->item(i)->text();
    return request;
}

// 打开 is enabled exactly when Request() names a database. For example, the existing choice with an
// empty field leaves it disabled.
void TOpenBatchDialog::Check()
{
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(!Request().Database.isEmpty());
}

// Paths that are empty or are not regular files are ignored. The setText below also moves the
// default database and runs Check() through the textChanged handler.
void TOpenBatchDialog::OfferFormat(const QString& path, bool modified)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    FormatEdit->setText(path);
    FormatNote->setText(QStringLiteral("编辑器中的格式文件有未保存的修改；批次按已保存的文件读取。"));
    FormatNote->setVisible(modified);
    // The note is copied into the field's accessible description, so it is announced even though
    // it is a separate label.
    FormatEdit->setAccessibleDescription(modified ? FormatNote->text() : QString());
}
