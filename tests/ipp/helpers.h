// Shared pieces of the IPP tests: a clock that records sleeps instead of sleeping, pictures, and an
// HttpClient that records requests and answers from a script without any network.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ipp/client.h"
#include "platform/http_client.h"
#include "platform/image.h"

namespace fenwa::ipp::testing {

class FakeClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void sleep(Duration d) override {
    std::lock_guard lock(mu_);
    sleeps_.push_back(d);
    now_ += d;
  }
  std::vector<Duration> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

 private:
  mutable std::mutex mu_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  std::vector<Duration> sleeps_;
};

class ScriptedHttp final : public platform::HttpClient {
 public:
  using Fn = std::function<base::Result<platform::ClientResponse>(const platform::ClientRequest&, int index)>;
  explicit ScriptedHttp(Fn fn) : fn_(std::move(fn)) {}
  base::Result<platform::ClientResponse> send(const platform::ClientRequest& r) override {
    int index;
    {
      std::lock_guard lock(mu_);
      index = static_cast<int>(requests_.size());
      requests_.push_back(r);
    }
    return fn_(r, index);
  }
  std::vector<platform::ClientRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  Fn fn_;
  mutable std::mutex mu_;
  std::vector<platform::ClientRequest> requests_;
};

// A picture filled with one non-premultiplied 16-bit colour.
inline platform::Image solidImage(int w, int h, uint16_t r, uint16_t g, uint16_t b, uint16_t a = 0xFFFF) {
  platform::Image img;
  img.width = w;
  img.height = h;
  img.pix.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < img.pix.size(); i += 4) {
    img.pix[i] = r;
    img.pix[i + 1] = g;
    img.pix[i + 2] = b;
    img.pix[i + 3] = a;
  }
  return img;
}

// A label-like picture: white with black bars, so that documents have content and repeated rows.
inline platform::Image labelImage(int w, int h) {
  platform::Image img = solidImage(w, h, 0xFFFF, 0xFFFF, 0xFFFF);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool ink = (y / 40) % 3 == 0 && (x / 8) % 2 == 0 && y > 20 && y < h - 20;
      if (ink) {
        uint16_t* p = img.at(x, y);
        p[0] = p[1] = p[2] = 0;
      }
    }
  }
  return img;
}

}  // namespace fenwa::ipp::testing

#include "support/ipp_responder.h"

namespace fenwa::ipp::testing {

using Reply = fenwa::testing::IPPResponder::Reply;

// A successful answer to request carrying attrs in a group of the given tag.
inline Reply okWith(const Message& request, GroupTag tag, std::vector<Attribute> attrs) {
  Reply r;
  r.message = fenwa::testing::IPPResponder::answer(request, 0x0000);
  r.message.groups.push_back({tag, std::move(attrs)});
  return r;
}

inline Reply refusal(const Message& request, uint16_t status, const std::string& message = "") {
  Reply r;
  r.message = fenwa::testing::IPPResponder::answer(request, status, message);
  return r;
}

inline Attribute kw(std::string name, std::vector<std::string> values) {
  Attribute a{std::move(name), {}};
  for (auto& v : values) a.values.push_back(Value::keyword(std::move(v)));
  return a;
}
inline Attribute integer(std::string name, int v) { return {std::move(name), {Value::integer(v)}}; }
inline Attribute enumeration(std::string name, int v) { return {std::move(name), {Value::enumeration(v)}}; }
inline Attribute text(std::string name, std::string v) { return {std::move(name), {Value::string(ValueTag::Text, std::move(v))}}; }

// The text of every value of a request attribute, or "" when absent.
inline std::string attrText(const Message& m, GroupTag g, std::string_view name) {
  const Attribute* a = m.find(g, name);
  return a == nullptr ? std::string() : a->text();
}

inline Target loopback(int port) { return Target{"127.0.0.1", port, "", false}; }

}  // namespace fenwa::ipp::testing
