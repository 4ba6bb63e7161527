#pragma once
// The audio thread frees no memory. An object it owns and replaces (a plan by a newly compiled one,
// a table by a newly bound one, a sample buffer by a swapped one) arrives through one ring and the
// replaced one leaves through another, to be freed on a thread that may block. `Retiring` is the
// audio side: it installs what arrives and hands back what it replaces, taking nothing it could
// not hand back. `Retired` is the other side: it frees whatever was handed back.

#include <cstddef>
#include <utility>

#include "vesk_engine/runtime/ring.hpp"

namespace vesk {

template <class T>
class Retiring {
 public:
  // The receiving end of `inbound` (replacements) and the producing end of `outbound` (replaced).
  Retiring(SpscRing<T>& inbound, SpscRing<T>& outbound) : inbound_(&inbound), outbound_(&outbound) {}

  // Installs every waiting replacement in turn while the outbound ring has room: the replacement
  // first inherits the running state of the installed object (`inherit(replacement, installed)`),
  // then takes its place, and the replaced object goes out. Answers the number of exchanges.
  // audio thread: no lock, no allocation
  template <class Inherit>
  size_t relay(T& installed, Inherit&& inherit) noexcept {
    size_t exchanged = 0;
    while (!outbound_->full()) {
      std::optional<T> next = inbound_->pop();
      if (!next) break;
      inherit(*next, installed);
      std::swap(installed, *next);
      const bool sent = outbound_->push(*next);
      DORVEK_ASSERT(sent, "a replaced object has room in the outbound ring");
      ++exchanged;
    }
    return exchanged;
  }
  size_t relay(T& installed) noexcept {
    return relay(installed, [](T&, T&) noexcept {});
  }

 private:
  SpscRing<T>* inbound_;
  SpscRing<T>* outbound_;
};

template <class T>
class Retired {
 public:
  explicit Retired(SpscRing<T>& outbound) : outbound_(&outbound) {}
  // Frees every object waiting in the outbound ring; answers how many. Not the audio thread.
  size_t drain() {
    size_t freed = 0;
    while (std::optional<T> gone = outbound_->pop()) ++freed;
    return freed;
  }

 private:
  SpscRing<T>* outbound_;
};

}  // namespace vesk
