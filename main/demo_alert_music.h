#pragma once
// A demo driver of the composition root: at the second opening of the demo act's door the game's override music
// "sfx\Music\DeckAlert" is started as the script function that overrides music will start it, with a crossfade of
// one second; override music by path loops until other music replaces it. It goes once that script function and a
// level script that calls it have landed.

// Called by the door report each time the first set-up door starts opening; counts the openings of the play.
void DemoAlertOnDoorOpening();
// The count starts again with the play.
void DemoAlertReset();
