// A small JSON value with an order-keeping object, a strict parser (plain
// JSON, a repeated key is an error; only NaN and the infinities are accepted
// beyond it, as benchmark programs write them) and a pretty printer.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace tools::host {

class JSONValue;
using JSONArray = std::vector<JSONValue>;
using JSONMember = std::pair<std::string, JSONValue>;
using JSONObject = std::vector<JSONMember>;

class JSONValue {
 public:
  JSONValue() : v_(nullptr) {}
  JSONValue(std::nullptr_t) : v_(nullptr) {}
  JSONValue(bool b) : v_(b) {}
  JSONValue(double d) : v_(d) {}
  JSONValue(int i) : v_(static_cast<double>(i)) {}
  JSONValue(long long i) : v_(static_cast<double>(i)) {}
  JSONValue(const char* s) : v_(std::string(s)) {}
  JSONValue(std::string s) : v_(std::move(s)) {}
  JSONValue(JSONArray a) : v_(std::make_shared<JSONArray>(std::move(a))) {}
  JSONValue(JSONObject o) : v_(std::make_shared<JSONObject>(std::move(o))) {}

  bool IsNull() const { return std::holds_alternative<std::nullptr_t>(v_); }
  bool IsBool() const { return std::holds_alternative<bool>(v_); }
  bool IsNumber() const { return std::holds_alternative<double>(v_); }
  bool IsString() const { return std::holds_alternative<std::string>(v_); }
  bool IsArray() const { return std::holds_alternative<std::shared_ptr<JSONArray>>(v_); }
  bool IsObject() const { return std::holds_alternative<std::shared_ptr<JSONObject>>(v_); }

  bool Bool() const { return std::get<bool>(v_); }
  double Number() const { return std::get<double>(v_); }
  const std::string& String() const { return std::get<std::string>(v_); }
  const JSONArray& Items() const { return *std::get<std::shared_ptr<JSONArray>>(v_); }
  const JSONObject& Members() const { return *std::get<std::shared_ptr<JSONObject>>(v_); }
  // The member with that key, or null when this is no object or has none.
  const JSONValue* Find(std::string_view key) const;

 private:
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JSONArray>, std::shared_ptr<JSONObject>> v_;
};

std::expected<JSONValue, base::Error> ParseJSON(std::string_view text);
// Two-space indentation, members in their order, a final newline.
std::string PrintJSON(const JSONValue& v);

}  // namespace tools::host
