#include "DisplayCheck.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

std::vector<HeldMessage>& HeldMessages() {
    static std::vector<HeldMessage> messages;
    return messages;
}

// The display plugins say under their own categories that they could not reach a display.
bool IsDisplayUnreachable(const HeldMessage& held) {
    return held.category == "qt.qpa.xcb" || held.category == "qt.qpa.wayland";
}

// Qt's own reason for giving up on the platform, on one line: the first warning of its platform
// code (a plugin not found, a plugin that did not load), else the first line of its last word.
QString PlatformFailure(const QString& fatalText) {
    for (const HeldMessage& held : HeldMessages()) {
        if (held.type != QtDebugMsg && held.category.startsWith("qt.qpa"))
            return held.text.section(u'\n', 0, 0);
    }
    return fatalText.section(u'\n', 0, 0);
}

QString FailureLine(const QString& fatalText) {
    for (const HeldMessage& held : HeldMessages()) {
        if (IsDisplayUnreachable(held))
            return NoDisplayMessage();
    }
    return QStringLiteral("VarloConsole: ") + PlatformFailure(fatalText);
}

void HoldOrExit(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", FailureLine(text).toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    HeldMessages().push_back({type, QByteArray(context.category), text});
}

}  // namespace

QString NoDisplayMessage() {
    return QStringLiteral(
               "VarloConsole: no display can be reached (DISPLAY=\"%1\", WAYLAND_DISPLAY=\"%2\"); "
               "start it on a desktop, or on a virtual one such as xvfb-run")
        .arg(qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"));
}

bool NoDisplayConfigured() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
           qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return false;
#endif
}

void CreateApplicationOrExit(const std::function<void()>& createApplication) {
    const QtMessageHandler previous = qInstallMessageHandler(HoldOrExit);
    createApplication();
    qInstallMessageHandler(previous);
    for (const HeldMessage& held : HeldMessages()) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        qt_message_output(held.type, context, held.text);
    }
    HeldMessages().clear();
}
