/*
 * Reads a compiled terminfo entry, in its 16-bit or 32-bit number format, and answers lookups of
 * its capabilities. Parse walks the sections in file order with a bounds-checked cursor and
 * refuses the whole entry at the first one that does not fit. What it keeps are positions in the
 * entry's own bytes, checked once there, so the lookups need only test their index.
 */
#include "platform/unix/terminal/CompiledEntry.h"

#include <algorithm>
#include <cstring>

namespace morvel {
namespace {

constexpr int kLegacyMagic = 0432, kWideNumbersMagic = 01036;

// Reads the file's numbers from the front, never past its end.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  std::size_t At() const { return at_; }
  bool AtEnd() const { return at_ == bytes_.size(); }
  bool Skip(std::size_t count) {
    // at_ never exceeds the size, so the subtraction cannot wrap, as at_ + count could for a huge
    // count.
    if (count > bytes_.size() - at_) return false;
    at_ += count;
    return true;
  }
  // Sections of numbers start on an even byte.
  bool SkipToEven() { return at_ % 2 == 0 || Skip(1); }
  // A little-endian two's complement number of `width` bytes, 2 or 4.
  bool Signed(std::size_t width, int& value) {
    if (width > bytes_.size() - at_) return false;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // Without the unsigned char step, a byte of 0x80 or more could sign-extend and set the
      // higher bits.
      bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
    }
    at_ += width;
    // The narrowing gives the sign: bytes FF FF make 65535, which as 16 bits is -1.
    value = width == 2 ? static_cast<std::int16_t>(bits) : static_cast<std::int32_t>(bits);
    return true;
  }
  // A count or a size: never negative.
  bool Count(std::size_t& count) {
    int value = 0;
    if (!Signed(2, value) || value < 0) return false;
    count = static_cast<std::size_t>(value);
    return true;
  }
  // `count` string offsets; a negative one (absent, cancelled) is kept as -1.
  bool Offsets(std::size_t count, std::vector<int>& offsets) {
    offsets.resize(count);
    for (int& offset : offsets) {
      if (!Signed(2, offset)) return false;
      offset = std::max(offset, -1);
    }
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The length of the string at `offset` in `table`, which must end it; false where it does not.
bool StringLength(std::string_view table, int offset, std::size_t& length) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return false;
  length = table.find('\0', static_cast<std::size_t>(offset));
  if (length == std::string_view::npos) return false;
  length -= static_cast<std::size_t>(offset);
  return true;
}

}  // namespace

std::optional<CompiledEntry> CompiledEntry::Read(std::string bytes) {
  // Parsing starts after the move, on the entry's own copy. Positions rather than pointers are
  // kept, so they still hold when the entry itself is moved; a short string's characters move with
  // it.
  CompiledEntry entry(std::move(bytes));
  if (!entry.Parse()) return std::nullopt;
  return entry;
}

bool CompiledEntry::Parse() {
  if (bytes_.size() > kLargest) return false;
  const std::string_view bytes = bytes_;
  Cursor in(bytes);
  int magic = 0;
  std::size_t namesSize = 0, numberCount = 0, stringCount = 0, tableSize = 0;
  if (!in.Signed(2, magic) || (magic != kLegacyMagic && magic != kWideNumbersMagic)) return false;
  const std::size_t width = magic == kLegacyMagic ? 2 : 4;
  if (!in.Count(namesSize) || !in.Count(flagCount_) || !in.Count(numberCount) ||
      !in.Count(stringCount) || !in.Count(tableSize)) {
    return false;
  }
  // The terminal's names are passed over unread.
  if (!in.Skip(namesSize)) return false;
  flagsAt_ = in.At();
  // The header takes 12 bytes, so names of 5 and 2 flags end at 19, and one padding byte brings
  // the numbers to 20.
  if (!in.Skip(flagCount_) || !in.SkipToEven()) return false;
  numbers_.resize(numberCount);
  for (int& number : numbers_) {
    if (!in.Signed(width, number)) return false;
    // Absent (-1) and cancelled (-2) numbers both become -1, the value Get also gives for an index
    // past the end.
    number = std::max(number, -1);
  }
  std::vector<int> offsets;
  if (!in.Offsets(stringCount, offsets)) return false;
  const std::size_t tableAt = in.At();
  if (!in.Skip(tableSize)) return false;
  const std::string_view table = bytes.substr(tableAt, tableSize);
  for (const int offset : offsets) {
    std::size_t length = 0;
    if (offset >= 0 && !StringLength(table, offset, length)) return false;
    // Stored from the start of the file: offset 7 in a table at 100 becomes 107.
    strings_.push_back(offset < 0 ? kNone : static_cast<std::uint32_t>(tableAt + offset));
  }

  // ncurses's extended capabilities, where the file goes on.
  if (in.AtEnd() || !in.SkipToEven() || in.AtEnd()) return true;
  // `items`, the table's count of values and names, is what the three counts before it give.
  std::size_t flags = 0, numbers = 0, strings = 0, items = 0, extendedSize = 0;
  if (!in.Count(flags) || !in.Count(numbers) || !in.Count(strings) || !in.Count(items) ||
      !in.Count(extendedSize)) {
    return false;
  }
  // Kept before the flags are skipped, for Has to index later.
  extendedFlagsAt_ = in.At();
  std::vector<int> values, names;
  // Extended numbers are stepped over and extended strings only checked; names are needed for all
  // three kinds, in the order flags, numbers, strings.
  if (!in.Skip(flags) || !in.SkipToEven() || !in.Skip(numbers * width) ||
      !in.Offsets(strings, values) || !in.Offsets(flags + numbers + strings, names)) {
    return false;
  }
  const std::size_t extendedAt = in.At();
  if (!in.Skip(extendedSize)) return false;
  const std::string_view extended = bytes.substr(extendedAt, extendedSize);
  // The names come after the values' strings.
  std::size_t namesAt = 0;
  for (const int value : values) {
    std::size_t length = 0;
    if (value < 0) continue;
    if (!StringLength(extended, value, length)) return false;
    // Name offsets count from the end of the last value: "ab" at 0 and "xyz" at 3 end at 3 and 7
    // with their NULs, so the names start at 7. With no values they start at 0.
    namesAt = std::max(namesAt, static_cast<std::size_t>(value) + length + 1);
  }
  const std::string_view nameTable = extended.substr(namesAt);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t length = 0;
    if (!StringLength(nameTable, names[i], length)) return false;  // every capability is named
    // Flags are named first, so name i belongs to flag byte i.
    if (i < flags) {
      extendedFlagNames_.push_back(static_cast<std::uint32_t>(extendedAt + namesAt + names[i]));
    }
  }
  return true;
}

bool CompiledEntry::Has(Flag flag) const {
  // Only 1 means set; a cancelled flag holds another nonzero byte. The index is tested first, as
  // an entry may hold fewer flags than are asked for.
  return flag < flagCount_ && bytes_[flagsAt_ + flag] == 1;
}

int CompiledEntry::Get(Number number) const {
  return number < numbers_.size() ? numbers_[number] : -1;
}

const char* CompiledEntry::Get(String string) const {
  if (string >= strings_.size() || strings_[string] == kNone) return nullptr;
  // Parse has found the NUL that ends this string. The pointer is into the entry's bytes and lasts
  // no longer than they do.
  return bytes_.c_str() + strings_[string];
}

bool CompiledEntry::Has(std::string_view extendedFlag) const {
  for (std::size_t i = 0; i < extendedFlagNames_.size(); ++i) {
    if (std::string_view(bytes_.c_str() + extendedFlagNames_[i]) == extendedFlag) {
      return bytes_[extendedFlagsAt_ + i] == 1;
    }
  }
  // A flag the entry does not name counts as not set.
  return false;
}

}  // namespace morvel
