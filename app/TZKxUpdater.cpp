#include "app/TZKxUpdater.h"

#include <exception>
#include <utility>
#include <vector>

#include "app/UpdateMessages.h"
#include "diagnostics/FailureReason.h"
#include "diagnostics/PortHolders.h"
#include "firmware/DeviceModels.h"
#include "firmware/PortModelGuard.h"
#include "update/UpdateStatusTexts.h"
#include "protocol/CommState.h"

namespace norvane {

// Turns the update job's reports into the window's status values and
// notifications, and remembers whether the finished notification went out.
class TZKxUpdater::WorkerSink final : public UpdateStatusSink {
public:
    explicit WorkerSink(TZKxUpdater& window) : window_(window) {}

    void Phase(UpdatePhase phase) override { window_.PostStatus(PhaseText(phase), 0); }
    void Progress(uint32_t bytesSoFar, uint32_t total) override
    {
        window_.PostStatus(PhaseText(UpdatePhase::Programming), ProgressPercent(bytesSoFar, total));
    }
    void Settled(const UpdateOutcome& outcome) override
    {
        try {
            // Kept before the finished notification, which shows it.
            window_.KeepReason(outcome);
            if (!outcome.statusText.empty()) window_.PostStatus(outcome.statusText, outcome.percent);
        } catch (...) {
            // No memory for the text: the window still hears that the run is over.
        }
        finished = true;
        window_.NotifyFinished();
    }

    bool finished = false;

private:
    TZKxUpdater& window_;
};

TZKxUpdater::TZKxUpdater(UpdaterView& view, WindowServices services)
    : View(view),
      Ports(services.ports ? std::move(services.ports) : std::make_unique<SystemSerPorts>()),
      Firmware(BuiltInFirmware()),
      StartWorker(services.startWorker ? std::move(services.startWorker) : StartSystemThread),
      RunUpdateJob(services.runUpdate ? std::move(services.runUpdate)
                                      : [](const UpdateRequest& request, UpdateStatusSink& sink) {
                                            RunUpdate(request, sink);
                                        })
{
    View.ShowPanel(WindowPanel::DeviceSelect);
    View.SetEnabled(WindowControl::BTN_Program, false);
    View.SetEnabled(WindowControl::BTN_Close, false);
}

TZKxUpdater::~TZKxUpdater()
{
    // The worker uses this object and the view until its last act.
    EndWorker();
}

std::string TZKxUpdater::ModelButtonCaption(int32_t deviceIndex)
{
    const DeviceModel* model = ModelAt(deviceIndex);
    return model == nullptr ? std::string() : std::string("Update ") + model->name + " to " + model->controller;
}

std::string TZKxUpdater::Caption()
{
    std::string caption = "Norvane Controller Updater";
    if (BuiltInFirmwareIsStandIn()) {
        caption += " [test firmware]";
    }
    return caption;
}

void TZKxUpdater::BTN_ZKS_310Click() { SelectDevice(ModelNameForIndex(kDeviceIndexZKS310), kDeviceIndexZKS310); }

void TZKxUpdater::BTN_ZKM_420Click() { SelectDevice(ModelNameForIndex(kDeviceIndexZKM420), kDeviceIndexZKM420); }

void TZKxUpdater::SelectDevice(const std::string& modelName, int32_t deviceIndex)
{
    if (ProgramPressed) {
        return;
    }
    const FW_Entry& entry = Firmware.at(static_cast<size_t>(deviceIndex));
    DeviceIndex = deviceIndex;
    ModelName = modelName;
    const std::string heading = modelName + " Norvane Controller Firmware Updater";
    View.SetLabel(WindowLabel::LB_AUX1, heading);
    View.SetLabel(WindowLabel::LB_AUX_COPY1, heading);
    View.SetLabel(WindowLabel::LB_AUX2, "Select the " + modelName + " COM Port from below");
    View.SetLabel(WindowLabel::LB_AUX3, "Norvane Controller Firmware Version to flash is " + VersionText(entry));
    View.ShowPanel(WindowPanel::PortSelect);
    BTN_RefreshPortsClick();
    // The model button that had the focus is hidden now.
    View.SetFocus(WindowControl::CB_Ports);
}

void TZKxUpdater::FillPortEntries()
{
    // One entry per port, so entry i always names port i (a name holding a
    // line break cannot shift the entries against the paths).
    std::vector<std::string> names;
    for (int32_t i = 0; i < Ports->Count(); ++i) {
        names.push_back(Ports->FriendlyName(i));
    }
    View.SetPortEntries(names);
    PortIndex = -1;
}

int32_t TZKxUpdater::FirstPortOfModel() const
{
    // The names are UTF-8, and a model name is ASCII, so comparing the first
    // bytes is comparing the first characters.
    for (int32_t i = 0; i < Ports->Count(); ++i) {
        if (PortNameBeginsWithModel(Ports->FriendlyName(i), ModelName)) {
            return i;
        }
    }
    return -1;
}

void TZKxUpdater::SelectPort(int32_t index)
{
    PortIndex = index;
    View.SetPortSelection(index);
}

void TZKxUpdater::BTN_RefreshPortsClick()
{
    if (ProgramPressed) {
        return;
    }
    SelectPort(-1);
    Ports->Refresh();
    FillPortEntries();
    const int32_t match = FirstPortOfModel();
    if (match >= 0) {
        SelectPort(match);
        CB_PortsChange(match);
        return;
    }
    View.SetEnabled(WindowControl::BTN_Program, false);
}

void TZKxUpdater::FormShow()
{
    if (ProgramPressed) {
        return;
    }
    FillPortEntries();
    const int32_t match = FirstPortOfModel();
    if (match >= 0) {
        SelectPort(match);
    }
}

void TZKxUpdater::CB_PortsChange(int32_t selectedIndex)
{
    if (ProgramPressed) {
        return;
    }
    PortIndex = (selectedIndex >= 0 && selectedIndex < Ports->Count()) ? selectedIndex : -1;
    View.SetEnabled(WindowControl::BTN_Program, PortIndex >= 0);
}

bool TZKxUpdater::ModelGuardLetsThrough()
{
    const DeviceModel* model = ModelAt(DeviceIndex);
    const std::string name = Ports->FriendlyName(PortIndex);
    const DeviceModel* portModel = model != nullptr ? OtherModelOfPort(name, *model) : nullptr;
    if (portModel == nullptr) {
        return true;
    }
    // The answer comes while the window takes no input: nothing else can
    // have happened meanwhile.
    if (View.AskYesNo(ModelMismatchQuestion(name, *portModel, *model))) {
        return true;
    }
    View.SetFocus(WindowControl::CB_Ports);
    return false;
}

void TZKxUpdater::BTN_ProgramClick()
{
    // One update per window, and only with a port chosen.
    if (ProgramPressed || PortIndex < 0) {
        return;
    }
    // A port named for the other model is programmed only when the user says so.
    if (!ModelGuardLetsThrough()) {
        return;
    }
    ProgramPressed = true;
    SelectedPortPath = Ports->PortPath(PortIndex);
    View.ShowPanel(WindowPanel::Program);
    try {
        WorkerThread = StartWorker([this] { UpdateThreadProc(); });
    } catch (const std::exception&) {
        // No worker, so no notification: the window stays as it is and can
        // be closed with its close box.
        WorkerThread.reset();
    }
}

void TZKxUpdater::UpdateThreadProc()
{
    WorkerSink sink(*this);
    try {
        UpdateRequest request;
        request.deviceIndex = DeviceIndex;
        request.portPath = SelectedPortPath;
        request.firmware = &Firmware;
        // The window never stops a run; the flag, never set, has the engine
        // wait in slices, so that a port the system says is gone ends the
        // run at once rather than at the step's time limit.
        request.cancel = &NeverCancelled;
        request.cancelCheckMs = kWaitSliceMs;
        RunUpdateJob(request, sink);
    } catch (const std::exception& error) {
        // RunUpdate never throws, but making its request can (no memory). An
        // exception must not end the program from this thread.
        if (!sink.finished) {
            PostStatus(std::string(kErrorPrefix) + error.what(), 0);
        }
    } catch (...) {
        if (!sink.finished) {
            PostStatus(ResultCodeStatus(kResultInternalError).text, 0);
        }
    }
    // The window must hear that the run is over, exactly once and last.
    if (!sink.finished) {
        NotifyFinished();
    }
}

void TZKxUpdater::PostStatus(const std::string& text, int32_t percent)
{
    {
        std::lock_guard<std::mutex> lock(StatusLock);
        // The job repeats its status after every block; most repeats change
        // nothing, and each notification wakes the user-interface thread
        // (under Wine a round trip to the Wine server each way).
        if (StatusPosted && text == StatusText && percent == Percent) {
            return;
        }
        StatusText = text;
        Percent = percent;
        StatusPosted = true;
    }
    View.PostNotification(UM_UPDATE_STATUS);
}

void TZKxUpdater::NotifyFinished() { View.PostNotification(UM_UPDATE_FINISHED); }

void TZKxUpdater::KeepReason(const UpdateOutcome& outcome)
{
    FailureContext context;
    context.portPath = SelectedPortPath;
    context.flashTouched = outcome.deviceHolds == DeviceHolds::FlashTouched;
    context.ownPid = CurrentProcessId();
    std::string reason = FailureReasonLine(outcome, context);
    std::lock_guard<std::mutex> lock(StatusLock);
    ReasonText = std::move(reason);
}

bool TZKxUpdater::OnAppMessage(int message)
{
    if (message == UM_UPDATE_STATUS) {
        ShowStatus();
        return true;
    }
    if (message == UM_UPDATE_FINISHED) {
        EndWorker();
        std::string reason;
        {
            std::lock_guard<std::mutex> lock(StatusLock);
            reason = ReasonText;
        }
        if (!reason.empty()) {
            View.ShowReason(reason);
        }
        View.SetEnabled(WindowControl::BTN_Close, true);
        // A disabled or hidden control cannot keep the keyboard.
        View.SetFocus(WindowControl::BTN_Close);
        View.RepaintProgramPanel();
        return true;
    }
    return false;
}

void TZKxUpdater::ShowStatus()
{
    std::string text;
    int32_t percent = 0;
    {
        std::lock_guard<std::mutex> lock(StatusLock);
        text = StatusText;
        percent = Percent;
    }
    View.SetLabel(WindowLabel::LB_Status, text);
    View.SetLabel(WindowLabel::LB_Progress, std::to_string(percent) + "%");
    View.SetProgress(percent);
    View.RepaintProgramPanel();
}

void TZKxUpdater::EndWorker()
{
    // Finished is the worker's last act, so this returns at once after it.
    if (WorkerThread) {
        WorkerThread->Join();
        WorkerThread.reset();
    }
}

void TZKxUpdater::BTN_CloseClick()
{
    if (FormCloseQuery()) {
        View.Terminate();
    }
}

bool TZKxUpdater::FormCloseQuery() const { return WorkerThread == nullptr; }

}  // namespace norvane
