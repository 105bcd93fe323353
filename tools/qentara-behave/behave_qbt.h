#pragma once
// The object text form of a behaviour file (".qbt"), a 1:1 view of the binary file:
//
//   # a comment
//   @0 BhvSkeleton {
//       name "Biped"
//       parentIndices [ -1 0 1 ]
//       referencePose [ ( 0 0 0.95 0  0 0 0 1  1 1 1 1 ) ... ]
//   }
//   @1 BhvRootLevelContainer { namedVariants [ { name "skeleton" className "BhvSkeleton" variant @0 } ] }
//
// One block per object: `@N ClassName { field value ... }`, N its index, the class its exact
// registered name. The last block is the root. Fields are named as the class's Describe names them
// (a name that is not a plain word is quoted) and take the declared type's form:
//   bool true|false; int16, int32, int64 and float numbers (floats as %.9g, or hex floats, inf, nan, and a NaN other
//   than the plain quiet one with its sign and 23-bit payload: -nan:0x400001);
//   string "text"; reference @N or none; vector and quaternion ( x y z w ); transform
//   ( translation xyzw  rotation xyzw  scale xyzw ), 12 numbers; bytes "hex digits"; struct
//   { field value ... }; array [ element ... ] of any of these.
// A field left out keeps the class's default; a field the class does not declare is refused.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_file.h"

inline constexpr size_t kQbtMaxBytes = size_t(128) << 20;
inline constexpr int kQbtMaxNesting = 40;  // brackets inside brackets

// Every object in file order as object text (deterministic: the same objects give the same bytes).
// The root must be the last object, as the file writer orders them; 1, or 0 with a cause.
int QbtWrite(const BhvFileContents& contents, std::string& text, std::string& error);

// Makes the objects of an object text through the class registry and assigns their declared
// fields; references are resolved once every object exists. Finish is not run. 1 with out filled
// (root: the last block), or 0 with "FILE:LINE: cause" and out left empty.
int QbtRead(const char* data, size_t size, const char* fileName, BhvFileContents& out, std::string& error);

// The object a reference word other than `none` names (the whole word, "@NAME"); null when none.
using QbtLookup = std::function<BhvObject*(const std::string& word)>;

// Assigns the declared fields of one object from one struct of object text, `{ field value ... }`
// and nothing after it, as a block's fields are read; reference words resolve through `lookup`.
// Lines count from firstLine. 1, or 0 with "FILE:LINE: cause" (the object may be half assigned).
int QbtReadFields(const char* data, size_t size, const char* fileName, int firstLine, BhvObject& object,
                  const QbtLookup& lookup, std::string& error);

// Object text to behaviour file bytes: 1, or 0 with a cause.
int QbtBuild(const char* data, size_t size, const char* fileName, std::vector<uint8_t>& bytes, std::string& error);
// Behaviour file bytes to object text: 1, or 0 with a cause.
int QbtDump(const uint8_t* data, size_t size, const char* fileName, std::string& text, std::string& error);
