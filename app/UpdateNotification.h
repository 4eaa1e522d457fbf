#pragma once

#include <QEvent>

namespace norvane {

// Numbers of the worker's two notifications to the window.
inline constexpr int UM_UPDATE_STATUS = 1025;
inline constexpr int UM_UPDATE_FINISHED = 1026;

// A notification posted by the worker to the window object itself, so one
// still queued when its window is destroyed is dropped with it.
class UpdateNotification : public QEvent {
public:
    explicit UpdateNotification(int message) : QEvent(static_cast<QEvent::Type>(message)) {}
};

}  // namespace norvane
