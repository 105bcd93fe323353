// OpenGL backend: context creation through SDL2 or EGL; functions are loaded through libepoxy.
#include "platform/gfx/gl_context.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace gfx_gl {

GlContext::~GlContext() {
    if (m_sdlContext) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_sdlContext));
    if (m_eglContext) {
        eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_eglDisplay, m_eglContext);
    }
    if (m_eglDisplay) eglTerminate(m_eglDisplay);
}

bool GlContext::Create(void* window, std::string* why) {
    auto* w = static_cast<SDL_Window*>(window);
    if (w && (SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL)) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GLContext c = SDL_GL_CreateContext(w);
        if (c) {
            m_window = window;
            m_sdlContext = c;
            if (epoxy_gl_version() >= 45) return true;
            SDL_GL_DeleteContext(c);
            m_sdlContext = nullptr;
            *why = "the window's OpenGL is older than 4.5";
        } else {
            *why = std::string("no OpenGL context on the window: ") + SDL_GetError();
        }
        // The window cannot show it; the frames are still drawn offscreen.
    }
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        if (why->empty()) *why = "EGL has no surfaceless platform";
        return false;
    }
    EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
        *why = "EGL surfaceless display cannot start";
        return false;
    }
    m_eglDisplay = d;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *why = "EGL offers no desktop OpenGL";
        return false;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (c == EGL_NO_CONTEXT) {
        *why = "no OpenGL 4.5 core context on EGL surfaceless";
        return false;
    }
    m_eglContext = c;
    if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
        *why = "the EGL context cannot be made current";
        return false;
    }
    return true;
}

void GlContext::MakeCurrent() {
    if (m_sdlContext) SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_window), static_cast<SDL_GLContext>(m_sdlContext));
    else if (m_eglContext) eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, m_eglContext);
}

void GlContext::Swap() {
    if (m_sdlContext) SDL_GL_SwapWindow(static_cast<SDL_Window*>(m_window));
}

void GlContext::SetSwapInterval(int interval) {
    if (m_sdlContext) SDL_GL_SetSwapInterval(interval);
}

void GlContext::DrawableSize(int* width, int* height) const {
    *width = *height = 0;
    if (m_sdlContext) SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_window), width, height);
}

} // namespace gfx_gl
