// Zel: the program. Everything it does lives in the shell library; the kit
// development window, built above the shell, is plugged in here.
#include "kitdev_main_window.h"
#include "startup.h"

int main(int argc, char* argv[])
{
    registerKitDevWindow();
    return zelMain(argc, argv);
}
