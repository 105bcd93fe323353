#pragma once
// Where the running game uses the cut-scene movies and the video textures: game initialisation makes the
// video slots and loads the index "dxv.dat", the engine frame's video-texture pre-render hook runs the
// per-frame update, the "Update9" phase lets finished one-shot videos go, the play reset stops every video,
// the front end's intro state plays the intro movie, and "qenta.playmovie NAME" plays a movie from the console.
// main/main.cpp installs them.

// The intro movie of the front end's intro state, as the game's movie functions name it.
inline constexpr const char* kIntroMovieName = "fmv\\intro.fmv";

void InstallVideoHooks();
