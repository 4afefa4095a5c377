#pragma once

#include <QString>
#include <vector>

namespace app {

// The modules of one QR code symbol, row by row.
class QrMatrix {
public:
    QrMatrix() = default;
    QrMatrix(int size, std::vector<bool> darkModules);

    // Modules per side; 0 for no symbol.
    int size() const { return _size; }
    bool isDark(int column, int row) const { return _dark[std::size_t(row) * std::size_t(_size) + std::size_t(column)]; }

private:
    int _size = 0;
    std::vector<bool> _dark;
};

// Encodes text as a QR code with error correction L, the smallest version that holds it, case kept.
// Throws std::runtime_error when the text is too long for any version.
QrMatrix encodeQrCode(const QString &text);

}  // namespace app
