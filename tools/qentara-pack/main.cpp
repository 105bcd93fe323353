// qentara-pack: builds, lists and unpacks pack files with the engine's own pack code.
#include "app/core/byte_io.h"
#include "app/core/hash.h"
#include "app/core/host_file.h"
#include "app/core/pack_file.h"
#include "tools/tool_args.h"
#include "world/regions/asset_packs.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const ToolArgs kArgs{"qentara-pack"};

const char kUsage[] =
    "usage: qentara-pack create OUT [--zpack] [--root DIR] FILE|@LIST...\n"
    "       qentara-pack asset OUT {model NAME FILE | skeleton MODEL FILE | animation MODEL FILE}...\n"
    "       qentara-pack list PACK\n"
    "       qentara-pack extract PACK NAME OUT\n";

int Usage() {
    fputs(kUsage, stderr);
    return kToolUsageError;
}

int Error(const std::string& text) {
    fprintf(stderr, "qentara-pack: %s\n", text.c_str());
    return 1;
}

// A pack entry's size is a 32-bit word.
constexpr uint64_t kMaxEntryBytes = 0xFFFFFFFFu;

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

bool StartsWithZpackMagic(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t magic[4] = {};
    const bool read = fread(magic, 1, 4, f) == 4;
    fclose(f);
    return read && LoadLE32(magic) == kZpackMagic;
}

// A pack named "*.zpack" is read as the compressed form; under another name its magic tells the form ("create
// --zpack" writes the compressed form under any name).
int OpenPack(PackFile& pack, const std::string& path) {
    const bool zpack = EndsWithNoCase(path, ".zpack") || StartsWithZpackMagic(path);
    const int rc = zpack ? pack.OpenZpackFile(path.c_str()) : pack.OpenFile(path.c_str());
    if (rc != 1) return Error(pack.LastError());
    return 0;
}

int Create(int argc, char** argv) {
    if (argc < 1) return Usage();
    const std::string out = argv[0];
    bool zpack = false;
    fs::path root = ".";
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--zpack") == 0) {
            zpack = true;
        } else if (strcmp(argv[i], "--root") == 0) {
            if (++i >= argc) return kArgs.Fail("--root needs a folder DIR");
            root = argv[i];
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return kArgs.Fail("unknown option %s", argv[i]);
        } else if (argv[i][0] == '@') {
            // A list file: one file a line, relative to the list's folder.
            const size_t before = files.size();
            std::vector<uint8_t> list;
            if (ReadHostFile(argv[i] + 1, list, kMaxEntryBytes) != 1) return Error(std::string("cannot read ") + (argv[i] + 1));
            const fs::path folder = fs::path(argv[i] + 1).parent_path();
            std::string line;
            for (size_t k = 0; k <= list.size(); ++k) {
                if (k < list.size() && list[k] != '\n' && list[k] != '\r') {
                    line += char(list[k]);
                    continue;
                }
                if (!line.empty()) files.emplace_back(folder / line);
                line.clear();
            }
            if (files.size() == before) return kArgs.Fail("the list %s names no file", argv[i] + 1);
        } else {
            files.emplace_back(argv[i]);
        }
    }
    // An empty pack is never what was meant: a list or a pattern that matched nothing.
    if (files.empty()) return kArgs.Fail("create %s: no FILE or @LIST to pack", out.c_str());
    std::error_code ec;
    const fs::path rootAbs = fs::weakly_canonical(fs::absolute(root, ec), ec);
    if (ec) return Error("bad root " + root.string());
    PackWriter writer;
    std::vector<uint8_t> data;
    for (const fs::path& file : files) {
        if (!fs::is_regular_file(file, ec)) return Error(file.string() + " is not a regular file");
        const fs::path abs = fs::weakly_canonical(fs::absolute(file, ec), ec);
        const fs::path rel = abs.lexically_relative(rootAbs);
        if (ec || rel.empty() || *rel.begin() == "..") return Error(file.string() + " is not under the root " + root.string());
        std::string name = rel.generic_string();
        for (char& c : name)
            if (c == '/') c = '\\';
        if (ReadHostFile(file.c_str(), data, kMaxEntryBytes) != 1) return Error("cannot read " + file.string());
        if (data.size() > 0xFFFFFFFFu) return Error(file.string() + " is larger than 4 GiB");
        if (!writer.Add(name.c_str(), data.data(), uint32_t(data.size()))) return Error(writer.LastError());
    }
    if (!writer.WriteFile(out.c_str(), zpack)) return Error(writer.LastError());
    return 0;
}

// An asset pack: model entries by name; skeleton and animation entries belong to the model entry named
// before them and are named after their file.
int Asset(int argc, char** argv) {
    if (argc < 4 || (argc - 1) % 3 != 0) return Usage();
    std::vector<ZWAssetPackSourceEntry> entries;
    for (int i = 1; i + 2 < argc; i += 3) {
        const std::string kind = argv[i], name = argv[i + 1], file = argv[i + 2];
        ZWAssetPackSourceEntry e;
        if (kind == "model") {
            e.kind = kZWAssetPackEntryModel;
            e.name = name;
        } else if (kind == "skeleton" || kind == "animation") {
            e.kind = kind == "skeleton" ? kZWAssetPackEntrySkeleton : kZWAssetPackEntryAnimation;
            size_t owner = entries.size();
            for (size_t k = 0; k < entries.size(); ++k)
                if (entries[k].kind == kZWAssetPackEntryModel && strcasecmp(entries[k].name.c_str(), name.c_str()) == 0)
                    owner = k;
            if (owner == entries.size()) return Error("no model entry " + name + " before " + file);
            e.owner = uint32_t(owner);
            e.name = fs::path(file).filename().string();
        } else {
            return kArgs.Fail("entry kind \"%s\" is not model, skeleton or animation", argv[i]);
        }
        if (ReadHostFile(file.c_str(), e.data, kMaxEntryBytes) != 1) return Error("cannot read " + file);
        entries.push_back(std::move(e));
    }
    const std::vector<uint8_t> image = ZWWriteAssetPack(entries);
    if (image.empty()) return Error("the entries do not make an asset pack (names of 1 to 255 characters)");
    std::error_code ec;
    const fs::path out = argv[0];
    if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
    if (!WriteHostFileAtomic(argv[0], image.data(), image.size())) return Error(std::string("cannot write ") + argv[0]);
    return 0;
}

int List(int argc, char** argv) {
    if (argc != 1) return Usage();
    PackFile pack;
    if (OpenPack(pack, argv[0])) return 1;
    for (uint32_t i = 0; i < pack.EntryCount(); ++i) {
        const PackIndexEntry* e = pack.EntryAt(i);
        printf("%08x %u %u\n", e->nameHash, e->offset, e->size);
    }
    return 0;
}

int Extract(int argc, char** argv) {
    if (argc != 3) return Usage();
    PackFile pack;
    if (OpenPack(pack, argv[0])) return 1;
    const PackIndexEntry* e = pack.Find(HashFileName(argv[1]));
    if (!e) return Error(std::string("no entry ") + argv[1] + " in " + argv[0]);
    std::vector<uint8_t> data(e->size);
    if (pack.Read(*e, 0, data.data(), e->size) != e->size) return Error(std::string("cannot read ") + argv[1]);
    if (!WriteHostFileAtomic(argv[2], data.data(), data.size())) return Error(std::string("cannot write ") + argv[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsToolHelpArgument(argv[1])) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "create") return Create(argc - 2, argv + 2);
    if (command == "asset") return Asset(argc - 2, argv + 2);
    if (command == "list") return List(argc - 2, argv + 2);
    if (command == "extract") return Extract(argc - 2, argv + 2);
    kArgs.Fail("unknown command %s", argv[1]);
    return Usage();
}
