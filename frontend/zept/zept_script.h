#pragma once
// The device as the script game functions read it (the ZEPT block of their owners): filled at start-up by the
// device's installation, emptied again at its end.

void InstallZeptScriptOwners();
void UninstallZeptScriptOwners();
