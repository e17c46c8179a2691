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
    QApplication::setApplicationName(AppTitle());
    QApplication::setApplicationDisplayName(QString());
    InstallQtTranslations(&app);
    TFmMain window;
    // The file first: the window then comes up once, with its card.
    OpenFromCommandLine(window, cmd);
    ExitAfterFirstPaintIfAsked(&window, window.CurrentView() ? window.CurrentView()->viewport() : nullptr);
    window.show();
    return app.exec();
}
