#pragma once

// Where the program's pictures are among its resources. Link the `skins` library to have them.
namespace Skins {

// The pictures as drawn, in PNG.
extern const char* const MainSkin;   // the main window's skin, 264 x 321
extern const char* const PlateSkin;  // the record-edit and search windows' skin, 299 x 182
extern const char* const Icon;       // the program icon, 32 x 32
extern const char* const TickGlyph;  // the search window's OK button, four 18 x 18 cells
extern const char* const CrossGlyph; // the search window's cancel button, four 18 x 18 cells

// The same pictures as the windows draw them, in raw pixels; the windows' .ui files name these.
namespace Pixels {
extern const char* const MainSkin;
extern const char* const PlateSkin;
extern const char* const Icon;
extern const char* const TickGlyph;
extern const char* const CrossGlyph;
} // namespace Pixels

} // namespace Skins
