// The benchmark driver. Each mode measures one thing and prints one line of
// key=value figures on stdout, for scripts/bench to put in its table.
//
//   bench_driver import  --url URL --ca FILE (--socket SOCK | --port P) --database DB
//       One import run, headless: the run's own components over a console
//       shell. Prints seconds (and of them the fetch and parse, and the
//       walk), run-log lines, connection id and peak memory.
//   bench_driver replay  (--socket SOCK | --port P) --thread-id N --database DB
//       Reads the statements connection N left in mysql.general_log (as root)
//       and replays them on DB as the importer's account.
//   bench_driver feed    --url URL --ca FILE
//       Fetches and parses the feed (one step: the body is parsed as it
//       arrives), then walks it, gathering the order values of every order
//       element; prints the time of each step.
//   bench_driver fetch   --url URL --ca FILE
//       Fetches the feed and drops it as it arrives.
//   bench_driver program --timeout-s S -- PROGRAM [ARGS...]
//       Runs PROGRAM, reads its stdout (the run log) and prints the time from
//       its first line to its exit, and the child's peak memory. Linux only.
//
// The database is reached over its socket (--socket), or over TCP at
// 127.0.0.1 and the port (--port), as on Windows, which has no socket files:
// there the driver is built with MinGW-w64 and run under Wine, and takes
// --port, and a CA file as a Windows path (Z:/...).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "console_shell.h"
#include "erp/connection.h"
#include "erp/statement.h"
#include "feed/http_client.h"
#include "feed/xml_document.h"
#include "import/components.h"
#include "import/feed_values.h"
#include "import/import_run.h"
#include "process_usage.h"
#include "program_timing.h"
#include "replay.h"
#include "support/import_rig.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using bench::CpuSeconds;
using bench::PeakRssKb;

// Options given as "--name value" pairs; everything after "--" is kept apart.
struct Options {
  std::map<std::string, std::string> values;
  std::vector<std::string> rest;

  const std::string& Get(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) throw std::runtime_error("missing option --" + name);
    return it->second;
  }
  bool Has(const std::string& name) const { return values.count(name) != 0; }
};

Options ParseOptions(int argc, char** argv, int first) {
  Options o;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      o.rest.assign(argv + i + 1, argv + argc);
      break;
    }
    if (arg.rfind("--", 0) != 0 || i + 1 >= argc) throw std::runtime_error("bad option " + arg);
    o.values[arg.substr(2)] = argv[++i];
  }
  return o;
}

// Returns the TCP port of --port, or 0 when the database is reached over
// --socket. Throws when neither, both, or no port number is given.
unsigned TcpPort(const Options& o) {
  if (o.Has("port") == o.Has("socket")) {
    throw std::runtime_error("give one of --socket and --port");
  }
  if (!o.Has("port")) return 0;
  const std::string& text = o.Get("port");
  const unsigned long port = text.find_first_not_of("0123456789") == std::string::npos &&
                                     text.size() <= 5
                                 ? std::stoul(text)
                                 : 0;
  if (port == 0 || port > 65535) throw std::runtime_error("bad --port " + text);
  return static_cast<unsigned>(port);
}

erp::ConnectionSettings DatabaseSettings(const Options& o) {
  erp::ConnectionSettings s;
  if (const unsigned port = TcpPort(o)) {
    s.host = "127.0.0.1";
    s.port = port;
  } else {
    s.socket = o.Get("socket");
  }
  s.database = o.Get("database");
  return s;
}

feed::HttpClientSettings FeedSettings(const Options& o) {
  feed::HttpClientSettings s;
  s.url = o.Get("url");
  s.ca_file = o.Get("ca");
  return s;
}

int Import(const Options& o) {
  bench::ConsoleShell shell;
  test_support::ImportRig rig(shell, FeedSettings(o), DatabaseSettings(o));
  erp::Connection& conexao = rig.conexao;
  importer::ImportRun& run = rig.run;

  const double cpu_start = CpuSeconds();
  const Clock::time_point start = Clock::now();
  run.Execute();
  const double seconds = SecondsSince(start);
  const double cpu_s = CpuSeconds() - cpu_start;
  // Fetch, decoding and parse come before the walk; the walk is what the
  // statements cost, plus the reading of the tree.
  const double feed_s =
      shell.walk_start() == Clock::time_point()
          ? seconds
          : std::chrono::duration<double>(shell.walk_start() - start).count();

  const unsigned long thread_id = conexao.ThreadId();
  std::printf(
      "seconds=%.3f feed_s=%.3f walk_s=%.3f cpu_s=%.3f lines=%ld yields=%ld thread_id=%lu "
      "maxrss_kb=%ld terminated=%d\n",
      seconds, feed_s, seconds - feed_s, cpu_s, shell.lines(), shell.yields(), thread_id, PeakRssKb(),
      shell.terminated() ? 1 : 0);
  return shell.terminated() && shell.messages() == 0 ? 0 : 1;
}

int Replay(const Options& o) {
  const unsigned port = TcpPort(o);
  const std::string socket = port == 0 ? o.Get("socket") : "";
  bench::ServerAddress root{socket, port, "root", "", ""};
  const std::vector<std::string> statements =
      bench::ReadLoggedStatements(root, std::stoul(o.Get("thread-id")));
  bench::ServerAddress target{socket, port, "pedweb", "318265", o.Get("database")};
  const double cpu_start = CpuSeconds();
  const bench::ReplayResult r = bench::Replay(target, statements);
  const double cpu_s = CpuSeconds() - cpu_start;
  long transactions = 0;
  for (const std::string& s : statements) transactions += s == "START TRANSACTION";
  std::printf(
      "seconds=%.3f cpu_s=%.3f statements=%ld transactions=%ld result_rows=%ld maxrss_kb=%ld\n",
      r.seconds, cpu_s, r.statements, transactions, r.result_rows, PeakRssKb());
  return 0;
}

int Feed(const Options& o) {
  feed::HttpClient client(FeedSettings(o));
  feed::XmlDocument document;

  // As in the import run: the body is parsed as it arrives.
  const Clock::time_point start = Clock::now();
  uint64_t body_bytes;
  {
    feed::HttpResponse body = client.Get();
    document.LoadFromXML(body);
    body_bytes = body.AnnouncedLength();
  }
  const double parse_s = SecondsSince(start);
  const Clock::time_point walk_start = Clock::now();
  const feed::XmlNode root = document.DocumentElement();
  const int count = root ? root.ChildCount() : 0;
  size_t gathered = 0;  // keeps the values from being optimised away
  for (int i = 0; i < count; ++i) {
    const importer::OrderValues v = importer::GatherOrderValues(root.Child(i));
    gathered += v.feed_code.size() + v.data.size() + v.valor.size() + v.valor_frete.size() +
                v.forma_pagamento.size() + v.condicao.size() + v.tabela_preco.size() +
                v.qtde_parcelas.size();
  }
  const double walk_s = SecondsSince(walk_start);
  const double total_s = SecondsSince(start);
  std::printf(
      "seconds=%.3f parse_s=%.3f walk_s=%.3f orders=%d body_bytes=%llu gathered_bytes=%zu "
      "maxrss_kb=%ld\n",
      total_s, parse_s, walk_s, count, static_cast<unsigned long long>(body_bytes), gathered,
      PeakRssKb());
  return 0;
}

// Fetches the feed and drops it as it arrives: the part of a run that no
// parser can make faster.
int Fetch(const Options& o) {
  feed::HttpClient client(FeedSettings(o));
  const Clock::time_point start = Clock::now();
  uint64_t body_bytes = 0;
  {
    feed::HttpResponse body = client.Get();
    static char buffer[64 * 1024];
    while (const size_t n = body.Read(buffer, sizeof buffer)) body_bytes += n;
  }
  std::printf("seconds=%.3f body_bytes=%llu maxrss_kb=%ld\n", SecondsSince(start),
              static_cast<unsigned long long>(body_bytes), PeakRssKb());
  return 0;
}

int Program(const Options& o) {
  if (o.rest.empty()) throw std::runtime_error("program: nothing to run after --");
  const bench::ProgramTiming t = bench::TimeProgram(o.rest, std::stod(o.Get("timeout-s")));
  std::printf(
      "seconds=%.3f output_s=%.3f total_s=%.3f first_line_s=%.3f cpu_s=%.3f lines=%ld "
      "maxrss_kb=%ld exit=%d timed_out=%d\n",
      t.seconds, t.output_s, t.total_s, t.first_output_s, t.cpu_s, t.lines, t.maxrss_kb,
      t.exit_code, t.timed_out ? 1 : 0);
  return t.exit_code == 0 && !t.timed_out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_driver import|replay|feed|fetch|program --option value ...\n");
    return 2;
  }
  const std::string mode = argv[1];
  try {
    const Options o = ParseOptions(argc, argv, 2);
    if (mode == "import") return Import(o);
    if (mode == "replay") return Replay(o);
    if (mode == "feed") return Feed(o);
    if (mode == "fetch") return Fetch(o);
    if (mode == "program") return Program(o);
    std::fprintf(stderr, "bench_driver: unknown mode %s\n", mode.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_driver %s: %s\n", mode.c_str(), e.what());
    return 1;
  }
}
