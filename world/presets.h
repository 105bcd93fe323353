#pragma once
// Preset storage: a preset's slot list and its event chains, each event holding one action per
// slot. The editor changes slot lists while the game runs; the actions follow their slots.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ZWPresetSlot {
    uint32_t targetKind = 0;
    uint32_t key = 0;
    bool operator==(const ZWPresetSlot& o) const { return targetKind == o.targetKind && key == o.key; }
};

struct ZWPresetAction {
    uint32_t action = 0;
    uint32_t param1 = 0;
    uint32_t param2 = 0;
};

// An event and the chain of follow-up events it owns. Copies are deep.
struct ZWPresetEvent {
    int32_t kind = 0;  // 1 start, 2 damage
    float value1 = 0.0f;
    uint32_t value2 = 0, value3 = 0;
    std::vector<ZWPresetAction> actions;
    std::unique_ptr<ZWPresetEvent> next;

    ZWPresetEvent() = default;
    ZWPresetEvent(const ZWPresetEvent& source) { CopyFrom(source); }
    ZWPresetEvent& operator=(const ZWPresetEvent& source) {
        if (this != &source) CopyFrom(source);
        return *this;
    }
    ZWPresetEvent(ZWPresetEvent&&) = default;
    ZWPresetEvent& operator=(ZWPresetEvent&&) = default;
    ~ZWPresetEvent() { FreeChain(); }

    // Copy-assigns a whole chain: the own follow-ups are destroyed, the source's copied.
    void CopyFrom(const ZWPresetEvent& source);
    // Destroys the follow-up chain (from its end, so long chains need no deep recursion) and
    // frees the action list.
    void FreeChain();
    // Number of events in the chain from this one.
    int ChainLength() const;
    // Grows the action list to slotCount and clears the action word of the first slotCount.
    void FitActions(int slotCount);
};

struct ZWPreset {
    std::vector<ZWPresetSlot> slots;
    std::vector<ZWPresetEvent> events;  // chain heads
    float vectors[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::string name;  // empty: none

    void SetName(const char* text) { name = text ? text : ""; }
    // Event at a packed index (chain << 16 | position, 0 the head); null when out of range.
    // steps receives the number of follow-ups walked.
    ZWPresetEvent* GetEvent(uint32_t packed, int* steps = nullptr);
    // Replaces the slot list and re-maps every event's actions to the new slots; 0 (nothing
    // changed) when every old slot is found in order and the lengths are equal.
    int SetSlots(const std::vector<ZWPresetSlot>& newSlots);
    // Resizes the chain list: cut chains are destroyed from the last, new ones are empty.
    void ResizeEvents(int count);
    // Puts every chain whose head is a start event (kind 1) before the others, keeping order.
    void SortEvents();
    void Destroy();
};

