#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <stdexcept>

namespace phone_sim {

// A mistake in the command line: reported with a hint to --help, exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr quint16 kDefaultLanPort = 3511;
inline constexpr char kDefaultLanHost[] = "127.0.0.1";

// The parsed command line: the command, its further arguments and every option.
class CommandLine {
public:
    CommandLine();

    // Throws UsageError.
    void parse(const QStringList &arguments);
    bool helpRequested() const;
    QString helpText() const;

    const QString &command() const { return _command; }
    // The arguments after the command.
    const QStringList &arguments() const { return _arguments; }
    // The single argument after the command (a file or a path); throws UsageError when there is not one.
    QString singleArgument(const char *what) const;

    bool isSet(const char *option) const;
    QString value(const char *option) const;
    // The option's value; throws UsageError when it is not given or empty.
    QString required(const char *option) const;
    std::optional<QString> optional(const char *option) const;
    // The option's value as an integer in [min, max], or fallback when it is not given.
    std::optional<qint64> integer(const char *option, qint64 min, qint64 max) const;

private:
    QCommandLineParser _parser;
    QString _command;
    QStringList _arguments;
};

}  // namespace phone_sim
