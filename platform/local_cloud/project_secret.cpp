/*
 * Loads the project secret from its file or makes one. When the file is missing, publishSecret
 * fills it with fresh random bytes and readSecret reads it back, so whichever process linked its
 * key first decides what every caller gets.
 */
#include "platform/local_cloud/project_secret.h"

#include "platform/cloud/cloud_error.h"
#include "platform/local_cloud/secure_random.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace local_cloud {

namespace {

[[noreturn]] void fail(const QString &what)
{
    throw cloud::CloudError(cloud::kAuthPlugin, QStringLiteral("internal-error"), what);
}

std::optional<QByteArray> readSecret(const QString &path)
{
    QFile file(path);
    // A file that exists but cannot be opened is an error, not a reason to make a new key.
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            return std::nullopt;
        fail(QStringLiteral("Cannot read the project key %1").arg(path));
    }
    // Reading one byte more than needed lets a file that is too long fail the size check, just as
    // one that is too short does.
    const QByteArray secret = file.read(kProjectSecretBytes + 1);
    if (secret.size() != kProjectSecretBytes)
        fail(QStringLiteral("The project key %1 is damaged").arg(path));
    return secret;
}

// Writes the secret to a private file of its own and links it into place, so that the key file appears
// complete or not at all, and never replaces a key another process made first.
void publishSecret(const QString &path, const QByteArray &secret)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray staging = target + ".new-" + secureRandomBytes(6).toHex();
    // O_EXCL makes the open fail rather than reuse an existing file of that name.
    const int fd = ::open(staging.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("Cannot create the project key %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const bool written = ::write(fd, secret.constData(), size_t(secret.size())) == secret.size() && ::fsync(fd) == 0;
    ::close(fd);
    const int linked = written ? ::link(staging.constData(), target.constData()) : -1;
    // errno is saved before unlink, which may overwrite it.
    const int linkError = errno;
    ::unlink(staging.constData());
    // EEXIST means another process linked its key first: that key is kept and this one is dropped.
    if (!written || (linked != 0 && linkError != EEXIST))
        fail(QStringLiteral("Cannot store the project key %1").arg(path));
}

}  // namespace

QByteArray loadOrCreateProjectSecret(const CloudFolder &folder)
{
    const QString path = folder.secretFile();
    if (auto secret = readSecret(path))
        return *secret;
    // Needed before publishing, since the staging file is created in the same folder.
    folder.ensureExists();
    publishSecret(path, secureRandomBytes(kProjectSecretBytes));
    // Read back rather than returning the new bytes, since the file may hold another process's
    // key.
    if (auto secret = readSecret(path))
        return *secret;
    fail(QStringLiteral("The project key %1 vanished").arg(path));
}

}  // namespace local_cloud
