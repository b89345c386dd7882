#include "serial/telnet_codec.h"

#include <libtelnet.h>

namespace {

// What the door agrees to. Anything not listed is refused by the library
// (WONT / DONT), which is what a caller's client expects from a BBS.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetCodec::TelnetCodec() { telnet_ = telnet_init(kOptions, &TelnetCodec::OnEvent, 0, this); }

TelnetCodec::~TelnetCodec() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetCodec::Start() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
}

void TelnetCodec::Receive(const char* bytes, std::size_t n, std::string& data) {
  data_ = &data;
  telnet_recv(telnet_, bytes, n);
  data_ = nullptr;
}

void TelnetCodec::Send(const char* bytes, std::size_t n) { telnet_send(telnet_, bytes, n); }

void TelnetCodec::AppendData(const char* bytes, std::size_t n) {
  if (!data_) return;
  for (std::size_t i = 0; i < n; ++i) {
    char c = bytes[i];
    // A client sends Enter as CR NUL or CR LF; the door wants one CR. The
    // second byte may come in a later read, so the CR is remembered.
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\0' || c == '\n') continue;
    }
    if (c == '\r') after_cr_ = true;
    data_->push_back(c);
  }
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
  auto* codec = static_cast<TelnetCodec*>(self);
  switch (ev->type) {
    case TELNET_EV_DATA: codec->AppendData(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND: codec->outgoing_.append(ev->data.buffer, ev->data.size); break;
    default:
      // Commands, negotiation results, subnegotiations, warnings: nothing
      // of them reaches the game.
      break;
  }
}
