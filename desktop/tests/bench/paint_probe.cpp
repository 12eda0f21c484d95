// paint-probe <pid> <start monotonic ns> <min colours> <timeout ms>
// Waits for a managed window of <pid> (as listed by the window manager) to show content, i.e.
// at least <min colours> distinct colours on a sampled grid, and prints the milliseconds since
// <start>. Used the same way for every program the benchmarks compare.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

long long now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

std::vector<Window> client_windows(Display* d) {
    Atom list = XInternAtom(d, "_NET_CLIENT_LIST", True);
    std::vector<Window> out;
    if (list == None) return out;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), list, 0, 4096, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) == Success && data) {
        auto* w = reinterpret_cast<Window*>(data);
        out.assign(w, w + n);
        XFree(data);
    }
    return out;
}

long window_pid(Display* d, Window w) {
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
    if (pid_atom == None) return -1;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success && data) {
        if (n == 1) pid = long(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

int colours(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width < 300 || a.height < 200) return 0;
    XImage* img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return 0;
    std::unordered_set<unsigned long> seen;
    for (int y = 0; y < a.height; y += 3)
        for (int x = 0; x < a.width; x += 3) seen.insert(XGetPixel(img, x, y));
    XDestroyImage(img);
    return int(seen.size());
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // windows come and go while we look

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: paint-probe <pid> <start ns> <min colours> <timeout ms>\n");
        return 2;
    }
    long pid = std::atol(argv[1]);
    long long start = std::atoll(argv[2]);
    int min_colours = std::atoi(argv[3]);
    long long deadline = now_ns() + std::atoll(argv[4]) * 1000000LL;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 3;
    XSetErrorHandler(&ignore_errors);
    while (now_ns() < deadline) {
        for (Window w : client_windows(d)) {
            if (window_pid(d, w) != pid) continue;
            if (colours(d, w) >= min_colours) {
                std::printf("%.1f\n", double(now_ns() - start) / 1e6);
                return 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 1;
}
