// The HTTP client that fetches the order feed: one libcurl handle for the
// program's life, with its cookies kept in memory and its connection reused.
#ifndef IMPORTER_FEED_HTTP_CLIENT_H_
#define IMPORTER_FEED_HTTP_CLIENT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "feed/body_reader.h"
#include "feed/cookie_jar.h"

typedef void CURL;
typedef void CURLM;

namespace feed {

struct HttpClientSettings {
  std::string url;      // https://host[:port]/path
  std::string ca_file;  // CA bundle that verifies the server; empty: system store
  long connect_timeout_ms = 30000;  // connecting (TCP and TLS) fails after this
  long idle_timeout_ms = 60000;     // a response silent this long fails
};

class HttpResponse;

// What ended a failed fetch, for those that explain the failure to a person
// (the installation check); the message stays the one Read throws.
enum class FetchFailure {
  kNone,         // not failed (yet)
  kStatus,       // the server answered with a status outside 200..299
  kCertificate,  // the server's certificate was not trusted (CA file or store)
  kConnect,      // the host was not found, or refused the connection
  kTimeout,      // connecting, or waiting for data, took too long
  kOther,        // anything else: TLS, transport, memory
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends GET for the configured address and returns the response, whose
  // body is read from it as it arrives. Sends exactly: Host (host name
  // alone), Accept, Accept-Encoding "identity", User-Agent, and Cookie when
  // cookies are held. Redirects are not followed; content codings are not
  // undone. One response at a time: the next Get comes after this one is
  // gone. A failure of the fetch (status, transport, TLS, time-out) is
  // thrown by the response's Read; Get itself throws ImportError only when
  // the request cannot be made (an address that is no URL, no memory,
  // libcurl not initialised or refusing one of the request's options).
  HttpResponse Get();

  const HttpClientSettings& settings() const { return settings_; }

 private:
  friend class HttpResponse;
  struct CurlDeleter {
    void operator()(CURL* curl) const;
  };
  struct MultiDeleter {
    void operator()(CURLM* multi) const;
  };
  HttpClientSettings settings_;
  // The multi handle keeps the open connection between fetches; the easy
  // handle keeps the TLS session. Both live as long as the client.
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::unique_ptr<CURL, CurlDeleter> curl_;
  // The cookies that responses set, sent back as the last request header.
  CookieJar cookies_;
  std::array<char, 256> error_buffer_{};  // CURL_ERROR_SIZE
};

// One GET in progress: the body of a 2xx response, read as it arrives; the
// body of any other status is read and dropped, and its status line is the
// failure. Ending it before the body has been read to its end closes the
// connection. Neither copied nor moved: it owns the transfer libcurl runs.
class HttpResponse : public BodyReader {
 public:
  ~HttpResponse() override;
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  // See BodyReader. Throws ImportError with the status line as the server
  // sent it (without CR LF) for a status outside 200..299, and with a
  // transport message for connection, TLS and time-out failures.
  size_t Read(char* buffer, size_t capacity) override;
  uint64_t AnnouncedLength() const override;

  // Returns what ended the fetch once Read has thrown its failure; kNone
  // before, and for a fetch that succeeded. Never throws.
  FetchFailure Failure() const;

  struct Transfer;  // The state libcurl's callbacks see (http_client.cpp).

 private:
  friend class HttpClient;
  explicit HttpResponse(HttpClient* client);

  // Lets libcurl move the transfer on, waiting up to a second for the
  // network; returns once there are bytes to read or the transfer ended.
  void Pump();
  // Takes the transfer's end from libcurl, if it ended.
  void TakeEnd();

  HttpClient* const client_;
  std::unique_ptr<Transfer> transfer_;
};

}  // namespace feed

#endif  // IMPORTER_FEED_HTTP_CLIENT_H_
