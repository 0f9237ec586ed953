#pragma once

#include <string>

// The X display the window toolkit will connect to, checked before the toolkit starts: Qt
// aborts the program when its X platform cannot connect, and its message does not name the
// display.
namespace XDisplay {

// Empty when the toolkit will not use X (another platform named by QT_QPA_PLATFORM or
// -platform, or a Wayland display) or when the X display answers; otherwise the one line that
// says which display could not be reached, e.g.
// `cannot connect to the X display ":99" (DISPLAY is set to it)`.
std::string ConnectProblem(int argc, const char* const* argv);

// Whether the running application's connection to its X server has broken (the server went
// away); false on any other platform.
bool ConnectionLost();

} // namespace XDisplay
