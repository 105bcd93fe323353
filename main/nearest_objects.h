#pragma once
// The nearest objects' answers the scripts read of the player's interaction targets: whether an item can go into
// her inventory, its icon, its item class tests and values, and what a person target has in stock.
void InstallNearestObjects();
