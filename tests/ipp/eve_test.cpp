// Against a real IPP Everywhere printer: CUPS' ippeveprinter on loopback. Probe it, decode its whole
// attribute answer (collections included, checked against libcups), print each of our four document
// formats and follow the jobs to completion, list jobs and cancel one.
#include <gtest/gtest.h>

#include <thread>

#ifdef FENWA_HAVE_LIBCUPS
#include <cups/ipp.h>
#include <cstring>
#endif

#include "helpers.h"
#include "ipp/jobs.h"
#include "ipp/render.h"
#include "support/ipp_responder.h"

namespace fenwa::ipp {
namespace {

using namespace std::chrono_literals;
using fenwa::testing::EvePrinter;

// All tests in the suite share one ippeveprinter, started once and torn down after the last test.
// Jobs printed by earlier tests therefore remain visible to later ones.
class Eve : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    eve_ = new EvePrinter();
    if (!eve_->ok()) GTEST_SKIP_("ippeveprinter could not be started");  // reported below
  }
  static void TearDownTestSuite() {
    delete eve_;
    eve_ = nullptr;
  }
  // If the printer did not start, every test fails here with the printer's log instead of running
  // against nothing.
  void SetUp() override { ASSERT_TRUE(eve_->ok()) << "ippeveprinter did not start:\n" << eve_->log(); }
  Target target() const { return Target{"127.0.0.1", eve_->port(), "/ipp/print", false}; }

  static EvePrinter* eve_;
};
// The static member is defined outside the class and set only by SetUpTestSuite and
// TearDownTestSuite.
EvePrinter* Eve::eve_ = nullptr;

TEST_F(Eve, ProbeReportsTheRealPrinter) {
  auto pa = Probe(Client{}, target(), 5s);
  ASSERT_TRUE(pa) << pa.error().message();
  EXPECT_EQ(pa->URI, "ipp://127.0.0.1:" + std::to_string(eve_->port()) + "/ipp/print");
  EXPECT_FALSE(pa->MakeAndModel.empty());
  EXPECT_EQ(pa->State, "idle");
  // Of the four formats the printer offers, Probe is expected to pick image/png.
  EXPECT_EQ(pa->ChosenFormat, "image/png");
  for (const char* f : {"image/png", "image/urf", "application/pdf", "image/jpeg"})
    EXPECT_NE(std::find(pa->DocumentFormats.begin(), pa->DocumentFormats.end(), f), pa->DocumentFormats.end()) << f;
  EXPECT_FALSE(pa->ResolutionsDPI.empty());
  EXPECT_GT(pa->DefaultResolution, 0);
  EXPECT_FALSE(pa->MediaSupported.empty());
  EXPECT_FALSE(pa->MediaDefault.empty());
  EXPECT_TRUE(pa->AcceptingJobs.value_or(false));
  EXPECT_TRUE(pa->ColorSupported.has_value());
  // The printer's HTTP server identifies itself with a value starting with CUPS/.
  EXPECT_TRUE(pa->Server.starts_with("CUPS/")) << pa->Server;
  // Status is a separate, lighter query and must agree with Probe on state and on accepting jobs.
  auto st = Status(Client{}, target(), 5s);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(st->State, "idle");
  EXPECT_EQ(st->AcceptingJobs, std::optional<bool>(true));
}

#ifdef FENWA_HAVE_LIBCUPS
struct Buf {
  std::string bytes;
  size_t pos = 0;
};
// Works the same way as readCb in cups_test: copies what is left, up to n bytes, and returns 0 at
// the end.
ssize_t readBuf(void* ctx, ipp_uchar_t* out, size_t n) {
  auto* b = static_cast<Buf*>(ctx);
  const size_t k = std::min(n, b->bytes.size() - b->pos);
  std::memcpy(out, b->bytes.data() + b->pos, k);
  b->pos += k;
  return static_cast<ssize_t>(k);
}
#endif

TEST_F(Eve, DecodesTheWholeAttributeAnswer) {
  Message req;
  req.code = op::GetPrinterAttributes;
  const Target t = normalize(target());
  addOperationAttrs(req, t);
  // The keyword all asks for every printer attribute, so the answer exercises far more tags than
  // Probe does.
  req.add(GroupTag::Operation, "requested-attributes", Value::keyword("all"));
  auto res = ippPost(Client{}, httpURL(t), *encode(req), 5s);
  ASSERT_TRUE(res) << res.error().message();
  ASSERT_EQ(res->status, 200);
  auto m = decode(res->body);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->code, 0);
  const Group* printer = m->group(GroupTag::Printer);
  ASSERT_NE(printer, nullptr);
  EXPECT_GT(printer->attributes.size(), 60u);

  // Collections, nested ones included, come through.
  size_t collections = 0;
  // An attribute is counted as a collection when its first value has the begCollection tag.
  for (const auto& a : printer->attributes) collections += a.values[0].tag == ValueTag::BegCollection;
  EXPECT_GE(collections, 3u);
  const Attribute* mediaCol = printer->find("media-col-default");
  ASSERT_NE(mediaCol, nullptr);
  const auto& col = std::get<Collection>(mediaCol->values[0].data);
  bool hasSize = false;
  for (const auto& member : col.members) {
    if (member.name != "media-size") continue;
    hasSize = true;
    ASSERT_EQ(member.values[0].tag, ValueTag::BegCollection);
    EXPECT_NE(member.values[0].text().find("x-dimension="), std::string::npos);
  }
  EXPECT_TRUE(hasSize) << mediaCol->text();

  // Our encoder writes the answer back byte for byte.
  auto again = encode(*m);
  ASSERT_TRUE(again);
  // The encoder must reproduce ippeveprinter's exact bytes, not just an equivalent message.
  EXPECT_EQ(*again, res->body);

#ifdef FENWA_HAVE_LIBCUPS
  // And libcups sees the same attributes with the same tags and value counts.
  Buf in{res->body};
  ipp_t* ipp = ippNew();
  ASSERT_EQ(ippReadIO(&in, readBuf, 1, nullptr, ipp), IPP_STATE_DATA);
  size_t n = 0;
  for (ipp_attribute_t* a = ippFirstAttribute(ipp); a != nullptr; a = ippNextAttribute(ipp)) {
    // Attributes without a name are the separators between groups and have no counterpart in our
    // groups.
    if (ippGetName(a) == nullptr) continue;  // group separators
    ++n;
    // The cast relies on GroupTag using the same numbers as libcups' group tags.
    const Attribute* ours = m->find(static_cast<GroupTag>(ippGetGroupTag(a)), ippGetName(a));
    ASSERT_NE(ours, nullptr) << ippGetName(a);
    EXPECT_EQ(ours->values.size(), static_cast<size_t>(ippGetCount(a))) << ippGetName(a);
    EXPECT_EQ(static_cast<int>(ours->values[0].tag), static_cast<int>(ippGetValueTag(a))) << ippGetName(a);
    const ipp_tag_t tag = ippGetValueTag(a);
    // Only these tags have their libcups text compared with ours; other tags are checked just for
    // tag and value count.
    if (tag == IPP_TAG_KEYWORD || tag == IPP_TAG_URI || tag == IPP_TAG_TEXT || tag == IPP_TAG_NAME ||
        tag == IPP_TAG_MIMETYPE || tag == IPP_TAG_INTEGER || tag == IPP_TAG_BEGIN_COLLECTION) {
      // A large buffer keeps long collection renderings from being truncated before the
      // comparison.
      char buf[65536];
      ippAttributeString(a, buf, sizeof buf);
      EXPECT_EQ(ours->text(), buf) << ippGetName(a);
    }
  }
  size_t ourCount = 0;
  for (const auto& g : m->groups) ourCount += g.attributes.size();
  // Equal totals, together with each libcups attribute being found, mean neither side dropped
  // attributes or merged two into one.
  EXPECT_EQ(ourCount, n);
  ippDelete(ipp);
#endif
}

TEST_F(Eve, PrintsEveryFormatAndFollowsTheJob) {
  auto pa = Probe(Client{}, target(), 5s);
  ASSERT_TRUE(pa);
  const platform::Image label = testing::labelImage(203, 203);
  for (const char* format : {"image/png", "image/urf", "application/pdf", "image/jpeg"}) {
    // Each format is rendered from the same label and uses the probe's answer, so every job fits
    // what the printer advertised.
    auto doc = Render(format, label, &*pa);
    ASSERT_TRUE(doc) << format;
    PrintOptions o;
    o.DocumentFormat = format;
    o.JobName = std::string("eve ") + format;
    o.Media = pa->MediaDefault;
    o.JobCreationAttrs = pa->JobCreationAttrs;
    o.Wait = 30s;
    o.Timeout = 10s;
    auto r = PrintJob(Client{}, target(), *doc, o);
    ASSERT_TRUE(r) << format << ": " << r.error().message();
    EXPECT_GT(r->jobId, 0);
    // Exactly one attempt means the job was accepted first time, with no retry.
    EXPECT_EQ(r->attempts, 1);
    // bytes must equal the rendered document's size, which shows the whole document was sent.
    EXPECT_EQ(r->bytes, doc->size());
    ASSERT_TRUE(r->status) << format;
    EXPECT_EQ(r->jobState, "completed") << format << ": " << r->detail;
    EXPECT_TRUE(r->status->terminal);
    ASSERT_TRUE(r->printer);
    // ippeveprinter without a print command finishes jobs without counting impressions.
    if (r->printed) {
      EXPECT_EQ(r->detail, "Printed (1 label(s)).");
    } else {
      EXPECT_EQ(r->status->impressionsCompleted, 0);
      EXPECT_EQ(r->detail, "The printer reported the job completed, but it did not count any printed labels.");
    }
  }
  // At least four completed jobs are expected, one per format. Jobs from other tests sharing this
  // printer may raise the count.
  auto done = Jobs(Client{}, target(), "completed", 5s);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_GE(done->size(), 4u);
}

TEST_F(Eve, ListAndCancelAJobInProgress) {
  // The printer takes several seconds per job: one just submitted is still listed as not completed.
  PrintOptions o;
  o.DocumentFormat = "image/png";
  o.JobName = "cancel me";
  o.UserName = "tester";
  // No Wait is set here, so PrintJob returns once the job is submitted; the detail on the next
  // line reflects that.
  auto r = PrintJob(Client{}, target(), *renderPNG(testing::labelImage(50, 50)), o);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->detail, "Sent to the printer.");
  const int id = r->jobId;
  ASSERT_GT(id, 0);

  auto jobs = Jobs(Client{}, target(), "", 5s);
  ASSERT_TRUE(jobs) << jobs.error().message();
  auto it = std::find_if(jobs->begin(), jobs->end(), [&](const Job& j) { return j.id == id; });
  ASSERT_NE(it, jobs->end());
  // A job that was just submitted must still be pending or processing, otherwise it could no
  // longer be canceled.
  EXPECT_TRUE(it->state == "pending" || it->state == "processing") << it->state;
  EXPECT_EQ(it->name, "cancel me");
  EXPECT_EQ(it->user, "tester");

  ASSERT_TRUE(CancelJob(Client{}, target(), id, 5s));
  // The printer stops the job in progress and then reports it canceled.
  auto st = WaitForJob(Client{}, normalize(target()), id, 20s);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(st->state, "canceled");
  EXPECT_TRUE(st->terminal);
  // Canceling a job that is already canceled must fail, with an error message starting with
  // "cancel job: ".
  auto again = CancelJob(Client{}, target(), id, 5s);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().message().starts_with("cancel job: ")) << again.error().message();
}

}  // namespace
}  // namespace fenwa::ipp
