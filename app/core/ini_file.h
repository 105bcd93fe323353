#pragma once
// Engine settings from the INI file "vlx.ini": integers by section and key.
//
// Format: "[section]" lines open a section, "key = value" lines give an integer (decimal,
// or hexadecimal with "0x"), lines starting with ';' or '#' are comments. Section and key
// names match without regard to case; when a key repeats in one section the first wins.
//
// A section may have a quality level (0-4, named "null", "low", "med", "high", "veryhigh");
// its settings are then read from the section "name.level", e.g. "dedevirud.dpshadowmaps.high".

constexpr const char* kIniFileName = "vlx.ini";
constexpr int kMaxIniSectionLevels = 32;
constexpr int kIniQualityLevels = 5;

// The integer of key in section (at its registered quality level), or defaultValue when the
// file, the section or the key is missing or the value is not an integer. The first call
// loads "vlx.ini" from the data root when nothing was loaded yet.
int GetIniSetting(const char* section, const char* key, int defaultValue);

// Reads an INI file, replacing the settings held; 1, -1 when the file is missing (the
// settings are then empty), 0 when it cannot be read.
int LoadIniFile(const char* path);
// Replaces the settings held with those of an INI text.
void LoadIniText(const char* text);
// Forgets the settings, so that the next GetIniSetting loads "vlx.ini" again.
void ResetIniSettings();

// Sets the quality level of a section (replacing an earlier one); 0 when the level is
// outside 0-4 or the table of 32 section levels is full.
int RegisterIniSectionLevel(const char* section, int level);
void ClearIniSectionLevels();
// "null", "low", "med", "high", "veryhigh" for 0-4; null outside.
const char* IniQualityLevelName(int level);
