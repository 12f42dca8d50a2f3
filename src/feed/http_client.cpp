// The feed's HTTP client over libcurl.
//
// One easy handle and one multi handle live as long as the client, so libcurl
// keeps the connection (and the TLS session) open between fetches when the
// server allows. The transfer runs through the multi handle so that the body
// can be read as it arrives: each HttpResponse::Read lets libcurl move the
// transfer on until it has bytes to hand out, all on the caller's thread. The
// request headers are all ours, in a fixed order; the cookies come from the
// client's own CookieJar so that the Cookie header can come last.
#include "feed/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "base/import_error.h"
#include "feed/cookie_jar.h"
#include "feed/header_text.h"

namespace feed {

static_assert(CURL_ERROR_SIZE == 256, "error_buffer_ must hold CURL_ERROR_SIZE bytes");

namespace {

constexpr const char* kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

using SteadyClock = std::chrono::steady_clock;

// Initialises libcurl (and its TLS library) once for the process; returns
// the outcome of that one initialisation on every call.
CURLcode InitCurlOnce() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  return init;
}

// Gives `curl` the option `option`. A refused option would leave libcurl's
// default in force (another TLS version, no verification, no time-out), so
// the fetch fails instead: throws ImportError("Could not set the HTTP
// client's option <name>: <libcurl text>.").
template <typename Value>
void SetOption(CURL* curl, CURLoption option, Value value) {
  const CURLcode result = curl_easy_setopt(curl, option, value);
  if (result == CURLE_OK) return;
  const curl_easyoption* known = curl_easy_option_by_id(option);
  throw base::ImportError(std::string("Could not set the HTTP client's option ") +
                          (known != nullptr ? known->name : std::to_string(option)) + ": " +
                          curl_easy_strerror(result) + ".");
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

// Sets what verifies the feed server's certificate: the CA bundle `ca_file`
// when one is named; otherwise the system's store. Linux keeps it as a file
// that libcurl knows; Windows keeps it in its certificate store, which has no
// file, so libcurl reads that store itself. Throws ImportError when libcurl
// refuses the option; a store that cannot be read shows as a failed
// verification when the request runs.
void SetTrust(CURL* curl, const std::string& ca_file) {
  if (!ca_file.empty()) {
    SetOption(curl, CURLOPT_CAINFO, ca_file.c_str());
    return;
  }
#ifdef _WIN32
  SetOption(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
}

}  // namespace

// The state of one Get, seen by libcurl's callbacks.
struct HttpResponse::Transfer {
  Endpoint endpoint;
  HeaderList headers;
  std::function<void(std::string_view)> store_cookie;  // Gets a Set-Cookie value.
  std::string status_line;  // The last status line, without CR LF.
  long status_code = 0;
  bool refused_interim = false;  // A 1xx other than 100 ended the transfer.
  std::chrono::milliseconds idle_timeout{0};
  bool idle_timed_out = false;
  bool out_of_memory = false;  // The bytes received did not fit in memory.
  SteadyClock::time_point last_activity = SteadyClock::now();
  uint64_t announced_length = 0;  // Content-Length of a 2xx response; 0: none.

  // Where the body goes as it arrives: first the buffer of the Read that
  // waits for it, then `pending` for the next Read.
  char* reader = nullptr;  // Null while no Read waits.
  size_t reader_capacity = 0;
  size_t reader_filled = 0;
  std::string pending;  // Body bytes received and not yet read: pending[offset, size).
  size_t offset = 0;

  bool added = false;                  // The easy handle is in the multi handle.
  bool ended = false;                  // libcurl has finished the transfer.
  std::optional<std::string> failure;  // Why it failed, once it has.
  CURLcode result = CURLE_OK;          // libcurl's code for the end of the transfer.

  bool Success() const { return status_code >= 200 && status_code <= 299; }
  // A final status outside 200 to 299 fails the fetch with its status line,
  // however its body ends: cut short, stalled or complete.
  bool RefusedStatus() const { return status_code >= 200 && !Success(); }
};

namespace {

using Transfer = HttpResponse::Transfer;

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

// Returns the length announced by a Content-Length value, or 0 when it is
// not a number.
uint64_t AnnouncedLength(std::string_view content_length) {
  uint64_t n = 0;
  const auto [end, error] =
      std::from_chars(content_length.data(), content_length.data() + content_length.size(), n);
  if (error != std::errc() || end != content_length.data() + content_length.size()) return 0;
  return n;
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
    transfer->announced_length =
        AnnouncedLength(Trim(line.substr(std::strlen("Content-Length:"))));
  }
  return length;
}

// libcurl write callback: keeps the body bytes of a successful response
// until they are read; the body of any other response is read and dropped.
// Returns `size * count`.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer->last_activity = SteadyClock::now();
  if (transfer->Success()) {
    // Straight into the waiting reader's buffer, as much as it holds.
    const size_t direct = std::min(length, transfer->reader_capacity - transfer->reader_filled);
    if (direct > 0) {
      std::memcpy(transfer->reader + transfer->reader_filled, data, direct);
      transfer->reader_filled += direct;
      data += direct;
    }
    try {
      transfer->pending.append(data, length - direct);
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

// Returns the message of a fetch that ended with `result` and `transfer`:
// the status line of a refused response, else what went wrong on the way
// (memory, the idle time-out, the connect time-out, a response without a
// status line), else libcurl's own text (`error_buffer`, or the text of the
// code when the buffer is empty).
std::string FailureMessage(CURLcode result, const Transfer& transfer, const char* error_buffer,
                           long idle_timeout_ms) {
  if (transfer.refused_interim || transfer.RefusedStatus() ||
      (result == CURLE_OK && !transfer.status_line.empty())) {
    return transfer.status_line;
  }
  if (transfer.out_of_memory) return "Memória insuficiente para receber o retorno do ecommerce.";
  if (transfer.idle_timed_out) {
    return "Tempo esgotado: o servidor do ecommerce não enviou dados por " +
           std::to_string(idle_timeout_ms) + " ms.";
  }
  const std::string detail =
      error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(result));
  if (result == CURLE_OPERATION_TIMEDOUT) {
    return "Tempo esgotado ao conectar ao servidor do ecommerce: " + detail;
  }
  if (result == CURLE_OK) return "Resposta sem linha de status do servidor do ecommerce.";
  return detail;
}

}  // namespace

void HttpClient::CurlDeleter::operator()(CURL* curl) const { curl_easy_cleanup(curl); }
void HttpClient::MultiDeleter::operator()(CURLM* multi) const { curl_multi_cleanup(multi); }

HttpClient::HttpClient(HttpClientSettings settings)
    : settings_(std::move(settings)) {
  InitCurlOnce();
  multi_.reset(curl_multi_init());
  curl_.reset(curl_easy_init());
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::Get() { return HttpResponse(this); }

HttpResponse::HttpResponse(HttpClient* client) : client_(client) {
  if (const CURLcode init = InitCurlOnce(); init != CURLE_OK) {
    throw base::ImportError(std::string("Could not initialise the HTTP client: ") +
                            curl_easy_strerror(init) + ".");
  }
  if (client_->curl_ == nullptr || client_->multi_ == nullptr) {
    throw base::ImportError("Could not initialise the HTTP client.");
  }
  const HttpClientSettings& settings = client_->settings_;
  auto transfer = std::make_unique<Transfer>();
  transfer->endpoint = ParseEndpoint(settings.url);
  const Endpoint& endpoint = transfer->endpoint;

  // The request headers, in this order, and no others.
  HeaderList& headers = transfer->headers;
  headers = Append(std::move(headers), "Host: " + endpoint.host);
  headers = Append(std::move(headers), std::string("Accept: ") + kAccept);
  headers = Append(std::move(headers), "Accept-Encoding: identity");
  headers = Append(std::move(headers), std::string("User-Agent: ") + kUserAgent);
  const std::string cookie = client_->cookies_.HeaderValue(endpoint.host, endpoint.path);
  if (!cookie.empty()) headers = Append(std::move(headers), "Cookie: " + cookie);

  transfer->store_cookie = [cookies = &client_->cookies_, &endpoint](std::string_view value) {
    cookies->Store(value, endpoint.host, endpoint.path);
  };
  transfer->idle_timeout = std::chrono::milliseconds(settings.idle_timeout_ms);
  transfer_ = std::move(transfer);

  // A refused option throws before the transfer starts; the next Get sets
  // every option again.
  CURL* curl = client_->curl_.get();
  client_->error_buffer_[0] = '\0';
  SetOption(curl, CURLOPT_URL, settings.url.c_str());
  SetOption(curl, CURLOPT_PROTOCOLS_STR, "https");
  SetOption(curl, CURLOPT_HTTPGET, 1L);
  SetOption(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  SetOption(curl, CURLOPT_HTTPHEADER, headers.get());
  SetOption(curl, CURLOPT_FOLLOWLOCATION, 0L);
  SetOption(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  SetOption(curl, CURLOPT_PROXY, "");  // Ignore *_proxy in the environment.
  SetOption(curl, CURLOPT_NOSIGNAL, 1L);
  SetOption(curl, CURLOPT_ERRORBUFFER, client_->error_buffer_.data());
  SetOption(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  SetOption(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  SetOption(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  SetTrust(curl, settings.ca_file);
  SetOption(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
  SetOption(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  SetOption(curl, CURLOPT_HEADERDATA, transfer_.get());
  SetOption(curl, CURLOPT_WRITEFUNCTION, OnBody);
  SetOption(curl, CURLOPT_WRITEDATA, transfer_.get());
  SetOption(curl, CURLOPT_NOPROGRESS, 0L);
  SetOption(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  SetOption(curl, CURLOPT_XFERINFODATA, transfer_.get());

  const CURLMcode added = curl_multi_add_handle(client_->multi_.get(), curl);
  transfer_->added = added == CURLM_OK;
  if (!transfer_->added) {
    transfer_->ended = true;
    transfer_->failure = curl_multi_strerror(added);
  }
}

HttpResponse::~HttpResponse() {
  CURL* curl = client_->curl_.get();
  // A transfer still running ends here, and its connection is closed.
  if (transfer_->added) curl_multi_remove_handle(client_->multi_.get(), curl);
  // Nothing of this response's state may outlive it in the handle.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
}

size_t HttpResponse::Read(char* buffer, size_t capacity) {
  Transfer& t = *transfer_;
  for (;;) {
    if (t.offset < t.pending.size()) {
      const size_t n = std::min(capacity, t.pending.size() - t.offset);
      std::memcpy(buffer, t.pending.data() + t.offset, n);
      t.offset += n;
      if (t.offset == t.pending.size()) {
        t.pending.clear();
        t.offset = 0;
      }
      return n;
    }
    if (t.ended) {
      if (t.failure) throw base::ImportError(*t.failure);
      return 0;
    }
    t.reader = buffer;
    t.reader_capacity = capacity;
    t.reader_filled = 0;
    Pump();
    const size_t filled = t.reader_filled;
    t.reader = nullptr;
    t.reader_capacity = t.reader_filled = 0;
    // Bytes of a body that failed are not handed out.
    if (filled > 0 && !t.failure) return filled;
  }
}

uint64_t HttpResponse::AnnouncedLength() const { return transfer_->announced_length; }

FetchFailure HttpResponse::Failure() const {
  const Transfer& t = *transfer_;
  if (!t.failure) return FetchFailure::kNone;
  if (t.refused_interim || t.RefusedStatus()) return FetchFailure::kStatus;
  if (t.idle_timed_out) return FetchFailure::kTimeout;
  switch (t.result) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return FetchFailure::kCertificate;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return FetchFailure::kConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return FetchFailure::kTimeout;
    default:
      return FetchFailure::kOther;
  }
}

void HttpResponse::Pump() {
  CURLM* multi = client_->multi_.get();
  int running = 0;
  CURLMcode code = curl_multi_perform(multi, &running);
  if (code == CURLM_OK) {
    TakeEnd();
    if (transfer_->ended || transfer_->reader_filled > 0 || !transfer_->pending.empty()) return;
    // Nothing yet: wait for the network, at most a second so that the idle
    // time-out is looked at.
    code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  if (code != CURLM_OK) {
    transfer_->ended = true;
    transfer_->failure = curl_multi_strerror(code);
  }
}

void HttpResponse::TakeEnd() {
  Transfer& t = *transfer_;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(client_->multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE || message->easy_handle != client_->curl_.get()) continue;
    t.ended = true;
    const CURLcode result = message->data.result;
    t.result = result;
    if (result != CURLE_OK || !t.Success()) {
      t.failure = FailureMessage(result, t, client_->error_buffer_.data(),
                                 client_->settings_.idle_timeout_ms);
      // Nothing more of a failed body is handed out.
      t.pending.clear();
      t.offset = 0;
    }
  }
}

}  // namespace feed
