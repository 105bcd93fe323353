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
//   font ID NAME [flags F] [layout ASCENT DESCENT LEADING]   DefineFont2 without glyphs
//   protect [TEXT] | debugger [TEXT] | limits RECURSION TIMEOUT | tabindex DEPTH INDEX
//   raw CODE [HEX...]                      a record of any code with these body bytes
//   sprite ID [frames N] ... end           DefineSprite around the statements between
//
// HEX is a run of hexadecimal bytes ("96 04 00" or "960400"), or a script block: "{" at the end
// of the line, then one action a line (or several split by ';') up to a line holding only "}".
// Frame counts default to the number of "show" statements of the timeline.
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

// The compiled movie bytes, or false with "line N: ..." in error.
bool CompileMovieDescription(const std::string& text, std::vector<uint8_t>& out, std::string& error);
// The action bytes of a script (the statements of a script block), appended to out; false with
// "script line N: ..." in error.
bool AssembleActions(const std::string& text, std::vector<uint8_t>& out, std::string& error);

}  // namespace qentara_movie
