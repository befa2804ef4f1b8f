// Reading what a PJL printer says back over a two-way link: the answers to "@PJL INFO STATUS"
// and "@PJL INFO PAGECOUNT", and the "@PJL USTATUS DEVICE" messages it sends unasked once told
// "@PJL USTATUS DEVICE=ON". No I/O: the caller feeds the bytes as they come, within its own
// time bound, and this reader takes at most PjlAnswerBounds of them. An answer counts only when
// it is whole (its closing form feed read) and well formed, so that garbage or an answer cut
// short sets nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qelstream {

struct PjlAnswerBounds {
  size_t maxBytes = 16384;     // taken of one exchange; the rest is left unread
  size_t maxLines = 128;       // an answer has four or five; a burst of messages a few dozen
  size_t maxLineBytes = 256;   // a line longer than this spoils its answer
  size_t maxDisplayBytes = 80; // the printer's panel text, kept as printer-state-message
};

// One "@PJL INFO STATUS" answer or "@PJL USTATUS DEVICE" message.
struct PjlDeviceStatus {
  int code = 0;                 // CODE=, five digits
  std::string display;          // DISPLAY="...", printable ASCII
  std::optional<bool> online;   // ONLINE=TRUE|FALSE
  bool operator==(const PjlDeviceStatus &) const = default;
};

class PjlAnswerReader {
 public:
  explicit PjlAnswerReader(PjlAnswerBounds bounds = {}) : bounds_(bounds) {}

  // Takes the bytes; those past the byte or line bound are dropped (Cut() then says so).
  void Feed(std::span<const uint8_t> bytes);

  // Every whole status answer or message, in the order read.
  const std::vector<PjlDeviceStatus> &Statuses() const { return statuses_; }
  // The last whole page count answer.
  const std::optional<int64_t> &PageCount() const { return pageCount_; }
  // The bytes or lines reached their bound: nothing more is read of this exchange.
  bool Cut() const { return cut_; }
  size_t BytesTaken() const { return taken_; }

 private:
  enum class Block { None, Status, PageCount, Other };
  void Line();
  void EndBlock();

  PjlAnswerBounds bounds_;
  std::vector<PjlDeviceStatus> statuses_;
  std::optional<int64_t> pageCount_;
  bool cut_ = false;
  size_t taken_ = 0;
  size_t lines_ = 0;
  std::string line_;
  bool lineSpoiled_ = false;
  Block block_ = Block::None;
  bool blockSpoiled_ = false;
  PjlDeviceStatus pending_;
  std::optional<int64_t> pendingCount_;
};

// What a status code means to a print client: printer-state-reasons keywords and whether the
// printer waits for a person before it prints on.
struct PjlCondition {
  std::vector<std::string> reasons;  // IPP printer-state-reasons keywords, none when ready
  bool stopped = false;              // it prints nothing until a person acts
  bool known = false;                // the code is one of the reference's table
};
PjlCondition ConditionOf(const PjlDeviceStatus &status);

}  // namespace qelstream
