#include "gameplay/blast_fields.h"

#include <cmath>
#include <cstring>

#include "game/game_ray_cast.h"
#include "physics/water/water_forces.h"
#include "player/player_services.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "water/water_items.h"
#include "world/map.h"
#include "world/spatial/map_ray.h"

namespace {

BlastFieldTable s_table;
BlastSplashParticle s_particle;
bool s_particleInit = false;

// The map geometry a blast must see past: walls and floors.
constexpr uint32_t kBlastSightMask = 12;
constexpr uint32_t kBlastWaterRayFilter = 16;
constexpr float kSprayAngles[8] = {0, 180, 90, 270, 45, 225, 135, 315};

Vec3 ToGame(const Vec3& p) { return MakeVec3(p.x * 100.0f, p.y * 100.0f, -p.z * 100.0f); }
Vec3 Centre(const BlastField& f) { return MakeVec3(f.centre.x, f.centre.y, f.centre.z); }

int Splashes(const BlastField& f) { return f.active == 0 && (f.mask & kBlastWater) && f.splash; }

// Whether a new field reaches the water: its splash flag, and the signed strength of the spray.
int ComputeSplash(const BlastField& f, float* value) {
    const Vec4 c = f.centre;
    const QenWaterGridManager& w = GetWaterGridManager();
    const float surface = -w.GetSurfaceHeight(c);
    const float depth = w.GetWaterSurfaceHeight(1, c);
    if (!(depth > 0.1f) || f.active != 0) return 0;
    const float gap = std::fabs(surface - c.z);
    if (!(f.radius > gap)) return 0;
    const bool under = c.z > surface;
    if (!under) {
        GameRayHit hit{};
        if (GameRayCast(MakeVec3(c.x, c.y, c.z - 5.0f), MakeVec3(0, 0, 1), (surface - c.z) + 5.0f, kBlastWaterRayFilter,
                        &hit))
            return 0;
    }
    *value = (1.0f - gap / f.radius) * 0.25f * (under ? -1.0f : 1.0f);
    return 1;
}

bool SightClear(const Vec3& from, const Vec3& to) {
    ZWMap* map = GetLiveMap();
    if (!map) return true;
    ZWMapRay ray = {from, to, kBlastSightMask};
    ZWMapRayHit hit = {};
    return map->CastRay(ray, hit) >= 1.0f;
}

}  // namespace

BlastFieldTable& GetBlastFieldTable() { return s_table; }

int BlastSphereTest(const Vec3& point, const Vec3& centre, float radiusA, float radiusB, Vec3* direction,
                    float* fraction) {
    const Vec3 d = Vec3Sub(point, centre);
    const float R = radiusA + radiusB;
    const float d2 = Vec3LengthSquared(d);
    if (!(d2 <= R * R)) return 0;
    const float len = std::sqrt(d2);
    // A sphere of no size holds only its centre: no share to divide by.
    const float f = R > 0.0f ? d2 / (R * R) : 0.0f;
    if (direction) *direction = len > 0.0f ? Vec3Scale(d, 1.0f / len) : MakeVec3(0, 0, -1);
    if (fraction) *fraction = len > 0.0f ? f : 0.0f;
    return 1;
}

int AddBlastField(const BlastSphere& sphere, BlastFieldTable& table, float edgeStrength, float centreStrength,
                  uint32_t mask, const void* id) {
    if (table.count >= kMaxBlastFields) return 0;
    BlastField& f = table.fields[table.count];
    f = {};
    f.active = sphere.active;
    f.centre = sphere.centre;
    std::memcpy(f.reserved, sphere.reserved, sizeof f.reserved);
    f.radius = sphere.radius;
    f.id = id;
    f.mask = mask;
    f.edgeStrength = edgeStrength;
    f.centreStrength = centreStrength;
    f.life = kBlastFieldLife;
    if (mask & kBlastWater) f.splash = ComputeSplash(f, &f.splashValue);
    ++table.count;
    return 1;
}

int AddBlastFieldAt(const Vec4& position, uint32_t mask, BlastFieldTable& table, float radius, float edgeStrength,
                    float centreStrength, const void* id) {
    BlastSphere s;
    s.centre = position;
    s.radius = radius;
    return AddBlastField(s, table, edgeStrength, centreStrength, mask, id);
}

void UpdateBlastFields(BlastFieldTable& table, float ticks) {
    const float dt = ticks / 30.0f;
    for (int i = 0; i < table.count; ++i)
        if (table.fields[i].life != kBlastFieldForever) table.fields[i].life -= dt;
    for (int i = 0; i < table.count;) {
        if (table.fields[i].life <= 0.0f) {
            for (int k = i + 1; k < table.count; ++k) table.fields[k - 1] = table.fields[k];
            --table.count;
        } else {
            ++i;
        }
    }
}

Vec3 SampleBlastFieldsAtPoint(const Vec3& point, const BlastFieldTable& table, uint32_t mask, int lineOfSight,
                              const void** idOut) {
    const Vec3 P = ToGame(point);
    Vec3 sum = MakeVec3(0, 0, 0);
    for (int i = 0; i < table.count; ++i) {
        const BlastField& f = table.fields[i];
        if (!(f.mask & mask) || f.active != 0) continue;
        Vec3 dir;
        float fraction;
        if (!BlastSphereTest(P, Centre(f), f.radius, 0.001f, &dir, &fraction)) continue;
        if (lineOfSight && !SightClear(Centre(f), P)) continue;
        const float s = f.edgeStrength + (1.0f - fraction) * (f.centreStrength - f.edgeStrength);
        sum = Vec3Add(sum, Vec3Scale(dir, s));
        if (idOut) *idOut = f.id;
    }
    return MakeVec3(sum.x / 100.0f, sum.y / 100.0f, sum.z / -100.0f);
}

int IsInsideBlastField(const Vec3& point, const BlastFieldTable& table, float extraRadius) {
    const Vec3 P = ToGame(point);
    for (int i = 0; i < table.count; ++i) {
        const BlastField& f = table.fields[i];
        if (f.active == 0 && (f.mask & kBlastBodies) &&
            BlastSphereTest(P, Centre(f), f.radius, extraRadius * 100.0f, nullptr, nullptr))
            return 1;
    }
    return 0;
}

int CountBlastFieldSprayParticles(const BlastFieldTable& table) {
    int n = 0;
    for (int i = 0; i < table.count; ++i) n += Splashes(table.fields[i]) ? 8 : 0;
    return n;
}

const BlastSplashParticle* GetBlastSplashParticle(const BlastFieldTable& table, int n) {
    if (n < 0) return nullptr;
    for (int i = 0; i < table.count; ++i) {
        const BlastField& f = table.fields[i];
        if (!Splashes(f)) continue;
        if (n >= 8) {
            n -= 8;
            continue;
        }
        if (!s_particleInit) s_particle.word0 = s_particle.word1 = s_particle.word2 = 0, s_particleInit = true;
        const float a = kSprayAngles[n] * 3.14159265f / 180.0f;
        const float c = std::cos(a), s = std::sin(a);
        const float speed = f.splashValue * 140.0f + 10.0f;
        s_particle.position = Vec4{f.centre.x + f.radius * c, f.centre.y + f.radius * s, f.centre.z, 0.0f};
        s_particle.size = f.radius * 0.5f;
        s_particle.flags = 0x10002;
        s_particle.velocity = Vec4{speed * c, speed * s, 0.0f, 0.0f};
        return &s_particle;
    }
    return nullptr;
}

namespace {

int BlastNear(const Vec3& point, float radius) { return IsInsideBlastField(point, s_table, radius); }
Vec3 SampleAt(const Vec3& point, uint32_t mask, int lineOfSight) {
    return SampleBlastFieldsAtPoint(point, s_table, mask, lineOfSight);
}
// The water's map-item pass takes each spray particle as a current: at the particle, of its size, along its velocity.
int BlastWaterItem(int index, WaterMapItem& out) {
    const BlastSplashParticle* p = GetBlastSplashParticle(s_table, index);
    if (!p) return 0;
    out = {};
    out.x = p->position.x, out.y = p->position.y, out.z = p->position.z;
    out.radius = p->size;
    out.flags = p->flags;
    out.dirX = p->velocity.x, out.dirY = p->velocity.y, out.dirZ = p->velocity.z;
    return 1;
}
// The player's heavy splash: a water-only field at the surface.
void PlayerSplashField(int32_t mask, const Vec3& at, float radius, float edge, float centre) {
    AddBlastFieldAt(Vec4{at.x, at.y, at.z, 0.0f}, uint32_t(mask), s_table, radius, edge, centre, nullptr);
}

}  // namespace

void InstallBlastFields() {
    s_table.count = 0;
    g_PhysicsBlasts.blastNear = BlastNear;
    g_PhysicsBlasts.sampleAtPoint = SampleAt;
    g_PlayerServices.addBlastField = PlayerSplashField;
    GetBlastWaterItem = BlastWaterItem;
}
