#pragma once
// A copy of the scene image in a texture of its own, so that a later pass can sample the scene while drawing over
// it. The render list refreshes the game's capture at its water-windows step only when water windows or spray ask
// for it; otherwise the capture keeps the image it last took. Main thread.
#include <cstdint>

#include "render/texture_object.h"

class QenSceneCapture {
public:
    // Once: a texture of the scene target's texture's description at that moment (a later size change of the
    // scene target leaves it as made). Not made while the scene target has no texture yet.
    void CreateTexture();
    // Stores both requests and copies the scene into the capture when either is non-zero.
    void Capture(int32_t requestB, int32_t requestA);
    int32_t TextureHandle() { return texture.GetTextureHandle(); }

    int32_t created = 0;
    int32_t requestA = 0, requestB = 0;
    KLTextureObjectBase* resolved = nullptr;
    KLTextureObject texture;
    KLTextureObject second;
};

QenSceneCapture& GameSceneCapture();
// Puts the game's capture into the render list's capture step.
void InstallSceneCapture();
