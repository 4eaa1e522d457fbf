#pragma once

// Where every control of the updater window stands, in pixels; the same for
// each view, so both toolkits draw one window.
namespace norvane {

inline constexpr int kClientWidthPixels = 369;
inline constexpr int kClientHeightPixels = 130;

// Placement of one control in its parent: left, top, width, height in pixels.
struct Placement {
    int left;
    int top;
    int width;
    int height;
};

inline constexpr Placement kWholeClientArea{0, 0, kClientWidthPixels, kClientHeightPixels};
inline constexpr Placement kUpperModelButton{8, 8, 353, 54};
inline constexpr Placement kLowerModelButton{8, 68, 353, 54};
inline constexpr Placement kHeadingLabel{4, 4, 361, 16};
inline constexpr Placement kSecondLabel{4, 28, 361, 13};
inline constexpr Placement kPortRow{32, 45, 305, 27};
inline constexpr Placement kPortList{4, 4, 270, 21};
inline constexpr Placement kRefreshButton{278, 0, 27, 27};
inline constexpr Placement kVersionLabel{4, 76, 361, 13};
inline constexpr Placement kProgressBar{4, 44, 361, 15};
inline constexpr Placement kPercentLabel{4, 61, 361, 13};
inline constexpr Placement kBottomButton{32, 97, 305, 25};

// The programming panel of a failed run, grown by the reason line under the
// percentage: five lines of the normal font, then the Close button.
inline constexpr int kClientHeightWithReasonPixels = 181;
inline constexpr Placement kReasonLabel{4, 78, 361, 66};
inline constexpr Placement kBottomButtonUnderReason{32, 148, 305, 25};

}  // namespace norvane
