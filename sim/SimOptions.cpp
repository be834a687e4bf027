/*
 * Holds the help and version texts and turns the command line into a SimOptions. ParseCommandLine
 * lets getopt_long find the options, and the helpers check and convert the values as they come.
 * Only after the loop are the given speeds and the default link filled in and the options judged
 * together by CheckConsistent, so a pair such as --ini and --com may come in either order. A
 * command line that is refused ends in a std::invalid_argument whose text is meant for the user.
 * The parse works on getopt's global variables, so two parses must not run at the same time.
 */
#include "SimOptions.h"

#include <getopt.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "ComNames.h"
#include "IntConv.h"

// VARLO_SIM_VERSION must be a string literal, since the compiler joins it to the text on either
// side. The extern declaration in the header gives this constant and kUsage external linkage;
// without it a const at namespace scope would be local to its source.
const char* const kVersionText = "varlo-sim " VARLO_SIM_VERSION "\n";

// A raw string, printed with its line breaks and blanks as they stand. The ranges and the default
// link named here are written out again in the code below, so a change to one needs a change to
// the other.
const char* const kUsage = R"(Usage: varlo-sim [OPTION]...
A simulated site controller on a pseudo-terminal, for trying and testing Varlo Console
without equipment.

Line:
  --link PATH        the symbolic link to the line that the sim makes, and removes on
                     exit (default $XDG_RUNTIME_DIR/varlo-sim-PID, else /tmp/varlo-sim-PID)
  --ini FILE --com COMn
                     register the link as COMn=PATH in the "Ports" section of the
                     settings file FILE
  --no-detect        with --ini: also write Detect=0, so the console lists only the
                     ports of that section
                     On exit the sim takes back what it wrote to FILE: a key that still
                     holds its value gets its old value again, or goes if it had none.
Controller:
  --speed N          a line speed at which the controller hears; repeat for several
                     (default 38400, the console's own default)
  --mask N           the dispenser mask, 0 to 255 (default 3)
  --no-query-reply   answer the probe but not the query
  --silent           answer neither the probe nor the query
  --echo             send back each byte that is neither the probe nor the query, at
                     any line speed (for trying by hand); the probe and the query are
                     still answered only at the controller's speeds
  --stream RATE[:SECONDS]
                     from the first byte that arrives on the line on, send the benchmark
                     payload at RATE bytes per second (0: as fast as the line takes it)
                     for SECONDS, or until the sim ends; a byte that the line cannot take
                     when it is due is lost, as a UART would lose it
  --stream-now RATE[:SECONDS]
                     the same, from the moment the line is ready, without waiting for a
                     byte: start the console on the line and watch its panes fill
                     (e.g. --stream-now 50)
Replay:
  --replay FILE      play the equipment that a trace (VarloConsole.trace) or, where none
                     was kept, a log (VarloConsole.log) recorded: each command the
                     console sends is answered with the reply recorded after the same
                     command, after the recorded delay (a log keeps no time: at once); a
                     command recorded several times gets its replies in turn; a command
                     never recorded is not answered. The sim listens at the speeds at
                     which the recorded equipment answered, each command as it was
                     answered at that speed; or at --speed (a log names no speed:
                     default 38400), answering commands recorded at any speed.
                     Not with --mask, --no-query-reply, --silent, --echo or --stream.
  --help             show this text and exit
  --version          show the version and exit

At one of its speeds the controller answers the probe 191 with 191, and the query 148 with
the six bytes 148, MASK, 0, 0, 0, 0. At any other speed it hears nothing. Any other byte it
ignores, unless --echo is given.

The payload is a run of 260-byte frames: the frame number as four bytes, most significant
first, then the 256 byte values counting up from the frame number modulo 256.

Taking a site home: on site, tick "Писать трассу" in the console's "Терминал" menu; the
trace, VarloConsole.trace, goes beside the log. At the desk, start the sim with --replay
on a copy of it and the console on its line: the console sees the site's equipment
answer as it did.

When the line is ready, one line goes to standard output:
  varlo-sim: COMn -> LINK -> /dev/pts/N      (without --com: varlo-sim: LINK -> /dev/pts/N)
and when the stream ends (its time is up, or the sim ends):
  varlo-sim: stream: W bytes written, L lost
SIGINT, SIGTERM and SIGHUP end the sim cleanly.
)";

namespace {

// The options have no short forms. Starting at 1000 keeps their values clear of character codes,
// among them the '?' that getopt_long returns for an error.
enum Option {
    kLink = 1000,
    kIni,
    kCom,
    kNoDetect,
    kSpeed,
    kMask,
    kNoQueryReply,
    kSilent,
    kEcho,
    kStream,
    kStreamNow,
    kReplay,
    kHelp,
    kVersion,
};

// With a null third field getopt_long returns the fourth, the Option value. The row of zeros ends
// the table and must stay last.
const option kOptions[] = {
    {"link", required_argument, nullptr, kLink},
    {"ini", required_argument, nullptr, kIni},
    {"com", required_argument, nullptr, kCom},
    {"no-detect", no_argument, nullptr, kNoDetect},
    {"speed", required_argument, nullptr, kSpeed},
    {"mask", required_argument, nullptr, kMask},
    {"no-query-reply", no_argument, nullptr, kNoQueryReply},
    {"silent", no_argument, nullptr, kSilent},
    {"echo", no_argument, nullptr, kEcho},
    {"stream", required_argument, nullptr, kStream},
    {"stream-now", required_argument, nullptr, kStreamNow},
    {"replay", required_argument, nullptr, kReplay},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

std::string OptionName(int option) {
    // The parameter hides the type of the same name, so the type needs the word struct here. The
    // name comes from the table rather than from the command line, so an abbreviated option is
    // reported in full.
    for (const struct option& known : kOptions) {
        if (known.val == option)
            return std::string("--") + known.name;
    }
    return {};
}

// Both ends belong to the range, and what begins the message: the text "300" for a mask gives
// "mask '300' is not a number from 0 to 255".
int32_t NumberIn(const std::string& text, int32_t low, int32_t high, const char* what) {
    const auto value = TryStrToInt(text);
    if (!value || *value < low || *value > high) {
        throw std::invalid_argument(std::string(what) + " '" + text + "' is not a number from " +
                                    std::to_string(low) + " to " + std::to_string(high));
    }
    return *value;
}

// COM1 ... COM99 in any case, written as the console names its ports.
std::string CanonicalComName(const std::string& text) {
    const std::optional<int> number = ComNumber(text);
    if (!number)
        throw std::invalid_argument("'" + text + "' is not a port name COM1 ... COM99");
    // Built again from the number rather than taken from the text, so that different spellings of
    // one port give the same key in the settings file.
    return ComName(*number);
}

// "50:10" is 50 bytes per second for 10 seconds. With "50" alone, find gives npos, substr takes
// the whole text as the rate, and the length stays empty, which means no end. A length of 0 is
// refused.
StreamSettings Stream(const std::string& text, bool startsAtOnce) {
    StreamSettings stream;
    stream.startsAtOnce = startsAtOnce;
    const auto colon = text.find(':');
    stream.bytesPerSecond = NumberIn(text.substr(0, colon), 0, INT32_MAX, "stream rate");
    if (colon != std::string::npos) {
        stream.length = std::chrono::seconds(
            NumberIn(text.substr(colon + 1), 1, INT32_MAX, "stream length in seconds"));
    }
    return stream;
}

std::string DefaultLink() {
    // The variable may be missing or set to nothing; both lead to /tmp.
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtimeDir && *runtimeDir ? runtimeDir : "/tmp";
    // Processes that run at the same time have different numbers, so sims started side by side get
    // links of their own.
    return folder + "/varlo-sim-" + std::to_string(getpid());
}

// The second argument is the name of an option that shapes the controller, or empty when none was
// given. --speed is not among these, because a replay accepts it.
void CheckConsistent(const SimOptions& options, const std::string& controllerOption) {
    if (!options.replayFile.empty() && !controllerOption.empty()) {
        throw std::invalid_argument("--replay plays the recorded equipment and does not take " +
                                    controllerOption);
    }
    // True when exactly one of the two is empty.
    if (options.iniFile.empty() != options.comName.empty()) {
        throw std::invalid_argument("--ini and --com go together");
    }
    // Past the check above, an empty file name means that the port name is empty too, so one test
    // is enough.
    if (options.noDetect && options.iniFile.empty()) {
        throw std::invalid_argument("--no-detect needs --ini and --com");
    }
}

}  // namespace

SimOptions ParseCommandLine(int argc, char** argv) {
    SimOptions options;
    std::vector<unsigned> speeds;
    std::string controllerOption;  // the first option that shapes the simulated controller
    // Keeps getopt from printing messages of its own; the exception carries the reason.
    opterr = 0;
    // The scan begins at the first argument, even if the process has used getopt before.
    optind = 1;
    for (int option; (option = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        // optarg is null for an option that takes no value, and a std::string must not be made
        // from null.
        const std::string value = optarg ? optarg : "";
        const bool shapesController = option == kMask || option == kNoQueryReply ||
                                      option == kSilent || option == kEcho || option == kStream ||
                                      option == kStreamNow;
        // Only the first such option is kept, which is enough for CheckConsistent to name one that
        // a replay does not take.
        if (shapesController && controllerOption.empty())
            controllerOption = OptionName(option);
        switch (option) {
            case kLink:
                options.link = value;
                break;
            case kIni:
                options.iniFile = value;
                break;
            case kCom:
                options.comName = CanonicalComName(value);
                break;
            case kNoDetect:
                options.noDetect = true;
                break;
            case kSpeed:
                // Collected apart from the settings, so that the first --speed does not merely add
                // to the default.
                speeds.push_back(NumberIn(value, 1, INT32_MAX, "speed"));
                break;
            case kMask:
                options.controller.dispenserMask = NumberIn(value, 0, 255, "mask");
                break;
            case kNoQueryReply:
                options.controller.answersQuery = false;
                break;
            case kSilent:
                // Clears both answers, so it makes no difference whether --no-query-reply is given
                // as well, before or after.
                options.controller.answersProbe = options.controller.answersQuery = false;
                break;
            case kEcho:
                options.controller.echo = true;
                break;
            case kStream:
            case kStreamNow:
                // Both options fill the same field and the later one wins: --stream 50
                // --stream-now 0 leaves rate 0, starting at once.
                options.stream = Stream(value, option == kStreamNow);
                break;
            case kReplay:
                options.replayFile = value;
                break;
            case kHelp:
                // Returns before the checks below, so the help is given even beside a lone --ini.
                // A bad value that comes earlier on the command line still throws.
                options.help = true;
                return options;
            case kVersion:
                options.version = true;
                return options;
            default:
                // getopt_long returns '?' both for an unknown option and for a missing value, so
                // one message covers both.
                throw std::invalid_argument("unknown option or missing value: " +
                                            std::string(argv[optind - 1]));
        }
    }
    // When the loop ends, optind is the index of the first argument that is not an option; the sim
    // takes none.
    if (optind < argc)
        throw std::invalid_argument("unexpected argument: " + std::string(argv[optind]));
    if (!speeds.empty()) {
        // The given speeds replace the default: --speed 9600 --speed 19200 leaves just these two.
        // The flag records that they were asked for, which the list alone cannot tell.
        options.controller.speeds = speeds;
        options.speedsGiven = true;
    }
    // An empty --link value gets the default as well.
    if (options.link.empty())
        options.link = DefaultLink();
    CheckConsistent(options, controllerOption);
    return options;
}
