/*
 * Tests the BER encoding of the sysDescr GetRequest, the parsing of replies and of broken input,
 * clean's one-line limit, and a UDP query against a loopback socket that never answers. A last
 * test starts snmpd on a loopback address when it is installed and reads back the description it
 * was given. response() builds replies by hand from the same tlv and concat helpers.
 */
#include "snmp/snmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "base/codec.h"
#include "platform/tcp.h"
#include "support/test_env.h"

namespace fenwa::snmp {
namespace {

std::string hex(std::string_view s) { return base::hexEncode(s); }

// A GetResponse carrying one binding with the given value element and error-status.
std::string response(std::string_view value, uint8_t errorStatus = 0) {
  const std::string binding = tlv(0x30, concat({tlv(0x06, kSysDescrOID), value}));
  // The GetResponse PDU (tag 0xA2) holds request id 7, the given error-status, error-index 0 and
  // the varbind list; the message around it adds version 0 and community "public".
  const std::string pdu = tlv(0xA2, concat({tlv(0x02, encodeInt(7)), tlv(0x02, std::string(1, char(errorStatus))),
                                            tlv(0x02, std::string(1, '\0')), tlv(0x30, binding)}));
  return tlv(0x30, concat({tlv(0x02, std::string(1, '\0')), tlv(0x04, "public"), pdu}));
}

TEST(SnmpMessage, TheFirstRequestIsTheFortyByteGetRequest) {
  // The id counter is process-wide, so this test must run before any query in the same process
  // takes an id.
  EXPECT_EQ(nextRequestID(), 1u) << "the process's first query carries id 1";
  EXPECT_EQ(hex(getRequest(1, kSysDescrOID)),
            "302602010004067075626c6963a019020101020100020100300e300c06082b060102010101000500");
  // Id 128 needs a leading zero byte, which lengthens every enclosing length by one.
  EXPECT_EQ(hex(getRequest(128, kSysDescrOID)).substr(0, 4), "3027");
  EXPECT_NE(hex(getRequest(128, kSysDescrOID)).find("a01a02020080"), std::string::npos);
  // Lengths above 127 use a prefix byte of 0x80 plus the count of length bytes, so 200 becomes 81
  // c8 and 0x1234 becomes 82 12 34.
  EXPECT_EQ(hex(encodeLen(200)), "81c8");
  EXPECT_EQ(hex(encodeLen(0x1234)), "821234");
  EXPECT_EQ(hex(encodeInt(0)), "00");
  // 0xFF gets a leading zero byte so that it stays positive.
  EXPECT_EQ(hex(encodeInt(0xFF)), "00ff");
}

TEST(SnmpMessage, ParsingAnswersAndFailures) {
  // CR, LF, tab and runs of spaces collapse to single spaces.
  EXPECT_EQ(parseSysDescr(response(tlv(0x04, "Zebra\r\nZT230\t  (c) 2020"))).value(), "Zebra ZT230 (c) 2020");
  struct Case {
    std::string bytes;
    std::string error;
  };
  // Each case pairs bytes with the exact message expected: a non-zero error-status, a non-string
  // value, a wrong outer tag, a length given in five bytes, a length past the data, a lone tag
  // byte, and a PDU that is not a GetResponse.
  const Case cases[] = {
      {response(tlv(0x04, "x"), 2), "SNMP error-status 2"},
      {response(tlv(0x05, "")), "sysDescr came back as BER type 0x05, not a string"},
      {std::string("\x02\x01\x00", 3), "malformed SNMP message: expected BER tag 0x30, got 0x02"},
      {std::string("\x30\x85\x00\x00\x00\x00\x01", 7), "malformed SNMP message: unsupported BER length"},
      {std::string("\x30\x05\x02\x01", 4), "malformed SNMP message: BER element claims 5 bytes, 2 available"},
      {std::string("\x30", 1), "malformed SNMP message: truncated BER element"},
      {tlv(0x30, concat({tlv(0x02, std::string(1, '\0')), tlv(0x04, "public"), tlv(0xA0, "")})),
       "unexpected SNMP PDU type 0xa0"},
  };
  for (const auto& c : cases) {
    auto r = parseSysDescr(c.bytes);
    // ASSERT stops the loop on an unexpected success, before error() is read.
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

// DEL and 0x01 become one separator. The output is capped at 200 characters, and the 201-character
// input comes back as its 199 y's, with neither the space nor "z".
TEST(SnmpMessage, CleanMakesOneShortLine) {
  EXPECT_EQ(clean("  a\x7f\x01" "b  c "), "a b c");
  const std::string longText(300, 'x');
  EXPECT_EQ(clean(longText).size(), 200u);
  EXPECT_EQ(clean(std::string(199, 'y') + " z"), std::string(199, 'y'));
}

TEST(SnmpQuery, SilentHostTimesOutWithoutResending) {
  // A UDP socket that never answers and counts what arrives.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  // Port 0 let the system choose, and getsockname reads back the chosen port.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string target = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  const auto started = std::chrono::steady_clock::now();
  // With a 200 ms limit the query must fail with ErrTimeout, and no sooner than 150 ms.
  auto r = query(target, std::chrono::milliseconds(200));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(platform::ErrTimeout)) << r.error().message();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  int datagrams = 0;
  char buf[4096];
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) ++datagrams;
  // The non-blocking drain counts what is queued; exactly one datagram means the request was never
  // sent again.
  EXPECT_EQ(datagrams, 1);
  close(fd);
}

// A real SNMP agent (net-snmp's snmpd) on a loopback address, answering sysDescr.
class SnmpAgent {
 public:
  explicit SnmpAgent(const std::string& address, const std::string& descr) {
    dir_ = fenwa::testing::makeTempDir("snmpd");
    fenwa::testing::writeText(dir_ + "/snmpd.conf", "rocommunity public 127.0.0.0/8\nsysdescr " + descr + "\n");
    pid_ = fork();
    if (pid_ == 0) {
      const std::string conf = dir_ + "/snmpd.conf";
      execl("/usr/sbin/snmpd", "snmpd", "-f", "-Lf", (dir_ + "/log").c_str(), "-C", "-c", conf.c_str(),
            "-p", (dir_ + "/pid").c_str(), ("udp:" + address + ":161").c_str(), static_cast<char*>(nullptr));
      // If exec fails, _exit ends the child without running the parent's exit handlers.
      _exit(127);
    }
  }
  ~SnmpAgent() {
    // Only a parent that has a child signals it and reaps it, so no zombie is left.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool available() const { return std::filesystem::exists("/usr/sbin/snmpd"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

TEST(SnmpQuery, RealAgentAnswersSysDescr) {
  if (!std::filesystem::exists("/usr/sbin/snmpd")) GTEST_SKIP() << "snmpd is not installed";
  SnmpAgent agent("127.0.0.77", "Brother HL-L2350DW series");
  base::Result<std::string> r = base::fail("not asked");
  // r starts as a failure so that the loop runs; up to 50 tries with 100 ms pauses give the agent
  // time to bind, and SysDescr gets only the address, so it reaches port 161.
  for (int i = 0; i < 50 && !r; ++i) {  // the agent needs a moment to bind
    r = SysDescr("127.0.0.77", std::chrono::milliseconds(200));
    if (!r) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "Brother HL-L2350DW series");
}

}  // namespace
}  // namespace fenwa::snmp
