#pragma once
// The cut-scene player: plays one ".webm" file full screen on the caller's thread and returns when the file
// ends, the viewer skips it or anything fails. Pictures are uploaded as three A8 planes and converted to RGB
// by the movie pixel shader while one screen quad is drawn into the frame, the subtitle overlay draws on top,
// and the frame is presented through the renderer (movie capture and screenshots see it). Pictures are paced
// on the 10 ms tick at 853/256 ticks each (30.01 per second); the sound runs ahead in real time from the same
// start (when no wave output can be opened, the pictures play alone). Nothing else of the game renders or
// updates meanwhile.
#include <cstdint>

#include "audio/video/movie_stream.h"

struct MoviePlayerHooks {
    // The 10 ms tick count the pictures are paced on; null reads TimerTickCount.
    uint32_t (*ticks)() = nullptr;
    // Each decoded picture before it is drawn (frame counts decoded pictures from 0).
    void (*picture)(const MoviePicture& picture, uint32_t frame) = nullptr;
    // After each present, with the tick it was presented at.
    void (*presented)(uint32_t frame, uint32_t tick) = nullptr;
};
extern MoviePlayerHooks MoviePlayerHook;

// Plays the file at a host path. Returns nothing: a file that cannot play returns at once, nothing drawn.
void WebmVideoPlayer(const char* path);

// The picture's rectangle {left, top, width, height}: a centred 16:9 band of a W x H back buffer on a display
// of aspect ratio a (bars above and below when a <= 16/9, left and right when wider).
struct MovieRect {
    float left, top, width, height;
};
MovieRect MovieScreenRect(float backBufferWidth, float backBufferHeight, float aspect);

// The monitor's aspect ratio from its physical size in millimetres and its resolution: the physical ratio when
// it is within 0.01 of the pixel ratio or the pixel ratio is within 0.01 of 4:3 or 5:4, else the pixel ratio;
// 1.3333334 when the vertical size or resolution is 0.
float MonitorAspect(float widthMm, float heightMm, uint32_t widthPixels, uint32_t heightPixels);
// The display's: its desktop mode, whose physical size the platform does not report (the pixel ratio stands
// for it).
float GetMonitorAspect();

// The two movie shaders (compiled once, kept for later movies); released at shut-down.
void ReleaseMovieShaders();
// The shader texts, as the shader compiler takes them.
extern const char* const kMovieVertexShaderText;
extern const char* const kMoviePixelShaderText;
