#include "physics/links/link_install.h"

#include <cstdio>
#include <cstring>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "physics/camera_casts.h"
#include "physics/links/joint_links.h"
#include "physics/links/link_checkpoint.h"
#include "physics/links/link_system.h"
#include "physics/links/movers.h"
#include "physics/links/ropes.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/streaming/preset_runtime.h"
#include "world/uid_table.h"

namespace {

constexpr float kTickSeconds = 0.033333335f;

bool Ready() { return GetPhysicsWorld() && LinkMap(); }

void RunLinkUpdate(float dt) {
    QenLinkSystem& s = g_QenLinkSystem;
    s.ProcessDeactivations();
    s.ProcessActivations();
    s.UpdateRopes(dt);
    s.StepAttachments();
}

void LinkPhase(const GameFrameContext& frame, void*) {
    if (Ready()) RunLinkUpdate(frame.ticks * kTickSeconds);
}

void SyncPhase(const GameFrameContext&, void*) {
    if (Ready()) g_QenLinkSystem.SyncLinkModels();
}

void AreaChanged(int) {
    if (Ready()) RunLinkUpdate(kTickSeconds);
}

void StepHitRope(PhysRigidBody* body, float strength, const Vec4& hitVector) { HitRope(body, strength, hitVector); }
void StepMoversHook(float dt) { g_QenLinkSystem.StepMovers(dt); }
void StepRopesHook(float) { g_QenLinkSystem.StepRopes(); }

void RemoveRopeModel(uint32_t handle) { ForgetPendingModel(handle); }
void ActivateLink(ZWMap&, int constraint) { g_QenLinkSystem.QueueActivation(constraint); }
void DeactivateLink(ZWMap&, int constraint) { g_QenLinkSystem.QueueDeactivation(constraint); }
// A preset brings a constraint into play: off no more, and built once its region is active.
void ActivatePresetConstraint(QenMap& map, int constraint) {
    ZWPhysicsLink* l = GetLinkRecord(&map, constraint);
    if (!l) return;
    l->flags &= ~kLinkDisabled;
    if (map.IsRegionActive(LinkRegion(&map, *l))) g_QenLinkSystem.QueueActivation(constraint);
}

// The dither test's rope link: the model of the link body, not of the rope's ends.
int RopeLinkModel(const PhysRigidBody* body, uint32_t* model) {
    QenRope* rope = FindRopeById(int32_t(uint32_t(reinterpret_cast<uintptr_t>(body->GetUserData())) & 0x7FFFFFFFu));
    int i = rope ? GetRopeBodyIndex(rope, body) : -1;
    if (!rope || i < rope->FirstLink()) return 0;
    uint32_t handle = GetRopeLinkModel(rope, i - rope->FirstLink());
    if (!handle) return 0;
    if (model) *model = handle;
    return 1;
}

void StartOfPlayStep(void*) { g_QenLinkSystem.Clear(); }
void CheckpointAppliedStep(void*) {
    if (LinkMap()) g_QenLinkSystem.ResetLinkRecords();
}
void RespawnStep(void*) {
    if (LinkMap()) g_QenLinkSystem.ResetLinkRecords();
}
void ResetStep(void*) { g_QenLinkSystem.Clear(); }

int RecordOfUid(uint32_t uid) {
    ZWMap* map = LinkMap();
    return map ? map->FindIndexByUid(kUidConstraint, uid) : -1;
}

// "qenta.link enable|disable|pause|resume UID" and "qenta.link switch UID NEXTUID MODE".
int LinkCommand(const char* args, void*) {
    char verb[16] = {};
    unsigned uid = 0, next = 0;
    int mode = 0;
    int n = args && args[0] ? std::sscanf(args + 1, "%15s %u %u %d", verb, &uid, &next, &mode) : 0;
    if (n < 2 || std::strcmp(verb, "?") == 0) {
        ConsolePrint("qenta.link enable|disable|pause|resume <uid> | switch <uid> <next uid> <mode 0..2>\n");
        return 1;
    }
    int record = RecordOfUid(uid);
    int ok = 0;
    if (!std::strcmp(verb, "enable")) ok = LinkEnable(record);
    else if (!std::strcmp(verb, "disable")) ok = LinkDisable(record);
    else if (!std::strcmp(verb, "pause")) ok = LinkPauseMover(record, 1);
    else if (!std::strcmp(verb, "resume")) ok = LinkPauseMover(record, 0);
    else if (!std::strcmp(verb, "switch") && n >= 4) ok = LinkSwitchPath(record, RecordOfUid(next), mode);
    ConsolePrint(ok ? "qenta.link: %s %u\n" : "qenta.link: %s %u refused\n", verb, uid);
    return 1;
}

}  // namespace

int LinkEnable(int record) {
    ZWMap* map = LinkMap();
    ZWPhysicsLink* l = GetLinkRecord(map, record);
    if (!l) return 0;
    l->flags &= ~kLinkDisabled;
    if (int32_t(l->kind) == kLinkSplineTrack && l->refTable[1] == kLinkTableSpline)
        if (const ZWSpline* spline = GetLinkSpline(map, ResolveLinkPart(map, *l, 1))) {
            float f = NearestSplineFraction(*spline, MakeVec3(l->position.x, l->position.y, l->position.z));
            l->elapsed = float(TimeAtFraction(*l, f)) * 0.01f;
        }
    if (map->IsRegionActive(LinkRegion(map, *l))) g_QenLinkSystem.QueueActivation(record);
    return 1;
}

int LinkDisable(int record) {
    ZWPhysicsLink* l = GetLinkRecord(LinkMap(), record);
    if (!l) return 0;
    l->flags |= kLinkDisabled;
    g_QenLinkSystem.QueueDeactivation(record);
    return 1;
}

int LinkSnapRope(int record, int segment) {
    PhysicsWriteScope write;
    return SnapRope(FindRopeByRecord(record), segment);
}

int LinkRopeTo(int record, int otherRecord, float value) {
    QenRope* rope = FindRopeByRecord(record);
    if (!rope) return 0;
    rope->linkedRecord = otherRecord;
    rope->linkValue = value;
    return 1;
}

int LinkPauseMover(int record, int pause) {
    ZWPhysicsLink* l = GetLinkRecord(LinkMap(), record);
    if (!l) return 0;
    if (pause) l->flags |= kMoverPaused;
    else l->flags &= ~kMoverPaused;
    return 1;
}

int LinkSwitchPath(int record, int nextRecord, int mode) {
    QenMover* m = FindMoverOf(record);
    if (!m || !GetLinkRecord(LinkMap(), nextRecord) || mode < 0 || mode > 2) return 0;
    m->nextRecord = nextRecord;
    m->switchMode = mode;
    return 1;
}

int InstallPhysicsLinks() {
    int ok = 1;
    g_PhysicsStepHooks.hitRope = StepHitRope;
    g_PhysicsStepHooks.stepMovers = StepMoversHook;
    g_PhysicsStepHooks.stepRopes = StepRopesHook;
    g_QenMapPhysicsHooks.removeRope = RemoveRopeModel;
    g_QenMapPhysicsHooks.ropeCurve = ActivateLink;
    g_QenMapPhysicsHooks.releaseConstraintCurve = DeactivateLink;
    g_PresetRuntimeServices.activateConstraint = ActivatePresetConstraint;
    QenMapGameHooks.areaChanged = AreaChanged;
    g_DitherHooks.ropeLinkModel = RopeLinkModel;
    ok &= RegisterGamePhaseHook(kPhasePhysicsTransforms, SyncPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdate4_1, LinkPhase, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, StartOfPlayStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsCheckpointApplied, CheckpointAppliedStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsRespawnAtCheckpoint, RespawnStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ResetStep, nullptr);
    // The anchors and joints leave the world before the shut-down destroys it.
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ResetStep, nullptr);
    ok &= RegisterLinkCheckpointSection();
    static KSLConsoleCallback s_command("qenta.link", LinkCommand);
    ok &= RegisterConsoleHandler(&s_command);
    return ok;
}
