// The livestream server: a minimal HTTP/1.1 server on 127.0.0.1 for browser sources. One
// GET request per connection: "/" an information text, "/telemetry" a Server-Sent Events
// stream of frames and settings from StreamState, every other path an embedded asset.
//
// Connections: one thread each, created detached, at most kMaxConnections open at once and never
// more than a quarter of the process's open-file limit, so that the desktop side keeps its
// descriptors whatever local clients do; a connection past the limit is closed at once.
//
// Per connection:
//   - the whole request head must arrive within 5000 ms of the accept; it is read in chunks
//     of 1024 bytes until "\r\n\r\n"; a read that arrives while more than 16,384 bytes are
//     buffered, a failed read, the deadline or the client closing ends the connection
//     without a reply;
//   - the buffer is decoded as UTF-8 (invalid sequences become U+FFFD); the first line
//     (up to the first line feed) is split at runs of Unicode White_Space;
//   - the first piece must be "GET" and a second (the target) must exist, else 400; the
//     path is the target up to the first "?" or "#"; a path holding ".." or "\" gives 400;
//   - "/" gives the information text, "/telemetry" the event stream, everything else the
//     asset lookup with every leading "/" removed (found: 200, else 404);
//   - every response but the event stream closes the connection: this side is ended first,
//     and what the client still sends (a body after the head) is read and dropped until it
//     closes, up to the head's deadline, so that the close does not reset the connection
//     and lose the response.
//
// Event stream: a fixed head, TCP no-delay, then every 33 ms one write of whatever moved:
// "event: settings\ndata: <settings>\n\n" before "data: <frame>\n\n" (empty texts are
// never sent); after 150 cycles in a row with nothing to send, ": ping\n\n". A failed write
// ends the stream.
//
// Writes never raise SIGPIPE and are always written whole: each message (an event-stream
// write, a whole response) must be taken by the socket within the send deadline, else the
// connection is reset. Each connection's kernel send queue is kept small.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assets/lookup.h"
#include "platform/result.h"
#include "platform/unique_fd.h"
#include "stream/stream_state.h"

namespace hc::stream {

inline constexpr int kListenBacklog = 128;
inline constexpr std::chrono::milliseconds kRequestHeadDeadline{5000};
inline constexpr std::size_t kReadChunk = 1024;
inline constexpr std::size_t kRequestHeadCap = 16384;  // at most kRequestHeadCap + kReadChunk buffered
inline constexpr std::chrono::milliseconds kEventCycle{33};
inline constexpr unsigned kPingAfterIdleCycles = 150;
// A client whose socket has not taken a whole message this long after it was offered has
// stopped reading: it is reset, so that it holds no thread, descriptor or send queue for ever.
inline constexpr std::chrono::milliseconds kSendDeadline{10'000};
// Each connection's kernel send queue (the kernel doubles what is asked for): a client that
// stops reading holds this much of the TCP memory every program on the machine shares. Left
// to itself the kernel grew each such queue to about 2.3 MB; on a 24 GB machine about a
// thousand stuck clients used up all TCP memory, and other connections were reset.
inline constexpr int kSendBufferBytes = 32 * 1024;
// What a client sends past its request head is read and dropped before the close, in chunks of
// kDiscardChunk bytes, at most kDiscardCap bytes (then the connection is closed as it is).
inline constexpr std::size_t kDiscardChunk = 16384;
inline constexpr std::size_t kDiscardCap = 8u << 20;
// An accept that failed for lack of descriptors or memory waits this long before the next.
inline constexpr std::chrono::milliseconds kAcceptBackoff{50};
// Open connections at most (each holds a descriptor and a thread).
inline constexpr std::size_t kMaxConnections = 4096;
// The server never holds more than this fraction (1 / n) of the process's open-file limit.
inline constexpr std::size_t kOpenFileShare = 4;

inline constexpr std::string_view kEventStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
    "Access-Control-Allow-Origin: *\r\nConnection: keep-alive\r\n\r\n";
inline constexpr std::string_view kPing = ": ping\n\n";

// The body of the response to "/": the product name + " livestream server. Add an overlay
// to OBS as a Browser Source, e.g. /widgets/standings.html?stream".
std::string_view info_text();

// A listening socket: its owner closes it. The accept loop takes it over for the rest of
// the process.
struct Listener {
  platform::UniqueFd fd;
  std::uint16_t port = 0;  // the bound port (useful when 0 was asked for)
};

// Binds 127.0.0.1:`port` (SO_REUSEADDR, so a restart is not refused while old connections
// linger in TIME_WAIT; it never lets two live listeners share the port) and listens with a
// backlog of 128. A failure holds the system's reason.
platform::Result<Listener> bind_stream_listener(std::uint16_t port);

// The timings and bounds of connections; the server always runs with these defaults, tests
// shorten them.
struct ConnectionTimings {
  std::chrono::milliseconds head_deadline = kRequestHeadDeadline;
  std::chrono::milliseconds event_cycle = kEventCycle;
  unsigned ping_after_idle_cycles = kPingAfterIdleCycles;
  std::chrono::milliseconds send_deadline = kSendDeadline;
  std::size_t max_connections = kMaxConnections;
};

// The open connections the accept loop allows: `wanted`, but at most a kOpenFileShare-th of
// `open_file_limit` (and at least one).
std::size_t connection_limit(std::size_t wanted, std::uint64_t open_file_limit);

// The accept thread's body: never returns. The connection limit is taken from the
// process's open-file limit when the loop starts. A connection past it, or one whose
// thread cannot be started, is closed and the loop goes on.
[[noreturn]] void stream_accept_loop(Listener listener, std::shared_ptr<StreamState> state,
                                     std::shared_ptr<const assets::AssetLookup> lookup);
[[noreturn]] void stream_accept_loop_with(Listener listener, std::shared_ptr<StreamState> state,
                                          std::shared_ptr<const assets::AssetLookup> lookup,
                                          ConnectionTimings timings);

// One connection's thread body: handles exactly one request, then closes the connection.
void handle_stream_client(platform::UniqueFd connection, std::shared_ptr<StreamState> state,
                          std::shared_ptr<const assets::AssetLookup> lookup, ConnectionTimings timings = {});

// Writes one complete response (head, then body; each sent whole with platform::send_all,
// the body attempted even when the head failed), all of it by `deadline`. False when a send
// failed.
bool write_http_response(int fd, std::string_view status, std::string_view content_type, std::string_view body,
                         std::chrono::steady_clock::time_point deadline);

}  // namespace hc::stream
