/*
 * Pairs the way a phone scanning the companion's screen would: it reads the QR codes in a
 * screenshot, keeps only the first, checks it as a pairing invite, authorises that session for
 * --uid in the local cloud and prints the session id.
 */
#include "scan_command.h"

#include "cloud_commands.h"
#include "pairing_invite.h"
#include "qr_scanner.h"

#include <QFileInfo>
#include <stdexcept>

namespace phone_sim {

QCoro::Task<void> runScan(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud)
{
    const QString uid = accountUid(cli);
    const QString imageFile = cli.singleArgument("IMAGE");
    if (!QFileInfo(imageFile).isFile())
        throw UsageError(("no such file: " + imageFile).toStdString());

    const QList<QByteArray> codes = scanQrCodes(imageFile);
    if (codes.isEmpty())
        throw std::runtime_error(("no QR code found in " + imageFile).toStdString());
    const PairingInvite invite = readPairingInvite(codes.first());

    auto authorisation = authorizePairingSession(cloud, invite.sessionId, uid, cli.optional("email"));
    co_await authorisation;
    printLine(invite.sessionId);
}

}  // namespace phone_sim
