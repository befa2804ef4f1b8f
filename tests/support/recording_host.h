// A test double of the host engine: it defines the twelve host services, records every call and
// every byte of the job stream, and lets a test inject failures (host write results, encoder and
// screen creation, screen loads) and script how much output each encoder produces.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "qelrender/encoder_records.h"
#include "qelrender/host_services.h"

namespace qeltest {

struct LogLine {
  int32_t level;
  std::string tag;
  std::string text;
};

struct EncoderWrite {
  const void *firstRow;
  int32_t rows;
  uint32_t bytesPerRow;
  std::vector<uint8_t> firstRowBytes;  // a copy of the first row (bytesPerRow bytes), if any
};

struct EncoderRecord {
  int id = 0;  // creation order, from 1
  int32_t width = 0;
  int32_t zero = 0;
  EncoderOutputFn callback = nullptr;
  void *callbackArg = nullptr;
  bool destroyed = false;
  std::vector<EncoderSizeBlock> sizes;
  std::vector<EncoderWrite> writes;
  int finishes = 0;
  uint64_t emitted = 0;  // bytes produced so far, over all images
};

struct ScreenLoad {
  uint32_t kind = 0;
  const void *first = nullptr;  // moduleHandle for kind 4
  std::string fileName;         // kind 2
  std::string resourceDir;      // kind 4
  std::string resourceType;     // kind 4
  std::string resourceName;     // kind 4
  bool restZero = false;        // bytes 8 to 39 all zero
  const void *screenFormat = nullptr;
  uint32_t firstFormatWord = 0;
  int32_t one = 0;
  std::vector<uint32_t> entryList;
};

struct ScreenApply {
  bool tagged = false;
  void *hostJob = nullptr;
  void *arg1 = nullptr;
  void *arg2 = nullptr;
};

struct ScreenRecord {
  int id = 0;
  bool destroyed = false;
  std::vector<ScreenLoad> loads;
  std::vector<ScreenApply> applies;
};

class RecordingHost {
 public:
  static RecordingHost &Get();
  void Reset();

  // ---- The job stream --------------------------------------------------------------------------
  std::string stream;                // every byte handed to HostWrite, in order
  std::vector<uint32_t> writeSizes;  // the count of every HostWrite call
  std::vector<void *> writeJobs;     // the hostJob of every HostWrite call
  std::deque<int32_t> writeResults;  // results of the next HostWrite calls; then 0

  // ---- Log ---------------------------------------------------------------------------------------
  std::vector<LogLine> logs;
  // Lines whose tag is tag, as "level|text".
  std::vector<std::string> LogsWithTag(const std::string &tag) const;

  // ---- Encoders ------------------------------------------------------------------------------
  std::vector<std::unique_ptr<EncoderRecord>> encoders;
  int encoderCreates = 0;
  int failEncoderCreateAt = 0;  // the N-th creation returns null; 0 never
  // Bytes every encoder emits through the callback protocol at each HostEncoderFinish.
  uint32_t bytesPerImage = 100;
  // Per-finish overrides, consumed in order across all encoders; then bytesPerImage.
  std::deque<uint32_t> imageBytesScript;
  // When false, an image of 0 bytes makes no callback at all (the encoder asks for no memory).
  bool callbackOnEmptyImage = true;
  // The report counts each encoder's callback calls made (0 marks the first call, null buffer).
  std::vector<uint32_t> callbackReports;
  int LiveEncoders() const;
  EncoderRecord *Encoder(void *handle) const;
  // The byte an encoder with this id writes at position i of its output.
  static uint8_t PatternByte(int encoderId, uint64_t i) {
    return static_cast<uint8_t>((i * 7 + static_cast<uint64_t>(encoderId) * 31 + 1) & 0xFF);
  }
  static std::string Pattern(int encoderId, uint64_t start, uint64_t count);

  // ---- Screens -------------------------------------------------------------------------------
  std::vector<std::unique_ptr<ScreenRecord>> screens;
  int screenCreates = 0;
  int failScreenCreateAt = 0;         // the N-th creation returns null; 0 never
  std::deque<int32_t> loadResults;    // results of the next HostScreenLoad calls; then 0
  int32_t applyResult = 0;
  int LiveScreens() const;
  ScreenRecord *Screen(void *handle) const;

  // Every service call in order, by name (with the main argument where it helps).
  std::vector<std::string> calls;
};

inline RecordingHost &host() { return RecordingHost::Get(); }

}  // namespace qeltest
