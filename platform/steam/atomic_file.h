#pragma once
// Whole-file writes that never leave a half-written file under the final name: the bytes go
// to a temporary file beside it, are flushed to disk, and the temporary is renamed over the
// final name. A crash before the rename leaves the previous file as it was.
#include <cstdint>
#include <string>

// 1 when written, 0 with a console message when any step fails (the temporary is removed).
int WriteFileAtomic(const std::string& path, const void* data, uint32_t size);

// Reads a whole file of at most maxSize bytes: 1, -1 when it does not exist, 0 when it
// cannot be read or is larger.
int ReadWholeFile(const std::string& path, std::string& out, uint32_t maxSize);

// Creates a folder and its parents; 1 when it exists afterwards.
int MakeFolders(const std::string& path);

// Called after the temporary file is complete and before the rename (crash tests). The
// hook gets the temporary's path; null removes it.
using AtomicWriteFaultHook = void (*)(const char* tempPath);
void SetAtomicWriteFaultHook(AtomicWriteFaultHook hook);
