#pragma once
// The demo act's placed objects handed to its level script "DemoObjects": once the script has loaded in
// a play session, the game calls its function "TakeObjects" with the handles of the act's far lamp, the
// trigger by the door, the patrol route, the light-fade curve and the door between the first two rooms,
// as a game event hands a script the objects it concerns. Scripts have no way to look objects up.

// Registers the frame hook and the reset at the start of play; 1 on success.
int InstallDemoScriptObjects();

// The call the hook makes, for tests: 1 when the script's function was called with all five handles,
// 0 when the script is not loaded or an object is missing from the current area.
int HandDemoObjectsToScript();
