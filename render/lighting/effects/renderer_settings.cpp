#include "render/lighting/effects/renderer_settings.h"

#include "app/engine_frame.h"

LightingConsoleSettings& RendererSettings() {
    static LightingConsoleSettings* settings = new LightingConsoleSettings;
    return *settings;
}

int ToggleFrameGrabber(const char*, void*) {
    // The engine frame restarts its accumulator from the current counter when the mode changes.
    FixedStepMode = FixedStepMode ? 0 : 1;
    return 1;
}

namespace {

KSLConsoleCallback g_frameGrabber("dedevirud.toggleframegrabber", ToggleFrameGrabber);
// The settings exist before the entry point, so start-up files and the editor link can set them.
LightingConsoleSettings& g_settings = RendererSettings();

}  // namespace
