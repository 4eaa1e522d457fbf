#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update/UpdateJob.h"
#include "devsim/PtySimulator.h"
#include "firmware/FirmwarePackage.h"
#include "tests/update/RecordingSink.h"

namespace norvane {
namespace {

using test::RecordingSink;

constexpr uint32_t kRunEndWaitMs = 10000;

// The whole job over a real pseudo-terminal against the simulated device.
TEST(UpdateJobPtyTest, ProgramsTheSimulatedDeviceAndTracesTheLine)
{
    SimConfig config;
    config.model = "ZKS-310";
    config.lineRate = false;
    PtySimulator simulator(config);
    simulator.Start();

    uint64_t bytesWritten = 0;
    uint32_t tracedBytesReceived = 0;
    UpdateRequest request;
    request.deviceIndex = kDeviceIndexZKS310;
    request.portPath = simulator.SlavePath();
    request.sendTrace = [&bytesWritten](const uint8_t*, int32_t count) { bytesWritten += count; };
    request.receiveTrace = [&tracedBytesReceived](const char*) { ++tracedBytesReceived; };
    RecordingSink sink;
    bool portClosedAtFinish = false;
    sink.onFinished = [&] { portClosedAtFinish = simulator.WaitForRunEnd(kRunEndWaitMs); };

    sink.outcome = RunUpdate(request, sink);
    EXPECT_EQ(sink.outcome.kind, UpdateOutcomeKind::Success);

    ASSERT_FALSE(sink.Statuses().empty());
    EXPECT_EQ(sink.Statuses().back().text, "Completed succesfully - Please, Restart the device!");
    EXPECT_EQ(sink.FinishedCount(), 1);
    EXPECT_EQ(sink.events.back().kind, RecordingSink::Kind::Finished);
    // The port is closed before the finished notification.
    EXPECT_TRUE(portClosedAtFinish);

    // The flash holds every segment of the image at its address.
    const FW_Entry& entry = BuiltInFirmware().at(kDeviceIndexZKS310);
    FirmwareImage image = LoadFirmwarePackage(entry.data, entry.size);
    const std::vector<uint8_t> flash = simulator.Flash();
    uint64_t segmentBytes = 0;
    for (const auto& segment : image.segments) {
        ASSERT_GE(segment->address, kSimFlashBaseAddress);
        const uint32_t offset = segment->address - kSimFlashBaseAddress;
        ASSERT_LE(offset + segment->size, flash.size());
        EXPECT_TRUE(std::equal(segment->data, segment->data + segment->size,
                               flash.begin() + offset))
            << "segment at 0x" << std::hex << segment->address;
        segmentBytes += segment->size;
    }
    // Every data byte went over the line, framed, and every reply was traced.
    EXPECT_GT(bytesWritten, segmentBytes);
    EXPECT_GT(tracedBytesReceived, 0u);
}

}  // namespace
}  // namespace norvane
