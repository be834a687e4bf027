#include "SimulatedLine.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "PosixSpeed.h"

using Clock = PacedStream::Clock;

SimulatedLine::SimulatedLine(int master, ControllerSettings controller,
                             const std::optional<StreamSettings>& stream)
    : master_(master), controller_(std::move(controller)) {
    if (stream) {
        stream_.emplace(stream->bytesPerSecond, stream->length);
        if (stream->startsAtOnce)
            stream_->Start(Clock::now());
    }
}

SimulatedLine::SimulatedLine(int master, ControllerSettings controller, const Recording& replay,
                             Replay::Speeds speeds)
    : master_(master), controller_(std::move(controller)), replay_(std::in_place, replay, speeds) {}

// How long the line may rest before the stream or the replay has something to do; nothing:
// until a byte comes.
std::optional<Clock::duration> SimulatedLine::Idle() const {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::duration> idle = stream_ ? stream_->Idle(now) : std::nullopt;
    if (const auto due = replay_ ? replay_->NextDue() : std::nullopt) {
        const Clock::duration untilDue = std::max(*due - now, Clock::duration::zero());
        idle = std::min(idle.value_or(untilDue), untilDue);
    }
    return idle;
}

void SimulatedLine::Run(int stopFd) {
    for (;;) {
        PumpStream();
        std::array<pollfd, 2> watched = {{
            {stopFd, POLLIN, 0},
            {master_, static_cast<short>(POLLIN | (WantsToWrite() ? POLLOUT : 0)), 0},
        }};
        const auto idle = Idle();
        timespec wait{};
        if (idle) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*idle).count();
            wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        }
        if (ppoll(watched.data(), watched.size(), idle ? &wait : nullptr, nullptr) < 0)
            continue;
        if (watched[0].revents != 0)
            break;
        if (watched[1].revents & POLLIN) {
            Hear();
        } else if (watched[1].revents & POLLHUP) {
            WaitForTheConsole(stopFd);
        }
        if (replay_)
            replies_ += replay_->TakeDue(Clock::now());
        SendReplies();
    }
    if (stream_)
        ReportStream();
}

// The master reads as hung up from the console's closing of the port to its next opening, and
// poll answers at once all that time: look again a little later, or at a stop signal.
void SimulatedLine::WaitForTheConsole(int stopFd) {
    constexpr int kLookAgainMs = 2;
    pollfd stop{stopFd, POLLIN, 0};
    poll(&stop, 1, kLookAgainMs);
}

namespace {

// The speed the console set, read on the master: Linux answers for the slave. Nothing when the
// line has no termios.
std::optional<unsigned> SpeedOf(int master) {
    uint32_t rate = 0;
    if (!GetLineSpeed(master, rate))
        return std::nullopt;
    return rate;
}

}  // namespace

// The speed is read after the bytes: the console sets its speed before it writes, so this is
// the speed they were sent at.
void SimulatedLine::Hear() {
    std::array<char, 4096> heard;
    const ssize_t count = read(master_, heard.data(), heard.size());
    if (count <= 0)
        return;
    const std::string_view bytes(heard.data(), static_cast<size_t>(count));
    if (replay_) {
        // Like the controller, the recorded equipment hears nothing at a speed it does not use.
        if (const std::optional<unsigned> speed = SpeedOf(master_); HearsAt(controller_, speed))
            replay_->Hear(bytes, *speed, Clock::now());
        return;
    }
    replies_ += ControllerReply(controller_, bytes, SpeedOf(master_));
    if (stream_ && !stream_->Started())
        stream_->Start(Clock::now());
}

void SimulatedLine::SendReplies() {
    if (replies_.empty())
        return;
    const ssize_t taken = write(master_, replies_.data(), replies_.size());
    if (taken > 0)
        replies_.erase(0, static_cast<size_t>(taken));
}

void SimulatedLine::PumpStream() {
    if (!stream_)
        return;
    stream_->Pump(master_, Clock::now());
    if (stream_->Finished())
        ReportStream();
}

void SimulatedLine::ReportStream() {
    if (streamReported_)
        return;
    streamReported_ = true;
    std::printf("varlo-sim: stream: %llu bytes written, %llu lost\n",
                static_cast<unsigned long long>(stream_->Written()),
                static_cast<unsigned long long>(stream_->Lost()));
    std::fflush(stdout);
}

bool SimulatedLine::WantsToWrite() const {
    return !replies_.empty() || (stream_ && stream_->WaitsForLine());
}
