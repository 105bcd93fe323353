#include "tests/main/shared_play/shared_play.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/startup.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "tests/main/demo_game_start.h"

namespace {

std::vector<size_t> g_logBytesAtFrame;
std::vector<GamePhaseHook> g_blockHooks[kGamePhaseCount];

void RunBlockHooks(const GameFrameContext& frame, void* phase) {
    for (GamePhaseHook hook : g_blockHooks[reinterpret_cast<intptr_t>(phase)]) hook(frame, nullptr);
}

// First in every update: where the log stands when a frame's updates begin.
void MarkLogLength(const GameFrameContext&, void*) {
    const size_t frame = FrameCounter;
    if (frame >= g_logBytesAtFrame.size()) g_logBytesAtFrame.resize(frame + 1, 0);
    if (g_logBytesAtFrame[frame]) return;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(kConsoleLogFileName, error);
    g_logBytesAtFrame[frame] = error ? 0 : size_t(bytes);
}

}  // namespace

bool AddSharedPlayHook(int phase, GamePhaseHook hook) {
    if (phase < 0 || phase >= kGamePhaseCount || !hook) return false;
    if (!RegisterGamePhaseHook(phase, RunBlockHooks, reinterpret_cast<void*>(intptr_t(phase)))) return false;
    g_blockHooks[phase].push_back(hook);
    return true;
}

void RunSharedPlay(const char* folderPrefix, uint32_t frames, bool fixedSteps, bool developerData,
                   const SharedPlayBlock* blocks, size_t count) {
    TempFolder folder(folderPrefix);
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    InstallGameSubsystems();
    g_logBytesAtFrame.clear();
    for (auto& hooks : g_blockHooks) hooks.clear();
    ASSERT_TRUE(AddSharedPlayHook(kPhasePhysicsSafeWindow, MarkLogLength));
    for (size_t i = 0; i < count; ++i) ASSERT_TRUE(blocks[i].install()) << blocks[i].name;
    SetDeveloperOverride(developerData);
    FixedStepMode = fixedSteps ? 1 : 0;
    const std::string frameWord = "-frames:" + std::to_string(frames);
    const char* argv[] = {"qentara", "-nodialog", frameWord.c_str()};
    const int result = RunDemoGame(3, argv);
    FixedStepMode = 0;
    SetDeveloperOverride(false);
    ASSERT_EQ(result, 0);
    SharedPlayRun run;
    std::ifstream in(folder.Path(kConsoleLogFileName));
    run.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    run.logBytesAtFrame = std::move(g_logBytesAtFrame);
    g_logBytesAtFrame.clear();
    run.folder = folder.Path();
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(blocks[i].name);
        blocks[i].check(run);
    }
}
