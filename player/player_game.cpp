#include "player/player_game.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "app/core/random.h"
#include "app/core/world_axes.h"
#include "character/character_controller.h"
#include "game/acts.h"
#include "game/checkpoint.h"
#include "physics/physics_lock.h"
#include "world/map_records.h"
#include "app/engine_frame.h"
#include "app/frame_times.h"
#include "app/core/console_handler.h"
#include "camera/camera_object.h"
#include "camera/chase_camera.h"
#include "camera/game_cameras.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "character/character_loader.h"
#include "physics/links/link_system.h"
#include "physics/physics_characters.h"
#include "physics/region_collision.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "game/menu_state.h"
#include "player/player_character.h"
#include "player/player_controls.h"
#include "player/player_checkpoint.h"
#include "player/player_input.h"
#include "player/player_queries.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_vitals.h"
#include "player/player_state_machine.h"
#include "world/map.h"
#include "world/streaming/packfile_streaming.h"

namespace {

constexpr int kQueueLength = 8;
int32_t s_queue[kQueueLength];
int s_queued = 0;
bool s_spawnAnnounced = false;
// Frames the player's character has stepped while a recorded walk waits.
int32_t s_readySteps = 0;
int32_t s_heldFrames = 0;
// Her update's generator: seeded at each start of play and again when a replay's held clock starts running.
constexpr uint32_t kPlayerRandomSalt = 0x4D415252u;
RandomGenerator s_playerRandom{RandomStreamSeed(kPlayerRandomSalt, 0)};

// "qenta.playerstates 1" prints every state change as it happens.
KSLConsoleInt& StatesSwitch() {
    static KSLConsoleInt value("qenta.playerstates", 0);
    return value;
}

} // namespace

bool PlayerStatesTraced() { return StatesSwitch().value != 0; }

namespace {

// What play did, for the line at shut-down.
struct PlayStats {
    int32_t frames = 0;
    double walked = 0.0;
    uint32_t firstTransition = 0;
    bool hasPosition = false;
    Vec3 last{};
    int32_t shots = 0, detonated = 0, shotClips = 0;
    int32_t lastRegion = 0;  // the last region that held her
} s_stats;

void CountFrame(const CActor* a) {
    // A replay's frames of held time are not play: its count is the same on every run.
    if (ReplayClockMode.load() && ReplayClockHeld) return;
    ++s_stats.frames;
    s_stats.shots = g_Player.shotsFired;
    s_stats.shotClips = g_Player.shotClipsPlayed;
    s_stats.detonated = g_Player.devicesDetonated;
    // With the state switch on, the region the player walks into is named too.
    static int32_t s_lastArea = -2;
    const int32_t area = a ? GetPlayerArea(g_Player) : -2;
    if (a && area != s_lastArea && StatesSwitch().value)
        ConsolePrint("Player: in region %d at (%.0f, %.0f, %.0f)\n", int(area), a->m_vPosition.x, a->m_vPosition.y,
                     a->m_vPosition.z);
    s_lastArea = area;
    // The frame's time is kept under the region she is in (app/frame_times.h); where no region holds her (in the step
    // from a ladder's top onto the floor above it) under the last one that did, so every frame of play is kept.
    if (area >= 0) s_stats.lastRegion = area;
    if (a) NoteFrameTimeGroup(area >= 0 ? area : s_stats.lastRegion);
    if (!a) {
        s_stats.hasPosition = false;
        return;
    }
    if (s_stats.hasPosition) {
        const float dx = a->m_vPosition.x - s_stats.last.x, dy = a->m_vPosition.y - s_stats.last.y;
        s_stats.walked += std::sqrt(dx * dx + dy * dy);
    }
    s_stats.last = a->m_vPosition;
    s_stats.hasPosition = true;
}

void FillStepInput(CharacterStepInput& in) {
    WritePlayerVentByte();
    const int chooser = PlayerActionSetNumber(kSetQuickSlot);
    FillPlayerStepInput(g_Player.characterInput, chooser != 0 && CurrentActionSet == chooser,
                        g_Player.inventory.currentQuickSlot, in);
}

void PrintTransitions(uint32_t before) {
    const PlayerStateMachine& m = g_PlayerStateMachine;
    const int32_t made = int32_t(m.TransitionCount() - before);
    const int32_t count = m.HistoryCount();
    for (int32_t i = count - (made < count ? made : count); i < count; ++i) {
        const PlayerTransitionHistoryEntry* e = m.HistoryAt(i);
        ConsolePrint("Player: %s: %s -> %s\n", PlayerStateMachine::GetActionName(e->action),
                     PlayerStateMachine::GetStateName(e->from), PlayerStateMachine::GetStateName(e->to));
    }
}

void RunQueuedActions() {
    PlayerStateMachine& m = g_PlayerStateMachine;
    for (int i = 0; i < s_queued; ++i) {
        const int32_t action = s_queue[i];
        const int32_t from = m.GetState();
        const uint32_t before = m.TransitionCount();
        // The toggle goes the way sequences and graph scripts send it.
        if (action == kActionToggleWaterPowers) ToggleWaterPowersCommand();
        else m.RequestAction(action);
        if (m.TransitionCount() == before)
            ConsolePrint("Player: %s refused in state %s\n", PlayerStateMachine::GetActionName(action),
                         PlayerStateMachine::GetStateName(from));
        else PrintTransitions(before);
    }
    s_queued = 0;
}

void SpawnPlayer();
void RestorePlayerFromCheckpoint();

// Where her character stood and faced when the play's first actor took it (physics units): a death with no
// checkpoint of this play brings her back there.
struct StartPlace {
    bool kept = false;
    float angle = 0.0f;
    Vec4 position{};
} s_startPlace;

void SpawnPlayer() {
    if (g_Player.actor || !g_PlayerServices.spawnPlayerActor) return;
    CActor* actor = g_PlayerServices.spawnPlayerActor();
    if (!actor) return;
    g_Player.SetUp(actor, true);
    // The character the new actor takes holds nothing of the one before: no grips, no sequence words.
    if (CharacterController* c = PlayerCharacter()) {
        PhysicsWriteScope write;
        c->ClearGripEntries();
        c->ClearSequenceWords();
        if (!s_startPlace.kept)
            s_startPlace = StartPlace{true, c->GetHeadingAngle(), c->behaviourCharacter.worldFromModel.translation};
    }
    // Her own grips on it again, and the weapon she carries in her hand.
    if (g_PlayerServices.setUpGrips) g_PlayerServices.setUpGrips(*actor);
    g_Player.HoldWeaponAtGrip(g_Player.FindItemOfClass(1));
}

// The same character serves every life: without a checkpoint it goes back to the play's start, out of the
// death's ragdoll, rather than rising where the body lay.
void PlaceCharacterAtStart() {
    CharacterController* c = PlayerCharacter();
    if (!c || !s_startPlace.kept) return;
    PhysicsWriteScope write;
    c->Reset(s_startPlace.angle, s_startPlace.position);
}

// One word folded into a running digest of the state told at her spawn.
uint32_t SpawnStateDigest(uint32_t digest, uint32_t word) {
    for (int k = 0; k < 4; ++k) digest = (digest ^ ((word >> (8 * k)) & 0xFFu)) * 16777619u;
    return digest;
}

// The character stands at the respawn point (game units) when there is one.
void PlaceCharacterAtRespawnPoint() {
    const Vec4 r = g_Player.respawnPoint;
    CharacterController* c = PlayerCharacter();
    if (!c || (r.x == 0.0f && r.y == 0.0f && r.z == 0.0f)) return;
    const Vec3 p = GameToPhysics(MakeVec3(r.x, r.y, r.z));
    {
        PhysicsWriteScope write;
        c->Reset(c->GetHeadingAngle(), Vec4{p.x, p.y, p.z, 0.0f});
    }
    ConsolePrint("Player: stands again at the respawn point (%.0f, %.0f, %.0f)\n", double(r.x), double(r.y), double(r.z));
}

// A checkpoint was saved in this play (one of an earlier play is not this play's to restore).
bool s_checkpointTaken = false;

// The last checkpoint of this play is read back into every system that saved into it.
void RestorePlayerFromCheckpoint() {
    if (!s_checkpointTaken || LoadCheckpointImage(kCheckpointCurrentName) != 1) return;
    // The respawn's later steps then keep what the checkpoint gave back (the links' reset keeps the restored
    // records, as at a start of play on a checkpoint); the game flow clears the flag after the last step.
    GameFlags.loadingCheckpoint = 1;
    ApplyPendingCheckpoint();
    PendingCheckpoint.pending.clear();
    PlaceCharacterAtRespawnPoint();
}

// The triggers' presence bits follow the player (a point a little above the feet, which may sink below the floor):
// 0x1 inside, 0x80000000 changed at this check; a box, or the ellipsoid inscribed in it with 0x10. A checkpoint
// trigger the player stands in is taken once: the respawn point becomes its floor's centre and the checkpoint is
// saved.
constexpr uint32_t kTriggerPlayerInside = 0x1u, kTriggerIsCheckpoint = 0x2u, kTriggerEllipsoid = 0x10u,
                   kTriggerSaved = 0x40000000u, kTriggerInsideChanged = 0x80000000u;
bool InsideTrigger(const AreaTrigger& t, const Vec3& p) {
    const Vec4 &lo = t.boxMin, &hi = t.boxMax;
    if (!(t.flags & kTriggerEllipsoid))
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
    const float c[3] = {0.5f * (lo.x + hi.x), 0.5f * (lo.y + hi.y), 0.5f * (lo.z + hi.z)};
    const float r[3] = {0.5f * (hi.x - lo.x), 0.5f * (hi.y - lo.y), 0.5f * (hi.z - lo.z)};
    const float q[3] = {p.x, p.y, p.z};
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        if (!(r[k] > 0.0f)) return false;
        const float d = (q[k] - c[k]) / r[k];
        sum += d * d;
    }
    return sum <= 1.0f;
}

void CheckTriggers() {
    ZWMap* map = GetLiveMap();
    const CActor* a = g_Player.actor;
    if (!map) return;
    const int area = map->GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas) return;
    const Vec3 at = a ? MakeVec3(a->m_vPosition.x, a->m_vPosition.y, a->m_vPosition.z - 10.0f) : Vec3{};
    for (int i = 0; i < map->m_triggers.count[area]; ++i) {
        AreaTrigger* t = map->m_triggers.At(area, i);
        if (!t) continue;
        const bool inside = a && !a->IsDead() && InsideTrigger(*t, at);
        const bool was = (t->flags & kTriggerPlayerInside) != 0;
        t->flags = (t->flags & ~(kTriggerPlayerInside | kTriggerInsideChanged)) | (inside ? kTriggerPlayerInside : 0u) |
                   (inside != was ? kTriggerInsideChanged : 0u);
        // An act's trigger "Act<n>" begins act n when she steps in and ends it when she steps in again.
        if (inside && !was) {
            char name[kZWNameLength + 1];
            ZWCopyName(name, sizeof name, t->name);  // a name the data left unterminated reads as its 32 bytes
            if (const int32_t act = ActTriggerNumber(name)) OnActTrigger(act);
        }
        if (!inside || (t->flags & (kTriggerIsCheckpoint | kTriggerSaved)) != kTriggerIsCheckpoint) continue;
        t->SetFlags(t->flags | kTriggerSaved);
        g_Player.respawnPoint = Vec4{0.5f * (t->boxMin.x + t->boxMax.x), 0.5f * (t->boxMin.y + t->boxMax.y),
                                     t->boxMax.z, 0.0f};
        if (SaveCheckpoint(kCheckpointCurrentName) != 1) continue;
        s_checkpointTaken = true;
        ConsolePrint("Player: checkpoint section written, %u bytes\n", unsigned(LastPlayerSectionBytes()));
    }
}

// A save a graph asked for: taken while the player lives, the save point becoming the respawn point.
void ServeSaveRequest() {
    const CActor* a = g_Player.actor;
    if (!g_SavePoint.request || !a || a->IsDead()) return;
    g_SavePoint.request = 0;
    g_SavePoint.busy = 1;
    g_Player.respawnPoint = Vec4{g_SavePoint.position[0], g_SavePoint.position[1], g_SavePoint.position[2], 0.0f};
    if (SaveCheckpoint(kCheckpointCurrentName) == 1) {
        s_checkpointTaken = true;
        ConsolePrint("Player: save point taken, %u bytes of the player's section\n",
                     unsigned(LastPlayerSectionBytes()));
    }
    g_SavePoint.busy = 0;
}

void ReleasePlayer() {
    if (g_Player.actor && g_PlayerServices.releasePlayerActor) g_PlayerServices.releasePlayerActor(g_Player.actor);
    g_Player.actor = nullptr;
}

int PlayerActionCommand(const char* args, void*) {
    while (args && *args && std::isspace(static_cast<unsigned char>(*args))) ++args;
    if (!args || !*args || std::strcmp(args, "?") == 0) {
        ConsolePrint("qenta.playeraction NAME: asks the player's state machine for an action (Holster, ToggleZEPT, "
                     "QuickslotChange, ...) and prints the transitions it makes or its refusal\n");
        return 1;
    }
    char name[64];
    size_t n = 0;
    while (args[n] && !std::isspace(static_cast<unsigned char>(args[n])) && n + 1 < sizeof name) {
        name[n] = args[n];
        ++n;
    }
    name[n] = 0;
    if (!QueuePlayerAction(name)) ConsolePrint("qenta.playeraction: no action \"%s\" or too many waiting\n", name);
    return 1;
}

KSLConsoleCallback& ActionCommand() {
    static KSLConsoleCallback command("qenta.playeraction", PlayerActionCommand);
    return command;
}

void ResetStep(void*) {
    ResetPlayerForPlay();
    g_SavePoint.request = 0;
}

void CreateSetsStep(void*) {
    if (!CreatePlayerActionSets()) ConsolePrint("Player: the input action sets could not all be made\n");
    // The bindings the player changed, from the settings file the options are kept in.
    LoadBindingsFromFile(ProfileOptions::StorePath());
    // A recorded walk starts once the player's character steps (the collision under it is built).
    HoldJoyReplay(JoyFileMode() == 2);
    // Time stands still until the player's character can step, so a replay's world starts alike on every run.
    ReplayClockHeld = JoyFileMode() == 2 ? 1 : 0;
    s_heldFrames = 0;
    s_readySteps = 0;
    s_playerRandom.state = RandomStreamSeed(kPlayerRandomSalt, 0);
}

// A recorded walk starts once the character has stepped this many frames of running time (from the frame the
// world settles, which the mesher's and loader's threads decide) with the chase camera the sticks are read against
// showing it: the figure then starts from the same pose on every run.
constexpr int32_t kReplayStartSteps = 45;
bool PlayerCharacterStepsNow(const CActor* a) { return a && a->m_iRegion >= 0 && IsRegionCollisionBuilt(a->m_iRegion); }
// The background work the walk could meet is done: every region wanted now is built with its collision, no link
// waits to be built, and every placed actor that takes a behaviour character has it. Until then the clock
// stands, so that the links' bodies and the characters start moving at the same game time on every run.
bool WorldSettled() {
    ZWMap* map = GetLiveMap();
    if (!map) return false;
    int32_t wanted[64];
    const int n = CollectWantedRegions(*map, wanted, 64);
    for (int i = 0; i < n; ++i) {
        const ZWRegion* r = map->GetRegion(wanted[i]);
        if (!r || !r->loaded || !IsRegionCollisionBuilt(wanted[i])) return false;
    }
    // A region counts as loaded once staged, a frame or more before the builder finishes it (its links
    // and lights come in then): the world settles only when the builder has nothing left to do.
    if (map->RegionBuildInProgress()) return false;
    if (g_QenLinkSystem.QueuedActivationCount() != 0) return false;
    // Every actor that takes a character has one (a turret never does).
    for (const CActor& actor : GetActorManager()->Actors())
        if (actor.present && actor.m_pController && actor.IsCharacterActor() && !actor.m_pController->m_bHasCharacter)
            return false;
    return true;
}
bool ReadyForReplay(const CActor* a) {
    ZWMap* map = GetLiveMap();
    if (!PlayerCharacterStepsNow(a) || !map) return false;
    const ZWCameraObject* chase = GetCameraObject(*map, g_GameCameraSlots.thirdPerson);
    return chase && GetCurrentGameCamera(*map) == chase;
}

void ReportStep(void*) {
    if (s_stats.frames == 0) return;
    const PlayerStateMachine& m = g_PlayerStateMachine;
    ConsolePrint("Player: %d frames, walked %d units, %u state changes, last state %s, %d shots fired, %d devices "
                 "detonated\n",
                 int(s_stats.frames), int(std::lround(s_stats.walked)),
                 unsigned(m.TransitionCount() - s_stats.firstTransition), PlayerStateMachine::GetStateName(m.GetState()),
                 int(s_stats.shots), int(s_stats.detonated));
    if (s_stats.shots) ConsolePrint("Player: her weapon's shot clip played at %d of her shots\n", int(s_stats.shotClips));
    s_stats = PlayStats{};
    s_stats.firstTransition = m.TransitionCount();
}

// Play starts: the table the machine runs.
void AnnounceTableStep(void*) {
    ConsolePrint("Player: transition table %d states, %d transitions\n", int(kPlayerStateCount),
                 int(g_PlayerStateMachine.CountTransitions()));
}

// The player is placed again: the old actor goes, a new one is set up at the last checkpoint with the checkpoint's
// state, and the machine waits in Abort for the character to settle.
void RespawnStep(void*) {
    // A death outside the player's update (the play phases stop in the death state) has its steps run here.
    if (g_Player.actor && g_Player.actor->IsDead()) g_Player.OnDeath();
    g_Player.ResetAfterDeath();
    if (g_PlayerServices.remakeLevelActors) g_PlayerServices.remakeLevelActors();
    SpawnPlayer();
    g_Player.Respawn();
    if (!s_checkpointTaken) PlaceCharacterAtStart();
    RestorePlayerFromCheckpoint();
    g_PlayerStateMachine.Reset();
    g_PlayerStateMachine.SetAbort();
}

void LevelStep(void*) { g_Player.ResetForLevel(); }
void RestartStep(void*) { g_Player.ResetForRestart(); }

void SlotPhase(const GameFrameContext& frame, void*) { UpdatePlayerSlot(frame.ticks * 0.033333335f); }

// In play the mouse turns the chase camera: the window keeps the pointer and hands over its unbounded movement; the
// menus, the pause page and the other front-end states give the pointer back.
void MousePhase(const GameFrameContext&, void*) { CaptureMouse(FrontEndState == kStatePlay ? 1 : 0); }

}  // namespace

void UpdatePlayerSlot(float dt) {
    SpawnPlayer();
    CheckTriggers();
    ServeSaveRequest();
    RunQueuedActions();
    const uint32_t before = g_PlayerStateMachine.TransitionCount();
    g_PlayerStateMachine.GetPlayerNextState();
    PrintTransitions(before);
    UpdateControlScheme();
    // The device's key asks for the ZEPT, as choosing it among the tools does; with the ZEPT up it puts it away (the
    // choice of the same tool does nothing, and the cancel is refused while the device's view shows, as it does
    // from the moment it opens).
    if (PlayerActionState(kSetInGame, kInZEPT) == kActionPressed) {
        if (g_Player.zeptMode == 2) g_PlayerStateMachine.RequestAction(kActionToggleZEPT);
        else g_Player.SetEquipmentMode(2, true);
    }
    const uint32_t frameStart = g_PlayerStateMachine.TransitionCount();
    {
        // Her draws (aim jitter, ...) come from a stream of her own, as every actor's do: the shared generator also
        // serves the effects and sounds that streaming starts at frames the load decides. Not her actor's stream:
        // the actor table's update draws from that one on its own thread.
        RandomStreamScope stream(&s_playerRandom);
        g_Player.Update(dt * 30.0f);
    }
    if (StatesSwitch().value) PrintTransitions(frameStart);
    // The game update's flip: the targets found this frame are the current ones next frame.
    g_Player.targetListCurrent ^= 1;
    const CActor* a = g_Player.actor;
    CountFrame(a);
    // At a fixed frame of play, so that the walk meets the act's doors and sequences alike on every run.
    // The clock's hold gives way after 30 s of frames, whatever the load does.
    if (ReplayClockHeld && ((PlayerCharacterStepsNow(a) && WorldSettled()) || ++s_heldFrames > 900)) {
        ReplayClockHeld = 0;
        s_playerRandom.state = RandomStreamSeed(kPlayerRandomSalt, 0);  // as the shared one is, when the clock runs
        // The walk then starts at a time the load decides: its runs need not agree.
        if (s_heldFrames > 900) ConsolePrint("Player: the world did not settle in 900 held frames; the clock runs on\n");
    }
    if (!ReplayClockHeld && PlayerCharacterStepsNow(a)) ++s_readySteps;
    if (s_readySteps >= kReplayStartSteps && ReadyForReplay(a)) HoldJoyReplay(0);
    if (a && !s_spawnAnnounced && g_PlayerStateMachine.GetState() != kStateWaitingForMarraSpawn) {
        s_spawnAnnounced = true;
        // The player set-up's share: the held items of the act and each ammunition kind's definition.
        g_Player.RebuildHeldItems();
        g_Player.UpdateAmmoModeDefs();
        ConsolePrint("Player: %s spawned in region %d, state %s\n", a->m_szName, int(a->m_iRegion),
                     PlayerStateMachine::GetStateName(g_PlayerStateMachine.GetState()));
        // Where and how she starts, so that a start of play can be told from another (a restart from the act's
        // start against the first start): place, health, carried entries, the objectives' and collectables' states.
        uint32_t objectives = SpawnStateDigest(2166136261u, uint32_t(g_Player.objectives.currentObjective));
        for (int32_t i = 0; i < g_Player.objectives.count; ++i)
            for (int32_t w : g_Player.objectives.records[i].state)
                objectives = SpawnStateDigest(objectives, uint32_t(w));
        uint32_t collectables = SpawnStateDigest(2166136261u, uint32_t(g_Player.collectables.head));
        for (int32_t i = 0; i < g_Player.collectables.count; ++i) {
            collectables = SpawnStateDigest(collectables, uint32_t(g_Player.collectables.records[i].state));
            collectables = SpawnStateDigest(collectables, uint32_t(g_Player.collectables.records[i].next));
        }
        const Vec3 at = a->GetPosition();
        ConsolePrint("Player: starts at (%.0f, %.0f, %.0f), health %.2f, %d entries carried, objectives %08x, "
                     "collectables %08x\n",
                     double(at.x), double(at.y), double(at.z), double(a->m_fHealth), int(g_Player.inventory.entryCount),
                     unsigned(objectives), unsigned(collectables));
    }
}

void ResetPlayerForPlay() {
    ReleasePlayer();
    g_Player.ResetRecord();
    g_PlayerStateMachine.Reset();
    g_ZeptDevice = {};
    s_queued = 0;
    s_spawnAnnounced = false;
    s_checkpointTaken = false;
    s_startPlace = StartPlace();
}

int QueuePlayerAction(const char* name) {
    const int32_t action = PlayerStateMachine::FindAction(name);
    if (action < 0 || s_queued >= kQueueLength) return 0;
    s_queue[s_queued++] = action;
    return 1;
}

int InstallPlayer() {
    RegisterConsoleHandler(&ActionCommand());
    StatesSwitch();
    g_PlayerStepInputSource = FillStepInput;
    // The physics step's dead flag spares the player while the tuning makes it invulnerable.
    g_PhysicsStepHooks.invincible = [] { return g_PlayerTuning.invulnerable ? 1 : 0; };
    int ok = RegisterGameFlowStep(kStepsGameInit, ResetStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameInit, CreateSetsStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, ResetStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, LevelStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, AnnounceTableStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, RestartStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ResetStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, ResetStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsRespawnAtCheckpoint, RespawnStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ResetStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ReportStep, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdatePlayPlayer, SlotPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdateAlways, MousePhase, nullptr);
    ok &= InstallPlayerCheckpoint();
    return ok;
}

// The stick length the walk key gives the movement keys.
constexpr float kWalkStickLength = 0.5f;

void FillPlayerStepInput(const PlayerCharacterInput& p, bool choosingQuickSlot, int32_t quickSlot,
                         CharacterStepInput& in) {
    // The walk key: the keyboard's part-way stick (the character walks below a stick length of about 0.6).
    const float stick = p.walk ? kWalkStickLength : 1.0f;
    in.stickUp = p.moveY * stick;
    in.stickRight = p.moveX * stick;
    in.crouchInput = p.crouch;
    in.sneakInput = p.stealth;
    in.coverInput = p.cover;
    in.rollInput = p.evade;
    in.vaultInput = p.vault;
    in.sideInput = p.lateralCover;
    in.actionInput = p.action;
    // The aim mode is the stance the raised weapon gives: 1 a potshot (blind from cover), 2 aiming, 0 lowered.
    in.aimMode = uint8_t(p.stance);
    in.powerAim = p.powerAim;
    in.diveInput = p.dive;
    in.surfaceInput = p.surface;
    // The swim-up flag raised with the surface request keeps her at the surface once there; the swim depth steers
    // her down (positive) or up (negative) under water.
    in.keepAtSurface = p.swimUp;
    in.swimDownAxis = p.swimDepth > 0.0f ? p.swimDepth : 0.0f;
    in.swimUpAxis = p.swimDepth < 0.0f ? -p.swimDepth : 0.0f;
    // The breath meter: at 0 a swimmer treading water or idling under it panics.
    in.breath = p.air;
    in.exertion = g_PlayerServices.exertion ? g_PlayerServices.exertion() : 0.0f;
    std::memcpy(in.buttons, p.buttons, sizeof in.buttons);
    // The water hold's limp toggle: latched by the press of the button that raises it (button 10); the hold's
    // move clears it when it toggles.
    if (p.buttons[10] == 1) in.manipulateToggleInput = 1;
    // The hold's pistol sink waits while the second stick chooses a quick slot.
    in.pistolSelect = choosingQuickSlot && quickSlot >= 0 && quickSlot < 4 ? int8_t(quickSlot) : int8_t(-1);
}

