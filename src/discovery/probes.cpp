// The real identification steps: TCP connects, IPP Get-Printer-Attributes, SNMP sysDescr and ZPL ~HI.
#include "discovery/cache.h"
#include "ipp/client.h"
#include "platform/tcp.h"
#include "printer/printer.h"
#include "snmp/snmp.h"

namespace fenwa::discovery {

Probes defaultProbes() {
  Probes p;
  p.portOpen = [](const std::string& host, int port, nanoseconds timeout) {
    // A successful connect is all this probe checks. The connection is closed at once without
    // sending any bytes.
    auto conn = platform::TcpConn::dial(platform::joinHostPort(host, port), timeout);
    if (!conn) return false;
    conn->close();
    return true;
  };
  p.ipp = [](const std::string& host, nanoseconds timeout) -> base::Result<Probes::IPPAnswer> {
    ipp::Target target;
    target.Host = host;
    // Uses a default Client, so the default HTTP client and the system clock. Probe normalizes the
    // target, filling in port 631 and /ipp/print.
    auto attrs = ipp::Probe(ipp::Client{}, target, timeout);
    if (!attrs) return base::fail(attrs.error());
    // Only the make-and-model text and the default resolution are kept.
    return Probes::IPPAnswer{attrs->MakeAndModel, attrs->DefaultResolution};
  };
  p.snmp = [](const std::string& host, nanoseconds timeout) { return snmp::SysDescr(host, timeout); };
  p.identify = [](const std::string& host, nanoseconds timeout) -> base::Result<Probes::HIAnswer> {
    // Sends the ZPL query to port 9100. Only success or failure is passed on, and the reason for a
    // failure is dropped.
    printer::Identification id = printer::Identify(host, 9100, timeout);
    if (!id.ok) return base::fail("no ~HI answer");
    return Probes::HIAnswer{id.model, id.dpi};
  };
  return p;
}

}  // namespace fenwa::discovery
