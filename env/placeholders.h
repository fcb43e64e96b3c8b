#pragma once
// Placeholders in paths the user types: "%progpath%/my.ini" and the like.

#include <QString>

namespace pictavo {

// Replaces every known placeholder (matched without regard to case) by its current value:
// first the shell names (%perspath%, %apppath%, %profile%, %desktop%, %favorites%,
// %progfiles%, %progpath%, %username%, %computername%, %user%, %computer%), then the
// environment-style names (%appdata%, %localappdata%, %allusersprofile%, %public%,
// %programfiles%, %commonprogramfiles%, %programfiles(x86)%, %commonprogramfiles(x86)%,
// %programdata%, %userprofile%). Each name is handled once, in that order; a value is
// computed only when its name occurs; folders come without a trailing '/'. Unknown names
// such as %temp% stay as they are.
QString ExpandPathPlaceholders(const QString& text);

}  // namespace pictavo
