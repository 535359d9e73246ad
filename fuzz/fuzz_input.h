// Reads a fuzzer's bytes as a sequence of fields. Texts end at a NUL byte (or at the end
// of the input), so an input can be written by hand: a few numbers, then NUL-separated
// texts. Reading past the end gives zeros and empty texts, so every input decodes.
#ifndef REGEX_FUZZ_FUZZ_INPUT_H
#define REGEX_FUZZ_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

class FuzzInput {
 public:
  // At most `longTexts` texts are repeated by longText(); later ones stay as they are.
  FuzzInput(const uint8_t* data, size_t size, size_t longTexts = SIZE_MAX)
      : data_(data), size_(size), pos_(0), longTexts_(longTexts) {}

  bool empty() const { return pos_ >= size_; }

  uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Big-endian, as Perl's pack("n") and pack("N") write them.
  uint16_t u16() { return static_cast<uint16_t>((u8() << 8) | u8()); }
  uint32_t u32() { return (static_cast<uint32_t>(u16()) << 16) | u16(); }

  // The bytes up to the next NUL, which is consumed.
  std::string text() {
    const uint8_t* start = data_ + pos_;
    const size_t left = size_ - pos_;
    const void* nul = memchr(start, 0, left);
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : left;
    pos_ += nul ? n + 1 : n;
    return std::string(reinterpret_cast<const char*>(start), n);
  }

  // A text led by a length byte: with its top bit set the text is repeated up to
  // (byte & 0x7F) * 160 bytes, which reaches past the host's 16383-character strings.
  std::string longText() {
    const uint8_t lead = u8();
    std::string piece = text();
    if (!(lead & 0x80) || piece.empty() || longTexts_ == 0) {
      return piece;
    }
    longTexts_--;
    const size_t target = static_cast<size_t>(lead & 0x7F) * 160;
    std::string out;
    out.reserve(target + piece.size());
    while (out.size() < target) out += piece;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_;
  size_t longTexts_;
};

#endif
