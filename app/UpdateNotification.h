#pragma once

#include <QEvent>

namespace norvane {

class TZKxUpdater;

// Numbers of the worker's two notifications to the window.
inline constexpr int UM_UPDATE_STATUS = 1025;
inline constexpr int UM_UPDATE_FINISHED = 1026;

// A notification posted by the worker to the application object. It names the
// window it is meant for, so a notification left over from a window that is
// already gone is never taken by another one.
class UpdateNotification : public QEvent {
public:
    UpdateNotification(int message, const TZKxUpdater* window)
        : QEvent(static_cast<QEvent::Type>(message)), window_(window)
    {
    }

    const TZKxUpdater* Window() const { return window_; }

private:
    const TZKxUpdater* window_;
};

}  // namespace norvane
