#include "app/core/pack_file.h"

#include "app/core/byte_io.h"
#include "app/core/hash.h"
#include "app/core/host_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Deflate never compresses better than about 1032:1; a header claiming more is damaged,
// and refusing it keeps a bad header from asking for gigabytes.
constexpr uint64_t kMaxInflateRatio = 1100;
// A pack's offsets are 32-bit; its compressed form, even of bytes that do not compress, stays
// well below this.
constexpr uint64_t kMaxZpackFileBytes = uint64_t(1) << 33;

bool ReadAt(int fd, uint64_t offset, void* out, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(out);
    while (n) {
        ssize_t got = pread(fd, p, n, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        offset += uint64_t(got);
        n -= size_t(got);
    }
    return true;
}

}  // namespace

PackFile::~PackFile() { Close(); }

void PackFile::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_open = false;
    m_memory.clear();
    m_memory.shrink_to_fit();
    m_entries.clear();
    m_byHash.clear();
}

int PackFile::Fail(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_error = text;
    Close();
    return 0;
}

// head holds at least the count and the whole index when the index fits the file.
int PackFile::ParseIndex(uint64_t fileSize, const uint8_t* head, size_t headSize) {
    ByteReader reader(head, headSize);
    uint32_t count = 0;
    if (!reader.U32(count)) return Fail("pack %s: too short for its entry count", m_name.c_str());
    const uint64_t indexEnd = 4 + uint64_t(count) * sizeof(PackIndexEntry);
    if (indexEnd > fileSize || indexEnd > headSize)
        return Fail("pack %s: index of %u entries is truncated (file has %llu bytes)", m_name.c_str(), count,
                    static_cast<unsigned long long>(fileSize));
    m_entries.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        PackIndexEntry& e = m_entries[i];
        reader.U32(e.nameHash);
        reader.U32(e.offset);
        reader.U32(e.size);
        if (uint64_t(e.offset) + e.size > fileSize)
            return Fail("pack %s: entry %u (hash %08x, offset %u, size %u) lies past the end of the file (%llu bytes)",
                        m_name.c_str(), i, e.nameHash, e.offset, e.size, static_cast<unsigned long long>(fileSize));
    }
    m_byHash.resize(count);
    for (uint32_t i = 0; i < count; ++i) m_byHash[i] = i;
    std::stable_sort(m_byHash.begin(), m_byHash.end(),
                     [this](uint32_t a, uint32_t b) { return m_entries[a].nameHash < m_entries[b].nameHash; });
    m_open = true;
    m_error.clear();
    return 1;
}

int PackFile::OpenFile(const char* path) {
    Close();
    m_name = path ? path : "";
    int fd = open(m_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        Fail("pack %s: cannot open (%s)", m_name.c_str(), strerror(errno));
        return missing ? -1 : 0;
    }
    m_fd = fd;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail("pack %s: not a regular file", m_name.c_str());
    const uint64_t fileSize = uint64_t(st.st_size);
    uint8_t countBytes[4];
    if (fileSize < 4 || !ReadAt(fd, 0, countBytes, 4))
        return Fail("pack %s: too short for its entry count", m_name.c_str());
    const uint64_t indexEnd = 4 + uint64_t(LoadLE32(countBytes)) * sizeof(PackIndexEntry);
    if (indexEnd > fileSize)
        return Fail("pack %s: index of %u entries is truncated (file has %llu bytes)", m_name.c_str(),
                    LoadLE32(countBytes), static_cast<unsigned long long>(fileSize));
    std::vector<uint8_t> head(static_cast<size_t>(indexEnd));
    if (!ReadAt(fd, 0, head.data(), head.size())) return Fail("pack %s: cannot read its index", m_name.c_str());
    return ParseIndex(fileSize, head.data(), head.size());
}

int PackFile::OpenMemory(std::vector<uint8_t> bytes, const char* name) {
    Close();
    m_name = name ? name : "";
    m_memory = std::move(bytes);
    return ParseIndex(m_memory.size(), m_memory.data(), m_memory.size());
}

int PackFile::OpenZpackFile(const char* path) {
    Close();
    m_name = path ? path : "";
    std::vector<uint8_t> packed;
    const int read = ReadHostFile(m_name.c_str(), packed, kMaxZpackFileBytes);
    if (read != 1) {
        Fail("pack %s: cannot read (%s)", m_name.c_str(), strerror(errno));
        return read;
    }
    std::vector<uint8_t> plain;
    std::string error;
    if (!ZpackInflate(packed.data(), packed.size(), plain, error))
        return Fail("pack %s: %s", m_name.c_str(), error.c_str());
    packed = std::vector<uint8_t>();
    std::string name = m_name;
    return OpenMemory(std::move(plain), name.c_str());
}

const PackIndexEntry* PackFile::Find(uint32_t nameHash) const {
    auto it = std::lower_bound(m_byHash.begin(), m_byHash.end(), nameHash,
                               [this](uint32_t i, uint32_t h) { return m_entries[i].nameHash < h; });
    if (it == m_byHash.end() || m_entries[*it].nameHash != nameHash) return nullptr;
    return &m_entries[*it];
}

uint32_t PackFile::Read(const PackIndexEntry& entry, uint32_t pos, void* out, uint32_t n) const {
    if (!m_open || pos >= entry.size || !out) return 0;
    n = std::min(n, entry.size - pos);
    const uint64_t at = uint64_t(entry.offset) + pos;
    if (m_fd < 0) {
        if (at + n > m_memory.size()) return 0;
        std::memcpy(out, m_memory.data() + at, n);
        return n;
    }
    uint8_t* p = static_cast<uint8_t*>(out);
    uint32_t done = 0;
    while (done < n) {
        ssize_t got = pread(m_fd, p + done, n - done, off_t(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += uint32_t(got);
    }
    return done;
}

int ZpackInflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error) {
    ByteReader reader(data, size);
    uint32_t magic = 0, inflated = 0, compressed = 0;
    if (!reader.U32(magic) || !reader.U32(inflated) || !reader.U32(compressed)) {
        error = "compressed pack header is truncated";
        return 0;
    }
    if (magic != kZpackMagic) {
        char text[96];
        snprintf(text, sizeof text, "bad compressed pack magic %08x (expected %08x)", magic, kZpackMagic);
        error = text;
        return 0;
    }
    if (compressed != reader.Remaining()) {
        char text[128];
        snprintf(text, sizeof text, "compressed size %u does not match the %zu bytes after the header", compressed,
                 reader.Remaining());
        error = text;
        return 0;
    }
    if (uint64_t(inflated) > uint64_t(compressed) * kMaxInflateRatio + 64) {
        error = "inflated size is impossible for the compressed size";
        return 0;
    }
    // Inflated straight into out: the image is held once.
    out.clear();
    out.shrink_to_fit();
    try {
        out.resize(inflated);
    } catch (const std::bad_alloc&) {
        error = "out of memory for the inflated pack";
        return 0;
    }
    uint8_t* plain = out.data();
    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc == Z_OK) {
        zs.next_in = const_cast<Bytef*>(reader.Take(compressed));
        zs.avail_in = compressed;
        zs.next_out = plain;
        zs.avail_out = inflated;
        rc = inflate(&zs, Z_FINISH);
        const bool whole = rc == Z_STREAM_END && zs.total_out == inflated && zs.avail_in == 0;
        inflateEnd(&zs);
        if (!whole) {
            char text[160];
            snprintf(text, sizeof text, "inflate failed (%s, %lu of %u bytes)",
                     rc == Z_STREAM_END ? "stream shorter than its header says" : (zs.msg ? zs.msg : "stream damaged"),
                     static_cast<unsigned long>(zs.total_out), inflated);
            error = text;
            out.clear();
            return 0;
        }
    } else {
        error = "inflate could not start";
        out.clear();
        return 0;
    }
    return 1;
}

int ZpackDeflate(const std::vector<uint8_t>& plain, std::vector<uint8_t>& out) {
    if (plain.size() > 0xFFFFFFFFu) return 0;
    uLongf bound = compressBound(uLong(plain.size()));
    std::vector<uint8_t> stream(bound);
    if (compress2(stream.data(), &bound, plain.data(), uLong(plain.size()), Z_BEST_COMPRESSION) != Z_OK) return 0;
    ByteWriter w;
    w.U32(kZpackMagic);
    w.U32(uint32_t(plain.size()));
    w.U32(uint32_t(bound));
    w.Bytes(stream.data(), bound);
    out = std::move(w.Bytes());
    return 1;
}

int PackWriter::Add(const char* name, const void* data, uint32_t size) {
    const uint32_t hash = HashFileName(name);
    for (const File& f : m_files)
        if (f.hash == hash) {
            m_error = "\"" + std::string(name) + "\" has the same name hash as \"" + f.name + "\"";
            return 0;
        }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_files.push_back({name, hash, std::vector<uint8_t>(p, p + (p ? size : 0))});
    return 1;
}

int PackWriter::Build(std::vector<uint8_t>& out) {
    uint64_t total = 4 + uint64_t(m_files.size()) * sizeof(PackIndexEntry);
    for (const File& f : m_files) total += f.data.size();
    if (total > 0xFFFFFFFFu) {
        m_error = "pack would pass 4 GiB";
        return 0;
    }
    ByteWriter w;
    w.U32(uint32_t(m_files.size()));
    uint32_t offset = uint32_t(4 + m_files.size() * sizeof(PackIndexEntry));
    for (const File& f : m_files) {
        w.U32(f.hash);
        w.U32(offset);
        w.U32(uint32_t(f.data.size()));
        offset += uint32_t(f.data.size());
    }
    for (const File& f : m_files) w.Bytes(f.data.data(), f.data.size());
    out = std::move(w.Bytes());
    return 1;
}

int PackWriter::WriteFile(const char* path, bool zpack) {
    std::vector<uint8_t> image;
    if (!Build(image)) return 0;
    if (zpack) {
        std::vector<uint8_t> packed;
        if (!ZpackDeflate(image, packed)) {
            m_error = "compression failed";
            return 0;
        }
        image = std::move(packed);
    }
    if (!WriteHostFileAtomic(path, image.data(), image.size())) {
        m_error = std::string("cannot write ") + (path ? path : "(null)");
        return 0;
    }
    return 1;
}
