// The robot antagonist's sounds: one starter per family over the group "PYRA", and the per-frame update that
// advances its loops, clears finished voices and follows volume changes. Lock 2 guards the voice block.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/core/console.h"
#include "app/core/random.h"
#include "audio/engine/audio_engine.h"
#include "audio/game/qen_sound_system.h"
#include "audio/soundsystem/sound_lookups.h"
#include "audio/soundsystem/sound_map_view.h"
#include "world/map.h"

namespace {

constexpr const char* kPyraHead = "PYRA Head_End_Boss_382";
constexpr const char* kMechanismNames[kPyraMechanisms] = {
    "vent open a.wav",        "vent open b.wav",      "vent close a.wav",  "vent close b.wav",
    "turret activate.wav",    "turret deactivate.wav", "pyra deployment start.wav",
    "pyra deployment end.wav", "pyra steam.wav",       "pyra steam.wav",    "pyra barrel.wav",
    "pyra grenade launcher.wav"};
constexpr const char* kBodyNames[3] = {"PYRA_BodyMove_A.wav", "PYRA_BodyMove_C.wav", "PYRA_BodyMove_B.wav"};
constexpr const char* kBodyDNames[3] = {"PYRA_BodyMove_D_01.wav", "PYRA_BodyMove_D_02.wav", "PYRA_BodyMove_D_03.wav"};

bool Playing(uint32_t v) { return !VoiceEnded(v); }

}  // namespace

int QenSoundSystem::PyraGroup() {
    if (!m_map || IsSuspended()) return -1;
    const int group = FindSoundGroup(*m_map, "PYRA");
    const ZWSoundGroup* g = group < 0 ? nullptr : GetSoundGroup(*m_map, group);
    return g && g->bankHandle ? group : -1;
}

uint32_t QenSoundSystem::StartPyraVoice(const char* name, const Vec4& position, float nearDistance, float farDistance,
                                        int noise) {
    const int group = PyraGroup();
    const int index = group < 0 ? -1 : FindSoundInGroup(*m_map, group, name);
    if (index < 0) return 0;
    const int32_t packed = int32_t(group << 16 | index);
    Sound3DParams p = {};
    p.position = MakeVec3(position.x, position.y, position.z);
    p.innerRadius = nearDistance;
    p.outerRadius = farDistance;
    int32_t kind = 0;
    const uint32_t h = StartWorldVoice(packed, GetCategoryVolume(1), p, 1, 0, &kind);
    if (h && index < 64 && !(m_pyra.heard >> index & 1u)) {
        m_pyra.heard |= uint64_t(1) << index;
        ConsolePrint("Sound: antagonist sound \"%s\" started\n", name);
    }
    if (h && noise)
        PropagateNoise(position.x, position.y, position.z, position.w, farDistance, GetNoiseEventDesc(kind), -1);
    return h;
}

void QenSoundSystem::PlayPyraMachineGun(const Vec4& position) {
    if (PyraGroup() < 0) return;
    ScopedLock lock(m_locks[1]);
    for (uint32_t& v : m_pyra.gun)
        if (VoiceEnded(v)) {
            v = StartPyraVoice("pyra machine gun fire.wav", position, 2000.0f, 10000.0f, 1);
            return;
        }
}

void QenSoundSystem::PlayPyraCannon(int fire, const Vec4& position) {
    if (PyraGroup() < 0) return;
    ScopedLock lock(m_locks[1]);
    if (!fire) {
        if (VoiceEnded(m_pyra.cannon[0]))
            m_pyra.cannon[0] = StartPyraVoice("cannon charge a.wav", position, 2000.0f, 10000.0f, 1);
        return;
    }
    for (int i = 1; i < kPyraCannonVoices; ++i)
        if (VoiceEnded(m_pyra.cannon[i])) {
            m_pyra.cannon[i] = StartPyraVoice("cannon fire.wav", position, 2000.0f, 10000.0f, 1);
            return;
        }
}

void QenSoundSystem::PlayPyraScan(int state) {
    if (PyraGroup() < 0) return;
    ScopedLock lock(m_locks[1]);
    if (Playing(m_pyra.scan)) StopVoice(m_pyra.scan);
    m_pyra.scan = 0;
    m_pyra.scanState = state;
    Vec4 at = {};
    if (CActor* head = QenOwners::FindActorByName(kPyraHead)) QenOwners::Position(head, &at);
    const char* name = state == 2 ? "pyra scan loop.wav" : state == 1 ? "scan start.wav" : "scan end.wav";
    m_pyra.scan = StartPyraVoice(name, at, 2000.0f, 10000.0f, 0);
}

void QenSoundSystem::PlayPyraStun(int which, const Vec4& position) {
    if (PyraGroup() < 0) return;
    ScopedLock lock(m_locks[1]);
    if (which == 0 && Playing(m_pyra.stun)) StopVoice(m_pyra.stun);
    m_pyra.stun = StartPyraVoice(which == 0 ? "pyra stun end.wav" : "pyra stun 20 secs.wav", position, 2000.0f,
                                 10000.0f, 1);
}

void QenSoundSystem::PlayPyraMechanism(int index, const Vec4& position) {
    if (PyraGroup() < 0) return;
    if (index < 0 || index >= kPyraMechanisms) {
        ++m_pyraRefusals;
        ConsolePrint("Sound: antagonist mechanism %d refused\n", index);
        return;
    }
    ScopedLock lock(m_locks[1]);
    for (uint32_t& v : m_pyra.mechanism)
        if (VoiceEnded(v)) {
            v = StartPyraVoice(kMechanismNames[index], position, 2000.0f, 10000.0f, 1);
            return;
        }
}

void QenSoundSystem::PlayPyraFuelCell(int exposed, const Vec4& position) {
    if (PyraGroup() < 0) return;
    ScopedLock lock(m_locks[1]);
    if (!VoiceEnded(m_pyra.fuelCell)) return;
    m_pyra.fuelCell = StartPyraVoice(exposed ? "PYRA_FuelCellExposed.wav" : "PYRA_FuelCell_Closed.wav", position,
                                     2000.0f, 10000.0f, 0);
}

namespace {
bool PartOk(int part, int32_t& refusals) {
    if (part >= 0 && part < kPyraParts) return true;
    ++refusals;
    ConsolePrint("Sound: antagonist part %d refused\n", part);
    return false;
}
}  // namespace

void QenSoundSystem::PlayPyraPartBroken(int part) {
    if (PyraGroup() < 0 || !PartOk(part, m_pyraRefusals)) return;
    ScopedLock lock(m_locks[1]);
    int32_t& state = m_pyra.partState[part];
    if (state == 2) return;
    if (state == 1 && Playing(m_pyra.part[part])) StopVoice(m_pyra.part[part]);
    state = 2;
    m_pyra.part[part] = StartPyraVoice("PYRA_BrokenMed01.wav", m_pyra.partPosition[part], 2000.0f, 10000.0f, 1);
}

void QenSoundSystem::PlayPyraPartMove(int part, int alternative, const Vec4& position) {
    if (PyraGroup() < 0 || !PartOk(part, m_pyraRefusals)) return;
    ScopedLock lock(m_locks[1]);
    int32_t& state = m_pyra.partState[part];
    if (state == 2 || (state == 1 && Playing(m_pyra.part[part]))) return;
    const uint32_t r = uint32_t(RandomInt(-1)) & 0xFFFFu;
    char name[40];
    if (alternative) std::snprintf(name, sizeof name, "%s", (r * 100u) >> 16 < 50u ? "PYRA_MovementShort05.wav"
                                                                                   : "PYRA_MovementShort03.wav");
    else std::snprintf(name, sizeof name, "PYRA_MovementShort0%u.wav", ((r * 2u) >> 16) + 1u);
    state = 1;
    const int group = PyraGroup();
    if (FindSoundInGroup(*m_map, group, name) < 0) return;
    m_pyra.partPosition[part] = position;
    m_pyra.part[part] = StartPyraVoice(name, position, 2000.0f, 10000.0f, 1);
}

void QenSoundSystem::PyraBodySequence(uint32_t& voice, int32_t& state, Vec4& stored, int moving, const Vec4& position,
                                      const char* const names[3], float nearDistance, float farDistance) {
    auto play = [&](int which, int32_t next) {
        if (Playing(voice)) StopVoice(voice);
        stored = position;
        voice = StartPyraVoice(names[which], position, nearDistance, farDistance, 1);
        state = next;
    };
    switch (state) {
        case 0:
            if (moving) play(0, 1);
            break;
        case 1:
        case 2:
            if (!moving) play(2, 3);
            else if (!Playing(voice)) play(1, 2);
            break;
        case 3:
            if (moving) {
                if (!Playing(voice)) play(0, 1);
            } else if (VoiceEnded(voice)) {
                voice = 0;
                state = 0;
            }
            break;
        default: break;
    }
}

void QenSoundSystem::PlayPyraBodyMove(int part, int moving, const Vec4& position) {
    if (PyraGroup() < 0 || !PartOk(part, m_pyraRefusals)) return;
    ScopedLock lock(m_locks[1]);
    PyraBodySequence(m_pyra.body[part], m_pyra.bodyState[part], m_pyra.partPosition[part], moving, position,
                     kBodyNames, 4000.0f, 20000.0f);
}

void QenSoundSystem::PlayPyraBodyMoveD(int moving, const Vec4& position) {
    if (PyraGroup() < 0) return;
    ScopedLock lock(m_locks[1]);
    PyraBodySequence(m_pyra.bodyD, m_pyra.bodyDState, m_pyra.bodyDPosition, moving, position, kBodyDNames, 4000.0f,
                     20000.0f);
}

void QenSoundSystem::PyraVolumeRule(uint32_t& voice) {
    if (!voice) return;
    if (IsVoiceStopped(voice)) voice = 0;
    else if (IsCategoryChanged(1)) SetVoiceVolume(voice, GetCategoryVolume(1));
}

void QenSoundSystem::UpdatePyraSounds() {
    if (PyraGroup() < 0) return;
    if (!m_locks[1].TryEnter()) return;
    PyraVolumeRule(m_dovraVoice);
    PyraVolumeRule(m_pyra.fuelCell);
    PyraVolumeRule(m_pyra.stun);
    if (m_pyra.scan) {
        const bool ended = IsVoiceStopped(m_pyra.scan);
        if ((m_pyra.scanState == 1 && !ended && GetVoiceProgress(m_pyra.scan) > 0.95f) ||
            (m_pyra.scanState != 0 && ended)) {
            if (m_pyra.scanState == 1) {
                PlayPyraScan(2);
            } else {
                m_pyra.scan = 0;
                m_pyra.scanState = -1;
            }
        } else if (m_pyra.scanState == 2 && !ended) {
            Vec4 at = {};
            CActor* head = QenOwners::FindActorByName(kPyraHead);
            if (head && QenOwners::Position(head, &at)) {
                Sound3DParams p = {};
                p.position = MakeVec3(at.x, at.y, at.z);
                p.innerRadius = 2000.0f, p.outerRadius = 10000.0f;
                int changed = 0, culled = 0;
                Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
                if (IsFinite3D(p)) SetVoice3D(m_pyra.scan, p);
            }
        }
        if (m_pyra.scan && !IsVoiceStopped(m_pyra.scan) && IsCategoryChanged(1))
            SetVoiceVolume(m_pyra.scan, GetCategoryVolume(1));
    }
    for (uint32_t& v : m_pyra.mechanism) PyraVolumeRule(v);
    for (uint32_t& v : m_pyra.gun) PyraVolumeRule(v);
    for (uint32_t& v : m_pyra.cannon) PyraVolumeRule(v);
    if ((m_pyra.bodyDState == 1 || m_pyra.bodyDState == 2) && VoiceEnded(m_pyra.bodyD)) {
        m_pyra.bodyD = StartPyraVoice(kBodyDNames[1], m_pyra.bodyDPosition, 4000.0f, 20000.0f, 1);
        m_pyra.bodyDState = 2;
    } else if (m_pyra.bodyDState == 3 && VoiceEnded(m_pyra.bodyD)) {
        m_pyra.bodyD = 0;
        m_pyra.bodyDState = 0;
    } else {
        PyraVolumeRule(m_pyra.bodyD);
    }
    for (int i = 0; i < kPyraParts; ++i) {
        int32_t& body = m_pyra.bodyState[i];
        if ((body == 1 || body == 2) && VoiceEnded(m_pyra.body[i])) {
            m_pyra.body[i] = StartPyraVoice(kBodyNames[1], m_pyra.partPosition[i], 2000.0f, 10000.0f, 1);
            body = 2;
        } else if (body == 3 && VoiceEnded(m_pyra.body[i])) {
            m_pyra.body[i] = 0;
            body = 0;
        } else {
            PyraVolumeRule(m_pyra.body[i]);
        }
        uint32_t& move = m_pyra.part[i];
        if (move && IsVoiceStopped(move)) {
            move = 0;
            if (m_pyra.partState[i] == 1) m_pyra.partState[i] = 0;
        } else if (move && IsCategoryChanged(1)) {
            SetVoiceVolume(move, GetCategoryVolume(1));
        }
    }
    m_locks[1].Leave();
}
