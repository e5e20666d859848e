// Print-Job with retries, following jobs, job queries and the operator texts, against our scriptable
// responder; back-off and polling run on a clock that records its sleeps.
#include <gtest/gtest.h>

#include "base/json.h"
#include "helpers.h"
#include "ipp/jobs.h"

namespace fenwa::ipp {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using fenwa::testing::IPPResponder;

const std::string kBusyText =
    "The printer says it is busy. It is usually still finishing (or stuck on) a previous job — check that labels are "
    "loaded and the cover is latched, then try again. If it stays busy, power-cycle the printer.";

Reply jobCreated(const Message& req, int id, int state) {
  return okWith(req, GroupTag::Job, {integer("job-id", id), enumeration("job-state", state)});
}

Reply jobReading(const Message& req, int state, std::vector<std::string> reasons, int impressions) {
  return okWith(req, GroupTag::Job,
                {integer("job-id", 7), enumeration("job-state", state), kw("job-state-reasons", std::move(reasons)),
                 integer("job-impressions-completed", impressions)});
}

Reply printerReading(const Message& req, std::vector<std::string> reasons, std::string message) {
  return okWith(req, GroupTag::Printer,
                {enumeration("printer-state", 4), kw("printer-state-reasons", std::move(reasons)),
                 text("printer-state-message", std::move(message))});
}

// Port 0 is normalized to 631 with the /ipp/print path, as the printer-uri below shows, and the
// document bytes follow the attributes, so the request ends with them.
TEST(Jobs, BuildPrintJobRequest) {
  const Target t = normalize({"10.1.2.3", 0, "", false});
  PrintOptions o;
  o.DocumentFormat = "image/urf";
  o.Copies = 1;
  auto req = buildPrintJob(t, "DOC", o);
  ASSERT_TRUE(req);
  ASSERT_TRUE(req->ends_with("DOC"));
  auto m = decode(*req);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->code, op::PrintJob);
  EXPECT_EQ(m->data, "DOC");
  ASSERT_EQ(m->groups.size(), 1u);  // copies 1 is never sent
  std::vector<std::string> names;
  for (const auto& a : m->groups[0].attributes) names.push_back(a.name + "=" + a.text());
  EXPECT_EQ(names, (std::vector<std::string>{"attributes-charset=utf-8", "attributes-natural-language=en-us",
                                              "printer-uri=ipp://10.1.2.3:631/ipp/print",
                                              "requesting-user-name=FenwaWindowsPrinter", "job-name=Fenwa label",
                                              "document-format=image/urf"}));
  // Index 3 is requesting-user-name and index 5 is document-format; their value tags are checked
  // because text() alone would not show a wrong tag.
  EXPECT_EQ(m->groups[0].attributes[3].values[0].tag, ValueTag::Name);
  EXPECT_EQ(m->groups[0].attributes[5].values[0].tag, ValueTag::MimeMediaType);

  // With copies 2 and these options, a second group (the job group) appears. Media goes out
  // exactly as given, surrounding blanks included, while the user and job names replace the
  // defaults seen above.
  o.Copies = 2;
  o.Media = " oe_4x6-label_4x6in ";
  o.ColorMode = "monochrome";
  o.Scaling = "fit";
  o.UserName = "till-2";
  o.JobName = "Order 17";
  m = decode(*buildPrintJob(t, "D", o));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->groups.size(), 2u);
  std::vector<std::string> job;
  for (const auto& a : m->groups[1].attributes) job.push_back(a.name + "=" + a.text());
  EXPECT_EQ(job, (std::vector<std::string>{"copies=2", "media= oe_4x6-label_4x6in ", "print-color-mode=monochrome",
                                            "print-scaling=fit"}));
  EXPECT_EQ(attrText(*m, GroupTag::Operation, "requesting-user-name"), "till-2");
  EXPECT_EQ(attrText(*m, GroupTag::Operation, "job-name"), "Order 17");

  // A printer that lists its job-creation attributes gets only those.
  o.JobCreationAttrs = {" COPIES ", "media", "sides"};
  // The listed names are trimmed and compared without case, so " COPIES " lets copies through.
  // Sides is listed but never set, and print-color-mode and print-scaling are set but not listed,
  // so none of these three is sent.
  m = decode(*buildPrintJob(t, "D", o));
  job.clear();
  for (const auto& a : m->groups[1].attributes) job.push_back(a.name);
  EXPECT_EQ(job, (std::vector<std::string>{"copies", "media"}));
  // Listing only media drops copies, even though Copies is still 2.
  o.JobCreationAttrs = {"media"};
  m = decode(*buildPrintJob(t, "D", o));
  EXPECT_EQ(m->find(GroupTag::Job, "copies"), nullptr);
}

// No Attempts is set, so the three Print-Job requests show the default count. The sleeps, 1200 ms
// then 2400 ms, show the back-off doubling between attempts, with no sleep after the last one. The
// message joins the status name and code, the printer's own message and the operator text.
TEST(Jobs, BusyThreeTimesBacksOffThenFails) {
  IPPResponder printer([](const Message& req, int) { return refusal(req, 0x0507, "Printer busy"); });
  auto clock = std::make_shared<FakeClock>();
  PrintOptions o;
  o.DocumentFormat = "image/png";
  auto r = PrintJob(Client{nullptr, clock}, loopback(printer.port()), "PNGDATA", o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "print rejected: server-error-busy (0x0507) — Printer busy — " + kBusyText);
  EXPECT_EQ(printer.received(op::PrintJob).size(), 3u);
  EXPECT_EQ(clock->sleeps(), (std::vector<Duration>{1200ms, 2400ms}));
}

// 0x0502 and 0x0505 are retried like busy, and the third request is accepted as job 31 in state 3
// ("pending"). bytes is 7, the length of "PNGDATA", and attempts counts every request sent.
TEST(Jobs, BusyThenAcceptedCountsAttempts) {
  IPPResponder printer([](const Message& req, int i) {
    if (i < 2) return refusal(req, i == 0 ? 0x0502 : 0x0505);
    return jobCreated(req, 31, 3);
  });
  auto clock = std::make_shared<FakeClock>();
  PrintOptions o;
  o.DocumentFormat = "image/png";
  auto r = PrintJob(Client{nullptr, clock}, loopback(printer.port()), "PNGDATA", o);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(base::json::encode(r->toJson()),
            "{\"jobId\":31,\"jobState\":\"pending\",\"documentFormat\":\"image/png\",\"bytes\":7,\"printerUri\":\"ipp://"
            "127.0.0.1:" + std::to_string(printer.port()) +
                "/ipp/print\",\"attempts\":3,\"detail\":\"Sent to the printer.\",\"printed\":false}");
  EXPECT_EQ(printer.received(op::GetJobAttributes).size(), 0u);  // no Wait: not followed
  // The accepted third request still carries the whole document, so a retry resends the data and
  // not only the attributes.
  EXPECT_EQ(printer.received()[2].message.data, "PNGDATA");
}

// Each case must fail after exactly one request and with no sleep, even with Attempts raised to 5.
// 0x040a has its own sentence, while 0x0403 falls back to the generic sentence naming the status.
// The HTTP 404 fails on the HTTP status alone, although the IPP body it carries has status 0.
TEST(Jobs, RefusalsThatAreNotRetried) {
  struct Case {
    int httpStatus;
    uint16_t ipp;
    std::string want;
  };
  const Case cases[] = {
      {200, 0x040A,
       "print rejected: client-error-document-format-not-supported (0x040a) — The printer rejected the label image "
       "format."},
      {200, 0x0403, "print rejected: client-error-not-authorized (0x0403) — The printer rejected the job (client-error-not-authorized)."},
      {404, 0, "printer returned HTTP 404"},
  };
  for (const auto& c : cases) {
    // c is captured by reference, which holds because each responder lives only for its own
    // iteration; a fresh responder also keeps received() counts per case.
    IPPResponder printer([&](const Message& req, int) {
      Reply r = refusal(req, c.ipp);
      r.httpStatus = c.httpStatus;
      return r;
    });
    auto clock = std::make_shared<FakeClock>();
    PrintOptions o;
    o.DocumentFormat = "image/png";
    o.Attempts = 5;
    auto r = PrintJob(Client{nullptr, clock}, loopback(printer.port()), "X", o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
    EXPECT_EQ(printer.received().size(), 1u);
    EXPECT_TRUE(clock->sleeps().empty());
  }
  // An empty document is reported as "empty document", not as a connection error, even with a
  // default Client and port 1.
  EXPECT_EQ(PrintJob(Client{}, loopback(1), "", PrintOptions{}).error().message(), "empty document");
}

// A printer whose job readings follow a script; every Get-Printer-Attributes gets printerReply.
struct FollowCase {
  // Picked by the number of Get-Job-Attributes requests so far and clamped to the last entry, so
  // the list must not be empty.
  std::vector<std::function<Reply(const Message&)>> readings;  // the last one repeats
  std::function<Reply(const Message&)> printerReply;
};

// Runs one followed print against a fresh responder. holder owns the responder so that it outlives
// the call and the test can read what it received; out is a plain pointer to the same object.
base::Result<JobResult> printAndFollow(const FollowCase& fc, FakeClock& clock, IPPResponder*& out,
                                 std::unique_ptr<IPPResponder>& holder) {
  // The counter sits behind a shared_ptr because the non-mutable lambda is copied into the
  // responder; every copy advances the same count.
  auto reads = std::make_shared<int>(0);
  holder = std::make_unique<IPPResponder>([fc, reads](const Message& req, int) {
    if (req.code == op::PrintJob) return jobCreated(req, 7, 3);
    if (req.code == op::GetJobAttributes) {
      // With readings {a, b}, reads 0, 1, 2 and 3 pick a, b, b and b. An empty list would make
      // size() - 1 wrap around.
      const size_t i = std::min<size_t>(static_cast<size_t>((*reads)++), fc.readings.size() - 1);
      return fc.readings[i](req);
    }
    return fc.printerReply(req);
  });
  out = holder.get();
  PrintOptions o;
  o.DocumentFormat = "image/urf";
  o.Wait = 12s;
  // The caller's FakeClock goes in a shared_ptr with a no-op deleter, so the stack object is never
  // deleted and must outlive the call. Setting Wait is what makes PrintJob follow the job once it
  // is accepted.
  return PrintJob(Client{nullptr, std::shared_ptr<Clock>(&clock, [](Clock*) {})}, loopback(holder->port()), "URF", o);
}

// The job is processing on the first read and completed with one impression on the second. A
// single 400 ms sleep separates the two polls, and printed is true because the completed job
// counted an impression.
TEST(Jobs, FollowedJobThatPrints) {
  FakeClock clock;
  IPPResponder* printer = nullptr;
  std::unique_ptr<IPPResponder> holder;
  auto r = printAndFollow({{[](const Message& q) { return jobReading(q, 5, {"job-printing"}, 0); },
                            [](const Message& q) { return jobReading(q, 9, {"job-completed-successfully"}, 1); }},
                           [](const Message& q) { return printerReading(q, {"none"}, ""); }},
                          clock, printer, holder);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->printed);
  EXPECT_EQ(r->jobState, "completed");
  EXPECT_EQ(r->detail, "Printed (1 label(s)).");
  ASSERT_TRUE(r->status);
  EXPECT_EQ(base::json::encode(r->status->toJson()),
            R"({"id":7,"state":"completed","stateReasons":"job-completed-successfully","impressionsCompleted":1,"terminal":true})");
  ASSERT_TRUE(r->printer);
  EXPECT_EQ(r->printer->State, "processing");
  EXPECT_EQ(clock.sleeps(), (std::vector<Duration>{400ms}));
  const auto reads = printer->received(op::GetJobAttributes);
  ASSERT_EQ(reads.size(), 2u);
  // The job-id sent is the 7 that Print-Job returned, and no requested-attributes is sent.
  EXPECT_EQ(attrText(reads[0].message, GroupTag::Operation, "job-id"), "7");
  EXPECT_EQ(reads[0].message.find(GroupTag::Operation, "requested-attributes"), nullptr);
}

// The single reading repeats, so the job never leaves processing and polling runs until the
// deadline. The result is still a success, with the printer's reasons and message in the detail.
TEST(Jobs, JobStuckProcessingWithMediaEmpty) {
  FakeClock clock;
  IPPResponder* printer = nullptr;
  std::unique_ptr<IPPResponder> holder;
  auto r = printAndFollow({{[](const Message& q) { return jobReading(q, 5, {"job-printing"}, 0); }},
                           [](const Message& q) { return printerReading(q, {"media-empty-error"}, "Out of labels"); }},
                          clock, printer, holder);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->printed);
  EXPECT_EQ(r->jobState, "processing");
  EXPECT_EQ(r->detail,
            "The printer accepted the job and is still working on it (printer: media-empty-error; Out of labels). If "
            "nothing comes out, it is usually out of labels, mis-fed, or the cover is not latched.");
  // Polls at 0, 0.4, 1.2, 2.8, 6.0 and 9.2 s; the next (12.4 s) would pass the 12 s deadline.
  EXPECT_EQ(clock.sleeps(), (std::vector<Duration>{400ms, 800ms, 1600ms, 3200ms, 3200ms}));
  // There is one Get-Job-Attributes per poll: six polls with five sleeps between them, which
  // double from 400 ms and stop growing at 3200 ms.
  EXPECT_EQ(printer->received(op::GetJobAttributes).size(), 6u);
}

TEST(Jobs, CompletedWithoutImpressionsAndUnreadableJobs) {
  {
    FakeClock clock;
    IPPResponder* printer = nullptr;
    std::unique_ptr<IPPResponder> holder;
    // A completed job with zero impressions is not counted as printed.
    auto r = printAndFollow({{[](const Message& q) { return jobReading(q, 9, {"job-completed-successfully"}, 0); }},
                             [](const Message& q) { return printerReading(q, {"none"}, ""); }},
                            clock, printer, holder);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->printed);
    EXPECT_EQ(r->detail, "The printer reported the job completed, but it did not count any printed labels.");
  }
  {
    // The job cannot be read at all and the printer status fails too: still a success, with no status.
    FakeClock clock;
    IPPResponder* printer = nullptr;
    std::unique_ptr<IPPResponder> holder;
    auto r = printAndFollow({{[](const Message& q) { return refusal(q, 0x0406); }},
                             [](const Message& q) { return refusal(q, 0x0500); }},
                            clock, printer, holder);
    // jobState falls back to "pending", the state 3 from the Print-Job answer, because no reading
    // succeeded.
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->status);
    EXPECT_FALSE(r->printer);
    EXPECT_EQ(r->jobState, "pending");
    EXPECT_EQ(r->detail, "The job was sent but the printer did not report what happened to it.");
  }
}

// The responder's request index runs across both calls. With a 1 s wait, the first call gets the
// held reading and returns it as not terminal. Every request of the second call gets 0x0500, and
// having no reading of its own, that call returns the error.
TEST(Jobs, WaitForJobReturnsTheLastReadingOrTheError) {
  auto clock = std::make_shared<FakeClock>();
  IPPResponder printer([](const Message& req, int i) {
    if (i == 0) return jobReading(req, 4, {"job-hold-until-specified"}, 0);
    return refusal(req, 0x0500);
  });
  auto st = WaitForJob(Client{nullptr, clock}, normalize(loopback(printer.port())), 7, 1s);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->state, "pending-held");
  EXPECT_FALSE(st->terminal);
  auto err = WaitForJob(Client{nullptr, clock}, normalize(loopback(printer.port())), 7, 1ns);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), "get job attributes: server-error-internal-error (0x0500)");
}

// The Get-Jobs answer holds three job groups; the one with job-id 0 is dropped, leaving two.
// refusal with status 0 serves as a plain successful answer throughout.
TEST(Jobs, ListAndCancel) {
  IPPResponder printer([](const Message& req, int) {
    if (req.code == op::CancelJob) {
      if (attrText(req, GroupTag::Operation, "job-id") == "99") return refusal(req, 0x0406, "No such job");
      return refusal(req, 0x0000);
    }
    if (attrText(req, GroupTag::Operation, "which-jobs") == "completed") return refusal(req, 0x0000);
    Reply r = refusal(req, 0x0000);
    r.message.groups.push_back({GroupTag::Job,
                                {integer("job-id", 3), enumeration("job-state", 5), kw("job-state-reasons", {"job-printing", "media-low"}),
                                 {"job-name", {Value::name("Order 17")}}, {"job-originating-user-name", {Value::name("till")}}}});
    r.message.groups.push_back({GroupTag::Job, {integer("job-id", 0), enumeration("job-state", 3)}});
    r.message.groups.push_back({GroupTag::Job, {integer("job-id", 4), enumeration("job-state", 3)}});
    return r;
  });
  const Target t = loopback(printer.port());
  auto jobs = Jobs(Client{}, t, "  ", 5s);
  ASSERT_TRUE(jobs) << jobs.error().message();
  ASSERT_EQ(jobs->size(), 2u);
  // Reasons are joined with ", ", and the second job's JSON omits the reasons, name and user it
  // was never given.
  EXPECT_EQ(base::json::encode((*jobs)[0].toJson()),
            R"({"id":3,"state":"processing","stateReasons":"job-printing, media-low","name":"Order 17","user":"till"})");
  EXPECT_EQ(base::json::encode((*jobs)[1].toJson()), R"({"id":4,"state":"pending"})");
  const Message req = printer.received()[0].message;
  EXPECT_EQ(req.code, op::GetJobs);
  EXPECT_EQ(attrText(req, GroupTag::Operation, "which-jobs"), "not-completed");
  EXPECT_EQ(attrText(req, GroupTag::Operation, "requested-attributes"),
            "job-id,job-state,job-state-reasons,job-name,job-originating-user-name");
  // An answer with no job group yields an empty list, not an error.
  auto none = Jobs(Client{}, t, "completed", 5s);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  EXPECT_TRUE(CancelJob(Client{}, t, 3, 5s));
  const Message cancel = printer.received(op::CancelJob)[0].message;
  EXPECT_EQ(attrText(cancel, GroupTag::Operation, "job-id"), "3");
  EXPECT_EQ(attrText(cancel, GroupTag::Operation, "requesting-user-name"), "FenwaWindowsPrinter");
  auto refused = CancelJob(Client{}, t, 99, 5s);
  ASSERT_FALSE(refused);
  // Cancel failures carry the "cancel job:" prefix, then the status name and code, then the
  // printer's message.
  EXPECT_EQ(refused.error().message(), "cancel job: client-error-not-found (0x0406) — No such job");
}

TEST(Jobs, OperatorTexts) {
  // Each known status has its own sentence; an unknown one, such as 0x0999, gets a generic
  // sentence naming the code.
  EXPECT_EQ(ExplainStatus(0x0400), "The printer rejected the request as malformed.");
  EXPECT_EQ(ExplainStatus(0x040B), "The printer rejected one of the job settings (media size, copies or resolution).");
  EXPECT_EQ(ExplainStatus(0x0502), "The printer is temporarily unavailable. Give it a moment and try again.");
  EXPECT_EQ(ExplainStatus(0x0504), "The printer reported a device error. Check for a jam or an open cover.");
  EXPECT_EQ(ExplainStatus(0x0505), "The printer hit a temporary error. Try again.");
  EXPECT_EQ(ExplainStatus(0x0506),
            "The printer is not accepting jobs — it is paused, the cover is open, or it is out of labels.");
  EXPECT_EQ(ExplainStatus(0x0507), kBusyText);
  EXPECT_EQ(ExplainStatus(0x0999), "The printer rejected the job (IPP status 0x0999).");

  // Of the printer reasons "none", an empty string and cover-open-error, only cover-open-error
  // reaches the suffix, followed by the message.
  PrinterStatus ps{"stopped", {"none", "", "cover-open-error"}, "Cover open", std::nullopt};
  struct Case {
    JobStatus job;
    std::string want;
  };
  // The aborted case keeps its job reason, pending-held drops "none", and canceled leaves its job
  // reason out. Completed with 3 impressions gets no printer suffix, and an unknown state is named
  // as it stands.
  const Case cases[] = {
      {{1, "aborted", "job-canceled-by-system", "", 0, true},
       "The printer aborted the job (job-canceled-by-system; printer: cover-open-error; Cover open)."},
      {{1, "pending-held", "none", "", 0, false},
       "The job is queued on the printer but has not started (printer: cover-open-error; Cover open)."},
      {{1, "canceled", "job-printing", "", 0, true}, "The job was canceled (printer: cover-open-error; Cover open)."},
      {{1, "completed", "", "", 3, true}, "Printed (3 label(s))."},
      {{1, "state-12", "", "", 0, false}, "Job state: state-12 (printer: cover-open-error; Cover open)."},
  };
  for (const auto& c : cases) EXPECT_EQ(ExplainJob(&c.job, &ps), c.want);
  JobStatus pending{1, "pending", "job-completed-successfully", "", 0, false};
  // Without a printer status there is no suffix, and a pending job's reason is not shown.
  EXPECT_EQ(ExplainJob(&pending, nullptr), "The job is queued on the printer but has not started.");
  EXPECT_EQ(reasonSuffix("none", nullptr), ".");
  EXPECT_EQ(reasonSuffix("media-jam", nullptr), " (media-jam).");
  // A null job gets the same sentence as the unreadable job followed above.
  EXPECT_EQ(ExplainJob(nullptr, &ps), "The job was sent but the printer did not report what happened to it.");
}

}  // namespace
}  // namespace fenwa::ipp
