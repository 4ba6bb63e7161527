// Writing a record with its absent optional members left out.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/json_value.hpp"

using namespace dorvek::serial;

namespace {

struct Sweep {
  std::optional<float> from;
  float to = 0;
  // Being optional, it can tell an absent list from an empty one.
  std::optional<std::vector<int32_t>> marks;
  std::optional<std::string> name;
  bool operator==(const Sweep&) const = default;
};

constexpr auto kSweep = record<Sweep>("Sweep", "", defaulted("from", &Sweep::from), field("to", &Sweep::to),
                                      defaulted("marks", &Sweep::marks), defaulted("name", &Sweep::name));

}  // namespace

template <>
struct dorvek::serial::Serial<Sweep> {
  static Sweep read(In in) { return read_record(in, kSweep); }
  static void write(Writer& w, const Sweep& s) { write_record_present(w, kSweep, s); }
};

TEST(RecordPresent, AbsentOptionalsAreLeftOutAndPresentOnesKeepTheirPlace) {
  // The whole number 2 is written as 2.0, so it still reads as a float.
  EXPECT_EQ(to_json_text(Sweep{std::nullopt, 2, std::nullopt, std::nullopt}), R"({"to":2.0})");
  // An empty list is present: it is written.
  EXPECT_EQ(to_json_text(Sweep{1, 2, std::vector<int32_t>{}, "a"}),
            R"({"from":1.0,"to":2.0,"marks":[],"name":"a"})");
  // The same rule through the in-memory value. nlohmann::json sorts its keys, so this comparison
  // says nothing about order.
  EXPECT_EQ(to_json_value(Sweep{std::nullopt, 2, std::nullopt, "a"}),
            nlohmann::json::parse(R"({"to":2.0,"name":"a"})"));
  // Only the members: write_record_fields_present leaves the braces to the caller.
  TextWriter w;
  w.begin_object();
  w.key("type");
  w.string("sweep");
  // The caller's own type member comes first, and the fields continue the same object, with the
  // comma supplied by the writer.
  write_record_fields_present(w, kSweep, Sweep{0.5f, 1, std::nullopt, std::nullopt});
  w.end_object();
  EXPECT_EQ(w.text(), R"({"type":"sweep","from":0.5,"to":1.0})");
}

TEST(RecordPresent, WrittenFormReadsBack) {
  // The default Sweep writes `to` alone, so reading it back shows that left-out members return as
  // nullopt. The second one mixes present and absent members.
  for (const Sweep& s : {Sweep{}, Sweep{1, 2, std::vector<int32_t>{3, -4}, std::nullopt}}) {
    auto back = from_json_text<Sweep>(to_json_text(s));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, s);
  }
}
