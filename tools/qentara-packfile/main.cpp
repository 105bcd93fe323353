// qentara-packfile: region packfiles.
//   qentara-packfile demo STAGE LIST   writes the demo pieces under STAGE and their names (one a line) into LIST
//   qentara-packfile check FILE        checks a packfile and prints what it holds
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/core/host_file.h"
#include "tools/qentara-packfile/demo_packfiles.h"
#include "tools/tool_args.h"
#include "world/streaming/region_packfiles.h"

namespace fs = std::filesystem;

namespace {

// The usage on stderr with the usage-error status, or on stdout with 0 when asked for.
int Usage(FILE* to = stderr) {
    fprintf(to, "usage: qentara-packfile demo STAGE LIST\n       qentara-packfile check FILE\n");
    return to == stdout ? 0 : kToolUsageError;
}

int Demo(const char* stage, const char* listPath) {
    std::string list;
    for (const DemoPackPiece& piece : DemoPackPieces()) {
        std::string name = DemoPieceFileName(piece);
        for (char& c : name)
            if (c == '\\') c = '/';
        const fs::path path = fs::path(stage) / name;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        const std::vector<uint8_t> bytes = ZWWritePackfile(DemoPieceSource(piece));
        if (bytes.empty() || !WriteHostFileAtomic(path.c_str(), bytes.data(), bytes.size())) {
            fprintf(stderr, "qentara-packfile: cannot write %s\n", path.c_str());
            return 1;
        }
        printf("%s (%s, kind %d) -> %s\n", piece.asset, piece.texture, piece.kind, name.c_str());
        list += name + "\n";
    }
    if (!WriteHostFileAtomic(listPath, list.data(), list.size())) {
        fprintf(stderr, "qentara-packfile: cannot write %s\n", listPath);
        return 1;
    }
    return 0;
}

int Check(const char* file) {
    std::vector<uint8_t> bytes;
    if (ReadHostFile(file, bytes, 0x7FFFFFF0u) != 1) {
        fprintf(stderr, "qentara-packfile: cannot read %s\n", file);
        return 1;
    }
    ZWPackLayout layout;
    std::string error;
    if (!ZWParsePackfile(bytes.data(), bytes.size(), layout, error)) {
        fprintf(stderr, "qentara-packfile: %s: %s\n", file, error.c_str());
        return 1;
    }
    printf("%s: %u textures, %u assets, table %u, blobs %u + %u\n", file, layout.textureCount, layout.assetCount,
           layout.tableFlag, layout.countA, layout.countB);
    for (const ZWPackLayout::Texture& t : layout.textures) printf("  texture \"%s\" %u bytes\n", t.name, t.size);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsToolHelpArgument(argv[1])) return Usage(stdout);
    if (argc == 4 && strcmp(argv[1], "demo") == 0) return Demo(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "check") == 0) return Check(argv[2]);
    return Usage();
}
