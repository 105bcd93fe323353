#pragma once
// The hand-held device in the running game: its state record reaches the live map (rays, doors, content, the
// map camera "SecurityCam"), the movie table, the sound system and the input sets; it runs each play update,
// the player's open and view-exit calls reach it, and a play reset returns it to its start values.

// Fills g_ZeptServices, the player's device entries, the play-update hook and the reset steps; 1 on success.
int InstallZeptServices();
