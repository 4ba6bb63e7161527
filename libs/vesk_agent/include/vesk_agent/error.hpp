#pragma once
// `ServiceError`: the agent edit service's one error, a message that reaches the agent unchanged as
// the tool's error text. Resolver and parser texts pass through as they are; a refusal of the edit
// layer becomes "edit rejected: {}" around its own sentence.

#include <string>

#include "dorvek_serial/result.hpp"

namespace vesk {
struct ApplyError;
}

namespace vesk::agent {

struct ServiceError {
  std::string message;

  ServiceError() = default;
  explicit ServiceError(std::string text) : message(std::move(text)) {}
  // "edit rejected: {}" with the edit layer's sentence.
  ServiceError(const ApplyError& refused);

  const std::string& text() const { return message; }
  bool operator==(const ServiceError&) const = default;
};

template <class T>
using Served = dorvek::Result<T, ServiceError>;

// A failure as a `Served` answer.
inline dorvek::Unexpected<ServiceError> fail(std::string text) { return {ServiceError{std::move(text)}}; }

}  // namespace vesk::agent
