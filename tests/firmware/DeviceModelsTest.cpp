// The table of device models: names both ways, version texts, and the
// port-name rule the window and the terminal program both choose ports by.
#include <gtest/gtest.h>

#include <string>

#include "firmware/DeviceModels.h"

namespace norvane {
namespace {

TEST(ModelNames, RoundTripBothModelsAndRejectOthers)
{
    EXPECT_EQ(DeviceIndexForModel("ZKS-310"), 0);
    EXPECT_EQ(DeviceIndexForModel("ZKM-420"), 1);
    EXPECT_EQ(DeviceIndexForModel("ZKS-310 "), -1);
    EXPECT_EQ(DeviceIndexForModel(""), -1);
    EXPECT_EQ(ModelNameForIndex(0), "ZKS-310");
    EXPECT_EQ(ModelNameForIndex(1), "ZKM-420");
    EXPECT_EQ(ModelNameForIndex(2), "");
    EXPECT_EQ(ModelNameForIndex(-1), "");
}

// Each row names its own catalogue entry, and the versions are the ones the
// window shows and the terminal prints.
TEST(DeviceModelsTable, RowsMatchTheCatalogueAndItsVersions)
{
    ASSERT_EQ(kDeviceModels.size(), 2u);
    for (size_t i = 0; i < kDeviceModels.size(); ++i) {
        EXPECT_EQ(kDeviceModels[i].index, static_cast<int>(i));
        EXPECT_EQ(ModelAt(kDeviceModels[i].index), &kDeviceModels[i]);
        EXPECT_EQ(FindModel(kDeviceModels[i].name), &kDeviceModels[i]);
        EXPECT_LT(kDeviceModels[i].index, kLoaderEntryIndex) << "a model is never the loader";
    }
    EXPECT_STREQ(kDeviceModels[0].controller, "Norvane Sink Controller");
    EXPECT_STREQ(kDeviceModels[1].controller, "Norvane Source Controller");
    EXPECT_EQ(BuiltInVersionText(kDeviceModels[0]), "6.1.1");
    EXPECT_EQ(BuiltInVersionText(kDeviceModels[1]), "6.0.0");
    EXPECT_EQ(VersionText(FW_Entry{10, 0, 255, nullptr, 0}), "10.0.255");
    EXPECT_EQ(VersionText(FW_Entry{-1, 2, 3, nullptr, 0}), "-1.2.3");
    EXPECT_EQ(ModelNameList(" or "), "ZKS-310 or ZKM-420");
    EXPECT_EQ(FindModel("zks-310"), nullptr);
    EXPECT_EQ(ModelAt(kLoaderEntryIndex), nullptr);
}

struct PortNameCase {
    const char* friendlyName;
    const char* model;
    bool matches;
};

// Exact case, at the start, and never on a shorter name or an empty model.
TEST(DeviceModelsTable, PortNameRuleIsABeginningInExactCase)
{
    const PortNameCase cases[] = {
        {"ZKS-310 (ttyUSB0)", "ZKS-310", true},
        {"ZKS-310", "ZKS-310", true},
        {"ZKS-3100 adapter", "ZKS-310", true},
        {"zks-310 (ttyUSB0)", "ZKS-310", false},
        {"My ZKS-310", "ZKS-310", false},
        {"ZKS-31", "ZKS-310", false},
        {"", "ZKS-310", false},
        {"ZKS-310 (ttyUSB0)", "", false},
        {"ZKM-420 (ttyACM0)", "ZKS-310", false},
    };
    for (const PortNameCase& c : cases) {
        EXPECT_EQ(PortNameBeginsWithModel(c.friendlyName, c.model), c.matches)
            << "'" << c.friendlyName << "' / '" << c.model << "'";
    }
    ASSERT_NE(ModelOfPortName("ZKM-420 (ttyACM0)"), nullptr);
    EXPECT_STREQ(ModelOfPortName("ZKM-420 (ttyACM0)")->name, "ZKM-420");
    EXPECT_EQ(ModelOfPortName("Serial Port (ttyS0)"), nullptr);
}

}  // namespace
}  // namespace norvane
