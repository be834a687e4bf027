#include "EquipmentSearch.h"

#include "CommPorts.h"
#include "ControllerProtocol.h"

namespace {

using controller::kDispenserQuery;
using controller::kProbe;

constexpr uint32_t kProbeTimeoutMs = 50;
constexpr uint32_t kQueryTimeoutMs = 1000;

// Every text of the report but the port names and speeds.
namespace text {
const QString kNotFound = QStringLiteral(" Не найдено");
const QString kFound = QStringLiteral(" Нашли. Поиск ТРК: ");
const QString kDispensersFound = QStringLiteral("Найдено: ");
const QString kDispenserSeparator = QStringLiteral(",");
const QString kSpeedIndent = QStringLiteral("     ");
const QString kSearchDone = QStringLiteral("Поиск завершен");
}  // namespace text

// One pass: reopens the port at the pass speed and sends the probe. Returns
// the answer flag of the read, or the flag unchanged when the pass failed
// before its read.
bool ProbeAtSpeed(TCommPort& port, const std::string& name, int32_t speed, uint8_t& reply,
                  bool answer, const std::function<void(int)>& pause, const SentBytes& sent) {
    try {
        port.Close();
        pause(50);
        port.SetPortName(name);
        port.SetBaudRate(speed);
        port.Open();
        port.Purge();
        port.Write(&kProbe, 1);
        sent(&kProbe, 1);
        answer = port.ReadWithTimeout(&reply, 1, kProbeTimeoutMs, true);
    } catch (...) {
        // A pass whose port fails counts as not answered.
    }
    return answer;
}

void ReportDispensers(SearchReport& report, uint8_t mask) {
    if (mask == 0) {
        report.AppendText(text::kNotFound);
        return;
    }
    bool first = true;
    for (int k = 0; k < 8; ++k) {
        if ((mask & (1u << k)) == 0)
            continue;
        report.AppendText(first ? text::kDispensersFound : text::kDispenserSeparator);
        report.AppendText(QString::number(k + 1));
        first = false;
    }
}

// Asks a controller that answered the probe for its dispensers.
bool QueryDispensers(TCommPort& port, SearchReport& report, const std::function<void(int)>& pause,
                     const SentBytes& sent) {
    report.AddLine(text::kFound);
    port.Purge();
    pause(100);
    uint8_t dispensers[controller::kDispenserReplySize] = {};
    port.Write(&kDispenserQuery, 1);
    sent(&kDispenserQuery, 1);
    const bool answer = port.ReadWithTimeout(dispensers, sizeof dispensers, kQueryTimeoutMs, true);
    ReportDispensers(report, dispensers[controller::kDispenserMaskAt]);
    return answer;
}

// The search borrows the console's port: when it ends, the port is back on the name and speed
// it had, open or closed as it was, so that what the engineer sends next goes to the port the
// status bar shows and not to the last one searched.
class BorrowedPort {
public:
    explicit BorrowedPort(TCommPort& port)
        : port_(port),
          name_(port.GetPortName()),
          speed_(port.GetBaudRate()),
          open_(port.IsOpen()) {}

    ~BorrowedPort() {
        try {
            port_.Close();
            port_.SetPortName(name_);
            port_.SetBaudRate(speed_);
            if (open_)
                port_.Open();
        } catch (...) {
            // A port that cannot be opened again stays closed; the next transfer tries again.
        }
    }

    BorrowedPort(const BorrowedPort&) = delete;
    BorrowedPort& operator=(const BorrowedPort&) = delete;

private:
    TCommPort& port_;
    const std::string name_;
    const int32_t speed_;
    const bool open_;
};

}  // namespace

void RunEquipmentSearch(TCommPort& port, const std::vector<std::string>& portNames,
                        SearchReport& report, const std::function<void(int)>& pause,
                        const SentBytes& sent) {
    const BorrowedPort borrowed(port);
    // The answer flag carries over between passes and ports, as the report's
    // closing " Не найдено" depends on the last read of all.
    bool answer = false;
    for (const std::string& name : portNames) {
        try {
            pause(100);
            port.Close();
            port.SetPortName(name);
            port.SetBaudRate(9600);
            port.Open();
            report.AddLine(QString::fromStdString(name));
            if (!report.ProcessMessages())
                return;
            for (int32_t speed : kSearchSpeeds) {
                uint8_t reply = 0;
                report.AddLine(text::kSpeedIndent + QString::number(speed));
                if (!report.ProcessMessages())
                    return;
                answer = ProbeAtSpeed(port, name, speed, reply, answer, pause, sent);
                if (answer && reply == kProbe)
                    answer = QueryDispensers(port, report, pause, sent);
            }
            if (!answer)
                report.AppendText(text::kNotFound);
            report.AddLine(QString());
        } catch (...) {
            // A port that fails is abandoned without a message.
        }
    }
    ReportSearchDone(report);
}

void ReportSearchDone(SearchReport& report) {
    report.AddLine(text::kSearchDone);
}
