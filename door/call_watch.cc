// The call watch's carrier and hang-up side: the carrier as the session
// sees it, and the end of the call when it is gone. The time side is in
// door/time_limits.cc.
#include "door/call_watch.h"

#include "door/door.h"
#include "door/door_services.h"
#include "door/reentry_guard.h"
#include "platform/process.h"
#include "terminal/helpers.h"
#include "terminal/output.h"

namespace {

// The carrier as the session sees it: a hang-up signal from outside means
// the caller (or, in a local session, the sysop's terminal) is gone.
bool CarrierPresent(DoorCallWatch& watch, const Session& s) {
  if (watch.HangupSignalled()) return false;
  if (s.caller.local_login) return true;
  return LineCarrier(s);
}

}  // namespace

bool DoorCallWatch::HangupSignalled() { return ::HangupSignalled(); }

void DoorCallWatch::CheckCarrier() {
  if (carrier_check_running_) return;
  ReentryGuard guard(carrier_check_running_);
  Session& s = s_;
  if (CarrierPresent(*this, s)) return;
  s.end.caller_gone = true;
  if (!s.Ending() && !DoorServices::Of(s).Logoff().done) {
    // A carrier that drops for a moment still ends the call, but only one
    // that stays away is reported. A hang-up signal, a closed pty or socket
    // do not come back.
    bool for_good = HangupSignalled() || (s.line != nullptr && s.line->Gone());
    if (!for_good) DelayMs(s.clock, 1000);
    char mode = s.config.session_mode;
    if (!CarrierPresent(*this, s) && (mode == '-' || mode == 'N')) {
      NewLine(s);
      s.log->LogMessage("Carrier Lost ...", true);
    }
  }
  EndCall(s, HangupSignalled() ? CallEnd::kHangupSignal : CallEnd::kCarrierLost);
}

DoorCallWatch& DoorWatch(Session& s) { return DoorServices::Of(s).Watch(); }
