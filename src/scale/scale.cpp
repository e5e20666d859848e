/*
 * Converts between the canonical unit codes and grams, rounds decimals, and completes a decoded
 * Reading for a caller. Reading::fill resolves the unit, computes grams, converts to the wanted
 * unit, builds the four standard weights and sets detail from describeReading. roundTo depends on
 * pow10, and fill depends on gramsPer, NormalizeUnit and roundTo; toJson writes whatever fill
 * left. printable and ReadError::text render raw scale bytes as text for people.
 */
#include "scale/scale.h"

#include <cmath>

#include "base/codec.h"
#include "base/strings.h"

namespace fenwa::scale {

// The search is exact and case-sensitive, so only canonical codes such as those NormalizeUnit
// returns are found.
std::optional<double> gramsPer(std::string_view unit) {
  struct Entry {
    std::string_view unit;
    double grams;
  };
  static constexpr Entry table[] = {
      {UnitMilligram, 0.001},       {UnitGram, 1},          {UnitKilogram, 1000},
      {UnitCarat, 0.2},             {UnitGrain, 0.06479891}, {UnitPennyweight, 1.55517384},
      {UnitOunce, 28.349523125},    {UnitTroyOunce, 31.1034768}, {UnitPound, 453.59237},
      {UnitShortTon, 907184.74},    {UnitTonne, 1000000},
  };
  for (const Entry& e : table) {
    if (e.unit == unit) return e.grams;
  }
  return std::nullopt;
}

// Trims and lower-cases the text, then needs an exact table match: "Troy Ounce" becomes "troy
// ounce" and matches, but "troy  ounce" with two spaces or "kg." yields an empty Unit. Every unit
// this table yields is also in gramsPer's table.
Unit NormalizeUnit(std::string_view text) {
  std::string t = base::toLowerASCII(base::trimSpace(text));
  // The Kelvin sign lower-cases to a plain "k" under Unicode rules; fold it so "KG" typed with it (and
  // matched case-insensitively in scale lines) names kilograms as it does everywhere else.
  t = base::replaceAll(t, "\xE2\x84\xAA", "k");
  struct Entry {
    std::string_view text;
    std::string_view unit;
  };
  static constexpr Entry table[] = {
      {"g", UnitGram},           {"gm", UnitGram},           {"gms", UnitGram},
      {"gram", UnitGram},        {"grams", UnitGram},        {"mg", UnitMilligram},
      {"milligram", UnitMilligram}, {"milligrams", UnitMilligram}, {"kg", UnitKilogram},
      {"kgs", UnitKilogram},     {"kilo", UnitKilogram},     {"kilos", UnitKilogram},
      {"kilogram", UnitKilogram}, {"kilograms", UnitKilogram}, {"ct", UnitCarat},
      {"carat", UnitCarat},      {"carats", UnitCarat},      {"gr", UnitGrain},
      {"grain", UnitGrain},      {"grains", UnitGrain},      {"dwt", UnitPennyweight},
      {"pennyweight", UnitPennyweight}, {"pennyweights", UnitPennyweight}, {"oz", UnitOunce},
      {"ozs", UnitOunce},        {"ounce", UnitOunce},       {"ounces", UnitOunce},
      {"ozt", UnitTroyOunce},    {"troy", UnitTroyOunce},    {"troyounce", UnitTroyOunce},
      {"troy ounce", UnitTroyOunce}, {"lb", UnitPound},      {"lbs", UnitPound},
      {"pound", UnitPound},      {"pounds", UnitPound},      {"#", UnitPound},
      {"ton", UnitShortTon},     {"tons", UnitShortTon},     {"t", UnitTonne},
      {"tonne", UnitTonne},      {"tonnes", UnitTonne},      {"metricton", UnitTonne},
  };
  for (const Entry& e : table) {
    if (e.text == t) return Unit(e.unit);
  }
  return {};
}

// Splits n into a multiple of 32 and a remainder, so each result takes one multiplication or
// division of two table entries; n = 45 gives pos32[1] * tab[13], that is 1e32 * 1e13.
double pow10(int n) {
  static constexpr double tab[32] = {1e00, 1e01, 1e02, 1e03, 1e04, 1e05, 1e06, 1e07, 1e08, 1e09, 1e10,
                                     1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21,
                                     1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31};
  static constexpr double pos32[] = {1e00, 1e32, 1e64, 1e96, 1e128, 1e160, 1e192, 1e224, 1e256, 1e288};
  static constexpr double neg32[] = {1e-00, 1e-32, 1e-64, 1e-96, 1e-128, 1e-160, 1e-192, 1e-224, 1e-256, 1e-288, 1e-320};
  if (n >= 0 && n <= 308) return pos32[n / 32] * tab[n % 32];
  // Negative n down to -323 divides by the remainder power: n = -45 gives neg32[1] / tab[13].
  if (n < 0 && n >= -323) return neg32[-n / 32] / tab[-n % 32];
  // Above 308 the answer is HUGE_VAL; below -323 it is 0.
  return n > 0 ? HUGE_VAL : 0;
}

// Scales by 10^d, rounds halves away from zero with std::round and scales back: roundTo(4,
// 1.23456) gives round(12345.6) = 12346, then 1.2346.
double roundTo(int d, double x) {
  const double p = pow10(d);
  const double v = std::round(x * p) / p;
  if (v == 0) return 0;  // also turns -0 into 0
  return v;
}

// Example: weight 2, unit "lb", wantUnit "kg" gives grams 907.1847, weight 0.9072 kg, and weights
// lb 2, oz 32, kg 0.9072, g 907.18.
void Reading::fill(std::string_view wantUnit) {
  if (status.empty()) status = StatusUnknown;
  const Unit want = NormalizeUnit(wantUnit);
  // The scale's own unit wins; the caller's unit is assumed only when the frame named none.
  if (!want.empty() && unit.empty()) unit = want;
  const std::optional<double> factor = gramsPer(unit);
  // Without a known unit nothing can be converted, so grams and weights are left as they were and
  // only the description gains a note.
  if (!factor) {
    detail = describeReading(*this) + " (the scale did not say which unit it was using)";
    return;
  }
  grams = roundTo(4, *factor * weight);
  // gramsPer(want) is dereferenced unchecked because every non-empty NormalizeUnit result is in
  // gramsPer's table.
  if (!want.empty() && want != unit) {
    weight = roundTo(4, grams / *gramsPer(want));
    unit = want;
  } else {
    weight = roundTo(4, weight);
  }
  // The standard weights come from the already rounded grams: 4 decimals for lb and kg, 3 for oz,
  // 2 for g.
  weights = std::map<std::string, double>{
      {"lb", roundTo(4, grams / 453.59237)},
      {"oz", roundTo(3, grams / 28.349523125)},
      {"kg", roundTo(4, grams / 1000)},
      {"g", roundTo(2, grams)},
  };
  detail = describeReading(*this);
}

base::json::Ordered Reading::toJson() const {
  base::json::Ordered j;
  j["weight"] = weight;
  j["unit"] = unit;
  j["grams"] = grams;
  // Missing weights are written as JSON null, while the text fields below are left out when empty.
  if (weights) {
    base::json::Ordered m = base::json::Ordered::object();
    for (const auto& [k, v] : *weights) m[k] = v;  // byte order of the keys, as a map is written
    j["weights"] = std::move(m);
  } else {
    j["weights"] = nullptr;
  }
  j["stable"] = stable;
  j["stableReported"] = stableReported;
  j["status"] = status;
  j["net"] = net;
  if (!raw.empty()) j["raw"] = raw;
  if (!rawHex.empty()) j["rawHex"] = rawHex;
  if (!protocol.empty()) j["protocol"] = protocol;
  if (!detail.empty()) j["detail"] = detail;
  return j;
}

std::string describeReading(const Reading& r) {
  std::string w = base::formatFloat(r.weight, 'f', -1);
  if (!r.unit.empty()) w += " " + r.unit;
  if (r.status == StatusZero) return w + ", stable at zero";
  if (r.status == StatusStable) return w + ", stable";
  if (r.status == StatusMotion) return w + ", still settling (the scale reported motion)";
  // These states describe the condition alone and leave the weight out of the text.
  if (r.status == StatusFault) return "the scale reported a fault";
  if (r.status == StatusOverload) return "over the scale's capacity - take some weight off";
  if (r.status == StatusUnderZero) return "below zero - the scale needs re-zeroing (press ZERO with nothing on the platter)";
  if (r.status == StatusNeedsRezero) return "the scale needs re-zeroing (press ZERO with nothing on the platter)";
  if (r.status == StatusNeedsCalibration) return "the scale reports that it needs calibrating";
  // Reached only for statuses not handled above, such as unknown, so "net" never follows "stable"
  // or "settling".
  if (r.net) w += " net";
  return w;
}

std::string ReadError::text() const {
  if (raw.empty()) return msg;
  // Only the last 64 bytes are shown, so a long stream shows its most recent bytes.
  const std::string_view tail = raw.size() > 64 ? std::string_view(raw).substr(raw.size() - 64) : std::string_view(raw);
  return base::format("%s (bytes seen: %s)", msg, base::hexEncode(tail));
}

base::json::Ordered Device::toJson() const {
  base::json::Ordered j;
  j["id"] = id;
  j["transport"] = transport;
  j["name"] = name;
  if (!port.empty()) j["port"] = port;
  if (!path.empty()) j["path"] = path;
  if (!vendor.empty()) j["vendor"] = vendor;
  if (!product.empty()) j["product"] = product;
  if (vendorId != 0) j["vendorId"] = vendorId;
  if (productId != 0) j["productId"] = productId;
  j["isScale"] = isScale;
  return j;
}

std::string printable(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // A lower bound only: named control bytes and <XX> escapes take several characters each.
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case 0x02: out += "<STX>"; break;
      case 0x03: out += "<ETX>"; break;
      case 0x05: out += "<ENQ>"; break;
      case 0x0A: out += "<LF>"; break;
      case 0x0D: out += "<CR>"; break;
      default:
        // Bytes from space through tilde pass through; every other byte, including those above
        // 0x7E, becomes two upper-case hex digits.
        if (b >= 0x20 && b <= 0x7E) {
          out += c;
        } else {
          out += '<';
          out += hex[b >> 4];
          out += hex[b & 15];
          out += '>';
        }
    }
  }
  return out;
}

}  // namespace fenwa::scale
