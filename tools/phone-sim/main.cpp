// phone-sim: plays the surveyor's phone app (and its cloud) for tests and demonstrations of the companion.

#include "cloud_commands.h"
#include "command_line.h"
#include "lan_commands.h"
#include "run_task.h"
#include "scan_command.h"

#include "platform/local_cloud/cloud_folder.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// These match the exit codes listed at the end of the help text.
enum ExitCode { kDone = 0, kFailed = 1, kUsage = 2 };

void printError(const QString &message)
{
    // Messages go to stderr in the local 8-bit encoding, prefixed with the tool's name.
    std::fputs(("phone-sim: " + message + "\n").toLocal8Bit().constData(), stderr);
}

// Runs one command. The local cloud admin is built from --cloud-dir, or the default folder, before
// the command is looked at, so it exists for LAN-only commands too. delete-media and unpair each
// have two handlers, and the branch testing --cloud must come first or the LAN handler would take
// every call. An unknown command throws UsageError, which reaches main through runToEnd.
QCoro::Task<void> dispatch(const phone_sim::CommandLine &cli)
{
    using namespace phone_sim;
    const QString &command = cli.command();
    const QString folder = cli.optional("cloud-dir").value_or(local_cloud::defaultCloudFolder());
    local_cloud::LocalCloudAdmin cloud{local_cloud::CloudFolder(folder)};

    if (command == QLatin1String("account"))
        co_await runAccount(cli, cloud);
    else if (command == QLatin1String("token"))
        co_await runToken(cli, cloud);
    else if (command == QLatin1String("pair"))
        co_await runPair(cli, cloud);
    else if (command == QLatin1String("scan"))
        co_await runScan(cli, cloud);
    else if (command == QLatin1String("pair-lan"))
        co_await runPairLan(cli, cloud);
    else if (command == QLatin1String("upload"))
        co_await runUpload(cli);
    else if (command == QLatin1String("visit"))
        co_await runVisit(cli, cloud);
    else if (command == QLatin1String("cloud-upload"))
        co_await runCloudUpload(cli, cloud);
    else if (command == QLatin1String("delete-media") && cli.isSet("cloud"))
        co_await runCloudDeleteMedia(cli, cloud);
    else if (command == QLatin1String("delete-media"))
        co_await runLanDeleteMedia(cli);
    else if (command == QLatin1String("unpair") && cli.isSet("cloud"))
        co_await runCloudUnpair(cli, cloud);
    else if (command == QLatin1String("unpair"))
        co_await runLanUnpair(cli);
    else if (command == QLatin1String("offer-update"))
        co_await runOfferUpdate(cli, cloud);
    else if (command == QLatin1String("show"))
        co_await runShow(cli, cloud);
    else
        throw UsageError(("unknown command: " + command).toStdString());
}

}  // namespace

// UsageError derives from std::runtime_error, so it must be caught first for the exit code to be 2
// rather than 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("phone-sim"));

    phone_sim::CommandLine cli;
    try {
        cli.parse(QCoreApplication::arguments());
        // parse returned before asking for a command, so --help works on its own.
        if (cli.helpRequested()) {
            std::fputs(cli.helpText().toLocal8Bit().constData(), stdout);
            return kDone;
        }
        // Blocks on a nested event loop until dispatch ends, rethrowing whatever it threw.
        phone_sim::runToEnd(dispatch(cli));
        return kDone;
    } catch (const phone_sim::UsageError &e) {
        printError(QString::fromUtf8(e.what()) + QStringLiteral(" (see phone-sim --help)"));
        return kUsage;
    } catch (const std::exception &e) {
        printError(QString::fromUtf8(e.what()));
        return kFailed;
    }
}
