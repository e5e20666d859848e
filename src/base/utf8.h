// UTF-8 helpers with Go's rules: invalid bytes decode as one-byte errors, surrogates and overlong forms
// are invalid.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace fenwa::base::utf8 {

// Decodes one rune at the start of s into r; returns its length in bytes, or 0 when the bytes there are
// not valid UTF-8 (or s is empty).
size_t decode(std::string_view s, char32_t& r);
void append(std::string& out, char32_t r);
size_t runeCount(std::string_view s);
// The first n runes of s (an invalid byte counts as one rune).
std::string_view truncateRunes(std::string_view s, size_t n);
bool valid(std::string_view s);
// s with every invalid byte sequence replaced by U+FFFD.
std::string toValid(std::string_view s);
// Go's unicode.IsPrint, approximated: letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrint(char32_t r);

}  // namespace fenwa::base::utf8
