#pragma once
// The script layer's sound table (script/script_sound.h) over the game's sound system: the sounds,
// voice streams, volumes and music the script classes start and change.

// Fills the table; the door sound stays empty until the door descriptions name sounds per action.
void InstallScriptSoundSystem();
