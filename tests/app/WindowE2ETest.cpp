/*
 * Runs the whole update through the real window against a simulated device, then compares the
 * device's flash with the built-in firmware. Before each test, init starts a simulator and
 * publishes its terminal through the extra-ports environment variable, from which the window gets
 * the port. Each test picks the model, starts the run, waits for the close button to become
 * enabled and only then looks at the status texts and the flash. One test does this by mouse, the
 * other by keys.
 */
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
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
};

// The generated main creates the QApplication that widgets need. The moc include has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(WindowE2ETest)
#include "WindowE2ETest.moc"
