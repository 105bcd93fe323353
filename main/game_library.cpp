// The game as a shared object for an editor host, which drives it through the editor exports alone. The client
// role's start (ZWInitClient) is the game's start-up here: it installs the composition root's hooks, as the
// program's main does, and makes the live map from the act read loose in the host's working folder.
#include "editorlink/exports/export_table.h"
#include "editorlink/net/net_client.h"
#include "main/game_root.h"
#include "main/live_map.h"

namespace {

void StartGameForHost() {
    static bool started = false;
    if (started) return;
    started = true;
    InstallGameSubsystems();
    MakeLiveMapForHost("Act1.dat");
}

// Only a pointer is stored while the object loads: the hooks are installed at the start, once every static
// object of the game has been made. The table names every export, so the link keeps each one the export list
// makes visible.
[[maybe_unused]] const bool kInstalled = (g_ZWHostGameStart = StartGameForHost, true);
[[maybe_unused]] __attribute__((used)) const ZWExportEntry* (*const kExportTable)(size_t*) = ZWExportTable;

}  // namespace
