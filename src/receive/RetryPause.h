// How long the reader waits before it tries again a port that it could not open or read: a
// quarter of a second at first, doubling while the port stays refused, up to two seconds. A
// port that another program holds for hours then costs next to nothing, and one that comes
// back is taken within two seconds.
#pragma once

class RetryPause {
public:
    static constexpr int kFirstMs = 250;
    static constexpr int kLongestMs = 2000;

    // The pause before the next try; each call after a failure doubles the following one.
    int NextMs() {
        const int pause = nextMs_;
        nextMs_ = nextMs_ * 2 > kLongestMs ? kLongestMs : nextMs_ * 2;
        return pause;
    }

    // A try succeeded: the next failure waits the shortest pause again.
    void Reset() { nextMs_ = kFirstMs; }

private:
    int nextMs_ = kFirstMs;
};
