#pragma once
// A demo driver of the composition root: at the second opening of the demo act's door the game's override music
// "sfx\Music\DeckAlert" is started as the script function that overrides music will start it, with a crossfade of
// one second; override music by path loops until it is ended, which the driver does a second later with the
// end-override script function's fade (3 s out, then the region music back in). It goes once those script
// functions and a level script that calls them have landed.

// Called by the door report each time the first set-up door starts opening; counts the openings of the play.
void DemoAlertOnDoorOpening();
// Called each frame by the door report: ends the override music once it has played for a second.
void DemoAlertUpdate();
// The count starts again with the play.
void DemoAlertReset();
