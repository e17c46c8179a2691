// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frame/Guide.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/frame/Prompts.h"

// The installed copy is looked for relative to the executable's folder. For a program in
// /opt/x/bin that is /opt/x/bin/../share/velquor/help/guide.html; if no such file exists, the
// resource path is returned instead.
QString GuideFile()
{
    const QString installed
        = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/velquor/help/guide.html");
    // isFile turns down both a missing path and a folder of that name. canonicalFilePath resolves
    // the "..", so the browser gets a plain absolute path.
    if (QFileInfo(installed).isFile())
        return QFileInfo(installed).canonicalFilePath();
    // InitResources runs before the ':' path is handed out, because the browser reads that path as
    // a Qt resource.
    InitResources();
    return QStringLiteral(":/help/guide.html");
}

TGuideWindow::TGuideWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FmGuide"));
    setWindowTitle(QStringLiteral("使用说明"));
    resize(680, 620);
    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("GuideBrowser"));
    // Links inside the page only; nothing is fetched from elsewhere.
    Browser->setOpenExternalLinks(false);
    const QString file = GuideFile();
    // A ':' path becomes a qrc URL (":/help/guide.html" gives "qrc:/help/guide.html") and any
    // other path a local file URL, so links inside the page resolve against wherever the page came
    // from.
    Browser->setSource(file.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + file)
                                                          : QUrl::fromLocalFile(file),
        QTextDocument::HtmlResource);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Browser);
    layout->addWidget(buttons);
}
