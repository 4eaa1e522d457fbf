/*
 * Passes the start-up arguments to RunApplication and returns its exit code.
 */
#include <windows.h>

#include "app/win32/Win32StartUp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int showCommand)
{
    return norvane::win32::RunApplication(instance, showCommand);
}
