#pragma once
// Hazard volumes: a particle-system instance of the map with a hazard kind (instance word 64) and an amount (word
// 65) acts on the living actors of its region that stand in or beside the box its running system has shown. The
// kinds: 1 fire (burns and sets alight), 2 to 4 harmful emissions, 5 a water spray that also washes the screen.
// Once per game update ("UpdateHazards", after the fire pass). Main thread; adding and removing under the game
// lock.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "world/regions/particle_starts.h"

class CActor;
class ZWMap;

struct HazardVolume {
    Vec4 half = {};
    Vec4 centre = {};
    int32_t region = -1;
    float amount = 0.0f;
    int32_t kind = 0;
    int32_t enabled = 0;
    uint32_t key = 0;
    ZWParticleSystemHandle system;
    int32_t source = 0;
    std::vector<int32_t> hurt;  // the actors (handles) it has harmed inside its box, each told once on the console
};

constexpr int32_t kHazardKinds = 5;
// Hazard kind -> the actor effect it requests (burning 1, flooding 9).
int32_t HazardEffectKind(int32_t kind);
// The player's margins around a hazard's near zone: wider while the given behaviour variable (61 of its graph) is
// above 0.9.
Vec3 PlayerHazardMargins(float variable61);

class HazardList {
public:
    static HazardList& Get();
    // A record for an instance with a running system; 0 and a console line when the instance's values are bad
    // (a kind outside 0..5, an amount that is not a finite number); nothing for a system of slot 0.
    int AddHazard(float amount, int32_t kind, int32_t region, int32_t instance, uint32_t key,
                  ZWParticleSystemHandle system);
    void RemoveHazard(uint32_t key);
    void SetHazardEnabled(int enabled, uint32_t key);
    // Every hazard of the current area's instances (start of play, respawn); the number made.
    int Rebuild(ZWMap& map);
    void Clear();
    // The per-update pass over the actors of each hazard's region.
    void UpdateHazards();
    // One hazard on one actor: what it requested (the effect kind, -1 none; inside or near).
    int32_t ApplyHazard(HazardVolume& h, CActor& actor, int* inside = nullptr);
    void UpdateHazardActivity(HazardVolume& h, uint32_t mask);
    void DrawHazards() const;
    int32_t Count() const { return int32_t(m_list.size()); }
    HazardVolume* At(int i) { return i >= 0 && i < Count() ? m_list[size_t(i)] : nullptr; }
    int32_t washes = 0;  // screen washes started
    int32_t harms = 0;   // actors first hurt inside a hazard of kinds 1 to 4 (the console lines)

private:
    std::vector<HazardVolume*> m_list;
};

// Fills the hazards' debug drawing and registers the "UpdateHazards" pass and the rebuilds; 1 on success.
int InstallHazards();
