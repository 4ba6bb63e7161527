#pragma once
// The switchable tier filter of one served service.
//
// The tools of a service are grouped into named tiers; only enabled tiers are advertised (tool
// calls are routed whatever the tiers). `Tiers` holds the service table, the ordered tier names
// (the first is always enabled) and the enabled set. It is created once per server with
// `Tiers::create`, which checks that every tool row's tier is one of the names (a fatal assertion
// otherwise: a fault of the table, never a user error), and shared by every session of the server.
// `set` replaces the whole enabled set; requested names that are not tier names (misspelt,
// differently cased, padded) are ignored without a message, and telling listeners is the
// caller's next step.
//
// Thread safety: the enabled set sits behind a reader-writer lock, taken only to read or swap it.

#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_api/meta/service.hpp"

namespace dorvek::api {

class Tiers {
 public:
  // `names` must outlive the record (a static list); `requested` is applied as by `set`.
  static std::shared_ptr<Tiers> create(const ServiceMeta& service,
                                       std::span<const std::string_view> names,
                                       std::span<const std::string> requested);

  // Enables the first tier name and every requested text equal to a tier name (same bytes);
  // repeats merge. Gives `enabled()`.
  std::vector<std::string_view> set(std::span<const std::string> requested);
  // The enabled tier names, in tier order.
  std::vector<std::string_view> enabled() const;

  const ServiceMeta& service() const { return *service_; }
  std::span<const std::string_view> names() const { return names_; }

 private:
  Tiers(const ServiceMeta& service, std::span<const std::string_view> names)
      : service_(&service), names_(names) {}

  const ServiceMeta* service_;
  std::span<const std::string_view> names_;
  mutable std::shared_mutex lock_;
  std::vector<bool> on_;  // by index into names_
};

}  // namespace dorvek::api
