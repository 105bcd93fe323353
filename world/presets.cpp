#include "world/presets.h"

#include <algorithm>

void ZWPresetEvent::CopyFrom(const ZWPresetEvent& source) {
    FreeChain();
    kind = source.kind;
    value1 = source.value1;
    value2 = source.value2;
    value3 = source.value3;
    actions = source.actions;
    ZWPresetEvent* to = this;
    for (const ZWPresetEvent* from = source.next.get(); from; from = from->next.get()) {
        to->next = std::make_unique<ZWPresetEvent>();
        to = to->next.get();
        to->kind = from->kind;
        to->value1 = from->value1;
        to->value2 = from->value2;
        to->value3 = from->value3;
        to->actions = from->actions;
    }
}

void ZWPresetEvent::FreeChain() {
    std::unique_ptr<ZWPresetEvent> rest = std::move(next);
    while (rest) rest = std::move(rest->next);
    actions.clear();
    actions.shrink_to_fit();
}

int ZWPresetEvent::ChainLength() const {
    int n = 0;
    for (const ZWPresetEvent* e = this; e; e = e->next.get()) ++n;
    return n;
}

void ZWPresetEvent::FitActions(int slotCount) {
    if (slotCount < 0) return;
    if (int(actions.size()) < slotCount) actions.resize(size_t(slotCount));
    for (int i = 0; i < slotCount; ++i) actions[size_t(i)].action = 0;
}

ZWPresetEvent* ZWPreset::GetEvent(uint32_t packed, int* steps) {
    uint32_t chain = packed >> 16, position = packed & 0xFFFFu;
    if (steps) *steps = 0;
    if (chain >= events.size()) return nullptr;
    ZWPresetEvent* e = &events[chain];
    for (uint32_t k = 0; k < position && e; ++k) {
        e = e->next.get();
        if (steps && e) ++*steps;
    }
    return e;
}

int ZWPreset::SetSlots(const std::vector<ZWPresetSlot>& newSlots) {
    std::vector<int> map(slots.size(), -1);
    size_t start = 0;
    bool all = true;
    for (size_t i = 0; i < slots.size(); ++i) {
        for (size_t j = start; j < newSlots.size(); ++j)
            if (newSlots[j] == slots[i]) {
                map[i] = int(j);
                start = j + 1;
                break;
            }
        if (map[i] < 0) all = false;
    }
    if (all && newSlots.size() == slots.size()) return 0;
    const size_t oldCount = slots.size();
    slots = newSlots;
    for (ZWPresetEvent& head : events)
        for (ZWPresetEvent* e = &head; e; e = e->next.get()) {
            std::vector<ZWPresetAction> actions(newSlots.size());
            if (e->actions.size() == oldCount)
                for (size_t i = 0; i < oldCount; ++i)
                    if (map[i] >= 0) actions[size_t(map[i])] = e->actions[i];
            e->actions = std::move(actions);
        }
    return 1;
}

void ZWPreset::ResizeEvents(int count) {
    if (count < 0) count = 0;
    while (int(events.size()) > count) events.pop_back();
    events.resize(size_t(count));
}

void ZWPreset::SortEvents() {
    std::stable_partition(events.begin(), events.end(), [](const ZWPresetEvent& e) { return e.kind == 1; });
}

void ZWPreset::Destroy() {
    name.clear();
    events.clear();
    slots.clear();
}
