#pragma once
// What the player code uses of the gameplay systems, the front end and the game's sound system, in their least
// form until those exist: the act's item definitions and the quick slots of the player's inventory (a selected
// slot's item goes into the actor's hand), the HUD's movie calls queued on the hosted movie when it is the one named
// (one console note for a movie that is not there, then its calls are dropped), the device's open and view words,
// the hacking game's start, cues (none known yet), and the HUD's debug display: "qenta.huddebug 1" draws the player
// state machine's overlay over every frame.

// Fills the player services' entries and registers the steps and the render hook; 1 on success.
int InstallPlayerServices();
// The player's voice lines and modal exit through the game's sound system (called by InstallPlayerServices).
int InstallPlayerLineServices();
// The player's aim for the HUD's crosshair, the render list's aim path and the play reset; 1 on success.
int InstallPlayerAimServices();
// The NPC outlines' characters, death, loot and the player's water-powers mode (called by InstallPlayerServices).
void InstallNpcOutlineServices();
