#pragma once
// What the movie and video-texture tests share: the movie fixtures, the renderer on a small 4:3 null device,
// and a fresh data folder of the test process.
#include <filesystem>
#include <string>

#include <unistd.h>

#include "render/renderer_init.h"
#include "tests/render/small_renderer_settings.h"
#include "render/texture_table.h"

inline std::string MovieDataPath(const char* name) { return std::string(QENTARA_MOVIE_DATA) + "/" + name; }

// The renderer on the renderer tests' 64 x 48 windowed back buffer with its default textures: 1, or 0.
inline int StartSmallRenderer() {
    return InitRenderer(SmallRendererSettings()) == 1 && KLTextureManager::CreateDefaultTextures() == 1 ? 1 : 0;
}

// An empty folder named after the prefix and the process.
inline std::filesystem::path FreshTestFolder(const char* prefix) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}
