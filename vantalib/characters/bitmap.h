#pragma once
// Bitmap characters: movies carry no pixels, only a bitmap info naming a texture that the host made
// from the images beside the movie. Fills find it by the character's id.
#include "vantalib/characters/renderer.h"
#include "vantalib/movie/records.h"
#include "vantalib/script/ref_count.h"

#include <cstdint>

namespace vantalib {

class CDefineBitmap : public CCHARACTERDEF {
public:
    explicit CDefineBitmap(int32_t code = kTagDefineBitsLossless) : CCHARACTERDEF(code) {}
    // The id; then, for every code but 8 (JPEG tables), a bitmap info body.
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    int32_t GetRecordKind() const override { return GetCode() == kTagJPEGTables ? kRecordCharacter : kRecordBitmap; }
    // Without a reference of the caller's: holders add their own.
    virtual CBITMAPINFO* GetBitmapInfo() { return bitmap.Get(); }

    CRef<CBITMAPINFO> bitmap;  // null for code 8 and until read
};

}  // namespace vantalib
