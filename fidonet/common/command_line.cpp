#include "fidonet/common/command_line.h"

namespace fidonet {
namespace {

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::string_view FirstArgument(std::string_view commandTail) {
  std::size_t begin = 0;
  while (begin < commandTail.size() && IsSeparator(commandTail[begin])) ++begin;
  std::size_t end = begin;
  while (end < commandTail.size() && !IsSeparator(commandTail[end])) ++end;
  return commandTail.substr(begin, end - begin);
}

}  // namespace fidonet
