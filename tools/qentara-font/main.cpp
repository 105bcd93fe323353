// qentara-font: bakes a TrueType font into a font record and its page textures.
//   qentara-font bake FONT.ttf OUTDIR NAME [--pixels N]   OUTDIR/NAME.fnt and OUTDIR/NAME1.tga, NAME2.tga, ...
//   qentara-font demo DATADIR                             the debug font "fonts/debugfont" from DejaVu Sans
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/qentara-font/font_baker.h"
#include "tools/tool_args.h"

namespace {

constexpr const char* kDemoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kDemoPixels = 28;

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

int Bake(const std::string& fontPath, const std::filesystem::path& dir, const std::string& name, int pixels) {
    std::vector<uint8_t> ttf;
    if (!ReadFile(fontPath, ttf)) {
        std::fprintf(stderr, "qentara-font: cannot read %s\n", fontPath.c_str());
        return 1;
    }
    BakedFont font;
    std::string error;
    if (!BakeTrueTypeFont(ttf, pixels, font, error)) {
        std::fprintf(stderr, "qentara-font: %s: %s\n", fontPath.c_str(), error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!WriteFile(dir / (name + ".fnt"), font.record)) {
        std::fprintf(stderr, "qentara-font: cannot write into %s\n", dir.string().c_str());
        return 1;
    }
    // Page i is named like page i - 1 with its last character raised.
    std::string page = name + "1";
    for (const auto& tga : font.pages) {
        if (!WriteFile(dir / (page + ".tga"), tga)) return 1;
        page.back() = char(page.back() + 1);
    }
    std::printf("%s: %zu bytes, %zu pages of %d x %d\n", (dir / (name + ".fnt")).string().c_str(), font.record.size(),
                font.pages.size(), font.pageWidth, font.pageHeight);
    return 0;
}

const ToolArgs kArgs{"qentara-font"};

// The usage on stderr with the usage-error status, or on stdout with 0 when asked for.
int Usage(FILE* to = stderr) {
    std::fprintf(to, "usage: qentara-font bake FONT.ttf OUTDIR NAME [--pixels N]\n"
                     "       qentara-font demo DATADIR\n");
    return to == stdout ? 0 : kToolUsageError;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsToolHelpArgument(argv[1])) return Usage(stdout);
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    if (command == "demo" && argc == 3)
        return Bake(kDemoFont, std::filesystem::path(argv[2]) / "fonts", "debugfont", kDemoPixels);
    if (command == "bake" && argc >= 5) {
        uint32_t pixels = kDemoPixels;
        for (int i = 5; i < argc; ++i) {
            if (std::strcmp(argv[i], "--pixels") != 0) return kArgs.Fail("unknown argument %s", argv[i]);
            if (++i == argc) return kArgs.Fail("--pixels needs a pixel height N");
            if (!kArgs.Unsigned("--pixels", argv[i], 6, 96, &pixels)) return kToolUsageError;
        }
        return Bake(argv[2], argv[3], argv[4], int(pixels));
    }
    return Usage();
}
