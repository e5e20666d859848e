/*
 * Builds, sends and reads the Print-Job, Get-Job-Attributes, Get-Jobs and Cancel-Job requests, and
 * turns their answers into job records and operator texts. PrintJob encodes the request once with
 * buildPrintJob and resubmits it through printOnce while the printer gives a retryable refusal. It
 * then hands the job id to settle, which polls WaitForJob (built on JobAttributes), takes a
 * printer Status reading and lets ExplainJob write the detail. Each request is built here with
 * request id 1 after normalize and addOperationAttrs.
 */
#include "ipp/jobs.h"

#include "base/strings.h"

namespace fenwa::ipp {

namespace {

using namespace std::chrono_literals;

constexpr const char* kDefaultJobName = "Fenwa label";
// Sent as requesting-user-name when UserName is empty, and by CancelJob in every call.
constexpr const char* kDefaultUser = "FenwaWindowsPrinter";

// Whitespace-only strings count as blank, so a Media of "  " is not sent.
bool blank(std::string_view s) { return base::trimSpace(s).empty(); }

// The attributes of a job in a response: the first job group that holds any.
const Group* jobGroup(const Message& m) {
  // The first Job group is kept so that a response whose job groups are all empty still yields
  // one; null comes back only when there is no Job group at all.
  const Group* first = nullptr;
  for (const Group& g : m.groups) {
    if (g.tag != GroupTag::Job) continue;
    if (first == nullptr) first = &g;
    if (!g.attributes.empty()) return &g;
  }
  return first;
}

bool wanted(const PrintOptions& o, std::string_view name) {
  // An empty list sends every optional attribute; otherwise names match after trimming and without
  // regard to case.
  if (o.JobCreationAttrs.empty()) return true;
  for (const auto& a : o.JobCreationAttrs) {
    if (base::equalFold(base::trimSpace(a), name)) return true;
  }
  return false;
}

}  // namespace

std::string jobStateString(int state) {
  // Numbers outside 3..9 fall through, e.g. 10 becomes "state-10".
  switch (state) {
    case 3: return "pending";
    case 4: return "pending-held";
    case 5: return "processing";
    case 6: return "processing-stopped";
    case 7: return "canceled";
    case 8: return "aborted";
    case 9: return "completed";
    default: return base::format("state-%d", state);
  }
}

bool retryableStatus(int code) { return code == 0x0502 || code == 0x0505 || code == 0x0507; }

base::json::Ordered JobStatus::toJson() const {
  base::json::Ordered j = base::json::Ordered::object();
  j["id"] = id;
  j["state"] = state;
  if (!stateReasons.empty()) j["stateReasons"] = stateReasons;
  if (!message.empty()) j["message"] = message;
  j["impressionsCompleted"] = impressionsCompleted;
  j["terminal"] = terminal;
  return j;
}

base::json::Ordered JobResult::toJson() const {
  base::json::Ordered j = base::json::Ordered::object();
  // Zero or empty fields and unset readings are left out; format, size, URI and printed are always
  // present.
  if (jobId != 0) j["jobId"] = jobId;
  if (!jobState.empty()) j["jobState"] = jobState;
  j["documentFormat"] = documentFormat;
  j["bytes"] = bytes;
  j["printerUri"] = printerUri;
  if (attempts != 0) j["attempts"] = attempts;
  if (status) j["status"] = status->toJson();
  if (printer) j["printer"] = printer->toJson();
  if (!detail.empty()) j["detail"] = detail;
  j["printed"] = printed;
  return j;
}

base::json::Ordered Job::toJson() const {
  base::json::Ordered j = base::json::Ordered::object();
  j["id"] = id;
  j["state"] = state;
  if (!stateReasons.empty()) j["stateReasons"] = stateReasons;
  if (!name.empty()) j["name"] = name;
  if (!user.empty()) j["user"] = user;
  return j;
}

base::Result<std::string> buildPrintJob(const Target& t, std::string_view document, const PrintOptions& o) {
  Message m;
  m.code = op::PrintJob;
  m.requestId = 1;
  // Message::add opens a new group only when the tag changes, so the operation attributes below
  // join the operation group and the job attributes form one Job group after it.
  addOperationAttrs(m, t);
  m.add(GroupTag::Operation, "requesting-user-name", Value::name(o.UserName.empty() ? kDefaultUser : o.UserName));
  m.add(GroupTag::Operation, "job-name", Value::name(o.JobName.empty() ? kDefaultJobName : o.JobName));
  m.add(GroupTag::Operation, "document-format", Value::string(ValueTag::MimeMediaType, o.DocumentFormat));
  // Copies of 0 or 1 sends nothing, leaving the printer's default.
  if (o.Copies > 1 && wanted(o, "copies")) m.add(GroupTag::Job, "copies", Value::integer(o.Copies));
  if (!blank(o.Media) && wanted(o, "media")) m.add(GroupTag::Job, "media", Value::keyword(o.Media));
  if (!blank(o.ColorMode) && wanted(o, "print-color-mode"))
    m.add(GroupTag::Job, "print-color-mode", Value::keyword(o.ColorMode));
  if (!blank(o.Scaling) && wanted(o, "print-scaling")) m.add(GroupTag::Job, "print-scaling", Value::keyword(o.Scaling));
  // encode stops at the end-of-attributes tag, so the document is appended to form the HTTP body.
  auto bytes = encode(m);
  if (!bytes) return base::fail(base::errorf("encode IPP request: %w", bytes.error()));
  bytes->append(document);
  return bytes;
}

base::Result<Message> printOnce(const Client& c, const Target& t, std::string_view request, Duration timeout) {
  auto res = ippPost(c, httpURL(t), request, timeout);
  if (!res) return base::fail(res.error());
  // The IPP status is not checked here, so a refusal comes back as a decoded message for the
  // caller to judge.
  if (res->status != 200) return base::fail(base::format("printer returned HTTP %d", res->status));
  auto msg = decode(res->body);
  if (!msg) return base::fail(base::errorf("decode IPP response: %w", msg.error()));
  return msg;
}

base::Result<JobResult> PrintJob(const Client& c, Target t, std::string_view document, const PrintOptions& o) {
  t = normalize(t);
  if (document.empty()) return base::fail("empty document");
  auto request = buildPrintJob(t, document, o);
  if (!request) return base::fail(request.error());
  JobResult r;
  r.documentFormat = o.DocumentFormat;
  r.bytes = document.size();
  r.printerUri = ippURI(t);
  // Attempts below 1 mean three submissions of the same encoded request.
  const int attempts = o.Attempts < 1 ? 3 : o.Attempts;
  for (int i = 1; i <= attempts; ++i) {
    r.attempts = i;
    auto msg = printOnce(c, t, *request, o.Timeout);
    // Transport and decode failures end the call at once; only IPP refusals are retried.
    if (!msg) return base::fail(msg.error());
    // Codes up to 0x0007 count as accepted; anything above is a refusal.
    if (msg->code > 0x0007) {
      base::Error refused(
          base::format("%s — %s", statusError("print rejected", *msg).message(), ExplainStatus(msg->code)));
      if (retryableStatus(msg->code) && i < attempts) {
        // The pause grows with the attempt number: with three attempts a busy printer is retried
        // after 1.2 s and 2.4 s, and the third refusal is returned.
        c.clockRef().sleep(i * std::chrono::milliseconds(1200));
        continue;
      }
      return base::fail(refused);
    }
    const Group* g = jobGroup(*msg);
    // A missing job-id leaves 0, which makes settle skip following the job.
    r.jobId = firstInt(g, "job-id").value_or(0);
    if (auto s = firstInt(g, "job-state")) r.jobState = jobStateString(*s);
    settle(c, t, r, o);
    return r;
  }
  return base::fail("print failed");  // not reached: the loop always returns
}

void settle(const Client& c, const Target& t, JobResult& r, const PrintOptions& o) {
  if (o.Wait <= Duration::zero() || r.jobId == 0) {
    r.detail = "Sent to the printer.";
    return;
  }
  // A failed wait leaves status unset, so ExplainJob gets null and says the printer did not report
  // the outcome.
  if (auto st = WaitForJob(c, t, r.jobId, o.Wait)) {
    r.status = *st;
    r.jobState = st->state;
    // A completed job counts as printed only with at least one impression.
    r.printed = st->state == "completed" && st->impressionsCompleted > 0;
  }
  // Taken whether or not the job reading worked; its failure is ignored.
  if (auto ps = Status(c, t, 5s)) r.printer = *ps;
  r.detail = ExplainJob(r.status ? &*r.status : nullptr, r.printer ? &*r.printer : nullptr);
}

base::Result<JobStatus> WaitForJob(const Client& c, const Target& t, int jobId, Duration wait) {
  Clock& clock = c.clockRef();
  if (wait < Duration(1)) wait = 15s;
  const auto deadline = clock.now() + wait;
  // Doubling stops once the interval reaches 2 s, so it runs 400 ms, 800 ms, 1.6 s, then stays at
  // 3.2 s.
  Duration interval = 400ms;
  std::optional<JobStatus> last;
  for (;;) {
    auto st = JobAttributes(c, t, jobId, 5s);
    // A failed reading does not end the wait; only a terminal one returns early.
    if (st) {
      if (st->terminal) return st;
      last = *st;
    }
    // Stops when the next sleep would reach the deadline: a 2 s wait with instant readings polls
    // at 0, 0.4 and 1.2 s. The last successful reading beats a later error.
    if (!(clock.now() + interval < deadline)) {
      if (last) return *last;
      return st;
    }
    clock.sleep(interval);
    if (interval < 2s) interval *= 2;
  }
}

base::Result<JobStatus> JobAttributes(const Client& c, Target t, int jobId, Duration timeout) {
  t = normalize(t);
  Message req;
  req.code = op::GetJobAttributes;
  req.requestId = 1;
  addOperationAttrs(req, t);
  req.add(GroupTag::Operation, "job-id", Value::integer(jobId));
  auto msg = exchange(c, t, req, timeout, "get job attributes");
  if (!msg) return base::fail(msg.error());
  const Group* g = jobGroup(*msg);
  JobStatus js;
  js.id = jobId;
  // A missing job-state leaves state empty and terminal false, so WaitForJob polls until its
  // deadline.
  if (auto s = firstInt(g, "job-state")) {
    js.state = jobStateString(*s);
    // 7 canceled, 8 aborted, 9 completed and any higher number are terminal.
    js.terminal = *s > 6;
  }
  js.stateReasons = base::join(strList(g, "job-state-reasons"), ", ");
  js.message = firstStr(g, "job-state-message");
  js.impressionsCompleted = firstInt(g, "job-impressions-completed").value_or(0);
  return js;
}

base::Result<std::vector<Job>> Jobs(const Client& c, Target t, std::string_view which, Duration timeout) {
  t = normalize(t);
  Message req;
  req.code = op::GetJobs;
  req.requestId = 1;
  addOperationAttrs(req, t);
  req.add(GroupTag::Operation, "which-jobs", Value::keyword(blank(which) ? "not-completed" : std::string(which)));
  req.add(GroupTag::Operation, "requested-attributes",
          std::vector<Value>{Value::keyword("job-id"), Value::keyword("job-state"), Value::keyword("job-state-reasons"),
                             Value::keyword("job-name"), Value::keyword("job-originating-user-name")});
  auto msg = exchange(c, t, req, timeout, "get jobs");
  if (!msg) return base::fail(msg.error());
  std::vector<Job> jobs;
  // Each Job group is one job; groups with a missing or zero job-id are skipped.
  for (const Group& g : msg->groups) {
    if (g.tag != GroupTag::Job) continue;
    const int id = firstInt(&g, "job-id").value_or(0);
    if (id == 0) continue;
    Job j;
    j.id = id;
    if (auto s = firstInt(&g, "job-state")) j.state = jobStateString(*s);
    j.stateReasons = base::join(strList(&g, "job-state-reasons"), ", ");
    j.name = firstStr(&g, "job-name");
    j.user = firstStr(&g, "job-originating-user-name");
    jobs.push_back(std::move(j));
  }
  return jobs;
}

base::Status CancelJob(const Client& c, Target t, int jobId, Duration timeout) {
  t = normalize(t);
  Message req;
  req.code = op::CancelJob;
  req.requestId = 1;
  addOperationAttrs(req, t);
  req.add(GroupTag::Operation, "job-id", Value::integer(jobId));
  req.add(GroupTag::Operation, "requesting-user-name", Value::name(kDefaultUser));
  auto msg = exchange(c, t, req, timeout, "cancel job");
  // The response's attributes are not read; only the exchange outcome counts.
  if (!msg) return base::fail(msg.error());
  return base::ok();
}

std::string ExplainStatus(int code) {
  switch (code) {
    case 0x0400: return "The printer rejected the request as malformed.";
    case 0x040A: return "The printer rejected the label image format.";
    case 0x040B: return "The printer rejected one of the job settings (media size, copies or resolution).";
    case 0x0502: return "The printer is temporarily unavailable. Give it a moment and try again.";
    case 0x0504: return "The printer reported a device error. Check for a jam or an open cover.";
    case 0x0505: return "The printer hit a temporary error. Try again.";
    case 0x0506: return "The printer is not accepting jobs — it is paused, the cover is open, or it is out of labels.";
    case 0x0507:
      return "The printer says it is busy. It is usually still finishing (or stuck on) a previous job — check that "
             "labels are loaded and the cover is latched, then try again. If it stays busy, power-cycle the printer.";
    default: return base::format("The printer rejected the job (%s).", ippStatusName(code));
  }
}

std::string reasonSuffix(std::string_view jobReasons, const PrinterStatus* printer) {
  std::vector<std::string> parts;
  // The whole joined string is compared, so "none" is dropped but "job-printing, media-jam" is
  // kept.
  if (!jobReasons.empty() && jobReasons != "none" && jobReasons != "job-printing" &&
      jobReasons != "job-completed-successfully")
    parts.emplace_back(jobReasons);
  if (printer != nullptr) {
    // Job reasons "none" and printer reasons {"media-empty"} with no message give " (printer:
    // media-empty).".
    for (const auto& reason : printer->StateReasons) {
      if (!reason.empty() && reason != "none") parts.push_back("printer: " + reason);
    }
    if (!printer->Message.empty()) parts.push_back(printer->Message);
  }
  if (parts.empty()) return ".";
  return " (" + base::join(parts, "; ") + ").";
}

std::string ExplainJob(const JobStatus* job, const PrinterStatus* printer) {
  if (job == nullptr) return "The job was sent but the printer did not report what happened to it.";
  const std::string& s = job->state;
  const std::string suffix = reasonSuffix(job->stateReasons, printer);
  if (s == "aborted") return "The printer aborted the job" + suffix;
  if (s == "pending" || s == "pending-held") return "The job is queued on the printer but has not started" + suffix;
  if (s == "canceled") return "The job was canceled" + suffix;
  // A completed job ignores the suffix.
  if (s == "completed") {
    if (job->impressionsCompleted <= 0)
      return "The printer reported the job completed, but it did not count any printed labels.";
    return base::format("Printed (%d label(s)).", job->impressionsCompleted);
  }
  if (s == "processing" || s == "processing-stopped")
    return "The printer accepted the job and is still working on it" + suffix +
           " If nothing comes out, it is usually out of labels, mis-fed, or the cover is not latched.";
  // Any other state, including an empty one when job-state was missing, is shown as it stands.
  return "Job state: " + s + suffix;
}

}  // namespace fenwa::ipp
