#pragma once

#include <QIcon>

// Icons of the toolbar buttons: the desktop theme's own where it has them, and small
// drawings of ours otherwise, so a button never shows a blank.
enum class ToolbarGlyph { Open, Save, Print, Close };

QIcon toolbarIcon(ToolbarGlyph glyph);
// The drawing used when the theme has no icon.
QIcon fallbackToolbarIcon(ToolbarGlyph glyph);
