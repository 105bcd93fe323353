// Script sounds (64 positional voices that their starters keep controlling) and the distance culling
// and occlusion every positional sound gets from Compute3DParams.
#include <algorithm>
#include <cmath>

#include "audio/soundsystem/sound_system.h"
#include "world/map.h"

namespace {

void ClearTransmission(Sound3DParams& p, int* changed) {
    if (!(p.effectFlags & kSoundTransmission)) return;
    if (changed) *changed = 1;
    p.effectFlags &= ~kSoundTransmission;
}

void Values(const Sound3DParams& p, float v[4]) {
    v[0] = p.highFrequency, v[1] = p.lowFrequency, v[2] = p.highGain, v[3] = p.lowGain;
}

void SetValues(Sound3DParams& p, const float v[4]) {
    p.highFrequency = v[0], p.lowFrequency = v[1], p.highGain = v[2], p.lowGain = v[3];
}

}  // namespace

void ZWSoundSystem::Compute3DParams(Sound3DParams& p, int* changed, int* culled, int mode, int nearShift,
                                    float* floatOut, int noOcclusion) {
    if (floatOut) *floatOut = 0.0f;
    if (!m_map) return;
    Vec3 q = p.position;
    float range = p.outerRadius;
    if (nearShift) {
        const Vec3 d = Vec3Sub(m_listener.position, p.position);
        const float length = Vec3Length(d);
        if (!(length <= p.innerRadius)) return;
        if (length > 0.0f) q = Vec3Add(p.position, Vec3Scale(d, p.innerRadius / length));
        range = p.outerRadius - p.innerRadius;
    }
    const bool within = Vec3DistanceSquared(m_listener.position, p.position) < p.outerRadius * p.outerRadius;
    if (!within) {
        if (culled) *culled = 1;
        ClearTransmission(p, changed);
        return;
    }
    const int sourceRegion = mode == 0 ? m_map->GetRegionAtFocus(p.position) : m_listenerRegion;
    float v[4];
    Values(p, v);
    if (mode != 0 || sourceRegion == m_listenerRegion) {
        if (noOcclusion) {
            ClearTransmission(p, changed);
            return;
        }
        int local = 0;
        if (OccludeSameRegion(v, range, &local, m_listenerRegion, q)) {
            p.effectFlags |= kSoundTransmission;
        } else {
            ClearTransmission(p, changed);
        }
        if (local && changed) *changed = 1;
        SetValues(p, v);
        return;
    }
    int local = 0;
    OccludeAcrossRegions(v, range, &local, m_listenerRegion, q);
    if (local && changed) *changed = 1;
    SetValues(p, v);
    p.effectFlags |= kSoundTransmission;
}

// --- Script sounds ---------------------------------------------------------------------------------------

int ZWSoundSystem::PlayScriptSound3D(int32_t packedId, int reverb, float volume, Sound3DParams& params) {
    if (!m_map) return -1;
    int slot = -1;
    {
        ScopedLock lock(m_scriptLock);
        if (m_scriptSoundCount < kScriptSoundSlots)
            for (int i = 0; i < kScriptSoundSlots && slot < 0; ++i)
                if (m_scriptSounds[i].handle == 0) slot = i;
        if (slot < 0) return -1;
        m_scriptSounds[slot] = {-1, std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f), 0, -1, 0};
    }
    ScopedLock lock(m_scriptLock);
    ZWScriptSound& s = m_scriptSounds[slot];
    ZWSoundRef r;
    if (!ResolveSound(*m_map, packedId, &r) || !r.bank) {
        s.handle = 0;
        return -1;
    }
    int changed = 0, culled = 0;
    Compute3DParams(params, &changed, &culled, 0, 0, nullptr, 0);
    if (culled) {
        s.handle = 0;
        return -2;
    }
    const int speech = IsSpeechKind(r.kind);
    if (speech) s.flags |= kScriptSpeech;
    const int c = speech ? 3 : 1;
    const float gain = GetCategoryVolume(c) * s.volume;
    const uint32_t bits = (reverb ? kSubtitleReverb : 0) | (r.kind == kSoundKindDialogue ? kSubtitleDialogue : 0);
    if (r.flags & kSoundNoAudio) {
        if (r.kind != kSoundKindUnlisted)
            AddSubtitle(uint32_t(packedId), kSubtitlePositional | kSubtitlePlaceholder | bits, r.name, gain, r.speaker);
        s.handle = 0;
        return -1;
    }
    const int duck = FindVoiceDuckingCategory(packedId);
    const uint32_t handle =
        r.bankSound >= 0 && IsFinite3D(params) ? PlayVoice(r.bank, r.bankSound, gain, &params, reverb, duck, 0, 0.0f, 0) : 0;
    if (!handle) {
        s.handle = 0;
        return -1;
    }
    s.handle = int32_t(handle);
    AddDuckingEntry(duck, 0, handle, gain, c);
    ++m_scriptSoundCount;
    if (r.kind != kSoundKindUnlisted) AddSubtitle(handle, kSubtitlePositional | bits, r.name, gain, r.speaker);
    return slot;
}

void ZWSoundSystem::StopScriptSound(int slot) {
    if (slot < 0 || slot >= kScriptSoundSlots) return;
    ScopedLock lock(m_scriptLock);
    ZWScriptSound& s = m_scriptSounds[slot];
    if (s.handle <= 0) return;
    if (!IsVoiceStopped(uint32_t(s.handle))) StopVoice(uint32_t(s.handle));
    if (m_scriptSoundCount > 0) --m_scriptSoundCount;
    s.handle = 0;
}

int ZWSoundSystem::SetScriptSoundVolume(int slot, float v, int trueVolume) {
    if (slot < 0 || slot >= kScriptSoundSlots) return -1;
    ScopedLock lock(m_scriptLock);
    ZWScriptSound& s = m_scriptSounds[slot];
    if (s.handle <= 0) return -1;
    if (IsVoiceStopped(uint32_t(s.handle))) {
        s.handle = 0;
        if (m_scriptSoundCount > 0) --m_scriptSoundCount;
        return -1;
    }
    s.volume = std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f);
    const int c = (s.flags & kScriptSpeech) ? 3 : 1;
    if (trueVolume) s.flags |= kScriptPlain;
    SetVoiceVolume(uint32_t(s.handle), (trueVolume ? GetPlainCategoryVolume(c) : GetCategoryVolume(c)) * s.volume);
    return slot;
}

float ZWSoundSystem::GetScriptSoundVolume(int slot) {
    if (slot < 0 || slot >= kScriptSoundSlots) return -1.0f;
    ScopedLock lock(m_scriptLock);
    return m_scriptSounds[slot].handle > 0 ? m_scriptSounds[slot].volume : -1.0f;
}

int ZWSoundSystem::GetScriptSound3D(Sound3DParams* out, int slot) {
    if (!out || slot < 0 || slot >= kScriptSoundSlots) return 0;
    ScopedLock lock(m_scriptLock);
    return m_scriptSounds[slot].handle > 0 && GetVoice3D(uint32_t(m_scriptSounds[slot].handle), out) ? 1 : 0;
}

int ZWSoundSystem::IsScriptSoundStopped(int slot) {
    if (slot < 0 || slot >= kScriptSoundSlots) return 1;
    ScopedLock lock(m_scriptLock);
    return m_scriptSounds[slot].handle <= 0 || IsVoiceStopped(uint32_t(m_scriptSounds[slot].handle)) ? 1 : 0;
}

uint32_t ZWSoundSystem::GetScriptSoundHandle(int slot) const {
    if (slot < 0 || slot >= kScriptSoundSlots || m_scriptSounds[slot].handle <= 0) return 0;
    return uint32_t(m_scriptSounds[slot].handle);
}

int ZWSoundSystem::UpdateScriptSound3D(int slot, Sound3DParams p) {
    if (slot < 0 || slot >= kScriptSoundSlots) return -1;
    ScopedLock lock(m_scriptLock);
    ZWScriptSound& s = m_scriptSounds[slot];
    if (s.handle <= 0) return -1;
    const uint32_t handle = uint32_t(s.handle);
    if (IsVoiceStopped(handle)) {
        if (m_scriptSoundCount > 0) --m_scriptSoundCount;
        s.handle = 0;
        return -1;
    }
    Sound3DParams current;
    if (!GetVoice3D(handle, &current)) return -1;
    int changed = Vec3Length(Vec3Sub(p.position, current.position)) > 0.5f * p.innerRadius ||
                  p.innerRadius != current.innerRadius || p.outerRadius != current.outerRadius ||
                  p.velocity.x != current.velocity.x || p.velocity.y != current.velocity.y ||
                  p.velocity.z != current.velocity.z;
    int occlusion = 0, culled = 0;
    Compute3DParams(p, &occlusion, &culled, 0, 0, nullptr, 0);
    ApplyFilterBits(p, s.flags & kScriptNoFear2, s.flags & kScriptNoTransmission);
    if ((changed || occlusion) && IsFinite3D(p)) SetVoice3D(handle, p);
    return -1;
}

void ZWSoundSystem::RefreshScriptSounds() {
    if (!m_scriptLock.TryEnter()) return;
    for (int i = 0; i < kScriptSoundSlots; ++i) {
        ZWScriptSound& s = m_scriptSounds[i];
        if (s.handle <= 0) continue;
        const uint32_t handle = uint32_t(s.handle);
        if (IsVoiceStopped(handle)) {
            s.handle = 0;
            s.ownerFlags = 0;
            s.ownerIndex = -1;
            if (m_scriptSoundCount > 0) --m_scriptSoundCount;
            continue;
        }
        const int c = (s.flags & kScriptSpeech) ? 3 : 1;
        if (m_categoryChanged[c])
            SetVoiceVolume(handle, ((s.flags & kScriptPlain) ? GetPlainCategoryVolume(c) : GetCategoryVolume(c)) * s.volume);
        Sound3DParams p;
        if (!GetVoice3D(handle, &p)) continue;
        int found = 0, changed = 0, culled = 0;
        GetScriptSoundPosition(i, &found, &p);
        Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
        ApplyFilterBits(p, s.flags & kScriptNoFear2, s.flags & kScriptNoTransmission);
        if ((changed || found) && IsFinite3D(p)) SetVoice3D(handle, p);
        ShowSoundSource(Vec4{p.position.x, p.position.y, p.position.z, 0.0f}, s.volume, p.innerRadius, p.outerRadius);
    }
    m_scriptLock.Leave();
}
