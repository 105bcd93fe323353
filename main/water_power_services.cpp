#include "main/water_power_services.h"

#include "audio/soundsystem/sound_lookups.h"
#include "audio/soundsystem/sound_system.h"
#include "water/water_power_game.h"
#include "water/water_powers.h"
#include "world/map.h"

namespace {

uint32_t PlayPowerCue(const char* name, float volume, const Vec3* position) {
    Sound3DParams p = {};
    if (position) p.position = *position;
    const int32_t h = SoundSystem().PlayCue(name, position ? 1 : 0, position ? 1 : 0, position ? &p : nullptr, volume,
                                            0, 0, 0, 0);
    return h > 0 ? uint32_t(h) : 0;
}
void StopPowerCue(const char* name) { SoundSystem().StopCue(name); }
// The running instances of the cue.
int PowerCuePlaying(const char* name) { return SoundSystem().CountCueInstances(name); }
void SetPowerCueVolume(uint32_t voice, float volume) { SoundSystem().SetCueInstanceVolume(voice, volume); }

int PowerSoundGroup(const char* name) {
    const ZWMap* map = GetLiveMap();
    return map ? FindSoundGroup(*map, name) : -1;
}
Sound3DParams BodySound(const Vec4& position, const Vec4& velocity, float minDistance, float maxDistance) {
    Sound3DParams p = {};
    p.position = MakeVec3(position.x, position.y, position.z);
    p.velocity = MakeVec3(velocity.x, velocity.y, velocity.z);
    p.innerRadius = minDistance;
    p.outerRadius = maxDistance;
    return p;
}
int PlayBodySound(int32_t packedId, float volume, const Vec4& position, const Vec4& velocity, float minDistance,
                  float maxDistance) {
    Sound3DParams p = BodySound(position, velocity, minDistance, maxDistance);
    return SoundSystem().PlayScriptSound3D(packedId, 0, volume, p);
}
void UpdateBodySound(int slot, const Vec4& position, const Vec4& velocity, float minDistance, float maxDistance) {
    SoundSystem().UpdateScriptSound3D(slot, BodySound(position, velocity, minDistance, maxDistance));
}
void StopBodySound(int slot) { SoundSystem().StopScriptSound(slot); }

}  // namespace

void InstallWaterPowerServices() {
    InstallWaterPowers();
    g_WaterPowerCues = {PlayPowerCue,    StopPowerCue,  PowerCuePlaying, SetPowerCueVolume,
                        PowerSoundGroup, PlayBodySound, UpdateBodySound, StopBodySound};
}
