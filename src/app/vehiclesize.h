// The vehicle size fields' texts: a size is kept in whole centimetres and shown either in
// centimetres (an integer) or in inches (fixed notation with 2 decimals), at 0.3937008 inch
// per centimetre.
#ifndef SV_APP_VEHICLESIZE_H
#define SV_APP_VEHICLESIZE_H

#include <QString>

namespace svapp {

// Inches per centimetre of the size fields' unit switch.
constexpr double kInchPerCm = 0.3937008;

// The text of a size field for a size in centimetres: the integer in decimal, or in inches
// the value * kInchPerCm with 2 decimals.
QString vehicleSizeText(int centimetres, bool inches);

// A size field's text in centimetres: the decimal integer it holds (0 when it holds none),
// or in inches the single-precision value v stored as trunc(v / kInchPerCm + 0.5).
int vehicleSizeCentimetres(const QString& text, bool inches);

}  // namespace svapp

#endif  // SV_APP_VEHICLESIZE_H
