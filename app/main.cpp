#include <QApplication>
#include <QGuiApplication>

#include "Cli.h"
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
    window.show();
    OpenFromCommandLine(window, cmd);
    return app.exec();
}
