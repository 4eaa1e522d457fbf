#include "app/TZKxUpdater.h"

#include <exception>
#include <system_error>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>

#include "app/RefreshPicture.h"
#include "app/UpdateNotification.h"
#include "app/WindowFonts.h"
#include "update/UpdateStatusTexts.h"

namespace norvane {

namespace {

constexpr int kModelNameLength = 7;
constexpr int kPercentMaximum = 100;

// Placement of one control: left, top, width, height in pixels.
struct Placement {
    int left;
    int top;
    int width;
    int height;
};

constexpr Placement kWholeClientArea{0, 0, TZKxUpdater::kClientWidthPixels,
                                     TZKxUpdater::kClientHeightPixels};
constexpr Placement kUpperModelButton{8, 8, 353, 54};
constexpr Placement kLowerModelButton{8, 68, 353, 54};
constexpr Placement kHeadingLabel{4, 4, 361, 16};
constexpr Placement kSecondLabel{4, 28, 361, 13};
constexpr Placement kPortRow{32, 45, 305, 27};
constexpr Placement kPortList{4, 4, 270, 21};
constexpr Placement kRefreshButton{278, 0, 27, 27};
constexpr Placement kVersionLabel{4, 76, 361, 13};
constexpr Placement kProgressBar{4, 44, 361, 15};
constexpr Placement kPercentLabel{4, 61, 361, 13};
constexpr Placement kBottomButton{32, 97, 305, 25};

void Place(QWidget* control, const Placement& placement)
{
    control->setGeometry(placement.left, placement.top, placement.width, placement.height);
}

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

// Adapts the update job's reports to the window: statuses under StatusLock
// plus a posted notification, and the finished notification.
class WindowStatusSink final : public UpdateStatusSink {
public:
    explicit WindowStatusSink(TZKxUpdater& window) : window_(window) {}

    void PostStatus(const std::string& text, int32_t percent) override
    {
        window_.PostStatus(QString::fromStdString(text), percent);
    }
    void Finished() override { window_.NotifyFinished(); }

private:
    TZKxUpdater& window_;
};

TZKxUpdater::TZKxUpdater(QWidget* owner, std::unique_ptr<SystemSerPorts> ports, WindowRunSetup runSetup)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Setup(std::move(runSetup))
{
    setObjectName(QStringLiteral("ZKxUpdater"));
    QString caption = QStringLiteral("Norvane Controller Updater");
    if (BuiltInFirmwareIsStandIn()) {
        caption += QStringLiteral(" [test firmware]");
    }
    setWindowTitle(caption);
    setFont(WindowFont(kDefaultFontPixels));
    setFixedSize(kClientWidthPixels, kClientHeightPixels);
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Button));
    setPalette(background);
    setAutoFillBackground(true);

    BuildControls();
    PlaceInScreenCentre();

    Ports = ports ? std::move(ports) : std::make_unique<SystemSerPorts>();
    Firmware = BuiltInFirmware();
    QCoreApplication::instance()->installEventFilter(this);
}

TZKxUpdater::~TZKxUpdater()
{
    // The worker posts to this window until its last act; never leave it behind.
    if (WorkerThread && WorkerThread->joinable()) {
        WorkerThread->join();
    }
}

void TZKxUpdater::BuildControls()
{
    BuildPortSelectPanel();
    BuildProgramPanel();
    BuildDeviceSelectPanel();
    PNL_DeviceSelect->show();
    PNL_PortSelect->hide();
    PNL_Program->hide();
}

void TZKxUpdater::BuildDeviceSelectPanel()
{
    PNL_DeviceSelect = MakePanel(this, "PNL_DeviceSelect");
    Place(PNL_DeviceSelect, kWholeClientArea);
    BTN_ZKS_310 = MakeButton(PNL_DeviceSelect, "BTN_ZKS_310",
                             QStringLiteral("Update ZKS-310 to Norvane Sink Controller"),
                             kUpperModelButton);
    BTN_ZKS_310->setFont(WindowFont(kLargeFontPixels));
    BTN_ZKM_420 = MakeButton(PNL_DeviceSelect, "BTN_ZKM_420",
                             QStringLiteral("Update ZKM-420 to Norvane Source Controller"),
                             kLowerModelButton);
    BTN_ZKM_420->setFont(WindowFont(kLargeFontPixels));
    connect(BTN_ZKS_310, &QPushButton::clicked, this, [this] { BTN_ZKS_310Click(); });
    connect(BTN_ZKM_420, &QPushButton::clicked, this, [this] { BTN_ZKM_420Click(); });
    // The model buttons come first in the tab order.
    setTabOrder(BTN_ZKS_310, BTN_ZKM_420);
    setTabOrder(BTN_ZKM_420, CB_Ports);
    setTabOrder(CB_Ports, BTN_RefreshPorts);
    setTabOrder(BTN_RefreshPorts, BTN_Program);
    setTabOrder(BTN_Program, BTN_Close);
}

void TZKxUpdater::BuildPortSelectPanel()
{
    PNL_PortSelect = MakePanel(this, "PNL_PortSelect");
    Place(PNL_PortSelect, kWholeClientArea);
    LB_AUX1 = MakeLabel(PNL_PortSelect, "LB_AUX1", kHeadingLabel, WindowFont(kLargeFontPixels));
    LB_AUX2 = MakeLabel(PNL_PortSelect, "LB_AUX2", kSecondLabel,
                        WindowFont(kDefaultFontPixels, true));

    Panel1 = MakePanel(PNL_PortSelect, "Panel1");
    Place(Panel1, kPortRow);
    CB_Ports = new QComboBox(Panel1);
    CB_Ports->setObjectName(QStringLiteral("CB_Ports"));
    CB_Ports->setEditable(false);
    Place(CB_Ports, kPortList);
    // Only a pick by the user counts as a change; selections made in code
    // call CB_PortsChange themselves where they should.
    connect(CB_Ports, &QComboBox::activated, this, [this](int) { CB_PortsChange(); });

    BTN_RefreshPorts = new QToolButton(Panel1);
    BTN_RefreshPorts->setObjectName(QStringLiteral("BTN_RefreshPorts"));
    BTN_RefreshPorts->setIcon(QIcon(RefreshPicture()));
    BTN_RefreshPorts->setIconSize(QSize(kRefreshPictureSizePixels, kRefreshPictureSizePixels));
    BTN_RefreshPorts->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Place(BTN_RefreshPorts, kRefreshButton);
    connect(BTN_RefreshPorts, &QToolButton::clicked, this, [this] { BTN_RefreshPortsClick(); });

    LB_AUX3 = MakeLabel(PNL_PortSelect, "LB_AUX3", kVersionLabel, WindowFont(kDefaultFontPixels));
    BTN_Program = MakeButton(PNL_PortSelect, "BTN_Program", QStringLiteral("Program"),
                             kBottomButton);
    BTN_Program->setEnabled(false);
    connect(BTN_Program, &QPushButton::clicked, this, [this] { BTN_ProgramClick(); });
}

void TZKxUpdater::BuildProgramPanel()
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
    BTN_Close = MakeButton(PNL_Program, "BTN_Close", QStringLiteral("Close"), kBottomButton);
    BTN_Close->setEnabled(false);
    connect(BTN_Close, &QPushButton::clicked, this, [this] { BTN_CloseClick(); });
}

void TZKxUpdater::PlaceInScreenCentre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void TZKxUpdater::BTN_ZKS_310Click() { SelectDevice(QStringLiteral("ZKS-310"), kDeviceIndexZKS310); }

void TZKxUpdater::BTN_ZKM_420Click() { SelectDevice(QStringLiteral("ZKM-420"), kDeviceIndexZKM420); }

void TZKxUpdater::SelectDevice(const QString& modelName, int32_t deviceIndex)
{
    DeviceIndex = deviceIndex;
    ModelName = modelName;
    LB_AUX1->setText(modelName + QStringLiteral(" Norvane Controller Firmware Updater"));
    LB_AUX_COPY1->setText(LB_AUX1->text());
    LB_AUX2->setText(QStringLiteral("Select the ") + modelName +
                     QStringLiteral(" COM Port from below"));
    const FW_Entry& entry = Firmware.at(static_cast<size_t>(deviceIndex));
    LB_AUX3->setText(QStringLiteral("Norvane Controller Firmware Version to flash is %1.%2.%3")
                         .arg(entry.major)
                         .arg(entry.minor)
                         .arg(entry.patch));
    PNL_DeviceSelect->hide();
    PNL_PortSelect->show();
    BTN_RefreshPortsClick();
}

void TZKxUpdater::FillPortEntries()
{
    CB_Ports->clear();
    // One entry per port, so entry i always names port i (a name holding a
    // line break cannot shift the entries against the paths).
    for (int32_t i = 0; i < Ports->Count(); ++i) {
        CB_Ports->addItem(QString::fromStdString(Ports->FriendlyName(i)));
    }
    // Qt selects the first entry added to an empty list; the window does not.
    CB_Ports->setCurrentIndex(-1);
}

bool TZKxUpdater::PortMatchesModel(int32_t index) const
{
    const QString name = QString::fromStdString(Ports->FriendlyName(index));
    return name.size() >= kModelNameLength && name.left(kModelNameLength) == ModelName;
}

void TZKxUpdater::BTN_RefreshPortsClick()
{
    CB_Ports->setCurrentIndex(-1);
    Ports->Refresh();
    FillPortEntries();
    for (int32_t i = 0; i < Ports->Count(); ++i) {
        if (PortMatchesModel(i)) {
            CB_Ports->setCurrentIndex(i);
            CB_PortsChange();
            return;
        }
    }
    BTN_Program->setEnabled(false);
}

void TZKxUpdater::FormShow()
{
    FillPortEntries();
    for (int32_t i = 0; i < Ports->Count(); ++i) {
        if (PortMatchesModel(i)) {
            CB_Ports->setCurrentIndex(i);
            return;
        }
    }
}

void TZKxUpdater::CB_PortsChange() { BTN_Program->setEnabled(CB_Ports->currentIndex() >= 0); }

void TZKxUpdater::BTN_ProgramClick()
{
    if (WorkerThread) {
        return;
    }
    SelectedPortPath = Ports->PortPath(CB_Ports->currentIndex());
    PNL_PortSelect->hide();
    PNL_Program->show();
    try {
        WorkerThread = std::make_unique<std::thread>([this] { UpdateThreadProc(); });
    } catch (const std::system_error&) {
        // No worker, so no notification: the window stays as it is and can be closed.
        WorkerThread.reset();
    }
}

void TZKxUpdater::UpdateThreadProc()
{
    WindowStatusSink sink(*this);
    UpdateRequest request;
    try {
        request.deviceIndex = DeviceIndex;
        request.portPath = SelectedPortPath;
        request.firmware = &Firmware;
        request.clock = Setup.clock;
        request.makeEngine = Setup.makeEngine;
    } catch (const std::exception& error) {
        // RunUpdate never throws, but making its request can (no memory). An
        // exception must not end the program from this thread, and the window
        // must still hear that the run is over.
        PostStatus(QString::fromLatin1(kErrorPrefix) + QString::fromUtf8(error.what()), 0);
        NotifyFinished();
        return;
    }
    RunUpdate(request, sink);
}

void TZKxUpdater::PostStatus(const QString& text, int32_t percent)
{
    {
        std::lock_guard<std::mutex> lock(StatusLock);
        StatusText = text;
        Percent = percent;
    }
    QCoreApplication::postEvent(QCoreApplication::instance(),
                                new UpdateNotification(UM_UPDATE_STATUS, this));
}

void TZKxUpdater::NotifyFinished()
{
    QCoreApplication::postEvent(QCoreApplication::instance(),
                                new UpdateNotification(UM_UPDATE_FINISHED, this));
}

bool TZKxUpdater::eventFilter(QObject* watched, QEvent* event)
{
    if (OnAppMessage(event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TZKxUpdater::OnAppMessage(QEvent* event)
{
    const int message = static_cast<int>(event->type());
    if (message != UM_UPDATE_STATUS && message != UM_UPDATE_FINISHED) {
        return false;
    }
    const auto* notification = dynamic_cast<const UpdateNotification*>(event);
    if (notification == nullptr || notification->Window() != this) {
        return false;
    }
    if (message == UM_UPDATE_STATUS) {
        QString text;
        int32_t percent = 0;
        {
            std::lock_guard<std::mutex> lock(StatusLock);
            text = StatusText;
            percent = Percent;
        }
        LB_Status->setText(text);
        LB_Progress->setText(QString::number(percent) + QLatin1Char('%'));
        PB_Progress->setValue(percent);
    } else {
        // Finished is the worker's last act, so this join returns at once.
        if (WorkerThread && WorkerThread->joinable()) {
            WorkerThread->join();
        }
        WorkerThread.reset();
        BTN_Close->setEnabled(true);
    }
    PNL_Program->repaint();
    return true;
}

void TZKxUpdater::BTN_CloseClick() { QCoreApplication::quit(); }

bool TZKxUpdater::FormCloseQuery() const { return WorkerThread == nullptr; }

void TZKxUpdater::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TZKxUpdater::closeEvent(QCloseEvent* event)
{
    if (FormCloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace norvane
