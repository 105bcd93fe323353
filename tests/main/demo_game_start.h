#pragma once
// Prepares a temporary folder as the game's data folder for a run of the whole game on the demo act in the test's
// process: the demo data copied from the build, private settings, data and runtime folders, the recording null
// device (nothing here depends on the backend) and the dummy SDL drivers; the process moves into the folder. The
// run itself goes through RunDemoGame.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/core/console.h"
#include "app/startup.h"
#include "tests/support/temp_folder.h"

inline bool PrepareDemoGameFolder(TempFolder& folder, const std::string& demoDir) {
    if (folder.Path().empty()) return false;
    for (const char* part :
         {"fragments", "Act1.dat", "test.klf", "GameSetup.cfg", "QENTA.dat", "Streams.dat", "sfx", "dxv.dat", "fmv"})
        std::filesystem::copy(demoDir + "/" + part, folder.Path(part), std::filesystem::copy_options::recursive);
    for (const char* sub : {"cfg/qentara", "data", "run"}) std::filesystem::create_directories(folder.Path(sub));
    std::ofstream(folder.Path("cfg/qentara/registry.txt"))
        << "; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nRENDERDEVICE=dword:00000001\n; end\n";
    setenv("XDG_CONFIG_HOME", folder.Path("cfg").c_str(), 1);
    setenv("XDG_DATA_HOME", folder.Path("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.Path("run").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return chdir(folder.Path().c_str()) == 0;
}

// Holds the run to the game's 30 frames a second. A test that counts frames as thirtieths of a second needs it:
// the map's builder thread starts its first pass 2 s after the map is made, in real time, so on a machine whose
// unlimited frames run faster the regions come in later by frame count.
inline bool LimitDemoGameTo30FramesASecond(TempFolder& folder) {
    std::ofstream ini(folder.Path("vlx.ini"));
    ini << "[dedevirud.config]\nframelimit=30\n";
    return bool(ini);
}

// Runs the whole game in this process and holds every run to what any run of the game keeps: no device call is
// refused (the device prints each one as "gfx: invalid call: ..." to the run's log in the working folder).
inline int RunDemoGame(int argc, const char* const* argv) {
    const int result = QentaraMain(argc, argv);
    // The run closed its log: what the process prints after it stays out of the file.
    std::error_code error;
    const auto ended = std::filesystem::file_size(kConsoleLogFileName, error);
    ConsolePrint("After the run\n");
    EXPECT_EQ(std::filesystem::file_size(kConsoleLogFileName, error), ended) << "the log is still open after the run";
    std::ifstream log(kConsoleLogFileName);
    std::string refused;
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("gfx: invalid call") != std::string::npos && ++count <= 5) refused += line + "\n";
    EXPECT_EQ(count, 0) << "device calls refused, the first of them:\n" << refused;
    return result;
}
