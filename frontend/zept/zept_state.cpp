#include "frontend/zept/zept_state.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/input.h"
#include "frontend/flash/flash_movie.h"
#include "frontend/flash/movie_table.h"
#include "frontend/hudmap/hud_map.h"
#include "game/achievements.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "game/movie_names.h"

ZeptServicesTable g_ZeptServices = {};
ZeptState g_ZeptState;
int32_t g_ZeptSoundTransmissions = 1;

namespace {

int32_t CallMovie(const char* function, const char* signature = "v", const char* arg = nullptr, int now = 0) {
    return g_ZeptServices.callMovie ? g_ZeptServices.callMovie(kZept2DLayerMovie, function, signature, arg, now) : 0;
}

uint32_t Play(const char* name) { return g_ZeptServices.playSound ? g_ZeptServices.playSound(name) : 0; }
int Playing(uint32_t voice) { return voice && g_ZeptServices.voicePlaying && g_ZeptServices.voicePlaying(voice); }
void Stop(uint32_t voice) {
    if (voice && g_ZeptServices.stopVoice) g_ZeptServices.stopVoice(voice);
}
int Pressed(int32_t set, int32_t action) { return g_ZeptServices.action && g_ZeptServices.action(set, action, 1); }
int Held(int32_t set, int32_t action) { return g_ZeptServices.action && g_ZeptServices.action(set, action, 0); }

bool Content(int32_t index, ZeptContentInfo& out) {
    out = {};
    return index >= 0 && g_ZeptServices.contentInfo && g_ZeptServices.contentInfo(index, out);
}

// The player's device level: the override's 5000, else the level of a device that has disarmed nothing yet.
int32_t EffectiveDeviceLevel() {
    if (g_bEnableSecurityOverride) return 5000;
    return g_ZeptServices.playerDeviceLevel ? g_ZeptServices.playerDeviceLevel() : 0;
}

bool CollectablesKnown() { return g_ZeptServices.isCollected != nullptr; }
bool ZeptCollected(uint32_t id) { return g_ZeptServices.isCollected && g_ZeptServices.isCollected(id); }

bool EdgeIsDoor(const ZeptEdgeInfo& e) {
    return e.hasDescription && e.door >= 0 && (e.isDoorAsset || !e.glass || e.opacity < 1.0f);
}

KSLConsoleFloat g_DoorCheat("qenta.door_cheat", 0.0f);
KSLConsoleFloat g_SiteR("qenta.zept_edgedetect_sitescan_r", 0.0f), g_SiteG("qenta.zept_edgedetect_sitescan_g", 1.0f),
    g_SiteB("qenta.zept_edgedetect_sitescan_b", 1.0f);
KSLConsoleFloat g_BioR("qenta.zept_edgedetect_bioscan_r", 1.0f), g_BioG("qenta.zept_edgedetect_bioscan_g", 0.0f),
    g_BioB("qenta.zept_edgedetect_bioscan_b", 0.0f);
KSLConsoleFloat g_EdgeFactor("qenta.zept_edgedetectedgefactor", 2000.0f);
KSLConsoleFloat g_EdgeStep("qenta.zept_edgedetectedgestep", 0.9f);
KSLConsoleFloat g_TripmineFade("qenta.tripmine_fade", 2000.0f);
KSLConsoleV4 g_SecurityTint("qenta.zeptseccam", 0.0f, 0.03f, 0.0f, 0.0f);
KSLConsoleFloat g_ScreenLineScroll("qenta.zeptseccam2", -0.0011f);

int SoundTransmissionsCommand(const char* args, void*) {
    long n = 0;
    if (args) {
        char* end = nullptr;
        n = std::strtol(args, &end, 10);
        if (end == args) n = 0;
    }
    g_ZeptSoundTransmissions = int32_t(n) ^ 1;
    return 1;
}
KSLConsoleCallback g_SoundTransmissions("qenta.hksoundtransmissions", SoundTransmissionsCommand);

int ZeptCommand(const char* args, void*) { return RunZeptCommand(args); }
KSLConsoleCallback g_ZeptCommand("qenta.zept", ZeptCommand);

// Classifies a content hit (fraction below 1) at point p seen from start; the kind, or -1 for an item the
// device cannot use (disabled or without an item definition), -2 for a collectable blocked by a wall.
int32_t ClassifyContent(ZeptState& z, int32_t index, const Vec3& start, const Vec3& point, uint32_t blockMask,
                        bool cameraAble) {
    ZeptContentInfo c;
    if (!Content(index, c)) return -1;
    if ((c.assetFlags & kZeptAssetCamera) && cameraAble) return kZeptTargetCamera;
    if (c.assetFlags & kZeptAssetScanObject) return kZeptTargetScanObject;
    if (c.assetFlags & kZeptAssetTripmine) {
        z.strength = ZeptReachStrength(Vec3DistanceSquared(start, c.position), c.tripmineRange);
        return kZeptTargetTripmine;
    }
    if (c.disabled || !c.hasItemDef) return -1;
    z.strength = ZeptReachStrength(Vec3DistanceSquared(start, c.position), kZeptItemReach);
    if (!CollectablesKnown() || c.itemClass != 8) return kZeptTargetNone;
    int32_t kind = kZeptTargetNone;
    if (c.storyType == 7 && (c.collectable == 0 || !ZeptCollected(c.collectable)) &&
        (c.requiredCollectable == 0 || ZeptCollected(c.requiredCollectable)))
        kind = kZeptTargetReadable;
    else if (c.storyType == 8 && c.collectable != 0 && !ZeptCollected(c.collectable))
        kind = kZeptTargetTakeable;
    if (kind == kZeptTargetNone) return kind;
    // A wall nearer than the item blocks it.
    ZeptRayHit wall{};
    if (g_ZeptServices.castMapRay && g_ZeptServices.castMapRay(start, point, blockMask, wall) && wall.kind == 1 && wall.fraction < 1.0f) {
        z.strength = 0.0f;
        return -2;
    }
    return kind;
}

}  // namespace

float ZeptReachStrength(float d2, float reach) {
    const float r2 = reach * reach;
    if (!(d2 > r2)) return 1.0f;
    return r2 / d2;
}

int ZeptAbility(const char* name) {
    if (g_bEnableFullZEPT || !GameFlowFlags.startedFromFrontEnd) return 1;
    if (g_ZeptServices.abilityUnlocked) return g_ZeptServices.abilityUnlocked(name) ? 1 : 0;
    return IsAchievementUnlocked(name) ? 1 : 0;
}

const char* ZeptModeName(int32_t mode) {
    return mode == kZeptSiteScan ? "site scan" : mode == kZeptBioScan ? "bio scan" : "hack";
}

ZeptConsoleValues GetZeptConsoleValues() {
    ZeptConsoleValues v{};
    v.doorCheat = g_DoorCheat.value;
    v.siteScan[0] = g_SiteR.value, v.siteScan[1] = g_SiteG.value, v.siteScan[2] = g_SiteB.value;
    v.bioScan[0] = g_BioR.value, v.bioScan[1] = g_BioG.value, v.bioScan[2] = g_BioB.value;
    v.edgeFactor = g_EdgeFactor.value, v.edgeStep = g_EdgeStep.value, v.tripmineFade = g_TripmineFade.value;
    for (int i = 0; i < 4; ++i) v.securityTint[i] = g_SecurityTint.value[i];
    v.screenLineScroll = g_ScreenLineScroll.value;
    return v;
}

void RegisterZeptConsole() {
    KSLConsoleHandler* all[] = {&g_DoorCheat, &g_SiteR,      &g_SiteG,         &g_SiteB,         &g_BioR,
                                &g_BioG,      &g_BioB,       &g_EdgeFactor,    &g_EdgeStep,      &g_TripmineFade,
                                &g_SecurityTint, &g_ScreenLineScroll, &g_SoundTransmissions, &g_ZeptCommand};
    for (KSLConsoleHandler* h : all)
        if (FindConsoleHandler(h->Name()) != h) RegisterConsoleHandler(h);
}

// --- The state record ---

void ZeptState::Reset() {
    if (viewingCamera) ExitCameraView();
    SecurityCamera::StopSounds(camera);
    Stop(scanVoice);
    *this = ZeptState{};
}

int32_t ZeptState::GetTargetDoor() const {
    return deviceOpen && lastTargetKind == kZeptTargetDoor ? lastTargetId : -1;
}
int32_t ZeptState::GetTargetCameraContent() const {
    return deviceOpen && lastTargetKind == kZeptTargetCamera ? lastTargetId : -1;
}
int32_t ZeptState::GetTargetScanObject() const {
    return deviceOpen && lastTargetKind == kZeptTargetScanObject ? lastTargetId : -1;
}
int32_t ZeptState::GetTargetCollectable(int32_t kind) const {
    return deviceOpen && lastTargetKind == kind &&
                   (kind == kZeptTargetReadable || kind == kZeptTargetTakeable || kind == kZeptTargetTripmine)
               ? lastTargetId
               : -1;
}
int32_t ZeptState::GetTargetCharacter() const {
    return deviceOpen && lastTargetKind == kZeptTargetCharacter ? lastTargetId : 0;
}
int ZeptState::IsTripmineInReach() const {
    if (!deviceOpen || lastTargetKind != kZeptTargetTripmine) return 0;
    ZeptContentInfo c;
    Vec3 eye{}, target{};
    if (!Content(lastTargetId, c) || !g_ZeptServices.cameraView || !g_ZeptServices.cameraView(eye, target)) return 0;
    return Vec3DistanceSquared(eye, c.position) < c.tripmineRange * c.tripmineRange;
}

void ZeptState::ShowScanView() {
    if (scanMode == kZeptSiteScan) CallMovie("ShowFlashZEPTView");
    else if (scanMode == kZeptBioScan) CallMovie("ShowFlashBIOView");
}

void ZeptState::UpdateScanSound() {
    bool wanted = false;
    const bool usable = ZeptAbility(scanMode == kZeptBioScan ? "BIO Scan" : "SITE Scan") &&
                        (scanMode != kZeptHackPending || g_bEnableFullZEPT);
    if (deviceOpen && !(g_ZeptServices.paused && g_ZeptServices.paused()) && usable) {
        if (targetKind == kZeptTargetDoor) {
            ZeptDoorInfo d{};
            wanted = g_ZeptServices.doorInfo && g_ZeptServices.doorInfo(targetId, d) && d.openableByDevice;
        } else if (targetKind == kZeptTargetCamera) {
            ZeptContentInfo c;
            wanted = Content(targetId, c) && c.deviceLevel <= EffectiveDeviceLevel();
        } else {
            wanted = targetKind == kZeptTargetScanObject;
        }
    }
    if (wanted) {
        if (!Playing(scanVoice)) scanVoice = Play("Object Scan.wav");
    } else if (scanVoice) {
        Stop(scanVoice);
        scanVoice = 0;
    }
}

void ZeptState::FindTarget() {
    targetKind = kZeptTargetNone;
    targetId = -1;
    targetEdge = -1;
    Vec3 start{}, look{};
    if (!g_ZeptServices.cameraView || !g_ZeptServices.cameraView(start, look)) return;
    // Held in her hand, the device aims from the eye through its own aim point.
    Vec3 aim{};
    if (!viewingCamera && g_ZeptServices.heldDeviceAimPoint && g_ZeptServices.heldDeviceAimPoint(aim)) look = aim;
    Vec3 dir = Vec3Sub(look, start);
    dir = Vec3LengthSquared(dir) > 1e-8f ? Vec3Normalise(dir) : MakeVec3(1, 0, 0);
    if (!g_ZeptServices.castMapRay) return;
    const bool cameraAble = ZeptAbility("CCTV via ZEPT");
    const Vec3 end = Vec3Add(start, Vec3Scale(dir, kZeptRayLength));
    ZeptRayHit hit{};
    if (!g_ZeptServices.castMapRay(start, end, viewingCamera ? 15u : 0x842Fu, hit)) hit = {0, -1, 1.0f};
    const Vec3 point = Vec3Add(start, Vec3Scale(dir, kZeptRayLength * hit.fraction));
    targetPoint = point;

    if (hit.kind == 1) {
        Vec3 from = viewingCamera ? Vec3Add(start, Vec3Scale(dir, 50.0f)) : start;
        // Up to the edge: the map ray's fraction of its 100 metres, in game units.
        const float f = hit.fraction < 0.0f ? 0.0f : hit.fraction;
        const bool clear =
            !g_ZeptServices.physicsRayClear || g_ZeptServices.physicsRayClear(from, Vec3Add(from, Vec3Scale(dir, f * kZeptRayLength)));
        ZeptEdgeInfo e{};
        const bool described = g_ZeptServices.edgeInfo && g_ZeptServices.edgeInfo(hit.index, e);
        if (clear && hit.fraction < 1.0f && described && EdgeIsDoor(e)) {
            targetKind = kZeptTargetDoor;
            targetId = e.door;
            targetEdge = hit.index;
            strength = 1.0f;
        }
        if (described && e.glass && !e.isDoorAsset && !viewingCamera && cameraAble) {
            // Through the glass.
            ZeptRayHit behind{};
            if (g_ZeptServices.castMapRay(start, end, 0x8422u, behind) && behind.kind == 2 && behind.fraction < 1.0f) {
                const Vec3 p = Vec3Add(start, Vec3Scale(dir, kZeptRayLength * behind.fraction));
                const int32_t k = ClassifyContent(*this, behind.index, start, p, 0x180AFu, cameraAble);
                if (k == kZeptTargetCamera || k == kZeptTargetReadable || k == kZeptTargetTakeable) {
                    targetKind = k;
                    targetId = behind.index;
                    targetPoint = p;
                }
            }
        }
    } else if (hit.kind == 2 && hit.fraction < 1.0f) {
        const int32_t k = ClassifyContent(*this, hit.index, start, point, 0x180AFu, cameraAble);
        if (k > 0) {
            targetKind = k;
            targetId = hit.index;
        } else if (k == -1) {
            // Not a usable item: a door behind it may still be the target.
            ZeptRayHit again{};
            ZeptEdgeInfo e{};
            if (g_ZeptServices.castMapRay(start, end, 15u, again) && again.kind == 1 && again.fraction < 1.0f && g_ZeptServices.edgeInfo &&
                g_ZeptServices.edgeInfo(again.index, e) && EdgeIsDoor(e)) {
                targetKind = kZeptTargetDoor;
                targetId = e.door;
                targetEdge = again.index;
                targetPoint = Vec3Add(start, Vec3Scale(dir, kZeptRayLength * again.fraction));
            }
        }
    }
    if (targetKind == kZeptTargetNone && scanMode == kZeptBioScan && g_ZeptServices.physicsRayCharacter) {
        Vec3 p{};
        const int32_t id = g_ZeptServices.physicsRayCharacter(start, end, p);
        if (id >= 0) {
            targetKind = kZeptTargetCharacter;
            targetId = id;
            targetPoint = p;
            strength = 1.0f;
        }
    }
}

namespace {

void ActOnDoor(ZeptState& z) {
    ZeptDoorInfo d{};
    const int32_t door = z.targetId;
    if (!g_ZeptServices.doorInfo || !g_ZeptServices.doorInfo(door, d)) return;
    z.strength = 1.0f;
    if (g_DoorCheat.value != 0.0f && g_ZeptServices.clearDoorLocks) {
        g_ZeptServices.clearDoorLocks(door);
        g_ZeptServices.doorInfo(door, d);
    }
    if (d.kind == 4) {
        if (g_ZeptServices.pushDoorOpen) g_ZeptServices.pushDoorOpen(door, z.targetPoint);
        return;
    }
    if (!d.hackable || !d.openableByDevice || d.requiredLevel > EffectiveDeviceLevel()) return;
    ZeptDoorInfo last{};
    if (z.lastDoor >= 0 && z.lastDoor != door && g_ZeptServices.doorInfo(z.lastDoor, last) && last.open && g_ZeptServices.setDoorOpen)
        g_ZeptServices.setDoorOpen(z.lastDoor, 0);
    z.lastDoor = door;
    if (d.open) {
        if (g_ZeptServices.setDoorOpen) g_ZeptServices.setDoorOpen(door, 0);
    } else if (d.keyCollectable && !ZeptCollected(d.keyCollectable)) {
        // The key is still missing: the door stays shut.
    } else {
        if (d.keyCollectable && z.keyDoor < 0) z.keyDoor = door;
        if (g_ZeptServices.setDoorOpen) g_ZeptServices.setDoorOpen(door, 1);
    }
    Play("Activate_XButton.wav");
}

void TakeCollectable(ZeptState& z, bool readable) {
    ZeptContentInfo c;
    Vec3 eye{}, target{};
    if (!Content(z.targetId, c) || !g_ZeptServices.cameraView || !g_ZeptServices.cameraView(eye, target)) return;
    z.strength = ZeptReachStrength(Vec3DistanceSquared(eye, c.position), kZeptItemReach);
    if (z.strength < 1.0f || !c.hasItemDef || !g_ZeptServices.collect) return;
    if (readable) {
        if (c.collectable == 0 || ZeptCollected(c.collectable)) return;
        CallMovie("cypher_ShowFlashAnim", "v", nullptr, 1);
    }
    g_ZeptServices.collect(c.collectable);
    if (c.storyType != 0 && c.collectable >= 1 && g_ZeptServices.showCollectablePanel) g_ZeptServices.showCollectablePanel(c.collectable);
    if (readable && !ZeptCollected(kZeptCypherCollectable)) {
        g_ZeptServices.collect(kZeptCypherCollectable);
        if (g_ZeptServices.showCollectablePanel) g_ZeptServices.showCollectablePanel(kZeptCypherCollectable);
    }
    if (g_ZeptServices.scoreItemPickUp) g_ZeptServices.scoreItemPickUp(z.targetId);
}

void HackTripmine(ZeptState& z) {
    ZeptContentInfo c;
    Vec3 eye{}, target{};
    if (!Content(z.targetId, c) || !g_ZeptServices.cameraView || !g_ZeptServices.cameraView(eye, target)) return;
    z.strength = ZeptReachStrength(Vec3DistanceSquared(eye, c.position), c.tripmineRange);
    const uint8_t level = uint8_t(c.deviceLevel);
    if (level == 0 || level == kZeptDisarmedLevel || z.strength < 1.0f) return;
    const float x = float(level) * 0.1f;
    const int32_t difficulty = x > 0.6f ? 4 : x > 0.3f ? 3 : 2;
    const int32_t limit = 600 + (difficulty - 2) * 150;
    if (!g_ZeptServices.startHack) {
        ConsolePrint("ZEPT: the tripmine's hack game is not available\n");
        return;
    }
    if (g_ZeptServices.startHack(difficulty, x, limit)) {
        z.hackRunning = 1;
        z.scanMode = kZeptHackPending;
    }
}

}  // namespace

void ZeptState::Update(float dt) {
    lastTargetId = targetId;
    lastTargetKind = targetKind;
    strength = 0.0f;
    UpdateScanSound();
    if (!deviceOpen || hackRunning) return;

    if (scanMode == kZeptHackPending) {
        scanMode = kZeptSiteScan;
        const int32_t result = g_ZeptServices.hackResult ? g_ZeptServices.hackResult() : 0;
        if (result == 1 && g_ZeptServices.setContentDeviceLevel) g_ZeptServices.setContentDeviceLevel(lastTargetId, kZeptDisarmedLevel);
        else if (result == -1 && g_ZeptServices.damageContent) g_ZeptServices.damageContent(lastTargetId);
    }
    const bool usable = scanMode == kZeptHackPending ? g_bEnableFullZEPT != 0
                                                     : ZeptAbility(scanMode == kZeptBioScan ? "BIO Scan" : "SITE Scan") != 0;
    const bool cameraAble = ZeptAbility("CCTV via ZEPT") != 0;

    int32_t step = int32_t(dt * 3.3333335f);
    aimCounter -= step < 1 ? 1 : step;
    if (aimCounter < 0) aimCounter = 0;
    if (aimCounter > kZeptAimFrames) aimCounter = kZeptAimFrames;

    FindTarget();
    if (!usable && targetKind != kZeptTargetReadable && targetKind != kZeptTargetTakeable) targetKind = kZeptTargetNone;
    if (targetKind != lastTargetKind) aimCounter = kZeptAimFrames;

    if (activateRequest && activationAllowed) {
        activateRequest = 0;
        switch (targetKind) {
        case kZeptTargetDoor:
            if (usable) ActOnDoor(*this);
            break;
        case kZeptTargetCamera:
            if (usable && cameraAble) {
                strength = 1.0f;
                ZeptContentInfo c;
                if (Content(targetId, c) && c.deviceLevel <= EffectiveDeviceLevel() && !viewingCamera)
                    EnterCameraView(targetId);
            }
            break;
        case kZeptTargetReadable: TakeCollectable(*this, true); break;
        case kZeptTargetTakeable: TakeCollectable(*this, false); break;
        case kZeptTargetTripmine: HackTripmine(*this); break;
        default: break;
        }
    }

    if ((Pressed(0, 27) || Pressed(1, 1)) && aimCounter == 0 && deviceOpen) activateRequest = 1;

    if (Pressed(0, 13)) {
        if (scanMode != kZeptSiteScan) scanMode = kZeptSiteScan;
        else if (ZeptAbility("BIO Scan")) scanMode = kZeptBioScan;
        ShowScanView();
    }
    if (viewingCamera) UpdateCameraView(dt);
}

void ZeptState::Close() {
    if (viewingCamera) ExitCameraView();
    hackExitDone = 1;
    deviceOpen = 0;
    hackRunning = 0;
    SetZeptOpen(0, 1);
}

// --- Security cameras ---

namespace {

void PlaceCamera(ZeptState& z, int32_t content) {
    ZeptContentInfo c;
    Content(content, c);
    z.camera.position = c.position;
    z.camera.side = c.axisX;
    z.camera.forward = Vec3Cross(c.axisY, c.axisX);
    SecurityCamera::Reset(z.camera, content);
    if (g_ZeptServices.setContentHidden) g_ZeptServices.setContentHidden(content, 1);
}

void PushCameraView(const ZeptState& z) {
    if (!g_ZeptServices.securityCamera) return;
    g_ZeptServices.securityCamera(z.viewingCamera, z.camera.position, z.camera.side, z.camera.forward, z.camera.yaw,
                       z.camera.pitch, z.camera.fov);
}

}  // namespace

void SecurityCamera::StopSounds(SecurityCameraHolder& h) {
    if (Playing(h.zoomVoice)) Stop(h.zoomVoice);
    if (Playing(h.moveVoice)) Stop(h.moveVoice);
}

void SecurityCamera::Reset(SecurityCameraHolder& h, int32_t content) {
    StopSounds(h);
    const float lo = h.yawMin < h.yawMax ? h.yawMin : h.yawMax, hi = h.yawMin < h.yawMax ? h.yawMax : h.yawMin;
    h.yaw = 0.0f < lo ? lo : 0.0f > hi ? hi : 0.0f;
    h.pitch = 0.0f < h.pitchMin ? h.pitchMin : 0.0f > h.pitchMax ? h.pitchMax : 0.0f;
    h.fov = 45.0f;
    h.content = content;
    h.moveVoice = h.zoomVoice = 0;
    h.moving = h.zooming = 0;
}

void SecurityCamera::Control(SecurityCameraHolder& h, float s) {
    float x = 0.0f, y = 0.0f;
    if (g_ZeptServices.look) g_ZeptServices.look(x, y);
    const bool inverted = (g_ZeptServices.invertLook && g_ZeptServices.invertLook()) || (!GameFlowFlags.startedFromFrontEnd && g_bInvertYAxis);
    if (!inverted) y = -y;
    const bool paused = g_ZeptServices.paused && g_ZeptServices.paused();
    const bool active = g_ZeptServices.playSound && h.content >= 0 && !paused;
    if (paused) StopSounds(h);

    const float lo = h.yawMin < h.yawMax ? h.yawMin : h.yawMax, hi = h.yawMin < h.yawMax ? h.yawMax : h.yawMin;
    if (lo == 0.0f && hi == 360.0f) {
        if (h.yaw >= 360.0f && x > 0.0f) h.yaw = 0.0f;
        else if (h.yaw <= 0.0f && x < 0.0f) h.yaw = 360.0f;
    }
    auto clamp = [](float v, float a, float b) { return v < a ? a : v > b ? b : v; };
    h.yaw = clamp(h.yaw + x * s * 60.0f, lo, hi);
    h.pitch = clamp(h.pitch + y * s * 60.0f, h.pitchMin, h.pitchMax);
    const int32_t moving = (x != 0.0f || y != 0.0f) ? 1 : 0;
    if (active) {
        if (moving && h.moving) {
            if (!Playing(h.moveVoice)) h.moveVoice = Play("CCTV_Cam_Movement_B.wav");
        } else if (moving) {
            if (Playing(h.moveVoice)) Stop(h.moveVoice);
            h.moveVoice = Play("CCTV_Cam_Movement_A.wav");
        } else if (h.moving) {
            Stop(h.moveVoice);
            h.moveVoice = Play("CCTV_Cam_Movement_C.wav");
        } else if (!Playing(h.moveVoice)) {
            h.moveVoice = 0;
        }
    } else if (h.moveVoice && !Playing(h.moveVoice)) {
        h.moveVoice = 0;
    }
    h.moving = moving;

    const float z = s * 20.0f;
    int32_t zooming = 0;  // 1 in, 2 out
    // Zooming while the field of view is still inside its limits after this step.
    if (Held(1, 3)) {
        h.fov = clamp(h.fov - z, h.fovMin, h.fovMax);
        zooming = h.fov > h.fovMin ? 1 : 0;
    } else if (Held(1, 4)) {
        h.fov = clamp(h.fov + z, h.fovMin, h.fovMax);
        zooming = h.fov < h.fovMax ? 2 : 0;
    }
    if (active) {
        const bool in = zooming ? zooming == 1 : h.zooming == 1;
        if (zooming && h.zooming) {
            if (!Playing(h.zoomVoice)) h.zoomVoice = Play(in ? "CCTV_Cam_Zoom_B.wav" : "CCTV_Cam_ZoomOut_B.wav");
        } else if (zooming) {
            if (h.zoomVoice && !Playing(h.zoomVoice)) Stop(h.zoomVoice);
            h.zoomVoice = Play(in ? "CCTV_Cam_Zoom_A.wav" : "CCTV_Cam_ZoomOut_A.wav");
        } else if (h.zooming) {
            Stop(h.zoomVoice);
            h.zoomVoice = Play(in ? "CCTV_Cam_Zoom_C.wav" : "CCTV_Cam_ZoomOut_C.wav");
        } else if (!Playing(h.zoomVoice)) {
            h.zoomVoice = 0;
        }
    }
    h.zooming = zooming;
}

void ZeptState::EnterCameraView(int32_t content) {
    ZeptContentInfo c;
    if (viewingCamera || !Content(content, c) || c.deviceLevel > EffectiveDeviceLevel()) return;
    PlaceCamera(*this, content);
    viewingCamera = 1;
    targetKind = kZeptTargetCamera;
    targetId = content;
    CallMovie("ShowFlashCCTVView", "v", nullptr, 1);
    cameraCount = 0;
    cameraIndex = 0;
    int32_t found[kZeptMaxCameras];
    const int32_t n = g_ZeptServices.connectedContent ? g_ZeptServices.connectedContent(c.region, found, kZeptMaxCameras) : 0;
    for (int32_t i = 0; i < n && cameraCount < kZeptMaxCameras; ++i) {
        ZeptContentInfo o;
        if (!Content(found[i], o) || !(o.assetFlags & kZeptAssetCamera) || o.deviceLevel > EffectiveDeviceLevel()) continue;
        cameras[cameraCount++] = found[i];
        if (found[i] == content) cameraIndex = cameraCount - 1;
    }
    if (cameraCount == 0) cameras[cameraCount++] = content;
    if (g_ZeptServices.enableDeviceActions) g_ZeptServices.enableDeviceActions(1);
    Play("Activate_XButton.wav");
    PushCameraView(*this);
}

void ZeptState::UpdateCameraView(float dt) {
    SecurityCamera::Control(camera, dt * (1.0f / 30.0f));
    int32_t next = -1;
    if (Pressed(1, 7)) {
        ExitZeptView();
        if (g_ZeptServices.exitPlayerModalState) g_ZeptServices.exitPlayerModalState();
        return;
    }
    if (Pressed(1, 2)) {
        ExitZeptView();
        return;
    }
    if (Pressed(1, 5) && cameraCount >= 2) next = cameraIndex == 0 ? cameraCount - 1 : cameraIndex - 1;
    else if (Pressed(1, 6) && cameraCount >= 2) next = cameraIndex + 1 >= cameraCount ? 0 : cameraIndex + 1;
    if (next >= 0) {
        if (g_ZeptServices.setContentHidden) g_ZeptServices.setContentHidden(cameras[cameraIndex], 0);
        cameraIndex = next;
        targetKind = kZeptTargetCamera;
        targetId = cameras[next];
        PlaceCamera(*this, cameras[next]);
    }
    PushCameraView(*this);
}

void ZeptState::ExitCameraView() {
    if (!viewingCamera) return;
    viewingCamera = 0;
    SecurityCamera::StopSounds(camera);
    if (g_ZeptServices.setContentHidden && camera.content >= 0) g_ZeptServices.setContentHidden(camera.content, 0);
    PushCameraView(*this);
    if (openViaAction && g_ZeptServices.useDeviceCamera) g_ZeptServices.useDeviceCamera();
    if (g_ZeptServices.enableDeviceActions) g_ZeptServices.enableDeviceActions(0);
    ShowScanView();
}

void ExitZeptView() { g_ZeptState.ExitCameraView(); }

int32_t ShowZeptMovie(int32_t pauseHud) {
    FlashMovieTable& table = GameFlashMovies();
    FlashMovieSlot* zept = GetZeptMovie(table);
    if (!zept || !zept->movie.HasRoot()) return 0;
    if (ResumeFlashMovie(*zept) == kFlashSlotHidden) zept->movie.Update(1.0f);
    FlashMovieSlot* hud = GetHudMovie(table);
    if (pauseHud && hud) PauseFlashMovie(*hud);
    return 1;
}

void ZeptState::OpenMovie() {
    if (ShowZeptMovie(0) && g_ZeptServices.callMovie)
        g_ZeptServices.callMovie(kZeptMovieName, openToData == 2 ? "OpenToData" : "Open", "", nullptr, 0);
    openToData = 0;
    activationAllowed = 1;
}

void ZeptReleaseHeldDoor() { g_ZeptState.lastDoor = -1; }

void SetZeptOpen(int32_t open, int32_t showView) {
    ZeptState& z = g_ZeptState;
    z.openViaAction = open;
    if (open) {
        z.activationAllowed = 1;
        if (showView) z.ShowScanView();
        Play("ZEPT_Open.wav");
    }
    CallMovie("SetOpen", "b", open ? "1" : "0");
}

// --- "qenta.zept" ---

namespace {
constexpr int kPendingCommands = 4;
char s_pending[kPendingCommands][32];
int s_pendingCount = 0;
int RunZeptCommandNow(const char* args);
}  // namespace

int RunZeptCommand(const char* args) {
    if (g_ZeptServices.inPlay && g_ZeptServices.inPlay()) return RunZeptCommandNow(args);
    if (s_pendingCount >= kPendingCommands) {
        ConsolePrint("ZEPT: too many commands wait for play\n");
        return 0;
    }
    std::snprintf(s_pending[s_pendingCount++], sizeof s_pending[0], "%s", args ? args : "");
    return 1;
}

void RunPendingZeptCommands() {
    const int n = s_pendingCount;
    s_pendingCount = 0;
    for (int i = 0; i < n; ++i) RunZeptCommandNow(s_pending[i]);
}

namespace {
int RunZeptCommandNow(const char* args) {
    char word[2][16] = {};
    int n = 0;
    for (const char* p = args ? args : ""; *p && n < 2;) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        int len = 0;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) {
            if (len < 15) word[n][len++] = char(std::tolower(static_cast<unsigned char>(*p)));
            ++p;
        }
        if (len) ++n;
    }
    ZeptState& z = g_ZeptState;
    if (n >= 1 && std::strcmp(word[0], "open") == 0) {
        const bool bio = n == 2 && std::strcmp(word[1], "bio") == 0;
        if (n == 2 && !bio && std::strcmp(word[1], "site") != 0) {
            ConsolePrint("ZEPT: usage: qenta.zept open site|bio, camera, map, close\n");
            return 0;
        }
        if (z.viewingCamera) z.ExitCameraView();
        z.scanMode = bio ? kZeptBioScan : kZeptSiteScan;
        z.deviceOpen = 1;
        SetZeptOpen(1, 1);
        z.openViaAction = 0;  // the console is not the device's action
        ConsolePrint("ZEPT: open (%s)\n", ZeptModeName(z.scanMode));
        return 1;
    }
    if (n == 1 && std::strcmp(word[0], "camera") == 0) {
        if (!z.viewingCamera) {
            int32_t found[kZeptMaxCameras];
            const int32_t count = g_ZeptServices.connectedContent ? g_ZeptServices.connectedContent(-1, found, kZeptMaxCameras) : 0;
            if (count <= 0) {
                ConsolePrint("ZEPT: no security camera in reach\n");
                return 1;
            }
            if (!z.deviceOpen) {
                z.deviceOpen = 1;
                SetZeptOpen(1, 0);
                z.openViaAction = 0;
            }
            z.EnterCameraView(found[0]);
            if (!z.viewingCamera) {
                ConsolePrint("ZEPT: the security camera refuses the device\n");
                return 1;
            }
        } else if (z.cameraCount >= 2) {
            if (g_ZeptServices.setContentHidden) g_ZeptServices.setContentHidden(z.cameras[z.cameraIndex], 0);
            z.cameraIndex = z.cameraIndex + 1 >= z.cameraCount ? 0 : z.cameraIndex + 1;
            z.targetId = z.cameras[z.cameraIndex];
            PlaceCamera(z, z.cameras[z.cameraIndex]);
            PushCameraView(z);
        }
        ConsolePrint("ZEPT: viewing security camera %d of %d\n", int(z.cameraIndex + 1), int(z.cameraCount));
        return 1;
    }
    if (n == 1 && std::strcmp(word[0], "close") == 0) {
        if (z.deviceOpen || z.viewingCamera) z.Close();
        if (g_MiniMap.m_open) g_MiniMap.RequestClose(), g_MiniMap.ApplyRequests();
        ConsolePrint("ZEPT: closed\n");
        return 1;
    }
    if (n == 1 && std::strcmp(word[0], "map") == 0) {
        // At the viewed security camera, else at the current view's eye.
        Vec3 eye = z.camera.position, target = Vec3Add(z.camera.position, z.camera.forward);
        if (!z.viewingCamera && (!g_ZeptServices.cameraView || !g_ZeptServices.cameraView(eye, target))) {
            ConsolePrint("HUD map: no camera to open at\n");
            return 1;
        }
        if (g_MiniMap.m_open) g_MiniMap.RequestClose(), g_MiniMap.ApplyRequests();
        z.OpenMovie();  // the device's menu on its map page
        g_MiniMap.RequestOpen(eye, Vec3Sub(target, eye));
        g_MiniMap.Update();
        if (!g_MiniMap.m_built) {
            ConsolePrint("HUD map: open, no room under the camera at (%.0f, %.0f, %.0f)\n", eye.x, eye.y, eye.z);
            return 1;
        }
        ConsolePrint("HUD map: open, %d rooms, route of %d rooms\n", int(MiniMapRoomsShown()),
                     int(g_MiniMap.m_routeActive ? g_MiniMap.m_route.size() : 0));
        return 1;
    }
    ConsolePrint("ZEPT: usage: qenta.zept open site|bio, camera, map, close\n");
    return 0;
}
}  // namespace

int CreateZeptActionSet() {
    InputActionMap& m = g_InputActionMap;
    if (const int set = m.FindActionSet("ZEPT")) return InputActionSets.deviceSet = set;
    auto pad = [](int32_t b) { return kSourceFirstPadButton + b; };
    // Pad source, keyboard-and-mouse source; the numbers are the device actions the state reads.
    const InputActionDef defs[] = {
        {"Look", {kSourceRightStick, kSourceMouse}},
        {"Activate", {pad(kPadA), SourceForKey(0x12)}},          // E
        {"Back", {pad(kPadB), SourceForKey(0x0E)}},              // backspace
        {"ZoomIn", {pad(kPadRightTrigger), SourceForKey(0x13)}},  // R
        {"ZoomOut", {pad(kPadLeftTrigger), SourceForKey(0x21)}},  // F
        {"Previous", {pad(kPadLeftShoulder), SourceForKey(0x2E)}},  // C
        {"Next", {pad(kPadRightShoulder), SourceForKey(0x2F)}},     // V
        {"Exit", {pad(kPadBack), SourceForKey(0x01)}},              // escape
    };
    const int set = m.CreateActionSet("ZEPT", defs, int(sizeof defs / sizeof defs[0]));
    if (!set) return 0;
    m.EnableActionSet(set, 0);
    return InputActionSets.deviceSet = set;
}
