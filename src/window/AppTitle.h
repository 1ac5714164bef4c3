#pragma once

#include <QString>

// The application's title, the caption of its message and error boxes: the program
// file's name without its folder, cut at its first '.', every character after the
// first in lower case.
QString applicationTitle(const QString &programPath);

// An error's message as the error box shows it: a '.' is appended when the message's
// last character sorts after '.', so a message ending in a letter or digit gets one.
QString errorBoxText(const QString &message);
