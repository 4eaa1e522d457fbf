#pragma once

namespace norvane {

// How the terminal program shows a run.
enum class OutputMode {
    Live,   // a terminal: progress lines redrawn in place
    Plain,  // a pipe, a log, --quiet or --trace: status lines, progress every 10 %
    Json,   // --json: one object per status change and per result
};

}  // namespace norvane
