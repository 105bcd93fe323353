#pragma once
// Fills g_ScriptGameServices (script/script_services.h) at start-up.
void InstallScriptGameServices();
// The collectable panel closed (the scripts' "script_CollectablePanelClosed"): the button bar hidden, the HUD movie
// shown, the device's movie suspended and play resumed.
void CloseCollectablePanel();
