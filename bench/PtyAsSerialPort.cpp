// Loaded into a serial terminal with LD_PRELOAD so that it takes a pseudo-terminal for a serial
// port: the terminal comparison (terminal_compare.sh) feeds each program from varlo-sim over a
// pty, and gtkterm gives a pty up at once for two reasons this library answers:
// - it polls the modem lines (TIOCMGET) and closes the port when the poll fails, and a pty has no
//   modem lines (ENOTTY). Here a pty answers as a port whose input lines all read low and whose
//   output lines take what is set and lead nowhere;
// - it asks udev for the device before it keeps the port open, and udev knows no pty (no
//   /sys/dev/char/136:N). Here a pty is found as the pty multiplexer /dev/ptmx, a tty device
//   that udev knows and that neither comes nor goes while the benchmark runs.
// Everything else, and every other device, goes to the real calls unchanged.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <cerrno>
#include <cstdarg>

struct udev;
struct udev_device;

namespace {

// Linux numbers the slave ends of UNIX 98 pseudo-terminals with majors 136 to 143.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

bool IsPtySlave(dev_t device) {
    return major(device) >= kFirstPtySlaveMajor && major(device) <= kLastPtySlaveMajor;
}

bool IsPtySlaveDescriptor(int fd) {
    struct stat status = {};
    return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && IsPtySlave(status.st_rdev);
}

bool IsModemLineRequest(unsigned long request) {
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

template <typename Function>
Function NextDefinition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    using IoctlFunction = int (*)(int, unsigned long, ...);
    static const auto realIoctl = NextDefinition<IoctlFunction>("ioctl");
    const int result = realIoctl(fd, request, argument);
    if (result != -1 || errno != ENOTTY || !IsModemLineRequest(request) ||
        !IsPtySlaveDescriptor(fd))
        return result;
    if (request == TIOCMGET)
        *static_cast<int*>(argument) = 0;
    return 0;
}

extern "C" udev_device* udev_device_new_from_devnum(udev* context, char type, dev_t devnum) {
    using NewFromDevnumFunction = udev_device* (*)(udev*, char, dev_t);
    static const auto realNewFromDevnum =
        NextDefinition<NewFromDevnumFunction>("udev_device_new_from_devnum");
    udev_device* found = realNewFromDevnum(context, type, devnum);
    if (found != nullptr || type != 'c' || !IsPtySlave(devnum))
        return found;
    constexpr unsigned kPtmxMajor = 5;
    constexpr unsigned kPtmxMinor = 2;
    return realNewFromDevnum(context, 'c', makedev(kPtmxMajor, kPtmxMinor));
}
