// The driverless-printing endpoints of the local API (/api/ipp/printer, /api/ipp/print, /api/ipp/jobs,
// /api/ipp/cancel) and the operations the network-printing endpoints use for printers that speak IPP:
// print a decoded picture and classify the outcome, size a test label from the loaded media, and test
// printer state reasons by prefix.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "ipp/client.h"
#include "platform/image.h"
#include "server/server.h"

namespace fenwa::server {

void registerIPPRoutes(Server& s, Router& r);

// What printImageIPP answers: on success status 200 and the answer object; otherwise the HTTP status
// and the error for the envelope.
struct IPPPrintOutcome {
  int status = 200;
  base::json::Ordered answer;
  std::optional<base::Error> error;
};

// Probes the printer at host:port, renders the picture in the format it prefers, prints it following the
// job for up to 12 s, and classifies the outcome as printed, failed, queued, stalled or sent.
IPPPrintOutcome printImageIPP(Server& s, const std::string& host, int port, const platform::Image& img, int copies,
                              const std::string& jobName);
IPPPrintOutcome printImageIPP(const ipp::Client& c, const std::string& host, int port, const platform::Image& img,
                              int copies, const std::string& jobName);

struct LabelGeometry {
  int dpi = 203;
  int width = 406;
  int height = 203;
};
// The size of a test label for the printer's loaded media (2 × 1 in at 203 dpi when it cannot be told).
LabelGeometry ippLabelGeometry(Server& s, const std::string& host, int port);
LabelGeometry ippLabelGeometry(const ipp::Client& c, const std::string& host, int port);

struct MediaSize {
  double width = 0;   // inches
  double height = 0;  // inches
};
// The size in inches of an IPP media keyword such as na_index-4x6_4x6in or iso_a6_105x148mm.
std::optional<MediaSize> mediaInches(std::string_view keyword);

// True when any reason, trimmed and lower-cased, begins with any of the prefixes.
bool hasReason(const std::vector<std::string>& reasons, const std::vector<std::string>& prefixes);

}  // namespace fenwa::server
