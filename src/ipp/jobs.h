// Print jobs on driverless printers: Print-Job with retries while the printer is busy, following the job
// until the printer reports an end state, reading, listing and cancelling jobs, and the plain-language
// texts that explain IPP outcomes to a shop operator.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipp/client.h"

namespace fenwa::ipp {

struct PrintOptions {
  std::string DocumentFormat;
  std::string JobName;     // "Fenwa label" when empty
  std::string UserName;    // "FenwaWindowsPrinter" when empty
  int Copies = 0;          // sent only when above 1
  std::string Media;       // sent only when not blank
  std::string ColorMode;   // print-color-mode, sent only when not blank
  std::string Scaling;     // print-scaling, sent only when not blank
  // The printer's job-creation-attributes-supported; when not empty, the optional job attributes above
  // are sent only when named in it.
  std::vector<std::string> JobCreationAttrs;
  int Attempts = 0;             // below 1 means 3
  Duration Wait{0};             // how long to follow the job; 0 or less: do not follow
  Duration Timeout{0};          // HTTP time-out of each submission (8 s when below 1 ns)
};

// One reading of a job.
struct JobStatus {
  int id = 0;
  std::string state;
  std::string stateReasons;  // job-state-reasons joined with ", "
  std::string message;
  int impressionsCompleted = 0;
  bool terminal = false;  // canceled, aborted or completed

  base::json::Ordered toJson() const;
};

struct JobResult {
  int jobId = 0;
  std::string jobState;
  std::string documentFormat;
  size_t bytes = 0;  // document length
  std::string printerUri;
  int attempts = 0;
  std::optional<JobStatus> status;
  std::optional<PrinterStatus> printer;
  std::string detail;
  bool printed = false;

  base::json::Ordered toJson() const;
};

// One entry of a job list.
struct Job {
  int id = 0;
  std::string state;
  std::string stateReasons;
  std::string name;
  std::string user;

  base::json::Ordered toJson() const;
};

// Job state names: 3 pending … 9 completed, else "state-N".
std::string jobStateString(int state);
// 0x0502 service unavailable, 0x0505 temporary error and 0x0507 busy are worth another submission.
bool retryableStatus(int code);

// Submits the document, retrying busy refusals (sleeping 1.2 s, then 2.4 s, …), then settles the result.
base::Result<JobResult> PrintJob(const Client& c, Target t, std::string_view document, const PrintOptions& o);
// The Print-Job request with the document appended.
base::Result<std::string> buildPrintJob(const Target& t, std::string_view document, const PrintOptions& o);
// One submission: the decoded answer whatever its IPP status.
base::Result<Message> printOnce(const Client& c, const Target& t, std::string_view request, Duration timeout);
// Follows the job when asked to and fills status, jobState, printed, printer and detail.
void settle(const Client& c, const Target& t, JobResult& r, const PrintOptions& o);
// Polls the job (400 ms, 800 ms, 1.6 s, then every 3.2 s) until it ends or wait runs out (15 s when
// below 1 ns); returns the last reading.
base::Result<JobStatus> WaitForJob(const Client& c, const Target& t, int jobId, Duration wait);
base::Result<JobStatus> JobAttributes(const Client& c, Target t, int jobId, Duration timeout);
// Get-Jobs for the which-jobs keyword ("not-completed" when blank).
base::Result<std::vector<Job>> Jobs(const Client& c, Target t, std::string_view which, Duration timeout);
base::Status CancelJob(const Client& c, Target t, int jobId, Duration timeout);

// Operator texts.
std::string ExplainStatus(int code);
std::string ExplainJob(const JobStatus* job, const PrinterStatus* printer);
std::string reasonSuffix(std::string_view jobReasons, const PrinterStatus* printer);

}  // namespace fenwa::ipp
