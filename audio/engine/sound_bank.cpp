// The bank table, bank files and their loading.
#include "audio/engine/sound_bank.h"

#include <cstring>
#include <new>
#include <string>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/core/job_ring.h"
#include "audio/engine/audio_engine.h"

namespace {

constexpr int32_t kFirstTableSize = 29;
constexpr uint32_t kDataAlign = 2048;
constexpr uint32_t kFormatHeaderBytes = 16;

// Fixed storage: records are never deleted and the table never moves, so readers on other
// threads may hold a record while the table grows.
SoundBank* g_Banks[kMaxSoundBanks] = {};
std::atomic<int32_t> g_BankCount{0};

struct BankLoadRequest {
    int32_t position;
    int32_t kind;
    SoundBankFilter* filter;
    char name[1];  // stored inline after the fixed part
};

uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

void ResetRecord(SoundBank* b) {
    b->bankId = 0;
    b->kind = kBankKindEmpty;
    b->loading.store(0);
    b->soundCount = 0;
    b->marker = nullptr;
    b->nameHash = 0;
}

SoundBank* NewRecord() {
    SoundBank* b = new SoundBank();
    b->kind = kBankKindEmpty;
    return b;
}

// Appends n records; the count of records that now exist.
int32_t GrowTable(int32_t n) {
    int32_t count = g_BankCount.load();
    for (int32_t i = 0; i < n && count < kMaxSoundBanks; ++i) g_Banks[count++] = NewRecord();
    g_BankCount.store(count);
    return count;
}

std::string BankFileName(const char* name) {
    std::string s = name ? name : "";
    size_t dot = s.find_last_of('.');
    if (dot != std::string::npos) s.resize(dot);
    return s + ".mdw";
}

// The position (0-based) of the slot a load of this name uses; -1 when the table is full.
int32_t FindSlot(const char* name, uint32_t hash, bool synchronous, bool* known) {
    *known = false;
    int32_t count = g_BankCount.load();
    for (int32_t i = 0; hash && i < count; ++i)
        if (g_Banks[i]->nameHash == hash) {
            g_Banks[i]->flags &= ~kBankReleased;
            *known = true;
            return i;
        }
    for (int32_t i = 0; i < count; ++i)
        if (!g_Banks[i]->loading.load() && !g_Banks[i]->marker) return i;
    for (int32_t i = 0; i < count; ++i)
        if (g_Banks[i]->flags & kBankReleased) {
            StopBankVoices(i + 1);
            FreeSoundBankData(g_Banks[i]);
            return i;
        }
    int32_t before = count;
    int32_t after = GrowTable(synchronous && count == 0 ? kFirstTableSize : 1);
    if (after == before) {
        ConsolePrint("Sound bank \"%s\": the bank table is full (%d banks)\n", name, kMaxSoundBanks);
        return -1;
    }
    return before;
}

void BankLoadTask(void* argument) {
    BankLoadRequest* r = static_cast<BankLoadRequest*>(argument);
    {
        ScopedLock lock(AudioEngineLock);
        SoundBank* b = g_Banks[r->position];
        LoadBankFile(r->kind, b, r->name, r->position + 1, r->filter);
    }
    FreeSoundBankFilter(r->filter);
    ::operator delete(r);
}

bool Selected(const SoundBankFilter* filter, uint32_t index) {
    if (!filter) return true;
    if (index >= filter->bitCount) return false;
    return (filter->words[index >> 5] >> (index & 31)) & 1u;
}

}  // namespace

SoundBankFilter* NewSoundBankFilter(uint32_t bitCount) {
    uint32_t words = (bitCount + 31) / 32;
    size_t bytes = sizeof(SoundBankFilter) + (words > 1 ? words - 1 : 0) * sizeof(uint32_t);
    SoundBankFilter* f = static_cast<SoundBankFilter*>(::operator new(bytes));
    std::memset(f, 0, bytes);
    f->bitCount = bitCount;
    return f;
}

void SetSoundBankFilterBit(SoundBankFilter* filter, uint32_t index) {
    if (filter && index < filter->bitCount) filter->words[index >> 5] |= 1u << (index & 31);
}

void FreeSoundBankFilter(SoundBankFilter* filter) { ::operator delete(filter); }

SoundBank* GetSoundBank(int32_t bank) {
    if (bank <= 0 || bank > g_BankCount.load()) return nullptr;
    return g_Banks[bank - 1];
}

int32_t SoundBankCount() { return g_BankCount.load(); }

int SoundLoops(const SoundBank* bank, uint32_t sound) {
    if (!bank || !bank->loopBits || sound >= bank->soundCount) return 0;
    return (bank->loopBits[sound >> 5] >> (sound & 31)) & 1u;
}

int32_t LoadSoundBank(const char* name) {
    uint32_t hash = name && *name ? HashFileName(name) : 0;
    ScopedLock lock(AudioEngineLock);
    bool known = false;
    int32_t pos = FindSlot(name ? name : "", hash, true, &known);
    if (pos < 0) return 0;
    if (known) return pos + 1;
    return LoadBankFile(kBankKindEmpty, g_Banks[pos], name, pos + 1, nullptr) ? pos + 1 : 0;
}

int32_t LoadSoundBankImage(const char* name, const uint8_t* image, uint32_t size) {
    if (!image) return LoadSoundBank(name);
    const uint32_t hash = name && *name ? HashFileName(name) : 0;
    ScopedLock lock(AudioEngineLock);
    bool known = false;
    const int32_t pos = FindSlot(name ? name : "", hash, true, &known);
    if (pos < 0 || known) return pos + 1;
    SoundBank* b = g_Banks[pos];
    ScopedLock own(b->lock);
    b->kind = kBankKindMdw;
    b->nameHash = hash;
    b->marker = image;
    if (!BuildBankFromImage(b, image, size, nullptr, BankFileName(name).c_str())) {
        ResetRecord(b);
        return 0;
    }
    b->bankId = pos + 1;
    b->marker = b->data[0];
    b->flags &= ~kBankReleased;
    b->loading.store(0);
    return pos + 1;
}

int32_t LoadSoundBankAsync(const char* name, SoundBankFilter* filter) {
    uint32_t hash = name && *name ? HashFileName(name) : 0;
    int32_t pos;
    {
        ScopedLock lock(AudioEngineLock);
        bool known = false;
        pos = FindSlot(name ? name : "", hash, false, &known);
        if (pos < 0 || known) {
            FreeSoundBankFilter(filter);
            return pos < 0 ? 0 : pos + 1;
        }
        g_Banks[pos]->loading.store(1);
        g_Banks[pos]->nameHash = hash;
    }
    size_t length = name ? std::strlen(name) : 0;
    BankLoadRequest* r = static_cast<BankLoadRequest*>(::operator new(sizeof(BankLoadRequest) + length));
    r->position = pos;
    r->kind = kBankKindEmpty;
    r->filter = filter;
    std::memcpy(r->name, name ? name : "", length + 1);
    if (!QueueFileReaderJob(BankLoadTask, r)) {
        // The ring is full: undo the slot rather than leave it loading for ever.
        ConsolePrint("Sound bank \"%s\": the file reader is busy; the load is dropped\n", r->name);
        {
            ScopedLock lock(AudioEngineLock);
            g_Banks[pos]->loading.store(0);
            g_Banks[pos]->nameHash = 0;
        }
        FreeSoundBankFilter(filter);
        ::operator delete(r);
        return 0;
    }
    return pos + 1;
}

void FreeSoundBankData(SoundBank* b) {
    if (!b || (b->flags & kBankNeverFree)) return;
    ScopedLock lock(b->lock);
    EngineHeapFree(b->pointerBlock);
    EngineHeapFree(b->dataBlock);
    EngineHeapFree(b->sizeBlock);
    b->pointerBlock = b->dataBlock = b->sizeBlock = nullptr;
    b->data = b->format = b->table = nullptr;
    b->dataSize = b->formatSize = b->tableSize = b->loopBits = nullptr;
    ResetRecord(b);
}

void UnloadSoundBank(int32_t bank) {
    SoundBank* b = GetSoundBank(bank);
    if (!b || (!b->loading.load() && !b->marker)) return;
    StopBankVoices(bank);
    ScopedLock lock(AudioEngineLock);
    FreeSoundBankData(b);
}

int ReadBankFile(uint8_t** buffer, uint32_t* size, SoundBank* bank, const char* name) {
    (void)bank;
    std::string file = BankFileName(name);
    ScopedLock engine(AudioEngineLock);
    uint32_t n = EngineFileOpen(file.c_str());
    if (n == 0) {
        ConsolePrint("Sound bank \"%s\": not found\n", file.c_str());
        return 0;
    }
    bool allocated = *buffer == nullptr;
    if (allocated) *buffer = static_cast<uint8_t*>(EngineHeapAllocNoContext(n));
    uint32_t got = *buffer ? EngineFileRead(*buffer, n) : 0;
    EngineFileClose();
    if (got != n) {
        ConsolePrint("Sound bank \"%s\": read %u of %u bytes\n", file.c_str(), got, n);
        if (allocated) {
            EngineHeapFree(*buffer);
            *buffer = nullptr;
        }
        return 0;
    }
    *size = n;
    return 1;
}

namespace {

struct SoundRecord {
    uint32_t dataOffset, dataSize, formatOffset, formatSize;
};

// A record's blobs must lie in the file and suit the pool voices.
bool CheckRecord(const SoundRecord& r, uint32_t fileSize, const uint8_t* image, const char* name, uint32_t index) {
    uint32_t dataSize = r.dataSize & 0x7FFFFFFFu;
    const char* why = nullptr;
    if (r.dataOffset > fileSize || dataSize > fileSize - r.dataOffset) why = "its data lies outside the file";
    else if (r.formatOffset > fileSize || r.formatSize > fileSize - r.formatOffset) why = "its format lies outside the file";
    else if (r.formatSize < kFormatHeaderBytes) why = "its format is too short";
    if (!why) {
        ByteReader f(image + r.formatOffset, r.formatSize);
        uint16_t tag = 0, channels = 0, blockAlign = 0;
        uint32_t rate = 0;
        f.U16(tag);
        f.U16(channels);
        f.U32(rate);
        f.Skip(4);
        f.U16(blockAlign);
        if (tag != 2 || channels < 1 || channels > 2 || rate != 44100 || blockAlign != 70 * channels)
            why = "it is not 44100 Hz MS-ADPCM of one or two channels";
        else if (dataSize == 0 || dataSize % blockAlign != 0)
            why = "its data is not a whole number of blocks";
    }
    if (why) ConsolePrint("Sound bank \"%s\" is damaged: sound %u is refused because %s\n", name, index, why);
    return why == nullptr;
}

}  // namespace

int BuildBankFromImage(SoundBank* b, const uint8_t* image, uint32_t size, const SoundBankFilter* filter, const char* name) {
    ByteReader r(image, size);
    uint16_t magic = 0, count = 0;
    r.U16(magic);
    r.U16(count);
    if (r.Failed() || magic != kSoundBankMagic || count == 0) {
        ConsolePrint("Sound bank \"%s\" is refused: %s\n", name, magic != kSoundBankMagic ? "wrong magic" : "no sounds");
        return 0;
    }
    if (uint64_t(count) * kSoundBankRecordSize > r.Remaining()) {
        ConsolePrint("Sound bank \"%s\" is damaged: %u records do not fit the file\n", name, count);
        return 0;
    }
    SoundRecord* records = new SoundRecord[count];
    uint32_t selected = 0;
    uint64_t pointerBytes = 0, dataBytes = 0;
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        SoundRecord& s = records[i];
        r.U32(s.dataOffset);
        r.U32(s.dataSize);
        r.U32(s.formatOffset);
        r.U32(s.formatSize);
        if (!Selected(filter, i)) continue;
        if (!CheckRecord(s, size, image, name, i)) ok = false;
        ++selected;
        pointerBytes += 12 + Align(s.formatSize, 4);
        dataBytes += Align(s.dataSize & 0x7FFFFFFFu, kDataAlign);
    }
    if (ok && selected == 0) ConsolePrint("Sound bank \"%s\": the filter selects no sound\n", name);
    if (!ok || selected == 0 || pointerBytes > 0x7FFFFFFF || dataBytes > 0x7FFFFFFF) {
        delete[] records;
        return 0;
    }
    // The pointer block holds the three pointer arrays, then each format at a 4-byte boundary.
    pointerBytes += uint64_t(3 * sizeof(void*) - 12) * selected;
    uint32_t loopWords = (selected + 31) / 32;
    b->pointerBlock = static_cast<uint8_t*>(EngineHeapAllocNoContext(uint32_t(pointerBytes)));
    b->dataBlock = static_cast<uint8_t*>(EngineHeapAllocNoContext(uint32_t(dataBytes)));
    b->sizeBlock = static_cast<uint8_t*>(EngineHeapAllocNoContext(12 * selected + 4 * loopWords));
    if (!b->pointerBlock || !b->dataBlock || !b->sizeBlock) {
        EngineHeapFree(b->pointerBlock);
        EngineHeapFree(b->dataBlock);
        EngineHeapFree(b->sizeBlock);
        b->pointerBlock = b->dataBlock = b->sizeBlock = nullptr;
        delete[] records;
        ConsolePrint("Sound bank \"%s\": out of memory\n", name);
        return 0;
    }
    b->data = reinterpret_cast<const uint8_t**>(b->pointerBlock);
    b->format = b->data + selected;
    b->table = b->format + selected;
    b->dataSize = reinterpret_cast<uint32_t*>(b->sizeBlock);
    b->formatSize = b->dataSize + selected;
    b->tableSize = b->formatSize + selected;
    b->loopBits = b->tableSize + selected;
    uint8_t* formatOut = reinterpret_cast<uint8_t*>(b->table + selected);
    uint8_t* dataOut = b->dataBlock;
    uint32_t k = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!Selected(filter, i)) continue;
        const SoundRecord& rec = records[i];
        uint32_t dataSize = rec.dataSize & 0x7FFFFFFFu;
        if (rec.dataSize & 0x80000000u) b->loopBits[k >> 5] |= 1u << (k & 31);
        b->dataSize[k] = dataSize;
        b->formatSize[k] = rec.formatSize;
        b->tableSize[k] = 0;
        b->table[k] = nullptr;
        std::memcpy(dataOut, image + rec.dataOffset, dataSize);
        b->data[k] = dataOut;
        dataOut += Align(dataSize, kDataAlign);
        std::memcpy(formatOut, image + rec.formatOffset, rec.formatSize);
        b->format[k] = formatOut;
        formatOut += Align(rec.formatSize, 4);
        ++k;
    }
    b->soundCount = selected;
    delete[] records;
    return 1;
}

int LoadBankFile(int32_t kind, SoundBank* b, const char* name, int32_t bankId, const SoundBankFilter* filter) {
    ScopedLock lock(b->lock);
    if (b->marker) return 1;
    if (kind == kBankKindEmpty) kind = kBankKindMdw;
    b->kind = kind;
    b->nameHash = name && *name ? HashFileName(name) : 0;
    uint8_t* image = nullptr;
    uint32_t size = 0;
    std::string file = BankFileName(name);
    if (!ReadBankFile(&image, &size, b, name)) {
        ResetRecord(b);
        return 0;
    }
    b->marker = image;
    int ok = BuildBankFromImage(b, image, size, filter, file.c_str());
    EngineHeapFree(image);
    if (!ok) {
        ResetRecord(b);
        return 0;
    }
    b->bankId = bankId;
    b->marker = b->data[0];
    b->flags &= ~kBankReleased;
    b->loading.store(0);
    return 1;
}
