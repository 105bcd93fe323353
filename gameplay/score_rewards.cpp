#include "gameplay/score_rewards.h"

#include <cstring>

#include "frontend/flash/movie_table.h"

int AwardMedal(int32_t, int32_t) {
    return 0;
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
