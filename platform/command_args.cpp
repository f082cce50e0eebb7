/*
 * Walks the text once, collecting each argument byte by byte while a quote flag decides whether a
 * blank ends it.
 */
#include "platform/command_args.h"

namespace platform {

std::vector<std::string> SplitCommandTail(std::string_view tail) {
    std::vector<std::string> args;
    // Unsigned, since bytes above 127 may be negative as char and would pass for blanks.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t i = 0;
    while (true) {
        while (i < tail.size() && blank(tail[i])) ++i;
        if (i == tail.size()) break;
        std::string arg;
        bool quoted = false;
        // Quotes may open mid-argument: a"b c"d gives ab cd, and "" alone gives an empty argument.
        for (; i < tail.size() && (quoted || !blank(tail[i])); ++i) {
            if (tail[i] == '"') {
                quoted = !quoted;
            } else {
                arg += tail[i];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

}  // namespace platform
