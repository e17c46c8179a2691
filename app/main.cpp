#include <QApplication>

#include "Main.h"
#include "Prompts.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppTitle());
    QApplication::setApplicationDisplayName(QString());
    TFmMain window;
    window.show();
    return app.exec();
}
