#pragma once
// Map data: act files, per-area blocks and the global block. Free functions on the map so the
// map object needs no knowledge of the format; the game map's virtual operations forward here.
//
// Every reader checks each count, size, index and name against the bytes that remain, and
// walks a whole block (or a whole act) once before it changes anything: a refused block or
// act leaves the map exactly as it was.
#include <cstddef>
#include <cstdint>
#include <vector>

class ZWMap;

constexpr uint32_t kZWMapDataMagic = 0x73135311u;
constexpr uint32_t kZWMapDataMagicSwapped = 0x11531373u;
// The format version that the game map reads and stamps.
constexpr uint32_t kZWMapDataVersion = 0xD60034u;
constexpr int kZWAreaHeaderWords = 23;

enum ZWMapDataCode {
    kZWMapDataOk = 0,
    kZWMapDataCorrupt = 1,
    kZWMapDataOutOfDate = 2,
    kZWMapDataTooNew = 3,
};

struct ZWMapDataStatus {
    int code = kZWMapDataOk;
    size_t offset = 0;    // of the first problem, from the start of the image read
    size_t consumed = 0;  // bytes read on success
};

// "Map data corrupt", "Map data out of date", "Map data too new - need a newer build"; "" for ok.
const char* ZWMapDataMessage(int code);
// The version the map accepts: its own, or the game map's when the map class gives none.
uint32_t ZWDataVersion(ZWMap& map);

// One per-area block into the current area. A block whose first word is the swapped magic is
// read as if every word were byte-reversed. The map's game sections follow the base sections
// (ZWMap::ReadGameAreaSections); bytes after them (all of them for a map without game sections)
// are kept with the area and written back after them.
ZWMapDataStatus ZWLoadMapData(ZWMap& map, const uint8_t* block, size_t size);
// Byte size of the current area's block as ZWSaveMapData writes it (0 without rectangles).
// leaveOut omits the flagged graph-script elements; emptyForm writes zero counts and leaves the
// counted records out.
size_t ZWGetMapDataSize(ZWMap& map, int leaveOut = 0, int emptyForm = 0);
// Writes the current area's block into out (at least ZWGetMapDataSize bytes); returns the
// bytes written, 0 when the area has no rectangles or out is too small.
size_t ZWSaveMapData(ZWMap& map, uint8_t* out, size_t capacity, int leaveOut = 0, int emptyForm = 0);
// The same block without the edge rebuild that follows a save: for the act writer, which visits every area and
// leaves each as it found it.
size_t ZWWriteAreaBlock(ZWMap& map, uint8_t* out, size_t capacity, int leaveOut = 0, int emptyForm = 0);

// The global block (asset groups, tables, sound groups, map-wide lists, sign-text keys).
ZWMapDataStatus ZWLoadGlobalData(ZWMap& map, const uint8_t* data, size_t size);
size_t ZWGetGlobalDataSize(ZWMap& map);
size_t ZWSaveGlobalData(ZWMap& map, uint8_t* out, size_t capacity);

// A whole act image: two leading words, the area entries, the global block and the rest of
// the file (the game part of the global block and the trailing list), kept as it stands.
// requestedArea -1 reads every entry; another value reads entries 0 and that area. The map is
// emptied first, but only once the image has been found sound. The current area afterwards is
// the one that was current before.
ZWMapDataStatus ZWLoadActData(ZWMap& map, const uint8_t* data, size_t size, int32_t requestedArea = -1);
// Writes every area that has rectangles, then the global block and the kept tail.
std::vector<uint8_t> ZWSaveActData(ZWMap& map);

// Reads the act file through the engine file layer into the live map; reports the system's
// message through ConsolePrint. 1 on success, 0 on failure (the map is then unchanged).
// Has the signature of the game flow's act loader (SetActMapLoader). A load sets the checkpoints' map identity
// to the map's data version and the file's stamp (ActFileStamp), which is never 0.
int ZWLoadActFile(const char* fileName, int32_t requestedArea);
uint64_t ActFileStamp(const uint8_t* data, size_t size);
// The same for a given map and a path in the host file system (tools and tests).
ZWMapDataStatus ZWLoadActPath(ZWMap& map, const char* path, int32_t requestedArea = -1);

// The map-data dump: the current area's block alone (no act container), written whole into
// path ("mapData.dat" by default) in the host file system. 1 on success, 0 when the area has
// no rectangles or the file cannot be written.
int ZWDumpMapData(ZWMap& map, const char* path = nullptr);
// The editor's map-data message: area index, reload flag, then one per-area block filling the
// rest of the payload. The block is checked before anything changes: a refused message leaves
// the map as it was (the reload flag empties the map only once the block is found sound). The
// named area is read and the previously current area selected again. The global block behind
// the block's game sections is not read here.
ZWMapDataStatus ZWLoadEditorMapData(ZWMap& map, const uint8_t* payload, size_t size);

// Upper-cases letters and turns every other non-alphanumeric character (and a leading digit)
// into '_', unless the text begins with "subtitle". Works in place within size bytes.
void ZWSanitiseName(char* text, size_t size);
// The two inventory texture names of an asset path: its last path element + "_inv1" and
// "_inv2". 0 when the name has no backslash; the texts are cut to size.
int ZWMakeInventoryTextureNames(const char* assetName, char* first, char* second, size_t size);
