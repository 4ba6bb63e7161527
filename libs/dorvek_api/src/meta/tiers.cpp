/*
 * Keeps one on/off flag for each tier name, with on_ guarded by lock_. create checks the service's
 * table before it builds the object.
 */
#include "dorvek_api/meta/tiers.hpp"

#include <mutex>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "meta/quote.hpp"

namespace dorvek::api {

std::shared_ptr<Tiers> Tiers::create(const ServiceMeta& service,
                                     std::span<const std::string_view> names,
                                     std::span<const std::string> requested) {
  for (const MethodMeta& m : service.tools()) {
    bool known = false;
    for (std::string_view n : names) known |= (n == m.tier);
    if (known) continue;
    std::string list = "[";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) list += ", ";
      list += serial::debug_str(names[i]);
    }
    list += ']';
    fatal(one_line(service.name) + "::" + one_line(m.method) + " is in tier " +
          serial::debug_str(m.tier) + ", which is not one of " + list);
  }
  std::shared_ptr<Tiers> t(new Tiers(service, names));
  (void)t->set(requested);
  return t;
}

std::vector<std::string_view> Tiers::set(std::span<const std::string> requested) {
  std::vector<bool> on(names_.size(), false);
  // The first tier is on whatever was requested. With names edit and perform, requesting "perform"
  // enables both, and an unknown name enables edit alone.
  if (!on.empty()) on[0] = true;
  for (const std::string& r : requested) {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == r) {
        on[i] = true;
        break;
      }
    }
  }
  {
    std::unique_lock lk(lock_);
    // The flags are built outside the lock and swapped in whole, so a reader sees the old set or
    // the new one.
    on_.swap(on);
  }
  // enabled locks lock_ itself, so the exclusive lock must be released by now.
  return enabled();
}

std::vector<std::string_view> Tiers::enabled() const {
  std::shared_lock lk(lock_);
  std::vector<std::string_view> out;
  for (size_t i = 0; i < names_.size(); ++i)
    if (on_[i]) out.push_back(names_[i]);
  return out;
}

}  // namespace dorvek::api
