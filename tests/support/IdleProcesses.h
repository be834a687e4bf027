// Many idle processes on the machine, as a busy workstation has: children that wait, holding
// their standard streams and as many further descriptors as asked (copies of standard input,
// as a program holds its files, pipes and sockets), and end with the object (or with the
// process that made them, should it die first). POSIX only.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

class IdleProcesses {
public:
    // Returns once every child holds nothing but its standard streams: until then it holds
    // copies of whatever this process had open.
    explicit IdleProcesses(int count, int descriptorsEach = 0) {
        int settled[2];
        if (pipe(settled) != 0)
            return;
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child < 0)
                break;
            if (child == 0)
                Idle(settled[1], descriptorsEach);
            children_.push_back(child);
        }
        close(settled[1]);
        char none;
        while (read(settled[0], &none, 1) > 0) {
        }
        close(settled[0]);
    }
    ~IdleProcesses() {
        for (const pid_t child : children_)
            kill(child, SIGKILL);
        for (const pid_t child : children_)
            waitpid(child, nullptr, 0);
    }
    IdleProcesses(const IdleProcesses&) = delete;
    IdleProcesses& operator=(const IdleProcesses&) = delete;

    size_t Count() const { return children_.size(); }

private:
    // The pipe reads as ended once every child has closed its end.
    [[noreturn]] static void Idle(int settled, int descriptors) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(settled, 3);
        close_range(4, ~0U, 0);
        for (int i = 0; i < descriptors; ++i)
            dup(STDIN_FILENO);
        close(3);
        for (;;)
            pause();
    }

    std::vector<pid_t> children_;
};
