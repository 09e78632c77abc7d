/*
 * Converts a vehicle size between whole centimetres and the text of its field, shown in
 * centimetres or in inches.
 */
#include "vehiclesize.h"

namespace svapp {

QString vehicleSizeText(int centimetres, bool inches) {
    return inches ? QString::number(centimetres * kInchPerCm, 'f', 2)
                  : QString::number(centimetres);
}

int vehicleSizeCentimetres(const QString& text, bool inches) {
    if (!inches) return text.toInt(nullptr, 10);
    const float value = text.toFloat();
    // Adding 0.5 before truncating rounds to the nearest centimetre: 100 inches gives 100 /
    // 0.3937008 ≈ 254.0, plus 0.5, truncated to 254.
    return static_cast<int>(value / kInchPerCm + 0.5);
}

}  // namespace svapp
