#pragma once

#include <windows.h>

#include <vector>

struct IAccPropServices;

namespace norvane::win32 {

// Names that screen readers (through MSAA and UI Automation) say for
// controls whose own text does not say what they are: a picture button, a
// list with no label before it, a bar. A control's name otherwise comes from
// its text, or from the label before it. Best effort: where the system has
// no annotation service, the controls keep the names the system gives them.
// Lives on the user-interface thread, with COM initialised on it.
class AccessibleNames {
public:
    AccessibleNames();
    // Takes the names back; call while the controls still exist.
    ~AccessibleNames();

    AccessibleNames(const AccessibleNames&) = delete;
    AccessibleNames& operator=(const AccessibleNames&) = delete;

    void Name(HWND control, const wchar_t* name);

private:
    IAccPropServices* services_ = nullptr;
    std::vector<HWND> named_;
};

}  // namespace norvane::win32
