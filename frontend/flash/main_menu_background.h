#pragma once
// The main menu's side of its 3D background (game/menu_background.h): at the menu's start the title-screen
// sequence of the act read for it starts and the free camera is placed at the main-menu camera; the updates after
// take the map's camera back into the main-menu camera once; with the capture-menu-image flag the cameras follow
// the main-menu camera every frame. Main thread.

// The main menu's start (its first update): the title-screen sequence, then the cameras.
void StartMainMenuBackground();
// Every update of the main menu after its start.
void UpdateMainMenuBackground();
// The black over the game frame while the background fades in (0 when it is not shown).
float MainMenuBackgroundCover();

// "qenta.menucamera X Y Z DX DY DZ [FOV]": the main-menu camera's position, direction and field of view (degrees),
// as the "Cam:" words would give them but without the start view they also give play.
void InstallMainMenuBackground();
void UninstallMainMenuBackground();
