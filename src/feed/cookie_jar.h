// The cookies that the feed's responses set, kept in memory for the client's
// life and sent back with the later requests. The rules follow RFC 6265:
// Domain, Path, Expires and Max-Age are honoured; a later cookie with the same
// name, domain and path replaces an earlier one, and an expired one removes it.
// The HTTP client keeps them itself rather than in libcurl's cookie engine,
// which would place its Cookie header before the client's own headers.
#ifndef IMPORTER_FEED_COOKIE_JAR_H_
#define IMPORTER_FEED_COOKIE_JAR_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feed {

class CookieJar {
 public:
  using Clock = std::chrono::system_clock;

  // Stores the cookie of one Set-Cookie header value received from `host`
  // for a request to `request_path`, at time `now`. A malformed cookie (no
  // "=", an empty name, a control character in the name or the value) and one
  // whose Domain does not cover `host` are ignored. Never throws but for
  // std::bad_alloc.
  void Store(std::string_view header_value, const std::string& host,
             const std::string& request_path, Clock::time_point now = Clock::now());

  // Returns the Cookie header value for a request to `host` and `path` at
  // time `now` ("a=1; b=2": longer paths first, then in the order they were
  // first set), or an empty string when no stored cookie applies. Drops the
  // cookies expired by `now`.
  std::string HeaderValue(const std::string& host, const std::string& path,
                          Clock::time_point now = Clock::now());

 private:
  struct Cookie {
    std::string name, value, domain, path;
    bool host_only = true;
    std::optional<Clock::time_point> expires;  // None: until the program ends.
    uint64_t created = 0;
  };

  std::vector<Cookie> cookies_;
  uint64_t next_created_ = 0;
};

}  // namespace feed

#endif  // IMPORTER_FEED_COOKIE_JAR_H_
