#include "main/player_world_services.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camera/sequence/object_keys.h"
#include "ai/actors/actor_manager.h"
#include "ai/interaction_candidates.h"
#include "app/core/console.h"
#include "game/game_flow.h"
#include "gameplay/item_table.h"
#include "game/game_update.h"
#include "main/player_door_services.h"
#include "physics/links/link_services.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "render/lighting/particles/psys_game.h"
#include "script/game/game_function_owners.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"
#include "world/streaming/bg_content_queue.h"
#include "world/uid_table.h"
#include "world/water_surface.h"

namespace {

QenMap* Map() { return dynamic_cast<QenMap*>(GetLiveMap()); }

// --- Placed content ---

int32_t ContentOfUid(uint32_t uid) {
    ZWMap* map = GetLiveMap();
    if (!map || uid == 0 || uid == 0xFFFFFFFFu) return -1;
    const int i = map->FindIndexByUid(kUidContent, uid);
    return i >= 0 && map->GetContent(i) ? i : -1;
}
uint32_t ContentUid(int32_t content) {
    ZWMap* map = GetLiveMap();
    const ZWContent* c = map ? map->GetContent(content) : nullptr;
    return c ? c->uid : 0;
}
int32_t ContentItem(int32_t content) {
    QenMap* map = Map();
    const ZWContent* c = map ? map->GetContent(content) : nullptr;
    // Items are the assets of kind list 5.
    return c ? map->AssetItemIndex(map->GetAssetOfKind(5, c->assetRef)) : -1;
}
bool ContentPosition(int32_t content, Vec3& out) {
    ZWMap* map = GetLiveMap();
    const ZWContent* c = map ? map->GetContent(content) : nullptr;
    if (!c) return false;
    out = MakeVec3(c->position.x, c->position.y, c->position.z);
    return true;
}
bool DoorMidpoint(int32_t edge, Vec3& out) {
    ZWMap* map = GetLiveMap();
    const ZWEdge* e = map && edge >= 0 && edge < map->GetEdgeCount() ? map->GetEdge(edge) : nullptr;
    const ZWEdgeDesc* d = e ? map->GetEdgeDesc(e) : nullptr;
    if (!d) return false;
    out = MakeVec3((d->startCentre.x + d->endCentre.x) * 0.5f, (d->startCentre.y + d->endCentre.y) * 0.5f,
                   (d->startCentre.z + d->endCentre.z) * 0.5f);
    return true;
}
void HideContent(int32_t content) { HideContentItem(GetLiveMap(), content, 0, 0); }
void ShowContent(int32_t content) { ShowContentItem(GetLiveMap(), content, 0); }

// --- Interaction ---

// The player's interaction targets: the AI's content items in front of the actor (`FindInteractionCandidates`), then
// its candidates of the actor's region (the hacking trigger it stands in, the nearest usable door, the nearest body
// to loot), nearest first; then any other dead body with loot left within 150 (220 in height). A person target
// names the body's actor handle, as the loot services read it. A change of the candidates other than items is
// logged.
constexpr float kReach = 150.0f, kReachHeight = 220.0f;

bool HasLoot(const CActor& a) { return a.IsDead() && !a.m_bLooted && a.CountUsableInventory() > 0; }

int32_t HandleOfNpcRecord(int32_t record) {
    for (CActor& a : GetActorManager()->Actors())
        if (a.m_pController && a.m_pController->m_iNpcRecord == record) return a.GetHandle();
    return -1;
}

int32_t FindInteractionTargets(const CActor* actor, TargetEntry* out, int32_t max) {
    QenMap* map = Map();
    if (!actor || !map || max <= 0) return 0;
    InteractionCandidate list[kMaxInteractionCandidates] = {};
    int32_t n = 0;
    FindInteractionCandidates(*actor, list, n);
    InteractionContext context;
    context.hackAvailable =
        g_PlayerStateMachine.CanTakeAction(g_PlayerStateMachine.GetStateRecord(g_PlayerStateMachine.GetState()),
                                           kActionZEPTHackGame) != 0;
    CollectInteractionCandidates(*actor, list, n, context);
    // The log names the AI's candidates when they change.
    static uint64_t said = 0;
    uint64_t key = 0;
    char text[160] = {};
    size_t used = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (list[k].kind == kInteractItem || list[k].kind == kInteractAmmo) continue;
        key = key * 1000003u + uint64_t(list[k].kind) * 65537u + uint64_t(uint32_t(list[k].id)) + 1u;
        static const char* const kNames[] = {"item", "trigger", "door on edge", "body of NPC record", "ammunition"};
        used += size_t(std::snprintf(text + used, used < sizeof text ? sizeof text - used : 0, "%s%s %d at %.0f",
                                     used ? ", " : "", kNames[list[k].kind], int(list[k].id), double(list[k].distance)));
        if (used >= sizeof text) used = sizeof text - 1;
    }
    if (key != said) {
        said = key;
        ConsolePrint("Player: interaction candidates: %s\n", key ? text : "none");
    }
    int32_t count = 0;
    for (int32_t k = 0; k < n && count < max; ++k) {
        const int32_t id = list[k].kind == kInteractBody ? HandleOfNpcRecord(list[k].id) : list[k].id;
        if (id >= 0 || list[k].kind != kInteractBody) out[count++] = TargetEntry{list[k].kind, id, 0};
    }
    for (CActor& a : GetActorManager()->Actors()) {
        if (count >= max) break;
        if (&a == actor || a.m_eType == ActorType_Player || a.GetHandle() < 0 || !HasLoot(a)) continue;
        const float dx = a.m_vPosition.x - actor->m_vPosition.x, dy = a.m_vPosition.y - actor->m_vPosition.y;
        if (dx * dx + dy * dy > kReach * kReach || std::fabs(a.m_vPosition.z - actor->m_vPosition.z) > kReachHeight)
            continue;
        bool listed = false;
        for (int32_t k = 0; k < count; ++k) listed |= out[k].kind == kTargetPerson && out[k].id == a.GetHandle();
        if (!listed) out[count++] = TargetEntry{kTargetPerson, a.GetHandle(), 0};
    }
    return count;
}


// A body's loot: the usable entries of its inventory while it is not looted. An entry of endless stock gives one
// unit and is then spent, so that taking everything ends.
CActor* Body(int32_t body) { return body >= 0 ? GetActorManager()->GetActor(body) : nullptr; }
int32_t LootUsableCount(int32_t body) {
    const CActor* a = Body(body);
    return a && !a->m_bLooted ? a->CountUsableInventory() : 0;
}
bool TakeLootEntry(int32_t body, bool ammunitionOnly, int32_t& item, int32_t& units, int32_t& data) {
    CActor* a = Body(body);
    if (!a || a->m_bLooted) return false;
    const ItemDef* (*def)(int32_t) = g_ActorItemServices.item;
    int32_t pick = -1;
    for (size_t i = 0; i < a->m_aInventory.size(); ++i) {
        const ActorInventoryEntry& e = a->m_aInventory[i];
        if (!(e.m_iCount == -1 || e.m_iCount > 0) || !CActor::IsUsableItem(e.m_iItemDef)) continue;
        const ItemDef* d = def ? def(e.m_iItemDef) : nullptr;
        if (ammunitionOnly && !(d && int32_t(d->words[kItemDefClassWord]) == kItemClassAmmunition)) continue;
        pick = int32_t(i);
        if (!ammunitionOnly) break;  // the first; ammunition the last
    }
    if (pick < 0) return false;
    ActorInventoryEntry& e = a->m_aInventory[size_t(pick)];
    item = e.m_iItemDef;
    units = e.m_iCount == -1 ? 1 : e.m_iCount;
    data = e.m_iExtra;
    e.m_iCount = 0;
    a->MarkInventoryChanged();
    return true;
}
void MarkLooted(int32_t body) {
    if (CActor* a = Body(body)) a->m_bLooted = 1;
}

// The background spawn in its least form: the item goes into the inventory at once, with no placed item.
// The first asset of the map that names the item as its item definition (group << 16 | its index), -1 none.
int32_t ItemAssetRef(const QenMap& map, int32_t item) {
    for (const auto& [asset, named] : map.m_assetItems)
        if (named == item) return int32_t(asset);
    return -1;
}

// The queue made the given item (or gave up on it): she takes it, by its new content's uid.
void OnGivenItemSpawned(BGContentRequest* r) {
    if (!r || (r->state >= kBGNoAsset && r->state <= kBGCancelled)) return;
    ZWMap* map = GetLiveMap();
    const int32_t content = map ? map->FindIndexByUid(kUidContent, uint32_t(r->contentUid)) : -1;
    Player::PickUpSpawnedItem(content, r->callbackData);
}

// A given item is made by the background queue at her place, out of play (not live), in size class 20, and taken
// once it is made; an item no asset names is not made.
bool QueueItemSpawn(int32_t item, const Vec3& at, int32_t area, uint32_t userWord) {
    const QenMap* map = Map();
    const int32_t asset = map ? ItemAssetRef(*map, item) : -1;
    if (asset < 0 || area < 0) return false;
    const int32_t owner = g_BGContentServices.playerOwnerKey ? g_BGContentServices.playerOwnerKey() : -1;
    constexpr int32_t kGivenItemSizeClass = 20;
    return GetBGContentQueue().AddLocked(owner, Vec4{at.x, at.y, at.z, 0.0f}, Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, area,
                                         asset, 0, kGivenItemSizeClass, OnGivenItemSpawned, userWord) != 0;
}

// --- Particle systems ---

ZWParticleSystemHandle Zw(const ParticleHandle& h) { return {uint32_t(h.serial), uint32_t(h.slot)}; }

void StartParticles(const char* name, const Vec3& at, ParticleHandle& out) {
    out = ParticleHandle{};
    ZWMap* map = GetLiveMap();
    if (!map || !name) return;
    ZWParticlePlacement place = {};
    place.position = Vec4{at.x, at.y, at.z, 1.0f};
    ZWParticleSystemHandle h;
    map->StartParticleSystem(name, place, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
    out = {int32_t(h.id), int32_t(h.slot)};
}
bool ParticlesLive(const ParticleHandle& h) { return ZWIsParticleSystemLive(Zw(h)); }
// A pause holds the emission with its timer at 0; a resume lets it go with the timer at its start value, so a
// stream whose cycle ended while it was paused runs a new one.
void PauseParticles(const ParticleHandle& h, bool paused) { PSysHoldEmission(Zw(h), paused ? 1 : 0); }
bool ParticlesPaused(const ParticleHandle& h) {
    const ZWParticleSystemRecord* r = ZWGetParticleSystem(Zw(h));
    return !r || !(r->flags & kZWParticleEnabled);
}
void MoveParticles(const ParticleHandle& h, const Vec3& at, float rate, const Vec3* a, const Vec3* b, float) {
    if (!ParticlesLive(h)) return;
    PSysRequestMove(h.serial, h.slot, Vec4{at.x, at.y, at.z, 1.0f});
    if (rate >= 0.0f) PSysRequestRate(h.serial, h.slot, rate);
    if (a && b) PSysRequestAxes(h.serial, h.slot, Vec4{a->x, a->y, a->z, 0.0f}, Vec4{b->x, b->y, b->z, 0.0f});
}
void ReleaseParticles(const ParticleHandle& h, bool deferred) {
    if (ParticlesLive(h)) ZWReleaseParticleSystem(uint32_t(h.serial), uint32_t(h.slot), deferred ? 0 : 1);
}

// --- Water at the limbs ---

float WaterQuery(const Vec3& at, int32_t) { return QueryWaterDepth(at); }
float WaterSurface(const Vec3& at) {
    ZWMap* map = GetLiveMap();
    return map ? QueryWaterSurfaceHeight(*map, at) : -1e8f;
}
// The limbs in contact with the water: a hand (110 above the feet) and the hips (90) below the surface.
uint32_t LimbContactMask(const CActor* actor) {
    ZWMap* map = GetLiveMap();
    if (!actor || !map || actor->m_iRegion < 0) return 0;
    const auto under = [&](float lift) {
        return QueryWaterHeightAbove(*map, MakeVec3(actor->m_vPosition.x, actor->m_vPosition.y, actor->m_vPosition.z - lift)) <
               0.0f;
    };
    return (under(110.0f) ? 0x1u : 0u) | (under(90.0f) ? 0x2u : 0u);
}

// --- The HUD's per-frame calls ---

void HudPhase(const GameFrameContext& frame, void*) {
    Player& p = g_Player;
    // The player's update is over: what its door uses left goes to the doors.
    WriteBackPlayerDoorUses();
    if (!p.actor) return;
    p.UpdateActiveDeviceMarkers();
    p.UpdateMuzzleEffects();
    if (FrontEndState == kStateTutorialPause) p.UpdateTutorialPause(frame.ticks);
}

// --- The script functions' equipment ---

int CurrentTool() { return g_Player.zeptMode; }
void RemoveMask() { g_Player.TakeOffMask(); }
bool CanEquipMask() { return g_Player.CanWearMask(); }
void EquipMask() { g_Player.PutOnMask(); }

// The attachments ask whether the player holds a content item, by its uid: its place in the held-item list.
int HeldItemIndexOfUid(uint32_t uid) {
    const Player& p = g_Player;
    if (uid == 0 || uid == 0xFFFFFFFFu) return -1;
    for (int32_t i = 0; i < p.heldItems.Count(); ++i)
        if (p.HeldItemUid(i) == uid) return i;
    return -1;
}

}  // namespace

int InstallPlayerWorldServices() {
    g_LinkPlayerHooks.indexOfHeldItem = HeldItemIndexOfUid;
    PlayerServicesTable& s = g_PlayerServices;
    s.contentOfUid = ContentOfUid;
    s.contentUid = ContentUid;
    s.contentItem = ContentItem;
    s.contentPosition = ContentPosition;
    s.doorMidpoint = DoorMidpoint;
    s.hideContent = HideContent;
    s.showContent = ShowContent;
    s.findInteractionTargets = FindInteractionTargets;
    s.lootUsableCount = LootUsableCount;
    s.takeLootEntry = TakeLootEntry;
    s.markLooted = MarkLooted;
    s.queueItemSpawn = QueueItemSpawn;
    s.startParticles = StartParticles;
    s.particlesLive = ParticlesLive;
    s.pauseParticles = PauseParticles;
    s.particlesPaused = ParticlesPaused;
    s.moveParticles = MoveParticles;
    s.releaseParticles = ReleaseParticles;
    s.waterQuery = WaterQuery;
    s.waterSurface = WaterSurface;
    s.limbContactMask = LimbContactMask;
    InstallPlayerDoorServices();
    auto& e = g_ScriptGameOwners.equipment;
    e.currentTool = CurrentTool;
    e.removeMask = RemoveMask;
    e.canEquipMask = CanEquipMask;
    e.equipMask = EquipMask;
    e.everPickedUpAmmo = [](int kind) { return g_Player.inventory.EverPickedUpAmmo(kind); };
    return RegisterGamePhaseHook(kPhaseUpdate5, HudPhase, nullptr);
}
