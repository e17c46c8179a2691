#include <QApplication>

#include "Main.h"
#include "Prompts.h"
#include "Startup.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppTitle());
    QApplication::setApplicationDisplayName(QString());
    InstallQtTranslations(&app);
    TFmMain window;
    window.show();
    return app.exec();
}
