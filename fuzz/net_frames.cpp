// Fuzz target: cutting received frames. The bytes arrive in pieces whose
// sizes the first byte picks; every length field, flag and body must end in
// a packet, a wait for more, a dropped frame or a broken stream, never a
// read or write outside the reader's areas.
#include <cstdint>
#include <cstring>

#include "src/net/Frames.h"

namespace {

class Pieces : public rpgcore::ByteSource {
 public:
  Pieces(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void more(size_t n) { arrived_ = arrived_ + n > size_ ? size_ : arrived_ + n; }
  bool done() const { return arrived_ == size_; }
  bool take(int n, uint8_t* dst) override {
    if (n < 0 || arrived_ - at_ < static_cast<size_t>(n)) return false;
    std::memcpy(dst, data_ + at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_, arrived_ = 0, at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 64;
  static rpgcore::FrameReader* reader = new rpgcore::FrameReader();
  reader->reset();
  Pieces source(data + 1, size - 1);
  volatile uint32_t sink = 0;
  while (!source.done()) {
    source.more(piece);
    for (;;) {
      rpgcore::FrameReader::Result r = reader->next(source);
      if (r == rpgcore::FrameReader::Result::Packet) {
        sink = sink + reader->command();
        if (reader->payloadLength() > 0)
          sink = sink + reader->payload()[reader->payloadLength() - 1];
        continue;
      }
      if (r == rpgcore::FrameReader::Result::Dropped) continue;
      if (r == rpgcore::FrameReader::Result::Broken) return 0;
      break;
    }
  }
  return 0;
}
