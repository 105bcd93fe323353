#pragma once
// The end boss's presentation owners: the HUD movie's boss hints, the boss sounds and the taunt screens' videos
// (g_BossPresentation, ai/tactics/boss_presentation.h), and the head's damage window for the impact sounds.
void InstallBossPresentationServices();
