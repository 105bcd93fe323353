#pragma once
// Names of pack files built from map data: checked before the file layer sees them, since a name the
// packs do not hold is looked for as a loose file.

// Names built from map data and packfile names: no "..", no rooted path, no drive letter. A refused
// name is reported on the console.
bool ZWIsSafePackfileName(const char* name);
