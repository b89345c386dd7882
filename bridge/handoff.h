// Callers that reach the node pool through another front than the telnet
// port (the web page's): the front makes a socket pair per caller and hands
// one end to the pool over a local SOCK_SEQPACKET channel; the pool answers
// each hand-over, in order, with the caller's node, 0 when every node is
// busy, or kNodesUnavailable when none can be used. The caller's bytes then run on the handed
// socket, raw (no telnet).
#pragma once

#include <cstdint>

// A connected pair of SOCK_SEQPACKET sockets for the hand-over channel,
// close-on-exec. False when the system has none to give.
bool MakeHandoffChannel(int fds[2]);

// Sends `caller_fd` (which stays open here) over the channel. False when
// the channel is gone.
bool HandOverCaller(int channel, int caller_fd);
// The next handed-over descriptor (close-on-exec); kChannelClosed when the
// channel has closed, kNoCaller for a message that carried none.
constexpr int kChannelClosed = -1;
constexpr int kNoCaller = -2;
int TakeHandedCaller(int channel);

// The pool's answer for the oldest hand-over still unanswered.
constexpr int32_t kNodesBusy = 0;
constexpr int32_t kNodesUnavailable = -2;  // free nodes, none of them usable
bool SendNodeAnswer(int channel, int32_t node);
// -1 when the channel has closed.
int32_t ReadNodeAnswer(int channel);
