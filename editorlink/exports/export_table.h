#pragma once
// The table of the functions an editor host resolves by name from the game's shared object.
#include <cstddef>

struct ZWExportEntry {
    const char* name;
    void (*function)();  // the export, cast; null while it is not built
};
// Every export the host looks for, in family order; count in *count.
const ZWExportEntry* ZWExportTable(size_t* count);
