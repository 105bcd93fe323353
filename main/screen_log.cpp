#include "main/screen_log.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "models/drawing/model_submission.h"
#include "models/instances/model_transforms.h"
#include "player/player_aim_geometry.h"
#include "render/swap_chain.h"

namespace {

KSLConsoleInt g_LogScreen("qenta.logscreen", 0);

// An actor's box: a standing figure's extent about its place (up is -z).
constexpr float kHalfWidth = 35.0f, kFigureHeight = 180.0f;

struct Shot {
    int32_t actor;
    Vec3 muzzle;
};
std::vector<Shot> s_shots;

// The screen box of the figure standing at p; false when a corner is behind the eye.
bool FigureBox(const Vec3& p, float box[4]) {
    box[0] = box[1] = 1e9f;
    box[2] = box[3] = -1e9f;
    for (int i = 0; i < 8; ++i) {
        const Vec3 c = MakeVec3(p.x + (i & 1 ? kHalfWidth : -kHalfWidth), p.y + (i & 2 ? kHalfWidth : -kHalfWidth),
                                p.z - (i & 4 ? kFigureHeight : 0.0f));
        const ScreenPoint640 s = ProjectToScreen640(c);
        if (!s.valid) return false;
        box[0] = std::min(box[0], s.x), box[1] = std::min(box[1], s.y);
        box[2] = std::max(box[2], s.x), box[3] = std::max(box[3], s.y);
    }
    return true;
}

// After the frame's views are drawn: the current view is the frame's own.
void LogScreen(void*) {
    std::vector<Shot> shots;
    shots.swap(s_shots);
    CActorManager* actors = GetActorManager();
    if (!g_LogScreen.value || !GameFlags.play || !actors) return;
    std::string line = "Screen: frame " + std::to_string(MovieCaptureFrameCount()) + ":";
    char part[160];
    for (const CActor& a : actors->Actors()) {
        float box[4];
        if (!FigureBox(a.m_vPosition, box)) continue;
        std::snprintf(part, sizeof part, " actor %d box (%.0f, %.0f)-(%.0f, %.0f)", int(a.m_iId), box[0], box[1],
                      box[2], box[3]);
        line += part;
        // How often the scene's submission drew each of its models, the torso first, then the parts its skeleton
        // places (the player's are her own).
        if (int32_t(a.modelHandle) > 0) {
            line += " drawn";
            ModelInstanceHandle models[kMostCharacterModels];
            const int32_t n = GetCharacterModelInstances(ModelInstanceHandle(a.modelHandle), models);
            for (int32_t i = 0; i < n; ++i) line += " " + std::to_string(ModelDrawTally(models[i]));
        }
        line += ";";
    }
    for (const Shot& s : shots) {
        const ScreenPoint640 p = ProjectToScreen640(s.muzzle);
        if (!p.valid) continue;
        std::snprintf(part, sizeof part, " shot of actor %d at (%.0f, %.0f);", int(s.actor), p.x, p.y);
        line += part;
    }
    ConsolePrint("%s\n", line.c_str());
}

}  // namespace

void NoteShotOnScreen(int32_t actorId, const Vec3& muzzle) {
    // Kept for the frame's line only while it is asked for; a frame without play drops them.
    if (g_LogScreen.value && s_shots.size() < 16) s_shots.push_back(Shot{actorId, muzzle});
}

int InstallScreenLog() { return RegisterGameRenderHook(LogScreen, nullptr); }
