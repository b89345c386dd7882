// The telnet side of a `telnet:N` line: the door itself is the telnet
// server. Received bytes come out with every command and subnegotiation
// removed and CR NUL / CR LF turned into a single CR; bytes to send come
// out with 0xFF doubled. Replies to the caller's negotiation are queued on
// the same outgoing stream, in order with the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct telnet_t;
union telnet_event_t;

class TelnetCodec {
 public:
  TelnetCodec();
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // The server's opening: WILL ECHO, WILL SUPPRESS-GO-AHEAD, and binary
  // transmission asked for both ways.
  void Start();

  // Feeds bytes from the socket; the caller's data is appended to `data`.
  void Receive(const char* bytes, std::size_t n, std::string& data);

  // Encodes bytes for the socket (appended to the outgoing stream).
  void Send(const char* bytes, std::size_t n);

  // Bytes waiting to be written to the socket. The owner writes them and
  // erases what was written.
  std::string& Outgoing() { return outgoing_; }

 private:
  static void OnEvent(telnet_t* t, telnet_event_t* ev, void* self);
  void AppendData(const char* bytes, std::size_t n);
  void Guard(uint8_t b, std::string& passed);
  void Command(uint8_t b, std::string& passed);

  // Where the received bytes stand in the telnet commands.
  enum class In { kData, kIac, kOption, kSbOption, kSb, kSbIac, kSkip, kSkipIac };
  // The longest subnegotiation kept; a terminal type or window size is
  // far shorter.
  static constexpr int kSubnegotiationLimit = 1024;

  telnet_t* telnet_ = nullptr;
  std::string outgoing_;
  std::string* data_ = nullptr;  // where Receive puts data, during Receive only
  bool after_cr_ = false;        // the last data byte was CR
  In state_ = In::kData;
  int sb_length_ = 0;  // bytes of the subnegotiation under way
};
