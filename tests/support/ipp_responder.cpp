/*
 * Runs a scripted IPP server on a loopback HttpServer thread. Each body is decoded and recorded
 * with its path and arrival time under a mutex. The script then receives the decoded request and
 * its 0-based index, and its Reply becomes the HTTP answer.
 */
#include "support/ipp_responder.h"

#include <gtest/gtest.h>

namespace fenwa::testing {

IPPResponder::IPPResponder(Script script, const std::string& host) : script_(std::move(script)) {
  auto listener = platform::HttpListener::bind(host, 0);
  // On a bind failure the test fails, server_ stays null and the port stays 0, and the destructor
  // allows for that.
  if (!listener) {
    ADD_FAILURE() << "responder bind: " << listener.error().message();
    return;
  }
  port_ = listener->port();
  server_ = std::make_unique<platform::HttpServer>([this](platform::HttpRequest& r, platform::HttpResponse& w) {
    auto decoded = ipp::decode(r.body);
    int index = 0;
    ipp::Message request;
    if (decoded) request = *decoded;
    {
      std::lock_guard lock(mu_);
      // The index is the record count taken under the lock, so concurrent requests get distinct
      // indexes that match their places in received_.
      index = static_cast<int>(received_.size());
      received_.push_back({request, r.path, std::chrono::steady_clock::now()});
    }
    // Undecodable bodies were already recorded with an empty message, so they take an index too.
    if (!decoded) {
      w.status = 400;
      w.body = "not an IPP request: " + decoded.error().message();
      return;
    }
    // The script runs outside the lock, so a slow script does not block received().
    Reply reply = script_(request, index);
    w.status = reply.httpStatus;
    for (auto& h : reply.headers) w.set(h.name, h.value);
    if (reply.rawBody) {
      w.body = *reply.rawBody;
    } else {
      auto body = ipp::encode(reply.message);
      // An encoding failure becomes a 500 that carries the error text.
      if (!body) {
        w.status = 500;
        w.body = body.error().message();
        return;
      }
      w.body = *body;
    }
    if (!w.has("Content-Type")) w.set("Content-Type", "application/ipp");
  });
  thread_ = std::thread([this, l = std::move(*listener)]() mutable { (void)server_->serve(std::move(l)); });
}

IPPResponder::~IPPResponder() {
  if (server_) server_->close();
  if (thread_.joinable()) thread_.join();
}

// Returns a copy taken under the lock, so callers can iterate while requests keep arriving.
std::vector<IPPResponder::Received> IPPResponder::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

std::vector<IPPResponder::Received> IPPResponder::received(uint16_t operation) const {
  std::vector<Received> out;
  for (auto& r : received()) {
    if (r.message.code == operation) out.push_back(r);
  }
  return out;
}

ipp::Message IPPResponder::answer(const ipp::Message& request, uint16_t status, const std::string& statusMessage) {
  ipp::Message m;
  m.code = status;
  // The request id is echoed so that the client can match the response to its request.
  m.requestId = request.requestId;
  m.add(ipp::GroupTag::Operation, "attributes-charset", ipp::Value::string(ipp::ValueTag::Charset, "utf-8"));
  m.add(ipp::GroupTag::Operation, "attributes-natural-language",
        ipp::Value::string(ipp::ValueTag::NaturalLanguage, "en-us"));
  if (!statusMessage.empty())
    m.add(ipp::GroupTag::Operation, "status-message", ipp::Value::string(ipp::ValueTag::Text, statusMessage));
  return m;
}

}  // namespace fenwa::testing
