// Units, rounding, completing a reading, its description and JSON, the read error and the device record.
#include <cmath>

#include <gtest/gtest.h>

#include "base/json.h"
#include "scale/scale.h"

namespace fenwa::scale {
namespace {

// Each pair is an input and the canonical code it must give, and an empty code means rejected.
// Surrounding spaces and case are ignored, and long or plural forms map to the short code. Yet
// "troy  ounce" with two inner spaces is rejected, where one space or none gives "ozt".
TEST(NormalizeUnit, AcceptedSpellings) {
  const std::pair<std::string, std::string> cases[] = {
      {" LBS", "lb"},   {"Troy Ounce", "ozt"}, {"tonne", "t"},   {"tons", "ton"},  {"stone", ""},
      {"", ""},         {"#", "lb"},           {"GMS", "g"},     {"kilos", "kg"},  {"pennyweights", "dwt"},
      {"grains", "gr"}, {"carat", "ct"},       {"mg", "mg"},     {"ozs", "oz"},    {"metricton", "t"},
      {"troyounce", "ozt"}, {"troy  ounce", ""}, {"\xE2\x84\xAAG", "kg"},  // Kelvin sign lower-cases to k
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(NormalizeUnit(text), want) << text;
}

// Exact equality means the constants are stored as these literal values. Only canonical codes are
// looked up, so "LB" and the empty code give nothing.
TEST(GramsPer, ExactConstantsAndUnknowns) {
  EXPECT_EQ(*gramsPer("oz"), 28.349523125);
  EXPECT_EQ(*gramsPer("gr"), 0.06479891);
  EXPECT_EQ(*gramsPer("t"), 1000000);
  EXPECT_FALSE(gramsPer(""));
  EXPECT_FALSE(gramsPer("LB")) << "only canonical codes";
}

// Each case is digits, input and expected value: halves go away from zero (2.5 to 3, -2.5 to -3),
// and tiny negatives become plain zero.
TEST(RoundTo, HalvesAwayFromZeroAndNoNegativeZero) {
  struct Case {
    int d;
    double x, want;
  };
  const Case cases[] = {{2, -0.001, 0}, {3, 43.5277, 43.528}, {0, 2.5, 3}, {0, -2.5, -3}, {4, 2.72049999, 2.7205},
                        {6, -0.0000004, 0}};
  for (const Case& c : cases) {
    const double got = roundTo(c.d, c.x);
    EXPECT_EQ(got, c.want) << c.x;
    // -0 compares equal to 0, so only the sign-bit check can catch a negative zero.
    EXPECT_FALSE(std::signbit(got) && got == 0) << c.x << " gave -0";
  }
  // A NaN input gives NaN.
  EXPECT_TRUE(std::isnan(roundTo(2, NAN)));
}

// 1.234 kg is 1234 g, and 1234 / 28.349523125 is about 43.5277, shown as 43.528. So lb is rounded
// to four places and oz to three, the same roundings checked in the roundTo cases.
TEST(Fill, ConvertsToTheWantedUnit) {
  Reading r;
  r.weight = 1.234;
  r.unit = "kg";
  r.status = "stable";
  r.fill("lb");
  EXPECT_EQ(r.weight, 2.7205);
  EXPECT_EQ(r.unit, "lb");
  EXPECT_EQ(r.grams, 1234);
  ASSERT_TRUE(r.weights);
  EXPECT_EQ(*r.weights, (std::map<std::string, double>{{"lb", 2.7205}, {"oz", 43.528}, {"kg", 1.234}, {"g", 1234}}));
  EXPECT_EQ(r.detail, "2.7205 lb, stable");
  // Keys come in a fixed order and the weights map is sorted by code. stable stays false, because
  // fill does not derive it from status, and raw is left out while it is empty.
  EXPECT_EQ(base::json::encode(r.toJson()),
            R"j({"weight":2.7205,"unit":"lb","grams":1234,"weights":{"g":1234,"kg":1.234,"lb":2.7205,"oz":43.528},)j"
            R"j("stable":false,"stableReported":false,"status":"stable","net":false,"detail":"2.7205 lb, stable"})j");
}

// A reading with no unit takes the wanted unit without converting: 5 oz gives 5 × 28.349523125 =
// 141.747615625 g, stored as 141.7476. Status falls back to "unknown", which adds nothing to the
// detail.
TEST(Fill, UnitlessReadings) {
  Reading assumed;
  assumed.weight = 5;
  assumed.fill(" Ounces");
  EXPECT_EQ(assumed.weight, 5);
  EXPECT_EQ(assumed.unit, "oz");
  EXPECT_EQ(assumed.status, "unknown");
  EXPECT_EQ(assumed.grams, 141.7476);
  EXPECT_EQ(assumed.detail, "5 oz");

  Reading unknown;
  unknown.weight = 5;
  unknown.raw = "5";
  unknown.fill("");
  EXPECT_EQ(unknown.grams, 0);
  EXPECT_FALSE(unknown.weights);
  EXPECT_EQ(unknown.detail, "5 (the scale did not say which unit it was using)");
  EXPECT_EQ(base::json::encode(unknown.toJson()),
            R"j({"weight":5,"unit":"","grams":0,"weights":null,"stable":false,"stableReported":false,)j"
            R"j("status":"unknown","net":false,"raw":"5","detail":"5 (the scale did not say which unit it was using)"})j");

  Reading stone;  // an unknown wanted unit is not assumed
  stone.weight = 2;
  stone.fill("stone");
  EXPECT_EQ(stone.unit, "");
  EXPECT_FALSE(stone.weights);
}

// "KG" normalizes to the reading's own kg, so nothing is converted; -0.00001 rounds to zero at
// kg's precision and must lose its sign.
TEST(Fill, RoundsInItsOwnUnitAndNeverShowsNegativeZero) {
  Reading r;
  r.weight = -0.00001;
  r.unit = "kg";
  r.status = "motion";
  r.fill("KG");
  EXPECT_EQ(r.weight, 0);
  EXPECT_FALSE(std::signbit(r.weight));
  EXPECT_EQ(r.detail, "0 kg, still settling (the scale reported motion)");
}

// Zero, stable and motion add a phrase after the weight, and the fault-like statuses replace the
// weight entirely. In these cases the net flag shows only with status "unknown".
TEST(DescribeReading, ByStatus) {
  struct Case {
    std::string status;
    bool net;
    std::string want;
  };
  const Case cases[] = {
      {"zero", false, "3 lb, stable at zero"},
      {"stable", true, "3 lb, stable"},
      {"motion", true, "3 lb, still settling (the scale reported motion)"},
      {"fault", false, "the scale reported a fault"},
      {"overload", false, "over the scale's capacity - take some weight off"},
      {"under-zero", false, "below zero - the scale needs re-zeroing (press ZERO with nothing on the platter)"},
      {"needs-rezero", false, "the scale needs re-zeroing (press ZERO with nothing on the platter)"},
      {"needs-calibration", false, "the scale reports that it needs calibrating"},
      {"unknown", true, "3 lb net"},
      {"", false, "3 lb"},
  };
  for (const Case& c : cases) {
    Reading r;
    r.weight = 3;
    r.unit = "lb";
    r.status = c.status;
    r.net = c.net;
    EXPECT_EQ(describeReading(r), c.want) << c.status;
  }
  Reading small;
  small.weight = 0.0000005;  // shortest text, never with an exponent
  EXPECT_EQ(describeReading(small), "0.0000005");
  small.weight = -0.25;
  EXPECT_EQ(describeReading(small), "-0.25");
}

// Raw bytes follow the message as lower-case hex, and only the last 64 are kept: of bytes 0 to 99,
// bytes 36 to 99 appear.
TEST(ReadError, ShowsTheLastSixtyFourBytes) {
  EXPECT_EQ((ReadError{"no weight", ""}).text(), "no weight");
  EXPECT_EQ((ReadError{"no weight", "\x02\xff"}).text(), "no weight (bytes seen: 02ff)");
  std::string raw;
  for (int i = 0; i < 100; ++i) raw += static_cast<char>(i);
  const std::string text = ReadError{"timed out", raw}.text();
  std::string tail;
  for (int i = 36; i < 100; ++i) tail += base::format("%02x", i);
  EXPECT_EQ(text, "timed out (bytes seen: " + tail + ")");
}

// Fields run id, transport, name, port, path, vendor, product, vendorId, productId, isScale. Empty
// strings and zero ids are left out, isScale appears even when false, and ids print in decimal:
// 0x0922 as 2338 and 0x8003 as 32771.
TEST(Device, JSONOmitsEmptyFields) {
  Device hid{"hid:\\\\?\\hid#vid_0922", "hid", "Dymo M10", "", "\\\\?\\hid#vid_0922", "DYMO", "M10", 0x0922, 0x8003, true};
  EXPECT_EQ(base::json::encode(hid.toJson()),
            R"j({"id":"hid:\\\\?\\hid#vid_0922","transport":"hid","name":"Dymo M10","path":"\\\\?\\hid#vid_0922",)j"
            R"j("vendor":"DYMO","product":"M10","vendorId":2338,"productId":32771,"isScale":true})j");
  Device serial{"serial:COM3", "serial", "COM3", "COM3", "", "", "", 0, 0, false};
  EXPECT_EQ(base::json::encode(serial.toJson()),
            R"j({"id":"serial:COM3","transport":"serial","name":"COM3","port":"COM3","isScale":false})j");
}

// Known control bytes print as names in angle brackets, and other non-printing bytes as upper-case
// hex such as <06> or <FF>. Printable characters, the space included, pass through.
TEST(Printable, NamesControlBytes) {
  EXPECT_EQ(printable(std::string_view("\x02?\x22\x0d\x0a\x03\x05\x06\xff A", 11)), "<STX>?\"<CR><LF><ETX><ENQ><06><FF> A");
}

}  // namespace
}  // namespace fenwa::scale
