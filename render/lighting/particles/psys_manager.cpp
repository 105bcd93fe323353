// The particle-system manager: slots, handles, creation, cloning, release and the per-frame update task.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/core/random.h"
#include "app/core/task.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/lighting/particles/psys.h"
#include "render/view.h"

CriticalSection PSysRequestLock, PSysQueueLock, PSysUpdateLock;
PSysReleaseHookPair PSysReleaseHook;
void (*PSysOwnerSyncHook)(int phase) = nullptr;
void (*PSysReleasedHook)(int32_t id, int32_t slot) = nullptr;
PSysCameraState g_PSysCamera;
Vec4 KLPSysMgr::cameraPosition = {};

namespace {

struct PendingChange {
    int32_t id, slot, add;
};

struct Manager {
    int32_t running = 0;
    PSysInstance slots[kPSysSlots + 1];  // slot 0 unused
    PSysHandle live[kPSysSlots];
    int32_t liveCount = 0;
    PendingChange pending[kPSysSlots];
    int32_t pendingCount = 0;
    int32_t tableFull = 0;
    PSysUpdateRequest request;
    VLVertexBuffer* buffers[3] = {};
    int32_t bufferIndex = 0;
    KSLTaskList* tasks = nullptr;
    // The update task's random numbers: the particles it emits draw here, not from the shared generator, whose
    // order between threads the machine's load would decide.
    RandomGenerator stream{0x3C6EF372u};
    PSysRenderLists lists;
    PSysHandle passList[kPSysSlots];  // the live list as the pass found it
    int32_t lightsOff[kPSysSlots];
    int32_t lightsOffCount = 0;
};

Manager& M() {
    static Manager* m = new Manager;  // lives for the run: task threads may still read it at exit
    return *m;
}

// A build target while no vertex buffer exists, so the ranges and lists still describe the frame.
PSysVertex* ScratchVertices() {
    static PSysVertex* v = static_cast<PSysVertex*>(EngineHeapAllocNoContext(sizeof(PSysVertex) * kPSysMaxVertices));
    return v;
}

bool InRange(int32_t slot) { return slot >= 1 && slot <= kPSysSlots; }

PSysHandle AllocateSlot() {
    Manager& m = M();
    for (int32_t s = 1; s <= kPSysSlots; ++s) {
        if (m.slots[s].state != kPSysFree) continue;
        m.tableFull = 0;
        const int32_t id = int32_t(++HandleGenerationCounter);
        m.slots[s].id = id;
        return {id, s};
    }
    m.tableFull = 1;
    return {int32_t(++HandleGenerationCounter), 0};
}

int QueueChange(int32_t id, int32_t slot, int32_t add) {
    Manager& m = M();
    if (m.pendingCount >= kPSysSlots) return 0;
    m.pending[m.pendingCount++] = {id, slot, add};
    return 1;
}

// Under the request lock: a taken slot whose add could not be queued goes back to the free state.
PSysHandle Commit(PSysHandle h) {
    if (QueueChange(h.id, h.slot, 1)) return h;
    PSysInstance& s = M().slots[h.slot];
    s.FreeBlocks();
    s.state = kPSysFree;
    return {};
}

void ReleaseImmediate(int32_t id, int32_t slot);

void ReleaseChildren(PSysInstance& s) {
    if (s.birthTemplate.slot) {
        if (s.particles && s.capacity >= 1)
            for (int i = 0; i < s.capacity; ++i) {
                PSysHandle& c = s.particles[i].child;
                if (c.slot) ReleaseImmediate(c.id, c.slot);
                c = {};
            }
        const PSysHandle t = s.birthTemplate;
        s.birthTemplate = {};
        ReleaseImmediate(t.id, t.slot);
    }
    if (s.deathTemplate.slot) {
        const PSysHandle t = s.deathTemplate;
        s.deathTemplate = {};
        ReleaseImmediate(t.id, t.slot);
    }
}

void ReleaseImmediate(int32_t id, int32_t slot) {
    if (!InRange(slot)) return;
    Manager& m = M();
    ScopedLock lock(PSysUpdateLock);
    PSysInstance& s = m.slots[slot];
    if (s.id != id) return;
    int32_t at = -1;
    for (int32_t i = 0; i < m.liveCount; ++i)
        if (m.live[i].id == id && m.live[i].slot == slot) at = i;
    if (at < 0) return;
    std::move(m.live + at + 1, m.live + m.liveCount, m.live + at);
    --m.liveCount;
    ReleaseChildren(s);
    if (PSysReleaseHook.before) PSysReleaseHook.before();
    s.FreeBlocks();
    // The light API belongs to the main thread: it switches the light off before the light passes.
    if (s.lightHandle && m.lightsOffCount < kPSysSlots) m.lightsOff[m.lightsOffCount++] = s.lightHandle;
    s.lightUpdate.pending = 0;
    s.lightHandle = 0;
    s.liveCount = s.emitted = s.budget = 0;
    s.collisionPlanes = nullptr;
    s.collisionCount = 0;
    s.state = kPSysFree;
    if (PSysReleaseHook.after) PSysReleaseHook.after();
    if (PSysReleasedHook) PSysReleasedHook(id, slot);
}

// The dynamic buffers are default-pool objects: released before a device reset and made again after it.
int32_t ReleaseOnDeviceLoss(int32_t) {
    KLPSysMgr::WaitForUpdate();
    KLPSysMgr::ReleaseVertexBuffers();
    return 1;
}
void CreateOnDeviceReset(KLDeviceUserProxy*) {
    if (KLPSysMgr::IsRunning()) KLPSysMgr::CreateVertexBuffers();
}

}  // namespace

void KLPSysMgr::Start() {
    Manager& m = M();
    if (m.running) return;
    static KLDeviceUserProxy* deviceUser = new KLDeviceUserProxy(ReleaseOnDeviceLoss, CreateOnDeviceReset);
    (void)deviceUser;
    CreateVertexBuffers();
    if (!m.tasks) m.tasks = new KSLTaskList("KLPSysMgr::Update", kPSysSlots, 0, 1);
    m.bufferIndex = 0;
    m.running = 1;
}

int KLPSysMgr::IsRunning() { return M().running; }

void KLPSysMgr::CreateVertexBuffers() {
    Manager& m = M();
    for (VLVertexBuffer*& b : m.buffers)
        if (!b && VLCreateVertexBuffer(kPSysBufferBytes, kGfxUsageDynamic | kGfxUsageWriteOnly, 0, kGfxPoolDefault,
                                       &b) < 0)
            b = nullptr;
}

void KLPSysMgr::ReleaseVertexBuffers() {
    for (VLVertexBuffer*& b : M().buffers) {
        if (b) b->Release();
        b = nullptr;
    }
    ReleaseParticleDeclaration();
}

PSysHandle KLPSysMgr::CreateSystem(PSysDesc& desc) {
    Manager& m = M();
    if (!m.running) return {};
    if (const char* cause = RefusedPSysDesc(desc)) {
        ConsolePrint("Particle system refused: %s is not a finite number\n", cause);
        return {};
    }
    // A skinned emitter's set-up needs the update lock, which is always taken before the request lock.
    const bool skinned = desc.I32(psysdesc::kSkinModel) > 0;
    if (skinned) PSysUpdateLock.Enter();
    PSysHandle h;
    {
        ScopedLock lock(PSysRequestLock);
        h = AllocateSlot();
        if (h.slot) {
            m.slots[h.slot].InitFromDesc(desc);
            h = Commit(h);
        } else {
            h.slot = 0;
        }
    }
    if (skinned) PSysUpdateLock.Leave();
    return h;
}

PSysHandle KLPSysMgr::CloneSystem(PSysHandle source) {
    Manager& m = M();
    if (!m.running || !InRange(source.slot)) return {};
    ScopedLock lock(PSysRequestLock);
    const PSysInstance& src = m.slots[source.slot];
    // A stale handle must not clone whatever system holds the slot now.
    if (src.id != source.id || src.capacity == 0) return {};
    PSysHandle h = AllocateSlot();
    if (!h.slot) return {0, 0};
    PSysInstance& dst = m.slots[h.slot];
    static_cast<PSysFields&>(dst) = src;
    dst.id = h.id;
    dst.material = src.material;
    dst.extension.lightCentre = src.extension.lightCentre;
    std::copy(src.extension.bleed, src.extension.bleed + 2, dst.extension.bleed);
    std::copy(src.extension.colourParams, src.extension.colourParams + 4, dst.extension.colourParams);
    dst.materialExtension = &dst.extension;
    dst.particles = nullptr;
    dst.ownerBlock = nullptr;
    dst.skinModel = 0, dst.emissionPointCount = 0;
    dst.skinSamples = nullptr, dst.emissionPoints = nullptr, dst.skinBlock = nullptr;
    dst.capacity = 0;  // so the allocation below makes a fresh array
    dst.AllocateParticles((src.status & 1) ? -1 : src.capacity);
    return Commit(h);
}

void KLPSysMgr::ReleaseSystem(int32_t id, int32_t slot, int32_t deferred) {
    if (!InRange(slot)) return;
    if (deferred) {
        ScopedLock request(PSysRequestLock);
        ScopedLock queue(PSysQueueLock);
        QueueChange(id, slot, 0);
        return;
    }
    ReleaseImmediate(id, slot);
}

void KLPSysMgr::ReleaseAll() {
    Manager& m = M();
    if (!m.running) return;
    ScopedLock lock(PSysUpdateLock);
    while (m.liveCount > 0) {
        const PSysHandle h = m.live[m.liveCount - 1];
        const int32_t before = m.liveCount;
        ReleaseImmediate(h.id, h.slot);
        if (m.liveCount == before) --m.liveCount;  // an entry whose slot moved on
    }
}

void KLPSysMgr::ResetSystem(int32_t id, int32_t slot) {
    if (PSysInstance* s = Find({id, slot})) s->liveCount = 0, s->emitted = 0;
}

void KLPSysMgr::StopSystem(int32_t id, int32_t slot) {
    if (PSysInstance* s = Find({id, slot})) s->stopRequest = 1;
}

void KLPSysMgr::Update(float seconds, const Vec4& a, const Vec4& b, const Vec4& c, int32_t planeCount,
                       const PSysClipPlane* planes, const PSysHandle* listed, int32_t listedCount) {
    Manager& m = M();
    if (!m.running) return;
    // The previous pass may still run: the request is the task's input.
    m.tasks->Wait();
    g_PSysCamera.a = a, g_PSysCamera.b = b, g_PSysCamera.c = c;
    if (planeCount == 0) {
        g_PSysCamera.planeCount = 0;
        static const int kTested[5] = {kFrustumNear, kFrustumLeft, kFrustumRight, kFrustumTop, kFrustumBottom};
        for (int k = 0; k < 5; ++k) {
            const KLFrustumPlaneRecord& v = CurrentView.planes[kTested[k]];
            g_PSysCamera.viewPlanes[k] = {{v.point.x, v.point.y, v.point.z, 0.0f}, {v.normal.x, v.normal.y, v.normal.z, 0.0f}};
        }
    } else if (planes) {
        g_PSysCamera.planeCount = std::min(std::max(planeCount, 0), kPSysMaxClipPlanes);
        std::copy(planes, planes + g_PSysCamera.planeCount, g_PSysCamera.planes);
    }
    m.request.seconds = seconds;
    m.request.listedCount = listed ? std::clamp(listedCount, 0, kPSysMaxListed) : 0;
    if (m.request.listedCount) std::copy(listed, listed + m.request.listedCount, m.request.listed);
    m.request.lightCounter = LightCounter;
    std::copy(g_LightSet.records, g_LightSet.records + kLightSetRecords, m.request.lights);
    m.tasks->Push(&KLPSysMgr::UpdateTask, uintptr_t(&m.request));
}

void KLPSysMgr::WaitForUpdate() {
    if (M().tasks) M().tasks->Wait();
}

void KLPSysMgr::UpdateTask(int, uintptr_t) {
    Manager& m = M();
    const PSysUpdateRequest& r = m.request;
    ScopedLock update(PSysUpdateLock);
    RandomStreamScope stream(&m.stream);
    {
        ScopedLock request(PSysRequestLock);
        for (int32_t i = 0; i < m.pendingCount; ++i) {
            const PendingChange c = m.pending[i];
            if (c.add) {
                if (m.liveCount < kPSysSlots) m.live[m.liveCount++] = {c.id, c.slot};
            } else {
                ReleaseImmediate(c.id, c.slot);
            }
        }
        m.pendingCount = 0;
    }
    if (PSysOwnerSyncHook) PSysOwnerSyncHook(0);
    // The pass walks the list as it stood, so a release in the pass neither skips nor repeats a system.
    const int32_t n = m.liveCount;
    std::copy(m.live, m.live + n, m.passList);
    for (int32_t i = 0; i < n; ++i) {
        const PSysHandle h = m.passList[i];
        PSysInstance& s = m.slots[h.slot];
        if (s.id != h.id || s.state == kPSysFree) continue;
        if (!s.particles || (s.flags & kPSysTemplate)) continue;
        s.Update(r.seconds, r.lights, r.lightCounter);
        if (s.state == kPSysFinished) ReleaseImmediate(h.id, h.slot);
    }
    m.bufferIndex = (m.bufferIndex + 1) % 3;
    VLVertexBuffer* vb = m.buffers[m.bufferIndex];
    void* data = nullptr;
    const bool locked = vb && vb->Lock(&data, kGfxLockDiscard) >= 0 && data;
    BuildVertices(&r, locked ? static_cast<PSysVertex*>(data) : ScratchVertices());
    if (locked) vb->Unlock();
    std::fill(&m.lists.counts[0][0], &m.lists.counts[0][0] + kPSysLayers * kPSysKinds, 0);
    for (int32_t i = 0; i < m.liveCount; ++i)
        if (m.slots[m.live[i].slot].viewKind != 1) ClassifySystem(m.live[i].slot);
    for (int32_t i = 0; i < r.listedCount; ++i)
        if (Find(r.listed[i])) ClassifySystem(r.listed[i].slot);
    if (PSysOwnerSyncHook) PSysOwnerSyncHook(1);
}

void KLPSysMgr::BuildVertices(const PSysUpdateRequest* request, PSysVertex* out) {
    Manager& m = M();
    int32_t counter = 0;
    for (int32_t s = 0; s <= kPSysSlots; ++s) m.lists.rangeStart[s] = -1, m.lists.rangeCount[s] = 0;
    auto build = [&](int32_t slot) {
        m.slots[slot].BuildVertices(out, &counter, slot);
    };
    for (int32_t i = 0; i < m.liveCount; ++i)
        if (!request || m.slots[m.live[i].slot].viewKind != 1) build(m.live[i].slot);
    if (request)
        for (int32_t i = 0; i < request->listedCount; ++i)
            if (Find(request->listed[i])) build(request->listed[i].slot);
    m.lists.totalVertices = counter;
}

PSysInstance* KLPSysMgr::Slot(int32_t slot) { return InRange(slot) ? &M().slots[slot] : nullptr; }

PSysInstance* KLPSysMgr::Find(PSysHandle h) {
    if (!InRange(h.slot) || h.id == 0) return nullptr;
    PSysInstance& s = M().slots[h.slot];
    return s.id == h.id ? &s : nullptr;
}

int32_t KLPSysMgr::TakeLightsToSwitchOff(int32_t* out, int32_t max) {
    Manager& m = M();
    ScopedLock lock(PSysUpdateLock);
    const int32_t n = std::min(m.lightsOffCount, max);
    std::copy(m.lightsOff, m.lightsOff + n, out);
    m.lightsOffCount = 0;
    return n;
}

int32_t KLPSysMgr::LiveCount() { return M().liveCount; }
const PSysHandle* KLPSysMgr::LiveList() { return M().live; }
int32_t KLPSysMgr::PendingCount() { return M().pendingCount; }
int32_t KLPSysMgr::TableFull() { return M().tableFull; }
const PSysRenderLists& KLPSysMgr::Lists() { return M().lists; }
PSysRenderLists& PSysMutableLists() { return M().lists; }
int32_t KLPSysMgr::BufferIndex() { return M().bufferIndex; }
VLVertexBuffer* KLPSysMgr::Buffer(int32_t index) { return index >= 0 && index < 3 ? M().buffers[index] : nullptr; }
KSLTaskList& KLPSysMgr::Tasks() { return *M().tasks; }

void KLPSysMgr::Shutdown() {
    Manager& m = M();
    if (m.tasks) m.tasks->Wait();
    ScopedLock lock(PSysUpdateLock);
    for (int32_t s = 1; s <= kPSysSlots; ++s) {
        m.slots[s].FreeBlocks();
        m.slots[s].Reset();
        m.slots[s].id = 0;
    }
    m.liveCount = m.pendingCount = 0;
    m.tableFull = 0;
    for (int32_t s = 0; s <= kPSysSlots; ++s) m.lists.rangeStart[s] = -1, m.lists.rangeCount[s] = 0;
    std::fill(&m.lists.counts[0][0], &m.lists.counts[0][0] + kPSysLayers * kPSysKinds, 0);
    m.running = 0;
}
