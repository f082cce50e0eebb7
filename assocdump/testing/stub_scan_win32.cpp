// A stand-in for the registry scan, for testing the windows alone: writes
// one fixed entry pair by the write mode, and on request takes its time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "assocdump/associations.h"

namespace assocdump {

void ExportAssociations(const std::string& fileName, int writeMode) {
    std::FILE* out = std::fopen(fileName.c_str(), writeMode == WriteModeAdd ? "r+b" : "wb");
    if (!out) throw ExportError("File not found");
    std::fseek(out, 0, SEEK_END);
    std::fputs(";txtfile\r\ntxt   {C:\\windows\\notepad.exe !.!}\r\n", out);
    std::fclose(out);
    // A lasting scan for pictures of the wait box.
    if (const char* delay = std::getenv("ASSOCDUMP_STUB_DELAY_MS")) Sleep(std::atoi(delay));
}

}  // namespace assocdump
