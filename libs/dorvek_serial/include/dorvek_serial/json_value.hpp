#pragma once
// In-memory JSON values (nlohmann::json): objects keep their keys sorted in byte order, 32-bit
// floats are widened exactly to 64 bits (0.1f becomes 0.10000000149011612), non-finite becomes null.
// Include only from .cpp files: the header is heavy.

#include <nlohmann/json.hpp>

#include "dorvek_serial/json.hpp"

namespace dorvek::serial {

// Builds a JSON value through the Writer interface.
class ValueWriter final : public Writer {
 public:
  void null() override;
  void boolean(bool v) override;
  void uint(uint64_t v) override;
  void sint(int64_t v) override;
  void f32(float v) override;
  void f64(double v) override;
  void string(std::string_view v) override;
  void begin_array() override;
  void end_array() override;
  void begin_object() override;
  void key(std::string_view k) override;
  void end_object() override;
  void raw(std::string_view json_text) override;

  nlohmann::json take();

 private:
  void put(nlohmann::json v);
  nlohmann::json root_;
  std::vector<nlohmann::json*> stack_;
  std::string pending_key_;
  bool have_root_ = false;
};

// The reader's view of a parsed value (source: Value).
JNode to_node(const nlohmann::json& v);

// Compact text of a value: keys in the value's (sorted) order, numbers as the JSON writer spells
// them (integers plainly, floats in the shortest 64-bit form, "1e-7" style exponents).
std::string value_text(const nlohmann::json& v);

template <class T>
Res<T> from_json_value(const nlohmann::json& v) {
  const JNode node = to_node(v);
  return catch_faults([&] { return Serial<T>::read(In{node, Source::Value}); });
}

template <class T>
nlohmann::json to_json_value(const T& v) {
  ValueWriter w;
  try {
    Serial<T>::write(w, v);
  } catch (const Fault& f) {
    fail_write(f.what());
  }
  return w.take();
}

template <class T>
Res<nlohmann::json> try_to_json_value(const T& v) {
  return catch_faults([&] {
    ValueWriter w;
    Serial<T>::write(w, v);
    return w.take();
  });
}

}  // namespace dorvek::serial
