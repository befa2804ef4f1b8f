// The encoder services of the host interface: C entry points over JbigEncoder. Nothing thrown
// inside gets past them (c_boundary.h).
#include <new>

#include "c_boundary.h"
#include "exported.h"
#include "qelrender/encoder_records.h"
#include "jbig_encoder.h"
#include "log.h"

namespace {

constexpr const char *Tag = "HostEncoder";

// A null handle is logged under the calling service's name and comes back as null, so each caller
// must return at once. Null is the one thing checked here: the cast holds only for a handle that
// HostEncoderCreate returned.
varnel::JbigEncoder *AsEncoder(void *encoder, const char *service) {
  if (encoder == nullptr) varnel::Log(QEL_LOG_ERROR, service, "null encoder handle");
  return static_cast<varnel::JbigEncoder *>(encoder);
}

}  // namespace

// The width is the page's; each image gets its own from HostEncoderSetSize. Null comes back for
// refused arguments and also when there is no memory for the object, as the new is the nothrow
// form.
extern "C" void *HostEncoderCreate(int32_t widthDots, int32_t zero, EncoderOutputFn callback,
                                   void *callbackArg) {
  if (widthDots <= 0 || callback == nullptr) {
    varnel::Log(QEL_LOG_ERROR, Tag, "encoder of width %d%s refused", widthDots,
                callback == nullptr ? " without a callback" : "");
    return nullptr;
  }
  if (zero != 0) varnel::Log(QEL_LOG_WARNING, Tag, "second argument %d ignored", zero);
  return varnel::Guarded("HostEncoderCreate", static_cast<void *>(nullptr), [&]() -> void * {
    return new (std::nothrow) varnel::JbigEncoder(widthDots, callback, callbackArg);
  });
}

// No null check is needed, since deleting null does nothing. An image still open is not completed
// here: without HostEncoderFinish first, the callback never hears how much of the last buffer was
// filled.
extern "C" void HostEncoderDestroy(void *encoder) {
  delete static_cast<varnel::JbigEncoder *>(encoder);
}

extern "C" void HostEncoderSetSize(void *encoder, const void *sizeBlock, int32_t blockSize) {
  varnel::JbigEncoder *self = AsEncoder(encoder, "HostEncoderSetSize");
  if (self == nullptr) return;
  // The size is cast to int32_t to keep the comparison signed; against a size_t, a blockSize of -1
  // would turn huge and pass. Blocks longer than 8 bytes are taken, and only width and height are
  // read from them.
  if (sizeBlock == nullptr || blockSize < static_cast<int32_t>(2 * sizeof(int32_t))) {
    varnel::Log(QEL_LOG_ERROR, "HostEncoderSetSize", "size block of %d bytes refused",
                sizeBlock == nullptr ? 0 : blockSize);
    return;
  }
  const auto *block = static_cast<const EncoderSizeBlock *>(sizeBlock);
  varnel::GuardedVoid("HostEncoderSetSize", [&] { self->SetSize(block->width, block->height); });
}

extern "C" void HostEncoderWrite(void *encoder, const void *firstRow, int32_t rows,
                                 uint32_t bytesPerRow) {
  varnel::JbigEncoder *self = AsEncoder(encoder, "HostEncoderWrite");
  if (self == nullptr) return;
  varnel::GuardedVoid("HostEncoderWrite", [&] {
    // A null firstRow is valid and stands for white rows, so it is passed on without a check.
    self->Write(static_cast<const uint8_t *>(firstRow), rows, bytesPerRow);
  });
}

extern "C" void HostEncoderFinish(void *encoder) {
  varnel::JbigEncoder *self = AsEncoder(encoder, "HostEncoderFinish");
  if (self == nullptr) return;
  varnel::GuardedVoid("HostEncoderFinish", [&] { self->Finish(); });
}
