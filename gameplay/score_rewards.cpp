#include "gameplay/score_rewards.h"

#include <cstring>

#include "app/core/console.h"
#include "audio/engine/sound_stream.h"
#include "audio/soundsystem/sound_lookups.h"
#include "audio/soundsystem/sound_system.h"
#include "frontend/flash/movie_table.h"
#include "game/game_flow.h"
#include "gameplay/collectables.h"
#include "world/map.h"

int AwardMedal(int32_t id, int32_t panelMode) {
    QenCollectables& c = QenCollectables::Get();
    if (c.FindIndex(id) < 0 || c.IsCollected(id)) return 0;
    c.Award(id, panelMode);
    return 1;
}

int CollectWithoutPanel(int32_t id) {
    QenCollectables& c = QenCollectables::Get();
    if (c.FindIndex(id) < 0 || c.IsCollected(id)) return 0;
    c.Collect(id);
    return 1;
}

void PlayActSting(const char* path) {
    const ZWMap* map = GetLiveMap();
    const int group = map ? FindSoundGroup(*map, "Flash Music") : -1;
    const float volume = SoundSystem().GetCategoryVolume(2);
    if (!PlayStream(path, 0, 0, nullptr, nullptr, nullptr, group < 0 ? 0 : group, volume, 0))
        ConsolePrint("Score: the sting \"%s\" could not start\n", path);
}

void CompleteGameOnce() {
    if (GameCompleted == 0) GameCompleted = 1;
}

int QueueHudMovieCall(const char* function, const char* signature, const HudCallValue* values, int32_t count) {
    FlashMovieSlot* hud = GetHudMovie(GameFlashMovies());
    if (!hud || !function) return 0;
    ScriptValueBlock args;
    args.Clear();
    const size_t letters = signature ? std::strlen(signature) : 0;
    for (size_t i = 0; i < letters && int32_t(i) < count; ++i) args.AddInt(values[i].number);
    auto* call = new FlashMovieCommand;
    call->InitCallFunction(nullptr, function, signature ? signature : "", &args, "");
    hud->movie.QueueCommand(call);
    return 1;
}
