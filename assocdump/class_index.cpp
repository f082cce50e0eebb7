/*
 * Answers first-key lookups from a hash map that the constructor fills in the order of the class
 * list.
 */
#include "assocdump/class_index.h"

namespace assocdump {

ClassIndex::ClassIndex(RegistryView& registry, const std::string& prefix,
                       const std::vector<std::string>& classList) {
    for (std::size_t i = 0; i < classList.size(); ++i) {
        // If keys 2 and 5 both give "txtfile", the second emplace changes nothing and 2 remains.
        for (std::string& name : NamesGivenByKey(registry, prefix + "\\" + classList[i])) {
            first_.emplace(std::move(name), i);  // keeps the earliest key
        }
    }
}

std::size_t ClassIndex::FirstNaming(const std::string& className) const {
    auto it = first_.find(className);
    return it == first_.end() ? npos : it->second;
}

}  // namespace assocdump
