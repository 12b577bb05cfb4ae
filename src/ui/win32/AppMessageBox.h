// The programs' own message boxes. Every page and progress window is a topmost
// window, so a box is owned by the window on screen when it comes up and opens in
// front of it with the keyboard focus; an unowned box would open underneath them.
#pragma once

#include "platform/win32/Win32SystemHeaders.h"

#include "platform/MessageBox.h"

// Shows a box owned by hOwner, above it and focused, and returns the answer. A
// topmost owner gets a topmost box. Without an owner (no window of the program is
// open) the box is task-modal and topmost. Call it on hOwner's thread.
int ShowMessageBox(HWND hOwner, const char* pszText, const char* pszCaption, UINT uStyle);

// The box of the program's platform context (the device link, the host steps): owned
// by the program's front window (CDialogBase::FrontWindow) and shown by that
// window's thread, whichever thread asks; the asking thread waits for the answer.
class CAppMessageBox : public IMessageBox
{
public:
    int MessageBox(const char* pszText, const char* pszCaption, UINT uStyle) override;
};
