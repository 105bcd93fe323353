#include "platform/behaviour/bhv_scratch.h"

#include <new>

#include "app/core/console.h"

namespace {

size_t RoundUp(size_t bytes) {
    return (bytes + BhvScratch::kAlignment - 1) / BhvScratch::kAlignment * BhvScratch::kAlignment;
}

BhvScratch::Block NewBlock(size_t atLeast) {
    const size_t size = atLeast > BhvScratch::kBlockBytes ? atLeast : BhvScratch::kBlockBytes;
    return {static_cast<uint8_t*>(::operator new(size, std::align_val_t(BhvScratch::kAlignment))), size, 0};
}

}  // namespace

BhvScratch::~BhvScratch() {
    for (Block& b : m_blocks) ::operator delete(b.base, std::align_val_t(kAlignment));
}

BhvScratch& BhvScratch::ForThread() {
    thread_local BhvScratch scratch;
    return scratch;
}

size_t BhvScratch::PoseBytes(int32_t boneCount) {
    return RoundUp(size_t(boneCount > 0 ? boneCount : 0) * sizeof(BhvQsTransform));
}

void* BhvScratch::Allocate(size_t bytes) {
    bytes = RoundUp(bytes ? bytes : 1);
    // Blocks after the newest piece's block are empty; pieces are cut in stack order across them.
    for (;;) {
        if (m_current == m_blocks.size()) {
            m_blocks.push_back(NewBlock(bytes));
            break;
        }
        Block& b = m_blocks[m_current];
        if (b.size - b.used >= bytes) break;
        if (b.used == 0) {  // empty but too small: replaced by one that fits
            ::operator delete(b.base, std::align_val_t(kAlignment));
            b = NewBlock(bytes > b.size * 2 ? bytes : b.size * 2);
            break;
        }
        ++m_current;
    }
    Block& b = m_blocks[m_current];
    void* at = b.base + b.used;
    b.used += bytes;
    m_pieces.push_back(Piece{at, bytes, m_current});
    m_inUse += bytes;
    return at;
}

int BhvScratch::Release(void* piece) {
    if (m_pieces.empty() || m_pieces.back().at != piece) {
        ConsolePrint("Behaviour scratch: release of %p refused, the newest piece is %p (%zu in use)\n", piece,
                     m_pieces.empty() ? nullptr : m_pieces.back().at, m_pieces.size());
        DebugHook();
        return 0;
    }
    const Piece p = m_pieces.back();
    m_pieces.pop_back();
    m_blocks[p.block].used -= p.bytes;
    m_inUse -= p.bytes;
    // Back to the block of the newest remaining piece, so freed blocks are reused in order.
    m_current = m_pieces.empty() ? 0 : m_pieces.back().block;
    return 1;
}

size_t BhvScratch::BytesReserved() const {
    size_t total = 0;
    for (const Block& b : m_blocks) total += b.size;
    return total;
}
