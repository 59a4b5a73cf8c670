/*
 * Defines the resource paths of the pictures, as PNG and, in Pixels, as raw pixels.
 */
#include "Skins.h"

namespace Skins {

// Skins.h declares these extern; without that, const would keep them local to this file.
const char* const MainSkin = ":/skins/main.png";
const char* const PlateSkin = ":/skins/plate.png";
const char* const Icon = ":/skins/icon.png";
const char* const TickGlyph = ":/skins/tick.png";
const char* const CrossGlyph = ":/skins/cross.png";

namespace Pixels {
const char* const MainSkin = ":/skins/main.pixels";
const char* const PlateSkin = ":/skins/plate.pixels";
const char* const Icon = ":/skins/icon.pixels";
const char* const TickGlyph = ":/skins/tick.pixels";
const char* const CrossGlyph = ":/skins/cross.pixels";
} // namespace Pixels

} // namespace Skins
