// Takes a picture of one of the window's panels for the documentation:
//   norvane_window_screenshot FILE.png [device|port|program|failed] [window options...]
// "failed": the programming panel after a run the device did not answer,
// with the reason line under the status.
// Built with the tests only; the shipped window program writes no files.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "app/StartUp.h"
#include "tests/app/HeldSampleRun.h"

using namespace norvane;

namespace {

constexpr int kSettleLimitMs = 10000;

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.png [device|port|program|failed] [window options...]\n",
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
    auto run = std::make_shared<test::HeldSampleRun>();
    WindowServices services;
    const bool failed = panel == QLatin1String("failed");
    if (failed) {
        // A device that never answers: what the job reports then.
        services.runUpdate = [](const UpdateRequest&, UpdateStatusSink& sink) {
            UpdateOutcome outcome;
            outcome.kind = UpdateOutcomeKind::Timeout;
            outcome.resultCode = 6;
            outcome.statusText = "Error: Timeout";
            sink.Phase(UpdatePhase::Programming);
            sink.Settled(outcome);
        };
    } else {
        services.runUpdate = [run](const UpdateRequest& request, UpdateStatusSink& sink) { (*run)(request, sink); };
    }
    std::unique_ptr<QtUpdaterWindow> window = CreateMainWindow(arguments, std::move(services));
    if (panel == QLatin1String("port") || panel == QLatin1String("program") || failed) {
        // A model chosen by the options is kept; otherwise take the first.
        if (!window->findChild<QWidget*>(QStringLiteral("PNL_DeviceSelect"))->isHidden()) {
            window->Logic().SelectDevice("ZKS-310", kDeviceIndexZKS310);
        }
    }
    window->show();
    if (panel == QLatin1String("program")) {
        window->Logic().BTN_ProgramClick();
        const auto* percent = window->findChild<QLabel*>(QStringLiteral("LB_Progress"));
        QDeadlineTimer limit(kSettleLimitMs);
        while (percent->text() != QStringLiteral("%1%").arg(test::HeldSampleRun::kPercent) && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    }
    if (failed) {
        window->Logic().BTN_ProgramClick();
        const auto* close = window->findChild<QWidget*>(QStringLiteral("BTN_Close"));
        QDeadlineTimer limit(kSettleLimitMs);
        while (!close->isEnabled() && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const bool saved = window->grab().save(file, "PNG");
    run->Release();
    if (!saved) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
