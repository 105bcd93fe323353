#pragma once
// Sound banks: one file of many short MS-ADPCM sounds, loaded by name (synchronously or on the
// file reader thread), kept in memory and played by (bank index, sound index).
//
// Bank file, little-endian: u16 magic 0x1102, u16 sound count N (0 refused), N records of four
// u32 {data offset, data size (bit 31: loops for ever), format offset, format size}, then the
// blobs. A format is a wave format header (channels at byte 2, block alignment at 12, bits per
// sample at 14); the data must suit the pool voices: MS-ADPCM, 44100 Hz, 128 samples per block,
// one or two channels. Every offset and size is checked against the file.
#include <atomic>
#include <cstdint>

#include "app/core/sync.h"

constexpr uint16_t kSoundBankMagic = 0x1102;
constexpr uint32_t kSoundBankRecordSize = 16;
constexpr int32_t kBankKindMdw = 3;
constexpr int32_t kBankKindEmpty = 7;
// Bank indices must fit the 8 bits they take in a voice handle.
constexpr int32_t kMaxSoundBanks = 255;

// SoundBank flags.
constexpr uint32_t kBankKeepOnStopAll = 0x1;
constexpr uint32_t kBankExemptFromPauseAll = 0x2;
constexpr uint32_t kBankNeverFree = 0x4;
constexpr uint32_t kBankReleased = 0x8;

struct SoundBank {
    uint32_t flags;
    uint32_t nameHash;
    const uint8_t* marker;  // while loading: the file image; loaded: the data of sound 0
    const uint8_t** data;
    const uint8_t** format;
    const uint8_t** table;
    uint32_t* dataSize;
    uint32_t* formatSize;
    uint32_t* tableSize;
    uint32_t* loopBits;
    uint32_t soundCount;
    uint8_t* pointerBlock;
    uint8_t* dataBlock;
    uint8_t* sizeBlock;
    CriticalSection lock;
    int32_t bankId;
    int32_t kind;
    std::atomic<int32_t> loading;
};

// A bit set over a bank file's sound indices, owned by the load it is handed to.
struct SoundBankFilter {
    uint32_t bitCount;
    uint32_t words[1];  // (bitCount + 31) / 32 words
};
SoundBankFilter* NewSoundBankFilter(uint32_t bitCount);
void SetSoundBankFilterBit(SoundBankFilter* filter, uint32_t index);
void FreeSoundBankFilter(SoundBankFilter* filter);

// Bank index (1-based) after a synchronous load, the index of a known bank, 0 on failure.
int32_t LoadSoundBank(const char* name);
// As LoadSoundBank, from a file image read in advance (not kept); with no image the file is read.
int32_t LoadSoundBankImage(const char* name, const uint8_t* image, uint32_t size);
// Bank index at once; the file is read on the file reader thread. The filter is owned by the call.
// 0 when no slot is left or the reader's ring is full (the slot is then empty again).
int32_t LoadSoundBankAsync(const char* name, SoundBankFilter* filter);
void UnloadSoundBank(int32_t bank);
// 1 when the bank was read and built; 0 leaves the slot empty.
int LoadBankFile(int32_t kind, SoundBank* bank, const char* name, int32_t bankId, const SoundBankFilter* filter);
// Reads the whole file named (with the kind's extension) into *buffer (allocated when null);
// 1 on success with the size in *size.
int ReadBankFile(uint8_t** buffer, uint32_t* size, SoundBank* bank, const char* name);
// Builds the bank from a file image already in memory (the image is not kept); 1 on success.
int BuildBankFromImage(SoundBank* bank, const uint8_t* image, uint32_t size, const SoundBankFilter* filter,
                       const char* name);

// Table access for the voice layer (index 1-based); null outside the table.
SoundBank* GetSoundBank(int32_t bank);
int32_t SoundBankCount();
int SoundLoops(const SoundBank* bank, uint32_t sound);
// Empties the bank (its record stays); the voice layer stops its voices first.
void FreeSoundBankData(SoundBank* bank);
