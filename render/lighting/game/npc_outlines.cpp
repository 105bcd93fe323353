#include "render/lighting/game/npc_outlines.h"
#include "render/lighting/game/npc_outline_render.h"

#include <algorithm>

#include "game/acts.h"
#include "models/instances/model_material_tags.h"
#include "models/instances/model_parts.h"
#include "render/batch/scene_submission.h"
#include "render/lighting/game/game_render_vars.h"

NpcOutlineList g_NpcOutlineList;
NpcOutlineServices g_NpcOutlineServices = {};

namespace {

constexpr float kFadeStep = 0.05f;

NpcOutlineList* g_collecting = nullptr;

bool Hidden(int32_t model) {
    ModelInstanceRecord* r = model > 0 ? ResolveModelInstance(ModelInstanceHandle(model)) : nullptr;
    return !r || ModelRecordIndexOf(r) == 0 || (GetModelFlags(r) & (kModelFlagFree | kModelFlagHidden));
}

void AddCharacter(int32_t model, const void* actor, int32_t outlineWord) {
    const NpcOutlineServices& s = g_NpcOutlineServices;
    if (!g_collecting || !actor || model <= 0 || Hidden(model)) return;
    const bool powers = s.waterPowersMode && s.waterPowersMode();
    const int32_t strong = (outlineWord || GetGameRenderVars().challengeModeOverride.value == 2.0f) && powers;
    const int32_t targetModel = s.waterPowerTargetModel ? s.waterPowerTargetModel() : 0;
    const int32_t secondary = s.waterPowerSecondaryModel ? s.waterPowerSecondaryModel() : 0;
    const int32_t target = model == (targetModel > 0 ? targetModel : secondary) ? 1 : 0;
    AddNpcOutlineEntry(*g_collecting, model, actor, strong, target);
}

void ApplyToModel(int32_t model, bool challenge, int32_t strong, const void* actor, int32_t target, int32_t depth) {
    if (depth > kMaxAttachDepth) return;
    ModelInstanceRecord* r = model > 0 ? ResolveModelInstance(ModelInstanceHandle(model)) : nullptr;
    if (!r || ModelRecordIndexOf(r) == 0) return;
    const NpcOutlineServices& s = g_NpcOutlineServices;
    const bool dead = actor && s.isDead && s.isDead(actor);
    const float dazedTime = actor && s.dazedTime ? s.dazedTime(actor) : 0.0f;
    for (int32_t i = 0; i < r->partCount; ++i) {
        QenMaterialExtension* e = QenMaterialExtension::GetOrCreate(i, ModelInstanceHandle(model));
        if (!e) continue;
        bool dazed = actor && !dead && dazedTime > 0.0f;
        bool loot = actor && dead && s.hasUsableLoot && s.hasUsableLoot(actor);
        bool key = loot && s.hasFrequencyKey && s.hasFrequencyKey(actor);
        if (challenge) {
            const float limit = target ? 0.5f : 1.0f;
            if (strong && !dead) {
                if (e->outlineFade < limit) e->outlineFade += kFadeStep;
                if (e->outlineFade > limit) e->outlineFade -= kFadeStep;
            } else if (e->outlineFade > 0.0f) {
                e->outlineFade = std::max(0.0f, e->outlineFade - kFadeStep);
            }
            if (e->outlineFade > 0.0f) dazed = loot = key = false;
        }
        if (!actor) continue;
        int32_t state = target ? 2 : 1;
        if (dazed) {
            state = 3;
            e->outlineTimer = dazedTime;
        }
        if (loot) state = 4;
        if (key) state = 5;
        if (e->outlineState != state) {
            e->outlineState = state;
            e->Touch();
        }
    }
    const int32_t children = std::clamp(r->childCount, 0, kMaxMergedChildren);
    for (int32_t c = 0; c < children; ++c)
        ApplyToModel(int32_t(r->children[c]), challenge, strong, actor, target, depth + 1);
}

}  // namespace

int AddNpcOutlineEntry(NpcOutlineList& list, int32_t model, const void* actor, int32_t strong, int32_t target) {
    if (list.count >= kNpcOutlineEntries) return 0;
    for (int32_t i = 0; i < list.count; ++i)
        if (list.entries[i].model == model) return 0;
    list.entries[list.count++] = {model, strong, target, actor};
    return 1;
}

void RebuildNpcOutlineList(NpcOutlineList& list) {
    const NpcOutlineList former = list;
    list.count = 0;
    const NpcOutlineServices& s = g_NpcOutlineServices;
    g_collecting = &list;
    if (s.collectCharacters) s.collectCharacters(AddCharacter);
    g_collecting = nullptr;
    if (const int32_t target = s.waterPowerTargetModel ? s.waterPowerTargetModel() : 0; target > 0)
        AddNpcOutlineEntry(list, target, nullptr, 1, 1);
    if (const int32_t secondary = s.waterPowerSecondaryModel ? s.waterPowerSecondaryModel() : 0; secondary > 0)
        AddNpcOutlineEntry(list, secondary, nullptr, 1, 0);
    // Models that no longer qualify stay while they fade out.
    for (int32_t i = 0; i < former.count; ++i) {
        const NpcOutlineEntry& e = former.entries[i];
        const QenMaterialExtension* x = GetModelMaterialTag(ModelInstanceHandle(e.model), 0);
        if (x && x->outlineFade > 0.0f) AddNpcOutlineEntry(list, e.model, e.actor, 0, 0);
    }
}

void ApplyNpcOutlineState(int32_t model, bool challenge, int32_t strong, const void* actor, int32_t target) {
    ApplyToModel(model, challenge, strong, actor, target, 0);
}

void UpdateNpcOutlineList(NpcOutlineList& list) {
    bool challenge = ChapterNumber == 40 || ChapterNumber == 41;
    const float override = GetGameRenderVars().challengeModeOverride.value;
    if (override == 1.0f) challenge = true;
    if (override == -1.0f) challenge = false;
    RebuildNpcOutlineList(list);
    for (int32_t i = 0; i < list.count; ++i) {
        const NpcOutlineEntry& e = list.entries[i];
        ApplyNpcOutlineState(e.model, challenge, e.strong, e.actor, e.target);
    }
}

void UpdateAndRenderNpcOutlines() {
    UpdateNpcOutlineList(g_NpcOutlineList);
    RenderNpcOutlines(g_NpcOutlineList, 1.0f);
}

void RenderStrongNpcOutlines() { RenderNpcOutlines(g_NpcOutlineList, 1.0f, 1); }
