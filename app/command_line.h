#pragma once
// Command-line options: "-name" or "/name", optionally followed by a value, either after a colon
// ("-joy:pads.dat") or as the next word ("-win 10,20"); values may be quoted.
#include <cstdint>

struct CommandLineOptions {
    int32_t width, height;          // resolution switch; 1280 x 960 without one
    int32_t resolutionGiven;
    int32_t fullScreen;             // "fs"
    int32_t f16;                    // "f16": 16-bit texels
    int32_t ct;                     // "ct"
    int32_t captureWindow;          // "captureWindow"
    char videoFolder[260];          // "video:"
    char screengrabFolder[260];     // "screengrab:"
    char joyFile[260];              // "joy:"
    char joyPilotIn[260];           // "joypilot:IN,OUT": the pilot's pad lines
    char joyPilotOut[260];          //   and the recording made of them
    int32_t debugPorts;             // "DebugPorts"
    int32_t developer;              // "vellorn"
    int32_t winGiven, winX, winY;   // "win", honoured with "vellorn" only
    int32_t noPause;                // "nopause", honoured with "vellorn" only
    int32_t noDialog;               // "nodialog"
    int32_t menu;                   // "menu": a timed run starts at the main menu
    int32_t frames;                 // "frames:N"; 0 runs until the window closes
    int32_t framesBad;              // "frames" given without a positive count: the run would never end
    int32_t help;                   // "help", "-help" ("--help"), "h" or "?"
    char editorLinkAddress[32];     // "editorlink:": the dotted IPv4 address the editor link listens on
};

// Fills out from the words of argv (argv[0] is skipped). Every problem is reported; returns 1
// when there was none, 0 otherwise (the bad option is ignored, the others still apply).
int ParseCommandLine(int argc, const char* const* argv, CommandLineOptions* out);
// The same from one command-line text, split into words at blanks outside quotes.
int ParseCommandLineText(const char* text, CommandLineOptions* out);

// The options and what they do, for "-help".
const char* CommandLineUsage();

extern CommandLineOptions g_CommandLine;
