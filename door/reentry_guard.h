// Sets a re-entry flag for the length of a scope and clears it on every way
// out, so an operation that reaches itself again through the pipeline does
// nothing the second time.
#pragma once

class ReentryGuard {
 public:
  explicit ReentryGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~ReentryGuard() { flag_ = false; }
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;

 private:
  bool& flag_;
};
