#include "models/characters/player_models.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "character/character_controller.h"
#include "models/characters/character_loading.h"
#include "models/characters/part_skinning.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "render/lighting/game/game_pre_render.h"
#include "render/lighting/game/game_render_list.h"

namespace {

// The player's models, body first (an attachment among them is hidden with the actor's attachments). The pistol in
// her hand is not one of them: it is the act's placed item her weapon grip holds.
struct PlayerModelFile {
    const char* name;
    bool attachment;
};
const PlayerModelFile kPlayerModelFiles[] = {
    {"models\\characters\\Marra\\Marra_Body", false},
    {"models\\characters\\Marra\\Marra_Head", false},
    {"models\\characters\\Marra\\Marra_Arms", false},
};

struct LoadedPlayerModel {
    int32_t handle;
    bool attachment;
};
std::vector<LoadedPlayerModel> s_models;
CharacterController* s_owner = nullptr;
// The actors whose models the water views' candidates took, told once a play.
std::vector<int32_t> s_reflectedActors;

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
        // The render list's player step submits it, not the frame's submitter.
        if (ModelInstanceRecord* r = GetModelInstance(h)) SetModelFlags(r, kModelFlagOwnPass);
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
    s_reflectedActors.clear();
}

int32_t PlayerModelHandle() { return s_models.empty() ? 0 : s_models.front().handle; }

bool IsPlayerAttachmentModel(int32_t handle) {
    for (const LoadedPlayerModel& m : s_models)
        if (m.handle == handle) return m.attachment;
    return false;
}

bool IsActorInSeenRegion(const CActor& actor) {
    // The test leaves an actor out of rooms no view shows, not out of the air between them: a point over no
    // rectangle (mid-jump across a gap, in open water) is seen, and so is every actor while no view holds its
    // regions yet (the first frames of play, whose rooms the frame's models stand in for).
    bool regions = false;
    for (const QenGameView& v : g_GameViews) {
        const int32_t* end = v.regions + std::clamp(v.regionCount, 0, kGameViewRegions);
        regions = regions || v.regions != end;
        if (v.regions != end && (actor.m_iRegion < 0 || std::find(v.regions, end, actor.m_iRegion) != end))
            return true;
    }
    return !regions;
}

bool IsPlayerInView(const QenGameView& view) {
    if (!(view.viewFlags & kGameViewCharacters) || PlayerModelHandle() <= 0) return false;
    CActorManager* actors = GetActorManager();
    const CActor* marra = actors ? actors->FindActorByName("Marra") : nullptr;
    return marra && !marra->hidden[0] && IsActorInSeenRegion(*marra);
}

int32_t AddCharacterReflectionCandidates(ReflectionCandidateList& list) {
    constexpr int32_t kCharacterKind = 16;
    CActorManager* actors = GetActorManager();
    if (!actors) return 0;
    int32_t added = 0;
    if (CActor* player = actors->GetPlayer(); player && PlayerModelHandle() > 0 && IsActorInSeenRegion(*player))
        for (const LoadedPlayerModel& m : s_models) added += AddReflectionCandidate(list, m.handle, kCharacterKind);
    // A loaded character's model is its torso with the parts its creation attached to it, posed while the actor
    // has its lent character.
    const CharacterLoader& loader = GetCharacterLoader();
    for (int row = 0; row < loader.loaded.column[kLoadedNpcColumn].Count(); ++row) {
        const CActor* a = actors->GetActor(int(LoadedWord(loader, row, kLoadedNpcColumn)));
        // Without a lent character its parts stand unposed where they were made.
        if (!a || a->m_eType == ActorType_Player || int32_t(a->modelHandle) <= 0 || !a->m_pController ||
            !a->m_pController->m_pCharacter || !IsActorInSeenRegion(*a))
            continue;
        int32_t taken = 0;
        ModelInstanceHandle models[kMostCharacterModels];
        const int32_t n = GetCharacterModelInstances(ModelInstanceHandle(a->modelHandle), models);
        for (int32_t i = 0; i < n; ++i) taken += AddReflectionCandidate(list, int32_t(uint32_t(models[i])), kCharacterKind);
        added += taken;
        if (taken > 0 && std::find(s_reflectedActors.begin(), s_reflectedActors.end(), a->m_iId) == s_reflectedActors.end()) {
            s_reflectedActors.push_back(a->m_iId);
            ConsolePrint("Characters: the water views take \"%s\" (%d models)\n", a->m_szName, taken);
        }
    }
    return added;
}

void SubmitPlayerModels(const QenGameView& view) {
    if (!IsPlayerInView(view)) return;
    const CActor* marra = GetActorManager()->FindActorByName("Marra");
    for (const LoadedPlayerModel& m : s_models) {
        // A model her pose hid (the demo's hide switch, a hidden actor) stays out, as the frame's submitter leaves it.
        if ((m.attachment && marra->hidden[1]) || IsModelInstanceHidden(m.handle)) continue;
        SubmitGameModel(m.handle, m.attachment ? 1 : 0);
    }
}
