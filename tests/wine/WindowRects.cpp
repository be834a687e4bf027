// varlo-window-rects: where Windows has put each visible, captioned top-level window. Prints, in
// UTF-8, one line per window, fields separated by tabs:
//   caption <TAB> outer rectangle <TAB> client rectangle <TAB> the screen's dots per inch
// Rectangles are left, top, width and height in the screen's device pixels, the outer one frame
// and caption included, the client one in screen coordinates. Exits 1 when there is no such
// window. Qt's widgets inside a window have no window of their own, so the end-to-end run reads
// their places from a screenshot against the window's form (scripts/windows/window-layout.py).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));
    return out;
}

std::string RectText(long left, long top, long width, long height) {
    return std::to_string(left) + ' ' + std::to_string(top) + ' ' + std::to_string(width) + ' ' +
           std::to_string(height);
}

BOOL CALLBACK Collect(HWND window, LPARAM found) {
    wchar_t caption[256] = {};
    GetWindowTextW(window, caption, 256);
    if (IsWindowVisible(window) && caption[0] != L'\0')
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

}  // namespace

int main() {
    // Device pixels whatever the screen's scale, as a screenshot has them.
    SetProcessDPIAware();
    std::vector<HWND> windows;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    for (HWND window : windows) {
        wchar_t caption[256] = {};
        GetWindowTextW(window, caption, 256);
        RECT outer{};
        GetWindowRect(window, &outer);
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        std::printf(
            "%s\t%s\t%s\t%d\n", Utf8(caption).c_str(),
            RectText(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top)
                .c_str(),
            RectText(origin.x, origin.y, client.right, client.bottom).c_str(), dpi);
    }
    return windows.empty() ? 1 : 0;
}
