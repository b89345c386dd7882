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
  std::string passed;
  passed.reserve(n + 2);
  for (std::size_t i = 0; i < n; ++i) Guard(static_cast<uint8_t>(bytes[i]), passed);
  telnet_recv(telnet_, passed.data(), passed.size());
  data_ = nullptr;
}

// The library takes the byte after IAC SB as the option whatever it is, so
// IAC SB IAC SE would open a subnegotiation that only a later IAC SE (perhaps
// none) closes, and it keeps up to 16 KB of one. The guard follows the
// commands on the way in and hands the library the bytes it may see: a
// subnegotiation without an option byte, or the part of one beyond
// kSubnegotiationLimit, is dropped up to its IAC SE. An IAC is held until
// the byte after it shows what it starts.
void TelnetCodec::Guard(uint8_t b, std::string& passed) {
  auto pass = [&passed](std::initializer_list<uint8_t> bytes) {
    for (uint8_t c : bytes) passed.push_back(static_cast<char>(c));
  };
  switch (state_) {
    case In::kData:
      if (b == TELNET_IAC) {
        state_ = In::kIac;
      } else {
        pass({b});
      }
      return;
    case In::kIac: Command(b, passed); return;
    case In::kOption:
      pass({b});
      state_ = In::kData;
      return;
    case In::kSbOption:
      if (b == TELNET_IAC) {
        state_ = In::kSkipIac;  // no option byte: dropped, to its IAC SE
        return;
      }
      pass({TELNET_IAC, TELNET_SB, b});
      sb_length_ = 0;
      state_ = In::kSb;
      return;
    case In::kSb:
      if (b == TELNET_IAC) {
        state_ = In::kSbIac;
      } else if (++sb_length_ > kSubnegotiationLimit) {
        // Ended for the library (which reports the part it has, and the
        // door ignores); the rest is dropped.
        pass({TELNET_IAC, TELNET_SE});
        state_ = In::kSkip;
      } else {
        pass({b});
      }
      return;
    case In::kSbIac:
      if (b == TELNET_IAC) {
        pass({TELNET_IAC, TELNET_IAC});
        ++sb_length_;
        state_ = In::kSb;
      } else if (b == TELNET_SE) {
        pass({TELNET_IAC, TELNET_SE});
        state_ = In::kData;
      } else {
        Command(b, passed);  // a command ends the subnegotiation
      }
      return;
    case In::kSkip:
      if (b == TELNET_IAC) state_ = In::kSkipIac;
      return;
    case In::kSkipIac: state_ = b == TELNET_SE ? In::kData : In::kSkip; return;
  }
}

// The byte after an IAC (held until now).
void TelnetCodec::Command(uint8_t b, std::string& passed) {
  if (b == TELNET_SB) {
    state_ = In::kSbOption;  // passed on once its option is known
    return;
  }
  passed.push_back(static_cast<char>(TELNET_IAC));
  passed.push_back(static_cast<char>(b));
  state_ = b >= TELNET_WILL && b <= TELNET_DONT ? In::kOption : In::kData;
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
