/*
 * Decides when OK may be pressed, which typed keys are dropped and how a run is reported. RunOk
 * turns an exception from the exporter into text, and ErrorBoxText then punctuates that text for
 * display.
 */
#include "assocdump/main_behaviour.h"

#include <exception>

#include "assocdump/associations.h"

namespace assocdump {

bool OkEnabled(const std::string& editText) { return !editText.empty(); }

char FilterEditKey(char key, const std::string& editText) {
    if (key == ' ' && editText.empty()) return DroppedKey;
    return key;
}

// An index other than 1, such as -1 for no selection, gives WriteModeRewrite.
int WriteModeForItem(int itemIndex) { return itemIndex == 1 ? WriteModeAdd : WriteModeRewrite; }

namespace {

// Frees the wait box on every way out of the run, exceptions included.
class WaitBoxShown {
  public:
    explicit WaitBoxShown(WaitBox& box) : box_(box) { box_.Show(); }
    ~WaitBoxShown() { box_.Free(); }
    WaitBoxShown(const WaitBoxShown&) = delete;
    WaitBoxShown& operator=(const WaitBoxShown&) = delete;

  private:
    WaitBox& box_;
};

}  // namespace

std::string RunOk(const Exporter& exporter, const std::string& editText, int itemIndex,
                  WaitBox& waitBox) {
    std::string failure;
    try {
        // Being inside the try block, the guard is destroyed during unwinding, before a handler
        // runs.
        WaitBoxShown shown(waitBox);
        exporter(editText, WriteModeForItem(itemIndex));
    } catch (const std::exception& e) {
        failure = e.what();
        // An empty text would read as success to the caller.
        if (failure.empty()) failure = "I/O error";
    } catch (...) {
        failure = "Unexpected failure";
    }
    return failure;
}

std::string ErrorBoxText(const std::string& message) {
    if (message.empty()) return message;
    const char last = message.back();
    if (last == '.' || last == '!' || last == '?') return message;
    return message + ".";
}

}  // namespace assocdump
