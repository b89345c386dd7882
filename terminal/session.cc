/*
 * Records the end of the call and tests its line and capture file.
 */
#include "terminal/session.h"

void EndCall(Session& s, CallEnd reason) {
  // Checked before the flag is set; afterwards no reason would be stored.
  if (!s.end.session_ending) s.end.reason = reason;
  s.end.session_ending = true;
}

bool RemoteLine(const Session& s) { return !s.caller.local_login && s.line != nullptr; }

bool CaptureActive(const Session& s) { return s.out.capture && s.out.capture->IsOpen(); }

bool CarrierLost(Session& s) {
  if (!RemoteLine(s) || s.line->Carrier()) return false;
  s.watch->CheckCarrier();
  return !s.line->Carrier();
}
