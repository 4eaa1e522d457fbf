#include "cli/doctor/DoctorCommand.h"

#include "cli/output/JsonWriter.h"
#include "cli/output/SchemaVersion.h"
#include "cli/ports/PortChoice.h"
#include "cli/run/ExitCodes.h"
#include "diagnostics/PortHolders.h"
#include "firmware/DeviceModels.h"

namespace norvane {

namespace {

std::vector<std::string> ChoosePorts(const DoctorRequest& request)
{
    if (!request.ports.empty()) return request.ports;
    std::vector<std::string> ports;
    const DeviceModel* model = ModelAt(request.deviceIndex);
    for (const PortEntry& entry : request.listed) {
        const bool named = model != nullptr ? PortNameBeginsWithModel(entry.FriendlyName, model->name)
                                            : ModelOfPortName(entry.FriendlyName) != nullptr;
        if (named) ports.push_back(entry.Path);
    }
    return ports;
}

std::string FindingJson(const DoctorFinding& finding)
{
    JsonObject object;
    object.Add("check", finding.check).Add("ok", finding.ok).Add("text", finding.text);
    if (finding.fix.empty()) {
        object.AddNull("fix");
    } else {
        object.Add("fix", finding.fix);
    }
    return object.Text();
}

void Print(std::FILE* out, const std::string& text)
{
    std::fputs(text.c_str(), out);
}

std::string FindingLine(const DoctorFinding& finding)
{
    std::string line = std::string(finding.ok ? "  ok       " : "  PROBLEM  ") + finding.check + ": " + finding.text + "\n";
    if (!finding.fix.empty()) line += "           fix: " + finding.fix + "\n";
    return line;
}

}  // namespace

int RunDoctor(const DoctorRequest& request, std::FILE* out)
{
    int problems = 0;
    const std::vector<std::string> ports = ChoosePorts(request);
    const DoctorFinding rule = CheckUdevRule(request.system);
    problems += rule.ok ? 0 : 1;
    for (const std::string& port : ports) {
        const std::vector<DoctorFinding> findings = CheckPort(port, request.system);
        std::vector<std::string> items;
        bool portOk = true;
        for (const DoctorFinding& finding : findings) {
            portOk = portOk && finding.ok;
            problems += finding.ok ? 0 : 1;
            items.push_back(FindingJson(finding));
        }
        if (request.json) {
            JsonObject object;
            object.Add("event", "doctor-port").Add("port", port).Add("ok", portOk).AddRaw("checks", JsonArray(items))
                .Add("schema_version", kSchemaVersion);
            Print(out, object.Text() + "\n");
        } else {
            Print(out, port + (portOk ? "" : "  (problems found)") + "\n");
            for (const DoctorFinding& finding : findings) Print(out, FindingLine(finding));
        }
    }
    DoctorFinding none{"ports", !ports.empty(), "", ""};
    if (ports.empty()) {
        none.text = "no port named after the model is plugged in";
        none.fix = "plug the device in (norvane-flash --list-ports shows the ports seen), or name it with --port";
        ++problems;
    } else {
        none.text = std::to_string(ports.size()) + " port(s) checked";
    }
    const int exitCode = problems == 0 ? kExitSuccess : kExitDoctorFound;
    if (request.json) {
        JsonObject object;
        object.Add("event", "doctor").Add("exitCode", exitCode).Add("problems", problems)
            .AddRaw("system", JsonArray({FindingJson(rule), FindingJson(none)})).Add("schema_version", kSchemaVersion);
        Print(out, object.Text() + "\n");
    } else {
        Print(out, "System\n" + FindingLine(rule) + FindingLine(none));
        Print(out, problems == 0 ? "Nothing wrong found.\n"
                                 : std::to_string(problems) + " problem(s) found; each with its fix above.\n");
    }
    std::fflush(out);
    return exitCode;
}

int RunDoctorCommand(int deviceIndex, const std::vector<std::string>& ports, bool json)
{
    DoctorRequest request;
    request.deviceIndex = deviceIndex;
    request.ports = ports;
    request.listed = CollectSystemPorts();
    request.json = json;
    request.system.user = CurrentDoctorUser();
    request.system.ignorePid = CurrentProcessId();
    return RunDoctor(request, stdout);
}

}  // namespace norvane
