#pragma once
// Start-up and shut-down of the engine services kept beside the renderer: the occluder table, the scene emitter
// table with its ring buffers, and the core-animation cache's pool.
int InitRendererServices();
void ShutdownRendererServices();
