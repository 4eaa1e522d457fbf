#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvane {

// The three panels of the window; exactly one is visible at a time.
enum class WindowPanel { DeviceSelect, PortSelect, Program };

// The window's labels whose text the window logic sets.
enum class WindowLabel { LB_AUX1, LB_AUX2, LB_AUX3, LB_AUX_COPY1, LB_Status, LB_Progress };

// The window's controls that take input.
enum class WindowControl { BTN_ZKS_310, BTN_ZKM_420, CB_Ports, BTN_RefreshPorts, BTN_Program, BTN_Close };

// What the window logic asks of a toolkit. A view makes the controls, forwards
// their events to the logic and shows what the logic says; it decides nothing.
// Every call but PostNotification comes on the user-interface thread. Texts are UTF-8.
class UpdaterView {
public:
    virtual ~UpdaterView() = default;

    // Shows `panel` and hides the other two.
    virtual void ShowPanel(WindowPanel panel) = 0;
    virtual void SetLabel(WindowLabel label, const std::string& text) = 0;
    // Replaces every entry of the port list; entry i is names[i]. Leaves no
    // entry selected.
    virtual void SetPortEntries(const std::vector<std::string>& names) = 0;
    // Selects entry `index` of the port list, or none for -1.
    virtual void SetPortSelection(int32_t index) = 0;
    virtual void SetEnabled(WindowControl control, bool enabled) = 0;
    virtual void SetFocus(WindowControl control) = 0;
    // The reason line under the status of a run that failed: shows `text`
    // (word-wrapped) with the window grown to hold it (WindowLayout's
    // "with reason" places); an empty text hides it, the window at its
    // design size.
    virtual void ShowReason(const std::string& text) = 0;
    // Asks `question` in a box with Yes and No, No the default (Enter takes
    // it, Escape and the close box answer No); returns true for Yes only.
    // Waits for the answer, the window taking no input meanwhile.
    virtual bool AskYesNo(const std::string& question) = 0;
    // Position of the progress bar, 0 to 100.
    virtual void SetProgress(int32_t percent) = 0;
    // Draws the programming panel now rather than when the event loop gets to it.
    virtual void RepaintProgramPanel() = 0;
    // Tells the application to end its event loop.
    virtual void Terminate() = 0;

    // Any thread. Queues `message` (UM_UPDATE_STATUS or UM_UPDATE_FINISHED)
    // for the user-interface thread, which hands it to OnAppMessage of the
    // logic in the order posted. Never waits for the user-interface thread and
    // never throws; a message for a window that is gone is dropped.
    virtual void PostNotification(int message) noexcept = 0;
};

}  // namespace norvane
