#include "main/actor_services.h"

#include <cstring>

#include "anim/facial_blend.h"
#include "app/core/console.h"
#include "app/core/world_axes.h"
#include "camera/chase_target.h"
#include "character/character_controller.h"
#include "ai/actor_attach.h"
#include "ai/actor_content_objects.h"
#include "ai/actor_model.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/inventory.h"
#include "gameplay/inventory_persistence.h"
#include "gameplay/item_table.h"
#include "models/characters/player_models.h"
#include "physics/physics_lock.h"
#include "platform/physics/phys_body.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "world/fires.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/region_walk.h"
#include "world/streaming/bg_content_queue.h"
#include "world/streaming/door_scanners.h"
#include "world/water_surface.h"

namespace {

constexpr int32_t kPlayerWeaponKind = 7;

// The player actor's controller: it drives the player's character.
ActorCharacterRecord s_playerController = {};
// The act named no start for this play (said once).
bool s_noStartNoted = false;

// The current area's "Initial" list names the NPC definition: the index of the name in it, -1 when it does not.
int32_t FindStart(ZWMap& map, uint32_t npcUid, const ZWListSet** list) {
    const int area = map.GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas) return -1;
    for (const ZWListSet& s : map.m_stateBlocks[area]) {
        if (std::strncmp(s.name, "Initial", sizeof s.name) != 0) continue;
        int32_t i = 0;
        for (const uint32_t uid : s.values[0]) {
            if (uid == npcUid) {
                *list = &s;
                return i;
            }
            ++i;
        }
    }
    return -1;
}

int32_t FindNpc(const QenMap& map, const char* name) {
    for (size_t i = 0; i < map.m_npcs.size(); ++i)
        if (std::strncmp(map.m_npcs[i].Name(), name, 32) == 0) return int32_t(i);
    return -1;
}

// Where the character stands and faces, in game units.
void FollowCharacter(ZWMap* map, const CharacterController& c, CActor& a, float ticks) {
    const Vec4& t = c.behaviourCharacter.worldFromModel.translation;
    const Vec3 p = PhysicsToGame(MakeVec3(t.x, t.y, t.z));
    a.m_vVelocity = ticks > 0.0f ? Vec3Scale(Vec3Sub(p, a.m_vPosition), 1.0f / ticks) : MakeVec3(0, 0, 0);
    a.m_vPosition = p;
    const Vec3 facing = MakeVec3(c.facing.x, c.facing.y, 0.0f);
    if (Vec3LengthSquared(facing) > 0.0f) a.m_vFacing = Vec3Normalise(facing);
    // The floor under it and the region of the room it stands in.
    if (map) a.UpdateGroundAndRegion();
}

// Her starting items: the inventory set her character record names; a record naming none is given the set "Player
// Default" (stored in its first inventory word, so her actor's own inventory is built from it too). Without a set
// she carries nothing.
void GiveStartingItems(QenMap& map, int32_t npc, CActor& a) {
    Inventory& inv = g_Player.inventory;
    uint32_t& word = map.m_npcs[size_t(npc)].words[kQenNpcInventoryWord];
    if (word >= map.m_inventories.size()) {
        const int32_t set = InventoryOps::FindInventorySet(InventoryOps::kPlayerStartingSet);
        if (set >= 0) word = uint32_t(set);
    }
    if (word >= map.m_inventories.size()) {
        inv.Clear(&g_Player);
        ConsolePrint("Player: no starting set \"%s\" in the act; she carries nothing\n", InventoryOps::kPlayerStartingSet);
        return;
    }
    InventoryOps::GiveStartingSet(inv, map.m_inventories[word]);
    if (Inventory::Entry* w = inv.At(InventoryOps::FindWeaponEntry(inv))) {
        const ItemDef& d = map.m_items[size_t(w->item)];
        // The act's placed item of her pistol's model is the weapon she carries.
        for (int i = 0; w->content < 0 && i < map.GetContentCount(); ++i) {
            const ZWContent* c = map.GetContent(i);
            const ZWAsset* asset = c ? map.GetAssetOfKind(5, c->assetRef) : nullptr;
            if (asset && std::strncmp(asset->name, kPlayerPistolModel, sizeof asset->name) == 0) w->content = i;
        }
        a.m_iWeaponKind = kPlayerWeaponKind;
        const int32_t kind = int32_t(d.words[kItemDefAmmoKindWord]);
        if (kind >= 0 && kind < Inventory::kAmmoKinds) a.m_iAmmoKind = kind;
    }
    // The act's placed item of her device's model is the device she carries.
    if (Inventory::Entry* z = inv.At(g_Player.FindItemKind10()))
        for (int i = 0; z->content < 0 && i < map.GetContentCount(); ++i) {
            const ZWContent* c = map.GetContent(i);
            const ZWAsset* asset = c ? map.GetAssetOfKind(5, c->assetRef) : nullptr;
            if (asset && std::strncmp(asset->name, kPlayerDeviceModel, sizeof asset->name) == 0) z->content = i;
        }
    // The breathing mask, known to the actor as its mask.
    for (int32_t e = 0; e < inv.entryCount; ++e) {
        const int32_t item = inv.entries[e].item;
        if (item >= 0 && size_t(item) < map.m_items.size() &&
            int32_t(map.m_items[size_t(item)].words[kItemDefClassWord]) == kItemClassMask)
            a.maskUid = int32_t(CarriedItemUid(e));
    }
}

CActor* SpawnPlayerActor() {
    auto* map = dynamic_cast<QenMap*>(GetLiveMap());
    CharacterController* c = GetPlayerCharacterController();
    if (!map || !c) return nullptr;
    const int32_t npc = FindNpc(*map, "Marra");
    const ZWListSet* list = nullptr;
    if (npc < 0 || FindStart(*map, map->m_npcs[size_t(npc)].Uid(), &list) < 0) {
        if (!s_noStartNoted) ConsolePrint("Player: the act names no start for \"Marra\"; no player\n");
        s_noStartNoted = true;
        return nullptr;
    }
    // The level set-up made her actor and its player controller; the character joins them here.
    CActorManager* actors = GetActorManager();
    CActor* a = actors->GetPlayer();
    if (!a) return nullptr;
    ConsolePrint("Actors: the player's actor %d \"%s\"\n", a->m_iId, a->m_szName);
    a->handle = npc;
    a->uid = map->m_npcs[size_t(npc)].Uid();
    s_playerController.controller = c;
    a->character = &s_playerController;
    if (a->m_pController) a->m_pController->SetCharacter(c);
    // Her handle is her NPC record now that her character drives her.
    actors->RebuildHandleTable();
    // The character's animation events and state changes name their owner by the actor's handle.
    c->ownerNumber = npc;
    FollowCharacter(map, *c, *a, 0.0f);
    GiveStartingItems(*map, npc, *a);
    SetUpActorBody(*a);
    PlayerActorSetup(*a);
    // The player's model (her body, posed from her character), and the character's effects on it: the face's
    // expression-map blend and the effect trackers.
    a->modelHandle = uint32_t(PlayerModelHandle());
    if (a->modelHandle != 0) ShowActorModel(*a);
    map->m_npcs[size_t(npc)].torsoModel = a->modelHandle;
    SetupPlayerCharacterEffects(PlayerModelHandle(), &c->facialBehaviour);
    return a;
}

void ReleasePlayerActor(CActor* actor) {
    auto* map = dynamic_cast<QenMap*>(GetLiveMap());
    if (map && actor && actor->handle >= 0 && size_t(actor->handle) < map->m_npcs.size())
        map->m_npcs[size_t(actor->handle)].torsoModel = 0;
    GetActorManager()->RemoveActor(actor);
    s_playerController.controller = nullptr;
}

// Behaviour states are requested of the character under the physics world lock as writer.
void SetCharacterState(CActor* actor, int32_t state) {
    CharacterController* c = actor && actor->character ? actor->character->controller : nullptr;
    if (!c) return;
    PhysicsWriteScope write;
    c->RequestEvent(state);
}

// The player's events to her controller (her look toward where the camera looks): an AI event of the kind and
// description at the point, hers.
void ControllerEvent(CActor* actor, int32_t kind, int32_t code, const Vec3& point) {
    AIEvent e;
    SendEventToActor(actor, MakeAIEvent(&e, kind, code, &point, nullptr, 0.0f, actor, actor));
}

// The height of the actor's head above the water surface at its place (negative under water; the head 170 units
// above the actor's place, up being -z); 0 outside every region.
float ActorWaterDepth(const CActor* actor) { return actor ? actor->GetWaterDepth() : 0.0f; }
// A fire is held off by the water the player holds up in state 104: the held body's place (physics units).
int PlayerFireBlock(Vec3* bodyPosition) {
    const CharacterController* c = GetPlayerCharacterController();
    if (!c || c->currentState != 104 || !c->heldWaterBody || !bodyPosition) return 0;
    PhysicsReadScope read;
    *bodyPosition = c->heldWaterBody->GetPosition();
    return 1;
}
// The fires ask by actor handle.
float FireActorWaterDepth(int32_t handle) { return ActorWaterDepth(GetActorManager()->GetActor(handle)); }
int FireActorExists(int32_t handle) { return GetActorManager()->GetActor(handle) ? 1 : 0; }
int FireActorIsDead(int32_t handle) {
    const CActor* a = GetActorManager()->GetActor(handle);
    return a && a->IsDead() ? 1 : 0;
}
int FireActorInCountdown(int32_t handle) {
    const CActor* a = GetActorManager()->GetActor(handle);
    return a && a->IsCountdownActive() ? 1 : 0;
}
// The fire scores a burning enemy: an AI-driven soldier.
int FireActorIsBurnableEnemy(int32_t handle) {
    const CActor* a = GetActorManager()->GetActor(handle);
    return a && a->m_pController && a->m_eType == ActorType_Cindral ? 1 : 0;
}
// Her reload throws the emptied magazine away as a soldier's does.
void ActorReload(CActor* a) {
    if (a) a->DropMagazine();
}

void OnPlayEnds(void*) {
    // The table frees its actors: the player's record lets go of hers first, as its own release does.
    if (g_Player.actor) ReleasePlayerActor(g_Player.actor);
    g_Player.actor = nullptr;
    GetActorManager()->Reset();
    s_playerController.controller = nullptr;
    s_noStartNoted = false;
}

// Before the player's slot in the same update: the actor stands where its character does; a character that went
// leaves the actor without one.
void FollowPlayerPhase(const GameFrameContext& frame, void*) {
    CActor* a = GetActorManager()->GetPlayer();
    if (!a) return;
    CharacterController* c = GetPlayerCharacterController();
    s_playerController.controller = c;
    if (a->m_pController && a->m_pController->m_pCharacter != c) a->m_pController->SetCharacter(c);
    if (c) FollowCharacter(GetLiveMap(), *c, *a, frame.ticks);
}

// What the player cameras read of an actor's character, from its controller; 0 without one. Game units (up is -z).
int ReadActorController(int32_t actorId, ChaseControllerState* out) {
    const CActor* a = GetActorManager()->FindActorById(actorId);
    const CharacterController* c = a && a->character ? a->character->controller : nullptr;
    if (!c || !out || !c->behaviourGraph) return 0;
    PhysicsReadScope read;
    ChaseControllerState s = {};
    const auto game = [](const Vec4& v) { return PhysicsToGame(MakeVec3(v.x, v.y, v.z)); };
    const auto direction = [](const Vec4& v) {
        const Vec3 h = MakeVec3(v.x, v.y, 0.0f);
        return Vec3LengthSquared(h) > 0.0f ? Vec3Normalise(h) : MakeVec3(1.0f, 0.0f, 0.0f);
    };
    s.behaviourState = c->currentState;
    s.secondaryState = c->previousState;
    s.waterMode = c->waterState.waterMode;
    // A low ceiling (a vent) leaves no room beside the character: the focus stays over it.
    s.sideOffsetFlag = c->outOfVent == 0;
    s.waterCoverFlag = c->swimCover;
    s.diveFlag = c->ownStepInput.diveInput;
    s.inStateGroup3 = c->IsInStateGroup3();
    s.inState7 = c->currentState == 7 || c->IsInStateEx(7, false, true, false);
    s.toggleOff = c->IsStanceToggleOff();
    s.collisionGroup = c->collisionGroup;
    s.position = s.rootPosition = game(c->behaviourCharacter.worldFromModel.translation);
    s.facing = s.moveFacing = direction(c->facing);
    s.side = direction(c->rightAxis);
    bool has = false;
    const Vec4 pelvis = c->GetBoneBodyPosition(c->pelvisBone, &has);
    s.primaryBone = has ? game(pelvis) : s.position;
    const Vec4 head = c->GetBoneBodyPosition(c->headBone, &has);
    s.secondaryBone = has ? game(head) : s.position;
    s.turnAngle = c->turnAngle * 57.295776f;
    s.turnOffset = c->twistAngle * 0.017453292f;  // the upper body's twist off the facing
    s.diveVariable = c->GetVariableFloat(10);
    s.variable109 = c->GetVariableFloat(109);
    s.variable133 = c->GetVariableFloat(133);
    s.variable155 = c->GetVariableFloat(155);
    // The aim arc: the camera keeps out of the arc between the two limits (facing the cover's wall, or the climbing
    // face); none when both are zero. The pitch window in degrees, held while the controller says so.
    Vec4 first{}, second{};
    c->GetCameraYawLimits(first, second);
    s.yawLimits[0] = MakeVec3(first.x, first.y, 0.0f);
    s.yawLimits[1] = MakeVec3(second.x, second.y, 0.0f);
    s.yawLimitMode = 0;
    s.yawLimitsEnabled = (first.x != 0.0f || first.y != 0.0f) && (second.x != 0.0f || second.y != 0.0f);
    uint8_t apply = 0;
    c->GetCameraPitchLimits(s.pitchMin, s.pitchMax, apply);
    s.pitchLimitsEnabled = apply;
    // Physics units a second to game units a frame of 1/30 s.
    const Vec4& m = c->lastMoveVelocity;
    s.motion = Vec3Scale(PhysicsToGame(MakeVec3(m.x, m.y, m.z)), 1.0f / 30.0f);
    *out = s;
    return 1;
}



// The scripted requests waiting for their characters at the frame's end (the actor pass is the AI update's).
void PendingRequestsPhase(const GameFrameContext&, void*) { GetActorManager()->ApplyPendingRequests(true); }

int FindCutsceneClip(CActor& actor, int32_t request, const char* name) {
    CharacterController* c = actor.GetCharacter();
    if (!c) return 0;
    const int32_t event = request >= 0 ? request : c->FindEventId(name);
    PhysicsReadScope read;
    return event >= 0 && c->IsCutsceneClipReady(event);
}

int32_t BehaviourState(const CActor& actor) {
    const CharacterController* c = actor.GetCharacter();
    return c ? c->currentState : 0;
}

// The aim's person tests, the AI's own.
int ActorZoneTest(const CActor* a, int32_t zone) { return a && IsActorZoneAimable(*a, zone) ? 1 : 0; }
int ActorThreatTest(const CActor* a, int32_t zone) { return a && IsActorThreatAtZone(*a, zone) ? 1 : 0; }

}  // namespace

int RegionClearOfActors(int region) {
    int32_t regions[kZWWalkMaxEntries + 1] = {region};
    int count = 1;
    ZWMap* map = GetLiveMap();
    if (map && region >= 0) {
        ZWRegionWalkList linked = {};
        GatherNeighbourRegions(*map, region, linked);
        for (uint32_t k = 0; k < linked.count && count < kZWWalkMaxEntries + 1; ++k)
            if (linked.entries[k].region != region) regions[count++] = linked.entries[k].region;
    }
    return AreRegionsClearOfActors(regions, count) ? 1 : 0;
}

int InstallActorServices() {
    g_ActorCharacterHooks.findCutsceneClip = FindCutsceneClip;
    g_ActorCharacterHooks.behaviourState = BehaviourState;
    PlayerServicesTable& s = g_PlayerServices;
    s.spawnPlayerActor = SpawnPlayerActor;
    s.releasePlayerActor = ReleasePlayerActor;
    s.setCharacterState = SetCharacterState;
    s.actorWaterDepth = ActorWaterDepth;
    s.actorZoneTest = ActorZoneTest;
    s.actorThreatTest = ActorThreatTest;
    g_QenFireHooks.actorWaterDepth = FireActorWaterDepth;
    g_QenFireHooks.actorExists = FireActorExists;
    g_QenFireHooks.actorIsDead = FireActorIsDead;
    g_QenFireHooks.actorInCountdown = FireActorInCountdown;
    g_QenFireHooks.actorIsBurnableEnemy = FireActorIsBurnableEnemy;
    g_QenFireHooks.playerFireBlock = PlayerFireBlock;
    s.actorReload = ActorReload;
    s.releaseContentLink = [](CActor& a) { return a.ReleaseContentLink(); };
    s.linkContent = [](CActor& a, int32_t content) { return int32_t(a.LinkContent(content, false)); };
    s.setUpGrips = [](CActor& a) {
        for (ActorAttachment& r : a.m_aAttachments) r.m_hHeld = 0;
        a.SetUpGrips();
        a.RebindAttachments();
    };
    s.attachObject = [](CActor& a, int32_t grip, uint32_t uid) { return int32_t(a.AttachObject(grip, uid)); };
    s.detachObject = [](CActor& a, uint32_t uid) {
        const int32_t i = a.FindAttachmentOfUid(uid);
        if (i >= 0) a.DetachObject(i);
        return int32_t(i >= 0);
    };
    s.muzzleFlashEffect = FindMuzzleFlashEffect;
    s.controllerEvent = ControllerEvent;
    g_ChaseControllerHooks.readController = ReadActorController;
    // A region's leaving keeps the requests made for the player actor (their owner key is its running id).
    g_BGContentServices.playerOwnerKey = [] {
        const CActor* a = GetActorManager()->GetPlayer();
        return a ? a->m_iId : -1;
    };
    g_RegionClearOfActors = RegionClearOfActors;
    int ok = RegisterGameFlowStep(kStepsResetPlaySession, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, OnPlayEnds, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdatePlay, FollowPlayerPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdateAlways, PendingRequestsPhase, nullptr);
    ok &= InstallActorCheckpointSection();
    return ok;
}
