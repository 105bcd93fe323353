#include "editorlink/editor_link.h"

#include "app/command_line.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "editorlink/editor_dispatch.h"
#include "editorlink/net_link.h"
#include "game/editor_words.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "platform/net/net_socket.h"
#include "world/map.h"

namespace {

ConsoleForwardHook g_previousForward = nullptr;
bool g_forwarding = false;

void StartLink(void*) {
    ResetEditorWords();
    ZWNetSetLiveMap(GetLiveMap());
    ZWNetSetInboxHandler(EditorMessageDispatch);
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
    ZWNetSetLiveMap(nullptr);
}

void EditorLinkPhase(const GameFrameContext&, void*) { FrameEditorHook(GetLiveMap()); }

}  // namespace

void InstallEditorLink() {
    RegisterGameFlowStep(kStepsGameInit, StartLink, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, StopLink, nullptr);
    RegisterGamePhaseHook(kPhaseUpdate7, EditorLinkPhase, nullptr);
}
