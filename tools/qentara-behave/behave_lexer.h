#pragma once
// Tokens of the tool's readable forms: words (names, numbers, @N), "texts" with \" \\ \n \t \xHH
// escapes, the brackets ( ) [ ] { }, and '#' comments to the end of the line. Each token keeps
// its line so readers report "FILE:LINE: cause".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BehaveToken {
    enum Kind : uint8_t { kWord, kText, kOpen, kClose, kEnd };
    Kind kind = kEnd;
    char bracket = 0;   // '(' '[' '{' for kOpen, ')' ']' '}' for kClose
    int line = 0;
    std::string text;   // the word, or the text with its escapes resolved
};

// Splits a whole text into tokens (the last one kEnd): 1, or 0 with "FILE:LINE: cause" in error.
// Texts longer than the input itself cannot occur, so every token is bounded by the input. Lines
// count from firstLine (a text cut out of a longer file).
int BehaveTokenize(const char* data, size_t size, const char* fileName, std::vector<BehaveToken>& out,
                   std::string& error, int firstLine = 1);

// A text as the lexer reads it back: quoted, with the escapes above.
std::string BehaveQuote(const std::string& text);

// "FILE:LINE: cause".
std::string BehaveWhere(const char* fileName, int line, const std::string& cause);

// Reads a whole file: 1, or 0 with "FILE: cause" (missing, unreadable or over maxBytes).
int BehaveReadFile(const char* path, size_t maxBytes, std::vector<uint8_t>& out, std::string& error);
// Writes bytes to a file: 1, or 0 with a cause.
int BehaveWriteFile(const char* path, const void* data, size_t size, std::string& error);
