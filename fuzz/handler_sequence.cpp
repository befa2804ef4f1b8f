#include "handler_sequence.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "entry/qel_entry.h"      // the entry points, linked in rather than loaded
#include "platform/platform.h"     // allocation failures on request
#include "qelrender/qelrender.h"

namespace qelfuzz {
namespace {

constexpr int MaxCalls = 48;

// A bitmap that owns its rows: dataRows rows of stride bytes, stride wide enough for 32 bits a
// pixel whatever format the input names, so the bitmap never claims memory it has not. The
// second bitmap of a pair (the destination of a conversion, the output of halftoning) has the
// sizes of the first, as a host's always has.
struct FuzzBitmap {
  std::vector<uint8_t> rows;
  HostBitmap bitmap{};

  FuzzBitmap(FuzzedDataProvider &input, uint32_t format, const HostBitmap *sizesOf = nullptr) {
    bitmap.format = format;
    bitmap.bitsPerPixel = input.PickValueInArray<uint8_t>({0, 1, 8, 24, 32});
    if (sizesOf != nullptr) {
      bitmap.width = sizesOf->width;
      bitmap.height = sizesOf->height;
      bitmap.dataWidth = sizesOf->dataWidth;
      bitmap.dataRows = sizesOf->dataRows;
    } else {
      bitmap.width = input.ConsumeIntegralInRange<int32_t>(-2, 300);
      bitmap.height = input.ConsumeIntegralInRange<int32_t>(-2, 40);
      bitmap.dataWidth = input.ConsumeIntegralInRange<int32_t>(-2, 300);
      bitmap.dataRows = input.ConsumeIntegralInRange<int32_t>(-2, 40);
    }
    // Handlers read either size pair (colour conversion the bitmap's, band intake the data's):
    // the rows cover the larger of each.
    const int32_t width = std::max({bitmap.width, bitmap.dataWidth, 0});
    const int32_t height = std::max({bitmap.height, bitmap.dataRows, 0});
    bitmap.stride = static_cast<uint32_t>(width) * 4 + input.ConsumeIntegralInRange<uint32_t>(0, 8);
    bitmap.hasData = input.ConsumeBool() ? 1 : 0;
    const size_t rowCount = static_cast<size_t>(height);
    rows.resize(size_t{bitmap.stride} * rowCount);
    const std::vector<uint8_t> fill = input.ConsumeBytes<uint8_t>(rows.size());
    std::copy(fill.begin(), fill.end(), rows.begin());
    bitmap.data = input.ConsumeBool() || rows.empty() ? nullptr : rows.data();
    if (bitmap.data == nullptr) bitmap.stride = input.ConsumeIntegral<uint32_t>();
  }
};

uint32_t Format(FuzzedDataProvider &input) {
  return input.ConsumeBool()
             ? input.PickValueInArray<uint32_t>({PXR_FORMAT_COLOR_BGR24, PXR_FORMAT_COLOR_RGB32,
                                                 PXR_FORMAT_COLOR_CMYK32, PXR_FORMAT_GRAY8_HI,
                                                 PXR_FORMAT_GRAY1})
             : input.ConsumeIntegral<uint32_t>();
}

template <typename F>
F Slot(void **table, uint32_t slot) {
  return reinterpret_cast<F>(table[slot]);
}

// A resolution or paper edge: none, negative, the lowest value, or up to `most`. Larger ones are
// left out: a blank page is encoded whole, and a host that asks for a page of billions of dots
// gets one (its own bounds decide what it asks for).
int32_t Measure(FuzzedDataProvider &input, int32_t most) {
  return input.ConsumeBool() ? input.PickValueInArray<int32_t>({INT32_MIN, -1, 0})
                             : input.ConsumeIntegralInRange<int32_t>(1, most);
}

// Page geometry: mostly the printer's own, sometimes odd.
void PageArguments(FuzzedDataProvider &input, int32_t *dpi, int32_t *paper) {
  if (input.ConsumeBool()) {
    dpi[0] = input.PickValueInArray<int32_t>({600, 1200});
    dpi[1] = 600;
    paper[0] = input.ConsumeIntegralInRange<int32_t>(1, 8500);
    paper[1] = input.ConsumeIntegralInRange<int32_t>(1, 14000);
  } else {
    dpi[0] = Measure(input, 2400);
    dpi[1] = Measure(input, 2400);
    paper[0] = Measure(input, 15000);
    paper[1] = Measure(input, 15000);
  }
}

}  // namespace

void RunHandlerSequence(FuzzedDataProvider &input, void *hostJob) {
  QelFailAllocationAt(0);
  const std::string initString = input.ConsumeRandomLengthString(64);
  // Which allocation from here on fails: 0 none.
  QelFailAllocationAt(input.ConsumeIntegralInRange<uint32_t>(0, 64));
  void *table[HandlerSlotCount] = {};
  JobContext *ctx = nullptr;
  if (QelInitialize(initString.c_str(), hostJob, table, &ctx) != 0 || ctx == nullptr) {
    QelFailAllocationAt(0);
    if (QelLiveAllocations() != 0) __builtin_trap();
    return;
  }
  for (int call = 0; call < MaxCalls && input.remaining_bytes() > 0; ++call) {
    switch (input.ConsumeIntegralInRange<int>(0, 18)) {
      case 0:
        Slot<QelTerminateJobFn>(table, SLOT_TERMINATE_JOB)(ctx);
        break;
      case 1: {
        FuzzBitmap band(input, PXR_FORMAT_GRAY1);
        Slot<QelWriteBandFn>(table, SLOT_WRITE_BAND)(ctx, &band.bitmap);
        break;
      }
      case 2: {
        const uint32_t format = Format(input);
        const uint8_t flags = input.ConsumeIntegral<uint8_t>();
        uint8_t pixel[8] = {};
        uint8_t out[8] = {};
        for (uint8_t &b : pixel) b = input.ConsumeIntegral<uint8_t>();
        Slot<QelConvertPixelFn>(table, SLOT_CONVERT_PIXEL)(ctx, format, &flags, nullptr, pixel, out);
        break;
      }
      case 3: {
        const uint32_t flags = input.ConsumeIntegral<uint32_t>();
        FuzzBitmap src(input, Format(input));
        FuzzBitmap dst(input, Format(input), &src.bitmap);
        Slot<QelConvertBitmapFn>(table, SLOT_CONVERT_BITMAP)(ctx, flags, &src.bitmap, &dst.bitmap);
        break;
      }
      case 4: {
        const std::vector<uint8_t> oem = input.ConsumeBytes<uint8_t>(
            input.ConsumeIntegralInRange<size_t>(0, 1024));
        Slot<QelStartDocFn>(table, SLOT_START_DOC)(ctx, nullptr, input.ConsumeIntegralInRange<int32_t>(0, 1),
                                        0, 0, static_cast<uint32_t>(oem.size()),
                                        oem.empty() ? nullptr : oem.data());
        break;
      }
      case 5:
        Slot<QelEndDocFn>(table, SLOT_END_DOC)(ctx);
        break;
      case 6:
        Slot<QelStartJobFn>(table, SLOT_START_JOB)(ctx);
        break;
      case 7:
        Slot<QelEndJobFn>(table, SLOT_END_JOB)(ctx);
        break;
      case 8: {
        int32_t rect[4];
        for (int32_t &v : rect) v = input.ConsumeIntegralInRange<int32_t>(-16, 20000);
        Slot<QelSetImageAreaFn>(table, SLOT_SET_IMAGE_AREA)(ctx, input.ConsumeIntegralInRange<int32_t>(0, 1), rect);
        break;
      }
      case 9:
        Slot<QelWriteBlankImageFn>(table, SLOT_WRITE_BLANK_IMAGE)(ctx);
        break;
      case 10:
        Slot<QelEndPageImageFn>(table, SLOT_END_PAGE_IMAGE)(ctx);
        break;
      case 11: {
        const uint32_t type = input.ConsumeIntegralInRange<uint32_t>(0, 12);
        std::vector<uint8_t> request =
            input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 256));
        uint32_t answerSize = input.ConsumeIntegralInRange<uint32_t>(0, 512);
        std::vector<uint8_t> answer(answerSize);
        Slot<QelQueryInfoFn>(table, SLOT_QUERY_INFO)(ctx, type, static_cast<uint32_t>(request.size()),
                                         request.empty() ? nullptr : request.data(), &answerSize,
                                         answer.empty() ? nullptr : answer.data());
        break;
      }
      case 12:
      case 13: {
        int32_t dpi[2];
        int32_t paper[2];
        PageArguments(input, dpi, paper);
        const int16_t source = input.ConsumeIntegral<int16_t>();
        const std::string media = input.ConsumeRandomLengthString(24);
        const int32_t copies = input.ConsumeIntegral<int32_t>();
        const uint32_t slot = input.ConsumeBool() ? SLOT_START_PAGE : SLOT_INSERT_BLANK_PAGE;
        Slot<QelStartPageFn>(table, slot)(ctx, dpi, paper, source,
                                  input.ConsumeBool() ? nullptr : media.c_str(), 0, copies);
        break;
      }
      case 14:
        Slot<QelEndPageFn>(table, SLOT_END_PAGE)(ctx);
        break;
      case 15:
      case 16: {
        FuzzBitmap gray(input, PXR_FORMAT_GRAY8_HI);
        FuzzBitmap out(input, PXR_FORMAT_GRAY1, input.ConsumeBool() ? &gray.bitmap : nullptr);
        if (input.ConsumeBool()) {
          Slot<QelHalftoneBandFn>(table, SLOT_HALFTONE_BAND)(ctx, input.ConsumeIntegral<int32_t>(), &gray.bitmap,
                                              &out.bitmap);
        } else {
          const uint8_t tag = input.ConsumeIntegral<uint8_t>();
          Slot<QelHalftoneTaggedBandFn>(table, SLOT_HALFTONE_TAGGED_BAND)(ctx, nullptr, &tag, &gray.bitmap,
                                                     &out.bitmap);
        }
        break;
      }
      case 17:
        Slot<QelNotifyEventFn>(table, SLOT_NOTIFY_EVENT)(
            ctx, input.ConsumeIntegralInRange<int32_t>(-1, 3));
        break;
      case 18: {
        uint8_t record[64] = {};
        Slot<QelStartJobExFn>(table, SLOT_START_JOB_EX)(ctx, record);
        break;
      }
    }
  }
  QelFailAllocationAt(0);
  QelDeinitialize(ctx);
  if (QelLiveAllocations() != 0) __builtin_trap();  // the module kept a block past its job
}

}  // namespace qelfuzz
