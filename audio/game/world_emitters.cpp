// The world's own sound sources: the fire and water emitter registries, moving machinery and the sounds of placed
// particle-system instances.
#include "audio/game/world_emitters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "app/core/sync.h"
#include "audio/engine/audio_engine.h"
#include "audio/game/qen_sound_system.h"
#include "audio/soundsystem/sound_map_view.h"
#include "render/lighting/particles/psys_game.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"

namespace {

ZWMovingObjectSound s_movingSounds[kMovingObjectSounds] = {};
bool s_movingSet[kMovingObjectSounds] = {};
CriticalSection s_movingLock;


float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }


}  // namespace

float SafeRamp(float numerator, float range) {
    if (!(std::isfinite(range) && range != 0.0f) || !std::isfinite(numerator)) return 1.0f;
    const float r = numerator / range;
    return std::isfinite(r) ? r : 1.0f;
}

float SafeReference(float reference) { return std::isfinite(reference) && reference != 0.0f ? reference : 1.0f; }

void SetMovingObjectSound(int record, const ZWMovingObjectSound* sound) {
    if (record < 0 || record >= kMovingObjectSounds) return;
    ScopedLock lock(s_movingLock);
    s_movingSet[record] = sound != nullptr;
    s_movingSounds[record] = sound ? *sound : ZWMovingObjectSound{};
}

int GetMovingObjectSound(int record, ZWMovingObjectSound* out) {
    if (record < 0 || record >= kMovingObjectSounds) return 0;
    ScopedLock lock(s_movingLock);
    if (!s_movingSet[record]) return 0;
    if (out) *out = s_movingSounds[record];
    return 1;
}

// --- A positional voice of the world --------------------------------------------------------------------------

uint32_t QenSoundSystem::StartWorldVoice(int32_t packedId, float volume, Sound3DParams& params, int volumeCategory,
                                         int pitch, int32_t* kind) {
    if (!m_map || packedId < 0) return 0;
    ZWSoundRef r;
    if (!ResolveSound(*m_map, packedId, &r) || r.bank <= 0 || r.bankSound < 0) return 0;
    int changed = 0, culled = 0;
    Compute3DParams(params, &changed, &culled, 0, 0, nullptr, 0);
    if (culled || !IsFinite3D(params) || !std::isfinite(volume)) return 0;
    const int duck = FindVoiceDuckingCategory(packedId);
    const uint32_t handle = PlayVoice(r.bank, r.bankSound, volume, &params, 1, duck, pitch, 0.0f, 0);
    if (!handle) return 0;
    if (kind) *kind = r.kind;
    AddDuckingEntry(duck, 0, handle, volume, volumeCategory);
    if (r.kind != kSoundKindUnlisted)
        AddSubtitle(handle, r.kind == kSoundKindDialogue ? 22u : 6u, r.name, volume, r.speaker);
    return handle;
}

// --- Fire and water emitters ------------------------------------------------------------------------------------

void QenSoundSystem::AddFireEmitter(int32_t key, float sizeA, float sizeB, int floating, float x, float y, float z,
                                    float w) {
    ScopedLock lock(m_locks[3]);
    const Vec4 at = {x, y, z, w};
    const float radius = (std::fabs(sizeA) + std::fabs(sizeB)) * 0.5f;
    for (int i = 0; i < m_fireCount; ++i) {
        QenFireEmitter& f = m_fires[i];
        if (f.key == key) {
            f.position = at;
            f.radius = radius;
            f.flags &= ~0x2u;
            return;
        }
        const float dx = f.position.x - x, dy = f.position.y - y, dz = f.position.z - z;
        if (dx * dx + dy * dy + dz * dz < kFireMergeDistance2) return;
    }
    if (m_fireCount >= kFireEmitters) return;
    m_fires[m_fireCount++] = {key, at, radius, 0, floating ? 1u : 0u, {}, 0.0f, 0.0f};
}

void QenSoundSystem::RemoveFireEmitter(int32_t key) {
    ScopedLock lock(m_locks[3]);
    for (int i = 0; i < m_fireCount; ++i) {
        if (m_fires[i].key != key) continue;
        if (m_fires[i].voice) StopVoice(m_fires[i].voice);
        std::memmove(&m_fires[i], &m_fires[i + 1], sizeof(QenFireEmitter) * size_t(m_fireCount - i - 1));
        --m_fireCount;
        return;
    }
}

void QenSoundSystem::QueueFireFlag(int32_t key, int silenced) {
    ScopedLock lock(m_locks[4]);
    for (int i = 0; i < m_fireFlagCount; ++i)
        if (m_fireFlags[i].key == key) {
            m_fireFlags[i].silenced = silenced;
            return;
        }
    if (m_fireFlagCount < kFireQueue) m_fireFlags[m_fireFlagCount++] = {key, silenced};
}

void QenSoundSystem::QueueFireMove(int32_t key, float radius, float x, float y, float z, float w) {
    ScopedLock lock(m_locks[4]);
    for (int i = 0; i < m_fireMoveCount; ++i)
        if (m_fireMoves[i].key == key) {
            m_fireMoves[i].position = {x, y, z, w};
            m_fireMoves[i].radius = radius;
            return;
        }
    if (m_fireMoveCount < kFireQueue) m_fireMoves[m_fireMoveCount++] = {key, {x, y, z, w}, radius};
}

void QenSoundSystem::CollectActiveEmitters() {
    if (!m_map) {
        m_waterEmitterCount = 0;
        return;
    }
    // A reader of the content list for the whole walk, but inside a load of map data.
    const bool read = m_map->m_mapDataLoading == 0;
    if (read) m_map->m_contentLock.EnterRead();
    m_waterEmitterCount = 0;
    const int n = m_map->GetContentCount();
    for (int i = 0; i < n && m_waterEmitterCount < kWaterEmitters; ++i) {
        const ZWContent* c = m_map->GetContent(i);
        if (c && (c->attributes & 0x1u)) m_waterEmitters[m_waterEmitterCount++] = {0, c->uid};
    }
    if (read) m_map->m_contentLock.LeaveRead();
}

// --- Machinery ----------------------------------------------------------------------------------------------------

int QenSoundSystem::StartMachinerySound(int record) {
    ZWMovingObjectSound r;
    if (!GetMovingObjectSound(record, &r) || r.start == -1 || r.loop == -1 || r.stop == -1) return -1;
    ScopedLock lock(m_machineryCallLock);
    if (m_machineryCallCount >= kMachineryCalls) return -1;
    m_machineryCalls[m_machineryCallCount++] = {1, record, r.position};
    return 0;
}

void QenSoundSystem::MoveMachinerySound(int record, const Vec4& position) {
    ScopedLock lock(m_machineryCallLock);
    // A later move of the same record replaces a queued one.
    for (int i = m_machineryCallCount - 1; i >= 0; --i) {
        QenMachineryCall& c = m_machineryCalls[i];
        if (c.record != record) continue;
        if (c.kind == 2) {
            c.position = position;
            return;
        }
        break;
    }
    if (m_machineryCallCount < kMachineryCalls) m_machineryCalls[m_machineryCallCount++] = {2, record, position};
}

void QenSoundSystem::StopMachinerySound(int record) {
    ScopedLock lock(m_machineryCallLock);
    if (m_machineryCallCount < kMachineryCalls) m_machineryCalls[m_machineryCallCount++] = {3, record, {}};
}

void QenSoundSystem::ApplyMachineryCalls() {
    QenMachineryCall calls[kMachineryCalls];
    int n = 0;
    {
        ScopedLock lock(m_machineryCallLock);
        n = m_machineryCallCount;
        std::memcpy(calls, m_machineryCalls, sizeof(QenMachineryCall) * size_t(n));
        m_machineryCallCount = 0;
    }
    for (int k = 0; k < n; ++k) {
        const QenMachineryCall& c = calls[k];
        int i = 0;
        while (i < m_machineryCount && m_machinery[i].record != c.record) ++i;
        QenMachinery* m = i < m_machineryCount ? &m_machinery[i] : nullptr;
        if (c.kind == 1) {
            if (m) {
                if (m->state != kMachineStart && m->state != kMachineLoop) m->requested = 1;
            } else if (m_machineryCount < kMachinery) {
                m_machinery[m_machineryCount++] = {c.record, kMachineIdle, 1, c.position, 0, 0, 0};
            }
        } else if (c.kind == 2 && m) {
            m->position = c.position;
            m->moved = 1;
        } else if (c.kind == 3 && m && m->state != kMachineStop) {
            m->requested = 3;
        }
    }
}

int QenSoundSystem::StartMachineryVoice(QenMachinery& m, int32_t sound, int queued) {
    ZWMovingObjectSound r;
    if (!GetMovingObjectSound(m.record, &r)) return 0;
    m.moved = 0;
    const bool defaults = r.farDistance == 0.0f;
    Sound3DParams p = PointParams(m.position, defaults ? 1000.0f : r.nearDistance, defaults ? 50000.0f : r.farDistance);
    const float volume = std::min(Finite(r.volume, 0.0f), 1.0f) * GetCategoryVolume(1);
    const uint32_t h = StartWorldVoice(sound, volume, p, 1, 0);
    if (queued) {
        m.queued = h;
        if (h) PauseVoice(h, 1);
    } else {
        m.voice = h;
    }
    return h != 0;
}

void QenSoundSystem::UpdateMachinerySounds() {
    ApplyMachineryCalls();
    if (IsSuspended()) return;
    static const char* const kNames[4] = {"idle", "start", "loop", "stop"};
    for (int i = m_machineryCount - 1; i >= 0; --i) {
        QenMachinery& m = m_machinery[i];
        ZWMovingObjectSound record;
        if (!GetMovingObjectSound(m.record, &record)) continue;
        const ZWMovingObjectSound* r = &record;
        const int32_t before = m.state;
        const bool playing = !VoiceEnded(m.voice);
        if (playing && m.queued) {
            if (GetVoiceProgress(m.voice) > 0.95f) {
                PauseVoice(m.queued, 0);
                SetVoiceVolume(m.voice, 0.0f);
            } else {
                PauseVoice(m.queued, 1);
            }
        } else if (playing && m.state == kMachineStart) {
            StartMachineryVoice(m, r->loop, 1);
        } else if (playing) {
            if (m.requested == 3) {
                StopVoice(m.voice);
                StopVoice(m.queued);
                m.voice = m.queued = 0;
                StartMachineryVoice(m, r->stop, 0);
                m.state = kMachineStop;
                m.requested = 0;
            } else if (m.moved) {
                m.moved = 0;
                Sound3DParams p = PointParams(m.position, 1000.0f, 50000.0f);
                int changed = 0, culled = 0;
                Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
                if (culled || !IsFinite3D(p)) {
                    StopVoice(m.voice);
                    StopVoice(m.queued);
                    m.voice = m.queued = 0;
                } else {
                    SetVoice3D(m.voice, p);
                    if (m.queued) SetVoice3D(m.queued, p);
                }
            }
        } else {
            switch (m.state) {
                case kMachineIdle:
                    if (m.requested == 1) {
                        StartMachineryVoice(m, r->start, 0);
                        m.state = kMachineStart;
                        m.requested = 2;
                    }
                    break;
                case kMachineStart:
                case kMachineLoop:
                    if (m.requested == 2) {
                        if (m.queued) {
                            PauseVoice(m.queued, 0);
                            m.voice = m.queued;
                            m.queued = 0;
                        } else {
                            StartMachineryVoice(m, r->loop, 0);
                        }
                        m.state = kMachineLoop;
                    } else if (m.requested == 3) {
                        StopVoice(m.queued);
                        m.queued = 0;
                        StartMachineryVoice(m, r->stop, 0);
                        m.state = kMachineStop;
                        m.requested = 0;
                    }
                    break;
                case kMachineStop:
                    StopVoice(m.queued);
                    m.queued = 0;
                    if (m.requested == 1) {
                        StartMachineryVoice(m, r->start, 0);
                        m.state = kMachineStart;
                        m.requested = 2;
                    } else if (m.requested == 0) {
                        std::memmove(&m_machinery[i], &m_machinery[i + 1],
                                     sizeof(QenMachinery) * size_t(m_machineryCount - i - 1));
                        --m_machineryCount;
                        continue;
                    }
                    break;
                default: break;
            }
        }
        if (IsCategoryChanged(1) && !VoiceEnded(m.voice) && !(m.queued && GetVoiceProgress(m.voice) > 0.95f))
            SetVoiceVolume(m.voice, std::min(Finite(r->volume, 0.0f), 1.0f) * GetCategoryVolume(1));
        if (m.state != before && m.state >= 1 && m.state <= 3)
            ConsolePrint("Sound: machinery %d %s, output frame %llu\n", m.record, kNames[m.state],
                         static_cast<unsigned long long>(AudioMixedFrames()));
    }
}

// --- Particle-system sounds ----------------------------------------------------------------------------------------

namespace {

ZWParticleSystemInstance* Instance(ZWMap& map, int index) {
    return map.m_particleSystems.At(map.GetCurrentArea(), index);
}

int InstanceOfItem(ZWMap& map, int item, int region) {
    const ZWRegion* r = map.GetRegion(region);
    if (!r || item < 0 || item >= r->particleSystems.Count()) return -1;
    const int32_t* v = r->particleSystems.At(item);
    return v ? *v : -1;
}

int SoundDef(const ZWParticleSystemInstance& p, ZWParticleSoundDef* out) {
    if (!p.soundBlock) return 0;
    uint32_t w[6];
    std::memcpy(w, p.soundBlock, sizeof w);
    out->start = int32_t(w[0]), out->loop = int32_t(w[1]), out->stop = int32_t(w[2]);
    std::memcpy(&out->volume, &w[3], 4);
    std::memcpy(&out->nearDistance, &w[4], 4);
    std::memcpy(&out->farDistance, &w[5], 4);
    return 1;
}

// Bit 4 means "speech" while on and "stop sound done" while off: an entry switched off clears the speech mark, or a
// speech loop would count as done and play on.
void SwitchParticleEmitter(QenParticleEmitter& e, bool on) {
    if (on) {
        e.flags |= kParticleOn;
    } else if (e.flags & kParticleOn) {
        e.flags &= ~(kParticleOn | kParticleSpeechOrDone);
    }
}

bool HasSound(const ZWParticleSoundDef& d) { return d.start != -1 || d.loop != -1 || d.stop != -1; }

ZWParticleSystemRecord* Running(const ZWParticleSystemInstance& p) {
    if (p.systemSlot < 1 || p.systemSlot > uint32_t(kZWParticleSlots)) return nullptr;
    return ZWGetParticleSystem(ZWParticleSystemHandle{p.systemId, p.systemSlot});
}

bool Disabled(const ZWParticleSystemInstance& p) {
    if (const ZWParticleSystemRecord* r = Running(p)) return !(r->flags & kZWParticleEnabled);
    return (p.flags & 0x1u) != 0;
}

}  // namespace

void QenSoundSystem::AddParticleSystemSound(int item, int region) {
    if (!m_map) return;
    ScopedLock lock(m_locks[2]);
    const int index = InstanceOfItem(*m_map, item, region);
    if (index < 0) return;
    const ZWParticleSystemInstance* p = Instance(*m_map, index);
    ZWParticleSoundDef def;
    if (!p || !SoundDef(*p, &def) || !HasSound(def)) return;
    const uint32_t on = Disabled(*p) ? 0u : kParticleOn;
    for (int i = 0; i < m_particleCount; ++i)
        if (m_particles[i].instance == index) {
            SwitchParticleEmitter(m_particles[i], on != 0);
            return;
        }
    if (m_particleCount < kParticleEmitters) m_particles[m_particleCount++] = {index, on, 0};
}

void QenSoundSystem::SetParticleSystemSoundOn(int instance, int on) {
    ScopedLock lock(m_locks[2]);
    for (int i = 0; i < m_particleCount; ++i)
        if (m_particles[i].instance == instance) {
            SwitchParticleEmitter(m_particles[i], on != 0);
            return;
        }
}

void QenSoundSystem::RemoveParticleSystemSound(int item, int region) {
    if (!m_map) return;
    ScopedLock lock(m_locks[2]);
    const int index = InstanceOfItem(*m_map, item, region);
    if (index < 0) return;
    for (int i = 0; i < m_particleCount; ++i)
        if (m_particles[i].instance == index) {
            if (m_particles[i].voice) StopVoice(m_particles[i].voice);
            std::memmove(&m_particles[i], &m_particles[i + 1],
                         sizeof(QenParticleEmitter) * size_t(m_particleCount - i - 1));
            --m_particleCount;
            return;
        }
}

int QenSoundSystem::ParticleDistances(const ZWParticleSystemInstance& p, const ZWParticleSoundDef& def,
                                      float* nearDistance, float* farDistance) {
    float n = Finite(def.nearDistance, 0.0f), f = Finite(def.farDistance, 0.0f);
    if (n == 0.0f && f == 0.0f) {
        float r = 0.0f;
        if (Running(p)) r = Finite(PSysSystemRadius(int32_t(p.systemId), int32_t(p.systemSlot)), 0.0f);
        if (!(r > 0.0f)) {
            const Vec4& e = p.spread;
            r = Finite(0.5f * std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z), 0.0f);
        }
        n = 5.0f * r;
        f = 15.0f * r;
    } else if (n > f) {
        f = n + 500.0f;
    }
    const int changed = *nearDistance != n || *farDistance != f;
    *nearDistance = n;
    *farDistance = f;
    return changed;
}

int QenSoundSystem::StartParticleVoice(QenParticleEmitter& e, const ZWParticleSystemInstance& p,
                                       const ZWParticleSoundDef& def, int32_t sound) {
    e.voice = 0;
    if (sound == -1) return 0;
    float n = 0.0f, f = 0.0f;
    ParticleDistances(p, def, &n, &f);
    Sound3DParams s = PointParams(p.position, n, f);
    if (m_underWater ? (p.flags & kParticleSilentUnderWater) : (p.flags & kParticleSilentAboveWater)) return 0;
    ZWSoundRef r;
    const int speech = m_map && ResolveSound(*m_map, sound, &r) && IsSpeechKind(r.kind);
    const int category = speech ? 3 : 1;
    if (speech) e.flags |= kParticleSpeechOrDone;
    const float volume = Finite(def.volume, 1.0f) * GetCategoryVolume(category);
    e.voice = StartWorldVoice(sound, volume, s, category, 0);
    return e.voice != 0;
}

void QenSoundSystem::UpdateParticleSystemSounds() {
    if (IsSuspended() || !m_map) return;
    if (!m_locks[2].TryEnter()) return;
    static const char* const kNames[3] = {"start", "loop", "stop"};
    for (int i = m_particleCount - 1; i >= 0; --i) {
        QenParticleEmitter& e = m_particles[i];
        const ZWParticleSystemInstance* p = Instance(*m_map, e.instance);
        ZWParticleSoundDef def;
        if (!p || !SoundDef(*p, &def)) continue;
        const uint32_t before = e.flags & (kParticleStarting | kParticleLooping | kParticleStopping);
        bool started = false;
        auto start = [&](uint32_t bit, int32_t sound) {
            e.flags |= bit;
            started = true;
            StartParticleVoice(e, *p, def, sound);
        };
        if (e.flags & kParticleOn) {
            e.flags &= ~kParticleSpeechOrDone;
            if (e.flags & kParticleStarting) {
                if (VoiceEnded(e.voice)) {
                    e.flags &= ~kParticleStarting;
                    if (def.loop != -1) start(kParticleLooping, def.loop);
                }
            } else if (e.flags & kParticleLooping) {
                if (VoiceEnded(e.voice)) start(kParticleLooping, def.loop);
            } else if (e.flags & kParticleStopping) {
                if (VoiceEnded(e.voice)) {
                    e.flags &= ~kParticleStopping;
                    if (def.start != -1) start(kParticleStarting, def.start);
                }
            } else {
                if (e.voice) StopVoice(e.voice), e.voice = 0;
                if (def.start != -1) start(kParticleStarting, def.start);
                else if (def.loop != -1) start(kParticleLooping, def.loop);
            }
        } else if (!(e.flags & kParticleSpeechOrDone)) {
            if ((e.flags & (kParticleStarting | kParticleLooping)) || !(e.flags & kParticleStopping)) {
                if (e.voice) StopVoice(e.voice), e.voice = 0;
                e.flags &= ~(kParticleStarting | kParticleLooping);
                if (def.stop != -1) start(kParticleStopping, def.stop);
                else e.flags |= kParticleSpeechOrDone;
            } else if (VoiceEnded(e.voice)) {
                e.flags &= ~kParticleStopping;
                e.flags |= kParticleSpeechOrDone;
                e.voice = 0;
            }
        }
        if (!started && e.voice) {
            Sound3DParams s = {};
            if (!GetVoice3D(e.voice, &s)) s = PointParams(p->position, 0.0f, 0.0f);
            float n = s.innerRadius, f = s.outerRadius;
            const int distances = ParticleDistances(*p, def, &n, &f);
            s.position = MakeVec3(p->position.x, p->position.y, p->position.z);
            s.innerRadius = n, s.outerRadius = f;
            int changed = 0, culled = 0;
            Compute3DParams(s, &changed, &culled, 0, 0, nullptr, 0);
            const bool silentSide =
                m_underWater ? (p->flags & kParticleSilentUnderWater) : (p->flags & kParticleSilentAboveWater);
            if (culled || silentSide || !IsFinite3D(s)) {
                StopVoice(e.voice);
                e.voice = 0;
            } else {
                if (changed || distances) SetVoice3D(e.voice, s);
                const int category = (e.flags & kParticleSpeechOrDone) ? 3 : 1;
                if (IsCategoryChanged(category))
                    SetVoiceVolume(e.voice, GetCategoryVolume(category) * Finite(def.volume, 1.0f));
            }
        }
        const uint32_t after = e.flags & (kParticleStarting | kParticleLooping | kParticleStopping);
        if (after != before && e.voice) {
            const int k = (after & kParticleStarting) ? 0 : (after & kParticleLooping) ? 1 : 2;
            ConsolePrint("Sound: particle %u %s\n", p->uid, kNames[k]);
        }
    }
    m_locks[2].Leave();
}
