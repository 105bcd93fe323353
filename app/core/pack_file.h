#pragma once
// Pack files: many data files in one, keyed by HashFileName of their names.
//
// Plain pack, all words little-endian:
//   u32 entry count N
//   N x PackIndexEntry { u32 name hash, u32 offset, u32 size }   offsets from the start of the pack
//   file data
// The format stores no names. Every entry must lie inside the file.
//
// Compressed pack (the plain pack's name with ".zpack" appended):
//   u32 magic 0x79AC79AC
//   u32 inflated size        bytes of the plain pack it holds
//   u32 compressed size      bytes of the zlib stream that follows; header + stream fill the file
//   zlib stream (RFC 1950)   inflates to exactly the plain pack
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PackIndexEntry {
    uint32_t nameHash;
    uint32_t offset;
    uint32_t size;
};
static_assert(sizeof(PackIndexEntry) == 12);

constexpr uint32_t kZpackMagic = 0x79AC79ACu;
constexpr size_t kZpackHeaderSize = 12;

class PackFile {
public:
    PackFile() = default;
    ~PackFile();
    PackFile(const PackFile&) = delete;
    PackFile& operator=(const PackFile&) = delete;

    // Each returns 1 when the pack is usable, -1 when the file does not exist, 0 when it is
    // damaged or unreadable; on failure LastError() says why and nothing stays open.
    // A plain pack stays open on disk and is read in place; a compressed one is inflated whole.
    int OpenFile(const char* path);
    int OpenZpackFile(const char* path);
    int OpenMemory(std::vector<uint8_t> bytes, const char* name);
    void Close();

    bool IsOpen() const { return m_open; }
    const char* Name() const { return m_name.c_str(); }
    const char* LastError() const { return m_error.c_str(); }

    // Entries in file order.
    uint32_t EntryCount() const { return uint32_t(m_entries.size()); }
    const PackIndexEntry* EntryAt(uint32_t i) const { return i < m_entries.size() ? &m_entries[i] : nullptr; }
    // The first entry in file order with that hash, or null.
    const PackIndexEntry* Find(uint32_t nameHash) const;

    // Copies up to n bytes of the entry starting at pos within it; returns the bytes copied
    // (fewer at the entry's end or on a read error).
    uint32_t Read(const PackIndexEntry& entry, uint32_t pos, void* out, uint32_t n) const;

private:
    int Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int ParseIndex(uint64_t fileSize, const uint8_t* head, size_t headSize);

    bool m_open = false;
    int m_fd = -1;
    std::vector<uint8_t> m_memory;
    std::vector<PackIndexEntry> m_entries;
    std::vector<uint32_t> m_byHash;  // entry indices ordered by hash, file order among equal hashes
    std::string m_name;
    std::string m_error;
};

// Inflates a compressed pack image into the plain pack it holds; 1, or 0 with the reason in error.
int ZpackInflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error);
// Compresses a plain pack image into the compressed form.
int ZpackDeflate(const std::vector<uint8_t>& plain, std::vector<uint8_t>& out);

// Builds packs: files are added by name and keyed by HashFileName of it.
class PackWriter {
public:
    // 1 when added; 0 when the name's hash is already taken (LastError names both files).
    int Add(const char* name, const void* data, uint32_t size);
    uint32_t Count() const { return uint32_t(m_files.size()); }
    // The plain pack image, entries in the order added; 0 when it would pass 4 GiB.
    int Build(std::vector<uint8_t>& out);
    // Writes the pack to path, compressed when zpack is set; 1, or 0 with LastError.
    int WriteFile(const char* path, bool zpack);
    const char* LastError() const { return m_error.c_str(); }

private:
    struct File {
        std::string name;
        uint32_t hash;
        std::vector<uint8_t> data;
    };
    std::vector<File> m_files;
    std::string m_error;
};
