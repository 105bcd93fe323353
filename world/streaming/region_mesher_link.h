#pragma once
// Connects a map's region build to its mesher: geometry requests become mesher jobs (asset indices
// of a group become references into the group's per-asset packfiles), finished jobs are read back
// and released, and the model budget of the packfile layer decides when a region may start.
class ZWMesher;

// Fills g_ZWRegionMesher with the services of this mesher (null empties it).
void InstallRegionMesherLink(ZWMesher* mesher);
// The mesher the link uses, null none.
ZWMesher* GetRegionMesher();
