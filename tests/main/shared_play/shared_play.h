#pragma once
// One whole-game run on the demo act serves the checks of several blocks. Each block installs its phase hooks
// before the run and checks what it saw after it, within the frames its checks were written for: a block's hooks
// ignore the frames past its own count (WithinFrames) and its log is the part those frames wrote (LogUpToFrame).
#include <cstdint>
#include <string>
#include <vector>

#include "app/engine_frame.h"
#include "game/game_update.h"

struct SharedPlayRun {
    std::string log;                     // the whole run's console log
    std::vector<size_t> logBytesAtFrame; // [f]: the log's length when frame f's first game update began; 0 unseen
    std::string folder;                  // the run's data folder

    // The log as far as the first `frames` engine frames wrote it (the whole log when the run was no longer).
    std::string LogUpToFrame(uint32_t frames) const {
        for (size_t f = size_t(frames) + 1; f < logBytesAtFrame.size(); ++f)
            if (logBytesAtFrame[f]) return log.substr(0, logBytesAtFrame[f]);
        return log;
    }
};

// True while the engine frame now running is one of the first `frames` of the run (FrameCounter counts the frame
// being run from 1).
inline bool WithinFrames(uint32_t frames) { return FrameCounter <= frames; }

// A block's phase hook. The blocks' hooks of a phase run in the order added, behind one hook of the run's in the
// game's table, whose phases hold few places beside the game's own.
bool AddSharedPlayHook(int phase, GamePhaseHook hook);

struct SharedPlayBlock {
    const char* name;
    bool (*install)();                       // hooks registered; false fails the run
    void (*check)(const SharedPlayRun& run);
};

// Prepares the folder, installs the game and every block, runs `frames` engine frames at 30 a second (on fixed
// 1/30-s steps when fixedSteps) and checks each block as a named block of the calling test, so that one fails alone.
void RunSharedPlay(const char* folderPrefix, uint32_t frames, bool fixedSteps, bool developerData,
                   const SharedPlayBlock* blocks, size_t count);
