#include "app/Screenshot.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "app/QtUpdaterWindow.h"

namespace norvane {

namespace {

constexpr int kSamplePercent = 42;

void ShowSampleRun(QtUpdaterWindow& window)
{
    // A run in the middle of the flash phase, without touching any port.
    window.findChild<QWidget*>(QStringLiteral("PNL_PortSelect"))->hide();
    window.findChild<QWidget*>(QStringLiteral("PNL_Program"))->show();
    window.Logic().PostStatus("Programming ...", kSamplePercent);
}

}  // namespace

bool TakeScreenshotIfAsked(QtUpdaterWindow& window)
{
    const QString file = qEnvironmentVariable(kScreenshotFileVariable);
    if (file.isEmpty()) {
        return false;
    }
    const QString panel = qEnvironmentVariable(kScreenshotPanelVariable);
    if (panel == QLatin1String("port") || panel == QLatin1String("program")) {
        // A model chosen on the command line is kept; otherwise take the first.
        if (!window.findChild<QWidget*>(QStringLiteral("PNL_DeviceSelect"))->isHidden()) {
            window.Logic().SelectDevice("ZKS-310", 0);
        }
    }
    window.show();
    if (panel == QLatin1String("program")) {
        ShowSampleRun(window);
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    window.grab().save(file, "PNG");
    return true;
}

}  // namespace norvane
