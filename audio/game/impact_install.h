#pragma once
// Fills the physics bodies' sound seams and runs the deferred sound requests once per game update, after the
// physics phase has waited for the step and before the transforms phase; registers EndImpactSoundsGame as a game
// shut-down step; 1 on success.
int InstallImpactSounds();

// The game's end: the sound requests and the character sound events its last frames queued, and the characters'
// pending contact effects, are dropped. They name characters and bodies that go with the game; a next game in the
// process would play them against freed ones in its first update.
void EndImpactSoundsGame();
