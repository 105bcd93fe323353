// build IN.qbt OUT and dump FILE: the object text form to a behaviour file and back.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/qentara-behave/behave_commands.h"
#include "tools/qentara-behave/behave_lexer.h"
#include "tools/qentara-behave/behave_qbt.h"
#include "tools/tool_args.h"

int BehaveBuild(int argc, char** argv) {
    if (argc != 2) return ToolArgs{"qentara-behave"}.Fail("build wants IN.qbt OUT");
    std::vector<uint8_t> text, bytes;
    std::string error;
    if (!BehaveReadFile(argv[0], kQbtMaxBytes, text, error) ||
        !QbtBuild(reinterpret_cast<const char*>(text.data()), text.size(), argv[0], bytes, error) ||
        !BehaveWriteFile(argv[1], bytes.data(), bytes.size(), error)) {
        std::fprintf(stderr, "qentara-behave: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int BehaveDump(int argc, char** argv) {
    if (argc != 1) return ToolArgs{"qentara-behave"}.Fail("dump wants FILE");
    std::vector<uint8_t> bytes;
    std::string text, error;
    if (!BehaveReadFile(argv[0], kBhvFileMaxBytes, bytes, error) ||
        !QbtDump(bytes.data(), bytes.size(), argv[0], text, error)) {
        std::fprintf(stderr, "qentara-behave: %s\n", error.c_str());
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
