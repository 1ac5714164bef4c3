#pragma once

#include <QIcon>

// The toolbar buttons' glyphs: the program's own small drawings (an opening folder, a
// floppy disk, a printer, a folder with an arrow back), the same under every desktop.
// No icon theme is looked up for them: the theme's names mean other pictures (a door for
// "application-exit"), and reading a theme's index costs each start several milliseconds.
enum class ToolbarGlyph { Open, Save, Print, Close };

QIcon toolbarIcon(ToolbarGlyph glyph);
