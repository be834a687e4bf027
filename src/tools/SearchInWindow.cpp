#include "SearchInWindow.h"

#include <QCoreApplication>
#include <QThread>

#include "SetU.h"
#include "UntSearch.h"

namespace {

// The search window's memo as the search's report.
class MemoReport : public SearchReport {
public:
    explicit MemoReport(TFrmSearch& window) : window_(window) {}
    void AddLine(const QString& line) override { window_.AddLine(line); }
    void AppendText(const QString& piece) override { window_.AppendText(piece); }
    void ProcessMessages() override { QCoreApplication::processEvents(); }

private:
    TFrmSearch& window_;
};

}  // namespace

void RunSearchInWindow(TFrmSearch& window, const TSetF& dialog, TCommPort* port,
                       const SentBytes& sent) {
    window.show();
    window.raise();
    window.ui->Memo->clear();
    const std::vector<std::string> portNames = dialog.PortNames();
    MemoReport report(window);
    if (port) {
        RunEquipmentSearch(
            *port, portNames, report, [](int ms) { QThread::msleep(ms); }, sent);
    } else {
        ReportSearchDone(report);
    }
}
