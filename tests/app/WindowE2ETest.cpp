#include <memory>
#include <string>
#include <vector>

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

}  // namespace

// The real window programs a simulated ZKS-310 on a pseudo-terminal, driven
// the way a user drives it.
class WindowE2ETest : public QObject {
    Q_OBJECT

private slots:
    void programsSimulatedDevice()
    {
        SimConfig config;
        config.model = "ZKS-310";
        config.lineRate = false;
        PtySimulator simulator(config);
        simulator.Start();
        const QString portName = QStringLiteral("ZKS-310 (simulated)");
        qputenv(kExtraPortsVariable,
                QByteArray::fromStdString(simulator.SlavePath() + "=" + portName.toStdString()));

        QtUpdaterWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(Find<QPushButton>(window, "BTN_ZKS_310"), Qt::LeftButton);

        auto* list = Find<QComboBox>(window, "CB_Ports");
        QVERIFY(list->currentIndex() >= 0);
        QCOMPARE(list->currentText(), portName);
        auto* program = Find<QPushButton>(window, "BTN_Program");
        QVERIFY(program->isEnabled());
        QTest::mouseClick(program, Qt::LeftButton);

        auto* close = Find<QPushButton>(window, "BTN_Close");
        QTRY_VERIFY_WITH_TIMEOUT(close->isEnabled(), kRunTimeoutMs);
        QCOMPARE(Find<QLabel>(window, "LB_Status")->text(),
                 QStringLiteral("Completed succesfully - Please, Restart the device!"));
        QCOMPARE(Find<QLabel>(window, "LB_Progress")->text(), QStringLiteral("100%"));
        QVERIFY(simulator.WaitForRunEnd(kRunEndWaitMs));

        const FW_Entry& entry = BuiltInFirmware().at(kDeviceIndexZKS310);
        FirmwareImage image = LoadFirmwarePackage(entry.data, entry.size);
        const std::vector<uint8_t> flash = simulator.Flash();
        for (const auto& segment : image.segments) {
            const uint32_t offset = segment->address - kSimFlashBaseAddress;
            QVERIFY(segment->address >= kSimFlashBaseAddress);
            QVERIFY(offset + segment->size <= flash.size());
            QVERIFY(std::equal(segment->data, segment->data + segment->size,
                               flash.begin() + offset));
        }
        QVERIFY(window.close());
        qunsetenv(kExtraPortsVariable);
    }
};

QTEST_MAIN(WindowE2ETest)
#include "WindowE2ETest.moc"
