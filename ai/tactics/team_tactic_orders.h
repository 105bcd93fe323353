#pragma once
// The console's order of a team's tactic ("qenta.ai_tactic"); the requests are cleared at the game's shut-down.
int InstallTeamTacticOrders();
// Main thread, from the tactic manager's pass: the orders whose time has come and whose team is active.
void RunTeamTacticOrders();
