// The telnet decoder on arbitrary bytes from the socket, fed in pieces.
// Then the encoder's side: data without CR sent through one codec must come
// out of another one unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "serial/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 13;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t n = size - 1;

  TelnetCodec server;
  server.Start();
  std::string received;
  for (std::size_t at = 0; at < n; at += piece)
    server.Receive(bytes + at, std::min(piece, n - at), received);
  fuzz::Check(received.size() <= n, "the decoder made up data");

  std::string plain(bytes, n);
  std::erase(plain, '\r');
  TelnetCodec sender, receiver;
  sender.Start();
  sender.Send(plain.data(), plain.size());
  std::string wire = sender.Outgoing();
  std::string decoded;
  for (std::size_t at = 0; at < wire.size(); at += piece)
    receiver.Receive(wire.data() + at, std::min(piece, wire.size() - at), decoded);
  fuzz::Check(decoded == plain, "data sent through the codec did not come back unchanged");
  return 0;
}
