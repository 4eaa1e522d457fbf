// The Qt window on a screen scaled by 2 (QT_SCALE_FACTOR=2, set by CTest):
// every control in its place doubled, in device pixels, and drawn there.
#include <memory>

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "app/QtUpdaterWindow.h"
#include "app/WindowLayout.h"
#include "serial/ExtraPorts.h"
#include "tests/app/FakePortDiscovery.h"
#include "tests/app/FindControl.h"

using namespace norvane;

namespace {

// Has to equal the QT_SCALE_FACTOR the test is run with; init() fails each test when the two
// differ.
constexpr int kScale = 2;

struct PlacedControl {
    // The object name of the widget, by which the tests look it up in the window.
    const char* name;
    Placement place;  // in its parent, in pixels
};

// Every control and panel of the window with its place in pixels.
constexpr PlacedControl kPlaces[] = {
    {"PNL_DeviceSelect", kWholeClientArea}, {"BTN_ZKS_310", kUpperModelButton},
    {"BTN_ZKM_420", kLowerModelButton},     {"PNL_PortSelect", kWholeClientArea},
    {"LB_AUX1", kHeadingLabel},             {"LB_AUX2", kSecondLabel},
    {"Panel1", kPortRow},                   {"CB_Ports", kPortList},
    {"BTN_RefreshPorts", kRefreshButton},   {"LB_AUX3", kVersionLabel},
    {"BTN_Program", kBottomButton},         {"PNL_Program", kWholeClientArea},
    {"LB_AUX_COPY1", kHeadingLabel},        {"LB_Status", kSecondLabel},
    {"PB_Progress", kProgressBar},          {"LB_Progress", kPercentLabel},
    {"BTN_Close", kBottomButton},
};

// Position and size are both multiplied, so a control at left 10 with width 20 covers device
// columns 20 to 59. QRect::right() gives that last covered column, 59, not the one after it.
QRect Doubled(const Placement& place)
{
    return {place.left * kScale, place.top * kScale, place.width * kScale, place.height * kScale};
}

// The first and the last column of `row` whose colour differs from `background`.
std::pair<int, int> DrawnColumns(const QImage& image, int row, QRgb background)
{
    // Both stay -1 when the whole row has the background colour; callers use this to recognise an
    // empty row. Columns with colours b b x b x b, where b is the background, give {2, 4}: gaps
    // between do not matter.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, row) != background) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    return {first, last};
}

}  // namespace

// Qt Test runs each private slot as a test of its own, apart from init() and cleanup(), which it
// calls before and after each one. Every test therefore gets a new window.
class WindowScaleTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QtUpdaterWindow> window_;

private slots:
    void init()
    {
        // Done before the window is built, so that a value set in the caller's environment cannot
        // affect its ports.
        qunsetenv(kExtraPortsVariable);
        auto ports = std::make_shared<std::vector<PortEntry>>(
            std::vector<PortEntry>{{"/dev/ttyUSB0", "ZKS-310 (COM7)"}});
        WindowServices services;
        services.ports = test::MakeFakePorts(ports);
        window_ = std::make_unique<QtUpdaterWindow>(std::move(services));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        if (window_->devicePixelRatio() != kScale) {
            QFAIL(qPrintable(QStringLiteral("the screen is scaled by %1, not %2: "
                                            "run with QT_SCALE_FACTOR=2")
                                 .arg(window_->devicePixelRatio())
                                 .arg(kScale)));
        }
    }

    void cleanup() { window_.reset(); }

    void everyControlInItsPlaceDoubled()
    {
        // The size of a grabbed pixmap is in device pixels, so it is compared with the doubled
        // client size.
        const QSize client = window_->grab().size();
        QCOMPARE(client, QSize(kClientWidthPixels * kScale, kClientHeightPixels * kScale));
        for (const PlacedControl& control : kPlaces) {
            const QWidget* widget = Find<QWidget>(*window_, control.name);
            // Qt reports position and size in logical pixels, relative to the parent, just as the
            // table's places are. Multiplying by the ratio gives device pixels.
            const QRect inDevicePixels(widget->pos() * widget->devicePixelRatio(),
                                       widget->size() * widget->devicePixelRatio());
            QVERIFY2(inDevicePixels == Doubled(control.place),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 device pixels")
                                    .arg(QString::fromLatin1(control.name))
                                    .arg(inDevicePixels.x())
                                    .arg(inDevicePixels.y())
                                    .arg(inDevicePixels.width())
                                    .arg(inDevicePixels.height())));
        }
    }

    void drawnInTheDoubledPlaces()
    {
        // Across the middle of a model button, the picture differs from the
        // window's background just from the button's left edge to its right.
        const QImage picture = window_->grab().toImage();
        // The button's place is relative to its panel, which covers the whole client area, so it
        // can be used directly as a place in the picture.
        const QRect button = Doubled(kUpperModelButton);
        // Column 1 of the same row lies to the left of the button and so gives the window's
        // background.
        const QRgb background = picture.pixel(1, button.center().y());
        const auto [first, last] = DrawnColumns(picture, button.center().y(), background);
        QCOMPARE(first, button.left());
        QCOMPARE(last, button.right());
        // Text drawn at twice the height: the caption's font is 13 pixels.
        const auto* upper = Find<QPushButton>(*window_, "BTN_ZKS_310");
        QCOMPARE(upper->font().pixelSize(), 13);
        int inkRows = 0;
        // Leaves out four device rows at the top and bottom so that the button's border is not
        // counted as text.
        for (int y = button.top() + 4; y < button.bottom() - 4; ++y) {
            // The face colour is sampled anew in each row, so a shaded button face is not mistaken
            // for ink.
            const QRgb face = picture.pixel(button.left() + 8, y);
            // Copies a strip one row high, hence row 0, and cuts 8 device pixels off each side to
            // keep the left and right borders out.
            const auto [textFirst, textLast] = DrawnColumns(
                picture.copy(button.left() + 8, y, button.width() - 16, 1), 0, face);
            inkRows += textFirst >= 0 ? 1 : 0;
            Q_UNUSED(textLast);
        }
        // A 13-pixel font doubled gives about 26 rows, so 20 to 32 are accepted. Text drawn at
        // single height, about 13 rows, falls below that.
        QVERIFY2(inkRows >= 13 * kScale - 6 && inkRows <= 13 * kScale + 6,
                 qPrintable(QStringLiteral("caption ink in %1 device rows").arg(inkRows)));
    }

    void refreshPictureSharp()
    {
        // A picture drawn for the scale, not the 16-pixel one enlarged.
        const QIcon icon = Find<QToolButton>(*window_, "BTN_RefreshPorts")->icon();
        // Asks for 16 by 16 logical pixels at ratio 2, so a picture made for the scale has 32 by
        // 32 real pixels. QIcon may return a smaller pixmap than requested, which the size check
        // would reveal.
        const QPixmap shown = icon.pixmap(QSize(16, 16), kScale);
        QCOMPARE(shown.size(), QSize(16 * kScale, 16 * kScale));
        QCOMPARE(shown.devicePixelRatio(), static_cast<qreal>(kScale));
    }
};

// Supplies main() with a QApplication and runs the slots. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(WindowScaleTest)
#include "WindowScaleTest.moc"
