/*
 * Reads the values of one registry key in sorted name order. ReadOpen returns the first value or
 * looks for an exact match, and NamesGivenByKey collects what such a match could find; both stop
 * at the same non-string value.
 */
#include <algorithm>

#include "assocdump/registry_view.h"

namespace assocdump {
namespace {

std::vector<std::string> SortedValueNames(RegistryView::Key& key) {
    std::vector<std::string> names = key.ValueNames();
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return CompareValueNames(a, b) < 0;
    });
    return names;
}

}  // namespace

void ReadOpen(RegistryView& registry, const std::string& keyPath, const std::string& match,
              std::string* result) {
    result->clear();
    std::unique_ptr<RegistryView::Key> key = registry.OpenKey(keyPath);
    if (!key) return;
    std::vector<std::string> names = SortedValueNames(*key);
    if (names.empty()) return;
    if (match.empty()) {
        if (!key->ReadString(names.front(), result)) result->clear();
        return;
    }
    std::string data;
    for (const std::string& name : names) {
        // A non-string ends the search even if a later value matches: with "A" a number and "b"
        // equal to match, the result is empty.
        if (!key->ReadString(name, &data)) {
            result->clear();
            return;
        }
        if (data == match) {
            *result = data;
            return;
        }
    }
}

std::vector<std::string> NamesGivenByKey(RegistryView& registry, const std::string& keyPath) {
    std::vector<std::string> given;
    std::unique_ptr<RegistryView::Key> key = registry.OpenKey(keyPath);
    if (!key) return given;
    std::string data;
    for (const std::string& name : SortedValueNames(*key)) {
        if (!key->ReadString(name, &data)) break;
        // Empty data is left out, as an empty result from ReadOpen means no match.
        if (!data.empty()) given.push_back(data);
    }
    return given;
}

}  // namespace assocdump
