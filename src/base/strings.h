// Text helpers with Go's semantics (white space is Unicode white space in the ASCII and Latin-1 ranges;
// case folding is ASCII unless said otherwise).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::base {

bool isSpace(char c);
std::string_view trimSpace(std::string_view s);
std::string toLowerASCII(std::string_view s);
std::string toUpperASCII(std::string_view s);
// Unicode simple case folding for Latin letters, which is what the keys and names we compare use.
bool equalFold(std::string_view a, std::string_view b);
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view part);
bool containsFold(std::string_view s, std::string_view part);
std::vector<std::string> split(std::string_view s, std::string_view sep);
// Fields separated by runs of white space, none empty.
std::vector<std::string> fields(std::string_view s);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
// Parses a whole decimal integer (optional sign); false on anything else or overflow.
bool parseInt(std::string_view s, long long& out);

}  // namespace fenwa::base
