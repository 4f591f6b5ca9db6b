// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/pc_colours.h"

// Turns PC attribute bytes into terminal styles for a given colour depth, nibble by nibble. The
// mask 0x0A keeps green and bright in place while blue and red trade bits, so 1 becomes 4 and 12
// becomes 9.
int PcColourToAnsi(int pc) {
  const int blue = pc & 1, red = (pc >> 2) & 1;
  return (pc & 0x0A) | (blue << 2) | red;
}

TerminalStyle ConvertAttribute(uint8_t attribute, ColourDepth depth) {
  const int foreground = attribute & 0x0F;
  const int background = attribute >> 4;
  TerminalStyle style;
  switch (depth) {
    case ColourDepth::Sixteen:
      style.Foreground = PcColourToAnsi(foreground);
      style.Background = PcColourToAnsi(background);
      break;
    case ColourDepth::Eight:
      // Attribute 0x1E gives foreground 3 in bold on background 4.
      style.Foreground = PcColourToAnsi(foreground & 7);
      style.Background = PcColourToAnsi(background & 7);
      style.Bold = (foreground & 8) != 0;
      break;
    case ColourDepth::None:
      // Light backgrounds (the menu highlight) show reversed; bright text bold.
      style.Reverse = (background & 7) == 7;
      style.Bold = (foreground & 8) != 0;
      break;
  }
  return style;
}
