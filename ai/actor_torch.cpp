#include "ai/actor_torch.h"

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "player/player_effects.h"
#include "render/lighting/effects/volumetric_omni.h"
#include "world/map.h"

namespace {

constexpr uint32_t kTorchFadeTrigger = 0x2000u;
constexpr float kTorchFadeReach = 50.0f;

TorchLightPair s_actorTorches[CActorManager::kActorCount];
int32_t s_torchOwners[CActorManager::kActorCount];  // running id of the actor that placed the slot's torch, -1 none
bool s_torchOwnersReady = false;
ActorTorchCounts s_torchCounts{};

void ReadyTorchOwners() {
    if (s_torchOwnersReady) return;
    for (int32_t& o : s_torchOwners) o = -1;
    s_torchOwnersReady = true;
}

// A trigger with flag 0x2000 of the region under the anchor within 50 of it.
bool NearTorchFadeTrigger(ZWMap& map, const Vec3& anchor) {
    const int rect = map.FindRectAtFocus(anchor);
    const int region = rect >= 0 ? map.GetRectRegion(rect) : -1;
    if (region < 0) return false;
    const int n = map.GetAreaTriggerCount(region);
    for (int i = 0; i < n; ++i) {
        const AreaTrigger* t = map.GetAreaTrigger(region, i);
        if (t && (t->flags & kTorchFadeTrigger) && t->DistanceOutside(anchor) < kTorchFadeReach) return true;
    }
    return false;
}

void PutOutTorch(int slot) {
    TorchLightPair& t = s_actorTorches[slot];
    t.light0.Enable(0);
    if (t.registered) UnregisterActiveLight(&t.light0);
    t.light0.Clear();
    t.light1.Clear();
    t.light0.registered = 0;
    t.registered = t.nearTrigger = 0;
    t.fade = 0.0f;
    t.enabled = 1;
    s_torchOwners[slot] = -1;
    ++s_torchCounts.released;
}

void DrawTorchBeams(const TorchLightPair& pair) {
    for (const KLLight* l : {&pair.light0, &pair.light1}) {
        LightReference r;
        r.SetRecord(l);
        DrawVolumetricLightBeam(r);
    }
}

}  // namespace

void PlaceActorTorch(CActor& a) {
    if (a.m_eType == ActorType_Player || !a.IsHumanoid() || !a.GetCharacter()) return;
    CActorManager* actors = GetActorManager();
    const int slot = actors ? actors->GetSlotOfActor(&a) : -1;
    ZWMap* map = GetLiveMap();
    if (slot < 0 || slot >= CActorManager::kActorCount || !map) return;
    ReadyTorchOwners();
    if (s_torchOwners[slot] >= 0 && s_torchOwners[slot] != a.m_iId) PutOutTorch(slot);
    TorchLightPair& t = s_actorTorches[slot];
    if (!t.enabled) return;
    const ZWCameraObject* camera = GetCurrentGameCamera(*map);
    const Vec3 eye = camera ? camera->GetPosition() : MakeVec3(0.0f, 0.0f, 0.0f);
    UpdateTorchFade(t, NearTorchFadeTrigger(*map, GetTorchAnchor(a)));
    PlaceTorch(a, t, eye);
    if (s_torchOwners[slot] < 0) ++s_torchCounts.placed;
    s_torchOwners[slot] = a.m_iId;
}

const TorchLightPair* GetActorTorch(const CActor& a) {
    CActorManager* actors = GetActorManager();
    const int slot = actors ? actors->GetSlotOfActor(&a) : -1;
    if (!s_torchOwnersReady || slot < 0 || slot >= CActorManager::kActorCount || s_torchOwners[slot] != a.m_iId) return nullptr;
    return &s_actorTorches[slot];
}

void ReleaseActorTorches(bool all) {
    if (!s_torchOwnersReady) return;
    CActorManager* actors = GetActorManager();
    for (int slot = 0; slot < CActorManager::kActorCount; ++slot) {
        if (s_torchOwners[slot] < 0) continue;
        const CActor* a = actors ? actors->LiveActorAt(slot) : nullptr;
        if (all || !a || a->m_iId != s_torchOwners[slot]) PutOutTorch(slot);
    }
    if (!all) return;
    static ActorTorchCounts told{};
    ConsolePrint("AI: torches: %u placed, %u put out, beams drawn in %u frames\n", s_torchCounts.placed - told.placed,
                 s_torchCounts.released - told.released, s_torchCounts.beamFrames - told.beamFrames);
    told = s_torchCounts;
}

void RenderActorLights() {
    CActorManager* actors = GetActorManager();
    if (!actors || !s_torchOwnersReady) return;
    bool drawn = false;
    LiveActorIterator it;
    for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it)) {
        if (a->modelHandle == 0 || a->m_eType == ActorType_PyraHead) continue;
        if (const TorchLightPair* t = GetActorTorch(*a)) {
            DrawTorchBeams(*t);
            drawn = true;
        }
    }
    if (drawn) ++s_torchCounts.beamFrames;
}

const ActorTorchCounts& GetActorTorchCounts() { return s_torchCounts; }
