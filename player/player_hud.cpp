// The player's HUD calls that report its state (device markers, the collectable panel) and the tutorial hints of the
// sonic rounds and the detonate prompt.
#include <cmath>
#include <cstdio>

#include "app/engine_frame.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "player/player_targeting.h"
#include "player/player_input.h"
#include "player/player_queries.h"
#include "render/view.h"
#include "world/game_map.h"

namespace {

void Hud(const char* function, const char* signature, const PlayerCallValue* values, int32_t count,
         const char* clip = nullptr) {
    if (g_PlayerServices.callMovie) g_PlayerServices.callMovie(kHudMovieName, clip, function, signature, values, count);
}
PlayerCallValue Int(int32_t v) { return PlayerCallValue{0, v, nullptr}; }
PlayerCallValue Real(float v) {
    PlayerCallValue c{0, 0, nullptr};
    c.real = v;
    return c;
}
PlayerCallValue Text(const char* t) { return PlayerCallValue{1, 0, t}; }

void TutorialFrame(const char* frame) {
    const PlayerCallValue v = Text(frame);
    Hud("gotoAndStop", "s", &v, 1, "Tutorial");
}

// The blink of a locked target's marker: 1, growing towards 2 while a lock with a kind shows.
float s_blinkPhase = 1.0f;

struct Marker {
    int32_t kind;
    int32_t id;
    Vec3 at;
    int32_t heldEntry;  // held items: the index in the held list
};

}  // namespace

void Player::StartTimer(float seconds) {
    if (!std::isfinite(seconds)) return;
    HudTimer = {0, seconds, 1, 1, 0.0f};
    if (seconds > 0.0f) Hud("StartTimer", "", nullptr, 0);
}

void Player::UpdateActiveDeviceMarkers() {
    if (!g_PlayerServices.callMovie) return;
    if (FrontEndState != kStatePlay && FrontEndState != kStateTutorialPause) {
        const PlayerCallValue v = Int(0);
        Hud("SetActiveDeviceCount", "i", &v, 1);
        return;
    }
    Marker markers[40];
    int32_t n = 0;
    const int32_t held = int32_t(heldItems.Count());
    for (int32_t i = 0; i < held && n < 32; ++i) {
        const uint32_t uid = HeldItemUid(i);
        const int32_t content = g_PlayerServices.contentOfUid ? g_PlayerServices.contentOfUid(uid) : -1;
        Vec3 at = MakeVec3(0.0f, 0.0f, 0.0f);
        if (content < 0 || !g_PlayerServices.contentPosition || !g_PlayerServices.contentPosition(content, at))
            continue;
        markers[n++] = {1, content, at, i};
    }
    const bool candidate = (modeFlags & kModeRemoteTarget) && waterPowers->CandidateId() >= 0;
    if (aimRayHit && (modeFlags & kModeWeaponRaised) && actor && (actor->m_iAmmoKind == 7 || actor->m_iAmmoKind == 8))
        markers[n++] = {3, -1, aimHit.point, -1};
    if (candidate) {
        Vec3 at = GetPlayerPosition(*this);
        waterPowers->CandidateMarkerPosition(at);
        markers[n++] = {3, -1, at, -1};
    }
    for (const BossHintMarker& b : g_BossHintMarkers)
        if (b.shown) markers[n++] = {b.target.kind, b.target.id, b.target.point, -1};
    bool lockShown = false;
    if (aiming) {
        const bool show = (lockActive && !candidate) || (lockSeen && !(modeFlags & kModeRemoteTarget));
        if (show) {
            lockShown = true;
            const Vec3 at = MakeVec3(lockPoint.x, lockPoint.y, lockPoint.z);
            if (lockKind == 1 || lockKind == 5 || lockKind == 2) {
                markers[n++] = {lockKind == 1 ? 5 : (lockKind == 5 ? 7 : 8), lockId, at, -1};
                s_blinkPhase = s_blinkPhase + 0.06666667f > 2.0f ? 2.0f : s_blinkPhase + 0.06666667f;
            } else {
                markers[n++] = {lockKind == 0 ? 6 : 0, -1, at, -1};
                s_blinkPhase = 1.0f;
            }
        }
    }
    if (!lockShown) s_blinkPhase = 1.0f;
    {
        const PlayerCallValue v = Int(n);
        Hud("SetActiveDeviceCount", "i", &v, 1);
    }
    if (n == 0) return;
    const Matrix4& view = CurrentView.view;
    const Matrix4& proj = CurrentView.projection;
    const float stage = g_PlayerServices.hudStageAspect ? g_PlayerServices.hudStageAspect() : 1280.0f / 720.0f;
    const float screen = CurrentView.aspect > 0.0f ? CurrentView.aspect : stage;
    for (int32_t i = 0; i < n; ++i) {
        const Marker& m = markers[i];
        float e[4], c[4];
        const float p[4] = {m.at.x, m.at.y, m.at.z, 1.0f};
        for (int k = 0; k < 4; ++k) e[k] = p[0] * view.m[0][k] + p[1] * view.m[1][k] + p[2] * view.m[2][k] + view.m[3][k];
        for (int k = 0; k < 4; ++k)
            c[k] = e[0] * proj.m[0][k] + e[1] * proj.m[1][k] + e[2] * proj.m[2][k] + e[3] * proj.m[3][k];
        if (!(c[3] > 0.0f)) {
            const PlayerCallValue v = Int(i);
            Hud("HideActiveDevice", "i", &v, 1);
            continue;
        }
        float x = c[0] / c[3], y = c[1] / c[3];
        if (stage > screen) {
            y = -y * stage / screen;
        } else {
            x = x * screen / stage;
            y = -y;
        }
        int32_t icon = 2;
        float scale = 1.0f;
        int32_t itemClass = -1;
        float lifetime = 0.0f;
        if (m.kind == 1 && g_PlayerServices.contentItem && g_PlayerServices.itemDefinition) {
            const ItemDef* d = g_PlayerServices.itemDefinition(g_PlayerServices.contentItem(m.id));
            itemClass = d ? int32_t(d->words[kItemDefClassWord]) : -1;
            lifetime = float(HeldDeviceLifetime(m.id));
        }
        switch (m.kind) {
        case 1: icon = itemClass == 6 ? 1 : (itemClass == 11 ? 3 : 0); break;
        case 4: icon = 4; break;
        case 5: case 7: case 8:
            icon = lockSeen && !lockActive ? 4 : 5;
            scale = s_blinkPhase;
            break;
        case 3: case 6: icon = 5; break;
        default: icon = 2; break;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", m.kind == 1 && lifetime > 0.0f ? double(lifetime * 0.01f) : 0.0);
        const uint32_t uid = m.kind == 1 ? HeldItemUid(m.heldEntry) : uint32_t(i);
        // Every icon gets its text, "" where there is nothing to count down.
        const PlayerCallValue v[7] = {Int(i),          Real(x),  Real(y),   Int(icon),
                                      Text(icon ? text : ""), Int(int32_t(uid)), Real(scale)};
        Hud("SetActiveDevicePos", "iffisif", v, 7);
    }
}

void Player::ResetSonicHint() { sonicRoundsHint.Rearm(GameTicks.load()); }

void Player::CountSonicHit(int32_t hitKind, float chargeRatio) {
    TutorialHints& h = sonicRoundsHint;
    const int32_t now = int32_t(GameTicks.load());
    if (h.shownCount >= 5) return;
    if (h.learnedUntil < now) h.learned = 0;
    if (h.learned) return;
    if (chargeRatio < 0.2f) {
        if (hitKind == 2 || hitKind == 5) ++h.missCount;
    } else {
        ++h.chargedHits;
        h.learnedUntil = now + 3000;
        h.learned = 1;
        ResetSonicHint();
    }
    if (h.missCount >= h.missThreshold && h.shownStamp == 0) {
        h.shownStamp = now + 30;
        TutorialFrame("SonicRounds");
        h.hideTime = now + 1500;
        h.missCount = 0;
    }
}

void Player::UpdateTutorialPause(float ticks) {
    switch (sonicRoundsHint.tutorialStage) {
    case 1:
        // The pistol's charge straight from the held trigger.
        ChargeFromInput(ticks * 0.033333335f);
        if (pistolCharge * 0.6666667f >= 0.2f) {
            g_PlayerStateMachine.SetState(319);
            FrontEndState = kStatePlay;
        }
        break;
    case 2:
        if (PlayerActionState(kSetSwim, kSwimResurface) == kActionHeld) FrontEndState = kStatePlay;
        break;
    case 3:
        if (PlayerActionState(kSetInGame, kInTriggerDynamicDevice) == kActionPressed) {
            FrontEndState = kStatePlay;
            TutorialFrame("Off");
        } else {
            TutorialFrame("Detonate");
        }
        break;
    default: break;
    }
}

void Player::OpenNPCZept(const char* name) {
    if (!g_PlayerServices.showZeptScreen || !g_PlayerServices.showZeptScreen(1)) return;
    g_ZeptDevice.screen = 1;
    const PlayerCallValue v = Text(name ? name : "");
    if (g_PlayerServices.callMovie) g_PlayerServices.callMovie(kZeptMovieName, nullptr, "OpenNPCZept", "s", &v, 1);
    FrontEndState = kStateZeptConversation;
}

void Player::ShowCollectablePanel(bool onHud, int32_t id) {
    if (FrontEndState == kStateCollectableRefused) return;
    if (!g_PlayerServices.isCollectable || !g_PlayerServices.isCollectable(id)) return;
    const PlayerCallValue v = Int(id);
    if (FrontEndState == kStateCollectablePanel || onHud) {
        Hud("ShowCollectablePanel", "i", &v, 1);
        return;
    }
    // On the device's screen: without its movie there is no panel to show, and play goes on.
    if (!g_PlayerServices.showZeptScreen || !g_PlayerServices.showZeptScreen(0)) return;
    g_ZeptDevice.panel = 0;
    g_ZeptDevice.screen = 1;
    if (g_PlayerServices.callMovie) g_PlayerServices.callMovie(kZeptMovieName, nullptr, "ShowCollectablePanel", "i", &v, 1);
    FrontEndState = kStateCollectablePanel;
}
