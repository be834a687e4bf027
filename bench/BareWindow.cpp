// The start-up benchmark's yardstick: a bare Qt window holding one plain text edit, the least a
// Qt program with a text view starts with.
#include <QApplication>
#include <QPlainTextEdit>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QPlainTextEdit edit;
    edit.resize(785, 578);
    edit.show();
    return QApplication::exec();
}
