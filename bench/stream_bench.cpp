// Livestream server figures, on loopback with the real timings (33 ms cycle):
//   - delay from publish_frame to a client holding the whole "data: ...\n\n" message,
//     median and 99th percentile, with 1 and 32 clients, at the telemetry loop's rate
//     (a frame every 16 ms) and for sporadic frames (40-90 ms apart, random phase);
//   - the server's CPU time per connected idle client (nothing published);
//   - 2,000 event-stream clients at once, frames at the telemetry loop's rate: how many
//     clients get frames and how many each gets a second;
//   - 20,000 short connections in a row ("GET /", the whole response, closed by the
//     server): how many were answered exactly, and at what rate;
//   - 2,000 event-stream clients that never read (each with a 4 KiB receive queue), frames at
//     the telemetry loop's rate: whether a fresh stream client still gets frames and "GET /"
//     its whole answer beside them, the server's threads at most and once the send deadline
//     has passed, its resident memory and CPU, and the machine's TCP memory.
// Each benchmark runs once (HC_BENCH_SECONDS, default 10 s of traffic each). The process's
// soft open-file limit is raised to the hard one first, as the program does at start.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/open_files.h"
#include "platform/sockets.h"
#include "platform/unique_fd.h"
#include "stream/server.h"
#include "support/thread_count.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::chrono::seconds traffic_time() {
  const char* text = std::getenv("HC_BENCH_SECONDS");
  int seconds = text ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 10);
}

struct Server {
  std::shared_ptr<hc::stream::StreamState> state = std::make_shared<hc::stream::StreamState>();
  std::uint16_t port = 0;
};

// One server per process is enough: its accept thread runs until the process ends.
Server& server() {
  static Server s = [] {
    Server made;
    hc::platform::raise_open_file_limit();  // before the accept loop takes its share of it
    auto listener = hc::stream::bind_stream_listener(0);
    if (!listener) std::abort();
    made.port = listener->port;
    auto lookup = std::make_shared<const hc::assets::AssetLookup>(
        [](std::string_view) { return std::optional<hc::assets::ResolvedAsset>(); });
    std::thread(hc::stream::stream_accept_loop, std::move(*listener), made.state, lookup).detach();
    return made;
  }();
  return s;
}

using hc::platform::UniqueFd;
using hc::test::thread_count;

// `receive_queue` bytes for the client's receive queue when not 0.
UniqueFd connect_to(std::uint16_t port, int receive_queue = 0) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd && receive_queue > 0) ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_queue, sizeof receive_queue);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
  return fd;
}

UniqueFd connect_stream(std::uint16_t port, int receive_queue = 0) {
  UniqueFd fd = connect_to(port, receive_queue);
  hc::platform::send_all(fd.get(), "GET /telemetry HTTP/1.1\r\n\r\n");
  return fd;
}

// "GET /" on a new connection, and everything read until the server closes it.
std::string info_exchange(std::uint16_t port) {
  UniqueFd fd = connect_to(port);
  hc::platform::send_all(fd.get(), "GET / HTTP/1.1\r\n\r\n");
  std::string response;
  char chunk[4096];
  ssize_t got;
  while ((got = ::recv(fd.get(), chunk, sizeof chunk, 0)) > 0) response.append(chunk, static_cast<std::size_t>(got));
  return response;
}

// Lets the connection threads notice that their peers are gone and end.
void let_connections_end() {
  for (int i = 0; i < 3; ++i) {
    hc::stream::publish_frame(*server().state, "{}");
    std::this_thread::sleep_for(50ms);
  }
}

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Frames carry their publish time; each client records now - then for every frame it gets.
void publish_to_client_delay(benchmark::State& state, bool sporadic) {
  const int clients = static_cast<int>(state.range(0));
  Server& s = server();
  for (auto _ : state) {
    std::mutex lock;
    std::vector<double> delays_ms;
    std::atomic<bool> stop{false};
    std::vector<UniqueFd> fds;
    for (int c = 0; c < clients; ++c) fds.push_back(connect_stream(s.port));
    std::vector<std::thread> readers;
    for (const UniqueFd& connection : fds) {
      readers.emplace_back([&, fd = connection.get()] {
        std::string buffer;
        std::vector<double> mine;
        char chunk[65536];
        while (!stop) {
          ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
          if (got <= 0) break;
          long long arrived = now_ns();
          buffer.append(chunk, static_cast<std::size_t>(got));
          std::size_t end;
          while ((end = buffer.find("\n\n")) != std::string::npos) {
            if (std::size_t at = buffer.find("\"t\":"); at != std::string::npos && at < end) {
              mine.push_back(static_cast<double>(arrived - std::atoll(buffer.c_str() + at + 4)) / 1e6);
            }
            buffer.erase(0, end + 2);
          }
        }
        std::lock_guard guard(lock);
        delays_ms.insert(delays_ms.end(), mine.begin(), mine.end());
      });
    }
    std::this_thread::sleep_for(200ms);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> gap_us(40'000, 90'000);
    const std::string pad(1500, 'x');  // about the size of a real frame
    const auto end_at = Clock::now() + traffic_time();
    while (Clock::now() < end_at) {
      hc::stream::publish_frame(*s.state, "{\"t\":" + std::to_string(now_ns()) + ",\"pad\":\"" + pad + "\"}");
      std::this_thread::sleep_for(sporadic ? std::chrono::microseconds(gap_us(random)) : 16ms);
    }
    std::this_thread::sleep_for(100ms);
    stop = true;
    for (const UniqueFd& fd : fds) ::shutdown(fd.get(), SHUT_RDWR);
    for (std::thread& t : readers) t.join();
    fds.clear();
    let_connections_end();
    std::sort(delays_ms.begin(), delays_ms.end());
    if (delays_ms.empty()) {
      state.SkipWithError("no frame arrived");
      return;
    }
    state.counters["median_ms"] = delays_ms[delays_ms.size() / 2];
    state.counters["p99_ms"] = delays_ms[std::min(delays_ms.size() - 1, delays_ms.size() * 99 / 100)];
    state.counters["max_ms"] = delays_ms.back();
    state.counters["frames"] = static_cast<double>(delays_ms.size());
  }
}

void BM_DelayAtTelemetryRate(benchmark::State& state) { publish_to_client_delay(state, false); }
void BM_DelaySporadicFrames(benchmark::State& state) { publish_to_client_delay(state, true); }
BENCHMARK(BM_DelayAtTelemetryRate)->Arg(1)->Arg(32)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DelaySporadicFrames)->Arg(1)->Arg(32)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// CPU of the whole process (server threads; the clients sleep in recv) with N idle clients,
// less the same with none, per client.
void BM_IdleClientCpu(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  Server& s = server();
  auto measure = [&](int n) {
    std::vector<UniqueFd> fds;
    for (int c = 0; c < n; ++c) fds.push_back(connect_stream(s.port));
    std::this_thread::sleep_for(500ms);
    double before = process_cpu_seconds();
    auto started = Clock::now();
    std::this_thread::sleep_for(traffic_time());
    double cpu = process_cpu_seconds() - before;
    double wall = std::chrono::duration<double>(Clock::now() - started).count();
    fds.clear();
    let_connections_end();
    return cpu / wall;
  };
  for (auto _ : state) {
    double none = measure(0);
    double with = measure(clients);
    double per_client = (with - none) / clients;
    state.counters["cpu_core_pct_idle_server"] = none * 100;
    state.counters["cpu_core_pct_per_client"] = per_client * 100;
    state.counters["cpu_us_per_client_per_s"] = per_client * 1e6;
  }
}
BENCHMARK(BM_IdleClientCpu)->Arg(32)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// N event-stream clients at once, read by one epoll thread; frames every 16 ms.
void BM_ManyStreamClients(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  Server& s = server();
  for (auto _ : state) {
    std::vector<UniqueFd> fds;
    for (int c = 0; c < clients; ++c) fds.push_back(connect_stream(s.port));
    std::vector<long> frames(fds.size(), 0);
    std::vector<std::string> pending(fds.size());
    std::atomic<bool> stop{false};
    std::thread reader([&] {
      UniqueFd poller(::epoll_create1(EPOLL_CLOEXEC));
      for (std::size_t i = 0; i < fds.size(); ++i) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        ::epoll_ctl(poller.get(), EPOLL_CTL_ADD, fds[i].get(), &event);
      }
      std::vector<epoll_event> ready(256);
      char chunk[65536];
      while (!stop) {
        int n = ::epoll_wait(poller.get(), ready.data(), static_cast<int>(ready.size()), 100);
        for (int k = 0; k < n; ++k) {
          std::size_t i = ready[static_cast<std::size_t>(k)].data.u64;
          ssize_t got = ::recv(fds[i].get(), chunk, sizeof chunk, MSG_DONTWAIT);
          if (got <= 0) {
            ::epoll_ctl(poller.get(), EPOLL_CTL_DEL, fds[i].get(), nullptr);
            continue;
          }
          std::string& buffer = pending[i];
          buffer.append(chunk, static_cast<std::size_t>(got));
          std::size_t at = 0, end;
          while ((end = buffer.find("\n\n", at)) != std::string::npos) {
            if (buffer.compare(at, 6, "data: ") == 0) ++frames[i];
            at = end + 2;
          }
          buffer.erase(0, at);
        }
      }
    });
    const std::string pad(1500, 'x');
    double cpu_before = process_cpu_seconds();
    const auto started = Clock::now();
    const auto end_at = started + traffic_time();
    while (Clock::now() < end_at) {
      hc::stream::publish_frame(*s.state, "{\"t\":" + std::to_string(now_ns()) + ",\"pad\":\"" + pad + "\"}");
      std::this_thread::sleep_for(16ms);
    }
    std::this_thread::sleep_for(100ms);
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    double cpu = process_cpu_seconds() - cpu_before;
    stop = true;
    reader.join();
    fds.clear();
    let_connections_end();
    std::vector<long> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    long served = std::count_if(frames.begin(), frames.end(), [](long f) { return f > 0; });
    state.counters["clients_served"] = static_cast<double>(served);
    state.counters["min_frames_per_s"] = static_cast<double>(sorted.front()) / seconds;
    state.counters["median_frames_per_s"] = static_cast<double>(sorted[sorted.size() / 2]) / seconds;
    state.counters["cpu_cores"] = cpu / seconds;
    if (served != clients) state.SkipWithError("a client got no frame");
  }
}
BENCHMARK(BM_ManyStreamClients)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// N connections one after another, each "GET /" read to the server's close.
void BM_ShortConnectionsInARow(benchmark::State& state) {
  const int connections = static_cast<int>(state.range(0));
  Server& s = server();
  for (auto _ : state) {
    int answered = 0;
    std::size_t first_size = 0;
    const auto started = Clock::now();
    for (int c = 0; c < connections; ++c) {
      std::string response = info_exchange(s.port);
      if (c == 0) first_size = response.size();
      bool exact = response.starts_with("HTTP/1.1 200 OK\r\n") && response.size() == first_size &&
                   response.ends_with(hc::stream::info_text());
      answered += exact ? 1 : 0;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    state.counters["answered"] = answered;
    state.counters["connections_per_s"] = connections / seconds;
    if (answered != connections) state.SkipWithError("a connection was not answered exactly");
  }
}
BENCHMARK(BM_ShortConnectionsInARow)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The number after `word` on the first line of `file` that starts with `line_start`: VmRSS in kB
// from /proc/self/status, the TCP memory in pages from /proc/net/sockstat.
long field_after(const char* file, std::string_view line_start, std::string_view word) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(line_start)) continue;
    std::size_t at = line.find(word, line_start.size());
    return at == std::string::npos ? 0 : std::atol(line.c_str() + at + word.size());
  }
  return 0;
}

// Whether a fresh client gets a frame, and whether "GET /" gets its whole answer.
bool fresh_stream_gets_a_frame(std::uint16_t port) {
  UniqueFd fd = connect_stream(port);
  timeval limit{5, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string received;
  char chunk[65536];
  while (received.find("data: ") == std::string::npos) {
    ssize_t got = ::recv(fd.get(), chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    received.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

bool info_answered_whole(std::uint16_t port) {
  std::string response = info_exchange(port);
  return response.starts_with("HTTP/1.1 200 OK\r\n") && response.ends_with(hc::stream::info_text());
}

// N clients that open the event stream and never read. Runs the traffic time, and at least
// until every stuck client's send deadline has surely passed.
void BM_StuckClients(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  Server& s = server();
  for (auto _ : state) {
    const int threads_before = thread_count();
    std::atomic<bool> publishing{true};
    std::thread publisher([&] {
      const std::string pad(8000, 'x');  // about a full field's frame
      while (publishing) {
        hc::stream::publish_frame(*s.state, "{\"t\":" + std::to_string(now_ns()) + ",\"pad\":\"" + pad + "\"}");
        std::this_thread::sleep_for(16ms);
      }
    });
    double cpu_before = process_cpu_seconds();
    const auto started = Clock::now();
    // Each reads the stream's head and nothing more, so each has been accepted (connecting
    // far past the listen queue at once has the kernel resend handshakes seconds later).
    std::vector<UniqueFd> stuck;
    for (int c = 0; c < clients; ++c) {
      stuck.push_back(connect_stream(s.port, 4096));
      char head[hc::stream::kEventStreamHead.size()];
      if (::recv(stuck.back().get(), head, sizeof head, MSG_WAITALL) != static_cast<ssize_t>(sizeof head)) std::abort();
    }
    int tries = 0, streams_served = 0, answers_whole = 0, most_threads = 0;
    long most_rss_kb = 0, most_tcp_pages = 0;
    const auto end_at = started + std::max<Clock::duration>(traffic_time(), hc::stream::kSendDeadline + 10s);
    while (Clock::now() < end_at) {
      ++tries;
      streams_served += fresh_stream_gets_a_frame(s.port);
      answers_whole += info_answered_whole(s.port);
      most_threads = std::max(most_threads, thread_count() - threads_before);
      most_rss_kb = std::max(most_rss_kb, field_after("/proc/self/status", "VmRSS:", ""));
      most_tcp_pages = std::max(most_tcp_pages, field_after("/proc/net/sockstat", "TCP:", " mem "));
      std::this_thread::sleep_for(250ms);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    state.counters["stuck_clients"] = clients;
    state.counters["fresh_streams_served_pct"] = 100.0 * streams_served / tries;
    state.counters["answers_whole_pct"] = 100.0 * answers_whole / tries;
    state.counters["server_threads_most"] = most_threads;
    state.counters["server_threads_after_deadline"] = thread_count() - threads_before;
    state.counters["rss_mb_most"] = static_cast<double>(most_rss_kb) / 1024;
    state.counters["tcp_mem_mb_most_machine"] = static_cast<double>(most_tcp_pages) * 4096 / (1 << 20);
    state.counters["cpu_cores"] = (process_cpu_seconds() - cpu_before) / seconds;
    publishing = false;
    publisher.join();
    stuck.clear();
    let_connections_end();
    if (streams_served != tries || answers_whole != tries) state.SkipWithError("a fresh client was not served");
  }
}
BENCHMARK(BM_StuckClients)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
