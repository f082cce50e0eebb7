// Puts the scan cases into this platform's machine registry and creates
// their program files: on POSIX a Wine prefix made from testdata/system.reg,
// on Windows keys under HKEY_LOCAL_MACHINE\Software\Classes (removed again),
// with that root redirected for the test process to a key of its own.
#pragma once

#include <string>
#include <vector>

#include "assocdump/testing/scan_cases.h"

namespace assocdump_test {

// False with *why when the machine registry cannot be prepared.
bool SetUpMachineFixture(const std::vector<Case>& cases, std::string* why);
void TearDownMachineFixture(const std::vector<Case>& cases);

}  // namespace assocdump_test
