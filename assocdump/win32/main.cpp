// assocdump: exports the registered Open commands into the file manager's
// extension file, from a small dialog window.
#include <windows.h>

#include "assocdump/associations.h"
#include "assocdump/win32/main_form.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    assocdump::win32::TMainForm mainForm(instance, &assocdump::ExportAssociations);
    if (!mainForm.Create()) return 1;
    mainForm.Show(showCommand);
    return assocdump::win32::RunMessageLoop(mainForm.Handle());
}
