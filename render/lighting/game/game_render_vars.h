#pragma once
// The game's render tuning values: console variables that exist before the entry point and are read every time
// they are needed (nothing caches them), so they can be changed from the console while the game runs.
#include "app/core/console_handler.h"

struct GameRenderVars {
    KSLConsoleFloat& deathFade;
    KSLConsoleFloat& renderRef;
    KSLConsoleFloat& renderRefHigh;
    KSLConsoleFloat& renderRefLow;
    KSLConsoleFloat& npcOutlineOcclude;
    KSLConsoleV4& npcOutlineRimColour;
    KSLConsoleV4& npcOutlineFillColour;
    KSLConsoleV4& npcOutlineRimColour2;
    KSLConsoleV4& npcOutlineFillColour2;
    KSLConsoleV4& npcOutlineDazedColour;
    KSLConsoleV4& npcOutlineLootColour;
    KSLConsoleV4& npcOutlineFrequencyKeyColour;
    KSLConsoleV4& npcOutlineFlashParams;
    KSLConsoleFloat& challengeModeOverride;
    KSLConsoleFloat& godRaysOverWater;
    KSLConsoleFloat& faceDebug;
    KSLConsoleFloat& wetBumpSpeed;
    KSLConsoleFloat& wetBumpScale;
    KSLConsoleFloat& wetBumpSpecStrength;
    KSLConsoleFloat& wetBumpSpecPower;
    KSLConsoleFloat& wetBumpDiffuseTintR;
    KSLConsoleFloat& wetBumpDiffuseTintG;
    KSLConsoleFloat& wetBumpDiffuseTintB;
    KSLConsoleFloat& wetBumpTexScale;
    KSLConsoleFloat& objectFlashSpeed;
    KSLConsoleFloat& objectFlashScale;
    KSLConsoleV4& objectFlashInterval;
    KSLConsoleV4& useableFlashRgb;
    KSLConsoleV4& climbableFlashRgb;
    KSLConsoleV4& shootableFlashRgb;
    KSLConsoleInt& heroLightPreset;
    KSLConsoleV4& heroLightOffset;
    KSLConsoleV4& heroLightColour;
    KSLConsoleV4& heroLightRadius;
};
constexpr int kGameRenderVarCount = 34;

// The one set, registered on first use (a static initialiser makes that happen before the entry point).
GameRenderVars& GetGameRenderVars();
