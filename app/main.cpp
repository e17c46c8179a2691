// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <cstdio>
#include <memory>

#include "ui/card/CardView.h"
#include "ui/cli/Cli.h"
#include "ui/frame/FirstPaintExit.h"
#include "ui/frame/MainWindow.h"
#include "ui/frame/Prompts.h"
#include "ui/frame/Startup.h"
#include "ui/review/ReviewWindow.h"

#include <QTableView>

int main(int argc, char** argv)
{
    // Velquor reads its arguments first, passing over Qt's: help, version, a
    // mistake and the batch actions need no window, so no display.
    const TCommandLine first = ParseCommandLine(ArgumentList(argc, argv), TQtOptions::PassOver);
    if (IsBatch(first))
        return RunBatch(first, argv[0]);

    // The editor: Qt takes its own options (-platform, -style, -reverse, ...)
    // out of the arguments, then Velquor reads what is left.
    const auto app = MakeEditorApplication(argc, argv);
    const TCommandLine cmd = ParseCommandLine(ArgumentList(argc, argv));
    if (IsBatch(cmd))
        return RunBatch(cmd, argv[0]);
    // The caption keeps its trailing space (AppTitle); the name the desktop
    // knows the program by has none: WM_CLASS "velquor", "Velquor", and the
    // window belongs to the menu entry named after the application id
    // (io.github.velquor.Velquor.desktop), whose icon it shows.
    QApplication::setApplicationName(QStringLiteral("Velquor"));
    QGuiApplication::setDesktopFileName(QStringLiteral(VELQUOR_APP_ID));
    QApplication::setApplicationDisplayName(QString());
    InstallQtTranslations(app.get());
    // --review: the review window of a batch alone, no format document.
    if (cmd.Do == TCommandLine::Review) {
        TBatchRequest request;
        QString why;
        std::unique_ptr<TReviewWindow> review;
        if (ReviewRequest(cmd.Files, cmd.Database, &request, &why))
            review.reset(TReviewWindow::Open(request, &why));
        if (!review) {
            std::fprintf(stderr, "velquor: %s\n", why.toUtf8().constData());
            return 2;
        }
        ExitAfterFirstPaintIfAsked(review.get(), review->List->viewport());
        review->show();
        return app->exec();
    }
    TMainWindow window;
    // The file first: the window then comes up once, with its card.
    OpenFromCommandLine(window, cmd);
    ExitAfterFirstPaintIfAsked(&window, window.CurrentView() ? window.CurrentView()->viewport() : nullptr);
    window.show();
    return app->exec();
}
