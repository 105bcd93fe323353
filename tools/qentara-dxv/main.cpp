// qentara-dxv: DXT videos and the video index.
//   qentara-dxv solid OUT.dxv WIDTH HEIGHT FRAMES FPS AARRGGBB [--dxt5]
//   qentara-dxv pattern OUT.dxv WIDTH HEIGHT FRAMES FPS [--dxt5]
//   qentara-dxv index OUT.dat NAME=FILE.dxv...
//   qentara-dxv demo OUTDIR        "dxv.dat" with the looping pattern "demo_bars" and the solid "demo_blue"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/host_file.h"
#include "tools/qentara-dxv/dxv_writer.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: qentara-dxv solid OUT W H FRAMES FPS AARRGGBB [--dxt5]\n"
                 "       qentara-dxv pattern OUT W H FRAMES FPS [--dxt5]\n"
                 "       qentara-dxv index OUT NAME=FILE...\n"
                 "       qentara-dxv demo OUTDIR\n");
    return 2;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (WriteHostFileAtomic(path.c_str(), bytes.data(), bytes.size())) return true;
    std::fprintf(stderr, "qentara-dxv: cannot write %s\n", path.c_str());
    return false;
}

bool ReadDesc(char** argv, DxvVideoDesc* d) {
    d->width = uint32_t(std::strtoul(argv[0], nullptr, 0));
    d->height = uint32_t(std::strtoul(argv[1], nullptr, 0));
    d->frames = uint32_t(std::strtoul(argv[2], nullptr, 0));
    d->fps = uint32_t(std::strtoul(argv[3], nullptr, 0));
    return d->width >= 4 && d->height >= 4 && d->frames >= 1 && d->fps >= 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string cmd = argv[1];
    const bool dxt5 = std::strcmp(argv[argc - 1], "--dxt5") == 0;
    DxvVideoDesc d;
    d.format = dxt5 ? 5 : 1;
    if (cmd == "solid" && argc >= 9) {
        if (!ReadDesc(argv + 3, &d)) return Usage();
        const uint32_t colour = uint32_t(std::strtoul(argv[7], nullptr, 16));
        return Write(argv[2], BuildDxvVideo(d, DxvSolidColour, &colour)) ? 0 : 1;
    }
    if (cmd == "pattern" && argc >= 8) {
        if (!ReadDesc(argv + 3, &d)) return Usage();
        return Write(argv[2], BuildDxvVideo(d, DxvPatternColour, nullptr)) ? 0 : 1;
    }
    if (cmd == "index" && argc >= 4) {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> videos;
        for (int i = 3; i < argc; ++i) {
            const char* eq = std::strchr(argv[i], '=');
            if (!eq) return Usage();
            std::vector<uint8_t> bytes;
            if (ReadHostFile(eq + 1, bytes, 1u << 30) != 1) {
                std::fprintf(stderr, "qentara-dxv: cannot read %s\n", eq + 1);
                return 1;
            }
            videos.emplace_back(std::string(argv[i], size_t(eq - argv[i])), std::move(bytes));
        }
        return Write(argv[2], BuildDxvIndex(videos)) ? 0 : 1;
    }
    if (cmd == "demo") {
        DxvVideoDesc bars;
        bars.width = 128;
        bars.height = 64;
        bars.frames = 48;
        bars.fps = 24;
        DxvVideoDesc blue = bars;
        blue.frames = 12;
        blue.format = 5;
        const uint32_t colour = 0xFF2040C0u;
        const std::vector<std::pair<std::string, std::vector<uint8_t>>> videos = {
            {"demo_bars", BuildDxvVideo(bars, DxvPatternColour, nullptr)},
            {"demo_blue", BuildDxvVideo(blue, DxvSolidColour, &colour)},
        };
        return Write(std::string(argv[2]) + "/dxv.dat", BuildDxvIndex(videos)) ? 0 : 1;
    }
    return Usage();
}
