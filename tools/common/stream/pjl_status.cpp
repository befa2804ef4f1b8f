#include "pjl_status.h"

#include <string_view>

namespace qelstream {
namespace {

constexpr uint8_t FormFeed = 0x0c;  // ends every answer

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Digits only, at most `most` of them.
std::optional<int64_t> Number(std::string_view text, size_t most) {
  if (text.empty() || text.size() > most) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

void PjlAnswerReader::Feed(std::span<const uint8_t> bytes) {
  for (const uint8_t byte : bytes) {
    if (cut_) return;
    if (taken_ >= bounds_.maxBytes) {
      cut_ = true;
      return;
    }
    ++taken_;
    if (byte == FormFeed) {
      if (!line_.empty() || lineSpoiled_) Line();
      EndBlock();
    } else if (byte == '\n') {
      Line();
    } else if (byte == '\r') {
      continue;
    } else if ((byte >= 0x20 && byte < 0x7f) || byte == '\t') {
      if (line_.size() < bounds_.maxLineBytes) {
        line_.push_back(static_cast<char>(byte));
      } else {
        lineSpoiled_ = true;
      }
    } else {
      lineSpoiled_ = true;
    }
  }
}

void PjlAnswerReader::Line() {
  if (++lines_ > bounds_.maxLines) {
    cut_ = true;
    return;
  }
  const std::string whole = std::move(line_);
  const std::string_view text = Trimmed(whole);
  const bool spoiled = lineSpoiled_;
  line_.clear();
  lineSpoiled_ = false;
  if (spoiled) {
    blockSpoiled_ = true;
    return;
  }
  if (text.starts_with("@PJL")) {
    // A new answer: one still open without its form feed was not whole.
    const std::string_view command = Trimmed(text.substr(4));
    block_ = command == "INFO STATUS" || command == "USTATUS DEVICE" ? Block::Status
             : command == "INFO PAGECOUNT"                         ? Block::PageCount
                                                                   : Block::Other;
    blockSpoiled_ = false;
    pending_ = {};
    pendingCount_.reset();
    return;
  }
  if (text.empty()) return;
  if (block_ == Block::Status) {
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      blockSpoiled_ = true;
      return;
    }
    const std::string_view key = Trimmed(text.substr(0, equals));
    const std::string_view value = Trimmed(text.substr(equals + 1));
    if (key == "CODE") {
      const std::optional<int64_t> code = value.size() == 5 ? Number(value, 5) : std::nullopt;
      if (!code || *code < 10000) {
        blockSpoiled_ = true;
        return;
      }
      pending_.code = static_cast<int>(*code);
    } else if (key == "DISPLAY") {
      if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        blockSpoiled_ = true;
        return;
      }
      pending_.display = Trimmed(value.substr(1, value.size() - 2).substr(0, bounds_.maxDisplayBytes));
    } else if (key == "ONLINE") {
      if (value == "TRUE") {
        pending_.online = true;
      } else if (value == "FALSE") {
        pending_.online = false;
      } else {
        blockSpoiled_ = true;
      }
    }
    // Other keys (a printer's own additions) are passed over.
  } else if (block_ == Block::PageCount) {
    // "PAGECOUNT=N" on most printers, the bare number on others.
    const std::string_view value =
        text.starts_with("PAGECOUNT=") ? Trimmed(text.substr(10)) : text;
    pendingCount_ = Number(value, 12);
    if (!pendingCount_) blockSpoiled_ = true;
  }
}

void PjlAnswerReader::EndBlock() {
  if (!blockSpoiled_) {
    if (block_ == Block::Status && pending_.code != 0) statuses_.push_back(pending_);
    if (block_ == Block::PageCount && pendingCount_) pageCount_ = pendingCount_;
  }
  block_ = Block::None;
  blockSpoiled_ = false;
  pending_ = {};
  pendingCount_.reset();
}

PjlCondition ConditionOf(const PjlDeviceStatus &status) {
  PjlCondition condition;
  const int code = status.code;
  const int group = code / 1000;  // 10, 11, 30, 35, 40, 41, ...
  const auto set = [&](std::initializer_list<const char *> reasons, bool stopped) {
    for (const char *reason : reasons) condition.reasons.emplace_back(reason);
    condition.stopped = stopped;
    condition.known = true;
  };
  switch (group) {
    case 10:  // information: the printer prints
      if (code == 10002) {
        set({"offline"}, true);  // ready, but taken off line at its panel
      } else if (code == 10006) {
        set({"toner-low"}, false);
      } else {
        set({}, false);  // ready, power save, warming up, processing, resetting...
      }
      break;
    case 11:  // a tray is empty; the printer goes on from another
      set({"media-empty"}, false);
      break;
    case 30:  // errors the printer continues after by itself
    case 35:  // conditions a person may want to see
      set({"other"}, false);
      break;
    case 40:  // a person must act
      switch (code) {
        case 40000:  // sleep mode
          set({}, false);
          break;
        case 40010:  // no toner cartridge
        case 40046:  // insert the cartridge
          set({"toner-empty"}, true);
          break;
        case 40021:
          set({"door-open"}, true);
          break;
        case 40022:
          set({"media-jam"}, true);
          break;
        case 40038:
          set({"toner-low"}, true);
          break;
        case 40079:
          set({"offline"}, true);
          break;
        default:
          set({"other"}, true);
          break;
      }
      break;
    case 41:  // load paper: 41xyy, tray x, paper size yy
      set({"media-empty"}, true);
      break;
    case 42:  // paper jam: 42xyy, x pages jammed at place yy
    case 44:
      set({"media-jam"}, true);
      break;
    case 43:  // an optional paper handling device
    case 50:  // hardware: the printer needs service
      set({"other"}, true);
      break;
    default:
      break;  // not in the table: nothing is made of it
  }
  if (status.online == false && condition.known && !condition.stopped) {
    // Off line whatever else it says: it takes no job until put back on line.
    condition.reasons.emplace_back("offline");
    condition.stopped = true;
  }
  return condition;
}

}  // namespace qelstream
