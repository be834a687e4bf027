#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "ConsoleApp.h"
#include "HelpU.h"
#include "SetU.h"
#include "UntSearch.h"
#include "ui_VarloConsoleMain.h"

namespace {

// What a caption needs against what its control gives it, in the control's own pixels.
struct CaptionSpace {
    int needed = 0;
    int available = 0;
};

// A button draws its caption inside the style's contents rectangle: a push button's whole
// face, a check box's or radio button's part right of its indicator. A push button's size hint
// is no measure, as styles give every push button a minimum width whatever its caption.
CaptionSpace ButtonSpace(const QAbstractButton& button, QStyle::SubElement contents) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const QRect place = button.style()->subElementRect(contents, &option, &button);
    return {button.fontMetrics().horizontalAdvance(button.text()), place.width()};
}

// A label in one line: its size hint is exactly its caption, indent and margins.
CaptionSpace HintedSpace(const QWidget& control) {
    return {control.sizeHint().width(), control.width()};
}

// Every control with a caption in the window, with its caption and the space it has.
std::vector<std::tuple<QString, QString, CaptionSpace>> CaptionsOf(const QWidget& window) {
    std::vector<std::tuple<QString, QString, CaptionSpace>> captions;
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        if (const auto* button = qobject_cast<const QPushButton*>(control)) {
            captions.emplace_back(control->objectName(), button->text(),
                                  ButtonSpace(*button, QStyle::SE_PushButtonContents));
        } else if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
            captions.emplace_back(control->objectName(), box->text(),
                                  ButtonSpace(*box, QStyle::SE_CheckBoxContents));
        } else if (const auto* radio = qobject_cast<const QRadioButton*>(control)) {
            captions.emplace_back(control->objectName(), radio->text(),
                                  ButtonSpace(*radio, QStyle::SE_RadioButtonContents));
        } else if (const auto* label = qobject_cast<const QLabel*>(control)) {
            if (!label->wordWrap() && !label->text().isEmpty())
                captions.emplace_back(control->objectName(), label->text(), HintedSpace(*label));
        }
    }
    return captions;
}

void ExpectEveryCaptionFits(const QWidget& window) {
    const auto captions = CaptionsOf(window);
    ASSERT_FALSE(captions.empty());
    for (const auto& [name, caption, space] : captions) {
        EXPECT_LE(space.needed, space.available)
            << name.toStdString() << " \"" << caption.toStdString() << "\" in the font "
            << QFontInfo(window.font()).family().toStdString() << " at "
            << window.devicePixelRatioF() << "x";
    }
}

// Each window with the fonts the program gives it, laid out as the user sees it.
class CaptionsFit : public testing::Test {
protected:
    CaptionsFit() { InstallFontSubstitutes(); }

    static void Show(QWidget& window) {
        window.show();
        window.ensurePolished();
    }
};

TEST_F(CaptionsFit, InTheConsole) {
    QMainWindow window;
    Ui::VarloForm ui;
    ui.setupUi(&window);
    Show(window);
    ExpectEveryCaptionFits(window);
}

TEST_F(CaptionsFit, InThePortSettingsDialog) {
    TSetF dialog([] { return InstalledPortList{}; });
    Show(dialog);
    ExpectEveryCaptionFits(dialog);
}

TEST_F(CaptionsFit, InTheSearchAndTheCommandReference) {
    TFrmSearch search;
    Show(search);
    ExpectEveryCaptionFits(search);
    THelpF help;
    Show(help);
    ExpectEveryCaptionFits(help);
}

}  // namespace
