#pragma once

#include <QString>

// The name of a device's folder under <Documents>/Vornaqtel, made from its
// serial number. The serial number comes from the device (or the port's USB
// descriptor), so it is untrusted: the name keeps only A-Z, a-z, 0-9, '.',
// '_' and '-', replaces every other character by '_', is never "." or ".."
// (a name of dots only has its dots replaced) and is at most
// kMaxDeviceFolderNameLength characters long. A serial number that already
// follows these rules is its own folder name; an empty one stays empty.
constexpr int kMaxDeviceFolderNameLength = 64;
QString deviceFolderName(const QString& serialNumber);
