// The process entry: the real backend, then the intro.
#include "app/shell.h"
#include "platform/backend.h"
#include "platform/window.h"

int main()
{
    UseRealBackend();
    return WinMain(GetModuleHandleA(nullptr), nullptr, "", SW_SHOWDEFAULT);
}
