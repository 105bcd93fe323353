#include <cstdio>

#include "tools/qentara-behave/behave_commands.h"

int BehaveSkeleton(int, char**) {
    std::fprintf(stderr, "qentara-behave: this command is not built yet\n");
    return 1;
}

