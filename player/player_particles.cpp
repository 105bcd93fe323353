#include "player/player_particles.h"

#include <cmath>

#include "player/player_services.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"

namespace player_particles {

namespace {
ZWParticleSystemHandle Of(const ParticleHandle& h) {
    return ZWParticleSystemHandle{uint32_t(h.serial), uint32_t(h.slot)};
}
}  // namespace

ParticleHandle Start(const char* name, const Vec3& position, const Vec3& direction) {
    ZWMap* map = GetLiveMap();
    if (!map || !name) return ParticleHandle{0, 0};
    ZWParticlePlacement p = {};
    p.position = {position.x, position.y, position.z, 0.0f};
    p.spread = {10.0f, 10.0f, 0.0f, 0.0f};
    p.directionMin = {direction.x, direction.y, direction.z, 0.0f};
    p.directionMax = {direction.x, direction.y, direction.z, 0.0f};
    p.count = 1;
    ZWParticleSystemHandle h;
    map->StartParticleSystem(name, p, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
    return ZWIsParticleSystemLive(h) ? ParticleHandle{int32_t(h.id), int32_t(h.slot)} : ParticleHandle{0, 0};
}

bool Live(const ParticleHandle& h) {
    return h.slot >= 1 && h.slot <= kZWParticleSlots && ZWIsParticleSystemLive(Of(h));
}

void Stop(ParticleHandle& h) {
    if (Live(h)) ZWReleaseParticleSystem(uint32_t(h.serial), uint32_t(h.slot), 0);
    h = ParticleHandle{0, 0};
}

void Move(const ParticleHandle& h, const Vec3& position) {
    if (ZWParticleSystemRecord* r = Live(h) ? ZWGetParticleSystem(Of(h)) : nullptr)
        r->desc.position = {position.x, position.y, position.z, 0.0f};
}

void Rewind(const ParticleHandle& h, uint32_t flags) {
    if (ZWParticleSystemRecord* r = Live(h) ? ZWGetParticleSystem(Of(h)) : nullptr) {
        r->flags |= flags;
        r->state = 0;
    }
}

uint32_t Cue(const char* name, const Vec3* position) {
    return g_PlayerServices.playCue ? g_PlayerServices.playCue(name, position) : 0;
}

void StopVoice(int32_t& voice, bool zeroIsNone) {
    const int32_t none = zeroIsNone ? 0 : -1;
    if (voice != none && voice != 0 && voice != -1 && g_PlayerServices.stopVoice)
        g_PlayerServices.stopVoice(uint32_t(voice));
    voice = none;
}

bool VoicePlaying(int32_t voice) {
    return voice != -1 && voice != 0 && g_PlayerServices.voicePlaying && g_PlayerServices.voicePlaying(uint32_t(voice));
}

float VoiceProgress(int32_t voice) {
    if (!VoicePlaying(voice)) return 1.0f;
    if (!g_PlayerServices.voiceProgress) return 0.0f;
    const float share = g_PlayerServices.voiceProgress(uint32_t(voice));
    return std::isfinite(share) ? share : 0.0f;
}

int32_t CueInstances(const char* name) {
    return g_PlayerServices.cueInstances ? g_PlayerServices.cueInstances(name) : -1;
}

bool CuePlaying(const char* name, int32_t voice) {
    const int32_t n = CueInstances(name);
    return n < 0 ? VoicePlaying(voice) : n > 0;
}

void StopCue(const char* name) {
    if (g_PlayerServices.stopCue) g_PlayerServices.stopCue(name);
}

}  // namespace player_particles
