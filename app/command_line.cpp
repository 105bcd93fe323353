#include "app/command_line.h"

#include "app/core/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

CommandLineOptions g_CommandLine;

namespace {

struct Resolution {
    const char* name;
    int32_t width, height;
};
const Resolution kResolutions[] = {
    {"640", 640, 480}, {"800", 800, 600}, {"1024", 1024, 768},
    {"1280", 1280, 1024}, {"1600", 1600, 1200}, {"1920", 1920, 1440},
};

// A word with quotes removed; quoted words are never options.
struct Word {
    std::string text;
    bool quoted;
};

std::string Unquote(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '"') out += c;
    return out;
}

bool ParseInt(const std::string& s, int32_t* out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || v < -0x7fffffffL || v > 0x7fffffffL) return false;
    *out = int32_t(v);
    return true;
}

template <size_t N>
bool CopyValue(char (&dst)[N], const std::string& value) {
    if (value.empty() || value.size() >= sizeof dst) return false;
    std::snprintf(dst, sizeof dst, "%s", value.c_str());
    return true;
}

int ParseWords(const std::vector<Word>& words, CommandLineOptions* out) {
    std::memset(out, 0, sizeof *out);
    out->width = 1280;
    out->height = 960;
    int ok = 1;
    int32_t winX = 0, winY = 0, win = 0, noPause = 0;
    auto bad = [&](const char* option, const std::string& value) {
        ConsolePrint("Bad value \"%s\" for option -%s: ignored\n", value.c_str(), option);
        ok = 0;
    };
    for (size_t i = 0; i < words.size(); ++i) {
        const Word& w = words[i];
        if (w.quoted || w.text.size() < 2 || (w.text[0] != '-' && w.text[0] != '/')) {
            ConsolePrint("Unexpected word \"%s\" on the command line: ignored\n", w.text.c_str());
            ok = 0;
            continue;
        }
        std::string name = w.text.substr(1), value;
        bool hasValue = false;
        size_t colon = name.find(':');
        if (colon != std::string::npos) {
            value = Unquote(name.substr(colon + 1));
            name = name.substr(0, colon);
            hasValue = true;
        }
        // Options that take a value may also take it from the next word.
        auto takeNext = [&]() {
            if (!hasValue && i + 1 < words.size() &&
                (words[i + 1].quoted || (words[i + 1].text[0] != '-' && words[i + 1].text[0] != '/'))) {
                value = words[++i].text;
                hasValue = true;
            }
        };
        const char* n = name.c_str();
        bool known = true;
        bool resolution = false;
        for (const Resolution& r : kResolutions) {
            if (std::strcmp(n, r.name) == 0) {
                out->width = r.width;
                out->height = r.height;
                out->resolutionGiven = 1;
                resolution = true;
            }
        }
        if (resolution) {
        } else if (strcasecmp(n, "fs") == 0) out->fullScreen = 1;
        else if (strcasecmp(n, "f16") == 0) out->f16 = 1;
        else if (strcasecmp(n, "ct") == 0) out->ct = 1;
        else if (strcasecmp(n, "captureWindow") == 0) out->captureWindow = 1;
        else if (strcasecmp(n, "DebugPorts") == 0) out->debugPorts = 1;
        else if (strcasecmp(n, "vellorn") == 0) out->developer = 1;
        else if (strcasecmp(n, "nopause") == 0) noPause = 1;
        else if (strcasecmp(n, "nodialog") == 0) out->noDialog = 1;
        else if (strcasecmp(n, "menu") == 0) out->menu = 1;
        else if (strcasecmp(n, "help") == 0 || strcasecmp(n, "-help") == 0 || strcasecmp(n, "h") == 0 ||
                 strcmp(n, "?") == 0)
            out->help = 1;
        else if (strcasecmp(n, "video") == 0 || strcasecmp(n, "screengrab") == 0 || strcasecmp(n, "joy") == 0) {
            takeNext();
            char(&dst)[260] = strcasecmp(n, "video") == 0 ? out->videoFolder
                             : strcasecmp(n, "screengrab") == 0 ? out->screengrabFolder : out->joyFile;
            if (!CopyValue(dst, value)) bad(n, value);
        } else if (strcasecmp(n, "joypilot") == 0) {
            takeNext();
            const size_t comma = value.find(',');
            if (comma == std::string::npos || !CopyValue(out->joyPilotIn, value.substr(0, comma)) ||
                !CopyValue(out->joyPilotOut, value.substr(comma + 1))) {
                out->joyPilotIn[0] = out->joyPilotOut[0] = 0;
                bad(n, value);
            }
        } else if (strcasecmp(n, "editorlink") == 0) {
            takeNext();
            if (!CopyValue(out->editorLinkAddress, value)) bad(n, value);
        } else if (strcasecmp(n, "frames") == 0) {
            takeNext();
            int32_t frames = 0;
            if (!ParseInt(value, &frames) || frames <= 0) {
                ConsolePrint("Bad value \"%s\" for option -%s: a positive number of frames is needed\n", value.c_str(), n);
                ok = 0;
                out->framesBad = 1;
            } else {
                out->frames = frames;
                out->framesBad = 0;
            }
        } else if (strcasecmp(n, "win") == 0) {
            takeNext();
            int32_t x = 0, y = 0;
            size_t comma = value.find(',');
            if (comma == std::string::npos || !ParseInt(value.substr(0, comma), &x) || !ParseInt(value.substr(comma + 1), &y)) {
                bad(n, value);
            } else {
                winX = x;
                winY = y;
                win = 1;
            }
        } else {
            known = false;
        }
        if (!known) {
            ConsolePrint("Unknown option -%s: ignored\n", n);
            ok = 0;
        }
    }
    if (out->developer) {
        out->winGiven = win;
        out->winX = winX;
        out->winY = winY;
        out->noPause = noPause;
    }
    return ok;
}

} // namespace

const char* CommandLineUsage() {
    return "usage: qentara [OPTION]...\n"
           "Options are written \"-name\" or \"/name\"; a value follows a colon (\"-joy:pads.dat\") or comes as the\n"
           "next word. The game reads its data from the working folder (the demo's is build/).\n"
           "  -640 -800 -1024 -1280 -1600 -1920\n"
           "                      resolution 640x480, 800x600, 1024x768, 1280x1024, 1600x1200 or 1920x1440\n"
           "                      (the stored one, 1280x960 at first, without one)\n"
           "  -fs                 full screen\n"
           "  -nodialog           no settings dialog: the stored settings\n"
           "  -frames:N           ends after N frames (without it the game runs until its window closes); a timed\n"
           "                      run starts in play at act 1\n"
           "  -menu               a timed run starts at the main menu\n"
           "  -screengrab:FOLDER  the screenshot folder\n"
           "  -joy:FILE           replays the joypads from FILE, or records them into it when it does not exist\n"
           "  -joypilot:IN,OUT    pad 0 frame by frame from the lines of IN (a pipe a pilot program writes), recorded\n"
           "                      into OUT for -joy:OUT; before each frame it reads the game prints a state line\n"
           "  -vellorn            developer options: -win:X,Y places the window, -nopause runs while inactive; on\n"
           "                      packed data it also turns the developer override on (the editor link listens)\n"
           "  -editorlink:ADDRESS[:PORT]\n"
           "                      the dotted IPv4 address (and TCP port) the editor link listens on (127.0.0.1:35001\n"
           "                      without it)\n"
           "  -f16 -ct -captureWindow -video:FOLDER -DebugPorts\n"
           "                      accepted; they change nothing yet\n"
           "  -help, -h, -?       this text\n";
}

int ParseCommandLine(int argc, const char* const* argv, CommandLineOptions* out) {
    if (!out) return 0;
    std::vector<Word> words;
    for (int i = 1; i < argc && argv; ++i) {
        if (!argv[i] || !*argv[i]) continue;
        // The shell has removed the quotes; a word with a blank in it was quoted.
        std::string t = argv[i];
        words.push_back({Unquote(t), t.find(' ') != std::string::npos || t[0] == '"'});
    }
    return ParseWords(words, out);
}

int ParseCommandLineText(const char* text, CommandLineOptions* out) {
    if (!out) return 0;
    std::vector<Word> words;
    std::string current;
    bool inQuotes = false, quoted = false, any = false;
    for (const char* c = text ? text : ""; ; ++c) {
        if (*c == '"') {
            inQuotes = !inQuotes;
            // A word that starts with a quote is a value, never an option.
            if (!any) quoted = true;
            any = true;
            continue;
        }
        if (*c == 0 || (!inQuotes && (*c == ' ' || *c == '\t'))) {
            if (any) words.push_back({current, quoted});
            current.clear();
            any = quoted = false;
            if (*c == 0) break;
            continue;
        }
        current += *c;
        any = true;
    }
    int ok = 1;
    if (inQuotes) {
        ConsolePrint("Unclosed quote on the command line\n");
        ok = 0;
    }
    return ParseWords(words, out) && ok;
}
