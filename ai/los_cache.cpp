#include "ai/los_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ai/actors/actor_manager.h"
#include "ai/ai_manager.h"
#include "app/core/task.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"
#include "app/engine_frame.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_ragdoll.h"

namespace {

constexpr uint32_t kSightFilter = 15;  // the first ray: what blocks sight
constexpr uint32_t kShotFilter = 14;   // the second ray: what blocks a shot
constexpr int32_t kStateArmHidden = 58;  // the second bone of the first limb pair is not sampled in it
constexpr int32_t kStateHoldWater = 104, kStateHoldWaterMove = 116;

// An entry in one word: stamp bits low, code in bits 32..39, the clear-line flag in bit 40.
uint64_t Pack(int code, float stamp, bool clearLine) {
    uint32_t bits;
    std::memcpy(&bits, &stamp, sizeof bits);
    return uint64_t(bits) | (uint64_t(uint8_t(code)) << 32) | (clearLine ? uint64_t(1) << 40 : 0);
}
void Unpack(uint64_t word, int* code, float* stamp, bool* clearLine) {
    const uint32_t bits = uint32_t(word);
    float s;
    std::memcpy(&s, &bits, sizeof s);
    if (stamp) *stamp = s;
    if (code) *code = int((word >> 32) & 0xFF);
    if (clearLine) *clearLine = ((word >> 40) & 1) != 0;
}

// A sample point of the target: the ragdoll bone and the code it gives.
struct SamplePoint {
    int32_t bone;
    int code;
};

// Torso, the first limb pair (upper arms), the second (thighs), the head; bones the character lacks are -1.
int SamplePoints(const CharacterController& c, SamplePoint (&out)[6]) {
    const CharacterController::RagdollBoneSet& b = c.ragdollBones;
    using Limb = CharacterController::RagdollBoneSet;
    const int32_t torso = b.spineCount > 0 ? b.spine[std::min(b.spineCount, Limb::kMaxSpine) - 1] : b.pelvis;
    const bool armHidden = c.currentState == kStateArmHidden;
    const SamplePoint all[6] = {{torso, 1},
                                {b.limbs[Limb::kUpperArm][0], 3},
                                {armHidden ? -1 : b.limbs[Limb::kUpperArm][1], 5},
                                {b.limbs[Limb::kThigh][0], 4},
                                {b.limbs[Limb::kThigh][1], 6},
                                {b.head, 2}};
    int n = 0;
    for (const SamplePoint& p : all)
        if (p.bone >= 0) out[n++] = p;
    return n;
}

}  // namespace

// The game's rays meet the characters as their ragdoll bodies.
bool RayHitIsActorBody(const GameRayHit& hit, const CActor& target, const CharacterController& character) {
    if (hit.kind == kGameRayHitNone || !hit.object) return false;
    const int32_t handle = target.GetHandle();
    if (hit.kind == kGameRayHitCharacter && handle >= 0 && hit.objectWords[0] == handle) return true;
    BhvRagdollInstance* ragdoll = character.GetRagdollInstance();
    if (!ragdoll) return false;
    for (const PhysRigidBody* body : ragdoll->RigidBodies())
        if (body == hit.object) return true;
    return false;
}

RaycastCache& GetRaycastCache() {
    static RaycastCache cache;
    return cache;
}

void RaycastCache::Init() {
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        m_pendingTracks.clear();
        m_pendingUntracks.clear();
    }
    m_frames = m_pairs = m_rays = m_skipped = 0;
    Reset();
}

void RaycastCache::Reset() {
    if (m_tasks) m_tasks->Wait();
    m_slotLock.EnterWrite();
    for (std::atomic<CActor*>& s : m_slots) s.store(nullptr);
    for (auto& row : m_entries)
        for (std::atomic<uint64_t>& e : row) e.store(0);
    m_slotLock.LeaveWrite();
    if (!m_tasks) {
        void* block = NewTaskList();
        if (block) m_tasks = new (block) KSLTaskList("AIRaycastCacheTask", kTaskEntries, 0, 0);
    }
}

void RaycastCache::Shutdown() {
    if (m_tasks) m_tasks->Wait();
    // The game's end has told them: the next game counts its own.
    for (std::atomic<uint32_t>* c : {&m_frames, &m_pairs, &m_rays, &m_skipped}) c->store(0);
    std::lock_guard<std::mutex> lock(m_cacheLock);
    std::vector<CActor*>().swap(m_pendingTracks);
    std::vector<CActor*>().swap(m_pendingUntracks);
}

// A request cancels a pending one of the other kind, else joins its own list once.
void RaycastCache::Request(CActor* actor, std::vector<CActor*>& own, std::vector<CActor*>& other) {
    if (!actor) return;
    std::lock_guard<std::mutex> lock(m_cacheLock);
    auto undo = std::find(other.begin(), other.end(), actor);
    if (undo != other.end()) {
        other.erase(undo);
        return;
    }
    if (std::find(own.begin(), own.end(), actor) == own.end()) own.push_back(actor);
}

void RaycastCache::RequestTrack(CActor* actor) { Request(actor, m_pendingTracks, m_pendingUntracks); }
void RaycastCache::RequestUntrack(CActor* actor) { Request(actor, m_pendingUntracks, m_pendingTracks); }

void RaycastCache::UntrackNow(const CActor* actor) {
    if (!actor) return;
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        const auto drop = [actor](std::vector<CActor*>& list) {
            list.erase(std::remove(list.begin(), list.end(), actor), list.end());
        };
        drop(m_pendingTracks);
        drop(m_pendingUntracks);
    }
    // The writer side waits for every pair job inside its reads; none starts until the slot is clear.
    m_slotLock.EnterWrite();
    for (int i = 0; i < kTracked; ++i)
        if (m_slots[i].load() == actor) {
            m_slots[i].store(nullptr);
            for (std::atomic<uint64_t>& e : m_entries[i]) e.store(0);
        }
    m_slotLock.LeaveWrite();
}

int RaycastCache::SlotOf(const CActor* actor) const {
    if (!actor) return -1;
    for (int i = 0; i < kTracked; ++i)
        if (m_slots[i].load(std::memory_order_acquire) == actor) return i;
    return -1;
}

void RaycastCache::Store(int viewer, int target, int code, float stamp, bool clearLine) {
    if (viewer < 0 || viewer >= kTracked || target < 0 || target >= kTracked) return;
    m_entries[viewer][target].store(Pack(code, stamp, clearLine), std::memory_order_release);
}

bool RaycastCache::Entry(int viewer, int target, int* code, float* stamp, bool* clearLine) const {
    if (viewer < 0 || viewer >= kTracked || target < 0 || target >= kTracked) return false;
    Unpack(m_entries[viewer][target].load(std::memory_order_acquire), code, stamp, clearLine);
    return true;
}

bool RaycastCache::Query(const CActor* viewer, const CActor* target, int* code, bool* clearLine) const {
    const int i = SlotOf(viewer), j = SlotOf(target);
    if (i < 0 || j < 0) return false;
    int c;
    float stamp;
    bool clear;
    Entry(i, j, &c, &stamp, &clear);
    if (AITime - stamp > kMaxAge) return false;
    if (code) *code = c;
    if (clearLine) *clearLine = clear;
    return true;
}

bool RaycastCache::HasClearLine(const CActor* viewer, const CActor* target) const {
    bool clear = false;
    return Query(viewer, target, nullptr, &clear) && clear;
}

bool RaycastCache::Lookup(const CActor* viewer, const CActor* target, int* code) const {
    const int i = SlotOf(viewer), j = SlotOf(target);
    if (i < 0 || j < 0 || m_entries[i][j].load() == 0) return false;
    return Query(viewer, target, code, nullptr);
}

CActor* RaycastCache::TrackedAt(int slot) const {
    return slot >= 0 && slot < kTracked ? m_slots[slot].load() : nullptr;
}

int RaycastCache::TrackedCount() const {
    int n = 0;
    for (const std::atomic<CActor*>& s : m_slots) n += s.load() ? 1 : 0;
    return n;
}

int RaycastCache::PendingTracks() const {
    std::lock_guard<std::mutex> lock(m_cacheLock);
    return int(m_pendingTracks.size());
}

int RaycastCache::PendingUntracks() const {
    std::lock_guard<std::mutex> lock(m_cacheLock);
    return int(m_pendingUntracks.size());
}

RaycastCache::Counters RaycastCache::GetCounters() const {
    return {m_frames.load(), m_pairs.load(), m_rays.load(), m_skipped.load()};
}

bool RaycastCache::IsIdle() const { return !m_tasks || m_tasks->IsIdle(); }

void RaycastCache::Wait() {
    if (m_tasks) m_tasks->Wait();
}

bool RaycastCache::ScheduleFrame() {
    if (!m_tasks || !m_tasks->IsIdle()) return false;
    CActorManager* actors = GetActorManager();
    if (!actors) return false;
    bool characters = false;
    for (const CActor& a : actors->Actors()) characters = characters || a.GetCharacter();
    if (!characters) return false;
    RequestTrack(actors->GetPlayer());
    PushFrame(AITime);
    return true;
}

void RaycastCache::PushFrame(float stamp) {
    if (!m_tasks) return;
    m_stamp.store(stamp);
    // The requests so far and who counts as alive are taken here, on the thread that changes health: the jobs run
    // beside the AI update and read neither.
    ApplyPending();
    uint32_t alive = 0;
    m_slotLock.EnterRead();
    for (int i = 0; i < kTracked; ++i)
        if (const CActor* a = m_slots[i].load(); a && !a->IsDead()) alive |= 1u << i;
    m_slotLock.LeaveRead();
    m_alive.store(alive);
    // Counted in before it is queued, under the level lock's section, so a level set-up or clear that starts
    // meanwhile waits for it; while one runs (it holds the section) no frame job starts.
    if (!AILevelJobBegin()) return;
    m_tasks->Push(FrameJob, 0);
}

void RaycastCache::ApplyPending() {
    std::lock_guard<std::mutex> lock(m_cacheLock);
    m_slotLock.EnterWrite();
    for (CActor* a : m_pendingUntracks) {
        const int i = SlotOf(a);
        if (i < 0) continue;
        m_slots[i].store(nullptr);
        for (std::atomic<uint64_t>& e : m_entries[i]) e.store(0);
    }
    m_pendingUntracks.clear();
    for (CActor* a : m_pendingTracks) {
        if (SlotOf(a) >= 0) continue;
        for (int i = 0; i < kTracked; ++i) {
            if (m_slots[i].load()) continue;
            m_slots[i].store(a);
            for (std::atomic<uint64_t>& e : m_entries[i]) e.store(0);
            break;
        }  // a 17th actor is dropped
    }
    m_pendingTracks.clear();
    m_slotLock.LeaveWrite();
}

void RaycastCache::FrameJob(int, uintptr_t) { GetRaycastCache().RunFrame(); }

void RaycastCache::RunFrame() {
    ++m_frames;
    ApplyPending();
    uintptr_t words[kTracked * (kTracked - 1)];
    int n = 0;
    const uint32_t alive = m_alive.load();
    m_slotLock.EnterRead();
    for (int i = 0; i < kTracked; ++i) {
        // A dead viewer sees nothing (an actor tracked since the frame was pushed waits a frame); a dead target is
        // still tested.
        if (!m_slots[i].load() || !(alive & (1u << i))) continue;
        for (int j = 0; j < kTracked; ++j)
            if (j != i && m_slots[j].load()) words[n++] = uintptr_t(j) + (uintptr_t(i) << 16);
    }
    m_slotLock.LeaveRead();
    // Each pair job holds a count of the level lock until it is done; this job's own count ends last.
    for (int k = 0; k < n; ++k) AILevelLock.busy.fetch_add(1, std::memory_order_acq_rel);
    for (int k = 0; k < n; ++k) m_tasks->Push(PairJob, words[k]);
    AILevelJobEnd();
}

void RaycastCache::PairJob(int, uintptr_t word) {
    GetRaycastCache().RunPair(int(word >> 16), int(word & 0xFFFF));
    AILevelJobEnd();
}

void RaycastCache::RunPair(int i, int j) {
    ++m_pairs;
    if (i == j || i < 0 || j < 0 || i >= kTracked || j >= kTracked) return;
    m_slotLock.EnterRead();
    const CActor* viewer = m_slots[i].load();
    const CActor* target = m_slots[j].load();
    const CharacterController* eyes = viewer ? viewer->GetCharacter() : nullptr;
    const CharacterController* body = target ? target->GetCharacter() : nullptr;
    if (!eyes || !body) {
        m_slotLock.LeaveRead();
        return;
    }
    SamplePoint points[6];
    const int count = SamplePoints(*body, points);
    int code = 0, cast = 0;
    bool clear = false;
    for (int k = 0; k < count && code == 0; ++k) {
        // A busy world skips the point, except where results are taken at fixed frames: the read waits there.
        if (FixedFrameResults()) BeginPhysicsAccess(1);
        else if (!TryBeginPhysicsRead()) {
            ++m_skipped;
            continue;
        }
        bool hasBody = false;
        const Vec4 b = body->GetBoneBodyPosition(points[k].bone, &hasBody);
        Vec4 axis, eye;
        eyes->GetBonePositionAndAxis(eyes->ragdollBones.head, axis, eye);
        const Vec3 point = MakeVec3(b.x * 100.0f, b.y * 100.0f, -b.z * 100.0f);
        const Vec3 from = MakeVec3(eye.x, eye.y, eye.z);
        const Vec3 d = Vec3Sub(point, from);
        const float length = Vec3Length(d);
        if (!hasBody || !Vec3IsFinite(point) || !Vec3IsFinite(from) || !(length > 0.0f) || !std::isfinite(length)) {
            EndPhysicsAccess(1);
            continue;
        }
        const Vec3 direction = Vec3Scale(d, 1.0f / length);
        const void* own = eyes->GetRagdollBodyOfBone(eyes->ragdollBones.head);
        GameRayHit sight = {}, shot = {};
        GameRayCast(from, direction, length, kSightFilter, &sight, own, 0);
        const int blocked = GameRayCast(from, direction, length, kShotFilter, &shot, own, 0);
        ++cast;
        if (RayHitIsActorBody(sight, *target, *body)) {
            code = points[k].code;
            clear = !blocked || RayHitIsActorBody(shot, *target, *body);
            if (target->m_eType == ActorType_Player &&
                (body->currentState == kStateHoldWater || body->currentState == kStateHoldWaterMove))
                code = 1;
        }
        EndPhysicsAccess(1);
    }
    m_rays += uint32_t(cast);
    if (cast > 0) Store(i, j, code, m_stamp.load(), code != 0 && clear);
    m_slotLock.LeaveRead();
}
