// A standalone feed server for tests that run the built program: serves the
// content of a file, re-read at every request, over HTTPS on 127.0.0.1 until
// it receives SIGTERM or SIGINT.
//
//   https_test_server --port P --cert C --key K --body FILE
//                     [--status "HTTP/1.1 500 Internal Server Error"]
//                     [--status-file FILE] [--path TARGET]
//
// The status line comes from --status-file when that file exists and is not
// empty (first line), else from --status, else "HTTP/1.1 200 OK". With
// --path, only a request whose target is exactly TARGET (the bytes of the
// request line, as sent) gets the body; any other gets "HTTP/1.1 404 Not
// Found". Prints "listening on port P" once it accepts connections, and
// "request TARGET" for every request.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "support/https_test_server.h"

namespace {

// Returns the file's bytes, read straight into the string; empty when the file
// cannot be read.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "";
  std::string content(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<size_t>(in.gcount()));
  return content;
}

std::string StatusLine(const std::string& status, const std::string& status_file) {
  if (!status_file.empty()) {
    std::string line = ReadFile(status_file);
    line = line.substr(0, line.find_first_of("\r\n"));
    if (!line.empty()) return line;
  }
  return status.empty() ? "HTTP/1.1 200 OK" : status;
}

// Returns the target of the request line of `request` ("GET /x HTTP/1.1"
// gives "/x"); empty when the line has no such part.
std::string RequestTarget(const std::string& request) {
  const std::string line = request.substr(0, request.find("\r\n"));
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  if (first == std::string::npos || last <= first) return "";
  return line.substr(first + 1, last - first - 1);
}

int Usage() {
  std::cerr << "usage: https_test_server --port P --cert C --key K --body FILE"
               " [--status LINE] [--status-file FILE] [--path TARGET]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name.rfind("--", 0) != 0 || i + 1 >= argc) return Usage();
    options[name.substr(2)] = argv[++i];
  }
  for (const char* required : {"port", "cert", "key", "body"}) {
    if (options.count(required) == 0) return Usage();
  }

  // Wait for the end signals in main; every server thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const std::string body_file = options["body"];
  const std::string status = options["status"];
  const std::string status_file = options["status-file"];
  const bool any_path = options.count("path") == 0;
  const std::string path = options["path"];
  try {
    test_support::HttpsTestServer server(
        options["cert"], options["key"],
        static_cast<unsigned short>(std::strtoul(options["port"].c_str(), nullptr, 10)));
    server.SetResponder([&](const std::string& request) {
      const std::string target = RequestTarget(request);
      std::cout << "request " << target << std::endl;
      if (!any_path && target != path) {
        return test_support::ScriptedResponse::Raw(
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
      }
      std::string body = ReadFile(body_file);
      // Head and body go out as two pieces, so a large body is not copied again.
      test_support::ScriptedResponse response = test_support::ScriptedResponse::Raw(
          StatusLine(status, status_file) + "\r\nContent-Type: application/xml\r\n" +
          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
      response.Then(std::chrono::milliseconds(0), std::move(body));
      return response;
    });
    std::cout << "listening on port " << server.port() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
  } catch (const std::exception& e) {
    std::cerr << "https_test_server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
