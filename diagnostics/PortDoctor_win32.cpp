#include "diagnostics/PortDoctor.h"

namespace norvane {

// Windows has no groups on COM ports, no proc tree, no udev and no
// ModemManager; what it would need (the driver, a holder) is left to Device Manager.
DoctorUser CurrentDoctorUser()
{
    return {};
}

std::vector<DoctorFinding> CheckPort(const std::string& path, const DoctorSystem& /*system*/)
{
    return {{"exists", true, path + ": not checked on Windows (see Device Manager)", ""}};
}

DoctorFinding CheckUdevRule(const DoctorSystem& /*system*/)
{
    return {"udev-rule", true, "not needed on Windows", ""};
}

}  // namespace norvane
