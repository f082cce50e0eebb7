/*
 * Runs FirstArgument over a table of raw command tails, from empty and blank ones to names with
 * quotes, control characters and high bytes.
 */
#include "fidonet/common/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace fidonet {
namespace {

TEST(FirstArgument, SplitsAtSpacesAndControlCharacters) {
    const struct {
        std::string tail;
        std::string first;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t\r\n", ""},
        {"mail.msg", "mail.msg"},
        {"  mail.msg  ", "mail.msg"},
        {"one.msg two.msg", "one.msg"},
        {"\tone.msg\ttwo.msg", "one.msg"},
        {"one\x01two", "one"},
        {"\"my mail.msg\"", "\"my"},  // no quoting
        {"C:\\FIDO\\0000ABCD.PKT", "C:\\FIDO\\0000ABCD.PKT"},
        {"\xe4\xf6.msg x", "\xe4\xf6.msg"},  // bytes from 0x80 up belong to names
    };
    // The result is a view into c.tail, which lives in the table and so outlasts the comparison.
    for (const auto& c : cases) EXPECT_EQ(FirstArgument(c.tail), c.first) << c.tail;
}

}  // namespace
}  // namespace fidonet
