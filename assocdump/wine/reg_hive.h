// An in-memory copy of one Wine registry file, built from the events of
// RegParser: the key tree with its values, matched and enumerated the way
// Wine's registry does it, by names folded to lower case one UTF-16 unit at
// a time (CompareUnitsFolded): lookups ignore case, and subkeys and values
// come sorted by their folded names.
//
// Each key keeps only its own name; lookups go one path component at a time
// through (parent, name) slots, so the memory held stays linear in the file
// however deep its keys lie. Key sections deeper than Windows allows
// (MaxKeyDepth levels below the file's root) are skipped with their values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assocdump/wine/reg_parser.h"

namespace assocdump::wine {

class RegHive : private RegEvents {
  public:
    struct Value {
        std::u16string name;
        std::uint32_t type = RegNone;
        std::u16string text;              // string forms
        std::vector<std::uint8_t> bytes;  // dword and hex forms
    };
    struct Key {
        std::u16string name;
        std::vector<std::uint32_t> children;  // sorted once loading ends
        std::vector<Value> values;            // sorted once loading ends
    };
    static constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;
    static constexpr std::size_t MaxKeyDepth = 512;

    RegHive();

    // Parses a whole file (the tree is sorted when it returns).
    void Load(std::string_view bytes, std::size_t blockSize = 65536);
    // Incremental loading: Feed() any number of times, then End() once.
    void Feed(const char* data, std::size_t size);
    void End();

    // The key at path (components separated by backslashes, relative to the
    // file's root), or kNoKey. Empty components are skipped.
    std::uint32_t Find(std::u16string_view path) const;
    const Key& At(std::uint32_t index) const { return keys_[index]; }
    std::size_t KeyCount() const { return keys_.size(); }
    // The value of that name (without regard to case), or null.
    const Value* FindValue(std::uint32_t key, std::u16string_view name) const;

    // True when the value's data reads as a string (REG_SZ, REG_EXPAND_SZ,
    // or any type without data, which reads as the empty string); *text gets
    // its data up to the first NUL.
    static bool ReadString(const Value& value, std::u16string* text);

  private:
    void OnKeyText(std::u16string_view piece) override;
    void OnKeyEnd() override;
    void OnKeyAbort() override;
    void OnValueNameText(std::u16string_view piece) override;
    void OnValueType(std::uint32_t type) override;
    void OnValueText(std::u16string_view piece) override;
    void OnValueBytes(const std::uint8_t* bytes, std::size_t count) override;
    void OnValueEnd() override;
    void OnValueAbort() override;

    // The lookup key of a subkey or value name: the index of the key that
    // holds it, then the folded name.
    static std::u16string Slot(std::uint32_t key, std::u16string_view name);
    // The child of parent with that name, or kNoKey.
    std::uint32_t Child(std::uint32_t parent, std::u16string_view name) const;

    std::vector<Key> keys_;
    std::unordered_map<std::u16string, std::uint32_t> keyBySlot_;
    std::unordered_map<std::u16string, std::uint32_t> valueBySlot_;  // index into values
    RegParser parser_;
    std::u16string pendingPath_;
    std::uint32_t currentKey_ = kNoKey;
    Value pendingValue_;
};

}  // namespace assocdump::wine
