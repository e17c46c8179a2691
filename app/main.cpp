#include <QApplication>

#include "Main.h"
#include "Prompts.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppTitle());
    QApplication::setApplicationDisplayName(QString());
    Q_INIT_RESOURCE(velquor);
    TFmMain window;
    window.show();
    return app.exec();
}
