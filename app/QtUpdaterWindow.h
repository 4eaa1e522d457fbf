#pragma once

#include <memory>
#include <vector>

#include <QWidget>

#include "app/TZKxUpdater.h"
#include "app/UpdaterView.h"
#include "app/WindowLayout.h"
#include "app/WindowServices.h"

class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace norvane {

// The updater window in Qt: makes the controls, forwards their events to the
// window logic and shows what it says. Notifications are events posted to
// this object, so one left over from a window that is gone is dropped with it.
class QtUpdaterWindow final : public QWidget, private UpdaterView {
public:
    static constexpr int kClientWidthPixels = norvane::kClientWidthPixels;
    static constexpr int kClientHeightPixels = norvane::kClientHeightPixels;

    explicit QtUpdaterWindow(WindowServices services = {}, QWidget* owner = nullptr);
    ~QtUpdaterWindow() override;

    QtUpdaterWindow(const QtUpdaterWindow&) = delete;
    QtUpdaterWindow& operator=(const QtUpdaterWindow&) = delete;

    // The window logic, for start-up (the command line selects through it).
    TZKxUpdater& Logic() { return *logic_; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void PressFocusedOrDefaultButton();
    void BuildDeviceSelectPanel();
    void BuildPortSelectPanel();
    void BuildProgramPanel();
    void PlaceInScreenCentre();
    QWidget* Control(WindowControl control) const;
    QLabel* Label(WindowLabel label) const;
    void NoteChanged(QWidget* widget);

    // UpdaterView
    void ShowPanel(WindowPanel panel) override;
    void SetLabel(WindowLabel label, const std::string& text) override;
    void SetPortEntries(const std::vector<std::string>& names) override;
    void SetPortSelection(int32_t index) override;
    void SetEnabled(WindowControl control, bool enabled) override;
    void SetFocus(WindowControl control) override;
    void ShowReason(const std::string& text) override;
    bool AskYesNo(const std::string& question) override;
    void SetProgress(int32_t percent) override;
    void RepaintProgramPanel() override;
    void Terminate() override;
    void PostNotification(int message) noexcept override;

    // Controls, owned by the window through Qt's parent chain.
    QFrame* PNL_PortSelect = nullptr;
    QLabel* LB_AUX3 = nullptr;
    QLabel* LB_AUX2 = nullptr;
    QFrame* Panel1 = nullptr;
    QComboBox* CB_Ports = nullptr;
    QToolButton* BTN_RefreshPorts = nullptr;
    QPushButton* BTN_Program = nullptr;
    QFrame* PNL_Program = nullptr;
    QLabel* LB_Status = nullptr;
    QLabel* LB_Reason = nullptr;  // the reason line of a failed run, hidden until then
    QProgressBar* PB_Progress = nullptr;
    QPushButton* BTN_Close = nullptr;
    QLabel* LB_AUX_COPY1 = nullptr;
    QLabel* LB_Progress = nullptr;
    QLabel* LB_AUX1 = nullptr;
    QFrame* PNL_DeviceSelect = nullptr;
    QPushButton* BTN_ZKM_420 = nullptr;
    QPushButton* BTN_ZKS_310 = nullptr;

    // Controls given a new text or state since the programming panel was last drawn.
    std::vector<QWidget*> changedSinceRepaint_;
    bool shownBefore_ = false;
    std::unique_ptr<TZKxUpdater> logic_;
};

}  // namespace norvane
