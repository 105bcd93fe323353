#pragma once
// The engine's side of the renderer: start-up from the engine settings, the frame's device check with its
// pre- and post-reset hooks, the frame calls (scene begin, present, queue flushes), screenshots and the GPU
// temperature watch.
#include <cstddef>
#include <cstdint>
#include <string>

#include "render/renderer_init.h"

// Fills the renderer settings from the start-up settings, starts the renderer and makes the two default
// textures. 1, or 0 when the program must end (the reason is printed).
int EngineInit();
// Orderly renderer shut-down at exit: the shader builder, then the device and its objects.
void EngineShutdown();
// The settings EngineInit gives InitRenderer.
RendererSettings EngineRendererSettings();

// Hooks run around a device reset (release and remake of device objects not owned by device users).
constexpr int kMaxResetHooks = 32;
using DeviceResetHook = void (*)();
// 1, or 0 when the list is full or the hook is null; a hook already listed is not added twice.
int AddPreResetHook(DeviceResetHook hook);
int AddPostResetHook(DeviceResetHook hook);
int RemoveResetHook(DeviceResetHook hook);

// Once per frame: 1 when the frame may draw, 0 to skip it (device lost, or not yet reset).
int CheckDeviceLost();

// Frame hooks: begin the device scene, the scene target and the frame's scene submission; draw the submitted
// batch lists, end the scene and present; the leftover-time flushes.
void EngineBeginScene();
void EnginePresentFrame();
// The statistics overlay text of the frame, over the world's batch lists.
void EngineDrawStatistics(const char* line);
void EngineFlushQueues(uint32_t startTick, float budgetMs);

// Sets EngineInitHook, the renderer's frame hooks and the fatal-error device release.
void InstallRendererHooks();

// Screenshots: "dedevirud.screenshot" asks for one; the frame's screenshot hook writes the last presented frame
// as "ss%6.6d.jpg" into the "screengrab:" folder, else "screenshots/pc" in the user's data folder.
void RequestScreenshot();
void TakeScreenshots();
std::string ScreenshotFolder();
// The file of the last screenshot written; "" before the first.
std::string LastScreenshotPath();

// Hands the allocation callback to the display driver's monitoring library; that library does not exist here,
// so it says so once and does nothing.
void GpuTemperatureWatch();
// The allocation callback handed to the display driver's monitoring library: a block from the C heap.
void* DriverAllocCallback(size_t size);
