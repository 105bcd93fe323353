// qentara-movie: writes compiled movies from their readable description and reads them back.
//   qentara-movie build IN OUT [--block]   compile a description (with --block: the kind-1 pack
//                                          around it, with its images)
//   qentara-movie build IN OUT.lpkPC --pack [--kind K] [--bitmap ID FILE]...
//                                          the game's movie pack {kind, N, movie, M, bitmap records}: the
//                                          movie's images, then the files given (kind 2 records carry ids)
//   qentara-movie info FILE [--block]      read a compiled movie with the player and print it
//   qentara-movie maptexture OUT           the demo HUD's 128 x 128 map panel texture (engine container form
//                                          around an uncompressed TGA)
#include "movie_builder.h"

#include "tools/tool_args.h"
#include "vantalib/characters/character_counts.h"
#include "vantalib/host/movie_host.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace vantalib;

// The usage on stderr with the usage-error status, or on stdout with 0 when asked for.
int Usage(FILE* to = stderr) {
    std::fprintf(to,
                 "usage: qentara-movie build IN OUT [--block]\n"
                 "       qentara-movie build IN OUT.lpkPC --pack [--kind K] [--bitmap ID FILE]...\n"
                 "       qentara-movie info FILE [--block]\n"
                 "       qentara-movie maptexture OUT\n");
    return to == stdout ? 0 : kToolUsageError;
}

bool ReadFile(const char* path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), {});
    return true;
}

struct PackOptions {
    bool pack = false;
    int32_t kind = 1;
    std::vector<std::pair<uint32_t, std::string>> bitmaps;
};

// {kind, N, movie, M, records}: a record is {id, L, bytes} in a kind-2 pack, {L, bytes} otherwise.
std::vector<uint8_t> MakePack(const std::vector<uint8_t>& movie, const PackOptions& options,
                              const std::vector<std::vector<uint8_t>>& images,
                              const std::vector<std::pair<uint32_t, std::string>>& files, bool& ok) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    u32(uint32_t(options.kind));
    u32(uint32_t(movie.size()));
    out.insert(out.end(), movie.begin(), movie.end());
    u32(uint32_t(images.size() + files.size()));
    uint32_t id = 0;
    for (const std::vector<uint8_t>& image : images) {
        if (options.kind == 2) u32(id++);
        u32(uint32_t(image.size()));
        out.insert(out.end(), image.begin(), image.end());
    }
    for (const auto& [fileId, path] : files) {
        std::string bytes;
        if (!ReadFile(path.c_str(), bytes)) {
            std::fprintf(stderr, "qentara-movie: cannot read bitmap \"%s\"\n", path.c_str());
            ok = false;
            return {};
        }
        if (options.kind == 2) u32(fileId);
        u32(uint32_t(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

int Build(const char* in, const char* out, bool block, const PackOptions& pack = {}) {
    std::string text;
    if (!ReadFile(in, text)) {
        std::fprintf(stderr, "qentara-movie: cannot read \"%s\"\n", in);
        return 1;
    }
    qentara_movie::MovieBuild build;
    std::string error;
    const std::string folder = std::filesystem::path(in).parent_path().string();
    if (!qentara_movie::CompileMovie(text, folder, build, error)) {
        std::fprintf(stderr, "qentara-movie: %s: %s\n", in, error.c_str());
        return 1;
    }
    std::vector<uint8_t> movie = std::move(build.movie);
    if (pack.pack || block) {
        bool ok = true;
        movie = MakePack(movie, pack, build.images, pack.pack ? pack.bitmaps : decltype(pack.bitmaps){}, ok);
        if (!ok) return 1;
    }
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    if (!f) {
        std::fprintf(stderr, "qentara-movie: cannot write \"%s\"\n", out);
        return 1;
    }
    return 0;
}

int Info(const char* path, bool block) {
    std::string bytes;
    if (!ReadFile(path, bytes)) {
        std::fprintf(stderr, "qentara-movie: cannot read \"%s\"\n", path);
        return 1;
    }
    size_t offset = 0;
    if (block) {
        // kind, byte count, then the movie
        if (bytes.size() < 8) {
            std::fprintf(stderr, "qentara-movie: \"%s\" is no movie data block\n", path);
            return 1;
        }
        offset = 8;
    }
    CNullRenderer renderer;
    SetCurrentRenderer(&renderer);
    CRAMStream stream(bytes.data() + offset, uint32_t(bytes.size() - offset));
    CMovieDefinitionImpl* definition = CreateMovieDefinition(stream);
    if (!definition) {
        SetCurrentRenderer(nullptr);
        return 1;
    }
    const CRect& stage = definition->GetFrameRect();
    std::printf("stage %gx%g pixels, %g frames per second, version %d\n", double(stage.Width() / 20.0f),
                double(stage.Height() / 20.0f), double(definition->GetFrameRate()), definition->GetVersion());
    CTimeline& timeline = definition->GetTimeline();
    std::printf("frames %d (%d closed), external images %d\n", timeline.frameCount, timeline.framesLoaded,
                renderer.GetExternalImageCount());
    for (int32_t f = 0; f < timeline.frames.Count(); ++f) {
        std::printf("frame %d:", f);
        for (CCONTROL* tag : timeline.frames[f]) std::printf(" %d", tag->GetCode());
        std::printf("\n");
    }
    int32_t characters = 0;
    for (int32_t id = 0; id <= kMaxCharacterId; ++id) characters += definition->GetDefinition(id) != nullptr;
    std::printf("definitions %d\n", characters);
    const CCharacterCounts n = CountCharacters(*definition);
    std::printf("characters: %d shapes, %d morphs, %d fonts (%d glyphs), %d texts, %d edit texts, %d buttons, "
                "%d bitmaps, %d sounds, %d sprites\n",
                n.shapes, n.morphs, n.fonts, n.glyphs, n.texts, n.editTexts, n.buttons, n.bitmaps, n.sounds, n.sprites);
    definition->DropRef();
    SetCurrentRenderer(nullptr);
    return 0;
}

// The demo map: a dark floor with a lighter grid every 16 pixels and three rooms outlined, opaque; the 32-byte
// container header (magic, header size 32, kind 0: an image file follows, alpha 255) before a 32-bit TGA.
int MapTexture(const char* out) {
    constexpr int kSize = 128;
    std::vector<uint8_t> bytes(32, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(0, 0x48113065u);
    put32(8, 32);
    put32(28, 255);
    const uint8_t tga[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kSize, 0, kSize, 0, 32, 0x28};
    bytes.insert(bytes.end(), tga, tga + 18);
    struct Room {
        int x0, y0, x1, y1;
    };
    const Room rooms[3] = {{12, 12, 60, 44}, {70, 20, 116, 70}, {24, 76, 96, 116}};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            uint8_t b = 40, g = 30, r = 16;  // blue, green, red
            if (x % 16 == 0 || y % 16 == 0) b = 70, g = 60, r = 30;
            for (const Room& m : rooms)
                if (x >= m.x0 && x <= m.x1 && y >= m.y0 && y <= m.y1 &&
                    (x == m.x0 || x == m.x1 || y == m.y0 || y == m.y1))
                    b = 120, g = 230, r = 140;
            bytes.insert(bytes.end(), {b, g, r, 255});
        }
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) {
        std::fprintf(stderr, "qentara-movie: cannot write \"%s\"\n", out);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsToolHelpArgument(argv[1])) return Usage(stdout);
    if (argc < 3) return Usage();
    const bool block = argc > 3 && std::strcmp(argv[argc - 1], "--block") == 0;
    if (std::strcmp(argv[1], "build") == 0 && argc >= 4) {
        PackOptions pack;
        for (int i = 4; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--pack") pack.pack = true;
            else if (a == "--kind" && i + 1 < argc) pack.kind = std::atoi(argv[++i]);
            else if (a == "--bitmap" && i + 2 < argc) {
                pack.bitmaps.emplace_back(uint32_t(std::strtoul(argv[i + 1], nullptr, 0)), argv[i + 2]);
                i += 2;
            } else if (a != "--block") return Usage();
        }
        if (pack.pack && block) return Usage();
        if (!pack.pack && (!pack.bitmaps.empty() || pack.kind != 1)) return Usage();
        return Build(argv[2], argv[3], block, pack);
    }
    if (std::strcmp(argv[1], "info") == 0) return Info(argv[2], block);
    if (std::strcmp(argv[1], "maptexture") == 0 && argc == 3) return MapTexture(argv[2]);
    return Usage();
}
