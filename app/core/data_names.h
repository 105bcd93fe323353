#pragma once
// Names of files inside the data folder that outside input hands to the game: never rooted, never with a
// drive letter, never climbing out with "..".
// 1 when the name is a data-folder name; otherwise 0 and, when reason is given, why.
int IsSafeDataName(const char* name, const char** reason);
