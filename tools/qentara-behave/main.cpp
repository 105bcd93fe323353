// qentara-behave: builds behaviour files (graphs, skeletons, ragdolls, animations) from their
// readable forms, prints any behaviour file as object text, and checks a built data folder.
#include <cstdio>
#include <cstring>

#include "hkAbi/node_classes.h"
#include "platform/behaviour/bhv_object.h"
#include "tools/qentara-behave/behave_commands.h"
#include "tools/tool_args.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"build", BehaveBuild}, {"dump", BehaveDump},   {"graph", BehaveGraph}, {"skeleton", BehaveSkeleton},
    {"anim", BehaveAnim},   {"import", BehaveImport}, {"check", BehaveCheck}, {"check-ids", BehaveCheckIds}, {"demo", BehaveDemo},
};

int Usage(FILE* to) {
    std::fprintf(to,
                 "usage: qentara-behave build IN.qbt OUT\n"
                 "       qentara-behave dump FILE\n"
                 "       qentara-behave graph IN.graph OUT\n"
                 "       qentara-behave skeleton IN.skel OUT\n"
                 "       qentara-behave anim NAME SKELETON OUT\n"
                 "       qentara-behave import FILE.bvh SKELETON OUT [--from SECONDS --to SECONDS]\n"
                 "       qentara-behave check DIR [--data DATADIR]\n"
                 "       qentara-behave check-ids GRAPH IDS [--data DATADIR]\n"
                 "       qentara-behave demo OUTDIR\n");
    return to == stdout ? 0 : kToolUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    if (IsToolHelpArgument(argv[1])) return Usage(stdout);
    BhvRegisterBuiltInClasses();
    RegisterBehaviourNodeClasses(false);
    for (const Command& c : kCommands)
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "qentara-behave: unknown command \"%s\"\n", argv[1]);
    return Usage(stderr);
}
