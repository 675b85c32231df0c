// Start-up of the Windows window program: the data module, then the window, then its messages.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "qm_f_data_module.h"
#include "win32_main_form.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments = nivlo::platform::command_line(argc, argv);
    if (!arguments.empty()) arguments.erase(arguments.begin());

    TFQmFDataModule FQmFDataModule;
    Win32MainForm FQmMainForm(FQmFDataModule, arguments);
    if (!FQmMainForm.create()) return 1;
    FQmMainForm.show(SW_SHOWNORMAL);
    return Win32MainForm::run_message_loop(FQmMainForm.handle());
}
