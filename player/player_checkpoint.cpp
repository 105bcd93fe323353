#include "player/player_checkpoint.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/core/hash.h"
#include "ai/actors/actor_manager.h"
#include "game/checkpoint.h"
#include "player/player_record.h"
#include "player/player_services.h"

namespace {

struct WordWriter {
    uint8_t* at;
    void U(uint32_t v) { StoreLE32(at, v), at += 4; }
    void I(int32_t v) { U(uint32_t(v)); }
    void F(float v) { U(std::bit_cast<uint32_t>(v)); }
};

struct WordReader {
    const uint8_t* at;
    const uint8_t* end;
    bool Has(uint32_t words) const { return uint64_t(end - at) >= uint64_t(words) * 4; }
    uint32_t U() {
        const uint32_t v = LoadLE32(at);
        at += 4;
        return v;
    }
    int32_t I() { return int32_t(U()); }
    float F() { return std::bit_cast<float>(U()); }
};

// Everything the section restores, read and checked before any of it is applied.
struct SectionImage {
    const uint8_t* inventoryBlock;  // within the section's bytes
    uint32_t inventoryBlockBytes;
    int32_t savedLevel;
    float waterMotionLevel, waterMotionTarget, waterMotionHold, gaugeOverride;
    int32_t waterMotionFlag;
    int32_t powersEnabled;
    int32_t zeptPreviousMode;
    int32_t ammoKind;
    uint8_t switches[Inventory::kAmmoKinds];
    uint32_t currentObjectiveHash;
    uint32_t objectiveCount, collectableCount;  // the image's own tables
    uint32_t objectiveHash[PlayerObjectiveStates::kMaxRecords];
    int32_t objectiveState[PlayerObjectiveStates::kMaxRecords][3];
    int32_t collectableHead;
    QenCollectableRecord collectables[QenCollectableStates::kMaxRecords];
    int32_t weaponState;
    Vec4 respawnPoint;
    float maskAir;
    int32_t spareAirTanks;
    uint32_t inputFlags;
    float fadeLevel;
    int32_t timedValue;
    float timedValueTotal, timedValueLeft;
};

bool ChainIndexInRange(int32_t index, int32_t count) { return index >= -1 && index < count; }

// The inventory's block: through the inventory where it is installed, else one of no item records (the
// starting-item flags 0, the active slot, the reserve with the weapon's magazine, the picked-up flags).
bool InventoryBlock(const Inventory& inv, const Inventory::Entry* weapon, std::vector<uint8_t>& out) {
    out.clear();
    if (g_PlayerServices.writeInventoryBlock) {
        if (!g_PlayerServices.writeInventoryBlock(inv, out)) return false;
        return out.size() >= kInventoryBlockBytes && LoadLE32(out.data()) <= uint32_t(Inventory::kMaxEntries) &&
               out.size() == kInventoryBlockBytes + uint64_t(LoadLE32(out.data())) * kInventoryRecordBytes;
    }
    if (inv.entryCount < 0 || inv.entryCount > Inventory::kMaxEntries) return false;
    out.resize(kInventoryBlockBytes);
    WordWriter w{out.data()};
    w.U(0);
    w.U(0);
    w.I(inv.currentQuickSlot);
    for (int t = 0; t < Inventory::kAmmoKinds; ++t) {
        w.I(inv.stock[t] + (weapon ? weapon->loaded[t] : 0));
        w.U((inv.ammoEverPickedUp >> t) & 1u);
    }
    return true;
}

// The block's place in the section: its record count first, so the section's size says where it ends.
bool ReadInventoryBlock(WordReader& r, SectionImage& s) {
    if (!r.Has(1)) return false;
    const uint32_t records = LoadLE32(r.at);
    if (records > uint32_t(Inventory::kMaxEntries)) return false;
    const uint32_t bytes = kInventoryBlockBytes + records * kInventoryRecordBytes;
    if (!r.Has(bytes / 4)) return false;
    s.inventoryBlock = r.at;
    s.inventoryBlockBytes = bytes;
    r.at += bytes;
    return true;
}

// Reads and checks the whole section against the player's area; false refuses it.
bool ReadImage(const Player& p, const uint8_t* words, uint32_t size, SectionImage& s) {
    if (!words || size < 8) return false;
    WordReader r{words, words + size};
    const uint32_t a = r.U(), b = r.U();
    if (size < 12 || LoadLE32(words + 8) > uint32_t(Inventory::kMaxEntries)) return false;
    if (uint64_t(size) != PlayerSectionSize(a, b, LoadLE32(words + 8))) return false;
    // The image's objectives go back by name (those the act lacks are skipped) and its collectables by position,
    // so an image of fewer collectables than the act's (the start block, made before any act, has none) reads.
    if (a > uint32_t(PlayerObjectiveStates::kMaxRecords) || b > uint32_t(p.collectables.count)) return false;
    s.objectiveCount = a;
    s.collectableCount = b;
    if (!ReadInventoryBlock(r, s)) return false;
    s.savedLevel = r.I();
    s.waterMotionLevel = r.F();
    s.waterMotionTarget = r.F();
    s.waterMotionHold = r.F();
    s.waterMotionTarget = r.F();  // the second copy is the one kept
    s.gaugeOverride = r.F();
    s.waterMotionFlag = r.I();
    s.powersEnabled = r.I();
    s.zeptPreviousMode = r.I();
    s.ammoKind = r.I();
    if (s.ammoKind < 0 || s.ammoKind >= Inventory::kAmmoKinds) return false;
    for (uint8_t& v : s.switches) v = uint8_t(r.U());
    s.currentObjectiveHash = r.U();
    for (uint32_t i = 0; i < a; ++i) {
        s.objectiveHash[i] = r.U();
        s.objectiveState[i][1] = r.I();
        s.objectiveState[i][2] = r.I();
        s.objectiveState[i][0] = r.I();
    }
    s.collectableHead = r.I();
    if (!ChainIndexInRange(s.collectableHead, int32_t(b))) return false;
    for (uint32_t i = 0; i < b; ++i) {
        QenCollectableRecord& c = s.collectables[i];
        c.id = r.I();
        c.state = r.I();
        c.next = r.I();
        if (!ChainIndexInRange(c.next, int32_t(b))) return false;
    }
    s.weaponState = r.I();
    s.respawnPoint.x = r.F();
    s.respawnPoint.y = r.F();
    s.respawnPoint.z = r.F();
    s.respawnPoint.w = r.F();
    s.maskAir = r.F();
    s.spareAirTanks = r.I();
    s.inputFlags = r.U();
    s.fadeLevel = r.F();
    s.timedValue = r.I();
    s.timedValueTotal = r.F();
    s.timedValueLeft = r.F();
    if (r.at != r.end) return false;
    const float floats[] = {s.waterMotionLevel, s.waterMotionTarget, s.waterMotionHold, s.gaugeOverride,
                            s.respawnPoint.x,   s.respawnPoint.y,    s.respawnPoint.z,  s.respawnPoint.w,
                            s.maskAir,          s.fadeLevel,         s.timedValueTotal, s.timedValueLeft};
    for (float f : floats)
        if (!std::isfinite(f)) return false;
    return true;
}

int32_t ObjectiveWithHash(const uint32_t* hashes, int32_t count, uint32_t hash) {
    for (int32_t i = 0; i < count; ++i)
        if (hashes[i] == hash) return i;
    return -1;
}

// Without the inventory installed, the block gives the reserve and the picked-up flags.
void ApplyLeastInventoryBlock(Inventory& inv, const uint8_t* block, uint32_t size) {
    if (size < kInventoryBlockBytes) return;
    const uint8_t* pairs = block + size - 72;
    for (int t = 0; t < Inventory::kAmmoKinds; ++t) {
        inv.stock[t] = std::clamp<int32_t>(int32_t(LoadLE32(pairs + 8 * t)), 0, 9999);
        if (LoadLE32(pairs + 8 * t + 4)) inv.ammoEverPickedUp |= 1u << t;
        else inv.ammoEverPickedUp &= ~(1u << t);
    }
    inv.currentQuickSlot = -1;
}

void Apply(Player& p, const SectionImage& s) {
    Inventory& inv = p.inventory;
    // The inventory first: the player's weapon rows below read its restored weapon entry.
    if (g_PlayerServices.readInventoryBlock) g_PlayerServices.readInventoryBlock(inv, s.inventoryBlock, s.inventoryBlockBytes);
    else ApplyLeastInventoryBlock(inv, s.inventoryBlock, s.inventoryBlockBytes);
    p.savedLevel = s.savedLevel;
    p.waterMotionLevel = s.waterMotionLevel;
    p.waterMotionTarget = s.waterMotionTarget;
    p.waterMotionHold = s.waterMotionHold;
    p.gaugeOverride = s.gaugeOverride;
    p.waterMotionFlag = s.waterMotionFlag;
    p.waterPowers->SetWaterPowerTarget(s.powersEnabled);
    p.zeptPreviousMode = s.zeptPreviousMode;
    if (Inventory::Entry* weapon = inv.At(p.FindItemKind1())) {
        std::memcpy(weapon->switches, s.switches, sizeof weapon->switches);
        if (p.actor && p.IsAmmoModeSelectable(weapon->switches, s.ammoKind) && s.ammoKind != p.actor->m_iAmmoKind)
            p.actor->m_iAmmoKind = s.ammoKind;
    }
    PlayerObjectiveStates& o = p.objectives;
    uint32_t hashes[PlayerObjectiveStates::kMaxRecords];
    for (int32_t i = 0; i < o.count; ++i) hashes[i] = HashFileName(o.records[i].name);
    o.currentObjective =
        s.currentObjectiveHash == 0xFFFFFFFFu ? -1 : ObjectiveWithHash(hashes, o.count, s.currentObjectiveHash);
    for (uint32_t i = 0; i < s.objectiveCount; ++i) {
        const int32_t k = ObjectiveWithHash(hashes, o.count, s.objectiveHash[i]);
        if (k >= 0) std::memcpy(o.records[k].state, s.objectiveState[i], sizeof o.records[k].state);
    }
    QenCollectableStates& c = p.collectables;
    c.head = s.collectableHead;
    int32_t ids[QenCollectableStates::kMaxRecords];
    for (int32_t i = 0; i < c.count; ++i) ids[i] = c.records[i].id;
    std::sort(ids, ids + c.count);
    for (int32_t i = 0; i < int32_t(s.collectableCount); ++i) {
        if (!std::binary_search(ids, ids + c.count, s.collectables[i].id)) continue;
        c.records[i].state = s.collectables[i].state;
        c.records[i].next = s.collectables[i].next;
    }
    if (p.actor) p.weaponStateWord = s.weaponState;
    p.respawnPoint = s.respawnPoint;
    p.maskAir = s.maskAir;
    p.spareAirTanks = s.spareAirTanks;
    p.inputFlags = s.inputFlags;
    p.fadeLevel = s.fadeLevel;
    p.timedValue = s.timedValue;
    p.timedValueTotal = s.timedValueTotal;
    p.timedValueLeft = s.timedValueLeft;
}

// --- The blob's sections ---------------------------------------------------------------------

uint32_t s_lastSectionBytes = 0;

int WritePlayerSection(ByteWriter& out, void*) {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    if (!g_Player.WriteCheckpointSection(&buffer, &size)) return 0;
    out.Bytes(buffer, size);
    EngineHeapFree(buffer);
    s_lastSectionBytes = size;
    return 1;
}
int CheckPlayerSection(const uint8_t* data, uint32_t size, void*) {
    return g_Player.CheckCheckpointSection(data, size) ? 1 : 0;
}
void ApplyPlayerSection(const uint8_t* data, uint32_t size, void*) {
    if (!g_Player.ReadCheckpointSection(data, size)) return;
    ConsolePrint("Player: restored from checkpoint\n");
}

}  // namespace

uint32_t LastPlayerSectionBytes() { return s_lastSectionBytes; }

uint64_t PlayerSectionSize(uint64_t objectives, uint64_t collectables, uint64_t itemRecords) {
    return kPlayerSectionFixedBytes + kInventoryRecordBytes * itemRecords + 16 * objectives + 12 * collectables;
}

bool Player::WriteCheckpointSection(uint8_t** buffer, uint32_t* size) const {
    if (!buffer || !size) return false;
    *buffer = nullptr;
    *size = 0;
    const int32_t a = objectives.count, b = collectables.count;
    if (a < 0 || a > PlayerObjectiveStates::kMaxRecords || b < 0 || b > QenCollectableStates::kMaxRecords) return false;
    const Inventory::Entry* weapon = inventory.At(FindItemKind1());
    std::vector<uint8_t> items;
    if (!InventoryBlock(inventory, weapon, items)) return false;
    const uint32_t bytes = uint32_t(PlayerSectionSize(uint64_t(a), uint64_t(b), LoadLE32(items.data())));
    // Zero-filled and 16-byte aligned; a failure is counted by the heap.
    auto* block = static_cast<uint8_t*>(EngineHeapAllocAligned(bytes, 16));
    if (!block) return false;
    WordWriter w{block};
    w.I(a);
    w.I(b);
    std::memcpy(w.at, items.data(), items.size());
    w.at += items.size();
    w.I(savedLevel);
    w.F(waterMotionLevel);
    w.F(waterMotionTarget);
    w.F(waterMotionHold);
    w.F(waterMotionTarget);
    w.F(gaugeOverride);
    w.I(waterMotionFlag);
    w.I(waterPowers->Enabled());
    w.I(zeptPreviousMode);
    w.I(actor ? actor->m_iAmmoKind : 1);
    for (int k = 0; k < Inventory::kAmmoKinds; ++k) w.U(weapon ? weapon->switches[k] : 0u);
    // An index outside the table names no objective.
    const int32_t current = objectives.currentObjective;
    w.U(current >= 0 && current < a ? HashFileName(objectives.records[current].name) : 0xFFFFFFFFu);
    for (int32_t i = 0; i < a; ++i) {
        const QenObjectiveRecord& o = objectives.records[i];
        w.U(HashFileName(o.name));
        w.I(o.state[1]);
        w.I(o.state[2]);
        w.I(o.state[0]);
    }
    w.I(collectables.head);
    for (int32_t i = 0; i < b; ++i) {
        const QenCollectableRecord& c = collectables.records[i];
        w.I(c.id);
        w.I(c.state);
        w.I(c.next);
    }
    w.I(actor ? weaponStateWord : 0);
    w.F(respawnPoint.x);
    w.F(respawnPoint.y);
    w.F(respawnPoint.z);
    w.F(respawnPoint.w);
    w.F(maskAir);
    w.I(spareAirTanks);
    w.U(inputFlags);
    w.F(fadeLevel);
    w.I(timedValue);
    w.F(timedValueTotal);
    w.F(timedValueLeft);
    *buffer = block;
    *size = bytes;
    return true;
}

bool Player::CheckCheckpointSection(const uint8_t* words, uint32_t size) const {
    static SectionImage s_image;  // main thread; too large for the stack of every caller
    return ReadImage(*this, words, size, s_image);
}

bool Player::ReadCheckpointSection(const uint8_t* words, uint32_t size) {
    static SectionImage s_image;
    if (!ReadImage(*this, words, size, s_image)) return false;
    Apply(*this, s_image);
    return true;
}

int InstallPlayerCheckpoint() {
    return RegisterCheckpointSection(kSectionPlayer, {WritePlayerSection, CheckPlayerSection, ApplyPlayerSection,
                                                       nullptr});
}
