/*
 * Tells, before the window toolkit starts, whether it will use X and whether that X display
 * answers. It does so by reading the platform the way the toolkit does: -platform, then
 * QT_QPA_PLATFORM, then X unless a Wayland display is set. A trial xcb connection is opened and
 * closed at once. Without XCB support, both functions report no problem.
 */
#include "controls/XDisplay.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(QUILLBOX_HAVE_XCB)
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

namespace {

// The value of a toolkit option given on the command line (`-platform xcb`), or null.
const char* optionValue(int argc, const char* const* argv, std::string_view option)
{
    // An option counts only when a value follows it, and "--display" is read as "-display".
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--"))
            arg.remove_prefix(1);
        if (arg == option)
            return argv[i + 1];
    }
    return nullptr;
}

bool willUseX(int argc, const char* const* argv)
{
    const char* platform = optionValue(argc, argv, "-platform");
    if (!platform)
        platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) {
        // "xcb" or "xcb:options"; a list of platforms to try is left to the toolkit.
        const std::string_view name =
            std::string_view(platform).substr(0, std::strcspn(platform, ":"));
        // "xcb:opts" gives "xcb", so X is used; "wayland" gives false.
        return name == "xcb";
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !(wayland && *wayland);
}

} // namespace

std::string XDisplay::ConnectProblem(int argc, const char* const* argv)
{
#if defined(QUILLBOX_HAVE_XCB)
    if (!willUseX(argc, argv))
        return {};
    const char* option = optionValue(argc, argv, "-display");
    const char* display = option ? option : std::getenv("DISPLAY");
    // A null option lets xcb read DISPLAY itself; `display` serves only for the message.
    xcb_connection_t* connection = xcb_connect(option, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    // xcb_connect returns a connection even when it fails, and it must be released either way.
    xcb_disconnect(connection);
    if (!failed)
        return {};
    if (!display || !*display)
        return "cannot connect to the X display (DISPLAY is not set)";
    std::string line = "cannot connect to the X display \"";
    line += display;
    line += option ? "\" (given by -display)" : "\" (DISPLAY is set to it)";
    return line;
#else
    (void)argc;
    (void)argv;
    return {};
#endif
}

bool XDisplay::ConnectionLost()
{
#if defined(QUILLBOX_HAVE_XCB)
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Null when the application does not run on X, which gives false.
    return x11 && x11->connection() && xcb_connection_has_error(x11->connection()) != 0;
#else
    return false;
#endif
}
