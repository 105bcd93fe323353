#pragma once
// Puts the gameplay rows of the graph actions that the damageable content, the inventory, the explosions and the
// player's weapon and water powers answer at the end of the gameplay owners' chain (start-up, before the rewards
// and the score put theirs in front).
void InstallGameplayGraphRows();
