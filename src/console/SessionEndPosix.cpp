#include "SessionEnd.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>

namespace {

// A signal handler may only write to a descriptor; the event loop reads the other end.
int signalWriteEnd = -1;

void NoteSignal(int) {
    const char signalled = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalWriteEnd, &signalled, 1);
}

}  // namespace

void CloseOnSessionEnd(QWidget& console) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return;  // without the pair the signals keep their default action: the program ends
    signalWriteEnd = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, &console);
    QObject::connect(notifier, &QSocketNotifier::activated, &console,
                     [readEnd = ends[0], window = QPointer<QWidget>(&console)] {
                         char signalled[16];
                         while (::read(readEnd, signalled, sizeof signalled) > 0) {
                         }
                         if (window)
                             window->close();
                     });
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    // A console started under nohup, or in the background by a shell without job control, was
    // told to outlive its terminal: a hang-up or Ctrl+C meant for the terminal stays ignored.
    for (const int fromTerminal : {SIGHUP, SIGINT}) {
        struct sigaction inherited = {};
        if (sigaction(fromTerminal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(fromTerminal, &action, nullptr);
    }
}
