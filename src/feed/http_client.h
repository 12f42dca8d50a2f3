// The HTTP client that fetches the order feed: one libcurl handle for the
// program's life, with its cookies kept in memory and its connection reused.
#ifndef IMPORTER_FEED_HTTP_CLIENT_H_
#define IMPORTER_FEED_HTTP_CLIENT_H_

#include <array>
#include <memory>
#include <string>

#include "feed/cookie_jar.h"

typedef void CURL;

namespace feed {

struct HttpClientSettings {
  std::string url;      // https://host[:port]/path
  std::string ca_file;  // CA bundle that verifies the server; empty: system store
  long connect_timeout_ms = 30000;  // connecting (TCP and TLS) fails after this
  long idle_timeout_ms = 60000;     // a response silent this long fails
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends GET for the configured address and appends the response body, as
  // received, to `body`. Sends exactly: Host (host name alone), Accept,
  // Accept-Encoding "identity", User-Agent, and Cookie when cookies are held.
  // Redirects are not followed; content codings are not undone.
  // Throws ImportError with the status line as the server sent it (without
  // CR LF) for a status outside 200..299, and with a transport message for
  // connection, TLS and time-out failures. On every failure `body` is left as
  // it was before the call: nothing of a failed response is appended.
  void Get(std::string& body);

  const HttpClientSettings& settings() const { return settings_; }

 private:
  struct CurlDeleter {
    void operator()(CURL* curl) const;
  };
  HttpClientSettings settings_;
  std::unique_ptr<CURL, CurlDeleter> curl_;
  // The cookies that responses set, sent back as the last request header.
  CookieJar cookies_;
  std::array<char, 256> error_buffer_{};  // CURL_ERROR_SIZE
};

}  // namespace feed

#endif  // IMPORTER_FEED_HTTP_CLIENT_H_
