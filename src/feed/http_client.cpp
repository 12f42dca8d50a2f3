// The feed's HTTP client over libcurl.
//
// One easy handle lives as long as the client, so libcurl keeps the
// connection (and the TLS session) open between fetches when the server
// allows. The request headers are all ours, in a fixed order; the cookies
// are kept here rather than in libcurl's cookie engine so that the Cookie
// header can come last.
#include "feed/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/import_error.h"

namespace feed {

static_assert(CURL_ERROR_SIZE == 256, "error_buffer_ must hold CURL_ERROR_SIZE bytes");

namespace {

constexpr const char* kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

using SystemClock = std::chrono::system_clock;
using SteadyClock = std::chrono::steady_clock;

void InitCurlOnce() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(s[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// True when `s` holds a control character, which a cookie must not carry
// back into a request header.
bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

bool IsIpAddress(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;  // IPv6 literal
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The parts of the feed address the request needs.
struct Endpoint {
  std::string host;  // For the Host header: name alone, no port.
  std::string path;  // For cookie path matching.
};

// Returns the host and path of `url`. Throws ImportError if it is not a URL.
Endpoint ParseEndpoint(const std::string& url) {
  struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  struct PartDeleter {
    void operator()(char* p) const { curl_free(p); }
  };
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  char* host = nullptr;
  char* path = nullptr;
  if (handle == nullptr || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    throw base::ImportError("Endereço inválido do servidor do ecommerce: " + url);
  }
  std::unique_ptr<char, PartDeleter> host_part(host);
  Endpoint endpoint{host, "/"};
  if (curl_url_get(handle.get(), CURLUPART_PATH, &path, 0) == CURLUE_OK) {
    std::unique_ptr<char, PartDeleter> path_part(path);
    endpoint.path = path;
  }
  return endpoint;
}

}  // namespace

// A cookie store for the one host the client talks to, after RFC 6265:
// Domain, Path, Expires and Max-Age are honoured; a later cookie with the same
// name, domain and path replaces an earlier one, and an expired one removes it.
class HttpClient::CookieJar {
 public:
  // Stores the cookie of one Set-Cookie header value received from `host`
  // for a request to `request_path`. Malformed cookies are ignored.
  void Store(std::string_view header_value, const std::string& host,
             const std::string& request_path) {
    std::string_view rest = header_value;
    size_t semicolon = rest.find(';');
    std::string_view pair = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return;
    Cookie cookie;
    cookie.name = Trim(pair.substr(0, eq));
    cookie.value = Trim(pair.substr(eq + 1));
    if (cookie.name.empty() || HasControl(cookie.name) || HasControl(cookie.value)) return;
    cookie.domain = ToLower(host);
    cookie.path = DefaultPath(request_path);

    std::optional<SystemClock::time_point> expires, max_age;
    const SystemClock::time_point now = SystemClock::now();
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
        time_t t = curl_getdate(date.c_str(), nullptr);
        if (t != -1) expires = SystemClock::from_time_t(t);
      } else if (name == "max-age") {
        max_age = ParseMaxAge(value, now);
      } else if (name == "domain" && !value.empty()) {
        if (value.front() == '.') value.remove_prefix(1);
        std::string domain = ToLower(value);
        if (!DomainMatches(cookie.domain, domain)) return;  // Not ours to set.
        cookie.host_only = false;
        cookie.domain = domain;
      } else if (name == "path") {
        if (!value.empty() && value.front() == '/') cookie.path = value;
      }
    }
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
        cookie.created = same->created;
        *same = std::move(cookie);
      }
    } else if (!expired) {
      cookie.created = next_created_++;
      cookies_.push_back(std::move(cookie));
    }
  }

  // Returns the Cookie header value for a request to `host` and `path`
  // ("a=1; b=2"), or an empty string when no stored cookie applies. Drops
  // expired cookies on the way.
  std::string HeaderValue(const std::string& host, const std::string& path) {
    const SystemClock::time_point now = SystemClock::now();
    std::erase_if(cookies_, [&](const Cookie& c) { return c.expires && *c.expires <= now; });
    const std::string lower_host = ToLower(host);
    std::vector<const Cookie*> matching;
    for (const Cookie& c : cookies_) {
      bool host_ok = c.host_only ? lower_host == c.domain : DomainMatches(lower_host, c.domain);
      if (host_ok && PathMatches(path, c.path)) matching.push_back(&c);
    }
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

 private:
  struct Cookie {
    std::string name, value, domain, path;
    bool host_only = true;
    std::optional<SystemClock::time_point> expires;  // None: until the program ends.
    uint64_t created = 0;
  };

  static std::string DefaultPath(const std::string& request_path) {
    size_t slash = request_path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return request_path.substr(0, slash);
  }

  static bool DomainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    if (IsIpAddress(host) || domain.empty()) return false;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
  }

  static bool PathMatches(const std::string& request_path, const std::string& cookie_path) {
    if (request_path == cookie_path) return true;
    if (!request_path.starts_with(cookie_path)) return false;
    return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
  }

  static std::optional<SystemClock::time_point> ParseMaxAge(std::string_view value,
                                                            SystemClock::time_point now) {
    bool negative = !value.empty() && value.front() == '-';
    std::string_view digits = negative ? value.substr(1) : value;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                       [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;  // Ignored attribute.
    }
    if (negative) return SystemClock::time_point::min();
    // Ten years is as good as forever for a program that restarts.
    long long seconds = digits.size() > 9 ? 999999999LL : std::stoll(std::string(digits));
    if (seconds == 0) return SystemClock::time_point::min();
    return now + std::chrono::seconds(seconds);
  }

  std::vector<Cookie> cookies_;
  uint64_t next_created_ = 0;
};

namespace {

// The state of one Get, seen by libcurl's callbacks.
struct Transfer {
  std::string* body = nullptr;
  std::function<void(std::string_view)> store_cookie;  // Gets a Set-Cookie value.
  std::string status_line;  // The last status line, without CR LF.
  long status_code = 0;
  bool refused_interim = false;  // A 1xx other than 100 ended the transfer.
  std::chrono::milliseconds idle_timeout{0};
  bool idle_timed_out = false;
  bool out_of_memory = false;  // The body did not fit in memory.
  SteadyClock::time_point last_activity = SteadyClock::now();

  bool Success() const { return status_code >= 200 && status_code <= 299; }
  // A final status outside 200 to 299 fails the fetch with its status line,
  // however its body ends: cut short, stalled or complete.
  bool RefusedStatus() const { return status_code >= 200 && !Success(); }
};

// Returns the status code of an "HTTP/x.y NNN reason" line, or 0.
long StatusCode(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// Makes room in the body for a response of `content_length` bytes, so that a
// large feed is received without the copies of a growing buffer. A length
// that is not a number, or beyond what a feed can be, reserves nothing; the
// body then grows as it arrives.
void ReserveBody(Transfer* transfer, std::string_view content_length) {
  constexpr uint64_t kMostReserved = uint64_t{1} << 30;
  uint64_t n = 0;
  const auto [end, error] =
      std::from_chars(content_length.data(), content_length.data() + content_length.size(), n);
  if (error != std::errc() || end != content_length.data() + content_length.size() ||
      n > kMostReserved) {
    return;
  }
  try {
    transfer->body->reserve(transfer->body->size() + static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    // Growing as the bytes arrive is the fallback.
  }
}

// libcurl header callback: one status or header line at a time, CR LF kept.
// Returns `size * count`, or 0 to end the transfer on a refused interim
// response.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer->last_activity = SteadyClock::now();
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    transfer->status_line = line;
    transfer->status_code = StatusCode(line);
    if (transfer->status_code >= 101 && transfer->status_code <= 199) {
      transfer->refused_interim = true;
      return 0;
    }
  } else if (StartsWithNoCase(line, "Set-Cookie:")) {
    transfer->store_cookie(Trim(line.substr(std::strlen("Set-Cookie:"))));
  } else if (transfer->Success() && StartsWithNoCase(line, "Content-Length:")) {
    ReserveBody(transfer, Trim(line.substr(std::strlen("Content-Length:"))));
  }
  return length;
}

// libcurl write callback: appends the body of a successful response; the
// body of any other response is read and dropped. Returns `size * count`.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer->last_activity = SteadyClock::now();
  if (transfer->Success()) {
    try {
      transfer->body->append(data, length);
    } catch (const std::bad_alloc&) {
      transfer->out_of_memory = true;
      return 0;  // Ends the transfer; no exception may cross libcurl.
    }
  }
  return length;
}

// libcurl progress callback, called at least once a second: returns non-zero
// (ending the transfer) when nothing has arrived for the idle time-out.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (SteadyClock::now() - transfer->last_activity > transfer->idle_timeout) {
    transfer->idle_timed_out = true;
    return 1;
  }
  return 0;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Returns `list` with `line` appended. Throws ImportError when out of memory.
HeaderList Append(HeaderList list, const std::string& line) {
  curl_slist* longer = curl_slist_append(list.get(), line.c_str());
  if (longer == nullptr) throw base::ImportError("Sem memória para montar a requisição");
  list.release();
  return HeaderList(longer);
}

}  // namespace

void HttpClient::CurlDeleter::operator()(CURL* curl) const { curl_easy_cleanup(curl); }

HttpClient::HttpClient(HttpClientSettings settings)
    : settings_(std::move(settings)), cookies_(std::make_unique<CookieJar>()) {
  InitCurlOnce();
  curl_.reset(curl_easy_init());
}

HttpClient::~HttpClient() = default;

void HttpClient::Get(std::string& body) {
  if (curl_ == nullptr) throw base::ImportError("Could not initialise the HTTP client.");
  const Endpoint endpoint = ParseEndpoint(settings_.url);
  CURL* curl = curl_.get();

  // The request headers, in this order, and no others.
  HeaderList headers;
  headers = Append(std::move(headers), "Host: " + endpoint.host);
  headers = Append(std::move(headers), std::string("Accept: ") + kAccept);
  headers = Append(std::move(headers), "Accept-Encoding: identity");
  headers = Append(std::move(headers), std::string("User-Agent: ") + kUserAgent);
  const std::string cookie = cookies_->HeaderValue(endpoint.host, endpoint.path);
  if (!cookie.empty()) headers = Append(std::move(headers), "Cookie: " + cookie);

  Transfer transfer;
  transfer.body = &body;
  transfer.store_cookie = [&](std::string_view value) {
    cookies_->Store(value, endpoint.host, endpoint.path);
  };
  transfer.idle_timeout = std::chrono::milliseconds(settings_.idle_timeout_ms);
  const size_t original_size = body.size();

  error_buffer_[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_URL, settings_.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // Ignore *_proxy in the environment.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer_.data());
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode result = curl_easy_perform(curl);

  // Nothing of this call's state may outlive it in the handle.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);

  if (result == CURLE_OK && transfer.Success()) return;
  body.resize(original_size);  // Nothing of a failed fetch is kept.
  if (transfer.refused_interim || transfer.RefusedStatus() ||
      (result == CURLE_OK && !transfer.status_line.empty())) {
    throw base::ImportError(transfer.status_line);
  }
  if (transfer.out_of_memory) {
    throw base::ImportError("Memória insuficiente para receber o retorno do ecommerce.");
  }
  if (transfer.idle_timed_out) {
    throw base::ImportError("Tempo esgotado: o servidor do ecommerce não enviou dados por " +
                            std::to_string(settings_.idle_timeout_ms) + " ms.");
  }
  std::string detail = error_buffer_[0] != '\0' ? std::string(error_buffer_.data())
                                                : std::string(curl_easy_strerror(result));
  if (result == CURLE_OPERATION_TIMEDOUT) {
    throw base::ImportError("Tempo esgotado ao conectar ao servidor do ecommerce: " + detail);
  }
  if (result == CURLE_OK)
    throw base::ImportError("Resposta sem linha de status do servidor do ecommerce.");
  throw base::ImportError(detail);
}

}  // namespace feed
