#pragma once
// One line of text per commit message, as the editor host lists them and the link's console shows an applied
// commit: the prefix "0001 [A3] " (the area letter A, F for the slot's bit 11, C for bit 15 of the id, then the
// slot), then the body of the message's kind. Only the message is read (and, when a map is given, the names of the
// state blocks and sequences it names); every text stops at the payload's end and every word past it reads as 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ZWMap;

struct ZWCommitDescription {
    std::string text;
    // The 32-bit words the message takes in a message list: id, length, the payload rounded up to words, and the
    // trailer's two words when the word after the payload is its marker.
    uint32_t words = 0;
};

// A message shorter than its 8-byte header describes as an empty text of 0 words.
ZWCommitDescription DescribeCommitMessage(const uint8_t* message, size_t length, const ZWMap* map = nullptr);

// The kinds the description table and its payload rules know, in order (the game data's not among them).
std::vector<uint32_t> DescribedCommitKinds();
// One commit of every described kind and of every game-data kind: the game data's seeds of the builder, and for
// each other kind a message of area 2 whose payload word n is the character '0' + n (a word of 48 + n, a
// one-letter text): the golden descriptions' input.
std::vector<std::vector<uint8_t>> DescriptionSeedCommits();
// A description as one line: carriage returns and line feeds written as backslash-r and backslash-n.
std::string EscapedDescription(const std::string& text);
