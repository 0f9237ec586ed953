#pragma once

// What assistive technology is told of the program's own controls and windows: every ActionLink
// is a link named by its text that can be pressed, a NoticePanel is a label, a main window made
// from a plain widget is a frame, and a window's controls come in reading order (top to bottom,
// left to right along a line) whatever their stacking. Once, before the first window.
namespace Accessibility {
void Install();
}
