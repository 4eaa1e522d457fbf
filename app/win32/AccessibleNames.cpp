/*
 * Attaches names to window handles through the system's accessibility property service and
 * remembers the handles, so that the destructor can clear each name before it releases the
 * service.
 */
#include "app/win32/AccessibleNames.h"

#include <initguid.h>
#include <oleacc.h>

namespace norvane::win32 {

AccessibleNames::AccessibleNames()
{
    void* services = nullptr;
    // On failure services_ stays null, which turns Name and the destructor into no-ops.
    if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IAccPropServices, &services))) {
        services_ = static_cast<IAccPropServices*>(services);
    }
}

AccessibleNames::~AccessibleNames()
{
    if (services_ == nullptr) {
        return;
    }
    MSAAPROPID name = PROPID_ACC_NAME;
    for (HWND control : named_) {
        services_->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name,
                                  1);
    }
    services_->Release();
}

void AccessibleNames::Name(HWND control, const wchar_t* name)
{
    if (services_ == nullptr || control == nullptr) {
        return;
    }
    // Only handles that took the name are kept, so nothing else is cleared later.
    if (SUCCEEDED(services_->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT),
                                            CHILDID_SELF, PROPID_ACC_NAME, name))) {
        named_.push_back(control);
    }
}

}  // namespace norvane::win32
