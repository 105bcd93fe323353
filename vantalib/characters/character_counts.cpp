#include "vantalib/characters/character_counts.h"

#include "vantalib/characters/bitmap.h"
#include "vantalib/characters/button.h"
#include "vantalib/characters/edit_text.h"
#include "vantalib/characters/font.h"
#include "vantalib/characters/morph_shape.h"
#include "vantalib/characters/shape.h"
#include "vantalib/characters/sound.h"
#include "vantalib/characters/text.h"
#include "vantalib/movie/movie_definition.h"

namespace vantalib {

CCharacterCounts CountCharacters(const CMovieDefinitionImpl& definition) {
    CCharacterCounts n;
    definition.ForEachDefinition([&n](CCHARACTERDEF* d) {
        if (auto* font = d->AsFont()) {
            ++n.fonts;
            n.glyphs += font->GetGlyphCount();
        } else if (d->AsShape()) {
            ++n.shapes;
        } else if (d->AsSpriteDefinition()) {
            ++n.sprites;
        } else if (d->AsSound()) {
            ++n.sounds;
        } else if (dynamic_cast<CDefineMorphShape*>(d)) {
            ++n.morphs;
        } else if (dynamic_cast<CDefineText*>(d)) {
            ++n.texts;
        } else if (dynamic_cast<CDefineEditText*>(d)) {
            ++n.editTexts;
        } else if (dynamic_cast<CDefineButton*>(d)) {
            ++n.buttons;
        } else if (dynamic_cast<CDefineBitmap*>(d)) {
            ++n.bitmaps;
        }
    });
    return n;
}

}  // namespace vantalib
