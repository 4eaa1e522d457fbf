// The Qt window worked with the keyboard alone: keys go to the window as a
// keyboard sends them, and the window hands them to the focused control.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "app/QtUpdaterWindow.h"
#include "app/StartUp.h"
#include "serial/ExtraPorts.h"
#include "tests/app/FakePortDiscovery.h"
#include "tests/app/FindControl.h"
#include "tests/app/HeldSampleRun.h"

using namespace norvane;

namespace {

// The held run gets this text in init(), and the close-request test expects LB_Status to show it
// character for character.
constexpr const char* kCompleted = "Completed succesfully - Please, Restart the device!";

// The click goes to the QWindow because keyClick on a widget would reach that widget whatever has
// the focus. windowHandle() is null until the widget has a native window, so ShowWindow() must
// come first.
void Press(QtUpdaterWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window.windowHandle(), key, modifiers);
}

}  // namespace

// Qt Test calls init() and cleanup() around each test function, and around each data row of the
// data-driven ones, so no row sees the ports, run or window of another.
class WindowKeyboardTest : public QObject {
    Q_OBJECT

private:
    // Shared with the fake discovery, so a test can change the list while the window stands and
    // the next refresh finds the change.
    std::shared_ptr<std::vector<PortEntry>> ports_;
    std::shared_ptr<test::HeldSampleRun> run_;
    // Owned by the fixture and not by the tests: a failed QCOMPARE returns from the test function
    // at once, and cleanup() must still release the run before the window goes.
    std::unique_ptr<QtUpdaterWindow> window_;

    // The fake port list and a run that holds at 42% until released.
    WindowServices Services()
    {
        WindowServices services;
        services.ports = test::MakeFakePorts(ports_);
        // The local copy lets the lambda own a share of the run. Naming run_ in the lambda would
        // capture `this` instead and follow whatever run the fixture holds at that moment.
        auto run = run_;
        services.runUpdate = [run](const UpdateRequest& request, UpdateStatusSink& sink) {
            (*run)(request, sink);
        };
        return services;
    }

    // The window from the command line `options`, shown and given the
    // keyboard; it lives until the test's cleanup has released the run.
    QtUpdaterWindow* ShowWindow(const std::vector<std::string>& options = {})
    {
        // The first element stands where argv has the program name; the options start at index 1.
        std::vector<std::string> arguments{"norvane-updater"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        window_ = CreateMainWindow(arguments, Services());
        window_->show();
        window_->activateWindow();
        // An inactive window has no focus widget to check. QVERIFY cannot be used here, since it
        // returns without a value and this function returns a pointer, so the whole program stops
        // instead.
        if (!QTest::qWaitForWindowActive(window_.get())) {
            qFatal("the window did not become active");
        }
        return window_.get();
    }

private slots:
    void init()
    {
        // A value inherited from the shell must not reach the port list the tests count on.
        qunsetenv(kExtraPortsVariable);
        // Only the second name starts with a model, so choosing ZKS-310 selects it while choosing
        // ZKM-420 selects nothing.
        ports_ = std::make_shared<std::vector<PortEntry>>(
            std::vector<PortEntry>{{"/dev/ttyS0", "ttyS0"}, {"/dev/ttyUSB0", "ZKS-310 (COM7)"}});
        run_ = std::make_shared<test::HeldSampleRun>(kCompleted);
    }

    // This also runs after a test that returned early from a failed check, whether or not it had
    // started or released its run.
    void cleanup()
    {
        // A held run must end, or the window's destructor waits for it.
        run_->Release();
        window_.reset();
    }

    void focusFollowsThePanels()
    {
        auto window = ShowWindow();
        QCOMPARE(FocusName(), QStringLiteral("BTN_ZKS_310"));
        // Enter presses the focused model button.
        Press(*window, Qt::Key_Tab);
        QCOMPARE(FocusName(), QStringLiteral("BTN_ZKM_420"));
        // Qt reports Shift+Tab as the key Backtab, so no Shift modifier is passed.
        Press(*window, Qt::Key_Backtab);
        QCOMPARE(FocusName(), QStringLiteral("BTN_ZKS_310"));
        Press(*window, Qt::Key_Return);
        QCOMPARE(VisiblePanel(*window), QStringLiteral("PNL_PortSelect"));
        QCOMPARE(FocusName(), QStringLiteral("CB_Ports"));

        // The port list has the focus and its ZKS-310 port was selected with the model, so Enter
        // starts the run without a visit to the Program button.
        Press(*window, Qt::Key_Return);
        QCOMPARE(VisiblePanel(*window), QStringLiteral("PNL_Program"));
        // The percentage comes from the worker by way of the event loop, so it is polled for.
        // Seeing 42% before the release proves that the run was still going.
        QTRY_COMPARE(Find<QLabel>(*window, "LB_Progress")->text(), QStringLiteral("42%"));
        run_->Release();
        QTRY_VERIFY(Find<QPushButton>(*window, "BTN_Close")->isEnabled());
        QCOMPARE(FocusName(), QStringLiteral("BTN_Close"));
    }

    // No port in init()'s list is named for a ZKM-420, so this also covers a list that gets the
    // focus with nothing selected.
    void focusOnThePortListWhenTheModelComesFromTheCommandLine()
    {
        auto window = ShowWindow({"/ZKM-420"});
        QCOMPARE(VisiblePanel(*window), QStringLiteral("PNL_PortSelect"));
        QCOMPARE(FocusName(), QStringLiteral("CB_Ports"));
    }

    // Each order starts after the first key press from CB_Ports. Three controls take four presses:
    // the last name repeats the first, which shows that the circle closes and goes on.
    void tabCyclesThePortPanel_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("order");
        // QFETCH needs exactly the type its column was declared with, so the key is stored as an
        // int and cast back when it is pressed.
        QTest::newRow("Tab") << static_cast<int>(Qt::Key_Tab)
                             << QStringList{"BTN_RefreshPorts", "BTN_Program", "CB_Ports",
                                            "BTN_RefreshPorts"};
        QTest::newRow("Shift+Tab") << static_cast<int>(Qt::Key_Backtab)
                                   << QStringList{"BTN_Program", "BTN_RefreshPorts", "CB_Ports",
                                                  "BTN_Program"};
    }

    void tabCyclesThePortPanel()
    {
        QFETCH(int, key);
        QFETCH(QStringList, order);
        auto window = ShowWindow({"/ZKS-310"});
        QCOMPARE(FocusName(), QStringLiteral("CB_Ports"));
        for (const QString& next : order) {
            Press(*window, static_cast<Qt::Key>(key));
            QCOMPARE(FocusName(), next);
        }
    }

    // One port is added behind the window's back after it is shown, so portEntries tells whether
    // Enter refreshed: 2 listed ports stay 2, and become 3 only in the row that stands on the
    // refresh button.
    void enterPressesTheFocusedButtonOrProgram_data()
    {
        QTest::addColumn<QStringList>("ports");  // friendly names; "ZKS-310 ..." is chosen
        QTest::addColumn<int>("tabs");           // from the port list
        QTest::addColumn<int>("enterKey");
        QTest::addColumn<QString>("panel");      // after Enter
        QTest::addColumn<int>("portEntries");    // after Enter

        const QStringList matching{"ttyS0", "ZKS-310 (COM7)"};
        const int enter = Qt::Key_Return;
        QTest::newRow("on the port list: Program") << matching << 0 << enter << "PNL_Program" << 2;
        QTest::newRow("keypad Enter on the port list")
            << matching << 0 << static_cast<int>(Qt::Key_Enter) << "PNL_Program" << 2;
        QTest::newRow("on refresh: refresh") << matching << 1 << enter << "PNL_PortSelect" << 3;
        QTest::newRow("on Program") << matching << 2 << enter << "PNL_Program" << 2;
        // The single port matches no model, so nothing is selected and Enter on the list must
        // leave both the panel and the list of 1 alone.
        QTest::newRow("no port chosen: nothing")
            << QStringList{"ttyS0"} << 0 << enter << "PNL_PortSelect" << 1;
    }

    void enterPressesTheFocusedButtonOrProgram()
    {
        QFETCH(QStringList, ports);
        QFETCH(int, tabs);
        QFETCH(int, enterKey);
        QFETCH(QString, panel);
        QFETCH(int, portEntries);
        // The list is filled before ShowWindow() because the window reads the ports while it is
        // built.
        ports_->clear();
        for (const QString& name : ports) {
            // The path is made from the first five characters: "ttyS0" gives /dev/ttyS0 and
            // "ZKS-310 (COM7)" gives /dev/ZKS-3. The paths only need to differ, as the fake run
            // stands in for the update.
            ports_->push_back({"/dev/" + name.left(5).toStdString(), name.toStdString()});
        }
        auto window = ShowWindow({"/ZKS-310"});
        // The next refresh finds one port more.
        ports_->push_back({"/dev/ttyACM9", "ttyACM9"});
        // From the port list one Tab reaches the refresh button and two reach Program.
        for (int i = 0; i < tabs; ++i) {
            Press(*window, Qt::Key_Tab);
        }
        Press(*window, static_cast<Qt::Key>(enterKey));
        QCOMPARE(VisiblePanel(*window), panel);
        QCOMPARE(Find<QComboBox>(*window, "CB_Ports")->count(), portEntries);
    }

    void escapeAndCloseAreCloseRequests_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("program");
        QTest::newRow("model panel") << QStringList{} << false;
        QTest::newRow("port panel") << QStringList{"/ZKS-310"} << false;
        QTest::newRow("after a run") << QStringList{"/ZKS-310"} << true;
    }

    // The rows with `program` false press Escape just once, on a window that never ran. The other
    // row presses it during the run and again after it.
    void escapeAndCloseAreCloseRequests()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, program);
        std::vector<std::string> arguments;
        for (const QString& option : options) {
            arguments.push_back(option.toStdString());
        }
        auto window = ShowWindow(arguments);
        if (program) {
            Press(*window, Qt::Key_Return);
            // Escape must fall while the run is held, so the test waits until the run has reported
            // its 42%.
            QTRY_COMPARE(Find<QLabel>(*window, "LB_Progress")->text(), QStringLiteral("42%"));
            // Refused while the run goes on, without a word.
            Press(*window, Qt::Key_Escape);
            QVERIFY(window->isVisible());
            run_->Release();
            QTRY_VERIFY(Find<QPushButton>(*window, "BTN_Close")->isEnabled());
            // The refused Escape must leave no trace: the status is the run's own result.
            QCOMPARE(Find<QLabel>(*window, "LB_Status")->text(), QString::fromLatin1(kCompleted));
        }
        Press(*window, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    // A keyboard user sees where the focus is: Program looks different when
    // Tab brings the focus to it and again when Tab takes it away.
    void programShowsTheFocus()
    {
        auto window = ShowWindow({"/ZKS-310"});
        auto* program = Find<QPushButton>(*window, "BTN_Program");
        Press(*window, Qt::Key_Tab);
        QCOMPARE(FocusName(), QStringLiteral("BTN_RefreshPorts"));
        // The first picture is taken with the focus on the refresh button, the last with it on the
        // port list, so neither neighbour's focus can account for a difference.
        const QImage before = program->grab().toImage();
        Press(*window, Qt::Key_Tab);
        QCOMPARE(FocusName(), QStringLiteral("BTN_Program"));
        const QImage focused = program->grab().toImage();
        Press(*window, Qt::Key_Tab);
        QCOMPARE(FocusName(), QStringLiteral("CB_Ports"));
        const QImage after = program->grab().toImage();
        QVERIFY2(focused != before, "Tab to Program changed none of its pixels");
        QVERIFY2(focused != after, "Tab away from Program changed none of its pixels");
        // Equal pictures before and after show that the changed look belongs to the focus alone
        // and goes completely when the focus does.
        QCOMPARE(after, before);
        // Enter on the port list still presses it.
        Press(*window, Qt::Key_Return);
        QCOMPARE(VisiblePanel(*window), QStringLiteral("PNL_Program"));
    }

    // The port list's drop-down never stands over the programming panel:
    // open when Program is pressed, it is closed with its panel; asked to
    // drop down later (as an accessibility client can ask any list in the
    // tree), the hidden list refuses. The keys stay with the window.
    void portListDropDownNeverOutlivesItsPanel()
    {
        auto window = ShowWindow({"/ZKS-310"});
        auto* ports = Find<QComboBox>(*window, "CB_Ports");
        // Alt+Down is the key that opens a QComboBox.
        Press(*window, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(ports->view()->isVisible());
        // An open popup takes the keyboard, so the button is clicked from code to start the run
        // while the list is still down.
        Find<QPushButton>(*window, "BTN_Program")->click();
        QCOMPARE(VisiblePanel(*window), QStringLiteral("PNL_Program"));
        QTRY_VERIFY(!ports->view()->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);

        // Qt keeps the interface in its own cache, so the test must not delete it.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ports);
        QVERIFY(list != nullptr && list->actionInterface() != nullptr);
        list->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        // A fixed wait is needed to show that nothing happens: QTRY_VERIFY would pass at once,
        // before a late popup could appear.
        QTest::qWait(50);
        QVERIFY(!ports->view()->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        run_->Release();
        QTRY_COMPARE(FocusName(), QStringLiteral("BTN_Close"));
    }

    void enterOnCloseEndsTheProgram()
    {
        auto window = ShowWindow({"/ZKS-310"});
        Press(*window, Qt::Key_Return);
        run_->Release();
        QTRY_COMPARE(FocusName(), QStringLiteral("BTN_Close"));
        bool ended = false;
        // The zero timer fires only once exec() runs. Pressed earlier, Enter would ask an event
        // loop that has not started to quit, and the request would be lost.
        QTimer::singleShot(0, window, [window] { Press(*window, Qt::Key_Return); });
        QTimer fallback;
        fallback.setSingleShot(true);
        // If Enter does not end the program, exec() returns 1 after 20 seconds and the test fails
        // instead of hanging.
        QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        fallback.start(20000);
        ended = QCoreApplication::exec() == 0;
        QVERIFY(ended);
    }
};

// The .moc file has to be included here because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(WindowKeyboardTest)
#include "WindowKeyboardTest.moc"
