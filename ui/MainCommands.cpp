// The toolbar commands that open command dialogs.
#include "CardView.h"
#include "Main.h"

void TFmMain::PopCommantTClick() {}
void TFmMain::PopCommandGClick() {}
void TFmMain::PopCommandPlusClick() {}
void TFmMain::NewCommandDClick() {}

int TFmMain::RunBlockDialog(GForm*, const std::vector<std::string>&, int, int, QStringList*)
{
    return 2;
}
