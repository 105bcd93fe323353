#include <cstdio>

#include "tools/qentara-behave/behave_commands.h"

int BehaveAnim(int, char**) {
    std::fprintf(stderr, "qentara-behave: this command is not built yet\n");
    return 1;
}

int BehaveImport(int, char**) {
    std::fprintf(stderr, "qentara-behave: this command is not built yet\n");
    return 1;
}

