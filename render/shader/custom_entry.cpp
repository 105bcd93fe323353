#include "render/shader/custom_entry.h"

#include <cmath>

#include "render/render_state_cache.h"
#include "render/shader/draw_states.h"
#include "render/shader/model_hooks.h"
#include "render/view.h"

CustomEntryRecord CustomEntry;

void ResetCustomEntryProjection() { CustomEntry.projection = nullptr; }

int DrawCustomTransparentEntry(int32_t entryId) {
    if (!CustomEntry.enabled) return 1;
    CustomEntry.focalScale = 1.0f / std::tan(CurrentView.fieldOfView * 0.5f);
    ++CustomEntry.drawn;
    SetOpaqueDrawStates();
    CustomEntry.projection = &CurrentView.projection;
    CustomEntry.drawing = 1;
    if (RenderServiceHooks.drawCustomEntry) RenderServiceHooks.drawCustomEntry(entryId);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    CustomEntry.drawing = 0;
    return 1;
}
