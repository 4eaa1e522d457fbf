#include "app/StartUp.h"

#include <exception>
#include <utility>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include "app/InfoOptions.h"


namespace norvane {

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

QIcon ApplicationIcon()
{
    // The theme's icon where the package installed it; the built-in
    // pictures (the same, at every size the theme has) otherwise.
    QIcon builtIn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        builtIn.addFile(QStringLiteral(":/icons/%1x%1/com.norvane.updater.png").arg(size), QSize(size, size));
    }
    return QIcon::fromTheme(QString::fromLatin1(kDesktopFileName), builtIn);
}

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

std::unique_ptr<QtUpdaterWindow> CreateMainWindow(const std::vector<std::string>& arguments,
                                                  WindowServices services)
{
    auto window = std::make_unique<QtUpdaterWindow>(std::move(services));
    ApplyCommandLine(arguments, window->Logic(), ShowHelpBox);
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
    AnswerHelpOrVersion(argc, argv);
    // Every argument is scanned, also those Qt takes for itself.
    const std::vector<std::string> arguments(argv, argv + argc);
    GuardedApplication application(argc, argv);
    // The window class ("norvane-updater", "Norvane-updater"), the desktop
    // entry and the icon tie the window to its menu entry.
    QApplication::setApplicationName(QString::fromLatin1(kProgramName));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    QApplication::setWindowIcon(ApplicationIcon());
    return RunGuarded([&arguments] {
        std::unique_ptr<QtUpdaterWindow> window = CreateMainWindow(arguments);
        window->show();
        QApplication::exec();
    });
}

}  // namespace norvane
