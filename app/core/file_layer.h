#pragma once
// The engine file layer: one file open at a time in the whole program.
//
// A name is searched in this order: the developer folder (when one is set), the mounted
// packs by HashFileName of the name (Patch2.dat, Patch.dat, the main pack's ".pat", the
// main pack), then the data root as a loose file. Data names use '\' and were authored
// without regard to case, so a loose lookup maps '\' to '/' and matches each path
// component case-blind.
#include "app/core/sync.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Takes the one-file gate (a second opener waits) and opens the file; returns its size in
// bytes. Returns 0 when the file is missing or empty, and then the gate is already released
// and EngineFileClose must not be called.
uint32_t EngineFileOpen(const char* path);
// Copies the next n bytes of the open file (0 = all that remain); a read past the end
// delivers what remains. Returns the bytes copied.
uint32_t EngineFileRead(void* buffer, uint32_t n);
// Closes the open file and releases the gate; once after each open that returned above 0.
void EngineFileClose();
// Opens, reads and closes a whole file: 1; -1 when it is missing or empty; 0 when fewer bytes than its
// size could be read (out is then empty).
int EngineFileReadWhole(const char* path, std::vector<uint8_t>& out);
// True when EngineFileOpen would find the file; takes no gate and leaves nothing open.
bool EngineFileExists(const char* path);

// Offset of the file inside the first mounted pack (in search order) that holds it; -1 when none.
int64_t FindPackedFile(uint32_t nameHash);
// Like EngineFileOpen, searching the mounted packs only.
uint32_t OpenPackFileByHash(uint32_t nameHash);

// Mounts the main pack and its patches from the data root, replacing what was mounted. The
// main pack is name as a plain pack, else name + ".zpack" compressed. An empty name mounts
// nothing and every file is read loose. Returns 1 when mounted (or nothing asked), -1 when
// the main pack is missing, 0 when any pack is damaged; on failure nothing is mounted.
int MountMainPack(const char* name);
void UnmountPacks();
// 0 while no main pack is mounted; 1 for a plain main pack, 2 for a compressed one.
extern std::atomic<int> PackMode;

// While the hook is set and the mode word has kFileReadProgressBytes, EngineFileRead calls
// the hook after each chunk (at most kFileReadChunk bytes) with the bytes of that chunk.
using FileReadProgressFn = void (*)(uint32_t bytesRead);
constexpr uint32_t kFileReadProgressBytes = 0x10000;
constexpr uint32_t kFileReadChunk = 0x100000;
extern std::atomic<FileReadProgressFn> FileReadProgressHook;
extern std::atomic<uint32_t> FileReadProgressMode;

// Taken by callers around each 1 MiB chunk of a whole-file packfile read.
extern CriticalSection PackfileReadLock;
// Held around every seek and read of files kept open outside the gate (streams, videos,
// the physics kit's reader) so that such reads never overlap. The layer does not take it.
extern CriticalSection FileReadLock;

// Folder that loose names are relative to; empty (the default) is the working folder.
void SetDataRoot(const char* folder);
std::string GetDataRoot();
// Loose files searched before the packs; null or empty switches the developer folder off.
void SetDeveloperFolder(const char* folder);
std::string GetDeveloperFolder();

// Resolves a data name under folder (empty = working folder) to an existing regular file,
// matching each component without regard to case; false when there is none.
bool ResolveLoosePath(const std::string& folder, const char* name, std::string& out);

// Release mode: the release switch is set, or data comes from the packs and the developer
// override is not set.
void SetReleaseSwitch(bool on);
void SetDeveloperOverride(bool on);
bool IsReleaseMode();
