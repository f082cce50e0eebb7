// The association scan: exports the registry's Open commands into the file
// manager's extension file. Free of any window toolkit; the windows call it.
#pragma once

#include <stdexcept>
#include <string>

namespace assocdump {

// Write modes, in the order of the main window's radio items.
inline constexpr int WriteModeRewrite = 0;
inline constexpr int WriteModeAdd = 1;

// A failure that stops the scan: an I/O failure on the extension file (which
// is then closed), or a machine without a registry to read.
class ExportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Scans HKEY_LOCAL_MACHINE "Software\CLASSES" and writes one comment line and
// one entry line per exported file type to fileName: anew (WriteModeRewrite)
// or appended (WriteModeAdd). Throws ExportError on an I/O failure, and
// before the file is touched when there is no machine registry to read.
void ExportAssociations(const std::string& fileName, int writeMode);

}  // namespace assocdump
