#include "player/player_rounds.h"

#include "player/player_record.h"

#include "app/core/console.h"

int Player::SpendRound(PlayerFireState& fire, const WeaponSlotRecord* weapon, Inventory::Entry* magazine,
                       int32_t kind) {
    if (!weapon) return 1;
    if (weapon->usesRounds && (kind < 0 || kind >= Inventory::kAmmoKinds || !magazine || magazine->loaded[kind] == 0))
        return 0;
    if (fire.busy || !fire.ready) return 0;
    fire.kick = weapon->fireKick;
    if (weapon->usesRounds && --magazine->loaded[kind] == 0) ConsolePrint("Player: magazine of kind %d empty\n", int(kind));
    fire.shotTimer = weapon->fireInterval;
    return 1;
}
