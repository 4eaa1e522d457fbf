// Takes a picture of one of the window's panels for the documentation:
//   norvane_window_screenshot FILE.png [device|port|program] [window options...]
// Built with the tests only; the shipped window program writes no files.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "app/StartUp.h"
#include "app/TZKxUpdater.h"
#include "update/UpdateStatusTexts.h"

using namespace norvane;

namespace {

constexpr int kSamplePercent = 42;

void ShowSampleRun(TZKxUpdater& window)
{
    // A run in the middle of the flash phase, without touching any port.
    window.findChild<QWidget*>(QStringLiteral("PNL_PortSelect"))->hide();
    window.findChild<QWidget*>(QStringLiteral("PNL_Program"))->show();
    window.PostStatus(QString::fromLatin1(kStatusProgramming), kSamplePercent);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.png [device|port|program] [window options...]\n",
                     argv[0]);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString panel = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("device");
    // The window sees its own program name first, then the options after the panel.
    std::vector<std::string> arguments{argv[0]};
    for (int i = 3; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    QApplication application(argc, argv);
    std::unique_ptr<TZKxUpdater> window = CreateMainWindow(arguments);
    if (panel == QLatin1String("port") || panel == QLatin1String("program")) {
        // A model chosen by the options is kept; otherwise take the first.
        if (!window->findChild<QWidget*>(QStringLiteral("PNL_DeviceSelect"))->isHidden()) {
            window->SelectDevice(QStringLiteral("ZKS-310"), kDeviceIndexZKS310);
        }
    }
    window->show();
    if (panel == QLatin1String("program")) {
        ShowSampleRun(*window);
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (!window->grab().save(file, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
