/*
 * Service calls land in one process-wide RecordingHost, which a test scripts beforehand and reads
 * afterwards. The handles given out are raw addresses of records owned by its encoders and screens
 * vectors; later calls find the record by address, and an unknown handle leaves a call entry but
 * no record. Destroying only marks a record, so its history stays readable until Reset. Encoder
 * output starts in HostEncoderFinish, which goes through EmitImage to the callback given at
 * creation. Nothing here takes a lock.
 */
#include "recording_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qelrender/screen_records.h"

namespace qeltest {

RecordingHost &RecordingHost::Get() {
  static RecordingHost instance;
  return instance;
}

// Frees every record, so handles given out earlier must not be used again; ids restart at 1 and
// scripted results return to their defaults.
void RecordingHost::Reset() { *this = RecordingHost(); }

std::vector<std::string> RecordingHost::LogsWithTag(const std::string &tag) const {
  std::vector<std::string> out;
  for (const LogLine &line : logs) {
    if (line.tag == tag) out.push_back(std::to_string(line.level) + "|" + line.text);
  }
  return out;
}

int RecordingHost::LiveEncoders() const {
  int live = 0;
  for (const auto &e : encoders) live += e->destroyed ? 0 : 1;
  return live;
}

// Compares addresses without reading through handle, so null or a foreign pointer gives nullptr.
// Destroyed records are still found.
EncoderRecord *RecordingHost::Encoder(void *handle) const {
  for (const auto &e : encoders) {
    if (e.get() == handle) return e.get();
  }
  return nullptr;
}

// Builds the expected bytes of any slice of an encoder's output: encoder 1 from 0 gives 32, 39,
// 46, and from position 2 it gives 46, 53.
std::string RecordingHost::Pattern(int encoderId, uint64_t start, uint64_t count) {
  std::string out;
  out.reserve(count);
  for (uint64_t i = 0; i < count; ++i) out.push_back(static_cast<char>(PatternByte(encoderId, start + i)));
  return out;
}

int RecordingHost::LiveScreens() const {
  int live = 0;
  for (const auto &s : screens) live += s->destroyed ? 0 : 1;
  return live;
}

ScreenRecord *RecordingHost::Screen(void *handle) const {
  for (const auto &s : screens) {
    if (s.get() == handle) return s.get();
  }
  return nullptr;
}

}  // namespace qeltest

using qeltest::host;

namespace {

// Emits count bytes through the callback protocol: a first call with a null buffer, then, after
// filling each buffer, a call reporting what was put into it.
void EmitImage(qeltest::EncoderRecord *e, uint32_t count) {
  if (e->callback == nullptr) return;
  if (count == 0 && !host().callbackOnEmptyImage) return;
  void *buffer = nullptr;
  uint32_t capacity = 0;
  host().callbackReports.push_back(0);
  e->callback(e->callbackArg, &buffer, &capacity);
  uint32_t left = count;
  // With a fresh 100-byte buffer from each call, 250 bytes go out as 100, 100 and 50, and
  // callbackReports gains 0, 100, 100, 50.
  while (buffer != nullptr) {
    uint32_t n = left < capacity ? left : capacity;
    auto *bytes = static_cast<uint8_t *>(buffer);
    // Offsetting by emitted continues the pattern across buffers and images, so emitted may
    // advance only after the fill.
    for (uint32_t i = 0; i < n; ++i) bytes[i] = qeltest::RecordingHost::PatternByte(e->id, e->emitted + i);
    e->emitted += n;
    left -= n;
    // Carries the filled count in and the next buffer's capacity out, so it is recorded before the
    // callback can overwrite it.
    uint32_t report = n;
    host().callbackReports.push_back(report);
    void *before = buffer;
    e->callback(e->callbackArg, &buffer, &report);
    // Checked before the buffer, so whatever the last call hands back is ignored.
    if (left == 0) break;
    if (buffer == before) {
      // The callee kept the buffer (a report below its threshold): the rest cannot be placed.
      break;
    }
    capacity = report;
  }
}

}  // namespace

extern "C" {

int32_t HostWrite(void *hostJob, const void *bytes, uint32_t count) {
  auto &h = host();
  h.calls.push_back("HostWrite(" + std::to_string(count) + ")");
  h.writeSizes.push_back(count);
  h.writeJobs.push_back(hostJob);
  h.stream.append(static_cast<const char *>(bytes), count);
  // The bytes are already in stream here, so a write scripted to fail still shows its data.
  if (h.writeResults.empty()) return 0;
  int32_t result = h.writeResults.front();
  h.writeResults.pop_front();
  return result;
}

void HostLog(int32_t level, const char *tag, const char *format, ...) {
  // Longer messages are cut to 4095 characters plus the terminator.
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  host().logs.push_back({level, tag != nullptr ? tag : "", text});
}

void *HostScreenCreate(void) {
  auto &h = host();
  h.calls.push_back("HostScreenCreate");
  ++h.screenCreates;
  // Failed attempts count but add no record: with 2 here, three creations give id 1, null, id 2.
  if (h.failScreenCreateAt != 0 && h.screenCreates == h.failScreenCreateAt) return nullptr;
  auto record = std::make_unique<qeltest::ScreenRecord>();
  record->id = static_cast<int>(h.screens.size()) + 1;
  h.screens.push_back(std::move(record));
  return h.screens.back().get();
}

void HostScreenDestroy(void *screen) {
  auto &h = host();
  h.calls.push_back("HostScreenDestroy");
  if (auto *s = h.Screen(screen)) s->destroyed = true;
}

int32_t HostScreenLoad(void *screen, const void *source, void *screenFormat, int32_t one,
                       const uint32_t *entryList) {
  auto &h = host();
  h.calls.push_back("HostScreenLoad");
  qeltest::ScreenLoad load;
  const auto *src = static_cast<const ScreenSource *>(source);
  load.kind = src->kind;
  load.first = src->first;
  // Only for this kind is first read as a string; otherwise just the pointer is kept.
  if (src->kind == SCREEN_SOURCE_FILE && src->first != nullptr) {
    load.fileName = static_cast<const char *>(src->first);
  }
  if (src->resourceDir != nullptr) load.resourceDir = src->resourceDir;
  if (src->resourceType != nullptr) load.resourceType = src->resourceType;
  if (src->resourceName != nullptr) load.resourceName = src->resourceName;
  const auto *raw = static_cast<const uint8_t *>(source);
  load.restZero = true;
  // Reads the source as raw bytes, so it must span at least 40; one nonzero byte makes the result
  // false for good.
  for (int i = 8; i < 40; ++i) load.restZero = load.restZero && raw[i] == 0;
  load.screenFormat = screenFormat;
  load.firstFormatWord = screenFormat != nullptr ? *static_cast<const uint32_t *>(screenFormat) : 0;
  load.one = one;
  // A non-null list must hold at least ten entries.
  if (entryList != nullptr) load.entryList.assign(entryList, entryList + 10);
  if (auto *s = h.Screen(screen)) s->loads.push_back(load);
  if (h.loadResults.empty()) return 0;
  int32_t result = h.loadResults.front();
  h.loadResults.pop_front();
  return result;
}

int32_t HostScreenApply(void *screen, void *hostJob, void *arg1, void *arg2) {
  auto &h = host();
  h.calls.push_back("HostScreenApply");
  if (auto *s = h.Screen(screen)) s->applies.push_back({false, hostJob, arg1, arg2});
  return h.applyResult;
}

int32_t HostScreenApplyTagged(void *screen, void *hostJob, void *arg1, void *arg2) {
  auto &h = host();
  h.calls.push_back("HostScreenApplyTagged");
  if (auto *s = h.Screen(screen)) s->applies.push_back({true, hostJob, arg1, arg2});
  return h.applyResult;
}

void HostEncoderDestroy(void *encoder) {
  auto &h = host();
  h.calls.push_back("HostEncoderDestroy");
  if (auto *e = h.Encoder(encoder)) e->destroyed = true;
}

void *HostEncoderCreate(int32_t widthDots, int32_t zero, EncoderOutputFn callback,
                        void *callbackArg) {
  auto &h = host();
  h.calls.push_back("HostEncoderCreate(" + std::to_string(widthDots) + ")");
  ++h.encoderCreates;
  if (h.failEncoderCreateAt != 0 && h.encoderCreates == h.failEncoderCreateAt) return nullptr;
  auto record = std::make_unique<qeltest::EncoderRecord>();
  record->id = static_cast<int>(h.encoders.size()) + 1;
  record->width = widthDots;
  record->zero = zero;
  record->callback = callback;
  record->callbackArg = callbackArg;
  h.encoders.push_back(std::move(record));
  return h.encoders.back().get();
}

void HostEncoderWrite(void *encoder, const void *firstRow, int32_t rows, uint32_t bytesPerRow) {
  auto &h = host();
  h.calls.push_back("HostEncoderWrite(" + std::to_string(rows) + ")");
  // Keeps the caller's pointer for identity checks, while the row's contents are copied below
  // because that memory may change later.
  qeltest::EncoderWrite write{firstRow, rows, bytesPerRow, {}};
  if (firstRow != nullptr && rows > 0) {
    const auto *bytes = static_cast<const uint8_t *>(firstRow);
    write.firstRowBytes.assign(bytes, bytes + bytesPerRow);
  }
  if (auto *e = h.Encoder(encoder)) e->writes.push_back(std::move(write));
}

void HostEncoderSetSize(void *encoder, const void *sizeBlock, int32_t blockSize) {
  auto &h = host();
  h.calls.push_back("HostEncoderSetSize(" + std::to_string(blockSize) + ")");
  if (auto *e = h.Encoder(encoder)) {
    EncoderSizeBlock block{};
    // Copies the full structure whatever blockSize says, so sizeBlock must cover it; blockSize
    // appears only in calls.
    std::memcpy(&block, sizeBlock, sizeof block);
    e->sizes.push_back(block);
  }
}

void HostEncoderFinish(void *encoder) {
  auto &h = host();
  h.calls.push_back("HostEncoderFinish");
  auto *e = h.Encoder(encoder);
  // Leaves before the script is touched, so an unknown handle uses up no scripted size.
  if (e == nullptr) return;
  ++e->finishes;
  uint32_t count = h.bytesPerImage;
  // A script of 0, 500 gives those sizes to the first two finishes, and the third falls back to
  // bytesPerImage.
  if (!h.imageBytesScript.empty()) {
    count = h.imageBytesScript.front();
    h.imageBytesScript.pop_front();
  }
  // The callback runs inside this call, so any services it uses are listed after
  // HostEncoderFinish.
  EmitImage(e, count);
}

}  // extern "C"
