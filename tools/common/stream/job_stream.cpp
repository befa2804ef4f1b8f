/*
 * Cuts a job stream into items, one for each call of Next: job start, PJL line, image data, job
 * end. The reader holds a position and two states, whether it is inside a job and whether an
 * IMAGELEN line has just announced bytes, and these decide what may come next. Lines and image
 * data are handed out as views into the caller's stream, so the stream must outlive the items.
 */
#include "job_stream.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "host_error.h"

using qelbase::StreamError;

namespace qelstream {
namespace {

constexpr std::string_view Uel = "\x1b%-12345X";
constexpr std::string_view OpeningLine = "@PJL";
constexpr std::string_view ImageLenName = "IMAGELEN";

// Quotes at most the first 12 bytes for a message, with the unprintable ones, quotes and
// backslashes in hex, so that binary input cannot garble the text.
std::string Printable(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes.first(std::min<size_t>(bytes.size(), 12))) {
    if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\') {
      text += static_cast<char>(b);
    } else {
      static constexpr char HexDigits[] = "0123456789abcdef";
      text += "\\x";
      text += HexDigits[b >> 4];
      text += HexDigits[b & 15];
    }
  }
  return "\"" + text + "\"";
}

}  // namespace

// The '=' must follow the name directly, so a longer name that merely begins with this one does
// not match. The value may be empty, and is written only on a match.
bool PjlSetValue(std::string_view line, std::string_view name, std::string_view &value) {
  constexpr std::string_view SetPrefix = "@PJL SET ";
  if (!line.starts_with(SetPrefix)) return false;
  line.remove_prefix(SetPrefix.size());
  if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != '=') {
    return false;
  }
  value = line.substr(name.size() + 1);
  return true;
}

// Returns the text from start up to the CR LF and moves pos_ past both bytes. On a throw pos_
// stays where it was.
std::string_view JobStreamReader::TakeLine(uint64_t start) {
  const uint64_t limit = std::min<uint64_t>(stream_.size(), start + MaxLineLength);
  for (uint64_t i = start; i < limit; ++i) {
    const uint8_t b = stream_[i];
    if (b == '\r') {
      if (i + 1 >= stream_.size()) {
        throw StreamError(start, "the stream ends inside a PJL line");
      }
      if (stream_[i + 1] != '\n') throw StreamError(i, "a CR without its LF ends a PJL line");
      pos_ = i + 2;
      return {reinterpret_cast<const char *>(stream_.data() + start), i - start};
    }
    // Bytes from 0x80 up are text in the writer's character set (a document name with an
    // accent); control bytes and DEL never belong in a line.
    if (b < 0x20 || b == 0x7f) {
      throw StreamError(i, "byte " + Printable(stream_.subspan(i, 1)) + " inside a PJL line");
    }
  }
  // Reaching the end of the stream and reaching the length limit both leave the loop; this tells
  // the two apart.
  if (limit == stream_.size()) throw StreamError(start, "the stream ends inside a PJL line");
  throw StreamError(start, "a PJL line longer than " + std::to_string(MaxLineLength) + " bytes");
}

bool JobStreamReader::Next(StreamItem &item) {
  const auto rest = [&] { return stream_.subspan(pos_); };
  const auto startsWith = [&](std::string_view text) {
    return rest().size() >= text.size() &&
           std::equal(text.begin(), text.end(), rest().begin(),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  };
  item = StreamItem{};
  item.offset = pos_;

  // Comes before the other tests because image bytes can hold anything, even a UEL or "@PJL". They
  // are taken by count and not searched.
  if (imagePending_) {
    imagePending_ = false;
    if (rest().size() < pendingImage_) {
      throw StreamError(pos_, "the stream ends inside image data: IMAGELEN announced " +
                                  std::to_string(pendingImage_) + " bytes, " +
                                  std::to_string(rest().size()) + " remain");
    }
    item.kind = StreamItem::Kind::ImageData;
    item.data = rest().first(pendingImage_);
    pos_ += pendingImage_;
    return true;
  }

  if (!inJob_) {
    // The only way to a false return: the stream may end between jobs, or be empty, but not inside
    // a job.
    if (pos_ == stream_.size()) return false;
    if (!startsWith(Uel)) {
      throw StreamError(pos_, pos_ == 0 ? "not a job stream: it starts with " + Printable(rest()) +
                                              ", not the UEL"
                                        : "bytes " + Printable(rest()) + " after the end of a job");
    }
    const std::string_view line = TakeLine(pos_ + Uel.size());
    if (line != OpeningLine) {
      // TakeLine has moved pos_ by now, so the fault is placed from item.offset.
      throw StreamError(item.offset + Uel.size(), "the UEL that opens a job is followed by \"" +
                                                      std::string(line) + "\", not \"@PJL\"");
    }
    inJob_ = true;
    jobOffset_ = item.offset;
    item.kind = StreamItem::Kind::JobStart;
    return true;
  }

  if (pos_ == stream_.size()) {
    throw StreamError(pos_, "the stream ends inside the job opened at offset " +
                                std::to_string(jobOffset_) + ", without the closing UEL");
  }
  // Tested before "@PJL", since inside a job a UEL can only close it and must stand on a line of
  // its own.
  if (startsWith(Uel)) {
    const std::string_view line = TakeLine(pos_ + Uel.size());
    if (!line.empty()) {
      throw StreamError(item.offset + Uel.size(),
                        "the closing UEL is followed by \"" + std::string(line) + "\"");
    }
    inJob_ = false;
    item.kind = StreamItem::Kind::JobEnd;
    return true;
  }
  if (!startsWith("@PJL")) {
    throw StreamError(pos_, "expected a PJL line, found " + Printable(rest()));
  }
  item.kind = StreamItem::Kind::Line;
  item.text = TakeLine(pos_);

  std::string_view value;
  if (PjlSetValue(item.text, ImageLenName, value)) {
    uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The number must fill the whole value: "12x" stops early, "-5" and an empty value do not
    // parse, and a count too large for 64 bits gives an error. Zero is refused too, so announced
    // image data is never empty.
    if (error != std::errc() || end != value.data() + value.size() || length == 0) {
      throw StreamError(item.offset, "IMAGELEN value \"" + std::string(value) +
                                         "\" is not a positive byte count");
    }
    // The line itself is returned first; the next call delivers the bytes.
    pendingImage_ = length;
    imagePending_ = true;
  }
  return true;
}

}  // namespace qelstream
