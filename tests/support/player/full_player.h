#pragma once
// A player with everything its checkpoint section carries set to values of its own (30 inventory entries with
// quick slots, objectives, collectables, ammunition, switches, respawn point, gauges), and the words of all those
// fields, so that a test can tell what a read changed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "world/game_map.h"

// Item 5 is the pistol (class 1, weapon kind 7), item 6 the device (class 10), every other item a collectable.
inline const ItemDef* FullPlayerItem(int32_t item) {
    static ItemDef pistol, device, other;
    static const bool made = [] {
        pistol.words[kItemDefClassWord] = 1;
        pistol.words[kItemDefWeaponKindWord] = 7;
        device.words[kItemDefClassWord] = 10;
        other.words[kItemDefClassWord] = 8;
        return true;
    }();
    (void)made;
    if (item < 0 || item >= 100) return nullptr;
    return item == 5 ? &pistol : (item == 6 ? &device : &other);
}

inline void FillObjectivesAndCollectables(Player& p, int32_t objectives, int32_t collectables) {
    p.objectives.count = objectives;
    for (int32_t i = 0; i < objectives; ++i)
        std::snprintf(p.objectives.records[i].name, sizeof p.objectives.records[i].name, "objective_%d", int(i));
    p.collectables.count = collectables;
    for (int32_t i = 0; i < collectables; ++i) p.collectables.records[i] = {1000 + i, 0, -1};
}

inline void FillFullPlayer(Player& p, CActor& actor, int32_t objectives = 3, int32_t collectables = 4) {
    g_PlayerServices.itemDefinition = FullPlayerItem;
    p.ResetRecord();
    actor = CActor{};
    actor.m_iWeaponKind = 7;
    actor.m_iAmmoKind = 2;
    actor.contentIndex = -1;
    p.actor = &actor;
    Inventory& inv = p.inventory;
    for (int32_t i = 0; i < 30; ++i) {
        const int32_t e = inv.Add(i == 0 ? -1 : 200 + i, i == 0 ? 5 : 40 + i);
        inv.entries[e].count = 3 * i;
        for (int k = 0; k < Inventory::kAmmoKinds; ++k) inv.entries[e].loaded[k] = uint8_t(i + k);
        for (int k = 0; k < Inventory::kAmmoKinds; ++k) inv.entries[e].switches[k] = uint8_t((i + k) % 3 == 0);
    }
    for (int k = 0; k < Inventory::kAmmoKinds; ++k) inv.stock[k] = 10 * k + 1;
    inv.currentQuickSlot = 2;
    inv.previousQuickSlot = 0;
    inv.quickSlots[0] = 0, inv.quickSlots[1] = 7, inv.quickSlots[2] = 29, inv.quickSlots[3] = -1;
    inv.equipFlags = 0x5;
    inv.ammoEverPickedUp = 0x15;
    FillObjectivesAndCollectables(p, objectives, collectables);
    for (int32_t i = 0; i < objectives; ++i)
        for (int s = 0; s < 3; ++s) p.objectives.records[i].state[s] = 10 * i + s + 1;
    p.objectives.currentObjective = objectives > 1 ? 1 : -1;
    for (int32_t i = 0; i < collectables; ++i) {
        p.collectables.records[i].state = i % 2;
        p.collectables.records[i].next = i + 1 < collectables ? i + 1 : -1;
    }
    p.collectables.head = collectables > 0 ? 0 : -1;
    p.savedLevel = 3;
    p.waterMotionLevel = 0.25f, p.waterMotionTarget = 0.5f, p.waterMotionHold = 1.5f;
    p.gaugeOverride = 0.75f;
    p.waterMotionFlag = 1;
    p.zeptPreviousMode = 2;
    p.weaponStateWord = 1;
    p.respawnPoint = Vec4{400.0f, 200.0f, -10.0f, 0.0f};
    p.maskAir = 0.6f;
    p.spareAirTanks = 2;
    p.inputFlags = 0x41;
    p.fadeLevel = 0.5f;
    p.timedValue = 7;
    p.timedValueTotal = 30.0f, p.timedValueLeft = 12.5f;
}

// The words of every field the section restores.
inline std::vector<uint32_t> PlayerSectionFields(const Player& p) {
    std::vector<uint32_t> w;
    const auto add = [&w](const void* data, size_t bytes) {
        const size_t at = w.size();
        w.resize(at + (bytes + 3) / 4);
        std::memcpy(w.data() + at, data, bytes);
    };
    const Inventory& inv = p.inventory;
    // The inventory's own fields travel in its block, read by the inventory (its tests); the section keeps the
    // reserve and the picked-up flags without it.
    add(inv.stock, sizeof inv.stock);
    add(&inv.ammoEverPickedUp, 4);
    add(&p.objectives, sizeof p.objectives);
    add(&p.collectables, sizeof p.collectables);
    for (const void* f : {(const void*)&p.savedLevel, (const void*)&p.waterMotionLevel, (const void*)&p.waterMotionTarget,
                          (const void*)&p.waterMotionHold, (const void*)&p.gaugeOverride, (const void*)&p.waterMotionFlag,
                          (const void*)&p.zeptPreviousMode, (const void*)&p.weaponStateWord, (const void*)&p.maskAir,
                          (const void*)&p.spareAirTanks, (const void*)&p.inputFlags, (const void*)&p.fadeLevel,
                          (const void*)&p.timedValue, (const void*)&p.timedValueTotal, (const void*)&p.timedValueLeft})
        add(f, 4);
    add(&p.respawnPoint, sizeof p.respawnPoint);
    if (p.actor) add(&p.actor->m_iAmmoKind, 4);
    return w;
}
