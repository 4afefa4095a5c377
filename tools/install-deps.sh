#!/usr/bin/env bash
# Installs what building, running and testing the companion needs on Debian 12 (root or sudo).
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-private-dev qt6-declarative-dev-tools
  qcoro-qt6-dev libqrencode-dev libzbar-dev
  libboost-dev libsqlite3-dev nlohmann-json3-dev libssl-dev libavahi-client-dev libgl-dev libxcb1-dev
  # run: QML modules, fonts for Devanagari, the colour emoji and the Material icons, the file manager stand-in
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-window qml6-module-qtquick-layouts qml6-module-qtqml-workerscript
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qtqml-models
  qml6-module-qtquick-shapes qml6-module-qtqml libqt6svg6
  fonts-noto-core fonts-noto-color-emoji fonts-material-design-icons-iconfont xdg-utils
  # tests: DNS-SD daemon and browser, X server with a tray host (it needs the base X fonts), network
  # namespaces, sqlite shell
  avahi-daemon avahi-utils dbus xvfb xauth wmsystemtray xfonts-base x11-utils iproute2 sqlite3 openssl curl
  imagemagick
  # tests: the power cut, emulated on an ext4 image mounted through a loop device
  e2fsprogs mount
  # end-to-end tests and benchmarks: the window driven through the X server (XTest)
  libxcb-xtest0-dev
  # benchmarks: the reference server of the upload benchmark and the machine's write limits beside it
  nginx-light fio
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q --no-install-recommends -o DPkg::Lock::Timeout=600)
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 update
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install "${apt_opts[@]}" "${missing[@]}"
