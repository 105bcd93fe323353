// qentara-controls print            the table of keys, pad buttons and what they do, as the README holds it
// qentara-controls readme FILE      puts the table into FILE between its "<!-- controls -->" and
//                                   "<!-- /controls -->" lines
// qentara-controls check FILE       ends with 1 (and says so) when FILE's table is not the one the bindings give
// The table comes from the player's default bindings (player/player_input.cpp) through the controls rows
// (player/player_controls.cpp), as the game's controls page shows them.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/input.h"
#include "player/player_controls.h"
#include "player/player_input.h"
#include "tools/tool_args.h"

namespace {

const ToolArgs kArgs{"qentara-controls"};
constexpr const char* kBegin = "<!-- controls -->\n";
constexpr const char* kEnd = "<!-- /controls -->\n";

int Usage(FILE* to = stderr) {
    std::fprintf(to, "usage: qentara-controls print | readme FILE | check FILE\n");
    return to == stdout ? 0 : kToolUsageError;
}

bool ReadText(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// The span of the table between the markers: [begin, end) of the text after the opening line.
bool FindTable(const std::string& text, size_t& begin, size_t& end) {
    const size_t open = text.find(kBegin);
    if (open == std::string::npos) return false;
    begin = open + std::strlen(kBegin);
    end = text.find(kEnd, begin);
    return end != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsToolHelpArgument(argv[1])) return Usage(stdout);
    // The input map as the game starts it: the default movement keys and the player's sets.
    g_InputActionMap.Reset();
    CreatePlayerActionSets();
    if (argc == 2 && std::strcmp(argv[1], "print") == 0) {
        std::fputs(PlayerControlsMarkdown().c_str(), stdout);
        return 0;
    }
    if (argc != 3 || (std::strcmp(argv[1], "readme") != 0 && std::strcmp(argv[1], "check") != 0)) return Usage();
    std::string text;
    if (!ReadText(argv[2], text)) {
        std::fprintf(stderr, "qentara-controls: \"%s\" cannot be read\n", argv[2]);
        return 1;
    }
    size_t begin = 0, end = 0;
    if (!FindTable(text, begin, end)) {
        std::fprintf(stderr, "qentara-controls: \"%s\" has no \"<!-- controls -->\" ... \"<!-- /controls -->\" lines\n",
                     argv[2]);
        return 1;
    }
    const std::string table = PlayerControlsMarkdown();
    if (std::strcmp(argv[1], "check") == 0) {
        if (text.compare(begin, end - begin, table) == 0) return 0;
        std::fprintf(stderr,
                     "qentara-controls: the table of \"%s\" is not the bindings' (refresh it with "
                     "\"qentara-controls readme %s\"); the bindings give:\n%s",
                     argv[2], argv[2], table.c_str());
        return 1;
    }
    text.replace(begin, end - begin, table);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!(out << text)) {
        std::fprintf(stderr, "qentara-controls: \"%s\" cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
