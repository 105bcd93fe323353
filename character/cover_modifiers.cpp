// The cover modifiers' slots: their steps are the cover subsystem's (g_CoverModifierHooks); the
// clamp's own bookkeeping of its active byte and transition time is kept here.
#include "character/behaviour_utils.h"
#include "character/character_cover.h"

CoverModifierHooks g_CoverModifierHooks = {};

hkABISurfaceClampFindSurfaceModifer::hkABISurfaceClampFindSurfaceModifer(CoverBlock* block) : coverBlock(block) {}

void hkABISurfaceClampFindSurfaceModifer::Activate(const BhvContext& context) {
    ++activations;
    isActive = 1;
    if (g_CoverModifierHooks.senseActivate) g_CoverModifierHooks.senseActivate(*this, context);
}

void hkABISurfaceClampFindSurfaceModifer::Deactivate(const BhvContext&) {
    if (activations > 0) --activations;
    isActive = activations > 0 ? 1 : 0;
}

void hkABISurfaceClampFindSurfaceModifer::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if (g_CoverModifierHooks.senseModify) g_CoverModifierHooks.senseModify(*this, context, output);
}

hkABISurfaceClampModifier::hkABISurfaceClampModifier(CoverBlock* block) : coverBlock(block) {}

void hkABISurfaceClampModifier::Activate(const BhvContext& context) {
    firstByte = 1;
    limits[1] = -1.0f;
    entryAnimation = nullptr;
    if (g_CoverModifierHooks.clampActivate) g_CoverModifierHooks.clampActivate(*this, context);
}

void hkABISurfaceClampModifier::Update(const BhvContext&, float timestep) {
    if (flag && limits[1] >= 0.0f) limits[1] += timestep;
}

void hkABISurfaceClampModifier::Deactivate(const BhvContext& context) {
    firstByte = 0;
    if (g_CoverModifierHooks.clampDeactivate) g_CoverModifierHooks.clampDeactivate(*this, context);
}

void hkABISurfaceClampModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if (g_CoverModifierHooks.clampModify) g_CoverModifierHooks.clampModify(*this, context, output);
}

hkABISurfaceClampTriggerWallSidleModifier::hkABISurfaceClampTriggerWallSidleModifier(CoverBlock* block)
    : coverBlock(block) {}

void hkABISurfaceClampTriggerWallSidleModifier::Modify(const BhvContext& context, BhvGeneratorOutput& output) {
    if (g_CoverModifierHooks.triggerModify) g_CoverModifierHooks.triggerModify(*this, context, output);
}
