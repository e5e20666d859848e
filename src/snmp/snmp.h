// The SNMP system description of one host (MIB-II sysDescr.0) with a single SNMPv1 GetRequest over UDP
// port 161, read back as a cleaned one-line text. The subnet scan uses it as a harmless way to tell what a
// host with port 9100 open is before any printer language is sent. The message is built and read with a
// minimal hand-written BER encoder and reader.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fenwa::snmp {

// Asks host (an address; IPv6 literals allowed) for its description within timeout.
base::Result<std::string> SysDescr(std::string_view host, std::chrono::nanoseconds timeout);
// One exchange with "host:161"; a time-out below 1 ns means 1 s.
base::Result<std::string> query(std::string_view address, std::chrono::nanoseconds timeout);

// The GetRequest datagram for one OID (given as its encoded bytes).
std::string getRequest(uint32_t requestID, std::string_view oid);
// The sysDescr.0 OID, encoded.
inline constexpr std::string_view kSysDescrOID{"\x2B\x06\x01\x02\x01\x01\x01\x00", 8};
// The next request id of the process (1 first), masked to 31 bits.
uint32_t nextRequestID();
base::Result<std::string> parseSysDescr(std::string_view response);

// BER pieces.
std::string encodeLen(size_t n);
std::string encodeInt(uint64_t v);
std::string tlv(uint8_t tag, std::string_view contents);
std::string concat(std::initializer_list<std::string_view> parts);
base::Result<std::string_view> contents(std::string_view data, uint8_t tag);

class reader {
 public:
  explicit reader(std::string_view data) : rest_(data) {}
  struct Element {
    uint8_t tag;
    std::string_view contents;
  };
  base::Result<Element> next();

 private:
  std::string_view rest_;
};

// One line, single blanks, at most 200 bytes.
std::string clean(std::string_view text);

}  // namespace fenwa::snmp
