#pragma once
// Fills the player's item definitions, quick-slot, reload and take hooks and the inventory screen's owner with the inventory's
// operations (gameplay/inventory.h); kept apart so the composition root need not see the player's services.
int InstallInventory();
