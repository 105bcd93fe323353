#include "player/player_rounds.h"

#include "player/player_record.h"

#include "app/core/console.h"
#include "world/map_records.h"

int Player::SpendRound(PlayerFireState& fire, ZWContent* own, const WeaponSlotRecord* weapon, int32_t slot,
                       Inventory& inventory, const ContentTableView& map) {
    if (own && (slot < 0 || slot >= kZWContentWeaponSlots)) return 0;
    if (weapon) {
        if (weapon->usesRounds && own && own->slotRounds[slot] == 0) return 0;
        if (fire.busy) return 0;
        if (!fire.ready) return 0;
        fire.kick = weapon->fireKick;
    }
    if (own) {
        if (own->slotRounds[slot] > 0) {
            --own->slotRounds[slot];
            if (own->slotRounds[slot] == 0) ConsolePrint("Player: slot %d out of rounds\n", int(slot));
        }
        const int32_t quick = inventory.currentQuickSlot;
        Inventory::Entry* entry =
            quick >= 0 && quick < Inventory::kQuickSlots ? inventory.At(inventory.quickSlots[quick]) : nullptr;
        if (entry) {
            const int32_t rounds = own->slotRounds[slot];
            entry->count = rounds;
            if (entry->content >= 0 && entry->content < map.count && map.records) {
                uint8_t* bytes = map.records[entry->content].slotRounds;
                bytes[0] = uint8_t(rounds);  // one 32-bit little-endian value over the four bytes
                bytes[1] = bytes[2] = bytes[3] = 0;
            }
            if (entry->count == 0) entry->content = -1;
        }
    }
    if (weapon) fire.shotTimer = weapon->fireInterval;
    return 1;
}
