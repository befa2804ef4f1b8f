#include "mupdf_markup.h"

#include <cstring>
#include <string_view>

#include "markup_scan.h"

// MuPDF's reader of MOBI books gives their HTML, and their images, as an archive.
extern "C" fz_archive *fz_extract_html_from_mobi(fz_context *ctx, fz_buffer *mobi);

namespace qelinputs {
namespace {

// Whether the bytes are markup: '<' first, past a byte order mark and white space.
bool LooksLikeMarkup(const unsigned char *data, size_t size) {
  size_t at = size >= 3 && std::memcmp(data, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
  while (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\n' || data[at] == '\r')) {
    ++at;
  }
  return at < size && data[at] == '<';
}

MarkupMeasure Measure(const unsigned char *data, size_t size) {
  if (!LooksLikeMarkup(data, size)) return {};
  return MeasureMarkup(std::string_view(reinterpret_cast<const char *>(data), size));
}

void Add(DocumentMarkup &found, const MarkupMeasure &measure, const char *entry) {
  const uint64_t words = measure.wordSquares;
  found.wordSquares = words > UINT64_MAX - found.wordSquares ? UINT64_MAX : found.wordSquares + words;
  if (measure.depth > found.depth) {
    found.depth = measure.depth;
    if (entry != nullptr) std::strncpy(found.entry, entry, sizeof found.entry - 1);
  }
}

// The deepest entry of the archive; stops at the first beyond the bound.
void WalkArchive(fz_context *ctx, fz_archive *archive, DocumentMarkup &found) {
  fz_buffer *entry = nullptr;
  fz_var(entry);
  fz_try(ctx) {
    for (int i = 0, n = fz_count_archive_entries(ctx, archive); i < n; ++i) {
      const char *name = fz_list_archive_entry(ctx, archive, i);
      if (name == nullptr) continue;
      entry = fz_read_archive_entry(ctx, archive, name);
      unsigned char *data = nullptr;
      const size_t size = fz_buffer_storage(ctx, entry, &data);
      Add(found, Measure(data, size), name);
      fz_drop_buffer(ctx, entry);
      entry = nullptr;
      if (found.depth > MaxMarkupNesting) break;
    }
  }
  fz_always(ctx) { fz_drop_buffer(ctx, entry); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

// MuPDF's reader of FictionBook reads it as XML alone, and loses the tree it began when the
// XML is faulty (MuPDF 1.21): the XML is read once before, by the same reader, and a fault
// found there.
void CheckXml(fz_context *ctx, const std::vector<uint8_t> &bytes, MuFault &fault) {
  fz_buffer *buffer = nullptr;
  fz_xml_doc *xml = nullptr;
  fz_var(buffer);
  fz_var(xml);
  fz_try(ctx) {
    // The reader ends the text with a zero, in a copy.
    buffer = fz_new_buffer_from_copied_data(ctx, bytes.data(), bytes.size());
    xml = fz_parse_xml(ctx, buffer, 0);
  }
  fz_always(ctx) {
    fz_drop_xml(ctx, xml);
    fz_drop_buffer(ctx, buffer);
  }
  fz_catch(ctx) { fault.Catch(ctx); }
}

}  // namespace

DocumentMarkup MeasureDocumentMarkup(fz_context *ctx, const std::vector<uint8_t> &bytes,
                                     const char *magic, MuFault &fault) {
  DocumentMarkup found;
  const std::string_view format(magic);
  if (format == "image/svg+xml" || format == "application/x-fictionbook") {
    Add(found, Measure(bytes.data(), bytes.size()), nullptr);
    if (format == "application/x-fictionbook" && found.depth <= MaxMarkupNesting) {
      CheckXml(ctx, bytes, fault);
    }
    return found;
  }
  const bool epub = format == "application/epub+zip";
  if (!epub && format != "application/x-mobipocket-ebook") return found;
  fz_stream *stream = nullptr;
  fz_buffer *buffer = nullptr;
  fz_archive *archive = nullptr;
  fz_var(stream);
  fz_var(buffer);
  fz_var(archive);
  fz_try(ctx) {
    if (epub) {
      stream = fz_open_memory(ctx, bytes.data(), bytes.size());
      archive = fz_open_archive_with_stream(ctx, stream);
    } else {
      buffer = fz_new_buffer_from_shared_data(ctx, bytes.data(), bytes.size());
      archive = fz_extract_html_from_mobi(ctx, buffer);
    }
    WalkArchive(ctx, archive, found);
  }
  fz_always(ctx) {
    fz_drop_archive(ctx, archive);
    fz_drop_buffer(ctx, buffer);
    fz_drop_stream(ctx, stream);
  }
  fz_catch(ctx) { fault.Catch(ctx); }
  return found;
}

}  // namespace qelinputs
