// Which key of the class list first names each class, found in one pass over
// the keys instead of one search from the top of the list per class.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "assocdump/registry_view.h"

namespace assocdump {

class ClassIndex {
  public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Reads every key prefix + "\" + name of the list once.
    ClassIndex(RegistryView& registry, const std::string& prefix,
               const std::vector<std::string>& classList);

    // The position in the class list of the first key whose ReadOpen with
    // this class name as its match is not empty, or npos.
    std::size_t FirstNaming(const std::string& className) const;

  private:
    std::unordered_map<std::string, std::size_t> first_;
};

}  // namespace assocdump
