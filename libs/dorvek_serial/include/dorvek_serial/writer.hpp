#pragma once
// The one writer interface behind both JSON forms: text (declared member order, f32 in its shortest
// form) and an in-memory value (json_value.hpp: keys sorted, floats widened to f64).

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvek::serial {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void null() = 0;
  virtual void boolean(bool v) = 0;
  virtual void uint(uint64_t v) = 0;
  virtual void sint(int64_t v) = 0;
  virtual void f32(float v) = 0;    // non-finite values are written as null
  virtual void f64(double v) = 0;   // non-finite values are written as null
  virtual void string(std::string_view v) = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void begin_object() = 0;
  virtual void key(std::string_view k) = 0;
  virtual void end_object() = 0;
  // Splices JSON text that is already valid (a text writer copies it; a value writer parses it).
  virtual void raw(std::string_view json_text) = 0;
};

// Compact JSON text in the order things are written.
class TextWriter final : public Writer {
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

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void sep();
  std::string out_;
  bool need_comma_ = false;
};

}  // namespace dorvek::serial
