// Actor speech: the vocal lines of characters, one instance per owner and cue with a repeat delay after it, no
// duplicate of a neighbour's cue within 500 units, placed at the owner's sound bone, heard by the AI, and kept in
// the registered speech voices so that they stop by name, end with a dead or stunned owner and move under water.
#include <cstring>

#include "app/engine_frame.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/sound_stream.h"
#include "audio/game/qen_sound_system.h"
#include "world/map.h"

namespace {

constexpr float kNeighbourDistanceSquared = 250000.0f;
constexpr const char* kBreathingCues[3] = {"Heavy Breathing", "Heavy Breathing (Start)", "Heavy Breathing (Tired)"};

bool CueIs(ZWMap* map, int cue, const char* name) {
    const char* n = map ? CueName(*map, cue) : nullptr;
    return n && std::strcmp(n, name) == 0;
}

}  // namespace

int QenSoundSystem::CueVoiceStopped(const QenSpeechVoice& v) const {
    if (!v.handle) return 1;
    // With fixed-step frames a bank sound's line ends by its length on the game clock: the mixer keeps the wall
    // clock's pace, and whether a speaker is still saying a line decides what the AI says and does next.
    if (FixedFrameResults() && v.ends > 0.0f) return GetGameTime() >= v.ends ? 1 : 0;
    return (v.flags & kSpeechVoiceStream) ? IsStreamStopped(v.handle) : IsVoiceStopped(v.handle);
}

int32_t QenSoundSystem::GetOwnerCueVoice(const char* cue, int32_t owner) {
    const int index = m_map && cue ? FindCue(*m_map, cue) : -1;
    if (index < 0) return 0;
    const float now = GetGameTime();
    for (int i = 0; i < m_speechVoiceCount; ++i) {
        QenSpeechVoice& v = m_speechVoices[i];
        if (v.owner != owner || v.cue != index) continue;
        if (v.handle) {
            if (!CueVoiceStopped(v)) return int32_t(v.handle);
            if (v.delay != 0.0f) {
                v.handle = 0;
                v.delay = now + v.delay;
                return -1;
            }
            RemoveSpeechVoice(i);
            return 0;
        }
        if (v.delay >= now) return -1;
        RemoveSpeechVoice(i);
        return 0;
    }
    return 0;
}

int QenSoundSystem::StopOwnerCue(const char* cue, int32_t owner) {
    const int index = m_map && cue ? FindCue(*m_map, cue) : -1;
    if (index < 0) return -1;
    for (int i = m_speechVoiceCount - 1; i >= 0; --i) {
        const QenSpeechVoice& v = m_speechVoices[i];
        if (v.owner != owner || v.cue != index) continue;
        if (v.handle) (v.flags & kSpeechVoiceStream) ? StopStream(v.handle) : StopVoice(v.handle);
        RemoveSpeechVoice(i);
    }
    return index;
}

uint32_t QenSoundSystem::FindNearbyCueVoice(const char* cue, const Vec4& position) {
    const int index = m_map && cue ? FindCue(*m_map, cue) : -1;
    if (index < 0) return 0;
    for (int i = 0; i < m_speechVoiceCount; ++i) {
        const QenSpeechVoice& v = m_speechVoices[i];
        if (v.cue != index || v.owner == m_playerObject || !v.handle || CueVoiceStopped(v)) continue;
        const CharacterController* c = OwnerCharacter(v.owner);
        Vec4 p = {};
        if (!c || !QenOwners::BoneGamePosition(c, QenOwners::SoundBone(c), &p)) continue;
        const float dx = p.x - position.x, dy = p.y - position.y, dz = p.z - position.z;
        if (dx * dx + dy * dy + dz * dz < kNeighbourDistanceSquared) return v.handle;
    }
    return 0;
}

int QenSoundSystem::IsSpeechVoiceStopped(uint32_t handle) {
    for (int i = 0; i < m_speechVoiceCount; ++i)
        if (m_speechVoices[i].handle == handle && handle) return CueVoiceStopped(m_speechVoices[i]);
    return 1;
}

int QenSoundSystem::StopBreathingIfSpeaking(int32_t owner) {
    bool resolved = false;
    for (int32_t id : m_foleyCues) resolved = resolved || id >= 0;
    if (!resolved) return 0;
    bool speaking = owner == m_playerObject && IsPlayerSpeaking();
    for (int i = 0; i < m_speechVoiceCount && !speaking; ++i) {
        const QenSpeechVoice& v = m_speechVoices[i];
        if (v.owner != owner || !v.handle || CueVoiceStopped(v)) continue;
        bool foley = false;
        for (int32_t id : m_foleyCues) foley = foley || id == v.cue;
        speaking = !foley;
    }
    if (!speaking) return 0;
    for (const char* cue : kBreathingCues) StopOwnerCue(cue, owner);
    return 1;
}

int QenSoundSystem::IsOwnerSpeaking(int32_t owner) const {
    for (int i = 0; i < m_speechVoiceCount; ++i) {
        const QenSpeechVoice& v = m_speechVoices[i];
        if (v.owner != owner || !v.handle || CueVoiceStopped(v)) continue;
        bool foley = false;
        for (int32_t id : m_foleyCues) foley = foley || id == v.cue;
        if (!foley) return 1;
    }
    return 0;
}

void QenSoundSystem::StopSpeechStreams() {
    for (int i = m_speechVoiceCount - 1; i >= 0; --i) {
        const QenSpeechVoice& v = m_speechVoices[i];
        if (!(v.flags & kSpeechVoiceStream) || !v.handle) continue;
        StopStream(v.handle);
        RemoveSpeechVoice(i);
    }
}

int32_t QenSoundSystem::PlayActorSpeech(int32_t owner, const char* cue, int skipRepeat, int reverb, int twoD,
                                        int skipNeighbour) {
    if (!m_map || !cue || QenOwners::IsSpeechBlocked()) return 0;
    if (!skipRepeat) {
        const int32_t v = GetOwnerCueVoice(cue, owner);
        if (v != 0) return v;
    }
    const bool player = owner == m_playerObject && owner != -1;
    if (player && IsPlayerSpeaking()) {
        for (const char* c : kBreathingCues) StopOwnerCue(c, owner);
        return 0;
    }
    const CharacterController* character = OwnerCharacter(owner);
    Vec4 bone = {};
    if (!character || !QenOwners::BoneGamePosition(character, QenOwners::SoundBone(character), &bone)) return 0;
    if (!skipNeighbour && !player) {
        const uint32_t near = FindNearbyCueVoice(cue, bone);
        if (near) return int32_t(near);
    }
    ZWSpeechLine line;
    if (!SelectSpeechLine(owner, cue, &line) || line.soundId < 0) return 0;
    Sound3DParams p = {};
    p.position = MakeVec3(bone.x, bone.y, bone.z);
    p.innerRadius = line.nearDistance;
    p.outerRadius = line.farDistance;
    int changed = 0, culled = 0;
    Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
    if (culled || !IsFinite3D(p)) return 0;  // no inaudible speech is started
    if (std::strcmp(cue, "Window Knock") == 0) p.effectFlags &= ~kTransmissionFilter;
    if (std::strcmp(cue, "Drowning") == 0) p.effectFlags &= ~kFearFilter2;
    ZWSoundRef s;
    const bool resolved = ResolveSound(*m_map, line.soundId, &s, (line.flags & 1u) ? 1 : 0) != 0;
    const int category = resolved && IsSpeechKind(s.kind) ? 3 : 1;
    const float volume = line.volume * GetCategoryVolume(category);
    const uint32_t dialogue = resolved && s.kind == kSoundKindDialogue ? kSubtitleDialogue : 0;
    const uint32_t rev = reverb ? kSubtitleReverb : 0;
    if (resolved && (s.flags & kSoundNoAudio)) {
        if (s.kind != kSoundKindUnlisted)
            AddSubtitle(uint32_t(line.soundId), (twoD ? 0x21u : 0x25u) | rev | dialogue, s.name, volume, s.speaker);
        return 0;
    }
    // A line whose sound does not resolve is a start that failed: the splash of a surface gasp follows all the same.
    int32_t result = 0;
    const bool stream = (line.flags & 1u) != 0;
    uint32_t handle = 0;
    int duck = -1;
    if (resolved && stream) {
        char path[kStreamNameChars];
        duck = FindStreamDuckingCategory(line.soundId);
        const uint32_t flags = (reverb ? kStreamReverb : 0) | ((s.flags & kSoundLoops) ? kStreamLoop : 0);
        if (MakeSoundPath("sfx\\Streams\\", s.name, path, sizeof path))
            handle = ::PlayStream(path, 0, flags, nullptr, twoD ? nullptr : &p, nullptr, duck, volume, line.soundId);
        if (int32_t(handle) < 1) handle = 0;
    } else if (resolved && s.bank && s.bankSound >= 0) {
        duck = FindVoiceDuckingCategory(line.soundId);
        handle = PlayVoiceAt(s.bank, s.bankSound, volume, twoD ? nullptr : &p, reverb, duck, 0, 0);
    }
    if (handle) {
        AddDuckingEntry(duck, stream ? 1 : 0, handle, volume, category);
        if (s.kind != kSoundKindUnlisted) {
            const uint32_t base = stream ? (twoD ? 1u : 5u) : (twoD ? 0u : 4u);
            AddSubtitle(handle, base | rev | dialogue, s.name, volume, s.speaker);
        }
        RegisterSpeechVoice(cue, owner, handle, line.repeatDelay, stream ? kSpeechVoiceStream : 0);
        PropagateNoise(bone.x, bone.y, bone.z, 0.0f, p.outerRadius, GetNoiseEventDesc(s.kind), owner);
        result = int32_t(handle);
    }
    if (std::strcmp(cue, "Surface Gasp") == 0) PlayCue("Water Emerge Splash", 1, 1, &p, 1.0f, 0, 0, 0, 0);
    return result;
}

void QenSoundSystem::UpdateSpeechVoices() {
    const float now = GetGameTime();
    for (int i = m_speechVoiceCount - 1; i >= 0; --i) {
        QenSpeechVoice& v = m_speechVoices[i];
        CActor* actor = nullptr;
        const CharacterController* c = OwnerCharacter(v.owner, &actor);
        if (!c) continue;
        if (v.handle && QenOwners::IsDead(actor) && !CueIs(m_map, v.cue, "Dying (Slow)") &&
            !CueIs(m_map, v.cue, "Dying (Quick)"))
            (v.flags & kSpeechVoiceStream) ? StopStream(v.handle) : StopVoice(v.handle);
        else if (v.handle && QenOwners::Stun(actor) > 0.0f && !CueIs(m_map, v.cue, "Stunned_Hit") &&
                 !CueIs(m_map, v.cue, "Stunned_Recover"))
            (v.flags & kSpeechVoiceStream) ? StopStream(v.handle) : StopVoice(v.handle);
        if (!v.handle) {
            if (!(v.delay != 0.0f && v.delay >= now)) RemoveSpeechVoice(i);
            continue;
        }
        if (CueVoiceStopped(v)) {
            if (v.delay != 0.0f) {
                v.handle = 0;
                v.delay = now + v.delay;
            } else {
                RemoveSpeechVoice(i);
            }
            continue;
        }
        if (!IsLoopKey(v.owner)) continue;
        Vec4 bone = {};
        if (!QenOwners::BoneGamePosition(c, QenOwners::SoundBone(c), &bone)) continue;
        Sound3DParams p = {};
        if (!((v.flags & kSpeechVoiceStream) ? GetStream3D(v.handle, &p) : GetVoice3D(v.handle, &p))) continue;
        p.position = MakeVec3(bone.x, bone.y, bone.z);
        int changed = 0, culled = 0;
        Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
        if (!IsFinite3D(p)) continue;
        (v.flags & kSpeechVoiceStream) ? SetStream3D(v.handle, p) : SetVoice3D(v.handle, p);
        ShowSoundSource(bone, 1.0f, p.innerRadius, p.outerRadius);
    }
}
