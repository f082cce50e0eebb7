/*
 * Checks that FileArgument returns argv[1] unchanged, blanks, tabs and quotes included, and
 * ignores later arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fidonet/common/command_line.h"

namespace fidonet {
namespace {

TEST(FileArgument, TakesTheFirstArgumentWhole) {
    // An empty first argument gives an empty name; the second does not take its place.
    const struct {
        std::vector<std::string> args;  // after the program name
        std::string name;
    } cases[] = {
        {{}, ""},
        {{"mail.msg"}, "mail.msg"},
        {{"my note.msg"}, "my note.msg"},
        {{"my note.msg", "other.msg"}, "my note.msg"},
        {{" lead and trail "}, " lead and trail "},
        {{"tab\there.pkt"}, "tab\there.pkt"},
        {{"\"quoted\".msg"}, "\"quoted\".msg"},
        {{"", "second.msg"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> all{"notedump"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of all, so all must be complete before the first is
        // taken.
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(FileArgument(static_cast<int>(all.size()), argv.data()), c.name) << c.name;
    }
}

}  // namespace
}  // namespace fidonet
