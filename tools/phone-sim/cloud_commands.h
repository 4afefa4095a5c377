#pragma once

#include "command_line.h"

#include "platform/local_cloud/local_cloud_admin.h"

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace phone_sim {

inline constexpr char kUpdateOfferDocument[] = "config/app_downloads";
inline constexpr qint64 kMaxBuildNumber = 2'147'483'647;

// The commands that act on the local cloud directly, as the phone and its cloud would, bypassing the
// database's rules. Each prints its result on the standard output and throws on failure.
QCoro::Task<void> runAccount(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud);
QCoro::Task<void> runToken(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud);
QCoro::Task<void> runPair(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud);
QCoro::Task<void> runVisit(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud);
QCoro::Task<void> runCloudUpload(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud);
QCoro::Task<void> runCloudDeleteMedia(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud);
QCoro::Task<void> runCloudUnpair(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud);
// Offers a desktop build to every companion: the update configuration document that the dashboard checks.
QCoro::Task<void> runOfferUpdate(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud);
QCoro::Task<void> runShow(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud);

// Authorises an existing pairing session for uid as the phone does: status "authorized", paired, a fresh custom
// token, the uid and the e-mail (the account's own when none is given).
QCoro::Task<void> authorizePairingSession(local_cloud::LocalCloudAdmin &cloud, QString sessionId, QString uid,
                                          std::optional<QString> email);

// The uid option, checked to be usable as an account and a path segment.
QString accountUid(const CommandLine &cli);
// Prints one line on the standard output.
void printLine(const QString &line);

}  // namespace phone_sim
