// The reverb that follows the listener, the water rule of the 3D parameters and the area sound zone.
#include <cmath>
#include <cstring>

#include "audio/game/qen_sound_system.h"
#include "world/map.h"

namespace {

// The I3DL2 values in block order 1..12, then enabled, wet and dry.
constexpr float kUnderwaterPreset[12] = {-1000, -4000, 0, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 100, 100, 5000};
constexpr float kDialoguePreset[12] = {-1000, -1200, 0, 1.5f, 0.6f, -370, 0.01f, 1030, 0.011f, 100, 60, 8000};
constexpr float kRangeLow[12] = {-10000, -10000, 0, 0.1f, 0.1f, -10000, 0, -10000, 0, 0, 0, 20};
constexpr float kRangeHigh[12] = {0, 0, 10, 20, 2, 1000, 0.3f, 2000, 0.1f, 100, 100, 20000};

// Stored units to block units: Room, RoomHF, Reflections and Reverb in hundreds of mB, Diffusion and Density as
// fractions.
float StoredToBlock(int i, float v) {
    switch (i) {
    case 0:
    case 1:
    case 5:
    case 7:
    case 9:
    case 10: return v * 100.0f;
    default: return v;
    }
}

void SetPreset(float block[17], const float preset[12], float wet, float dry) {
    block[0] = 0.0f;
    std::memcpy(block + 1, preset, sizeof(float) * 12);
    block[13] = 1.0f;
    block[14] = wet;
    block[15] = dry;
}

}  // namespace

void QenSoundSystem::SendReverbBlock(const float block[17]) {
    float b[17];
    std::memcpy(b, block, sizeof b);
    int enabled = b[13] != 0.0f;
    for (int i = 0; i < 12; ++i) {
        float& v = b[1 + i];
        if (!std::isfinite(v)) v = 0.0f, enabled = 0;
        if (v < kRangeLow[i] || v > kRangeHigh[i]) enabled = 0;
    }
    b[13] = float(enabled);
    std::memcpy(m_reverb, b, sizeof b);
    ++m_reverbSends;
    SetReverbParameters(b, enabled, b[14], b[15]);
}

void QenSoundSystem::UpdateEnvironmentReverb(int rect) {
    if (!m_map) return;
    const Vec3& l = m_listener.position;
    const Vec4 at = {l.x, l.y, l.z, 0.0f};
    const int region = m_listenerRegion;
    const bool under = QenOwners::IsRegionWaterFlowing(region) && QenOwners::SurfaceHeight(at) > -l.z;
    float block[17] = {};
    if (under) {
        if (m_underWater) return;
        SetCategoryChanged(2);
        m_underWater = 1;
        SetPreset(block, kUnderwaterPreset, 0.9f, 0.1f);
        SendReverbBlock(block);
        return;
    }
    bool force = m_dialogueDone != 0;
    m_dialogueDone = 0;
    if (m_underWater) {
        m_underWater = 0;
        SetCategoryChanged(2);
        force = true;
    }
    float fill = 0.0f;
    if (QenOwners::IsRegionWaterFlowing(region)) {
        const float volume = m_map->GetRegionVolume(region);
        fill = volume > 0.0f ? QenOwners::RegionWaterFlow(region) / volume : 0.0f;
        if (!std::isfinite(fill) || fill < 0.0f) fill = 0.0f;
        if (fill > 1.0f) fill = 1.0f;
    }
    if (rect == m_listenerRect && std::fabs(fill - m_lastFill) <= 0.01f && !force) return;
    m_lastFill = fill;
    if (m_dialogueVoice != -1) {
        SetPreset(block, kDialoguePreset, 1.0f, 0.0f);
        SendReverbBlock(block);
        return;
    }
    float dry[12], flooded[12];
    if (!GetEnvironmentSets(*m_map, rect, dry, flooded)) return;
    for (int i = 0; i < 12; ++i) {
        const float a = StoredToBlock(i, dry[i]), b = StoredToBlock(i, flooded[i]);
        block[1 + i] = fill <= 0.0f ? a : (fill >= 1.0f ? b : a + (b - a) * fill);
    }
    block[13] = 1.0f;
    block[14] = 0.9f;
    block[15] = 0.2f;
    SendReverbBlock(block);
}

void QenSoundSystem::Compute3DParams(Sound3DParams& p, int* changed, int* culled, int mode, int nearShift,
                                     float* floatOut, int noOcclusion) {
    ZWSoundSystem::Compute3DParams(p, changed, culled, mode, nearShift, nullptr, noOcclusion);
    if (floatOut) *floatOut = float(m_underWater);
    if (!m_map) return;
    const uint32_t before = p.effectFlags;
    if (m_dialogueVoice != -1) p.effectFlags |= kFearFilter1;
    else p.effectFlags &= ~kFearFilter1;
    bool fear2 = false;
    if (QenOwners::WaterSimulationSwitch(0)) {
        const bool skipped = nearShift && !(Vec3Length(Vec3Sub(m_listener.position, p.position)) <= p.innerRadius);
        const int region = mode == 0 && !skipped ? m_map->GetRegionAtFocus(p.position) : m_listenerRegion;
        const Vec4 at = {p.position.x, p.position.y, p.position.z, 0.0f};
        fear2 = m_underWater ||
                (QenOwners::IsRegionWaterFlowing(region) && QenOwners::SurfaceHeight(at) > -p.position.z);
    }
    if (fear2) p.effectFlags |= kFearFilter2;
    else p.effectFlags &= ~kFearFilter2;
    if (changed && ((before ^ p.effectFlags) & (kFearFilter1 | kFearFilter2))) *changed = 1;
}

float QenSoundSystem::GetAreaZoneScale() { return 1.0f; }
