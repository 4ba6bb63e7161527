#pragma once
// Names for the JACK servers that tests start for themselves (`jackd -n {name} -d dummy`).
//
// JACK keeps its servers in a registry of eight places, and it frees the place of a server that
// ended without unregistering (one killed, or left behind by a crashed test) only when a server of
// the same name registers again. Tests that named each server after their process id therefore
// filled the registry for good, and from then on no test server on the machine could start. The
// names come from a small fixed pool instead: a name is this process's while its lease (an
// exclusive lock on a file in the temporary directory) is held, and the next server under that name
// takes its old place back. A name under which a server still answers (one a crashed test left
// running) is passed over: a test would otherwise talk to that stranger instead of its own server.

#include <functional>
#include <optional>
#include <string>

namespace dorvek::testkit {

// Whether a JACK server of this name answers now (`jack_wait -c`); false where jack_wait is missing.
bool jack_server_answers(const std::string& name);

class JackServerName {
 public:
  // A free name of the pool, or none while other processes hold every one.
  static std::optional<JackServerName> lease();
  // The same, passing over each name for which `answers` is true (lease() asks JACK itself).
  static std::optional<JackServerName> lease(const std::function<bool(const std::string&)>& answers);

  const std::string& name() const { return name_; }

  JackServerName(JackServerName&& other) noexcept;
  JackServerName& operator=(JackServerName&& other) noexcept;
  JackServerName(const JackServerName&) = delete;
  JackServerName& operator=(const JackServerName&) = delete;
  ~JackServerName();

 private:
  JackServerName(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
  std::string name_;
  int fd_ = -1;
};

}  // namespace dorvek::testkit
