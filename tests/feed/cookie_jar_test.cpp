// The cookie store on its own, without a server: which hosts and paths a
// cookie goes back to, when it expires, and which Set-Cookie values it
// refuses.
#include "feed/cookie_jar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace feed {
namespace {

using Clock = CookieJar::Clock;

// A fixed moment (2023-11-14 22:13:20 UTC), so that expiry never depends on
// the day the test runs.
const Clock::time_point kStart = Clock::from_time_t(1700000000);

// Its defaults give the request directory "/", so most cases need only the header value. at_s is
// added to kStart.
struct Received {
  std::string set_cookie;  // the Set-Cookie header value
  std::string host = "shop.example";
  std::string path = "/retornoerp.php";
  long at_s = 0;  // seconds after kStart
};

// One request, with the Cookie header value HeaderValue must give at that host, path and moment.
struct Request {
  std::string host;
  std::string path;
  long at_s;
  std::string cookie;  // the Cookie header value expected, "" for none
};

// Worked cases: Max-Age=60 received at 10 s lasts until 70 s, so 69 sends and 70 does not. The
// Expires moment lies 6400 s after kStart. A replaced cookie keeps its first place, so a=4 comes
// before c=3. Whitespace around a name and value is trimmed ("  e = 5 " gives e=5). A tab inside a
// value is kept, while other control bytes and empty names are refused.
TEST(CookieJarTest, SendsBackWhatTheRulesAllow) {
  const struct {
    const char* name;
    std::vector<Received> received;
    std::vector<Request> requests;
  } cases[] = {
      {"host-only: the same host, in any letter case",
       {{"a=1", "Shop.Example"}},
       {{"shop.example", "/", 0, "a=1"}, {"www.shop.example", "/", 0, ""}}},
      {"Domain: the host and its sub-domains",
       {{"a=1; Domain=shop.example", "www.shop.example"}},
       {{"shop.example", "/", 0, "a=1"},
        {"api.shop.example", "/", 0, "a=1"},
        {"other.example", "/", 0, ""},
        {"xshop.example", "/", 0, ""}}},
      {"Domain: a leading dot and capitals do not matter",
       {{"a=1; Domain=.Shop.EXAMPLE", "www.shop.example"}},
       {{"shop.example", "/", 0, "a=1"}}},
      {"Domain that does not cover the host is refused",
       {{"a=1; Domain=other.example"}, {"b=2; Domain=hop.example"},
        {"c=3; Domain=www.shop.example"}},
       {{"shop.example", "/", 0, ""}, {"www.shop.example", "/", 0, ""}}},
      {"IP host: only its own address",
       {{"a=1; Domain=0.0.1", "127.0.0.1"}, {"b=2; Domain=127.0.0.1", "127.0.0.1"},
        {"c=3", "127.0.0.1"}},
       {{"127.0.0.1", "/", 0, "b=2; c=3"}, {"0.0.1", "/", 0, ""}}},
      {"IPv6 host: no parent domain",
       {{"a=1; Domain=1", "::1"}, {"b=2", "::1"}},
       {{"::1", "/", 0, "b=2"}}},
      {"default path: the request's directory",
       {{"a=1", "shop.example", "/api/retornoerp.php"}},
       {{"shop.example", "/api", 0, "a=1"},
        {"shop.example", "/api/x", 0, "a=1"},
        {"shop.example", "/apix", 0, ""},
        {"shop.example", "/", 0, ""}}},
      {"Path attribute; one without a leading slash is ignored",
       {{"a=1; Path=/", "shop.example", "/api/x.php"},
        {"b=2; Path=api", "shop.example", "/api/x.php"}},
       {{"shop.example", "/other", 0, "a=1"}, {"shop.example", "/api/y", 0, "b=2; a=1"}}},
      {"longer paths first, then the order first set",
       {{"a=1; Path=/"}, {"b=2; Path=/api"}, {"c=3; Path=/"}, {"a=4; Path=/"}},
       {{"shop.example", "/api/x", 0, "b=2; a=4; c=3"}}},
      {"Max-Age counts from when it was received",
       {{"a=1; Max-Age=60", "shop.example", "/", 10}},
       {{"shop.example", "/", 69, "a=1"}, {"shop.example", "/", 70, ""}}},
      {"Max-Age wins over Expires; a bad Max-Age is ignored",
       {{"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60"},
        {"b=2; Max-Age=soon"}, {"c=3; Max-Age="}},
       {{"shop.example", "/", 30, "a=1; b=2; c=3"}, {"shop.example", "/", 90, "b=2; c=3"}}},
      {"Expires: a date",
       {{"a=1; Expires=Wed, 15 Nov 2023 00:00:00 GMT"}},
       {{"shop.example", "/", 0, "a=1"}, {"shop.example", "/", 6399, "a=1"},
        {"shop.example", "/", 6400, ""}}},
      {"an expired cookie is not stored and removes its namesake",
       {{"a=1"}, {"b=2"}, {"c=3"}, {"d=4"},
        {"a=; Max-Age=0"}, {"b=x; Max-Age=-1"},
        {"c=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}, {"e=5; Max-Age=0"}},
       {{"shop.example", "/", 0, "d=4"}}},
      {"a namesake on another path is another cookie",
       {{"a=1; Path=/"}, {"a=2; Path=/api"}, {"a=; Max-Age=0; Path=/api"}},
       {{"shop.example", "/api", 0, "a=1"}}},
      {"refused values",
       {{"novalue"}, {"=anon"}, {" =blank"}, {"a=1\x01"}, {"b\x7f=2"},
        {"c=3\r\nX-Injected: y"}, {"d=tab\there"}, {"  e = 5 "}},
       {{"shop.example", "/", 0, "d=tab\there; e=5"}}},
  };
  for (const auto& c : cases) {
    // A fresh jar per case keeps cookies from leaking between cases.
    CookieJar jar;
    for (const Received& r : c.received) {
      // The time is passed in rather than read from a clock, so expiry never depends on how fast
      // the test runs.
      jar.Store(r.set_cookie, r.host, r.path, kStart + std::chrono::seconds(r.at_s));
    }
    for (const Request& q : c.requests) {
      EXPECT_EQ(jar.HeaderValue(q.host, q.path, kStart + std::chrono::seconds(q.at_s)), q.cookie)
          << c.name << ": " << q.host << q.path << " at " << q.at_s << " s";
    }
  }
}

}  // namespace
}  // namespace feed
