// The sleep guard on Windows: the holding thread tells the system that it is
// required (SetThreadExecutionState with ES_CONTINUOUS | ES_SYSTEM_REQUIRED, present
// since Windows XP), which stops idle sleep, and lets it go with its last Release.
// The execution state belongs to the thread that set it, so the holds are counted
// per thread. A console program can do no more: shutdown and suspend queries reach
// only windows (the wizards' progress windows refuse them, CShutdownRefusal), and
// a closed lid or a forced shutdown cannot be refused at all.
#pragma once

#include "platform/SleepGuard.h"

class CWin32SleepGuard : public ISleepGuard
{
public:
    bool Hold() override;
    void Release() override;
};
