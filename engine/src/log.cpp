// Logging: one line per message, "<level> <tag>: <text>", written whole to the chosen stream
// when its level is within the threshold. The format comes from the caller's code and is the
// only text ever used as a format; the tag and the formatted text are written as plain bytes.
// Logging never throws: HostLog is a C entry of the module's, and the engine logs from inside
// its own failure paths.
#include "log.h"

#include <cstdio>
#include <string>

#include "c_boundary.h"
#include "exported.h"

namespace varnel {
namespace {

int maxLevel = QEL_LOG_WARNING;
std::FILE *logStream = nullptr;  // null: stderr

const char *LevelName(int32_t level) {
  switch (level) {
    case QEL_LOG_ERROR: return "error";
    case QEL_LOG_WARNING: return "warning";
    case QEL_LOG_TRACE: return "trace";
    default: return "log";
  }
}

std::FILE *Stream() { return logStream != nullptr ? logStream : stderr; }

// The line as text; needs memory, so it may throw std::bad_alloc.
std::string Compose(int32_t level, const char *tag, const char *format, std::va_list values) {
  std::string line = LevelName(level);
  line += ' ';
  line += tag != nullptr ? tag : "?";
  line += ": ";
  if (format != nullptr) {
    std::va_list copy;
    va_copy(copy, values);
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length > 0 && static_cast<size_t>(length) < sizeof small) {
      line.append(small, static_cast<size_t>(length));
    } else if (length > 0) {
      std::string big(static_cast<size_t>(length) + 1, '\0');
      std::vsnprintf(big.data(), big.size(), format, values);
      big.resize(static_cast<size_t>(length));
      line += big;
    }
  }
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

}  // namespace

void SetLogLevel(int level) { maxLevel = level; }
int LogLevel() { return maxLevel; }
void SetLogStream(std::FILE *stream) { logStream = stream; }

void LogV(int32_t level, const char *tag, const char *format, std::va_list values) noexcept {
  // Levels below 1 are treated as errors, so that no message of a confused caller is lost.
  const int32_t effective = level < QEL_LOG_ERROR ? QEL_LOG_ERROR : level;
  if (effective > maxLevel) return;
  std::FILE *stream = Stream();
  try {
    const std::string line = Compose(effective, tag, format, values);
    std::fwrite(line.data(), 1, line.size(), stream);
  } catch (...) {
    // Without memory for the line, the message is lost, and the log says so.
    std::fputs(LevelName(effective), stream);
    std::fputs(" log: a message was lost (out of memory)\n", stream);
  }
  std::fflush(stream);
}

void Log(int32_t level, const char *tag, const char *format, ...) noexcept {
  std::va_list values;
  va_start(values, format);
  LogV(level, tag, format, values);
  va_end(values);
}

void LogStopped(const char *service, const char *what) noexcept {
  Log(QEL_LOG_ERROR, service, "stopped: %s", what != nullptr ? what : "?");
}

}  // namespace varnel

extern "C" void HostLog(int32_t level, const char *tag, const char *format, ...) {
  std::va_list values;
  va_start(values, format);
  varnel::LogV(level, tag, format, values);
  va_end(values);
}
