#pragma once

#include <QString>

struct CanbusFrameData;

// The payload of one table row in bits, one byte a line ("B0  0001 1010"),
// the bits that the byte's last change flipped marked in red; rich text.
QString canBitViewHtml(const CanbusFrameData& record);
