#include "services/items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/error_code.h"

namespace querno {
namespace {

// The characters of a string.
class StringSource : public CharacterSource {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  int peek() override {
    return position_ < data_.size() ? static_cast<unsigned char>(data_[position_]) : kEnd;
  }
  void take() override { ++position_; }
  std::string rest() const { return data_.substr(position_); }

 private:
  std::string data_;
  std::size_t position_ = 0;
};

struct ItemCase {
  std::string data;
  std::vector<std::string> items;  // the collected items, in order
  std::string rest;                // what stays unread after them
};

TEST(CollectItemTest, CutsItemsOutOfTheStream) {
  const std::vector<ItemCase> cases = {
      {"A\r\nB\r\n", {"A", "B"}, ""},
      {"A\r\nB", {"A", "B"}, ""},    // a last line without a line end
      {"\r\nA\r\n", {"", "A"}, ""},  // an empty line gives an empty item
      {"A\nB\n", {"AB"}, ""},        // LF alone does not end an item
      {"A\n\rB\r\n", {"AB"}, ""},    // nor does a CR right after it
      {"A\n\n\rB\r", {"AB"}, ""},
      {"A,B\r\n", {"A", "B"}, ""},
      {"A  ,  B\r\n", {"A  ", "B"}, ""},         // blanks before B are passed over
      {"A\rX", {"A"}, "X"},                      // a CR without LF
      {"A\r\n\nX", {"A"}, "\nX"},                // only one LF after the CR
      {std::string("A\0B\r\n", 5), {"AB"}, ""},  // NULs are dropped
      {"\tA\"B\r\n", {"\tA\"B"}, ""},            // TABs and quotes belong to a plain item
      {"\"A,B\"\r\n", {"\"A,B"}, ""},
      {"\"A\r\nB\" , C", {"\"A\r\nB", "C"}, ""},  // quoted: CR LF kept, blanks and comma after
      {"\"A\"\r\nB", {"\"A", "B"}, ""},
      {"\"A\"X", {"\"A"}, "X"},  // anything else after the quote stays
      {"\"A", {"\"A"}, ""},      // the data ends before the closing quote
      {std::string("\"A\0B\"", 5), {"\"AB"}, ""},
      {"   A", {"A"}, ""},
  };
  for (const ItemCase& c : cases) {
    StringSource source(c.data);
    std::vector<std::string> items;
    for (std::size_t i = 0; i < c.items.size(); ++i) items.push_back(collect_item(source));
    EXPECT_EQ(items, c.items) << testing::PrintToString(c.data);
    EXPECT_EQ(source.rest(), c.rest) << testing::PrintToString(c.data);
  }
}

TEST(CollectItemTest, OnlyBlanksLeftRaises62AfterPassingThem) {
  StringSource source("   ");
  try {
    collect_item(source);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, codes::kInputPastEnd);
  }
  EXPECT_EQ(source.rest(), "");
  StringSource empty("");
  EXPECT_THROW(collect_item(empty), Failure);
}

struct ValueCase {
  std::string text;
  std::string value;
  std::size_t rest;
};

TEST(ValueRuleTest, FormsTheValue) {
  const std::vector<ValueCase> cases = {
      {"ABC", "ABC", 3},
      {"  \t\nABC  ", "ABC", 9},  // blanks, TABs and LFs at the start go
      {"ABC\t", "ABC\t", 4},      // a TAB at the end stays
      {"ABC \t ", "ABC \t", 6},   // only blanks are removed at the end
      {"A B,C", "A B", 3},        // up to the comma, which is left
      {"A  , C", "A", 3},
      {"\"A,B\"", "A,B", 5},
      {"\" A \" ,x", " A ", 6},  // nothing in quotes changes
      {"\"A", "A", 2},           // no closing quote: to the end
      {"\t\"AB\"CD", "AB", 5},   // a quote after TABs
      {"\"\"", "", 2},
      {"", "", 0},
      {"  ", "", 2},
      {",", "", 0},
  };
  for (const ValueCase& c : cases) {
    ItemValue value = value_rule(c.text);
    EXPECT_EQ(value.value, c.value) << testing::PrintToString(c.text);
    EXPECT_EQ(value.rest, c.rest) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace querno
