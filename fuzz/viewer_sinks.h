// The viewer fuzzers' standard output and error: a sink that keeps what it
// is given, and refuses a write that would take it past a limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/recoder.h"

namespace lexivo::fuzz {

class StringSink final : public viewer::ByteSink {
  public:
    explicit StringSink(std::size_t limit = SIZE_MAX) : limit(limit) {}
    bool Write(const char* bytes, std::size_t count) override {
        if (count > limit - text.size()) {
            refused = true;
            return false;
        }
        text.append(bytes, count);
        return true;
    }
    std::string text;
    bool refused = false;  // a write was refused

  private:
    std::size_t limit;
};

}  // namespace lexivo::fuzz
