/*
 * Expands printf-style format strings over a list of typed arguments. formatImpl copies plain
 * text, parses each directive and passes it with the next argument to formatOne, which picks a
 * conversion by the argument's kind first and by the verb second. The converted text then goes
 * through pad, which applies the width. FormatArgs and ErrorfArgs share this path; the latter also
 * collects the errors given to %w. Mistakes in a format string do not throw but leave a marker
 * such as %!d(MISSING) in the output.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/utf.h"

namespace base {

namespace {

struct Directive {
  bool minus = false, plus = false, space = false, zero = false, sharp = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

// Splits the shortest scientific form of v into its digits and decimal exponent.
// "1.2345e+06" gives digits "12345", exponent 6.
template <class F>
void shortestDigits(F v, std::string& digits, int& exponent) {
  char buf[64];
  // Without a precision argument, to_chars yields the fewest digits that read back as the same
  // value of type F.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  // The sign is dropped here because shortestG puts it back from signbit.
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  size_t e = text.find('e');
  std::string_view mant = text.substr(0, e);
  digits.clear();
  for (char c : mant) {
    if (c != '.') digits.push_back(c);
  }
  // The text after the 'e' has a sign and leading zeros, which atoi accepts: "+06" gives 6 and
  // "-05" gives -5.
  exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
}

// The exponent has at least two digits, as in C: 6 becomes e+06, -5 becomes e-05 and 100 becomes
// e+100.
std::string exponentSuffix(int exp) {
  std::string out = exp < 0 ? "e-" : "e+";
  int a = exp < 0 ? -exp : exp;
  if (a < 10) out.push_back('0');
  out += std::to_string(a);
  return out;
}

// Lays out the shortest digits as plain or exponent notation. F matters: the same number needs
// fewer digits as a float than after widening to double, so 0.001f gives 0.001 and not
// 0.0010000000474974513.
template <class F>
std::string shortestG(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Negative zero compares equal to 0, so its sign can only be had from signbit.
  std::string sign = std::signbit(v) ? "-" : "";
  if (v == 0) return sign + "0";
  std::string digits;
  int exp = 0;
  shortestDigits(v, digits, exp);
  std::string out = sign;
  // Exponents from -4 to 5 use plain notation. 1234567 has exponent 6 and digits "1234567", which
  // gives 1.234567e+06.
  if (exp < -4 || exp >= 6) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out += exponentSuffix(exp);
    return out;
  }
  if (exp < 0) {
    out += "0.";
    // For 0.0123 the digits are "123" and the exponent is -2, so one zero goes between "0." and
    // the digits.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  size_t intDigits = static_cast<size_t>(exp) + 1;
  // Shortest digits carry no trailing zeros, so they are filled up to the units place: 30 has
  // digit "3" and exponent 1, and gets one zero.
  if (digits.size() <= intDigits) {
    out += digits;
    out.append(intDigits - digits.size(), '0');
  } else {
    // With digits "8653" and exponent 1, the point goes after two digits: 86.53.
    out.append(digits, 0, intDigits);
    out.push_back('.');
    out.append(digits, intDigits);
  }
  return out;
}

std::string specialFloat(double v, const Directive& sp) {
  if (std::isnan(v)) return "NaN";
  if (v > 0) return sp.plus ? "+Inf" : (sp.space ? " Inf" : "+Inf");
  return "-Inf";
}

// Rebuilds a C format such as %+.*f for snprintf. Width, '-' and '0' are left out because pad
// applies them to the finished text.
std::string cFloat(double v, const Directive& sp, char verb) {
  if (std::isnan(v) || std::isinf(v)) return specialFloat(v, sp);
  char fmt[16];
  char* p = fmt;
  *p++ = '%';
  if (sp.plus) *p++ = '+';
  if (sp.space) *p++ = ' ';
  if (sp.sharp) *p++ = '#';
  *p++ = '.';
  *p++ = '*';
  *p++ = verb;
  *p = 0;
  int prec = sp.precision < 0 ? 6 : sp.precision;
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, fmt, prec, v);
  if (n < 0) return {};
  // snprintf returns the full length even when it had to cut the text, so a longer result, such as
  // one with a precision of 600, is printed again into a buffer of exactly that size plus the
  // terminator.
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt, prec, v);
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string formatFloat(double v, bool single, const Directive& sp) {
  char verb = sp.verb;
  if (verb == 'v') verb = 'g';
  if ((verb == 'g' || verb == 'G') && sp.precision < 0) {
    // A float is stored widened to double, which loses nothing, so the cast back recovers the
    // original value and its shorter digits.
    std::string s = single ? shortestG(static_cast<float>(v)) : shortestG(v);
    // Positive infinity already starts with '+', so the check avoids a second one.
    if (sp.plus && !s.empty() && s[0] != '-' && s[0] != '+') s.insert(s.begin(), '+');
    if (verb == 'G') {
      for (char& c : s) {
        if (c == 'e') c = 'E';
      }
    }
    return s;
  }
  switch (verb) {
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
      return cFloat(v, sp, verb);
    default:
      // Other verbs are treated as C's %g with the default of 6 significant digits: 1234567.0
      // under %d gives 1.23457e+06.
      return cFloat(v, sp, 'g');
  }
}

std::string formatUnsigned(uint64_t v, int base, bool upper) {
  // The loop below would produce no digits at all for zero.
  if (v == 0) return "0";
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[32];
  int n = 0;
  while (v) {
    buf[n++] = digits[v % static_cast<uint64_t>(base)];
    v /= static_cast<uint64_t>(base);
  }
  std::string out;
  while (n) out.push_back(buf[--n]);
  return out;
}

// Integer text with sign, precision (minimum digits) and zero padding.
std::string formatInteger(bool negative, uint64_t magnitude, const Directive& sp) {
  int base = 10;
  bool upper = false;
  std::string prefix;
  switch (sp.verb) {
    case 'x': base = 16; if (sp.sharp) prefix = "0x"; break;
    case 'X': base = 16; upper = true; if (sp.sharp) prefix = "0X"; break;
    case 'o': base = 8; if (sp.sharp) prefix = "0"; break;
    case 'b': base = 2; break;
    default: break;
  }
  std::string digits = formatUnsigned(magnitude, base, upper);
  // Precision is a minimum count of digits and excludes sign and prefix: 7 under %.3d becomes 007.
  if (sp.precision >= 0 && static_cast<int>(digits.size()) < sp.precision) {
    digits.insert(0, static_cast<size_t>(sp.precision) - digits.size(), '0');
  }
  std::string sign = negative ? "-" : (sp.plus ? "+" : (sp.space ? " " : ""));
  std::string head = sign + prefix;
  // Zeros go between the head and the digits, so 255 under %#06x becomes 0x00ff. As in C, '-' or a
  // precision turns the '0' flag off.
  if (sp.zero && !sp.minus && sp.precision < 0 && sp.width > 0) {
    int total = static_cast<int>(head.size() + digits.size());
    if (total < sp.width) digits.insert(0, static_cast<size_t>(sp.width - total), '0');
  }
  return head + digits;
}

// Each byte gives exactly two digits, so leading zeros are kept: bytes 01 and ab give "01ab".
std::string hexBytes(std::span<const uint8_t> b, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(b.size() * 2);
  for (uint8_t c : b) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::span<const uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Appends body to out, filled up to the width. The width is a minimum counted in bytes, so a
// longer body is never cut. numericZero tells whether this kind of value accepts zeros as filling.
void pad(std::string& out, std::string body, const Directive& sp, bool numericZero) {
  if (sp.width > 0 && static_cast<int>(body.size()) < sp.width) {
    size_t fill = static_cast<size_t>(sp.width) - body.size();
    if (sp.minus) {
      body.append(fill, ' ');
    } else if (numericZero && sp.zero) {
      // Zeros must follow a sign: -1.5 under %06g becomes -001.5.
      size_t at = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
      body.insert(at, fill, '0');
    } else {
      body.insert(0, fill, ' ');
    }
  }
  out += body;
}

// Every branch ends in pad exactly once, so the width applies to the finished text, quotes and
// brackets included.
void formatOne(std::string& out, const Directive& sp, const FormatArg& a) {
  using K = FormatArg::Kind;
  switch (a.kind()) {
    case K::Int:
    case K::Uint: {
      bool neg = a.kind() == K::Int && a.i() < 0;
      // Subtracting from zero in unsigned arithmetic also works for the lowest int64 value, whose
      // positive counterpart does not fit in int64_t.
      uint64_t mag = a.kind() == K::Int ? (neg ? 0 - static_cast<uint64_t>(a.i()) : static_cast<uint64_t>(a.i())) : a.u();
      switch (sp.verb) {
        case 'c': {
          std::string s;
          AppendUTF8(s, static_cast<char32_t>(mag));
          pad(out, s, sp, false);
          return;
        }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': {
          double v = neg ? -static_cast<double>(mag) : static_cast<double>(mag);
          pad(out, formatFloat(v, false, sp), sp, true);
          return;
        }
        case 'q': {
          // A fresh Directive gives plain decimal inside the quotes; the caller's width is applied
          // outside them.
          pad(out, Quote(formatInteger(neg, mag, Directive{})), sp, false);
          return;
        }
        default: {
          Directive s2 = sp;
          if (s2.verb == 'v' || s2.verb == 's' || s2.verb == 't') s2.verb = 'd';
          // formatInteger has already placed any zeros, so pad may add only spaces. 7 under %06.3d
          // becomes "007" there and gets three spaces here.
          pad(out, formatInteger(neg, mag, s2), sp, false);
          return;
        }
      }
    }
    case K::Float:
    case K::Float32:
      pad(out, formatFloat(a.f(), a.kind() == K::Float32, sp), sp, true);
      return;
    case K::Bool:
      pad(out, a.u() ? "true" : "false", sp, false);
      return;
    case K::String: {
      std::string_view s = a.s();
      switch (sp.verb) {
        case 'q': pad(out, Quote(s), sp, false); return;
        case 'x': pad(out, hexBytes(asBytes(s), false), sp, false); return;
        case 'X': pad(out, hexBytes(asBytes(s), true), sp, false); return;
        default: {
          std::string body(s);
          // For texts the precision is a maximum length in bytes: "hello" under %.3s gives "hel".
          if (sp.precision >= 0 && static_cast<size_t>(sp.precision) < body.size()) body.resize(static_cast<size_t>(sp.precision));
          pad(out, std::move(body), sp, false);
          return;
        }
      }
    }
    case K::Bytes: {
      auto b = a.bytes();
      switch (sp.verb) {
        case 'x': pad(out, hexBytes(b, false), sp, false); return;
        case 'X': pad(out, hexBytes(b, true), sp, false); return;
        case 's': pad(out, std::string(b.begin(), b.end()), sp, false); return;
        case 'q': pad(out, Quote(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())), sp, false); return;
        default: {
          std::string s = "[";
          for (size_t i = 0; i < b.size(); ++i) {
            if (i) s.push_back(' ');
            s += std::to_string(b[i]);
          }
          s.push_back(']');
          pad(out, std::move(s), sp, false);
          return;
        }
      }
    }
    case K::Err: {
      const Error& e = a.err();
      std::string text = e ? e.Text() : std::string("<nil>");
      if (sp.verb == 'q') text = Quote(text);
      pad(out, std::move(text), sp, false);
      return;
    }
    case K::Pointer: {
      Directive s2 = sp;
      s2.verb = 'x';
      pad(out, "0x" + formatInteger(false, a.u(), s2), sp, false);
      return;
    }
  }
}

// Arguments are consumed strictly from left to right, one per directive other than %%. A null
// wrapped means the caller does not want causes, and %w then only prints.
std::string formatImpl(std::string_view f, std::span<const FormatArg> args, std::vector<Error>* wrapped) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // A '%' at the very end has no verb: "50%" gives "50%!(NOVERB)".
    if (++i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Directive sp;
    // Flags may come in any order and may repeat. A '0' counts as a flag only before the first
    // width digit: %04d has the flag and width 4, while %10d has just width 10.
    for (;; ++i) {
      if (i >= f.size()) break;
      char fl = f[i];
      if (fl == '-') sp.minus = true;
      else if (fl == '+') sp.plus = true;
      else if (fl == ' ') sp.space = true;
      else if (fl == '0') sp.zero = true;
      else if (fl == '#') sp.sharp = true;
      else break;
    }
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
      sp.width = (sp.width < 0 ? 0 : sp.width) * 10 + (f[i] - '0');
      ++i;
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      // A point without digits means precision 0, not "not given".
      sp.precision = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        sp.precision = sp.precision * 10 + (f[i] - '0');
        ++i;
      }
    }
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    sp.verb = f[i];
    // This comes before the argument check, so a literal percent sign uses up no argument.
    if (sp.verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next >= args.size()) {
      // The marker keeps the verb and parsing goes on, so the rest of the message is still
      // readable.
      out += "%!";
      out.push_back(sp.verb);
      out += "(MISSING)";
      continue;
    }
    const FormatArg& a = args[next++];
    if (sp.verb == 'w') {
      // Only non-empty errors become causes. The text is printed either way, as <nil> for an empty
      // one.
      if (a.kind() == FormatArg::Kind::Err && wrapped && a.err()) wrapped->push_back(a.err());
      sp.verb = 'v';
    }
    formatOne(out, sp, a);
  }
  // One marker stands for however many arguments are left over.
  if (next < args.size()) {
    out += "%!(EXTRA)";
  }
  return out;
}

}  // namespace

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args) {
  return formatImpl(format, args, nullptr);
}

Error ErrorfArgs(std::string_view format, std::span<const FormatArg> args) {
  std::vector<Error> wrapped;
  std::string text = formatImpl(format, args, &wrapped);
  // Without a %w the list is empty and the new error simply has no cause.
  return Error::WrapAll(std::move(text), std::move(wrapped));
}

std::string ShortestDouble(double v) { return shortestG(v); }

// The argument's type selects the float version of the digits, so 0.1f gives 0.1.
std::string ShortestFloat(float v) { return shortestG(v); }

// Walks the text by bytes below 0x80 and by whole UTF-8 sequences above. Readable non-ASCII text
// stays as it is; control characters, invalid bytes and some invisible code points are escaped.
std::string Quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence; an invalid byte is escaped as \xNN.
    const size_t start = i;
    bool ok = false;
    // Moves i past the sequence, or past a single byte when it is invalid, so the loop always
    // advances.
    const char32_t r = DecodeUTF8(s, i, &ok);
    if (!ok) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
      continue;
    }
    // Escapes the C1 controls, the soft hyphen, the byte order mark and the line and paragraph
    // separators, which would be invisible or break the line.
    bool printable = !(r >= 0x80 && r < 0xA0) && r != 0xAD && r != 0xFEFF && !(r >= 0x2028 && r <= 0x2029);
    if (printable) {
      out.append(s.substr(start, i - start));
    } else if (r < 0x10000) {
      out += "\\u";
      // Takes four hex digits from the top down, so U+00AD ends in 00ad.
      for (int sh = 12; sh >= 0; sh -= 4) out.push_back(hex[(r >> sh) & 15]);
    } else {
      out += "\\U";
      for (int sh = 28; sh >= 0; sh -= 4) out.push_back(hex[(r >> sh) & 15]);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace base
