// A text with a one-byte length and a fixed capacity of 1 to 255 bytes.
//
// Texts longer than the capacity are cut at the capacity without an error.
// In record files the string occupies its length byte plus its full
// capacity; bytes beyond the length have no defined content (we write 0).
// All texts inside the program are CP437 bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
class CountedString {
  static_assert(N >= 1 && N <= 255, "capacity is 1 to 255");

 public:
  static constexpr std::size_t kCapacity = N;
  static constexpr std::size_t kEncodedSize = N + 1;

  CountedString() = default;
  CountedString(std::string_view s) { assign(s); }  // NOLINT: implicit by design
  CountedString(const char* s) { assign(s); }       // NOLINT

  void assign(std::string_view s) {
    len_ = static_cast<uint8_t>(std::min(s.size(), N));
    std::memcpy(data_.data(), s.data(), len_);
  }
  CountedString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  CountedString& operator=(const char* s) {
    assign(s);
    return *this;
  }
  void append(std::string_view s) {
    std::size_t n = std::min(s.size(), N - len_);
    std::memcpy(data_.data() + len_, s.data(), n);
    len_ = static_cast<uint8_t>(len_ + n);
  }
  void clear() { len_ = 0; }

  std::string_view view() const { return {reinterpret_cast<const char*>(data_.data()), len_}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  uint8_t operator[](std::size_t i) const { return data_[i]; }

  // Length byte plus full capacity.
  void Encode(uint8_t* out) const {
    out[0] = len_;
    std::memset(out + 1, 0, N);
    std::memcpy(out + 1, data_.data(), len_);
  }
  // A stored length beyond the capacity is cut to the capacity.
  static CountedString Decode(const uint8_t* in) {
    CountedString s;
    s.len_ = static_cast<uint8_t>(std::min<std::size_t>(in[0], N));
    std::memcpy(s.data_.data(), in + 1, s.len_);
    return s;
  }

  friend bool operator==(const CountedString& a, const CountedString& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const CountedString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const CountedString& a, const char* b) {
    return a.view() == std::string_view(b);
  }

 private:
  uint8_t len_ = 0;
  std::array<uint8_t, N> data_{};
};

// Cut a transient text to a capacity, as the fixed buffers do.
inline std::string Cut(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, std::min(s.size(), n)));
}
