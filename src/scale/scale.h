// The weighing-scale vocabulary: units of mass and their grams, the status words, the decoded weight
// (Reading) and how it is completed for a caller (fill), the rounding rule, the one-line description of
// a reading, the error that carries the bytes a scale sent (ReadError), the device record and the read
// settings every scale operation passes around.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/gofmt.h"
#include "base/json.h"

namespace fenwa::scale {

// A canonical unit code: "mg", "g", "kg", "ct", "gr", "dwt", "oz", "ozt", "lb", "ton", "t" (or empty).
using Unit = std::string;

inline constexpr std::string_view UnitMilligram = "mg";
inline constexpr std::string_view UnitGram = "g";
inline constexpr std::string_view UnitKilogram = "kg";
inline constexpr std::string_view UnitCarat = "ct";
inline constexpr std::string_view UnitGrain = "gr";
inline constexpr std::string_view UnitPennyweight = "dwt";
inline constexpr std::string_view UnitOunce = "oz";
inline constexpr std::string_view UnitTroyOunce = "ozt";
inline constexpr std::string_view UnitPound = "lb";
inline constexpr std::string_view UnitShortTon = "ton";
inline constexpr std::string_view UnitTonne = "t";

// A scale's state word.
using Status = std::string;

inline constexpr std::string_view StatusStable = "stable";
inline constexpr std::string_view StatusMotion = "motion";
inline constexpr std::string_view StatusZero = "zero";  // stable at the centre of zero
inline constexpr std::string_view StatusUnderZero = "under-zero";
inline constexpr std::string_view StatusOverload = "overload";
inline constexpr std::string_view StatusFault = "fault";
inline constexpr std::string_view StatusNeedsCalibration = "needs-calibration";
inline constexpr std::string_view StatusNeedsRezero = "needs-rezero";
inline constexpr std::string_view StatusUnknown = "unknown";  // the frame carried no state

// "hid" or "serial" for a device; settings may also hold "auto".
using Transport = std::string;

inline constexpr std::string_view TransportAuto = "auto";
inline constexpr std::string_view TransportHID = "hid";
inline constexpr std::string_view TransportSerial = "serial";

// Grams in one unit, for the canonical codes only (the empty text is not a unit).
std::optional<double> gramsPer(std::string_view unit);

// The canonical unit a caller's text names ("LBS", "Troy Ounce", "kilos"...), or "" when it names none.
Unit NormalizeUnit(std::string_view text);

// Rounds x to d decimals, halves away from zero; never answers -0; NaN stays NaN.
double roundTo(int d, double x);

// 10 to the power n, computed as Go's math.Pow10 does (so scaled readings agree to the last bit).
double pow10(int n);

// One decoded weight.
struct Reading {
  double weight = 0;
  Unit unit;       // empty when neither the scale nor the caller named one
  double grams = 0;  // rounded to 4 decimals
  std::optional<std::map<std::string, double>> weights;  // "g", "kg", "lb", "oz"; none until fill knows the unit
  bool stable = false;
  bool stableReported = false;  // the frame itself carried a stability or status flag
  Status status;
  bool net = false;
  std::string raw;       // the frame as text
  std::string rawHex;    // the frame in lower-case hexadecimal
  std::string protocol;  // "ascii", "nci", "toledo" or "hid"
  std::string detail;    // describeReading

  // Completes the reading for a caller who wants unit (may be empty): status, assumed unit, grams,
  // conversion, the four standard weights and the description.
  void fill(std::string_view wantUnit);

  base::json::Ordered toJson() const;
};

// "2.7205 lb, stable", "over the scale's capacity - take some weight off", "3 lb net"...
std::string describeReading(const Reading& r);

// A read that saw bytes (or nothing) but no usable frame.
struct ReadError {
  std::string msg;
  std::string raw;  // the bytes received, possibly none

  // msg alone, or "msg (bytes seen: <hex of the last 64 bytes>)".
  std::string text() const;
  base::Error toError() const { return base::Error(text()); }
};

// A scale, or a candidate serial port.
struct Device {
  std::string id;  // "hid:<interface path>" or "serial:<port>"
  Transport transport;
  std::string name;
  std::string port;     // serial only, upper case
  std::string path;     // HID only
  std::string vendor;   // HID manufacturer string
  std::string product;  // HID product string, or a serial port's friendly name
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  bool isScale = false;  // only for a device that identifies itself as a scale

  base::json::Ordered toJson() const;
};

// Everything one scale operation needs.
struct Settings {
  Transport transport;  // "auto", "hid" or "serial"
  std::string port;
  std::string path;
  int baud = 0;
  int dataBits = 0;
  std::string parity;
  std::string stopBits;
  std::string protocol;
  Unit unit;  // the unit the caller wants, may be empty
  bool requireStable = false;
  base::Duration timeout{0};
};

// Bytes as text for people: <STX>, <ETX>, <ENQ>, <LF>, <CR> by name, printable ASCII as itself, any
// other byte as <XX> in upper-case hexadecimal.
std::string printable(std::string_view bytes);

}  // namespace fenwa::scale
