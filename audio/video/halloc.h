#pragma once
// The hierarchical allocator: blocks threaded into their parent's list of children, so that one free of a
// root releases a whole tree. Callers hold data addresses only; each block's header stands just before its
// data. Blocks of one tree belong to one thread.
//
// Every allocation reports failure as null, the tree left as it was: a reader of outside bytes that asks for
// a block it cannot have fails its read instead of ending the process.
#include <cstddef>

// Reallocation semantics: (null, n) allocates, (p, n) resizes, (p, 0) frees and answers null.
using HAllocFn = void* (*)(void* block, size_t size);

// The function every block goes through; the C runtime's, freeing on size 0, until replaced (tests use this to
// make allocations fail). Null restores the runtime's.
void HSetAllocFunction(HAllocFn fn);

// A block of one data byte with no parent, not cleared; null on failure.
void* HAllocRoot();
// A block of size bytes cleared to zero, attached as the first child of parent (or to nothing when null);
// null for size 0 or on failure.
void* HAllocZeroed(void* parent, size_t size);
// A block with no parent, not cleared; null for size 0 or on failure.
void* HMalloc(size_t size);
// Null block: as HMalloc. Size 0: HFree, null. Otherwise the block is resized and relinked at its new address,
// children kept; on failure null, and the old block stays valid and linked.
void* HRealloc(void* block, size_t size);
// Unlinks the block from its parent and attaches it as the first child of newParent (to nothing when null).
// A null block is ignored.
void HAttach(void* block, void* newParent);
// Frees the block's descendants depth first, unlinks it and frees it; null is ignored.
void HFree(void* block);
