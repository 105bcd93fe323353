#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/core/console.h"
#include "ai/actor_model.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "models/characters/character_effects.h"
#include "models/characters/character_loading.h"
#include "models/characters/view_characters.h"
#include "world/game_map.h"

CharacterLoaderServices g_CharacterLoaderServices = {};

namespace {

CharacterLoader s_loader;

const char kCreateJobName[] = "CreateCharacter";

bool InRegionList(int32_t region, int count, const int32_t* regions) {
    for (int i = 0; i < count; ++i)
        if (regions[i] == region) return true;
    return false;
}

int RowOf(const CharacterLoader& loader, int32_t npc) {
    const KLTArrayOf<ParallelTableWord>& column = loader.loaded.column[kLoadedNpcColumn];
    for (int i = 0; i < column.Count(); ++i)
        if (int32_t(*column.At(i)) == npc) return i;
    return -1;
}

// The queued creation jobs removed from the map's list: each gives back its count.
int CancelCreateJob(const char*, uint32_t) {
    s_loader.pendingJobs.fetch_sub(1);
    return 1;
}

CActor* ActorOf(int32_t npc) {
    CActorManager* actors = GetActorManager();
    return actors ? actors->GetActor(npc) : nullptr;
}

// The hold value: the actor's own, or while it is 0 the brain's state record's value when its flag is set.
int32_t HoldValueOf(const CActor& a) {
    if (a.holdValue != 0) return a.holdValue;
    const AIStateRecord* s = a.m_pController ? a.m_pController->stateRecord : nullptr;
    return s && s->flag ? s->value : 0;
}

CharacterController* CharacterOf(const CActor& a) { return a.m_pController ? a.m_pController->m_pCharacter : nullptr; }

// The map's list of the actors' assets replaced by the gathered one (each id once); a change of its size is told.
void KeepActorAssets(CharacterLoader& loader, const std::vector<int32_t>& gathered) {
    if (!loader.map) return;
    std::vector<uint32_t> ids;
    for (int32_t ref : gathered)
        if (ref >= 0 && std::find(ids.begin(), ids.end(), uint32_t(ref)) == ids.end()) ids.push_back(uint32_t(ref));
    std::vector<uint32_t>& kept = loader.map->m_actorAssets;
    if (ids.size() != kept.size())
        ConsolePrint("Characters: the actors keep %d assets loaded (%d before)\n", int(ids.size()), int(kept.size()));
    kept.swap(ids);
}

// The row's part models from Eyes back to Torso, each with its variant textures released first.
void DeleteRowParts(CharacterLoader& loader, int row) {
    for (int s = kPartEyes; s >= kPartTorso; --s) {
        const int32_t h = int32_t(LoadedWord(loader, row, 1 + s));
        if (h == 0) continue;
        ReleaseSwappedTextures(h, loader);
        if (g_CharacterLoaderServices.deleteModel) g_CharacterLoaderServices.deleteModel(h);
    }
}

int32_t HeldTextures() { return g_CharacterLoaderServices.heldTextureCount ? g_CharacterLoaderServices.heldTextureCount() : -1; }
int32_t LiveModels() { return g_CharacterLoaderServices.liveModelCount ? g_CharacterLoaderServices.liveModelCount() : -1; }

// The game's held texture and model instance counts, both known or none.
struct HeldCounts {
    int32_t textures, models;
    bool Known() const { return textures >= 0 && models >= 0; }
};
HeldCounts Held() { return HeldCounts{HeldTextures(), LiveModels()}; }

void RemoveRow(CharacterLoader& loader, int row) {
    for (auto& column : loader.loaded.column) column.RemoveAt(row);
}

// The release that empties the table shows the counts before and after it, and what the builds had added.
void PrintReleased(CharacterLoader& loader, int32_t npc, const HeldCounts& before) {
    const HeldCounts after = Held();
    if (before.Known() && after.Known()) {
        loader.texturesDropped += before.textures - after.textures;
        loader.modelsDropped += before.models - after.models;
    }
    if (loader.loaded.RowCount() != 0 || !before.Known() || !after.Known()) {
        ConsolePrint("Characters: NPC %u released\n", NpcRecordWord(loader, npc, 0));
        return;
    }
    ConsolePrint("Characters: NPC %u released (textures %d -> %d, model instances %d -> %d; the builds added %d and %d, "
                 "the releases took %d and %d)\n",
                 NpcRecordWord(loader, npc, 0), before.textures, after.textures, before.models, after.models,
                 loader.texturesAdded, loader.modelsAdded, loader.texturesDropped, loader.modelsDropped);
    loader.texturesAdded = loader.modelsAdded = loader.texturesDropped = loader.modelsDropped = 0;
}

}  // namespace

CharacterLoader& GetCharacterLoader() { return s_loader; }

bool IsValidModelVariant(int32_t kind, int32_t variant) {
    if (variant < 0) return false;
    switch (kind) {
    case 2: return variant <= 2;
    case 3: return variant <= 9;
    case 4:
    case 7: return variant <= 3;
    default: return variant == 0;
    }
}

int32_t NpcRecordCount(const CharacterLoader& loader) { return loader.map ? int32_t(loader.map->m_npcs.size()) : 0; }

uint32_t NpcRecordWord(const CharacterLoader& loader, int32_t npc, int32_t word) {
    if (npc < 0 || npc >= NpcRecordCount(loader) || word < 0 || word >= 108) return 0;
    return loader.map->m_npcs[size_t(npc)].words[word];
}

void SetNpcRecordWord(CharacterLoader& loader, int32_t npc, int32_t word, uint32_t value) {
    if (npc < 0 || npc >= NpcRecordCount(loader) || word < 0 || word >= 108) return;
    loader.map->m_npcs[size_t(npc)].words[word] = value;
}

uint32_t NpcTorsoModel(const CharacterLoader& loader, int32_t npc) {
    return npc >= 0 && npc < NpcRecordCount(loader) ? loader.map->m_npcs[size_t(npc)].torsoModel : 0;
}

void SetNpcTorsoModel(CharacterLoader& loader, int32_t npc, uint32_t handle) {
    if (npc >= 0 && npc < NpcRecordCount(loader)) loader.map->m_npcs[size_t(npc)].torsoModel = handle;
}

const char* NpcRecordName(const CharacterLoader& loader, int32_t npc) {
    if (npc < 0 || npc >= NpcRecordCount(loader)) return "";
    return loader.map->m_npcs[size_t(npc)].Name();
}

int32_t FindNamedCharacterRecord(const CharacterLoader& loader, const char* name) {
    if (!name) return -1;
    for (int32_t npc = 0; npc < NpcRecordCount(loader); ++npc)
        if (std::strcmp(NpcRecordName(loader, npc), name) == 0) return npc;
    return -1;
}

int IsCharacterNpcRecord(int32_t npc) {
    return npc >= 0 && npc < NpcRecordCount(s_loader) && (NpcRecordWord(s_loader, npc, kNpcStateFlagsWord) & kNpcCharacterFlags) != 0
               ? 1
               : 0;
}

int FindLoadedCharacterRow(int32_t npc) { return RowOf(s_loader, npc); }

ParallelTableWord LoadedWord(const CharacterLoader& loader, int row, int column) {
    if (row < 0 || column < 0 || column >= kParallelTableColumns || row >= loader.loaded.column[column].Count()) return 0;
    return *loader.loaded.column[column].At(row);
}

void SetLoadedWord(CharacterLoader& loader, int row, int column, ParallelTableWord value) {
    if (row < 0 || column < 0 || column >= kParallelTableColumns || row >= loader.loaded.column[column].Count()) return;
    *loader.loaded.column[column].At(row) = value;
}

void UpdateUnseenTime(float seconds, CActor& actor, const ConvexVolume& view) {
    if (!CharacterOf(actor)) return;
    Vec3 centre, half;
    if (!actor.GetVectorPairIfSet(centre, half)) return;
    if (view.IntersectsBox(Vec3Sub(centre, half), Vec3Add(centre, half))) actor.timeUnseen = 0.0f;
    else actor.timeUnseen += seconds;
}

void RequestCharacterCreation(CharacterLoader& loader, int32_t npc) {
    if (npc < 0 || npc >= NpcRecordCount(loader)) return;
    if (std::strncmp(NpcRecordName(loader, npc), "Marra", 32) == 0) return;
    if (RowOf(loader, npc) >= 0) return;
    if (!(NpcRecordWord(loader, npc, kNpcStateFlagsWord) & kNpcCharacterFlags)) return;
    if (NpcRecordWord(loader, npc, kNpcModelVariantWord) >= uint32_t(kModelVariants)) return;
    // The job reads the table under the loaded-character lock; a row appended beside it may move the columns: the
    // row goes in only while the lock is free (a running job puts the request off to a later frame).
    if (!loader.loadedLock.TryEnter()) return;
    ParallelTableRow row = {};
    row.word[kLoadedNpcColumn] = ParallelTableWord(npc);
    const int added = loader.loaded.AddRow(row);
    loader.loadedLock.Leave();
    if (added < 0) return;
    loader.pendingJobs.fetch_add(1);
    if (!loader.map || !loader.map->AddNamedCallback(kCreateJobName, CreateCharacterJob, uint32_t(npc))) {
        // Never queued: the row goes again so that a later frame asks anew.
        loader.pendingJobs.fetch_sub(1);
        ScopedLock lock(loader.loadedLock);
        RemoveRow(loader, RowOf(loader, npc));
    }
}

int CreateCharacterJob(const char*, uint32_t user) {
    CharacterLoader& loader = s_loader;
    const int32_t npc = int32_t(user);
    if (npc < 0 || npc >= NpcRecordCount(loader)) return -1;
    CActor* actor = ActorOf(npc);
    if (!actor) return -1;
    const int32_t kind = GetModelKind(actor->m_eType);
    ScopedLock lock(loader.loadedLock);
    const int row = RowOf(loader, npc);
    if (row < 0) return -1;
    int32_t variant = int32_t(NpcRecordWord(loader, npc, kNpcModelVariantWord));
    if (!IsValidModelVariant(kind, variant)) variant = 0;
    int32_t parts[kCharacterPartSlots] = {};
    const HeldCounts before = Held();
    if (kind >= 0) {
        LoadModelSet(kind, loader, variant);
        CloneCharacterParts(loader, kind, npc, variant, parts);
    }
    if (kind >= 0 && kind != 6) {
        ApplyTextureVariants(loader, kind, variant, npc, parts);
        for (int s = 0; s < kCharacterPartSlots; ++s) SetLoadedWord(loader, row, 1 + s, ParallelTableWord(uint32_t(parts[s])));
    }
    ShowCharacterModels(loader, row);
    int32_t shown[kCharacterPartSlots];
    for (int s = 0; s < kCharacterPartSlots; ++s) shown[s] = int32_t(LoadedWord(loader, row, 1 + s));
    MarkCharacterModelsOwnPass(shown, kCharacterPartSlots);
    if (const HeldCounts after = Held(); before.Known() && after.Known()) {
        loader.texturesAdded += after.textures - before.textures;
        loader.modelsAdded += after.models - before.models;
    }
    const int32_t torso = int32_t(LoadedWord(loader, row, 1 + kPartTorso));
    SetNpcTorsoModel(loader, npc, uint32_t(torso));
    actor->modelHandle = uint32_t(torso);
    if (torso != 0) ShowActorModel(*actor);
    int built = 0;
    for (int s = 0; s < kCharacterPartSlots; ++s) built += LoadedWord(loader, row, 1 + s) != 0;
    ConsolePrint("Characters: NPC %u \"%s\" built: %d parts\n", loader.map->m_npcs[size_t(npc)].Uid(),
                 NpcRecordName(loader, npc), built);
    loader.pendingJobs.fetch_sub(1);
    return 1;
}

void ReleaseCharacter(int32_t npc, CharacterLoader& loader) {
    if (npc < 0 || npc >= NpcRecordCount(loader)) return;
    CActor* actor = ActorOf(npc);
    if (!actor || !(NpcRecordWord(loader, npc, kNpcStateFlagsWord) & kNpcCharacterFlags)) return;
    if (!loader.loadedLock.TryEnter()) {
        // A creation job runs: the release waits for a later frame, the character lies down meanwhile.
        CharacterController* c = CharacterOf(*actor);
        PoolMember* m = FindPoolMember(loader, c);
        if (c && m && !m->ragdoll && g_CharacterLoaderServices.startRagdoll) {
            g_CharacterLoaderServices.startRagdoll(c);
            m->ragdoll = 1;
        }
        return;
    }
    int row = RowOf(loader, npc);
    if (row >= 0) {
        const HeldCounts before = Held();
        DetachPooledCharacter(loader, actor);
        row = RowOf(loader, npc);
        DeleteRowParts(loader, row);
        const int32_t kind = GetModelKind(actor->m_eType);
        int32_t variant = int32_t(NpcRecordWord(loader, npc, kNpcModelVariantWord));
        if (!IsValidModelVariant(kind, variant)) variant = 0;
        if (kind >= 0) ReleaseModelSet(kind, variant, loader);
        GetActorManager()->RemovePendingRequests(actor->m_iId);
        RemoveRow(loader, row);
        PrintReleased(loader, npc, before);
    }
    SetNpcTorsoModel(loader, npc, 0);
    actor->modelHandle = 0;
    loader.loadedLock.Leave();
}

void UpdateCharacterStreaming(CharacterLoader& loader, float elapsedTicks, int regionCount, const int32_t* regions) {
    CActorManager* actors = GetActorManager();
    if (!actors) return;
    if (regionCount < 0 || !regions) regionCount = 0;
    ConvexVolume view;
    const bool hasView = g_CharacterLoaderServices.viewVolume && g_CharacterLoaderServices.viewVolume(view);
    if (!hasView) view.Clear();  // no camera: nothing is in view
    actors->RebuildHandleTable();
    // Each actor's asset list is kept loaded while the actor stands in an active region; the level's end (an
    // empty list) lets all of them go.
    std::vector<int32_t> assets;
    for (int r = 0; r < regionCount; ++r) {
        RegionActorList* list = GetRegionActorList(regions[r]);
        if (!list) continue;
        for (int i = 0; i < list->count; ++i) {
            CActor* a = list->actors[i];
            if (!a || !a->m_pController) continue;
            a->CollectAssets(assets);
            if (a->m_eType == ActorType_Player || a->m_eType == ActorType_Bullet || a->m_eType == ActorType_Grenade || a->m_eType == 13) continue;
            if (hasView) UpdateUnseenTime(elapsedTicks / 30.0f, *a, view);
            else if (CharacterOf(*a)) a->timeUnseen += elapsedTicks / 30.0f;
            const int32_t hold = HoldValueOf(*a);
            const int32_t npc = a->m_pController->m_iNpcRecord;
            RequestCharacterCreation(loader, npc);
            CharacterController* c = CharacterOf(*a);
            if (a->present && a->modelHandle && !c) {
                if (!g_CharacterLoaderServices.regionReady || !g_CharacterLoaderServices.regionReady(a->m_iRegion)) continue;
                if (a->viewCheck && hasView && view.ContainsPoint(a->GetPosition())) continue;
                AttachPooledCharacter(loader, a);
            } else if (!a->present && a->modelHandle && c) {
                DetachPooledCharacter(loader, a);
            } else if (hold == 0 && !a->holdFlag && a->delay <= 0.0f && a->modelHandle && c && a->IsDead()) {
                // Only a dead body moves: a living actor knocked into its ragdoll keeps its pool, so the attach
                // would take the same member out of its ragdoll at the actor's place every frame it lies unseen.
                const int32_t pool = GetCharacterPoolKind(npc);
                const int32_t dead = GetDeadPoolKind(pool);
                const int32_t state = g_CharacterLoaderServices.globalState ? g_CharacterLoaderServices.globalState(c) : -1;
                if ((pool == 1 || pool == 12 || pool == 13) && state == 7 && a->timeUnseen > 0.0f &&
                    FreePoolCharacterOfKind(loader, dead)) {
                    // The new character lies where the old one fell, not laid out afresh at the actor's place.
                    DetachPooledCharacter(loader, a);
                    CharacterController* now = AttachPooledCharacter(loader, a);
                    if (now && now != c && g_CharacterLoaderServices.carryBodyPose) g_CharacterLoaderServices.carryBodyPose(c, now);
                    // The corpse's smoke and blood go with its body.
                    if (now && now != c)
                        if (const int moved = MoveCharacterEffectTrackers(c, now))
                            ConsolePrint("Characters: %d effects follow %s's body to its dead-pool character\n", moved,
                                         a->m_szName);
                }
            }
        }
    }
    for (int row = loader.loaded.column[kLoadedCharacterColumn].Count() - 1; row >= 0; --row) {
        const int32_t npc = int32_t(LoadedWord(loader, row, kLoadedNpcColumn));
        CActor* a = actors->GetActor(npc);
        if (!a || !a->modelHandle || InRegionList(a->m_iRegion, regionCount, regions)) continue;
        // A living actor that stands in no room (a blast or a squeeze put it past a wall) is not known to be away:
        // it keeps its character, without which its controller stops and nothing brings it back. The level's end
        // (an empty list) still releases every one.
        if (regionCount > 0 && a->m_iRegion < 0 && !a->IsDead()) continue;
        if (g_CharacterLoaderServices.pendingContentRequest && g_CharacterLoaderServices.pendingContentRequest(a->m_iId))
            continue;
        ReleaseCharacter(a->m_pController ? a->m_pController->m_iNpcRecord : npc, loader);
    }
    KeepActorAssets(loader, assets);
}

void UpdateCharacterLoading(CharacterLoader& loader, float elapsedTicks, int regionCount, const int32_t* regions) {
    if (!GetActorManager()) return;
    UpdateCharacterStreaming(loader, elapsedTicks, regionCount, regions);
    UpdateCutsceneCharacters(loader, regionCount, regions);
}

// Rows whose actors are gone already (the actor table emptied first): their parts, the model sets and the lent
// characters go without them.
static void ReleaseLeftoverCharacters(CharacterLoader& loader) {
    ScopedLock lock(loader.loadedLock);
    for (int row = loader.loaded.RowCount() - 1; row >= 0; --row) {
        auto* c = reinterpret_cast<CharacterController*>(LoadedWord(loader, row, kLoadedCharacterColumn));
        if (PoolMember* m = FindPoolMember(loader, c); m && m != &loader.pools[0][0]) {
            if (g_CharacterLoaderServices.startRagdoll) g_CharacterLoaderServices.startRagdoll(c);
            // Its actor may be freed already (the level's end frees the actors first) without handing it back.
            c->actor = CharacterActorRecord{};
            *m = PoolMember{c, 0, -1, 1};
        }
        const bool built = LoadedWord(loader, row, 1 + kPartTorso) != 0;
        DeleteRowParts(loader, row);
        const int32_t npc = int32_t(LoadedWord(loader, row, kLoadedNpcColumn));
        SetNpcTorsoModel(loader, npc, 0);
        RemoveRow(loader, row);
        if (built) ConsolePrint("Characters: NPC %u released\n", NpcRecordWord(loader, npc, 0));
    }
    for (int k = 0; k < kModelKinds; ++k)
        for (int v = 0; v < kModelVariants; ++v)
            while (loader.modelSets[k][v].references > 0) ReleaseModelSet(k, v, loader);
}

// Every creation job queued or running is cancelled or waited for.
static void CancelCreationJobs(CharacterLoader& loader) {
    // A job the model thread has already taken and that asks to run again is queued anew after a removal pass
    // and would never give its count back: the queue is emptied again on every pass of the wait.
    for (int passes = 0;; ++passes) {
        if (loader.map) loader.map->RemoveNamedCallbacks(kCreateJobName, CancelCreateJob);
        if (loader.pendingJobs.load() <= 0) break;
        if (passes == 5000) ConsolePrint("Characters: waiting for %d creation jobs\n", loader.pendingJobs.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    loader.pendingJobs.store(0);
    // The last job gives its count back just before it leaves the lock.
    loader.loadedLock.Enter();
    loader.loadedLock.Leave();
}

void ReleaseLevelCharacters(CharacterLoader& loader) {
    CancelCreationJobs(loader);
    UpdateCharacterStreaming(loader, 0.0f, 0, nullptr);
    KeepActorAssets(loader, {});
    ReleaseLeftoverCharacters(loader);
}

void ShutdownCharacterLoading(CharacterLoader& loader) {
    ReleaseLevelCharacters(loader);
    ShutdownCutsceneClips(loader);
    for (auto& list : loader.variantTextures) list.Free();
    loader.loaded.Free();
}

void ResetCharacterLoaderForTests(QenMap* map) {
    CharacterLoader& l = s_loader;
    l.map = map;
    l.texturesAdded = l.modelsAdded = l.texturesDropped = l.modelsDropped = 0;
    l.loaded.Free();
    for (auto& list : l.variantTextures) list.Free();
    for (auto& kind : l.modelSets)
        for (ModelSetEntry& e : kind) {
            e.handles.Free();
            e.references = 0;
        }
    l.pendingJobs.store(0);
    l.poolsBuilt = 0;
    l.poolExhausted = 0;
    std::memset(l.poolSizes, 0, sizeof l.poolSizes);
    std::memset(static_cast<void*>(l.pools), 0, sizeof l.pools);
    ClearCharacterGroups();
    l.nextCharacterId = 0;
    l.cutscenes.Clear();
}
