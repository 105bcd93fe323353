#include "gameplay/explosion_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/gun_turret.h"
#include "app/core/console.h"
#include "app/input.h"
#include "audio/engine/audio_engine.h"
#include "audio/game/qen_sound_system.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "game/game_flow.h"
#include "game/game_ray_cast.h"
#include "game/game_update.h"
#include "gameplay/blast_fields.h"
#include "gameplay/damageable_content.h"
#include "gameplay/fires.h"
#include "gameplay/stats_tracker.h"
#include "physics/body_records.h"
#include "physics/part_hooks.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/placement.h"
#include "physics/region_collision.h"
#include "physics/water/body_water_forces.h"
#include "player/player_services.h"
#include "script/script_services.h"
#include "platform/physics/phys_body.h"
#include "render/lighting/game/game_render_list.h"
#include "render/shader/screen_quads.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/spatial/map_ray.h"
#include "world/streaming/preset_runtime.h"
#include "world/streaming/world_decals.h"

namespace {

const char* const kEffectNames[kExplosionKinds] = {"Default_Explosion",    "Grenade_Explosion2", "Barrel_Explosion",
                                                   "Underwater_Explosion", "Pyra_Explosion_New", "Sonic_Impact",
                                                   "Sticky_Explosion",     "TripMine_Explosion", nullptr,
                                                   "Sonic_Full",           "PWR_CELL_BLAST"};

constexpr uint32_t kSightMask = 12;       // walls and floors stop a blast
constexpr uint32_t kWaterRayFilter = 16;  // what lies between a blast and the water below it
constexpr uint32_t kCharacterRayFilter = 11;
constexpr int32_t kBehaviourStaggered = 9;
constexpr const char* kScorchMaterial = "Scorch";
constexpr int32_t kScorchDecalKind = 0;
constexpr float kScorchSize = 6.0f;
// The content pass's asset and content flags: an asset a trip mine cannot touch, one only a trip mine can (and one
// within 50 units destroys it), content a sticky charge marks (its second flag word's bit 2).
constexpr uint32_t kAssetMineProof = 0x20000u, kAssetMineOnly = 0x2000000u;
constexpr float kMineReach = 50.0f;
constexpr uint32_t kContentStickyMarkable = 0x400u | 0x2000u, kContentStickyMark = 0x4u;
constexpr int32_t kDamageKindSticky = 7, kDamageKindTripMine = 8;
// The debug bit of the explosions in the game's debug-draw flags.
constexpr uint32_t kDebugDrawExplosions = 0x01;

ExplosionTally s_tally;

float MapSightFraction(const Vec3& a, const Vec3& b) {
    ZWMap* map = GetLiveMap();
    if (!map) return 1.0f;
    ZWMapRay ray = {a, b, kSightMask};
    ZWMapRayHit hit = {};
    return map->CastRay(ray, hit);
}


// Squared distance from p to the box (c +- h) and its nearest point.
float BoxDistance2(const Vec3& p, const Vec3& c, const Vec3& h, Vec3* nearest) {
    const Vec3 lo = Vec3Sub(c, h), hi = Vec3Add(c, h);
    const Vec3 n = MakeVec3(std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y), std::clamp(p.z, lo.z, hi.z));
    if (nearest) *nearest = n;
    return Vec3LengthSquared(Vec3Sub(p, n));
}

// How long and how many items a blast's throw is watched for the console.
constexpr float kThrownWatchSeconds = 1.0f;
constexpr size_t kMaxWatchedThrown = 64;

// Blasts of damage kinds 0 and 8 set what they hit on fire.
bool BlastBurns(int32_t damageKind) { return damageKind == 0 || damageKind == 8; }

// The content's asset (its cache), looked up without caching while the cache holds the map's empty placeholder.
const ZWAsset* ContentAssetOf(ZWMap& map, ZWContent& c) {
    if (c.assetCache != &g_ZWEmptyAsset) return GetContentAssetCached(&map, &c);
    if (c.assetRef < 0) return nullptr;
    const int list = (c.attributes & 0x8u) ? 2 : 5;
    return GetAssetOfKind(list, c.assetRef & 0xFFFF, map.GetAssetGroup(int((uint32_t(c.assetRef) >> 16) & 0xFFFFu)));
}

QenMap* LiveFireMap() { return dynamic_cast<QenMap*>(GetLiveMap()); }

void SetActorAlight(CActor& a, const Vec4& at, const CActor* source) {
    QenMap* map = LiveFireMap();
    if (!map) return;
    const int before = map->GetFireCount();
    map->SetOnFire(at, nullptr, a.GetHandle(), std::max(FindNearestFireBone(a, Vec3FromVec4(at)), 0), 0,
                  source ? source->GetHandle() : -1);
    if (map->GetFireCount() > before) ++s_tally.fires;
}

bool PlayerSwimming() {
    CActor* p = GetActorManager()->GetPlayer();
    CharacterController* c = p ? p->GetCharacter() : nullptr;
    return c && c->IsSwimming();
}

Vec3 Rotate(const Vec3& v, const Vec3& n, float t) {
    const float c = std::cos(t), s = std::sin(t);
    return Vec3Add(Vec3Add(Vec3Scale(v, c), Vec3Scale(Vec3Cross(n, v), s)), Vec3Scale(n, Vec3Dot(n, v) * (1.0f - c)));
}

}  // namespace

int32_t ExplosionDamageKind(int32_t kind) {
    switch (kind) {
        case kExplosionSilent: return 12;
        case kExplosionSonicImpact: return 5;
        case kExplosionSticky: return 7;
        case kExplosionTripMine: return 8;
        default: return 0;
    }
}

ExplosionTally LastExplosionTally() { return s_tally; }

ExplosionManager::ExplosionManager() {
    for (ExplosionRecord& r : m_records) r = {};
    for (int k = 0; k < kExplosionKinds; ++k) m_effects[k] = EffectRegistry::Register(kEffectNames[k]);
    m_waterSurfaceEffect = EffectRegistry::Register("WaterSurface_Explosion");
}

ExplosionManager& ExplosionManager::Get() {
    static ExplosionManager manager;
    return manager;
}

void ExplosionManager::Reset() {
    m_count = 0;
    m_thrown.clear();
}

void ExplosionManager::ResolveEffects() { EffectRegistry::Resolve(); }

int32_t ExplosionManager::LayerCount(int32_t kind) const {
    const int32_t n = EffectRegistry::LayerCount(EffectIndex(kind));
    return n > 0 ? n : BuiltInEffectLayerCount(kind);
}

int32_t ExplosionManager::AddExplosion(int32_t kind, const Vec3& position, float radius, float force,
                                       const Vec3* direction, CActor* source, float charge) {
    // A blast of no size reaches nothing and would divide by its radius.
    if (m_count >= kMaxExplosions || !(radius > 0.0f) || !std::isfinite(radius) || !std::isfinite(force) ||
        !std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
        return 0;
    ExplosionRecord& e = m_records[m_count++];
    e = {};
    e.position = Vec4{position.x, position.y, position.z, 0.0f};
    e.axisA = Vec4{1, 0, 0, 0};
    e.axisB = Vec4{0, 1, 0, 0};
    e.radius = radius, e.force = force, e.charge = charge, e.life = kExplosionLife;
    e.light = -1;
    e.kind = kind;
    e.source = source;
    e.damageKind = ExplosionDamageKind(kind);
    const bool sonic = e.damageKind == 5;

    // Blast fields: the push that the physics step, the windows and the water sample.
    BlastFieldTable& fields = GetBlastFieldTable();
    if (sonic && charge >= 0.2f)
        AddBlastFieldAt(e.position, kBlastCharacters, fields, radius, 0.0f, force + 500000.0f, source);
    const uint32_t mask = !sonic ? 15u : (PlayerSwimming() ? kBlastBodies : kBlastBodies | kBlastWater);
    AddBlastFieldAt(e.position, mask, fields, radius, 0.0f, force, source);

    if (kind != kExplosionSticky) {
        AIEvent ev;
        MakeAIEvent(&ev, Event_HearThreatening, EventDesc_Explosion, &position, nullptr, radius * 100.0f, source,
                    nullptr);
        GetActorManager()->BroadcastEvent(&ev);
    }

    // Water at the point (the surface of water of height h lies at z = -h).
    const QenWaterGridManager& water = GetWaterGridManager();
    const float surface = -water.GetSurfaceHeight(e.position);
    const float depth = water.GetWaterSurfaceHeight(1, e.position);
    const bool full = sonic && charge >= 1.0f;
    const bool wet = depth > 0.1f;
    if ((full || (kind != kExplosionSonicImpact && kind != kExplosionSticky && kind != kExplosionSilent)) && wet) {
        if (position.z >= surface) e.kind = kExplosionUnderwater;
    } else if (sonic && charge == 1.0f) {
        e.kind = kExplosionSonicFull;
    }
    if (radius > std::fabs(surface - position.z) && wet) {
        if (position.z > surface) {
            e.splash = 1;
        } else {
            GameRayHit hit{};
            e.splash = GameRayCast(MakeVec3(position.x, position.y, position.z - 5.0f), MakeVec3(0, 0, 1),
                                   (surface - position.z) + 5.0f, kWaterRayFilter, &hit)
                           ? 0
                           : 1;
        }
    }

    s_tally = {};
    if (e.damageKind == 7) DamageTurrets(e);
    DamageCharacters(e, kind);
    if (e.damageKind != 12 && e.damageKind != 5) DamageContent(e);

    // Sound, by the kind the caller passed.
    QenSoundSystem& sound = GameSoundSystem();
    Sound3DParams place{};
    place.position = position;
    int32_t voice = 0;
    if (kind == kExplosionSticky || kind == kExplosionGrenade || kind == kExplosionBomb) {
        const char* cue = kind == kExplosionSticky    ? "Sticky Explosion"
                          : kind == kExplosionGrenade ? "Grenade Explosions"
                                                      : "Pyra_Explosion";
        voice = sound.PlayCue(cue, 1, 1, &place, 1.0f, 0, 0, 0, 0);
    } else if (kind != kExplosionSilent && kind != kExplosionSonicImpact && (e.damageKind == 0 || e.damageKind == 8)) {
        const bool under = position.z >= surface;
        voice = sound.PlayCue(under ? "Underwater Explosion" : "Explosion", 1, 1, &place, 1.0f, 0, 0, 0, under ? 1 : 0);
        if (voice > 0 && 12.0f * radius > place.outerRadius) {
            place.innerRadius = 4.0f * radius, place.outerRadius = 12.0f * radius;
            SetVoice3D(uint32_t(voice), place);
        }
    }
    e.voice = voice > 0 ? uint32_t(voice) : 0;
    if (e.splash) sound.PlayCue("Default Splash", 1, 1, &place, sound.GetAreaZoneScale(), 0, 0, 0, 1);

    ZWMap* map = GetLiveMap();
    // Camera shake: 5 at the centre, rising to 20 at the edge of its reach (radius x 0.02 metres).
    if (map && !sonic && e.damageKind != 12 && force > 0.0f) {
        if (CActor* player = GetActorManager()->GetPlayer()) {
            const float d = Vec3Length(Vec3Sub(position, player->m_vPosition)) / 100.0f;
            const float r = radius * 0.02f;
            if (r >= d) ShakeCamera(*map, 1.25f, 5.0f + 15.0f * std::clamp(d, 0.0f, r) / r);
        }
    }

    // The effect faces away from the surfaces nearby.
    Vec3 n = MakeVec3(0, 0, 1);
    if (e.kind != kExplosionUnderwater && e.kind != kExplosionTripMine && map)
        n = FindOpenDirection(*map, position, radius);
    Vec3 a, b;
    BuildBasisFromDirection(n, a, b);
    if (kind == kExplosionBomb && direction) {
        const float t = (180.0f - std::atan2(direction->y, direction->x) * 57.2957795f) * 0.0174532925f;
        a = Rotate(a, n, t), b = Rotate(b, n, t);
    }
    e.axisA = Vec4{a.x, a.y, a.z, 0.0f};
    e.axisB = Vec4{b.x, b.y, b.z, 0.0f};

    // A scorch mark on what lies towards the nearby surfaces, within the radius.
    if (!sonic && kind != kExplosionSticky && kind != kExplosionSilent) {
        GameRayHit hit{};
        const int material = FindWorldMaterial(kScorchMaterial);
        const bool struck = material >= 0 && GameRayCast(position, n, radius, kCharacterRayFilter, &hit);
        if (struck && !hit.model && hit.kind == kGameRayHitStatic && map)
            hit.model = RegionBodyModelInstance(*map, static_cast<const PhysRigidBody*>(hit.object));
        if (struck && PlaceDecalAtHit(material, kScorchDecalKind, kScorchSize, hit))
            ConsolePrint("Explosion: scorch mark at (%.0f, %.0f, %.0f) on model %u\n", hit.point.x, hit.point.y,
                         hit.point.z, unsigned(hit.model));
    }

    ConsolePrint(
        "Explosion: kind %d at (%.0f, %.0f, %.0f), radius %.0f: %d "
        "characters and %d items damaged\n",
        int(kind), position.x, position.y, position.z, radius, int(s_tally.characters), int(s_tally.content));
    if (s_tally.fires) ConsolePrint("Explosion: %d set alight\n", int(s_tally.fires));
    e.splash = 0;
    return 1;
}

void ExplosionManager::DamageTurrets(const ExplosionRecord& e) {
    const Vec3 P = Vec3FromVec4(e.position);
    const float R2 = e.radius * e.radius;
    CActorManager* actors = GetActorManager();
    LiveActorIterator it;
    for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it)) {
        Vec3 c, h, N;
        if (a->m_eType != ActorType_GunTurret || !a->GetVectorPairIfSet(c, h)) continue;
        const float d2 = BoxDistance2(P, c, h, &N);
        if (R2 < d2 || MapSightFraction(P, c) < 1.0f) continue;
        const Vec3 away = Vec3Sub(P, N);
        const float len = Vec3Length(away);
        const Vec3 dir = len > 0.0f ? Vec3Scale(away, 1.0f / len) : MakeVec3(0, 0, 1);
        a->TakeDamage((R2 - d2) / R2 * e.force * 0.01f, 7, e.source, &P, &dir);
        ++s_tally.characters;
        if (auto* turret = dynamic_cast<CGunTurretAIController*>(a->m_pController)) turret->ResetTarget();
    }
}

void ExplosionManager::DamageCharacters(const ExplosionRecord& e, int32_t callerKind) {
    const Vec3 P = Vec3FromVec4(e.position);
    const float R2 = e.radius * e.radius;
    CActorManager* actors = GetActorManager();
    CActor* player = actors->GetPlayer();
    const bool silent = callerKind == kExplosionSilent;
    const bool sonic = e.damageKind == 5;
    LiveActorIterator it;
    for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it)) {
        Vec3 c, h, N;
        if (a->m_eType == ActorType_GunTurret || !a->GetVectorPairIfSet(c, h)) continue;
        if (BoxDistance2(P, c, h, &N) > R2) continue;
        const Vec3 toBox = Vec3Sub(c, P);
        const float len = Vec3Length(toBox);
        if (sonic) {
            GameRayHit hit{};
            if (len > 0.0f && GameRayCast(P, Vec3Scale(toBox, 1.0f / len), len, kCharacterRayFilter, &hit)) continue;
        } else if (MapSightFraction(P, c) < 1.0f) {
            continue;
        }
        const float d2 = Vec3LengthSquared(Vec3Sub(P, N));
        const bool boss = e.source && e.source->m_eType == ActorType_PyraHead;
        const float f = boss ? 1.0f : (R2 - d2) / R2;
        const Vec3 dir = d2 > 0.0f ? Vec3Scale(Vec3Sub(P, N), 1.0f / std::sqrt(d2)) : MakeVec3(0, 0, 1);
        const float health = a->m_fHealth;
        const float result =
            silent ? 0.0f : a->TakeDamage(e.force * f * 0.01f, e.damageKind, e.source, &P, &dir);
        if (!silent) ++s_tally.characters;
        if (!silent && a->m_fHealth < health)
            ConsolePrint("Explosion: actor %d \"%s\" hurt at %.0f from the blast: health %.2f -> %.2f%s\n", int(a->m_iId),
                         a->m_szName, double(std::sqrt(d2)), double(health), double(a->m_fHealth),
                         a->IsDead() ? ", killed" : "");
        const bool isPlayer = a == player;
        const bool reacts = result < 0.0f || isPlayer || a->IsDead() || silent || sonic;
        const bool selfHit = (silent || sonic) && a == e.source && isPlayer;
        if (reacts && !selfHit) {
            if (a->m_pController && (!sonic || e.charge >= 1.0f))
                a->m_pController->SetCharacterState(kBehaviourStaggered);
            if (a->IsHumanoid() && a->m_pController && e.source && e.source->GetCharacter()) {
                AIEvent ev;
                MakeAIEvent(&ev, Event_TakenDamage, EventDesc_HitByBullet, &e.source->m_vPosition, nullptr, 50000.0f, a,
                            e.source);
                a->m_pController->OnEvent(&ev);
            }
        }
        if (isPlayer) StartPadVibrationTimed(f, f, 1.0f);
        // A burning blast sets the character alight at its bone nearest the blast.
        if (BlastBurns(e.damageKind) && !silent && a->m_eType != ActorType_Incidental) SetActorAlight(*a, e.position, e.source);
    }
}

void ExplosionManager::DamageContent(const ExplosionRecord& e) {
    ZWMap* map = GetPhysicsMap() ? GetPhysicsMap() : GetLiveMap();
    if (!map) return;
    const Vec3 P = Vec3FromVec4(e.position);
    const float R = e.radius;
    const int32_t kind = e.damageKind;
    struct Reached {
        int32_t content;
        Vec3 position;  // the body's centre, game units
        float distance2, b;
    };
    // Its own list: a damaged item that blows up may start another explosion from inside the damage call.
    std::vector<Reached> reached;
    {
        PhysicsReadScope lock;
        for (int i = 0, count = GetBodyRecordCount(); i < count; ++i) {
            const PhysicsBodyRecord* r = GetBodyRecord(i);
            if (!r || r->retiring || !r->body || r->kind != kBodyRecordKindContent || r->contentIndex < 0) continue;
            const Vec3 c = r->body->GetCenterOfMassWorld();
            const Vec3 at = MakeVec3(c.x * 100.0f, c.y * 100.0f, -c.z * 100.0f);
            const float b = g_BodyWaterModels.radius ? g_BodyWaterModels.radius(r->modelHandle) : 0.0f;
            reached.push_back({r->contentIndex, at, Vec3LengthSquared(Vec3Sub(at, P)), b});
            if (R * R + b * b > reached.back().distance2 && r->body->GetMotionType() != kPhysMotionFixed &&
                m_thrown.size() < kMaxWatchedThrown)
                m_thrown.push_back({r->contentIndex, r->body->GetPosition(), kThrownWatchSeconds});
        }
    }
    DamageableContent& dc = DamageableContent::Get();
    QenMap* game = dynamic_cast<QenMap*>(map);
    DamageHit hit;
    hit.position = Vec4{P.x, P.y, P.z, 0.0f};
    hit.kind = kind;
    hit.words[0] = 1;  // the position is valid
    const bool byPlayer = e.source && e.source->m_eType == ActorType_Player;
    // Damage is queued by the content's own code, outside the physics world's lock.
    for (const Reached& it : reached) {
        ZWContent* c = map->GetContent(it.content);
        if (!c) continue;
        const ZWAsset* asset = ContentAssetOf(*map, *c);
        const uint32_t af = asset ? asset->flags : 0u;
        if ((af & kAssetMineProof) && kind == kDamageKindTripMine) continue;
        if (af & kAssetMineOnly) {
            if (kind != kDamageKindTripMine || !(it.distance2 < kMineReach * kMineReach)) continue;
            // A mine this close destroys it outright.
            dc.ApplyDamage(hit, it.content, dc.GetHealth(it.content), e.source);
            ConsolePrint("Explosion: content %d set off by the trip mine at %.0f\n", int(it.content),
                         double(std::sqrt(it.distance2)));
        }
        if (!(R * R + it.b * it.b > it.distance2)) continue;
        float amount = 0.0f;
        if (dc.FindIndex(it.content) >= 0) {
            amount = std::max(0.0f, 1.0f - std::sqrt(it.distance2) / (R + it.b));
            // An item asset (one the player can carry: a grenade lying there) goes off whole, or not at all.
            if (game && asset && game->AssetItemIndex(asset) >= 0) {
                amount = kind == 0 || kind == kDamageKindSticky ? 1.0f : 0.0f;
                if (byPlayer)
                    QenStatsTracker::Get().SetLastBlastPosition(
                        Vec4{it.position.x, it.position.y, it.position.z, 0.0f});
            }
            if (BlastBurns(kind) && amount > 0.25f && game)
                s_tally.fires += SetContentAlightAlongRay(*game, it.content, P, e.source ? e.source->GetHandle() : -1);
        } else if ((c->flags & kContentStickyMarkable) && kind == kDamageKindSticky) {
            c->secondFlags |= kContentStickyMark;
        }
        dc.ApplyDamage(hit, it.content, amount, e.source);
        ++s_tally.content;
    }
}

void ExplosionManager::Update(float ticks) {
    const float dt = ticks / 30.0f;
    ZWMap* map = GetLiveMap();
    for (int s = 0; s < m_count; ++s) {
        ExplosionRecord& e = m_records[s];
        const int32_t count = std::min(LayerCount(e.kind), int32_t(kMaxEffectLayers));
        const float surface = -GetWaterGridManager().GetSurfaceHeight(e.position);
        Vec4 at = e.position;
        const bool first = e.life >= kExplosionLife && e.life <= kExplosionLife + dt;
        bool moveToSurface = true;
        const int32_t own = EffectIndex(e.kind);
        float scale = std::max(e.radius, 100.0f) /
                      ((e.kind == kExplosionSticky || e.kind == kExplosionPowerCell) ? 550.0f : 300.0f);
        if (e.kind == kExplosionSonicFull) scale = 1.0f;
        for (int32_t i = 0; first && i < count; ++i) {
            if (i == 0 && EffectRegistry::LayerCount(m_waterSurfaceEffect) > 0) {
                const Vec4 top{e.position.x, e.position.y, surface - 30.0f, 0.0f};
                for (int32_t k = 0, n = EffectRegistry::LayerCount(m_waterSurfaceEffect); k < n; ++k)
                    EffectRegistry::SpawnLayer(k, m_waterSurfaceEffect, top, e.axisA, e.axisB, 1.0f);
                moveToSurface = false;
            }
            if (e.kind == kExplosionUnderwater) {
                if (EffectRegistry::LayerCount(own) > 0)
                    moveToSurface = false;
                else if (moveToSurface && i >= 5 && e.position.z >= surface)
                    at.z = surface - 30.0f;
            }
            ZWParticleSystemHandle h = EffectRegistry::SpawnLayer(i, own, e.position, e.axisA, e.axisB, scale);
            if (h.slot == 0 && i < BuiltInEffectLayerCount(e.kind))
                h = SpawnEffectLayer(at, GetBuiltInEffectLayer(i, e.kind), e.axisA, e.axisB, scale, map);
            e.layers[i] = h;
        }
        if (first && count > 0) {
            int32_t started = 0;
            for (int32_t i = 0; i < count; ++i) started += e.layers[i].slot != 0;
            const int32_t mapLayers = EffectRegistry::LayerCount(own);
            ConsolePrint("Explosion: kind %d shows %d of %d layers of %s\n", int(e.kind), int(started), int(count),
                         mapLayers > 0 ? "the map's effect group" : "the built-in table");
        }
        e.life -= dt;
    }
    WatchThrown(dt);
    RemoveExpired();
}

void ExplosionManager::WatchThrown(float dt) {
    for (size_t k = 0; k < m_thrown.size();) {
        Thrown& t = m_thrown[k];
        t.seconds -= dt;
        if (t.seconds > 0.0f) {
            ++k;
            continue;
        }
        const PhysRigidBody* body = GetContentRigidBody(t.content);
        if (body) {
            PhysicsReadScope lock;
            const float moved = Vec3Length(Vec3Sub(body->GetPosition(), t.start)) * 100.0f;
            if (moved >= 1.0f) ConsolePrint("Explosion: content %d thrown %.0f units\n", int(t.content), double(moved));
        }
        m_thrown.erase(m_thrown.begin() + ptrdiff_t(k));
    }
}

void ExplosionManager::RemoveExpired() {
    for (int i = 0; i < m_count; ++i) {
        if (m_records[i].life >= 0.0f) continue;
        for (int k = i + 1; k < m_count; ++k) m_records[k - 1] = m_records[k];
        --m_count;
    }
}

void ExplosionManager::DrawDebug() const {
    if (!(DebugDrawFlags & kDebugDrawExplosions)) return;
    const Vec3 normals[3] = {MakeVec3(0, 0, -1), MakeVec3(0, 1, 0), MakeVec3(1, 0, 0)};
    for (int i = 0; i < m_count; ++i)
        for (const Vec3& n : normals)
            DrawDebugCircle(Vec3FromVec4(m_records[i].position), n, m_records[i].radius, m_records[i].radius, 4.0f, 32, -1,
                            0x80FFFF00u, 0);
}

namespace {

void UpdateExplosions(const GameFrameContext& frame, void*) {
    ExplosionManager::Get().Update(frame.scaledTicks);
    UpdateBlastFields(GetBlastFieldTable(), frame.scaledTicks);
}

void DrawExplosions() { ExplosionManager::Get().DrawDebug(); }

void PresetExplosion(int kind, const Vec4& position, float radius, float force, const void* source) {
    // The preset's source is not known to be an actor: the blast names none.
    (void)source;
    ExplosionManager::Get().AddExplosion(kind, Vec3FromVec4(position), radius, force, nullptr, nullptr, 0.0f);
}

// A script's blast ("FX_Explosion"): kind 0, no source.
void ScriptExplosion(const Vec4& position, float radius, float force) {
    ExplosionManager::Get().AddExplosion(kExplosionDefault, Vec3FromVec4(position), radius, force, nullptr, nullptr,
                                         0.0f);
}

void ResolveAtPlay(void*) { ExplosionManager::Get().ResolveEffects(); }

// The player's splash effects: a registered effect at a point in the world's frame.
void SpawnPlayerEffect(int32_t effect, const Vec3& at) {
    EffectRegistry::Spawn(effect, Vec4{at.x, at.y, at.z, 1.0f}, Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, 1.0f);
}

void EndOfPlay(void*) {
    ExplosionManager::Get().Reset();
    GetBlastFieldTable().count = 0;
}

}  // namespace

int InstallExplosions() {
    ExplosionManager::Get();
    InstallBlastFields();
    g_PlayerServices.registerEffect = EffectRegistry::Register;
    g_PlayerServices.spawnEffect = SpawnPlayerEffect;
    g_GameRenderServices.drawExplosionsDebug = DrawExplosions;
    g_PresetRuntimeServices.addExplosion = PresetExplosion;
    g_ScriptGameServices.addExplosion = ScriptExplosion;
    int ok = RegisterGamePhaseHook(kPhaseUpdate4_1, UpdateExplosions, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, ResolveAtPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsRespawnAtCheckpoint, ResolveAtPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, EndOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, EndOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, EndOfPlay, nullptr);
    return ok;
}
