/*
 * Parses Set-Cookie values into a vector of cookies and builds the Cookie header from them. Store
 * reads the leading name=value pair and then the attributes, and keys each cookie by name, domain
 * and path: a new key is appended, a known key is replaced, and an expired one is removed.
 * HeaderValue first drops the cookies expired by `now`, then picks those whose host and path match
 * and orders them. The `created` counter comes from next_created_ when a key is first stored and
 * is kept on replacement, so it records first-set order.
 */
#include "feed/cookie_jar.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>

#include "feed/header_text.h"

namespace feed {

namespace {

using Clock = CookieJar::Clock;

// True when `s` holds a control character, which a cookie must not carry
// back into a request header.
bool HasControl(std::string_view s) {
  // Tab is allowed; DEL and every other byte below 0x20 are refused.
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

bool IsIpAddress(std::string_view host) {
  // Any colon marks an IPv6 literal; otherwise only digits and dots count as an address, and
  // DomainMatches never suffix-matches an address.
  if (host.find(':') != std::string_view::npos) return true;  // IPv6 literal
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string DefaultPath(const std::string& request_path) {
  // Keeps the path up to its last slash: "/feed/items" gives "/feed", while "/items" or a path
  // without a slash gives "/".
  size_t slash = request_path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return request_path.substr(0, slash);
}

bool DomainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  if (IsIpAddress(host) || domain.empty()) return false;
  // The suffix must start on a label boundary: "shop.example.com" matches "example.com", but
  // "myexample.com" does not.
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(const std::string& request_path, const std::string& cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // Stored paths are never empty (DefaultPath, or a Path starting with '/'), so back() has a
  // character. starts_with guarantees the index exists. "/feed" covers "/feed/x" but not "/feeds".
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

std::optional<Clock::time_point> ParseMaxAge(std::string_view value, Clock::time_point now) {
  bool negative = !value.empty() && value.front() == '-';
  std::string_view digits = negative ? value.substr(1) : value;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;  // Ignored attribute.
  }
  // A negative or zero Max-Age gives the earliest time point, so Store treats the cookie as
  // expired and removes a stored one with the same key.
  if (negative) return Clock::time_point::min();
  // Ten years is as good as forever for a program that restarts.
  long long seconds = digits.size() > 9 ? 999999999LL : std::stoll(std::string(digits));
  if (seconds == 0) return Clock::time_point::min();
  return now + std::chrono::seconds(seconds);
}

}  // namespace

void CookieJar::Store(std::string_view header_value, const std::string& host,
                      const std::string& request_path, Clock::time_point now) {
  std::string_view rest = header_value;
  size_t semicolon = rest.find(';');
  std::string_view pair = rest.substr(0, semicolon);
  rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
  size_t eq = pair.find('=');
  // Without '=' in the first pair, the whole header value is ignored.
  if (eq == std::string_view::npos) return;
  Cookie cookie;
  cookie.name = Trim(pair.substr(0, eq));
  cookie.value = Trim(pair.substr(eq + 1));
  if (cookie.name.empty() || HasControl(cookie.name) || HasControl(cookie.value)) return;
  cookie.domain = ToLower(host);
  cookie.path = DefaultPath(request_path);

  std::optional<Clock::time_point> expires, max_age;
  while (!rest.empty()) {
    semicolon = rest.find(';');
    std::string_view attribute = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    eq = attribute.find('=');
    std::string name = ToLower(Trim(attribute.substr(0, eq)));
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : Trim(attribute.substr(eq + 1));
    if (name == "expires") {
      std::string date(value);
      // curl_getdate returns -1 for a date it cannot read, which leaves Expires unset.
      time_t t = curl_getdate(date.c_str(), nullptr);
      if (t != -1) expires = Clock::from_time_t(t);
    } else if (name == "max-age") {
      max_age = ParseMaxAge(value, now);
    } else if (name == "domain" && !value.empty()) {
      if (value.front() == '.') value.remove_prefix(1);
      std::string domain = ToLower(value);
      // A Domain that does not cover the request host drops the whole cookie, not just the
      // attribute.
      if (!DomainMatches(cookie.domain, domain)) return;  // Not ours to set.
      cookie.host_only = false;
      cookie.domain = domain;
    } else if (name == "path") {
      if (!value.empty() && value.front() == '/') cookie.path = value;
    }
  }
  // Max-Age wins over Expires, whatever their order in the header.
  if (max_age) {
    cookie.expires = max_age;
  } else {
    cookie.expires = expires;
  }

  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  bool expired = cookie.expires && *cookie.expires <= now;
  if (same != cookies_.end()) {
    if (expired) {
      cookies_.erase(same);
    } else {
      // The replacement keeps the old creation number, so its place in the header order stays that
      // of its first setting.
      cookie.created = same->created;
      *same = std::move(cookie);
    }
  } else if (!expired) {
    cookie.created = next_created_++;
    cookies_.push_back(std::move(cookie));
  }
}

std::string CookieJar::HeaderValue(const std::string& host, const std::string& path,
                                   Clock::time_point now) {
  // Expired cookies are erased before matching, so none is ever sent.
  std::erase_if(cookies_, [&](const Cookie& c) { return c.expires && *c.expires <= now; });
  const std::string lower_host = ToLower(host);
  std::vector<const Cookie*> matching;
  for (const Cookie& c : cookies_) {
    // A host-only cookie needs the exact host; one with a Domain also matches subdomains.
    bool host_ok = c.host_only ? lower_host == c.domain : DomainMatches(lower_host, c.domain);
    if (host_ok && PathMatches(path, c.path)) matching.push_back(&c);
  }
  // Longer paths come first; equal lengths keep first-set order through `created`.
  std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->created < b->created;
  });
  std::string header;
  for (const Cookie* c : matching) {
    if (!header.empty()) header += "; ";
    header += c->name + "=" + c->value;
  }
  return header;
}

}  // namespace feed
