#include "app/StartUp.h"

#include <exception>

#include <QApplication>
#include <QMessageBox>

#include "app/CommandLine.h"

namespace norvane {

const char* const kHelpText =
    "Short Help:\r\nUse this application to change ZKS-310 or ZKM-420 device firmware to "
    "Norvane Controller firmware for use with Kestrine device(s).\r\n\r\nThe device type can be "
    "pre-selected with command line options '/ZKS-310' and '/ZKM-420'. Use '/HELP' to see this "
    "message again.\r\n\r\nIf no device type is selected by command-line, then the user is "
    "presented with device type selection in the GUI";

namespace {

// Qt gives information boxes no title of their own; this is the usual one.
constexpr const char* kInformationTitle = "Information";

void ShowExceptionBox(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), message,
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Shows an exception that leaves an event handler the way start-up shows
// its own, and lets the event loop go on.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            ShowExceptionBox(QString::fromUtf8(error.what()));
        } catch (...) {
            ShowExceptionBox(QString());
        }
        return false;
    }
};

}  // namespace

QString HelpBoxText()
{
    // A word joiner after each option's slash: the box may not wrap between
    // "'/" and the option's name. It is invisible, so the words are unchanged.
    QString text = QString::fromLatin1(kHelpText);
    text.replace(QStringLiteral("'/"), QStringLiteral("'/") + QChar(kWordJoiner));
    return text;
}

void ShowHelpBox()
{
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kInformationTitle),
                    HelpBoxText(), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("HelpBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::unique_ptr<TZKxUpdater> CreateMainWindow(const std::vector<std::string>& arguments,
                                              std::unique_ptr<SystemSerPorts> ports)
{
    auto window = std::make_unique<TZKxUpdater>(nullptr, std::move(ports));
    for (size_t i = 1; i < arguments.size(); ++i) {
        switch (ParseCommandLineOption(arguments[i])) {
        case CommandLineOption::SelectZKS310:
            window->SelectDevice(QStringLiteral("ZKS-310"), kDeviceIndexZKS310);
            return window;
        case CommandLineOption::SelectZKM420:
            window->SelectDevice(QStringLiteral("ZKM-420"), kDeviceIndexZKM420);
            return window;
        case CommandLineOption::Help:
            ShowHelpBox();
            break;
        case CommandLineOption::None:
            break;
        }
    }
    return window;
}

int RunGuarded(const std::function<void()>& body)
{
    try {
        try {
            body();
        } catch (const std::exception& error) {
            ShowExceptionBox(QString::fromUtf8(error.what()));
        }
    } catch (...) {
        // Anything without a message is shown with an empty one.
        ShowExceptionBox(QString());
    }
    return 0;
}

int RunApplication(int argc, char** argv)
{
    // Every argument is scanned, also those Qt takes for itself.
    const std::vector<std::string> arguments(argv, argv + argc);
    GuardedApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    return RunGuarded([&arguments] {
        std::unique_ptr<TZKxUpdater> window = CreateMainWindow(arguments);
        window->show();
        QApplication::exec();
    });
}

}  // namespace norvane
