#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QString>
#include <QWidget>

#include "update/UpdateJob.h"
#include "firmware/FirmwareCatalogue.h"
#include "serial/SystemSerPorts.h"

class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace norvane {

// What every run of the window is built on. Empty (the default): the engine
// opens the chosen port and the system clock keeps time.
struct WindowRunSetup {
    Clock* clock = nullptr;
    EngineFactory makeEngine;
};

// The program's only window: choose the model, choose the port, watch the
// run. Starts the update worker on its own thread and shows its
// notifications; refuses to close while the worker runs.
class TZKxUpdater : public QWidget {
public:
    static constexpr int kClientWidthPixels = 369;
    static constexpr int kClientHeightPixels = 130;

    // A null port list means the system's (which also lists NORVANE_EXTRA_PORTS).
    explicit TZKxUpdater(QWidget* owner = nullptr, std::unique_ptr<SystemSerPorts> ports = nullptr,
                         WindowRunSetup runSetup = {});
    ~TZKxUpdater() override;

    TZKxUpdater(const TZKxUpdater&) = delete;
    TZKxUpdater& operator=(const TZKxUpdater&) = delete;

    // Records the model and moves to the port panel.
    void SelectDevice(const QString& modelName, int32_t deviceIndex);

    // Stores a status under StatusLock and posts UM_UPDATE_STATUS. Any thread.
    void PostStatus(const QString& text, int32_t percent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void BuildDeviceSelectPanel();
    void BuildPortSelectPanel();
    void BuildProgramPanel();
    void PlaceInScreenCentre();

    void BTN_ZKS_310Click();
    void BTN_ZKM_420Click();
    void BTN_RefreshPortsClick();
    void FormShow();
    void CB_PortsChange();
    void BTN_ProgramClick();
    void BTN_CloseClick();
    bool FormCloseQuery() const;
    bool OnAppMessage(QEvent* event);

    void FillPortEntries();
    bool PortMatchesModel(int32_t index) const;

    void UpdateThreadProc();
    void NotifyFinished();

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
    QProgressBar* PB_Progress = nullptr;
    QPushButton* BTN_Close = nullptr;
    QLabel* LB_AUX_COPY1 = nullptr;
    QLabel* LB_Progress = nullptr;
    QLabel* LB_AUX1 = nullptr;
    QFrame* PNL_DeviceSelect = nullptr;
    QPushButton* BTN_ZKM_420 = nullptr;
    QPushButton* BTN_ZKS_310 = nullptr;

    std::unique_ptr<SystemSerPorts> Ports;
    FirmwareCatalogue Firmware;
    // Written and read on the user-interface thread only.
    std::unique_ptr<std::thread> WorkerThread;
    int32_t DeviceIndex = 0;
    QString ModelName;
    std::string SelectedPortPath;
    // Guarded together by StatusLock.
    QString StatusText;
    int32_t Percent = 0;
    std::mutex StatusLock;

    const WindowRunSetup Setup;

    friend class WindowStatusSink;
};

}  // namespace norvane
