// Voice streams in their 12 slots (owners of dialogue, 3D refresh, pause and volume rules) and the
// named-sound list through which scripts stop sounds and wait for them by a name of their choice.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "app/core/console.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/sound_stream.h"
#include "audio/soundsystem/sound_system.h"
#include "world/map.h"

namespace {

bool ValidSlot(int slot) { return slot >= 1 && slot <= kVoiceStreamSlots; }

}  // namespace

int ZWSoundSystem::PlayStreamInSlot(int32_t packedId, int* slot, int32_t ownerKey, Sound3DParams* params, float volume,
                                    int reverb, int noTransmission, int noFear2) {
    if (!m_map) return 0;
    ZWSoundRef s;
    if (!ResolveSound(*m_map, packedId, &s, 1) || (s.flags & kSoundMusic)) return 0;
    if (s.kind == kSoundKindDialogue && ownerKey != 0 && ownerKey != m_currentOwner) return 0;
    const int speech = IsSpeechKind(s.kind);
    const int c = speech ? 3 : 1;
    const float gain = GetCategoryVolume(c) * volume;
    const uint32_t bits = (params ? kSubtitlePositional : 0) | (reverb ? kSubtitleReverb : 0) |
                          (s.kind == kSoundKindDialogue ? kSubtitleDialogue : 0);
    if (s.flags & kSoundNoAudio) {
        if (s.kind != kSoundKindUnlisted)
            AddSubtitle(uint32_t(packedId), kSubtitleStream | kSubtitlePlaceholder | bits, s.name, gain, s.speaker);
        return 1;
    }
    const uint32_t flags = ((s.flags & kSoundLoops) ? kStreamLoop : 0) | (reverb ? kStreamReverb : 0);
    if (params) {
        int changed = 0, culled = 0;
        Compute3DParams(*params, &changed, &culled, 0, 0, nullptr, 0);
        ApplyFilterBits(*params, noFear2 != 0, noTransmission != 0);
        if (!IsFinite3D(*params)) return 0;
    }
    char path[kStreamNameChars];
    if (!MakeSoundPath("sfx\\Streams\\", s.name, path, sizeof path)) return 0;
    const uint32_t chained = slot && ValidSlot(*slot) && (m_voiceStreams[*slot].flags & kSlotActive) ? m_voiceStreams[*slot].handle : 0;
    const int duck = FindStreamDuckingCategory(packedId);
    const uint32_t handle = PlayStream(path, chained, flags, nullptr, params, nullptr, duck, gain, packedId);
    if (int32_t(handle) < 1) return 0;
    const int number = int(handle & 0xFFFF);
    if (!ValidSlot(number)) {
        StopStream(handle);
        return 0;
    }
    ScopedLock lock(m_streamLock);
    if (slot) *slot = number;
    ZWVoiceStreamSlot& v = m_voiceStreams[number];
    v = {kSlotActive | (noTransmission ? kSlotNoTransmission : 0) | (noFear2 ? kSlotNoFear2 : 0), volume, 0, -1, handle, 0};
    if (s.kind == kSoundKindDialogue || s.kind == kSoundKindUnlisted) {
        v.flags |= kSlotSpeech;
        v.ownerKey = ownerKey;
    } else if (s.kind == kSoundKindSpeech14) {
        v.flags |= kSlotSpeech;
    }
    SetStreamVolume(handle, gain);
    AddDuckingEntry(duck, 1, handle, gain, c);
    if (s.kind != kSoundKindUnlisted) AddSubtitle(handle, kSubtitleStream | bits, s.name, gain, s.speaker);
    return 1;
}

int ZWSoundSystem::StopVoiceStream(int slot) {
    if (!ValidSlot(slot)) return 0;
    ScopedLock lock(m_streamLock);
    ZWVoiceStreamSlot& v = m_voiceStreams[slot];
    if (!(v.flags & kSlotActive)) return 0;
    v.flags = 0;
    const int result = StopStream(v.handle);
    v.handle = 0;
    v.ownerKey = 0;
    return result;
}

void ZWSoundSystem::StopAllVoiceStreams() {
    for (int s = 1; s <= kVoiceStreamSlots; ++s) StopVoiceStream(s);
}

void ZWSoundSystem::SetCurrentOwner(int32_t key) {
    m_currentOwner = key;
    StopOtherOwnersStreams();
}

void ZWSoundSystem::StopOtherOwnersStreams() {
    for (int s = 1; s <= kVoiceStreamSlots; ++s) {
        const ZWVoiceStreamSlot& v = m_voiceStreams[s];
        if ((v.flags & kSlotActive) && v.ownerKey != 0 && v.ownerKey != m_currentOwner) StopVoiceStream(s);
    }
}

void ZWSoundSystem::SetVoiceStreamPaused(int slot, int pause) {
    if (!ValidSlot(slot)) return;
    ScopedLock lock(m_streamLock);
    ZWVoiceStreamSlot& v = m_voiceStreams[slot];
    if (!(v.flags & kSlotActive)) return;
    if (pause) v.flags |= kSlotPaused;
    else v.flags &= ~kSlotPaused;
    PauseStream(v.handle, pause);
}

int ZWSoundSystem::UpdateVoiceStream3D(int slot, Sound3DParams* params) {
    if (!ValidSlot(slot)) return 0;
    ScopedLock lock(m_streamLock);
    const ZWVoiceStreamSlot& v = m_voiceStreams[slot];
    if (!(v.flags & kSlotActive)) return 0;
    if (params) {
        int changed = 0, culled = 0;
        Compute3DParams(*params, &changed, &culled, 0, 0, nullptr, 0);
        ApplyFilterBits(*params, v.flags & kSlotNoFear2, v.flags & kSlotNoTransmission);
    }
    if (!v.handle || !params || !IsFinite3D(*params)) return 0;
    return SetStream3D(v.handle, *params) ? 1 : 0;
}

uint32_t ZWSoundSystem::GetVoiceStreamHandle(int slot) const { return ValidSlot(slot) ? m_voiceStreams[slot].handle : 0; }

int ZWSoundSystem::IsVoiceStreamFinished(int slot) const {
    if (!ValidSlot(slot) || !(m_voiceStreams[slot].flags & kSlotActive)) return 1;
    return IsStreamStopped(m_voiceStreams[slot].handle);
}

void ZWSoundSystem::UpdateVoiceStreams(int newLevel, int listenerRegion) {
    ScopedLock lock(m_streamLock);
    if (listenerRegion != -1) {
        for (int s = 1; s <= kVoiceStreamSlots; ++s) {
            ZWVoiceStreamSlot& v = m_voiceStreams[s];
            if (!(v.flags & kSlotActive)) continue;
            if (!(v.flags & kSlotMusic)) {
                if (m_state == kSoundSuspended) {
                    if (!(v.flags & kSlotPaused)) {
                        v.flags |= kSlotPaused;
                        PauseStream(v.handle, 1);
                    }
                } else if ((v.flags & kSlotPaused) || IsStreamPaused(v.handle)) {
                    v.flags &= ~kSlotPaused;
                    PauseStream(v.handle, 0);
                }
            }
            Sound3DParams p;
            if (GetStream3D(v.handle, &p)) {
                int moved = 0, changed = 0, culled = 0;
                GetVoiceStreamPosition(s - 1, &moved, &p);
                Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
                ApplyFilterBits(p, v.flags & kSlotNoFear2, v.flags & kSlotNoTransmission);
                if ((moved || changed) && IsFinite3D(p)) SetStream3D(v.handle, p);
                ShowSoundSource(Vec4{p.position.x, p.position.y, p.position.z, 0.0f}, v.volume, p.innerRadius, p.outerRadius);
            }
            if (v.flags & kSlotMusic) continue;
            if (newLevel) {
                StopStream(v.handle);
                v.flags = 0, v.handle = 0, v.ownerKey = 0;
            } else if (IsStreamStopped(v.handle)) {
                v.flags = 0, v.handle = 0, v.ownerKey = 0;
            } else {
                const int c = (v.flags & kSlotSpeech) ? 3 : 1;
                if (m_categoryChanged[c]) SetStreamVolume(v.handle, GetCategoryVolume(c) * v.volume);
            }
        }
        m_categoryChanged[3] = 0;
    }
    for (int* slot : {&m_music.slotA, &m_music.slotB})
        if (ValidSlot(*slot) && IsStreamStopped(m_voiceStreams[*slot].handle)) {
            m_voiceStreams[*slot] = {0, 1.0f, 0, -1, 0, 0};
            *slot = 0;
        }
    if (!m_music.slotA && !m_music.slotB) {
        m_music.state = 0;
        m_music.overrideSlot = 0;
        m_music.fadeTime = -1.0f;
        m_music.nextState = 0;
    }
    UpdateMusic(listenerRegion);
}

// --- Named sounds ----------------------------------------------------------------------------------------

namespace {

bool SameName(const ZWNamedSound& e, const char* name) {
    return strncasecmp(e.name, name, kNamedSoundChars - 1) == 0 && std::strlen(name) <= size_t(kNamedSoundChars - 1);
}

bool IsStreamEntry(const ZWNamedSound& e) { return (e.flags & (kNamedVoiceStream | kNamedMusic)) != 0; }

// Finished: a placeholder always; a stream or voice once it has stopped.
bool SoundFinished(const ZWNamedSound& e) {
    if (e.flags & kNamedPlaceholder) return true;
    return (IsStreamEntry(e) ? IsStreamStopped(e.handle) : IsVoiceStopped(e.handle)) != 0;
}

}  // namespace

void ZWSoundSystem::AddNamedSound(const char* name, int32_t a, int voiceStream, int music, int scriptSound,
                                  int placeholder) {
    if (!name) return;
    ScopedLock lock(m_namedLock);
    if (m_namedSounds.Count() >= kMaxNamedSounds) return;
    uint32_t b = uint32_t(a);
    if (!placeholder) {
        if (voiceStream || music) b = GetVoiceStreamHandle(a);
        else if (scriptSound) b = GetScriptSoundHandle(a);
    }
    const uint32_t flags = (voiceStream ? kNamedVoiceStream : 0) | (scriptSound ? kNamedScriptSound : 0) |
                           (music ? kNamedMusic : 0) | (placeholder ? kNamedPlaceholder : 0);
    for (const ZWNamedSound& e : m_namedSounds)
        if (SameName(e, name) && e.slotOrKey == a && e.handle == b && e.flags == flags) return;
    ZWNamedSound e = {a, b, flags, {}};
    // A longer name is cut to the 31 characters the entry holds.
    std::strncpy(e.name, name, kNamedSoundChars - 1);
    e.name[kNamedSoundChars - 1] = 0;
    m_namedSounds.PushBack(e);
    ConsolePrint("Sound: named sound \"%s\" starts, output frame %llu\n", e.name,
                 static_cast<unsigned long long>(AudioMixedFrames()));
}

int ZWSoundSystem::FindNamedSound(const char* name, int stream) const {
    if (!name) return -1;
    // Compared as the entries hold names: cut to their 31 characters.
    char cut[kNamedSoundChars];
    std::strncpy(cut, name, kNamedSoundChars - 1);
    cut[kNamedSoundChars - 1] = 0;
    for (int i = m_namedSounds.Count() - 1; i >= 0; --i) {
        const ZWNamedSound& e = *m_namedSounds.At(i);
        if (SameName(e, cut) && IsStreamEntry(e) == (stream != 0)) return i;
    }
    return -1;
}

void ZWSoundSystem::StopNamedSounds(const char* name, int stream) {
    ScopedLock lock(m_namedLock);
    const int i = FindNamedSound(name, stream);
    if (i < 0) return;
    const ZWNamedSound e = *m_namedSounds.At(i);
    const bool placeholder = (e.flags & kNamedPlaceholder) != 0;
    if (!stream) {
        if (placeholder) RemoveSubtitle(uint32_t(e.slotOrKey), 0);
        else if (e.flags & kNamedScriptSound) {
            if (GetScriptSoundHandle(e.slotOrKey) == e.handle) StopScriptSound(e.slotOrKey);
        } else {
            StopSound2D(e.handle);
        }
    } else if (placeholder) {
        RemoveSubtitle(uint32_t(e.slotOrKey), 1);
    } else if (GetVoiceStreamHandle(e.slotOrKey) == e.handle) {
        if (e.flags & kNamedMusic) EndOverrideMusic(e.slotOrKey, kFadeOutThenIn, 1.0f);
        else StopVoiceStream(e.slotOrKey);
    }
    ConsolePrint("Sound: named sound \"%s\" stops, output frame %llu\n", e.name,
                 static_cast<unsigned long long>(AudioMixedFrames()));
    m_namedSounds.RemoveAt(i);
}

int ZWSoundSystem::NamedSubtitleListed(const ZWNamedSound& e) {
    const bool placeholder = (e.flags & kNamedPlaceholder) != 0;
    return IsSubtitleListed(placeholder ? uint32_t(e.slotOrKey) : e.handle, IsStreamEntry(e) ? 1 : 0, placeholder ? 1 : 0);
}

int ZWSoundSystem::IsNamedSoundFinished(const char* name, int stream) {
    ScopedLock lock(m_namedLock);
    const int i = FindNamedSound(name, stream);
    if (i < 0) return 1;
    const ZWNamedSound e = *m_namedSounds.At(i);
    if (!SoundFinished(e) || NamedSubtitleListed(e)) return 0;
    m_namedSounds.RemoveAt(i);
    return 1;
}

void ZWSoundSystem::UpdateNamedSounds() {
    if (!m_namedLock.TryEnter()) return;
    for (int i = m_namedSounds.Count() - 1; i >= 0; --i) {
        const ZWNamedSound e = *m_namedSounds.At(i);
        if (SoundFinished(e) && !NamedSubtitleListed(e)) m_namedSounds.RemoveAt(i);
    }
    m_namedLock.Leave();
}
