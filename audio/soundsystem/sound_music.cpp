// Music: region music chosen by the listener's region (or the area's set) and the threat value, in
// numbered segments, crossfaded between two voice-stream slots; override music on top; the volume glide
// and the pause music of the suspended state. Every music field is used under the stream lock.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/engine/sound_stream.h"
#include "audio/soundsystem/sound_system.h"
#include "world/map.h"

namespace {

constexpr float kEndFadeSeconds = 3.0f;
constexpr float kGlideStep = 0.01f;
constexpr float kMusicLevelScale = 0.65f;  // stored category-2 level per unit of volume

bool ValidSlot(int slot) { return slot >= 1 && slot <= kVoiceStreamSlots; }

}  // namespace

int MusicSegment(const ZWMusicRecordView& r, float v) {
    if (r.segments == 0) return 0;
    if (r.high == 0.0f) return 0;
    const float s = float(r.segments) * (v - r.low) / r.high;
    if (!std::isfinite(s) || s < 0.0f) return 0;
    const float top = float(r.segments - 1);
    return int(s > top ? top : s);
}


int ZWSoundSystem::MusicPath(const ZWMusicRecordView& r, const char* name, float threat, char* out, uint32_t size) {
    return r.segments ? MakeSegmentPath(name, MusicSegment(r, threat), out, size) : MakeSoundPath("sfx\\Music\\", name, out, size);
}

int ZWSoundSystem::FindMusicRecord(int set, float v, ZWMusicRecordView* out) const {
    if (!m_map) return -1;
    const int n = MusicRecordCount(*m_map, set);
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < n; ++i) {
        ZWMusicRecordView r;
        GetMusicRecord(*m_map, set, i, &r);
        if (r.low <= v && v <= r.high) {
            *out = r;
            return i;
        }
        const float d = std::fmin(std::fabs(r.low - v), std::fabs(r.high - v));
        if (best < 0 || d < bestDistance) best = i, bestDistance = d;
    }
    if (best >= 0) GetMusicRecord(*m_map, set, best, out);
    return best;
}

int ZWSoundSystem::SetThreatValue(float v) {
    if (!(v >= 0.0f && v <= 1.0f)) return 0;
    m_music.threat = v;
    m_music.changed = 1;
    return 1;
}

void ZWSoundSystem::ClampThreatValue() {
    if (m_music.threat > 1.0f) m_music.threat = 1.0f;
}

void ZWSoundSystem::ResetFadeFields() {
    m_music.nextState = 0;
    m_music.fadeStart = -1.0f;
    m_music.fadeTime = -1.0f;
    m_music.fadeMode = kFadeOutThenIn;
    m_music.fadeTarget = 0;
}

void ZWSoundSystem::ClearMusicSlot(int slot) {
    if (!ValidSlot(slot)) return;
    StopStream(m_voiceStreams[slot].handle);
    m_voiceStreams[slot] = {0, 1.0f, 0, -1, 0, 0};
    if (m_music.slotA == slot) m_music.slotA = 0;
    if (m_music.slotB == slot) m_music.slotB = 0;
}

void ZWSoundSystem::SetSlotVolume(int slot, float v) {
    if (ValidSlot(slot) && m_voiceStreams[slot].handle) SetStreamVolume(m_voiceStreams[slot].handle, std::clamp(v, 0.0f, 1.0f));
}

// A music slot's level: category 2 times its volume, or times the override volume while the state (old slot)
// or the next state (new slot) is override music.
float ZWSoundSystem::SlotMusicLevel(int slot, int isNew) {
    if (!ValidSlot(slot)) return 0.0f;
    const int state = isNew ? m_music.nextState : m_music.state;
    return GetCategoryVolume(2) * (state == 2 ? m_music.overrideVolume : m_voiceStreams[slot].volume);
}

void ZWSoundSystem::FinishFade(int* oldSlot, int* targetSlot) {
    if (ValidSlot(*oldSlot) && oldSlot != targetSlot && m_music.fadeMode != kFadeInOnly) ClearMusicSlot(*oldSlot);
    SetSlotVolume(*targetSlot, SlotMusicLevel(*targetSlot, 1));
    m_music.state = m_music.nextState;
    ResetFadeFields();
}

void ZWSoundSystem::StopAllMusic() {
    ScopedLock lock(m_streamLock);
    for (int slot : {m_music.slotA, m_music.slotB}) ClearMusicSlot(slot);
    m_music.slotA = m_music.slotB = 0;
    m_music.fadeStart = m_music.fadeTime = -1.0f;
    m_music.overrideSegments = 0;
    m_music.overrideSlot = 0;
    m_music.fadeMode = kFadeOutThenIn;
    m_music.fadeTarget = 0;
    m_music.state = m_music.nextState = 0;
    m_music.changed = 1;
    m_music.threat = 0.0f;
}

void ZWSoundSystem::StartMusic(const ZWMusicRecordView* previous, const ZWMusicRecordView& r, int set, int segmentChange) {
    if (!m_map) return;
    ScopedLock lock(m_streamLock);
    int target = 0;
    if (segmentChange) {
        target = m_music.slotA ? 0 : 1;
    } else if (previous) {
        m_music.nextState = 1;
        m_music.fadeStart = -1.0f;
        m_music.fadeMode = r.fadeMode == previous->fadeMode ? r.fadeMode : kFadeOutThenIn;
        m_music.fadeTime = std::fmax(previous->fadeTime, r.fadeTime);
        target = m_music.slotA ? 1 : 0;
        m_music.fadeTarget = target;
    }
    ZWSoundRef s;
    if (!ResolveSound(*m_map, r.soundId, &s, 1) || !(s.flags & kSoundMusic) || std::strncmp(s.name, "<deleted", 8) == 0) return;
    char path[kStreamNameChars];
    if (!MusicPath(r, s.name, m_music.threat, path, sizeof path)) return;
    int* slotNumber = target == 0 ? &m_music.slotA : &m_music.slotB;
    const uint32_t current = ValidSlot(*slotNumber) ? m_voiceStreams[*slotNumber].handle : 0;
    const int duck = FindStreamDuckingCategory(r.soundId);
    uint32_t handle;
    if (segmentChange) {
        handle = current ? QueueNextStreamFile(current, path) : 0;
    } else {
        const uint32_t flags = kStreamMusic | ((s.flags & kSoundLoops) ? kStreamLoop : 0);
        handle = PlayStream(path, current, flags, nullptr, nullptr, nullptr, duck, 0.0f, r.soundId);
    }
    AddDuckingEntry(duck, 1, handle, 0.0f, 2);
    if (int32_t(handle) < 1 || !ValidSlot(int(handle & 0xFFFF))) return;
    const int number = int(handle & 0xFFFF);
    m_voiceStreams[number] = {kSlotActive | kSlotMusic, r.volume, 0, -1, handle, 0};
    *slotNumber = number;
    float volume = 0.0f;
    if (!previous && !segmentChange) {
        m_music.nextState = 1;
        m_music.fadeStart = -1.0f;
        m_music.fadeMode = kFadeInOnly;
        m_music.fadeTime = r.fadeTime;
        m_music.fadeTarget = target;
    } else if (segmentChange) {
        volume = GetCategoryVolume(2) * r.volume;
    }
    SetStreamVolume(handle, volume);
    m_music.threatAtStart = m_music.threat;
    m_currentMusicSet = set;
    m_music.changed = 0;
}

void ZWSoundSystem::RefreshMusicVolume() {
    if (!m_categoryChanged[2]) return;
    for (int slot : {m_music.slotA, m_music.slotB})
        if (ValidSlot(slot)) {
            SetSlotVolume(slot, GetCategoryVolume(2) * m_voiceStreams[slot].volume);
            break;
        }
    m_categoryChanged[2] = 0;
}

int ZWSoundSystem::StartRegionMusic(int listenerRegion, int slotIndex) {
    int set = RegionMusicSet(*m_map, listenerRegion);
    if (set < 0) set = AreaMusicSet(*m_map);
    ZWMusicRecordView r;
    if (set < 0 || FindMusicRecord(set, m_music.threat, &r) < 0) return 0;
    const int before = slotIndex == 0 ? m_music.slotA : m_music.slotB;
    StartMusic(nullptr, r, set, 0);
    return (slotIndex == 0 ? m_music.slotA : m_music.slotB) != before || before ? 1 : 0;
}

void ZWSoundSystem::UpdateMusic(int listenerRegion) {
    if (!m_map || (m_state != kSoundRunning && m_state != kSoundSuspended)) return;
    ScopedLock lock(m_streamLock);
    if (m_musicStopRequest) {
        StopAllMusic();
        m_musicStopRequest = 0;
    }
    if (m_musicTargetVolume != -1.0f) {
        const float t = m_musicTargetVolume;
        float c = GetPlainCategoryVolume(2);
        if (std::fabs(c - t) >= kGlideStep) {
            c = std::clamp(c + (t > c ? kGlideStep : -kGlideStep), 0.0f, 1.0f);
            m_categoryLevels[2] = c * kMusicLevelScale;
            m_categoryChanged[2] = 1;
        } else {
            if (t >= 0.0f && t <= 1.0f) m_categoryLevels[2] = t * kMusicLevelScale;
            m_categoryChanged[2] = 1;
            m_musicTargetVolume = -1.0f;
        }
    }
    if (m_state == kSoundSuspended) {
        if (m_pauseMusicStream && IsStreamStopped(m_pauseMusicStream)) m_pauseMusicStream = 0;
        if (m_pauseMusicName[0] && !m_pauseMusicStream)
            m_pauseMusicStream = PlayStream(m_pauseMusicName, 0, kStreamMusic | kStreamLoop, nullptr, nullptr, nullptr, -1,
                                            GetCategoryVolume(2), kPauseMusicStreamId);
        else if (m_pauseMusicStream && m_categoryChanged[2])
            SetStreamVolume(m_pauseMusicStream, GetCategoryVolume(2));
        if (!m_pauseMusicName[0] && m_pauseMusicStream) {
            StopStream(m_pauseMusicStream);
            m_pauseMusicStream = 0;
        }
        return;
    }
    if (m_pauseMusicStream) {
        StopStream(m_pauseMusicStream);
        m_pauseMusicStream = 0;
    }
    const float now = GetRealTime();
    ZWMusicFields& m = m_music;
    if (m.fadeTime == -1.0f) {
        RefreshMusicVolume();
        if (m.nextState == 2 || (m.state == 2 && m.nextState == 0)) {
            if (m.state == 2 && m.overrideSegments > 0) {
                const int n = m.overrideSegments;
                if (int(float(n) * m.threat) != int(float(n) * m.threatAtStart)) {
                    const int slot = ValidSlot(m.overrideSlot) ? m.overrideSlot : (m.slotA ? m.slotA : m.slotB);
                    char path[kStreamNameChars];
                    if (ValidSlot(slot) && MakeSegmentPath(m.name, int(float(n) * m.threat), path, sizeof path))
                        QueueNextStreamFile(m_voiceStreams[slot].handle, path);
                    m.threatAtStart = m.threat;
                }
            }
            return;
        }
        if (listenerRegion == -1) return;
        auto finished = [&](int slot) { return !ValidSlot(slot) || IsStreamStopped(m_voiceStreams[slot].handle); };
        // Regions carry no music set of their own in the act's data, so the area's default set stands in for the
        // region's: an area change changes the music.
        int set = RegionMusicSet(*m_map, listenerRegion);
        if (set < 0) set = AreaMusicSet(*m_map);
        // A start or a change goes on to the intensity, end-fade and change-flag steps of the same update.
        if (m.state == 0 && finished(m.slotA) && finished(m.slotB)) {
            ZWMusicRecordView r;
            if (set < 0 || FindMusicRecord(set, m.threat, &r) < 0) return;
            StartMusic(nullptr, r, set, 0);
            m.state = 1;
        } else if (set >= 0 && m_currentMusicSet >= 0 && set != m_currentMusicSet) {
            ZWMusicRecordView old, r;
            if (FindMusicRecord(m_currentMusicSet, m.threat, &old) < 0 || FindMusicRecord(set, m.threat, &r) < 0) return;
            m.nextState = 1;
            StartMusic(&old, r, set, 0);
        } else if (!m.slotA && !m.slotB) {
            m.fadeTime = -1.0f;
            m.state = m.nextState = 0;
        }
        if (m.changed && m_currentMusicSet >= 0) {
            bool playing = true;
            for (int slot : {m.slotA, m.slotB})
                if (ValidSlot(slot) && GetStreamProgress(m_voiceStreams[slot].handle) == -1.0f) playing = false;
            if (playing) {
                ZWMusicRecordView old, r;
                const int oi = FindMusicRecord(m_currentMusicSet, m.threatAtStart, &old);
                const int ni = FindMusicRecord(m_currentMusicSet, m.threat, &r);
                if (oi < 0 || ni < 0) return;
                const bool same = oi == ni;
                if (!(same && (r.segments == 0 || MusicSegment(old, m.threatAtStart) == MusicSegment(r, m.threat)))) {
                    m.nextState = 1;
                    StartMusic(&old, r, m_currentMusicSet, same ? 1 : 0);
                }
            }
        }
        for (int slot : {m.slotA, m.slotB}) {
            if (!ValidSlot(slot)) continue;
            const float remaining = GetStreamRemaining(m_voiceStreams[slot].handle);
            if (remaining >= 0.0f && remaining < kEndFadeSeconds)
                SetSlotVolume(slot, GetCategoryVolume(2) * m_voiceStreams[slot].volume * remaining / kEndFadeSeconds);
        }
        m.changed = 0;
        return;
    }
    int* targetSlot = m.fadeTarget == 0 ? &m.slotA : &m.slotB;
    int* oldSlot = m.fadeTarget == 0 ? &m.slotB : &m.slotA;
    if (m.fadeStart == -1.0f) {
        if (m.state == 2 && m.fadeMode == kFadeOutAndStop) {
            m.fadeStart = now;
        } else if (m.state == 2 && !ValidSlot(*targetSlot)) {
            if (!StartRegionMusic(listenerRegion, m.fadeTarget)) m.state = 1;
        } else if (m.fadeMode == kFadeWaitForEnd) {
            if (!ValidSlot(*oldSlot) || IsStreamStopped(m_voiceStreams[*oldSlot].handle)) {
                ClearMusicSlot(*oldSlot);
                m.state = m.nextState;
                ResetFadeFields();
            }
        } else if (ValidSlot(*targetSlot) && GetStreamProgress(m_voiceStreams[*targetSlot].handle) != -1.0f) {
            m.fadeStart = now;
        }
        return;
    }
    const float t = m.fadeTime > 0.0f ? (now - m.fadeStart) / m.fadeTime : 2.0f;
    switch (m.fadeMode) {
    case kFadeOutAndStop:
        if (t >= 1.0f) {
            ClearMusicSlot(m.slotA);
            ClearMusicSlot(m.slotB);
            m.state = m.nextState;
            ResetFadeFields();
        } else {
            const int slot = ValidSlot(m.slotA) ? m.slotA : m.slotB;
            SetSlotVolume(slot, (1.0f - t) * SlotMusicLevel(slot, 0));
        }
        break;
    case kFadeInOnly:
        if (t < 1.0f) SetSlotVolume(*targetSlot, t * SlotMusicLevel(*targetSlot, 1));
        else FinishFade(oldSlot, targetSlot);
        break;
    case kFadeOutThenIn:
        if (t < 1.0f) {
            SetSlotVolume(*oldSlot, (1.0f - t) * SlotMusicLevel(*oldSlot, 0));
            SetSlotVolume(*targetSlot, 0.0f);
        } else if (t < 2.0f) {
            if (ValidSlot(*oldSlot)) ClearMusicSlot(*oldSlot);
            SetSlotVolume(*targetSlot, (t - 1.0f) * SlotMusicLevel(*targetSlot, 1));
        } else {
            FinishFade(oldSlot, targetSlot);
        }
        break;
    default:
        if (t < 1.0f) {
            SetSlotVolume(*oldSlot, (1.0f - t) * SlotMusicLevel(*oldSlot, 0));
            SetSlotVolume(*targetSlot, t * SlotMusicLevel(*targetSlot, 1));
        } else {
            FinishFade(oldSlot, targetSlot);
        }
        break;
    }
}

void ZWSoundSystem::EndOverrideMusic(int slot, int mode, float time) {
    if (!m_map) return;
    if (slot == 0 || slot != m_music.overrideSlot) {
        if (m_overridePending) m_music.name[0] = 0;
        return;
    }
    ScopedLock lock(m_streamLock);
    ZWMusicFields& m = m_music;
    m.overrideSlot = 0;
    if (m.state != 2 && m.nextState != 2) return;
    if (m_listenerRegion == -1) {
        m.fadeStart = -1.0f;
        m.fadeMode = mode;
        m.fadeTime = time;
        m.nextState = 1;
        m.fadeTarget = m.slotA ? 1 : 0;
        m.name[0] = 0;
        return;
    }
    int set = RegionMusicSet(*m_map, m_listenerRegion);
    if (set < 0) set = AreaMusicSet(*m_map);
    ZWMusicRecordView r;
    if (set < 0 || FindMusicRecord(set, m.threat, &r) < 0) {
        m.state = 1;
        if (mode == kFadeOutAndStop) {
            m.fadeMode = kFadeOutAndStop;
            m.fadeTime = time;
            m.nextState = 1;
        }
        return;
    }
    m.nextState = 1;
    m.fadeStart = -1.0f;
    m.fadeMode = mode == r.fadeMode ? mode : kFadeOutThenIn;
    m.fadeTime = std::fmax(time, r.fadeTime);
    m.fadeTarget = m.slotA ? 1 : 0;
    m.name[0] = 0;
    ZWSoundRef s;
    char path[kStreamNameChars];
    if (!ResolveSound(*m_map, r.soundId, &s, 1) || !(s.flags & kSoundMusic) || !MusicPath(r, s.name, m.threat, path, sizeof path))
        return;
    int* slotNumber = m.fadeTarget == 0 ? &m.slotA : &m.slotB;
    const uint32_t current = ValidSlot(*slotNumber) ? m_voiceStreams[*slotNumber].handle : 0;
    const uint32_t flags = kStreamMusic | ((s.flags & kSoundLoops) ? kStreamLoop : 0);
    const uint32_t handle = PlayStream(path, current, flags, nullptr, nullptr, nullptr, FindStreamDuckingCategory(r.soundId),
                                       0.0f, r.soundId);
    if (int32_t(handle) < 1 || !ValidSlot(int(handle & 0xFFFF))) {
        m.state = 1;
        return;
    }
    *slotNumber = int(handle & 0xFFFF);
    m_voiceStreams[*slotNumber] = {kSlotActive | kSlotMusic, r.volume, 0, -1, handle, 0};
}

void ZWSoundSystem::StopMusic(int value, int fadeMode, float fadeTime) {
    ScopedLock lock(m_streamLock);
    if (!m_map) {
        // Without an act's map (the main menu's music) no music update runs to fade it out: it stops at once.
        if (!ValidSlot(value) || value != m_music.overrideSlot) return;
        if (m_voiceStreams[value].handle) StopStream(m_voiceStreams[value].handle);
        m_voiceStreams[value] = {};
        if (m_music.slotA == value) m_music.slotA = 0;
        if (m_music.slotB == value) m_music.slotB = 0;
        m_music.overrideSlot = 0;
        m_music.state = m_music.nextState = 0;
        m_music.name[0] = 0;
        return;
    }
    const int playing = ValidSlot(value) && value == m_music.overrideSlot && m_voiceStreams[value].handle &&
                        !IsStreamStopped(m_voiceStreams[value].handle);
    EndOverrideMusic(playing ? value : 0, fadeMode, fadeTime);
}

namespace {

// Finished streams waiting for the sound update; a lock of their own, never held while another is taken.
struct FinishedStreams {
    std::mutex lock;
    uint32_t handles[32] = {};
    int count = 0;
};
FinishedStreams& Finished() {
    static FinishedStreams f;
    return f;
}

}  // namespace

void StreamStopMusicCallback(uint32_t handle) {
    FinishedStreams& f = Finished();
    std::lock_guard<std::mutex> hold(f.lock);
    if (f.count < int(sizeof f.handles / sizeof f.handles[0])) f.handles[f.count++] = handle;
}

void ZWSoundSystem::StopMusicOfFinishedStreams() {
    uint32_t handles[32];
    int n = 0;
    {
        FinishedStreams& f = Finished();
        std::lock_guard<std::mutex> hold(f.lock);
        n = f.count;
        std::copy(f.handles, f.handles + n, handles);
        f.count = 0;
    }
    for (int i = 0; i < n; ++i) {
        int slot = 0;
        {
            ScopedLock lock(m_streamLock);
            for (int k = 1; k <= kVoiceStreamSlots && !slot; ++k)
                if (handles[i] != 0 && m_voiceStreams[k].handle == handles[i]) slot = k;
        }
        if (slot) StopMusic(slot, 1, 3.0f);
    }
}

int ZWSoundSystem::PlayOverrideMusic(int32_t packedId, Sound3DParams* params, float volume, uint32_t flags) {
    if (!m_map) return 0;
    ZWSoundRef s;
    if (!ResolveSound(*m_map, packedId, &s, 1) || !(s.flags & kSoundMusic)) return 0;
    const uint32_t bits = (params ? kSubtitlePositional : 0) | ((flags & 1u) ? kSubtitleReverb : 0);
    if (s.flags & kSoundNoAudio) {
        AddSubtitle(uint32_t(packedId), kSubtitleStream | kSubtitleMusic | kSubtitlePlaceholder | bits, s.name,
                    GetCategoryVolume(2) * volume, s.speaker);
        return 0;
    }
    ScopedLock lock(m_streamLock);
    ZWMusicFields& m = m_music;
    if (ValidSlot(m.overrideSlot) && std::strncmp(s.name, m.name, sizeof m.name) == 0) return m.overrideSlot;
    if (params) {
        int changed = 0, culled = 0;
        Compute3DParams(*params, &changed, &culled, 0, 0, nullptr, 0);
        ApplyFilterBits(*params, false, (flags & kSlotNoTransmission) != 0);
        if (!IsFinite3D(*params)) return 0;
    }
    char path[kStreamNameChars];
    if (!MakeSoundPath("sfx\\Music\\", s.name, path, sizeof path)) return 0;
    m.overrideVolume = volume;
    const int target = m.slotA ? 1 : 0;
    int* slotNumber = target == 0 ? &m.slotA : &m.slotB;
    const uint32_t current = ValidSlot(*slotNumber) ? m_voiceStreams[*slotNumber].handle : 0;
    const float start = m.state == 0 ? GetCategoryVolume(2) * volume : 0.0f;
    const uint32_t streamFlags = kStreamMusic | ((s.flags & kSoundLoops) ? kStreamLoop : 0) | ((flags & 1u) ? kStreamReverb : 0);
    const uint32_t handle = PlayStream(path, current, streamFlags, nullptr, params, nullptr,
                                       FindStreamDuckingCategory(packedId), start, packedId);
    if (int32_t(handle) < 1 || !ValidSlot(int(handle & 0xFFFF))) return 0;
    *slotNumber = int(handle & 0xFFFF);
    m_voiceStreams[*slotNumber] = {kSlotActive | kSlotMusic | (flags & kSlotNoTransmission), m.overrideVolume, 0, -1,
                                   handle, 0};
    m.threatAtStart = m.threat;
    std::snprintf(m.name, sizeof m.name, "%s", s.name);
    if (m.state == 0) {
        m.state = 2;
    } else {
        m.nextState = 2;
        m.fadeStart = -1.0f;
        m.fadeTime = 3.0f;
        m.fadeMode = kFadeOutThenIn;
        m.fadeTarget = target;
    }
    AddSubtitle(handle, kSubtitleStream | kSubtitleMusic | (params ? kSubtitlePositional : 0), s.name,
                GetCategoryVolume(2) * volume, s.speaker);
    m.overrideSlot = *slotNumber;
    return m.overrideSlot;
}

void ZWSoundSystem::SetOverrideMusicVolume(float v) {
    m_music.overrideVolume = v;
    m_music.changed = 1;
    if (ValidSlot(m_music.overrideSlot)) SetSlotVolume(m_music.overrideSlot, GetCategoryVolume(2) * v);
}
