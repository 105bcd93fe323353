#pragma once
// Fills the graph actions' owners table with the owners the game has (start-up).
void InstallGraphActionOwners();
