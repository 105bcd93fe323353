#include "anim/platformPC.h"

#include "app/core/file_layer.h"
#include "app/core/sync.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CriticalSection g_errorLock;
KinError g_lastError;
std::atomic<bool> g_engineFileMode{false};

void CopyText(char* out, size_t capacity, const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text);
    if (n >= capacity) n = capacity - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

void KinSetError(int32_t code, const char* source, int32_t line, const char* text) {
    ScopedLock lock(g_errorLock);
    g_lastError.code = code;
    CopyText(g_lastError.source, sizeof(g_lastError.source), source);
    g_lastError.line = line;
    CopyText(g_lastError.text, sizeof(g_lastError.text), text);
}

KinError KinGetLastError() {
    ScopedLock lock(g_errorLock);
    return g_lastError;
}

void KinClearLastError() {
    ScopedLock lock(g_errorLock);
    g_lastError = KinError{};
}

void KinSetEngineFileMode(bool on) { g_engineFileMode.store(on); }
bool KinEngineFileMode() { return g_engineFileMode.load(); }

// --- Reader ---------------------------------------------------------------------------------

bool KinPlatformFileReader::readWholeFile(uint8_t** buffer, uint32_t* size) {
    *buffer = nullptr;
    *size = 0;
    if (!isOk()) return false;
    uint32_t n = remaining();
    uint8_t* block = new (std::nothrow) uint8_t[n ? n : 1];
    if (!block) {
        KIN_FAIL_TEXT(kKinErrorMemory, "platformPC", fileName());
        close();
        return false;
    }
    if (!readBytes(block, n)) {
        delete[] block;
        return false;
    }
    *buffer = block;
    *size = n;
    return true;
}

bool KinPlatformFileReader::readWord(uint32_t& out) {
    uint8_t b[4];
    out = 0;
    if (!readBytes(b, 4)) return false;
    out = LoadLE32(b);
    return true;
}

bool KinPlatformFileReader::readInteger(int32_t& out) {
    uint32_t u;
    bool ok = readWord(u);
    out = int32_t(u);
    return ok;
}

bool KinPlatformFileReader::readFloat(float& out) {
    uint32_t u;
    bool ok = readWord(u);
    std::memcpy(&out, &u, 4);
    return ok;
}

bool KinPlatformFileReader::readString(char* out, int32_t capacity) {
    out[0] = 0;
    int32_t n = 0;
    if (!readInteger(n)) return false;
    if (n < 0 || n > capacity || uint32_t(n) > remaining()) {
        close();
        return false;
    }
    if (n == 0) return true;
    if (!readBytes(out, uint32_t(n))) return false;
    if (out[n - 1] != 0) {
        if (n == capacity) {
            out[0] = 0;
            close();
            return false;
        }
        out[n] = 0;
    }
    return true;
}

bool KinPlatformFileReader::readQuaternion(KinQuaternion& out) {
    return readFloat(out.x) && readFloat(out.y) && readFloat(out.z) && readFloat(out.w);
}

bool KinPlatformFileReader::readVector4(Vec4& out) {
    return readFloat(out.x) && readFloat(out.y) && readFloat(out.z) && readFloat(out.w);
}

bool KinPlatformFileReaderPC::open(const char* path) {
    close();
    CopyText(m_path, sizeof(m_path), path);
    m_engineMode = KinEngineFileMode();
    m_handle = m_engineMode ? 0 : -1;
    m_pos = 0;
    m_size = 0;
    if (m_engineMode) {
        uint32_t size = EngineFileOpen(path);
        if (size == 0) return false;
        m_handle = int32_t(size > 0x7fffffffu ? 0x7fffffffu : size);
        m_size = size;
        return true;
    }
    std::string native(path);
    for (char& c : native)
        if (c == '\\') c = '/';
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0x7fffffff) {
        ::close(fd);
        return false;
    }
    m_handle = fd;
    m_size = uint32_t(st.st_size);
    return true;
}

bool KinPlatformFileReaderPC::isOk() const { return m_engineMode ? m_handle != 0 : m_handle != -1; }

void KinPlatformFileReaderPC::close() {
    if (!isOk()) return;
    if (m_engineMode) {
        EngineFileClose();
        m_handle = 0;
    } else {
        ::close(m_handle);
        m_handle = -1;
    }
}

bool KinPlatformFileReaderPC::readBytes(void* buffer, uint32_t n) {
    if (!isOk()) return false;
    if (n > m_size - m_pos) {
        close();
        return false;
    }
    if (n == 0) return true;
    uint32_t got = 0;
    if (m_engineMode) {
        got = EngineFileRead(buffer, n);
    } else {
        uint8_t* out = static_cast<uint8_t*>(buffer);
        while (got < n) {
            ssize_t r = ::read(m_handle, out + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += uint32_t(r);
        }
    }
    if (got != n) {
        close();
        return false;
    }
    m_pos += n;
    return true;
}

KinMemoryFileReader::KinMemoryFileReader(const void* data, size_t size, const char* name)
    : m_reader(data, size), m_name(name) {}

bool KinMemoryFileReader::readBytes(void* buffer, uint32_t n) {
    if (!m_open) return false;
    if (!m_reader.ReadBytes(buffer, n)) {
        m_open = false;
        return false;
    }
    return true;
}

// --- Writer ---------------------------------------------------------------------------------

bool KinPlatformFileWriter::writeWord(uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    return writeBytes(b, 4);
}

bool KinPlatformFileWriter::writeInteger(int32_t v) { return writeWord(uint32_t(v)); }

bool KinPlatformFileWriter::writeFloat(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return writeWord(u);
}

bool KinPlatformFileWriter::writeString(const char* text) {
    uint32_t n = uint32_t(std::strlen(text)) + 1;
    return writeInteger(int32_t(n)) && writeBytes(text, n);
}

bool KinPlatformFileWriter::writeQuaternion(const KinQuaternion& q) {
    return writeFloat(q.x) && writeFloat(q.y) && writeFloat(q.z) && writeFloat(q.w);
}

bool KinPlatformFileWriter::writeVector4(const Vec4& v) {
    return writeFloat(v.x) && writeFloat(v.y) && writeFloat(v.z) && writeFloat(v.w);
}

bool KinPlatformFileWriterPC::open(const char* path) {
    close();
    m_fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return m_fd != -1;
}

void KinPlatformFileWriterPC::close() {
    if (m_fd == -1) return;
    ::close(m_fd);
    m_fd = -1;
}

bool KinPlatformFileWriterPC::writeBytes(const void* buffer, uint32_t n) {
    if (m_fd == -1) return false;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = ::write(m_fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            close();
            return false;
        }
        done += uint32_t(r);
    }
    return true;
}
