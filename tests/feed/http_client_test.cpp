// Fetching the feed from a real HTTPS server on loopback: the exact request,
// cookies, connection reuse, status failures, body framings, certificate
// checks and the idle time-out.
#include "feed/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/import_error.h"
#include "support/test_helpers.h"
#include "support/https_test_server.h"
#include "support/import_rig.h"
#include "test_env.h"

namespace feed {
namespace {

using std::chrono::milliseconds;
using test_support::HttpsTestServer;
using test_support::ScriptedResponse;

// The request line and fixed headers in their exact order, without the blank line that ends them.
// Tests append either "\r\n" or a Cookie line and then "\r\n", so Cookie always comes last. Host
// carries no port even though the server listens on its own port.
const std::string kRequest =
    "GET /retornoerp.php HTTP/1.1\r\n"
    "Host: localhost\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Encoding: identity\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

using test_support::TlsFile;

using test_support::ErrorOf;

// Reads the whole body of one fetch and appends it to `body`. Throws the
// fetch's ImportError, and then appends nothing.
void Fetch(HttpClient& client, std::string& body) {
  // Get returns once the response starts, and the body is then pulled by Read until it returns 0.
  HttpResponse response = client.Get();
  // Bytes gather in a local string and are appended only after the loop ends without a throw. That
  // is how a failed fetch leaves `body` as it was.
  std::string received;
  char piece[16 * 1024];
  while (const size_t n = response.Read(piece, sizeof piece)) received.append(piece, n);
  body += received;
}

// A server with the CA-signed certificate and a client trusting that CA.
class HttpClientTest : public ::testing::Test {
 protected:
  // Each test gets its own server, built with a certificate signed by the test CA.
  HttpClientTest() : server_(TlsFile("server.pem"), TlsFile("server.key")) {}

  // Only url and ca_file are set; every other field keeps its default, such as idle_timeout_ms.
  HttpClientSettings Settings() const {
    HttpClientSettings settings;
    settings.url = server_.Url();
    settings.ca_file = TlsFile("ca.pem");
    return settings;
  }

  // Returns the body of one fetch with a new client, or the error message
  // prefixed by "error: ".
  std::string FetchOnce(HttpClientSettings settings) {
    HttpClient client(std::move(settings));
    std::string body;
    std::string error = ErrorOf([&] { Fetch(client, body); });
    // ErrorOf returns "<no error>" when nothing was thrown, so the body is returned only then.
    return error == "<no error>" ? body : "error: " + error;
  }

  HttpsTestServer server_;
};

// The first response sets two cookies, which come back in the order received on the second
// request. A single accepted connection shows that the connection was kept and reused.
TEST_F(HttpClientTest, SendsExactHeadersAndCookiesLastOnOneConnection) {
  server_.Enqueue(ScriptedResponse::Ok(
      "<a/>", "Set-Cookie: PHPSESSID=abc123; path=/; HttpOnly\r\nSet-Cookie: lang=pt\r\n"));
  server_.Enqueue(ScriptedResponse::Ok("<b/>"));
  HttpClient client(Settings());
  // body starts as "kept:" to show that Fetch appends rather than replaces.
  std::string body = "kept:";
  ASSERT_EQ(ErrorOf([&] { Fetch(client, body); }), "<no error>");
  ASSERT_EQ(ErrorOf([&] { Fetch(client, body); }), "<no error>");
  EXPECT_EQ(body, "kept:<a/><b/>");

  std::vector<std::string> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], kRequest + "\r\n");
  EXPECT_EQ(requests[1], kRequest + "Cookie: PHPSESSID=abc123; lang=pt\r\n\r\n");
  EXPECT_EQ(server_.connections_accepted(), 1);
  EXPECT_EQ(server_.server_names(), std::vector<std::string>{"localhost"});
}

// Worked order: a=1 and a=3 both get the default path "/", and a=3 replaces a=1 while keeping its
// place before b=2. e=6 with the longer path /retornoerp.php goes first. d=5 on /elsewhere never
// matches. Secure with Domain=localhost is kept over HTTPS. The refused values change nothing.
TEST_F(HttpClientTest, CookieStoreFollowsSetCookieRules) {
  const struct {
    const char* set_cookie;  // Header lines of response i
    const char* cookie;      // Cookie header value of request i + 1, "" for none
  } steps[] = {
      {"Set-Cookie: a=1\r\n", "a=1"},
      {"Set-Cookie: b=2; Path=/\r\nSet-Cookie: a=3\r\n", "a=3; b=2"},
      {"Set-Cookie: c=4; Domain=other.example\r\n", "a=3; b=2"},
      {"Set-Cookie: d=5; Path=/elsewhere\r\n", "a=3; b=2"},
      {"Set-Cookie: e=6; Path=/retornoerp.php\r\n", "e=6; a=3; b=2"},
      {"Set-Cookie: a=; Max-Age=0\r\n", "e=6; b=2"},
      {"Set-Cookie: b=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT\r\n", "e=6"},
      {"Set-Cookie: f=7; Max-Age=3600; Secure; Domain=localhost\r\n", "e=6; f=7"},
      {"Set-Cookie: novalue\r\nSet-Cookie: =anon\r\n", "e=6; f=7"},
  };
  HttpClient client(Settings());
  for (const auto& step : steps) {
    // All responses are queued before any fetch. One extra empty response at the end serves the
    // last request, so there are steps + 1 requests.
    server_.Enqueue(ScriptedResponse::Ok("", step.set_cookie));
  }
  server_.Enqueue(ScriptedResponse::Ok(""));
  std::string body;
  for (size_t i = 0; i <= std::size(steps); ++i) {
    ASSERT_EQ(ErrorOf([&] { Fetch(client, body); }), "<no error>") << i;
  }
  std::vector<std::string> requests = server_.requests();
  ASSERT_EQ(requests.size(), std::size(steps) + 1);
  EXPECT_EQ(requests[0], kRequest + "\r\n");
  for (size_t i = 0; i < std::size(steps); ++i) {
    std::string expected = kRequest;
    // An empty expected value means no Cookie line at all.
    if (*steps[i].cookie != '\0') expected += std::string("Cookie: ") + steps[i].cookie + "\r\n";
    EXPECT_EQ(requests[i + 1], expected + "\r\n") << steps[i].set_cookie;
  }
}

// Any status outside success fails, and the message is the status line without its CRLF. A 100
// Continue is passed over and the next status decides, while 199 is reported as it is. Even a body
// cut short reports the status line, not the transfer error.
TEST_F(HttpClientTest, StatusOutsideSuccessFailsWithTheStatusLine) {
  const struct {
    std::string response;
    std::string message;
    bool close_after = false;  // The server closes the connection after the response.
  } cases[] = {
      {"HTTP/1.1 301 Moved Permanently\r\nLocation: /outro.php\r\nContent-Length: 5\r\n\r\nmoved",
       "HTTP/1.1 301 Moved Permanently"},
      {"HTTP/1.1 302 Found\r\nLocation: https://localhost/\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 302 Found"},
      {"HTTP/1.1 304 Not Modified\r\n\r\n", "HTTP/1.1 304 Not Modified"},
      {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
       "Content-Length: 0\r\n\r\n",
       "HTTP/1.1 401 Unauthorized"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", "HTTP/1.1 404 Not Found"},
      {"HTTP/1.1 500 Erro Interno  do Servidor\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 500 Erro Interno  do Servidor"},
      {"HTTP/1.1 199 Odd\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       "HTTP/1.1 199 Odd"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 503 Service Unavailable"},
      // The body cut short: the status line still names the failure.
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\nnot found", "HTTP/1.1 404 Not Found",
       true},
      {"HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
       "HTTP/1.1 500 Internal Server Error", true},
  };
  for (const auto& c : cases) {
    server_.Enqueue(ScriptedResponse::Raw(c.response, c.close_after));
    // A new client per case, so no case reuses a connection left by a failed one.
    HttpClient client(Settings());
    std::string body = "before";
    EXPECT_EQ(ErrorOf([&] { Fetch(client, body); }), c.message) << c.response;
    EXPECT_EQ(body, "before") << c.response;
  }
  // No Location was followed: one request per case.
  EXPECT_EQ(server_.requests().size(), std::size(cases));
}

// The body is handed out as received: gzip is not decoded (the request asked for identity), the
// charset is not converted, and a NUL survives. 100 Continue is skipped, and 204 and
// Content-Length 0 give an empty body.
TEST_F(HttpClientTest, BodyFramings) {
  const struct {
    ScriptedResponse response;
    std::string body;
  } cases[] = {
      {ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a/>"), "<a/>"},
      {ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "2\r\n<a\r\n3\r\n>x<\r\n3\r\n/a>\r\n0\r\n\r\n"),
       "<a>x</a>"},
      {ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<until-close/>", true),
       "<until-close/>"},
      {ScriptedResponse::Raw("HTTP/1.1 100 Continue\r\n\r\n"
                             "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
       "ok"},
      {ScriptedResponse::Raw("HTTP/1.1 204 No Content\r\n\r\n"), ""},
      {ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), ""},
      {ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n"
                             "Content-Length: 6\r\n\r\nnot gz"),
       "not gz"},
      {ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=ISO-8859-1\r\n"
                             "Content-Length: 3\r\n\r\n\xC3\xA7\xE7"),
       "\xC3\xA7\xE7"},
      {ScriptedResponse::Raw(std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na\0b", 42)),
       std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    server_.Enqueue(c.response);
    EXPECT_EQ(FetchOnce(Settings()), c.body) << c.response.pieces[0].bytes;
  }
}

// Only a failure is required, not its text; what matters is that the partial "<pedidos>" never
// reaches `body`.
TEST_F(HttpClientTest, BodyCutShortFailsAndKeepsNothing) {
  const ScriptedResponse cases[] = {
      ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<pedidos>", true),
      ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "9\r\n<pedidos>\r\n", true),
  };
  for (const auto& response : cases) {
    server_.Enqueue(response);
    HttpClient client(Settings());
    std::string body = "before";
    std::string error = ErrorOf([&] { Fetch(client, body); });
    EXPECT_NE(error, "<no error>") << response.pieces[0].bytes;
    EXPECT_EQ(body, "before") << response.pieces[0].bytes;
  }
}

TEST_F(HttpClientTest, ResponseHandsOutTheBodyAsItArrives) {
  // The second half goes out only after a pause: the first read hands out
  // the first half without waiting for it.
  ScriptedResponse response =
      ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello");
  // Then adds a piece the server sends after the given pause.
  response.Then(milliseconds(1500), "world");
  server_.Enqueue(response);
  HttpClient client(Settings());
  HttpResponse body = client.Get();
  char buffer[64];
  size_t n = body.Read(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), "hello");
  // The announced length is known while half the body is still on its way.
  EXPECT_EQ(body.AnnouncedLength(), 10u);
  n = body.Read(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), "world");
  // Once the body has ended, every further Read keeps returning 0.
  EXPECT_EQ(body.Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(body.Read(buffer, sizeof buffer), 0u);
}

// Worked count: 100 bytes announced, 9 in "<pedidos>" and 3 in "<a>" make 12 received, so 88
// remain. The loop allows up to 10 reads because "<a>" may come as a read of its own before the
// failure is seen.
TEST_F(HttpClientTest, FailureComesAfterThePartReceived) {
  // A body cut short hands out what arrived before the failure was known,
  // then throws the fetch's message on every read; the bytes are for nobody
  // to use.
  ScriptedResponse cut =
      ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<pedidos>", true);
  cut.Then(milliseconds(1000), "<a>");
  server_.Enqueue(cut);
  HttpClient client(Settings());
  HttpResponse body = client.Get();
  char buffer[64];
  EXPECT_EQ(std::string(buffer, body.Read(buffer, sizeof buffer)), "<pedidos>");
  std::string error;
  for (int reads = 0; reads < 10 && error.empty(); ++reads) {
    error = ErrorOf([&] { body.Read(buffer, sizeof buffer); });
    if (error == "<no error>") error.clear();
  }
  EXPECT_EQ(error, "transfer closed with 88 bytes remaining to read");
  // The failure sticks: another read throws the same message again.
  EXPECT_EQ(ErrorOf([&] { body.Read(buffer, sizeof buffer); }), error);
}

TEST_F(HttpClientTest, ResponseLeftUnreadClosesItsConnection) {
  ScriptedResponse slow =
      ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nfirst");
  slow.Then(milliseconds(1500), "one");
  server_.Enqueue(slow);
  server_.Enqueue(ScriptedResponse::Ok("second"));
  HttpClient client(Settings());
  {
    HttpResponse body = client.Get();
    char buffer[64];
    ASSERT_EQ(std::string(buffer, body.Read(buffer, sizeof buffer)), "first");
  }
  // The next fetch cannot use a connection with a body still on its way.
  std::string body;
  ASSERT_EQ(ErrorOf([&] { Fetch(client, body); }), "<no error>");
  EXPECT_EQ(body, "second");
  // Two connections: the unread body made the first connection unusable for the second fetch.
  EXPECT_EQ(server_.connections_accepted(), 2);
}

TEST_F(HttpClientTest, ConnectionClosedByServerIsReopened) {
  server_.Enqueue(ScriptedResponse::Raw(
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\n1", true));
  server_.Enqueue(ScriptedResponse::Ok("2"));
  server_.Enqueue(ScriptedResponse::Ok("3"));
  HttpClient client(Settings());
  std::string body;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ErrorOf([&] { Fetch(client, body); }), "<no error>") << i;
  EXPECT_EQ(body, "123");
  // The close after the first response forces a second connection, and the third fetch reuses that
  // one, so 2 in all.
  EXPECT_EQ(server_.connections_accepted(), 2);
}

// Each case uses its own server, so a response still waiting out its 20 s pause cannot hold up
// server_. Silence before the status line and silence mid-body hit the same bound, and the message
// names it.
TEST_F(HttpClientTest, StallFailsAfterTheIdleBound) {
  const ScriptedResponse cases[] = {
      // Silent before the status line.
      ScriptedResponse{{{milliseconds(20000), "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"}}},
      // Silent in the middle of the body.
      ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n<a>").Then(
          milliseconds(20000), "</a>!"),
  };
  for (const auto& response : cases) {
    HttpsTestServer server(TlsFile("server.pem"), TlsFile("server.key"));
    server.Enqueue(response);
    HttpClientSettings settings = Settings();
    settings.url = server.Url();
    settings.idle_timeout_ms = 1500;
    HttpClient client(settings);
    std::string body = "before";
    EXPECT_EQ(ErrorOf([&] { Fetch(client, body); }),
              "Tempo esgotado: o servidor do ecommerce não enviou dados por 1500 ms.")
        << response.pieces.back().bytes;
    EXPECT_EQ(body, "before");
  }
}

// Worked numbers: 8 one-byte pieces, each after 400 ms, take about 3200 ms, more than the 1500 ms
// bound. No gap reaches 1500 ms, so the idle bound counts silence, not total time.
TEST_F(HttpClientTest, SlowButSteadyBodyIsNotCut) {
  // Longer in all than the idle bound, but never silent that long.
  ScriptedResponse response = ScriptedResponse::Raw("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n");
  std::string expected;
  for (char c : std::string("<a>slow>")) {
    response.Then(milliseconds(400), std::string(1, c));
    expected += c;
  }
  server_.Enqueue(response);
  HttpClientSettings settings = Settings();
  settings.idle_timeout_ms = 1500;
  EXPECT_EQ(FetchOnce(settings), expected);
}

// The rogue certificate is not signed by the test CA, so the handshake fails before any request is
// sent, and the server records none.
TEST_F(HttpClientTest, UntrustedCertificateIsRefused) {
  HttpsTestServer rogue(TlsFile("rogue.pem"), TlsFile("rogue.key"));
  rogue.Enqueue(ScriptedResponse::Ok("<a/>"));
  HttpClientSettings settings = Settings();
  settings.url = rogue.Url();
  std::string result = FetchOnce(settings);
  EXPECT_TRUE(result.starts_with("error: ")) << result;
  EXPECT_NE(result.find("certificate"), std::string::npos) << result;
  EXPECT_TRUE(rogue.requests().empty());
}

// With no CA file the system's own trusted roots decide (on Windows the
// certificate store, which has no file): the test CA is in none of them, so
// the server is refused.
TEST_F(HttpClientTest, WithoutCaFileTheSystemStoreDecides) {
  server_.Enqueue(ScriptedResponse::Ok("<a/>"));
  HttpClientSettings settings = Settings();
  // An empty ca_file leaves the choice of trusted roots to the system.
  settings.ca_file.clear();
  const std::string refused = FetchOnce(settings);
  EXPECT_TRUE(refused.starts_with("error: ")) << refused;
  EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;
}

TEST_F(HttpClientTest, AddressByIpSendsTheBareAddressAsHost) {
  // The certificate also names IP 127.0.0.1; Host carries no port.
  server_.Enqueue(ScriptedResponse::Ok("<a/>"));
  HttpClientSettings settings = Settings();
  settings.url = "https://127.0.0.1:" + std::to_string(server_.port()) + "/retornoerp.php";
  EXPECT_EQ(FetchOnce(settings), "<a/>");
  std::vector<std::string> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Host is exactly the address, matching the certificate's IP entry.
  EXPECT_TRUE(requests[0].starts_with("GET /retornoerp.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"))
      << requests[0];
}

TEST_F(HttpClientTest, TransportFailuresCarryTheTransportMessage) {
  unsigned short closed_port;
  {
    // The server is destroyed at the end of this block, so its port then has no listener.
    HttpsTestServer gone(TlsFile("server.pem"), TlsFile("server.key"));
    closed_port = gone.port();
  }
  const struct {
    std::string url;
  } cases[] = {
      {"https://localhost:" + std::to_string(closed_port) + "/retornoerp.php"},
      {"http://localhost:" + std::to_string(server_.port()) + "/retornoerp.php"},
      {"not a url"},
  };
  for (const auto& c : cases) {
    HttpClientSettings settings = Settings();
    settings.url = c.url;
    std::string result = FetchOnce(settings);
    EXPECT_TRUE(result.starts_with("error: ")) << c.url << ": " << result;
    EXPECT_GT(result.size(), std::string("error: ").size() + 5) << c.url;
  }
  // None of the three reached server_ as a request; the plain HTTP case is not recorded as one.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace feed
