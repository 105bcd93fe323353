#pragma once
// Installs the objectives in the running game: the seams they fill, the act's objectives document, the marker's
// game-update step, the console command and the checkpoint words. Start-up, once.
void InstallObjectives();
