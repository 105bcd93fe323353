#include "ai/actor_weapon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "ai/actor_content_objects.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "render/light_record.h"
#include "render/light_set.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"

namespace {

// The cartridges and magazines of the item-type table, in its order.
constexpr const char* kItemTypes[] = {"Cartridge_AR", "Cartridge_SS", "Cartridge_AP", "Cartridge_RF",
                                      "Cartridge_HE", "Magazine_AP",  "Magazine_RF",  "Magazine_HE"};

// The flash's eighth of a second, the light's reach at the shot and the particles of one burst.
constexpr float kFlashSeconds = 0.125f, kFlashReach = 150.0f;
constexpr int32_t kFlashParticles = 6;
// The id word the muzzle light's record carries.
constexpr int32_t kMuzzleLightId = 0x5000;
// The sonic rounds (ammunition kind 1): the weapon value's factor and the glow's share of the flash's reach.
constexpr int32_t kSonicAmmoKind = 1;
constexpr float kSonicValueFactor = 0.6666667f, kSonicGlowLevel = 0.08f;

// The running id of the actor holding each light record (0 none): a light whose holder left goes out.
int32_t s_lightOwner[kLightSetRecords] = {};
MuzzleEffectCounts s_counts{};

struct PointValues {
    float f, u, s;
};
// By weapon kind 3, 5, 6 and 7.
constexpr PointValues kFront[] = {{9.5f, 5.25f, -0.25f}, {29.0f, 0.0f, -7.0f}, {29.0f, 2.5f, -7.0f}, {12.0f, 0.0f, -5.0f}};
constexpr PointValues kBack[] = {{0, 0, 0}, {-12.0f, -2.0f, -8.0f}, {-7.0f, -4.0f, -6.0f}, {1.0f, 0.0f, -6.0f}};
constexpr PointValues kSide[] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {-8.0f, 0.0f, 6.5f}};

Vec3 WeaponPoint(const PointValues (&table)[4], const Vec3& p, const Vec3& a, const Vec3& b, int32_t kind) {
    const int row = kind == 3 ? 0 : kind == 5 ? 1 : kind == 6 ? 2 : kind == 7 ? 3 : -1;
    if (row < 0) return p;
    const PointValues& v = table[row];
    return Vec3Add(Vec3Add(Vec3Add(p, Vec3Scale(b, v.f)), Vec3Scale(a, v.u)), Vec3Scale(Vec3Cross(b, a), v.s));
}

Vec3 Along(const Vec3& p, const Vec3& d, float k) { return Vec3Add(p, Vec3Scale(d, k)); }

// The highest free record of the light table the muzzle lights may take (a record is free while it is off).
int32_t TakeLightRecord() {
    for (int32_t i = kMuzzleLightFirstRecord; i >= 1; --i)
        if ((g_LightSet.records[i].flags & kLightFlagOff) && s_lightOwner[i] == 0) return i;
    return -1;
}

void SwitchOff(int32_t slot) {
    if (slot < 1 || slot >= kLightSetRecords) return;
    LightRecord& r = g_LightSet.records[slot];
    if (r.kind == 0) r.InitKind(kLightCircular);
    r.flags |= kLightFlagOff;
    r.Validate();
    r.changeStamp = NextLightStamp();
    s_lightOwner[slot] = 0;
}


}  // namespace

int32_t FindItemTypeIndex(const char* name) {
    for (size_t i = 0; name && i < std::size(kItemTypes); ++i)
        if (std::strcmp(kItemTypes[i], name) == 0) return int32_t(i);
    return -1;
}

const char* GetItemTypeName(int32_t index) {
    return index >= 0 && size_t(index) < std::size(kItemTypes) ? kItemTypes[index] : nullptr;
}

int32_t GetCartridgeItem(int32_t weaponKind, int32_t ammoKind) {
    if (weaponKind == 5) return FindItemTypeIndex("Cartridge_AR");
    if (weaponKind == 6) return FindItemTypeIndex("Cartridge_SS");
    if (weaponKind != 7) return -1;
    if (ammoKind == 2) return FindItemTypeIndex("Cartridge_AP");
    if (ammoKind == 3) return FindItemTypeIndex("Cartridge_RF");
    if (ammoKind == 4) return FindItemTypeIndex("Cartridge_HE");
    return -1;
}

Vec3 GetWeaponFrontPoint(const Vec3& p, const Vec3& a, const Vec3& b, int32_t k) { return WeaponPoint(kFront, p, a, b, k); }
Vec3 GetWeaponBackPoint(const Vec3& p, const Vec3& a, const Vec3& b, int32_t k) { return WeaponPoint(kBack, p, a, b, k); }
Vec3 GetWeaponSidePoint(const Vec3& p, const Vec3& a, const Vec3& b, int32_t k) { return WeaponPoint(kSide, p, a, b, k); }

bool StartShotParticles(ZWMap& map, const char* name, const Vec3& at, const Vec3& direction, float spread,
                        int32_t count) {
    ZWParticlePlacement p = {};
    p.position = {at.x, at.y, at.z, 0.0f};
    p.spread = {spread, spread, spread, 0.0f};
    p.directionMin = {direction.x, direction.y, direction.z, 0.0f};
    p.directionMax = {direction.x, direction.y, direction.z, 0.0f};
    p.count = count;
    ZWParticleSystemHandle h;
    map.StartParticleSystem(name, p, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
    ZWParticleSystemRecord* r = h.slot ? ZWGetParticleSystem(h) : nullptr;
    if (!r) return false;
    r->flags |= uint32_t(kPSysOneShot);
    if (r->state != uint32_t(kPSysFree) && (r->flags & uint32_t(kPSysTriggered)))
        PSysRequestRewind(int32_t(h.id), int32_t(h.slot));
    return true;
}

void CActor::SelectAmmoType(int32_t kind) {
    m_iAmmoKind = kind;
    std::vector<int32_t>().swap(m_aAmmoAssets);
    m_iCartridgeItem = m_iMagazineItem = -1;
    m_iCartridgeItem = GetCartridgeItem(m_iWeaponKind, kind);
    if (m_iWeaponKind == 7)
        m_iMagazineItem = kind == 2   ? FindItemTypeIndex("Magazine_AP")
                          : kind == 3 ? FindItemTypeIndex("Magazine_RF")
                          : kind == 4 ? FindItemTypeIndex("Magazine_HE")
                                      : -1;
    // The item types' assets join the list when the item-type table gives them (none in its least form).
}

float CActor::GetWeaponRange() const {
    const ItemDef* d = FindActorAmmoItem(m_iAmmoKind, m_iWeaponKind);
    float metres = 0.0f;
    if (d) std::memcpy(&metres, &d->words[kItemDefRangeWord], sizeof metres);
    return metres > 0.0f ? metres * 100.0f : 10000.0f;
}

void CActor::ShowMuzzleFlash(const Vec3& muzzle, const Vec3& aim, const Vec3& frameA, const Vec3& frameB) {
    if (m_uMuzzleFlashContent == 0xFFFFFFFFu || !Vec3IsFinite(muzzle) || !Vec3IsFinite(aim)) return;
    // 1: the light, the record this actor holds or the highest free one.
    if (m_iMuzzleLight == -1) m_iMuzzleLight = TakeLightRecord();
    if (m_iMuzzleLight >= 1 && m_iMuzzleLight < kLightSetRecords) {
        s_lightOwner[m_iMuzzleLight] = m_iId;
        LightRecord& r = g_LightSet.records[m_iMuzzleLight];
        if (!IsLightLocked()) {
            // A fresh omni light of no owner, in every view's list (a record of the reset set is in none).
            r.Clear();
            r.InitKind(kLightOmni);
            r.SetPlacement(Vec4{muzzle.x, muzzle.y, muzzle.z, 1.0f}, Vec4{1.0f, 1.0f, 1.0f, 1.0f},
                           Vec4{1.0f, 1.0f, 1.0f, 1.0f}, Vec4{0.0f, 0.0f, 1.0f, 0.0f}, 0.0f, kFlashReach);
            r.id = kMuzzleLightId;
        }
        r.Enable(1);
        r.changeStamp = NextLightStamp() + 1;
        ++s_counts.lights;
    }
    // 2: by the weapon: the long guns' flame along the barrel, the shotgun's two bursts, else the flash object's
    // eighth of a second.
    ZWMap* map = GetLiveMap();
    int started = 0;
    if (m_iWeaponKind == 5 || m_iWeaponKind == 7) {
        // The second tip and the middle flames a little off the axis, turned a quarter round about it.
        const Vec3 side = Vec3LengthSquared(frameB) > 0.0f ? Vec3Normalise(frameB) : MakeVec3(0, 0, 0);
        const Vec3 up = Vec3LengthSquared(frameA) > 0.0f ? Vec3Normalise(frameA) : MakeVec3(0, 0, 0);
        if (map) {
            started += StartShotParticles(*map, "Torch_LightTip", Along(muzzle, aim, 20.0f), aim, 4.0f, kFlashParticles);
            started += StartShotParticles(*map, "Torch_LightTip", Along(Along(muzzle, aim, 15.0f), side, 1.0f), aim, 4.0f,
                                          kFlashParticles);
            started += StartShotParticles(*map, "Torch_LightMid", Along(muzzle, aim, 10.0f), aim, 4.0f, kFlashParticles);
            started += StartShotParticles(*map, "Torch_Light", Along(Along(muzzle, aim, 5.0f), up, 1.0f), aim, 4.0f,
                                          kFlashParticles);
            started += StartShotParticles(*map, "Torch_LightBase", muzzle, aim, 4.0f, kFlashParticles);
        }
    } else if (m_iWeaponKind == 6) {
        if (map) {
            started += StartShotParticles(*map, "MuzzleFlash2", muzzle, aim, 4.0f, kFlashParticles);
            started += StartShotParticles(*map, "MuzzleFlash", Along(muzzle, aim, 20.0f), aim, 4.0f, kFlashParticles);
        }
    } else {
        m_fMuzzleFlashTime = kFlashSeconds;
        ShowMuzzleFlashObject(*this, muzzle, Vec3LengthSquared(aim) > 0.0f ? Vec3Normalise(aim) : aim, frameB);
    }
    s_counts.particleSystems += started;
}

void CActor::ReleaseMuzzleLight() {
    if (m_iMuzzleLight == -1) return;
    if (s_lightOwner[m_iMuzzleLight >= 0 && m_iMuzzleLight < kLightSetRecords ? m_iMuzzleLight : 0] == m_iId)
        SwitchOff(m_iMuzzleLight);
    m_iMuzzleLight = -1;
}

namespace {

// The sonic rounds' glow between shots: a shooter of ammunition kind 1, while the player's weapon value (her pistol's
// charge) x 2/3 is above 0, keeps a light at its weapon's front point, reaching that value x 0.08 x 150 (at least
// 0.01). False when the glow does not apply (the light then goes out). The weapon's frame is its linked record's:
// the content link, or the item in hand of an actor that holds one without it (the player).
bool HoldSonicGlow(CActor& a) {
    const float v = g_ActorBulletHooks.playerWeaponValue ? g_ActorBulletHooks.playerWeaponValue() * kSonicValueFactor
                                                         : 0.0f;
    if (a.m_iAmmoKind != kSonicAmmoKind || !(v > 0.0f) || !std::isfinite(v)) return false;
    if (a.m_iMuzzleLight == -1) a.m_iMuzzleLight = TakeLightRecord();
    ZWMap* map = GetLiveMap();
    const int32_t link = a.m_iContentLink >= 0 ? a.m_iContentLink : a.contentIndex;
    const ZWContent* c = map && link >= 0 ? map->GetContent(link) : nullptr;
    if (a.m_iMuzzleLight < 1 || a.m_iMuzzleLight >= kLightSetRecords || !c || IsLightLocked()) return true;
    s_lightOwner[a.m_iMuzzleLight] = a.m_iId;
    // The record's first orientation vector is the weapon's forward, its second its up.
    const Vec3 front = GetWeaponFrontPoint(Vec3FromVec4(c->position), Vec3FromVec4(c->orientationB),
                                           Vec3FromVec4(c->orientationA), a.m_iWeaponKind);
    LightRecord& r = g_LightSet.records[a.m_iMuzzleLight];
    r.Clear();
    r.InitKind(kLightOmni);
    r.SetPlacement(Vec4{front.x, front.y, front.z, 1.0f}, Vec4{1.0f, 1.0f, 1.0f, 1.0f}, Vec4{1.0f, 1.0f, 1.0f, 1.0f},
                   Vec4{0.0f, 0.0f, 1.0f, 0.0f}, 0.0f, kFlashReach);
    r.SetRadii(0.0f, std::max(v * kSonicGlowLevel * kFlashReach, 0.01f));
    r.id = kMuzzleLightId;
    r.Enable(1);
    r.changeStamp = NextLightStamp();
    ++s_counts.glowFrames;
    return true;
}

}  // namespace

void CActor::UpdateMuzzleFlash(float seconds) {
    m_fMuzzleFlashTime -= seconds;
    if (m_fMuzzleFlashTime < 0.0f) {
        m_fMuzzleFlashTime = 0.0f;
        FadeMuzzleFlashObject(*this);
        if (!HoldSonicGlow(*this)) ReleaseMuzzleLight();
        return;
    }
    FadeMuzzleFlashObject(*this);
    // The light shrinks with the flash: its reach 150 x 8 x the time left.
    if (m_iMuzzleLight >= 1 && m_iMuzzleLight < kLightSetRecords && !IsLightLocked()) {
        LightRecord& r = g_LightSet.records[m_iMuzzleLight];
        r.SetRadii(0.0f, std::max(8.0f * m_fMuzzleFlashTime * kFlashReach, 0.01f));
        r.changeStamp = NextLightStamp();
    }
}

void UpdateActorWeapons(float seconds) {
    CActorManager* actors = GetActorManager();
    for (CActor& a : actors->Actors()) a.UpdateMuzzleFlash(seconds);
    // A light whose holder left the table (removed without its release) goes out.
    for (int32_t i = 1; i < kLightSetRecords; ++i) {
        if (!s_lightOwner[i]) continue;
        const CActor* a = actors->FindActorById(s_lightOwner[i]);
        if (!a || a->m_iMuzzleLight != i) SwitchOff(i);
    }
}

void ReleaseAllMuzzleLights() {
    for (int32_t i = 1; i < kLightSetRecords; ++i)
        if (s_lightOwner[i]) SwitchOff(i);
    if (CActorManager* actors = GetActorManager())
        for (CActor& a : actors->Actors()) a.m_iMuzzleLight = -1;
}

const MuzzleEffectCounts& GetMuzzleEffectCounts() { return s_counts; }
