// The cover modifiers hold their settings only: they sense and clamp nothing until the cover
// system exists, so Modify keeps the base's (no change).
#include "character/behaviour_utils.h"

hkABISurfaceClampFindSurfaceModifer::hkABISurfaceClampFindSurfaceModifer(CoverBlock* block) : coverBlock(block) {}

hkABISurfaceClampModifier::hkABISurfaceClampModifier(CoverBlock* block) : coverBlock(block) {}

hkABISurfaceClampTriggerWallSidleModifier::hkABISurfaceClampTriggerWallSidleModifier(CoverBlock* block)
    : coverBlock(block) {}
