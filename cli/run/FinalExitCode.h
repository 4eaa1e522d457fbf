#pragma once

#include <vector>

#include "cli/run/DeviceResult.h"

namespace norvane {

// The one exit rule of a start, for one device, a bench and a station alike,
// gathered as the devices' results settle: a lost record outweighs
// everything, an interruption included (the log is the proof of what was
// done, and a script that sees 130 takes the record to be there); then a run
// the interruption ended (not a Ctrl-C that came after every run had ended
// by itself, and not a run whose device was unplugged: that is a failure);
// then any device that did not succeed: one device alone ends with its own
// code, several with 7. No device at all is a success.
class ExitTally {
public:
    enum class Shape { OneDevice, ManyDevices };

    explicit ExitTally(Shape shape) : shape_(shape) {}

    void Add(const DeviceResult& result, bool unplugged = false);

    bool RecordLost() const { return recordLost_; }
    int ExitCode() const;

private:
    Shape shape_;
    bool recordLost_ = false;
    bool interrupted_ = false;
    int failed_ = 0;
    int lastExitCode_ = 0;
};

// The exit code of one device's run as the program ends.
int SingleExitCode(const DeviceResult& result);

// The exit code of several devices run at once.
int BenchExitCode(const std::vector<DeviceResult>& results);

// Output that could not be written (a full disk behind > FILE, a pipe whose
// reader left) costs a success: its JSON or its lines are missing. After the
// terminal hung up, failing output is expected and changes nothing.
int WithOutputCheck(int exitCode, bool outputFailed, bool hungUp);

}  // namespace norvane
