/*
 * Reads the machine's interfaces and their addresses from Qt, and picks a LAN address from such a
 * list. The chooser only reads the list it is given, so a list built by hand can stand in for
 * systemNetworkInterfaces.
 */
#include "app/core/services/lan_address.h"

#include <QNetworkInterface>

namespace {
// Matched as text, so "172." takes any 172.x address. A 10.x address starts with no other prefix,
// so at most one prefix matches an address.
const QStringList kLanPrefixes{QStringLiteral("192.168."), QStringLiteral("10."), QStringLiteral("172.")};
}

QList<NetworkInterfaceAddresses> systemNetworkInterfaces()
{
    QList<NetworkInterfaceAddresses> interfaces;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceAddresses entry{interface.name(), {}};
        for (const QNetworkAddressEntry &address : interface.addressEntries())
            entry.addresses.append(address.ip());
        interfaces.append(entry);
    }
    return interfaces;
}

std::optional<QString> chooseLanAddress(const QList<NetworkInterfaceAddresses> &interfaces)
{
    for (const NetworkInterfaceAddresses &interface : interfaces) {
        for (const QHostAddress &address : interface.addresses) {
            // IPv6 and loopback entries are skipped before any prefix test.
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
                continue;
            const QString text = address.toString();
            for (const QString &prefix : kLanPrefixes) {
                if (text.startsWith(prefix))
                    return text;
            }
        }
    }
    return std::nullopt;
}
