#include "platform/QuotedName.h"

#include <cstdint>
#include <optional>

#include "platform/CharTable.h"

namespace q7 {

namespace {

// How one character of a name is shown.
enum class TCharClass {
  Plain,       // as it is, outside quotes too
  Quoted,      // as it is, but only inside quotes
  DoubleSafe,  // as it is, inside single or double quotes alike
  Escaped,     // as an escape inside $'...'
};

bool IsPrintable(const char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  if (const std::optional<bool> printable = SystemSaysPrintable(c)) return *printable;
  // Line and paragraph separators and the noncharacters.
  return c != 0x2028 && c != 0x2029 && !(c >= 0xFDD0 && c <= 0xFDEF) && (c & 0xFFFE) != 0xFFFE;
}

// Length of the valid UTF-8 sequence at the start of s and its character.
std::optional<std::pair<std::size_t, char32_t>> DecodeUtf8(const std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  char32_t c = 0, min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < n) return std::nullopt;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return std::pair{n, c};
}

// The class of the byte at s[i] (a lone byte or the first of a character)
// and the length of what it stands for.
std::pair<TCharClass, std::size_t> Classify(const std::string_view s, const std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c >= 0x80) {
    const auto decoded = DecodeUtf8(s.substr(i));
    if (!decoded) return {TCharClass::Escaped, 1};
    return {IsPrintable(decoded->second) ? TCharClass::Plain : TCharClass::Escaped,
            decoded->first};
  }
  if (c < 0x20 || c == 0x7F) return {TCharClass::Escaped, 1};
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
    return {TCharClass::Plain, 1};
  switch (c) {
    case '%': case '+': case ',': case '-': case '.': case '/': case ':': case '@': case ']':
    case '_':
      return {TCharClass::Plain, 1};
    case '#': case '~':  // a comment or a home folder at the start only
      return {i == 0 ? TCharClass::DoubleSafe : TCharClass::Plain, 1};
    case '{': case '}':  // a brace alone
      return {s.size() == 1 ? TCharClass::DoubleSafe : TCharClass::Plain, 1};
    case ' ': case '\'':
      return {TCharClass::DoubleSafe, 1};
    default:  // ! " $ & ( ) * ; < = > ? [ \ ^ ` |
      return {TCharClass::Quoted, 1};
  }
}

void AppendEscape(std::string& out, const unsigned char c) {
  out += '\\';
  switch (c) {
    case '\a': out += 'a'; return;
    case '\b': out += 'b'; return;
    case '\t': out += 't'; return;
    case '\n': out += 'n'; return;
    case '\v': out += 'v'; return;
    case '\f': out += 'f'; return;
    case '\r': out += 'r'; return;
    default:
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
  }
}

}  // namespace

std::string QuotedName(const std::string_view path) {
  if (path.empty()) return "''";
  bool plain = true, doubleSafe = true, singleQuote = false;
  for (std::size_t i = 0; i < path.size();) {
    const auto [kind, length] = Classify(path, i);
    plain = plain && kind == TCharClass::Plain;
    doubleSafe = doubleSafe && (kind == TCharClass::Plain || kind == TCharClass::DoubleSafe);
    singleQuote = singleQuote || path[i] == '\'';
    i += length;
  }
  if (plain) return std::string(path);
  // A quote in a name otherwise fit for double quotes reads best in them.
  if (singleQuote && doubleSafe) {
    std::string out(1, '"');
    out.append(path);
    out += '"';
    return out;
  }

  std::string out = "'";
  bool inEscape = false;  // within a $'...' part
  for (std::size_t i = 0; i < path.size();) {
    const auto [kind, length] = Classify(path, i);
    if (kind == TCharClass::Escaped) {
      if (!inEscape) out += "'$'";
      inEscape = true;
      for (std::size_t k = 0; k < length; ++k)
        AppendEscape(out, static_cast<unsigned char>(path[i + k]));
    } else if (path[i] == '\'') {
      // Out of the quotes, an escaped quote, back in.
      out += "'\\''";
      inEscape = false;
    } else {
      if (inEscape) out += "''";
      inEscape = false;
      out.append(path.substr(i, length));
    }
    i += length;
  }
  out += '\'';
  return out;
}

}  // namespace q7
