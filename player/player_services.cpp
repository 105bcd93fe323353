#include "player/player_services.h"

#include <cstring>

ZeptDevice g_ZeptDevice = {};
PlayerServicesTable g_PlayerServices = {};

// --- Inventory ---

void Inventory::Clear(void* holder) {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    currentQuickSlot = -1;
    previousQuickSlot = -1;
    for (int32_t& s : quickSlots) s = -1;
    selection = -1;
    owner = holder;
}

int32_t Inventory::Add(int32_t content, int32_t item) {
    if (entryCount < 0 || entryCount >= kMaxEntries) return -1;
    Entry& e = entries[entryCount];
    std::memset(&e, 0, sizeof e);
    e.content = content;
    e.item = item;
    e.attached = -1;
    return entryCount++;
}

const Inventory::Entry* Inventory::At(int32_t entry) const {
    return entry >= 0 && entry < entryCount ? &entries[entry] : nullptr;
}

Inventory::Entry* Inventory::At(int32_t entry) { return entry >= 0 && entry < entryCount ? &entries[entry] : nullptr; }

int32_t Inventory::QuickSlotEntry(int32_t slot) const {
    if (slot < 0 || slot >= kQuickSlots) return -1;
    return At(quickSlots[slot]) ? quickSlots[slot] : -1;
}

void Inventory::AddAmmo(int32_t amount, int32_t ammoKind) {
    if (ammoKind < 0 || ammoKind >= kAmmoKinds) return;
    stock[ammoKind] += amount;
    if (amount > 0) ammoEverPickedUp |= 1u << ammoKind;
}

int32_t Inventory::FindEntry(int32_t content) const {
    for (int32_t i = 0; i < entryCount && i < kMaxEntries; ++i)
        if (entries[i].content == content) return i;
    return -1;
}
