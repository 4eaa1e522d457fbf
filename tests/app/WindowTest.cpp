/*
 * Tests the updater window in process by driving its real controls with simulated clicks and
 * reading the labels, lists and message boxes it shows. Window tests start from a shared fake port
 * list, which stands behind the window's port discovery, and some replace the run's clock or
 * engine factory so that an update needs no device. Runs happen on a worker thread and reach the
 * window as queued events, so checks on their outcome have to let the event loop turn first. The
 * helper types at the top dismiss modal boxes, observe those events before delivery and hold the
 * worker at a known point. Objects that a worker uses must outlive the window, because its
 * destructor waits for that worker.
 */
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QTextLayout>
#include <QTextOption>
#include <QtTest>

#include "app/StartUp.h"
#include "app/QtUpdaterWindow.h"
#include "app/UpdateMessages.h"
#include "common/Exception.h"
#include "protocol/KT_Comm.h"
#include "serial/ExtraPorts.h"
#include "update/UpdateJob.h"
#include "tests/support/ManualClock.h"
#include "tests/app/FakePortDiscovery.h"
#include "tests/app/FindControl.h"
#include "tests/support/MemoryLine.h"

using namespace norvane;

namespace {

// The quoted options ('/...') of `text` that a word wrap at `width` pixels
// splits over two lines, laid out line by line as a label draws plain text.
QStringList SplitOptions(const QString& text, const QFont& font, int width)
{
    QStringList split;
    for (QString paragraph : text.split(QLatin1Char('\n'))) {
        // Splitting at the line feed leaves the carriage return of each CRLF pair at the end of
        // the paragraph, so it is dropped before layout.
        paragraph.remove(QLatin1Char('\r'));
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        // Each line needs its width before the next one is created, because the width decides
        // where the following line begins. An invalid line means the paragraph is used up.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
        }
        layout.endLayout();
        // An option runs from a quote followed by a slash to the next quote. In "'/ZKS-310' and
        // '/ZKM-420'" the first opens at 0 and closes at 9, and the search goes on from 10 and
        // finds the second at 15.
        for (qsizetype open = paragraph.indexOf(QStringLiteral("'/")); open >= 0;
             open = paragraph.indexOf(QStringLiteral("'/"), open + 1)) {
            const qsizetype close = paragraph.indexOf(QLatin1Char('\''), open + 1);
            // A missing closing quote is reported as an entry of its own, so a caller that expects
            // an empty list fails instead of passing over it. Only this paragraph is abandoned;
            // later ones are still examined.
            if (close < 0) {
                split << QStringLiteral("unterminated option");
                break;
            }
            // The option is whole when its opening and closing quotes lie on the same laid-out
            // line.
            if (layout.lineForTextPosition(static_cast<int>(open)).lineNumber() !=
                layout.lineForTextPosition(static_cast<int>(close)).lineNumber()) {
                split << QStringLiteral("%1 at %2 px").arg(paragraph.mid(open, close - open + 1)).arg(width);
            }
            // Continuing from the closing quote keeps that quote from being taken for the start of
            // another option when a slash follows it.
            open = close;
        }
    }
    return split;
}

// SplitOptions for the box's own width and for every narrower or wider one
// it might get with other fonts or styles.
QStringList SplitOptions(const QLabel& label)
{
    QStringList split = SplitOptions(label.text(), label.font(), label.contentsRect().width());
    // Five entries are enough for a failure message, so the sweep stops there. The limit is tested
    // between widths, so the list can end up longer: with four entries, a width that splits two
    // options makes six.
    for (int width = 80; width <= 600 && split.size() < 5; ++width) {
        split << SplitOptions(label.text(), label.font(), width);
    }
    return split;
}

// What the window's runs are built on in a test: a clock and an engine
// factory; empty means the system clock and the engine on the chosen port.
struct WindowRunSetup {
    // Not owned. The pointer is copied into the window's run function, so the clock must live
    // until the worker has ended.
    Clock* clock = nullptr;
    EngineFactory makeEngine;
};

// Closes every message box that becomes modal while it runs, recording what it showed.
class MessageBoxCloser {
public:
    // A copy of what the box showed, taken while it is open, so tests can examine it after the box
    // is gone.
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QStringList splitOptions;
    };

    // Must be constructed before the call that opens a box. That call blocks in the box's own
    // event loop, and the timer fires from within that loop. The callback holds a pointer to this
    // object, which therefore has to stay where it is; destroying the timer member ends the
    // connection.
    MessageBoxCloser()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The cast gives null both when nothing is modal and when the modal widget is not a
            // message box, and the tick is then ignored. A box that is already hidden is ignored
            // too, so it is not recorded a second time.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box->isHidden()) {
                return;
            }
            Seen shown{box->windowTitle(), box->text(), box->icon(), box->standardButtons(), {}};
            // This is the object name Qt gives the label holding the box's main text. It is
            // measured now because its font and width are those actually used on screen.
            if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                shown.splitOptions = SplitOptions(*label);
            }
            // Recorded before the click, since the click ends the box and lets the blocked caller
            // continue.
            seen.push_back(shown);
            // Relies on every box having an OK button.
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(10);
    }

    std::vector<Seen> seen;

private:
    QTimer timer_;
};

// Calls `seen` for each status notification the application is about to
// deliver, before the window handles it (an application-wide filter sees
// every event before its receiver does).
class StatusNotificationWatcher : public QObject {
public:
    explicit StatusNotificationWatcher(std::function<void()> seen) : seen_(std::move(seen))
    {
        // Needs an existing application object. Qt removes the filter by itself when this object
        // is destroyed.
        QCoreApplication::instance()->installEventFilter(this);
    }

    size_t Count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (static_cast<int>(event->type()) == UM_UPDATE_STATUS) {
            // Counted before the callback runs, so the count includes the notification being
            // looked at.
            ++count_;
            seen_();
        }
        // The base class returns false, which lets the event go on to its receiver; returning true
        // would swallow it.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> seen_;
    size_t count_ = 0;
};

// Blocks the worker inside the engine's construction until released.
class Gate {
public:
    void Wait()
    {
        // Entry is recorded under the lock before the wait starts. The wait releases the mutex
        // while sleeping, so the test thread can still call the other two methods.
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        // The predicate covers spurious wake-ups as well as a gate opened before the worker
        // arrives, in which case the wait returns at once.
        changed_.wait(lock, [this] { return open_; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stays set from here on, so opening twice is harmless and a later wait does not block.
        open_ = true;
        changed_.notify_all();
    }
    // Polled rather than waited on, so that the GUI thread keeps handling events while the worker
    // is on its way to the gate.
    bool Entered()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return entered_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    // Shared with the fake discovery, so a test can change the list after the window exists and
    // have the next refresh find the change.
    std::shared_ptr<std::vector<PortEntry>> ports_;

    // The fake port list; runs on the setup's clock and engine.
    WindowServices Services(WindowRunSetup runSetup = {})
    {
        WindowServices services;
        services.ports = test::MakeFakePorts(ports_);
        // The setup is captured by value because the run starts long after this function has
        // returned. Only the clock and engine factory of the window's request are replaced;
        // everything else the window asked for goes to the real update job unchanged.
        services.runUpdate = [runSetup](const UpdateRequest& windowRequest,
                                        UpdateStatusSink& sink) {
            UpdateRequest request = windowRequest;
            request.clock = runSetup.clock;
            request.makeEngine = runSetup.makeEngine;
            RunUpdate(request, sink);
        };
        return services;
    }

    std::unique_ptr<QtUpdaterWindow> MakeWindow(WindowRunSetup runSetup = {})
    {
        return std::make_unique<QtUpdaterWindow>(Services(std::move(runSetup)));
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // ports left by another. Clearing the variable keeps the environment of the machine out of the
    // port list.
    void init()
    {
        qunsetenv(kExtraPortsVariable);
        ports_ = std::make_shared<std::vector<PortEntry>>();
    }

    void windowSettings()
    {
        auto window = MakeWindow();
        QCOMPARE(window->size(), QSize(369, 130));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->windowTitle(),
                 BuiltInFirmwareIsStandIn()
                     ? QStringLiteral("Norvane Controller Updater [test firmware]")
                     : QStringLiteral("Norvane Controller Updater"));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Compares centres with a tolerance of two pixels, horizontal and vertical offsets added
        // together, because halving odd sizes rounds: one pixel off in each direction still
        // passes.
        QVERIFY((window->geometry().center() - screen.center()).manhattanLength() <= 2);
        QCOMPARE(VisiblePanel(*window), QStringLiteral("PNL_DeviceSelect"));
        QCOMPARE(Find<QPushButton>(*window, "BTN_ZKS_310")->geometry(), QRect(8, 8, 353, 54));
        QCOMPARE(Find<QPushButton>(*window, "BTN_ZKM_420")->geometry(), QRect(8, 68, 353, 54));
        QCOMPARE(Find<QFrame>(*window, "Panel1")->geometry(), QRect(32, 45, 305, 27));
        QCOMPARE(Find<QComboBox>(*window, "CB_Ports")->geometry(), QRect(4, 4, 270, 21));
        QCOMPARE(Find<QToolButton>(*window, "BTN_RefreshPorts")->geometry(), QRect(278, 0, 27, 27));
        QCOMPARE(Find<QToolButton>(*window, "BTN_RefreshPorts")->iconSize(), QSize(16, 16));
        QCOMPARE(Find<QPushButton>(*window, "BTN_Program")->geometry(), QRect(32, 97, 305, 25));
        QCOMPARE(Find<QProgressBar>(*window, "PB_Progress")->geometry(), QRect(4, 44, 361, 15));
        QCOMPARE(Find<QLabel>(*window, "LB_Status")->geometry(), QRect(4, 28, 361, 13));
        QCOMPARE(Find<QLabel>(*window, "LB_AUX1")->font().pixelSize(), 13);
        QVERIFY(Find<QLabel>(*window, "LB_AUX2")->font().bold());
        QCOMPARE(window->font().pixelSize(), 11);
        QCOMPARE(Find<QPushButton>(*window, "BTN_ZKS_310")->text(),
                 QStringLiteral("Update ZKS-310 to Norvane Sink Controller"));
        QCOMPARE(Find<QPushButton>(*window, "BTN_ZKM_420")->text(),
                 QStringLiteral("Update ZKM-420 to Norvane Source Controller"));
        QVERIFY(!Find<QPushButton>(*window, "BTN_Program")->isEnabled());
        QVERIFY(!Find<QPushButton>(*window, "BTN_Close")->isEnabled());
    }

    void startUpOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("model");  // empty: the model panel stays
        QTest::addColumn<int>("helpBoxes");

        QTest::newRow("none") << QStringList{} << QString() << 0;
        QTest::newRow("/ZKS-310") << QStringList{"/ZKS-310"} << "ZKS-310" << 0;
        QTest::newRow("/zks-310") << QStringList{"/zks-310"} << "ZKS-310" << 0;
        QTest::newRow("/Zks-310") << QStringList{"/Zks-310"} << "ZKS-310" << 0;
        QTest::newRow("/zkm-420") << QStringList{"/zkm-420"} << "ZKM-420" << 0;
        QTest::newRow("/ZKS310") << QStringList{"/ZKS310"} << QString() << 0;
        QTest::newRow("no slash") << QStringList{"ZKS-310"} << QString() << 0;
        QTest::newRow("dash") << QStringList{"-ZKS-310"} << QString() << 0;
        QTest::newRow("trailing blank") << QStringList{"/ZKS-310 "} << QString() << 0;
        // The two escaped bytes are one accented letter in UTF-8. The option matches nothing, so
        // neither a help box nor a model selection may result.
        QTest::newRow("non-ASCII kept") << QStringList{"/h\xc3\xa9lp"} << QString() << 0;
        QTest::newRow("first model wins") << QStringList{"/ZKS-310", "/ZKM-420"} << "ZKS-310" << 0;
        // Options are taken in order and the first model ends the scan: help after a model shows
        // no box, while in the next row help before a model shows one and the scan goes on.
        QTest::newRow("stop after model") << QStringList{"/ZKS-310", "/HELP"} << "ZKS-310" << 0;
        QTest::newRow("help then model") << QStringList{"/HELP", "/ZKM-420"} << "ZKM-420" << 1;
        QTest::newRow("help twice") << QStringList{"/HELP", "/help"} << QString() << 2;
        QTest::newRow("unknown then model") << QStringList{"/X", "/ZKM-420"} << "ZKM-420" << 0;
    }

    void startUpOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, model);
        QFETCH(int, helpBoxes);

        // Element 0 is the program name, as in the argument vector of main; the options under test
        // follow it.
        std::vector<std::string> argv{"norvane-updater"};
        for (const QString& argument : arguments) {
            argv.push_back(argument.toStdString());
        }
        // Has to exist before the window is created, because help boxes open, and block, inside
        // that call.
        MessageBoxCloser closer;
        std::unique_ptr<QtUpdaterWindow> window = CreateMainWindow(argv, Services());

        QCOMPARE(static_cast<int>(closer.seen.size()), helpBoxes);
        for (const MessageBoxCloser::Seen& box : closer.seen) {
            // Word for word the help text; the only additions are invisible
            // word joiners that keep each option on one line.
            QCOMPARE(QString(box.text).remove(QChar(kWordJoiner)), QString::fromLatin1(kHelpText));
            QCOMPARE(box.text, HelpBoxText());
            // On failure the message lists the options that were split and the widths at which it
            // happened.
            QVERIFY2(box.splitOptions.isEmpty(), qPrintable(box.splitOptions.join(QLatin1Char(' '))));
            QCOMPARE(box.icon, QMessageBox::Information);
            QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        // The window is not shown before the event loop runs.
        QVERIFY(!window->isVisible());
        if (model.isEmpty()) {
            QCOMPARE(VisiblePanel(*window), QStringLiteral("PNL_DeviceSelect"));
        } else {
            QCOMPARE(VisiblePanel(*window), QStringLiteral("PNL_PortSelect"));
            QCOMPARE(Find<QLabel>(*window, "LB_AUX1")->text(),
                     model + QStringLiteral(" Norvane Controller Firmware Updater"));
        }
    }

    void commandLineModelIsPreselectedAgainOnShow()
    {
        *ports_ = {{"/dev/ttyS0", "ttyS0"}, {"/dev/ttyUSB1", "ZKM-420 (COM9)"}};
        std::unique_ptr<QtUpdaterWindow> window =
            CreateMainWindow({"norvane-updater", "/ZKM-420"}, Services());
        auto* list = Find<QComboBox>(*window, "CB_Ports");
        QCOMPARE(list->currentIndex(), 1);
        window->show();
        // Still two entries after showing: the list is rebuilt, not appended to, and the model
        // given on the command line picks index 1 once more.
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->currentIndex(), 1);
        QVERIFY(Find<QPushButton>(*window, "BTN_Program")->isEnabled());
    }

    void helpTextIsExact()
    {
        QCOMPARE(QString::fromLatin1(kHelpText),
                 QStringLiteral(
                     "Short Help:\r\nUse this application to change ZKS-310 or ZKM-420 device "
                     "firmware to Norvane Controller firmware for use with Kestrine device(s)."
                     "\r\n\r\nThe device type can be pre-selected with command line options "
                     "'/ZKS-310' and '/ZKM-420'. Use '/HELP' to see this message again.\r\n\r\n"
                     "If no device type is selected by command-line, then the user is presented "
                     "with device type selection in the GUI"));
    }

    void exceptionGuard_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("message") << 0 << "Out of memory (5)";
        QTest::newRow("no message") << 1 << QString();
    }

    void exceptionGuard()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        // Qt Test supplies its own main, so the application name is set here before the box and
        // its title are checked.
        QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
        MessageBoxCloser closer;
        const int status = RunGuarded([kind] {
            if (kind == 0) {
                throw Exception("Out of memory (5)");
            }
            // An int is not derived from the project's exception type, so there is no message to
            // show, yet a critical box must still appear, with empty text.
            throw 42;
        });
        // A caught exception is reported through the box alone; the status stays 0.
        QCOMPARE(status, 0);
        QCOMPARE(static_cast<int>(closer.seen.size()), 1);
        QCOMPARE(closer.seen[0].title, QStringLiteral("KTNorvane Controller"));
        QCOMPARE(closer.seen[0].text, text);
        QCOMPARE(closer.seen[0].icon, QMessageBox::Critical);
    }

    void modelLabels_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QString>("version");
        QTest::newRow("ZKS-310") << "BTN_ZKS_310" << "ZKS-310 Norvane Controller Firmware Updater"
                                 << "Select the ZKS-310 COM Port from below"
                                 << "Norvane Controller Firmware Version to flash is 6.1.1";
        QTest::newRow("ZKM-420") << "BTN_ZKM_420" << "ZKM-420 Norvane Controller Firmware Updater"
                                 << "Select the ZKM-420 COM Port from below"
                                 << "Norvane Controller Firmware Version to flash is 6.0.0";
    }

    void modelLabels()
    {
        QFETCH(QString, button);
        QFETCH(QString, heading);
        QFETCH(QString, instruction);
        QFETCH(QString, version);
        auto window = MakeWindow();
        window->show();
        QTest::mouseClick(Find<QPushButton>(*window, button.toLatin1().constData()),
                          Qt::LeftButton);
        QCOMPARE(VisiblePanel(*window), QStringLiteral("PNL_PortSelect"));
        QCOMPARE(Find<QLabel>(*window, "LB_AUX1")->text(), heading);
        // The second heading label must already carry the text once the model is chosen, before
        // any run has started.
        QCOMPARE(Find<QLabel>(*window, "LB_AUX_COPY1")->text(), heading);
        QCOMPARE(Find<QLabel>(*window, "LB_AUX2")->text(), instruction);
        QCOMPARE(Find<QLabel>(*window, "LB_AUX3")->text(), version);
    }

    void nothingSelectedBeforeAModel()
    {
        *ports_ = {{"/dev/ttyS0", "ttyS0"}, {"/dev/ttyX", ""}, {"/dev/ttyUSB0", "ZKS-310 (COM7)"}};
        auto window = MakeWindow();
        window->show();
        auto* list = Find<QComboBox>(*window, "CB_Ports");
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->itemText(2), QStringLiteral("ZKS-310 (COM7)"));
        // The third entry would match a ZKS-310, but without a chosen model nothing may be
        // selected. The entry with an empty name still counts as a row.
        QCOMPARE(list->currentIndex(), -1);
        QVERIFY(!Find<QPushButton>(*window, "BTN_Program")->isEnabled());
    }

    void preselection_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("selected");
        // Port list shared by all rows: lower case, too short, and two matches.
        QTest::newRow("ZKS-310 first exact match") << "BTN_ZKS_310" << 3;
        // The only near match, "ZKM-42" at index 5, is one character short of the model name, so
        // nothing is selected and the index is -1.
        QTest::newRow("ZKM-420 no match") << "BTN_ZKM_420" << -1;
    }

    void preselection()
    {
        QFETCH(QString, button);
        QFETCH(int, selected);
        *ports_ = {{"/dev/ttyS0", "ttyS0"},
                   {"/dev/ttyUSB0", "zks-310 (COM3)"},
                   {"/dev/ttyUSB1", "ZKS-31"},
                   {"/dev/ttyUSB2", "ZKS-310 (COM7)"},
                   {"/dev/ttyUSB3", "ZKS-310 (COM8)"},
                   {"/dev/ttyUSB4", "ZKM-42"}};
        auto window = MakeWindow();
        window->show();
        auto* list = Find<QComboBox>(*window, "CB_Ports");
        auto* program = Find<QPushButton>(*window, "BTN_Program");
        QTest::mouseClick(Find<QPushButton>(*window, button.toLatin1().constData()),
                          Qt::LeftButton);
        // For ZKS-310, index 1 fails on case and index 2 is too short. Indexes 3 and 4 both match,
        // and the first one wins, giving 3.
        QCOMPARE(list->currentIndex(), selected);
        QCOMPARE(program->isEnabled(), selected >= 0);

        // A pick by hand enables "Program".
        list->setFocus();
        // The Home key moves the selection to the first entry, as a user at the keyboard would.
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentIndex(), 0);
        QVERIFY(program->isEnabled());

        // A refresh drops the pick and selects as after choosing the model.
        QTest::mouseClick(Find<QToolButton>(*window, "BTN_RefreshPorts"), Qt::LeftButton);
        QCOMPARE(list->currentIndex(), selected);
        QCOMPARE(program->isEnabled(), selected >= 0);
    }

    void refreshListsNewPorts()
    {
        auto window = MakeWindow();
        window->show();
        QTest::mouseClick(Find<QPushButton>(*window, "BTN_ZKM_420"), Qt::LeftButton);
        auto* list = Find<QComboBox>(*window, "CB_Ports");
        QCOMPARE(list->count(), 0);
        // Changes the list behind the window's back; the entry shows up only after the refresh
        // click below.
        ports_->push_back({"/dev/ttyACM0", "ZKM-420 (COM4)"});
        QTest::mouseClick(Find<QToolButton>(*window, "BTN_RefreshPorts"), Qt::LeftButton);
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->currentIndex(), 0);
        QVERIFY(Find<QPushButton>(*window, "BTN_Program")->isEnabled());
    }

    void statusNotifications_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << 0 << "0%";
        QTest::newRow("42") << 42 << "42%";
        QTest::newRow("100") << 100 << "100%";
    }

    void statusNotifications()
    {
        QFETCH(int, percent);
        QFETCH(QString, shown);
        auto window = MakeWindow();
        // Posted from another thread, as the worker does.
        std::thread worker([&window, percent] {
            window->Logic().PostStatus("Programming ...", percent);
        });
        // Joining guarantees that the status has been posted, not that it has been shown: the
        // labels change when this thread's event loop delivers the notification, which the next
        // check waits for.
        worker.join();
        QTRY_COMPARE(Find<QLabel>(*window, "LB_Progress")->text(), shown);
        QCOMPARE(Find<QLabel>(*window, "LB_Status")->text(), QStringLiteral("Programming ..."));
        QCOMPARE(Find<QProgressBar>(*window, "PB_Progress")->value(), percent);
    }

    void notificationsKeepTheirOrder()
    {
        auto window = MakeWindow();
        window->show();
        auto* status = Find<QLabel>(*window, "LB_Status");
        auto* progress = Find<QLabel>(*window, "LB_Progress");
        // It runs before the window: at each status notification it sees
        // what the previous ones left on screen.
        std::vector<QString> shown;
        // The first sample is the screen before any status arrived. Its text need not be among the
        // posted ones, so the comparison below starts at index 1.
        StatusNotificationWatcher watcher([&] {
            shown.push_back(status->text() + QLatin1Char('|') + progress->text());
        });
        std::vector<QString> posted;
        for (int percent = 0; percent <= 100; ++percent) {
            posted.push_back(QStringLiteral("Programming ...|%1%").arg(percent));
        }
        posted.push_back(QStringLiteral("Error: Timeout|0%"));

        // Posted from another thread while the window takes them in.
        std::thread worker([&window] {
            for (int percent = 0; percent <= 100; ++percent) {
                window->Logic().PostStatus("Programming ...", percent);
            }
            window->Logic().PostStatus("Error: Timeout", 0);
        });
        // A failed check returns from the function at once, and destroying a thread that is still
        // joinable terminates the program. This guard is declared after the thread, so it joins
        // first on every way out.
        const std::unique_ptr<std::thread, void (*)(std::thread*)> joinOnExit(
            &worker, [](std::thread* t) { t->join(); });
        // One notification is expected for each posted status, 102 in all: 0 to 100 percent and
        // the error.
        QTRY_COMPARE(watcher.Count(), posted.size());
        QCoreApplication::processEvents();
        QCOMPARE(status->text(), QStringLiteral("Error: Timeout"));
        // The watcher samples before delivery, so the screen after the last notification is added
        // by hand, making 103 samples from 102 notifications.
        shown.push_back(status->text() + QLatin1Char('|') + progress->text());

        // What the window showed is the posted sequence with some steps
        // skipped (a later status may overtake the notification of an
        // earlier one), never out of order, and ends on the last status.
        QVERIFY(shown.size() >= 2);
        // The index moves only forward and stays put on a match, so repeated samples are accepted.
        // Samples of 3%, 3% and 7% stop at 3, 3 and 7; a 5% after that would run the index to the
        // end and fail.
        size_t next = 0;
        for (size_t i = 1; i < shown.size(); ++i) {
            while (next < posted.size() && posted[next] != shown[i]) {
                ++next;
            }
            QVERIFY2(next < posted.size(),
                     qPrintable(QStringLiteral("shown out of order: ") + shown[i]));
        }
        QCOMPARE(shown.back(), posted.back());
    }

    void queuedNotificationsDieWithTheirWindow()
    {
        // The first window's run ends (status and finished notifications
        // queued, none taken) before the window is destroyed; the second is
        // built in the same storage, so it has the first one's address.
        *ports_ = {{"/dev/norvane-no-such-port", "ZKS-310 (gone)"}};
        constexpr auto kAlign = std::align_val_t{alignof(QtUpdaterWindow)};
        // Owns raw memory only: its deleter frees the storage without running a destructor, so
        // both windows are destroyed explicitly. Being declared before the second window's guard,
        // it is released after that window is gone.
        const std::unique_ptr<void, void (*)(void*)> storage(
            ::operator new(sizeof(QtUpdaterWindow), kAlign),
            [](void* p) { ::operator delete(p, std::align_val_t{alignof(QtUpdaterWindow)}); });
        auto* first = new (storage.get()) QtUpdaterWindow(Services());
        first->show();
        QTest::mouseClick(Find<QPushButton>(*first, "BTN_ZKS_310"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>(*first, "BTN_Program"), Qt::LeftButton);
        first->~QtUpdaterWindow();  // waits for the worker, whose notifications are all queued now

        auto* second = new (storage.get()) QtUpdaterWindow(Services());
        const std::unique_ptr<QtUpdaterWindow, void (*)(QtUpdaterWindow*)> destroySecond(
            second, [](QtUpdaterWindow* w) { w->~QtUpdaterWindow(); });
        // Confirms the premise of the test: the address is reused, so a notification identified by
        // address alone would reach the wrong window.
        QCOMPARE(static_cast<void*>(second), storage.get());
        auto* close = Find<QPushButton>(*second, "BTN_Close");
        // Taken before any event is handled, to show below that nothing left over from the first
        // run changes it.
        const QString statusBefore = Find<QLabel>(*second, "LB_Status")->text();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // A finished notification enables this button, so one delivered from the first window's
        // run would show here.
        QVERIFY(!close->isEnabled());
        QCOMPARE(Find<QLabel>(*second, "LB_Status")->text(), statusBefore);

        // Its own notifications still reach it.
        second->Logic().PostStatus("Programming ...", 42);
        QTRY_COMPARE(Find<QLabel>(*second, "LB_Progress")->text(), QStringLiteral("42%"));
    }

    void closingRefusedDuringRun()
    {
        *ports_ = {{"/dev/ttyUSB2", "ZKS-310 (COM7)"}};
        // Both outlive the window, whose destructor waits for the worker; the
        // gate opens on every way out so a failed check cannot hang the test.
        ManualClock clock;
        Gate gate;
        WindowRunSetup runSetup;
        runSetup.clock = &clock;
        // Called on the worker thread. An unexpected path throws, which would end the run with an
        // error status instead of the expected completion.
        runSetup.makeEngine = [&clock, &gate](const std::string& path, Clock& engineClock) {
            if (path != "/dev/ttyUSB2") {
                throw Exception("Could not open port");
            }
            // Holds the run open here for as long as the test needs, with the engine not yet
            // built.
            gate.Wait();
            auto line = std::make_unique<test::MemoryLine>(clock);
            line->AcceptEverything();
            return std::make_unique<KT_Comm>(std::move(line), engineClock);
        };
        auto window = MakeWindow(std::move(runSetup));
        // Declared after the window and so destroyed before it. The gate must open first, because
        // the window's destructor waits for a worker that may still be blocked at it.
        const std::unique_ptr<Gate, void (*)(Gate*)> openOnExit(&gate, [](Gate* g) { g->Open(); });
        window->show();
        QTest::mouseClick(Find<QPushButton>(*window, "BTN_ZKS_310"), Qt::LeftButton);
        auto* program = Find<QPushButton>(*window, "BTN_Program");
        QVERIFY(program->isEnabled());
        QTest::mouseClick(program, Qt::LeftButton);
        QCOMPARE(VisiblePanel(*window), QStringLiteral("PNL_Program"));
        QTRY_VERIFY(gate.Entered());
        // The worker is still held in the engine factory, so this status must have been posted
        // before the engine was built.
        QTRY_COMPARE(Find<QLabel>(*window, "LB_Status")->text(),
                     QStringLiteral("Connecting to device ..."));

        // A refused close returns false and must leave the window visible.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QVERIFY(!Find<QPushButton>(*window, "BTN_Close")->isEnabled());

        gate.Open();
        // The end of the run is what enables the button, so once this holds the final status and
        // percentage can be read directly.
        QTRY_VERIFY(Find<QPushButton>(*window, "BTN_Close")->isEnabled());
        QCOMPARE(Find<QLabel>(*window, "LB_Status")->text(),
                 QStringLiteral("Completed succesfully - Please, Restart the device!"));
        QCOMPARE(Find<QLabel>(*window, "LB_Progress")->text(), QStringLiteral("100%"));
        QVERIFY(window->close());
    }

    void failureToBuildTheEngineStillFinishes()
    {
        *ports_ = {{"/dev/ttyUSB2", "ZKS-310 (COM7)"}};
        WindowRunSetup runSetup;
        // The return type is spelled out because the body only throws; it would otherwise be
        // deduced as void and not fit the factory type.
        runSetup.makeEngine = [](const std::string&, Clock&) -> std::unique_ptr<KT_Comm> {
            throw Exception("Out of memory (5)");
        };
        auto window = MakeWindow(std::move(runSetup));
        window->show();
        QTest::mouseClick(Find<QPushButton>(*window, "BTN_ZKS_310"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>(*window, "BTN_Program"), Qt::LeftButton);
        // Even though no engine ever existed, the run must report its end, or the window could not
        // be closed. The exception's message becomes the status text after "Error: ".
        QTRY_VERIFY(Find<QPushButton>(*window, "BTN_Close")->isEnabled());
        QCOMPARE(Find<QLabel>(*window, "LB_Status")->text(),
                 QStringLiteral("Error: Out of memory (5)"));
        QCOMPARE(Find<QLabel>(*window, "LB_Progress")->text(), QStringLiteral("0%"));
        QVERIFY(window->close());
    }

    void closeButtonEndsTheEventLoop()
    {
        *ports_ = {{"/dev/norvane-no-such-port", "ZKS-310 (gone)"}};
        auto window = MakeWindow();
        window->show();
        QTest::mouseClick(Find<QPushButton>(*window, "BTN_ZKS_310"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>(*window, "BTN_Program"), Qt::LeftButton);
        auto* close = Find<QPushButton>(*window, "BTN_Close");
        QTRY_VERIFY(close->isEnabled());
        QCOMPARE(Find<QLabel>(*window, "LB_Status")->text(),
                 QStringLiteral("Error: Could not open port"));
        QCOMPARE(Find<QLabel>(*window, "LB_Progress")->text(), QStringLiteral("0%"));

        bool gaveUp = false;
        // Queued rather than clicked directly, because a request to quit has no effect before the
        // event loop runs. The zero timer fires once the loop below has started.
        QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
        QTimer fallback;
        fallback.setSingleShot(true);
        // If the click does not end the loop, this does so after 20 seconds, and the flag tells
        // the two endings apart.
        QObject::connect(&fallback, &QTimer::timeout, [&gaveUp] {
            gaveUp = true;
            QCoreApplication::quit();
        });
        fallback.start(20000);
        QCoreApplication::exec();
        QVERIFY(!gaveUp);
    }
};

// Creates the application object before any test runs, which the widgets and the event filter
// depend on. The generated meta-object code is included after it because the Q_OBJECT class is
// defined in a source file, not a header.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
