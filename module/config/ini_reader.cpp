// The INI reader: IniFileRead loads a whole file, the four scanners walk the loaded image with a
// position and a count of bytes remaining, and the lookups combine them. Nothing is cached: every
// lookup loads the file anew and frees it before it returns.
#include <cstring>

#include "config/config_internal.h"
#include "config/ini_reader.h"
#include "qelrender/host_services.h"
#include "platform/platform.h"

namespace {

// What IniGetString leaves in the buffer of an absent key when the caller gives no default.
constexpr char IniMissingValue[] = "!@*&()^&%%22";

// Wanted names are measured up to this many characters.
constexpr size_t IniNameLimit = 0x7fff;

bool IsLineEnd(char ch) { return ch == '\r' || ch == '\n'; }
bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }
bool IsSpace(char ch) { return IsBlank(ch) || IsLineEnd(ch); }

// Every scanner moves the pair together and never reads at or beyond remaining.
void Advance(const char **position, uint32_t *remaining, uint32_t count) {
  *position += count;
  *remaining -= count;
}

void SkipSpace(const char **position, uint32_t *remaining) {
  while (*remaining > 0 && IsSpace(**position)) Advance(position, remaining, 1);
}

void SkipBlanks(const char **position, uint32_t *remaining) {
  while (*remaining > 0 && IsBlank(**position)) Advance(position, remaining, 1);
}

// Stops on the line end itself, or at the end of the text.
void SkipToLineEnd(const char **position, uint32_t *remaining) {
  while (*remaining > 0 && !IsLineEnd(**position)) Advance(position, remaining, 1);
}

// White space, then any number of ';' comment lines with the white space after each.
void SkipSpaceAndComments(const char **position, uint32_t *remaining) {
  SkipSpace(position, remaining);
  while (*remaining > 0 && **position == ';') {
    SkipToLineEnd(position, remaining);
    SkipSpace(position, remaining);
  }
}

void SkipLine(const char **position, uint32_t *remaining) {
  SkipToLineEnd(position, remaining);
  SkipSpace(position, remaining);
}

uint32_t TrimTrailingBlanks(const char *start, uint32_t length) {
  while (length > 0 && IsBlank(start[length - 1])) --length;
  return length;
}

bool NameEquals(const char *found, uint32_t foundLength, const char *wanted, size_t wantedLength) {
  return wantedLength != 0 && foundLength == wantedLength &&
         std::memcmp(found, wanted, wantedLength) == 0;
}

size_t WantedLength(const char *name) {
  size_t length = 0;
  if (name != nullptr) {
    while (length < IniNameLimit && name[length] != '\0') ++length;
  }
  return length;
}

// One lookup's loaded file and the position of its key's value. The image is freed when the
// lookup ends, whatever its outcome.
struct IniLookup {
  char *image = nullptr;
  const char *value = nullptr;
  uint32_t valueLength = 0;
  ~IniLookup() { QelFree(image); }
};

// 1 with the value of key in the first section of that name; 0 when the file can't be loaded,
// the section is missing, the key is not in it, or its first line has an empty value.
int32_t IniLookUp(IniLookup *lookup, const char *path, const char *section, const char *key) {
  uint32_t length = 0;
  if (IniFileRead(&lookup->image, &length, path) == 0) return 0;
  const size_t sectionLength = WantedLength(section);
  if (sectionLength == 0) return 0;
  const char *position = lookup->image;
  uint32_t remaining = length;
  uint32_t nameLength = 0;
  for (;;) {
    if (IniNextSection(&position, &remaining, &nameLength) == 0) return 0;
    const bool found = NameEquals(position, nameLength, section, sectionLength);
    // Whatever follows a header's ']' is ignored, found or not.
    SkipLine(&position, &remaining);
    if (found) break;
  }
  if (IniFindKey(&position, &remaining, key) == 0) return 0;
  if (IniValueSpan(&position, &remaining, &lookup->valueLength) == 0) return 0;
  lookup->value = position;
  return 1;
}

void CopyCut(char *dest, uint32_t destSize, const char *text, size_t length) {
  if (length > destSize - 1) length = destSize - 1;
  std::memcpy(dest, text, length);
  dest[length] = '\0';
}

}  // namespace

int32_t IniFileRead(char **buffer, uint32_t *length, const char *path) {
  *buffer = nullptr;
  PlatformFile file = PlatformFileOpenRead(path);
  if (file == PlatformInvalidFile) {
    HostLog(QEL_LOG_WARNING, "IniFileRead", "Could not open file; pIniFile: %s; err: %d", path,
            PlatformLastError());
    return 0;
  }
  // The size is a 32-bit count; the platform refuses a file too large for it plus the two bytes
  // added below, so the sum can't wrap.
  uint32_t size = 0;
  if (PlatformFileSize(file, &size) == 0) {
    int32_t error = PlatformLastError();
    HostLog(QEL_LOG_WARNING, "IniFileRead", "Could not get file size; pIniFile: %s; err: %d", path,
            error);
    PlatformFileClose(file);
    return 0;
  }
  if (size > IniMaxFileBytes) {
    HostLog(QEL_LOG_WARNING, "IniFileRead", "File larger than %ld bytes; pIniFile: %s; size: %ld",
            static_cast<long>(IniMaxFileBytes), path, static_cast<long>(size));
    PlatformFileClose(file);
    return 0;
  }
  auto *image = static_cast<char *>(QelAlloc(static_cast<size_t>(size) + 2));
  if (image == nullptr) {
    // Added in 64 bits: where long has 32, a size next to 2 GiB must not overflow it.
    HostLog(QEL_LOG_WARNING, "IniFileRead", "Could not allocate %ld bytes for file",
            static_cast<long>(static_cast<uint64_t>(size) + 2u));
    PlatformFileClose(file);
    return 0;
  }
  uint32_t got = 0;
  if (PlatformFileRead(file, image, size, &got) == 0) {
    int32_t error = PlatformLastError();
    HostLog(QEL_LOG_WARNING, "IniFileRead",
            "Could not read %ld bytes from file; pIniFile: %s; iErr: %d", static_cast<long>(size),
            path, error);
    QelFree(image);
    PlatformFileClose(file);
    return 0;
  }
  // The added line feed ends the last line like any other; the zero byte is not counted.
  image[got] = '\n';
  image[got + 1] = '\0';
  *length = got + 1;
  PlatformFileClose(file);
  *buffer = image;
  return 1;
}

int32_t IniNextSection(const char **position, uint32_t *remaining, uint32_t *nameLength) {
  while (*remaining > 0) {
    SkipSpaceAndComments(position, remaining);
    if (*remaining == 0) return 0;
    if (**position == '[') {
      Advance(position, remaining, 1);
      SkipBlanks(position, remaining);
      const char *name = *position;
      uint32_t scan = 0;
      while (scan < *remaining && name[scan] != ']' && !IsLineEnd(name[scan])) ++scan;
      if (scan < *remaining && name[scan] == ']' && scan > 0) {
        *nameLength = TrimTrailingBlanks(name, scan);
        return 1;
      }
      // No header: an unclosed '[' or an empty name. Go on after its line.
      Advance(position, remaining, scan);
    }
    SkipLine(position, remaining);
  }
  return 0;
}

int32_t IniNextKey(const char **position, uint32_t *remaining, uint32_t *keyLength) {
  while (*remaining > 0) {
    SkipSpaceAndComments(position, remaining);
    if (*remaining == 0) return 0;
    // Any '[' line, header or not, ends the keys of the section.
    if (**position == '[') return 0;
    const char *line = *position;
    uint32_t scan = 0;
    while (scan < *remaining && line[scan] != '=' && !IsLineEnd(line[scan])) ++scan;
    if (scan < *remaining && line[scan] == '=' && scan > 0) {
      *keyLength = TrimTrailingBlanks(line, scan);
      return 1;
    }
    Advance(position, remaining, scan);
    SkipLine(position, remaining);
  }
  return 0;
}

int32_t IniFindKey(const char **position, uint32_t *remaining, const char *key) {
  const size_t keyLength = WantedLength(key);
  if (keyLength == 0) return 0;
  uint32_t foundLength = 0;
  for (;;) {
    if (IniNextKey(position, remaining, &foundLength) == 0) return 0;
    if (NameEquals(*position, foundLength, key, keyLength)) return 1;
    SkipLine(position, remaining);
  }
}

int32_t IniValueSpan(const char **position, uint32_t *remaining, uint32_t *valueLength) {
  while (*remaining > 0 && **position != '=') {
    if (IsLineEnd(**position)) return 0;
    Advance(position, remaining, 1);
  }
  if (*remaining == 0) return 0;
  Advance(position, remaining, 1);
  SkipBlanks(position, remaining);
  if (*remaining == 0 || IsLineEnd(**position)) return 0;
  uint32_t scan = 0;
  while (scan < *remaining && !IsLineEnd((*position)[scan])) ++scan;
  if (valueLength != nullptr) *valueLength = TrimTrailingBlanks(*position, scan);
  return 1;
}

int32_t IniSectionExists(const char *path, const char *section) {
  char *image = nullptr;
  uint32_t length = 0;
  if (IniFileRead(&image, &length, path) == 0) return 0;
  const size_t sectionLength = WantedLength(section);
  int32_t found = 0;
  const char *position = image;
  uint32_t remaining = length;
  uint32_t nameLength = 0;
  while (found == 0 && IniNextSection(&position, &remaining, &nameLength) != 0) {
    found = NameEquals(position, nameLength, section, sectionLength) ? 1 : 0;
    SkipLine(&position, &remaining);
  }
  QelFree(image);
  return found;
}

int32_t IniGetNumber(const char *path, const char *section, const char *key, int32_t *value) {
  IniLookup lookup;
  if (IniLookUp(&lookup, path, section, key) == 0) {
    *value = 0x7FFFFFFF;
    return 0;
  }
  // The value is read where it lies, up to its length: the image itself is not changed.
  *value = static_cast<int32_t>(ParseSymbolicSpan(lookup.value, lookup.valueLength));
  return 1;
}

int32_t IniGetString(const char *path, const char *section, const char *key, char *dest,
                     uint32_t destSize, const char *defaultText) {
  IniLookup lookup;
  if (IniLookUp(&lookup, path, section, key) != 0) {
    CopyCut(dest, destSize, lookup.value, lookup.valueLength);
    return 1;
  }
  const char *text = defaultText != nullptr ? defaultText : IniMissingValue;
  CopyCut(dest, destSize, text, std::strlen(text));
  return 0;
}
