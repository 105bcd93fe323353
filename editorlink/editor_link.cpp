#include "editorlink/editor_link.h"

#include "app/command_line.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "editorlink/decal_placement.h"
#include "editorlink/editor_dispatch.h"
#include "editorlink/exports/connection_exports.h"
#include "editorlink/net_frame.h"
#include "editorlink/net_link.h"
#include "game/editor_words.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "platform/net/net_socket.h"
#include "world/map.h"
#include "world/regions/map_small_ops.h"

#include <vector>

namespace {

ConsoleForwardHook g_previousForward = nullptr;
bool g_forwarding = false;

// The map's notices to the editor (named entries) go through the editor's queue.
void SendMapNotice(uint32_t id, const uint8_t* payload, uint32_t size) {
    if ((size & 3u) != 0) return;
    const std::vector<uint8_t> m = ZWNetMakeFrame(id, payload, size);
    ZWNetQueueToEditor(m.size(), int64_t(m.size()), m.data());
}

void StartLink(void*) {
    ResetEditorWords();
    ResetEditorDecal();
    ZWNetSetLiveMap(GetLiveMap());
    ZWNetSetInboxHandler(EditorMessageDispatch);
    g_ZWEditorLink.send = SendMapNotice;
    if (IsReleaseMode() || EditorModeSwitch) return;
    ZWNetResetSettings();
    if (g_CommandLine.editorLinkAddress[0]) {
        if (!ZWNetParseBindText(g_CommandLine.editorLinkAddress, g_ZWNetSettings))
            ConsolePrint("Editor link: \"%s\" is not a dotted IPv4 address (with an optional :PORT): listening on "
                         "127.0.0.1\n",
                         g_CommandLine.editorLinkAddress);
    }
    if (!ZWNetStartHost()) return;
    g_previousForward = SetConsoleForwardHook(ForwardConsoleToEditor);
    g_forwarding = true;
}

void StopLink(void*) {
    if (g_forwarding) SetConsoleForwardHook(g_previousForward);
    g_forwarding = false;
    ZWNetStop();
    g_ZWEditorLink.send = nullptr;
    ZWNetClearLiveMap();
    ZWResetUtilsLocation();
}

void EditorLinkPhase(const GameFrameContext&, void*) {
    ApplyActivateStates();
    FrameEditorHook(GetLiveMap());
}
void EditorDecalPhase(const GameFrameContext& frame, void*) { EditorDecalSync(frame.ticks); }

}  // namespace

void InstallEditorLink() {
    RegisterGameFlowStep(kStepsGameInit, StartLink, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, StopLink, nullptr);
    RegisterGamePhaseHook(kPhaseUpdate7, EditorLinkPhase, nullptr);
    RegisterGamePhaseHook(kPhaseUpdate9, EditorDecalPhase, nullptr);
}
