/*
 * Builds a tree of registry keys and values in memory from text fed in blocks of any size. The
 * parser reports pieces through the On... methods; they gather in pendingPath_ and pendingValue_
 * until OnKeyEnd or OnValueEnd stores them. Keys refer to each other by index into keys_, and two
 * maps from uppercased text to indices serve the lookups, so case does not matter there. End must
 * follow the last Feed, as it finishes the parser and puts each key's children in order; Load does
 * both.
 */
#include "platform/winereg_hive.h"

#include <algorithm>

#include "platform/codepage1252.h"

namespace platform {

WineRegHive::WineRegHive() : parser_(this) {
    // The root is index 0 under the empty path: Find returns it for an empty path, and OnKeyEnd
    // starts every walk from it.
    keys_.emplace_back();  // the root
    byUpperPath_.emplace(std::u16string(), 0);
}

void WineRegHive::Load(std::string_view bytes, std::size_t blockSize) {
    // A block size of zero would never advance the loop.
    if (blockSize == 0) blockSize = 1;
    for (std::size_t at = 0; at < bytes.size(); at += blockSize) {
        Feed(bytes.data() + at, std::min(blockSize, bytes.size() - at));
    }
    End();
}

void WineRegHive::Feed(const char* data, std::size_t size) { parser_.Feed(data, size); }

void WineRegHive::End() {
    parser_.Finish();
    for (Key& key : keys_) {
        // Just the lists of child indices are reordered. The keys stay where they are in keys_, so
        // the indices held by the maps remain valid.
        std::sort(key.children.begin(), key.children.end(),
                  [this](std::uint32_t a, std::uint32_t b) {
                      return CompareUnitsIgnoreCase(keys_[a].name, keys_[b].name) < 0;
                  });
    }
}

std::u16string WineRegHive::UpperPath(std::u16string_view path) {
    std::u16string out;
    out.reserve(path.size());
    for (char16_t u : path) out.push_back(UpperUnit(u));
    return out;
}

std::uint32_t WineRegHive::Find(std::u16string_view path) const {
    std::u16string upper;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find(u'\\', at);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > at) {
            if (!upper.empty()) upper.push_back(u'\\');
            for (std::size_t i = at; i < end; ++i) upper.push_back(UpperUnit(path[i]));
        }
        at = end + 1;
    }
    auto it = byUpperPath_.find(upper);
    return it == byUpperPath_.end() ? kNoKey : it->second;
}

// The key's index takes the first two units, high half first, and the uppercased name follows; key
// 65538 (0x10002) gives units 1 and 2. The fixed width keeps equal names under different keys
// apart.
std::u16string WineRegHive::ValueSlot(std::uint32_t key, std::u16string_view name) {
    std::u16string slot;
    slot.reserve(name.size() + 2);
    slot.push_back(static_cast<char16_t>(key >> 16));
    slot.push_back(static_cast<char16_t>(key & 0xFFFF));
    for (char16_t u : name) slot.push_back(UpperUnit(u));
    return slot;
}

// The pointer leads into the key's vector of values, so feeding more text may invalidate it or
// change what it points to.
const WineRegHive::Value* WineRegHive::FindValue(std::uint32_t key,
                                                 std::u16string_view name) const {
    auto it = valueBySlot_.find(ValueSlot(key, name));
    return it == valueBySlot_.end() ? nullptr : &keys_[key].values[it->second];
}

// Non-empty bytes take precedence over text. The bytes 41 00 42 00 give "AB", low byte first, and
// the result ends before the first NUL. For other types text is left as it was.
bool WineRegHive::ReadString(const Value& value, std::u16string* text) {
    if (value.type != RegSz && value.type != RegExpandSz) return false;
    if (!value.bytes.empty()) {
        // hex(1) / hex(2): UTF-16LE bytes; an odd last byte is dropped.
        text->clear();
        for (std::size_t i = 0; i + 1 < value.bytes.size(); i += 2) {
            text->push_back(static_cast<char16_t>(value.bytes[i] | (value.bytes[i + 1] << 8)));
        }
    } else {
        *text = value.text;
    }
    auto nul = text->find(u'\0');
    if (nul != std::u16string::npos) text->resize(nul);
    return true;
}

void WineRegHive::OnKeyText(std::u16string_view piece) { pendingPath_.append(piece); }

// Values that follow an aborted key are dropped by OnValueEnd until another key is complete.
void WineRegHive::OnKeyAbort() {
    pendingPath_.clear();
    currentKey_ = kNoKey;
}

void WineRegHive::OnKeyEnd() {
    // Creates the key and every parent that the file leaves implied.
    std::uint32_t parent = 0;
    std::u16string upper;
    std::size_t at = 0;
    const std::u16string& path = pendingPath_;
    while (at <= path.size()) {
        std::size_t end = path.find(u'\\', at);
        if (end == std::u16string::npos) end = path.size();
        if (end > at) {
            if (!upper.empty()) upper.push_back(u'\\');
            for (std::size_t i = at; i < end; ++i) upper.push_back(UpperUnit(path[i]));
            // A known prefix just moves parent down. For A\B in an empty hive, A is made under the
            // root and then B under A; a later A\C finds A and adds only C.
            auto it = byUpperPath_.find(upper);
            if (it != byUpperPath_.end()) {
                parent = it->second;
            } else {
                auto index = static_cast<std::uint32_t>(keys_.size());
                keys_.emplace_back();
                // The name keeps the case in which the key was first met; only the lookup path is
                // uppercased.
                keys_.back().name = path.substr(at, end - at);
                // The parent is reached by index because the emplace_back above may have moved all
                // the keys.
                keys_[parent].children.push_back(index);
                byUpperPath_.emplace(upper, index);
                parent = index;
            }
        }
        at = end + 1;
    }
    currentKey_ = parent;
    pendingPath_.clear();
}

void WineRegHive::OnValueNameText(std::u16string_view piece) { pendingValue_.name.append(piece); }

void WineRegHive::OnValueType(std::uint32_t type) { pendingValue_.type = type; }

void WineRegHive::OnValueText(std::u16string_view piece) { pendingValue_.text.append(piece); }

void WineRegHive::OnValueBytes(const std::uint8_t* bytes, std::size_t count) {
    pendingValue_.bytes.insert(pendingValue_.bytes.end(), bytes, bytes + count);
}

void WineRegHive::OnValueEnd() {
    if (currentKey_ != kNoKey) {
        auto& values = keys_[currentKey_].values;
        // The index offered is the one push_back will fill. If the slot exists, emplace keeps the
        // old index and the later value replaces the earlier one in place.
        auto slot = valueBySlot_.emplace(ValueSlot(currentKey_, pendingValue_.name),
                                         static_cast<std::uint32_t>(values.size()));
        if (slot.second)
            values.push_back(std::move(pendingValue_));
        else
            values[slot.first->second] = std::move(pendingValue_);  // a repeated name
    }
    // A moved-from value has no promised contents, and a value without a key was not moved at all;
    // the reset keeps either from leaking into the next one.
    pendingValue_ = Value();
}

void WineRegHive::OnValueAbort() { pendingValue_ = Value(); }

}  // namespace platform
