#pragma once
// The seam census: once play has run five updates after a start of play, one console line counts the seams of
// docs/SEAMS.md and names every entry the game left empty ("Seams: T seams, N entries, E empty: seam.entry ...").
// The list it walks is made from the table at build time, so the line and the table name the same entries.

#include <string>

// The census line of the seams as they stand now.
std::string SeamCensusLine();
// Prints the census line five updates into each play.
void InstallSeamCensus();
