// Pack files. The first byte picks the form and the road: bit 0 a compressed pack (inflated first), bit 1 read
// from a file (OpenFile, OpenZpackFile) rather than from memory. Every entry of a pack that opens reads whole.
// Then the round trip: the input split at zero bytes into names and contents is packed by the writer (plain and
// compressed), and the reader finds every file it took by its name with the same bytes.
#include <cstring>
#include <string>
#include <vector>

#include "app/core/hash.h"
#include "app/core/pack_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void CheckRoundTrip(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at <= size && pieces.size() < 64;) {
        const void* zero = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
        const size_t end = zero ? size_t(static_cast<const uint8_t*>(zero) - data) : size;
        pieces.emplace_back(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
    }
    PackWriter writer;
    std::vector<std::pair<uint32_t, std::string>> taken;
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        const std::string& name = pieces[i];
        if (writer.Add(name.c_str(), pieces[i + 1].data(), uint32_t(pieces[i + 1].size())))
            taken.emplace_back(HashFileName(name.c_str()), pieces[i + 1]);
    }
    std::vector<uint8_t> plain, packed, inflated;
    std::string error;
    if (!writer.Build(plain) || !ZpackDeflate(plain, packed)) std::abort();
    if (!ZpackInflate(packed.data(), packed.size(), inflated, error) || inflated != plain) std::abort();
    PackFile pack;
    if (pack.OpenMemory(std::move(plain), "round trip") != 1 || pack.EntryCount() != taken.size()) std::abort();
    std::vector<uint8_t> bytes;
    for (const auto& [hash, contents] : taken) {
        const PackIndexEntry* e = pack.Find(hash);
        if (!e || e->size != contents.size()) std::abort();
        bytes.resize(e->size);
        if (pack.Read(*e, 0, bytes.data(), e->size) != e->size) std::abort();
        if (!contents.empty() && std::memcmp(bytes.data(), contents.data(), contents.size()) != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CheckRoundTrip(data + 1, size - 1);
    const bool zpack = data[0] & 1, onDisk = data[0] & 2;
    PackFile pack;
    int rc;
    if (onDisk) {
        const std::string path = FuzzScratchFolder() + "/pack.dat";
        FuzzWriteFile(path, data + 1, size - 1);
        rc = zpack ? pack.OpenZpackFile(path.c_str()) : pack.OpenFile(path.c_str());
    } else {
        std::vector<uint8_t> image(data + 1, data + size);
        if (zpack) {
            std::vector<uint8_t> plain;
            std::string error;
            if (!ZpackInflate(image.data(), image.size(), plain, error)) return 0;
            image = std::move(plain);
        }
        rc = pack.OpenMemory(std::move(image), "fuzz");
    }
    if (rc != 1) return 0;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < pack.EntryCount(); ++i) {
        const PackIndexEntry* e = pack.EntryAt(i);
        if (!e || !pack.Find(e->nameHash)) std::abort();
        bytes.resize(e->size);
        if (pack.Read(*e, 0, bytes.data(), e->size) != e->size) std::abort();
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    PackWriter writer;
    const std::string text = "alpha", more(3000, 'b');
    writer.Add("sub\\a.txt", text.data(), uint32_t(text.size()));
    writer.Add("b.bin", more.data(), uint32_t(more.size()));
    writer.Add("empty", nullptr, 0);
    std::vector<uint8_t> plain, packed;
    if (!writer.Build(plain) || !ZpackDeflate(plain, packed)) std::abort();
    seeds.Add("plain", {0}, plain);
    seeds.Add("compressed", {1}, packed);
    seeds.Add("plain-file", {2}, plain);
    seeds.Add("compressed-file", {3}, packed);
}
