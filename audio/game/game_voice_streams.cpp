// The game's voice streams and music: voice streams by packed sound id with a position owner, script voice
// streams by path, override music by path and by cue with a segment chosen by the threat value, and the music
// restored from the checkpoint's sound section.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "audio/engine/sound_stream.h"
#include "audio/game/qen_sound_system.h"
#include "audio/soundsystem/sound_services.h"

namespace {

bool ValidSlotNumber(int slot) { return slot >= 1 && slot <= kVoiceStreamSlots; }

bool IsDeletedName(const char* name) { return name && std::strncmp(name, "<deleted", 8) == 0; }

// A music name of the checkpoint becomes a stream path only in the form the game itself writes.
bool IsSafeMusicPath(const char* name) {
    return std::strncmp(name, "sfx\\", 4) == 0 && !std::strstr(name, "..") && !std::strchr(name, ':');
}

void CopyMusicName(char (&out)[kMusicNameChars], const char* path) {
    std::snprintf(out, sizeof out, "%.*s", kMusicNameChars - 1, path);
}

// The voice-stream slot of a started stream's handle, written to the caller; 0 (and the stream stopped) when it is
// not one of the twelve.
int StreamSlot(uint32_t handle, int* slot) {
    const int number = int(handle & 0xFFFF);
    if (slot) *slot = ValidSlotNumber(number) ? number : 0;
    if (ValidSlotNumber(number)) return number;
    StopStream(handle);
    return 0;
}

}  // namespace

int QenSoundSystem::PlayVoiceStream(int32_t packedId, SequenceCompletionFn finish, int* slot, int32_t ownerKey,
                                    Sound3DParams* params, int reverb, float volume, int32_t ownerFlags,
                                    int32_t ownerIndex, int noTransmission, int noFear2, int pitch,
                                    StreamCallback start) {
    if (!m_map) return 0;
    if (m_deathLineLock && QenOwners::IsDead(QenOwners::Player())) return 0;
    ZWSoundRef s;
    if (!ResolveSound(*m_map, packedId, &s, 1) || IsDeletedName(s.name) || (s.flags & kSoundMusic)) return 0;
    if (s.kind == kSoundKindDialogue && ownerKey != 0 && ownerKey != m_currentOwner) return 0;
    const uint32_t streamFlags = (reverb == 1 ? kStreamReverb : 0) | ((s.flags & kSoundLoops) ? kStreamLoop : 0) |
                                 (pitch ? kStreamPitch : 0);
    const int category = IsSpeechKind(s.kind) ? 3 : 1;
    const uint32_t bits = (reverb == 1 ? kSubtitleReverb : 0) | (params ? kSubtitlePositional : 0) |
                          (s.kind == kSoundKindDialogue ? kSubtitleDialogue : 0);
    if (s.flags & kSoundNoAudio) {
        if (s.kind != kSoundKindUnlisted)
            AddSubtitle(uint32_t(packedId), kSubtitleStream | kSubtitlePlaceholder | bits, s.name,
                        volume * GetCategoryVolume(category), s.speaker);
        return 1;
    }
    char path[kStreamNameChars];
    if (!MakeSoundPath("sfx\\Streams\\", s.name, path, sizeof path)) return 0;
    if (params) {
        if (!OwnerPosition(ownerFlags, ownerIndex, params)) return 0;
        int changed = 0, culled = 0;
        Compute3DParams(*params, &changed, &culled, 0, 0, nullptr, 0);
        ApplyFilterBits(*params, noFear2 != 0, noTransmission != 0);
        if (!IsFinite3D(*params)) return 0;
    }
    const uint32_t chained =
        slot && ValidSlotNumber(*slot) && (m_voiceStreams[*slot].flags & kSlotActive) ? m_voiceStreams[*slot].handle : 0;
    const int duck = FindStreamDuckingCategory(packedId);
    const float gain = volume * GetCategoryVolume(category);
    const uint32_t handle = ::PlayStream(path, chained, streamFlags, start, params, finish, duck, gain, packedId);
    if (int32_t(handle) < 1) return 0;
    AddDuckingEntry(duck, 1, handle, gain, category);
    const int number = StreamSlot(handle, slot);
    if (!number) return 0;
    {
        ScopedLock lock(m_streamLock);
        ZWVoiceStreamSlot& v = m_voiceStreams[number];
        v = {kSlotActive | (noTransmission ? kSlotNoTransmission : 0u) | (noFear2 ? kSlotNoFear2 : 0u), volume,
             ownerFlags, ownerIndex, handle, 0};
        if (s.kind == kSoundKindDialogue || s.kind == kSoundKindUnlisted) {
            v.flags |= kSlotSpeech;
            v.ownerKey = ownerKey;
        } else if (s.kind == kSoundKindSpeech14) {
            v.flags |= kSlotSpeech;
        }
        SetStreamVolume(handle, GetCategoryVolume(category) * v.volume);
    }
    if (params) {
        CActor* source = nullptr;
        if (ownerFlags & 2) OwnerCharacter(ownerIndex, &source);
        SoundAIEvent e = {};
        QenOwners::MakeEvent(Vec4{params->position.x, params->position.y, params->position.z, 0.0f}, nullptr, source,
                             params->outerRadius, &e, Event_HearNonThreatening, GetNoiseEventDesc(s.kind), nullptr);
        QenOwners::BroadcastEvent(e);
    }
    if (s.kind != kSoundKindUnlisted)
        AddSubtitle(handle, kSubtitleStream | bits, s.name, GetCategoryVolume(category) * volume, s.speaker);
    if (m_playerSpeaker != -1 && m_playerSpeaker == s.speaker) {
        {
            ScopedLock lock(m_streamLock);
            m_voiceStreams[number].flags |= kSlotPlayerSpeaker;
        }
        OnVoiceStreamStarted();
    }
    ScopedLock lock(m_streamLock);
    if (m_music.slotA == number) m_music.slotA = 0;
    if (m_music.slotB == number) m_music.slotB = 0;
    return 1;
}

int QenSoundSystem::PlayScriptVoiceStream(const char* path, int* slot, int32_t ownerKey, Sound3DParams* params,
                                          int reverb) {
    if (!m_map || !path || !path[0]) return 0;
    if (ownerKey != 0 && ownerKey != m_currentOwner) return 0;
    if (m_deathLineLock && QenOwners::IsDead(QenOwners::Player())) return 0;
    const uint32_t flags = reverb == 1 ? kStreamReverb : 0;
    if (params) {
        int changed = 0, culled = 0;
        Compute3DParams(*params, &changed, &culled, 0, 0, nullptr, 0);
        if (!IsFinite3D(*params)) return 0;
    }
    const uint32_t chained =
        slot && ValidSlotNumber(*slot) && (m_voiceStreams[*slot].flags & kSlotActive) ? m_voiceStreams[*slot].handle : 0;
    const float gain = GetCategoryVolume(3);
    const uint32_t handle = ::PlayStream(path, chained, flags, nullptr, params, nullptr, 0, gain, kScriptVoiceStreamId);
    if (int32_t(handle) < 1) return 0;
    AddDuckingEntry(0, 1, handle, gain, 3);
    const int number = StreamSlot(handle, slot);
    if (!number) return 0;
    ScopedLock lock(m_streamLock);
    m_voiceStreams[number] = {kSlotActive | kSlotSpeech, 1.0f, 0, -1, handle, ownerKey};
    SetStreamVolume(handle, gain);
    if (m_music.slotA == number) m_music.slotA = 0;
    if (m_music.slotB == number) m_music.slotB = 0;
    return 1;
}

// The 3D parameters of override music, when it has them; 0 when a value is not finite.
int QenSoundSystem::MusicParams(Sound3DParams* params) {
    if (!params) return 1;
    int changed = 0, culled = 0;
    Compute3DParams(*params, &changed, &culled, 0, 0, nullptr, 0);
    return IsFinite3D(*params) ? 1 : 0;
}

// A started override stream takes the target music slot: silent beside the music that plays, with the fade
// scheduled, or at its level when none plays. 0 (the stream stopped, the name forgotten) when its slot is not one of
// the twelve. Under the stream lock.
int QenSoundSystem::TakeOverrideSlot(uint32_t handle, int ducking, int target, int32_t ownerFlags, int32_t ownerIndex,
                                     int segments, int fadeMode, float fadeTime) {
    ZWMusicFields& m = m_music;
    AddDuckingEntry(ducking, 1, handle, GetCategoryVolume(2) * m.overrideVolume, 2);
    const int number = int(handle & 0xFFFF);
    if (!ValidSlotNumber(number)) {
        StopStream(handle);
        m.overrideSlot = 0;
        m.name[0] = 0;
        return 0;
    }
    (target == 0 ? m.slotA : m.slotB) = number;
    m_voiceStreams[number] = {kSlotActive | kSlotMusic, m.overrideVolume, ownerFlags, ownerIndex, handle, 0};
    m.threatAtStart = m.threat;
    if (m.state == 0) {
        m.state = 2;
        SetStreamVolume(handle, GetCategoryVolume(2) * m.overrideVolume);
    } else {
        m.nextState = 2;
        SetStreamVolume(handle, 0.0f);
        m.fadeStart = -1.0f;
        m.overrideSegments = segments;
        m.fadeTime = fadeTime;
        m.fadeMode = fadeMode;
        m.fadeTarget = target;
    }
    m.overrideSlot = number;
    return number;
}

// Needs no act's map: the main menu's music plays before any act is loaded.
int QenSoundSystem::PlayMusic(const char* path, Sound3DParams* params, int reverb, int32_t ownerIndex, int fadeMode,
                              float fadeTime, int duckingCategory) {
    if (!path || !path[0]) return 0;
    ScopedLock lock(m_streamLock);
    ZWMusicFields& m = m_music;
    if (std::strncmp(path, m.name, sizeof m.name) == 0) {
        if (ValidSlotNumber(m.overrideSlot) && !IsStreamStopped(m_voiceStreams[m.overrideSlot].handle))
            return m.overrideSlot;
        m.overrideSlot = 0;
        m.name[0] = 0;
    }
    const uint32_t flags = kStreamMusic | kStreamLoop | (reverb == 1 ? kStreamReverb : 0);
    const int target = m.slotA ? 1 : 0;
    int* targetSlot = target == 0 ? &m.slotA : &m.slotB;
    CopyMusicName(m.name, path);
    if (!MusicParams(params)) {
        m.name[0] = 0;
        return 0;
    }
    const uint32_t current = ValidSlotNumber(*targetSlot) ? m_voiceStreams[*targetSlot].handle : 0;
    const float start = m.state != 0 ? 0.0f : GetCategoryVolume(2);
    const uint32_t handle = ::PlayStream(m.name, current, flags, nullptr, params, nullptr, duckingCategory, start,
                                         kPathMusicStreamId);
    m.overrideVolume = 1.0f;
    if (int32_t(handle) <= 0) {
        m.overrideSlot = 0;
        m.name[0] = 0;
        return handle == 0 ? *targetSlot : 0;
    }
    const int number = TakeOverrideSlot(handle, duckingCategory, target, 0, ownerIndex, 0, fadeMode, fadeTime);
    if (!number) return 0;
    ConsolePrint("Sound: music \"%s\" overrides (fade mode %d, %.1f s)\n", m.name, fadeMode, double(fadeTime));
    return number;
}

int QenSoundSystem::PlayMusicCue(int32_t packedId, Sound3DParams* params, int reverb, float volume, int32_t ownerFlags,
                                 int32_t ownerIndex, int segments, int fadeMode, float fadeTime) {
    if (!m_map) return 0;
    ScopedLock lock(m_streamLock);
    uint32_t flags = kStreamMusic | (reverb == 1 ? kStreamReverb : 0);
    ZWSoundRef s;
    if (!ResolveSound(*m_map, packedId, &s, 1) || IsDeletedName(s.name) || !(s.flags & kSoundMusic)) return 0;
    if (s.flags & kSoundNoAudio) {
        AddSubtitle(uint32_t(packedId),
                    kSubtitleStream | kSubtitleMusic | kSubtitlePlaceholder | (reverb == 1 ? kSubtitleReverb : 0) |
                        (params ? kSubtitlePositional : 0),
                    s.name, GetCategoryVolume(2) * volume, s.speaker);
        return 0;
    }
    if (s.flags & kSoundLoops) flags |= kStreamLoop;
    char path[kStreamNameChars];
    if (!MakeSoundPath("sfx\\Music\\", s.name, path, sizeof path)) return 0;
    ZWMusicFields& m = m_music;
    if (std::strncmp(path, m.name, sizeof m.name) == 0) return m.overrideSlot;
    if (params && !OwnerPosition(ownerFlags, ownerIndex, params)) return 0;
    const int target = m.slotA ? 1 : 0;
    int* targetSlot = target == 0 ? &m.slotA : &m.slotB;
    CopyMusicName(m.name, path);
    char played[kStreamNameChars];
    std::snprintf(played, sizeof played, "%s", path);
    if (segments > 0) {
        const int segment = int(float(segments) * m.threat);
        // The segment rewrite of the name's last two characters, under the bound of the base's segment paths.
        if (!MakeSegmentPath(s.name, segment, played, sizeof played)) {
            m.name[0] = 0;
            return 0;
        }
    }
    if (!MusicParams(params)) {
        m.name[0] = 0;
        return 0;
    }
    const uint32_t current = ValidSlotNumber(*targetSlot) ? m_voiceStreams[*targetSlot].handle : 0;
    const float start = m.state != 0 ? 0.0f : GetCategoryVolume(2) * volume;
    const uint32_t handle = ::PlayStream(played, current, flags, nullptr, params, nullptr,
                                         FindStreamDuckingCategory(packedId), start, packedId);
    m.overrideVolume = volume;
    if (int32_t(handle) <= 0) {
        m.overrideSlot = 0;
        m.name[0] = 0;
        return handle == 0 ? *targetSlot : 0;
    }
    const int number = TakeOverrideSlot(handle, FindStreamDuckingCategory(packedId), target, ownerFlags, ownerIndex,
                                        segments, fadeMode, fadeTime);
    if (!number) return 0;
    AddSubtitle(handle,
                kSubtitleStream | kSubtitleMusic | (reverb == 1 ? kSubtitleReverb : 0) | (params ? kSubtitlePositional : 0),
                s.name, 0.0f, s.speaker);
    return number;
}

int QenSoundSystem::ReadMusicCheckpoint(const void* block, uint32_t size) {
    if (!block || size != kCheckpointSoundSize) return 0;
    ByteReader r(block, size);
    int32_t state = 0, underWater = 0;
    float threat = 0.0f;
    char name[kMusicNameChars] = {};
    r.I32(state);
    r.F32(threat);
    r.I32(underWater);
    r.ReadBytes(name, sizeof name);
    name[kMusicNameChars - 1] = 0;
    {
        ScopedLock lock(m_streamLock);
        m_music.threat = std::isfinite(threat) ? (threat < 0.0f ? 0.0f : (threat > 1.0f ? 1.0f : threat)) : 0.0f;
    }
    m_underWater = underWater ? 1 : 0;
    if (state == 2 && IsSafeMusicPath(name)) PlayMusic(name, nullptr, 0, -1, kFadeOutThenIn, 3.0f, -1);
    else RequestMusicStop();
    return 1;
}
