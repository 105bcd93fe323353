#include "models/characters/player_models.h"

#include <iterator>
#include <vector>

#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "character/character_controller.h"
#include "models/characters/character_loading.h"
#include "models/characters/part_skinning.h"

namespace {

// The player's models, body first; the pistol in her hand is her attachment.
struct PlayerModelFile {
    const char* name;
    bool attachment;
};
const PlayerModelFile kPlayerModelFiles[] = {
    {"models\\characters\\Marra\\Marra_Body", false},
    {"models\\characters\\Marra\\Marra_Head", false},
    {"models\\characters\\Marra\\Marra_Arms", false},
    {"models\\characters\\Marra\\Marra_Pistol", true},
};

struct LoadedPlayerModel {
    int32_t handle;
    bool attachment;
};
std::vector<LoadedPlayerModel> s_models;
CharacterController* s_owner = nullptr;

}  // namespace

int32_t LoadPlayerModels(CharacterController* player) {
    ReleasePlayerModels();
    if (!player || !g_CharacterLoaderServices.loadModel) return 0;
    for (const PlayerModelFile& f : kPlayerModelFiles) {
        const int32_t h = g_CharacterLoaderServices.loadModel(f.name, ModelLoadOptions());
        if (h == 0) {
            ConsolePrint("Characters: the player's model \"%s\" did not load\n", f.name);
            continue;
        }
        if (g_CharacterLoaderServices.showModel) g_CharacterLoaderServices.showModel(h);
        if (g_CharacterLoaderServices.bindModel) g_CharacterLoaderServices.bindModel(player, h);
        s_models.push_back({h, f.attachment});
    }
    s_owner = player;
    return int32_t(s_models.size());
}

void ReleasePlayerModels() {
    // The loader may have released the player's character first: then only its skin is forgotten.
    const bool live = s_owner && s_owner == GetPlayerCharacterController();
    for (const LoadedPlayerModel& m : s_models) {
        if (live && g_CharacterLoaderServices.unbindModel) g_CharacterLoaderServices.unbindModel(s_owner, m.handle);
        if (g_CharacterLoaderServices.deleteModel) g_CharacterLoaderServices.deleteModel(m.handle);
    }
    if (s_owner) {
        ScopedLock frame(GlobalFrameLock);
        ForgetCharacterSkin(s_owner);
    }
    s_models.clear();
    s_owner = nullptr;
}

int32_t PlayerModelHandle() { return s_models.empty() ? 0 : s_models.front().handle; }

bool IsPlayerAttachmentModel(int32_t handle) {
    for (const LoadedPlayerModel& m : s_models)
        if (m.handle == handle) return m.attachment;
    return false;
}
