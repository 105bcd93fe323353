#include "render/screen_layer.h"

#include <algorithm>

#include "platform/gfx/gfx_device.h"
#include "render/render_target.h"
#include "render/renderer_init.h"
#include "render/scene_targets.h"

namespace {

struct ScreenLayer {
    KLTextureObject texture;
    KLRenderTarget target;
    KLRenderTargetBase* under = nullptr;  // the target bound before the layer
    bool begun = false;
};
ScreenLayer& Layer() {
    static ScreenLayer* l = new ScreenLayer;
    return *l;
}

}  // namespace

bool BeginScreenLayer(uint32_t divisor) {
    ScreenLayer& l = Layer();
    KLRenderTargetBase* under = CurrentRenderTarget;
    GfxDevice* device = MainDevice.device;
    if (l.begun || divisor < 2 || !under || !device) return false;
    const KLTextureObjectBase* colour = under->GetColourTexture(0);
    if (!colour || !colour->HasFormat()) return false;
    const KLTextureDescription& d = colour->GetDescription();
    const uint32_t width = std::max(1u, d.width / divisor), height = std::max(1u, d.height / divisor);
    if (!l.texture.HasFormat() || l.texture.GetDescription().width != width ||
        l.texture.GetDescription().height != height) {
        l.target.ReleaseDeviceObjects(1);
        l.target = KLRenderTarget();
        l.texture = KLTextureObject(RenderTargetDescription(width, height, 0, kGfxFmtA8R8G8B8));
    }
    l.target.SetColourTexture(0, nullptr, 0);
    l.target.SetColourTexture(0, &l.texture, 0);
    KLClearRecord clear;
    clear.flags = kClearColour;
    if (l.target.Begin(clear) != kGfxOk) {
        l.target.End(kEndNoResolve);
        if (under) under->Begin(KLClearRecord{}), under->End(0);
        return false;
    }
    l.under = under;
    l.begun = true;
    return true;
}

int32_t EndScreenLayer() {
    ScreenLayer& l = Layer();
    if (!l.begun) return 0;
    l.begun = false;
    l.target.End(0);
    // An inner begin of the target beneath binds its surfaces again (no clear); its end only counts down.
    if (KLRenderTargetBase* under = l.under) under->Begin(KLClearRecord{}), under->End(0);
    l.under = nullptr;
    return l.texture.GetTextureHandle();
}

void ReleaseScreenLayer() {
    ScreenLayer& l = Layer();
    while (l.target.GetNesting() > 0) l.target.End(kEndNoResolve);
    l.target.ReleaseDeviceObjects(1);
    l.target = KLRenderTarget();
    l.texture = KLTextureObject();
    l.under = nullptr;
    l.begun = false;
}
