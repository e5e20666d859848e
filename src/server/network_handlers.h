// The endpoints for printers on the network: list, add and scan for printers, read a printer's status,
// print raw ZPL, the test label or an image, and convert an image to ZPL. A printer is named by a cached
// id, a bare IP or (when the request names none) the configured default printer; driverless (IPP)
// printers are never sent ZPL.
#pragma once
#include <string>

#include "base/error.h"
#include "server/server.h"

namespace fenwa::server {

void registerNetworkRoutes(Server& s, Router& r);

// Where a print goes.
struct Target {
  std::string address;
  int rawPort = 9100;
  bool ipp = false;
  int ippPort = 0;
};

base::Result<Target> resolveTarget(Server& s, const std::string& text);
// Address and raw port only; never tests for IPP (the network drawer kick uses it).
base::Result<Target> resolvePrinter(Server& s, const std::string& text);
// Whether host answers IPP, remembered for 5 minutes per host.
bool isIPP(Server& s, const std::string& host);

}  // namespace fenwa::server
