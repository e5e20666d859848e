// The frame decoders: text lines, NCI status replies, Toledo frames and HID reports.
#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "base/codec.h"
#include "scale/decode.h"

namespace fenwa::scale {
namespace {

// Builds a string from byte values, each narrowed to char, so values above 0x7F and control bytes
// can be written without escape sequences running into the next character.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// The defaults match a stable, accepted, gross reading. Cases list fields positionally in
// declaration order (weight, unit, status, ok, stable, stableReported, net) only as far as they
// differ.
struct Want {
  double weight;
  std::string unit;
  std::string status;
  bool ok = true;
  bool stable = true;
  bool stableReported = true;
  bool net = false;
};

// A fatal ASSERT here returns only from this helper, so the calling loop goes on to the next case.
void expectReading(const Decoded& d, const Want& w, const std::string& label) {
  ASSERT_TRUE(d.reading.has_value()) << label;
  const Reading& r = *d.reading;
  // Decimal text rarely parses to an exact double, hence the 1e-9 tolerance.
  EXPECT_NEAR(r.weight, w.weight, 1e-9) << label;
  EXPECT_EQ(r.unit, w.unit) << label;
  EXPECT_EQ(r.status, w.status) << label;
  // ok belongs to Decoded, not to Reading.
  EXPECT_EQ(d.ok, w.ok) << label;
  EXPECT_EQ(r.stable, w.stable) << label;
  EXPECT_EQ(r.stableReported, w.stableReported) << label;
  EXPECT_EQ(r.net, w.net) << label;
}

// Compound readings are summed into the first unit: "2 lb 3.2 oz" gives 2 + 3.2/16 = 2.2, and "-1
// lb 8 oz" gives -(1 + 8/16) = -1.5. The last complete line decides, so a trailing OL line makes
// an overload with ok false. Without a stability token, stable stays true but stableReported is
// false and status is "unknown".
TEST(DecodeASCII, Lines) {
  struct Case {
    std::string input;
    Want want;
  };
  const Case cases[] = {
      {"ST,GS,+ 1.234 kg\r\n", {1.234, "kg", "stable"}},
      {"US,NT,- 0.500kg\r", {-0.5, "kg", "motion", true, false, true, true}},
      {"2 lb 3.2 oz\r", {2.2, "lb", "unknown", true, true, false}},
      {"-1 lb 8 oz\r", {-1.5, "lb", "unknown", true, true, false}},
      {"1 kg 250 g\r", {1.25, "kg", "unknown", true, true, false}},
      {"1 kg -250 g\r", {1.25, "kg", "unknown", true, true, false}},  // the second part's sign is ignored
      {"12.34", {12.34, "", "unknown", true, true, false}},          // no terminator, no unit
      {"12.30 lb\r\n12.34 lb\r\n", {12.34, "lb", "unknown", true, true, false}},
      {"12.30 lb\r\nOL\r\n", {0, "", "overload", false, false, true}},
      {"12.30 lb\r\nST\r\n", {12.30, "lb", "unknown", true, true, false}},  // a bare ST yields nothing
      {"12.30 lb\r\n12.3", {12.30, "lb", "unknown", true, true, false}},    // the unterminated rest waits
      {"\x02  0.75 LBS S N\x03", {0.75, "lb", "stable", true, true, true, true}},
      {"N 5 G S GS\r", {5, "g", "stable", true, true, true, false}},  // a later token overrides
      {"12 3 lb\r", {12, "lb", "unknown", true, true, false}},
      {".5 OZ\r", {0.5, "oz", "unknown", true, true, false}},
      {"WT: 1.5 Pounds MOTION\r", {1.5, "lb", "motion", true, false, true}},
      {"12.5kgs ERR\r", {12.5, "kg", "fault", true, false, true}},
      {"UNDERLOAD\r", {0, "", "under-zero", false, false, true}},
  };
  // The input itself labels each failure.
  for (const Case& c : cases) expectReading(decodeASCII(c.input), c.want, c.input);
}

TEST(DecodeASCII, NotThisFormat) {
  // The inputs include an NCI status reply and a lone status word, neither of which this decoder
  // takes.
  for (const std::string input : {"", "\r\n\r\n", "ST\r\n", "?\x22\r", "hello world\r", "   ", "OVERTIME\r"}) {
    EXPECT_FALSE(decodeASCII(input).reading.has_value()) << input;
  }
}

TEST(DecodeASCII, KeepsTheTrimmedLine) {
  // Only the last complete line is kept in raw, trimmed, and the leading junk line is dropped.
  const Decoded d = decodeASCII("junk\r\n  ST,GS,+ 1.234 kg  \r\n");
  ASSERT_TRUE(d.reading);
  EXPECT_EQ(d.reading->raw, "ST,GS,+ 1.234 kg");
  EXPECT_EQ(d.reading->protocol, "ascii");
}

TEST(CompleteLines, SplitsAtTerminatorsUpToTheLast) {
  // CR, LF, STX and ETX all end a line, pieces are trimmed, empty ones are dropped, and text after
  // the last terminator is left out.
  EXPECT_EQ(completeLines("a\r\n\x02 b \x03 c\rpartial"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(completeLines("no terminator").empty());
  EXPECT_TRUE(completeLines("\r\n").empty());
}

TEST(WeightPairs, OffsetsUnitsAndSigns) {
  // The spans are byte offsets: the first pair "- 1.5 lbs" covers 0 to 9, sign, blanks and plural
  // unit included. "N" is no unit, so 3 stands alone.
  const auto pairs = weightPairs("- 1.5 lbs 3 N 2g");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].value, -1.5);
  EXPECT_EQ(pairs[0].unit, "lb");
  EXPECT_EQ(pairs[0].start, 0u);
  EXPECT_EQ(pairs[0].end, 9u);
  EXPECT_EQ(pairs[1].value, 3);
  EXPECT_EQ(pairs[1].unit, "lb") << "takes the first pair's unit";
  EXPECT_EQ(pairs[2].unit, "g");
  EXPECT_TRUE(weightPairs("12kgx 3x").empty()) << "no word boundary after the unit or number";
  // "1.5x" fails the word boundary after 5, so the match backs off to "1", where the boundary
  // before '.' holds.
  EXPECT_EQ(weightPairs("1.5x").size(), 1u) << "backs off to the integer part";
  EXPECT_EQ(weightPairs("1.5x")[0].value, 1);
}

// The pattern as a regular expression, used as an oracle for the hand-written matcher on ASCII text.
TEST(WeightPairs, AgreesWithTheRegularExpression) {
  // The regular expression matches an optional sign, blanks, a number, blanks, an optional unit,
  // then a word boundary, ignoring case. Its blank class leaves out \v.
  const std::regex re(R"j(([-+])?[ \t\n\f\r]*(\d+(?:\.\d+)?|\.\d+)[ \t\n\f\r]*(POUNDS?|LBS?|KILOGRAMS?|KGS?|OUNCES?|OZS?|GRAMS?|GMS?|G)?\b)j",
                      std::regex::ECMAScript | std::regex::icase);
  auto oracle = [&](const std::string& line) {
    std::vector<std::tuple<size_t, size_t, double>> out;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), re); it != std::sregex_iterator(); ++it) {
      const auto& m = *it;
      double v = std::stod(m[2].str());
      // Only a matched '-' negates the value, and '+' keeps it positive.
      if (m[1].matched && m[1].str() == "-") v = -v;
      out.emplace_back(static_cast<size_t>(m.position(0)), static_cast<size_t>(m.position(0) + m.length(0)), v);
    }
    return out;
  };
  // The alphabet mixes unit letters with '_', which counts as a word character, and '\v', which is
  // not a blank, so word boundaries and blank skipping are both exercised.
  const std::string alphabet = " \t-+.0123456789kgKGlbsozOUNCESpoundramiSx_,;\v";
  // The fixed seed makes the 20000 lines, each 0 to 13 characters long, the same on every run.
  std::mt19937 rng(12345);
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    const int len = static_cast<int>(rng() % 14);
    for (int i = 0; i < len; ++i) line += alphabet[rng() % alphabet.size()];
    const auto want = oracle(line);
    const auto got = weightPairs(line);
    // Brackets around the line make leading and trailing blanks visible in failure output.
    ASSERT_EQ(got.size(), want.size()) << "[" << line << "]";
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].start, std::get<0>(want[i])) << "[" << line << "]";
      EXPECT_EQ(got[i].end, std::get<1>(want[i])) << "[" << line << "]";
      EXPECT_EQ(got[i].value, std::get<2>(want[i])) << "[" << line << "]";
    }
  }
}

TEST(WeightPairs, FoldsLikeUnicodeCaseFolding) {
  // KELVIN SIGN folds to 'k', so the unit reads as "kg". Its three bytes plus "2", the blank and
  // "G" give an end of 1 + 1 + 3 + 1 = 6.
  const auto kelvin = weightPairs("2 \xE2\x84\xAAG");  // KELVIN SIGN + G
  ASSERT_EQ(kelvin.size(), 1u);
  EXPECT_EQ(kelvin[0].unit, "kg");
  EXPECT_EQ(kelvin[0].end, 6u);
}

TEST(WeightPairs, LongLinesAreLinear) {
  // The 200000-character inputs would take quadratic time for a matcher that rescans from every
  // start position.
  const std::string digits(200000, '7');
  EXPECT_TRUE(weightPairs(digits + "x").empty());
  EXPECT_TRUE(weightPairs(std::string(200000, ' ') + "x").empty());
  // Four hundred digits exceed the double range, so the pair is dropped instead of failing the
  // line.
  EXPECT_EQ(weightPairs(std::string(400, '9') + " kg").size(), 0u) << "a number too large to read is skipped";
}

TEST(DecodeNCI, StatusBytes) {
  struct Case {
    std::string input;
    std::string status;
    bool ok;
    bool stable;
  };
  // A reply is '?' plus one status byte, with an optional LF before it, STX/ETX framing, or a
  // trailing CR. The weight is always 0 and the unit empty.
  const Case cases[] = {
      {bytes({'?', 0x22, 0x0D}), "zero", true, true},
      {bytes({0x0A, '?', 0x21, 0x0D}), "motion", false, false},
      {bytes({0x02, '?', 0x20, 0x03}), "fault", false, false},
      {bytes({'?', 0x28}), "overload", false, false},
      {bytes({'?', 0x24, 0x0D, 'x'}), "under-zero", false, false},
      {bytes({'?', 0x2B}), "motion", false, false},  // motion before overload
  };
  for (const Case& c : cases) {
    const Decoded d = decodeNCI(c.input);
    ASSERT_TRUE(d.reading) << c.status;
    EXPECT_EQ(d.reading->status, c.status);
    EXPECT_EQ(d.ok, c.ok) << c.status;
    EXPECT_EQ(d.reading->stable, c.stable) << c.status;
    EXPECT_TRUE(d.reading->stableReported);
    EXPECT_EQ(d.reading->protocol, "nci");
    EXPECT_EQ(d.reading->weight, 0);
    EXPECT_EQ(d.reading->unit, "");
  }
  // The reply may follow other bytes. raw covers it up to its terminators, shows control bytes by
  // name and drops the trailing 'z', and rawHex covers the same four bytes.
  const Decoded zero = decodeNCI(bytes({'W', 0x0D, '?', 0x22, 0x0D, 0x0A, 'z'}));
  ASSERT_TRUE(zero.reading);
  EXPECT_EQ(zero.reading->raw, "?\"<CR><LF>");
  EXPECT_EQ(zero.reading->rawHex, "3f220d0a");
  EXPECT_EQ(zero.reading->detail, "the scale answered with a status byte (0x22) instead of a weight: 0, stable at zero");
  EXPECT_EQ(decodeNCI(bytes({'?', 0x21})).reading->detail,
            "the scale answered with a status byte (0x21) instead of a weight: 0, still settling (the scale reported motion)");
}

TEST(DecodeNCI, NotThisFormat) {
  // These are rejected: a '?' after other text, a lone '?', 0x02 in the status position, a status
  // byte followed by text, and a second '?' after the reply.
  for (const std::string input : {std::string("A?\x22\r"), std::string("?"), std::string("\r?\x02\r"),
                                  std::string("?\x22x"), std::string("no reply"), std::string("?\x22\r?")}) {
    EXPECT_FALSE(decodeNCI(input).reading) << input;
  }
}

// Frame layout: STX, status bytes a and b, a fixed 0x20 byte, a six-character weight, an optional
// six-character tare, then CR.
std::string toledo(int a, int b, const std::string& weight, const std::string& tare = "") {
  std::string f = bytes({0x02, a, b, 0x20}) + weight + tare + "\r";
  return f;
}

TEST(DecodeToledo, Frames) {
  struct Case {
    std::string input;
    Want want;
  };
  // The first status byte places the decimal point: "001234" reads 12.34 with 0x24, "000012" reads
  // 1200 with 0x20, and "123456" reads 1.23456 with 0x27.
  const Case cases[] = {
      {toledo(0x24, 0x20, "001234"), {12.34, "kg", "stable"}},
      {toledo(0x24, 0x30, "001234"), {12.34, "lb", "stable"}},
      {toledo(0x24, 0x22, "001234"), {-12.34, "kg", "stable"}},
      {toledo(0x24, 0x21, "001234", "000100"), {12.34, "kg", "stable", true, true, true, true}},  // long form, net
      {toledo(0x22, 0x28, "  1234"), {1234, "kg", "motion", true, false}},
      {toledo(0x20, 0x20, "000012"), {1200, "kg", "stable"}},
      {toledo(0x27, 0x20, "123456"), {1.23456, "kg", "stable"}},
      {toledo(0x24, 0x24, "999999"), {9999.99, "kg", "overload", false, false}},
      // An incomplete last frame falls back to the one before.
      {toledo(0x24, 0x20, "000500") + "\x02\x24\x20\x20" "0012", {5, "kg", "stable"}},
  };
  // printable names control bytes so the label stays readable.
  for (const Case& c : cases) expectReading(decodeToledo(c.input), c.want, printable(c.input));
  const Decoded longForm = decodeToledo(toledo(0x24, 0x20, "001234", "000100"));
  // The long form is 1 + 3 + 6 + 6 + 1 = 17 bytes, which is 34 hex digits.
  EXPECT_EQ(longForm.reading->rawHex.size(), 34u);
  EXPECT_EQ(longForm.reading->raw, "<STX>$  001234000100<CR>");
  // rawHex is the lower-case hex of the whole 11-byte short frame.
  EXPECT_EQ(decodeToledo(toledo(0x24, 0x20, "001234")).reading->rawHex, "022420203030313233340d");
}

TEST(DecodeToledo, Rejections) {
  const std::string cases[] = {
      toledo(0x04, 0x20, "001234"),  // status word A lacks 0x20
      toledo(0x64, 0x20, "001234"),  // status word A has 0x40
      toledo(0x24, 0x20, "      "),
      toledo(0x24, 0x20, "12a456"),
      toledo(0x24, 0x20, "   inf"),  // no infinities in a weight
      toledo(0x24, 0x20, "   nan"),
      bytes({0x02, 0x24, 0x20, 0x20}) + "001234X",
      bytes({0x02, 0x24, 0x20, 0x20}) + "0012\r",
      "",
  };
  // A frame missing the weight digits or the CR, or carrying other text, gives no reading at all.
  for (const std::string& c : cases) EXPECT_FALSE(decodeToledo(c).reading) << printable(c);
}

TEST(DecodeHIDReport, Reports) {
  struct Case {
    std::string report;
    Want want;
  };
  // The fourth report carries a seventh byte and is still decoded. rawHex keeps all bytes,
  // including that extra one.
  const Case cases[] = {
      {bytes({0x03, 0x04, 0x0B, 0xFF, 0x39, 0x30}), {1234.5, "oz", "stable"}},
      {bytes({0x03, 0x05, 0x0C, 0x00, 0x0A, 0x00}), {-10, "lb", "under-zero", false, false}},
      {bytes({0x03, 0x02, 0x02, 0x00, 0x00, 0x00}), {0, "g", "zero"}},
      {bytes({0x03, 0x03, 0x03, 0xFD, 0xD2, 0x04, 0x99}), {1.234, "kg", "motion", true, false}},
      {bytes({0x03, 0x01, 0x0C, 0x00, 0x00, 0x00}), {0, "lb", "fault", false, false}},
      {bytes({0x03, 0x06, 0x01, 0x00, 0xFF, 0xFF}), {65535, "mg", "overload", false, false}},
      {bytes({0x03, 0x07, 0x08, 0x7F, 0x01, 0x00}), {1e127, "t", "needs-calibration", false, false}},
      {bytes({0x03, 0x08, 0x09, 0x80, 0x01, 0x00}), {0, "ton", "needs-rezero", false, false}},
  };
  for (const Case& c : cases) {
    const Decoded d = decodeHIDReport(c.report);
    expectReading(d, c.want, printable(c.report));
    if (!d.reading) continue;
    EXPECT_EQ(d.reading->protocol, "hid");
    // HID readings have no text form, so raw stays empty.
    EXPECT_EQ(d.reading->raw, "");
    EXPECT_EQ(d.reading->rawHex, base::hexEncode(c.report));
  }
}

TEST(DecodeHIDReport, Rejections) {
  for (const std::string& r : {bytes({0x03, 0x04, 0x05, 0x00, 0x01, 0x00}), bytes({0x03, 0x04, 0x0D, 0x00, 0x01, 0x00}),
                               bytes({0x03, 0x04, 0x00, 0x00, 0x01, 0x00}), bytes({0x03, 0x00, 0x0B, 0x00, 0x01, 0x00}),
                               bytes({0x03, 0x09, 0x0B, 0x00, 0x01, 0x00}), bytes({0x03, 0x04, 0x0B, 0x00, 0x01})}) {
    EXPECT_FALSE(decodeHIDReport(r).reading) << printable(r);
  }
}

TEST(SerialDecoders, InTheirOrder) {
  std::vector<std::string_view> names;
  // The decoders are listed in the fixed order serialDecoders gives them, and this order is
  // checked exactly.
  for (const decoder& d : serialDecoders()) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"toledo", "nci", "ascii"}));
}

}  // namespace
}  // namespace fenwa::scale
