// The map's camera table: camera slots, camera-id bindings, the per-frame camera update and the
// applying of a bound camera to the render view.
#include <cstring>

#include "world/map.h"
#include "world/regions/camera_flags.h"

namespace {

constexpr uint32_t kNoCameraId = 0xFFFFFFFFu;
constexpr int kCameraIdLimit = 15;

uint32_t Flags(void* camera) { return g_ZWCameraServices.getFlags ? g_ZWCameraServices.getFlags(camera) : 0; }

void SetFlag(void* camera, uint32_t mask, int on) {
    if (g_ZWCameraServices.setFlags) g_ZWCameraServices.setFlags(camera, mask, on);
}

}  // namespace

void ZWMap::InitCameraTable() {
    for (void*& c : m_cameraTable) c = nullptr;
    ResetCameraIdBindings();
    m_nextCameraId = 0;
}

int ZWMap::FindFreeCameraSlot() const {
    for (int e = 0; e < kZWCameraSlots; ++e)
        if (!m_cameraTable[e + 1]) return e;
    return -1;
}

bool ZWMap::IsCameraSlotValid(int slot, bool requireCamera) const {
    if (slot < 1 || slot > kZWCameraSlots) return false;
    return !requireCamera || m_cameraTable[slot];
}

void* ZWMap::GetCameraBySlot(int slot) const { return IsCameraSlotValid(slot, false) ? m_cameraTable[slot] : nullptr; }

void ZWMap::DeleteCamera(int slot) {
    if (!IsCameraSlotValid(slot, true)) return;
    if (g_ZWCameraServices.destroy) g_ZWCameraServices.destroy(m_cameraTable[slot]);
    m_cameraTable[slot] = nullptr;
    // A camera made later in this slot must not take the ids of the one that went.
    for (auto& binding : m_cameraIds)
        if (binding.slot == slot) binding.slot = 0;
}

int ZWMap::AllocateCameraId() {
    if (m_nextCameraId >= kCameraIdLimit) return -1;
    return m_nextCameraId++;
}

int ZWMap::GetCameraSlot(uint32_t id) const {
    if (id == kNoCameraId) return 0;
    for (const auto& binding : m_cameraIds)
        if (binding.id == id) return binding.slot;
    return 0;
}

void ZWMap::AssignCameraId(int slot, uint32_t id) {
    if (id == kNoCameraId) return;
    bool valid = IsCameraSlotValid(slot, true);
    int free = -1;
    for (int i = 0; i < kZWCameraIds; ++i) {
        auto& binding = m_cameraIds[i];
        if (binding.id == kNoCameraId) {
            if (free < 0) free = i;
            continue;
        }
        if (binding.id != id) continue;
        if (binding.slot == slot) return;
        if (valid && IsCameraSlotValid(binding.slot, true)) {
            void* camera = m_cameraTable[slot];
            if (g_ZWCameraServices.onActivated)
                g_ZWCameraServices.onActivated(camera, int(id), m_cameraTable[binding.slot]);
            SetFlag(camera, ZWCameraFlags::UpdatedThisFrame, 0);
        }
        binding.slot = valid ? slot : 0;
        return;
    }
    if (free < 0) return;
    if (valid && g_ZWCameraServices.onActivated) g_ZWCameraServices.onActivated(m_cameraTable[slot], int(id), nullptr);
    m_cameraIds[free].id = id;
    m_cameraIds[free].slot = slot;
}

void ZWMap::UpdateCameras(float dt) {
    for (int slot = 1; slot <= kZWCameraSlots; ++slot) {
        void* camera = m_cameraTable[slot];
        if (!camera) continue;
        uint32_t flags = Flags(camera);
        if (flags & ZWCameraFlags::DeleteRequested) {
            DeleteCamera(slot);
            continue;
        }
        bool bound = false;
        for (const auto& binding : m_cameraIds) bound = bound || (binding.id != kNoCameraId && binding.slot == slot);
        if (!(flags & ZWCameraFlags::AlwaysUpdate) && !bound) {
            if (g_ZWCameraServices.syncCurrentView) g_ZWCameraServices.syncCurrentView(camera);
            continue;
        }
        if (flags & ZWCameraFlags::Frozen) continue;
        if (g_ZWCameraServices.update) g_ZWCameraServices.update(camera, dt);
        SetFlag(camera, ZWCameraFlags::UpdatedThisFrame, 1);
    }
}

void ZWMap::ApplyCamera(uint32_t id) {
    for (const auto& binding : m_cameraIds) {
        if (binding.id != id) continue;
        if (IsCameraSlotValid(binding.slot, true) && g_ZWCameraServices.applyToRender)
            g_ZWCameraServices.applyToRender(m_cameraTable[binding.slot]);
        return;
    }
}

int ZWMap::FindSplineByName(const char* name) const {
    if (!name) return -1;
    for (int i = 0; const ZWSpline* s = m_splines.At(m_currentArea, i); ++i)
        if (std::strncmp(s->name, name, kZWNameLength) == 0) return i;
    return -1;
}

int ZWMap::FindTimedCurveByName(const char* name) const {
    if (!name) return -1;
    for (int i = 0; const ZWBezier* c = m_beziers.At(m_currentArea, i); ++i)
        if (std::strncmp(c->name, name, kZWNameLength) == 0) return i;
    return -1;
}
