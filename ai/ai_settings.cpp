#include "ai/ai_settings.h"

#include <cstdio>

KSLConsoleFloat g_MaskAir("qenta.maskair", 1.0f);
KSLConsoleFloat g_MaskGlowPart("qenta.maskglowpart", 1.0f);
KSLConsoleFloat g_MaskFlashPeriod("qenta.maskflashperiod", 80.0f);
KSLConsoleV4 g_MaskColourAirFull("qenta.maskcolour_airfull", 0.0f, 1.0f, 0.0f, 1.0f);
KSLConsoleV4 g_MaskColourAirMid("qenta.maskcolour_airmid", 1.0f, 0.32f, 0.0f, 1.0f);
KSLConsoleV4 g_MaskColourAirLow0("qenta.maskcolour_airlow0", 0.5f, 0.0f, 0.0f, 1.0f);
KSLConsoleV4 g_MaskColourAirLow1("qenta.maskcolour_airlow1", 1.0f, 0.0f, 0.0f, 1.0f);

int32_t PyraDebugDamage = 0;

int SetPyraDebugCommand(const char* args, void*) {
    int value = 0;
    if (args && std::sscanf(args, "%i", &value) == 1) PyraDebugDamage = value ? 1 : 0;
    return 1;
}

namespace {
KSLConsoleCallback s_setPyraDebug("qenta.setpyradebug", SetPyraDebugCommand);
}  // namespace

int RegisterAISettings() {
    KSLConsoleHandler* const handlers[] = {&g_MaskAir,           &g_MaskGlowPart,      &g_MaskFlashPeriod,
                                           &g_MaskColourAirFull, &g_MaskColourAirMid,  &g_MaskColourAirLow0,
                                           &g_MaskColourAirLow1, &s_setPyraDebug};
    int ok = 1;
    for (KSLConsoleHandler* h : handlers) ok &= RegisterConsoleHandler(h);
    return ok;
}
