#include "app/InfoOptions.h"

#include <string>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>

#include "firmware/DeviceModels.h"
#include "firmware/FirmwareCatalogue.h"

namespace norvane {

namespace {

bool IsInfoOption(const std::string& argument)
{
    return argument == "--help" || argument == "-h" || argument == "--help-all" ||
           argument == "--version" || argument == "-v";
}

QString VersionText()
{
    QString text = QString::fromLatin1(NORVANE_VERSION);
    text += QStringLiteral("\nBuilt-in firmware:");
    for (const DeviceModel& model : kDeviceModels) {
        text += QStringLiteral("\n  %1  %2")
                    .arg(QString::fromLatin1(model.name),
                         QString::fromStdString(BuiltInVersionText(model)));
    }
    if (BuiltInFirmwareIsStandIn()) {
        text += QStringLiteral("\nThese are stand-in test firmware packages, not real device firmware.");
    }
    return text;
}

}  // namespace

void AnswerHelpOrVersion(int argc, char** argv)
{
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        asked = asked || IsInfoOption(argv[i]);
    }
    if (!asked) {
        return;
    }
    // A core application only: the answer needs no display.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgramName));
    QCoreApplication::setApplicationVersion(VersionText());
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Programs ZKS-310 and ZKM-420 devices with the Norvane Controller firmware, in a window."));
    parser.addPositionalArgument(QStringLiteral("/MODEL"),
                                 QStringLiteral("/ZKS-310 or /ZKM-420: start with that model chosen."),
                                 QStringLiteral("[/ZKS-310 | /ZKM-420]"));
    parser.addPositionalArgument(QStringLiteral("/HELP"),
                                 QStringLiteral("Show the short help in a box."),
                                 QStringLiteral("[/HELP]"));
    parser.addHelpOption();
    parser.addVersionOption();
    // Anything else on the line (Qt's own options, the window's) is not ours
    // to refuse here; the help or the version is the answer.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
    }
    parser.showHelp(0);
}

}  // namespace norvane
