#include <QApplication>
#include <QGuiApplication>

#include "CardView.h"
#include "Cli.h"
#include "FirstPaintExit.h"
#include "Main.h"
#include "Prompts.h"
#include "Startup.h"

int main(int argc, char** argv)
{
    const TCommandLine cmd = ParseCommandLine(ArgumentList(argc, argv));
    if (IsBatch(cmd)) {
        PrepareBatch();
        QGuiApplication app(argc, argv);
        return RunBatch(cmd);
    }
    QApplication app(argc, argv);
    // The caption keeps its trailing space (AppTitle); the name the desktop
    // knows the program by has none: WM_CLASS "velquor", "Velquor", and the
    // window belongs to velquor.desktop.
    QApplication::setApplicationName(QStringLiteral("Velquor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velquor"));
    QApplication::setApplicationDisplayName(QString());
    InstallQtTranslations(&app);
    TFmMain window;
    // The file first: the window then comes up once, with its card.
    OpenFromCommandLine(window, cmd);
    ExitAfterFirstPaintIfAsked(&window, window.CurrentView() ? window.CurrentView()->viewport() : nullptr);
    window.show();
    return app.exec();
}
