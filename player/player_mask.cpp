// The breathing mask: on by itself when the player dives holding one, off on surfacing, the air level kept while it
// is off, spare tanks refilling a used-up level, and the air handed to the mask's indicator lights every frame.
#include <algorithm>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "ai/actors/actor_manager.h"
#include "player/player_effects.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "player/player_states.h"
#include "world/game_map.h"

KSLConsoleFloat g_MaskDebug("qenta.maskdebug", 0.0f);

namespace {

constexpr float kUnderWaterDepth = -0.05f;
constexpr int32_t kMaskAttachKey = 7;
constexpr int32_t kMaskItemClass = 12;

int32_t ItemClassOf(int32_t item) {
    const ItemDef* d = g_PlayerServices.itemDefinition ? g_PlayerServices.itemDefinition(item) : nullptr;
    return d ? int32_t(d->words[kItemDefClassWord]) : -1;
}

// The mask's content item, -1 for none (a carried mask never placed has none).
int32_t MaskContent(const CActor& a) {
    if (a.maskUid == 0 || a.maskUid == -1 || IsCarriedItemUid(uint32_t(a.maskUid))) return -1;
    return g_PlayerServices.contentOfUid ? g_PlayerServices.contentOfUid(uint32_t(a.maskUid)) : -1;
}

bool MaskFound(const Player& p) {
    const CActor* a = p.actor;
    if (!a || a->maskUid == 0 || a->maskUid == -1) return false;
    if (IsCarriedItemUid(uint32_t(a->maskUid))) {
        const Inventory::Entry* e = p.inventory.At(CarriedItemEntry(uint32_t(a->maskUid)));
        return e && ItemClassOf(e->item) == kMaskItemClass;
    }
    return MaskContent(*a) >= 0;
}

}  // namespace

bool Player::IsUnderWater() const {
    return actor && g_PlayerServices.actorWaterDepth && g_PlayerServices.actorWaterDepth(actor) < kUnderWaterDepth;
}

bool Player::CanWearMask() const { return MaskFound(*this) && IsUnderWater(); }

float Player::MaskOxygen(const CActor* of) const {
    if (!of || of != actor) return 1.0f;
    return (modeFlags & kModeMask) ? of->m_fBreath : maskAir;
}

void Player::PutOnMask() {
    if (!actor || !MaskFound(*this)) return;
    const int32_t content = MaskContent(*actor);
    if (content >= 0) {
        if (g_PlayerServices.showContent) g_PlayerServices.showContent(content);
        actor->attachments[kMaskAttachKey] = uint32_t(actor->maskUid);
    }
    modeFlags |= kModeMask;
    actor->m_fBreath = maskAir;
    SetMaskLightsEnabled(g_PlayerMaskLights, true);
    zeptPreviousMode = zeptMode;
    zeptMode = 1;
    ConsolePrint("Player: mask on, air %.2f, %d spare tanks\n", double(actor->m_fBreath), int(spareAirTanks));
}

void Player::TakeOffMask() {
    if (!actor) return;
    if (actor->attachments[kMaskAttachKey] != 0) actor->attachments[kMaskAttachKey] = 0;
    const int32_t content = MaskContent(*actor);
    if (content >= 0 && g_PlayerServices.hideContent) g_PlayerServices.hideContent(content);
    const bool was = (modeFlags & kModeMask) != 0;
    modeFlags &= ~uint32_t(kModeMask);
    maskAir = actor->m_fBreath;
    actor->m_fBreath = 0.0f;
    actor->maskValue = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    SetMaskLightsEnabled(g_PlayerMaskLights, false);
    zeptPreviousMode = zeptMode;
    zeptMode = 0;
    if (was) ConsolePrint("Player: mask off, air %.2f kept\n", double(maskAir));
}

void Player::SetEquipmentMode(int32_t mode, bool keepOff) {
    if (zeptMode == mode) return;
    if (zeptMode == 1) {
        if (modeFlags & kModeMask) TakeOffMask();
        maskAutoBlocked = keepOff ? 1 : 0;
    }
    if (mode == 1) {
        if (CanWearMask()) {
            maskAutoBlocked = 0;
            PutOnMask();
        }
    } else if (mode == 2) {
        g_PlayerStateMachine.RequestAction(kActionToggleZEPT);
    }
}

// A tank refills only a worn mask: with the mask off the level is 0 and the next donning restores the kept one.
bool Player::UseSpareAirTank() {
    if (!actor || !(modeFlags & kModeMask) || actor->m_fBreath > 0.0f || spareAirTanks < 1) return false;
    --spareAirTanks;
    actor->m_fBreath = std::clamp(actor->m_fBreath + 1.0f, 0.0f, 1.0f);
    ConsolePrint("Player: spare air tank used, %d left\n", int(spareAirTanks));
    return true;
}

bool Player::PutOnMaskBeforeDrowning() {
    if (!actor || (modeFlags & kModeMask) || maskAutoBlocked || zeptMode == 1 || g_MaskDebug.value != 0.0f) return false;
    if (!CanWearMask()) return false;
    PutOnMask();
    return actor->m_fBreath > 0.0f;
}

void Player::UpdateBreathingMask() {
    if (!actor) return;
    const bool debug = g_MaskDebug.value != 0.0f;
    const bool under = IsUnderWater();
    const auto autoOn = [&] {
        if (CanWearMask()) {
            maskAutoBlocked = 0;
            PutOnMask();
        }
    };
    if (debug && zeptMode != 1) autoOn();
    if (!(modeFlags & kModeMask)) {
        if (!under) {
            maskAutoBlocked = 0;
            return;
        }
        if (debug || maskAutoBlocked) return;
        if (zeptMode != 1) autoOn();
    }
    UseSpareAirTank();
    if (!debug && zeptMode == 1 && !under) {
        if (modeFlags & kModeMask) TakeOffMask();
        maskAutoBlocked = 0;
    }
    SetMaskIndicator(g_PlayerMaskLights, MaskContent(*actor), actor->m_fBreath, spareAirTanks);
}
