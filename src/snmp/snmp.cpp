/*
 * Builds one SNMPv1 GetRequest with community "public", sends it in a single UDP exchange and
 * reads sysDescr back from the GetResponse. Encoding composes tlv pieces from the inside out, so
 * every length is known when its header is written. Decoding uses reader, which peels one
 * tag-length-value element at a time off a string_view. parseSysDescr then opens nested readers on
 * each element's contents to descend through message, PDU and bindings.
 */
#include "snmp/snmp.h"

#include <atomic>

#include "base/gofmt.h"
#include "base/strings.h"
#include "platform/tcp.h"

namespace fenwa::snmp {

namespace {
std::atomic<uint32_t> requestCounter{0};
constexpr size_t kMaxDatagram = 4096;
}  // namespace

// The mask keeps ids positive as a BER INTEGER; the first call returns 1.
uint32_t nextRequestID() { return (requestCounter.fetch_add(1) + 1) & 0x7FFFFFFFu; }

std::string encodeLen(size_t n) {
  // Short form below 128; otherwise 0x80 plus the byte count, then the big-endian bytes, so 300
  // gives 0x82 0x01 0x2C.
  if (n < 128) return std::string(1, static_cast<char>(n));
  std::string bytes;
  for (size_t v = n; v > 0; v >>= 8) bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
  return std::string(1, static_cast<char>(0x80 + bytes.size())) + bytes;
}

std::string encodeInt(uint64_t v) {
  if (v == 0) return std::string(1, '\0');
  std::string bytes;
  for (; v > 0; v >>= 8) bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
  // A set top bit would read as negative, so a zero byte is prepended: 128 gives 0x00 0x80.
  if (static_cast<unsigned char>(bytes[0]) & 0x80) bytes.insert(bytes.begin(), '\0');
  return bytes;
}

std::string tlv(uint8_t tag, std::string_view body) {
  std::string out(1, static_cast<char>(tag));
  out += encodeLen(body.size());
  out += body;
  return out;
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

std::string getRequest(uint32_t requestID, std::string_view oid) {
  // One encoded INTEGER 0 serves as the version (SNMPv1), the error-status and the error-index.
  const std::string zero = tlv(0x02, std::string(1, '\0'));
  // The variable binding pairs the OID with a NULL value, since a request carries no value.
  const std::string binding = tlv(0x30, concat({tlv(0x06, oid), tlv(0x05, "")}));
  const std::string pdu = tlv(0xA0, concat({tlv(0x02, encodeInt(requestID)), zero, zero, tlv(0x30, binding)}));
  return tlv(0x30, concat({zero, tlv(0x04, "public"), pdu}));
}

base::Result<reader::Element> reader::next() {
  if (rest_.size() < 2) return base::fail("truncated BER element");
  const uint8_t tag = static_cast<uint8_t>(rest_[0]);
  const uint8_t first = static_cast<uint8_t>(rest_[1]);
  size_t header = 2;
  uint64_t length = first;
  if (first >= 0x80) {
    const size_t count = first & 0x7F;
    // Only the long form with 1 to 4 length bytes is read; a lone 0x80 (count 0) is refused.
    if (count < 1 || count > 4 || rest_.size() < 2 + count) return base::fail("unsupported BER length");
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<uint8_t>(rest_[2 + i]);
    header += count;
  }
  const size_t available = rest_.size() - header;
  // Checked before substr so that a length beyond the buffer fails rather than giving a short
  // element.
  if (length > available) return base::fail(base::format("BER element claims %d bytes, %d available", length, available));
  Element e{tag, rest_.substr(header, length)};
  rest_.remove_prefix(header + length);
  return e;
}

base::Result<std::string_view> contents(std::string_view data, uint8_t tag) {
  reader r(data);
  auto e = r.next();
  if (!e) return base::fail(e.error());
  if (e->tag != tag) return base::fail(base::format("expected BER tag 0x%02x, got 0x%02x", tag, e->tag));
  return e->contents;
}

base::Result<std::string> parseSysDescr(std::string_view response) {
  auto message = contents(response, 0x30);
  if (!message) return base::fail(base::errorf("malformed SNMP message: %w", message.error()));
  reader msg(*message);
  for (int i = 0; i < 2; ++i) {  // version and community, not checked
    if (auto e = msg.next(); !e) return base::fail(e.error());
  }
  auto pdu = msg.next();
  if (!pdu) return base::fail(pdu.error());
  if (pdu->tag != 0xA2) return base::fail(base::format("unexpected SNMP PDU type 0x%02x", pdu->tag));
  reader body(pdu->contents);
  if (auto id = body.next(); !id) return base::fail(id.error());
  auto status = body.next();
  if (!status) return base::fail(status.error());
  // Only the first content byte of error-status is inspected; zero or empty means no error.
  if (!status->contents.empty() && status->contents[0] != 0) {
    return base::fail(base::format("SNMP error-status %d", static_cast<uint8_t>(status->contents[0])));
  }
  if (auto index = body.next(); !index) return base::fail(index.error());
  auto bindings = body.next();
  if (!bindings) return base::fail(bindings.error());
  reader list(bindings->contents);
  // Only the first binding is read, and its name is not compared with the OID that was asked for.
  auto binding = list.next();
  if (!binding) return base::fail(binding.error());
  reader pair(binding->contents);
  if (auto name = pair.next(); !name) return base::fail(name.error());
  auto value = pair.next();
  if (!value) return base::fail(value.error());
  if (value->tag != 0x04) {
    return base::fail(base::format("sysDescr came back as BER type 0x%02x, not a string", value->tag));
  }
  return clean(value->contents);
}

std::string clean(std::string_view text) {
  std::string spaced(text);
  for (char& c : spaced) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Control bytes and DEL become blanks; fields then rejoins the words with single spaces,
    // dropping leading, trailing and repeated blanks.
    if (u < 32 || u == 127) c = ' ';
  }
  std::string out = base::join(base::fields(spaced), " ");
  // The 200-byte cut may end on a blank, so the result is trimmed again.
  if (out.size() > 200) out = std::string(base::trimSpace(std::string_view(out).substr(0, 200)));
  return out;
}

base::Result<std::string> query(std::string_view address, std::chrono::nanoseconds timeout) {
  // A zero or negative timeout becomes one second.
  if (timeout < std::chrono::nanoseconds(1)) timeout = std::chrono::seconds(1);
  auto answer = platform::udpExchange(address, getRequest(nextRequestID(), kSysDescrOID), timeout, kMaxDatagram);
  if (!answer) return base::fail(answer.error());
  return parseSysDescr(*answer);
}

base::Result<std::string> SysDescr(std::string_view host, std::chrono::nanoseconds timeout) {
  return query(platform::joinHostPort(host, 161), timeout);
}

}  // namespace fenwa::snmp
