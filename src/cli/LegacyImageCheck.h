// The legacy run's own checks of an image file, before it sends anything: its
// header, the flash layout's "REV" entry, the reserve region against the OS part,
// every part the run reads lying inside the file, and every download fitting its
// frame. vuqctl info --legacy reports them and vuqctl pack --legacy refuses an
// image that fails one, so an update never carries an image its updater refuses.
#pragma once

#include <string>

#include "common/Types.h"

// What the legacy run takes from an image, as far as the checks got.
struct LEGACY_IMAGE_CHECK
{
    bool bHeaderRead = false;
    DWORD dwFlag = 0;
    // Part sizes the flag selects (0 for a part whose bit is clear).
    DWORD dwOs = 0, dwBl = 0, dwUd = 0, dwVn = 0, dwEb = 0, dwGsm1 = 0, dwGsm2 = 0;
    bool bReserveFound = false;
    DWORD dwReserveBlocks = 0;
    QWORD qwFileLength = 0;
    // The version text the run sends decrypted in the reserve region's sector 63
    // (at most 63 bytes, as the updater shows it); empty when the region has no
    // such sector.
    std::string strVersion;
    // Why the run would refuse the image; empty when it would take it.
    std::string strReason;
};

// Checks the image at strPath as the legacy run does. True when the run would take
// it; false with pCheck->strReason otherwise. *pbOpened is false when the file could
// not be opened at all.
bool CheckLegacyImage(const std::string& strPath, LEGACY_IMAGE_CHECK* pCheck, bool* pbOpened);
