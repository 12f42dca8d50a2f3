// The in-process HTTPS test server: one accepting thread and one thread per
// connection, plain blocking sockets under OpenSSL. Stopping shuts every
// socket down, which wakes the blocked accept and reads at once.
#include "support/https_test_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/test_sockets.h"

namespace test_support {

namespace {

// Lets a `unique_ptr` free the connection's SSL on every way out of `Serve`.
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Appends each error queued in this thread's OpenSSL error queue to `what`, emptying the queue as
// it goes. Each entry is formatted into a 256-byte buffer, so longer texts are cut short.
std::string OpenSslError(const std::string& what) {
  std::string message = what;
  char buffer[256];
  while (unsigned long code = ERR_get_error()) {
    ERR_error_string_n(code, buffer, sizeof buffer);
    message += ": ";
    message += buffer;
  }
  return message;
}

// Returns the value of the Content-Length header in `head`, or 0.
size_t ContentLength(const std::string& head) {
  // Lower-cases a copy so the header matches in any case. The leading CR LF in the search ties it
  // to the start of a header line. For example, "Content-length:  12" gives 12, because strtoul
  // skips the spaces. A missing header or a non-number gives 0.
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoul(lower.c_str() + at + std::strlen("\r\ncontent-length:"), nullptr, 10);
}

// Writes all of `bytes`. Returns false when the peer has gone.
bool WriteAll(SSL* ssl, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // Advances by however many bytes each `SSL_write` reports; a result of zero or less, as from a
    // closed peer, ends the write.
    int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// A single piece with no pause, so `Serve` writes it as soon as the request is read.
ScriptedResponse ScriptedResponse::Raw(std::string bytes, bool close_after) {
  ScriptedResponse response;
  response.pieces.push_back({std::chrono::milliseconds(0), std::move(bytes)});
  response.close_after = close_after;
  return response;
}

ScriptedResponse ScriptedResponse::Ok(std::string body, std::string extra_headers) {
  return Status("200 OK", std::move(body), std::move(extra_headers));
}

ScriptedResponse ScriptedResponse::Status(std::string status, std::string body,
                                          std::string extra_headers) {
  // Content-Length is the body's size, and `extra_headers` sit before the empty line. For example,
  // Status("404 Not Found", "abc") gives "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc".
  return Raw("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n" + extra_headers + "\r\n" + body);
}

ScriptedResponse& ScriptedResponse::Then(std::chrono::milliseconds pause, std::string bytes) {
  pieces.push_back({pause, std::move(bytes)});
  return *this;
}

void HttpsTestServer::SslCtxDeleter::operator()(ssl_ctx_st* ctx) const { SSL_CTX_free(ctx); }

HttpsTestServer::HttpsTestServer(const std::string& cert_file, const std::string& key_file,
                                 unsigned short port) {
  // A client that hangs up mid-response must not kill the test process.
  InitSockets();

  // One context for all connection threads; handshakes below TLS 1.2 are refused.
  ctx_.reset(SSL_CTX_new(TLS_server_method()));
  if (ctx_ == nullptr) throw std::runtime_error(OpenSslError("SSL_CTX_new"));
  SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
  // Loads the chain and the key, then checks that they match. Any failure throws with the OpenSSL
  // errors queued so far.
  if (SSL_CTX_use_certificate_chain_file(ctx_.get(), cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx_.get()) != 1) {
    throw std::runtime_error(OpenSslError("certificate " + cert_file + " / key " + key_file));
  }

  listen_fd_ = OpenTcpSocket();
  if (listen_fd_ < 0) throw std::runtime_error("socket: " + LastSocketError());
  int one = 1;
  // Lets a fixed port be bound again soon after an earlier listener on it closed.
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
             sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  // `getsockname` reads back the bound address, so a requested port 0 turns into the port the
  // system chose, stored in `port_`. On failure the error text is taken before `CloseSocket` can
  // change it. The listener is closed here because a throwing constructor runs no destructor.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::string error = LastSocketError();
    CloseSocket(listen_fd_);
    throw std::runtime_error("listen on 127.0.0.1:" + std::to_string(port) + ": " + error);
  }
  port_ = ntohs(address.sin_port);
  // Started last, after `port_` and the context are set, since the thread uses both.
  accept_thread_ = std::thread(&HttpsTestServer::AcceptLoop, this);
}

// Under the lock, `stopping_` is set and each open connection socket is shut down, which wakes its
// blocked reads. `AcceptLoop` checks `stopping_` under the same lock, so no connection can slip in
// after this sweep unseen.
HttpsTestServer::~HttpsTestServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (int fd : open_fds_) ShutDownSocket(fd);
  }
  // Wakes any `Pause` so scripted silences end at once.
  stop_cv_.notify_all();
  // Unblocks the accept in `AcceptLoop`. When it reports that the listener was not closed, the
  // listener is closed after all threads are joined.
  const bool listener_closed = WakeListener(listen_fd_);
  accept_thread_.join();
  // Once the accept thread has ended, nothing appends to `connection_threads_`, so the vector no
  // longer changes while it is walked.
  for (std::thread& thread : connection_threads_) thread.join();
  if (!listener_closed) CloseSocket(listen_fd_);
}

std::string HttpsTestServer::Url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

void HttpsTestServer::Enqueue(ScriptedResponse response) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back(std::move(response));
}

void HttpsTestServer::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

std::vector<std::string> HttpsTestServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int HttpsTestServer::connections_accepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

std::vector<std::string> HttpsTestServer::server_names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return server_names_;
}

void HttpsTestServer::AcceptLoop() {
  for (;;) {
    int fd = AcceptConnection(listen_fd_);
    // Whether a failed accept may be retried is decided right after that accept, before the lock
    // is taken.
    const bool may_go_on = fd < 0 && AcceptMayGoOn();
    std::lock_guard<std::mutex> lock(mutex_);
    // A connection accepted during shutdown is closed unserved.
    if (stopping_) {
      CloseSocket(fd);
      return;
    }
    if (fd < 0) {
      if (may_go_on) continue;
      return;
    }
    // The fd is counted, registered and given its thread under the lock. So the destructor's sweep
    // either finds the fd or this loop sees `stopping_`.
    ++connections_;
    open_fds_.push_back(fd);
    connection_threads_.emplace_back(&HttpsTestServer::Serve, this, fd);
  }
}

// Records the request, then takes the next queued response first. Otherwise the responder is
// copied under the lock and called after the lock is released. A slow responder therefore holds up
// no other connection, and it may call the server's locking getters.
ScriptedResponse HttpsTestServer::NextResponse(const std::string& request) {
  Responder responder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    if (!script_.empty()) {
      ScriptedResponse next = std::move(script_.front());
      script_.pop_front();
      return next;
    }
    responder = responder_;
  }
  if (responder) return responder(request);
  // With no script and no responder, the answer has Content-Length 0 and keeps the connection
  // open.
  return ScriptedResponse::Status("599 No Scripted Response");
}

bool HttpsTestServer::Pause(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate makes `wait_for` return true once `stopping_` holds, even when it was already
  // set or the wake-up was spurious. So `Pause` returns false exactly when it was cut short.
  return !stop_cv_.wait_for(lock, pause, [this] { return stopping_; });
}

void HttpsTestServer::Serve(int fd) {
  std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx_.get()));
  // A failed setup or handshake goes straight to clean-up and records no server name.
  if (ssl != nullptr && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1) {
    {
      const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name);
      std::lock_guard<std::mutex> lock(mutex_);
      // Records the server name sent by the client, or an empty entry when it sent none.
      server_names_.push_back(name != nullptr ? name : "");
    }
    // Bytes read past one request stay in `buffer` and start the next request on this connection.
    std::string buffer;
    char chunk[16384];
    bool open = true;
    while (open) {
      // Read one request: the head up to the empty line, then any body.
      size_t head_end;
      // Reads until the empty line ends the head; a read failure or close ends the connection.
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        int n = SSL_read(ssl.get(), chunk, sizeof chunk);
        if (n <= 0) {
          open = false;
          break;
        }
        buffer.append(chunk, static_cast<size_t>(n));
      }
      if (!open) break;
      // The recorded request is the head through the empty line; the body is never recorded.
      std::string request = buffer.substr(0, head_end + 4);
      size_t body_length = ContentLength(request);
      // For example, with head_end 40 and Content-Length 10, reading stops once the buffer holds
      // 54 bytes. A failed read here still lets the request be answered with what arrived.
      while (buffer.size() < head_end + 4 + body_length) {
        int n = SSL_read(ssl.get(), chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
      }
      // `min` covers a short body, so only bytes that are present are erased.
      buffer.erase(0, std::min(buffer.size(), head_end + 4 + body_length));

      ScriptedResponse response = NextResponse(request);
      for (const ScriptedResponse::Piece& piece : response.pieces) {
        // A zero pause skips the mutex entirely. A pause cut short by stopping drops the remaining
        // pieces and ends the connection.
        if (piece.pause.count() > 0 && !Pause(piece.pause)) {
          open = false;
          break;
        }
        if (!WriteAll(ssl.get(), piece.bytes)) {
          open = false;
          break;
        }
      }
      // Sends the TLS close_notify only when every piece went out.
      if (open && response.close_after) {
        SSL_shutdown(ssl.get());
        open = false;
      }
    }
  }
  // Discards the OpenSSL errors this thread queued from failed handshakes, reads or writes.
  ERR_clear_error();
  // The SSL is freed before its socket is closed.
  ssl.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  // The fd leaves `open_fds_` under the lock before it is closed. So the destructor never shuts
  // down a number that is already closed and possibly reused.
  open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
  CloseSocket(fd);
}

}  // namespace test_support
