// Triggers, region items, named callbacks, sequences by name and camera slots.
#include <strings.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "world/map.h"

ZWModelServicesTable g_ZWModelServices = {};
ZWCameraServicesTable g_ZWCameraServices = {};
ZWRegionHooksTable g_ZWRegionHooks = {};

void ZWFreeRegionServiceState(ZWRegionServiceState& s) {
    for (auto& bucket : s.contentRects) bucket.Free();
    s.movedContent.Free();
    s.movedAssets.Free();
    s.variantList.Free();
    s.soundUsage.Free();
    s.buildingRegion = -1;
    s.builderStatus = 0;
    for (int32_t& r : s.cameraSlotRefs) r = 0;
    s.altCameraSlot = 0;
    s.cameraWord = 0;
}

namespace {

constexpr uint32_t kTriggerEllipsoid = 0x10;
constexpr uint32_t kTriggerCentreBlock = 0x2;
constexpr uint32_t kTriggerWordBlock = 0x400;

// Per-axis offset of the point from the centre in half extents; a flat axis keeps the difference.
float EllipsoidMeasure(const AreaTrigger& t, const Vec3& p) {
    const float mins[3] = {t.boxMin.x, t.boxMin.y, t.boxMin.z}, maxs[3] = {t.boxMax.x, t.boxMax.y, t.boxMax.z};
    const float ps[3] = {p.x, p.y, p.z};
    float sum = 0.0f;
    for (int a = 0; a < 3; ++a) {
        float h = (maxs[a] - mins[a]) * 0.5f;
        float d = (mins[a] + maxs[a]) * 0.5f - ps[a];
        if (h != 0.0f) d /= h;
        sum += d * d;
    }
    return sum;
}

void* MakeCentreBlock(const AreaTrigger& t) {
    float* b = static_cast<float*>(EngineHeapAlloc(24));
    if (!b) return nullptr;
    std::memset(b, 0, 24);
    b[0] = (t.boxMin.x + t.boxMax.x) * 0.5f;
    b[1] = (t.boxMin.y + t.boxMax.y) * 0.5f;
    b[2] = (t.boxMin.z + t.boxMax.z) * 0.5f;
    return b;
}

void* MakeWordBlock() {
    uint32_t* b = static_cast<uint32_t*>(EngineHeapAlloc(8));
    if (!b) return nullptr;
    b[0] = 0xFFFFFFFFu;
    b[1] = 0;
    return b;
}

KLTArrayOf<ZWNamedCallback>& Callbacks(ZWMap& map) {
    return *reinterpret_cast<KLTArrayOf<ZWNamedCallback>*>(&map.m_namedCallbacks);
}

void* CameraInSlot(const ZWMap& map, int slot) {
    return slot >= 1 && slot <= kZWCameraSlots ? map.m_cameraTable[slot] : nullptr;
}

}  // namespace

int AreaTrigger::ContainsPoint(const Vec3& p) const {
    if (flags & kTriggerEllipsoid) return EllipsoidMeasure(*this, p) <= 1.0f ? 1 : 0;
    return boxMin.x <= p.x && p.x <= boxMax.x && boxMin.y <= p.y && p.y <= boxMax.y && boxMin.z <= p.z &&
                   p.z <= boxMax.z
               ? 1
               : 0;
}

float AreaTrigger::DistanceOutside(const Vec3& p) const {
    if (flags & kTriggerEllipsoid) {
        float t = EllipsoidMeasure(*this, p) - 1.0f;
        return t > 0.0f ? t : 0.0f;
    }
    if (ContainsPoint(p)) return 0.0f;
    auto gap = [](float v, float lo, float hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0f; };
    float g = gap(p.x, boxMin.x, boxMax.x), gy = gap(p.y, boxMin.y, boxMax.y), gz = gap(p.z, boxMin.z, boxMax.z);
    if (gy > g) g = gy;
    if (gz > g) g = gz;
    return g;
}

void AreaTrigger::SetFlags(uint32_t n) {
    // One block pointer serves both flags: a block is freed only by the flag that made it, and
    // when both are turned on at once the centre block (flag 2) is kept.
    if ((flags & kTriggerCentreBlock) && !(n & kTriggerCentreBlock)) {
        EngineHeapFree(extraBlock);
        extraBlock = nullptr;
    } else if (!(flags & kTriggerCentreBlock) && (n & kTriggerCentreBlock)) {
        EngineHeapFree(extraBlock);
        extraBlock = MakeCentreBlock(*this);
    }
    if ((flags & kTriggerWordBlock) && !(n & kTriggerWordBlock)) {
        if (!(n & kTriggerCentreBlock)) {
            EngineHeapFree(extraBlock);
            extraBlock = nullptr;
        }
    } else if (!(flags & kTriggerWordBlock) && (n & kTriggerWordBlock) && !(n & kTriggerCentreBlock)) {
        EngineHeapFree(extraBlock);
        extraBlock = MakeWordBlock();
    }
    // Clearing flag 2 while 0x400 stays leaves no block: the two words come back, so a writer of the
    // flags' block always has one.
    if ((n & kTriggerWordBlock) && !(n & kTriggerCentreBlock) && !extraBlock) extraBlock = MakeWordBlock();
    flags = n;
}

void AreaTrigger::ResetFlags(uint32_t n) {
    EngineHeapFree(extraBlock);
    extraBlock = nullptr;
    flags = n;
    if (n & kTriggerCentreBlock) extraBlock = MakeCentreBlock(*this);
    else if (n & kTriggerWordBlock) extraBlock = MakeWordBlock();
}

// Region items.

int ZWMap::FindAreaItem(int r, int32_t value) {
    ZWRegion* region = GetRegion(r);
    if (!region) return -1;
    for (int i = 0; i < region->items.Count(); ++i)
        if (region->items.At(i)->value == value) return i;
    return -1;
}

ZWRegionItem* ZWMap::GetAreaItemByHandle(uint32_t handle) {
    int r = int(handle >> 16);
    if (r == 0xFFFF) r = kZWRegionMapWide;
    ZWRegion* region = GetRegion(r);
    return region ? region->items.At(int(handle & 0xFFFFu)) : nullptr;
}

ZWRegionItem* ZWRegion::GetItem(int i) { return items.At(i); }

int ZWRegion::SetItem(uint32_t kind, int32_t itemValue, uint32_t user) {
    if (itemValue <= 0) return items.Count() - 1;
    int i = FindFreeItem(kind & 0xF);
    if (i < 0) return AppendItem(kind, itemValue, user);
    ZWRegionItem* item = items.At(i);
    *item = {};
    item->value = itemValue;
    item->user = user;
    item->weight = 1.0f;
    item->flags = (kind & 0xF) | kZWRegionItemSetBits;
    return i;
}

void ZWRegion::LockItems(ZWMap& map) {
    map.m_regionItemLock.Enter();
    while (map.m_regionItemBusy.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

// Named callbacks.

int ZWMap::AddNamedCallback(const char* name, ZWNamedCallbackFn function, uint32_t user) {
    if (!name || !function) return 0;
    if (std::strlen(name) >= sizeof(ZWNamedCallback::name)) {
        ConsolePrint("ZWMap::AddNamedCallback: name \"%.31s...\" is longer than %d characters\n", name,
                     int(sizeof(ZWNamedCallback::name)) - 1);
        return 0;
    }
    ZWNamedCallback entry = {};
    std::memcpy(entry.name, name, std::strlen(name));
    entry.function = function;
    entry.user = user;
    m_namedCallbackLock.Enter();
    int ok = Callbacks(*this).PushBack(entry) >= 0;
    m_namedCallbackLock.Leave();
    if (!ok) ConsolePrint("ZWMap::AddNamedCallback: out of memory for \"%s\"\n", name);
    return ok ? 1 : 0;
}

void ZWMap::RemoveNamedCallbacks(const char* name, ZWNamedCallbackFn function) {
    if (!name) return;
    m_namedCallbackLock.Enter();
    KLTArrayOf<ZWNamedCallback>& list = Callbacks(*this);
    for (int i = list.Count() - 1; i >= 0; --i) {
        ZWNamedCallback* e = list.At(i);
        if (std::strncmp(e->name, name, sizeof(e->name)) != 0) continue;
        if (function) function(e->name, e->user);
        list.RemoveAt(i);
    }
    m_namedCallbackLock.Leave();
}

int ZWMap::RunNamedCallbacks() {
    std::vector<ZWNamedCallback> copy;
    m_namedCallbackLock.Enter();
    KLTArrayOf<ZWNamedCallback>& list = Callbacks(*this);
    if (list.Count() > 0) copy.assign(list.begin(), list.end());
    list.Clear();
    m_namedCallbackLock.Leave();
    for (const ZWNamedCallback& e : copy)
        if (e.function(e.name, e.user) == -1) AddNamedCallback(e.name, e.function, e.user);
    return int(copy.size());
}

// Sequences.

int ZWMap::FindNamedEntry(const char* name) {
    if (!name || m_currentArea < 0) return -1;
    const KLTCompactArray& list = m_sequences[m_currentArea];
    for (int i = 0; i < list.Count(); ++i) {
        const ZWSequence* s = static_cast<const ZWSequence*>(list.At(i, sizeof(ZWSequence)));
        char n[sizeof(s->name) + 1];
        ZWCopyName(n, sizeof(n), s->name, sizeof(s->name));
        if (strcasecmp(n, name) == 0) return i;
    }
    return -1;
}

// Camera slots.

void* ZWMap::GetActiveCamera() { return CameraInSlot(*this, m_activeCameraSlot); }
void* ZWMap::GetActiveCameraAlt() { return CameraInSlot(*this, m_services.altCameraSlot); }

void* ZWMap::GetCameraBySlotRef(int i) {
    if (i < 0 || i >= kZWCameraSlotRefs) return nullptr;
    return CameraInSlot(*this, m_services.cameraSlotRefs[i]);
}

void* ZWMap::GetCamera(uint32_t id) {
    if (id == 0xFFFFFFFFu) id = m_defaultCameraId;
    if (id == 0xFFFFFFFFu) return nullptr;
    for (const auto& pair : m_cameraIds)
        if (pair.id == id && pair.slot != 0) return CameraInSlot(*this, pair.slot);
    return nullptr;
}

int ZWMap::GetDefaultCameraSlot() {
    if (m_defaultCameraId == 0xFFFFFFFFu) return 0;
    for (const auto& pair : m_cameraIds)
        if (pair.id == m_defaultCameraId && pair.slot != 0) return pair.slot;
    return 0;
}

int ZWMap::SetFreeCamera(const Vec3& from, float yaw, const Vec3& eye) {
    m_services.cameraWord = 0x7FFFFFFFu;
    void* camera = GetActiveCamera();
    int placed = 0;
    if (camera) {
        if (g_ZWCameraServices.activate) g_ZWCameraServices.activate(camera);
        if (g_ZWCameraServices.setYaw) g_ZWCameraServices.setYaw(camera, yaw * 0.017453292f);
        Vec3 look = MakeVec3(2.0f * eye.x - from.x, 2.0f * eye.y - from.y, 2.0f * eye.z - from.z);
        // A frame's up is a view's up negated: the level view's up is (0, 0, -1).
        if (g_ZWCameraServices.setViewFrame)
            placed = g_ZWCameraServices.setViewFrame(camera, MakeVec3(0, 0, 1), look, eye, 0);
    }
    AssignCameraId(m_activeCameraSlot, m_defaultCameraId);
    return placed;
}
