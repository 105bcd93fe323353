// The player's voice lines through the game's sound system: the map's sound groups, voice streams by packed id and
// script voice streams by path, and the hacking game's exit.
#include "main/player_services.h"

#include "audio/game/qen_sound_system.h"
#include "audio/soundsystem/sound_lookups.h"
#include "game/game_flow.h"
#include "player/player_lines.h"
#include "player/player_record.h"
#include "player/player_services.h"

namespace {

int32_t FindGroup(const char* name) {
    const ZWMap* map = GameSoundSystem().GetMap();
    return map ? FindSoundGroup(*map, name) : -1;
}
int32_t FindInGroup(int32_t group, const char* name) {
    const ZWMap* map = GameSoundSystem().GetMap();
    return map ? FindSoundInGroup(*map, group, name) : -1;
}
void PlayVoice(uint32_t packedId, float volume) {
    GameSoundSystem().PlayVoiceStream(int32_t(packedId), nullptr, nullptr, 0, nullptr, 0, volume, 0, -1, 0, 0, 0);
}
int32_t PlayScriptVoice(const char* path) {
    return GameSoundSystem().PlayScriptVoiceStream(path, nullptr, 0, nullptr, 0);
}
// The hacking game leaves through its mode word: running (1 to 3) becomes 4.
void ExitHackingGame() {
    if (HackingGame.mode >= 1 && HackingGame.mode <= 3) HackingGame.mode = 4;
}
}  // namespace

int InstallPlayerLineServices() {
    g_PlayerLineServices = {FindGroup, FindInGroup, PlayVoice, PlayScriptVoice, ExitHackingGame};
    return 1;
}
