#pragma once
// The rewards the score rules hand out besides points: the HUD movie's calls, and medals (collectables of type
// "MEDAL" in the current map's table, awarded with their panel). Main thread only.
#include <cstdint>

constexpr int32_t kMedalPanelNow = 1;     // the panel shown at once as a HUD notification
constexpr int32_t kMedalPanelQueued = 2;  // the panel queued in the collectables' panel queue

enum MedalId : int32_t {
    kMedalFirstKill = 6009,
    kMedalHeadShotVictim = 6014,
    kMedalNoHeavyAmmunition = 6040,
    kMedalDestroyer = 6042,
    kMedalNoHackLost = 6043,
    kMedalChains = 6044,
    kMedalComboScore = 6045,
    kMedalUnderWater = 6046,
};

// A medal: only when the current map's collectables hold it and it is not collected yet. 1 when awarded now.
int AwardMedal(int32_t id, int32_t panelMode);

// A collectable collected without its panel (the act's reward); 1 when collected now.
int CollectWithoutPanel(int32_t id);
// An end-of-act sting: a 2D stream in the "Flash Music" group (0 when the map lacks it) at sound category 2's volume.
void PlayActSting(const char* path);
// Marks the game completed, once (the settings that keep the flag are saved with it).
void CompleteGameOnce();

// One integer argument of a HUD movie call.
struct HudCallValue {
    int32_t number = 0;
};
// Queues a call of a root function on "flash\hud_fullscreen" (signature letters "i" only); not queued when that
// movie is not loaded. 1 when queued.
int QueueHudMovieCall(const char* function, const char* signature, const HudCallValue* values, int32_t count);
