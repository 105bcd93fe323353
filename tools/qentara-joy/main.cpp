// qentara-joy: a readable joypad script into a "joy:" recording the game replays with -joy:FILE.
//   qentara-joy SCRIPT.txt OUT.joy
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/host_file.h"
#include "tools/qentara-joy/joy_script.h"
#include "tools/tool_args.h"

namespace {

const ToolArgs kArgs{"qentara-joy"};

const char kUsage[] =
    "usage: qentara-joy SCRIPT.txt OUT.joy\n"
    "  one span per line: SECONDS [left X Y] [right X Y] [hold BUTTON...] [tap BUTTON...]\n"
    "  sticks -1..1 (x right, y up); buttons A B X Y LB RB Back Start LS RS Up Down Left Right LT RT;\n"
    "  held over the span or tapped on its first frame; 30 frames a second; '#' starts a comment\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && IsToolHelpArgument(argv[1])) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return kToolUsageError;
    }
    std::vector<uint8_t> text;
    if (ReadHostFile(argv[1], text, 1u << 20) != 1) return kArgs.Fail("cannot read %s", argv[1]);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!BuildJoyRecording(std::string(text.begin(), text.end()), bytes, error))
        return kArgs.Fail("%s: %s", argv[1], error.c_str());
    if (!WriteHostFileAtomic(argv[2], bytes.data(), bytes.size())) {
        std::fprintf(stderr, "qentara-joy: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
