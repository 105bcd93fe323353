#pragma once
// The characters and the actor table as the game's sound system sees them: the character hooks (bones, speed,
// flags, facing, behaviour variables, hand and foot pairs), the actor-table answers of the AI hooks (the player,
// actors by handle, their characters, positions and weapons, the last sound-event code), and the two reporters of
// character sound events: the animation-event trigger and the physics step's behaviour-state callback.
void InstallCharacterSoundServices();
