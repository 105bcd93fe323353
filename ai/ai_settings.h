#pragma once
// The AI's console settings and switches, registered at program start and kept for the whole run: the diving-mask
// indicator's tuning ("qenta.maskair", "qenta.maskglowpart", "qenta.maskflashperiod", the four "qenta.maskcolour_"
// colours; "qenta.maskdebug" is the player's mask setting, the same handler) and "qenta.setpyradebug", which sets
// the boss-damage switch. The settings are read directly as their values; a change typed into the console counts at
// the next read. Main thread.
#include <cstdint>

#include "app/core/console_handler.h"

extern KSLConsoleFloat g_MaskAir;           // air level 0..1 shown while "qenta.maskdebug" is not 0
extern KSLConsoleFloat g_MaskGlowPart;      // the mask's model part taking the colour, as an integer; -1 none
extern KSLConsoleFloat g_MaskFlashPeriod;   // low-air flashing period in hundredths of a second, as an integer
extern KSLConsoleV4 g_MaskColourAirFull;    // air above 0.5
extern KSLConsoleV4 g_MaskColourAirMid;     // air above 0.25
extern KSLConsoleV4 g_MaskColourAirLow0;    // first colour of the low-air flashing
extern KSLConsoleV4 g_MaskColourAirLow1;    // air above 0.1, and the flashing's second colour

// While 1, the end-boss actors take damage from every hit class and the boss body uses its debug damage values.
extern int32_t PyraDebugDamage;

// "qenta.setpyradebug N": PyraDebugDamage becomes 1 for a non-zero N and 0 for 0; without a number nothing changes.
// Reports the line handled either way.
int SetPyraDebugCommand(const char* args, void* user);

// Enters every AI setting and command in the console's table (the handlers also enter themselves when they are
// made); called once at start-up. 1 when all are in.
int RegisterAISettings();
