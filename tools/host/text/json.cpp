/*
 * Reads JSON text into a tree of values and writes such a tree back as indented text. Reading is a
 * recursive descent: value looks at the next character and hands over to the method for that kind,
 * and arrays and objects call value again for their contents. These methods share one position in
 * the text, and the first error is passed up unchanged through every level. Writing walks the tree
 * the same way, appending to a single string.
 */
#include "tools/host/text/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/format.h"
#include "base/utf.h"

namespace tools::host {

// Searches the members in order. The pointer leads into this value, so it must not outlive it; a
// member holding JSON null gives a non-null pointer, which tells it from a missing key.
const JSONValue* JSONValue::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  for (const JSONMember& m : Members()) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

namespace {

// Between calls pos_ is the next unread byte and never exceeds the size, which the substr calls
// and the subtraction in hex4 rely on. The text is only viewed, so it must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::expected<JSONValue, base::Error> Document() {
    auto v = value(0);
    if (!v) return v;
    skip();
    if (pos_ != s_.size()) return fail("unexpected text after the document");
    return v;
  }

 private:
  std::unexpected<base::Error> fail(std::string_view what) const {
    int line = 1;
    for (size_t i = 0; i < pos_ && i < s_.size(); ++i) line += s_[i] == '\n';
    return std::unexpected(base::Errorf("json: line %d: %s", line, what));
  }

  void skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  // Moves pos_ only on a match. What follows the word is not checked here: "trueish" leaves "ish",
  // which the caller then refuses.
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::expected<JSONValue, base::Error> value(int depth) {
    // Bounds the recursion, so deeply nested input ends in an error instead of exhausting the
    // stack. The outermost value has depth 0, so 101 nested arrays pass and 102 fail.
    if (depth > 100) return fail("nesting too deep");
    skip();
    if (pos_ >= s_.size()) return fail("unexpected end");
    char c = s_[pos_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') {
      auto str = string();
      if (!str) return std::unexpected(str.error());
      return JSONValue(std::move(*str));
    }
    if (literal("true")) return JSONValue(true);
    if (literal("false")) return JSONValue(false);
    if (literal("null")) return JSONValue(nullptr);
    return number();
  }

  std::expected<JSONValue, base::Error> number() {
    // Not-a-number and infinities as benchmark programs and JSON5 write them.
    for (auto [word, value] : {std::pair<std::string_view, double>{"-nan", NAN}, {"nan", NAN}, {"NaN", NAN},
                               {"-inf", -INFINITY}, {"inf", INFINITY}, {"-Infinity", -INFINITY},
                               {"Infinity", INFINITY}}) {
      if (s_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return JSONValue(value);
      }
    }
    // The grammar is checked by hand because from_chars is more lenient: it would take "1." and
    // "01".
    size_t start = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size() || !(s_[pos_] >= '0' && s_[pos_] <= '9')) return fail("invalid value");
    // A leading zero stands alone: "012" is read as 0, and the caller stops at the remaining "12".
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (pos_ >= s_.size() || !(s_[pos_] >= '0' && s_[pos_] <= '9')) return fail("invalid number");
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= s_.size() || !(s_[pos_] >= '0' && s_[pos_] <= '9')) return fail("invalid number");
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    double d = 0;
    auto res = std::from_chars(s_.data() + start, s_.data() + pos_, d);
    // Reached by well-formed numbers that a double cannot hold, such as 1e999.
    if (res.ec != std::errc()) return fail("invalid number");
    return JSONValue(d);
  }

  // Reads four hex digits of either case, so "00e9" gives 233. On failure neither pos_ nor out
  // changes.
  bool hex4(uint32_t& out) {
    if (s_.size() - pos_ < 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_ + i];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    pos_ += 4;
    out = v;
    return true;
  }

  // Expects pos_ on the opening quote and leaves it after the closing one. Serves both string
  // values and object keys.
  std::expected<std::string, base::Error> string() {
    ++pos_;  // opening quote
    std::string out;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return out;
      // Without the cast, bytes of UTF-8 characters would be negative where char is signed and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash as the last byte leaves the loop and is reported as an unterminated string.
      if (pos_ >= s_.size()) break;
      char e = s_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(cp)) return fail("invalid \\u escape");
          if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t lo = 0;
            if (s_.substr(pos_, 2) != "\\u") return fail("unpaired surrogate");
            pos_ += 2;
            if (!hex4(lo) || lo < 0xDC00 || lo >= 0xE000) return fail("unpaired surrogate");
            // Each half of the pair carries ten bits. For D83D and DE00 this is 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return fail("unpaired surrogate");
          }
          base::AppendUTF8(out, static_cast<char32_t>(cp));
          break;
        }
        default: return fail("invalid escape");
      }
    }
    return fail("unterminated string");
  }

  std::expected<JSONValue, base::Error> array(int depth) {
    ++pos_;
    JSONArray items;
    skip();
    // An empty array is recognised only here, before the loop. After a comma a value must follow,
    // so "[1,]" fails in value.
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return JSONValue(std::move(items));
    }
    for (;;) {
      auto v = value(depth + 1);
      if (!v) return v;
      items.push_back(std::move(*v));
      skip();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return JSONValue(std::move(items));
      }
      return fail("want , or ] in an array");
    }
  }

  // Keeps the members in the order of the text. As in array, the closing bracket directly after a
  // comma is an error, here because a key is wanted.
  std::expected<JSONValue, base::Error> object(int depth) {
    ++pos_;
    JSONObject members;
    skip();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return JSONValue(std::move(members));
    }
    for (;;) {
      skip();
      if (pos_ >= s_.size() || s_[pos_] != '"') return fail("want a key in an object");
      auto key = string();
      if (!key) return std::unexpected(key.error());
      // Refusing repeats means Find's first match is the only one in a parsed object. The scan
      // makes the cost grow with the square of the number of members.
      for (const JSONMember& m : members) {
        if (m.first == *key) return fail(base::Format("repeated key %q", *key));
      }
      skip();
      if (pos_ >= s_.size() || s_[pos_] != ':') return fail("want : after a key");
      ++pos_;
      auto v = value(depth + 1);
      if (!v) return v;
      members.emplace_back(std::move(*key), std::move(*v));
      skip();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return JSONValue(std::move(members));
      }
      return fail("want , or } in an object");
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
};

void quote(std::string& out, const std::string& s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += base::Format("\\u%04x", static_cast<unsigned>(c));
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// indent is the depth of the line on which the value starts; the caller has already written that
// line's beginning. Contents go two spaces deeper, and the closing bracket returns to indent.
void print(std::string& out, const JSONValue& v, int indent) {
  std::string pad(static_cast<size_t>(indent + 2), ' ');
  if (v.IsNull()) {
    out += "null";
  } else if (v.IsBool()) {
    out += v.Bool() ? "true" : "false";
  } else if (v.IsNumber()) {
    double d = v.Number();
    // Whole numbers print without fraction or exponent, so 3.0 gives 3. The limit lies just under
    // 2^53, up to which a double holds every integer exactly, and it keeps the cast within long
    // long.
    if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9e15) {
      out += std::to_string(static_cast<long long>(d));
    } else {
      out += base::ShortestDouble(d);
    }
  } else if (v.IsString()) {
    quote(out, v.String());
  } else if (v.IsArray()) {
    if (v.Items().empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (size_t i = 0; i < v.Items().size(); ++i) {
      out += pad;
      print(out, v.Items()[i], indent + 2);
      out += i + 1 < v.Items().size() ? ",\n" : "\n";
    }
    out += std::string(static_cast<size_t>(indent), ' ') + "]";
  } else {
    if (v.Members().empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (size_t i = 0; i < v.Members().size(); ++i) {
      out += pad;
      quote(out, v.Members()[i].first);
      out += ": ";
      print(out, v.Members()[i].second, indent + 2);
      out += i + 1 < v.Members().size() ? ",\n" : "\n";
    }
    out += std::string(static_cast<size_t>(indent), ' ') + "}";
  }
}

}  // namespace

std::expected<JSONValue, base::Error> ParseJSON(std::string_view text) { return Parser(text).Document(); }

// Starts at indent 0 and ends the text with a newline, which print leaves out because it also
// writes nested values.
std::string PrintJSON(const JSONValue& v) {
  std::string out;
  print(out, v, 0);
  out.push_back('\n');
  return out;
}

}  // namespace tools::host
