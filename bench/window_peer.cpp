// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The start benchmark's peer: a minimal Qt text editor (a main window with a
// five-action text toolbar, a plain text box and a status-bar message) that
// opens the file given on its command line, decoded from GBK, fills the
// screen's work area, and ends after its first paint as the editor does.
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStringDecoder>
#include <QToolBar>

#include "ui/frame/FirstPaintExit.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QMainWindow w;
    QToolBar* bar = w.addToolBar(QStringLiteral("File"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const char* caption : {"新建", "打开", "保存", "另存为", "退出"})
        bar->addAction(QString::fromUtf8(caption));
    auto* text = new QPlainTextEdit(&w);
    w.setCentralWidget(text);
    QFile f(QFile::decodeName(argv[1]));
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    QStringDecoder gbk("GBK");
    text->setPlainText(gbk.isValid() ? QString(gbk(f.readAll())) : QString::fromLatin1(f.readAll()));
    w.statusBar()->showMessage(QStringLiteral("就绪"));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        w.setGeometry(screen->availableGeometry());
    ExitAfterFirstPaintIfAsked(&w, text->viewport());
    w.show();
    return app.exec();
}
