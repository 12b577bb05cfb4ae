// Deleting the update's temporary files from TEMP once the update is over.
#pragma once

#include "platform/Platform.h"

class COSUtil;

// Deletes the update's temporary files from TEMP: releases the image file first
// (pOSUtil->Close), then deletes "Tessik_Console.exe", "temp.dat" and
// "Brenmor.exe" in that order, stopping at the first that cannot be deleted.
// Nothing is deleted when TEMP cannot be read or made the current directory.
// Returns true when all three were deleted.
bool DeleteFiles(const PlatformContext& platform, COSUtil* pOSUtil);
