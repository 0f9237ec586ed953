#pragma once

// What assistive technology is told of the program's own controls and windows: every ActionLink
// is a link named by its text that can be pressed, and a main window made from a plain widget is
// a frame. Once, before the first window.
namespace Accessibility {
void Install();
}
