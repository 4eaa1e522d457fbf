#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/UpdaterView.h"
#include "app/WindowServices.h"
#include "firmware/FirmwareCatalogue.h"
#include "serial/SystemSerPorts.h"

namespace norvane {

// The updater window without a toolkit: which panel shows, which controls are
// enabled, the model and port chosen, the one update run and its notifications.
// A view (Qt, Win32) makes the controls, forwards their events here and shows
// what this class tells it through UpdaterView.
//
// The window moves from choosing the model to choosing the port to
// programming to finished, never back; one update per window. Everything but
// PostStatus runs on the user-interface thread.
class TZKxUpdater {
public:
    // Enumerates the present ports at once. `view` must outlive the window;
    // a view destroys its TZKxUpdater before itself, since a running worker
    // posts to the view until its last act.
    explicit TZKxUpdater(UpdaterView& view, WindowServices services = {});
    // Waits for a running worker.
    ~TZKxUpdater();

    TZKxUpdater(const TZKxUpdater&) = delete;
    TZKxUpdater& operator=(const TZKxUpdater&) = delete;

    // The window's caption; a build with stand-in firmware says so in it.
    static std::string Caption();
    // The model button's caption, from the model table: "Update ZKS-310 to
    // Norvane Sink Controller".
    static std::string ModelButtonCaption(int32_t deviceIndex);

    // Records the model ("ZKS-310" with 0, "ZKM-420" with 1), writes the port
    // panel's labels, shows it and refreshes the port list. Ignored once
    // "Program" was pressed.
    void SelectDevice(const std::string& modelName, int32_t deviceIndex);

    // Event handlers, named after control and event.
    void BTN_ZKS_310Click();
    void BTN_ZKM_420Click();
    // When the window is first shown: fills the port list from the ports
    // known (no new enumeration) and selects the first that matches the model.
    void FormShow();
    void BTN_RefreshPortsClick();
    // The user picked entry `selectedIndex` of the port list (-1: none).
    void CB_PortsChange(int32_t selectedIndex);
    void BTN_ProgramClick();
    void BTN_CloseClick();
    // True when the window may close: no worker runs.
    bool FormCloseQuery() const;
    // Handles UM_UPDATE_STATUS and UM_UPDATE_FINISHED and returns true for
    // them; any other message is left alone (false).
    bool OnAppMessage(int message);

    // Stores a status under StatusLock and posts UM_UPDATE_STATUS, unless it
    // is the text and percentage posted last. Any thread.
    void PostStatus(const std::string& text, int32_t percent);
    // Makes the reason line of a settled run (FailureReasonLine; empty for a
    // success) and stores it under StatusLock; UM_UPDATE_FINISHED shows it.
    // Any thread.
    void KeepReason(const UpdateOutcome& outcome);

private:
    class WorkerSink;

    void FillPortEntries();
    int32_t FirstPortOfModel() const;
    // False when the chosen port is named for the other model and the user
    // answers No (or Escape) to the question.
    bool ModelGuardLetsThrough();
    void SelectPort(int32_t index);
    void UpdateThreadProc();
    void NotifyFinished();
    void ShowStatus();
    void EndWorker();

    UpdaterView& View;
    std::unique_ptr<SystemSerPorts> Ports;
    FirmwareCatalogue Firmware;
    WorkerStarter StartWorker;
    UpdateRunner RunUpdateJob;

    // Written and read on the user-interface thread only.
    std::unique_ptr<WorkerHandle> WorkerThread;
    bool ProgramPressed = false;
    int32_t PortIndex = -1;
    // How long the engine waits at a time (see UpdateThreadProc).
    static constexpr uint32_t kWaitSliceMs = 200;
    const std::atomic<bool> NeverCancelled{false};
    // Written before the worker starts and unchanged while it runs.
    int32_t DeviceIndex = 0;
    std::string ModelName;
    std::string SelectedPortPath;
    // Guarded together by StatusLock.
    std::string StatusText;
    int32_t Percent = 0;
    std::string ReasonText;
    bool StatusPosted = false;  // a status was posted: StatusText and Percent are on their way
    mutable std::mutex StatusLock;
};

}  // namespace norvane
