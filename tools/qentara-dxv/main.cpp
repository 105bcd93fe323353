// qentara-dxv: DXT videos and the video index.
//   qentara-dxv solid OUT.dxv WIDTH HEIGHT FRAMES FPS AARRGGBB [--dxt5]
//   qentara-dxv pattern OUT.dxv WIDTH HEIGHT FRAMES FPS [--dxt5]
//   qentara-dxv index OUT.dat NAME=FILE.dxv...
//   qentara-dxv demo OUTDIR        "dxv.dat" with the looping pattern "demo_bars", the solid "demo_blue" and the
//                                  boss head's taunt movies "FMV\T01" .. "FMV\T07"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/host_file.h"
#include "audio/video/video_texture.h"
#include "tools/qentara-dxv/dxv_writer.h"
#include "tools/tool_args.h"

namespace {

const ToolArgs kArgs{"qentara-dxv"};

const char kUsage[] =
    "usage: qentara-dxv solid OUT W H FRAMES FPS AARRGGBB [--dxt5]\n"
    "       qentara-dxv pattern OUT W H FRAMES FPS [--dxt5]\n"
    "       qentara-dxv index OUT NAME=FILE...\n"
    "       qentara-dxv demo OUTDIR\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return kToolUsageError;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (WriteHostFileAtomic(path.c_str(), bytes.data(), bytes.size())) return true;
    std::fprintf(stderr, "qentara-dxv: cannot write %s\n", path.c_str());
    return false;
}

// W H FRAMES FPS, within what the game's video reader takes.
bool ReadDesc(char** argv, DxvVideoDesc* d) {
    return kArgs.Unsigned("W", argv[0], 4, kDxvMaxEdge, &d->width) &&
           kArgs.Unsigned("H", argv[1], 4, kDxvMaxEdge, &d->height) &&
           kArgs.Unsigned("FRAMES", argv[2], 1, 100000, &d->frames) &&
           kArgs.Unsigned("FPS", argv[3], 2, kDxvMaxFps, &d->fps);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsToolHelpArgument(argv[1])) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3) return Usage();
    const std::string cmd = argv[1];
    if (cmd == "solid" || cmd == "pattern") {
        // The words after the command, "--dxt5" wherever it stands.
        std::vector<char*> words;
        DxvVideoDesc d;
        d.format = 1;
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--dxt5") == 0) d.format = 5;
            else if (argv[i][0] == '-' && argv[i][1] == '-') return kArgs.Fail("unknown option %s", argv[i]);
            else words.push_back(argv[i]);
        }
        const size_t wanted = cmd == "solid" ? 6 : 5;
        if (words.size() != wanted) {
            kArgs.Fail("%s takes %zu arguments, %zu given", cmd.c_str(), wanted, words.size());
            return Usage();
        }
        if (!ReadDesc(words.data() + 1, &d)) return kToolUsageError;
        const uint64_t bytes = uint64_t((d.width + 3) / 4) * ((d.height + 3) / 4) * (d.format == 1 ? 8 : 16) * d.frames;
        if (bytes > (1u << 30))
            return kArgs.Fail("%u frames of %u x %u take %llu MiB; at most 1024 MiB", d.frames, d.width, d.height,
                              (unsigned long long)(bytes >> 20));
        if (cmd == "pattern") return Write(words[0], BuildDxvVideo(d, DxvPatternColour, nullptr)) ? 0 : 1;
        uint32_t colour = 0;
        if (!kArgs.Colour("AARRGGBB", words[5], &colour)) return kToolUsageError;
        return Write(words[0], BuildDxvVideo(d, DxvSolidColour, &colour)) ? 0 : 1;
    }
    if (cmd == "index" && argc >= 4) {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> videos;
        for (int i = 3; i < argc; ++i) {
            const char* eq = std::strchr(argv[i], '=');
            if (!eq || eq == argv[i] || !eq[1]) return kArgs.Fail("\"%s\" is not NAME=FILE", argv[i]);
            std::vector<uint8_t> bytes;
            if (ReadHostFile(eq + 1, bytes, 1u << 30) != 1) {
                std::fprintf(stderr, "qentara-dxv: cannot read %s\n", eq + 1);
                return 1;
            }
            videos.emplace_back(std::string(argv[i], size_t(eq - argv[i])), std::move(bytes));
        }
        return Write(argv[2], BuildDxvIndex(videos)) ? 0 : 1;
    }
    if (cmd == "demo" && argc == 3) {
        DxvVideoDesc bars;
        bars.width = 128;
        bars.height = 64;
        bars.frames = 48;
        bars.fps = 24;
        DxvVideoDesc blue = bars;
        blue.frames = 12;
        blue.format = 5;
        const uint32_t colour = 0xFF2040C0u;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> videos = {
            {"demo_bars", BuildDxvVideo(bars, DxvPatternColour, nullptr)},
            {"demo_blue", BuildDxvVideo(blue, DxvSolidColour, &colour)},
        };
        // The boss head's taunt movies "FMV\T01" .. "FMV\T07", one for each taunt line's number: three seconds of
        // the moving pattern, each with a hue of its own.
        DxvVideoDesc taunt = bars;
        taunt.width = taunt.height = 64;
        taunt.frames = 36;
        taunt.fps = 12;
        for (uint32_t n = 1; n <= 7; ++n) {
            const uint32_t hue =
                0xFF000000u | (n & 1 ? 0xE0u << 16 : 0) | (n & 2 ? 0xE0u << 8 : 0) | (n & 4 ? 0xE0u : 0);
            videos.push_back({"FMV\\T0" + std::to_string(n), BuildDxvVideo(taunt, DxvTintedPatternColour, &hue)});
        }
        return Write(std::string(argv[2]) + "/dxv.dat", BuildDxvIndex(videos)) ? 0 : 1;
    }
    return Usage();
}
