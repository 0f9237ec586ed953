// Times a program's start-up on a real X server from outside: from just before it is started
// until the server maps its first top-level window. Prints the milliseconds, then ends the
// program.
//
// usage: bench_xmap PROGRAM [ARGS...]   (on the X server that DISPLAY names)
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "bench_xmap: cannot connect to the X display\n");
        return 2;
    }
    // Without a window manager, a top-level window is a child of the root window, so the root's
    // substructure events report its mapping.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(x, root, XCB_CW_EVENT_MASK, &mask);
    if (std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(x, cookie), &std::free);
        error) {
        std::fprintf(stderr, "bench_xmap: cannot watch the root window\n");
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    if (child < 0)
        return 2;

    int status = 0;
    while (xcb_generic_event_t* event = xcb_wait_for_event(x)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                            !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
        std::free(event);
        if (mapped) {
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            std::printf("%.3f\n", took.count());
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            xcb_disconnect(x);
            return 0;
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "bench_xmap: %s ended before mapping a window\n", argv[1]);
            return 1;
        }
    }
    std::fprintf(stderr, "bench_xmap: lost the X connection\n");
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return 2;
}
