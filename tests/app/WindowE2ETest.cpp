#include <memory>
#include <string>
#include <vector>

#include <sys/file.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/QtUpdaterWindow.h"
#include "devsim/PtySimulator.h"
#include "firmware/FirmwarePackage.h"
#include "serial/ExtraPorts.h"
#include "tests/app/FindControl.h"

using namespace norvane;

namespace {

constexpr int kRunTimeoutMs = 60000;
constexpr uint32_t kRunEndWaitMs = 10000;

// The device's flash holds every segment of the model's image.
void CheckFlash(const PtySimulator& simulator)
{
    // A failed QVERIFY returns from this helper only: the calling test is marked as failed but
    // carries on with its next line.
    const FW_Entry& entry = BuiltInFirmware().at(kDeviceIndexZKS310);
    FirmwareImage image = LoadFirmwarePackage(entry.data, entry.size);
    const std::vector<uint8_t> flash = simulator.Flash();
    for (const auto& segment : image.segments) {
        // The offset is unsigned, so an address below the flash base would wrap to a huge value.
        // The check that follows rules this out before the offset is used.
        const uint32_t offset = segment->address - kSimFlashBaseAddress;
        QVERIFY(segment->address >= kSimFlashBaseAddress);
        QVERIFY(offset + segment->size <= flash.size());
        QVERIFY(std::equal(segment->data, segment->data + segment->size, flash.begin() + offset));
    }
}

// Answers the window's question box once it is up, with `keys` pressed in
// turn (each key to the box, which hands it to its focused button); keeps
// the question's text.
void AnswerQuestionWith(std::vector<Qt::Key> keys, QString* asked)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, keys, asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        *asked = box->text();
        for (Qt::Key key : keys) QTest::keyClick(box, key);
    });
    poll->start();
}

// Moves the question box's keyboard to its Yes button by Tab, then presses
// Space there.
void AnswerYesByKeys(QString* asked)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        *asked = box->text();
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        for (int i = 0; i < 4 && QApplication::focusWidget() != yes; ++i) QTest::keyClick(box, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    });
    poll->start();
}

// A process of its own that holds `path` open and locked until it is ended.
class PortHolderProcess {
public:
    explicit PortHolderProcess(const std::string& path)
    {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
            const char done = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
            (void)!write(ready[1], &done, 1);
            pause();
            _exit(0);
        }
        char answer = 'n';
        (void)!read(ready[0], &answer, 1);
        holding_ = answer == 'y';
        close(ready[0]);
        close(ready[1]);
    }
    ~PortHolderProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Holding() const { return holding_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

}  // namespace

// The real window programs a simulated ZKS-310 on a pseudo-terminal, driven
// the way a user drives it: with the mouse, and with the keyboard alone.
class WindowE2ETest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PtySimulator> simulator_;
    const QString portName_ = QStringLiteral("ZKS-310 (simulated)");

private slots:
    void init()
    {
        SimConfig config;
        config.model = "ZKS-310";
        config.lineRate = false;
        simulator_ = std::make_unique<PtySimulator>(config);
        simulator_->Start();
        // The simulated device's port last, after one more to choose from.
        const std::string ports = "/dev/null=Another port;" + simulator_->SlavePath() + "=" +
                                  portName_.toStdString();
        // Each entry is a path, an equals sign and a display name, with semicolons between
        // entries. It is set before a test builds its window.
        qputenv(kExtraPortsVariable, QByteArray::fromStdString(ports));
    }

    // A device with `faults` instead of the one init() started, listed as `portName`.
    void StartDevice(const FaultPlan& faults, const QString& portName)
    {
        simulator_.reset();
        SimConfig config;
        config.model = "ZKS-310";
        config.lineRate = false;
        config.faults = faults;
        simulator_ = std::make_unique<PtySimulator>(config);
        simulator_->Start();
        qputenv(kExtraPortsVariable, QByteArray::fromStdString(simulator_->SlavePath() + "=" +
                                                                portName.toStdString()));
    }

    // Runs after a failed test too, so the variable does not reach the next one. The window is a
    // local of the test and is gone before the simulator is destroyed.
    void cleanup()
    {
        qunsetenv(kExtraPortsVariable);
        simulator_.reset();
    }

    void programsSimulatedDevice()
    {
        QtUpdaterWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(Find<QPushButton>(window, "BTN_ZKS_310"), Qt::LeftButton);

        auto* list = Find<QComboBox>(window, "CB_Ports");
        // The simulated port must be chosen already, without a click, even though another port
        // stands before it.
        QVERIFY(list->currentIndex() >= 0);
        QCOMPARE(list->currentText(), portName_);
        auto* program = Find<QPushButton>(window, "BTN_Program");
        QVERIFY(program->isEnabled());
        QTest::mouseClick(program, Qt::LeftButton);

        auto* close = Find<QPushButton>(window, "BTN_Close");
        // The close button becoming enabled marks the end of the run; QTRY keeps the event loop
        // turning meanwhile, so the window can go on updating.
        QTRY_VERIFY_WITH_TIMEOUT(close->isEnabled(), kRunTimeoutMs);
        QCOMPARE(Find<QLabel>(window, "LB_Status")->text(),
                 QStringLiteral("Completed succesfully - Please, Restart the device!"));
        QCOMPARE(Find<QLabel>(window, "LB_Progress")->text(), QStringLiteral("100%"));
        // The flash is compared only once the simulator, too, has reported the end of its run.
        QVERIFY(simulator_->WaitForRunEnd(kRunEndWaitMs));
        CheckFlash(*simulator_);
        QVERIFY(window.close());
    }

    void programsSimulatedDeviceByKeys()
    {
        QtUpdaterWindow window;
        window.show();
        window.activateWindow();
        // Without an active window Qt has no focus widget, and the focus checks below would see
        // "(none)".
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Keys go to the window, which hands them to the focused control.
        auto press = [&window](Qt::Key key) { QTest::keyClick(window.windowHandle(), key); };

        QCOMPARE(FocusName(), QStringLiteral("BTN_ZKS_310"));
        press(Qt::Key_Return);
        QCOMPARE(FocusName(), QStringLiteral("CB_Ports"));
        auto* list = Find<QComboBox>(window, "CB_Ports");
        QCOMPARE(list->currentText(), portName_);
        // Away from the pre-selection and back, with the arrow keys.
        press(Qt::Key_Home);
        // Proves that Home really moved the selection; otherwise the check after End would pass
        // without any key having worked.
        QVERIFY(list->currentText() != portName_);
        press(Qt::Key_End);
        QCOMPARE(list->currentText(), portName_);
        press(Qt::Key_Return);

        auto* close = Find<QPushButton>(window, "BTN_Close");
        QTRY_VERIFY_WITH_TIMEOUT(close->isEnabled(), kRunTimeoutMs);
        QCOMPARE(Find<QLabel>(window, "LB_Status")->text(),
                 QStringLiteral("Completed succesfully - Please, Restart the device!"));
        QCOMPARE(FocusName(), QStringLiteral("BTN_Close"));
        QVERIFY(simulator_->WaitForRunEnd(kRunEndWaitMs));
        CheckFlash(*simulator_);
        press(Qt::Key_Escape);
        QVERIFY(!window.isVisible());
    }

    // ZKS-310 chosen, and the only port named for a ZKM-420: the window asks
    // before it starts, Enter (No, the default) and Escape keep it on the
    // port panel with the device untouched, Yes by the keyboard programs it.
    void asksBeforeProgrammingAPortNamedForTheOtherModel()
    {
        const QString otherName = QStringLiteral("ZKM-420 (simulated)");
        StartDevice({}, otherName);
        QtUpdaterWindow window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto press = [&window](Qt::Key key) { QTest::keyClick(window.windowHandle(), key); };
        press(Qt::Key_Return);  // the first model button: ZKS-310
        auto* list = Find<QComboBox>(window, "CB_Ports");
        QCOMPARE(list->currentIndex(), -1);  // not pre-selected: named for the other model
        press(Qt::Key_End);
        QCOMPARE(list->currentText(), otherName);
        const QString question =
            QStringLiteral("The port ZKM-420 (simulated) is named for a ZKM-420. Program it with ZKS-310 firmware?");

        for (Qt::Key answer : {Qt::Key_Return, Qt::Key_Escape}) {
            QString asked;
            AnswerQuestionWith({answer}, &asked);
            press(Qt::Key_Return);  // presses Program
            QCOMPARE(asked, question);
            QCOMPARE(VisiblePanel(window), QStringLiteral("PNL_PortSelect"));
            // The keyboard goes back to the port list (the offscreen platform
            // does not give the window back its activation by itself).
            QVERIFY(window.focusWidget() != nullptr);
            QCOMPARE(window.focusWidget()->objectName(), QStringLiteral("CB_Ports"));
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        QCOMPARE(simulator_->Summary().bytesReceived, uint64_t{0});

        QString asked;
        AnswerYesByKeys(&asked);
        press(Qt::Key_Return);
        QCOMPARE(asked, question);
        QCOMPARE(VisiblePanel(window), QStringLiteral("PNL_Program"));
        auto* close = Find<QPushButton>(window, "BTN_Close");
        QTRY_VERIFY_WITH_TIMEOUT(close->isEnabled(), kRunTimeoutMs);
        QCOMPARE(Find<QLabel>(window, "LB_Status")->text(),
                 QStringLiteral("Completed succesfully - Please, Restart the device!"));
        QVERIFY(simulator_->WaitForRunEnd(kRunEndWaitMs));
        CheckFlash(*simulator_);
        QVERIFY(window.close());
    }

    // Each kind of failure over the simulated device: the status stays the
    // system's text, and the reason line under it says why and what to do.
    void showsTheReasonLineOfEachFailure_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("parts");
        const QString notOpened = QStringLiteral("Error: Could not open port");
        QTest::newRow("refused") << "refuse:debug-on" << "Error: Request refused"
                                 << QStringList{"The device refused a step", "program it again"};
        QTest::newRow("silent") << "silent" << "Error: Timeout"
                                << QStringList{"No serial data received", "powered", "TX and RX"};
        QTest::newRow("refused after erase")
            << "refuse:flash-write:3" << "Error: Request refused"
            << QStringList{"The device refused a step", "it must be programmed again before use."};
        QTest::newRow("lost") << "unplug:ram-write:2" << "Error: Timeout"
                              << QStringList{"went away", "plug it in again"};
        QTest::newRow("missing") << "missing" << notOpened
                                 << QStringList{"does not exist", "(No such file or directory)", "plugged in"};
        QTest::newRow("busy") << "busy" << notOpened
                              << QStringList{"held by another program", "Held by PID ", "close that program"};
    }

    void showsTheReasonLineOfEachFailure()
    {
        QFETCH(QString, fault);
        QFETCH(QString, status);
        QFETCH(QStringList, parts);
        FaultPlan faults;
        if (fault.startsWith("refuse:")) faults.refuse = ParseCommandSelector(fault.mid(7).toStdString());
        if (fault == "silent") faults.silentAfterCommands = 0;
        if (fault.startsWith("unplug:")) faults.unplugAt = ParseCommandSelector(fault.mid(7).toStdString());
        StartDevice(faults, portName_);
        std::unique_ptr<PortHolderProcess> holder;
        if (fault == "missing") {
            qputenv(kExtraPortsVariable, QByteArray("/dev/norvane-no-such-port=") + portName_.toUtf8());
        } else if (fault == "busy") {
            holder = std::make_unique<PortHolderProcess>(simulator_->SlavePath());
            QVERIFY(holder->Holding());
            parts << QStringLiteral("Held by PID %1").arg(holder->Pid());
        }

        QtUpdaterWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(Find<QPushButton>(window, "BTN_ZKS_310"), Qt::LeftButton);
        auto* reason = Find<QLabel>(window, "LB_Reason");
        QTest::mouseClick(Find<QPushButton>(window, "BTN_Program"), Qt::LeftButton);
        QVERIFY(!reason->isVisible());
        auto* close = Find<QPushButton>(window, "BTN_Close");
        QTRY_VERIFY_WITH_TIMEOUT(close->isEnabled(), kRunTimeoutMs);
        QCOMPARE(Find<QLabel>(window, "LB_Status")->text(), status);
        QVERIFY(reason->isVisible());
        for (const QString& part : parts) QVERIFY2(reason->text().contains(part), qPrintable(reason->text()));
        // The note about an erased device only where Erase went out.
        const bool erased = fault.contains("flash-write");
        QCOMPARE(reason->text().contains(QStringLiteral("must be programmed again")), erased);
        // The window grew to hold the line, and Close stands below it.
        QCOMPARE(window.height(), kClientHeightWithReasonPixels);
        QVERIFY(close->geometry().top() >= reason->geometry().bottom());
        QVERIFY(window.close());
    }
};

// The generated main creates the QApplication that widgets need. The moc include has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(WindowE2ETest)
#include "WindowE2ETest.moc"
