#pragma once
// Host files: the program's own files on the host file system (settings, saves, statistics, recordings,
// caches, the tools' inputs and outputs), read and written whole. Data files are read through the file
// layer (file_layer.h) instead, which also searches the packs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a whole file of at most maxSize bytes. 1; -1 when it does not exist; 0 when it cannot be read,
// is not a regular file or holds more than maxSize bytes, with errno saying why (EFBIG for the bound).
// out is empty unless 1 is returned.
int ReadHostFile(const char* path, std::vector<uint8_t>& out, uint64_t maxSize);
int ReadHostFile(const char* path, std::string& out, uint64_t maxSize);

// Writes a whole file so that no half-written file ever stands under its name: the bytes go to a
// temporary file beside it (the name with ".tmp" and a number appended), are flushed to disk, the
// temporary is renamed over the name and the folder is flushed. A failure or a crash before the
// rename leaves the previous file as it was. mode gives the permission bits of a new file (less the
// umask). 1 when written, 0 with a console message when any step fails (the temporary is removed).
int WriteHostFileAtomic(const char* path, const void* data, size_t size, uint32_t mode = 0666);

// Creates a folder and its parents (mode 0700); 1 when it exists afterwards, 0 with a console message.
int MakeHostFolders(const char* path);

// Called once the temporary file is complete, before the rename, with the temporary's path (crash
// tests end the process there); null removes it.
using HostFileWriteFaultHook = void (*)(const char* tempPath);
void SetHostFileWriteFaultHook(HostFileWriteFaultHook hook);
