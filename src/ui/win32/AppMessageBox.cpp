#include "ui/win32/AppMessageBox.h"

#include "ui/win32/DialogBase.h"
#include "ui/win32/WindowThreadCall.h"

int ShowMessageBox(HWND hOwner, const char* pszText, const char* pszCaption, UINT uStyle)
{
    uStyle |= MB_SETFOREGROUND;
    if (hOwner == nullptr)
        uStyle |= MB_TASKMODAL | MB_TOPMOST;
    else if ((GetWindowLongPtrA(hOwner, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0)
        uStyle |= MB_TOPMOST;
    return MessageBoxA(hOwner, pszText, pszCaption, uStyle);
}

int CAppMessageBox::MessageBox(const char* pszText, const char* pszCaption, UINT uStyle)
{
    // The front window may close before its thread takes the call: the box then
    // comes up without an owner.
    HWND hOwner = CDialogBase::FrontWindow();
    int nAnswer = 0;
    if (hOwner != nullptr &&
        CWindowThreadCall::RunOn(hOwner, [&] { nAnswer = ShowMessageBox(hOwner, pszText, pszCaption, uStyle); }))
        return nAnswer;
    return ShowMessageBox(nullptr, pszText, pszCaption, uStyle);
}
