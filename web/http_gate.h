// The web front's gate: a request's header is read and judged here before
// the HTTP library sees it. The front serves GETs without a body only, so
// anything that frames a body, or that two readers could read two ways, is
// refused; so is a header that does not arrive whole within a few seconds
// or that is too large to be one of the page's.
#pragma once

#include <libwebsockets.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

struct GateVerdict {
  int status = 0;  // 0: the request may go on; else the status to answer
  const char* why = "";
  std::string request;  // what the library is given (status 0 only)
};

// Bytes of a header block at most (what the library takes in one piece
// with a connection handed to it); header lines at most.
constexpr std::size_t kGateHeaderLimit = 2048;
constexpr int kGateLineLimit = 64;

// Where the header block ends in `data` (the index just past its blank
// line), or 0 while it has not ended.
std::size_t HeaderEnd(std::string_view data);

// Judges what arrived of a request: `data` holds bytes from the start of
// the connection. A status of 0 with an empty request means: not all of
// the header yet, keep reading.
GateVerdict JudgeRequest(std::string_view data);

// The connections of the web front's port until their header has come:
// at most kGatePerPeer from one address and kGatePending in all (a new one
// puts out the oldest waiting one, so that room is always kept for new
// callers), each for at most kGateHeaderSecs. A request that passes goes to
// the library's `vhost` as if it had come in there; one that does not is
// answered with its status and closed.
class HttpGate {
 public:
  static constexpr int kGatePerPeer = 8;
  static constexpr int kGatePending = 64;
  static constexpr int kGateHeaderSecs = 5;

  explicit HttpGate(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
  ~HttpGate();
  HttpGate(const HttpGate&) = delete;
  HttpGate& operator=(const HttpGate&) = delete;

  // Watches `listen_fd` (which the gate then owns) in `vhost`'s loop, under
  // the protocol named kGateProtocol; false when the library will not.
  bool Start(lws_vhost* vhost, int listen_fd);
  static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
  static constexpr const char* kGateProtocol = "gate";

 private:
  // A connection whose header is awaited (or, answered, drained until it
  // closes); the listening socket has one too, as the library's wsis all
  // point at one.
  struct Waiting {
    HttpGate* gate = nullptr;
    uint64_t id = 0;
    lws* wsi = nullptr;
    std::string peer;
    std::string data;
    bool answered = false;
    int64_t deadline_ms = 0;  // on the monotonic clock
  };
  void Accept();
  void Receive(Waiting& w);
  // Closes the connections whose time is up (a tick of the gate's clock).
  void Sweep();
  void Ticking(bool on);
  // Out of the gate's books; Forget also has the library close it.
  void Remove(Waiting& w);
  void Forget(Waiting& w);
  // Closes a waiting connection at once, freeing its slot in the library's
  // table before the next one is taken in; only for a connection other than
  // the one being serviced.
  void PutOut(Waiting& w);
  void Answer(Waiting& w, int status, const char* why);
  void Log(const std::string& line) const {
    if (log_) log_(line);
  }

  std::function<void(const std::string&)> log_;
  lws_vhost* vhost_ = nullptr;
  lws* listener_ = nullptr;
  int listen_fd_ = -1;
  Waiting listen_slot_;
  Waiting clock_slot_;
  int clock_fd_ = -1;
  uint64_t next_ = 1;
  // Oldest first.
  std::map<uint64_t, std::unique_ptr<Waiting>> waiting_;
  std::map<std::string, int> per_peer_;
};

// Whether a Sec-WebSocket-Protocol header (names separated by commas)
// offers `name` exactly.
bool OffersSubprotocol(std::string_view header, std::string_view name);
