#include <cstdio>

#include "tools/qentara-behave/behave_commands.h"

int BehaveBuild(int, char**) {
    std::fprintf(stderr, "qentara-behave: this command is not built yet\n");
    return 1;
}

int BehaveDump(int, char**) {
    std::fprintf(stderr, "qentara-behave: this command is not built yet\n");
    return 1;
}

