#pragma once
// Fills g_ScriptGameServices (script/script_services.h) at start-up.
void InstallScriptGameServices();
