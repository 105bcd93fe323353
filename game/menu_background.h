#pragma once
// The main menu's 3D background: the act the background start-up task reads before the menu shows, seen from the
// main-menu camera (game/dev_files.h) while the main menu is up. Main thread.
#include <cstdint>

// The background start-up task's words: the map-loaded word (1 once the act is read, 2 once the menu's start has
// placed its camera) and the finished word (1 once play has taken the map over, or the task read nothing).
struct MenuBackgroundTaskWords {
    int32_t mapLoaded = 0;
    int32_t finished = 0;
    // Frames the background view has been drawn since the menu's start; the view fades in over the first ones.
    int32_t viewFrames = 0;
};
extern MenuBackgroundTaskWords MenuBackgroundTask;
constexpr int32_t kMenuBackgroundFadeFrames = 16;

// The act a new game starts in, read for the menu when the main menu is on (nothing otherwise: a run that starts
// in play reads its act once, at its start): at the start and each time play is left for the main menu (the end of
// a play-through, a quit to the menu). 1 when the map was read.
int RunMenuBackgroundStartup();
// Play takes the map over (the act is read again for it): the background is done with.
void EndMenuBackground();
// The main menu is up over the map the task read: the frame draws it from the main-menu camera.
bool MenuBackgroundShown();
// The black over the background while it fades in: 1 before its first frame, 0 from frame 16 on.
float MenuBackgroundFadeCover();
// The task's words back to none: at its start and at the game's end.
void ResetMenuBackground();
