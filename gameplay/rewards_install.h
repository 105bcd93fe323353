#pragma once
// Installs the collectables, the statistics tracker and the exertion meter in the running game: the seams they
// fill, their game-update steps, the act's collectables document and their checkpoint sections. Start-up, once.
void InstallGameplayRewards();
