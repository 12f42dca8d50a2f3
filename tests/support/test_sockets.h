// The few TCP socket calls of the test servers that differ between POSIX and
// Windows (Winsock): the tests' own listeners use these and the common BSD
// calls (bind, listen, getsockname, setsockopt), which both platforms share.
// A socket is an int here, as OpenSSL's SSL_set_fd takes it on both.
#ifndef IMPORTER_TESTS_SUPPORT_TEST_SOCKETS_H_
#define IMPORTER_TESTS_SUPPORT_TEST_SOCKETS_H_

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// windows.h (through winsock2.h) defines Yield() away (a 16-bit Windows
// call), which would swallow ShellServices::Yield.
#undef Yield
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <stdexcept>
#include <string>

namespace test_support {

// Prepares the process for sockets: Winsock started once; on POSIX, a peer
// that hangs up mid-write must not kill the process (SIGPIPE ignored).
// Throws std::runtime_error when Winsock cannot start.
inline void InitSockets() {
#ifdef _WIN32
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw std::runtime_error("WSAStartup: " + std::to_string(started));
#else
  signal(SIGPIPE, SIG_IGN);
#endif
}

// Returns the text of the last socket error of this thread.
inline std::string LastSocketError() {
#ifdef _WIN32
  return "Winsock error " + std::to_string(WSAGetLastError());
#else
  return std::strerror(errno);
#endif
}

// Returns a new IPv4 TCP socket, not inherited by child processes; -1 on failure.
inline int OpenTcpSocket() {
  InitSockets();
#ifdef _WIN32
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
#else
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

// Returns the next connection accepted on listener `fd`, or -1; then
// AcceptMayGoOn() tells whether accepting is worth trying again.
inline int AcceptConnection(int fd) {
#ifdef _WIN32
  const SOCKET s = ::accept(static_cast<SOCKET>(fd), nullptr, nullptr);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
#else
  return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

// True when the failed accept was interrupted or its peer left, not the end.
inline bool AcceptMayGoOn() {
#ifdef _WIN32
  const int error = WSAGetLastError();
  return error == WSAECONNRESET || error == WSAEINTR;
#else
  return errno == EINTR || errno == ECONNABORTED;
#endif
}

// Shuts connection `fd` down both ways, which wakes a thread blocked reading it.
inline void ShutDownSocket(int fd) {
#ifdef _WIN32
  ::shutdown(static_cast<SOCKET>(fd), SD_BOTH);
#else
  ::shutdown(fd, SHUT_RDWR);
#endif
}

// Closes `fd` unless it is -1, and sets it to -1.
inline void CloseSocket(int& fd) {
  if (fd < 0) return;
#ifdef _WIN32
  ::closesocket(static_cast<SOCKET>(fd));
#else
  ::close(fd);
#endif
  fd = -1;
}

// Wakes a thread blocked accepting on listener `fd`: a shutdown on POSIX; on
// Windows, where a shutdown does not wake it, the listener is closed. Returns
// true when it closed the listener (which the caller then must not close).
inline bool WakeListener(int fd) {
#ifdef _WIN32
  ::closesocket(static_cast<SOCKET>(fd));
  return true;
#else
  ::shutdown(fd, SHUT_RDWR);
  return false;
#endif
}

}  // namespace test_support

#endif  // IMPORTER_TESTS_SUPPORT_TEST_SOCKETS_H_
