/*
 * Serves the page and the standings over HTTP and turns each accepted WebSocket into a call, all
 * as callbacks of one event loop. A call is a socket pair: one end goes to the node pool, the
 * other is adopted into the loop as a raw descriptor. Keys run from Call through the tab's queues
 * to Line, and output runs from Line through the queues to WriteToBrowser. The side that fills a
 * queue stops its own reading at the bound, and the side that drains it starts that reading again.
 * Pool answers carry no tab id, so they are matched to tabs purely by order.
 */
#include "web/web_front.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ev.h>
#include <libwebsockets.h>
#include <malloc.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <memory>

#include "bridge/door_process.h"
#include "bridge/handoff.h"
#include "model/log_text.h"
#include "platform/real_clock.h"
#include "web/http_gate.h"
#include "web/standings.h"
#include "web/tab_queues.h"
#include "web/web_access.h"

namespace {

constexpr const char* kCallPath = "/call";
// Used twice: as the subprotocol a browser must offer in ConfirmUpgrade, and as the name of the
// protocol table entry through which the library hands the connection to Call. The two must stay
// the same.
constexpr const char* kCallProtocol = "quizzaro";
// A silent browser: pinged after this many seconds without a frame, hung
// up after this many.
constexpr uint16_t kPingSecs = 20;
constexpr uint16_t kSilentSecs = 45;
// The stall check while output waits for the browser.
constexpr lws_usec_t kStallCheckUs = 1000 * 1000;

// Handed to the library as one ready-made block, so each header needs its own name, colon and
// CRLF. Without the CRLF a header would run into the next one.
constexpr const char* kPageHeaders =
    "content-security-policy: default-src 'self'; script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; connect-src 'self'; img-src 'self' data:; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'\r\n"
    "x-content-type-options: nosniff\r\n"
    "x-frame-options: deny\r\n"
    "referrer-policy: no-referrer\r\n"
    "cache-control: no-cache\r\n";

// Gives an empty string when the header is absent, longer than 4096 bytes or cannot be copied, so
// callers cannot tell these cases apart. The library writes a closing NUL, hence the extra byte: a
// 12-character Host gets a 13-byte buffer, which is cut back to 12 after the copy.
std::string Header(lws* wsi, lws_token_indexes token) {
  int n = lws_hdr_total_length(wsi, token);
  if (n <= 0 || n > 4096) return {};
  std::string value(static_cast<std::size_t>(n) + 1, '\0');
  if (lws_hdr_copy(wsi, value.data(), n + 1, token) < 0) return {};
  value.resize(static_cast<std::size_t>(n));
  return value;
}

struct Tab;
// What lws keeps for each tab's connection: the tab.
struct TabSlot {
  // Null until OpenCall has made and registered the tab, and null again once the connection's
  // close has been handled. Callbacks must test it before use.
  Tab* tab = nullptr;
};

// One browser tab's call.
struct Tab {
  // Counts up and is not reused, so an id left in the waiting list after its tab has closed cannot
  // match a later tab.
  uint64_t id = 0;
  lws* ws = nullptr;
  // Null once either side has closed. Test it before asking for writes or changing flow control.
  lws* line = nullptr;  // our end of the call's socket, adopted raw
  TabQueues queues;
  std::deque<std::string> notices;  // text frames for the page
  // Also set for a busy or unavailable answer. A call whose socket has closed is not ended towards
  // the browser before this is true, so the page still gets its notice.
  bool answered = false;            // the pool has said which node (or busy)
  int node = 0;
  bool line_closed = false;  // the call has ended its side
  // True while a one-shot check is pending, which keeps ArmStallCheck from pushing it back.
  bool stall_timer = false;
  std::string peer;  // the browser's address, for the log
};

class WebFront {
 public:
  explicit WebFront(const WebFrontSetup& setup) : setup_(setup) {
    for (const std::string& o : setup.origins) {
      std::string host = OriginHost(o);
      if (!host.empty()) hosts_.push_back(host);
    }
  }

  // Relies on ContextInfo having stored the front as the context's user pointer. Every callback
  // finds its state this way.
  static WebFront& Of(lws* wsi) {
    return *static_cast<WebFront*>(lws_context_user(lws_get_context(wsi)));
  }

  // These six are static because the library takes plain function pointers. A nonzero return asks
  // it to close the connection concerned.
  static int Http(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
  static int Call(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
  static int Line(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
  static int Pool(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
  static int Signals(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
  static int GiveBack(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);

  void Log(const std::string& line) const {
    if (setup_.log) setup_.log(line);
  }

  // Ends the event loop (after the callback that asks it).
  void Stop() {
    // Both kinds of loop are covered: the flag ends the polling loop, ev_break ends the libev one,
    // and the cancel wakes a service call that is waiting for events.
    stopping = true;
    if (loop != nullptr) ev_break(loop, EVBREAK_ALL);
    lws_cancel_service(context);
  }

  bool stopping = false;
  lws_context* context = nullptr;
  // Stays -1 when no timer could be had. GiveBackLater then does nothing, and the front runs on
  // without it.
  int give_back_timer = -1;        // a timerfd: GiveBackLater's moment
  struct ev_loop* loop = nullptr;  // null: the library's own poll loop

 private:
  int ServeHttp(lws* wsi, const std::string& path);
  int ServeLeague(lws* wsi, bool json);
  // Extra response headers: name with its colon, and value.
  using Headers = std::vector<std::pair<const char*, const char*>>;
  int Respond(lws* wsi, unsigned code, const char* type, std::string body, const Headers& headers);
  int ConfirmUpgrade(lws* wsi);
  void OpenCall(lws* wsi, Tab*& slot);
  void CloseCall(Tab* tab);
  // Once no tab and no call's socket is left (the library frees a closed
  // connection after its last callback), a moment later: what their
  // buffers took goes back to the system.
  void GiveBackLater();
  void NodeAnswer(int32_t node);
  int WriteToBrowser(Tab& tab);
  void ArmStallCheck(Tab& tab);

  // A reference, not a copy: the setup must outlive the front.
  const WebFrontSetup& setup_;
  std::vector<std::string> hosts_;
  // Keyed by connection. An entry leaves when it is written or when the connection closes; one
  // left behind could be sent to a later connection at the same address.
  std::map<lws*, std::string> bodies_;  // generated responses not yet written
  std::map<uint64_t, std::unique_ptr<Tab>> tabs_;
  // Holds ids rather than pointers because a tab may close before its answer comes. Its entry must
  // stay, or later answers would go to the wrong tabs.
  std::deque<uint64_t> awaiting_;  // hand-overs the pool has not answered, oldest first
  uint64_t next_id_ = 1;
  // Counted separately from the tabs, since a socket can close before or after its tab does.
  // Memory is given back only when both are gone.
  int lines_ = 0;  // calls' sockets the library still holds
};

// After the last connection's end the library still frees what it held.
constexpr long kGiveBackMs = 50;

// -- HTTP: the page, the standings, the upgrade to a call --------------------

int WebFront::Respond(lws* wsi, unsigned code, const char* type, std::string body,
                      const Headers& headers) {
  // The library needs LWS_PRE free bytes ahead of what it sends, so the headers are built after
  // that gap. Headers that do not fit make this return 1, which closes the connection.
  unsigned char buf[LWS_PRE + 2048];
  unsigned char *start = buf + LWS_PRE, *p = start, *end = buf + sizeof buf - 1;
  if (lws_add_http_common_headers(wsi, code, type, body.size(), &p, end)) return 1;
  for (const auto& [name, value] : headers) {
    if (lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                    reinterpret_cast<const unsigned char*>(value),
                                    static_cast<int>(std::strlen(value)), &p, end))
      return 1;
  }
  if (lws_finalize_write_http_header(wsi, start, &p, end)) return 1;
  // Only the headers go out here. The body waits for the writeable callback in Http, and its
  // length has already been announced, so it must not change in between.
  bodies_[wsi] = std::move(body);
  lws_callback_on_writable(wsi);
  return 0;
}

// Answers for a setup with several boards. Without a "board=" argument an empty name is passed on,
// and LeagueResponse chooses the status and body. An error is logged whatever the status is.
int WebFront::ServeLeague(lws* wsi, bool json) {
  char arg[64] = {};
  const char* board = lws_get_urlarg_by_name(wsi, "board=", arg, sizeof arg);
  RealClock clock;
  LeagueAnswer a = LeagueResponse(json, board ? board : "", setup_.game_dir, setup_.boards,
                                  setup_.board_name, clock);
  if (!a.error.empty()) Log("standings: " + a.error);
  if (a.status != HTTP_STATUS_OK)
    return Respond(wsi, a.status, "text/plain; charset=utf-8", a.body,
                   {{"x-content-type-options:", "nosniff"}, {"cache-control:", "no-store"}});
  if (json)
    return Respond(wsi, HTTP_STATUS_OK, "application/json", a.body,
                   {{"access-control-allow-origin:", "*"},
                    {"cache-control:", "no-store"},
                    {"x-content-type-options:", "nosniff"}});
  return Respond(
      wsi, HTTP_STATUS_OK, "text/html; charset=utf-8", a.body,
      {{"content-security-policy:", "default-src 'self'; style-src 'self'; frame-ancestors 'none'"},
       {"cache-control:", "no-store"},
       {"x-content-type-options:", "nosniff"}});
}

int WebFront::ServeHttp(lws* wsi, const std::string& path) {
  // A request made with any other method carries no GET path, so it is answered with 405 before
  // the path is looked at.
  if (lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0) {
    return Respond(wsi, HTTP_STATUS_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8",
                   "Only GET is served here.\n", {{"allow:", "GET"}});
  }
  // The same two paths serve either the league or the single game's standings, depending on
  // whether boards are configured.
  if ((path == "/scores.json" || path == "/scores") && !setup_.boards.empty())
    return ServeLeague(wsi, path == "/scores.json");
  if (path == "/scores.json" || path == "/scores") {
    RealClock clock;
    bool missing = false;
    std::string error;
    auto scores = ReadStandings(setup_.game_dir, clock, missing, error);
    // Missing standings are not a failure: they go on as a null pointer, and the formatters build
    // an answer from it. Only standings that exist but cannot be read give a 503, which asks the
    // client to try again in 5 seconds.
    if (!scores && !missing) {
      Log("standings: " + error);
      return Respond(wsi, HTTP_STATUS_SERVICE_UNAVAILABLE, "text/plain; charset=utf-8",
                     "The standings cannot be read just now.\n", {{"retry-after:", "5"}});
    }
    if (path == "/scores.json") {
      // Public, read-only: any board web site may fetch it.
      return Respond(wsi, HTTP_STATUS_OK, "application/json",
                     StandingsJson(scores ? &*scores : nullptr),
                     {{"access-control-allow-origin:", "*"},
                      {"cache-control:", "no-store"},
                      {"x-content-type-options:", "nosniff"}});
    }
    return Respond(wsi, HTTP_STATUS_OK, "text/html; charset=utf-8",
                   StandingsHtml(scores ? &*scores : nullptr, setup_.board_name),
                   {{"content-security-policy:",
                     "default-src 'self'; style-src 'self'; frame-ancestors 'none'"},
                    {"cache-control:", "no-store"},
                    {"x-content-type-options:", "nosniff"}});
  }
  const PageFile* file = FindPageFile(path);
  if (file == nullptr) {
    return Respond(wsi, HTTP_STATUS_NOT_FOUND, "text/plain; charset=utf-8", "Not here.\n",
                   {{"x-content-type-options:", "nosniff"}});
  }
  // Only page files depend on the Host header. The standings and the 404 have been answered above,
  // under whatever name was asked for.
  if (!HostAllowed(Header(wsi, WSI_TOKEN_HOST), hosts_)) {
    return Respond(wsi, HTTP_STATUS_FORBIDDEN, "text/plain; charset=utf-8",
                   "This server does not answer to that name.\n", {});
  }
  // The disk path is built from the table's file name and not from the request, so a path such as
  // "/../x" cannot reach the file system.
  std::string full = setup_.page_dir + "/" + std::string(file->file);
  std::string type(file->type);
  int n = lws_serve_http_file(wsi, full.c_str(), type.c_str(), kPageHeaders,
                              static_cast<int>(std::strlen(kPageHeaders)));
  // A negative result is a failure, and a positive one means the whole file has gone out, so the
  // transaction ends here. Zero means it is still being sent, and the file completion callback
  // ends the transaction later.
  if (n < 0 || (n > 0 && lws_http_transaction_completed(wsi))) return -1;
  return 0;
}

// Runs before the WebSocket exists; 0 lets the upgrade go on. The checks go from path to origin,
// subprotocol and finally the number of tabs. With 4 nodes the limit is 2 * 4 + 8 = 16, so a
// browser arriving while 16 tabs are open gets a 503.
int WebFront::ConfirmUpgrade(lws* wsi) {
  // Sends the status itself and returns 1, so each check can end with a single return that also
  // closes the connection.
  auto refuse = [&](unsigned code, const char* why) {
    Log(std::string("a browser was refused: ") + why);
    lws_return_http_status(wsi, code, why);
    return 1;
  };
  if (Header(wsi, WSI_TOKEN_GET_URI) != kCallPath)
    return refuse(HTTP_STATUS_NOT_FOUND, "no call here");
  std::string host = Header(wsi, WSI_TOKEN_HOST);
  std::string origin = Header(wsi, WSI_TOKEN_ORIGIN);
  if (!OriginAllowed(origin, host, setup_.origins))
    return refuse(HTTP_STATUS_FORBIDDEN, "a page of another site");
  if (!OffersSubprotocol(Header(wsi, WSI_TOKEN_PROTOCOL), kCallProtocol))
    return refuse(HTTP_STATUS_BAD_REQUEST, "not the page's protocol");
  // A tab beyond the nodes is told they are busy; beyond that, no more.
  if (static_cast<int>(tabs_.size()) >= 2 * setup_.max_nodes + 8)
    return refuse(HTTP_STATUS_SERVICE_UNAVAILABLE, "too many tabs at once");
  return 0;
}

int WebFront::Http(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
  WebFront& self = Of(wsi);
  switch (reason) {
    case LWS_CALLBACK_HTTP: return self.ServeHttp(wsi, std::string(static_cast<const char*>(in)));
    case LWS_CALLBACK_HTTP_WRITEABLE: {
      auto it = self.bodies_.find(wsi);
      // The library may call with no body waiting, and then there is nothing to do.
      if (it == self.bodies_.end()) return 0;
      std::string out(LWS_PRE, '\0');
      out += it->second;
      // Removed before the write, so a failed write leaves no entry behind.
      self.bodies_.erase(it);
      int n = lws_write(wsi, reinterpret_cast<unsigned char*>(out.data()) + LWS_PRE,
                        out.size() - LWS_PRE, LWS_WRITE_HTTP_FINAL);
      if (n < 0) return -1;
      // Zero keeps the connection for another request; otherwise it has to be closed.
      return lws_http_transaction_completed(wsi) ? -1 : 0;
    }
    case LWS_CALLBACK_HTTP_FILE_COMPLETION: return lws_http_transaction_completed(wsi) ? -1 : 0;
    case LWS_CALLBACK_HTTP_CONFIRM_UPGRADE: return self.ConfirmUpgrade(wsi);
    // The browser may leave between the headers and the body, so the unwritten body is dropped
    // here.
    case LWS_CALLBACK_CLOSED_HTTP: self.bodies_.erase(wsi); return 0;
    default: return lws_callback_http_dummy(wsi, reason, user, in, len);
  }
}

// -- the call: a tab's WebSocket ---------------------------------------------

void WebFront::OpenCall(lws* wsi, Tab*& slot) {
  // Makes the socket pair, hands one end to the pool and watches the other. The slot is set only
  // when every step has worked. Each early return leaves it null, and Call then closes the
  // WebSocket with a reason.
  auto tab = std::make_unique<Tab>();
  tab->id = next_id_++;
  tab->ws = wsi;
  char peer[64] = "";
  lws_get_peer_simple(wsi, peer, sizeof peer);
  tab->peer = peer;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
    Log(std::string("cannot make a socket pair: ") + std::strerror(errno));
    return;
  }
  bool handed = HandOverCaller(setup_.handoff_fd, pair[1]);
  // Closed whether or not the hand-over worked. If this copy stayed open, the end of the call
  // would never show as end of file on our own end.
  close(pair[1]);
  if (!handed) {
    close(pair[0]);
    Log("the node pool has gone");
    return;
  }
  // Must follow a successful hand-over at once, even though the adoption below can still fail. The
  // pool will answer for this caller anyway, and without an entry that answer would go to the next
  // tab.
  awaiting_.push_back(tab->id);
  lws_sock_file_fd_type fd;
  fd.filefd = pair[0];
  tab->line =
      lws_adopt_descriptor_vhost(lws_get_vhost(wsi), LWS_ADOPT_RAW_FILE_DESC, fd, "line", nullptr);
  if (tab->line == nullptr) {
    close(pair[0]);
    Log("cannot watch a call's socket");
    return;
  }
  ++lines_;
  // This is how Line finds the tab. The pointer stays good when the owner moves into the map,
  // because the Tab itself stays where it is on the heap.
  lws_set_opaque_user_data(tab->line, tab.get());
  slot = tab.get();
  const uint64_t id = tab->id;
  tabs_[id] = std::move(tab);
}

void WebFront::CloseCall(Tab* tab) {
  if (tab->line != nullptr) {
    // The caller's carrier is gone: the call sees it at once, and our end
    // closes now (a line the library was told not to read would wait for
    // its timeouts' sweep, holding its buffers).
    shutdown(lws_get_socket_fd(tab->line), SHUT_RDWR);
    // Cleared before the kill, because the synchronous close runs Line's close callback inside the
    // next call. That callback must find no tab, or it would ask for writes on a WebSocket that is
    // itself closing.
    lws_set_opaque_user_data(tab->line, nullptr);
    lws_set_timeout(tab->line, PENDING_TIMEOUT_KILLED_BY_PARENT, LWS_TO_KILL_SYNC);
    tab->line = nullptr;
  }
  // Copied first, because the erase destroys the Tab that holds the id. An unanswered hand-over
  // keeps its place in the waiting list.
  const uint64_t id = tab->id;
  tabs_.erase(id);  // `tab` is gone from here on
  GiveBackLater();
}

void WebFront::GiveBackLater() {
  // Called when a tab closes and when a call's socket closes; whichever comes last passes this
  // test.
  if (!tabs_.empty() || lines_ != 0 || give_back_timer < 0) return;
  itimerspec once{};
  // 50 ms becomes 50,000,000 ns. The field must stay below one second's worth, so a delay of 1000
  // ms or more would need tv_sec as well. With no interval set the timer fires once, and setting
  // it again restarts the wait.
  once.it_value.tv_nsec = kGiveBackMs * 1000 * 1000;
  timerfd_settime(give_back_timer, 0, &once, nullptr);
}

int WebFront::GiveBack(lws* wsi, lws_callback_reasons reason, void*, void*, size_t) {
  WebFront& self = Of(wsi);
  if (reason != LWS_CALLBACK_RAW_RX_FILE) return 0;
  uint64_t ticks = 0;
  // The read takes the expiry off the descriptor, which would otherwise stay readable and wake the
  // loop again and again.
  if (read(self.give_back_timer, &ticks, sizeof ticks) < 0) return 0;
  // Tested again because a new tab may have opened during the delay.
  if (self.tabs_.empty() && self.lines_ == 0) malloc_trim(0);
  return 0;
}

void WebFront::NodeAnswer(int32_t node) {
  if (awaiting_.empty()) return;
  uint64_t id = awaiting_.front();
  // Taken off before the tab is looked up. With ids 5 and 6 waiting and tab 5 closed, the first
  // answer is dropped with 5, and 6 still gets the second.
  awaiting_.pop_front();
  auto it = tabs_.find(id);
  if (it == tabs_.end()) return;  // the tab closed meanwhile
  Tab& tab = *it->second;
  tab.answered = true;
  tab.node = node;
  if (node == kNodesBusy) {
    tab.notices.push_back("{\"busy\": " + std::to_string(setup_.max_nodes) + "}");
  } else if (node == kNodesUnavailable) {
    tab.notices.push_back("{\"unavailable\": true}");
  } else {
    tab.notices.push_back("{\"node\": " + std::to_string(node) + "}");
    Log("node " + std::to_string(node) + ": a browser at " + tab.peer);
  }
  lws_callback_on_writable(tab.ws);
}

void WebFront::ArmStallCheck(Tab& tab) {
  // Line asks for a check with every piece of output. Restarting a pending timer each time would
  // let steady output put the check off for ever.
  if (tab.stall_timer) return;
  tab.stall_timer = true;
  lws_set_timer_usecs(tab.ws, kStallCheckUs);
}

int WebFront::WriteToBrowser(Tab& tab) {
  // Sends at most one frame per writeable callback: notices first, as text, then the call's
  // output, as binary, and the closing only when both are empty. The page can thus tell notices
  // from output by the frame's type.
  if (!tab.notices.empty()) {
    std::string out(LWS_PRE, '\0');
    out += tab.notices.front();
    tab.notices.pop_front();
    if (lws_write(tab.ws, reinterpret_cast<unsigned char*>(out.data()) + LWS_PRE,
                  out.size() - LWS_PRE, LWS_WRITE_TEXT) < 0)
      return -1;
  } else if (tab.queues.BrowserPending()) {
    // This view points into the queue, so the bytes are copied out and written before
    // SentToBrowser drops them.
    std::string_view next = tab.queues.NextForBrowser();
    std::string out(LWS_PRE, '\0');
    out += next;
    if (lws_write(tab.ws, reinterpret_cast<unsigned char*>(out.data()) + LWS_PRE, next.size(),
                  LWS_WRITE_BINARY) < 0)
      return -1;
    tab.queues.SentToBrowser(next.size(), MonotonicClockMs());
    // Line stops reading when this queue reaches its bound. The write may have made room, so
    // reading starts again here.
    if (tab.line != nullptr && tab.queues.ReadDoor()) lws_rx_flow_control(tab.line, 1);
  } else if (tab.line_closed && tab.answered) {
    // Everything the call said has gone out: the call is over.
    static const char kOver[] = "the call is over";
    lws_close_reason(tab.ws, LWS_CLOSE_STATUS_NORMAL,
                     reinterpret_cast<unsigned char*>(const_cast<char*>(kOver)), sizeof kOver - 1);
    return -1;
  }
  // Asks for another turn while anything is left, including the turn that only closes. Without it,
  // what remains would wait for some other event to wake the connection.
  if (!tab.notices.empty() || tab.queues.BrowserPending() || (tab.line_closed && tab.answered))
    lws_callback_on_writable(tab.ws);
  return 0;
}

int WebFront::Call(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
  if (user == nullptr) return 0;  // not one tab's: the protocol's own events
  WebFront& self = Of(wsi);
  // A reference into the library's per-connection memory, so OpenCall can fill it and the close
  // can clear it.
  Tab*& tab = static_cast<TabSlot*>(user)->tab;
  switch (reason) {
    case LWS_CALLBACK_ESTABLISHED:
      self.OpenCall(wsi, tab);
      if (tab == nullptr) {
        static const char kNoCall[] = "no call can be made";
        lws_close_reason(wsi, LWS_CLOSE_STATUS_UNEXPECTED_CONDITION,
                         reinterpret_cast<unsigned char*>(const_cast<char*>(kNoCall)),
                         sizeof kNoCall - 1);
        return -1;
      }
      return 0;
    case LWS_CALLBACK_RECEIVE: {
      if (tab == nullptr) return -1;
      // A frame may arrive in pieces. Adding what is still to come judges it on its first piece:
      // 100 bytes here and 900 outstanding count as 1000.
      if (len + lws_remaining_packet_payload(wsi) > TabQueues::kMaxFrame) {
        static const char kTooBig[] = "a frame too big for keys";
        lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE,
                         reinterpret_cast<unsigned char*>(const_cast<char*>(kTooBig)),
                         sizeof kTooBig - 1);
        return -1;
      }
      tab->queues.FromBrowser(std::string_view(static_cast<const char*>(in), len));
      // The queue may have nothing to send yet, for example when the frame ended inside a UTF-8
      // character. The next frame then completes it.
      if (tab->line != nullptr && !tab->queues.ForDoor().empty())
        lws_callback_on_writable(tab->line);
      // Stops the browser's side until Line has sent enough keys to bring the queue below its
      // bound.
      if (!tab->queues.ReadBrowser()) lws_rx_flow_control(wsi, 0);
      return 0;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE:
      if (tab == nullptr) return -1;
      return self.WriteToBrowser(*tab);
    case LWS_CALLBACK_TIMER:
      if (tab == nullptr) return 0;
      // The timer has fired, so the flag is cleared first; otherwise ArmStallCheck below would
      // take it as still pending.
      tab->stall_timer = false;
      if (tab->queues.Stalled(MonotonicClockMs())) {
        self.Log("node " + std::to_string(tab->node) +
                 ": the browser took nothing for a while; hung up");
        static const char kStalled[] = "the browser stopped reading";
        lws_close_reason(wsi, LWS_CLOSE_STATUS_POLICY_VIOLATION,
                         reinterpret_cast<unsigned char*>(const_cast<char*>(kStalled)),
                         sizeof kStalled - 1);
        return -1;
      }
      // Set again only while output waits. With an empty queue the checks stop until Line brings
      // new output.
      if (tab->queues.BrowserPending()) self.ArmStallCheck(*tab);
      return 0;
    case LWS_CALLBACK_CLOSED:
      // Null here when OpenCall failed, so there is nothing to take down. Otherwise CloseCall
      // frees the tab, and the slot must not keep the old pointer.
      if (tab != nullptr) {
        self.CloseCall(tab);
        tab = nullptr;
      }
      return 0;
    default: return 0;
  }
}

// -- the call's socket ---------------------------------------------------------

int WebFront::Line(lws* wsi, lws_callback_reasons reason, void*, void*, size_t) {
  WebFront& self = Of(wsi);
  auto* tab = static_cast<Tab*>(lws_get_opaque_user_data(wsi));
  int fd = lws_get_socket_fd(wsi);
  switch (reason) {
    case LWS_CALLBACK_RAW_RX_FILE: {
      // CloseCall has already detached the tab, so this socket has no further use.
      if (tab == nullptr) return -1;
      char buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        tab->queues.FromDoor(std::string_view(buf, static_cast<std::size_t>(n)),
                             MonotonicClockMs());
        // Stops reading at the bound, which lets the socket fill up and hold back the call itself.
        // WriteToBrowser starts it again.
        if (!tab->queues.ReadDoor()) lws_rx_flow_control(wsi, 0);
        self.ArmStallCheck(*tab);
        lws_callback_on_writable(tab->ws);
        return 0;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
      // Reached on end of file or a real error. The return closes the descriptor, and the close
      // callback below records that the call has ended.
      return -1;  // the call has ended its side
    }
    case LWS_CALLBACK_RAW_WRITEABLE_FILE: {
      if (tab == nullptr) return -1;
      const std::string& keys = tab->queues.ForDoor();
      if (keys.empty()) return 0;
      ssize_t n = send(fd, keys.data(), keys.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
      // A send may take only part: of 10 waiting bytes 4 may go, and the other 6 stay queued for
      // the next writeable callback asked for below.
      tab->queues.SentToDoor(static_cast<std::size_t>(n));
      if (!tab->queues.ForDoor().empty()) lws_callback_on_writable(wsi);
      if (tab->queues.ReadBrowser()) lws_rx_flow_control(tab->ws, 1);
      return 0;
    }
    case LWS_CALLBACK_RAW_CLOSE_FILE:
      // Runs for each adopted socket, whichever side ended it, and so balances the count made in
      // OpenCall.
      --self.lines_;
      if (tab != nullptr) {
        tab->line = nullptr;
        // The tab stays open: output still queued goes to the browser before WriteToBrowser closes
        // the WebSocket.
        tab->line_closed = true;
        lws_callback_on_writable(tab->ws);
      }
      self.GiveBackLater();
      return 0;
    default: return 0;
  }
}

// -- the node pool's answers, and signals ------------------------------------

int WebFront::Pool(lws* wsi, lws_callback_reasons reason, void*, void*, size_t) {
  WebFront& self = Of(wsi);
  if (reason != LWS_CALLBACK_RAW_RX_FILE) return 0;
  int32_t node = ReadNodeAnswer(lws_get_socket_fd(wsi));
  // Without the pool no tab could get a node, so its end stops the whole front and not just this
  // descriptor.
  if (node < 0) {
    self.Log("the node pool has ended");
    self.Stop();
    return -1;
  }
  self.NodeAnswer(node);
  return 0;
}

int WebFront::Signals(lws* wsi, lws_callback_reasons reason, void*, void*, size_t) {
  WebFront& self = Of(wsi);
  if (reason != LWS_CALLBACK_RAW_RX_FILE) return 0;
  signalfd_siginfo info;
  // Several signals may be waiting. The descriptor does not block, so the loop reads until none is
  // left.
  while (read(lws_get_socket_fd(wsi), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    self.stopping = true;
  }
  if (self.stopping) self.Stop();
  return 0;
}

// The library's own errors (it gives its log no context to carry).
void LwsLog(int level, const char* line) {
  if ((level & LLL_ERR) == 0) return;
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::cerr << "zorbdoor: web: " + LogText(text) + "\n" << std::flush;
}

// Every file of the page is where the front serves it from.
bool PageFilesThere(const std::string& page_dir, std::string& error) {
  // Stops at the first file that is missing or not a regular file, and names that one in the
  // error.
  for (const PageFile& f : PageFiles()) {
    struct stat st;
    std::string path = page_dir + "/" + std::string(f.file);
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      error = "the web page's files are not in " + page_dir + " (" + std::string(f.file) + ")";
      return false;
    }
  }
  return true;
}

// SIGINT, SIGTERM and SIGHUP blocked and taken on a descriptor (-1 when
// the kernel gives none); SIGPIPE ignored.
int WatchStopSignals() {
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&mask, s);
  // Blocking has to come first: a signal that is not blocked takes its default action and ends the
  // process instead of reaching the descriptor.
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  // A write to a closed connection then returns an error to its caller rather than ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  return signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Only the two idle limits matter here, as the empty retry table asks for no reconnecting. The
// context keeps this object's address, so it must live as long as the context.
const lws_retry_bo_t kRetry = {nullptr, 0, 0, kPingSecs, kSilentSecs, 0};

lws_context_creation_info ContextInfo(const WebFrontSetup& setup, const std::string& iface,
                                      const lws_protocols* protocols, WebFront& front) {
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  // The library opens no port of its own, because HttpGate owns the listening socket.
  info.port = CONTEXT_PORT_NO_LISTEN_SERVER;
  info.protocols = protocols;
  info.user = &front;
  info.options = 0;
  in_addr v4;
  if (inet_pton(AF_INET, iface.c_str(), &v4) == 1) info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
  info.retry_and_idle_policy = &kRetry;
  info.timeout_secs = 10;
  info.keepalive_timeout = 10;
  info.max_http_header_data = 4096;
  // Up to 2n + 8 tabs may each hold a WebSocket and a call's socket, which makes 4n + 16
  // descriptors. With 10 nodes that is 56 of the 104 allowed before the gate's share, leaving 48
  // for page requests and the front's own descriptors.
  info.fd_limit_per_thread =
      static_cast<unsigned>(64 + 4 * setup.max_nodes + HttpGate::kGatePending);
  info.server_string = "quizzaro";
  return info;
}

// The event loop: libev on epoll, whose cost per pass does not grow with
// the tabs that are idle (poll looks at every descriptor on every pass).
// Without the library's libev plugin, its own poll loop. False when the
// library gives no context at all. `loops` lives as long as the context.
bool CreateContext(WebFront& front, lws_context_creation_info& info, void* (&loops)[1]) {
  // The flag keeps libev from changing the signal mask, so the signals blocked for the signal
  // descriptor stay blocked.
  front.loop =
      ev_loop_new(static_cast<unsigned>(EVBACKEND_EPOLL) | static_cast<unsigned>(EVFLAG_NOSIGMASK));
  loops[0] = front.loop;
  if (front.loop != nullptr) {
    info.options |= LWS_SERVER_OPTION_LIBEV;
    info.foreign_loops = loops;
    front.context = lws_create_context(&info);
    if (front.context == nullptr) {
      ev_loop_destroy(front.loop);
      // Null is what Stop, RunLoop and EndFront go by to choose the polling path. The option and
      // the loop list are reset too, so the second attempt does not ask for libev again.
      front.loop = nullptr;
      info.options &= ~static_cast<uint64_t>(LWS_SERVER_OPTION_LIBEV);
      info.foreign_loops = nullptr;
    }
  }
  if (front.context == nullptr) {
    front.context = lws_create_context(&info);
    if (front.context != nullptr) front.Log("the web front's event library is missing; polling");
  }
  return front.context != nullptr;
}

// A descriptor of ours served by `protocol` in the library's loop.
bool WatchInLoop(lws_vhost* vhost, int fd, const char* protocol) {
  lws_sock_file_fd_type d;
  d.filefd = fd;
  return lws_adopt_descriptor_vhost(vhost, LWS_ADOPT_RAW_FILE_DESC, d, protocol, nullptr) !=
         nullptr;
}

// The node pool's channel, the signals and the give-back timer in the
// library's loop, and the gate on the port; false when one of them is not.
bool WatchDescriptors(WebFront& front, const WebFrontSetup& setup, int signals, HttpGate& gate,
                      int listen_fd) {
  // "default" is the name the library gives the virtual host it creates along with the context.
  lws_vhost* vhost = lws_get_vhost_by_name(front.context, "default");
  bool watching = vhost != nullptr && WatchInLoop(vhost, setup.handoff_fd, "pool");
  if (watching && signals >= 0) watching = WatchInLoop(vhost, signals, "signals");
  // The timer is optional: if it cannot be made or watched, it is closed and the start goes on.
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (watching && timer >= 0 && WatchInLoop(vhost, timer, "give back"))
    front.give_back_timer = timer;
  else if (timer >= 0)
    close(timer);
  // The gate starts last, so no request comes in before the pool's answers are being watched.
  return watching && gate.Start(vhost, listen_fd);
}

void RunLoop(WebFront& front) {
  // ev_run returns once Stop breaks it. The polling loop instead looks at the flag after each
  // service call and also ends when that call fails.
  if (front.loop != nullptr) {
    ev_run(front.loop, 0);
    return;
  }
  while (!front.stopping) {
    if (lws_service(front.context, 0) < 0) break;
  }
}

void EndFront(WebFront& front) {
  // The context goes first, because its watchers sit on the loop that is destroyed next.
  lws_context_destroy(front.context);
  if (front.loop != nullptr) ev_loop_destroy(front.loop);
}

}  // namespace

// Returns 0 after an ordinary stop and 1 with `error` set when the start fails. It blocks for as
// long as the front serves.
int RunWebFront(const WebFrontSetup& setup, std::string& error) {
  if (!PageFilesThere(setup.page_dir, error)) return 1;
  WebFront front(setup);
  lws_set_log_level(LLL_ERR, LwsLog);
  int signals = WatchStopSignals();
  // Plain HTTP goes to the first entry, and the others are found by name, so those names must
  // match the ones used when descriptors are adopted. The null entry ends the table. The context
  // points into it, so it must outlive the context.
  const lws_protocols protocols[] = {
      {"http", WebFront::Http, 0, 0, 0, nullptr, 0},
      {kCallProtocol, WebFront::Call, sizeof(TabSlot), TabQueues::kMaxFrame, 0, nullptr, 0},
      {"line", WebFront::Line, 0, 0, 0, nullptr, 0},
      {"pool", WebFront::Pool, 0, 0, 0, nullptr, 0},
      {"signals", WebFront::Signals, 0, 0, 0, nullptr, 0},
      {"give back", WebFront::GiveBack, 0, 0, 0, nullptr, 0},
      {HttpGate::kGateProtocol, HttpGate::Callback, 0, 0, 0, nullptr, 0},
      {nullptr, nullptr, 0, 0, 0, nullptr, 0}};

  // ContextInfo recognises IPv4 only from a numeric address, so the name is replaced before either
  // it or the listener sees it.
  std::string iface = setup.bind == "localhost" ? "127.0.0.1" : setup.bind;
  // The port is the gate's: requests reach the library through it.
  std::string listen_error;
  int listen_fd = OpenListener(iface, setup.port, listen_error);
  if (listen_fd < 0) {
    error = "cannot serve the web page: " + listen_error;
    // Until the loop has taken them over, the descriptors must be closed by hand on each failing
    // path.
    if (signals >= 0) close(signals);
    return 1;
  }
  listen(listen_fd, SOMAXCONN);  // a burst of connections waits for the gate, not for SYN retries
  HttpGate gate([&front](const std::string& line) { front.Log(line); });
  lws_context_creation_info info = ContextInfo(setup, iface, protocols, front);
  void* loops[1] = {};
  if (!CreateContext(front, info, loops)) {
    error = "cannot serve the web page on " + setup.bind + " port " + std::to_string(setup.port);
    if (signals >= 0) close(signals);
    close(listen_fd);
    return 1;
  }
  if (!WatchDescriptors(front, setup, signals, gate, listen_fd)) {
    error = "cannot watch the node pool, signals and the port";
    EndFront(front);
    return 1;
  }
  // Called only when everything is being watched, with the port read from the socket and not from
  // the setup.
  if (setup.listening) setup.listening(ListenerPort(listen_fd));
  RunLoop(front);
  EndFront(front);
  return 0;
}
