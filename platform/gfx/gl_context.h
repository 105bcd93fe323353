#pragma once
// OpenGL backend: the context. On an SDL window made for OpenGL the context is SDL's and frames reach the window;
// without one an EGL context on Mesa's surfaceless platform draws into framebuffer objects only.
#include <string>

namespace gfx_gl {

class GlContext {
public:
    ~GlContext();
    // 4.5 core on the window (an SDL_Window), or surfaceless when window is null or not made for OpenGL.
    // False with the reason in *why.
    bool Create(void* window, std::string* why);
    void MakeCurrent();
    bool HasWindow() const { return m_sdlContext != nullptr; }
    void* Window() const { return m_window; }
    void Swap();
    void SetSwapInterval(int interval);
    // The window's drawable size in pixels; 0 x 0 without a window.
    void DrawableSize(int* width, int* height) const;
    // "EGL surfaceless" or "SDL window".
    const char* Kind() const { return HasWindow() ? "SDL window" : "EGL surfaceless"; }

private:
    void* m_window = nullptr;
    void* m_sdlContext = nullptr;
    void* m_eglDisplay = nullptr;
    void* m_eglContext = nullptr;
};

} // namespace gfx_gl
