// The end boss's head: script commands, the mode machine, the rail and the aim, the hints, the taunt screens, the
// laser light, the sparks and the damage it takes.
#include "ai/tactics/boss_head.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_manager.h"
#include "ai/grenade_solver.h"
#include "ai/grenade_throw.h"
#include "ai/tactics/boss_body.h"
#include "ai/tactics/boss_presentation.h"
#include "ai/tactics/boss_tuning.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/random.h"
#include "app/engine_frame.h"
#include "camera/sequence/sequence_player.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"
#include "physics/physics_lock.h"
#include "player/player_targeting.h"
#include "models/instances/model_parts.h"
#include "render/texture_table.h"
#include "render/volumetric_light.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/regions/particle_starts.h"
#include "world/streaming/bg_content_queue.h"

namespace {

constexpr float kDegrees = 57.29578f;
constexpr float kRadians = 0.017453292f;

uint32_t Now() { return GameClock.load(); }

// The console's commands to the head ("qenta.pyrahead"), run one after another as a level script's "Set Pyra Head
// Mode" would: the command and its ticks after the head's start or the order before (0 at the next: not started).
struct PyraHeadOrder {
    int32_t command = 0;
    uint32_t delay = 0, at = 0;
};
constexpr int kPyraHeadOrders = 8;
// The order that is no head command: a round of the player's striking the head.
constexpr int32_t kPyraHeadRoundOrder = 4;
struct PyraHeadOrderQueue {
    PyraHeadOrder orders[kPyraHeadOrders];
    int32_t first = 0, count = 0;
};
PyraHeadOrderQueue s_headOrders;

int PyraHeadOrderCommand(const char* args, void*) {
    int command = -1;
    float delay = 0.0f;
    const int n = args ? std::sscanf(args, "%i %f", &command, &delay) : 0;
    if (n < 1 || command < 0 || command > kPyraHeadRoundOrder || !(delay >= 0.0f && delay <= 600.0f)) {
        ConsolePrint("AI: qenta.pyrahead COMMAND [DELAY]: COMMAND 0 track, 1 shut down, 2 stun, 3 search, 4 a round of "
                     "hers strikes it, DELAY 0..600 s after the head's start or the order before\n");
        return 1;
    }
    if (s_headOrders.count >= kPyraHeadOrders) {
        ConsolePrint("AI: qenta.pyrahead refused: %d orders wait\n", kPyraHeadOrders);
        return 1;
    }
    PyraHeadOrder& o = s_headOrders.orders[(s_headOrders.first + s_headOrders.count++) % kPyraHeadOrders];
    o = {command, uint32_t(delay * 100.0f), 0};
    ConsolePrint("AI: boss head command %d ordered after %.2f s\n", command, double(delay));
    return 1;
}
KSLConsoleCallback s_pyraHeadCommand("qenta.pyrahead", PyraHeadOrderCommand);

// The first waiting order, once its time has come after the head's start.
void RunHeadOrders(CPyraHeadAIController& c) {
    if (s_headOrders.count <= 0 || c.m_Head.m_eMode == 0) return;
    PyraHeadOrder& o = s_headOrders.orders[s_headOrders.first];
    if (!o.at) o.at = Now() + o.delay;
    if (int32_t(Now() - o.at) < 0) return;
    const int32_t command = o.command;
    s_headOrders.first = (s_headOrders.first + 1) % kPyraHeadOrders;
    --s_headOrders.count;
    ConsolePrint("AI: boss head command %d in mode %d\n", command, c.m_Head.m_eMode);
    if (command != kPyraHeadRoundOrder) {
        PyraHeadCommand(c, command);
        return;
    }
    // Her round on its target plate: the bullet rule gives the head nothing, so its damage rule sees 0.
    CActorManager* manager = GetActorManager();
    if (c.m_pPawn) c.m_pPawn->DamageAtBone(0.0f, c.m_Head.m_iTargetBone, manager ? manager->GetPlayer() : nullptr);
}
uint32_t Ticks(float seconds) { return seconds > 0.0f ? uint32_t(seconds * 100.0f) : 0u; }
const PyraHeadSettings& Record(const PyraHeadState& s) { return PyraHead(s.m_iDifficulty); }

Vec3 Flat(const Vec3& v) { return MakeVec3(v.x, v.y, 0.0f); }
Vec3 Unit(const Vec3& v) {
    const float l = Vec3Length(v);
    return l > 1e-6f ? Vec3Scale(v, 1.0f / l) : MakeVec3(1.0f, 0.0f, 0.0f);
}
Vec3 TurnAboutVertical(const Vec3& v, float degrees) {
    const float a = degrees * kRadians, c = std::cos(a), s = std::sin(a);
    return MakeVec3(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}
float AngleBetween(const Vec3& a, const Vec3& b) {
    const float d = Vec3Dot(Unit(a), Unit(b));
    return std::acos(d > 1.0f ? 1.0f : d < -1.0f ? -1.0f : d) * kDegrees;
}
float Wrap360(float a) {
    a = std::fmod(a, 360.0f);
    return a < 0.0f ? a + 360.0f : a;
}
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

bool HasCharacter(const CPyraHeadAIController& c) { return c.m_bHasCharacter && c.m_pPawn; }

Vec3 PawnPosition(const CPyraHeadAIController& c) { return c.m_pPawn ? c.m_pPawn->m_vPosition : MakeVec3(0, 0, 0); }

Vec3 BonePoint(const CPyraHeadAIController& c, int32_t bone) {
    if (!c.m_pPawn || bone < 0 || !c.m_pPawn->GetCharacter()) return PawnPosition(c);
    return c.m_pPawn->GetBonePosition(bone);
}

// The "Main_Body" frame: its position, forward along the aim, side to its left, up toward -z.
struct BodyFrame {
    Vec3 position, forward, side, up;
};
BodyFrame Frame(const CPyraHeadAIController& c) {
    const PyraHeadState& s = c.m_Head;
    BodyFrame f;
    f.position = BonePoint(c, s.m_iBodyBone);
    f.forward = Unit(Flat(s.m_vAimDir));
    f.up = MakeVec3(0.0f, 0.0f, -1.0f);
    f.side = Vec3Cross(f.up, f.forward);
    return f;
}

Vec3 MuzzlePoint(const CPyraHeadAIController& c) { return BonePoint(c, c.m_Head.m_iCannonBone); }

Vec4 At(const Vec3& v) { return Vec4FromVec3(v); }

// The pawn's hint flags (0 left, 1 right); a head without its pawn shows none.
int32_t& HintFlag(CPyraHeadAIController& c, int side) {
    static int32_t none[2];
    CPyraHeadPawn* p = c.m_pPawn && c.m_pPawn->m_eType == ActorType_PyraHead ? c.Pawn() : nullptr;
    if (!p) return none[side] = 0;
    return side ? p->m_bHintRight : p->m_bHintLeft;
}

void Machinery(int32_t kind, const Vec3& at) { BossSound(kPyraSoundHeadMachinery, kind, At(at)); }

void LogMode(int32_t from, int32_t to) {
    if (from != to) ConsolePrint("AI: boss head mode %d -> %d\n", from, to);
}

void EnterMode(PyraHeadState& s, int32_t to, uint32_t deadline) {
    LogMode(s.m_eMode, to);
    s.m_eMode = to;
    s.m_uModeTime = deadline;
}

// --- Effects -----------------------------------------------------------------------------------------------------

void StartEffect(const char* name, const Vec3& at, const Vec3& direction, PyraHeadEffect& slot) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    ZWParticlePlacement p = {};
    p.position = At(at);
    p.directionMin = p.directionMax = At(direction);
    p.count = 1;
    ZWParticleSystemHandle h;
    map->StartParticleSystem(name, p, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
    slot.key = h.slot ? 1u : 0u;
    slot.handle[0] = h.id, slot.handle[1] = h.slot;
    MarkBossEffect(int32_t(h.id), int32_t(h.slot));
}

void ClearEffect(PyraHeadEffect& slot) { slot = {}; }

// A running effect stopped by its handle (it ends once its particles are gone) and its slot cleared.
void StopEffect(PyraHeadEffect& slot) {
    if (slot.key) StopBossEffect(int32_t(slot.handle[0]), int32_t(slot.handle[1]));
    slot = {};
}

int MoveEffect(const PyraHeadEffect& slot, const Vec3& at, const Vec3& direction) {
    return slot.key ? MoveBossEffect(int32_t(slot.handle[0]), int32_t(slot.handle[1]), at, direction) : 0;
}

void ClearBeamEffects(PyraHeadState& s) {
    for (PyraHeadEffect& e : s.m_aBeamEffects) ClearEffect(e);
}

// The cannon's charge systems 30 ahead of the muzzle along the beam, each update while they run.
int FollowBeamEffects(const CPyraHeadAIController& c) {
    const PyraHeadState& s = c.m_Head;
    if (!s.m_aBeamEffects[0].key) return 0;
    const Vec3 at = Vec3Add(MuzzlePoint(c), Vec3Scale(s.m_vBeamDir, 30.0f));
    int moved = 0;
    for (const PyraHeadEffect& e : s.m_aBeamEffects)
        if (e.key) moved += MoveBossEffect(int32_t(e.handle[0]), int32_t(e.handle[1]), at, s.m_vBeamDir);
    return moved;
}

// --- Laser light -------------------------------------------------------------------------------------------------

bool HasBeamLight(const PyraHeadState& s) { return s.m_aiBeamLight[0] >= 0; }

void CreateBeamLight(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    if (HasBeamLight(s)) return;
    c.SetCharacterState(481);
    const Vec3 muzzle = MuzzlePoint(c);
    Machinery(kPyraTurretActivate, muzzle);
    VolumetricLightParams p = {};
    p.origin = At(muzzle);
    p.target = At(s.m_vAimPoint);
    p.originHalfWidth = p.farHalfWidth = s.m_fBeamWidthTarget;
    p.originColour = p.farColour = 0xff00u;
    p.lengthFraction = 1.0f;
    if (!s.m_iBeamTexture) s.m_iBeamTexture = KLTextureManager::LoadTexture(kPyraBeamTexture, nullptr, 0);
    p.texture = s.m_iBeamTexture;
    VolumetricLightHandle h;
    CreateVolumetricLight(&h, p);
    if (h.index >= 0) s.m_aiBeamLight[0] = h.index, s.m_aiBeamLight[1] = int32_t(h.generation), ++s.m_iBeamLights;
    if (!s.m_bBeamTextureTold) {
        s.m_bBeamTextureTold = 1;
        ConsolePrint("AI: boss head beam light %d from (%.0f, %.0f, %.0f) to (%.0f, %.0f, %.0f), texture %s (%s)\n",
                     h.index, double(muzzle.x), double(muzzle.y), double(muzzle.z), double(s.m_vAimPoint.x),
                     double(s.m_vAimPoint.y), double(s.m_vAimPoint.z), kPyraBeamTexture,
                     s.m_iBeamTexture ? "loaded" : "missing: drawn untextured");
    }
    s.m_uBeamFadeIn = Now() + 100u;
}

// The light and its texture let go, its drawn frames counted; nothing is heard or asked of the character.
void ReleaseBeamLight(PyraHeadState& s) {
    if (!HasBeamLight(s)) return;
    VolumetricLightHandle h;
    h.index = s.m_aiBeamLight[0], h.generation = uint32_t(s.m_aiBeamLight[1]);
    if (const VolumetricLight* l = GetVolumetricLight(h.generation, h.index))
        s.m_iBeamDrawn += l->drawnFrames, s.m_iBeamDrawnTextured += l->drawnTextured;
    DestroyVolumetricLight(h);
    s.m_aiBeamLight[0] = -1, s.m_aiBeamLight[1] = 0;
    if (s.m_iBeamTexture) KLTextureManager::Release(s.m_iBeamTexture);
    s.m_iBeamTexture = 0;
}

// The beam switched off in play: the turret's deactivation, then the light let go.
void FreeBeamLight(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    if (!HasBeamLight(s)) return;
    c.SetCharacterState(484);
    Machinery(kPyraTurretDeactivate, MuzzlePoint(c));
    ReleaseBeamLight(s);
}

void UpdateBeamLight(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    if (Now() >= s.m_uBeamFadeIn) s.m_fBeamIntensityTarget = 1.0f;
    if (s.m_fBeamIntensity < s.m_fBeamIntensityTarget) {
        s.m_fBeamIntensity += 1.0f / 24.0f;
        if (s.m_fBeamIntensity > 1.0f) s.m_fBeamIntensity = 1.0f;
    }
    const bool laser = s.m_eMode == 5 || s.m_eMode == 6;
    s.m_fBeamWidthTarget = laser ? 800.0f : 2.0f;
    s.m_fBeamAlphaTarget = laser ? 0.32f : 1.0f;
    if (s.m_fBeamIntensity >= 1.0f) {
        const float step = AIFrameTime * 1000.0f;
        auto approach = [step](float& v, float target) {
            v = v < target ? (v + step > target ? target : v + step) : (v - step < target ? target : v - step);
        };
        approach(s.m_fBeamWidth, s.m_fBeamWidthTarget);
        approach(s.m_fBeamAlpha, s.m_fBeamAlphaTarget);
    }
    if (!HasBeamLight(s)) return;
    const Vec3 muzzle = MuzzlePoint(c);
    const float length = Vec3Length(Vec3Sub(s.m_vAimPoint, muzzle));
    const Vec3 end = Vec3Add(muzzle, Vec3Scale(s.m_vBeamDir, length));
    VolumetricLightHandle h;
    h.index = s.m_aiBeamLight[0], h.generation = uint32_t(s.m_aiBeamLight[1]);
    const uint32_t alpha = uint32_t(Clamp(s.m_fBeamAlpha, 0.0f, 1.0f) * 255.0f);
    SetupVolumetricLight(h, At(muzzle), At(end), s.m_fBeamWidth, length, (alpha << 8) & 0xff00u);
}

// --- Panels ------------------------------------------------------------------------------------------------------

int32_t PanelModel(const CPyraHeadAIController& c) {
    const CharacterController* ch = c.m_pPawn ? c.m_pPawn->GetCharacter() : nullptr;
    if (!ch || ch->BoundPartModels().size() <= size_t(kPyraHeadPanelModel)) return 0;
    return ch->BoundPartModels()[kPyraHeadPanelModel];
}

uint8_t PulseRed(const PyraHeadState& s) { return uint8_t(Clamp(s.m_fPulse, 0.0f, 1.0f) * 255.0f); }

// A panel tinted keeps the tint and part word it had before its first tint, until it is restored.
void TintPanel(CPyraHeadAIController& c, int panel) {
    PyraHeadState& s = c.m_Head;
    s.m_abPanelTinted[panel] = 1;
    if (s.m_aiTintedPart[panel] >= 0) return;
    const int32_t model = PanelModel(c), part = kPyraHeadPanelParts[panel];
    uint32_t word = 0;
    if (!model || !GetModelInstancePartTint(model, part, s.m_aPanelTint[panel], &word)) return;
    s.m_aiPanelPart[panel] = int32_t(word);
    s.m_aiTintedPart[panel] = part;
    s.m_aiPanelModel[panel] = model;
    SetModelInstancePartTint(model, part, PulseRed(s), 0, 0, 0);
    const uint8_t* t = s.m_aPanelTint[panel];
    ConsolePrint("AI: boss head panel %d tinted (model part %d, saved tint (%u, %u, %u), part word 0x%x)\n", panel,
                 part, t[0], t[1], t[2], word);
}

// The saved tint goes back through the tint's own rule, which also puts the part word's tinted flag back.
void RestorePanel(CPyraHeadAIController& c, int panel) {
    PyraHeadState& s = c.m_Head;
    s.m_abPanelTinted[panel] = 0;
    const int32_t part = s.m_aiTintedPart[panel];
    if (part < 0) return;
    const uint8_t* t = s.m_aPanelTint[panel];
    SetModelInstancePartTint(s.m_aiPanelModel[panel], part, t[0], t[1], t[2], 0);
    s.m_aiTintedPart[panel] = -1;
    ConsolePrint("AI: boss head panel %d restored (tint (%u, %u, %u))\n", panel, t[0], t[1], t[2]);
}

void PulsePanels(PyraHeadState& s) {
    for (int panel = 0; panel < 2; ++panel)
        if (s.m_aiTintedPart[panel] >= 0)
            SetModelInstancePartTint(s.m_aiPanelModel[panel], s.m_aiTintedPart[panel], PulseRed(s), 0, 0, 0);
}

// --- Hint markers ------------------------------------------------------------------------------------------------

void PlaceMarkers(CPyraHeadAIController& c, int shownLeft, int shownRight) {
    SetBossHintMarker(0, PyraHeadHintPoint(c, 0), shownLeft);
    SetBossHintMarker(1, PyraHeadHintPoint(c, 1), shownRight);
}

// --- Rail --------------------------------------------------------------------------------------------------------

void ChooseRailTarget(PyraHeadState& s, int32_t mode) {
    if (mode == 2 || mode == 12) s.m_fRailTarget = 0.0f;
    else if (mode == 11) s.m_fRailTarget = 1000.0f;
    else if (s.m_bMovingForward) s.m_fRailTarget = s.m_fRailPosition >= 2000.0f ? 500.0f : 2000.0f;
    else s.m_fRailTarget = s.m_fRailPosition <= 500.0f ? 2000.0f : 500.0f;
}

void StartScan(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    BossSound(kPyraSoundScan, 1, At(PyraHeadTargetPoint(c)));
    CreateBeamLight(c);
    s.m_fRailTarget = s.m_fRailPosition;
    s.m_uSweepStart = Now();
}

// The player's marker of the stunned head's target point.
constexpr int32_t kHeadTargetMarker = 2;

// Leaving a mode: the scan sound, the stun (11) and the vent (14).
void LeaveMode(CPyraHeadAIController& c, int32_t from, int32_t to, bool cleanUp) {
    PyraHeadState& s = c.m_Head;
    if ((from == 5 || from == 6) && to != 5 && to != 6) BossSound(kPyraSoundScan, 0, At(PyraHeadTargetPoint(c)));
    if (!cleanUp) return;
    if (from == 11) {
        if (g_BossPresentation.stopTrackedSound && s.m_iChargeSound >= 0) g_BossPresentation.stopTrackedSound(s.m_iChargeSound);
        s.m_iChargeSound = -1;
        c.SetCharacterState(483);
        SetBossHintMarker(kHeadTargetMarker, PyraHeadTargetPoint(c), 0);
        RestorePanel(c, 1);
        BossSound(kPyraSoundStun, 0, At(PyraHeadTargetPoint(c)));
        BossHudHint("off");
    }
    if (from == 14) s.m_fFadeTarget = 0.0f;
}

// The charge loop: tracked sound kind 0 at the target point along the beam, parameters 5 and 5.
int StartChargeLoop(CPyraHeadAIController& c) {
    if (!g_BossPresentation.startTrackedSound) return -1;
    const Vec3 at = PyraHeadTargetPoint(c);
    return g_BossPresentation.startTrackedSound(0, 0, At(at), At(Vec3Add(at, Vec3Scale(c.m_Head.m_vBeamDir, 100.0f))), 5.0f,
                                                5.0f);
}

void EnterSearching(CPyraHeadAIController& c, int32_t mode) {
    PyraHeadState& s = c.m_Head;
    ChooseRailTarget(s, mode);
    ClearBeamEffects(s);
    FreeBeamLight(c);
    c.SetCharacterState(505);
    Machinery(kPyraDeploymentStart, PyraHeadTargetPoint(c));
    s.m_uSoundTime = Now() + 120u;
}

void EnterTracking(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    if (HasCharacter(c) && s.m_eMode != 3) {
        s.m_fFadeTarget = 0.0f;
        s.m_bFinished = 0;
        c.SetCharacterState(504);
        Machinery(kPyraDeploymentStart, PyraHeadTargetPoint(c));
    }
    EnterMode(s, 3, Now() + 200u);
}

void EnterStunned(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    FreeBeamLight(c);
    c.SetCharacterState(480);
    PlaceMarkers(c, 0, 0);
    RestorePanel(c, 0);
    TintPanel(c, 1);
    s.m_iChargeSound = StartChargeLoop(c);
    const float health = c.m_pPawn ? c.m_pPawn->m_fHealth : 1.0f;
    PyraHeadPlayTaunts(c, BossSound(kPyraSoundTaunt, health > 1.0f / 3.0f ? 6 : 7, At(PyraHeadTargetPoint(c))));
    BossSound(kPyraSoundStun, 1, At(PyraHeadTargetPoint(c)));
    ChooseRailTarget(s, 11);
    BossHudHint("hint2");
}

// The mode a deadline leads to.
int32_t NextMode(const PyraHeadState& s) {
    const bool sight = s.m_bTargetInSight != 0;
    switch (s.m_eMode) {
        case 3: return 4;
        case 4: return 5;
        case 5: return sight ? 7 : (Now() - s.m_uSweepStart >= 500u ? 6 : 5);
        case 6: return sight ? 7 : 6;
        case 7: return sight ? 8 : 5;
        case 8: return 9;
        case 9:
        case 10: return sight ? 7 : 5;
        case 11: return 10;
        case 13: return 14;
        case 14: return 4;
        default: return s.m_eMode;
    }
}

// A light set-up is a named sequence of the current area: restarted from time 0; it runs while its rate is set.
ZWSequence* LightSetup(int entry) {
    ZWMap* map = GetLiveMap();
    const int area = map ? map->GetCurrentArea() : -1;
    if (area < 0 || entry < 0 || entry >= map->m_sequences[area].Count()) return nullptr;
    return static_cast<ZWSequence*>(map->m_sequences[area].At(entry, sizeof(ZWSequence)));
}

void RestartLightSetup(PyraHeadState& s, const char* name, bool remember) {
    ZWMap* map = GetLiveMap();
    const int entry = map ? map->FindNamedEntry(name) : -1;
    ZWSequence* sequence = LightSetup(entry);
    s.m_iLightSetup = remember && sequence ? entry : -1;
    if (!sequence) return;
    sequence->state.time = sequence->state.previousTime = 0.0f;
    SequencePlay(sequence, map, 0.0f, 1.0f / 30.0f);
    ++g_BossPresentationCounts.lightSetups;
    ConsolePrint("Boss: light set-up %s\n", name);
}

bool LightSetupRunning(int entry) {
    const ZWSequence* sequence = LightSetup(entry);
    return sequence && sequence->state.rate != 0.0f;
}

// --- Aim ---------------------------------------------------------------------------------------------------------

void SetAimTarget(CPyraHeadAIController& c, const Vec3& point) {
    PyraHeadState& s = c.m_Head;
    if (s.m_eMode == 2) {
        s.m_vTargetDir = s.m_vTargetDirFlat = s.m_vBeamTargetDir = s.m_vRailAxis;
        return;
    }
    const Vec3 body = BonePoint(c, s.m_iBodyBone);
    s.m_vTargetDir = Unit(Vec3Sub(point, body));
    s.m_vTargetDirFlat = Unit(Flat(Vec3Sub(point, body)));
    s.m_bTargetInSight = Vec3Dot(Unit(Flat(s.m_vAimDir)), s.m_vTargetDirFlat) >= 0.5f ? 1 : 0;
    const Vec3 cannon = MuzzlePoint(c);
    const Vec3 toPoint = Vec3Sub(point, cannon);
    if (Vec3Length(Flat(toPoint)) < 300.0f) {
        s.m_bTooClose = 1;
        return;
    }
    s.m_bTooClose = 0;
    s.m_vBeamTargetDir = Unit(toPoint);
    s.m_vBeamDirFlat = Unit(Flat(toPoint));
    GameRayHit hit = {};
    const float distance = Vec3Length(toPoint);
    if (GameRayCast(cannon, s.m_vBeamTargetDir, distance + 50.0f, 0, &hit, nullptr) && hit.kind != kGameRayHitNone) {
        s.m_vAimPoint = hit.point;
        if (hit.kind != kGameRayHitCharacter) s.m_bTargetInSight = 0;
    } else {
        s.m_vAimPoint = point;
        s.m_bTargetInSight = 0;
    }
}

Vec3 ScanPoint(const CPyraHeadAIController& c) {
    const PyraHeadState& s = c.m_Head;
    const Vec3 body = BonePoint(c, s.m_iBodyBone);
    const float t = float(Now() - s.m_uSweepStart) * 0.002f * 6.2831853f;
    return Vec3Add(body, TurnAboutVertical(Vec3Sub(s.m_vLastSighting, body), 20.0f * std::sin(t)));
}

Vec3 ArcPoint(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    const Vec3 centre = Vec3Add(s.m_vRailOrigin, Vec3Scale(s.m_vRailAxis, 1000.0f));
    const float t = (Clamp(s.m_fRailPosition, 500.0f, 2000.0f) - 500.0f) * 0.00066666666f;
    if (s.m_bMovingForward != s.m_bPrevMovingForward) {
        if (s.m_bMovingForward) s.m_bArcSide = !s.m_bArcSide;
        s.m_bPrevMovingForward = s.m_bMovingForward;
    }
    const float angle = s.m_bArcSide != s.m_bMovingForward ? 52.5f + 127.5f * t : 180.0f + 127.5f * (1.0f - t);
    const Vec3 p = Vec3Add(centre, TurnAboutVertical(Vec3Scale(s.m_vRailAxis, -1600.0f), angle));
    if (!s.m_bSweepGliding) return p;
    const Vec3 u = Unit(Flat(Vec3Sub(s.m_vSweepPoint, centre))), v = Unit(Flat(Vec3Sub(p, centre)));
    const float cross = u.x * v.y - u.y * v.x;
    s.m_fGlideStep = cross < 0.0f ? -std::fabs(s.m_fGlideStep) : std::fabs(s.m_fGlideStep);
    if (Vec3Dot(u, v) >= 0.99f) {
        s.m_bSweepGliding = 0;
        ChooseRailTarget(s, 6);
        return p;
    }
    s.m_vSweepPoint = Vec3Add(centre, Vec3Scale(TurnAboutVertical(u, s.m_fGlideStep), 1600.0f));
    return s.m_vSweepPoint;
}

void AimAtSweep(CPyraHeadAIController& c, const Vec3& point) {
    PyraHeadState& s = c.m_Head;
    const Vec3 body = BonePoint(c, s.m_iBodyBone);
    s.m_vTargetDir = Unit(Vec3Sub(point, body));
    s.m_vTargetDirFlat = Unit(Flat(s.m_vTargetDir));
    s.m_vBeamTargetDir = Unit(Vec3Sub(point, MuzzlePoint(c)));
    const Vec3 far = Vec3Add(body, Vec3Scale(s.m_vTargetDir, 2500.0f));
    SetAimTarget(c, far);
    s.m_vAimPoint = far;
    s.m_bTargetInSight = 0;
}

void TurnToward(Vec3& dir, const Vec3& target, float maxDegrees) {
    const Vec3 a = Unit(Flat(dir)), b = Unit(Flat(target));
    float angle = std::atan2(a.x * b.y - a.y * b.x, Vec3Dot(a, b)) * kDegrees;
    if (angle > maxDegrees) angle = maxDegrees;
    if (angle < -maxDegrees) angle = -maxDegrees;
    const Vec3 turned = TurnAboutVertical(dir, angle);
    dir = Unit(MakeVec3(turned.x, turned.y, target.z));
}

// How far short of the rooms' edge its rail ends: its main body's and panels' reach from its middle.
constexpr float kHeadRailClearance = 80.0f;

// Whether a point lies in one of the map's rooms (a rectangle with a region); with no map every point does.
bool InTheRooms(const Vec3& p) {
    ZWMap* map = GetLiveMap();
    if (!map) return true;
    const int rect = map->FindRectAtPoint(MakeVec3(p.x, p.y, p.z - 10.0f), map->m_defaultRangeLow, map->m_defaultRangeHigh);
    return rect >= 0 && map->GetRectRegion(rect) >= 0;
}

void UpdateAimAndRail(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    const float dt = AIFrameTime;
    const float angle = AngleBetween(s.m_vTargetDir, s.m_vAimDir);
    const float k = angle / 8.0f < 1.0f ? angle / 8.0f : 1.0f;
    TurnToward(s.m_vAimDir, s.m_vTargetDir, (0.5f + 30.0f * k * k) * dt);
    const float angle2 = AngleBetween(s.m_vBeamDir, s.m_vAimDir);
    const float m = angle2 / 2.0f < 1.0f ? angle2 / 2.0f : 1.0f;
    const float u = 0.5f + m * m;
    if (angle2 > u) TurnToward(s.m_vBeamDir, s.m_vAimDir, u * dt * 30.0f);
    else s.m_vBeamDir = s.m_vAimDir;
    if (!c.m_pPawn) return;
    s.m_fRailPosition = Vec3Dot(Vec3Sub(c.m_pPawn->m_vPosition, s.m_vRailOrigin), s.m_vRailAxis);
    const float remaining = std::fabs(s.m_fRailTarget - s.m_fRailPosition);
    const bool forward = s.m_fRailTarget >= s.m_fRailPosition;
    s.m_vMoveDir = forward ? s.m_vRailAxis : Vec3Scale(s.m_vRailAxis, -1.0f);
    s.m_bMovingForward = forward ? 1 : 0;
    if (remaining >= 150.0f) s.m_fRailSpeed = s.m_fRailSpeed + 75.0f * dt > 120.0f ? 120.0f : s.m_fRailSpeed + 75.0f * dt;
    else s.m_fRailSpeed -= 75.0f * dt;
    const float floor = remaining > 0.0f ? 10.0f : 0.0f;
    if (s.m_fRailSpeed < floor) s.m_fRailSpeed = floor;
    s.m_fRailStep = s.m_fRailSpeed * dt * (s.m_eMode == 6 ? 0.75f : 1.0f);
    if (remaining > 0.5f) c.m_pPawn->SetMoveDirection(s.m_vMoveDir, false);
    else c.m_pPawn->SetMoveDirection(MakeVec3(0, 0, 0), false);
    // The rail carries it: its graph has no motion of its own, so each update puts its body back on the rail's line
    // (blasts and debris push it), the step farther along it (no farther than the target).
    const Vec3 at = c.m_pPawn->m_vPosition;
    const Vec3 line = Vec3Add(s.m_vRailOrigin, Vec3Scale(s.m_vRailAxis, s.m_fRailPosition));
    const float offLine = Vec3Length(Vec3Sub(at, line));
    const bool first = s.m_iRailMoves == 0 && s.m_iRailHeld == 0;
    if (first || s.m_fRailPosition < s.m_fRailLow) s.m_fRailLow = s.m_fRailPosition;
    if (first || s.m_fRailPosition > s.m_fRailHigh) s.m_fRailHigh = s.m_fRailPosition;
    if (offLine > s.m_fRailOffLine) s.m_fRailOffLine = offLine;
    const float step = remaining > 0.5f && s.m_fRailStep < remaining ? s.m_fRailStep : remaining > 0.5f ? remaining : 0.0f;
    if (step <= 0.0f && offLine <= 1.0f) return;
    // A rail that runs out of the map's rooms ends short of their edge, by its body's reach: outside every room the
    // pawn has no region, and a pawn without one is updated no more (it would hang there, its modes stopped).
    const Vec3 next = Vec3Add(line, Vec3Scale(s.m_vMoveDir, step));
    if (step > 0.0f && !InTheRooms(Vec3Add(next, Vec3Scale(s.m_vMoveDir, kHeadRailClearance)))) {
        ++s.m_iRailHeld;
        if (offLine > 1.0f) c.m_pPawn->SetPosition(line, true);
        return;
    }
    c.m_pPawn->SetPosition(next, true);
    if (step > 0.0f) ++s.m_iRailMoves;
}

float Wrap180(float a) {
    a = Wrap360(a);
    return a > 180.0f ? a - 360.0f : a;
}

// The head graph's variables, by its keys (one below the numbers the head's rules give, as for the body and the
// robot): the aim's heading, the screen fade, the beam's yaw off the aim and its pitch, the stun blend and its speed.
enum : int32_t {
    kHeadVarAimYaw = 169,    // "Body_Rotation": 180 faces the rail's facing, more turns left
    kHeadVarFade = 170,      // "Height"
    kHeadVarBeamYaw = 171,   // "Horizontal_Targetting"
    kHeadVarBeamPitch = 172, // "Vertical_Targetting": 20 is a level beam, less points down
    kHeadVarStun = 192,      // "Stunned"
    kHeadVarStunSpeed = 193, // "Stunned_Speed"
};

// The direction the posed cannon points in game axes, from the cannon bone's sampled world rotation.
bool PosedCannon(const CPyraHeadAIController& c, Vec3& out) {
    const CharacterController* ch = c.m_pPawn ? c.m_pPawn->GetCharacter() : nullptr;
    if (!ch || c.m_Head.m_iCannonBone <= 0) return false;
    // The bone's world rotation is the conjugate of the sample's; the cannon points along the model's +y.
    const Vec4 r = ch->GetPoseBoneRotation(c.m_Head.m_iCannonBone, true);
    const Vec3 u = MakeVec3(-r.x, -r.y, -r.z), y = MakeVec3(0.0f, 1.0f, 0.0f);
    const Vec3 t = Vec3Scale(Vec3Cross(u, y), 2.0f);
    const Vec3 f = Vec3Add(Vec3Add(y, Vec3Scale(t, r.w)), Vec3Cross(u, t));  // physics axes: z up
    out = MakeVec3(f.x, f.y, -f.z);
    return true;
}

void ApplyBehaviourVariables(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    CharacterController* ch = c.m_pPawn ? c.m_pPawn->GetCharacter() : nullptr;
    if (!ch) return;
    const float aimYaw = std::atan2(s.m_vAimDir.y, s.m_vAimDir.x) * kDegrees;
    const float beamYaw = std::atan2(s.m_vBeamDir.y, s.m_vBeamDir.x) * kDegrees;
    const float z = Clamp(s.m_vBeamDir.z, -1.0f, 1.0f);
    ch->SetVariableFloat(kHeadVarAimYaw, Wrap360(aimYaw + 90.0f + s.m_fFacingYaw + 90.0f));
    ch->SetVariableFloat(kHeadVarFade, s.m_fFade);
    ch->SetVariableFloat(kHeadVarStun, s.m_eMode == 11 ? 0.4f : 0.0f);
    ch->SetVariableFloat(kHeadVarStunSpeed, 0.5f);
    ch->SetVariableFloat(kHeadVarBeamYaw, Clamp(Wrap180(beamYaw - aimYaw), -45.0f, 45.0f));
    // The widest the beam stood off the aim, and the posed cannon then (posed by the variables of the update before).
    const float beamOff = AngleBetween(Flat(s.m_vBeamDir), Flat(s.m_vAimDir));
    Vec3 posed;
    if (beamOff > s.m_fBeamOffAimMost && PosedCannon(c, posed)) {
        s.m_fBeamOffAimMost = beamOff;
        s.m_fPosedOffBeamThen = AngleBetween(Flat(posed), Flat(s.m_vBeamDir));
        s.m_fPosedOffAimThen = AngleBetween(Flat(posed), Flat(s.m_vAimDir));
    }
    ch->SetVariableFloat(kHeadVarBeamPitch, Clamp(std::acos(z) * kDegrees - 90.0f + 20.0f, -35.0f, 35.0f));
}

// Where the head stands on its rail, its aim against the player, and its model as posed against its beam (its graph
// turns the main body by the aim's heading and the cannon on it by the beam's yaw off the aim, and pitches the cannon
// by the beam's pitch): the burst lines tell it.
std::string PoseReport(const CPyraHeadAIController& c) {
    const PyraHeadState& s = c.m_Head;
    char text[256];
    const Vec3 at = PawnPosition(c);
    int n = std::snprintf(text, sizeof text, "rail %.0f of target %.0f at (%.0f, %.0f)", double(s.m_fRailPosition),
                          double(s.m_fRailTarget), double(at.x), double(at.y));
    CActorManager* manager = GetActorManager();
    const CActor* player = manager ? manager->GetPlayer() : nullptr;
    const Vec3 body = BonePoint(c, s.m_iBodyBone);
    if (player && n > 0 && size_t(n) < sizeof text)
        n += std::snprintf(text + n, sizeof text - size_t(n), "; aim %.0f degrees off her",
                           double(AngleBetween(Flat(s.m_vAimDir), Flat(Vec3Sub(player->m_vPosition, body)))));
    Vec3 posed;
    if (PosedCannon(c, posed) && n > 0 && size_t(n) < sizeof text) {
        const float posedPitch = std::asin(Clamp(-posed.z, -1.0f, 1.0f)) * kDegrees;
        const float beamPitch = std::asin(Clamp(-Unit(s.m_vBeamDir).z, -1.0f, 1.0f)) * kDegrees;
        std::snprintf(text + n, sizeof text - size_t(n),
                      "; its posed cannon %.0f degrees off its beam (the beam %.0f off the aim), pitched %.0f for the "
                      "beam's %.0f",
                      double(AngleBetween(Flat(posed), Flat(s.m_vBeamDir))),
                      double(AngleBetween(Flat(s.m_vBeamDir), Flat(s.m_vAimDir))), double(posedPitch), double(beamPitch));
    }
    return text;
}

// --- Update steps ------------------------------------------------------------------------------------------------

// Where a side's sparks fly, from the "Main_Body" frame.
Vec3 SparkPoint(const BodyFrame& f, int side) {
    Vec3 p = side == 0 ? Vec3Add(Vec3Add(f.position, Vec3Scale(f.side, 50.0f)), Vec3Scale(f.forward, 260.0f))
                       : Vec3Sub(Vec3Sub(f.position, Vec3Scale(f.side, 220.0f)), Vec3Scale(f.forward, 40.0f));
    p.z += side == 0 ? 195.0f : -40.0f;
    return p;
}

void UpdateSparks(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    const BodyFrame f = Frame(c);
    for (int side = 0; side < 2; ++side) {
        if (!s.m_auSparkTime[side]) continue;
        if (Now() < s.m_auSparkTime[side]) continue;
        if (s.m_abSparksOn[side]) {
            for (PyraHeadEffect& e : s.m_aSparks[side]) StopEffect(e);
            s.m_abSparksOn[side] = 0;
            s.m_auSparkTime[side] = Now() + 200u + uint32_t(RandomInt(200));
        } else {
            const Vec3 p = SparkPoint(f, side);
            for (PyraHeadEffect& e : s.m_aSparks[side]) StartEffect("PYRA_DMGE_SPARKS", p, f.up, e);
            s.m_abSparksOn[side] = 1;
            s.m_auSparkTime[side] = Now() + 100u + uint32_t(RandomInt(50));
        }
    }
}

// The sparks follow their side's point and the steam its hint point, each update while they run.
int FollowSparkAndHintEffects(const CPyraHeadAIController& c) {
    const PyraHeadState& s = c.m_Head;
    int moved = 0;
    const BodyFrame f = Frame(c);
    for (int side = 0; side < 2; ++side) {
        if (s.m_auSparkTime[side] && Now() < s.m_auSparkTime[side]) {
            const Vec3 p = SparkPoint(f, side);
            for (const PyraHeadEffect& e : s.m_aSparks[side]) moved += MoveEffect(e, p, f.up);
        }
        moved += MoveEffect(s.m_aHintEffects[side], PyraHeadHintPoint(c, side),
                            TurnAboutVertical(s.m_vAimDir, side ? -90.0f : 90.0f));
    }
    return moved;
}

// A shot's trail flies on along its velocity, a frame's 166.67 an update, until its distance runs out; then its
// effects stop.
void UpdateTrails(PyraHeadState& s) {
    constexpr float kTrailStep = 5000.0f * 0.033333335f;
    for (int t = 0; t < kPyraTrails; ++t) {
        if (s.m_afTrailDistance[t] <= 0.0f) continue;
        if (s.m_afTrailDistance[t] > kTrailStep) {
            s.m_afTrailDistance[t] -= kTrailStep;
            s.m_avTrailPoint[t] = Vec3Add(s.m_avTrailPoint[t], Vec3Scale(s.m_avTrailVelocity[t], kTrailStep));
            for (const PyraHeadEffect& e : s.m_aTrails[t]) MoveEffect(e, s.m_avTrailPoint[t], s.m_avTrailVelocity[t]);
        } else {
            s.m_afTrailDistance[t] = 0.0f;
            for (PyraHeadEffect& e : s.m_aTrails[t]) StopEffect(e);
        }
    }
}

void UpdateScreens(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    if (!s.m_bVideosPlaying) return;
    bool any = false;
    for (int i = 0; i < s.m_iVideoCount; ++i) {
        const uint32_t key = uint32_t(s.m_aiVideoContent[i]) << 16 | (uint32_t(s.m_aiVideoMaterial[i]) & 0xffffu);
        char name[kPyraVideoNameLength] = {};
        if (g_BossPresentation.videoName && g_BossPresentation.videoName(key, name, int(sizeof name))) {
            if (std::strncmp(name, "FMV\\T", 5) == 0) any = true;
            continue;
        }
        if (s.m_aszSavedVideo[i][0] && g_BossPresentation.playVideo)
            g_BossPresentation.playVideo(s.m_aszSavedVideo[i], key, 1);
    }
    if (!any) s.m_bVideosPlaying = 0;
}

}  // namespace

CActor::BulletFlight HeadBulletFlight(const PyraHeadSettings& r, int32_t ammoKind) {
    // The gun's rounds fly at 5000 units a second, wet or dry; the cannon's at the record's bullet speeds (floats 19
    // and 20), unslowed under water.
    if (ammoKind == 3) return {5000.0f, 5000.0f, 0.0f};
    return {r.F(19), r.F(20), 0.0f};
}

namespace {

void FireBurstShot(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    CActor* pawn = c.m_pPawn;
    if (!s.m_bTargetInSight) ChooseRailTarget(s, s.m_eMode);
    const PyraHeadSettings& r = Record(s);
    const float spread = (s.m_bUseCannon ? r.F(25) : r.F(23)) * 45.0f;
    const float sign = RandomInt(2) ? 1.0f : -1.0f;
    Vec3 dir = TurnAboutVertical(s.m_vBeamDir, sign * RandomFloat() * spread);
    dir.z += std::sin(sign * RandomFloat() * spread * kRadians);
    dir = Unit(dir);
    const Vec3 muzzle = MuzzlePoint(c);
    if (pawn) pawn->SelectAmmoType(s.m_bUseCannon ? 4 : 3);
    GameRayHit hit = {};
    if (!GameRayCast(muzzle, dir, 10000.0f, 0, &hit, nullptr)) {
        hit = {};
        hit.point = Vec3Add(muzzle, Vec3Scale(dir, 10000.0f));
        hit.fraction = 1.0f;
        hit.distance = 10000.0f;
    }
    if (pawn) {
        const CActor::BulletFlight flight = HeadBulletFlight(r, pawn->m_iAmmoKind);
        pawn->FireBullet(muzzle, muzzle, dir, hit, &flight);
    }
    if (s.m_bUseCannon) {
        BossSound(kPyraSoundCannon, 1, At(muzzle));
    } else {
        BossSound(kPyraSoundGunFire, 0, At(muzzle));
        const int trail = s.m_iBurst * 25 + s.m_iShot;
        if (trail >= 0 && trail < kPyraTrails) {
            StartEffect("PYRA_RAPID_FIRE", muzzle, dir, s.m_aTrails[trail][0]);
            s.m_avTrailVelocity[trail] = dir;
            s.m_avTrailPoint[trail] = muzzle;
            s.m_afTrailDistance[trail] = hit.fraction * 10000.0f;
        }
    }
}

// The grenade's model comes through the background content queue; its callback launches the planned throw. One
// request per model at a time; results 2..5 (no asset, no variant, spawn failed, cancelled) throw nothing.
void LaunchGrenade(BGContentRequest* request) {
    if (!request || request->state < kBGWaitAsset) return;
    CActorManager* m = GetActorManager();
    CPyraHeadAIController* c = PyraHeadOf(m ? m->FindActorById(int32_t(request->callbackData)) : nullptr);
    if (!c || request->contentUid < 0) return;
    const PyraHeadState& s = c->m_Head;
    GrenadeThrow plan = {};
    plan.aim = Vec4FromVec3(s.m_vLaunchAim);
    plan.velocity = Vec4FromVec3(s.m_vLaunchVelocity);
    plan.time = s.m_fLaunchTime;
    if (LaunchGrenadeItem(*c->m_pPawn, uint32_t(request->contentUid), s.m_vLaunchPoint, plan))
        ConsolePrint("AI: boss head grenade launched\n");
}

void RequestGrenade(CPyraHeadAIController& c) {
    CPyraHeadPawn* pawn = c.m_pPawn && c.m_pPawn->m_eType == ActorType_PyraHead ? c.Pawn() : nullptr;
    if (!pawn || pawn->m_iGrenadeAssetRef < 0 || pawn->m_iRegion < 0) return;
    BGContentQueue& queue = GetBGContentQueue();
    if (queue.Find(pawn->m_iId, LaunchGrenade, pawn->m_iGrenadeAssetRef) >= 0) return;
    const PyraHeadState& s = c.m_Head;
    const Vec4 at = Vec4FromVec3(s.m_vLaunchPoint);
    const Vec4 forward = Vec4FromVec3(Unit(s.m_vLaunchVelocity)), up = {0.0f, 0.0f, -1.0f, 0.0f};
    queue.AddLocked(pawn->m_iId, at, forward, up, pawn->m_iRegion, pawn->m_iGrenadeAssetRef, 1, 13, LaunchGrenade,
                    uint32_t(pawn->m_iId));
}

void OpenHintsAfterBursts(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    const int left = s.m_iHintCycle != 2, right = s.m_iHintCycle != 1;
    PyraHeadSetHints(c, left, right);
    TintPanel(c, 0);
    s.m_iHintCycle = (s.m_iHintCycle + 1) % 3;
    if (left)
        for (int state : {595, 597, 599}) c.SetCharacterState(state);
    if (right)
        for (int state : {596, 598, 600}) c.SetCharacterState(state);
}

}  // namespace

int32_t PyraHeadModeDuration(const PyraHeadState& s, int variant, int32_t mode) {
    const PyraHeadSettings& r = Record(s);
    auto f = [&](int i) { return int32_t(Ticks(r.F(i))); };
    const int v = variant ? 1 : 0;
    switch (mode) {
        case 3: return v ? 0 : 200;
        case 4: return f(0 + v);
        case 5: return f(2 + v);
        case 6: return 28;
        case 7: return f(4 + v);
        case 8: return f(6 + v);
        case 9: return f(10 + v);
        case 10: return f(8 + v);
        case 11: return f(12 + v);
        case 13: return 200;
        case 14: return v ? 700 : 200;
        default: return 0;
    }
}

CPyraHeadAIController* PyraHeadOf(CActor* actor) {
    if (!actor || actor->m_eType != ActorType_PyraHead || !actor->m_pController) return nullptr;
    if (actor->m_pController->m_eKind != ObjectType_PyraHeadAI) return nullptr;
    return static_cast<CPyraHeadAIController*>(actor->m_pController);
}

// --- Commands and modes ------------------------------------------------------------------------------------------

void PyraHeadCommand(CPyraHeadAIController& c, int32_t command) {
    PyraHeadState& s = c.m_Head;
    static constexpr int32_t kTargets[4] = {3, 13, 11, 2};
    if (command < 0 || command > 3) {
        s.m_bAwaitNext = 0;
        return;
    }
    const int32_t to = kTargets[command];
    LeaveMode(c, s.m_eMode, to, HasCharacter(c) && s.m_eMode != to);
    switch (command) {
        case 0:
            if (s.m_eMode == 13 || s.m_eMode == 14) break;
            EnterTracking(c);
            break;
        case 1: EnterMode(s, 13, Now() + 200u); break;
        case 2:
            if (HasCharacter(c) && s.m_eMode != 11) EnterStunned(c);
            EnterMode(s, 11, Now() + Ticks(Record(s).F(12)));
            break;
        case 3:
            if (HasCharacter(c) && s.m_eMode != 2) EnterSearching(c, 2);
            EnterMode(s, 2, Now());
            if (s.m_iSearchCommands < 2) {
                const int side = s.m_iSearchCommands++;
                s.m_auSparkTime[side] = Now();
            }
            break;
    }
    s.m_bAwaitNext = 0;
}

void PyraHeadSetMode(CPyraHeadAIController& c, int32_t from, int32_t to) {
    PyraHeadState& s = c.m_Head;
    const bool laser = to == 5 || to == 6;
    LeaveMode(c, from, to, laser || (HasCharacter(c) && from != to));
    if (to == 6 && from == 5) {
        const float health = c.m_pPawn ? c.m_pPawn->m_fHealth : 1.0f;
        PyraHeadPlayTaunts(c, BossSound(kPyraSoundTaunt, health >= 1.0f ? 0 : health <= 1.0f / 3.0f ? 2 : 1,
                                        At(PyraHeadTargetPoint(c))));
        const Vec3& a = s.m_vRailAxis;
        const Vec3& p = s.m_vLastSighting;
        s.m_bMovingForward = a.x * (p.y - s.m_vRailOrigin.y) - a.y * (p.x - s.m_vRailOrigin.x) < 0.0f ? 1 : 0;
        s.m_bSweepGliding = 1;
        s.m_vSweepPoint = s.m_vLastSighting;
    }
    switch (to) {
        case 2: EnterSearching(c, 2); break;
        case 12:
            EnterSearching(c, 12);
            PyraHeadSetHints(c, 0, 0);
            TintPanel(c, 0), TintPanel(c, 1);
            if (s.m_iChargeSound < 0) s.m_iChargeSound = StartChargeLoop(c);
            break;
        case 3: EnterTracking(c); return;
        case 5:
            if (from != 5 && from != 6) StartScan(c);
            break;
        case 6:
            s.m_iBurst = 0;
            CreateBeamLight(c);
            ChooseRailTarget(s, 6);
            break;
        case 8: CreateBeamLight(c); break;
        case 9: s.m_iBurst = 0; break;
        case 10: FreeBeamLight(c); break;
        case 11:
            if (s.m_eMode != 11) EnterStunned(c);
            break;
        case 16:
            c.SetCharacterState(484);
            c.SetCharacterState(505);
            Machinery(kPyraDeploymentStart, PyraHeadTargetPoint(c));
            s.m_uSoundTime = Now() + 120u;
            break;
        default: break;
    }
    EnterMode(s, to, Now() + uint32_t(PyraHeadModeDuration(s, 0, to)));
}

void PyraHeadModeStep(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    if (s.m_iLightSetup >= 0 && !LightSetupRunning(s.m_iLightSetup)) RestartLightSetup(s, kPyraLightSetupReset, false);
    switch (s.m_eMode) {
        case 6: {
            const Vec3 muzzle = MuzzlePoint(c);
            Vec3 target = Vec3Add(muzzle, Vec3Scale(s.m_vAimDir, 1450.0f));
            target.z += 300.0f;
            GrenadeThrow plan = {};
            if (SolveGrenadeThrow(muzzle, target, plan, true)) {
                s.m_vLaunchPoint = muzzle;
                s.m_vLaunchAim = Vec3FromVec4(plan.aim);
                s.m_vLaunchVelocity = Vec3FromVec4(plan.velocity);
                s.m_fLaunchTime = plan.time + 0.5f;
                RequestGrenade(c);
                Machinery(kPyraGrenadeLauncher, muzzle);
            }
            break;
        }
        case 8:
            if (s.m_bUseCannon) {
                if (s.m_bFirstCharge) {
                    s.m_bFirstCharge = 0;
                    PyraHeadPlayTaunts(c, BossSound(kPyraSoundTaunt, 4, At(PyraHeadTargetPoint(c))));
                }
                if (!s.m_aBeamEffects[0].key) {
                    static constexpr const char* kCharge[kPyraBeamEffects] = {
                        "Laser_Charge_Front2", "Laser_Charge_Front2", "Laser_Charge_Side",
                        "Laser_Charge_Side",   "Laser_Charge_Front",  "Laser_Charge_Pinch"};
                    const Vec3 muzzle = MuzzlePoint(c);
                    for (int i = 0; i < kPyraBeamEffects; ++i)
                        StartEffect(kCharge[i], Vec3Add(muzzle, Vec3Scale(s.m_vBeamDir, 30.0f)), s.m_vBeamDir,
                                    s.m_aBeamEffects[i]);
                    BossSound(kPyraSoundCannon, 0, At(muzzle));
                }
                RestartLightSetup(s, kPyraLightSetupCharge, true);
            }
            break;
        case 9: {
            if (s.m_iBurst == 0 && s.m_iShot == 0) ClearBeamEffects(s);
            if (s.m_iBurst < 5) {
                FireBurstShot(c);
                ++s.m_iShot;
                const int shots = s.m_bUseCannon ? 1 : 25;
                if (s.m_iShot < shots) {
                    s.m_uModeTime = Now() + 10u;
                    return;
                }
                ++s.m_iBurst;
                s.m_iShot = 0;
                ConsolePrint("AI: boss head %s burst %d of 5: %d shots, the target %s; %s\n", s.m_bUseCannon ? "cannon" : "gun",
                             s.m_iBurst, shots, s.m_bTargetInSight ? "in sight" : "lost", PoseReport(c).c_str());
                if (!s.m_bTargetInSight && !s.m_bUseCannon) {
                    PyraHeadSetMode(c, 9, 5);
                    s.m_uModeTime = Now() + Ticks(Record(s).F(2));
                    return;
                }
                if (s.m_iBurst < 5) {
                    s.m_uModeTime = Now() + Ticks(Record(s).F(10));
                    return;
                }
            }
            s.m_bAwaitNext = 1;
            s.m_iBurst = 0;
            s.m_uModeTime = Now() + Ticks(Record(s).F(11));
            OpenHintsAfterBursts(c);
            return;
        }
        case 13:
            c.SetCharacterState(504);
            Machinery(kPyraDeploymentStart, PyraHeadTargetPoint(c));
            s.m_uSoundTime = Now() + 120u;
            s.m_bAwaitNext = 1;
            return;
        case 14: {
            PyraHeadSetHints(c, 1, 1);
            TintPanel(c, 0);
            PlaceMarkers(c, 0, 0);
            for (int side = 0; side < 2; ++side) {
                const Vec3 at = PyraHeadHintPoint(c, side);
                for (int k = 0; k < 3; ++k) c.SetCharacterState((side ? 596 : 595) + 2 * k);
                Machinery(side ? kPyraVentOpenRight : kPyraVentOpenLeft, at);
                Machinery(side ? kPyraSteamRight : kPyraSteamLeft, at);
                StartEffect("PYRA_STEAM", at, TurnAboutVertical(s.m_vAimDir, side ? -90.0f : 90.0f),
                            s.m_aHintEffects[side]);
            }
            s.m_uHintEffectTime = Now() + 500u;
            s.m_bAwaitNext = 1;
            s.m_uModeTime = Now() + 700u;
            s.m_fFadeTarget = 0.0f;
            return;
        }
        default: break;
    }
    s.m_bAwaitNext = 1;
    s.m_uModeTime = Now() + uint32_t(PyraHeadModeDuration(s, 1, s.m_eMode));
}

void PyraHeadModeExpired(CPyraHeadAIController& c) {
    PyraHeadState& s = c.m_Head;
    const Vec3 muzzle = MuzzlePoint(c);
    if (HintFlag(c, 0)) {
        for (int state : {601, 603, 605}) c.SetCharacterState(state);
        Machinery(kPyraVentCloseLeft, muzzle);
    }
    if (HintFlag(c, 1)) {
        for (int state : {602, 604, 606}) c.SetCharacterState(state);
        Machinery(kPyraVentCloseRight, muzzle);
    }
    PyraHeadSetHints(c, 0, 0);
    RestorePanel(c, 0), RestorePanel(c, 1);
    const int32_t from = s.m_eMode, to = NextMode(s);
    if (from == 12) return;
    if (from == 7 && to == 8) s.m_bUseCannon = !s.m_bUseCannon;
    if (from == 14) s.m_fFadeTarget = 0.0f;
    PyraHeadSetMode(c, from, to);
}

bool PyraHeadSetDifficulty(CPyraHeadAIController& c, int32_t difficulty) {
    if (difficulty < 1 || difficulty > 5) {
        ConsolePrint("AI: boss head difficulty %d refused\n", difficulty);
        return false;
    }
    c.m_Head.m_iDifficulty = difficulty;
    return true;
}

bool CPyraHeadAIController::QueueTauntVideo(int32_t content, int32_t material) {
    PyraHeadState& s = m_Head;
    if (s.m_iVideoCount >= 2) return false;
    // Key 0 is no video key: the first content's part 0 could never show a movie.
    if (content == 0 && (material & 0xffff) == 0) {
        ConsolePrint("AI: boss head taunt screen refused: content 0, part 0 gives no video key\n");
        return false;
    }
    s.m_aiVideoContent[s.m_iVideoCount] = content;
    s.m_aiVideoMaterial[s.m_iVideoCount] = material;
    ++s.m_iVideoCount;
    return true;
}

bool PyraHeadQueueTauntVideo(int32_t content, int32_t material) {
    CActorManager* m = GetActorManager();
    CPyraHeadAIController* c = PyraHeadOf(m ? m->FindActorByName(kPyraHeadActorName) : nullptr);
    return c && c->QueueTauntVideo(content, material);
}

void PyraHeadPlayTaunts(CPyraHeadAIController& c, int number) {
    PyraHeadState& s = c.m_Head;
    if (number < 0) return;
    char movie[16];
    FormatTauntMovieName(number, movie, int(sizeof movie));
    ZWMap* map = GetLiveMap();
    for (int i = 0; i < s.m_iVideoCount; ++i) {
        const uint32_t key = uint32_t(s.m_aiVideoContent[i]) << 16 | (uint32_t(s.m_aiVideoMaterial[i]) & 0xffffu);
        // The screen's part shows the video under the key in place of its diffuse texture.
        const ZWContent* screen = map ? map->GetContent(s.m_aiVideoContent[i]) : nullptr;
        if (screen && screen->modelInstance &&
            BindModelInstancePartVideoKey(ModelInstanceHandle(screen->modelInstance), s.m_aiVideoMaterial[i], key))
            ++g_BossPresentationCounts.screens;
        s.m_aszSavedVideo[i][0] = 0;
        if (g_BossPresentation.videoName &&
            g_BossPresentation.videoName(key, s.m_aszSavedVideo[i], kPyraVideoNameLength) && g_BossPresentation.stopVideo)
            g_BossPresentation.stopVideo(key);
        if (g_BossPresentation.playVideo && g_BossPresentation.playVideo(movie, key, 0)) ++g_BossPresentationCounts.movies;
        ConsolePrint("Boss: taunt movie %s on %u\n", movie, key);
    }
    if (s.m_iVideoCount) s.m_bVideosPlaying = 1;
}

void CPyraHeadAIController::Init() {
    CAIController::Init();
    PyraHeadState& s = m_Head;
    s = {};
    s.m_vAimDir = s.m_vBeamDir = s.m_vBeamTargetDir = MakeVec3(1.0f, 0.0f, 0.0f);
    s.m_vTargetDir = s.m_vTargetDirFlat = s.m_vBeamDirFlat = s.m_vRailAxis = MakeVec3(1.0f, 0.0f, 0.0f);
    s.m_eMode = 0;
    s.m_eStartMode = kPyraHeadNoStartMode;
    s.m_iCannonBone = s.m_iTargetBone = s.m_iBodyBone = -1;
    s.m_fRailTarget = 2000.0f;
    s.m_fBeamWidthTarget = s.m_fBeamWidth = 2.0f;
    s.m_fBeamAlpha = s.m_fBeamAlphaTarget = 0.32f;
    s.m_bFirstCharge = 1;
    s.m_bUseCannon = 1;
    s.m_bMovingForward = s.m_bPrevMovingForward = 1;
    s.m_aiVideoContent[0] = s.m_aiVideoContent[1] = -1;
    s.m_aiTintedPart[0] = s.m_aiTintedPart[1] = -1;
    s.m_fPulseStep = 0.1f;
    s.m_fGlideStep = 1.0f;
    s.m_iLightSetup = -1;
    s.m_iChargeSound = -1;
    s.m_aiBeamLight[0] = -1;
    s.m_iDifficulty = 1;
}

void CPyraHeadAIController::Reset(int32_t kind) {
    PyraHeadState& s = m_Head;
    s.m_eStartMode = kind == 0 ? kPyraHeadNoStartMode : (kind == 1 || kind == 12) ? kind : 3;
    s.m_eMode = 0;
    s.m_vAimDir = s.m_vBeamTargetDir = s.m_vBeamDir = MakeVec3(1.0f, 0.0f, 0.0f);
    s.m_bUseCannon = 1;
    s.m_bAwaitNext = 0, s.m_uModeTime = 0, s.m_iBurst = 0, s.m_iDifficulty = 0;
    ClearBeamEffects(s);
    s.m_fRailTarget = 2000.0f, s.m_fRailPosition = 0.0f, s.m_fRailStep = 0.0f;
    s.m_bMovingForward = s.m_bFirstCharge = s.m_bPrevMovingForward = 1;
    s.m_bArcSide = 0;
    s.m_fBeamWidthTarget = s.m_fBeamWidth = 2.0f;
    s.m_fBeamIntensityTarget = 0.0f;
    s.m_fBeamAlpha = s.m_fBeamAlphaTarget = 0.32f;
    s.m_uBeamFadeIn = 0;
    s.m_fFadeTarget = s.m_fFade = 0.0f;
    s.m_fPulse = 0.0f, s.m_fPulseStep = 0.1f;
    s.m_iCannonBone = s.m_iTargetBone = s.m_iBodyBone = -1;
    s.m_iChargeSound = -1;
    s.m_bTooClose = 0, s.m_uSweepStart = 0, s.m_iShot = 0, s.m_iHintCycle = 0, s.m_bLaughed = 0;
    s.m_bSweepGliding = 0, s.m_uHintEffectTime = 0;
    s.m_fGlideStep = 1.0f;
    s.m_iLightSetup = -1;
    s.m_bFinished = 0;
}

void CPyraHeadAIController::FreeEffects() {
    CPyraHeadAIController& c = *this;
    PyraHeadState& s = m_Head;
    // Released, not switched off: at the level's end nothing of the head is heard any more.
    ReleaseBeamLight(s);
    for (PyraHeadEffect& e : s.m_aBeamEffects) StopEffect(e);
    for (auto& trail : s.m_aTrails)
        for (PyraHeadEffect& e : trail) StopEffect(e);
    for (float& d : s.m_afTrailDistance) d = 0.0f;
    for (PyraHeadEffect& e : s.m_aHintEffects) StopEffect(e);
    for (auto& side : s.m_aSparks)
        for (PyraHeadEffect& e : side) StopEffect(e);
    if (g_BossPresentation.stopTrackedSound && s.m_iChargeSound >= 0) g_BossPresentation.stopTrackedSound(s.m_iChargeSound);
    s.m_iChargeSound = -1;
    SetBossHintMarker(kHeadTargetMarker, MakeVec3(0, 0, 0), 0);
    RestorePanel(c, 0), RestorePanel(c, 1);
    s.m_iVideoCount = 0;
    s.m_aiVideoContent[0] = s.m_aiVideoContent[1] = -1;
    s.m_bVideosPlaying = 0;
    s.m_abSparksOn[0] = s.m_abSparksOn[1] = 0;
    s.m_auSparkTime[0] = s.m_auSparkTime[1] = 0;
}

void CPyraHeadAIController::Destroy() {
    CAIController::Destroy();
    FreeEffects();
    ReportBossPresentation();
    PyraHeadState& s = m_Head;
    if (s.m_iBeamLights > 0)
        ConsolePrint("AI: boss head beam: %d lights, drawn in %d frames, %d of them with its texture\n", s.m_iBeamLights,
                     s.m_iBeamDrawn, s.m_iBeamDrawnTextured);
    if (s.m_iRailMoves > 0)
        ConsolePrint("AI: boss head rail: moved in %d updates, between %.0f and %.0f along it, at most %.1f off its line; "
                     "held at the rooms' edge in %d\n",
                     s.m_iRailMoves, double(s.m_fRailLow), double(s.m_fRailHigh), double(s.m_fRailOffLine), s.m_iRailHeld);
    if (s.m_fBeamOffAimMost > 0.0f)
        ConsolePrint("AI: boss head beam off its aim: at most %.1f degrees, its posed cannon then %.1f off the beam and "
                     "%.1f off the aim\n",
                     double(s.m_fBeamOffAimMost), double(s.m_fPosedOffBeamThen), double(s.m_fPosedOffAimThen));
    s.m_fBeamOffAimMost = s.m_fPosedOffBeamThen = s.m_fPosedOffAimThen = 0.0f;
    s.m_iBeamLights = s.m_iBeamDrawn = s.m_iBeamDrawnTextured = 0;
    s.m_iRailMoves = s.m_iRailHeld = 0;
    s.m_fRailLow = s.m_fRailHigh = s.m_fRailOffLine = 0.0f;
    s_headOrders = PyraHeadOrderQueue{};
    ClearBossHintMarkers();  // the player's boss markers go with the head
}

Vec3 CPyraHeadAIController::GetTargetPoint() const { return PyraHeadTargetPoint(*this); }

void CPyraHeadAIController::GetTargetPointAndDirection(Vec3& point, Vec3& direction) const {
    point = GetTargetPoint();
    direction = Unit(Flat(m_Head.m_vTargetDirFlat));
}

void CPyraHeadAIController::Command(int32_t command) { PyraHeadCommand(*this, command); }

Vec3 PyraHeadTargetPoint(const CPyraHeadAIController& c) {
    if (!HasCharacter(c) || !c.m_pPawn->GetCharacter()) return PawnPosition(c);
    return BonePoint(c, c.m_Head.m_iTargetBone);
}

Vec3 PyraHeadHintPoint(const CPyraHeadAIController& c, int side) {
    const BodyFrame f = Frame(c);
    const Vec3 base = Vec3Add(Vec3Add(f.position, Vec3Scale(f.forward, 270.0f)), Vec3Scale(f.up, 100.0f));
    return Vec3Add(base, Vec3Scale(f.side, side ? -180.0f : 180.0f));
}

void PyraHeadSetHints(CPyraHeadAIController& c, int32_t left, int32_t right) {
    PyraHeadState& s = c.m_Head;
    const bool was = HintFlag(c, 0) || HintFlag(c, 1);
    HintFlag(c, 0) = left ? 1 : 0, HintFlag(c, 1) = right ? 1 : 0;
    if (HasCharacter(c)) PlaceMarkers(c, HintFlag(c, 0), HintFlag(c, 1));
    const int32_t m = s.m_eMode;
    if ((left || right) && m != 0 && m != 1 && m != 4 && m != 13 && m != 14) BossHudHint("hint1");
    else if (!left && !right && was) BossHudHint("off");
}

// --- The pawn's side ---------------------------------------------------------------------------------------------

float PyraHeadPawnDamage(CActor& pawn, float amount, int32_t bone) {
    (void)bone;
    CPyraHeadAIController* c = PyraHeadOf(&pawn);
    if (!c) return pawn.CActor::Damage(amount, nullptr);  // a head without its controller takes plain damage
    if (c->m_Head.m_bFinished) return 0.0f;
    const Vec3 target = PyraHeadTargetPoint(*c);
    if (amount > 0.0f) {
        PyraHeadCommand(*c, 3);
        Machinery(kPyraBarrel, target);
        BossHudHint("finish");
    } else if (c->m_Head.m_eMode == 11) {
        BossHudHint("hint3");
    } else {
        PyraHeadPlayTaunts(*c, BossSound(kPyraSoundTaunt, 3, At(target)));
    }
    const float change = pawn.CActor::Damage(amount, nullptr);
    if (change < 0.0f) c->m_Head.m_bFinished = 1;
    return change;
}

int PyraHeadOnContentHit(CActor& pawn, const Vec3& at) {
    CPyraHeadAIController* c = PyraHeadOf(&pawn);
    if (!c) return 0;
    for (int side = 0; side < 2; ++side) {
        if (!HintFlag(*c, side)) continue;
        if (Vec3DistanceSquared(at, PyraHeadHintPoint(*c, side)) <= 100.0f * 100.0f) {
            PyraHeadCommand(*c, 2);
            return 1;
        }
    }
    return 0;
}

void PyraHeadUpdateImmunity(CActor& pawn) {
    CPyraHeadAIController* c = PyraHeadOf(&pawn);
    if (!c || !c->m_bHasCharacter) return;
    ActorStatusEffect* e = pawn.m_aStatusEffects;
    if (c->m_Head.m_eMode == 11) {
        const int32_t divisor = Record(c->m_Head).I(31);
        e[0].m_bImmune = 0;
        e[0].m_bUseBoneTest = 1;
        e[0].m_fBoneDistance = 250.0f;
        e[0].m_fScale = divisor > 0 ? 1.0f / float(divisor) : 1.0f;
    } else {
        for (int k : {0, 3, 7, 10}) e[k].m_bImmune = 1;
    }
}

int PyraHeadDamageWindow(const CActor& pawn, float* range) {
    if (pawn.m_eType != ActorType_PyraHead) return 0;
    const ActorStatusEffect& e = pawn.m_aStatusEffects[0];
    if (e.m_bImmune || !e.m_bUseBoneTest) return 0;
    if (range) *range = e.m_fBoneDistance;
    return 1;
}

// --- The per-frame update ----------------------------------------------------------------------------------------

void CPyraHeadAIController::Update() {
    PyraHeadState& s = m_Head;
    CActor* pawn = m_pPawn;
    if (!pawn || !m_bHasCharacter) return;
    UpdateScreens(*this);
    s.m_fFade += 0.2f * AIFrameTime;
    if (s.m_fFade > s.m_fFadeTarget) s.m_fFade = s.m_fFadeTarget;
    if (s.m_fFade > 1.0f) s.m_fFade = 1.0f;
    UpdateSparks(*this);
    UpdateBeamLight(*this);
    FollowSparkAndHintEffects(*this);
    FollowBeamEffects(*this);
    UpdateTrails(s);
    s.m_fPulse += s.m_fPulseStep;
    if (s.m_fPulse >= 1.0f) s.m_fPulse = 1.0f, s.m_fPulseStep = -s.m_fPulseStep;
    else if (s.m_fPulse <= 0.0f) s.m_fPulse = 0.0f, s.m_fPulseStep = -s.m_fPulseStep;
    PulsePanels(s);
    if (s.m_uSoundTime && Now() >= s.m_uSoundTime) {
        Machinery(kPyraDeploymentEnd, PyraHeadTargetPoint(*this));
        s.m_uSoundTime = 0;
    }
    if (g_BossPresentation.moveTrackedSound && s.m_iChargeSound >= 0)
        g_BossPresentation.moveTrackedSound(s.m_iChargeSound, At(PyraHeadTargetPoint(*this)));
    if (s.m_eMode == 0) {
        // Its body places it: the flag cleared, or a character attached (the character's placement drives it).
        if (pawn->m_bOwnPosition && !pawn->GetCharacter()) return;
        s.m_vRailOrigin = pawn->m_vPosition;
        s.m_vRailAxis = Unit(Flat(pawn->m_vFacing));
        s.m_vAimDir = s.m_vBeamDir = s.m_vBeamTargetDir = s.m_vTargetDir = s.m_vRailAxis;
        // A clockwise heading, as the body's yaws are: the aim's heading variable is then 180 plus the aim's turn
        // from the facing, whatever the facing.
        s.m_fFacingYaw = -std::atan2(pawn->m_vFacing.y, pawn->m_vFacing.x) * kDegrees;
        if (CharacterController* ch = pawn->GetCharacter()) {
            s.m_iCannonBone = ch->FindBone("Cannon_Main");
            s.m_iTargetBone = ch->FindBone("Target_Main");
            s.m_iBodyBone = ch->FindBone("Main_Body");
            PhysicsWriteScope write;
            ch->SetProxyCollisionLayer(false);
        }
        if (pawn->m_eType == ActorType_PyraHead) LogBossAssetList(*pawn, static_cast<CPyraHeadPawn*>(pawn)->m_aAssetRefs);
        if (s.m_eStartMode == kPyraHeadNoStartMode) {
            EnterMode(s, 1, 0);
        } else {
            PyraHeadSetMode(*this, 0, s.m_eStartMode);
            s.m_eStartMode = kPyraHeadNoStartMode;
        }
    }
    if (s.m_eMode == 11) {
        const Vec3 target = PyraHeadTargetPoint(*this);
        if (!g_BossHintMarkers[kHeadTargetMarker].shown)
            ConsolePrint("AI: boss head target marker shown at (%.0f, %.0f, %.0f)\n", double(target.x), double(target.y),
                         double(target.z));
        SetBossHintMarker(kHeadTargetMarker, target, 1);
    }
    if (s.m_eMode != 11 && s.m_eMode != 13 && s.m_eMode != 14 && HasCharacter(*this))
        PlaceMarkers(*this, HintFlag(*this, 0), HintFlag(*this, 1));
    CAIController::Update();
    const int32_t m = s.m_eMode;
    if (m != 0 && m != 1 && m != 4 && m != 13 && m != 14) {
        CActorManager* manager = GetActorManager();
        CActor* player = manager ? manager->GetPlayer() : nullptr;
        Vec3 aim = player ? player->m_vPosition : s.m_vLastSighting;
        const Vec3 cannon = MuzzlePoint(*this);
        const Vec3 to = Vec3Sub(aim, cannon);
        GameRayHit hit = {};
        if (Vec3Length(to) > 1.0f && GameRayCast(cannon, Unit(to), Vec3Length(to), 0, &hit, nullptr) &&
            hit.kind != kGameRayHitCharacter && hit.kind != kGameRayHitNone)
            aim = s.m_vLastSighting;
        SetAimTarget(*this, aim);
        if (!s.m_bTargetInSight) {
            if (m == 6) AimAtSweep(*this, ArcPoint(*this));
            else if (m == 5) {
                const Vec3 p = ScanPoint(*this);
                SetAimTarget(*this, p);
                s.m_vAimPoint = p;
            }
        } else {
            s.m_vLastSighting = s.m_vSweepPoint = s.m_vAimPoint;
        }
        if (player && player->IsDead() && !s.m_bLaughed) {
            s.m_bLaughed = 1;
            BossSound(kPyraSoundLaugh, 0, At(PyraHeadTargetPoint(*this)));
        }
    }
    UpdateAimAndRail(*this);
    ApplyBehaviourVariables(*this);
    RunHeadOrders(*this);
    if (pawn->IsDead()) {
        if (s.m_eMode != 12) PyraHeadSetMode(*this, s.m_eMode, 12);
    } else if (!s.m_bAwaitNext && Now() >= s.m_uModeTime) {
        PyraHeadModeStep(*this);
    } else if (s.m_bAwaitNext && Now() >= s.m_uModeTime) {
        PyraHeadModeExpired(*this);
        s.m_bAwaitNext = 0;
    }
}

// --- The pawn ------------------------------------------------------------------------------------------------------

namespace {

constexpr const char* kPyraHeadEffectNames[] = {
    "Laser_Charge_Front2", "Laser_Charge_Side", "Laser_Charge_Front", "Laser_Charge_Pinch", "Pyra_Bomb_Blast",
    "Pyra_Bomb_Blast2", "Pyra_Bomb_Blast3", "Sparks_T2RB", "LaserBlast", "Pyra_Laser", "Pyra_Laser_Trail",
    "PYRA_STEAM",
};

}  // namespace

int CPyraHeadPawn::Init(int32_t id) {
    const int r = CActor::Init(id);
    m_aAssetRefs.clear();
    BuildAssetList();
    ActorStatusEffect& shot = m_aStatusEffects[0];
    shot.m_bUseBoneTest = 1;
    shot.m_fBoneDistance = 250.0f;
    shot.m_bImmune = 1;
    shot.m_fScale = 0.1f;
    for (int k : {1, 2, 3, 7, 10, 11}) m_aStatusEffects[k].m_bImmune = 1;
    m_bHintLeft = m_bHintRight = 0;
    // The grenade: the first item of class 14 the head carries.
    m_iGrenadeAssetRef = -1;
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    for (const ActorInventoryEntry& e : m_aInventory) {
        if (!map || e.m_iItemDef < 0 || size_t(e.m_iItemDef) >= map->m_items.size()) continue;
        const ItemDef& d = map->m_items[size_t(e.m_iItemDef)];
        if (d.words[kItemDefClassWord] != 14) continue;
        m_iGrenadeAssetRef = int32_t(d.words[0]);
        break;
    }
    return r;
}

void CPyraHeadPawn::Update() {
    CActor::Update();
    PyraHeadUpdateImmunity(*this);
}

void CPyraHeadPawn::Render() {
    if (m_pController && m_pController->m_pCharacter) CActor::Render();
}

void CPyraHeadPawn::Release() {
    CActor::Release();
    m_bHintLeft = m_bHintRight = 0;
}

void CPyraHeadPawn::OnContentRemoved(uint32_t uid, int32_t contentIndex) { CActor::OnContentRemoved(uid, contentIndex); }

float CPyraHeadPawn::Damage(float amount, CActor*) { return PyraHeadPawnDamage(*this, amount, -1); }

void CPyraHeadPawn::CollectAssets(std::vector<int32_t>& assets) {
    CActor::CollectAssets(assets);
    if (m_pController && m_pController->m_pCharacter && !m_bOwnPosition && !IsDead())
        for (int32_t ref : m_aAssetRefs) {
            bool present = false;
            for (int32_t a : assets) present = present || a == ref;
            if (!present) assets.push_back(ref);
        }
    if (m_iGrenadeAssetRef != -1) assets.push_back(m_iGrenadeAssetRef);
}

void CPyraHeadPawn::BuildAssetList() {
    for (const char* name : kPyraHeadEffectNames) AddEffectAssetRef(m_aAssetRefs, name);
}

CActor* CPyraHeadAIController::SetPawn(CActor* pawn) {
    CAIController::SetPawn(pawn);
    if (!pawn || pawn->m_eType != ActorType_PyraHead) return pawn;
    static_cast<CPyraHeadPawn*>(pawn)->m_pHeadController = this;
    PyraWeaponSetUp(*pawn);
    return pawn;
}

