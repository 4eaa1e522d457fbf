#include "firmware/FirmwareFacts.h"

#include <exception>
#include <vector>

#include "firmware/FlashImage.h"
#include "firmware/Sha256.h"
#include "firmware/FirmwarePackage.h"

namespace norvane {

namespace {

std::string LoaderSha256(const FW_Entry& entry)
{
    FirmwareImage image = LoadFirmwarePackage(entry.data, entry.size);
    Sha256 hash;
    for (const auto& segment : image.segments) {
        if (segment) hash.Update(segment->data, segment->size);
    }
    return hash.FinishHex();
}

}  // namespace

FirmwareFacts DescribeFirmware(int deviceIndex)
{
    FirmwareFacts facts;
    facts.standIn = BuiltInFirmwareIsStandIn();
    const DeviceModel* model = ModelAt(deviceIndex);
    if (model == nullptr) return facts;
    facts.model = model->name;
    facts.version = BuiltInVersionText(*model);
    try {
        const std::vector<uint8_t> flash = BuildFlashImage(BuiltInFirmware()[static_cast<size_t>(model->index)]);
        facts.imageSha256 = Sha256::HexOf(flash.data(), flash.size());
    } catch (const std::exception&) {
        // The run reports the package error itself.
    }
    try {
        facts.loaderSha256 = LoaderSha256(BuiltInFirmware()[kLoaderEntryIndex]);
    } catch (const std::exception&) {
    }
    return facts;
}

std::string FirmwareLabel(const DeviceModel& model)
{
    std::string label = "firmware " + BuiltInVersionText(model);
    if (BuiltInFirmwareIsStandIn()) label += ", stand-in test firmware";
    return label;
}

}  // namespace norvane
