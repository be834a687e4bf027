/*
 * Runs the equipment search on the calling thread, with a report adapter that forwards text to the
 * window and handles Qt events between steps.
 */
#include "SearchInWindow.h"

#include <QCoreApplication>
#include <QThread>

#include "SetU.h"
#include "UntSearch.h"

namespace {

// The search window's memo as the search's report.
class MemoReport : public SearchReport {
public:
    MemoReport(TFrmSearch& window, const std::function<bool()>& stop)
        : window_(window), stop_(stop) {}
    void AddLine(const QString& line) override { window_.AddLine(line); }
    void AppendText(const QString& piece) override { window_.AppendText(piece); }
    bool ProcessMessages() override {
        // Events come first, so a stop caused by one of them takes effect in this same call.
        QCoreApplication::processEvents();
        return !stop_();
    }

private:
    TFrmSearch& window_;
    const std::function<bool()>& stop_;
};

}  // namespace

void RunSearchInWindow(TFrmSearch& window, const TSetF& dialog, TCommPort* port,
                       const SentBytes& sent, const std::function<bool()>& stop) {
    window.show();
    window.raise();
    window.ui_->Memo->clear();
    // A copy taken up front: events handled during the search may refill the dialog's list without
    // changing the ports visited.
    const std::vector<std::string> portNames = dialog.PortNames();
    MemoReport report(window, stop);
    if (port) {
        // Blocks the thread, so events wait until the next ProcessMessages call.
        const auto pause = [](int ms) { QThread::msleep(ms); };
        RunEquipmentSearch(*port, portNames, report, pause, sent);
    } else {
        ReportSearchDone(report);
    }
}
