#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// One network interface of the machine with its addresses, in the order the system gives them.
struct NetworkInterfaceAddresses {
    QString name;
    QList<QHostAddress> addresses;
};

using NetworkInterfaceLister = std::function<QList<NetworkInterfaceAddresses>()>;

// The machine's interfaces as the system lists them.
QList<NetworkInterfaceAddresses> systemNetworkInterfaces();

// The LAN address the phone can reach this PC at: the first IPv4 address, interface by interface, that is
// not loopback and whose text begins with "192.168.", "10." or "172." (all of 172.0.0.0/8). Link-local and
// public addresses are never chosen. None when there is no such address.
std::optional<QString> chooseLanAddress(const QList<NetworkInterfaceAddresses> &interfaces);
