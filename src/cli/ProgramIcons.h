// The wizards' program icons (res/art/vuq.ico, res/art/legacy-app.ico), compiled
// into vuqctl so that pack gives an update its wizard's icon without a file beside
// the program. The bytes are generated from the icon files at build time
// (src/cli/EmbedFiles.cmake).
#pragma once

#include <cstddef>

#include "common/Types.h"

extern const BYTE VUQ_PROGRAM_ICON[];
extern const size_t VUQ_PROGRAM_ICON_SIZE;
extern const BYTE LEGACY_PROGRAM_ICON[];
extern const size_t LEGACY_PROGRAM_ICON_SIZE;
