// Sounds with rules of their own: the supporting character's lines, the player's listening gesture while voice
// streams play, the proximity beep of mines, the hiss of water putting out a fire and the script sounds bound to a
// character or a content item.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/core/console.h"
#include "app/core/random.h"
#include "audio/engine/audio_engine.h"
#include "audio/game/lip_sync.h"
#include "audio/game/qen_sound_system.h"
#include "audio/soundsystem/sound_lookups.h"
#include "game/game_flow.h"
#include "world/map.h"

namespace {

constexpr const char* kDovraGroup = "New Dovra Dialogue";
constexpr int kListenEvent = 54, kNormalEvent = 1;
constexpr int kContentAssetKind = 5;
constexpr uint32_t kMineAsset = 0x20000;

struct DovraChoice {
    const char* format;
    int numbers[4];
    int count;
    bool returned;
};
constexpr DovraChoice kDovraChoices[8] = {
    {"dovra_taunt_%i.wav", {1, 3}, 2, true},         {"dovra_taunt_%i.wav", {2, 4, 5}, 3, true},
    {"dovra_search_1.wav", {}, 0, false},            {"dovra_taunt_%i.wav", {6, 7}, 2, true},
    {"dovra_laugh_1.wav", {}, 0, false},             {"dovra_laugh_2.wav", {}, 0, false},
    {"dovra_reaction_%i.wav", {1, 2, 3, 4}, 4, false}, {"dovra_reaction_%i.wav", {9, 10}, 2, false}};

// One counter per line group, started once per program run at a random draw and advanced at every use.
int NextDovraNumber(int kind) {
    static int s_counters[8];
    static bool s_started[8];
    const DovraChoice& c = kDovraChoices[kind];
    if (!c.count) return -1;
    if (!s_started[kind]) {
        s_started[kind] = true;
        s_counters[kind] = int((uint32_t(RandomInt(-1)) & 0xFFFFu) * uint32_t(c.count) >> 16);
    }
    return c.numbers[s_counters[kind]++ % c.count];
}

}  // namespace

int QenSoundSystem::PlayDovraLine(int kind, const Vec4& position) {
    if (!m_map || m_state == kSoundSuspended || kind < 0 || kind > 7) return -1;
    const int group = FindSoundGroup(*m_map, kDovraGroup);
    if (group < 0 || !m_map->m_soundGroups[group].bankHandle) return -1;
    ScopedLock lock(m_locks[1]);
    if (m_dovraVoice && !IsVoiceStopped(m_dovraVoice)) return -1;
    const int number = NextDovraNumber(kind);
    char file[64];
    std::snprintf(file, sizeof file, kDovraChoices[kind].format, number);
    const int index = FindSoundInGroup(*m_map, group, file);
    ZWSoundRef s;
    if (index < 0 || !ResolveSound(*m_map, int32_t(group << 16 | index), &s) || s.bankSound < 0) return -1;
    Sound3DParams p = {};
    p.position = MakeVec3(position.x, position.y, position.z);
    p.innerRadius = 4000.0f;
    p.outerRadius = 20000.0f;
    int changed = 0, culled = 0;
    Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
    if (culled || !IsFinite3D(p)) return -1;
    const int category = IsSpeechKind(s.kind) ? 3 : 1;
    const float gain = GetCategoryVolume(category);
    const int32_t packed = int32_t(group << 16 | index);
    const int duck = FindVoiceDuckingCategory(packed);
    m_dovraVoice = PlayVoice(s.bank, s.bankSound, gain, &p, 1, duck, 0, 0.0f, 0);
    if (!m_dovraVoice) return -1;
    AddDuckingEntry(duck, 0, m_dovraVoice, gain, category);
    if (s.kind != kSoundKindUnlisted)
        AddSubtitle(m_dovraVoice, s.kind == kSoundKindDialogue ? 22u : 6u, s.name, gain, s.speaker);
    PropagateNoise(p.position.x, p.position.y, p.position.z, 0.0f, p.outerRadius, GetNoiseEventDesc(s.kind), -1);
    ConsolePrint("Sound: boss line \"%s\" started\n", file);
    return kDovraChoices[kind].returned ? number : -1;
}

// --- Listening gesture ----------------------------------------------------------------------------------------

void QenSoundSystem::OnVoiceStreamStarted() {
    if (m_listeningState == 0) m_listeningState = 1;
}

void QenSoundSystem::UpdateListeningGesture() {
    if (m_listeningState == 0) return;
    CharacterController* c = QenOwners::Character(QenOwners::Player());
    if (m_listeningState == 1) {
        if (!c || IsLipSyncSpeaker(QenOwners::RunningId(QenOwners::Player()))) {
            m_listeningState = 0;
            return;
        }
        QenOwners::SendBehaviourEventOnce(c, kListenEvent, nullptr);
        m_listeningState = 2;
        return;
    }
    if (!c) {
        m_listeningState = 0;
        return;
    }
    for (int s = 1; s <= kVoiceStreamSlots; ++s)
        if (m_voiceStreams[s].flags & kSlotPlayerSpeaker) return;
    m_listeningState = 0;
    QenOwners::SendBehaviourEventOnce(c, kNormalEvent, nullptr);
}

void QenSoundSystem::EndListeningGesture() {
    if (m_listeningState == 0) return;
    m_listeningState = 0;
    QenOwners::SendBehaviourEventOnce(QenOwners::Character(QenOwners::Player()), kNormalEvent, nullptr);
}

// --- Mine beep ---------------------------------------------------------------------------------------------

int QenSoundSystem::StartBeep(int which) {
    const int group = m_map ? FindSoundGroup(*m_map, "Misc") : -1;
    const int index = group < 0 ? -1 : FindSoundInGroup(*m_map, group, "Mine_Beep.wav");
    if (index < 0) return 0;
    m_beepVoices[which] = PlayCue2D(1.0f, int32_t(group << 16 | index), 0);
    m_nextBeep = -1.0f;
    return m_beepVoices[which] != 0;
}

void QenSoundSystem::UpdateMineBeep() {
    if (!m_map || m_state == kSoundSuspended || !InPlayFlag || MineBeepSwitch) return;
    const int group = FindSoundGroup(*m_map, "Misc");
    if (group < 0 || FindSoundInGroup(*m_map, group, "Mine_Beep.wav") < 0) return;
    auto ended = [](uint32_t v) { return !v || IsVoiceStopped(v); };
    if (!ended(m_beepVoices[0]) && !ended(m_beepVoices[1])) return;
    Vec4 from = {m_listener.position.x, m_listener.position.y, m_listener.position.z, 0.0f};
    if (CActor* player = QenOwners::Player()) QenOwners::Position(player, &from);
    int regions[32];
    const int n = std::min(QenOwners::ViewpointRegions(regions, 32), 32);
    MineInRange nearest = {-1.0f, 0.0f};
    for (int r = 0; r < n; ++r) {
        const ZWRegion* region = m_map->GetRegion(regions[r]);
        if (!region) continue;
        for (int32_t item : region->content) {
            const ZWContent* c = m_map->GetContent(item);
            const ZWAsset* a = c ? m_map->GetAssetOfKind(kContentAssetKind, c->assetRef) : nullptr;
            float radius = 0.0f;
            if (!c || (c->flags & 0x4) || !a || !(a->flags & kMineAsset) || !MineTriggerRadius(*a, &radius)) continue;
            const float dx = c->position.x - from.x, dy = c->position.y - from.y, dz = c->position.z - from.z;
            nearest = NearerMine(nearest, {dx * dx + dy * dy + dz * dz, radius});
        }
    }
    const float q = MineBeepRatio(nearest);
    if (q >= 0.0f) UpdateMineBeepAt(q);
}

MineInRange NearerMine(const MineInRange& best, const MineInRange& mine) {
    if (!(mine.distanceSquared < mine.radius * mine.radius)) return best;
    return best.distanceSquared < 0.0f || mine.distanceSquared < best.distanceSquared ? mine : best;
}

float MineBeepRatio(const MineInRange& mine) {
    return mine.distanceSquared < 0.0f ? -1.0f : mine.distanceSquared / (mine.radius * mine.radius);
}

void QenSoundSystem::UpdateMineBeepAt(float q) {
    auto ended = [](uint32_t v) { return !v || IsVoiceStopped(v); };
    const float now = GetGameTime();
    if (q > 0.66f) {
        if (!ended(m_beepVoices[0])) return;
        if (m_nextBeep < 0.0f && m_beepVoices[0]) {
            m_nextBeep = now + 1.0f;
            m_beepVoices[0] = 0;
            return;
        }
        if (m_nextBeep < 0.0f || now >= m_nextBeep) StartBeep(0);
    } else if (q > 0.33f) {
        if (ended(m_beepVoices[0])) StartBeep(0);
    } else {
        auto pastHalf = [](uint32_t v) { return !v || IsVoiceStopped(v) || GetVoiceProgress(v) >= 0.5f; };
        if (!ended(m_beepVoices[0]) && GetVoiceProgress(m_beepVoices[0]) >= 0.5f && ended(m_beepVoices[1]))
            StartBeep(1);
        else if (ended(m_beepVoices[0]) && pastHalf(m_beepVoices[1]))
            StartBeep(0);
    }
}

// --- Script sounds with an owner ----------------------------------------------------------------------------------

void QenSoundSystem::FreeScriptSlot(int slot) {
    if (slot >= 0 && slot < kScriptSoundSlots && m_scriptSounds[slot].handle == -1) m_scriptSounds[slot] = {};
}

namespace {

int ReserveScriptSlot(ZWScriptSound* slots, int count, CriticalSection& lock, float volume) {
    ScopedLock guard(lock);
    if (count >= kScriptSoundSlots) return -1;
    for (int i = 0; i < kScriptSoundSlots; ++i)
        if (slots[i].handle == 0) {
            slots[i] = {-1, std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f), 0, -1, 0};
            return i;
        }
    return -1;
}

}  // namespace

int QenSoundSystem::PlayFireExtinguish(float volume, Sound3DParams& params) {
    if (!m_map) return -1;
    const int slot = ReserveScriptSlot(m_scriptSounds, m_scriptSoundCount, m_scriptLock, volume);
    if (slot < 0) return -1;
    ScopedLock lock(m_scriptLock);
    ZWScriptSound& s = m_scriptSounds[slot];
    int changed = 0, culled = 0;
    Compute3DParams(params, &changed, &culled, 0, 0, nullptr, 0);
    const int group = FindSoundGroup(*m_map, "WaterSounds");
    const int index = group < 0 ? -1 : FindSoundInGroup(*m_map, group, "Water extinguishing fire.wav");
    ZWSoundRef r;
    if (culled || index < 0 || m_waterBank <= 0 || !ResolveSound(*m_map, int32_t(group << 16 | index), &r) ||
        r.bankSound < 0 || !IsFinite3D(params)) {
        FreeScriptSlot(slot);
        return -1;
    }
    const float gain = GetCategoryVolume(1) * s.volume;
    const int32_t packed = int32_t(group << 16 | index);
    const int duck = FindVoiceDuckingCategory(packed);
    const uint32_t handle = PlayVoice(m_waterBank, r.bankSound, gain, &params, 1, duck, 0, 0.0f, 0);
    if (!handle) {
        FreeScriptSlot(slot);
        return -1;
    }
    s.handle = int32_t(handle);
    AddDuckingEntry(duck, 0, handle, gain, 1);
    ++m_scriptSoundCount;
    AddSubtitle(handle, r.kind == kSoundKindDialogue ? 22u : 6u, r.name, gain, r.speaker);
    return slot;
}

int QenSoundSystem::PlayOwnedScriptSound(int32_t packedId, int reverb, float volume, Sound3DParams& params,
                                         int32_t ownerFlags, int32_t owner, int noTransmission, int noFear2,
                                         int voiceOption) {
    if (!m_map) return -1;
    const int slot = ReserveScriptSlot(m_scriptSounds, m_scriptSoundCount, m_scriptLock, volume);
    if (slot < 0) return -1;
    ScopedLock lock(m_scriptLock);
    ZWScriptSound& s = m_scriptSounds[slot];
    s.ownerFlags = ownerFlags;
    s.ownerIndex = owner;
    ZWSoundRef r;
    if (!ResolveSound(*m_map, packedId, &r)) {
        FreeScriptSlot(slot);
        return -1;
    }
    const uint32_t bits = (reverb ? kSubtitleReverb : 0) | (r.kind == kSoundKindDialogue ? kSubtitleDialogue : 0);
    const int category = IsSpeechKind(r.kind) ? 3 : 1;
    if (r.flags & kSoundNoAudio) {
        if (r.kind != kSoundKindUnlisted)
            AddSubtitle(uint32_t(packedId), kSubtitlePositional | kSubtitlePlaceholder | bits, r.name,
                        GetCategoryVolume(category) * s.volume, r.speaker);
        FreeScriptSlot(slot);
        return -1;
    }
    if (!r.bank || r.bankSound < 0) {
        FreeScriptSlot(slot);
        return -1;
    }
    int changed = 0, culled = 0;
    Compute3DParams(params, &changed, &culled, 0, 0, nullptr, 0);
    if (culled) {
        FreeScriptSlot(slot);
        return -2;
    }
    if (noFear2) s.flags |= kScriptNoFear2;
    if (noTransmission) s.flags |= kScriptNoTransmission;
    ApplyFilterBits(params, noFear2 != 0, noTransmission != 0);
    if (IsSpeechKind(r.kind)) s.flags |= kScriptSpeech;
    const float gain = s.volume * GetCategoryVolume(category);
    if (ownerFlags & 2) {
        Vec4 p = {};
        const CharacterController* c = OwnerCharacter(owner);
        if (!c || !QenOwners::BoneGamePosition(c, QenOwners::SoundBone(c), &p)) {
            FreeScriptSlot(slot);
            return -1;
        }
        params.position = MakeVec3(p.x, p.y, p.z);
    } else if (ownerFlags & 1) {
        const ZWContent* content = m_map->GetContent(owner);
        if (content) params.position = MakeVec3(content->position.x, content->position.y, content->position.z);
    }
    if (!IsFinite3D(params)) {
        FreeScriptSlot(slot);
        return -1;
    }
    const int duck = FindVoiceDuckingCategory(packedId);
    const uint32_t handle = PlayVoiceAt(r.bank, r.bankSound, gain, &params, reverb, duck, 0, voiceOption);
    if (!handle) {
        FreeScriptSlot(slot);
        return -1;
    }
    s.handle = int32_t(handle);
    AddDuckingEntry(duck, 0, handle, gain, category);
    ++m_scriptSoundCount;
    if (r.kind != kSoundKindUnlisted) AddSubtitle(handle, kSubtitlePositional | bits, r.name, gain, r.speaker);
    return slot;
}
