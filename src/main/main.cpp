// Zel: the program. Everything it does lives in the shell library.
#include "startup.h"

int main(int argc, char* argv[])
{
    return zelMain(argc, argv);
}
