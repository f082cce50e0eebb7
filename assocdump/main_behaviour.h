// What the main window does, apart from any window toolkit. The Qt and the
// Win32 windows forward their events here and only draw and read controls.
#pragma once

#include <functional>
#include <string>

namespace assocdump {

// The scan entry point, passed in so that the windows can be tested without
// touching the registry (the program passes ExportAssociations).
using Exporter = std::function<void(const std::string& fileName, int writeMode)>;

// The character the key-press handler puts in place of a dropped key: a line
// feed, which a single-line edit box never inserts.
inline constexpr char DroppedKey = '\n';

// FormActivate and Edit1Change: OK is enabled exactly while the edit box
// holds at least one character (blanks count).
bool OkEnabled(const std::string& editText);

// Edit1KeyPress: a blank typed into the empty box becomes DroppedKey, so the
// box never starts with a blank; every other key passes unchanged.
char FilterEditKey(char key, const std::string& editText);

// The write mode for the radio group's selected item (0 "Rewrite", 1 "Add").
int WriteModeForItem(int itemIndex);

// The wait box as the OK handler sees it.
class WaitBox {
  public:
    virtual ~WaitBox() = default;
    // Shows the box (not modal) with "Please wait..." drawn on it.
    virtual void Show() = 0;
    // Removes the box; called once after every Show, also after a failure.
    virtual void Free() = 0;
};

// The caption drawn on the wait box.
inline constexpr const char* WaitText = "Please wait...";

// BitBtn1Click: shows the wait box, runs the scan with the edit text and the
// selected item, and frees the box. Returns the text of a failure to report
// in the platform's error box (the box is already gone then), or an empty
// string when the run succeeded.
std::string RunOk(const Exporter& exporter, const std::string& editText, int itemIndex,
                  WaitBox& waitBox);

// The error box's text for a failure message: the message ended with a full
// stop, as the application's exception box shows it.
std::string ErrorBoxText(const std::string& message);

// The caption of the error box and the program's title.
inline constexpr const char* ApplicationTitle = "assocdump";

}  // namespace assocdump
