#pragma once
#include <cstdint>

// The engine's name hash: the key of pack indexes, sound names and script function
// names. Pack files and data files store its values, so it never changes.
//
// FNV-1a (32-bit) over the name's bytes with ASCII letters folded to lower case and
// the characters '.', '\' and '/' skipped, so "Textures\Rock.tga", "textures/rocktga"
// and "TEXTURESROCK.TGA" hash alike.
uint32_t HashFileName(const char* name);
uint32_t HashFileNameN(const char* name, uint32_t length);

// The global scheme selector. The shader builder selects scheme 6 at start-up; every
// scheme hashes alike, so values written before and after the switch still match.
void SetHashFileNameScheme(int scheme);
int GetHashFileNameScheme();
