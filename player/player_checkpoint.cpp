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
    int32_t entryCount;
    int32_t stock[Inventory::kAmmoKinds];
    int32_t currentQuickSlot, previousQuickSlot;
    int32_t quickSlots[Inventory::kQuickSlots];
    uint32_t equipFlags;
    int32_t savedLevel;
    float waterMotionLevel, waterMotionTarget, waterMotionHold, gaugeOverride;
    int32_t waterMotionFlag;
    int32_t powersEnabled;
    int32_t zeptPreviousMode;
    int32_t ammoKind;
    uint8_t switches[Inventory::kAmmoKinds];
    uint32_t currentObjectiveHash;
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

bool SlotInRange(int32_t slot, int32_t count) { return slot >= -1 && slot < count; }
bool ChainIndexInRange(int32_t index, int32_t count) { return index >= -1 && index < count; }

// The inventory's block: its length word first, so a reader knows where it ends. False when the inventory is not
// one the block can hold.
bool WriteInventoryBlock(const Inventory& inv, WordWriter& w) {
    if (inv.entryCount < 0 || inv.entryCount > Inventory::kMaxEntries) return false;
    w.U(kInventoryBlockWords);
    w.I(inv.entryCount);
    for (int32_t s : inv.stock) w.I(s);
    w.I(inv.currentQuickSlot);
    w.I(inv.previousQuickSlot);
    for (int32_t q : inv.quickSlots) w.I(q);
    w.U(inv.equipFlags);
    for (int i = 0; i < 3; ++i) w.U(0);
    return true;
}

bool ReadInventoryBlock(WordReader& r, SectionImage& s) {
    if (!r.Has(1)) return false;
    const WordReader start = r;
    if (r.U() != kInventoryBlockWords || !start.Has(kInventoryBlockWords)) return false;
    s.entryCount = r.I();
    if (s.entryCount < 0 || s.entryCount > Inventory::kMaxEntries) return false;
    for (int32_t& v : s.stock) {
        v = r.I();
        if (v < 0) return false;
    }
    s.currentQuickSlot = r.I();
    s.previousQuickSlot = r.I();
    if (!SlotInRange(s.currentQuickSlot, Inventory::kQuickSlots) ||
        !SlotInRange(s.previousQuickSlot, Inventory::kQuickSlots))
        return false;
    for (int32_t& q : s.quickSlots) {
        q = r.I();
        if (!SlotInRange(q, s.entryCount)) return false;
    }
    s.equipFlags = r.U();
    r.at = start.at + kInventoryBlockWords * 4;
    return true;
}

// Reads and checks the whole section against the player's area; false refuses it.
bool ReadImage(const Player& p, const uint8_t* words, uint32_t size, SectionImage& s) {
    if (!words || size < 8) return false;
    WordReader r{words, words + size};
    const uint32_t a = r.U(), b = r.U();
    if (uint64_t(size) != PlayerSectionSize(a, b)) return false;
    if (a != uint32_t(p.objectives.count) || b != uint32_t(p.collectables.count)) return false;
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

void Apply(Player& p, const SectionImage& s) {
    Inventory& inv = p.inventory;
    inv.entryCount = s.entryCount;
    std::memcpy(inv.stock, s.stock, sizeof inv.stock);
    inv.currentQuickSlot = s.currentQuickSlot;
    inv.previousQuickSlot = s.previousQuickSlot;
    std::memcpy(inv.quickSlots, s.quickSlots, sizeof inv.quickSlots);
    inv.equipFlags = s.equipFlags;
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
    for (int32_t i = 0; i < o.count; ++i) {
        const int32_t k = ObjectiveWithHash(hashes, o.count, s.objectiveHash[i]);
        if (k >= 0) std::memcpy(o.records[k].state, s.objectiveState[i], sizeof o.records[k].state);
    }
    QenCollectableStates& c = p.collectables;
    c.head = s.collectableHead;
    int32_t ids[QenCollectableStates::kMaxRecords];
    for (int32_t i = 0; i < c.count; ++i) ids[i] = c.records[i].id;
    std::sort(ids, ids + c.count);
    for (int32_t i = 0; i < c.count; ++i) {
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

// The blob applies the player's section before the inventory's, but the player's rows read the restored entries
// (the weapon item): the entries' check keeps the bytes it passed, and the player's apply puts them in first.
std::vector<uint8_t> s_checkedEntries;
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
    const bool entries = ReadInventoryEntries(g_Player, s_checkedEntries.data(), uint32_t(s_checkedEntries.size()));
    const int32_t count = g_Player.inventory.entryCount;
    if (!g_Player.ReadCheckpointSection(data, size)) return;
    // The entries' count holds when the two sections disagree.
    Inventory& inv = g_Player.inventory;
    if (entries && inv.entryCount != count) {
        inv.entryCount = count;
        for (int32_t& q : inv.quickSlots)
            if (q >= count) q = -1;
    }
    ConsolePrint("Player: restored from checkpoint\n");
}

int WriteInventorySection(ByteWriter& out, void*) {
    const size_t at = out.Size();
    out.Zeros(InventoryEntriesSize(g_Player));
    WriteInventoryEntries(g_Player, out.Bytes().data() + at);
    return 1;
}
int CheckInventorySection(const uint8_t* data, uint32_t size, void*) {
    if (!CheckInventoryEntries(data, size)) return 0;
    s_checkedEntries.assign(data, data + size);
    return 1;
}
// Put in by the player's apply.
void ApplyInventorySection(const uint8_t*, uint32_t, void*) { s_checkedEntries.clear(); }

}  // namespace

uint32_t LastPlayerSectionBytes() { return s_lastSectionBytes; }

uint64_t PlayerSectionSize(uint64_t objectives, uint64_t collectables) {
    return kPlayerSectionFixedBytes + 16 * objectives + 12 * collectables;
}

bool Player::WriteCheckpointSection(uint8_t** buffer, uint32_t* size) const {
    if (!buffer || !size) return false;
    *buffer = nullptr;
    *size = 0;
    const int32_t a = objectives.count, b = collectables.count;
    if (a < 0 || a > PlayerObjectiveStates::kMaxRecords || b < 0 || b > QenCollectableStates::kMaxRecords) return false;
    const uint32_t bytes = uint32_t(PlayerSectionSize(uint64_t(a), uint64_t(b)));
    // Zero-filled and 16-byte aligned; a failure is counted by the heap.
    auto* block = static_cast<uint8_t*>(EngineHeapAllocAligned(bytes, 16));
    if (!block) return false;
    WordWriter w{block};
    w.I(a);
    w.I(b);
    if (!WriteInventoryBlock(inventory, w)) {
        EngineHeapFree(block);
        return false;
    }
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
    const Inventory::Entry* weapon = inventory.At(FindItemKind1());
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

// --- The inventory's entries ---------------------------------------------------------------------

uint32_t InventoryEntriesSize(const Player& player) {
    const int32_t n = player.inventory.entryCount;
    return 4 + kInventoryEntryWords * 4 * uint32_t(n < 0 ? 0 : (n > Inventory::kMaxEntries ? Inventory::kMaxEntries : n));
}

void WriteInventoryEntries(const Player& player, uint8_t* out) {
    const uint32_t n = (InventoryEntriesSize(player) - 4) / (kInventoryEntryWords * 4);
    WordWriter w{out};
    w.U(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Inventory::Entry& e = player.inventory.entries[i];
        w.I(e.content);
        w.I(e.item);
        w.I(e.count);
        w.I(e.attached);
        uint8_t bytes[20] = {};
        std::memcpy(bytes, e.loaded, Inventory::kAmmoKinds);
        std::memcpy(bytes + Inventory::kAmmoKinds, e.switches, Inventory::kAmmoKinds);
        for (int k = 0; k < 5; ++k) w.U(LoadLE32(bytes + 4 * k));
    }
}

bool CheckInventoryEntries(const uint8_t* data, uint32_t size) {
    if (!data || size < 4) return false;
    const uint32_t n = LoadLE32(data);
    return n <= uint32_t(Inventory::kMaxEntries) && uint64_t(size) == 4 + uint64_t(n) * kInventoryEntryWords * 4;
}

bool ReadInventoryEntries(Player& player, const uint8_t* data, uint32_t size) {
    if (!CheckInventoryEntries(data, size)) return false;
    WordReader r{data, data + size};
    const int32_t n = int32_t(r.U());
    Inventory& inv = player.inventory;
    for (int32_t i = 0; i < n; ++i) {
        Inventory::Entry& e = inv.entries[i];
        e.content = r.I();
        e.item = r.I();
        // Counts from outside are clamped: no negative stack, no attached content below -1.
        e.count = std::max<int32_t>(r.I(), 0);
        e.attached = std::max<int32_t>(r.I(), -1);
        uint8_t bytes[20];
        for (int k = 0; k < 5; ++k) StoreLE32(bytes + 4 * k, r.U());
        std::memcpy(e.loaded, bytes, Inventory::kAmmoKinds);
        std::memcpy(e.switches, bytes + Inventory::kAmmoKinds, Inventory::kAmmoKinds);
    }
    inv.entryCount = n;
    for (int32_t& q : inv.quickSlots)
        if (q >= n) q = -1;
    return true;
}

int InstallPlayerCheckpoint() {
    int ok = RegisterCheckpointSection(kSectionPlayer, {WritePlayerSection, CheckPlayerSection, ApplyPlayerSection,
                                                        nullptr});
    ok &= RegisterCheckpointSection(kSectionInventory, {WriteInventorySection, CheckInventorySection,
                                                        ApplyInventorySection, nullptr});
    return ok;
}
