/*
 * Turns parser events into a key tree that can be searched by path and by name. Key text gathers
 * in pendingPath_ until its header closes; currentKey_ then names the key that receives the values
 * after it. A value builds up in pendingValue_ and is filed at its end event. Keys sit in one
 * vector and refer to one another by index, and two hash maps lead from slots to positions. End()
 * must run before children and values are read in sorted order.
 */
#include "assocdump/wine/reg_hive.h"

#include <algorithm>

#include "assocdump/wine/codepage1252.h"

namespace assocdump::wine {

// Index 0 is the root, which has no slot; Find() and OnKeyEnd() start their walks there.
RegHive::RegHive() : parser_(this) {
    keys_.emplace_back();  // the root
}

void RegHive::Load(std::string_view bytes, std::size_t blockSize) {
    if (blockSize == 0) blockSize = 1;
    for (std::size_t at = 0; at < bytes.size(); at += blockSize) {
        Feed(bytes.data() + at, std::min(blockSize, bytes.size() - at));
    }
    End();
}

void RegHive::Feed(const char* data, std::size_t size) { parser_.Feed(data, size); }

// Finish() comes first because it can still deliver the last value. Sorting children moves just
// their indices, so keyBySlot_ stays right, but sorting values moves the values themselves, so
// their positions are written anew.
void RegHive::End() {
    parser_.Finish();
    for (std::uint32_t k = 0; k < keys_.size(); ++k) {
        Key& key = keys_[k];
        std::sort(key.children.begin(), key.children.end(),
                  [this](std::uint32_t a, std::uint32_t b) {
                      return CompareUnitsFolded(keys_[a].name, keys_[b].name) < 0;
                  });
        std::sort(key.values.begin(), key.values.end(), [](const Value& a, const Value& b) {
            return CompareUnitsFolded(a.name, b.name) < 0;
        });
        for (std::uint32_t v = 0; v < key.values.size(); ++v) {
            valueBySlot_[Slot(k, key.values[v].name)] = v;
        }
    }
}

// The index takes two units whatever its size, so it can't run into the name: key 0x00010002 with
// "Ab" gives 0001 0002 a b.
std::u16string RegHive::Slot(std::uint32_t key, std::u16string_view name) {
    std::u16string slot;
    slot.reserve(name.size() + 2);
    slot.push_back(static_cast<char16_t>(key >> 16));
    slot.push_back(static_cast<char16_t>(key & 0xFFFF));
    for (char16_t u : name) slot.push_back(LowerUnit(u));
    return slot;
}

std::uint32_t RegHive::Child(std::uint32_t parent, std::u16string_view name) const {
    auto it = keyBySlot_.find(Slot(parent, name));
    return it == keyBySlot_.end() ? kNoKey : it->second;
}

namespace {

// Calls visit(component) for each non-empty component of a backslash path.
template <typename Visit>
void ForEachComponent(std::u16string_view path, Visit visit) {
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find(u'\\', at);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > at) visit(path.substr(at, end - at));
        at = end + 1;
    }
}

}  // namespace

// An empty path gives the root. Once a component is missing, the result stays kNoKey.
std::uint32_t RegHive::Find(std::u16string_view path) const {
    std::uint32_t key = 0;
    ForEachComponent(path, [&](std::u16string_view name) {
        if (key != kNoKey) key = Child(key, name);
    });
    return key;
}

// kNoKey may be passed as the key: no value is filed under it, so the result is null.
const RegHive::Value* RegHive::FindValue(std::uint32_t key, std::u16string_view name) const {
    auto it = valueBySlot_.find(Slot(key, name));
    return it == valueBySlot_.end() ? nullptr : &keys_[key].values[it->second];
}

bool RegHive::ReadString(const Value& value, std::u16string* text) {
    if (value.text.empty() && value.bytes.empty()) {
        text->clear();  // no data reads as the empty string, whatever the type
        return true;
    }
    if (value.type != RegSz && value.type != RegExpandSz) return false;
    if (!value.bytes.empty()) {
        // hex(1) / hex(2): UTF-16LE bytes; an odd last byte is dropped.
        text->clear();
        // Low byte first: 41 00 gives unit 0x0041.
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

void RegHive::OnKeyText(std::u16string_view piece) { pendingPath_.append(piece); }

// Without a current key, the values after a broken header are dropped instead of joining the
// section before it.
void RegHive::OnKeyAbort() {
    pendingPath_.clear();
    currentKey_ = kNoKey;
}

void RegHive::OnKeyEnd() {
    // Creates the key and every parent that the file leaves implied.
    std::size_t depth = 0;
    // Counting first means that a path that is too deep creates no keys at all.
    ForEachComponent(pendingPath_, [&](std::u16string_view) { ++depth; });
    currentKey_ = kNoKey;
    if (depth <= MaxKeyDepth) {
        std::uint32_t parent = 0;
        ForEachComponent(pendingPath_, [&](std::u16string_view name) {
            // The 0 is a placeholder until a new key has its index. In an empty hive A\B makes A
            // key 1 and B key 2; a later a\b finds both and keeps the first spelling.
            auto slot = keyBySlot_.emplace(Slot(parent, name), 0);
            if (slot.second) {
                auto index = static_cast<std::uint32_t>(keys_.size());
                keys_.emplace_back();
                keys_.back().name = name;
                keys_[parent].children.push_back(index);
                slot.first->second = index;
            }
            parent = slot.first->second;
        });
        currentKey_ = parent;
    }
    pendingPath_.clear();
}

void RegHive::OnValueNameText(std::u16string_view piece) { pendingValue_.name.append(piece); }

void RegHive::OnValueType(std::uint32_t type) { pendingValue_.type = type; }

void RegHive::OnValueText(std::u16string_view piece) { pendingValue_.text.append(piece); }

void RegHive::OnValueBytes(const std::uint8_t* bytes, std::size_t count) {
    pendingValue_.bytes.insert(pendingValue_.bytes.end(), bytes, bytes + count);
}

void RegHive::OnValueEnd() {
    if (currentKey_ != kNoKey) {
        auto& values = keys_[currentKey_].values;
        // emplace leaves an existing slot alone, so a repeated name yields the old position and
        // the later value takes that place.
        auto slot = valueBySlot_.emplace(Slot(currentKey_, pendingValue_.name),
                                         static_cast<std::uint32_t>(values.size()));
        if (slot.second)
            values.push_back(std::move(pendingValue_));
        else
            values[slot.first->second] = std::move(pendingValue_);  // a repeated name
    }
    pendingValue_ = Value();
}

void RegHive::OnValueAbort() { pendingValue_ = Value(); }

}  // namespace assocdump::wine
