#include "character/character_loader.h"
#include "character/character_water_link.h"
#include "character/character_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/input.h"
#include "app/core/file_layer.h"
#include "app/core/world_axes.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "character/anim_state_events.h"
#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "character/facial_behaviour.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "physics/camera_casts.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_proxy.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"

namespace {

// The player's character, in room 1 facing +y until the act places her.
const CharacterLoadEntry kPlayerEntry = {"player", "havokbehaviour\\marra_m", "Qenta_Main.hkx",
                                         "characters\\Marra06_Skeleton.hkx", "characters\\Marra06_Ragdoll.hkx",
                                         kGraphSetPlayer, 0, {kDemoPlayerStartX, kDemoPlayerStartY, 0.0f}, {0.0f, 1.0f}};

// The body animation folder of each animation pool (pool 1 has none).
const char* const kPoolFolders[kAnimationPoolCount] = {
    "havokbehaviour\\animationpool\\marra_dovra",
    nullptr,
    "havokbehaviour\\animationpool\\cindr_eng_shotgun",
    "havokbehaviour\\animationpool\\pyra",
    "havokbehaviour\\animationpool\\robot",
    "havokbehaviour\\animationpool\\cassine",
    "havokbehaviour\\animationpool\\pobbin",
    "havokbehaviour\\animationpool\\chief_quillfort",
    "havokbehaviour\\animationpool\\PYRAHead",
    "havokbehaviour\\animationpool\\CS_Passenger_M",
    "havokbehaviour\\animationpool\\CS_Passenger_F",
};

const char kCutsceneListFile[] = "CutsceneAnimations.txt";

// The player's system group: her own, clear of the rope groups (1, 5), of the link groups (bit 15 set) and of the
// pooled characters' (from 96).
constexpr int32_t kPlayerGroup = 64;

const CharacterLoadEntry* g_PlayerEntry = &kPlayerEntry;

std::vector<CharacterController*> g_Loaded;  // the characters in play: the player while she is in play
// The player's character from its making to the game's end: between plays out of the world and out of the list.
CharacterController* g_KeptPlayer = nullptr;

// One name a line; blanks around a name and empty lines are skipped. A missing file gives an empty list.
void ReadCutsceneAnimations() {
    std::vector<uint8_t> bytes;
    std::vector<std::string> names;
    if (EngineFileReadWhole(kCutsceneListFile, bytes) == 1) {
        std::string line;
        auto flush = [&] {
            const size_t first = line.find_first_not_of(" \t\r");
            if (first != std::string::npos) names.push_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
            line.clear();
        };
        for (uint8_t b : bytes) {
            if (b == '\n') flush();
            else line.push_back(char(b));
        }
        flush();
    }
    std::vector<const char*> pointers;
    for (const std::string& n : names) pointers.push_back(n.c_str());
    SetCutsceneAnimationNames(pointers.data(), int32_t(pointers.size()));
}

// Named states of the set, and those of them the character's graph has.
void CountStates(int32_t graphSet, int32_t& found, int32_t& named) {
    found = named = 0;
    for (int32_t i = 0; i < kGlobalStateCount; ++i) {
        const char* name = CharacterController::StateNameOf(graphSet, i);
        if (!name || !name[0]) continue;
        ++named;
        if (CharacterController::StateTableWord(graphSet, i) != kNoStateWord) ++found;
    }
}

int32_t RagdollBodyCount(const CharacterController& c) {
    BhvRagdollDriver* driver = c.behaviourCharacter.ragdollDriver;
    BhvRagdollInstance* ragdoll = driver ? driver->GetRagdoll() : nullptr;
    return ragdoll ? int32_t(ragdoll->RigidBodies().size()) : 0;
}

// The angle about the up axis that turns the model's forward (+y) to the facing (game x, y: the same in physics).
float HeadingOf(const float facing[2]) { return std::atan2(-facing[0], facing[1]); }

CharacterController* LoadOne(PhysWorld* world, const CharacterLoadEntry& e, int32_t group) {
    const Vec3 p = GameToPhysics(MakeVec3(e.position[0], e.position[1], e.position[2]));
    const Vec4 position{p.x, p.y, p.z, 0.0f};
    PhysicsWriteScope write;
    CoverSystem* cover = e.graphSet == kGraphSetPlayer || e.graphSet == kGraphSetTerrorist ? g_GameCoverSystem : nullptr;
    auto* c = new CharacterController(world, e.graphFolder, e.graphFile, e.skeletonFile, e.ragdollFile, group, cover,
                                      e.graphSet, e.animationPool, position);
    if (!c->IsSetUp()) {
        ConsolePrint("Characters: %s not set up (graph set %d): left out of play\n", e.label, e.graphSet);
        delete c;
        return nullptr;
    }
    c->actor = CharacterActorRecord{1, 0, 0.0f};
    TellCharacterMade(c, 0);
    c->AddToWorld();
    c->Reset(HeadingOf(e.facing), position);
    HoldRagdollUntilStepped(*c);
    return c;
}

// --- The characters' step ---

// While non-zero the player walks a fixed path instead of reading the pad.
KSLConsoleFloat g_DemoWalk("qenta.demowalk", 0.0f);

constexpr float kCharacterStep = 1.0f / 30.0f;

// One stretch of a scripted walk: its length, the stick along the camera's forward, and whether the camera
// turns to its right as the stretch begins.
struct WalkStretch {
    float seconds;
    float stickUp;
    bool turnRight;
};
// "qenta.demowalk 1": 2 s along the start facing at a walking pace, a right turn, 1 s on, stop.
constexpr WalkStretch kDemoWalk[] = {{2.0f, 0.7f, false}, {1.0f, 0.7f, true}};
// "qenta.demowalk 2": a walk, a jog, the stick pulled back (the player turns about and comes back), stop.
constexpr WalkStretch kDemoWalkJog[] = {{0.8f, 0.5f, false}, {0.6f, 1.0f, false}, {1.6f, -1.0f, false}};

int32_t g_WalkStep = -1;   // steps into the scripted walk, -1 when it does not run
int32_t g_WalkStretch = 0;  // the stretch whose camera turn was made last

struct StepCounts {
    int32_t steps = 0;            // character steps that ran
    int32_t playerSteps = 0;
    int32_t playerSupported = 0;  // of them with the player's proxy supported
} g_StepCounts;

float HalfAxisPair(const PadState& pad, int positive, int negative) {
    return (float(pad.halfAxes[positive]) - float(pad.halfAxes[negative])) / 255.0f;
}

// The first pad's left stick as the frame's input left it. The step that reads it runs on a worker while the next
// frame's events rewrite the pad states, so it is taken on the game thread just before the step is requested.
struct StepStick {
    float up = 0.0f;
    float right = 0.0f;
} g_StepStick;

void TakeStepStickPhase(const GameFrameContext&, void*) { TakePlayerStepStick(); }

// Camera forward (horizontal, unit; (1, 0) when level is lost) and right, in physics axes.
void SetCameraFrame(CharacterStepInput& in, float fx, float fy) {
    const float l = std::sqrt(fx * fx + fy * fy);
    if (!(l > 1e-6f)) fx = 1.0f, fy = 0.0f;
    else fx /= l, fy /= l;
    in.cameraForward[0] = fx;
    in.cameraForward[1] = fy;
    in.cameraForward[2] = 0.0f;
    in.cameraRight[0] = fy;
    in.cameraRight[1] = -fx;
    in.cameraRight[2] = 0.0f;
}

const char* LabelOf(const CharacterController* c);
// The end of play of the characters: the player kept out of play, the step counts told.
void EndPlayOfCharacters();

// A soldier stands facing the player once its facing is this close to the direction of the player.
constexpr float kFacePlayerDegrees = 10.0f;
std::vector<const CharacterController*> g_FacedPlayer;  // reported on the console once each

// The horizontal unit direction from the character to the player; false without a player apart from it.
bool DirectionToPlayer(const CharacterController& c, float& dx, float& dy) {
    const CharacterController* player = GetPlayerCharacterController();
    if (!player || player == &c) return false;
    const Vec4& from = c.behaviourCharacter.worldFromModel.translation;
    const Vec4& to = player->behaviourCharacter.worldFromModel.translation;
    dx = to.x - from.x;
    dy = to.y - from.y;
    const float l = std::sqrt(dx * dx + dy * dy);
    if (!(l > 1e-3f)) return false;
    dx /= l, dy /= l;
    return true;
}

bool FacesWithin(const CharacterController& c, float dx, float dy, float degrees) {
    const float fx = c.forwardAxis.x, fy = c.forwardAxis.y;
    const float l = std::sqrt(fx * fx + fy * fy);
    return l > 1e-6f && (fx * dx + fy * dy) / l >= std::cos(degrees * 0.017453292f);
}

// While non-zero the act's guard, once it has stepped for three seconds, is sent into ragdoll once; when it lies
// still, the game flow stands it up one metre away with its behaviour restarted at the
// ragdoll's pose (RecoverCharacterFromRagdoll).
KSLConsoleFloat g_DemoRagdoll("qenta.demoragdoll", 0.0f);
constexpr int32_t kStateCutscene = 490;
constexpr int32_t kDemoRagdollSteadySteps = 90;
constexpr float kDemoRagdollLongest = 6.0f;  // seconds in ragdoll before it counts as still anyway
enum class DemoRagdollPhase { kIdle, kFalling, kStill, kDone };
DemoRagdollPhase g_DemoRagdollPhase = DemoRagdollPhase::kIdle;
CharacterController* g_DemoRagdollCharacter = nullptr;
Vec4 g_DemoRagdollStandAt{};
std::vector<std::pair<const CharacterController*, int32_t>> g_NpcSteps;

int32_t CountNpcStep(const CharacterController& c) {
    for (auto& [controller, steps] : g_NpcSteps)
        if (controller == &c) return ++steps;
    g_NpcSteps.emplace_back(&c, 1);
    return 1;
}

std::vector<std::pair<const CharacterController*, const char*>> g_Labels;

// The act's guard: a pooled character lent to an actor (the player carries the loader's label).
bool IsDemoRagdollCandidate(const CharacterController& c) {
    if (g_DemoRagdoll.value == 0.0f || &c == GetPlayerCharacterController()) return false;
    if (g_DemoRagdollCharacter) return g_DemoRagdollCharacter == &c;
    return std::none_of(g_Labels.begin(), g_Labels.end(), [&c](const auto& l) { return l.first == &c; });
}

void PrintStateChange(const CharacterController& c, int32_t from, int32_t to) {
    const char* a = c.GetStateName(from);
    const char* b = c.GetStateName(to);
    ConsolePrint("Characters: %s state %d \"%s\" -> %d \"%s\"\n", LabelOf(&c), from, a ? a : "", to, b ? b : "");
}

// Before the character's step: the request, so that the step takes it and the state line reports it.
void DemoRagdollBeforeStep(CharacterController& c) {
    if (!IsDemoRagdollCandidate(c)) return;
    const int32_t steps = CountNpcStep(c);
    const bool falling = c.currentState == kStateRagdoll || c.IsEnteringState(kStateRagdoll);
    if (g_DemoRagdollPhase == DemoRagdollPhase::kIdle) {
        if (steps < kDemoRagdollSteadySteps || c.currentState == kStateCutscene) return;
        RefreshCharacterRegions(c, GetPhysicsMap());  // a ragdoll needs the map under it
        if (c.RequestEvent(kEventIntoRagdoll)) {
            g_DemoRagdollPhase = DemoRagdollPhase::kFalling;
            g_DemoRagdollCharacter = &c;
        }
    } else if (g_DemoRagdollPhase == DemoRagdollPhase::kFalling && !falling) {
        // A turn asked for in the same step can take over the fall's transition: ask again.
        RefreshCharacterRegions(c, GetPhysicsMap());
        c.RequestEvent(kEventIntoRagdoll);
    }
}

// After it: once it lies still, where the game flow stands it up.
void DemoRagdollAfterStep(CharacterController& c, const CharacterStepInput& input) {
    if (g_DemoRagdollPhase != DemoRagdollPhase::kFalling || g_DemoRagdollCharacter != &c) return;
    if (c.currentState != kStateRagdoll) return;
    if (!c.IsRagdollSettled(input) && c.ragdollTime < kDemoRagdollLongest) return;
    bool hasBody = false;
    Vec4 at = c.GetBoneBodyPosition(c.ragdollBones.pelvis, &hasBody);
    if (!hasBody) at = c.behaviourCharacter.worldFromModel.translation;
    at.x += 1.0f;
    at.z = c.behaviourCharacter.worldFromModel.translation.z;
    g_DemoRagdollStandAt = at;
    g_DemoRagdollPhase = DemoRagdollPhase::kStill;
}

// In play, between physics steps: the game flow's stand-up of the demo's character. The phase and the place are
// the step's: read under the lock.
void DemoRagdollRecoveryPhase(const GameFrameContext&, void*) {
    if (g_DemoRagdoll.value == 0.0f) return;
    if (GetPhysicsWorld()) WaitPhysicsStep();
    CharacterController* character = nullptr;
    Vec4 at{};
    {
        PhysicsWriteScope write;
        if (g_DemoRagdollPhase != DemoRagdollPhase::kStill || !g_DemoRagdollCharacter) return;
        g_DemoRagdollPhase = DemoRagdollPhase::kDone;
        character = g_DemoRagdollCharacter;
        at = g_DemoRagdollStandAt;
    }
    CharacterController& c = *character;
    const int32_t before = c.currentState;
    if (!RecoverCharacterFromRagdoll(c, at)) {
        ConsolePrint("Characters: %s could not recover from ragdoll\n", LabelOf(&c));
        return;
    }
    const Vec3 g = PhysicsToGame(MakeVec3(at.x, at.y, at.z));
    ConsolePrint("Characters: %s recovered from ragdoll at (%.0f, %.0f, %.0f)\n", LabelOf(&c), g.x, g.y, g.z);
    if (c.currentState != before) PrintStateChange(c, before, c.currentState);
}

void CharacterStep(void* character, CharacterStepInput* input) {
    auto* c = static_cast<CharacterController*>(character);
    if (!c || !input) return;
    const bool player = c == GetPlayerCharacterController();
    if (player) WritePlayerStepInput(*c, *input);
    const int32_t before = c->currentState;
    if (!player) DemoRagdollBeforeStep(*c);
    if (!c->PhysicsStep(*input)) return;
    DemoRagdollAfterStep(*c, *input);
    ++g_StepCounts.steps;
    if (player) {
        ++g_StepCounts.playerSteps;
        g_StepCounts.playerSupported += input->supported ? 1 : 0;
    }
    float dx = 0.0f, dy = 0.0f;
    if (!player && std::find(g_FacedPlayer.begin(), g_FacedPlayer.end(), c) == g_FacedPlayer.end() &&
        DirectionToPlayer(*c, dx, dy) && FacesWithin(*c, dx, dy, kFacePlayerDegrees)) {
        g_FacedPlayer.push_back(c);
        ConsolePrint("Characters: %s turned toward the player\n", LabelOf(c));
    }
    if (c->currentState != before && before >= 0) PrintStateChange(*c, before, c->currentState);
}

// The player's block is its own, written before its step; a soldier's is built afresh for each step.
CharacterStepInput* CharacterStepInputOf(void* character) {
    auto* c = static_cast<CharacterController*>(character);
    if (!c) return nullptr;
    if (c != GetPlayerCharacterController()) {
        BuildNpcStepInput(*c, c->ownStepInput);
        // The demo's ragdoll stands up through the recovery, not the get-up, and turns to nobody meanwhile.
        if (g_DemoRagdollPhase == DemoRagdollPhase::kFalling && g_DemoRagdollCharacter == c) {
            c->ownStepInput.getUpRequest = 0;
            c->ownStepInput.stickUp = c->ownStepInput.stickRight = 0.0f;
        }
    }
    return &c->ownStepInput;
}

// The actor's one-step request.
void ClearStepByte(void* character) {
    if (auto* c = static_cast<CharacterController*>(character)) c->ownStepInput.knockDown = 0;
}

// The physics step visits the characters: a running one is waited for first.
void ReleaseController(CharacterController* c) {
    if (GetPhysicsWorld()) WaitPhysicsStep();
    if (GetPlayerCharacterController() == c) {
        SetPlayerCharacterController(nullptr);
        GameFlags.playerPresent = 0;
    }
    PhysicsWriteScope write;
    c->ClearGripEntries();
    c->RemoveFromWorld();
    delete c;
}

const char* LabelOf(const CharacterController* c) {
    for (const auto& [controller, label] : g_Labels)
        if (controller == c) return label;
    // A pooled character lent to an actor is named by its kind.
    return c && c->graphSet == kGraphSetTerrorist ? "soldier" : "character";
}

// --- Game flow steps ---

void LoadCharactersStep(void*) { LoadCharacters(); }
void EndCharactersPlayStep(void*) { EndPlayOfCharacters(); }
void UnloadCharactersStep(void*) { UnloadCharacters(); }
void ReleaseCharacterDataStep(void*) { CharacterController::ReleaseSharedData(); }

// --- Seams of the physics step ---

void* PlayerCharacter() { return GetPlayerCharacterController(); }

int PlayerInPlay() {
    const CharacterController* c = GetPlayerCharacterController();
    return c && !c->outOfWorld ? 1 : 0;
}

// A body's character word is taken at its word only when it names a loaded character (or the behaviour character of
// one, as the ragdoll's tagged bodies carry): any other value is no character.
CharacterController* LoadedCharacterOf(void* character) {
    if (!character) return nullptr;
    CharacterController* player = GetPlayerCharacterController();
    const auto names = [&](CharacterController* c) {
        return c && (c == character || &c->behaviourCharacter == character);
    };
    if (names(player)) return player;
    for (CharacterController* c : g_Loaded)
        if (names(c)) return c;
    return nullptr;
}

// The stand-in actor: full health, type 0 for the player (1 otherwise), at the character's root, its last sound-event
// code as the state last reported, and no character record yet.
int FindStandInActor(void* character, PhysicsActorView* out) {
    CharacterController* c = LoadedCharacterOf(character);
    if (!c || !c->FindActor()) return 0;
    if (out) {
        const Vec4& t = c->behaviourCharacter.worldFromModel.translation;
        out->health = 1.0f;
        out->type = c == GetPlayerCharacterController() ? 0 : 1;
        out->position = PhysicsToGame(MakeVec3(t.x, t.y, t.z));
        out->lastReportedState = int32_t(c->actor.lastAnimEventCode);
        out->characterRecord = -1;
    }
    return 1;
}

void SetLastReportedState(void* character, int32_t state) {
    if (auto* c = static_cast<CharacterController*>(character)) c->actor.lastAnimEventCode = uint32_t(state);
}

int RegionIds(void* character, int32_t* first, int32_t* fourth) {
    const auto* c = static_cast<const CharacterController*>(character);
    if (!c) return 0;
    if (first) *first = c->regionUnderPoint[0];
    if (fourth) *fourth = c->regionUnderPoint[3];
    return 1;
}

}  // namespace

// Until the character's first step drives its ragdoll nothing holds the bodies up, and the world step would drop them
// through the floor (a character is stepped only once the collision of its region is built): they are held,
// keyframed and still, where the reset put them at the bones. The ragdoll driver gives every body it simulates its
// own motion back.
void HoldRagdollUntilStepped(CharacterController& c) {
    BhvRagdollDriver* driver = c.behaviourCharacter.ragdollDriver;
    BhvRagdollInstance* ragdoll = driver ? driver->GetRagdoll() : nullptr;
    if (!ragdoll) return;
    for (PhysRigidBody* body : ragdoll->RigidBodies()) {
        body->SetMotionType(kPhysMotionKeyframed, 0, 0);
        body->SetLinearVelocity(MakeVec3(0.0f, 0.0f, 0.0f));
        body->SetAngularVelocity(MakeVec3(0.0f, 0.0f, 0.0f));
    }
}

int CarryRagdollPose(const CharacterController& from, CharacterController& to) {
    BhvRagdollInstance* source = from.GetRagdollInstance();
    BhvRagdollInstance* target = to.GetRagdollInstance();
    // The same build: one skeleton (the same bones in the same order) and as many bodies.
    const BhvSkeleton* a = source ? source->Skeleton() : nullptr;
    const BhvSkeleton* b = target ? target->Skeleton() : nullptr;
    if (!a || !b || source == target || (a != b && (a->boneNames != b->boneNames || a->parentIndices != b->parentIndices)) ||
        source->RigidBodyCount() != target->RigidBodyCount() || target->RigidBodyCount() == 0)
        return 0;
    for (int32_t i = 0; i < target->RigidBodyCount(); ++i) target->RigidBody(i)->SetTransform(source->RigidBody(i)->GetTransform());
    HoldRagdollUntilStepped(to);
    return 1;
}

namespace {

// The player stands at the live act's start; without one at the table's point.
void PlaceAtActStart(CharacterLoadEntry& e) {
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    Vec3 start{};
    if (map && FindActPlayerStart(*map, start)) {
        e.position[0] = start.x;
        e.position[1] = start.y;
        e.position[2] = start.z;
        return;
    }
    ConsolePrint("Characters: the act places no player start; the %s starts at (%.0f, %.0f, %.0f)\n", e.label,
                 double(e.position[0]), double(e.position[1]), double(e.position[2]));
}

}  // namespace

namespace {

// The player leaves play: her grips, held bodies and requests let go, out of the world and of the list, no longer
// the game's player. She is kept for the next play.
void TakePlayerOutOfPlay(CharacterController& c) {
    if (GetPhysicsWorld()) WaitPhysicsStep();
    if (GetPlayerCharacterController() == &c) {
        SetPlayerCharacterController(nullptr);
        GameFlags.playerPresent = 0;
    }
    std::erase(g_Loaded, &c);
    PhysicsWriteScope write;
    c.RemoveConstraints();
    c.ClearRequests();
    c.ClearGripEntries();
    c.RemoveFromWorld();
}

void MakeThePlayer(CharacterController& c) {
    g_Loaded.push_back(&c);
    SetPlayerCharacterController(&c);
    GameFlags.playerPresent = 1;
}

// The kept player comes into play again at the act's start, her behaviour restarted there.
void PutPlayerInPlay(CharacterController& c) {
    CharacterLoadEntry e = *g_PlayerEntry;
    PlaceAtActStart(e);
    const Vec3 p = GameToPhysics(MakeVec3(e.position[0], e.position[1], e.position[2]));
    {
        PhysicsWriteScope write;
        if (c.outOfWorld) c.AddToWorld();
        c.Reset(HeadingOf(e.facing), Vec4{p.x, p.y, p.z, 0.0f});
        HoldRagdollUntilStepped(c);
    }
    MakeThePlayer(c);
}

void EndPlayOfCharacters() {
    if (!g_Loaded.empty() && g_StepCounts.steps > 0)
        ConsolePrint("Characters: %d character steps, the player supported in %d of its %d\n", g_StepCounts.steps,
                     g_StepCounts.playerSupported, g_StepCounts.playerSteps);
    g_StepCounts = StepCounts{};
    g_WalkStep = -1;
    g_WalkStretch = 0;
    g_FacedPlayer.clear();
    g_DemoRagdollPhase = DemoRagdollPhase::kIdle;
    g_DemoRagdollCharacter = nullptr;
    g_NpcSteps.clear();
    if (g_KeptPlayer && std::find(g_Loaded.begin(), g_Loaded.end(), g_KeptPlayer) != g_Loaded.end())
        TakePlayerOutOfPlay(*g_KeptPlayer);
    // The ragdoll templates hold bodies of this level's data: the next level builds its own.
    CharacterController::ClearRagdollTemplates();
    ReleaseAnimStateNames();
}

}  // namespace

int32_t LoadCharacters() {
    EndPlayOfCharacters();  // a start of play without an end before it
    PhysWorld* world = GetPhysicsWorld();
    if (world) WaitPhysicsStep();  // the step reads the character list
    if (!world) {
        ConsolePrint("Characters: no physics world, none loaded\n");
        return 0;
    }
    for (int32_t pool = 0; pool < kAnimationPoolCount; ++pool)
        if (kPoolFolders[pool]) SetAnimationPoolFolder(kPoolFolders[pool], pool);
    ReadCutsceneAnimations();
    FillAnimStateNames();  // the animation-state events reach OnAnimStateEvent through SendBehaviourEvent
    if (g_KeptPlayer) PutPlayerInPlay(*g_KeptPlayer);
    return int32_t(g_Loaded.size());
}

CharacterController* MakePlayerCharacter() {
    if (g_KeptPlayer) {
        if (std::find(g_Loaded.begin(), g_Loaded.end(), g_KeptPlayer) == g_Loaded.end()) PutPlayerInPlay(*g_KeptPlayer);
        return g_KeptPlayer;
    }
    PhysWorld* world = GetPhysicsWorld();
    if (!world) {
        ConsolePrint("Characters: no physics world, no player made\n");
        return nullptr;
    }
    WaitPhysicsStep();
    CharacterLoadEntry e = *g_PlayerEntry;
    PlaceAtActStart(e);
    CharacterController* c = LoadOne(world, e, kPlayerGroup);
    if (!c) return nullptr;
    g_KeptPlayer = c;
    g_Labels.emplace_back(c, e.label);
    MakeThePlayer(*c);
    int32_t found = 0, named = 0;
    CountStates(e.graphSet, found, named);
    ConsolePrint("Characters: %s set up: graph set %d, %d bones, %d ragdoll bodies, %d of %d states\n", e.label,
                 e.graphSet, c->boneCount, RagdollBodyCount(*c), found, named);
    return c;
}

CharacterController* KeptPlayerCharacter() { return g_KeptPlayer; }

void UnloadCharacters() {
    EndPlayOfCharacters();
    if (CharacterController* c = std::exchange(g_KeptPlayer, nullptr)) {
        std::erase_if(g_Labels, [c](const auto& l) { return l.first == c; });
        ReleaseController(c);
    }
}

PlayerStepInputSourceHook g_PlayerStepInputSource = nullptr;

void TakePlayerStepStick() {
    const PadState& pad = PadStates[0];
    g_StepStick.up = pad.attached ? HalfAxisPair(pad, kPadLeftYUp, kPadLeftYDown) : 0.0f;
    g_StepStick.right = pad.attached ? HalfAxisPair(pad, kPadLeftXPos, kPadLeftXNeg) : 0.0f;
}

void WritePlayerStepInput(CharacterController& c, CharacterStepInput& in) {
    if (g_DemoWalk.value != 0.0f) {
        const bool jog = g_DemoWalk.value >= 2.0f;
        const WalkStretch* script = jog ? kDemoWalkJog : kDemoWalk;
        const int32_t count = jog ? int32_t(std::size(kDemoWalkJog)) : int32_t(std::size(kDemoWalk));
        if (g_WalkStep < 0) {
            g_WalkStep = 0;
            g_WalkStretch = 0;
            SetCameraFrame(in, c.forwardAxis.x, c.forwardAxis.y);
        }
        int32_t stretch = 0, begins = 0;
        const auto steps = [](float seconds) { return int32_t(std::lround(seconds / kCharacterStep)); };
        while (stretch < count && g_WalkStep >= begins + steps(script[stretch].seconds))
            begins += steps(script[stretch++].seconds);
        if (stretch < count && stretch > g_WalkStretch) {
            g_WalkStretch = stretch;
            if (script[stretch].turnRight) SetCameraFrame(in, in.cameraForward[1], -in.cameraForward[0]);
        }
        in.stickUp = stretch < count ? script[stretch].stickUp : 0.0f;
        in.stickRight = 0.0f;
        in.aimDirection = Vec4{in.cameraForward[0], in.cameraForward[1], 0.0f, 0.0f};
        ++g_WalkStep;
        return;
    }
    g_WalkStep = -1;
    in.stickUp = g_StepStick.up;
    in.stickRight = g_StepStick.right;
    if (g_PlayerStepInputSource) g_PlayerStepInputSource(in);
    ZWMap* map = GetPhysicsMap();
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    if (!camera) {
        SetCameraFrame(in, c.forwardAxis.x, c.forwardAxis.y);
        in.aimDirection = Vec4{in.cameraForward[0], in.cameraForward[1], 0.0f, 0.0f};
        return;
    }
    const Vec3 look = camera->GetForward(0);  // game axes
    SetCameraFrame(in, look.x, look.y);
    const Vec3 p = GameToPhysics(camera->GetPosition());
    in.cameraPosition[0] = p.x;
    in.cameraPosition[1] = p.y;
    in.cameraPosition[2] = p.z;
    in.aimDirection = Vec4{look.x, look.y, -look.z, 0.0f};
}

void BuildNpcStepInput(const CharacterController& c, CharacterStepInput& in) {
    in = CharacterStepInput{};
    SetCameraFrame(in, c.forwardAxis.x, c.forwardAxis.y);
    in.aimDirection = Vec4{in.cameraForward[0], in.cameraForward[1], 0.0f, 0.0f};
    in.getUpRequest = 1;
    in.stepTime = kCharacterStep;
    // The stick (a world direction for a soldier) points at the player while the soldier faces away from it.
    float dx = 0.0f, dy = 0.0f;
    if (DirectionToPlayer(c, dx, dy) && !FacesWithin(c, dx, dy, kFacePlayerDegrees)) {
        in.stickRight = dx;
        in.stickUp = dy;
    }
}

void WriteNoWaterInput(CharacterController& c, CharacterStepInput& in) {
    // The surface of no water lies 1e8 game units down; the immersions are measured from it.
    constexpr float kNoSurface = -1e8f;
    bool has = false;
    const float root = c.GetBoneBodyPosition(0, &has).z * 100.0f;
    PhysRigidBody* second = g_PhysicsCharacterHooks.trackedBoneBody ? g_PhysicsCharacterHooks.trackedBoneBody(&c, 1) : nullptr;
    const float secondHeight = second ? second->GetPosition().z : root * 0.01f;
    in.waterAbovePelvis = (kNoSurface - root) * 0.01f;
    in.waterBelowPelvis = -(kNoSurface - root) * 0.01f;
    in.waterDepth = 0.0f;
    in.waterSurfaceHeight = kNoSurface * 0.01f;
    in.waterDepthImmersed = -secondHeight;  // a probe outside water counts the surface at 0
    in.waterAboveHead = 0.0f;
    in.noWater = 1;
    c.waterLevels[0] = in.waterAbovePelvis;
    c.waterLevels[1] = in.waterBelowPelvis;
    c.waterLevels[2] = in.waterDepth;
    c.waterLevels[3] = in.waterSurfaceHeight;
}

void RefreshCharacterRegions(CharacterController& c, ZWMap* map) {
    const auto regionAt = [map](const Vec4& physics) {
        if (!map) return -1;
        const int rect = map->FindRectAtPoint(PhysicsToGame(MakeVec3(physics.x, physics.y, physics.z)),
                                              map->m_defaultRangeLow, map->m_defaultRangeHigh);
        const int region = rect >= 0 ? map->GetRectRegion(rect) : -1;
        return region >= 0 ? region : -1;
    };
    bool hasPelvis = false, hasBoneZero = false;
    const Vec4 pelvis = c.GetBoneBodyPosition(c.pelvisBone, &hasPelvis);
    const Vec4 boneZero = c.GetBoneBodyPosition(0, &hasBoneZero);
    const Vec3 proxy = c.proxy ? c.proxy->GetPosition() : MakeVec3(c.rootPosition.x, c.rootPosition.y, c.rootPosition.z);
    const Vec4& root = c.rootPosition;
    const Vec4 ahead{root.x + c.forwardAxis.x, root.y + c.forwardAxis.y, root.z + c.forwardAxis.z, 0.0f};
    c.regionUnderPoint[0] = hasPelvis ? regionAt(pelvis) : -1;
    c.regionUnderPoint[1] = hasBoneZero ? regionAt(boneZero) : -1;
    c.regionUnderPoint[2] = regionAt(Vec4{proxy.x, proxy.y, proxy.z, 0.0f});
    c.regionUnderPoint[3] = regionAt(root);
    c.regionUnderPoint[4] = regionAt(ahead);
}

int32_t LoadedCharacterCount() { return int32_t(g_Loaded.size()); }

CharacterController* LoadedCharacterAt(int32_t i) {
    return i >= 0 && size_t(i) < g_Loaded.size() ? g_Loaded[size_t(i)] : nullptr;
}

void SetPlayerLoadEntryForTests(const CharacterLoadEntry* entry) { g_PlayerEntry = entry ? entry : &kPlayerEntry; }

bool RecoverCharacterFromRagdoll(CharacterController& c, const Vec4& position) {
    if (GetPhysicsWorld()) WaitPhysicsStep();
    PhysicsWriteScope write;
    return c.RecoverFromRagdoll(position);
}

// The cameras fade the player's own body out: a character body whose key names the player's character, with the
// handle of the actor driving it; the player's swimming states choose the second dither group of the props.
int IsPlayerCharacterBody(const PhysRigidBody* body, uint32_t* actorHandle) {
    const CharacterController* player = GetPlayerCharacterController();
    if (!player || !body || !body->HasProperty(kBodyKeyCharacter)) return 0;
    const void* owner = body->GetProperty(kBodyKeyCharacter).AsPointer();
    if (owner != player && owner != &player->behaviourCharacter) return 0;
    if (actorHandle) *actorHandle = uint32_t(player->ownerNumber);
    return 1;
}
int PlayerInSecondStateGroup() {
    const CharacterController* player = GetPlayerCharacterController();
    return player && player->IsInStateGroup2() ? 1 : 0;
}

int InstallCharacterLoader() {
    int ok = RegisterGameFlowStep(kStepsStartOfPlay, LoadCharactersStep, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdatePlay, DemoRagdollRecoveryPhase, nullptr);
    // After the frame's wait for the step and before the next one is requested (the step's request ends the frame).
    ok &= RegisterGamePhaseHook(kPhaseUpdate8, TakeStepStickPhase, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, EndCharactersPlayStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, EndCharactersPlayStep, nullptr);
    // The game's end runs its steps newest first: the player goes (after the pools' own), then what their sets
    // shared.
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ReleaseCharacterDataStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, UnloadCharactersStep, nullptr);
    PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    h.player = PlayerCharacter;
    h.playerInPlay = PlayerInPlay;
    h.findActor = FindStandInActor;
    h.setLastReportedState = SetLastReportedState;
    h.regionIds = RegionIds;
    h.step = CharacterStep;
    h.stepInput = CharacterStepInputOf;
    h.clearStepByte = ClearStepByte;
    g_DitherHooks.isMarraBody = IsPlayerCharacterBody;
    g_DitherHooks.playerInSecondStateGroup = PlayerInSecondStateGroup;
    InstallFacialBehaviourServices();
    ok &= InstallCharacterWaterHooks();
    return ok;
}
