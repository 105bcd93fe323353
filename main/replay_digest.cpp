#include "main/replay_digest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_tactic.h"
#include "ai/ai_task_list.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/random.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/actor_bearings_command.h"
#include "physics/body_records.h"
#include "physics/physics_lock.h"
#include "player/player_record.h"
#include "player/player_state_machine.h"
#include "render/engine_render.h"
#include "platform/physics/phys_body.h"
#include "world/map.h"

namespace {

KSLConsoleInt g_ReplayDigestEvery("qenta.replaydigest", 30);
// With 1 each digest line is followed by one line per actor and per awake content body, to find what two runs' first
// differing digest holds.
KSLConsoleInt g_ReplayDigestActors("qenta.replaydigestactors", 0);
// A screenshot every N frames of play (0: none): the same frames of two builds' replays, to compare their pictures.
KSLConsoleInt g_ReplayShotsEvery("qenta.replayshots", 0);

struct DigestHash {
    uint32_t h = 2166136261u;
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
    }
    void Int(int32_t v) { Bytes(&v, sizeof v); }
    // The float's bits: a run that differs in the last place differs here.
    void Float(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Bytes(&bits, sizeof bits);
    }
};

struct DigestState {
    uint32_t frames = 0;  // frames of play on the unheld replay clock
    uint32_t lastUpdate = ~0u;
    bool replaying = false;
} s_digest;

void PrintDigestActors() {
    if (g_Player.actor) ConsolePrint("Replay:   %s\n", DigestPlayerText().c_str());
    for (const CActor& a : GetActorManager()->Actors()) {
        const CAIController* c = a.m_pController;
        const AITask* task = c && c->m_pTasks && c->m_pTasks->m_iTaskCount ? &c->m_pTasks->m_aTasks[0] : nullptr;
        ConsolePrint("Replay:   actor %d (%.4f, %.4f, %.4f) health %.4f alert %d state %d ammo %d cover %d tactic %d "
                     "tasks %d first %d\n",
                     int(a.m_iId), a.m_vPosition.x, a.m_vPosition.y, a.m_vPosition.z, a.m_fHealth,
                     c ? int(c->m_eAlertStatus) : -1, c ? int(c->m_iCharacterState) : -1, c ? int(c->m_iAmmo) : -1,
                     c ? int(c->m_bInCover) : -1, c && c->m_pTactic ? int(c->m_pTactic->GetKind()) : -1,
                     c && c->m_pTasks ? int(c->m_pTasks->m_iTaskCount) : 0, task ? int(task->kind) : -1);
    }
}

// The content bodies awake on the dynamic list, by content index: the digest holds no bodies, so a run whose crate
// or dropped weapon moves otherwise shows it here before any actor differs.
void PrintDigestBodies() {
    struct Awake {
        int32_t content;
        Vec3 position, velocity;
    };
    std::vector<Awake> awake;
    {
        PhysicsReadScope read;
        const int n = GetBodyMotionListCount(0);
        for (int i = 0; i < n; ++i) {
            const PhysicsBodyRecord* r = GetBodyRecord(GetBodyMotionListEntry(0, i));
            if (!r || r->retiring || !r->body || r->kind != kBodyRecordKindContent || !r->body->IsActive()) continue;
            awake.push_back({r->contentIndex, r->body->GetPosition(), r->body->GetLinearVelocity()});
        }
    }
    std::sort(awake.begin(), awake.end(), [](const Awake& a, const Awake& b) { return a.content < b.content; });
    for (const Awake& b : awake)
        ConsolePrint("Replay:   body of content %d (%.4f, %.4f, %.4f) moving (%.4f, %.4f, %.4f)\n", int(b.content),
                     double(b.position.x * 100.0f), double(b.position.y * 100.0f), double(-b.position.z * 100.0f),
                     double(b.velocity.x * 100.0f), double(b.velocity.y * 100.0f), double(-b.velocity.z * 100.0f));
}

bool ReplayClockRuns() { return ReplayClockMode.load() && !ReplayClockHeld && !GamePaused.load(); }

void DigestPhase(const GameFrameContext& frame, void*) {
    if (!ReplayClockRuns() || frame.ticks <= 0.0f) return;
    s_digest.replaying = true;
    ++s_digest.frames;
    if (g_ReplayShotsEvery.value > 0 && s_digest.frames % uint32_t(g_ReplayShotsEvery.value) == 0) RequestScreenshot();
    const int32_t every = g_ReplayDigestEvery.value;
    if (every <= 0 || s_digest.frames % uint32_t(every) != 0) return;
    const ReplayDigest d = ComputeReplayDigest();
    ConsolePrint("Replay: frame %u digest %08x (actors %08x, brains %08x, random %08x)\n", s_digest.frames, d.Whole(),
                 d.actors, d.brains, d.random);
    if (g_ReplayDigestActors.value) {
        PrintDigestActors();
        PrintDigestBodies();
    }
}

// The joypad pilot's state line before each frame it reads: the digest's player line, her facing (degrees from +y
// towards +x), breath, state, aim and region, and the bearings' camera and actor lines; all on one line, parted by
// " | ".
void PrintPilotState(uint32_t frame) {
    std::string line = "Pilot: frame " + std::to_string(frame) + " | " + DigestPlayerText();
    if (const CActor* p = g_Player.actor) {
        char text[192];
        std::snprintf(text, sizeof text, " | facing %.1f air %.3f state %s aiming %d region %d",
                      std::atan2(p->m_vFacing.x, p->m_vFacing.y) * 57.29578f, p->m_fBreath,
                      PlayerStateMachine::GetStateName(g_PlayerStateMachine.GetState()), int(g_Player.aiming),
                      int(p->m_iRegion));
        line += text;
    }
    for (const std::string& b : BearingsLines()) (line += " | ") += b;
    ConsolePrint("%s\n", line.c_str());
}

void DigestShutdown(void*) {
    if (!s_digest.replaying) return;
    ConsolePrint("Replay: digest at frame %u of play: %08x\n", s_digest.frames, ComputeReplayDigest().Whole());
    s_digest = DigestState();
}

}  // namespace

std::string DigestPlayerText() {
    const CActor* p = g_Player.actor;
    if (!p) return "no player";
    // With her place the game camera and its flat view, for walking a pad (the stick is read in its frame).
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    Vec3 view = camera ? Vec3Sub(camera->GetTarget(), camera->GetPosition()) : Vec3{};
    const float flat = std::sqrt(view.x * view.x + view.y * view.y);
    if (flat > 0.0f) view = MakeVec3(view.x / flat, view.y / flat, 0.0f);
    char text[256];
    std::snprintf(text, sizeof text, "player (%.4f, %.4f, %.4f) health %.4f camera %s view (%.3f, %.3f)",
                  p->m_vPosition.x, p->m_vPosition.y, p->m_vPosition.z, p->m_fHealth,
                  camera ? camera->GetName() : "none", view.x, view.y);
    return text;
}

uint32_t ReplayDigest::Whole() const {
    DigestHash h;
    h.Int(int32_t(actors));
    h.Int(int32_t(brains));
    return h.h;
}

ReplayDigest ComputeReplayDigest() {
    std::vector<const CActor*> actors;
    for (const CActor& a : GetActorManager()->Actors()) actors.push_back(&a);
    // By id: the table's slots are packed, so a removal reorders them.
    std::sort(actors.begin(), actors.end(), [](const CActor* a, const CActor* b) { return a->m_iId < b->m_iId; });
    DigestHash where, brain;
    for (const CActor* a : actors) {
        where.Int(a->m_iId);
        where.Int(a->m_eType);
        where.Float(a->m_vPosition.x);
        where.Float(a->m_vPosition.y);
        where.Float(a->m_vPosition.z);
        where.Float(a->m_fHealth);
        const CAIController* c = a->m_pController;
        brain.Int(a->m_iId);
        if (!c) continue;
        brain.Int(c->m_eAlertStatus);
        brain.Int(c->m_iCharacterState);
        brain.Int(c->m_iAmmo);
        brain.Int(c->m_bInCover);
        brain.Int(c->m_pTactic ? c->m_pTactic->GetKind() : -1);
        const int tasks = c->m_pTasks ? c->m_pTasks->m_iTaskCount : 0;
        brain.Int(tasks);
        for (int i = 0; i < tasks; ++i) {
            brain.Int(c->m_pTasks->m_aTasks[i].kind);
            brain.Int(c->m_pTasks->m_aTasks[i].started);
        }
    }
    brain.Int(g_PlayerStateMachine.GetState());
    ReplayDigest d;
    d.actors = where.h;
    d.brains = brain.h;
    d.random = RandomState.load(std::memory_order_relaxed);
    return d;
}

int InstallReplayDigest() {
    JoyPilotStateLine = PrintPilotState;
    return RegisterGamePhaseHook(kPhaseUpdateAlways, DigestPhase, nullptr) &&
           RegisterGameFlowStep(kStepsGameShutdown, DigestShutdown, nullptr);
}
