// The map's ambient sounds that play without scripts: region sounds of the current area, the area's
// ambient records and the positional emitters listed per region, started and stopped as the listener moves.
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "audio/engine/sound_stream.h"
#include "audio/soundsystem/sound_debug.h"
#include "audio/soundsystem/sound_system.h"
#include "world/map.h"

namespace {

constexpr float kNever = 0.0f;

// Game time as a start stamp: 0 means "never", so a start at game time 0 is kept just after it.
float Stamp(float now) { return now > 0.0f ? now : 1e-6f; }

bool Listed(const KLTArrayOf<int32_t>& ids, uint32_t id) {
    for (const int32_t& v : ids)
        if (uint32_t(v) == id) return true;
    return false;
}

}  // namespace

// The common start of a region sound, an ambient record or an emitter's bank voice: the category gain of
// the record, a bank voice or a stream of "sfx\Streams\", the ducking entry and the subtitle. 1 when a
// sound started (a placeholder only gets its subtitle).
int ZWSoundSystem::StartSoundForRecord(int32_t packedId, float volume, const Sound3DParams* params, int reverb,
                                       int stream, uint32_t extraStreamFlags, int pitch, uint32_t* handle) {
    *handle = 0;
    ZWSoundRef s;
    if (!m_map || !ResolveSound(*m_map, packedId, &s, stream)) return 0;
    const int c = IsSpeechKind(s.kind) ? 3 : 1;
    const float gain = GetCategoryVolume(c) * volume;
    const uint32_t dialogue = s.kind == kSoundKindDialogue ? kSubtitleDialogue : 0;
    if (s.flags & kSoundNoAudio) {
        if (s.kind != kSoundKindUnlisted)
            AddSubtitle(uint32_t(packedId), kSubtitlePlaceholder | (reverb ? kSubtitleReverb : 0) |
                                                (stream ? kSubtitleStream : 0) | dialogue,
                        s.name, gain, s.speaker);
        return 0;
    }
    int duck;
    if (stream) {
        char path[kStreamNameChars];
        if (!MakeSoundPath("sfx\\Streams\\", s.name, path, sizeof path)) return 0;
        duck = FindStreamDuckingCategory(packedId);
        const uint32_t flags = ((s.flags & kSoundLoops) ? kStreamLoop : 0) | (reverb ? kStreamReverb : 0) | extraStreamFlags;
        *handle = PlayStream(path, 0, flags, nullptr, params, nullptr, duck, gain, packedId);
    } else {
        if (!s.bank || s.bankSound < 0) return 0;
        duck = FindVoiceDuckingCategory(packedId);
        *handle = PlayVoice(s.bank, s.bankSound, gain, params, reverb, duck, pitch, 0.0f, 0);
    }
    if (!*handle) return 0;
    AddDuckingEntry(duck, stream, *handle, gain, c);
    if (s.kind != kSoundKindUnlisted)
        AddSubtitle(*handle, (stream ? kSubtitleStream : 0) | (reverb ? kSubtitleReverb : 0) |
                                 (params ? kSubtitlePositional : 0) | dialogue,
                    s.name, gain, s.speaker);
    return 1;
}

// --- Region sounds ------------------------------------------------------------------------------------

void ZWSoundSystem::UpdateAreaEmitters() {
    if (!m_map || m_state == kSoundSuspended) return;
    const uint32_t key = m_map->FindLargestAreaRect(m_listenerRegion);
    const ZWRect* here = m_map->GetRect(m_listenerRect);
    const uint32_t rectId = here ? here->uid : 0;
    const float now = GetGameTime();
    for (ZWRegionSound& r : m_regionSounds) {
        if (r.soundId < 0) continue;
        const int stream = (r.flags & kRegionSoundStream) != 0;
        const bool inRegion = r.regionKey == key;
        const bool inRect = !(r.flags & kRegionSoundListedRects) || Listed(r.rects, rectId);
        if (IsAreaEmitterExcluded(r.flags)) {
            if (r.handle && !RecordStopped(r.handle, stream)) {
                if (stream) StopStream(r.handle);
                else StopVoice(r.handle);
            }
            r.handle = 0;
            continue;
        }
        if (!r.handle || RecordStopped(r.handle, stream)) {
            if (!inRegion) continue;
            if (r.handle && r.nextStart == -1.0f && r.repeatDelay > 0.0f) {
                r.handle = 0;
                r.nextStart = now + r.repeatDelay;
            } else if ((r.nextStart == -1.0f || now >= r.nextStart) && inRect) {
                r.nextStart = -1.0f;
                StartSoundForRecord(r.soundId, r.volume, nullptr, !(r.flags & kRegionSoundNoReverb), stream,
                                    (r.flags & kRegionSoundFlag20) ? kStreamPitch : 0, 0, &r.handle);
            }
            continue;
        }
        if (inRegion && inRect) {
            ZWSoundRef s;
            const int c = ResolveSound(*m_map, r.soundId, &s, stream) && IsSpeechKind(s.kind) ? 3 : 1;
            if (m_categoryChanged[c]) {
                if (stream) SetStreamVolume(r.handle, GetCategoryVolume(c) * r.volume);
                else SetVoiceVolume(r.handle, GetCategoryVolume(c) * r.volume);
            }
        } else {
            if (stream) StopStream(r.handle);
            else StopVoice(r.handle);
            r.handle = 0;
        }
    }
}

// --- Area ambient records -----------------------------------------------------------------------------

void ZWSoundSystem::UpdateAreaAmbience() {
    if (!m_map || m_state == kSoundSuspended || m_ambientRange[0] == -2) return;
    const int area = m_map->GetCurrentArea();
    if (m_ambientRange[0] == -1) {
        int first = -1, end = -1;
        for (int i = 0; i < m_areaAmbience.Count(); ++i) {
            if (m_areaAmbience.At(i)->area != area) continue;
            if (first < 0) first = i;
            end = i + 1;
        }
        if (first < 0) {
            m_ambientRange[0] = m_ambientRange[1] = -2;
            return;
        }
        m_ambientRange[0] = first, m_ambientRange[1] = end;
    }
    const ZWRect* here = m_map->GetRect(m_listenerRect);
    const uint32_t rectId = here ? here->uid : 0;
    const float now = GetGameTime();
    for (int i = m_ambientRange[0]; i < m_ambientRange[1]; ++i) {
        ZWAreaAmbient* a = m_areaAmbience.At(i);
        if (!a || a->soundId < 0) continue;
        const int stream = (a->flags & kAmbientStream) != 0;
        const bool allowed = !Listed(a->excluded, rectId);
        if (!a->handle || RecordStopped(a->handle, stream)) {
            if (a->handle && a->nextStart == -1.0f && a->repeatDelay > 0.0f) {
                a->handle = 0;
                a->nextStart = now + a->repeatDelay;
            } else if ((a->nextStart == -1.0f || now >= a->nextStart) && allowed) {
                a->nextStart = -1.0f;
                StartSoundForRecord(a->soundId, a->volume, nullptr, (a->flags & kAmbientReverb) != 0, stream, 0, 0, &a->handle);
            }
            continue;
        }
        if (allowed) {
            ZWSoundRef s;
            const int c = ResolveSound(*m_map, a->soundId, &s, stream) && IsSpeechKind(s.kind) ? 3 : 1;
            if (m_categoryChanged[c]) {
                if (stream) SetStreamVolume(a->handle, GetCategoryVolume(c) * a->volume);
                else SetVoiceVolume(a->handle, GetCategoryVolume(c) * a->volume);
            }
        } else {
            if (stream) StopStream(a->handle);
            else StopVoice(a->handle);
            a->handle = 0;
        }
    }
}

void ZWSoundSystem::PauseAreaEmitterStreams(int pause) {
    for (const ZWRegionSound& r : m_regionSounds)
        if ((r.flags & kRegionSoundStream) && r.handle) PauseStream(r.handle, pause);
}

void ZWSoundSystem::PauseAreaAmbientStreams(int pause) {
    for (int i = m_ambientRange[0]; i >= 0 && i < m_ambientRange[1]; ++i) {
        const ZWAreaAmbient* a = m_areaAmbience.At(i);
        if (a && (a->flags & kAmbientStream) && a->handle) PauseStream(a->handle, pause);
    }
}

void ZWSoundSystem::StopAreaEmitterStreams() {
    for (ZWRegionSound& r : m_regionSounds) {
        if ((r.flags & kRegionSoundStream) && r.handle) StopStream(r.handle);
        r.handle = 0;
        r.nextStart = -1.0f;
    }
    for (ZWEmitterState& e : m_emitterStates) e = {0, kNever, 0, 0};
}

void ZWSoundSystem::StopAreaAmbientStreams() {
    for (ZWAreaAmbient& a : m_areaAmbience) {
        if ((a.flags & kAmbientStream) && a.handle) StopStream(a.handle);
        a.handle = 0;
        a.nextStart = -1.0f;
    }
}

// --- Positional emitters --------------------------------------------------------------------------------

void ZWSoundSystem::StopEmitter(int index, const ZWEmitterView& e) {
    ZWEmitterState* st = m_emitterStates.At(index);
    if (!st || !st->handle) return;
    ZWSoundRef s;
    const bool music = m_map && ResolveSound(*m_map, e.soundId, &s, (e.flags & kEmitterStream) ? 1 : 0) &&
                       (s.flags & kSoundMusic);
    if (e.flags & kEmitterStream) {
        const int slot = int(st->handle & 0xFFFF);
        if (music) EndOverrideMusic(slot, kFadeOutThenIn, 1.0f);
        else StopStream(st->handle);
    } else {
        StopVoice(st->handle);
    }
    st->handle = 0;
}

void ZWSoundSystem::UpdateMapEmitters(int listenerRegion) {
    if (!m_map || m_state == kSoundSuspended) return;
    const float now = GetGameTime();
    int musicStarted = 0;
    for (int r = -1; r < m_map->GetRegionCount(); ++r) {
        const ZWRegion* region = m_map->GetRegion(r);
        if (!region) continue;
        for (int k = 0; k < region->sounds.Count(); ++k) {
            const int index = *region->sounds.At(k);
            ZWEmitterView e;
            ZWEmitterState* st = m_emitterStates.At(index);
            if (!st || !GetEmitter(*m_map, index, &e) || e.soundId < 0) continue;
            ShowSoundSource(e.position, e.volume, e.innerRadius, e.outerRadius);
            const Vec3 at = MakeVec3(e.position.x, e.position.y, e.position.z);
            const bool always = (e.flags & kEmitterAlways) != 0;
            const int emitterRegion = always ? r : m_map->GetRegionAtFocus(at);
            const float d2 = Vec3DistanceSquared(m_listener.position, at);
            if (!std::isfinite(d2) || !std::isfinite(e.innerRadius) || !(d2 < e.outerRadius * e.outerRadius) ||
                (!always && (emitterRegion != r || emitterRegion != listenerRegion))) {
                StopEmitter(index, e);
                continue;
            }
            ZWSoundRef s;
            const bool stream = (e.flags & kEmitterStream) != 0;
            const bool resolved = ResolveSound(*m_map, e.soundId, &s, stream ? 1 : 0) != 0;
            const bool music = stream && resolved && (s.flags & kSoundMusic);
            Sound3DParams p = {};
            p.position = at;
            p.innerRadius = e.innerRadius;
            p.outerRadius = e.outerRadius;
            p.effectFlags = st->effectFlags;
            int changed = 0, culled = 0;
            float under = 0.0f;
            Compute3DParams(p, &changed, &culled, always || emitterRegion == listenerRegion ? 1 : 0, 0, &under, 0);
            ApplyFilterBits(p, (e.flags & kEmitterNoFear2) != 0, always);
            if (always) changed = 1;
            const bool blocked = ((e.flags & kEmitterStopWhenClear) && under == 0.0f) ||
                                 ((e.flags & kEmitterStopWhenSet) && under != 0.0f);
            if (st->handle) {
                if (blocked) {
                    StopEmitter(index, e);
                } else if (RecordStopped(st->handle, stream)) {
                    if (music) EndOverrideMusic(int(st->handle & 0xFFFF), kFadeOutThenIn, 1.0f);
                    st->handle = 0;
                    st->lastStart = Stamp(now);
                } else {
                    const int c = music ? 2 : (resolved && IsSpeechKind(s.kind) ? 3 : 1);
                    const float gain = GetCategoryVolume(c) * e.volume;
                    if (m_categoryChanged[c]) {
                        if (stream) SetStreamVolume(st->handle, gain);
                        else SetVoiceVolume(st->handle, gain);
                    }
                    if (changed || p.effectFlags != st->effectFlags) {
                        if (stream) SetStream3D(st->handle, p);
                        else SetVoice3D(st->handle, p);
                        st->effectFlags = p.effectFlags;
                    }
                    st->side = ReportEmitterTurn(*this, e, p, gain, st->side);
                }
            }
            if (st->handle || blocked) continue;
            bool start;
            if (e.flags & kEmitterRepeat) {
                const float delay = float(e.flags >> 12) * 0.01f;
                start = st->lastStart == kNever || now > st->lastStart + delay;
            } else if (e.flags & kEmitterOneShot) {
                start = true;
            } else {
                start = st->lastStart == kNever;
            }
            if (!start || !resolved) continue;
            const int reverb = !(e.flags & kEmitterNoReverb);
            uint32_t handle = 0;
            if (music) {
                if (musicStarted) continue;
                musicStarted = 1;
                const int slot = PlayOverrideMusic(e.soundId, &p, e.volume, (reverb ? 1u : 0u) | (always ? kSlotNoTransmission : 0u));
                handle = GetVoiceStreamHandle(slot);
            } else if (stream) {
                int slot = 0;
                if (PlayStreamInSlot(e.soundId, &slot, 0, &p, e.volume, reverb, always, (e.flags & kEmitterNoFear2) != 0))
                    handle = GetVoiceStreamHandle(slot);
            } else {
                StartSoundForRecord(e.soundId, e.volume, &p, reverb, 0, 0, (e.flags & kEmitterPitch) ? 1 : 0, &handle);
            }
            // A start the engine refused (no voice free) leaves the emitter as it was, to start again later.
            st->handle = handle;
            st->effectFlags = p.effectFlags;
            if (handle || (s.flags & kSoundNoAudio)) st->lastStart = Stamp(now);
            if (!handle) continue;
            const float gain = GetCategoryVolume(music ? 2 : (IsSpeechKind(s.kind) ? 3 : 1)) * e.volume;
            st->side = ReportEmitterStart(*this, e, p, gain);
            if (!(e.flags & (kEmitterOneShot | kEmitterRepeat)))
                PropagateNoise(at.x, at.y, at.z, 0.0f, p.outerRadius, GetNoiseEventDesc(s.kind), -1);
        }
    }
}
