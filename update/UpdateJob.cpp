#include "update/UpdateJob.h"

#include <new>
#include <string>
#include <utility>

#include "common/Exception.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/SBF_Wrapper.h"
#include "protocol/KT_Comm.h"
#include "serial/PortOpenError.h"
#include "serial/USerIO.h"
#include "update/UpdateStatusTexts.h"

namespace norvane {

namespace {

// Short pauses between the steps of a run, so each status is seen.
constexpr uint32_t kStepPauseMs = 50;

constexpr const char* kNoWrapperMemoryMessage = "Out of memory (4)";
constexpr const char* kNoEngineMemoryMessage = "Out of memory (5)";

// "dropped 3 unread bytes: 03 0C F1", the receive trace's note of a stale reply.
std::string DroppedInputText(const uint8_t* bytes, uint32_t count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "dropped " + std::to_string(count) + " unread byte" + (count == 1 ? "" : "s") + ":";
    for (uint32_t i = 0; i < count; ++i) {
        text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Where a run is, so an exception can be told apart by the step that raised it.
enum class Step { Starting, Unpacking, Connecting, Programming };

// One update from start to end. Owns the images and the engine for the run.
class UpdateRun {
public:
    UpdateRun(const UpdateRequest& request, UpdateStatusSink& sink)
        : request_(request),
          sink_(sink),
          clock_(request.clock != nullptr ? *request.clock : SystemClock()),
          firmware_(request.firmware != nullptr ? *request.firmware : BuiltInFirmware())
    {
    }

    ~UpdateRun() { Release(); }

    UpdateOutcome Run() noexcept
    {
        try {
            Execute();
        } catch (const PortOpenError& error) {
            RecordFailure(UpdateOutcomeKind::PortError, error.what(), error.Reason());
            KeepPortFailureText(error.SystemText());
        } catch (const Exception& error) {
            RecordFailure(step_ == Step::Unpacking ? UpdateOutcomeKind::PackageError
                                                   : UpdateOutcomeKind::Internal,
                          error.what());
        } catch (const std::exception& error) {
            RecordFailure(UpdateOutcomeKind::Internal, error.what());
        } catch (...) {
            // Nothing to show but that the run failed.
            RecordFailure(UpdateOutcomeKind::Internal, nullptr);
        }
        Finish();
        return std::move(outcome_);
    }

private:
    void Execute()
    {
        if (request_.deviceIndex < 0 || request_.deviceIndex >= kLoaderEntryIndex) {
            throw Exception("Invalid device index");
        }
        step_ = Step::Unpacking;
        sink_.Phase(UpdatePhase::Unpacking);
        MakeImages();
        CheckCancel();
        clock_.SleepMs(kStepPauseMs);
        CheckCancel();

        step_ = Step::Connecting;
        sink_.Phase(UpdatePhase::Connecting);
        MakeEngine();
        CheckCancel();
        clock_.SleepMs(kStepPauseMs);
        CheckCancel();

        step_ = Step::Programming;
        sink_.Phase(UpdatePhase::Programming);
        engine_->ProgramDevice(*flash_, *loader_, [this](uint32_t code) { ShowResult(code); });
        if (!gotResult_) {
            // The engine returned without a result: never leave the user without one.
            ShowResult(kResultInternalError);
        }
    }

    void MakeImages()
    {
        const FW_Entry& loaderEntry = firmware_.at(kLoaderEntryIndex);
        loaderImage_ = LoadFirmwarePackage(loaderEntry.data, loaderEntry.size);
        loader_ = WrapSegments(loaderImage_);

        const FW_Entry& flashEntry = firmware_.at(static_cast<size_t>(request_.deviceIndex));
        flashImage_ = LoadFirmwarePackage(flashEntry.data, flashEntry.size);
        flash_ = WrapSegments(flashImage_);
    }

    static std::unique_ptr<SBF_Wrapper> WrapSegments(FirmwareImage& image)
    {
        try {
            return std::make_unique<SBF_Wrapper>(std::move(image.segments));
        } catch (const std::bad_alloc&) {
            throw Exception(kNoWrapperMemoryMessage);
        }
    }

    void MakeEngine()
    {
        try {
            engine_ = request_.makeEngine ? request_.makeEngine(request_.portPath, clock_)
                                          : std::make_unique<KT_Comm>(request_.portPath, clock_, request_.cancel);
        } catch (const std::bad_alloc&) {
            throw Exception(kNoEngineMemoryMessage);
        }
        if (!engine_) {
            throw Exception(kNoEngineMemoryMessage);
        }
        engine_->OnProgressTotal = [this](uint32_t total) { progressTotal_ = total; };
        engine_->OnProgress = [this](uint32_t bytesSoFar) { ShowProgress(bytesSoFar); };
        // The engine's own failure text is never the status (the result
        // code's is); the outcome carries it for those who want to know more.
        engine_->OnMessage = [this](const char* text) { KeepEngineMessage(text); };
        engine_->OnDeviceHolds = [this](DeviceHolds holds) { outcome_.deviceHolds = holds; };
        if (request_.cancel != nullptr) {
            engine_->SetCancelFlag(request_.cancel, request_.cancelCheckMs > 0 ? request_.cancelCheckMs
                                                                                 : KT_Comm::kDefaultCancelSliceMs);
        }
        AttachTrace();
    }

    void AttachTrace()
    {
        if (!request_.receiveTrace && !request_.sendTrace) {
            return;
        }
        if (request_.receiveTrace) {
            engine_->OnDroppedInput = [trace = request_.receiveTrace](const uint8_t* bytes, uint32_t count) {
                trace(DroppedInputText(bytes, count).c_str());
            };
        }
        USerIO* port = engine_->Port();
        if (port == nullptr) {
            return;
        }
        if (request_.receiveTrace) {
            port->TraceEnabled = true;
            port->OnTrace = request_.receiveTrace;
        }
        if (request_.sendTrace) {
            port->OnWriteTrace = request_.sendTrace;
        }
    }

    void ShowProgress(uint32_t bytesSoFar) { sink_.Progress(bytesSoFar, progressTotal_); }

    void ShowResult(uint32_t resultCode)
    {
        gotResult_ = true;
        NoteEnd();
        const ResultStatus status = ResultCodeStatus(resultCode);
        outcome_.kind = status.kind;
        outcome_.resultCode = resultCode;
        outcome_.statusText = status.text;
        outcome_.percent = status.percent;
        outcome_.lineLost = status.kind != UpdateOutcomeKind::Success && LineLost();
    }

    void KeepPortFailureText(const std::string& text) noexcept
    {
        try {
            outcome_.portSystemText = text;
        } catch (...) {
            // No memory for it: the reason's own description stands.
        }
    }

    // Whether the system has said the line is gone; asked before the engine goes.
    bool LineLost() const
    {
        const USerIO* port = engine_ ? engine_->Port() : nullptr;
        return port != nullptr && port->LineLost();
    }

    void KeepEngineMessage(const char* text) noexcept
    {
        try {
            outcome_.engineMessage = text != nullptr ? text : "";
        } catch (...) {
            // No memory for it: the outcome goes without.
            outcome_.engineMessage.clear();
        }
    }

    void CheckCancel() const
    {
        if (Cancelled()) {
            throw Exception(kInterruptedMessage);
        }
    }

    bool Cancelled() const
    {
        return request_.cancel != nullptr && request_.cancel->load();
    }

    // The run has ended (the engine's result, or a failure): whether it was
    // asked to stop is decided now, once. A request that comes after the end
    // (Ctrl-C while the result is on its way to the screen) changes nothing.
    void NoteEnd() noexcept
    {
        if (!endNoted_) {
            endNoted_ = true;
            cancelledBeforeEnd_ = Cancelled();
        }
    }

    // Notes how the run failed; Finish reports it once the port is released.
    // A null message: a failure with nothing to say, shown as an internal error.
    void RecordFailure(UpdateOutcomeKind kind, const char* message,
                       PortOpenFailure portFailure = PortOpenFailure::None) noexcept
    {
        failed_ = true;
        NoteEnd();
        outcome_.kind = kind;
        outcome_.portFailure = portFailure;
        if (message == nullptr) {
            return;
        }
        try {
            outcome_.detail = message;
            failureText_ = std::string(kErrorPrefix) + message;
        } catch (...) {
            // No memory for the text: the internal error text stands in for it.
            failureText_.clear();
        }
    }

    // The one ending of every run: release the engine and the images, settle
    // the outcome (the error, if the run failed) and report it.
    void Finish() noexcept
    {
        Release();
        if (failed_) {
            try {
                outcome_.statusText = failureText_.empty()
                                          ? ResultCodeStatus(kResultInternalError).text
                                          : failureText_;
            } catch (...) {
                // No memory for the text: the outcome's kind still says it.
            }
            outcome_.percent = 0;
        }
        NoteEnd();
        outcome_ = SettleOutcome(std::move(outcome_), cancelledBeforeEnd_);
        try {
            sink_.Settled(outcome_);
        } catch (...) {
        }
    }

    // The engine (and its port) first, then the segment images, loader before
    // flash, then the image buffers in the same order.
    void Release() noexcept
    {
        engine_.reset();
        loader_.reset();
        flash_.reset();
        loaderImage_.buffer.reset();
        flashImage_.buffer.reset();
    }

    const UpdateRequest& request_;
    UpdateStatusSink& sink_;
    Clock& clock_;
    const FirmwareCatalogue& firmware_;

    bool endNoted_ = false;
    bool cancelledBeforeEnd_ = false;
    Step step_ = Step::Starting;
    FirmwareImage loaderImage_;
    FirmwareImage flashImage_;
    std::unique_ptr<SBF_Wrapper> loader_;
    std::unique_ptr<SBF_Wrapper> flash_;
    std::unique_ptr<KT_Comm> engine_;
    uint32_t progressTotal_ = 0;
    bool gotResult_ = false;
    bool failed_ = false;
    std::string failureText_;
    UpdateOutcome outcome_;
};

}  // namespace

UpdateOutcome RunUpdate(const UpdateRequest& request, UpdateStatusSink& sink)
{
    UpdateRun run(request, sink);
    return run.Run();
}

}  // namespace norvane
