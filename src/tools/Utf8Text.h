// The program's text is UTF-8; Qt's strings are UTF-16. These convert at the windows' edge.
#pragma once

#include <QString>
#include <string>

inline std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

inline QString Qt8(const std::string& text) {
    return QString::fromUtf8(text);
}
