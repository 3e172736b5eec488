#include "platform/key_sequence.h"

namespace jqt {

namespace {

constexpr unsigned char kEsc = 0x1B;

unsigned char ByteAt(std::string_view text, size_t at) {
  return static_cast<unsigned char>(text[at]);
}

// The number of bytes of a UTF-8 character that begins with @a lead; 1 for
// anything that does not begin a longer one.
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

bool IsContinuationByte(unsigned char byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

// The byte that ends a control sequence ("\e[" or "\eO", then parameter
// and intermediate bytes).
bool IsFinalByte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

bool IsControlSequence(std::string_view key) {
  return key.size() >= 2 && key[0] == '\x1b' &&
         (key[1] == '[' || key[1] == 'O');
}

}  // namespace

bool IsWholeKey(std::string_view key) {
  if (key.empty()) return false;
  if (ByteAt(key, 0) != kEsc) return key.size() >= Utf8Length(ByteAt(key, 0));
  if (key.size() == 1) return false;
  if (!IsControlSequence(key)) {
    // Alt and a key: Esc, then that key's character.
    return key.size() - 1 >= Utf8Length(ByteAt(key, 1));
  }
  if (key.size() < 3) return false;
  // The Linux console sends its function keys F1 to F5 as "\e[[A" to
  // "\e[[E": the second "[" is not yet the end.
  if (key[1] == '[' && key[2] == '[') return key.size() == 4;
  return IsFinalByte(ByteAt(key, key.size() - 1));
}

bool ContinuesKey(std::string_view key, unsigned char next) {
  if (key == "\x1b") return next != kEsc;
  if (IsControlSequence(key)) return next >= 0x20 && next <= 0x7E;
  return IsContinuationByte(next);
}

int KeyCodeOf(std::string_view key) {
  if (key == "\x1b") return kEsc;
  if (ByteAt(key, 0) == kEsc) return 0;
  return ByteAt(key, 0);
}

}  // namespace jqt
