// The program's entry: the composition root's hooks, then start-up.
#include "app/startup.h"
#include "main/game_root.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Log lines reach a pipe or a file as they are printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    InstallGameSubsystems();
    return QentaraMain(argc, argv);
}
