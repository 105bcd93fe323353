#include <cstdio>

#include "tools/qentara-behave/behave_commands.h"
#include "tools/qentara-behave/behave_graph_text.h"
#include "tools/tool_args.h"

int BehaveGraph(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qentara-behave graph IN.graph OUT\n");
        return kToolUsageError;
    }
    BehaveGraphSet set;
    if (!BehaveCompileGraph(argv[0], BehaveDiskFiles(), set)) {
        std::fprintf(stderr, "qentara-behave: %s\n", set.error.c_str());
        return 1;
    }
    std::string error;
    if (!BehaveWriteGraphSet(set, argv[1], error)) {
        std::fprintf(stderr, "qentara-behave: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
