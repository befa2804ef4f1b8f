#include <cstring>

#include "config/config_internal.h"
#include "config/symbol_table.h"

namespace {

bool IsSeparator(char ch) { return ch == '|' || ch == ' '; }

bool IsLeadingSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

int DigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return 99;
}

// A token read as an unsigned number: optional sign, base from its prefix (0x hexadecimal,
// 0 octal, else decimal), digits up to the first that does not belong to the base. The magnitude
// saturates at 0xFFFFFFFF before a '-' negates it modulo 2^32; no digit at all reads as 0.
uint32_t ReadNumber(const char *token, size_t length) {
  size_t i = 0;
  while (i < length && IsLeadingSpace(token[i])) ++i;
  bool negative = false;
  if (i < length && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  uint32_t base = 10;
  if (i < length && token[i] == '0') {
    if (i + 2 < length && (token[i + 1] == 'x' || token[i + 1] == 'X') &&
        DigitValue(token[i + 2]) < 16) {
      base = 16;
      i += 2;
    } else {
      base = 8;  // the leading 0 is itself an octal digit
    }
  }
  uint64_t magnitude = 0;
  for (; i < length; ++i) {
    int digit = DigitValue(token[i]);
    if (digit >= static_cast<int>(base)) break;
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFu) magnitude = 0x100000000u;  // stays saturated, never wraps
  }
  uint32_t value = magnitude > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(magnitude);
  return negative ? 0u - value : value;
}

uint32_t LookUpSymbol(const char *token, size_t length) {
  for (const SymbolEntry *row = SymbolTable; row->name != nullptr; ++row) {
    if (std::strlen(row->name) == length && std::memcmp(row->name, token, length) == 0) {
      return static_cast<uint32_t>(row->value);
    }
  }
  return 0;
}

}  // namespace

uint32_t ParseSymbolicSpan(const char *text, size_t length) {
  if (text == nullptr) return 0;
  const void *zero = std::memchr(text, '\0', length);
  if (zero != nullptr) length = static_cast<size_t>(static_cast<const char *>(zero) - text);
  uint32_t result = 0;
  size_t i = 0;
  while (i < length) {
    while (i < length && IsSeparator(text[i])) ++i;
    size_t start = i;
    while (i < length && !IsSeparator(text[i])) ++i;
    if (i == start) break;
    uint32_t number = ReadNumber(text + start, i - start);
    result |= number != 0 ? number : LookUpSymbol(text + start, i - start);
  }
  return result;
}

uint32_t ParseSymbolicValue(const char *text) {
  if (text == nullptr) return 0;
  return ParseSymbolicSpan(text, std::strlen(text));
}
