// A real HTTPS server on 127.0.0.1 for tests: OpenSSL on a thread of the test
// process, answering each request with the next scripted response (raw bytes,
// written exactly as given) and recording every raw request it reads.
#ifndef IMPORTER_TESTS_SUPPORT_HTTPS_TEST_SERVER_H_
#define IMPORTER_TESTS_SUPPORT_HTTPS_TEST_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace test_support {

// One scripted response: pieces of raw bytes written in turn, each after an
// optional pause, then optionally the connection closed.
struct ScriptedResponse {
  struct Piece {
    std::chrono::milliseconds pause{0};  // Silence before the bytes go out.
    std::string bytes;
  };
  std::vector<Piece> pieces;
  bool close_after = false;  // Close the connection (with TLS close_notify).

  // Returns a response made of `bytes` written at once.
  static ScriptedResponse Raw(std::string bytes, bool close_after = false);
  // Returns "HTTP/1.1 <status>" with Content-Length and `body`; `extra_headers`
  // are full lines, each ended by CR LF.
  static ScriptedResponse Ok(std::string body, std::string extra_headers = "");
  static ScriptedResponse Status(std::string status, std::string body = "",
                                 std::string extra_headers = "");

  // Appends `bytes`, written after `pause`. Returns *this for chaining.
  ScriptedResponse& Then(std::chrono::milliseconds pause, std::string bytes);
};

class HttpsTestServer {
 public:
  // Answers requests that find the script empty; gets the raw request.
  using Responder = std::function<ScriptedResponse(const std::string& request)>;

  // Starts listening on 127.0.0.1:`port` (0: a free port) with the PEM
  // certificate chain and key given. Aborts the test (throws
  // std::runtime_error) when the certificate, key or socket cannot be set up.
  HttpsTestServer(const std::string& cert_file, const std::string& key_file,
                  unsigned short port = 0);
  // Stops accepting, ends every connection (cutting pauses short) and joins
  // every thread.
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  unsigned short port() const { return port_; }
  // Returns "https://localhost:<port><path>".
  std::string Url(const std::string& path = "/retornoerp.php") const;

  // Queues `response` for the next request that arrives.
  void Enqueue(ScriptedResponse response);
  // Sets what answers a request when the queue is empty. By default:
  // "HTTP/1.1 599 No Scripted Response" with an empty body.
  void SetResponder(Responder responder);

  // Returns every raw request read so far (request line and headers, CR LF
  // kept, ending with the empty line), in order of arrival.
  std::vector<std::string> requests() const;
  // Returns how many TCP connections were accepted so far.
  int connections_accepted() const;
  // Returns the server name (SNI) each TLS handshake carried, "" for none, in
  // order of the handshakes.
  std::vector<std::string> server_names() const;

 private:
  struct SslCtxDeleter {
    void operator()(ssl_ctx_st* ctx) const;
  };

  void AcceptLoop();
  void Serve(int fd);
  ScriptedResponse NextResponse(const std::string& request);
  // Sleeps for `pause` unless the server stops first; returns false if it did.
  bool Pause(std::chrono::milliseconds pause);

  std::unique_ptr<ssl_ctx_st, SslCtxDeleter> ctx_;
  int listen_fd_ = -1;
  unsigned short port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::deque<ScriptedResponse> script_;
  Responder responder_;
  std::vector<std::string> requests_;
  int connections_ = 0;
  std::vector<std::string> server_names_;
  std::vector<int> open_fds_;
  std::vector<std::thread> connection_threads_;
  std::thread accept_thread_;
};

}  // namespace test_support

#endif  // IMPORTER_TESTS_SUPPORT_HTTPS_TEST_SERVER_H_
