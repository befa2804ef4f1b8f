// Encoder output chains: the host's encoders own no output memory. Each asks its plane's chain
// for room through EncoderOutputCallback and gets 64 KiB chunks (the first 20 bytes larger),
// which the page image assembly writes where they lie, one IMAGELEN line per chunk.
#include "qelrender/host_services.h"
#include "platform/platform.h"
#include "stream/stream.h"

void EncoderOutputCallback(void *callbackArg, void **buffer, uint32_t *count) {
  auto *chain = static_cast<PlaneChain *>(callbackArg);
  uint32_t capacity = FirstChunkCapacity;
  if (*buffer != nullptr) {
    // The count is what went into the buffer handed out last, the chain's tail. A chain without
    // a chunk has nowhere to put it; a count beyond the chunk is held to its capacity, so that
    // writing the chunk never reads past its block.
    ImageChunk *tail = chain->tail;
    if (tail != nullptr) {
      tail->used = *count < tail->capacity ? *count : tail->capacity;
    }
    if (*count < ChunkCapacity) return;
    capacity = ChunkCapacity;
  }

  auto *chunk = static_cast<ImageChunk *>(QelAlloc(sizeof(ImageChunk) + capacity));
  if (chunk == nullptr) {
    // No room: the encoder gets no buffer, and the page image is refused at EndPageImage
    // instead of going out truncated.
    chain->allocFailed = 1;
    *buffer = nullptr;
    *count = 0;
    return;
  }
  chunk->next = nullptr;
  chunk->capacity = capacity;
  chunk->used = 0;
  if (chain->tail != nullptr) {
    chain->tail->next = chunk;
  } else {
    chain->head = chunk;
  }
  chain->tail = chunk;
  *buffer = ChunkPayload(chunk);
  *count = capacity;
}

void ReleasePlaneChain(PlaneChain *chain) {
  ImageChunk *chunk = chain->head;
  while (chunk != nullptr) {
    ImageChunk *next = chunk->next;
    QelFree(chunk);
    chunk = next;
  }
  chain->head = nullptr;
  chain->tail = nullptr;
  chain->allocFailed = 0;
}
