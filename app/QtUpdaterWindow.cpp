#include "app/QtUpdaterWindow.h"

#include <algorithm>
#include <new>
#include <utility>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>

#include "app/RefreshPicture.h"
#include "app/UpdateMessages.h"
#include "app/WindowFonts.h"

namespace norvane {

namespace {

constexpr int kPercentMaximum = 100;

// What a screen reader says for the controls whose text does not say it.
constexpr const char* kPortListName = "Serial port";
constexpr const char* kPortListDescription = "The serial (COM) port the device is connected to";
constexpr const char* kRefreshButtonName = "Refresh port list";
constexpr const char* kProgressBarName = "Programming progress";

void Place(QWidget* control, const Placement& placement)
{
    control->setGeometry(placement.left, placement.top, placement.width, placement.height);
}

// The port list. A list that is not shown never drops down: the drop-down is
// a window of its own, which would stand over the panel shown and take its
// keys (an accessibility client may ask any list in the tree to drop down).
class PortList final : public QComboBox {
public:
    using QComboBox::QComboBox;

    void showPopup() override
    {
        if (isVisible()) {
            QComboBox::showPopup();
        }
    }
};

QFrame* MakePanel(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const Placement& placement, const QFont& font)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    Place(label, placement);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        const Placement& placement)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    Place(button, placement);
    return button;
}

}  // namespace

QtUpdaterWindow::QtUpdaterWindow(WindowServices services, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("ZKxUpdater"));
    setWindowTitle(QString::fromStdString(TZKxUpdater::Caption()));
    setFont(WindowFont(kDefaultFontPixels));
    setFixedSize(kClientWidthPixels, kClientHeightPixels);
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Button));
    setPalette(background);
    setAutoFillBackground(true);

    BuildPortSelectPanel();
    BuildProgramPanel();
    BuildDeviceSelectPanel();
    PlaceInScreenCentre();

    UpdaterView& view = *this;
    logic_ = std::make_unique<TZKxUpdater>(view, std::move(services));
}

QtUpdaterWindow::~QtUpdaterWindow()
{
    // A running worker posts to this window until its last act: the logic
    // waits for it while the window is still whole.
    logic_.reset();
}

void QtUpdaterWindow::BuildDeviceSelectPanel()
{
    PNL_DeviceSelect = MakePanel(this, "PNL_DeviceSelect");
    Place(PNL_DeviceSelect, kWholeClientArea);
    BTN_ZKS_310 = MakeButton(PNL_DeviceSelect, "BTN_ZKS_310",
                             QString::fromStdString(TZKxUpdater::ModelButtonCaption(kDeviceIndexZKS310)),
                             kUpperModelButton);
    BTN_ZKS_310->setFont(WindowFont(kLargeFontPixels));
    BTN_ZKM_420 = MakeButton(PNL_DeviceSelect, "BTN_ZKM_420",
                             QString::fromStdString(TZKxUpdater::ModelButtonCaption(kDeviceIndexZKM420)),
                             kLowerModelButton);
    BTN_ZKM_420->setFont(WindowFont(kLargeFontPixels));
    connect(BTN_ZKS_310, &QPushButton::clicked, this, [this] { logic_->BTN_ZKS_310Click(); });
    connect(BTN_ZKM_420, &QPushButton::clicked, this, [this] { logic_->BTN_ZKM_420Click(); });
    // The model buttons come first in the tab order.
    setTabOrder(BTN_ZKS_310, BTN_ZKM_420);
    setTabOrder(BTN_ZKM_420, CB_Ports);
    setTabOrder(CB_Ports, BTN_RefreshPorts);
    setTabOrder(BTN_RefreshPorts, BTN_Program);
    setTabOrder(BTN_Program, BTN_Close);
}

void QtUpdaterWindow::BuildPortSelectPanel()
{
    PNL_PortSelect = MakePanel(this, "PNL_PortSelect");
    Place(PNL_PortSelect, kWholeClientArea);
    LB_AUX1 = MakeLabel(PNL_PortSelect, "LB_AUX1", kHeadingLabel, WindowFont(kLargeFontPixels));
    LB_AUX2 = MakeLabel(PNL_PortSelect, "LB_AUX2", kSecondLabel,
                        WindowFont(kDefaultFontPixels, true));

    Panel1 = MakePanel(PNL_PortSelect, "Panel1");
    Place(Panel1, kPortRow);
    CB_Ports = new PortList(Panel1);
    CB_Ports->setObjectName(QStringLiteral("CB_Ports"));
    CB_Ports->setEditable(false);
    Place(CB_Ports, kPortList);
    // Qt on Linux gives a combo box's current entry as its accessible name,
    // whatever it is told: say what the list is through a label relation (a
    // buddy in the same parent, not shown) and a description.
    CB_Ports->setAccessibleName(QString::fromLatin1(kPortListName));
    CB_Ports->setAccessibleDescription(QString::fromLatin1(kPortListDescription));
    auto* portListLabel = new QLabel(QString::fromLatin1(kPortListName), Panel1);
    portListLabel->setObjectName(QStringLiteral("PortListName"));
    portListLabel->setBuddy(CB_Ports);
    portListLabel->hide();
    // Only a pick by the user counts as a change; the logic makes its own
    // selections and decides itself what follows from them.
    connect(CB_Ports, &QComboBox::activated, this,
            [this](int index) { logic_->CB_PortsChange(index); });

    BTN_RefreshPorts = new QToolButton(Panel1);
    BTN_RefreshPorts->setObjectName(QStringLiteral("BTN_RefreshPorts"));
    // Drawn anew for the common screen scales, so it stays sharp on each.
    QIcon refreshIcon;
    for (qreal ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        refreshIcon.addPixmap(RefreshPicture(ratio));
    }
    BTN_RefreshPorts->setIcon(refreshIcon);
    BTN_RefreshPorts->setIconSize(QSize(kRefreshPictureSizePixels, kRefreshPictureSizePixels));
    BTN_RefreshPorts->setToolButtonStyle(Qt::ToolButtonIconOnly);
    BTN_RefreshPorts->setAccessibleName(QString::fromLatin1(kRefreshButtonName));
    Place(BTN_RefreshPorts, kRefreshButton);
    connect(BTN_RefreshPorts, &QToolButton::clicked, this,
            [this] { logic_->BTN_RefreshPortsClick(); });

    LB_AUX3 = MakeLabel(PNL_PortSelect, "LB_AUX3", kVersionLabel, WindowFont(kDefaultFontPixels));
    BTN_Program = MakeButton(PNL_PortSelect, "BTN_Program", QStringLiteral("Program"),
                             kBottomButton);
    // Enter anywhere on the port panel presses it (see keyPressEvent). It is
    // not made the default button: the style then draws it in the default
    // button's frame whether or not it has the focus, and a keyboard user
    // could not see the focus on it.
    connect(BTN_Program, &QPushButton::clicked, this, [this] { logic_->BTN_ProgramClick(); });
}

void QtUpdaterWindow::BuildProgramPanel()
{
    PNL_Program = MakePanel(this, "PNL_Program");
    Place(PNL_Program, kWholeClientArea);
    LB_AUX_COPY1 = MakeLabel(PNL_Program, "LB_AUX_COPY1", kHeadingLabel,
                             WindowFont(kLargeFontPixels));
    LB_Status = MakeLabel(PNL_Program, "LB_Status", kSecondLabel,
                          WindowFont(kDefaultFontPixels, true));
    PB_Progress = new QProgressBar(PNL_Program);
    PB_Progress->setObjectName(QStringLiteral("PB_Progress"));
    PB_Progress->setRange(0, kPercentMaximum);
    PB_Progress->setValue(0);
    PB_Progress->setTextVisible(false);
    PB_Progress->setAccessibleName(QString::fromLatin1(kProgressBarName));
    // Takes no input, but keeps the colours of an enabled bar so the run stays readable.
    PB_Progress->setEnabled(false);
    QPalette barColours = PB_Progress->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::Base, QPalette::Window,
                                     QPalette::Button, QPalette::Text}) {
        barColours.setColor(QPalette::Disabled, role, barColours.color(QPalette::Active, role));
    }
    PB_Progress->setPalette(barColours);
    Place(PB_Progress, kProgressBar);
    LB_Progress = MakeLabel(PNL_Program, "LB_Progress", kPercentLabel,
                            WindowFont(kDefaultFontPixels));
    LB_Reason = MakeLabel(PNL_Program, "LB_Reason", kReasonLabel, WindowFont(kDefaultFontPixels));
    LB_Reason->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LB_Reason->setWordWrap(true);
    LB_Reason->setVisible(false);
    BTN_Close = MakeButton(PNL_Program, "BTN_Close", QStringLiteral("Close"), kBottomButton);
    connect(BTN_Close, &QPushButton::clicked, this, [this] { logic_->BTN_CloseClick(); });
}

void QtUpdaterWindow::PlaceInScreenCentre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

QWidget* QtUpdaterWindow::Control(WindowControl control) const
{
    switch (control) {
    case WindowControl::BTN_ZKS_310: return BTN_ZKS_310;
    case WindowControl::BTN_ZKM_420: return BTN_ZKM_420;
    case WindowControl::CB_Ports: return CB_Ports;
    case WindowControl::BTN_RefreshPorts: return BTN_RefreshPorts;
    case WindowControl::BTN_Program: return BTN_Program;
    case WindowControl::BTN_Close: return BTN_Close;
    }
    return nullptr;
}

QLabel* QtUpdaterWindow::Label(WindowLabel label) const
{
    switch (label) {
    case WindowLabel::LB_AUX1: return LB_AUX1;
    case WindowLabel::LB_AUX2: return LB_AUX2;
    case WindowLabel::LB_AUX3: return LB_AUX3;
    case WindowLabel::LB_AUX_COPY1: return LB_AUX_COPY1;
    case WindowLabel::LB_Status: return LB_Status;
    case WindowLabel::LB_Progress: return LB_Progress;
    }
    return nullptr;
}

void QtUpdaterWindow::ShowPanel(WindowPanel panel)
{
    // The port list's drop-down is a window of its own: left open (or
    // shown by someone reading the tree) it would stand over the next panel
    // and take its keys.
    if (panel != WindowPanel::PortSelect) {
        CB_Ports->hidePopup();
    }
    PNL_DeviceSelect->setVisible(panel == WindowPanel::DeviceSelect);
    PNL_PortSelect->setVisible(panel == WindowPanel::PortSelect);
    PNL_Program->setVisible(panel == WindowPanel::Program);
}

void QtUpdaterWindow::NoteChanged(QWidget* widget)
{
    if (std::find(changedSinceRepaint_.begin(), changedSinceRepaint_.end(), widget) ==
        changedSinceRepaint_.end()) {
        changedSinceRepaint_.push_back(widget);
    }
}

void QtUpdaterWindow::SetLabel(WindowLabel label, const std::string& text)
{
    QLabel* shown = Label(label);
    const QString value = QString::fromStdString(text);
    if (shown->text() != value) {
        shown->setText(value);
        NoteChanged(shown);
    }
}

void QtUpdaterWindow::SetPortEntries(const std::vector<std::string>& names)
{
    CB_Ports->clear();
    for (const std::string& name : names) {
        CB_Ports->addItem(QString::fromStdString(name));
    }
    // Qt selects the first entry added to an empty list; the window does not.
    CB_Ports->setCurrentIndex(-1);
}

void QtUpdaterWindow::SetPortSelection(int32_t index) { CB_Ports->setCurrentIndex(index); }

void QtUpdaterWindow::SetEnabled(WindowControl control, bool enabled)
{
    Control(control)->setEnabled(enabled);
    NoteChanged(Control(control));
}

void QtUpdaterWindow::SetFocus(WindowControl control) { Control(control)->setFocus(); }

void QtUpdaterWindow::ShowReason(const std::string& text)
{
    const bool shown = !text.empty();
    LB_Reason->setText(QString::fromStdString(text));
    LB_Reason->setVisible(shown);
    const int height = shown ? kClientHeightWithReasonPixels : kClientHeightPixels;
    Place(BTN_Close, shown ? kBottomButtonUnderReason : kBottomButton);
    PNL_Program->resize(kClientWidthPixels, height);
    setFixedSize(kClientWidthPixels, height);
}

bool QtUpdaterWindow::AskYesNo(const std::string& question)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), QString::fromStdString(question),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("ModelMismatchQuestion"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// The bar draws itself at once when what it shows changes.
void QtUpdaterWindow::SetProgress(int32_t percent) { PB_Progress->setValue(percent); }

void QtUpdaterWindow::RepaintProgramPanel()
{
    // What changed since the last time, drawn now; the rest of the panel
    // stands as it is (drawing all of it after every block was most of the
    // window's work during a run).
    for (QWidget* widget : changedSinceRepaint_) {
        if (PNL_Program->isAncestorOf(widget)) {
            widget->repaint();
        }
    }
    changedSinceRepaint_.clear();
}

void QtUpdaterWindow::Terminate() { QCoreApplication::quit(); }

void QtUpdaterWindow::PostNotification(int message) noexcept
{
    try {
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(message)));
    } catch (const std::bad_alloc&) {
        // Nothing to post with; the next notification shows the latest values.
    }
}

bool QtUpdaterWindow::event(QEvent* event)
{
    if (logic_ && logic_->OnAppMessage(static_cast<int>(event->type()))) {
        return true;
    }
    return QWidget::event(event);
}

void QtUpdaterWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && !shownBefore_) {
        shownBefore_ = true;
        logic_->FormShow();
    }
}

void QtUpdaterWindow::keyPressEvent(QKeyEvent* event)
{
    // Keys the focused control leaves alone come here, as in a dialog: Enter
    // presses the focused button, elsewhere the panel's default button;
    // Escape asks the window to close, which closeEvent may refuse.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            PressFocusedOrDefaultButton();
            return;
        case Qt::Key_Escape:
            close();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void QtUpdaterWindow::PressFocusedOrDefaultButton()
{
    auto* button = qobject_cast<QAbstractButton*>(focusWidget());
    if (button == nullptr && PNL_PortSelect->isVisible()) {
        button = BTN_Program;
    }
    if (button != nullptr && button->isVisible() && button->isEnabled()) {
        button->click();
    }
}

void QtUpdaterWindow::closeEvent(QCloseEvent* event)
{
    if (logic_->FormCloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace norvane
