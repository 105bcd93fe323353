#include "vantalib/characters/bitmap.h"

namespace vantalib {

ReadResult CDefineBitmap::Read(CStream& stream) {
    if (!ReadId(stream)) return kReadDamaged;
    if (GetCode() == kTagJPEGTables) return kReadOk;
    bitmap = ReadBitmapInfo(stream);
    return bitmap ? kReadOk : kReadDamaged;
}

void CDefineBitmap::Write(CRAMStream& stream) const {
    CCHARACTERDEF::Write(stream);
    if (GetCode() == kTagJPEGTables) return;
    WriteBitmapInfo(stream, bitmap ? *bitmap : CBITMAPINFO());
}

}  // namespace vantalib
