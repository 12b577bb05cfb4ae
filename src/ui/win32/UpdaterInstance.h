// One updater at a time. Two updaters would fight over the sync software and the
// handset's port, so vuq.exe and vuq-legacy.exe hold one named mutex while they run
// (the same name for both), in the namespace of the user's session ("Local\": every
// Windows the programs serve has it; on Windows XP sessions come with fast user
// switching and remote desktop, and the prefix works with or without them). A
// program that finds the name held brings the running updater's window to the front
// and ends; neither program starts or loads the other.
//
// The holder's process id is kept in a small named memory next to the mutex, so a
// later start finds the holder's front window: the first visible one of that process
// in the desktop's order (a message box above its page comes first), restored when
// minimised. Windows lets a program put another's window in front only while it may
// set the foreground itself: a program the user has just started (from the shell,
// which is in the foreground) may; one started from a program in the background may
// not, and the system then only flashes the updater's button in the taskbar.
#pragma once

#include <string>

#include "platform/win32/Win32SystemHeaders.h"

// The one name both updaters hold.
constexpr char UPDATER_INSTANCE_NAME[] = "Local\\VUQ.Updater";

class CUpdaterInstance
{
public:
    // pszName: the mutex's name (tests give one of their own); the named memory with
    // the holder's process id is called the same with ".Holder" after it.
    explicit CUpdaterInstance(const char* pszName = UPDATER_INSTANCE_NAME);
    ~CUpdaterInstance();
    CUpdaterInstance(const CUpdaterInstance&) = delete;
    CUpdaterInstance& operator=(const CUpdaterInstance&) = delete;

    // True when no other updater of the session runs: the name is this process's
    // until the object ends. False when another holds it: its front window has been
    // brought forward where one was found, and the program ends. A name that cannot
    // be made for another reason (no such namespace, no memory) does not stop the
    // program: it runs unguarded (true).
    bool Claim();

    // The process id of the name's holder as it has published it; 0 when none is
    // known (no holder, or one that has not yet written it).
    static DWORD HolderOf(const char* pszName);

private:
    std::string m_strName;
    HANDLE m_hMutex = nullptr;
    HANDLE m_hHolder = nullptr;
};

// Brings the front window of process dwProcessId to the front: the first visible
// top-level window of the process in the desktop's order (a box above its page
// comes first), its owner restored when minimised (then the owner's last active
// popup, which the minimised owner had hidden). Returns the window set as the
// foreground window, or null when the process shows none.
HWND BringProcessWindowForward(DWORD dwProcessId);
