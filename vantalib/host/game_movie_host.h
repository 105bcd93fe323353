#pragma once
// What the running game does with movies until the front end exists: the movie the demo data
// build writes is loaded in the game's initialisation, advanced in the "Update4" phase by the
// frame's elapsed time, drawn from the engine frame's HUD hook through the hosted renderer, and
// unloaded at shut-down.
#include "vantalib/host/language_pack_job.h"
#include "vantalib/host/movie_host.h"

namespace vantalib {

// The movie the data build writes, as a data name.
inline constexpr const char* kDemoMovieName = "flash\\hud_demo";

// Registers the steps, the phase hook, the HUD hook and the console command "qenta.flashinfo"
// (prints the hosted movie's state). Returns 1, 0 when a registration failed.
int InstallMovieHost();
// Takes the registrations back and unloads the movie.
void UninstallMovieHost();
// The hosted movie (loaded or not).
CHostMovie& HostedMovie();
// Its slot: the name and the holder with the language pack and its load state.
FlashMovieSlot& HostedMovieSlot();

}  // namespace vantalib
