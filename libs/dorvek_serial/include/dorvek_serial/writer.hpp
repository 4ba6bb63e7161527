#pragma once
// The one writer interface behind both JSON forms: text (declared member order, f32 in its shortest
// form) and an in-memory value (json_value.hpp: keys sorted, floats widened to f64). A third writer
// gives the value's text without building the value (SortedTextWriter).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Compact JSON text of the value a ValueWriter would build from the same calls, written straight
// as text: byte for byte what `value_text` gives for that value (keys of each object in byte order,
// 32-bit floats widened, integers plainly, non-finite numbers as null; a key written twice in one
// object holds its last value). An object whose keys come in order costs no more than TextWriter;
// otherwise its members are put in order once, when it closes. Spliced text is read and written
// again in that form; text that is not one JSON value is refused as ValueWriter refuses it.
class SortedTextWriter final : public Writer {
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

  // False once a text or key written was not well-formed UTF-8 (the text is still written).
  bool valid_utf8() const { return valid_utf8_; }
  // Whether the value written is an object.
  bool is_object() const { return len_ > 0 && buf_[0] == '{'; }
  std::string take();

 private:
  struct Member {
    size_t key_at;   // in keys_
    size_t key_size;
    size_t text_at;  // in out_: the key's opening quote
  };
  struct Open {
    bool object;
    size_t at;            // in out_: the opening bracket
    size_t first_member;  // in members_
  };
  char* room(size_t n);
  void put(std::string_view text);
  void put_string(std::string_view s);
  void sep();
  std::string_view key_of(const Member& m) const { return std::string_view(keys_).substr(m.key_at, m.key_size); }
  void sort_members(const Open& open);

  std::unique_ptr<char[]> buf_;  // the text, then room
  size_t cap_ = 0;
  size_t len_ = 0;  // the text's length
  std::string keys_;  // the open objects' keys, as written
  std::vector<Member> members_;
  std::vector<Open> open_;
  std::string scratch_;
  std::vector<size_t> order_;
  bool need_comma_ = false;
  bool valid_utf8_ = true;
};

}  // namespace dorvek::serial
