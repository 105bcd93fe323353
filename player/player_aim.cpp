// The aim target of each frame: the aim point from the default camera and the muzzle, the spread ring on the
// HUD's 640 x 480 screen, the markers' colours and the locked target later shots are pulled towards.
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "app/core/world_axes.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "physics/body_records.h"
#include "player/player_aim_geometry.h"
#include "player/player_character.h"
#include "player/player_game.h"
#include "player/player_queries.h"
#include "player/player_record.h"
#include "player/player_targeting.h"
#include "render/view.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"

int32_t g_PlayerAimLocks = 0;

namespace {

// The aim's muzzle: the weapon item where her hand holds it; without the weapon in her hand, at the hand's height a
// little ahead of her.
Vec3 AimMuzzle(const Player& p) {
    Vec3 at, forward, up;
    if (p.WeaponInHandFrame(at, forward, up)) return at;
    const CActor& a = *p.actor;
    return MakeVec3(a.m_vPosition.x + a.m_vFacing.x * 30.0f, a.m_vPosition.y + a.m_vFacing.y * 30.0f, a.m_vPosition.z - 140.0f);
}

// A ray from one point towards another, as long as their distance.
int CastTowards(const Vec3& from, const Vec3& to, GameRayHit& out) {
    const Vec3 d = Vec3Sub(to, from);
    const float l = Vec3Length(d);
    if (!(l > 0.0f)) {
        out = GameRayHit{};
        out.start = out.point = from;
        out.objectWords[0] = out.objectWords[1] = -1;
        out.bodyPart = -1;
        out.fraction = 1.0f;
        return 0;
    }
    return PlayerAimRayCast(from, Vec3Scale(d, 1.0f / l), l, &out);
}

// The content record behind a lock (a content object, or a physics object of a content item); -1 none.
int32_t LockedContent(int32_t kind, int32_t id) {
    if (kind == kAimTargetContent) return id;
    if (kind != kAimTargetPhysics) return -1;
    const PhysicsBodyRecord* r = GetBodyRecord(id & 0xFFFF);
    return r && r->kind == kBodyRecordKindContent && !(id & 0x10000) ? r->contentIndex : -1;
}

// Each content object is reported once, on its first lock.
constexpr int kReportedLocks = 32;
uint32_t s_reported[kReportedLocks];
int s_reportedCount = 0;

void ReportLock(const Player& p, bool nearCrosshair) {
    // A person is traced on every new lock: a player who sweeps the aim finds her foe by it.
    if (p.lockKind == kAimTargetPerson) {
        CActorManager* m = GetActorManager();
        const CActor* a = m && PlayerStatesTraced() ? m->GetActor(p.lockId) : nullptr;
        if (a)
            ConsolePrint("Player: aim on %s (%d) %s at zone %d, marker 0x%08X, its pulse %.2f\n", a->m_szName,
                         int(a->m_iId), nearCrosshair ? "near the crosshair" : "under the crosshair",
                         int(AimTargetOfHit(p.aimHit).zone), p.markerColours[0], p.MarkerPulse());
        return;
    }
    ZWMap* map = GetLiveMap();
    const int32_t index = LockedContent(p.lockKind, p.lockId);
    const ZWContent* c = map && index >= 0 ? map->GetContent(index) : nullptr;
    const ZWAsset* asset = c ? map->GetAssetOfKind(5, c->assetRef) : nullptr;
    if (!asset) return;
    for (int i = 0; i < s_reportedCount; ++i)
        if (s_reported[i] == c->uid) return;
    if (s_reportedCount < kReportedLocks) s_reported[s_reportedCount++] = c->uid;
    ConsolePrint("Player: aim on %s (content %u, lock kind %d), marker 0x%08X\n", asset->name, c->uid, p.lockKind,
                 p.markerColours[0]);
}

}  // namespace

void ForgetReportedAimLocks() { s_reportedCount = 0; }

void Player::UpdateAimTarget() {
    crosshairX = 320.0f;
    crosshairY = 240.0f;
    lockSeen = 0;
    if (!actor || FindItemKind1() < 0) return;
    const int32_t kind = actor->m_iAmmoKind;
    const float range = AmmoModeRange(kind);
    float spreadAngle = RollAimJitter(kind);
    const Vec3 muzzle = AimMuzzle(*this);
    uint32_t colour = 0xFFFFFFu;

    // The held water power aims from the muzzle at its anchor or its candidate.
    if ((modeFlags & kModeWaterPowers) && waterPowers->Power() == 3 && waterPowerFirstTrigger > 0.0f) {
        int hit = 0;
        Vec3 towards{};
        bool has = false;
        if (!(modeFlags & kModeRemoteTarget)) {
            Vec4 anchor{};
            if (GetAnchor(anchor) != 0) towards = MakeVec3(anchor.x, anchor.y, anchor.z), has = true;
        } else {
            has = waterPowers->CandidateId() != -1 && waterPowers->CandidatePosition(towards);
        }
        if (has) {
            hit = CastTowards(muzzle, towards, aimHit);
            colour = 0xFF0000u;
        } else {
            markerFade[0] = markerFade[1] = 0.0f;
        }
        const ScreenPoint640 s = ProjectToScreen640(aimHit.point);
        crosshairX = s.x;
        crosshairY = s.y;
        UpdateMarkerColours(hit != 0, AimTargetOfHit(aimHit), &aimHit);
        for (int i = 0; i < 2; ++i)
            markerColours[i] = uint32_t(uint8_t(std::fmin(std::fmax(markerFade[i], 0.0f), 1.0f) * 255.0f)) << 24 |
                               colour;
        return;
    }

    ZWMap* map = GetLiveMap();
    // The game's camera, as the frame's camera direction takes it, without a passing shake or kick: a hit's
    // shake moves what she sees, not where her gun points.
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    if (!camera) return;
    const ZWCameraView steady = camera->GetSteadyView();
    const Vec3 eye = steady.position;
    Vec3 view = Vec3Sub(steady.target, eye);
    view = Vec3LengthSquared(view) > 0.0f ? Vec3Normalise(view) : MakeVec3(1.0f, 0.0f, 0.0f);
    const Vec3 up = steady.GetUp(), side = steady.GetSide(0);
    float length = Vec3Dot(Vec3Sub(muzzle, eye), view) + range;
    aimRayHit = PlayerAimRayCast(eye, view, length, &aimHit);

    // The muzzle ray to the camera's hit, unless the shot comes from cover or the power's idle state.
    const CharacterController* character = PlayerCharacter();
    const bool inCover = character && character->IsInCover();
    const bool fromMuzzle = !inCover && PlayerBehaviourState() != 104;
    Vec3 origin = eye;
    if (fromMuzzle) {
        Vec3 d = Vec3Sub(aimHit.point, muzzle);
        d = Vec3LengthSquared(d) > 0.0f ? Vec3Normalise(d) : view;
        aimRayHit = PlayerAimRayCast(muzzle, d, range, &aimHit);
        origin = muzzle;
        length = range;
    }

    // A near target shrinks the spread and the jitter in proportion.
    const float distance = Vec3Length(Vec3Sub(aimHit.point, origin));
    if (distance < 1000.0f) {
        const float s = distance * 0.001f;
        spreadAngle *= s;
        aimJitterX *= s;
        aimJitterY *= s;
    }

    // The spread ring: the aim turned by half the spread, where it meets the plane of the hit facing the aim.
    Vec3 n = Vec3Sub(aimHit.point, origin);
    n = Vec3LengthSquared(n) > 0.0f ? Vec3Normalise(n) : view;
    const Vec3 turned = RotateAimVector(up, side, fromMuzzle, n, spreadAngle * 0.5f);
    const Vec3 edge = IntersectLinePlane(origin, turned, n, aimHit.point, length);
    Matrix4 lookAt, projection;
    BuildLookAtMatrix(Vec3Add(eye, view), lookAt, eye, up);
    const float fov = camera->GetFov();
    BuildAimPerspective(projection, std::isfinite(fov) && fov > 0.0f ? fov : CurrentView.fieldOfView,
                        CurrentView.aspect > 0.0f ? CurrentView.aspect : 1.3333334f,
                        CurrentView.nearDistance > 0.0f ? CurrentView.nearDistance : 1.0f,
                        CurrentView.farDistance > CurrentView.nearDistance ? CurrentView.farDistance : 30000.0f);
    const ScreenPoint640 a = ProjectToScreen640(aimHit.point, lookAt, projection);
    const ScreenPoint640 b = ProjectToScreen640(edge, lookAt, projection);
    spreadRadiusX = a.valid && b.valid ? std::fabs(a.x - b.x) * 0.5f : 0.0f;
    spreadRadiusY = a.valid && b.valid ? std::fabs(a.y - b.y) * 0.5f : 0.0f;
    if (!std::isfinite(spreadRadiusX) || !std::isfinite(spreadRadiusY)) spreadRadiusX = spreadRadiusY = 0.0f;

    UpdateMarkerColours(aimRayHit != 0, AimTargetOfHit(aimHit), &aimHit);

    // Whether a lock may be taken: not from cover unless raised for a full aim, then the aim-assist setting.
    bool allowed = !inCover || ((modeFlags & kModeWeaponRaised) && !(modeFlags & kModePotshot));
    const int32_t assist = g_PlayerAimAssist;
    if ((assist != 0 && kind == 3) || assist == 2) allowed = false;
    // Setting 1 also refuses a person's aim bone, which no character carries yet: nothing more is refused.

    const int32_t wasLocked = lockActive;
    lockActive = 0;
    bool nearCrosshair = false;
    if (aimRayHit && allowed) {
        if (markerState == 0) {
            lockActive = 1;
            lockPoint = Vec4{aimHit.point.x, aimHit.point.y, aimHit.point.z, 0.0f};
            lockId = aimHit.objectWords[0];
            lockKind = aimHit.kind;
        } else if (markerState == 3) {
            nearCrosshair = true;
            lockActive = FindAimTarget(eye, view, muzzle, GetPlayerPosition(*this), lockPoint, lockId, lockKind) ? 1 : 0;
            if (lockActive) {
                lockSeen = 1;
                const Vec3 locked = MakeVec3(lockPoint.x, lockPoint.y, lockPoint.z);
                if (!IsNearScreenCentre(locked)) {
                    lockActive = 0;
                } else {
                    // Seen from the muzzle, a lock on the content item she takes cover at is dropped.
                    const GameRayHit kept = aimHit;
                    int hit = CastTowards(muzzle, locked, aimHit);
                    int32_t coverKind = 0, coverId = -1;
                    if (hit && inCover && character->GetCoverSurface(coverKind, coverId) &&
                        coverKind == kCoverSourceContent && coverId == aimHit.objectWords[0]) {
                        lockActive = lockSeen = 0;
                        aimHit = kept;
                        hit = aimRayHit;
                    }
                    UpdateMarkerColours(hit != 0, AimTargetOfHit(aimHit), &aimHit);
                }
            }
        }
    }
    if (lockActive && !wasLocked) {
        ++g_PlayerAimLocks;
        ReportLock(*this, nearCrosshair);
    }
}
