#pragma once
// Compiles a small readable description of a movie into the player's compiled movie form, with
// the player's own record classes writing every body. The description, one statement a line
// ('#' starts a comment, strings may be quoted):
//
//   movie WIDTH HEIGHT [rate R] [version V] [frames N] [images N]   stage in pixels; first line
//   show                                   closes a frame (ShowFrame)
//   place ID depth D [OPTIONS]             PlaceObject2 of a character
//   move depth D [OPTIONS]                 moves what is at the depth
//   replace ID depth D [OPTIONS]           replaces what is at the depth
//     OPTIONS: name N, at X Y (pixels), matrix A B TX C D TY (twips), scale SX SY,
//              cxform RM RA GM GA BM BA AM AA, alpha A, ratio R, clip DEPTH, code 4|26
//   on EVENT[,EVENT...] [key K] HEX...      a clip action of the last place, move or replace
//   remove depth D | remove ID depth D     RemoveObject2 | RemoveObject
//   label NAME [frame F]                   FrameLabel (frame: the current frame by default)
//   action HEX...                          DoAction with these action bytes
//   initaction SPRITE HEX...               DoInitAction
//   background R G B [A]                   SetBackgroundColor
//   export ID NAME [ID NAME...]            ExportAssets
//   import URL ID NAME [ID NAME...]        ImportAssets
//   font ID NAME [code 10] [flags F] [layout ASCENT DESCENT LEADING] [bake TTF PIXELS CHARACTERS]
//                                          DefineFont2 (DefineFont with code 10); bake: a quad glyph with
//                                          its texture glyph per character (32..255) on pages the font
//                                          baker makes of the TrueType font, which go into the data block
//     glyph CODE ADVANCE                   a glyph of the font; the body lines below describe it
//     texture [bitmap T W H] [rect X0 Y0 X1 Y1]   the texture glyph of the last glyph
//     kerning FIRST SECOND ADJUSTMENT
//   bitmap ID [code C] [image FILE.tga | texture T W H]   a bitmap character (code 8: the id alone);
//                                          image: the file goes into the data block, the bitmap info
//                                          names its index there
//   shape ID [code 2|22|32] [bounds X0 Y0 X1 Y1]   a shape (bounds: the box of its vertices)
//     vertices X Y ...                     body lines of the shape, key or glyph defined last
//     group FILL INDEX... [lines INTEGER...]   a triangle strip tied to a fill (the line part as is)
//     fill solid R G B A | fill gradient R G B A R G B A [matrix ...] [type 0x10|0x12]
//          | fill gradient texture T W H [matrix ...] | fill bitmap ID [type 0x40..0x43] [matrix ...]
//          | fill type T                   (a gradient's ramp goes into the data block; without a
//                                          matrix it spans the shape's box)
//   morph ID [start X0 Y0 X1 Y1] [end X0 Y0 X1 Y1]   a morph shape
//     mfill solid R G B A R G B A | mfill gradient [start M] [end M] texture T W H...
//          | mfill bitmap ID [type T] [start M] [end M] | mfill type T
//     mline START_WIDTH END_WIDTH R G B A R G B A
//     key RATIO                            a key shape; the body lines below describe it
//   text ID [code 11|33] [bounds X0 Y0 X1 Y1] [matrix A B TX C D TY]
//     record [font ID HEIGHT] [colour R G B A] [x X] [y Y] ["TEXT" | glyphs INDEX:ADVANCE...]
//   edittext ID [bounds X0 Y0 X1 Y1] [font ID HEIGHT] [colour R G B A] [max N] [align A]
//            [margins LEFT RIGHT INDENT LEADING] [text "T"] [var NAME] [flags F]
//   button ID [menu] [code 7|34]
//     state up,over,down,hit CHARACTER [depth D] [at X Y] [matrix ...] [cxform ...]
//     condition BITS HEX...                an action list run on the transitions of those bits
//   sound ID [format F] [samples N] [data HEX...]
//   startsound ID [in N] [out N] [loops N] [envelope POSITION LEFT RIGHT...]
//   streamhead [code 18|45] FORMAT SAMPLES [latency L] | streamblock HEX...
//   protect [TEXT] | debugger [TEXT] | limits RECURSION TIMEOUT | tabindex DEPTH INDEX
//   raw CODE [HEX...]                      a record of any code with these body bytes
//   sprite ID [frames N] ... end           DefineSprite around the statements between
//
// HEX is a run of hexadecimal bytes ("96 04 00" or "960400"), or a script block: "{" at the end
// of the line, then one action a line (or several split by ';') up to a line holding only "}".
// Frame counts default to the number of "show" statements of the timeline. Inside character bodies
// lengths are twips; placements take pixels ("at").
//
// Actions of a script block, by name (any letter case): the one-byte actions ("add", "trace",
// "getvariable", "callmethod", ...), and
//   push V...        "text", a number (32-bit float), i:N (integer), d:N (double), true, false,
//                    null, undefined, r:N (register), c:N and cc:N (constants)
//   constantpool "a" "b" ...   gotoframe N   gotoframe2 FLAGS   gotolabel "L"   settarget "T"
//   storeregister R  geturl "U" "W"   geturl2 M   waitforframe F S   waitforframe2 S   call
//   jump L | if L | with L      to the label "L:" (with: the block ends there)
//   function NAME P...  ...  endfunction        (NAME "" for an anonymous function)
//   function2 NAME REGISTERS FLAGS [R:]P...  ...  endfunction
//   raw HEX...       bytes as they are
#include <cstdint>
#include <string>
#include <vector>

namespace qentara_movie {

// A compiled movie and the images that travel with it in its data block, in block order.
struct MovieBuild {
    std::vector<uint8_t> movie;
    std::vector<std::vector<uint8_t>> images;
};

// The compiled movie and its images, files named relative to baseDir; or false with "line N: ..."
// in error.
bool CompileMovie(const std::string& text, const std::string& baseDir, MovieBuild& out, std::string& error);
// The compiled movie bytes alone (files relative to the working folder).
bool CompileMovieDescription(const std::string& text, std::vector<uint8_t>& out, std::string& error);
// The action bytes of a script (the statements of a script block), appended to out; false with
// "script line N: ..." in error.
bool AssembleActions(const std::string& text, std::vector<uint8_t>& out, std::string& error);

}  // namespace qentara_movie
