#include "character/anim_state_events.h"

#include <cstring>

#include "app/core/engine_heap.h"
#include "character/behaviour_names.h"
#include "character/character_controller.h"

namespace {

// By index (event id - 614); 0 means no code.
const uint16_t kCodes[kAnimStateEventCount] = {
    439, 438, 422, 139, 140, 141, 142, 143, 144, 145, 146, 147, 0,   0,   0,   148, 150, 151, 149, 392,
    0,   0,   313, 316, 222, 223, 233, 234, 235, 236, 337, 338, 0,   11,  18,  114, 8,   9,   19,  0,
    116, 104, 105, 94,  158, 95,  498, 499, 500, 501, 502, 503, 0,   1,   2,   374, 375, 333, 119, 0,
    60,  61,  49,  50,  51,  52,  53,  355, 356, 0,   0,   0,   0,   3,   224, 225, 221, 226, 242, 266,
    265, 268, 267, 282, 281, 285, 284, 292, 291, 300, 299, 377, 381, 382, 251, 255, 162, 164, 163, 165,
    185, 186, 166, 167, 168, 169, 176, 177, 193, 194,
};

const char** g_Names = nullptr;  // kGraphSetCount x kAnimStateEventCount, from the load to the level's end
AnimationEventTrigger g_Trigger = nullptr;

void StoreRow(int32_t set) {
    const char** row = g_Names + size_t(set) * kAnimStateEventCount;
    const BehaviourNameTable t = GetBehaviourNames(BehaviourNameKind::kAnimStateEvents, set);
    for (int32_t k = 0; k < t.count; ++k) {
        const BehaviourNameEntry& e = t.entries[k];
        if (e.id >= kAnimStateEventFirst && e.id < kAnimStateEventFirst + kAnimStateEventCount)
            row[e.id - kAnimStateEventFirst] = e.name;
    }
}

}  // namespace

void SetAnimationEventTrigger(AnimationEventTrigger trigger) { g_Trigger = trigger; }
AnimationEventTrigger GetAnimationEventTrigger() { return g_Trigger; }

void FillAnimStateNames() {
    if (!g_Names) {
        g_Names = static_cast<const char**>(EngineHeapAlloc(sizeof(const char*) * kGraphSetCount * kAnimStateEventCount));
        if (!g_Names) return;
    }
    for (int32_t set = 0; set < kGraphSetCount; ++set) StoreRow(set);
}

void ReleaseAnimStateNames() {
    EngineHeapFree(g_Names);
    g_Names = nullptr;
}

const char* const* AnimStateNameRow(int32_t set) {
    if (!g_Names || set < 0 || set >= kGraphSetCount) return nullptr;
    return g_Names + size_t(set) * kAnimStateEventCount;
}

uint32_t AnimStateEventCode(int32_t eventId) {
    const uint32_t index = uint32_t(eventId - kAnimStateEventFirst);
    return index < uint32_t(kAnimStateEventCount) ? kCodes[index] : 0;
}

void OnAnimStateEvent(CharacterController* controller, int32_t eventId) {
    const uint32_t code = AnimStateEventCode(eventId);
    if (!code || !controller) return;
    CharacterActorRecord* actor = controller->FindActor();
    if (!actor) return;
    if (code != actor->lastAnimEventCode) actor->animEventRepeatCount = 0.0f;
    if (g_Trigger) g_Trigger(code, int32_t(actor->animEventRepeatCount), controller->ownerNumber, controller);
    actor->animEventRepeatCount += 1.0f;
    actor->lastAnimEventCode = code;
}
