// The character loader in the running game: its services over the model instances, the texture table and the
// behaviour characters, the frame's streaming step in "Update Always", the pools built at the first start of play
// and returned at every later one, the non-player actors made from the area's start list, and the shutdown at the
// reset of play.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/engine_locks.h"
#include "app/core/hash.h"
#include "app/core/random.h"
#include "app/core/world_axes.h"
#include "camera/camera_object.h"
#include "character/anim_state_events.h"
#include "character/character_controller.h"
#include "character/character_groups.h"
#include "character/character_hooks.h"
#include "character/character_loader.h"
#include "character/facial_behaviour.h"
#include "ai/actor_attach.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/npc_character_input.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "models/characters/character_effects.h"
#include "models/characters/character_keys.h"
#include "models/characters/character_loading.h"
#include "models/characters/part_skinning.h"
#include "models/characters/player_models.h"
#include "models/characters/view_characters.h"
#include "models/files/model_loading.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "physics/physics_characters.h"
#include "render/lighting/game/game_pre_render.h"
#include "render/lighting/game/game_render_list.h"
#include "physics/physics_lock.h"
#include "physics/region_collision.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_body.h"
#include "render/texture_table.h"
#include "world/game_map.h"
#include "world/map_streaming.h"
#include "world/streaming/packfile_streaming.h"
#include "world/uid_table.h"
#include "world/streaming/bg_content_queue.h"

namespace {

// A sequence turns a character through its step (below).
struct FacingRequest {
    CharacterController* character;
    Vec3 facing;
};
std::vector<FacingRequest> s_facingRequests;

// --- Models and textures (under the frame lock: the job runs on the model thread) ---

ModelPartRecord* PartRecord(int32_t handle, int32_t part) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r || part < 0 || part >= r->partCount || !r->modelParts) return nullptr;
    return &r->modelParts[part].data;
}

int32_t* TextureField(ModelPartRecord* p, int32_t slot) {
    if (!p) return nullptr;
    switch (slot) {
    case kTextureDiffuse: return &p->diffuseTexture;
    case kTextureNormal: return &p->normalMap;
    case kTextureSpecular: return &p->thirdTexture;
    default: return nullptr;
    }
}

int32_t LoadModel(const char* name, uint32_t options) {
    ScopedLock frame(GlobalFrameLock);
    return LoadModelFile(0, name, options & 0x1000u);
}

int32_t CloneModel(int32_t handle, uint32_t options) {
    ScopedLock frame(GlobalFrameLock);
    return CloneModelInstance(handle, options);
}

void DeleteModel(int32_t handle) {
    ScopedLock frame(GlobalFrameLock);
    ForgetPartSkin(handle);
    DeleteModelInstance(handle);
}

int32_t PartCount(int32_t handle) {
    const ModelInstanceRecord* r = GetModelInstance(handle);
    return r && r->modelParts ? r->partCount : 0;
}

int32_t PartTexture(int32_t handle, int32_t part, int32_t slot) {
    const int32_t* t = TextureField(PartRecord(handle, part), slot);
    return t && *t > 0 ? *t : 0;
}

void SetPartTexture(int32_t handle, int32_t part, int32_t slot, int32_t texture) {
    ScopedLock frame(GlobalFrameLock);
    if (int32_t* t = TextureField(PartRecord(handle, part), slot)) *t = texture;
}

void ShowModel(int32_t handle) {
    ScopedLock frame(GlobalFrameLock);
    if (ModelInstanceRecord* r = GetModelInstance(handle)) {
        SetModelFlags(r, kModelFlagFullSkinning);
        ClearModelFlags(r, kModelFlagSkinned);
    }
}

void HideModel(int32_t handle) {
    ScopedLock frame(GlobalFrameLock);
    SetModelInstanceHidden(ModelInstanceHandle(handle), 1);
}

int AttachModel(int32_t child, int32_t parent) {
    ScopedLock frame(GlobalFrameLock);
    return AttachModelInstanceToSkeleton(child, parent);
}

int32_t LoadTexture(const char* name, uint32_t options) {
    ScopedLock frame(GlobalFrameLock);
    const int32_t t = KLTextureManager::LoadTexture(name, nullptr, options);
    return t > 0 ? t : 0;
}

void ReleaseTexture(int32_t handle) {
    ScopedLock frame(GlobalFrameLock);
    KLTextureManager::Release(handle);
}

int32_t HeldTextureCount() {
    ScopedLock frame(GlobalFrameLock);
    int32_t n = 0;
    for (uint32_t h = 1; h <= KLTextureManager::HighWater(); ++h) n += KLTextureManager::IsUsable(int32_t(h)) ? 1 : 0;
    return n;
}

int TextureHeld(int32_t handle) { return handle > 0 && handle <= 2048 && KLTextureManager::IsUsable(handle) ? 1 : 0; }

// --- Behaviour characters ---

// Every pooled character's system group: distinct, above the player's.
constexpr int32_t kFirstPoolGroup = 96;

CharacterController* CreateCharacter(const PoolFileSet& set, int32_t id) {
    if (set.poolKind == 0) return MakePlayerCharacter();  // pool 0's member is the player's character
    PhysWorld* world = GetPhysicsWorld();
    if (!world) return nullptr;
    PhysicsWriteScope write;
    const Vec3 p = GameToPhysics(set.offset);
    auto* c = new CharacterController(world, set.folder, set.behaviour, set.skeleton, set.ragdoll, kFirstPoolGroup + id,
                                      set.coverSystem ? g_GameCoverSystem : nullptr, set.poolKind, set.animationPool, Vec4{p.x, p.y, p.z, 0.0f});
    if (!c->IsSetUp()) {
        delete c;
        return nullptr;
    }
    c->actor = CharacterActorRecord{};  // driven only once an actor's controller takes it
    TellCharacterMade(c, 1);
    return c;
}

void DestroyCharacter(CharacterController* c) {
    if (!c || c == GetPlayerCharacterController()) return;
    {
        ScopedLock frame(GlobalFrameLock);
        ForgetCharacterSkin(c);
    }
    if (GetPhysicsWorld()) WaitPhysicsStep();
    PhysicsWriteScope write;
    c->ClearGripEntries();
    c->RemoveFromWorld();
    delete c;
}

// A free member lies out of the world; a lent one joins it where its actor stands.
// A member given back lets go of its grips and held bodies and of its last owner's requests, under the world lock.
void RemoveConstraints(CharacterController* c) {
    if (!c) return;
    if (GetPhysicsWorld()) WaitPhysicsStep();
    PhysicsWriteScope write;
    c->RemoveConstraints();
}
void ClearRequests(CharacterController* c) {
    if (!c) return;
    PhysicsWriteScope write;
    c->ClearRequests();
}

void StartRagdoll(CharacterController* c) {
    if (!c || c == GetPlayerCharacterController()) return;
    if (GetPhysicsWorld()) WaitPhysicsStep();
    PhysicsWriteScope write;
    c->RemoveFromWorld();
}

void StopRagdoll(CharacterController* c) {
    if (!c) return;
    if (GetPhysicsWorld()) WaitPhysicsStep();
    PhysicsWriteScope write;
    c->AddToWorld();
}

// The part models follow the character's skeleton; the frame places them where the character stands.
void BindPartModel(CharacterController* c, int32_t handle) {
    if (c) c->BindPartModel(handle);
}

void UnbindPartModel(CharacterController* c, int32_t handle) {
    if (!c) return;
    c->UnbindPartModel(handle);
    ScopedLock frame(GlobalFrameLock);
    ForgetPartSkin(handle);
}

void PlaceCharacter(CharacterController* c, const Vec3& position, const Vec3& facing) {
    if (!c) return;
    const Vec3 p = GameToPhysics(position);
    PhysicsWriteScope write;
    c->Reset(std::atan2(-facing.x, facing.y), Vec4{p.x, p.y, p.z, 0.0f});
    HoldRagdollUntilStepped(*c);
}

void CarryBodyPose(const CharacterController* from, CharacterController* to) {
    if (!from || !to || from == to) return;
    if (GetPhysicsWorld()) WaitPhysicsStep();
    PhysicsWriteScope write;
    CarryRagdollPose(*from, *to);
}

int32_t GlobalState(const CharacterController* c) { return c ? c->currentState : -1; }

void SetAnimationPool(const char* folder, int32_t slot, int facial) {
    if (facial) SetFacialAnimationDirectory(folder, slot);
    else SetAnimationPoolFolder(folder, slot);
}

void IndexBodyClips(const char* const* names, int32_t count) { SetCutsceneAnimationNames(names, count); }

void IndexFacialClips(const char* records, int32_t count) { RegisterFacialEventNames(records, count); }

// --- The map ---

int RegionReady(int32_t region) {
    ZWMap* map = GetLiveMap();
    return map && region >= 0 && region < map->GetRegionCount() && IsRegionCollisionBuilt(region) ? 1 : 0;
}

int PendingContentRequest(int32_t runningId) {
    BGContentQueue& q = GetBGContentQueue();
    ScopedLock lock(q.Lock());
    return q.HasOwner(runningId);
}

int ViewVolume(ConvexVolume& out) {
    ZWMap* map = GetLiveMap();
    auto* camera = map ? static_cast<ZWCameraObject*>(map->GetCamera(0xFFFFFFFFu)) : nullptr;
    if (!camera) return 0;
    VolumePlane planes[ConvexVolume::kMaxPlanes];
    const int n = camera->GetFrustum(planes, 0xFF);
    out.Clear();
    for (int i = 0; i < n && i < ConvexVolume::kMaxPlanes; ++i) out.AddPlane(planes[i]);
    return out.count > 0 ? 1 : 0;
}

// --- Actors ---

}  // namespace

// What the character streaming keeps of an NPC actor, from its record: its uid, whether it is placed, the view check
// of its character's lending, its hold values and delay, and its body bounds.
namespace {
void JoinCharacterRecord(const QenCharacterDef& d, CActor& a) {
    a.uid = d.Uid();
    const uint32_t flags = d.words[kNpcStateFlagsWord];
    a.present = (flags & kNpcAbsentFlag) ? 0 : 1;
    a.viewCheck = (flags & kNpcViewCheckFlag) ? 1 : 0;
    a.holdValue = int32_t(d.words[kNpcHoldValueWord]);
    a.holdFlag = int32_t(d.words[kNpcHoldFlagWord]);
    std::memcpy(&a.delay, &d.words[kNpcDelayWord], sizeof a.delay);
    a.m_bBoundsValid = 1;
    a.m_vBoundsCentre = Vec3Add(a.m_vPosition, MakeVec3(0.0f, 0.0f, -90.0f));
    a.m_vBoundsHalfSize = MakeVec3(40.0f, 40.0f, 90.0f);
}

// A state block places the characters its first word list names, entry i of its second entry list (words 1 to 3)
// being where the i-th stands: a character not in play is made there; one in play and alive is moved there,
// unless the block is "Respawn", which only makes those that are missing. The player's own record ("Marra") is
// the player code's. The number of characters made.
int PlaceBlockCharacters(QenMap& map, const ZWListSet& block) {
    const bool respawn = strncasecmp(block.name, "Respawn", sizeof block.name) == 0;
    int made = 0;
    for (int i = 0; i < block.values[0].Count(); ++i) {
        const int32_t npc = map.FindIndexByUidAnyArea(kUidGameMapWide, *block.values[0].At(i));
        if (npc < 0 || size_t(npc) >= map.m_npcs.size()) continue;
        const QenCharacterDef& d = map.m_npcs[size_t(npc)];
        if (std::strncmp(d.Name(), "Marra", 32) == 0) continue;
        const ZWListSetEntry* e = i < block.entries[1].Count() ? block.entries[1].At(i) : nullptr;
        Vec3 at = {};
        bool placed = false;
        if (e) {
            float v[3];
            std::memcpy(v, e->words + 1, sizeof v);
            placed = std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
            if (placed) at = MakeVec3(v[0], v[1], v[2]);
        }
        if (CActor* a = GetActorManager()->GetActor(npc)) {
            if (respawn || a->IsDead() || !placed) continue;
            a->SetPosition(at, true);
            continue;
        }
        const int32_t type = int32_t(d.words[kNpcActorTypeWord]);
        // A record of the player's type is never an NPC (the player's pawn is the player code's): passed over, so
        // that the table's refusal of it does not end the block.
        if (type == ActorType_Player || GetModelKind(type) < 0) continue;
        CActor* a = CreateNpcActor(type, d.Name(), npc);
        if (!a) break;
        if (placed) a->SetPosition(at, true);
        else a->UpdateGroundAndRegion();
        JoinCharacterRecord(d, *a);
        ++made;
    }
    return made;
}
}  // namespace

int ApplyStateBlock(QenMap& map, const ZWListSet& block) { return PlaceBlockCharacters(map, block); }

int ApplyStateBlockByName(QenMap& map, const char* name) {
    const int area = map.GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas || !name || !name[0]) return -1;
    const int i = map.m_stateBlocks[area].FindByNameNoCase(name);
    const ZWListSet* block = i >= 0 ? map.m_stateBlocks[area].At(i) : nullptr;
    return block ? ApplyStateBlock(map, *block) : -1;
}

namespace {

// The level set-up made the actors of the area's "Initial" list (the AI's level actors); at the start of play the
// character streaming joins each NPC among them to its record. The number joined.
int JoinLevelActors(QenMap& map) {
    int joined = 0;
    for (CActor& a : GetActorManager()->Actors()) {
        if (a.m_eType == ActorType_Player || !a.m_pController) continue;
        const int32_t npc = a.m_pController->m_iNpcRecord;
        if (npc < 0 || size_t(npc) >= map.m_npcs.size()) continue;
        JoinCharacterRecord(map.m_npcs[size_t(npc)], a);
        ++joined;
    }
    return joined;
}

// --- The physics step's character rows: every actor holding a pooled character ---

int StepRowCount() { return CharacterStepRowCount(); }

void* StepCharacterAt(int row) {
    CActor* a = CharacterStepRowAt(row);
    return a && GetActorManager()->IsLiveActor(a) && a->m_pController ? a->m_pController->m_pCharacter : nullptr;
}

// The physics step steps a character only with a live actor: a lent character's is the actor holding it (the
// player's character keeps the loader's stand-in).
int (*s_loaderFindActor)(void* character, PhysicsActorView* out) = nullptr;

CActor* HolderOf(const void* character) {
    for (int row = 0; character && row < CharacterStepRowCount(); ++row) {
        CActor* a = CharacterStepRowAt(row);
        if (a && GetActorManager()->IsLiveActor(a) && a->m_pController && a->m_pController->m_pCharacter == character) return a;
    }
    return nullptr;
}

// The record a ray's character hit names: the handle of the actor whose controller holds the character (the
// player's actor holds hers too), so a shot finds its victim.
int32_t HandleOfHolder(const void* character) {
    CActorManager* actors = GetActorManager();
    const CActor* a = actors ? actors->FindActorByCharacter(static_cast<const CharacterController*>(character)) : nullptr;
    return a ? a->GetHandle() : -1;
}

int FindActorOf(void* character, PhysicsActorView* out) {
    if (s_loaderFindActor && s_loaderFindActor(character, out)) {
        if (out && out->characterRecord < 0) out->characterRecord = HandleOfHolder(character);
        return 1;
    }
    CActor* a = HolderOf(character);
    if (!a) return 0;
    if (out) {
        const auto* c = static_cast<const CharacterController*>(character);
        const Vec4& t = c->behaviourCharacter.worldFromModel.translation;
        out->health = a->m_fHealth;
        out->type = a->m_eType;
        out->position = PhysicsToGame(MakeVec3(t.x, t.y, t.z));
        out->lastReportedState = int32_t(c->actor.lastAnimEventCode);
        out->characterRecord = a->GetHandle();
    }
    return 1;
}

// Seconds the character's actor has had its head under water (the actor update keeps it; a relaxed read on the
// step's worker); -1 without a live actor.
float TimeInWaterOf(void* character) {
    const CActor* a = HolderOf(character);
    // Her character is stepped outside the rows: her actor holds it.
    if (!a && character && GetActorManager())
        a = GetActorManager()->FindActorByCharacter(static_cast<const CharacterController*>(character));
    return a ? a->m_fTimeUnderWater.load() : -1.0f;
}

// The player's character record ("Marra"), found at the start of play: the step's worker reads it for her state
// changes while the records are the main thread's.
std::atomic<int32_t> s_playerRecord{-1};
int32_t PlayerCharacterRecord() { return s_playerRecord.load(std::memory_order_relaxed); }

// --- Flow and frame ---

void StartOfPlay(void*) {
    CharacterLoader& loader = GetCharacterLoader();
    loader.map = dynamic_cast<QenMap*>(GetLiveMap());
    s_playerRecord.store(FindNamedCharacterRecord(loader, "Marra"), std::memory_order_relaxed);
    if (!loader.map) return;
    if (!loader.poolsBuilt) BuildCharacterPools(loader);
    else {
        loader.pools[0][0].character = GetPlayerCharacterController();
        SetCharacterGroupMember(0, 0, loader.pools[0][0].character);
        ResetCharacterLoading(loader);
    }
    LoadPlayerModels(GetPlayerCharacterController());
    // The effects' set-up of the level: the player's models (the body stands for the head: both follow her
    // character); no wetness record reaches it yet.
    ResetCharacterEffects(PlayerModelHandle(), PlayerModelHandle(), nullptr, 1);
    const int joined = JoinLevelActors(*loader.map);
    if (joined > 0) ConsolePrint("Characters: %d level actors joined to their records\n", joined);
}

void EndOfPlay(void*) {
    s_playerRecord.store(-1, std::memory_order_relaxed);
    s_facingRequests.clear();
    ReleasePlayerModels();
    CharacterLoader& loader = GetCharacterLoader();
    if (!loader.map) return;
    const PartSkinStats skin = GetPartSkinStats();
    if (skin.partPoses > 0)
        ConsolePrint("Characters: part models posed %lld times from their characters' skeletons, the palettes "
                     "moving a bone up to %.0f cm from its bind place (\"%s\") and raising one up to %.0f cm "
                     "(\"%s\")\n",
                     (long long)skin.partPoses, skin.largestMove, skin.largestMoveBone, skin.largestRise,
                     skin.largestRiseBone);
    if (skin.partPoses > 0)
        ConsolePrint("Characters: the part models' pelvis lowered up to %.0f cm from its bind place\n",
                     skin.largestPelvisDrop);
    ResetPartSkinStats();
    ShutdownCharacterLoading(loader);
    ClearCharacterStepRows();
}

// A respawn makes the level's actors again without a reset of play: the characters the old actors held are let go,
// so that the new ones, joined to their records, are built and given characters as at the start of play.
void RespawnCharacters(void*) {
    CharacterLoader& loader = GetCharacterLoader();
    if (!loader.map) return;
    ReleaseLevelCharacters(loader);
    const int joined = JoinLevelActors(*loader.map);
    if (joined > 0) ConsolePrint("Characters: %d level actors joined to their records\n", joined);
}

// The game's end: the characters still built are taken apart while the map lives (the live map goes after this
// step), then the pooled characters are released.
void ReleasePools(void*) { ReleaseCharacterPools(); }

}  // namespace

void ReleaseCharacterPools() {
    CharacterLoader& loader = GetCharacterLoader();
    if (loader.map && loader.map == GetLiveMap()) EndOfPlay(nullptr);
    loader.map = nullptr;
    for (int k = 1; k < kPoolKinds; ++k)
        for (PoolMember& m : loader.pools[k]) {
            DestroyCharacter(m.character);
            m = PoolMember{nullptr, 0, -1, 0};
        }
    loader.pools[0][0] = PoolMember{nullptr, 0, -1, 0};  // the player's character: the loader's end releases her
    ClearCharacterGroups();
    loader.poolsBuilt = 0;
}

namespace {

// --- The Character keys over the behaviour characters ---

Vec3 GameDirection(const Vec4& v) { return MakeVec3(v.x, v.y, -v.z); }

int CharacterPosition(CharacterController* c, Vec3& out) {
    const Vec4& t = c->behaviourCharacter.worldFromModel.translation;
    out = PhysicsToGame(MakeVec3(t.x, t.y, t.z));
    return 1;
}

// An NPC's body put somewhere else: the linked content lets go while the body jumps and is taken again, and what
// its grips hold goes along by the body's own shift, so that no held body is driven across the gap at the speed of
// one step.
void PlaceActorBody(CActor& a, const Vec3& position, const Vec3& facing) {
    CharacterController* c = a.m_pController->m_pCharacter;
    Vec3 before{};
    CharacterPosition(c, before);
    const int32_t link = a.ReleaseContentLink();
    if (!a.ResetCharacterAtPose()) PlaceCharacter(c, position, facing);
    a.ReleaseContentLink();
    if (link >= 0) a.LinkContent(link, true);
    const Vec3 shift = Vec3Sub(GameToPhysics(position), GameToPhysics(before));
    int moved = 0;
    {
        PhysicsWriteScope write;
        for (int32_t i = 0; i < c->GripEntryCount(); ++i) {
            const CharacterController::GripEntry* e = c->GripEntryAt(i);
            if (!e || !e->body) continue;
            PhysTransform t = e->body->GetTransform();
            t.position = Vec3Add(t.position, shift);
            e->body->SetTransform(t);
            ++moved;
        }
    }
    a.UpdateCarriedPositions();
    if (link >= 0)
        ConsolePrint("AI: \"%s\" (%d) placed at (%.0f, %.0f, %.0f) keeps content %d in its grip (%s), %d held bodies "
                     "moved with it\n", a.m_szName, int(a.m_iId), double(position.x), double(position.y),
                     double(position.z), int(link), a.m_iContentLink == link ? "linked again" : "not linked again",
                     moved);
}

int CharacterFacing(CharacterController* c, Vec3& facing, Vec3& second) {
    facing = GameDirection(c->facing);
    second = GameDirection(c->rightAxis);
    return 1;
}

int BoneZeroPosition(CharacterController* c, Vec3& out) {
    bool has = false;
    const Vec4 p = c->GetBoneBodyPosition(0, &has);
    if (!has) return CharacterPosition(c, out);
    out = PhysicsToGame(MakeVec3(p.x, p.y, p.z));
    return 1;
}

void PlaceAt(CharacterController* c, const Vec3& position) {
    PlaceCharacter(c, position, GameDirection(c->facing));
}

// A sequence turns a character through its step: its stick points along the facing asked for until the character
// faces within 10 degrees of it. An NPC's character under a sequence's control is turned itself: its request table
// asks nothing then, so the actor's turn request would wait for ever.

void TurnTo(CharacterController* c, const Vec3& facing) {
    if (c && c->sequenceControl && c != GetPlayerCharacterController()) {
        std::erase_if(s_facingRequests, [c](const FacingRequest& r) { return r.character == c; });
        PhysicsWriteScope write;
        c->SetHeading(std::atan2(-facing.x, facing.y), true);
        return;
    }
    for (FacingRequest& r : s_facingRequests)
        if (r.character == c) {
            r.facing = facing;
            return;
        }
    s_facingRequests.push_back({c, facing});
}

CharacterStepInput* (*s_loaderStepInput)(void* character) = nullptr;

// A character an NPC's actor holds is driven by its AI (the step holds the physics world lock as writer); the
// player's character and a character no AI drives keep the loader's.
CharacterStepInput* StepInputOf(void* character) {
    auto* c = static_cast<CharacterController*>(character);
    CActor* holder = c && c != GetPlayerCharacterController() ? HolderOf(c) : nullptr;
    if (holder && holder->m_eType != ActorType_Player) {
        // A sequence's facing turn is the actor's turn request until it faces within 10 degrees, then it stands.
        for (auto it = s_facingRequests.begin(); it != s_facingRequests.end(); ++it) {
            if (it->character != c) continue;
            const float fx = c->forwardAxis.x, fy = c->forwardAxis.y, l = std::sqrt(fx * fx + fy * fy);
            if (l > 1e-6f && (fx * it->facing.x + fy * it->facing.y) / l >= std::cos(10.0f * 0.017453292f)) {
                holder->m_eAnimation = AN_Stand;
                s_facingRequests.erase(it);
            } else {
                holder->m_eAnimation = AN_Turn;
                holder->SetMoveDirection(MakeVec3(it->facing.x, it->facing.y, 0.0f), false);
            }
            break;
        }
        // Out of a sequence's turn he faces where his AI turns him (its look, turn and aim tasks, his walk).
        BuildNpcCharacterStepInput(*holder, c->ownStepInput);
        return &c->ownStepInput;
    }
    CharacterStepInput* in = s_loaderStepInput ? s_loaderStepInput(character) : nullptr;
    if (!in || !c) return in;
    for (auto it = s_facingRequests.begin(); it != s_facingRequests.end(); ++it) {
        if (it->character != c) continue;
        const float fx = c->forwardAxis.x, fy = c->forwardAxis.y, l = std::sqrt(fx * fx + fy * fy);
        if (l > 1e-6f && (fx * it->facing.x + fy * it->facing.y) / l >= std::cos(10.0f * 0.017453292f)) {
            in->stickRight = in->stickUp = 0.0f;
            s_facingRequests.erase(it);
        } else {
            in->stickRight = it->facing.x;
            in->stickUp = it->facing.y;
        }
        break;
    }
    return in;
}

int32_t CutsceneRequest(uint32_t hash) { return FindCutsceneEventId(hash); }

// Graph events that name a cut-scene clip begin with '_'.
int IsCutsceneEvent(CharacterController* c, int32_t eventIndex) {
    const char* name = c ? c->GetEventName(eventIndex) : nullptr;
    return name && name[0] == '_' ? 1 : 0;
}

// The first event of the character's graph set whose name has the file-name hash; -1 none.
int32_t GraphEventOfHash(CharacterController* c, uint32_t hash) {
    const BhvNameList* list = c ? BehaviourEventNameList(c->graphSet) : nullptr;
    for (int32_t i = 0; list && i < list->Count(); ++i)
        if (!list->Name(i).empty() && HashFileName(list->Name(i).c_str()) == hash) return i;
    return -1;
}

void SendFacialEventOnce(CharacterController* c, int32_t eventIndex) {
    if (!c) return;
    PhysicsWriteScope write;
    SendBehaviourEventOnce(c->facialBehaviour, eventIndex, nullptr);
}

// The heading the sequence keys turn by: 0 facing +y, counter-clockwise positive.
float FacingAngle(CharacterController* c) {
    const Vec3 f = GameDirection(c->facing);
    return std::atan2(f.y, f.x) - 1.5707964f;
}


// Cut-scene clips go into and out of the "_Cutscene" state of a pooled character; a facial clip (its id is the
// facial event number) into and out of the face's "_Cutscene" machine, which only the characters with a face have.
void LoadClip(CharacterController* c, int32_t clip, int facial) {
    if (!c) return;
    PhysicsWriteScope write;
    if (facial) c->facialBehaviour.bindCutsceneClips(clip);
    else c->BindCutsceneClip(clip);
}

void UnloadClip(CharacterController* c, int32_t clip, int facial) {
    if (!c) return;
    PhysicsWriteScope write;
    if (facial) c->facialBehaviour.releaseCutsceneClips(clip);
    else c->UnbindCutsceneClip(clip);
}

int PlaysCutscene(const CharacterController* c, int facial) {
    if (!c) return 0;
    return facial ? (c->facialBehaviour.isCutscenePlaying() ? 1 : 0) : (c->currentState == kCutsceneGlobalState ? 1 : 0);
}

// While non-zero the player's models are hidden, as the sequences' show/hide key hides an actor's.
KSLConsoleFloat g_DemoHidePlayer("qenta.demohideplayer", 0.0f);
// The same for the NPCs' lent characters.
KSLConsoleFloat g_DemoHideNpcs("qenta.demohidenpcs", 0.0f);

// A character's part models stand where its model frame stands, turned with it (the frame's axes in the game's, z
// mirrored), and are posed from its skeleton's samples of this frame's physics step; the actor's hidden bytes hide
// them (the second the attachments alone).
void PoseParts(CharacterController& c, const CActor* actor, bool hidden) {
    Vec3 at;
    CharacterPosition(&c, at);
    const Vec4& q = c.behaviourCharacter.worldFromModel.rotation;
    const Vec3 side = BhvQuatRotate(q, MakeVec3(1.0f, 0.0f, 0.0f));
    const Vec3 front = BhvQuatRotate(q, MakeVec3(0.0f, 1.0f, 0.0f));
    hidden = hidden || (actor && actor->hidden[0]);
    const bool attachmentsHidden = hidden || (actor && actor->hidden[1]);
    for (int32_t h : c.BoundPartModels()) {
        SetModelInstanceOrientation(ModelInstanceHandle(h), side.x, side.y, -side.z, 0.0f, front.x, front.y, -front.z,
                                    0.0f);
        SetModelInstancePosition(ModelInstanceHandle(h), Vec4{at.x, at.y, at.z, 0.0f});
        SetModelInstanceHidden(ModelInstanceHandle(h), IsPlayerAttachmentModel(h) ? attachmentsHidden : hidden);
    }
    PoseCharacterParts(c, c.BoundPartModels());
}

// The player's models and every lent character's parts.
void PoseBoundPartModels() {
    ScopedLock frame(GlobalFrameLock);
    if (CharacterController* player = GetPlayerCharacterController(); player && !player->BoundPartModels().empty()) {
        CActorManager* actors = GetActorManager();
        PoseParts(*player, actors ? actors->GetPlayer() : nullptr, g_DemoHidePlayer.value != 0.0f);
    }
    for (int row = 0; row < CharacterStepRowCount(); ++row) {
        CActor* a = CharacterStepRowAt(row);
        CharacterController* c = a && a->m_pController ? a->m_pController->m_pCharacter : nullptr;
        if (c && !c->BoundPartModels().empty()) PoseParts(*c, a, g_DemoHideNpcs.value != 0.0f);
    }
}

// The actors' requests reach their characters (the least form of the actor's update): under the physics world
// lock as writer, each new request once.
void ForwardRequestedAnimations() {
    for (int row = 0; row < CharacterStepRowCount(); ++row) {
        CActor* a = CharacterStepRowAt(row);
        CharacterController* c = a && a->m_pController ? a->m_pController->m_pCharacter : nullptr;
        if (!c || a->requestedAnimation < 0 || a->requestedAnimation == a->forwardedAnimation) continue;
        PhysicsWriteScope write;
        c->RequestEvent(a->requestedAnimation);
        a->forwardedAnimation = a->requestedAnimation;
    }
}

void StreamingPhase(const GameFrameContext& frame, void*) {
    CharacterLoader& loader = GetCharacterLoader();
    ZWMap* map = GetLiveMap();
    if (!GameFlags.play || !loader.map || map != loader.map || map->GetCurrentArea() < 0) return;
    int32_t regions[kZWResidentRegionMax];
    int n = CollectWantedRegions(*map, regions, kZWResidentRegionMax);
    if (n > kMaxActiveRegions) n = kMaxActiveRegions;
    UpdateCharacterLoading(loader, frame.ticks, n, regions);
    ApplyCharacterStepQueue();
    ForwardRequestedAnimations();
    PoseBoundPartModels();
    UpdateCharacterEffects();
}

}  // namespace

void InstallCutsceneClipServices() {
    CutsceneClipServices& clips = g_CutsceneClipServices;
    clips.loadClip = LoadClip;
    clips.unloadClip = UnloadClip;
    clips.playsCutscene = PlaysCutscene;
    clips.playing = [] { return GameFlags.play ? 1 : 0; };
}

void InstallCharacterStepInput() {
    PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    if (h.stepInput != StepInputOf) s_loaderStepInput = h.stepInput;
    h.stepInput = StepInputOf;
}

int InstallCharacterLoading() {
    CharacterLoaderServices& s = g_CharacterLoaderServices;
    s.loadModel = LoadModel;
    s.cloneModel = CloneModel;
    s.deleteModel = DeleteModel;
    s.partCount = PartCount;
    s.partTexture = PartTexture;
    s.setPartTexture = SetPartTexture;
    s.showModel = ShowModel;
    s.hideModel = HideModel;
    s.attachModel = AttachModel;
    s.setLoadScale = [](float scale) { g_fModelLoadScale = scale; };
    s.loadTexture = LoadTexture;
    s.releaseTexture = ReleaseTexture;
    s.textureHeld = TextureHeld;
    s.createCharacter = CreateCharacter;
    s.destroyCharacter = DestroyCharacter;
    s.startRagdoll = StartRagdoll;
    s.removeConstraints = RemoveConstraints;
    s.clearRequests = ClearRequests;
    s.stopRagdoll = StopRagdoll;
    s.placeCharacter = PlaceCharacter;
    s.carryBodyPose = CarryBodyPose;
    s.setUpActorBody = [](CActor* a) {
        if (a) SetUpActorBody(*a);
    };
    // An NPC restored from a checkpoint: its character stands at the restored place (the player's is the player
    // checkpoint's).
    g_ActorCharacterHooks.placeCharacter = [](CActor& a, float yaw, const Vec3& position) {
        if (a.m_pController && a.m_pController->m_pCharacter)
            PlaceCharacter(a.m_pController->m_pCharacter, position, MakeVec3(std::cos(yaw), std::sin(yaw), 0.0f));
    };
    // An NPC's body placed where its actor is put, and turned with it (the player's body is the player code's).
    g_ActorHooks.placeBody = [](CActor& a, const Vec3& position, const Vec3& facing) {
        if (a.m_pController && a.m_pController->m_pCharacter) PlaceActorBody(a, position, facing);
    };
    g_ActorHooks.turnBody = [](CActor& a, const Vec3& facing) {
        if (a.m_pController && a.m_pController->m_pCharacter) TurnTo(a.m_pController->m_pCharacter, facing);
    };
    s.bindModel = BindPartModel;
    s.unbindModel = UnbindPartModel;
    s.globalState = GlobalState;
    s.setUpCharacterData = FillAnimStateNames;
    s.setAnimationPoolFolder = SetAnimationPool;
    s.indexBodyClips = IndexBodyClips;
    g_GameRenderServices.submitPlayerModels = SubmitPlayerModels;
    g_GameRenderServices.submitViewCharacters = SubmitViewCharacters;
    g_GamePreRenderServices.addCharacterCandidates = AddCharacterReflectionCandidates;
    s.indexFacialClips = IndexFacialClips;
    s.regionReady = RegionReady;
    s.pendingContentRequest = PendingContentRequest;
    s.viewVolume = ViewVolume;
    s.heldTextureCount = HeldTextureCount;
    s.liveModelCount = [] {
        ScopedLock frame(GlobalFrameLock);
        return LiveModelInstanceCount();
    };
    CharacterKeyServices& k = g_CharacterKeyServices;
    k.characterPosition = CharacterPosition;
    k.characterFacing = CharacterFacing;
    k.boneZeroPosition = BoneZeroPosition;
    k.placeCharacter = PlaceAt;
    k.turnCharacter = TurnTo;
    k.cutsceneRequest = CutsceneRequest;
    k.isCutsceneEvent = IsCutsceneEvent;
    k.graphEventOfHash = GraphEventOfHash;
    k.sendEventOnce = SendFacialEventOnce;
    k.facingAngle = FacingAngle;
    RegisterCharacterKeyHandlers();
    InstallCharacterEffectServices();
    InstallCutsceneClipServices();
    PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    if (h.findActor != FindActorOf) s_loaderFindActor = h.findActor;
    h.findActor = FindActorOf;
    h.timeInWater = TimeInWaterOf;
    h.markedCharacterRecord = PlayerCharacterRecord;
    InstallCharacterStepInput();
    h.npcRowCount = StepRowCount;
    h.npcCharacterAt = StepCharacterAt;
    // The creation jobs' generator, seeded once from the shared one.
    GetCharacterLoader().jobRandomState = uint32_t(RandomInt(-1));
    int ok = RegisterGameFlowStep(kStepsStartOfPlay, StartOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, EndOfPlay, nullptr);
    // After the player's respawn step, which makes the level's actors again.
    ok &= RegisterGameFlowStep(kStepsRespawnAtCheckpoint, RespawnCharacters, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, EndOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ReleasePools, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdateAlways, StreamingPhase, nullptr);
    return ok;
}
