#pragma once
// The animation runtime's platform layer: the last-error record, the file mode, and the file
// reader and writer through which skeleton files and track streams are read and written.
#include "anim/kin_maths.h"
#include "app/core/byte_io.h"

#include <cstdint>

// --- Last-error record ----------------------------------------------------------------------

enum KinErrorCode : int32_t {
    kKinErrorNone = 0,
    kKinErrorInvalidHandle = 2,   // a null object, an index outside its range, an unusable reader or writer
    kKinErrorMemory = 3,
    kKinErrorFileNotFound = 4,
    kKinErrorInvalidFormat = 5,
    kKinErrorWrongAnimationKind = 13,
    kKinErrorFileWriting = 15,
    kKinErrorFileReading = 18,
};

// One record for the whole runtime; every failure overwrites it. Source names are the module
// names ("loader", "coreskeleton", "mixer", ...); the text is a file path for file errors.
struct KinError {
    int32_t code;
    char source[256];
    int32_t line;
    char text[256];
};

void KinSetError(int32_t code, const char* source, int32_t line, const char* text = nullptr);
// A copy of the record; safe on any thread.
KinError KinGetLastError();
void KinClearLastError();

#define KIN_FAIL(code, source) KinSetError((code), (source), __LINE__)
#define KIN_FAIL_TEXT(code, source, text) KinSetError((code), (source), __LINE__, (text))

// --- File mode ------------------------------------------------------------------------------

// Engine-file mode reads through the engine file layer (packs first, one file open at a time);
// direct mode, the default until game initialisation, opens plain files of the operating system.
void KinSetEngineFileMode(bool on);
bool KinEngineFileMode();

// --- Reader ---------------------------------------------------------------------------------

// Every read first asks isOk and fails at once on an unusable reader; a read that cannot be
// served in full closes the file, so later reads fail too. Values are little-endian.
class KinPlatformFileReader {
public:
    virtual ~KinPlatformFileReader() = default;
    // The rest of the file in one block of new[] (the caller delete[]s it); allocation failure
    // records error code 3.
    virtual bool readWholeFile(uint8_t** buffer, uint32_t* size);
    virtual bool readBytes(void* buffer, uint32_t n) = 0;
    bool readFloat(float& out);
    bool readInteger(int32_t& out);
    bool readWord(uint32_t& out);
    // int32 n, then n bytes that end with a zero byte. Refused (and the reader closed) when n is
    // negative, more than capacity or more than the bytes left.
    bool readString(char* out, int32_t capacity);
    bool readQuaternion(KinQuaternion& out);
    bool readVector4(Vec4& out);
    virtual bool isOk() const = 0;
    // Bytes of the file not yet read; 0 once closed.
    virtual uint32_t remaining() const = 0;
    virtual const char* fileName() const = 0;
    // Closes the file; the reader is unusable afterwards.
    virtual void close() = 0;
};

class KinPlatformFileReaderPC : public KinPlatformFileReader {
public:
    ~KinPlatformFileReaderPC() override { close(); }
    // Opens path in the current file mode; false when the file is missing or empty. In direct
    // mode '\' separators are read as '/'.
    bool open(const char* path);
    uint32_t size() const { return m_size; }

    bool readBytes(void* buffer, uint32_t n) override;
    bool isOk() const override;
    uint32_t remaining() const override { return isOk() ? m_size - m_pos : 0; }
    const char* fileName() const override { return m_path; }
    void close() override;

private:
    char m_path[256] = {};
    bool m_engineMode = false;
    // Engine mode: the file size, 0 when closed; direct mode: the descriptor, -1 when closed.
    int32_t m_handle = -1;
    uint32_t m_size = 0;
    uint32_t m_pos = 0;
};

// A reader over bytes in memory (embedded blocks, tests, fuzzing).
class KinMemoryFileReader : public KinPlatformFileReader {
public:
    KinMemoryFileReader(const void* data, size_t size, const char* name = "memory");
    bool readBytes(void* buffer, uint32_t n) override;
    bool isOk() const override { return m_open; }
    uint32_t remaining() const override { return m_open ? uint32_t(m_reader.Remaining()) : 0; }
    const char* fileName() const override { return m_name; }
    void close() override { m_open = false; }

private:
    ByteReader m_reader;
    const char* m_name;
    bool m_open = true;
};

// --- Writer ---------------------------------------------------------------------------------

// A failed write closes the file.
class KinPlatformFileWriter {
public:
    virtual ~KinPlatformFileWriter() = default;
    virtual bool writeBytes(const void* buffer, uint32_t n) = 0;
    bool writeFloat(float v);
    bool writeInteger(int32_t v);
    // strlen + 1 as an int32, then the text with its terminator.
    bool writeString(const char* text);
    bool writeWord(uint32_t v);
    bool writeQuaternion(const KinQuaternion& q);
    bool writeVector4(const Vec4& v);
    virtual bool isOk() const = 0;
};

// Writes a plain file of the operating system (created or truncated).
class KinPlatformFileWriterPC : public KinPlatformFileWriter {
public:
    ~KinPlatformFileWriterPC() override { close(); }
    bool open(const char* path);
    void close();
    bool writeBytes(const void* buffer, uint32_t n) override;
    bool isOk() const override { return m_fd != -1; }

private:
    int m_fd = -1;
};

// Appends to bytes in memory.
class KinMemoryFileWriter : public KinPlatformFileWriter {
public:
    bool writeBytes(const void* buffer, uint32_t n) override {
        m_bytes.Bytes(buffer, n);
        return true;
    }
    bool isOk() const override { return true; }
    ByteWriter& bytes() { return m_bytes; }

private:
    ByteWriter m_bytes;
};
