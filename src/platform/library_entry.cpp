// The DLL's entry point: nothing to set up or tear down for processes or threads.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
