// The path of every game sound: cues of the map's cue table as bank voices or streams, interface (2D)
// voices, ducking of the map's categories and the subtitle list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/core/engine_heap.h"
#include "app/core/random.h"
#include "audio/engine/sound_stream.h"
#include "audio/soundsystem/sound_lookups.h"
#include "audio/soundsystem/sound_system.h"
#include "world/map.h"

namespace {

constexpr float kMergeDistanceSquared = 250000.0f;  // 500 units
// The player's speaker as the speaker search names it, and as the speaking test names it.
constexpr const char* kPlayerSpeaker = "Marra";
constexpr const char* kPlayerSpeakerLower = "marra";

int CompareDuckingEntries(const void* pa, const void* pb) {
    const ZWDuckingEntry& a = *static_cast<const ZWDuckingEntry*>(pa);
    const ZWDuckingEntry& b = *static_cast<const ZWDuckingEntry*>(pb);
    const bool va = (a.packed >> 4) != 0, vb = (b.packed >> 4) != 0;
    if (va != vb) return va ? -1 : 1;
    if ((a.priority >> 1) != (b.priority >> 1)) return (a.priority >> 1) < (b.priority >> 1) ? -1 : 1;
    if (a.category != b.category) return a.category < b.category ? -1 : 1;
    if (a.handle != b.handle) return a.handle < b.handle ? -1 : 1;
    return 0;
}

uint32_t PackVolume(float volume, int category) {
    const float v = std::isfinite(volume) ? std::clamp(volume, 0.0f, 10.0f) : 0.0f;
    return (uint32_t(v * 100.0f) << 4) | (uint32_t(category) & 0xFu);
}


}  // namespace

int ZWSoundSystem::RecordStopped(uint32_t handle, int stream) const {
    if (!handle) return 1;
    return stream ? IsStreamStopped(handle) : IsVoiceStopped(handle);
}

// --- Weighted choice -------------------------------------------------------------------------------------

int ChooseRunningTotal(const int64_t* totals, int n, int64_t total) {
    if (n <= 0 || total <= 0) return 0;
    int64_t d = 0;
    if (total == 0xFFFFFFFFll) d = int64_t(uint32_t(RandomInt(-1)));
    else if (total >= 65536) d = int64_t(uint32_t(RandomInt(-1))) % total;
    else d = RandomInt(int(total));
    // The first entry whose running total exceeds d.
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (totals[mid] > d) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

int ZWSoundSystem::ChooseCueEntry(const char* name, ZWCueEntry* out) {
    if (!m_map) return 0;
    const int cue = FindCue(*m_map, name);
    const int n = cue < 0 ? 0 : CueEntryCount(*m_map, cue);
    if (n <= 0) return 0;
    // Running totals in 64 bits (negative weights count as 0), kept in scratch arrays of the engine heap.
    int64_t* totals = static_cast<int64_t*>(EngineHeapAlloc(sizeof(int64_t) * size_t(n)));
    int32_t* entries = static_cast<int32_t*>(EngineHeapAlloc(sizeof(int32_t) * size_t(n)));
    if (!totals || !entries) {
        EngineHeapFree(totals);
        EngineHeapFree(entries);
        return GetCueEntry(*m_map, cue, 0, out);
    }
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        ZWCueEntry e;
        GetCueEntry(*m_map, cue, i, &e);
        total += e.weight > 0 ? e.weight : 0;
        totals[i] = total;
        entries[i] = i;
    }
    const int chosen = entries[ChooseRunningTotal(totals, n, total)];
    EngineHeapFree(totals);
    EngineHeapFree(entries);
    return GetCueEntry(*m_map, cue, chosen, out);
}

// --- Cues ------------------------------------------------------------------------------------------------

int32_t ZWSoundSystem::PlayCue(const char* name, int positional, int reverb, Sound3DParams* params, float volume,
                               int pitch, int skip3D, int skipNearby, int noFear2) {
    if (!m_map || !name) return 0;
    ScopedLock lock(m_cueLock);
    if (m_cueInstances.Count() >= kMaxCueInstances) return 0;
    const int cue = FindCue(*m_map, name);
    if (!positional) {
        for (int i = 0; i < m_cueInstances.Count(); ++i) {
            ZWCueInstance* c = m_cueInstances.At(i);
            if (c->cue != cue) continue;
            if (c->handle) {
                if (!RecordStopped(c->handle, c->flags & kCueStream)) return int32_t(c->handle);
                if (c->repeatDelay > 0.0f) {
                    c->handle = 0;
                    c->repeatDelay = GetGameTime() + c->repeatDelay;
                    return -1;
                }
            } else if (c->repeatDelay != 0.0f && GetGameTime() < c->repeatDelay) {
                return -1;
            }
            m_cueInstances.RemoveAt(i);
            break;
        }
    } else if (params && !skipNearby) {
        for (const ZWCueInstance& c : m_cueInstances) {
            if (c.cue != cue || !(c.flags & kCuePositional) || !c.handle) continue;
            const int stream = (c.flags & kCueStream) != 0;
            if (RecordStopped(c.handle, stream)) continue;
            Sound3DParams at;
            if (!(stream ? GetStream3D(c.handle, &at) : GetVoice3D(c.handle, &at))) continue;
            if (Vec3DistanceSquared(at.position, params->position) < kMergeDistanceSquared) return int32_t(c.handle);
        }
    }
    ZWCueEntry entry;
    if (!ChooseCueEntry(name, &entry) || entry.soundId < 0) return 0;
    // Streams are named sounds of the group's second list; bank voices are records of its first list.
    ZWSoundRef s;
    if (!ResolveSound(*m_map, entry.soundId, &s, (entry.flags & 1u) ? 1 : 0)) return 0;
    if (params && !skip3D) {
        params->innerRadius = entry.nearDistance;
        params->outerRadius = entry.farDistance;
        int changed = 0, culled = 0;
        Compute3DParams(*params, &changed, &culled, 0, 0, nullptr, 0);
        if (culled) return 0;
    }
    if (params && noFear2) params->effectFlags &= ~kSoundFearFilter2;
    if (params && !IsFinite3D(*params)) return 0;
    const int speech = IsSpeechKind(s.kind);
    const int c = speech ? 3 : 1;
    const float gain = entry.volume * volume * GetCategoryVolume(c);
    const uint32_t subtitleBits = (positional ? kSubtitlePositional : 0) | (reverb ? kSubtitleReverb : 0) |
                                  (s.kind == kSoundKindDialogue ? kSubtitleDialogue : 0);
    const uint32_t instanceBits = (speech ? kCueSpeech : 0) | (positional ? kCuePositional : 0) |
                                  (positional && noFear2 ? kCueNoFear2 : 0);
    uint32_t handle = 0;
    if (entry.flags & 1u) {
        const int duck = FindStreamDuckingCategory(entry.soundId);
        if (s.flags & kSoundNoAudio) {
            if (s.kind != kSoundKindUnlisted)
                AddSubtitle(uint32_t(entry.soundId), kSubtitleStream | kSubtitlePlaceholder | subtitleBits, s.name, gain,
                            s.speaker);
            return 0;
        }
        char path[kStreamNameChars];
        if (!MakeSoundPath("sfx\\Streams\\", s.name, path, sizeof path)) return 0;
        const uint32_t flags = ((s.flags & kSoundLoops) ? kStreamLoop : 0) | (reverb ? kStreamReverb : 0);
        handle = PlayStream(path, 0, flags, nullptr, params, nullptr, duck, gain, entry.soundId);
        if (!handle) return 0;
        AddDuckingEntry(duck, 1, handle, gain, c);
        if (s.kind != kSoundKindUnlisted) AddSubtitle(handle, kSubtitleStream | subtitleBits, s.name, gain, s.speaker);
        m_cueInstances.PushBack(ZWCueInstance{cue, handle, entry.repeatDelay, kCueStream | instanceBits,
                                              entry.volume * volume});
        return int32_t(handle);
    }
    if (!s.bank) return 0;
    const int duck = FindVoiceDuckingCategory(entry.soundId);
    if (s.flags & kSoundNoAudio) {
        if (s.kind != kSoundKindUnlisted)
            AddSubtitle(uint32_t(entry.soundId), kSubtitlePlaceholder | subtitleBits, s.name, gain, s.speaker);
        return 0;
    }
    if (s.bankSound < 0) return 0;
    const int keep = std::strstr(name, "Water_Powers_") ? 1 : 0;
    handle = PlayVoice(s.bank, s.bankSound, gain, params, reverb, duck, pitch, 0.0f, keep);
    if (!handle) return 0;
    AddDuckingEntry(duck, 0, handle, gain, c);
    if (s.kind != kSoundKindUnlisted) AddSubtitle(handle, subtitleBits, s.name, gain, s.speaker);
    m_cueInstances.PushBack(ZWCueInstance{cue, handle, entry.repeatDelay, instanceBits, entry.volume * volume});
    return int32_t(handle);
}

int ZWSoundSystem::StopCue(const char* name) {
    if (!m_map) return -1;
    const int cue = FindCue(*m_map, name);
    if (cue < 0) return -1;
    ScopedLock lock(m_cueLock);
    for (int i = 0; i < m_cueInstances.Count(); ++i) {
        const ZWCueInstance c = *m_cueInstances.At(i);
        if (c.cue != cue) continue;
        if (c.flags & kCueStream) StopStream(c.handle);
        else StopVoice(c.handle);
        m_cueInstances.RemoveAt(i);
        return cue;
    }
    return 0;
}

int ZWSoundSystem::CountCueInstances(const char* name) {
    if (!m_map) return 0;
    const int cue = FindCue(*m_map, name);
    if (cue < 0) return 0;
    ScopedLock lock(m_cueLock);
    int n = 0;
    for (int i = 0; i < m_cueInstances.Count(); ++i) n += m_cueInstances.At(i)->cue == cue && m_cueInstances.At(i)->handle;
    return n;
}

int ZWSoundSystem::IsCueInstancePlaying(uint32_t handle) {
    if (!handle) return 0;
    ScopedLock lock(m_cueLock);
    for (int i = 0; i < m_cueInstances.Count(); ++i)
        if (m_cueInstances.At(i)->handle == handle) return 1;
    return 0;
}

void ZWSoundSystem::StopCueInstance(uint32_t handle) {
    if (!handle) return;
    ScopedLock lock(m_cueLock);
    for (int i = m_cueInstances.Count() - 1; i >= 0; --i) {
        const ZWCueInstance c = *m_cueInstances.At(i);
        if (c.handle != handle) continue;
        if (c.flags & kCueStream) StopStream(c.handle);
        else StopVoice(c.handle);
        m_cueInstances.RemoveAt(i);
        return;
    }
}

namespace {

// An instance's own volume and its voice's or stream's gain (times its category's volume).
void ApplyCueVolume(ZWCueInstance& c, float volume, float categoryVolume) {
    c.volume = volume;
    const float gain = categoryVolume * volume;
    if (c.flags & kCueStream) SetStreamVolume(c.handle, gain);
    else SetVoiceVolume(c.handle, gain);
}

}  // namespace

void ZWSoundSystem::MoveCueInstance(uint32_t handle, const Vec3& position) {
    if (!handle) return;
    ScopedLock lock(m_cueLock);
    for (int i = m_cueInstances.Count() - 1; i >= 0; --i) {
        const ZWCueInstance* c = m_cueInstances.At(i);
        if (c->handle != handle || !(c->flags & kCuePositional)) continue;
        const int stream = (c->flags & kCueStream) != 0;
        Sound3DParams p;
        if (!(stream ? GetStream3D(handle, &p) : GetVoice3D(handle, &p))) return;
        p.position = position;
        int changed = 0, culled = 0;
        Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
        if (!IsFinite3D(p)) return;
        if (stream) SetStream3D(handle, p);
        else SetVoice3D(handle, p);
        return;
    }
}

void ZWSoundSystem::ReleaseCueInstance(uint32_t handle, float volume) {
    if (!handle) return;
    ScopedLock lock(m_cueLock);
    for (int i = m_cueInstances.Count() - 1; i >= 0; --i) {
        ZWCueInstance* c = m_cueInstances.At(i);
        if (c->handle != handle) continue;
        ApplyCueVolume(*c, volume, GetPlainCategoryVolume((c->flags & kCueSpeech) ? 3 : 1));
        m_cueInstances.RemoveAt(i);
        return;
    }
}

int ZWSoundSystem::SetCueInstanceVolume(uint32_t handle, float volume) {
    if (!handle || !std::isfinite(volume)) return 0;
    ScopedLock lock(m_cueLock);
    for (int i = m_cueInstances.Count() - 1; i >= 0; --i) {
        ZWCueInstance* c = m_cueInstances.At(i);
        if (c->handle != handle) continue;
        ApplyCueVolume(*c, volume, GetPlainCategoryVolume((c->flags & kCueSpeech) ? 3 : 1));
        return 1;
    }
    return 0;
}

void ZWSoundSystem::UpdateCueInstances() {
    if (!m_cueLock.TryEnter()) return;
    const float now = GetGameTime();
    for (int i = m_cueInstances.Count() - 1; i >= 0; --i) {
        ZWCueInstance* c = m_cueInstances.At(i);
        const int stream = (c->flags & kCueStream) != 0;
        if (!c->handle) {
            if (c->repeatDelay == 0.0f || c->repeatDelay <= now) m_cueInstances.RemoveAt(i);
            continue;
        }
        if (RecordStopped(c->handle, stream)) {
            if (c->repeatDelay > 0.0f) {
                c->handle = 0;
                c->repeatDelay = now + c->repeatDelay;
            } else {
                m_cueInstances.RemoveAt(i);
            }
            continue;
        }
        if (c->flags & kCuePositional) {
            Sound3DParams p;
            if (stream ? GetStream3D(c->handle, &p) : GetVoice3D(c->handle, &p)) {
                int changed = 0, culled = 0;
                Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
                if (c->flags & kCueNoFear2) p.effectFlags &= ~kSoundFearFilter2;
                if (changed && !culled && IsFinite3D(p)) {
                    if (stream) SetStream3D(c->handle, p);
                    else SetVoice3D(c->handle, p);
                }
            }
        }
        const int category = (c->flags & kCueSpeech) ? 3 : 1;
        if (m_categoryChanged[category]) {
            const float gain = GetCategoryVolume(category) * c->volume;
            if (stream) SetStreamVolume(c->handle, gain);
            else SetVoiceVolume(c->handle, gain);
        }
    }
    m_cueLock.Leave();
}

// --- Interface voices ------------------------------------------------------------------------------------

namespace {

int FreeInterfaceSlot(ZWInterfaceVoice* slots, int32_t* count) {
    for (int i = 0; i < kInterfaceVoiceSlots; ++i) {
        if (!slots[i].handle) return i;
        if (IsVoiceStopped(slots[i].handle)) {
            slots[i].handle = 0;
            if (*count > 0) --*count;
            return i;
        }
    }
    return -1;
}

int InterfaceCategory(uint32_t flags) {
    return (flags & kInterfaceVoiceInterface) ? 0 : ((flags & kInterfaceVoiceSpeech) ? 3 : 1);
}

}  // namespace

uint32_t ZWSoundSystem::PlaySound2D(int32_t bank, int32_t sound, int interfaceFlag, float volume) {
    const int slot = FreeInterfaceSlot(m_interfaceVoices, &m_interfaceVoiceCount);
    if (slot < 0) return 0;
    ZWInterfaceVoice& v = m_interfaceVoices[slot];
    v.flags = interfaceFlag ? kInterfaceVoiceInterface : 0;
    v.volume = volume;
    const float gain = GetCategoryVolume(interfaceFlag ? 0 : 1) * volume;
    const uint32_t handle = PlayVoice(bank, sound, gain, nullptr, 0, 0, 0, 0.0f, 0);
    if (!handle) return 0;
    v.handle = handle;
    ++m_interfaceVoiceCount;
    AddDuckingEntry(0, 0, handle, gain, interfaceFlag ? 0 : 1);
    return handle;
}

uint32_t ZWSoundSystem::PlayCue2D(float volume, int32_t packedId, int reverb) {
    if (!m_map) return 0;
    const int slot = FreeInterfaceSlot(m_interfaceVoices, &m_interfaceVoiceCount);
    if (slot < 0) return 0;
    ZWInterfaceVoice& v = m_interfaceVoices[slot];
    v.flags = 0;
    v.volume = std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f);
    ZWSoundRef s;
    if (!ResolveSound(*m_map, packedId, &s)) return 0;
    const int speech = IsSpeechKind(s.kind);
    const int c = speech ? 3 : 1;
    const uint32_t bits = (reverb ? kSubtitleReverb : 0) | (s.kind == kSoundKindDialogue ? kSubtitleDialogue : 0);
    if (s.flags & kSoundNoAudio) {
        if (s.kind != kSoundKindUnlisted)
            AddSubtitle(uint32_t(packedId), kSubtitlePlaceholder | bits, s.name, GetCategoryVolume(c) * v.volume, s.speaker);
        return 0;
    }
    v.handle = 0;
    if (s.bank && s.bankSound >= 0) {
        if (speech) v.flags |= kInterfaceVoiceSpeech;
        const float gain = GetCategoryVolume(c) * v.volume;
        const int duck = FindVoiceDuckingCategory(packedId);
        v.handle = PlayVoice(s.bank, s.bankSound, gain, nullptr, reverb, duck, 0, 0.0f, 0);
        AddDuckingEntry(duck, 0, v.handle, gain, c);
    }
    if (v.handle) {
        ++m_interfaceVoiceCount;
        if (s.kind != kSoundKindUnlisted) AddSubtitle(v.handle, bits, s.name, GetCategoryVolume(c) * v.volume, s.speaker);
    }
    return v.handle;
}

void ZWSoundSystem::StopSound2D(uint32_t handle) {
    if (!handle || m_interfaceVoiceCount <= 0) return;
    for (ZWInterfaceVoice& v : m_interfaceVoices)
        if (v.handle == handle) {
            if (!IsVoiceStopped(handle)) StopVoice(handle);
            return;
        }
}

int ZWSoundSystem::SetInterfaceVoiceVolume(uint32_t handle, float v, int trueVolume) {
    if (!handle) return 0;
    for (ZWInterfaceVoice& s : m_interfaceVoices) {
        if (s.handle != handle) continue;
        s.volume = v;
        const int c = InterfaceCategory(s.flags);
        if (trueVolume) s.flags |= kInterfaceVoicePlain;
        else s.flags &= ~kInterfaceVoicePlain;
        SetVoiceVolume(handle, (trueVolume ? GetPlainCategoryVolume(c) : GetCategoryVolume(c)) * v);
        return 1;
    }
    return 0;
}

float ZWSoundSystem::GetInterfaceVoiceVolume(uint32_t handle) const {
    if (!handle) return -1.0f;
    for (const ZWInterfaceVoice& s : m_interfaceVoices)
        if (s.handle == handle) return s.volume;
    return -1.0f;
}

int ZWSoundSystem::IsInterfaceVoiceStopped(uint32_t handle) const { return IsVoiceStopped(handle); }

void ZWSoundSystem::RefreshInterfaceVoices() {
    if (m_interfaceVoiceCount <= 0) return;
    for (ZWInterfaceVoice& s : m_interfaceVoices) {
        if (!s.handle || IsVoiceStopped(s.handle)) continue;
        const int c = InterfaceCategory(s.flags);
        if (!m_categoryChanged[c]) continue;
        SetVoiceVolume(s.handle, ((s.flags & kInterfaceVoicePlain) ? GetPlainCategoryVolume(c) : GetCategoryVolume(c)) *
                                     s.volume);
    }
}

// --- Ducking ---------------------------------------------------------------------------------------------

void ZWSoundSystem::AddDuckingEntry(int category, int stream, uint32_t handle, float volume, int volumeCategory) {
    if (!handle || category == -1 || !m_map) return;
    const ZWDuckingCategory* c = GetDuckingCategory(*m_map, category);
    if (!c || DuckingPriority(*c) <= 0) return;
    ScopedLock lock(m_duckingLock);
    if (m_duckingList.Count() >= kMaxDuckingEntries) return;
    m_duckingList.PushBack(
        ZWDuckingEntry{handle, category, (DuckingPriority(*c) * 2) | (stream ? 1 : 0), PackVolume(volume, volumeCategory)});
}

namespace {

int FindMemberCategory(const ZWMap& map, int list, int32_t packedId) {
    for (int i = 0; i < DuckingCategoryCount(map); ++i) {
        const ZWDuckingCategory* c = GetDuckingCategory(map, i);
        for (int k = 0; k < c->lists[list].Count(); ++k)
            if (int32_t(*c->lists[list].At(k)) == packedId) return i;
    }
    return FindDuckingCategoryByName(map, "All");
}

}  // namespace

int ZWSoundSystem::FindVoiceDuckingCategory(int32_t packedId) const { return m_map ? FindMemberCategory(*m_map, 0, packedId) : -1; }
int ZWSoundSystem::FindStreamDuckingCategory(int32_t packedId) const { return m_map ? FindMemberCategory(*m_map, 1, packedId) : -1; }
int ZWSoundSystem::FindDuckingCategory(const char* name) const { return m_map ? FindDuckingCategoryByName(*m_map, name) : -1; }

void ZWSoundSystem::FadeCategoryTo(int category, float target, float fadeTime, float now) {
    ZWDuckingFade* f = m_duckingFades.At(category);
    if (!f) return;
    if (f->start < 0.0f) {
        if (f->current == target) return;
    } else if (f->to == target && !(fadeTime < f->duration - (now - f->start))) {
        return;
    }
    *f = {f->current, target, f->current, now, fadeTime};
}

void ZWSoundSystem::UpdateDucking() {
    if (!m_map || !m_duckingLock.TryEnter()) return;
    for (int i = m_duckingList.Count() - 1; i >= 0; --i) {
        ZWDuckingEntry* e = m_duckingList.At(i);
        const int stream = e->priority & 1;
        if (RecordStopped(e->handle, stream)) {
            m_duckingList.RemoveAt(i);
            continue;
        }
        const int c = int(e->packed & 0xFu);
        if (c == 2 || c == 4 || (c < kSoundCategories && m_categoryChanged[c]))
            e->packed = PackVolume(stream ? GetStreamVolume(e->handle) : GetVoiceVolume(e->handle), c);
    }
    if (m_duckingList.Count() > 1)
        std::qsort(m_duckingList.begin(), size_t(m_duckingList.Count()), sizeof(ZWDuckingEntry), CompareDuckingEntries);
    const float now = GetRealTime();
    const int count = DuckingCategoryCount(*m_map);
    if (m_duckingList.Count() == 0 && m_forcedDucking == -1) {
        if (m_activeDucking != -1) {
            const ZWDuckingCategory* a = GetDuckingCategory(*m_map, m_activeDucking);
            const float fade = a ? DuckingFadeTime(*a) : 0.0f;
            for (int u = 0; u < count; ++u) FadeCategoryTo(u, 1.0f, fade, now);
            m_activeDucking = -1;
        }
    } else {
        const int d = m_forcedDucking != -1 ? m_forcedDucking : m_duckingList.At(0)->category;
        const float strength = m_forcedDucking != -1 ? 1.0f : float(m_duckingList.At(0)->packed >> 4) / 100.0f;
        const ZWDuckingCategory* dc = GetDuckingCategory(*m_map, d);
        if (dc && d != m_activeDucking && strength != 0.0f) {
            const float fade = DuckingFadeTime(*dc);
            FadeCategoryTo(d, 1.0f, fade, now);
            const int all = FindDuckingCategoryByName(*m_map, "All");
            const float always = GetCategoryVolume(kSoundCategoryAlways);
            float s = strength;
            for (int u = 0; u < count; ++u) {
                if (u == d) continue;
                float level = 1.0f;
                if (!FindDuckPairLevel(*dc, u, &level) && !(all >= 0 && FindDuckPairLevel(*dc, all, &level))) level = 1.0f;
                if (!std::isfinite(level)) level = 1.0f;
                if (level != 0.0f) {
                    s = always > 0.0f ? std::min(1.0f, s / always) : 1.0f;
                    level = 1.0f - s * s * (1.0f - level);
                }
                FadeCategoryTo(u, level, fade, now);
            }
            m_activeDucking = d;
        }
    }
    for (int u = 0; u < count; ++u) {
        ZWDuckingFade* f = m_duckingFades.At(u);
        if (!f || f->start < 0.0f) continue;
        if (f->duration <= 0.0f || now >= f->start + f->duration) {
            f->current = f->to;
            f->from = f->to = f->start = f->duration = -1.0f;
        } else {
            f->current = std::clamp(f->from + (now - f->start) / f->duration * (f->to - f->from), 0.0f, 1.0f);
        }
        ::SetCategoryVolume(u, f->current);
    }
    m_duckingLock.Leave();
}

// --- Placeholders and subtitles -----------------------------------------------------------------------

int ZWSoundSystem::IsSoundWithoutAudio(int32_t packedId, int second) const {
    ZWSoundRef s;
    return m_map && ResolveSound(*m_map, packedId, &s, second) && (s.flags & kSoundNoAudio) ? 1 : 0;
}

void ZWSoundSystem::AddSubtitle(uint32_t key, uint32_t flags, const char* name, float volume, int32_t speaker) {
    if (!name || !m_map || m_subtitleMode == 0 || (m_subtitleMode == 1 && !(flags & kSubtitleDialogue))) return;
    ScopedLock lock(m_subtitleLock);
    if (speaker < -1 || speaker >= SpeakerCount(*m_map)) return;
    ZWSubtitleEntry* e = nullptr;
    for (ZWSubtitleEntry& s : m_subtitles)
        if (s.key == key && (s.flags & kSubtitleStream) == (flags & kSubtitleStream)) {
            e = &s;
            break;
        }
    if (!e) {
        if (m_subtitles.Count() >= kMaxSubtitles) return;
        e = m_subtitles.PushBack();
        if (!e) return;
        e->key = key;
    }
    e->name = name;
    e->speaker = speaker;
    e->volume = volume;
    e->flags = flags;
    e->endTime = 0.0f;
}

namespace {

// The seconds of a placeholder's name: the number after its last '_' ("_%f"); 0 without one.
float PlaceholderSeconds(const char* name) {
    const char* bar = std::strrchr(name, '_');
    if (!bar) return 0.0f;
    float seconds = 0.0f;
    if (std::sscanf(bar, "_%f", &seconds) != 1 || !std::isfinite(seconds) || seconds < 0.0f) return 0.0f;
    return seconds > 3600.0f ? 3600.0f : seconds;
}

}  // namespace

void ZWSoundSystem::UpdateSubtitles() {
    if (!m_subtitleLock.TryEnter()) return;
    const float now = GetGameTime();
    for (int i = m_subtitles.Count() - 1; i >= 0; --i) {
        ZWSubtitleEntry* e = m_subtitles.At(i);
        if (e->endTime != 0.0f) {
            if (e->endTime < now) m_subtitles.RemoveAt(i);
            continue;
        }
        float end = -1.0f;
        if (e->flags & kSubtitlePlaceholder) end = now + PlaceholderSeconds(e->name);
        else if (RecordStopped(e->key, e->flags & kSubtitleStream)) end = now;
        // An end time of 0 stands for "playing": an end at game time 0 is kept just after it.
        if (end >= 0.0f) e->endTime = end > 0.0f ? end : 1e-6f;
    }
    m_subtitleLock.Leave();
}

void ZWSoundSystem::RemoveSubtitle(uint32_t key, int stream) {
    ScopedLock lock(m_subtitleLock);
    for (int i = 0; i < m_subtitles.Count(); ++i) {
        const ZWSubtitleEntry* e = m_subtitles.At(i);
        if (e->key == key && (e->flags & kSubtitlePlaceholder) && int(e->flags & kSubtitleStream) == (stream ? 1 : 0)) {
            m_subtitles.RemoveAt(i);
            return;
        }
    }
}

int ZWSoundSystem::IsSubtitleListed(uint32_t key, int stream, int placeholder) {
    ScopedLock lock(m_subtitleLock);
    for (const ZWSubtitleEntry& e : m_subtitles)
        if (e.key == key && int(e.flags & kSubtitleStream) == (stream ? 1 : 0) &&
            ((e.flags & kSubtitlePlaceholder) != 0) == (placeholder != 0))
            return 1;
    return 0;
}

int ZWSoundSystem::GetNumSubtitles() const { return m_subtitleMode == 0 ? 0 : m_subtitles.Count(); }

const char* ZWSoundSystem::GetSubtitleSpeaker(int entry) {
    if (m_subtitleMode == 0 || !m_map) return nullptr;
    const ZWSubtitleEntry* e = m_subtitles.At(entry);
    if (!e || e->speaker == -1) return nullptr;
    return SpeakerName(*m_map, e->speaker, m_speakerScratch);
}

void ZWSoundSystem::GetSubtitleName(int entry, char* out, uint32_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (m_subtitleMode == 0) return;
    const ZWSubtitleEntry* e = m_subtitles.At(entry);
    if (!e || !e->name) return;
    const uint32_t limit = size - 1 < 255 ? size - 1 : 255;
    uint32_t n = 0;
    while (n < limit && e->name[n]) out[n] = e->name[n], ++n;
    out[n] = 0;
    if (e->flags & kSubtitlePlaceholder) {
        char* bar = std::strrchr(out, '_');
        if (bar && bar != out) *bar = 0;
    }
}

float ZWSoundSystem::GetSubtitleProgress(int entry) {
    if (m_subtitleMode == 0) return 1.0f;
    const ZWSubtitleEntry* e = m_subtitles.At(entry);
    if (!e) return -1.0f;
    if (e->endTime == 0.0f && !(e->flags & kSubtitlePlaceholder)) {
        const float p = (e->flags & kSubtitleStream) ? GetStreamProgress(e->key) : GetVoiceProgress(e->key);
        return p < 0.0f ? 0.0f : p;
    }
    return 1.0f;
}

int ZWSoundSystem::FindPlayerSpeaker() {
    if (!m_map) return -1;
    ScopedLock lock(m_subtitleLock);
    char name[33];
    for (int i = 0; i < SpeakerCount(*m_map); ++i)
        if (std::strcmp(SpeakerName(*m_map, i, name), kPlayerSpeaker) == 0) return i;
    return -1;
}

// The speaker named "marra" exactly; so that both operations find one player whichever name the map's list holds,
// the entry named "Marra" counts too.
int ZWSoundSystem::IsPlayerSpeaking() {
    if (!m_map) return 0;
    ScopedLock lock(m_subtitleLock);
    char name[33];
    for (const ZWSubtitleEntry& e : m_subtitles) {
        if (e.speaker < 0 || e.speaker >= SpeakerCount(*m_map)) continue;
        const char* speaker = SpeakerName(*m_map, e.speaker, name);
        if (std::strcmp(speaker, kPlayerSpeakerLower) == 0 || std::strcmp(speaker, kPlayerSpeaker) == 0) return 1;
    }
    return 0;
}
